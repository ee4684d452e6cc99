// The pixel tools across a change of the current layer, driven by injected mouse and keys: what a
// tool holds for one layer (the rotate tool's saved copy and its waiting preview, a brush or
// clone stroke) is settled on that layer and never lands in another; and the undo steps they
// leave behind can always be undone, down to the steps below them.
#include <gtest/gtest.h>
#include "Messages.h"
#include "view_tool_support.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"

namespace zvt_view_tool_layer_change_test {

using namespace viewtest;

namespace {

// A block unlike the pattern of layer 0, so that pixels of one layer are never taken for the
// other's.
std::unique_ptr<TZVBitmap> MakeBlock(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, MakeRGB(Byte(255 - x * 5), Byte(40 + y * 9), 200));
  return b;
}

std::unique_ptr<TZVBitmap> CopyOf(TZVBitmap* B) {
  auto c = std::make_unique<TZVBitmap>();
  c->Assign(B);
  return c;
}

// The 64 x 48 pattern as layer 0 and a 20 x 16 block as image layer 1, in a 400 x 300 window.
struct TLayerToolView : TToolView {
  Integer L1;
  TLayerToolView(TZVMouseInteractItem Mode, Integer Current) : TToolView(64, 48, 100, Mode, 400, 300) {
    V->ProcComponent()->SetUndoLimit(20);
    L1 = V->AddNewLayer(zvlkImage, 8, 6, 20, 16);
    V->SetCurrentLayer(L1);
    V->ImageBitmap()->Assign(MakeBlock(20, 16).get());
    // As a click picks it: the other layer is not selected with it.
    V->ChangeCurrentLayer(Current, {.Update = true, .DeselectOthers = true});
    Events.clear();
  }
  TZVBitmap* Pixels(Integer Layer) { return V->GetLayer(Layer)->GetBitmap(); }
  std::unique_ptr<TZVBitmap> Original(Integer Layer) { return Layer == 0 ? MakePattern(64, 48) : MakeBlock(20, 16); }
};

// A click of the colour fill (the view's mode) at the picture's 60,40: the whole current layer red,
// one image step.
void FillTheCurrentLayerRed(TLayerToolView& T) {
  T.V->FillTool()->FillColor = 0x0000FF;
  T.V->FillTool()->FillTolerance = 255;
  InjectMouse(T.V, WM_LBUTTONDOWN, TShiftState(), T.CX(60), T.CY(40));
  InjectMouse(T.V, WM_LBUTTONUP, TShiftState(), T.CX(60), T.CY(40));
}

enum TAction { kDrag30, kDrag20, kEscape, kFlip };

void Act(TToolView& T, TAction A) {
  switch (A) {
    // Lower left quarter of the window: to the right turns clockwise by a degree a pixel.
    case kDrag30: T.Drag(50, 250, 80, 250); break;
    case kDrag20: T.Drag(50, 250, 70, 250); break;
    case kEscape: T.Key(VK_ESCAPE); break;
    case kFlip: T.Key(VK_UP); break;
  }
}

// A layer's pixels after the action on a view where that layer was current all along; the tool
// switched off makes the rotation final.
std::unique_ptr<TZVBitmap> Reference(Integer Layer, TAction A) {
  TLayerToolView r(miRotateTool, Layer);
  Act(r, A);
  r.V->SetMouseInteractGeneral(TZVMouseInteract{});
  return CopyOf(r.Pixels(Layer));
}

}  // namespace

// Layer A is turned, the other layer B becomes current (by the layer keys or by code), and the
// drag, Escape or Up that follow act on B's own pixels alone, with B's own undo step.
TEST(ViewRotateToolLayers, ARotationStaysOnItsLayerWhenAnotherBecomesCurrent) {
  enum TChange { kKey, kCode };
  std::unique_ptr<TZVBitmap> refs[2][4];
  for (Integer l : {0, 1})
    for (TAction a : {kDrag20, kFlip}) refs[l][a] = Reference(l, a);
  for (Integer a : {1, 0}) {
    const Integer b = 1 - a;
    const auto turnedA = Reference(a, kDrag30);
    for (TChange change : {kKey, kCode}) {
      for (bool ticked : {true, false}) {
        for (TAction then : {kDrag20, kEscape, kFlip}) {
          SCOPED_TRACE(testing::Message() << "from layer " << a << (change == kKey ? " by key" : " by code")
                                          << (ticked ? ", preview shown" : ", preview waiting") << ", then "
                                          << (then == kDrag20   ? "drag"
                                              : then == kEscape ? "Escape"
                                                                : "Up"));
          TLayerToolView t(miRotateTool, a);
          TRadudizProc* proc = t.V->ProcComponent();
          TZVRotateToolInteraction* r = t.V->RotateTool();
          Act(t, kDrag30);
          if (ticked) r->TimerFired();
          // The turn's step is held while it is pending: the change of layer makes it final.
          ASSERT_EQ(proc->GetUndoCount(), 0);
          ASSERT_EQ(proc->HoldsUndo(), ticked);
          if (change == kKey) t.Key(VK_TAB, a == 1 ? (ssCtrl | ssShift) : TShiftState{ssCtrl});
          else t.V->SetCurrentLayer(b);
          ASSERT_EQ(t.V->GetCurrentLayerIndex(), b);
          EXPECT_TRUE(SamePixels(t.Pixels(a), turnedA.get()));
          EXPECT_TRUE(SamePixels(t.Pixels(b), t.Original(b).get()));
          // A preview that was still to come does not come later either.
          if (r->PreviewTimer() && r->PreviewTimer()->Enabled()) r->TimerFired();
          Act(t, then);
          if (r->PreviewTimer() && r->PreviewTimer()->Enabled()) r->TimerFired();
          EXPECT_TRUE(SamePixels(t.Pixels(a), turnedA.get()));
          EXPECT_TRUE(SamePixels(t.Pixels(b), then == kEscape ? t.Original(b).get() : refs[b][then].get()));
          EXPECT_EQ(t.Count(zviRotateCanceled), 0);
          // B's turn is pending, its step held: the undo below stores it first.
          EXPECT_EQ(proc->GetUndoCount(), 1);
          EXPECT_EQ(proc->HoldsUndo(), then != kEscape);
          // Each undo step gives its own layer back, and only that layer.
          if (then != kEscape) {
            proc->Undo(true);
            EXPECT_TRUE(SamePixels(t.Pixels(b), t.Original(b).get()));
            EXPECT_TRUE(SamePixels(t.Pixels(a), turnedA.get()));
          }
          proc->Undo(true);
          EXPECT_TRUE(SamePixels(t.Pixels(a), t.Original(a).get()));
          EXPECT_TRUE(SamePixels(t.Pixels(b), t.Original(b).get()));
        }
      }
    }
  }
}

// A turn of the picture waiting for its preview (a flip shown, then a drag) when an undo, a redo
// (with a step to redo) or an application's step comes: whatever then lands in the picture, when
// another layer becomes current or the timer fires, has a step of its own, which gives back the
// picture as it stood.
TEST(ViewRotateToolLayers, WhatAWaitingTurnLandsAfterAnUndoOrARedoHasItsStep) {
  enum TStep { kUndo, kRedo, kSave };
  for (const TStep step : {kUndo, kRedo, kSave})
    for (const bool layerChange : {true, false}) {
      SCOPED_TRACE(testing::Message() << (step == kUndo   ? "undo"
                                          : step == kRedo ? "redo"
                                                          : "a step from code")
                                      << (layerChange ? ", then another layer current" : ", then the timer"));
      TLayerToolView t(miRotateTool, 0);
      TRadudizProc* proc = t.V->ProcComponent();
      TZVRotateToolInteraction* r = t.V->RotateTool();
      if (step == kRedo) {
        proc->SaveUndoCaptioned("redo me", zvuLayer, true, 0);
        t.V->GetLayer(t.L1)->SetPosXD(9);
        proc->Undo(true);
        ASSERT_EQ(proc->GetRedoCount(), 1);
      }
      t.Key(VK_DOWN);
      Act(t, kDrag30);
      ASSERT_TRUE(r->PreviewTimer() && r->PreviewTimer()->Enabled());
      if (step == kUndo) proc->Undo(true);
      else if (step == kRedo) proc->Redo(true);
      else proc->SaveUndoCaptioned("from code", zvuLayer, true, 0);
      const auto shown = CopyOf(t.Pixels(0));
      const Integer steps = proc->GetUndoCount();
      if (layerChange) t.Key(VK_TAB, TShiftState{ssCtrl} | ssShift);
      else if (r->PreviewTimer() && r->PreviewTimer()->Enabled()) r->TimerFired();
      t.V->SetMouseInteractGeneral(TZVMouseInteract{});
      if (SamePixels(t.Pixels(0), shown.get())) continue;
      EXPECT_EQ(proc->GetUndoCount(), steps + 1);
      proc->Undo(true);
      EXPECT_TRUE(SamePixels(t.Pixels(0), shown.get()));
    }
}

// A brush or clone stroke under way when another layer becomes current is merged into the layer
// it was painted on; the rest of that drag paints nowhere.
TEST(ViewPixelToolLayers, AStrokeUnderWayStaysOnItsLayerWhenAnotherBecomesCurrent) {
  for (TZVMouseInteractItem mode : {miBrushTool, miCloneTool}) {
    SCOPED_TRACE(mode == miBrushTool ? "brush" : "clone");
    TLayerToolView t(mode, 1);
    TRadudizProc* proc = t.V->ProcComponent();
    t.V->BrushTool()->BrushColor = 0x0000FF;
    t.V->CloneTool()->TipShape = zvcsRectangle;
    t.V->CloneTool()->CloneSize = 4;
    TZVLayer* l = t.V->GetLayer(1);
    const auto x = [&](Integer X) { return l->LayerToClientX(X); };
    const auto y = [&](Integer Y) { return l->LayerToClientY(Y); };
    if (mode == miCloneTool) {
      // The source, then the stroke.
      t.Down(x(2), y(2));
      t.Up(x(2), y(2));
    }
    t.Down(x(10), y(8));
    t.Move(x(12), y(8));
    t.Key(VK_TAB, ssCtrl | ssShift);
    ASSERT_EQ(t.V->GetCurrentLayerIndex(), 0);
    t.Move(x(16), y(12));
    t.Up(x(16), y(12));
    EXPECT_TRUE(SamePixels(t.Pixels(0), t.Original(0).get()));
    const TRGB want = mode == miBrushTool ? MakeRGB(255, 0, 0) : t.Original(1)->GetPixelAsRGB(2, 2);
    EXPECT_EQ(t.Pixels(1)->GetPixelAsRGB(10, 8), want);
    EXPECT_EQ(t.Pixels(1)->GetPixelAsRGB(16, 12), t.Original(1)->GetPixelAsRGB(16, 12));
    EXPECT_EQ(proc->GetUndoCount(), 1);
    proc->Undo(true);
    EXPECT_TRUE(SamePixels(t.Pixels(1), t.Original(1).get()));
    EXPECT_TRUE(SamePixels(t.Pixels(0), t.Original(0).get()));
  }
}

// ---------------------------------------------------------------------------------------------
// Undo steps that can be undone

// A brush drag while a text layer is current paints nothing and leaves no step: the fill before
// it is the step that Ctrl+Z undoes.
TEST(ViewPixelToolLayers, ABrushOnATextLayerLeavesNoStepAndTheStepBelowIsUndone) {
  TLayerToolView t(miColorFill, 0);
  TRadudizProc* proc = t.V->ProcComponent();
  const Integer text = t.V->AddNewLayer(zvlkText, 30, 20, 20, 10);
  t.V->SetCurrentLayer(0);
  FillTheCurrentLayerRed(t);
  ASSERT_EQ(proc->GetUndoCount(), 1);
  const auto filled = CopyOf(t.Pixels(0));
  ASSERT_FALSE(SamePixels(filled.get(), t.Original(0).get()));
  t.Key(VK_TAB, TShiftState{ssCtrl});
  t.Key(VK_TAB, TShiftState{ssCtrl});
  ASSERT_EQ(t.V->GetCurrentLayerIndex(), text);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
  t.Down(t.CX(20), t.CY(20));
  t.Move(t.CX(30), t.CY(25));
  t.Move(t.CX(40), t.CY(30));
  // Not even a preview.
  EXPECT_EQ(t.V->BrushTool()->StrokeBitmap(), nullptr);
  t.Up(t.CX(40), t.CY(30));
  EXPECT_TRUE(SamePixels(t.Pixels(0), filled.get()));
  EXPECT_EQ(proc->GetUndoCount(), 1);
  proc->Undo(true);
  EXPECT_TRUE(SamePixels(t.Pixels(0), t.Original(0).get()));
  EXPECT_EQ(proc->GetUndoCount(), 0);
}

// The current layer removed by the Delete key leaves a text layer current: the rotate tool turns
// nothing and raises nothing there, and Ctrl+Z brings the removed layer back.
TEST(ViewPixelToolLayers, TheRotateToolOnATextLayerLeavesNoStepAndTheRemovedLayerComesBack) {
  TLayerToolView t(miRotateTool, 0);
  TRadudizProc* proc = t.V->ProcComponent();
  const Integer text = t.V->AddNewLayer(zvlkText, 30, 20, 20, 10);
  ASSERT_EQ(text, 2);
  t.V->ChangeCurrentLayer(1, {.Update = true, .DeselectOthers = true});
  t.Key(VK_DELETE);
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  ASSERT_EQ(t.V->GetCurrentLayerIndex(), 1);
  ASSERT_EQ(proc->GetUndoCount(), 1);
  Act(t, kDrag30);
  EXPECT_NO_THROW(t.V->RotateTool()->TimerFired());
  t.Key(VK_RIGHT);
  t.Key(VK_UP);
  EXPECT_TRUE(SamePixels(t.Pixels(0), t.Original(0).get()));
  EXPECT_EQ(proc->GetUndoCount(), 1);
  proc->Undo(true);
  ASSERT_EQ(t.V->GetLayerCount(), 3);
  EXPECT_TRUE(SamePixels(t.Pixels(1), t.Original(1).get()));
  EXPECT_TRUE(SamePixels(t.Pixels(0), t.Original(0).get()));
}

// An application's step of the picture, stored or held, while a layer without pixels is current
// keeps nothing (a step of that layer's picture could never be undone): no event, and the next
// undo reaches the step below.
TEST(ViewPixelToolLayers, AnImageStepWhileALayerWithoutPixelsIsCurrentKeepsNothing) {
  TLayerToolView t(miBrushTool, 1);
  TRadudizProc* proc = t.V->ProcComponent();
  t.V->SetCurrentLayer(t.V->AddNewLayer(zvlkShape, 30, 20, 20, 10));
  proc->ClearUndoStore();
  proc->SaveUndoCaptioned("below", zvuLayer, true, 0);
  Integer events = 0;
  t.V->SetOnSaveUndo([&](TObject*, TZVUndoSource) { ++events; });
  proc->SaveUndo(zvuImage, true);
  EXPECT_EQ(proc->HoldUndo("held", zvuImage, true, 0), 0u);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(StepCaptions(proc), std::vector<std::string>{"below"});
  EXPECT_NO_THROW(proc->Undo(true));
  EXPECT_EQ(proc->GetUndoCount(), 0);
}

// A step whose layer is gone cannot be undone: Ctrl+Z reports that once and uses the step up,
// so that the next Ctrl+Z undoes the step below it.
TEST(ViewPixelToolLayers, AStepThatCannotBeUndoneIsUsedUpAndTheNextUndoReachesTheStepBelow) {
  TLayerToolView t(miColorFill, 0);
  TRadudizProc* proc = t.V->ProcComponent();
  FillTheCurrentLayerRed(t);
  const auto filled = CopyOf(t.Pixels(0));
  t.V->SetCurrentLayer(1);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
  TZVLayer* l = t.V->GetLayer(1);
  t.Drag(l->LayerToClientX(4), l->LayerToClientY(4), l->LayerToClientX(12), l->LayerToClientY(8));
  ASSERT_EQ(proc->GetUndoCount(), 2);
  // Emptied as a load empties the stack: a removal of layers takes their image steps with them.
  t.V->RemoveAllLayers(false);
  ASSERT_EQ(t.V->GetLayerCount(), 1);
  EXPECT_THROW(proc->Undo(true), std::exception);
  EXPECT_EQ(proc->GetUndoCount(), 1);
  EXPECT_TRUE(SamePixels(t.Pixels(0), filled.get()));
  proc->Undo(true);
  EXPECT_TRUE(SamePixels(t.Pixels(0), t.Original(0).get()));
  EXPECT_EQ(proc->GetUndoCount(), 0);
}

// A removal of a layer that keeps no undo step takes that layer's image steps with it whichever
// way it comes (RemoveSelectedLayers from code, Delete with the user's layer undo off), not only
// RemoveLayer: the next Ctrl+Z undoes the step below them, not one with no layer to go back into.
TEST(ViewPixelToolLayers, ARemovalThatKeepsNoStepTakesItsLayersImageSteps) {
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Delete" : "RemoveSelectedLayers");
    TLayerToolView t(miColorFill, 0);
    TRadudizProc* proc = t.V->ProcComponent();
    FillTheCurrentLayerRed(t);
    t.V->ChangeCurrentLayer(1, {.Update = true, .DeselectOthers = true});
    t.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
    TZVLayer* l = t.V->GetLayer(1);
    t.Drag(l->LayerToClientX(4), l->LayerToClientY(4), l->LayerToClientX(12), l->LayerToClientY(8));
    ASSERT_EQ(proc->GetUndoCount(), 2);
    if (byKey) {
      TZVLayerOptions options = t.V->LayerOptions();
      options.Exclude(loAutoUndoChangesByUser);
      t.V->SetLayerOptions(options);
      t.Key(VK_DELETE);
    } else {
      t.V->RemoveSelectedLayers(false);
    }
    ASSERT_EQ(t.V->GetLayerCount(), 1);
    EXPECT_EQ(proc->GetUndoCount(), 1);
    EXPECT_NO_THROW(proc->Undo(true));
    EXPECT_TRUE(SamePixels(t.Pixels(0), t.Original(0).get()));
  }
}

// A stroke off the image, a fill of a region with its own colour and a rotation turned back or
// cancelled change nothing and leave no step; the tool switched off makes the rotation final.
TEST(ViewPixelToolLayers, AStrokeFillOrRotationThatChangesNothingLeavesNoStep) {
  const TRGB p = PatternPixel(5, 5);
  const struct {
    const char* Name;
    TZVMouseInteractItem Mode;
    void (*Do)(TLayerToolView&);
  } cases[] = {
      {"brush stroke beside the image", miBrushTool,
       [](TLayerToolView& t) { t.Drag(t.CX(80), t.CY(10), t.CX(95), t.CY(20)); }},
      {"fill with the region's own colour", miColorFill,
       [](TLayerToolView& t) {
         InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), t.CX(5), t.CY(5));
         InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), t.CX(5), t.CY(5));
       }},
      {"rotation turned back", miRotateTool,
       [](TLayerToolView& t) {
         Act(t, kDrag30);
         t.V->RotateTool()->TimerFired();
         t.Drag(80, 250, 50, 250);
         t.V->RotateTool()->TimerFired();
       }},
      {"rotation cancelled", miRotateTool,
       [](TLayerToolView& t) {
         Act(t, kFlip);
         Act(t, kEscape);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLayerToolView t(c.Mode, 0);
    t.V->FillTool()->FillColor = TColor(p.r) | TColor(p.g) << 8 | TColor(p.b) << 16;
    c.Do(t);
    t.V->SetMouseInteractGeneral(TZVMouseInteract{});
    EXPECT_TRUE(SamePixels(t.Pixels(0), t.Original(0).get()));
    EXPECT_EQ(t.V->ProcComponent()->GetUndoCount(), 0);
  }
}

}  // namespace zvt_view_tool_layer_change_test
