// Work begun in every mode and given up every way a user gives it up, at the undo limit of 1 right
// after one real step: what changed nothing leaves that step to undo; what changed something
// keeps a step of its own that gives back the picture as it stood after the first.
#include <gtest/gtest.h>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>
#include "Messages.h"
#include "radudizproc.h"
#include "view_tool_support.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"

namespace zvt_view_give_up_test {

using namespace viewtest;

namespace {

// The 64 x 48 pattern with an image layer of 20 x 16 at (8, 6) as the current layer, in a 400 x
// 300 window; Ctrl+Z and Ctrl+Y reach the store as an application passes them on, also with
// nothing to undo or redo.
struct TGiveUpView : TToolView {
  explicit TGiveUpView(double Zoom) : TToolView(64, 48, 100, miColorFill, 400, 300) {
    TRadudizProc* proc = V->ProcComponent();
    V->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser});
    const Integer layer = V->AddNewLayer(zvlkImage, 8, 6, 20, 16);
    V->SetCurrentLayer(layer);
    V->ImageBitmap()->Assign(MakePattern(20, 16).get());
    V->SetCurrentLayer(0);
    proc->ClearUndoStore();
    proc->SetUndoLimit(1);
    V->OnKeyDown = [proc](TObject*, Word& Key, TShiftState Shift) {
      if (!(Shift & ssCtrl) || (Key != 'Z' && Key != 'Y')) return;
      if (Key == 'Z') proc->Undo(true);
      else proc->Redo(true);
      Key = 0;
    };
    V->SetZoom(Zoom);
    V->Update();
  }
  // Every layer as it stands: kind, box, turn, rotation centre and pixels.
  std::string State() {
    std::ostringstream s;
    for (Integer i = 0; i < V->GetLayerCount(); ++i) {
      TZVLayer* l = V->GetLayer(i);
      s << Integer(l->Kind()) << " " << l->PosXD() << "," << l->PosYD() << " " << l->WidthD() << "x" << l->HeightD()
        << " " << l->Rotate() << " " << l->RotateCenterX() << "," << l->RotateCenterY();
      if (TZVBitmap* b = l->GetBitmap()) {
        uint64_t h = 1469598103934665603ull;
        for (Integer y = 0; y < b->GetHeight(); ++y)
          for (Integer x = 0; x < b->GetWidth(); ++x) {
            const TRGB c = b->GetPixelAsRGB(x, y);
            h = (h ^ (uint64_t(c.r) << 16 | uint64_t(c.g) << 8 | c.b)) * 1099511628211ull;
          }
        s << " " << b->GetWidth() << "x" << b->GetHeight() << " " << h;
      }
      s << "\n";
    }
    return s.str();
  }
  void Refresh() {
    for (Integer i = 0; i < V->GetLayerCount(); ++i) V->GetLayer(i)->UpdateClientRect();
  }
  // The real step: the current layer (layer 0) filled red by a click of the colour fill.
  void Fill() {
    V->FillTool()->FillColor = 0x0000FF;
    V->FillTool()->FillTolerance = 255;
    Down(CX(60), CY(40));
    Up(CX(60), CY(40));
  }
};

enum TWay { kClick, kSubPixel, kOutAndBack, kEscape, kRightClick, kModeSwitch, kUndo, kRedo };
const char* const kWayNames[] = {"a click",        "a drag within a pixel", "a drag out and back", "Escape",
                                 "a right click",  "a change of mode",      "Ctrl+Z",              "Ctrl+Y"};

struct TMode {
  const char* Name;
  TZVMouseInteract General;
  std::vector<TZVMouseInteractLayerItem> Layers;
  bool OnLayer;  // the image layer made current first
  bool EachMove = false;  // the brush merges its stroke at every move
};

}  // namespace

// At zooms of 33 % and 300 %, in every mode, pressed on the image layer's body and, in the layer
// modes, on its top-left grip two pixels off the grip's centre.
TEST(ViewGiveUp, TheLastStepStillUndoesAfterWorkGivenUpEveryWayAtTheLimitOfOne) {
  const TMode modes[] = {
      {"move, resize and turn layers", TZVMouseInteract{}, {mlMoveLayers, mlResizeLayers, mlRotateLayers}, true},
      {"shape layers", TZVMouseInteract{}, {mlCreateShapeLayers}, false},
      {"text layers", TZVMouseInteract{}, {mlCreateTextLayers}, false},
      {"lines by clicks", TZVMouseInteract{}, {mlClickCreateLineLayers}, false},
      {"polylines by clicks", TZVMouseInteract{}, {mlClickCreatePolylineLayers}, false},
      {"polylines drawn", TZVMouseInteract{}, {mlDrawCreatePolylineLayers}, false},
      {"angles by clicks", TZVMouseInteract{}, {mlClickCreateAngleLayers}, false},
      {"layer points", TZVMouseInteract{}, {mlEditLayerPoints}, true},
      {"rectangle selection", TZVMouseInteract{miSelect}, {}, false},
      {"lasso", TZVMouseInteract{miSelectLasso}, {}, false},
      {"magic wand", TZVMouseInteract{miSelectMagicWand}, {}, false},
      {"crop", TZVMouseInteract{miCropTool}, {}, false},
      {"brush", TZVMouseInteract{miBrushTool}, {}, true},
      {"brush merged at every move", TZVMouseInteract{miBrushTool}, {}, true, true},
      {"clone", TZVMouseInteract{miCloneTool}, {}, true},
      {"rotate tool", TZVMouseInteract{miRotateTool}, {}, true},
      {"colour fill", TZVMouseInteract{miColorFill}, {}, true},
      {"length", TZVMouseInteract{miMeasureLength}, {}, false},
      {"zoom", TZVMouseInteract{miZoom}, {}, false},
  };
  for (const double zoom : {33.0, 300.0})
    for (const TMode& mode : modes)
      for (const bool onGrip : {false, true})
        for (Integer w = kClick; w <= kRedo; ++w) {
          const TWay way = TWay(w);
          // (A grip takes a press only in the layer modes.)
          if ((way == kSubPixel && zoom < 100) || (onGrip && mode.Layers.empty())) continue;
          SCOPED_TRACE(testing::Message() << mode.Name << ", zoom " << zoom << (onGrip ? ", on a grip, " : ", ")
                                          << kWayNames[w]);
          TGiveUpView t(zoom);
          TRadudizProc* proc = t.V->ProcComponent();
          const std::string before = t.State();
          t.Fill();
          const std::string filled = t.State();
          ASSERT_NE(filled, before);
          ASSERT_EQ(proc->GetUndoCount(), 1);
          if (mode.OnLayer) t.V->ChangeCurrentLayer(1, {.Update = true, .DeselectOthers = true});
          t.V->SetMouseInteractGeneral(mode.General);
          if (mode.EachMove) t.V->BrushTool()->StrokeMode = zvsmEachMove;
          TZVMouseInteractLayers layers;
          for (TZVMouseInteractLayerItem item : mode.Layers) layers.Include(item);
          t.V->SetMouseInteractLayers(layers);
          t.Refresh();
          TPoint at{t.CX(14), t.CY(12)};
          if (onGrip) {
            const TRect g = t.V->ComputeGripRects(1)[size_t(Integer(TZVGrip::zvTopLeft) - 1)];
            at = TPoint{(g.Left + g.Right) / 2 + 2, (g.Top + g.Bottom) / 2 + 1};
          }
          TPoint in = at;
          for (const TPoint d : {TPoint{1, 0}, TPoint{-1, 0}})
            if (way == kSubPixel && t.V->ClientToBitmapX(at.X + d.X) == t.V->ClientToBitmapX(at.X)) in.X += d.X;
          const TPoint out{at.X + 40, at.Y + 30};
          // What the picture held before the last change the give-up may make: the fill, or what
          // a Ctrl+Z in the middle left.
          std::string prior = filled;
          t.Down(at.X, at.Y);
          switch (way) {
            case kClick: t.Up(at.X, at.Y); break;
            case kSubPixel:
              ASSERT_NE(in.X, at.X);
              t.Move(in.X, in.Y);
              t.Up(in.X, in.Y);
              break;
            case kOutAndBack:
              t.Move(out.X, out.Y);
              t.Move(at.X, at.Y);
              t.Up(at.X, at.Y);
              break;
            default:
              t.Move(out.X, out.Y);
              if (way == kEscape) t.Key(VK_ESCAPE);
              if (way == kRightClick) {
                InjectMouse(t.V, WM_RBUTTONDOWN, TShiftState{ssLeft}, out.X, out.Y);
                InjectMouse(t.V, WM_RBUTTONUP, TShiftState{ssLeft}, out.X, out.Y);
              }
              if (way == kModeSwitch) {
                t.V->SetMouseInteractGeneral(TZVMouseInteract{});
                t.V->SetMouseInteractLayers(TZVMouseInteractLayers{});
              }
              if (way == kUndo) {
                t.Key('Z', TShiftState{ssCtrl});
                prior = t.State();
              }
              if (way == kRedo) t.Key('Y', TShiftState{ssCtrl});
              // Back to the press, where a drag lets go of nothing.
              t.Move(at.X, at.Y);
              t.Up(at.X, at.Y);
              break;
          }
          // The user picks the pointer: work a tool still shows is settled.
          t.V->SetMouseInteractGeneral(TZVMouseInteract{});
          t.V->SetMouseInteractLayers(TZVMouseInteractLayers{});
          const std::string now = t.State();
          // Ctrl+Z took the fill back (the work so far had changed nothing), and nothing came after.
          if (now == before) continue;
          if (proc->GetUndoCount() < 1) {
            ADD_FAILURE() << "no step to undo; before:\n" << before << "filled:\n" << filled << "now:\n" << now;
            continue;
          }
          t.Key('Z', TShiftState{ssCtrl});
          // Nothing changed since the fill: the fill is undone. A change: its own step gives back what
          // stood before it.
          EXPECT_EQ(t.State(), now == filled ? before : prior) << (now == filled ? "nothing changed" : now);
        }
}

// In every mode that makes layers, at the limits of 1 and 20 after one real step (a fill): a making
// given up (Escape with the button held, or brought back to its press), the mode left and taken
// again, then another making with Ctrl+Z or Ctrl+Y (nothing to redo) in its middle, given up by
// Escape after Ctrl+Y. Every layer stands as after the fill, and the fill still undoes next.
TEST(ViewGiveUp, AnUndoOrARedoInTheMiddleOfAMakingTakesBackThatMakingAndNothingElse) {
  const TZVMouseInteractLayerItem modes[] = {
      mlCreateImageLayers,     mlCreateShapeLayers,     mlCreateLineLayers,          mlCreatePolylineLayers,
      mlCreateAngleLayers,     mlCreateTextLayers,      mlClickCreateLineLayers,     mlClickCreatePolylineLayers,
      mlDrawCreatePolylineLayers, mlClickCreateAngleLayers};
  for (const Integer limit : {1, 20})
    for (const TZVMouseInteractLayerItem mode : modes)
      for (const bool escape : {true, false})
        for (const bool undo : {true, false}) {
          // (A polyline drawn out and back is a polyline.)
          if (!escape && mode == mlDrawCreatePolylineLayers) continue;
          SCOPED_TRACE(testing::Message() << "limit " << limit << ", mode " << Integer(mode)
                                          << (escape ? ", given up by Escape" : ", given up back at the press")
                                          << (undo ? ", Ctrl+Z" : ", Ctrl+Y"));
          TGiveUpView t(100);
          TRadudizProc* proc = t.V->ProcComponent();
          proc->SetUndoLimit(limit);
          t.V->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser, loKeyboardShortcuts});
          t.V->AddNewLayer(zvlkShape, 30, 4, 12, 10);
          t.V->AddNewLayer(zvlkText, 44, 30, 16, 12);
          t.V->SetCurrentLayer(0);
          proc->ClearUndoStore();
          const std::string before = t.State();
          t.Fill();
          const std::string filled = t.State();
          ASSERT_NE(filled, before);
          auto take = [&](bool On) {
            t.V->SetMouseInteractLayers(TZVMouseInteractLayers{});
            t.V->SetMouseInteractGeneral(TZVMouseInteract{On ? miSelect : miColorFill});
            t.V->SetMouseInteractGeneral(TZVMouseInteract{});
            if (On) t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mode});
            t.Refresh();
          };
          const TPoint p{t.CX(24), t.CY(28)}, q{t.CX(40), t.CY(38)}, r{t.CX(46), t.CY(42)};
          const TShiftState held{ssLeft};
          take(true);
          t.Down(p.X, p.Y);
          t.Move(q.X, q.Y);
          if (escape) {
            t.Key(VK_ESCAPE, held);
            t.Move(r.X, r.Y);
            t.Up(r.X, r.Y);
          } else {
            t.Move(p.X, p.Y);
            t.Up(p.X, p.Y);
          }
          take(true);
          t.Down(p.X, p.Y);
          t.Move(q.X, q.Y);
          t.Key(undo ? 'Z' : 'Y', held | ssCtrl);
          if (!undo) t.Key(VK_ESCAPE, held);
          t.Move(r.X, r.Y);
          t.Up(r.X, r.Y);
          take(false);
          EXPECT_EQ(t.State(), filled);
          t.Key('Z', TShiftState{ssCtrl});
          EXPECT_EQ(t.State(), before);
        }
}

}  // namespace zvt_view_give_up_test
