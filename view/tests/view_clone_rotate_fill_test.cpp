// The clone, rotate and fill tools driven by injected mouse and keys on a real view: the clone
// states, patches and marker; the live rotation with its timer (ticked by hand), undo and keys;
// the fills through the processing component and the colour picker's targets.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "view_tool_support.h"
#include "zvmask.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"

namespace zvt_view_clone_rotate_fill_test {

using namespace viewtest;

namespace {

struct TCloneView : TToolView {
  TZVCloneToolInteraction* C;
  explicit TCloneView(double Zoom = 100) : TToolView(64, 64, Zoom, miCloneTool, 200, 180), C(V->CloneTool()) {
    V->SetBackground(0x00FF00);
    V->ProcComponent()->SetUndoLimit(20);
    C->TipShape = zvcsRectangle;
    C->CloneSize = 10;
  }
  TRGB Image(Integer X, Integer Y) { return V->ImageBitmap()->GetPixelAsRGB(X, Y); }
};

}  // namespace

TEST(ViewCloneTool, TheFirstPressSetsTheSourceAndTheSecondClonesFromIt) {
  for (double zoom : {100.0, 200.0}) {
    TCloneView t(zoom);
    TRadudizProc* proc = t.V->ProcComponent();
    const Integer undo = proc->GetUndoCount();
    // Outside the image: not taken, nothing fired.
    t.Down(t.CX(0) - 5, t.CY(10));
    t.Up(t.CX(0) - 5, t.CY(10));
    EXPECT_TRUE(t.Events.empty());
    t.Down(t.CX(10), t.CY(12));
    EXPECT_EQ(t.C->CloneState, 1);
    EXPECT_EQ(t.C->CloneSource, (TPoint{10, 12}));
    EXPECT_EQ(t.Count(zviCloneStart), 1);
    // A drag before the second press paints nothing.
    t.Move(t.CX(30), t.CY(30));
    t.Up(t.CX(30), t.CY(30));
    EXPECT_EQ(proc->GetUndoCount(), undo);
    EXPECT_EQ(t.Image(30, 30), PatternPixel(30, 30));
    EXPECT_EQ(t.Count(zviCloneEnd), 0);
    t.Down(t.CX(40), t.CY(40));
    EXPECT_EQ(t.C->CloneState, 2);
    EXPECT_EQ(t.C->CloneOffset, (TPoint{-30, -28}));
    // The stroke's step is held until the stroke reaches the pixels.
    EXPECT_EQ(proc->GetUndoCount(), undo);
    EXPECT_TRUE(proc->HoldsUndo());
    t.Move(t.CX(44), t.CY(40));
    EXPECT_GT(t.Count(zviCloning), 0);
    EXPECT_EQ(t.Image(40, 40), PatternPixel(40, 40));
    t.Up(t.CX(44), t.CY(40));
    EXPECT_EQ(t.Count(zviCloneEnd), 1);
    EXPECT_EQ(proc->GetUndoCount(), undo + 1);
    EXPECT_EQ(t.Image(40, 40), PatternPixel(10, 12)) << zoom;
    EXPECT_EQ(t.Image(48, 44), PatternPixel(18, 16));
    EXPECT_EQ(t.Image(35, 35), PatternPixel(5, 7));
    EXPECT_EQ(t.Image(30, 40), PatternPixel(30, 40));
    // A later stroke keeps the offset.
    t.Down(t.CX(20), t.CY(50));
    t.Up(t.CX(20), t.CY(50));
    EXPECT_EQ(t.C->CloneOffset, (TPoint{-30, -28}));
  }
}

// As the brush's: a stroke at opacity 0 changes nothing, leaves no step and keeps the redo.
TEST(ViewCloneTool, OnlyAStrokeThatClonesClearsTheRedo) {
  TCloneView t;
  TRadudizProc* proc = t.V->ProcComponent();
  t.Down(t.CX(10), t.CY(12));
  t.Up(t.CX(10), t.CY(12));
  t.Drag(t.CX(40), t.CY(40), t.CX(44), t.CY(40));
  ASSERT_EQ(proc->GetUndoCount(), 1);
  proc->Undo(true);
  ASSERT_EQ(proc->GetRedoCount(), 1);
  // The undo dropped the source: it is set again.
  t.Down(t.CX(10), t.CY(12));
  t.Up(t.CX(10), t.CY(12));
  t.C->CloneOpacity = 0;
  t.Drag(t.CX(40), t.CY(20), t.CX(44), t.CY(20));
  EXPECT_EQ(t.C->CloneState, 2);
  EXPECT_EQ(proc->GetUndoCount(), 0);
  EXPECT_EQ(proc->GetRedoCount(), 1);
  t.C->CloneOpacity = 255;
  t.Drag(t.CX(40), t.CY(20), t.CX(44), t.CY(20));
  EXPECT_EQ(proc->GetUndoCount(), 1);
  EXPECT_EQ(proc->GetRedoCount(), 0);
}

TEST(ViewCloneTool, PatchesFromOffTheImageTakeTheBackground) {
  TCloneView t;
  t.Down(t.CX(2), t.CY(2));
  t.Up(t.CX(2), t.CY(2));
  t.Down(t.CX(40), t.CY(40));
  t.Up(t.CX(40), t.CY(40));
  // The source square starts at (-3, -3).
  EXPECT_EQ(t.Image(35, 35), MakeRGB(0, 255, 0));
  EXPECT_EQ(t.Image(37, 40), MakeRGB(0, 255, 0));
  EXPECT_EQ(t.Image(40, 40), PatternPixel(2, 2));
  EXPECT_EQ(t.Image(44, 44), PatternPixel(6, 6));
}

TEST(ViewCloneTool, InterpolationFillsTheRunBetweenMoves) {
  for (bool interpolate : {true, false}) {
    TCloneView t;
    t.C->Interpolate = interpolate;
    t.C->CloneSize = 6;
    t.Down(t.CX(5), t.CY(5));
    t.Up(t.CX(5), t.CY(5));
    t.Down(t.CX(20), t.CY(40));
    t.Move(t.CX(50), t.CY(40));
    t.Up(t.CX(50), t.CY(40));
    EXPECT_EQ(t.Image(35, 40) == PatternPixel(35 - 15, 5), interpolate);
    EXPECT_EQ(t.Image(50, 40), PatternPixel(35, 5));
  }
}

TEST(ViewCloneTool, ShiftSnapsTheDestinationToAGridAnchoredAtThePress) {
  TCloneView t;
  t.Down(t.CX(5), t.CY(5));
  t.Up(t.CX(5), t.CY(5));
  t.V->ForcedModifiers = 1 << 10;
  t.C->Interpolate = false;
  t.Down(t.CX(23), t.CY(31));
  t.Move(t.CX(36), t.CY(44));
  // The cell is max(10, 10); (36, 44) becomes (43, 41): its square reaches to 48 and 46.
  const TPoint o = t.C->StrokeOrigin();
  EXPECT_EQ(o, (TPoint{18, 26}));
  EXPECT_EQ(o.X + t.C->StrokeBitmap()->GetWidth(), 48);
  EXPECT_EQ(o.Y + t.C->StrokeBitmap()->GetHeight(), 46);
  t.Up(t.CX(36), t.CY(44));
}

TEST(ViewCloneTool, TheMarkerShowsTheSourceOnlyWithTheDefaultZoneCursorAndAwayFromThePointer) {
  TCloneView t(200);
  t.V->SetAutoCursors(true);
  t.Down(t.CX(10), t.CY(10));
  t.Up(t.CX(10), t.CY(10));
  t.Move(t.CX(30), t.CY(30), TShiftState());
  EXPECT_EQ(t.C->MarkerPosition(t.CX(30), t.CY(30)), (TPoint{t.CX(10), t.CY(10)}));
  t.Paint();
  const TRect m = t.C->MarkerRect();
  EXPECT_GT(m.Right, m.Left);
  EXPECT_NEAR((m.Left + m.Right) / 2, t.CX(10), 1);
  EXPECT_NEAR(m.Right - m.Left, 20, 2);
  // In state 2 the marker rides with the pointer, at the zoomed offset.
  t.Down(t.CX(30), t.CY(20));
  t.Up(t.CX(30), t.CY(20));
  EXPECT_EQ(t.C->MarkerPosition(100, 90), (TPoint{100 - 40, 90 - 20}));
  // Another zone cursor hides it.
  t.V->SetZoneCursor(zvcsCircle);
  t.Move(t.CX(31), t.CY(31), TShiftState());
  t.Paint();
  EXPECT_EQ(t.C->MarkerRect().Right, t.C->MarkerRect().Left);
  // A marker under the pointer (source and destination at one place) is not drawn.
  TCloneView u(200);
  u.V->SetAutoCursors(true);
  u.Down(u.CX(10), u.CY(10));
  u.Up(u.CX(10), u.CY(10));
  u.Down(u.CX(10), u.CY(10));
  u.Up(u.CX(10), u.CY(10));
  u.Move(u.CX(20), u.CY(20), TShiftState());
  u.Paint();
  EXPECT_EQ(u.C->MarkerRect().Right, u.C->MarkerRect().Left);
}

TEST(ViewCloneTool, EscapeDuringADragDropsTheSourceButTheStrokeIsStillMerged) {
  TCloneView t;
  t.Down(t.CX(10), t.CY(10));
  t.Up(t.CX(10), t.CY(10));
  t.Down(t.CX(40), t.CY(40));
  t.Move(t.CX(42), t.CY(40));
  t.Key(VK_ESCAPE);
  EXPECT_EQ(t.C->CloneState, 0);
  EXPECT_EQ(t.C->CloneSource, (TPoint{0, 0}));
  EXPECT_EQ(t.Count(zviCloneCanceled), 1);
  t.Up(t.CX(42), t.CY(40));
  EXPECT_EQ(t.Count(zviCloneEnd), 1);
  EXPECT_EQ(t.Image(40, 40), PatternPixel(10, 10));
  // Nothing to cancel: nothing fired.
  t.Key(VK_ESCAPE);
  EXPECT_EQ(t.Count(zviCloneCanceled), 1);
}

// ---------------------------------------------------------------------------------------------

namespace {

struct TRotateView : TToolView {
  TZVRotateToolInteraction* R;
  TRotateView() : TToolView(64, 48, 100, miRotateTool, 400, 300), R(V->RotateTool()) {
    V->ProcComponent()->SetUndoLimit(20);
  }
  // The original image turned by the processing component.
  std::unique_ptr<TZVBitmap> Turned(double Angle, Byte Quality) {
    auto b = MakePattern(64, 48);
    auto proc = TRadudizProc::CreateForBitmap(b.get());
    proc->SetBackground(V->Background());
    proc->Rotate(Angle, TZVRotateQuality(Quality), -1);
    return b;
  }
};

}  // namespace

TEST(ViewRotateTool, DragsTurnByQuadrantAndTheTimerRendersTheSavedImage) {
  const struct {
    Integer Y1, DX;
    Integer Angle;
  } cases[] = {{250, 30, 30}, {50, 30, -30}};
  for (const auto& k : cases) {
    TRotateView t;
    t.Down(50, k.Y1);
    t.Move(50 + k.DX, k.Y1);
    EXPECT_EQ(t.R->RotateAngle, k.Angle);
    ASSERT_NE(t.R->PreviewTimer(), nullptr);
    EXPECT_TRUE(t.R->PreviewTimer()->Enabled());
    EXPECT_EQ(t.R->PreviewTimer()->Interval(), 10u);
    // Nothing turned until the timer fires.
    EXPECT_EQ(t.V->ImageBitmap()->GetWidth(), 64);
    t.R->TimerFired();
    EXPECT_FALSE(t.R->PreviewTimer()->Enabled());
    EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), t.Turned(k.Angle, 0).get()));
    t.Up(50 + k.DX, k.Y1);
    EXPECT_EQ(t.Count(zviRotating), 1);
    EXPECT_EQ(t.Events.back(), (std::pair<TZVUserInteractionEvent, Integer>{zviRotateEnd, 0}));
  }
}

TEST(ViewRotateTool, StepsWrapAndTheTimerRestartsOnEveryChange) {
  TRotateView t;
  t.V->ForcedModifiers = 1 << 7;
  t.Down(10, 250);
  t.Move(20, 250);
  EXPECT_EQ(t.R->RotateAngle, 0);
  EXPECT_EQ(t.R->PreviewTimer(), nullptr);
  t.Move(30, 250);
  EXPECT_EQ(t.R->RotateAngle, 15);
  EXPECT_TRUE(t.R->PreviewTimer()->Enabled());
  t.R->TimerFired();
  t.Move(31, 250);
  EXPECT_FALSE(t.R->PreviewTimer()->Enabled());
  t.Move(40, 250);
  EXPECT_EQ(t.R->RotateAngle, 30);
  EXPECT_TRUE(t.R->PreviewTimer()->Enabled());
  EXPECT_NEAR(t.R->Accumulator(), 30, 1e-9);
  t.Up(40, 250);
  t.V->ForcedModifiers = 0;
  t.R->DragStep = 4;
  t.Down(40, 250);
  t.Move(47, 250);
  EXPECT_EQ(t.R->RotateAngle, 36);
  t.Move(180, 250);
  EXPECT_EQ(t.R->RotateAngle, 168);
  t.Up(180, 250);
  // 168 + 90 wraps to -102.
  t.Key(VK_RIGHT);
  EXPECT_EQ(t.R->RotateAngle, -102);
  EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), t.Turned(-102, 0).get()));
  // No drag step: drags do not turn.
  t.R->DragStep = 0;
  t.Down(40, 250);
  t.Move(90, 250);
  t.Up(90, 250);
  EXPECT_EQ(t.R->RotateAngle, -102);
}

TEST(ViewRotateTool, OnePendingRotationSavesOneUndoEntryAndTheReleaseRendersFinalQuality) {
  TRotateView t;
  TRadudizProc* proc = t.V->ProcComponent();
  const Integer undo = proc->GetUndoCount();
  t.R->FinalQuality = 2;
  t.Down(10, 250);
  for (Integer x : {20, 30, 45}) {
    t.Move(x, 250);
    t.R->TimerFired();
  }
  t.Up(45, 250);
  EXPECT_EQ(t.R->RotateAngle, 35);
  EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), t.Turned(35, 2).get()));
  t.Key(VK_LEFT);
  EXPECT_EQ(t.R->RotateAngle, -55);
  // One step, held while the turn is pending; switching the tool off keeps the turn and stores
  // it. The next rotation is a new entry.
  EXPECT_EQ(proc->GetUndoCount(), undo);
  EXPECT_TRUE(proc->HoldsUndo());
  t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  EXPECT_EQ(proc->GetUndoCount(), undo + 1);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
  EXPECT_EQ(t.R->SavedImage(), nullptr);
  t.Key(VK_RIGHT);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  EXPECT_EQ(proc->GetUndoCount(), undo + 2);
}

// A drag turned back to 0 before the first preview: the preview changes nothing, and the tool
// switched off stores no step and keeps the redo; a turn that changes the pixels stores its step
// and clears the redo once it is final.
TEST(ViewRotateTool, OnlyATurnMadeFinalStoresAStepAndClearsTheRedo) {
  TRotateView t;
  TRadudizProc* proc = t.V->ProcComponent();
  t.Key(VK_RIGHT);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
  ASSERT_EQ(proc->GetUndoCount(), 1);
  proc->Undo(true);
  ASSERT_EQ(proc->GetRedoCount(), 1);
  t.Down(10, 250);
  t.Move(40, 250);
  t.Move(10, 250);
  t.Up(10, 250);
  EXPECT_EQ(t.R->RotateAngle, 0);
  t.R->TimerFired();
  EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), MakePattern(64, 48).get()));
  t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  EXPECT_EQ(proc->GetUndoCount(), 0);
  EXPECT_EQ(proc->GetRedoCount(), 1);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
  t.Down(10, 250);
  t.Move(40, 250);
  t.Up(40, 250);
  t.R->TimerFired();
  EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), t.Turned(30, 0).get()));
  EXPECT_EQ(proc->GetRedoCount(), 1);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  EXPECT_EQ(proc->GetUndoCount(), 1);
  EXPECT_EQ(proc->GetRedoCount(), 0);
  // Undone, the step gives back the image as it was before the turn.
  proc->Undo(true);
  EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), MakePattern(64, 48).get()));
}

// A rotation shown and then turned back to 0 (by the keys or by Escape) leaves no step when the
// tool is switched off and the image is as it was; one left turned or flipped keeps its step.
TEST(ViewRotateTool, ARotationTurnedBackLeavesNoStepWhenTheToolIsSwitchedOff) {
  const struct {
    std::vector<Word> Keys;
    bool Step;
  } cases[] = {{{VK_RIGHT, VK_LEFT}, false},
               {{VK_RIGHT, VK_ESCAPE}, false},
               {{VK_RIGHT, VK_RIGHT}, true},
               {{VK_RIGHT, VK_LEFT, VK_UP}, true},
               {{VK_UP, VK_DOWN}, false}};
  for (const auto& k : cases) {
    TRotateView t;
    TRadudizProc* proc = t.V->ProcComponent();
    for (Word key : k.Keys) t.Key(key);
    ASSERT_EQ(proc->GetUndoCount(), 0) << k.Keys.size();
    t.V->SetMouseInteractGeneral(TZVMouseInteract{});
    EXPECT_EQ(proc->GetUndoCount(), k.Step ? 1 : 0) << k.Keys.size() << " " << k.Keys.back();
    EXPECT_EQ(SamePixels(t.V->ImageBitmap(), MakePattern(64, 48).get()), !k.Step) << k.Keys.back();
  }
}

TEST(ViewRotateTool, CancelBringsTheSavedImageBackAndSwitchingOffKeepsTheTurn) {
  TRotateView t;
  const auto original = MakePattern(64, 48);
  t.Key(VK_ESCAPE);
  EXPECT_TRUE(t.Events.empty());
  t.Down(10, 250);
  t.Move(50, 250);
  t.R->TimerFired();
  t.Up(50, 250);
  t.Key(VK_UP);
  EXPECT_TRUE(t.R->Flipped);
  EXPECT_EQ(t.Count(zviFlipped), 1);
  t.Key(VK_ESCAPE);
  EXPECT_EQ(t.Count(zviRotateCanceled), 1);
  EXPECT_FALSE(t.R->Flipped);
  EXPECT_EQ(t.R->RotateAngle, 0);
  EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), original.get()));
  // Turned, and the tool switched off before the timer fired: the turn stays, Escape is gone.
  t.Down(10, 250);
  t.Move(50, 250);
  t.Up(50, 250);
  t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  const auto turned = t.Turned(40, 0);
  EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), turned.get()));
  t.Key(VK_ESCAPE);
  EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), turned.get()));
  // Key step 0: no arrow key turns or flips.
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
  t.R->KeyStep = 0;
  t.Key(VK_RIGHT);
  t.Key(VK_UP);
  EXPECT_EQ(t.R->RotateAngle, 0);
  EXPECT_FALSE(t.R->Flipped);
}

// ---------------------------------------------------------------------------------------------

namespace {

struct TFillView : TToolView {
  TZVFillToolInteraction* F;
  explicit TFillView(TZVMouseInteractItem Mode) : TToolView(40, 30, 100, Mode, 200, 150), F(V->FillTool()) {
    // Two flat halves 12 apart in every channel.
    TZVBitmap* b = V->ImageBitmap();
    for (Integer y = 0; y < 30; ++y)
      for (Integer x = 0; x < 40; ++x) b->SetPixel24(x, y, x < 20 ? MakeRGB(100, 100, 100) : MakeRGB(112, 112, 112));
    V->Update();
  }
  void Release(Integer BX, Integer BY, TShiftState S = TShiftState(), UINT Down = WM_LBUTTONDOWN,
               UINT Up = WM_LBUTTONUP) {
    InjectMouse(V, Down, S, CX(BX), CY(BY));
    InjectMouse(V, Up, S, CX(BX), CY(BY));
  }
  TRGB Image(Integer X, Integer Y) { return V->ImageBitmap()->GetPixelAsRGB(X, Y); }
};

}  // namespace

TEST(ViewFillTool, ColourFillsGoThroughTheProcessingComponentAndShiftWidensThem) {
  TFillView t(miColorFill);
  t.F->FillColor = 0x0000FF;
  t.F->FillTolerance = 5;
  // Outside the image the release is not taken.
  t.Release(-20, 5);
  EXPECT_TRUE(t.Events.empty());
  t.Release(5, 5);
  EXPECT_EQ(t.Image(5, 5), MakeRGB(255, 0, 0));
  EXPECT_EQ(t.Image(30, 5), MakeRGB(112, 112, 112));
  EXPECT_EQ(t.Events.back(), (std::pair<TZVUserInteractionEvent, Integer>{zviColorFill, 0x0000FF}));
  // Shift: tolerance 15 and growing on for the fill, put back afterwards.
  TRadudizProc* proc = t.V->ProcComponent();
  bool grew = false;
  Integer size = 0;
  t.V->SetOnFinishWork([&](TObject*) {
    grew = proc->FillDilation();
    size = proc->FillSampleSize();
  });
  t.F->FillSampleSize = 3;
  t.F->FillColor = 0xFF0000;
  t.Release(30, 5, TShiftState{ssShift}, WM_RBUTTONDOWN, WM_RBUTTONUP);
  EXPECT_TRUE(grew);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(t.Image(30, 5), MakeRGB(0, 0, 255));
  EXPECT_FALSE(proc->FillDilation());
  EXPECT_EQ(proc->FillSampleSize(), 1);
}

TEST(ViewFillTool, AlphaFillsSetTheRegionsAlpha) {
  TFillView t(miAlphaFill);
  t.F->FillAlpha = 40;
  t.Release(25, 10);
  TZVBitmap* a = t.V->ImageBitmap()->GetAlphaChannel();
  EXPECT_EQ(a->GetPixel8(25, 10), 40);
  EXPECT_EQ(a->GetPixel8(39, 29), 40);
  EXPECT_EQ(a->GetPixel8(5, 10), 255);
  EXPECT_EQ(t.Events.back(), (std::pair<TZVUserInteractionEvent, Integer>{zviAlphaFill, 40}));
}

// A fill that leaves the pixels as they were (the region's own colour, or the alpha it has)
// keeps no step; one that changes the colour, or the alpha alone, keeps it, and undoing it gives
// the image back.
TEST(ViewFillTool, OnlyAFillThatChangesThePixelsKeepsAStep) {
  const struct {
    TZVMouseInteractItem Mode;
    TColor Colour;
    Integer Alpha;
    bool Step;
  } cases[] = {{miColorFill, 0x707070, 0, false},
               {miColorFill, 0x0000FF, 0, true},
               {miAlphaFill, 0, 255, false},
               {miAlphaFill, 0, 40, true}};
  for (const auto& k : cases) {
    TFillView t(k.Mode);
    TRadudizProc* proc = t.V->ProcComponent();
    const auto before = TZVBitmap::CreateFrom(t.V->ImageBitmap());
    t.F->FillColor = k.Colour;
    t.F->FillAlpha = k.Alpha;
    const Integer undo = proc->GetUndoCount();
    t.Release(25, 10);
    EXPECT_EQ(proc->GetUndoCount(), undo + (k.Step ? 1 : 0)) << int(k.Mode) << " " << k.Alpha;
    if (!k.Step) continue;
    EXPECT_FALSE(ZVSamePixels(t.V->ImageBitmap(), before.get()));
    proc->Undo(true);
    EXPECT_TRUE(ZVSamePixels(t.V->ImageBitmap(), before.get())) << int(k.Mode);
  }
}

TEST(ViewFillTool, AFillWithASelectionFillsTheClickedRegionInsideItOnly) {
  // Grey, a red block A and a blue block B; a selection is dragged out, then the fill clicks.
  const TRGB grey = MakeRGB(128, 128, 128), red = MakeRGB(255, 0, 0), blue = MakeRGB(0, 0, 255);
  auto inA = [](Integer X, Integer Y) { return X >= 10 && X <= 19 && Y >= 8 && Y <= 17; };
  auto inB = [](Integer X, Integer Y) { return X >= 24 && X <= 33 && Y >= 16 && Y <= 25; };
  const struct {
    const char* Name;
    TPoint SelFrom, SelTo;  // dragged in bitmap pixels
    TPoint Click;
    bool FillsA;  // the part of A inside the selection; nothing else ever changes
  } cases[] = {
      // The box's corner is (8, 6): the click taken as a point of the box's copy fell in B.
      {"selection to the bottom-right, click in A", {8, 6}, {45, 35}, {16, 10}, true},
      // The click taken as a point of the box's copy fell outside it: nothing changed.
      {"selection inside A", {12, 10}, {16, 14}, {14, 12}, true},
      {"click beside the selection's box", {12, 10}, {16, 14}, {28, 20}, false},
  };
  for (TZVMouseInteractItem mode : {miColorFill, miAlphaFill}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Name << (mode == miAlphaFill ? ", alpha" : ", colour"));
      TFillView t(miSelect);
      TZVBitmap* b = t.V->ImageBitmap();
      for (Integer y = 0; y < 30; ++y)
        for (Integer x = 0; x < 40; ++x) b->SetPixel24(x, y, inA(x, y) ? red : inB(x, y) ? blue : grey);
      t.V->Update();
      TRadudizProc* proc = t.V->ProcComponent();
      proc->SetUndoLimit(5);
      t.Drag(t.CX(c.SelFrom.X), t.CY(c.SelFrom.Y), t.CX(c.SelTo.X), t.CY(c.SelTo.Y));
      ASSERT_TRUE(t.V->SelectionExists());
      t.V->SetMouseInteractGeneral(TZVMouseInteract{mode});
      ASSERT_TRUE(t.V->SelectionExists());
      TZVMask* m = t.V->SelectionMask();
      const Integer undo = proc->GetUndoCount();
      t.F->FillColor = 0xFFFFFF;
      t.F->FillAlpha = 40;
      t.Events.clear();
      t.Release(c.Click.X, c.Click.Y);
      Integer filled = 0;
      for (Integer y = 0; y < 30; ++y)
        for (Integer x = 0; x < 40; ++x) {
          const bool fill = c.FillsA && inA(x, y) && m->IsSelected(x, y);
          filled += fill;
          const TRGB was = inA(x, y) ? red : inB(x, y) ? blue : grey;
          TZVBitmap* a = b->GetAlphaChannelOrNil();
          if (mode == miColorFill) {
            ASSERT_EQ(t.Image(x, y), fill ? MakeRGB(255, 255, 255) : was) << x << "," << y;
          } else {
            ASSERT_EQ(t.Image(x, y), was) << x << "," << y;
            ASSERT_EQ(a ? a->GetPixel8(x, y) : 255, fill ? 40 : 255) << x << "," << y;
          }
        }
      EXPECT_EQ(filled > 0, c.FillsA);
      EXPECT_EQ(proc->GetUndoCount(), undo + (c.FillsA ? 1 : 0));
      EXPECT_EQ(t.Count(mode == miAlphaFill ? zviAlphaFill : zviColorFill), c.FillsA ? 1 : 0);
    }
  }
}

TEST(ViewFillTool, AFailingFillStillPutsTheComponentsSettingsBack) {
  TFillView t(miColorFill);
  TRadudizProc* proc = t.V->ProcComponent();
  t.V->SetOnFinishWork([](TObject*) { throw Exception("stand-in failure"); });
  t.F->FillSampleSize = 5;
  t.F->FillGrow = true;
  EXPECT_THROW(t.F->MouseUp(mbLeft, TShiftState(), t.CX(5), t.CY(5)), Exception);
  EXPECT_EQ(proc->FillSampleSize(), 1);
  EXPECT_FALSE(proc->FillDilation());
}

TEST(ViewFillTool, ThePickerHandsTheColourToItsTargetsInOrder) {
  TFillView t(miColorPicker);
  t.F->PickTargets = TZVPickTargets{zvptBrushColor, zvptLayerBorder};
  const TColor before = t.V->GetLayer(0)->BorderColor();
  t.Release(30, 5);
  const TColor picked = 0x707070;
  EXPECT_EQ(t.V->BrushTool()->BrushColor, picked);
  EXPECT_EQ(t.V->GetLayer(0)->BorderColor(), before);
  EXPECT_EQ(t.Events.back(), (std::pair<TZVUserInteractionEvent, Integer>{zviColorPickerClick, Integer(picked)}));
  // Hovering reports the colour under the pointer once per pixel.
  t.Events.clear();
  t.Move(t.CX(5), t.CY(5), TShiftState());
  t.Move(t.CX(5), t.CY(5), TShiftState());
  EXPECT_EQ(t.Count(zviColorPickerHover), 1);
  EXPECT_EQ(t.Events.back().second, 0x646464);
  // On a layer above 0 the layer targets take it too, and so do the others.
  const Integer l = t.V->AddNewLayer(zvlkShape, 0, 0, 10, 10);
  t.V->SetCurrentLayer(l);
  t.F->PickTargets = TZVPickTargets{zvptBackground,       zvptChromaKey,   zvptFillColor,
                                    zvptRotateBackground, zvptLayerBorder, zvptLayerFill};
  t.Release(30, 5);
  EXPECT_EQ(t.V->Background(), picked);
  EXPECT_EQ(t.V->ChromaKeyOptions.Color, picked);
  EXPECT_EQ(t.F->FillColor, picked);
  EXPECT_EQ(t.V->RotateTool()->RotateBackground, picked);
  EXPECT_EQ(t.V->GetLayer(l)->BorderColor(), picked);
  EXPECT_EQ(t.V->GetLayer(l)->FillColor(), picked);
}

TEST(ViewFillTool, CursorsFollowTheModeAndTheImage) {
  for (TZVMouseInteractItem mode : {miColorFill, miColorPicker}) {
    TFillView t(mode);
    t.V->SetAutoCursors(true);
    std::vector<TCursor> cursors;
    t.V->OnSetCursor = [&](TObject*, TCursor& C) { cursors.push_back(C); };
    t.Move(t.CX(5), t.CY(5), TShiftState());
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors.back(), mode == miColorPicker ? 1798 : 1799);
    t.Move(t.CX(60), t.CY(5), TShiftState());
    EXPECT_EQ(cursors.back(), t.V->CursorToRestore());
  }
  // The rotate tool's cursor turns by the quarter of the image under the pointer.
  TRotateView r;
  r.V->SetAutoCursors(true);
  std::vector<TCursor> cursors;
  r.V->OnSetCursor = [&](TObject*, TCursor& C) { cursors.push_back(C); };
  const struct {
    Integer X, Y;
    TCursor Cursor;
  } cases[] = {{10, 10, 1814}, {10, 40, 1811}, {50, 10, 1812}, {50, 40, 1813}};
  for (const auto& k : cases) {
    r.Move(r.CX(k.X), r.CY(k.Y), TShiftState());
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors.back(), k.Cursor) << k.X << "," << k.Y;
  }
}

TEST(ViewCloneTool, ASquareBeyondEveryBitmapClonesNothing) {
  for (Integer size : {0, -4, 1 << 20}) {
    TCloneView t;
    t.C->CloneSize = size;
    t.Down(t.CX(10), t.CY(10));
    t.Up(t.CX(10), t.CY(10));
    t.Down(t.CX(40), t.CY(40));
    t.Move(t.CX(44), t.CY(40));
    t.Up(t.CX(44), t.CY(40));
    EXPECT_EQ(t.C->StrokeBitmap(), nullptr) << size;
    EXPECT_EQ(t.Image(40, 40), PatternPixel(40, 40));
  }
}

}  // namespace zvt_view_clone_rotate_fill_test

namespace zvt_view_clone_rotate_fill_test {

// At undo limits 1 and 2, with the store full and with a redo step waiting: a fill, a brush or
// clone stroke, a flip, a turn turned back, a layer dragged out and a line, polyline or angle begun
// and given up, that change nothing, leave both stores exactly as they were (each once saved a
// step, evicting the oldest at the limit, and took it back); the same tools changing something
// keep exactly one step and clear the redo.
TEST(ViewPixelTools, WorkThatChangesNothingLeavesTheStoresAsTheyWereAtTheLimit) {
  constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000;
  struct TRow {
    const char* Name;
    bool Changes;
    std::function<void(TToolView&)> Work;
  };
  const auto fill = [](TColor C) {
    return [C](TToolView& t) {
      t.V->SetMouseInteractGeneral(TZVMouseInteract{miColorFill});
      t.V->FillTool()->FillColor = C;
      t.Down(t.CX(5), t.CY(5));
      t.Up(t.CX(5), t.CY(5));
    };
  };
  const auto brush = [](TColor C) {
    return [C](TToolView& t) {
      t.V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
      t.V->BrushTool()->BrushColor = C;
      t.Drag(t.CX(8), t.CY(8), t.CX(16), t.CY(10));
    };
  };
  // The first press takes the source, the second clones from From to (10, 10).
  const auto clone = [](Integer From) {
    return [From](TToolView& t) {
      t.V->SetMouseInteractGeneral(TZVMouseInteract{miCloneTool});
      t.Down(t.CX(From), t.CY(From));
      t.Up(t.CX(From), t.CY(From));
      t.Drag(t.CX(10), t.CY(10), t.CX(12), t.CY(10));
    };
  };
  // A key turn (a quarter) or flip (upside down, which the picture's symmetry hides), rendered at
  // once.
  const auto turn = [](Word Key) {
    return [Key](TToolView& t) {
      t.V->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
      t.Key(Key);
      t.V->SetMouseInteractGeneral(TZVMouseInteract{});
    };
  };
  // Turns by the keys (the tool then switched off), or a drag out, its preview, and a drag back.
  const auto turns = [](std::vector<Word> Keys) {
    return [Keys](TToolView& t) {
      t.V->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
      for (Word k : Keys) t.Key(k);
      t.V->SetMouseInteractGeneral(TZVMouseInteract{});
    };
  };
  const auto turnDraggedBack = [](TToolView& t) {
    t.V->SetMouseInteractGeneral(TZVMouseInteract{miRotateTool});
    t.Drag(t.CX(10), t.CY(60), t.CX(10), t.CY(30));
    t.V->RotateTool()->TimerFired();
    t.Drag(t.CX(10), t.CY(30), t.CX(10), t.CY(60));
    t.V->RotateTool()->TimerFired();
    t.V->SetMouseInteractGeneral(TZVMouseInteract{});
  };
  // A line, polyline or angle begun by a click and a move of the pointer, then ended by End: a
  // key, a right click, a mode change, or (Keep) a second click that keeps a line.
  enum TEnd { kEscape, kRightClick, kModeChange, kKeep };
  const auto begun = [](TZVMouseInteractLayerItem Mode, TEnd End) {
    return [Mode, End](TToolView& t) {
      t.V->SetMouseInteractGeneral(TZVMouseInteract{});
      t.V->SetMouseInteractLayers(TZVMouseInteractLayers{Mode});
      t.Move(t.CX(10), t.CY(10), TShiftState());
      t.Down(t.CX(10), t.CY(10));
      t.Up(t.CX(10), t.CY(10));
      t.Move(t.CX(30), t.CY(20), TShiftState());
      t.Move(t.CX(40), t.CY(30), TShiftState());
      if (End == kEscape) t.Key(VK_ESCAPE);
      if (End == kRightClick) {
        InjectMouse(t.V, WM_RBUTTONDOWN, TShiftState(), t.CX(40), t.CY(30));
        InjectMouse(t.V, WM_RBUTTONUP, TShiftState(), t.CX(40), t.CY(30));
      }
      if (End == kKeep) {
        t.Down(t.CX(40), t.CY(30));
        t.Up(t.CX(40), t.CY(30));
      }
      t.V->SetMouseInteractLayers(TZVMouseInteractLayers{});
    };
  };
  // A freehand polyline pressed at zoom 200 with a tremor of one screen pixel (half a picture
  // pixel), and released.
  const auto tremor = [](TToolView& t) {
    t.V->SetZoom(200);
    t.V->SetMouseInteractGeneral(TZVMouseInteract{});
    t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlDrawCreatePolylineLayers});
    t.Down(t.CX(10), t.CY(10));
    t.Move(t.CX(10) + 1, t.CY(10));
    t.Up(t.CX(10) + 1, t.CY(10));
    t.V->SetMouseInteractLayers(TZVMouseInteractLayers{});
  };
  // A shape layer dragged out: under 5 x 5 picture pixels it goes again on the release.
  const auto create = [](Integer Size) {
    return [Size](TToolView& t) {
      t.V->SetMouseInteractGeneral(TZVMouseInteract{});
      t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlCreateShapeLayers});
      t.Drag(t.CX(20), t.CY(20), t.CX(20 + Size), t.CY(20 + Size));
      t.V->SetMouseInteractLayers(TZVMouseInteractLayers{});
    };
  };
  const TRow rows[] = {
      {"fill of its own colour", false, fill(kRed)},
      {"fill", true, fill(kBlue)},
      {"stroke of its own colour", false, brush(kRed)},
      {"stroke", true, brush(kBlue)},
      {"clone onto itself", false, clone(10)},
      {"clone", true, clone(32)},
      {"flip", false, turn(VK_UP)},
      {"turn", true, turn(VK_RIGHT)},
      {"layer too small", false, create(2)},
      {"layer", true, create(30)},
      {"turn given up by Escape", false, turns({VK_RIGHT, VK_ESCAPE})},
      {"turn turned back", false, turns({VK_RIGHT, VK_LEFT})},
      {"turn dragged back", false, turnDraggedBack},
      {"line given up by Escape", false, begun(mlClickCreateLineLayers, kEscape)},
      {"angle given up by a right click", false, begun(mlClickCreateAngleLayers, kRightClick)},
      {"polyline given up by a mode change", false, begun(mlClickCreatePolylineLayers, kModeChange)},
      {"freehand polyline of a tremor", false, tremor},
      {"line", true, begun(mlClickCreateLineLayers, kKeep)},
  };
  for (const TRow& row : rows)
    for (const Integer limit : {1, 2})
      for (const bool redo : {false, true}) {
        SCOPED_TRACE(std::string(row.Name) + " at limit " + std::to_string(limit) + (redo ? " with a redo" : ""));
        TToolView t(64, 64, 100, miColorFill, 200, 180);
        TZVBitmap* img = t.V->ImageBitmap();
        img->Fill(double(kRed));
        // Blue in a square and a bar, both halfway down: the same upside down, not turned.
        for (Integer y = 27; y < 37; ++y)
          for (Integer x : {0, 1, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36})
            img->SetPixelFromRGB(x, y, MakeRGB(0, 0, 255));
        TRadudizProc* proc = t.V->ProcComponent();
        proc->SetUndoLimit(limit);
        if (redo) {
          proc->SaveUndoCaptioned("undone", zvuImage, true, 0);
          proc->Undo(true);
        }
        // A full store: the oldest step would go with one more.
        for (Integer i = 0; i < limit; ++i) proc->SaveUndoCaptioned("step " + std::to_string(i), zvuImage, false, 0);
        const auto steps = [&] {
          std::string s;
          for (Integer i = 0; i < proc->GetUndoCount(); ++i) {
            std::string c;
            proc->GetUndoCaption(i, c);
            s += c + "; ";
          }
          return s + "redo " + std::to_string(proc->GetRedoCount());
        };
        const std::string before = steps();
        const auto pixels = std::make_unique<TZVBitmap>();
        pixels->Assign(img);
        const Integer layers = t.V->GetLayerCount();
        row.Work(t);
        EXPECT_EQ(!SamePixels(t.V->ImageBitmap(), pixels.get()) || t.V->GetLayerCount() != layers, row.Changes);
        EXPECT_FALSE(proc->HoldsUndo());
        if (!row.Changes) {
          EXPECT_EQ(steps(), before);
          continue;
        }
        EXPECT_EQ(proc->GetUndoCount(), limit);
        EXPECT_EQ(proc->GetRedoCount(), 0);
        std::string newest;
        proc->GetUndoCaption(0, newest);
        EXPECT_NE(newest.rfind("step ", 0), 0u) << newest;
        if (limit == 2) {
          std::string older;
          proc->GetUndoCaption(1, older);
          EXPECT_EQ(older, "step 1");
        }
        // Undone, the one step gives back what the tool changed.
        proc->Undo(true);
        EXPECT_TRUE(SamePixels(t.V->ImageBitmap(), pixels.get()));
        EXPECT_EQ(t.V->GetLayerCount(), layers);
      }
}

}  // namespace zvt_view_clone_rotate_fill_test
