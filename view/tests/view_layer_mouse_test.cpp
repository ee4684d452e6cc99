// Layers moved, resized and rotated with injected mouse events, one undo entry per drag, the
// layer shortcuts and the layer double click.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include "Messages.h"
#include "radudizproc.h"
#include "view_test_support.h"
#include "zvrichedit.h"
#include "zvtestlocale.h"

namespace zvt_view_layer_mouse_test {

using namespace viewtest;

namespace {

// A 100 x 80 background at zoom 100 with an image layer of 20 x 20 at (20, 20).
struct TLayerView {
  THostedView Host;
  TRadudizView* V;
  Integer L = 0;
  std::vector<std::pair<Integer, TZVLayerEvent>> Events;
  explicit TLayerView(TZVLayerKind Kind = zvlkImage) : Host(200, 150), V(Host.View) {
    V->ImageBitmap()->Assign(MakePattern(100, 80).get());
    V->SetZoom(100);
    L = V->AddNewLayer(Kind, 20, 20, 20, 20);
    V->GetProcComponent()->SetAutoUndo(true);
    V->Update();
    V->GetLayer(L)->UpdateClientRect();
    V->OnLayerNotifyEx = [this](TObject*, Integer I, TZVLayerEvent E) { Events.push_back({I, E}); };
  }
  TZVLayer* Layer() { return V->GetLayer(L); }
  TPoint Client(Integer X, Integer Y) { return TPoint{V->BitmapToClientX(X), V->BitmapToClientY(Y)}; }
  TPoint GripCentre(TZVGrip G) {
    Layer()->UpdateClientRect();
    const TRect r = V->ComputeGripRects(L)[size_t(Integer(G) - 1)];
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void Drag(TPoint From, TPoint To, TShiftState S = TShiftState()) {
    // The hit tests read the drawn rectangles (kept by the paint, which this hidden form skips).
    for (Integer i = 0; i < V->GetLayerCount(); ++i) V->GetLayer(i)->UpdateClientRect();
    InjectMouse(V, WM_LBUTTONDOWN, S, From.X, From.Y);
    InjectMouse(V, WM_MOUSEMOVE, S | ssLeft, (From.X + To.X) / 2, (From.Y + To.Y) / 2);
    InjectMouse(V, WM_MOUSEMOVE, S | ssLeft, To.X, To.Y);
    InjectMouse(V, WM_LBUTTONUP, S, To.X, To.Y);
  }
  bool Has(TZVLayerEvent E) {
    for (auto& e : Events)
      if (e.second == E) return true;
    return false;
  }
};

std::string NewestUndo(TRadudizView* V) {
  std::string c;
  V->GetProcComponent()->GetUndoCaption(0, c);
  return c;
}

}  // namespace

TEST(ViewLayerMouse, MovingStopsAtTheBackgroundAndTakesOneUndoEntry) {
  TLayerView t;
  t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
  t.V->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser, loPreventOutOfBounds});
  const Integer undo = t.V->GetProcComponent()->GetUndoCount();
  t.Drag(t.Client(30, 30), t.Client(5, 35));
  EXPECT_EQ(t.Layer()->PosX(), 0);  // stopped at layer 0's left edge
  EXPECT_EQ(t.Layer()->PosY(), 25);
  EXPECT_EQ(t.V->GetProcComponent()->GetUndoCount(), undo + 1);
  EXPECT_EQ(NewestUndo(t.V), UndoCaption(268));
  EXPECT_TRUE(t.Has(zvlBeginMoving));
  EXPECT_TRUE(t.Has(zvlMoving));
  EXPECT_EQ(t.Events.back().second, zvlMoved);
  // Without the bounds rule it leaves the background; a locked layer never moves.
  t.V->SetLayerOptions(TZVLayerOptions{});
  t.Drag(t.Client(5, 30), t.Client(-3, 30));
  EXPECT_EQ(t.Layer()->PosX(), -8);
  t.Layer()->SetLocked(true);
  t.Drag(t.Client(0, 30), t.Client(40, 30));
  EXPECT_EQ(t.Layer()->PosX(), -8);
}

// A drag that changes nothing (a move held at the border, one let go where it was pressed) keeps
// no step, and after an undo it keeps the redo too; the next drag that changes something takes
// the redo's place.
TEST(ViewLayerMouse, ADragThatChangesNothingKeepsTheRedo) {
  TLayerView t;
  TRadudizProc* proc = t.V->GetProcComponent();
  proc->SetUndoLimit(10);
  t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
  t.V->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser, loPreventOutOfBounds});
  t.Drag(t.Client(30, 30), t.Client(10, 30));
  ASSERT_EQ(t.Layer()->PosX(), 0);
  const Integer undo = proc->GetUndoCount();
  t.Drag(t.Client(10, 30), t.Client(2, 30));
  EXPECT_EQ(t.Layer()->PosX(), 0);
  EXPECT_EQ(proc->GetUndoCount(), undo);
  proc->Undo(true);
  ASSERT_EQ(proc->GetRedoCount(), 1);
  t.Drag(t.Client(30, 30), t.Client(30, 30));
  EXPECT_EQ(t.Layer()->PosX(), 20);
  EXPECT_EQ(proc->GetUndoCount(), undo - 1);
  EXPECT_EQ(proc->GetRedoCount(), 1);
  t.Drag(t.Client(30, 30), t.Client(35, 30));
  EXPECT_EQ(t.Layer()->PosX(), 25);
  EXPECT_EQ(proc->GetUndoCount(), undo);
  EXPECT_EQ(proc->GetRedoCount(), 0);
}

// An undo in the middle of a layer drag (Ctrl+Z with the button held: a move, a corner grip, a
// rotation): it takes back what the drag did so far, and the rest of the drag keeps a step of its
// own, which gives back the layer as the undo left it; the step before the drag stays below it.
TEST(ViewLayerMouse, AnUndoInTheMiddleOfADragLeavesTheRestItsOwnStep) {
  enum TKind { kMove, kGrip, kRotate };
  for (const TKind kind : {kMove, kGrip, kRotate}) {
    SCOPED_TRACE(int(kind));
    TLayerView t;
    TRadudizProc* proc = t.V->GetProcComponent();
    proc->SetUndoLimit(50);
    t.V->SetMouseInteractLayers(kind == kMove   ? TZVMouseInteractLayers{mlMoveLayers}
                                : kind == kGrip ? TZVMouseInteractLayers{mlResizeLayers}
                                                : TZVMouseInteractLayers{mlRotateLayers});
    t.V->SetCurrentLayer(t.L);
    proc->SaveUndoCaptioned("before", zvuLayer, true, 0);
    const auto box = [&] {
      TZVLayer* l = t.Layer();
      return std::vector<double>{l->PosXD(), l->PosYD(), l->WidthD(), l->HeightD(), l->Rotate()};
    };
    const std::vector<double> was = box();
    // (A rotation from the right of the layer, turned by moving down.)
    const TPoint from = kind == kMove   ? t.Client(30, 30)
                        : kind == kGrip ? t.GripCentre(TZVGrip::zvBottomRight)
                                        : t.Client(55, 35);
    const TPoint step = kind == kRotate ? TPoint{0, 40} : TPoint{10, 4};
    for (Integer i = 0; i < t.V->GetLayerCount(); ++i) t.V->GetLayer(i)->UpdateClientRect();
    InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), from.X, from.Y);
    InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, from.X + step.X, from.Y + step.Y);
    ASSERT_NE(box(), was);
    proc->Undo(true);
    ASSERT_EQ(box(), was);
    ASSERT_EQ(proc->GetRedoCount(), 1);
    InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, from.X + 2 * step.X, from.Y + 2 * step.Y);
    InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), from.X + 2 * step.X, from.Y + 2 * step.Y);
    const std::vector<double> moved = box();
    EXPECT_NE(moved, was);
    EXPECT_EQ(proc->GetUndoCount(), 2);
    EXPECT_EQ(proc->GetRedoCount(), 0);
    proc->Undo(true);
    EXPECT_EQ(box(), was);
    std::string c;
    proc->GetUndoCaption(0, c);
    EXPECT_EQ(c, "before");
    proc->Redo(true);
    EXPECT_EQ(box(), moved);
  }
}

// A drag by a grip, by the rotation reach beside a grip or by the layer's body that leaves the
// layer as it was, to its place, size and angle as doubles, keeps no step: one held within one
// picture pixel at 200 to 400 % (not moved at all at 100 %), and one dragged out and back to its
// press, on a layer of every kind. At the undo limit of 1 the step before it stays the one to
// undo, and the redo step stays. The same press dragged a few pixels keeps exactly one step, whose
// undo gives the layer back as it was.
TEST(ViewLayerMouse, ADragThatLeavesTheLayerAsItWasKeepsNoStep) {
  using enum TZVGrip;
  enum TPress { kGrip, kRotation, kBody };
  enum TDrag { kHeld, kOutAndBack, kDragged };
  const struct {
    TPress Press;
    TZVGrip Grip;
    TZVWordId Caption;
  } presses[] = {{kGrip, zvTopLeft, 269},     {kGrip, zvTopSide, 269},     {kGrip, zvTopRight, 269},
                 {kGrip, zvRightSide, 269},   {kGrip, zvBottomRight, 269}, {kGrip, zvBottomSide, 269},
                 {kGrip, zvBottomLeft, 269},  {kGrip, zvLeftSide, 269},    {kRotation, zvBottomRight, 267},
                 {kRotation, zvTopLeft, 267}, {kBody, zvNone, 268}};
  // (Layers of the other kinds at one zoom where a picture pixel is several screen pixels, out and
  // back, and dragged to show that the press takes them.)
  for (const TZVLayerKind kind : {zvlkImage, zvlkShape, zvlkLine, zvlkPolyline, zvlkText, zvlkAngle})
    for (double zoom : {100.0, 200.0, 300.0, 400.0})
      for (const auto& p : presses)
        for (const TDrag drag : {kHeld, kOutAndBack, kDragged}) {
          if (kind != zvlkImage && (zoom != 300 || drag == kHeld)) continue;
          SCOPED_TRACE(testing::Message() << "kind " << Integer(kind) << ", zoom " << zoom << ", press "
                                          << Integer(p.Press) << ", grip " << Integer(p.Grip) << ", drag "
                                          << Integer(drag));
          TLayerView t(kind);
          t.V->SetZoom(zoom);
          t.V->ResizeAspectMode = 0;
          t.V->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser});
          t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers, mlResizeLayers, mlRotateLayers});
          TRadudizProc* proc = t.V->GetProcComponent();
          ASSERT_EQ(proc->UndoLimit(), 1);
          // One step to redo (the layer moved from code and undone) and one to undo.
          proc->SaveUndoCaptioned("redo me", zvuLayer, true, 0);
          t.Layer()->SetPosXD(21);
          proc->Undo(true);
          // The box a layer of its kind takes for its content, as the user's tools leave it, at whole
          // pixels (a layer's record keeps its place in whole pixels).
          // (A line wide enough for its grips to stand apart.)
          if (auto* line = dynamic_cast<TZVLineLayer*>(t.Layer())) {
            line->SetBorderWidth(14);
            line->SizeToFit();
          }
          t.Layer()->UpdateBounds();
          t.Layer()->SetPosYD(std::trunc(t.Layer()->PosYD()));
          proc->SaveUndoCaptioned("undo me", zvuLayer, false, 0);
          ASSERT_EQ(StepCaptions(proc), std::vector<std::string>{"undo me"});
          ASSERT_EQ(StepCaptions(proc, true), std::vector<std::string>{"redo me"});
          t.V->SetCurrentLayer(t.L);
          for (Integer i = 0; i < t.V->GetLayerCount(); ++i) t.V->GetLayer(i)->UpdateClientRect();
          TPoint at = p.Press == kBody ? t.Client(30, 30) : t.GripCentre(p.Grip);
          // (The body of a layer drawn only by its outline or text takes no press inside it.)
          if (p.Press == kBody && t.V->FindLayerAt(at.X, at.Y, true) != t.L) continue;
          // Off the layer, beyond its hit tolerance, within the rotation reach of the grip.
          const Integer out = p.Grip == zvTopLeft ? -16 : 16;
          if (p.Press == kRotation) at = TPoint{at.X + out, at.Y + out};
          // One screen pixel that stays within the picture pixel under the press.
          TPoint to = at;
          if (zoom > 100)
            for (TPoint d : {TPoint{1, 1}, TPoint{-1, 1}, TPoint{1, -1}, TPoint{-1, -1}})
              if (t.V->ClientToBitmapX(at.X + d.X) == t.V->ClientToBitmapX(at.X) &&
                  t.V->ClientToBitmapY(at.Y + d.Y) == t.V->ClientToBitmapY(at.Y)) {
                to = TPoint{at.X + d.X, at.Y + d.Y};
                break;
              }
          ASSERT_TRUE(zoom == 100 || to != at);
          const TPoint far{to.X + Integer(zoom / 100 * 6), to.Y + Integer(zoom / 100 * 4)};
          const double x = t.Layer()->PosXD(), y = t.Layer()->PosYD(), w = t.Layer()->WidthD(),
                       h = t.Layer()->HeightD(), turn = t.Layer()->Rotate();
          auto same = [&] {
            return t.Layer()->PosXD() == x && t.Layer()->PosYD() == y && t.Layer()->WidthD() == w &&
                   t.Layer()->HeightD() == h && t.Layer()->Rotate() == turn;
          };
          for (Integer i = 0; i < t.V->GetLayerCount(); ++i) t.V->GetLayer(i)->UpdateClientRect();
          InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), at.X, at.Y);
          if (drag != kHeld) {
            // Out by a few steps (the size worked out anew at each), then back.
            for (Integer k = 1; k <= 3; ++k)
              InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, at.X + (far.X - at.X) * k / 3,
                          at.Y + (far.Y - at.Y) * k / 3);
          }
          const TPoint end = drag == kDragged ? far : to;
          InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, end.X, end.Y);
          InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), end.X, end.Y);
          const bool changed = !same();
          EXPECT_EQ(changed, drag == kDragged)
              << x << "," << y << " " << w << "x" << h << " -> " << t.Layer()->PosXD() << "," << t.Layer()->PosYD()
              << " " << t.Layer()->WidthD() << "x" << t.Layer()->HeightD() << " turned " << t.Layer()->Rotate();
          if (!changed) {
            EXPECT_EQ(StepCaptions(proc), std::vector<std::string>{"undo me"});
            EXPECT_EQ(StepCaptions(proc, true), std::vector<std::string>{"redo me"});
            continue;
          }
          EXPECT_EQ(StepCaptions(proc), std::vector<std::string>{UndoCaption(p.Caption)});
          EXPECT_EQ(proc->GetRedoCount(), 0);
          proc->Undo(true);
          EXPECT_TRUE(same());
        }
}

// A grip dragged out and back to its press, from the centre of the grip's square or two pixels
// off it, at zooms where a picture pixel is a third of a screen pixel, one, or a fraction over one
// or three, on a layer of every kind, plain, turned or with a fractional box, at the limits of 1
// and 20: the layer stands exactly as it did (the corner went to the pointer's picture point on
// the way, and a side shrank to its least) and both stores are as they were. The same press moved
// on by a picture pixel is a real resize, which keeps its step.
TEST(ViewLayerMouse, AGripDraggedOutAndBackLeavesTheLayerAsItStoodFromAnyPointAtAnyZoom) {
  enum TBox { kPlain, kTurned, kFractional };
  const double zooms[] = {33, 100, 147.3, 300};
  // (Each kind in each box at one zoom or two, each zoom with each box; the limits in turn.)
  for (const TZVLayerKind kind : {zvlkImage, zvlkShape, zvlkLine, zvlkPolyline, zvlkText, zvlkAngle})
    for (Integer z = 0; z < 4; ++z) {
      const double zoom = zooms[z];
      const TBox box = TBox((Integer(kind) + z) % 3);
      const Integer limit = (Integer(kind) + z / 2) % 2 ? 20 : 1;
      SCOPED_TRACE(testing::Message() << "kind " << Integer(kind) << ", box " << Integer(box) << ", limit " << limit
                                      << ", zoom " << zoom);
      // The layer about 150 x 100 on the screen at every zoom: its grips stand apart.
      THostedView host(320, 240);
      TRadudizView* v = host.View;
      v->ImageBitmap()->Assign(MakePattern(100, 80).get());
      v->SetZoom(zoom);
      const Integer L = v->AddNewLayer(kind, 30, 20, Integer(15000 / zoom), Integer(10000 / zoom));
      TZVLayer* l = v->GetLayer(L);
      if (auto* line = dynamic_cast<TZVLineLayer*>(l)) {
        line->SetBorderWidth(14);
        line->SizeToFit();
      }
      if (box == kTurned) l->SetRotate(30);
      // A plain image layer of its bitmap's own size (as a pasted picture comes): a box set to the
      // size it has would be another record.
      if (box == kPlain && kind == zvlkImage) {
        l->GetBitmap()->Assign(MakePattern(l->Width(), l->Height()).get());
        l->SetWidthD(0), l->SetHeightD(0);
        ASSERT_TRUE(l->IsOriginalSize());
      }
      TRadudizProc* proc = v->GetProcComponent();
      proc->SetAutoUndo(true);
      proc->SetUndoLimit(limit);
      v->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser});
      v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers, mlResizeLayers});
      v->SetCurrentLayer(L);
      // A step to redo (the layer moved from code and undone) and one to undo.
      proc->SaveUndoCaptioned("redo me", zvuLayer, true, 0);
      l->SetPosXD(l->PosXD() + 1);
      proc->Undo(true);
      if (box == kFractional) {
        l->SetPosXD(30.4), l->SetPosYD(20.6), l->SetWidthD(l->WidthD() + 0.3), l->SetHeightD(l->HeightD() + 0.7);
      }
      proc->SaveUndoCaptioned("undo me", zvuLayer, false, 0);
      const std::vector<std::string> undo = StepCaptions(proc), redo = StepCaptions(proc, true);
      ASSERT_EQ(undo, std::vector<std::string>{"undo me"});
      ASSERT_EQ(redo, std::vector<std::string>{"redo me"});
      auto boxNow = [&] { return std::vector<double>{l->PosXD(), l->PosYD(), l->WidthD(), l->HeightD()}; };
      const std::vector<double> was = boxNow();
      const bool own = l->IsOriginalSize();
      v->PaintNow();  // the composition places a turned image's corners
      // Off the grip's centre away from the layer's (and from the rotation centre's grip there).
      auto press = [&](TZVGrip G, Integer Off) {
        l->UpdateClientRect();
        const std::array<TRect, 9> r = v->ComputeGripRects(L);
        const TRect& q = r[size_t(Integer(G) - 1)];
        const TPoint c{(q.Left + q.Right) / 2, (q.Top + q.Bottom) / 2};
        const TPoint at{c.X + (c.X < r[8].Left ? -Off : Off), c.Y + (c.Y < r[8].Top ? -Off : Off)};
        InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), at.X, at.Y);
        return at;
      };
      // (Each grip pressed on its centre at two of the zooms and off it at the other two.)
      for (Integer g = 1; g <= 8; ++g) {
        const Integer off = (g + z) % 2 ? 2 : 0;
        SCOPED_TRACE(testing::Message() << "grip " << g << ", off " << off);
        const TPoint at = press(TZVGrip(g), off);
        ASSERT_EQ(v->LayerResizeGrip, TZVGrip(g));
        for (const TPoint d : {TPoint{-20, -10}, TPoint{-40, -20}, TPoint{-20, -10}, TPoint{0, 0}})
          InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, at.X + d.X, at.Y + d.Y);
        InjectMouse(v, WM_LBUTTONUP, TShiftState(), at.X, at.Y);
        ASSERT_EQ(boxNow(), was);
        ASSERT_EQ(l->IsOriginalSize(), own);
        ASSERT_EQ(StepCaptions(proc), undo);
        ASSERT_EQ(StepCaptions(proc, true), redo);
      }
      // A picture pixel on from an off-centre press of a corner: a real resize, with its step.
      const TPoint at = press(TZVGrip::zvBottomRight, 2);
      Integer dx = 1;
      while (v->ClientToBitmapX(at.X + dx) == v->ClientToBitmapX(at.X)) ++dx;
      InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, at.X + dx, at.Y);
      InjectMouse(v, WM_LBUTTONUP, TShiftState(), at.X + dx, at.Y);
      EXPECT_NE(boxNow(), was);
      ASSERT_EQ(proc->GetUndoCount(), std::min<Integer>(limit, Integer(undo.size()) + 1));
      EXPECT_EQ(StepCaptions(proc).front(), UndoCaption(269));
      EXPECT_EQ(proc->GetRedoCount(), 0);
      proc->Undo(true);
      // (A record keeps a box in whole pixels.)
      if (box != kFractional) {
        EXPECT_EQ(boxNow(), was);
      }
    }
}

// A move held at the border on its way out and a turn whose way back is summed in other quarters
// (the pointer crossing the lines through the rotation centre), each let go at its press, also
// where the last move was elsewhere: the layer stands as it did, and no step is kept. The same
// gestures let go elsewhere keep theirs.
TEST(ViewLayerMouse, AMoveOrATurnLetGoAtItsPressLeavesTheLayerAsItWas) {
  for (const bool turn : {false, true})
    for (const Integer end : {0, 1, 2}) {  // back by a move, let go there from afar, let go elsewhere
      SCOPED_TRACE(testing::Message() << "turn " << turn << ", end " << end);
      TLayerView t;
      TRadudizProc* proc = t.V->GetProcComponent();
      t.V->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser, loPreventOutOfBounds});
      t.V->SetMouseInteractLayers(turn ? TZVMouseInteractLayers{mlRotateLayers} : TZVMouseInteractLayers{mlMoveLayers});
      proc->SaveUndoCaptioned("undo me", zvuLayer, true, 0);
      const TPoint at = turn ? t.Client(55, 55) : t.Client(30, 30), out = turn ? t.Client(10, 90) : t.Client(5, 30);
      const std::vector<double> was{t.Layer()->PosXD(), t.Layer()->PosYD(), t.Layer()->Rotate()};
      t.Layer()->UpdateClientRect();
      InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), at.X, at.Y);
      InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, out.X, out.Y);
      if (end == 0) InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, at.X, at.Y);
      const TPoint up = end == 2 ? TPoint{at.X + 1, at.Y} : at;
      InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), up.X, up.Y);
      const std::vector<double> now{t.Layer()->PosXD(), t.Layer()->PosYD(), t.Layer()->Rotate()};
      if (end == 2) {
        EXPECT_NE(now, was);
        EXPECT_EQ(StepCaptions(proc), std::vector<std::string>{UndoCaption(turn ? 267 : 268)});
      } else {
        EXPECT_EQ(now, was);
        EXPECT_EQ(StepCaptions(proc), std::vector<std::string>{"undo me"});
      }
    }
}

namespace {

// A 1000 x 750 photo, larger than the 400 x 300 view, with an image layer of 120 x 80 at 380,60,
// shown 20 client pixels in from the view's corner and current; the undo limit given, a step to
// undo and one to redo.
struct TScrolledLayerView {
  THostedView Host{400, 300};
  TRadudizView* V = Host.View;
  TRadudizProc* Proc = V->GetProcComponent();
  Integer L = 0;
  TScrolledLayerView(double Zoom, Integer Limit) {
    static const std::unique_ptr<TZVBitmap> photo = MakePattern(1000, 750);
    V->ImageBitmap()->Assign(photo.get());
    V->SetZoom(Zoom);
    L = V->AddNewLayer(zvlkImage, 380, 60, 120, 80);
    Layer()->GetBitmap()->Assign(MakePattern(120, 80).get());
    Proc->SetAutoUndo(true);
    Proc->SetUndoLimit(Limit);
    Proc->ClearUndoStore();
    V->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser});
    Proc->SaveUndoCaptioned("redo me", zvuLayer, true, 0);
    Layer()->SetPosXD(381);
    Proc->Undo(true);
    Proc->SaveUndoCaptioned("undo me", zvuLayer, false, 0);
    V->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers, mlResizeLayers, mlRotateLayers});
    V->SetCurrentLayer(L);
    V->SetViewXY(Integer(380 * Zoom / 100) - 20, Integer(60 * Zoom / 100) - 20);
    Layer()->UpdateClientRect();
  }
  TZVLayer* Layer() { return V->GetLayer(L); }
  std::vector<double> Box() {
    return {Layer()->PosXD(), Layer()->PosYD(), Layer()->WidthD(), Layer()->HeightD(), Layer()->Rotate()};
  }
  // A client pixel that shows the picture point P.
  TPoint Showing(TPoint P) {
    const TPoint c{V->BitmapToClientX(P.X), V->BitmapToClientY(P.Y)};
    for (Integer dy = -2; dy <= 2; ++dy)
      for (Integer dx = -2; dx <= 2; ++dx)
        if (V->ClientToBitmapX(c.X + dx) == P.X && V->ClientToBitmapY(c.Y + dy) == P.Y) return {c.X + dx, c.Y + dy};
    ADD_FAILURE() << "no client pixel shows " << P.X << "," << P.Y;
    return c;
  }
};

}  // namespace

// A move, a grip resize and a turn dragged out and back to the client pixel that shows the press's
// picture point, the view moved in between (scrolled by the pointer past its edge, scrolled by the
// application right after the press and again on the way, zoomed by the wheel), at 100 % and
// 300 %, at the undo limits of 1 and 20: the layer stands exactly as at the press, and no step is
// pushed (the step before still undoes, the redo stays). The same drag let go a picture pixel off
// keeps its step, which gives the layer back.
TEST(ViewLayerMouse, ADragOutAndBackWhileTheViewMovesKeepsNoStep) {
  enum TDrag { kMove, kGrip, kTurn };
  enum TViewMove { kEdge, kApplication, kWheel };
  for (const double zoom : {100.0, 300.0})
    for (const Integer limit : {1, 20})
      for (const TDrag drag : {kMove, kGrip, kTurn})
        for (const TViewMove move : {kEdge, kApplication, kWheel})
          for (const bool real : {false, true}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", limit " << limit << ", drag " << Integer(drag)
                                            << ", view move " << Integer(move) << (real ? ", a pixel off" : ""));
            TScrolledLayerView t(zoom, limit);
            const std::vector<double> was = t.Box();
            const std::vector<std::string> undo = StepCaptions(t.Proc), redo = StepCaptions(t.Proc, true);
            const uint64_t pushes = t.Proc->UndoPushCount();
            const std::array<TRect, 9> grips = t.V->ComputeGripRects(t.L);
            const TRect& grip = grips[size_t(Integer(drag == kGrip ? TZVGrip::zvBottomRight : TZVGrip::zvTopLeft) - 1)];
            const TPoint corner{(grip.Left + grip.Right) / 2, (grip.Top + grip.Bottom) / 2};
            // (A turn from beside the top-left grip, off the layer.)
            const TPoint at = drag == kMove   ? t.Showing(TPoint{441, 101})
                              : drag == kGrip ? corner
                                              : TPoint{corner.X - 12, corner.Y - 12};
            const TPoint pressed{t.V->ClientToBitmapX(at.X), t.V->ClientToBitmapY(at.Y)};
            InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), at.X, at.Y);
            ASSERT_TRUE(t.V->MovingLayer >= 0 || t.V->LayerResizeGrip != TZVGrip::zvNone || t.V->RotatingLayer >= 0);
            if (move == kApplication) t.V->SetViewXY(t.V->ViewX() + 6, t.V->ViewY() + 4);
            InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, at.X + 30, at.Y + 20);
            const TPoint view{t.V->ViewX(), t.V->ViewY()};
            const double zoomBefore = t.V->Zoom();
            if (move == kEdge) InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, t.V->Width() + 15, at.Y + 20);
            if (move == kApplication) t.V->SetViewXY(t.V->ViewX() + 15, t.V->ViewY() + 10);
            if (move == kWheel) {
              const TPoint screen = t.V->ClientToScreen(TPoint{at.X + 30, at.Y + 20});
              const Word notch = Word(SmallInt(zoom > 100 ? -WHEEL_DELTA : WHEEL_DELTA));
              t.V->Perform(WM_MOUSEWHEEL, MakeWParam(Word(MK_LBUTTON), notch), PointToLParam(screen.X, screen.Y));
            }
            // (The pointer past the edge scrolls the view in a move only.)
            if (move != kEdge || drag == kMove) {
              ASSERT_TRUE((view != TPoint{t.V->ViewX(), t.V->ViewY()}) || zoomBefore != t.V->Zoom());
            }
            const TPoint back = t.Showing(TPoint{pressed.X + (real ? 1 : 0), pressed.Y});
            InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, back.X + 10, back.Y + 10);
            InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, back.X, back.Y);
            InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), back.X, back.Y);
            if (!real) {
              EXPECT_EQ(t.Box(), was);
              EXPECT_EQ(t.Proc->UndoPushCount(), pushes);
              EXPECT_EQ(StepCaptions(t.Proc), undo);
              EXPECT_EQ(StepCaptions(t.Proc, true), redo);
              continue;
            }
            EXPECT_NE(t.Box(), was);
            EXPECT_EQ(t.Proc->GetUndoCount(), std::min<Integer>(limit, 2));
            EXPECT_EQ(t.Proc->GetRedoCount(), 0);
            t.Proc->Undo(true);
            EXPECT_EQ(t.Box(), was);
          }
}

// A move or a turn with Ctrl+Y in its middle (nothing to redo, or a step to redo) or an
// application's step there, then brought back to the press: the layer follows the pointer after
// the key as before it, and stands where it stood at the press.
TEST(ViewLayerMouse, AfterAKeyInTheMiddleOfAMoveOrATurnTheLayerFollowsThePointerBack) {
  enum TKey { kRedoNothing, kRedo, kStep };
  for (const bool turn : {false, true})
    for (const TKey key : {kRedoNothing, kRedo, kStep}) {
      SCOPED_TRACE(testing::Message() << (turn ? "turn" : "move") << ", key " << Integer(key));
      TLayerView t;
      TRadudizProc* proc = t.V->GetProcComponent();
      proc->SetUndoLimit(20);
      t.V->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser});
      t.V->SetMouseInteractLayers(turn ? TZVMouseInteractLayers{mlRotateLayers} : TZVMouseInteractLayers{mlMoveLayers});
      if (key == kRedo) {
        proc->SaveUndoCaptioned("redo me", zvuLayer, true, 0);
        t.Layer()->SetPosXD(21);
        proc->Undo(true);
      }
      const auto box = [&] {
        return std::vector<double>{t.Layer()->PosXD(), t.Layer()->PosYD(), t.Layer()->Rotate()};
      };
      const std::vector<double> was = box();
      // (A turn pressed and dragged below and right of the layer's centre: the angle summed on the
      // way out is taken back on the way in.)
      const TPoint at = turn ? t.Client(55, 55) : t.Client(30, 30), out = turn ? t.Client(75, 70) : t.Client(50, 45);
      t.Layer()->UpdateClientRect();
      InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), at.X, at.Y);
      InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, out.X, out.Y);
      ASSERT_NE(box(), was);
      // As an application passes Ctrl+Y on to the component, also with nothing to redo.
      if (key == kStep) proc->SaveUndoCaptioned("from code", zvuLayer, true, 0);
      else proc->Redo(true);
      InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, (at.X + out.X) / 2, (at.Y + out.Y) / 2);
      InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, at.X, at.Y);
      InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), at.X, at.Y);
      EXPECT_EQ(box(), was);
    }
}

// The rotation centre's grip pressed off its middle and dragged out and back, or let go at its
// press from afar, leaves the centre where it stood, at any zoom; let go a picture pixel elsewhere,
// the centre follows the pointer.
TEST(ViewLayerMouse, ARotationCentreDraggedOutAndBackStaysWhereItStood) {
  for (const Integer zoom : {100, 300})
    for (const Integer end : {0, 1, 2}) {  // back by a move, let go there from afar, let go elsewhere
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", end " << end);
      TLayerView t;
      t.V->SetZoom(zoom);
      t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlRotateLayers});
      t.Layer()->SetRotateCenterX(0.3);
      t.Layer()->SetRotateCenterY(0.6);
      t.V->Update();
      const TPoint grip = t.GripCentre(TZVGrip::zvRotationCenter);
      const TPoint at{grip.X + 2, grip.Y + 1}, out{grip.X + 40, grip.Y - 30};
      InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), at.X, at.Y);
      InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, out.X, out.Y);
      ASSERT_NE(t.Layer()->RotateCenterX(), 0.3);
      if (end == 0) InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, at.X, at.Y);
      const TPoint up = end == 2 ? TPoint{at.X + zoom / 100, at.Y} : at;
      InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), up.X, up.Y);
      if (end == 2) {
        EXPECT_NE(t.Layer()->RotateCenterX(), 0.3);
      } else {
        EXPECT_EQ(t.Layer()->RotateCenterX(), 0.3);
        EXPECT_EQ(t.Layer()->RotateCenterY(), 0.6);
      }
    }
}

// The same with two layers selected, and with a handler that changes the values: a grip or body
// drag within one picture pixel at 300 % that leaves both layers as they were keeps no step; one
// whose handler moves a layer keeps one, which gives it back; a real resize of both keeps one that
// gives both back.
TEST(ViewLayerMouse, ADragOfTwoLayersOrWithAHandlerKeepsAStepOnlyForAChange) {
  using enum TZVGrip;
  for (Integer row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    TLayerView t;
    const Integer other = t.V->AddNewLayer(zvlkImage, 50, 40, 16, 12);
    t.V->SetZoom(300);
    t.V->ResizeAspectMode = 0;
    t.V->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser, loAllowMultiSelect});
    t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers, mlResizeLayers});
    TRadudizProc* proc = t.V->GetProcComponent();
    proc->SaveUndoCaptioned("undo me", zvuLayer, true, 0);
    t.V->SetCurrentLayer(t.L);
    t.V->GetLayer(other)->SetSelected(true);
    const bool handler = row == 2, real = row == 3;
    if (handler)
      t.V->OnLayerMoveSize = [&](TObject*, Integer I, TZVLayerEvent, double& X, double&, double&, double&) {
        if (I == other) X += 1;
      };
    const TPoint at = row == 1 ? t.Client(30, 30) : t.GripCentre(zvBottomRight);
    // Within the picture pixel under the press (300 %: three screen pixels to one).
    const Integer dx = t.V->ClientToBitmapX(at.X + 1) == t.V->ClientToBitmapX(at.X) ? 1 : -1;
    const TPoint to{real ? at.X + 12 : at.X + dx, at.Y};
    auto boxes = [&] {
      std::vector<double> b;
      for (Integer i : {t.L, other})
        for (TZVLayer* l = t.V->GetLayer(i); double v : {l->PosXD(), l->PosYD(), l->WidthD(), l->HeightD()})
          b.push_back(v);
      return b;
    };
    const std::vector<double> was = boxes();
    for (Integer i = 0; i < t.V->GetLayerCount(); ++i) t.V->GetLayer(i)->UpdateClientRect();
    InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), at.X, at.Y);
    ASSERT_TRUE(t.V->GetLayer(other)->Selected());
    InjectMouse(t.V, WM_MOUSEMOVE, TShiftState{ssLeft}, to.X, to.Y);
    InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), to.X, to.Y);
    if (!handler && !real) {
      EXPECT_EQ(boxes(), was);
      EXPECT_EQ(StepCaptions(proc), std::vector<std::string>{"undo me"});
      continue;
    }
    EXPECT_NE(boxes(), was);
    if (real) {
      EXPECT_NE(t.V->GetLayer(other)->WidthD(), 16);
    }
    EXPECT_EQ(StepCaptions(proc), std::vector<std::string>{UndoCaption(269)});
    t.V->OnLayerMoveSize = nullptr;
    proc->Undo(true);
    EXPECT_EQ(boxes(), was);
  }
}

// With multi-selection and drag selection on, a drag begun on no layer in the move mode (outside
// the picture, which is a layer too) draws a rubber band: the layers it takes in are selected on
// release, one of them current, and no step is kept for a selection (the step before stays at the
// default limit of 1).
TEST(ViewLayerMouse, ARubberBandSelectsTheLayersItTakesInWithNoStep) {
  TLayerView t;
  const Integer second = t.V->AddNewLayer(zvlkShape, 60, 40, 20, 20);
  const Integer outside = t.V->AddNewLayer(zvlkShape, 80, 5, 10, 10);
  t.V->SetLayerOptions(TZVLayerOptions{loAllowMultiSelect, loDragSelection, loAutoUndoChangesByUser});
  t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
  t.V->SetCurrentLayer(0);
  TRadudizProc* proc = t.V->GetProcComponent();
  ASSERT_EQ(proc->UndoLimit(), 1);
  proc->SaveUndoCaptioned("before", zvuImage, true, 0);
  t.Drag(t.Client(-10, 85), t.Client(90, 30));
  EXPECT_TRUE(t.Layer()->Selected());
  EXPECT_TRUE(t.V->GetLayer(second)->Selected());
  EXPECT_FALSE(t.V->GetLayer(outside)->Selected());
  EXPECT_TRUE(t.V->CurrentLayer()->Selected());
  EXPECT_EQ(proc->GetUndoCount(), 1);
  EXPECT_EQ(NewestUndo(t.V), "before");
}

TEST(ViewLayerMouse, EachGripResizesItsEdges) {
  using enum TZVGrip;
  const struct {
    TZVGrip Grip;
    Integer DX, DY;
  } cases[] = {{zvTopLeft, 5, 5},   {zvTopRight, 5, 5},  {zvBottomRight, 5, 5}, {zvBottomLeft, 5, 5},
               {zvLeftSide, 5, 0}, {zvRightSide, 5, 0}, {zvTopSide, 0, 5},     {zvBottomSide, 0, 5}};
  for (const auto& c : cases) {
    TLayerView t;
    t.V->ResizeAspectMode = 0;
    t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlResizeLayers});
    const TPoint g = t.GripCentre(c.Grip);
    const TPoint to{g.X + c.DX, g.Y + c.DY};
    const Integer px = t.V->ClientToBitmapX(to.X), py = t.V->ClientToBitmapY(to.Y);
    // Corners follow the mouse from the opposite corner; sides add up what each step moved.
    Integer x = 20, y = 20, w = 20, h = 20;
    switch (c.Grip) {
      case zvTopLeft: x = px, y = py, w = 40 - px, h = 40 - py; break;
      case zvTopRight: w = px - 20, y = py, h = 40 - py; break;
      case zvBottomRight: w = px - 20, h = py - 20; break;
      case zvBottomLeft: x = px, w = 40 - px, h = py - 20; break;
      case zvLeftSide: x = 25, w = 15; break;
      case zvRightSide: w = 25; break;
      case zvTopSide: y = py, h = 40 - py; break;
      default: h = 25; break;
    }
    t.Drag(g, to);
    const Integer grip = Integer(c.Grip);
    EXPECT_EQ(t.Layer()->PosX(), x) << grip;
    EXPECT_EQ(t.Layer()->PosY(), y) << grip;
    EXPECT_EQ(t.Layer()->Width(), w) << grip;
    EXPECT_EQ(t.Layer()->Height(), h) << grip;
    EXPECT_EQ(NewestUndo(t.V), UndoCaption(269)) << grip;
    EXPECT_TRUE(t.Has(zvlBeginResizing));
    EXPECT_EQ(t.Events.back().second, zvlResized);
  }
}

TEST(ViewLayerMouse, AspectKeepingResizesFollowTheModeAndTheLock) {
  for (Byte mode : {0, 1, 2, 3, 4}) {
    for (bool alt : {false, true}) {
      TLayerView t;
      t.V->ResizeAspectMode = mode;
      t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlResizeLayers});
      t.V->ForcedModifiers = alt ? 1 << 12 : 0;
      const TPoint g = t.GripCentre(TZVGrip::zvBottomRight);
      t.Drag(g, TPoint{g.X + 10, g.Y + 2});
      // An image layer prefers its picture's ratio: mode 4 keeps it on a corner too.
      const bool keep = mode >= 2 || (alt && mode == 1);
      EXPECT_EQ(t.Layer()->Width() == t.Layer()->Height(), keep) << Integer(mode) << alt;
    }
  }
  TLayerView t;
  t.V->ResizeAspectMode = 0;
  t.Layer()->SetAspectRatioLocked(true);
  t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlResizeLayers});
  const TPoint g = t.GripCentre(TZVGrip::zvBottomRight);
  t.Drag(g, TPoint{g.X + 10, g.Y + 2});
  EXPECT_EQ(t.Layer()->Width(), t.Layer()->Height());
}

TEST(ViewLayerMouse, RotationDragsStepAndShowTheAngle) {
  TLayerView t;
  t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlRotateLayers});
  std::vector<std::string> hints;
  t.V->OnInteractionHint = [&](TObject*, Integer Op, std::string& Text, Integer&, Integer&) {
    if (Op == 120) hints.push_back(Text);
  };
  // Right of the layer and below its centre: moving down turns it back (negative).
  const TPoint from = t.Client(55, 35);
  InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), from.X, from.Y);
  InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, from.X, from.Y + 100);
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), "-25\u00B0");
  EXPECT_EQ(t.Layer()->Rotate(), -25);
  t.V->ForcedModifiers = 1 << 7;  // steps of 45
  InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, from.X, from.Y + 100);
  InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, from.X, from.Y + 101);
  EXPECT_EQ(t.Layer()->Rotate(), 0);
  InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, from.X, from.Y + 200);
  EXPECT_EQ(t.Layer()->Rotate(), -45);
  EXPECT_EQ(hints.back(), "-45\u00B0");
  InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), from.X, from.Y + 200);
  EXPECT_EQ(NewestUndo(t.V), UndoCaption(267));
  EXPECT_TRUE(t.Has(zvlBeginRotating));
  EXPECT_TRUE(t.Has(zvlRotated));
}

namespace {

// What undo must give back of each layer: its box, its angle and its pixels.
struct TLayerState {
  Integer X, Y, W, H;
  double Rotate;
  std::unique_ptr<TZVBitmap> Pixels;
};

std::vector<TLayerState> LayerStates(TRadudizView* V) {
  std::vector<TLayerState> r;
  for (Integer i = 0; i < V->GetLayerCount(); ++i) {
    TZVLayer* l = V->GetLayer(i);
    auto copy = std::make_unique<TZVBitmap>();
    if (auto* image = dynamic_cast<TZVImageLayer*>(l)) copy->Assign(image->Bitmap());
    r.push_back({l->PosX(), l->PosY(), l->Width(), l->Height(), l->Rotate(), std::move(copy)});
  }
  return r;
}

// The same picture: size, colour and opacity of every pixel (a missing alpha plane is opaque).
bool SamePicture(const TZVBitmap& A, const TZVBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  for (Integer y = 0; y < A.Height(); ++y)
    for (Integer x = 0; x < A.Width(); ++x) {
      TRGB p, q;
      A.GetPixel24(x, y, p);
      B.GetPixel24(x, y, q);
      if (!(p == q) || A.GetAlpha(x, y) != B.GetAlpha(x, y)) return false;
    }
  return true;
}

void ExpectLayerStates(TRadudizView* V, const std::vector<TLayerState>& Expected, const char* When) {
  const std::vector<TLayerState> now = LayerStates(V);
  ASSERT_EQ(now.size(), Expected.size()) << When;
  for (size_t i = 0; i < now.size(); ++i) {
    const TLayerState &a = now[i], &e = Expected[i];
    EXPECT_EQ((TRect{a.X, a.Y, a.W, a.H}), (TRect{e.X, e.Y, e.W, e.H})) << When << ", layer " << i;
    EXPECT_EQ(a.Rotate, e.Rotate) << When << ", layer " << i;
    EXPECT_TRUE(SamePicture(*a.Pixels, *e.Pixels)) << When << ", layer " << i;
  }
}

}  // namespace

TEST(ViewLayerMouse, UndoOfARotationBakedOnLeavingTheModeGivesEveryTurnedLayerBack) {
  // Image layers with pictures of their own, picked by clicks (Shift adds), turned by one drag
  // beside the last one picked and baked when the mode is left, with any other layer that stood
  // turned. Undo and redo, twice, give every layer back exactly; the entry of a single layer
  // stays the one that carries its pixels.
  const TRect boxes[] = {{20, 20, 30, 20}, {90, 20, 20, 30}, {30, 90, 24, 16}};
  const struct {
    Integer Count;
    bool FirstStoodTurned;  // the first layer stands turned by 30 degrees and only the last is picked
  } cases[] = {{1, false}, {2, false}, {3, false}, {2, true}};
  for (const auto& c : cases) {
    const Integer count = c.Count;
    SCOPED_TRACE(testing::Message() << count << " layers" << (c.FirstStoodTurned ? ", the first standing turned" : ""));
    THostedView host(300, 220);
    TRadudizView* v = host.View;
    v->ImageBitmap()->Assign(MakePattern(200, 150).get());
    v->SetZoom(100);
    std::vector<Integer> layers;
    for (Integer i = 0; i < count; ++i) {
      const TRect& b = boxes[i];
      const Integer at = v->AddNewLayer(zvlkImage, b.Left, b.Top, b.Right, b.Bottom);
      auto* image = dynamic_cast<TZVImageLayer*>(v->GetLayer(at));
      ASSERT_NE(image, nullptr);
      image->Bitmap()->Assign(MakePattern(b.Right, b.Bottom).get());
      layers.push_back(at);
    }
    if (c.FirstStoodTurned) v->GetLayer(layers[0])->SetRotate(30);
    const std::vector<Integer> picked = c.FirstStoodTurned ? std::vector<Integer>{layers.back()} : layers;
    v->GetProcComponent()->SetAutoUndo(true);
    v->SetLayerOptions(TZVLayerOptions{loAutoUndoChangesByUser, loAutoFixRotation, loAllowMultiSelect});
    v->Update();
    auto click = [&](Integer X, Integer Y, TShiftState S) {
      for (Integer i = 0; i < v->GetLayerCount(); ++i) v->GetLayer(i)->UpdateClientRect();
      InjectMouse(v, WM_LBUTTONDOWN, S, v->BitmapToClientX(X), v->BitmapToClientY(Y));
      InjectMouse(v, WM_LBUTTONUP, S, v->BitmapToClientX(X), v->BitmapToClientY(Y));
    };
    v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
    const Integer first = c.FirstStoodTurned ? count - 1 : 0;
    for (Integer i = first; i < count; ++i)
      click(boxes[i].Left + 5, boxes[i].Top + 5, i == first ? TShiftState() : TShiftState{ssShift});
    ASSERT_EQ(v->GetCurrentLayerIndex(), layers.back());
    for (Integer l : layers)
      ASSERT_EQ(v->GetLayer(l)->IsSelected(), std::find(picked.begin(), picked.end(), l) != picked.end());
    const std::vector<TLayerState> before = LayerStates(v);

    // Beside the current layer's right edge, near its bottom: moving down turns the layers.
    v->SetMouseInteractLayers(TZVMouseInteractLayers{mlRotateLayers});
    for (Integer i = 0; i < v->GetLayerCount(); ++i) v->GetLayer(i)->UpdateClientRect();
    const TRect& b = boxes[count - 1];
    const Integer x = v->BitmapToClientX(b.Left + b.Right + 15), y = v->BitmapToClientY(b.Top + b.Bottom - 5);
    InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), x, y);
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, x, y + 50);
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, x, y + 100);
    InjectMouse(v, WM_LBUTTONUP, TShiftState(), x, y + 100);
    for (Integer l : picked) ASSERT_EQ(v->GetLayer(l)->Rotate(), -25);
    v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
    for (Integer i = 0; i < count; ++i) {
      ASSERT_EQ(v->GetLayer(layers[size_t(i)])->Rotate(), 0);
      ASSERT_GT(v->GetLayer(layers[size_t(i)])->Width(), boxes[i].Right);
    }
    const std::vector<TLayerState> baked = LayerStates(v);
    if (count == 1 && !c.FirstStoodTurned) {
      TZVUndoSource source = zvuUnknown;
      Integer target = -1;
      v->GetProcComponent()->GetUndoSource(0, source, target);
      EXPECT_EQ(source, zvuFullLayer);
    }

    for (Integer round = 0; round < 2; ++round) {
      v->GetProcComponent()->Undo(true);
      ExpectLayerStates(v, before, "after undo");
      v->GetProcComponent()->Redo(true);
      ExpectLayerStates(v, baked, "after redo");
    }
  }
}

// The hint drops its trailing zeros also where the host program's locale has a decimal comma.
TEST(ViewLayerMouse, RotationHintUnderADecimalCommaLocale) {
  TLayerView t;  // the toolkit has started: the locale set now stays in force
  zvtest::TProcessLocale comma(zvtest::kCommaLocale);
  ASSERT_TRUE(comma.Active()) << comma.Missing();
  t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlRotateLayers});
  std::vector<std::string> hints;
  t.V->OnInteractionHint = [&](TObject*, Integer Op, std::string& Text, Integer&, Integer&) {
    if (Op == 120) hints.push_back(Text);
  };
  const TPoint from = t.Client(55, 35);
  InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), from.X, from.Y);
  InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, from.X, from.Y + 100);
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), "-25\u00B0");
  InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, from.X, from.Y + 101);
  EXPECT_EQ(hints.back(), "-25.25\u00B0");
  InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), from.X, from.Y + 101);
  EXPECT_TRUE(comma.CommaStillInForce());
}

TEST(ViewLayerMouse, TextRotateModeChoosesWhatTurns) {
  const struct {
    Byte Mode;
    double Rotate, Border;  // after the same drag as above, with the border starting at 10
  } cases[] = {{0, -25, 10}, {1, 0, -15}, {2, -25, -25}};
  for (const auto& c : cases) {
    TLayerView t;
    t.L = t.V->AddNewLayer(zvlkText, 20, 20, 20, 20);
    auto* text = dynamic_cast<TZVTextLayer*>(t.Layer());
    ASSERT_NE(text, nullptr);
    text->SetBorderRotate(10);
    t.V->TextRotateMode = c.Mode;
    t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlRotateLayers});
    t.Layer()->UpdateClientRect();
    const TPoint from = t.Client(55, 35);
    InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), from.X, from.Y);
    InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, from.X, from.Y + 100);
    InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), from.X, from.Y + 100);
    EXPECT_EQ(t.Layer()->Rotate(), c.Rotate) << Integer(c.Mode);
    EXPECT_EQ(text->BorderRotate(), c.Border) << Integer(c.Mode);
  }
}

TEST(ViewLayerMouse, RotatingAnAngleLayerTurnsTheArmNearerThePress) {
  for (bool first : {true, false}) {
    TLayerView t;
    t.L = t.V->AddNewLayer(zvlkAngle, 30, 20, 30, 30);
    auto* a = dynamic_cast<TZVAngleLayer*>(t.Layer());
    ASSERT_NE(a, nullptr);
    // Vertex (40, 40), first arm up to (40, 20), second arm right to (60, 40); the label widens
    // the box to about (38, 18)-(88, 66), so the presses lie above and below it.
    a->SetPoints({TPoint{40, 20}, TPoint{40, 40}, TPoint{60, 40}}, zvpbBitmap);
    t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlRotateLayers});
    t.Layer()->UpdateClientRect();
    const double start = a->GetStartAngle(), end = a->GetEndAngle();
    const TPoint from = first ? t.Client(45, 5) : t.Client(60, 80);
    InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), from.X, from.Y);
    ASSERT_EQ(t.V->RotatingLayer, t.L) << first;
    EXPECT_EQ(t.V->RotatingFirstArm, first);
    InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, from.X + 40, from.Y);
    InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), from.X + 40, from.Y);
    // The turned arm moved by the drag; the other one and the layer's own angle stay.
    const double turned = first ? a->GetStartAngle() - start : a->GetEndAngle() - end;
    const double kept = first ? a->GetEndAngle() - end : a->GetStartAngle() - start;
    EXPECT_GT(std::abs(std::remainder(turned, 360.0)), 5) << first;
    EXPECT_NEAR(std::remainder(kept, 360.0), 0, 1) << first;
    EXPECT_EQ(t.Layer()->Rotate(), 0);
  }
}

TEST(ViewLayerMouse, AnAutoSizedLineFitsItsContentAfterAResize) {
  for (bool autoSize : {false, true}) {
    TLayerView t;
    t.L = t.V->AddNewLayer(zvlkLine, 20, 20, 40, 10);
    auto* line = dynamic_cast<TZVLineLayer*>(t.Layer());
    ASSERT_NE(line, nullptr);
    line->SetAutoSize(autoSize);
    t.V->ResizeAspectMode = 0;
    t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlResizeLayers});
    const Integer before = t.Layer()->Height();
    const TPoint g = t.GripCentre(TZVGrip::zvBottomSide);
    t.Drag(g, TPoint{g.X, g.Y + 30});
    if (!autoSize) {
      EXPECT_EQ(t.Layer()->Height(), before + 30);
      continue;
    }
    // The stretched box went back to what the line needs: fitting again changes nothing.
    EXPECT_LT(t.Layer()->Height(), before + 30);
    const TRect box{t.Layer()->PosX(), t.Layer()->PosY(), t.Layer()->Width(), t.Layer()->Height()};
    line->SizeToFit();
    EXPECT_EQ((TRect{t.Layer()->PosX(), t.Layer()->PosY(), t.Layer()->Width(), t.Layer()->Height()}), box);
  }
}

TEST(ViewLayerMouse, LayerShortcutsFollowTheOptions) {
  const struct {
    const char* Name;
    Word Key;
    TShiftState Shift;
    bool Shortcuts, Protect;
    Integer Current;
    Integer CountAfter, LayerAfter;  // where the layer that was current is afterwards (-1 gone)
    Integer CurrentAfter;
  } cases[] = {
      {"Del", VK_DELETE, TShiftState(), true, false, 2, 2, -1, -2},
      {"Del off", VK_DELETE, TShiftState(), false, false, 2, 3, 2, 2},
      {"Del protected background", VK_DELETE, TShiftState(), true, true, 0, 3, 0, 0},
      {"Ctrl+]", VK_OEM_6, ssCtrl, true, false, 1, 3, 2, -2},
      {"Ctrl+[", VK_OEM_4, ssCtrl, true, false, 2, 3, 1, -2},
      {"Ctrl+Shift+] protected, layer 0 current", VK_OEM_6, ssCtrl | ssShift, true, true, 0, 3, 0, 0},
      {"Ctrl+[ protected, layer 1", VK_OEM_4, ssCtrl, true, true, 1, 3, 1, 1},
      {"Ctrl+Tab", VK_TAB, ssCtrl, true, false, 1, 3, 1, 2},
  };
  for (const auto& c : cases) {
    TLayerView t;
    t.V->AddNewLayer(zvlkImage, 50, 20, 10, 10);
    TZVLayerOptions o{loAllowMultiSelect};
    if (c.Shortcuts) o.Include(loKeyboardShortcuts);
    if (c.Protect) o.Include(loProtectBackground);
    t.V->SetLayerOptions(o);
    t.V->ChangeCurrentLayer(c.Current, {.Update = true, .DeselectOthers = true});
    TZVLayer* was = t.V->GetLayer(c.Current);
    InjectKey(t.V, c.Key, c.Shift, true);
    InjectKey(t.V, c.Key, c.Shift, false);
    EXPECT_EQ(t.V->GetLayerCount(), c.CountAfter) << c.Name;
    Integer at = -1;
    for (Integer i = 0; i < t.V->GetLayerCount(); ++i)
      if (t.V->GetLayer(i) == was) at = i;
    EXPECT_EQ(at, c.LayerAfter) << c.Name;
    if (c.CurrentAfter != -2) {
      EXPECT_EQ(t.V->GetCurrentLayerIndex(), c.CurrentAfter) << c.Name;
    }
  }
}

TEST(ViewLayerMouse, ADoubleClickOpensThePropertiesAndReportsTheLayer) {
  TLayerView t;
  t.V->SetLayerOptions(TZVLayerOptions{loPropsOnDblClick});
  Integer asked = -1;
  t.V->ShowLayerPropertiesForm = [&](TRadudizView*, Integer I) {
    asked = I;
    return true;
  };
  const TPoint p = t.Client(30, 30);
  InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), p.X, p.Y);
  InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), p.X, p.Y);
  InjectMouse(t.V, WM_LBUTTONDBLCLK, TShiftState(), p.X, p.Y);
  InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), p.X, p.Y);
  EXPECT_EQ(asked, t.L);
  ASSERT_GE(t.Events.size(), 2u);
  bool props = false, dbl = false;
  for (auto& e : t.Events) {
    props |= e == std::make_pair(t.L, zvlEditedProps);
    dbl |= e == std::make_pair(t.L, zvlDblClicked);
  }
  EXPECT_TRUE(props);
  EXPECT_TRUE(dbl);
}

TEST(ViewLayerMouse, RotatedImageLayersMoveTheEdgesOfTheirAngleRow) {
  // The top-left grip dragged on a turned image layer: which of the layer's own edges move
  // depends on the quarter its angle lies in.
  const struct {
    double Angle;
    bool LeftMoves, TopMoves;
  } rows[] = {{30, true, true}, {90, true, false}, {180, false, false}, {270, false, true}};
  for (const auto& r : rows) {
    TLayerView t;
    t.V->ResizeAspectMode = 0;
    t.Layer()->SetRotate(r.Angle);
    t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlResizeLayers});
    t.V->PaintNow();  // the composition places the turned corners
    ASSERT_TRUE(t.Layer()->HasRotatedOutline()) << r.Angle;
    const double x = t.Layer()->PosXD(), y = t.Layer()->PosYD(), w = t.Layer()->WidthD(), h = t.Layer()->HeightD();
    const TPoint g = t.GripCentre(TZVGrip::zvTopLeft);
    t.Drag(g, TPoint{g.X + 4, g.Y + 7});
    ASSERT_NE(t.Layer()->WidthD(), w) << r.Angle;
    ASSERT_NE(t.Layer()->HeightD(), h) << r.Angle;
    // A moving left (top) edge shifts the position; a moving right (bottom) edge keeps it.
    EXPECT_EQ(t.Layer()->PosXD() != x, r.LeftMoves) << r.Angle;
    EXPECT_EQ(t.Layer()->PosYD() != y, r.TopMoves) << r.Angle;
  }
}


// The layer keys: Alt+Enter and Ctrl+Enter open the properties of the current layer; the text and
// font keys change a text layer's font and alignment, each behind an undo step.
TEST(ViewLayerKeys, EnterWithAltOrCtrlOpensThePropertiesAndTheTextKeysChangeTheFont) {
  TLayerView t;
  t.V->SetLayerOptions(TZVLayerOptions{loKeyboardShortcuts, loAutoUndoChangesByUser});
  Integer asked = -1;
  bool answer = true;
  t.V->ShowLayerPropertiesForm = [&](TRadudizView*, Integer I) {
    asked = I;
    return answer;
  };
  struct {
    TShiftState Shift;
    bool Answer, Opens;
  } enter[] = {{TShiftState{ssAlt}, true, true}, {TShiftState{ssCtrl}, true, true},
               {TShiftState{ssCtrl}, false, true}, {TShiftState(), true, false}};
  for (const auto& c : enter) {
    asked = -1;
    answer = c.Answer;
    t.Events.clear();
    InjectKey(t.V, VK_RETURN, c.Shift, true);
    EXPECT_EQ(asked, c.Opens ? t.L : -1);
    EXPECT_EQ(t.Has(zvlEditedProps), c.Opens && c.Answer);
  }

  const Integer T = t.V->AddNewLayer(zvlkText, 10, 10, 60, 20);
  t.V->SetCurrentLayer(T);
  auto* text = dynamic_cast<TZVTextLayer*>(t.V->GetLayer(T));
  ASSERT_NE(text, nullptr);
  text->Font()->SetSize(10);
  text->Font()->SetStyle(TFontStyles());
  auto key = [&](Word K, TShiftState S = TShiftState{ssCtrl}) {
    t.Events.clear();
    InjectKey(t.V, K, S, true);
    EXPECT_TRUE(t.Has(zvlEdited)) << K;
  };
  key('B');
  key('I');
  key('U');
  EXPECT_TRUE(text->Font()->Style().Contains(fsBold) && text->Font()->Style().Contains(fsItalic) && text->Font()->Style().Contains(fsUnderline));
  key('B');
  EXPECT_FALSE(text->Font()->Style().Contains(fsBold));
  key(VK_OEM_PERIOD);
  key(VK_OEM_PERIOD);
  key(VK_OEM_COMMA);
  EXPECT_EQ(text->Font()->Size(), 11);
  key('R');
  EXPECT_EQ(text->TextAlignment(), 1);
  key('E');
  EXPECT_EQ(text->TextAlignment(), 2);
  // With Shift the vertical layout (0 top, 1 bottom, 2 centre) instead.
  key('M', TShiftState{ssCtrl} | TShiftState{ssShift});
  EXPECT_EQ(text->TextLayout(), 2);
  key('R', TShiftState{ssCtrl} | TShiftState{ssShift});
  EXPECT_EQ(text->TextLayout(), 1);
  key('L', TShiftState{ssCtrl} | TShiftState{ssShift});
  EXPECT_EQ(text->TextLayout(), 0);
  EXPECT_EQ(text->TextAlignment(), 2);
  key('L');
  EXPECT_EQ(text->TextAlignment(), 0);
  // Ctrl+D opens the font dialog with the layer's font and takes what it gives.
  std::string seen;
  SetRichEditDialogHooks(
      [&](TFont& F, HWND, Integer, Integer) {
        seen = F.Name();
        F.SetName("Courier New");
        return true;
      },
      nullptr);
  const std::string before = text->Font()->Name();
  key('D');
  SetRichEditDialogHooks(nullptr, nullptr);
  EXPECT_EQ(seen, before);
  EXPECT_EQ(text->Font()->Name(), "Courier New");
  EXPECT_EQ(NewestUndo(t.V), "Edit Layer Text");
}

}  // namespace zvt_view_layer_mouse_test
