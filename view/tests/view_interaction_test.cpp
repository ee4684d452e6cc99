// The interaction framework (recording tools in the view's list) and the selection outline on
// the window: dash phases, the mask's outline, grips, the centre mark, the guide grid and the
// selection timer.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "ExtCtrls.h"
#include "Messages.h"
#include "view_test_support.h"
#include "zvmask.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"
#include "zvviewbuttons.h"

namespace zvt_view_interaction_test {

using namespace viewtest;

namespace {

// Writes every call into a shared log; takes presses, moves or releases when asked.
template <typename Base>
class TRecordingTool : public Base {
 public:
  // The log is held by reference, so calls to different tools land in one sequence and a test can
  // compare the order across tools. It has to exist for as long as the tools are called.
  TRecordingTool(TRadudizView* V, std::string Name, std::vector<std::string>& Log)
      : Base(V), FName(std::move(Name)), FLog(Log) {}
  // These set the answers to the three events a tool can take. With all of them false, the tool
  // records the call and declines it.
  bool TakePress = false, TakeMove = false, TakeRelease = false;
  bool MouseDown(TMouseButton, TShiftState, Integer, Integer) override { return Note("down", TakePress); }
  void AfterMouseDown(TMouseButton, TShiftState, Integer, Integer) override { Note("afterdown", false); }
  bool MouseMove(TShiftState, Integer, Integer, bool) override { return Note("move", TakeMove); }
  void AfterMouseMove(TShiftState, Integer, Integer, bool) override { Note("aftermove", false); }
  bool MouseUp(TMouseButton, TShiftState, Integer, Integer) override { return Note("up", TakeRelease); }
  void AfterMouseUp(TMouseButton, TShiftState, Integer, Integer) override { Note("afterup", false); }
  void KeyChange(Word, Cardinal, bool Pressed) override { Note(Pressed ? "keydown" : "keyup", false); }
  void Cancel() override { Note("cancel", false); }
  void Reset() override { Note("reset", false); }

 private:
  // Stores an entry such as "crop:down" and hands back the answer asked for. The overrides never
  // call Base, so a recorded event runs none of the real tool's behaviour.
  bool Note(const char* What, bool Result) {
    FLog.push_back(FName + ":" + What);
    return Result;
  }
  std::string FName;
  std::vector<std::string>& FLog;
};

using TCropRec = TRecordingTool<TZVCropToolInteraction>;
using TBrushRec = TRecordingTool<TZVBrushToolInteraction>;

// A view whose crop and brush tools are replaced by recorders writing to one log. Host comes
// before V because V is initialised from Host.View. Both recorders start disabled, so a test
// enables those it wants asked.
struct TToolView {
  THostedView Host;
  TRadudizView* V;
  std::vector<std::string> Log;
  TCropRec* Crop;
  TBrushRec* Brush;
  TToolView() : Host(120, 100), V(Host.View) {
    V->ImageBitmap()->Assign(MakePattern(100, 80).get());
    V->Update();
    Crop = new TCropRec(V, "crop", Log);
    Brush = new TBrushRec(V, "brush", Log);
    // The list's smart pointers take ownership here and free the tools that were there; Crop and
    // Brush stay as plain pointers for the tests. The slots matter: 0 comes before 3, so the crop
    // recorder is asked first.
    V->Interactions()[0].reset(Crop);
    V->Interactions()[3].reset(Brush);
  }
  Integer Count(const std::string& S) { return Integer(std::count(Log.begin(), Log.end(), S)); }
};

// Paints the whole view into a new bitmap on every call, so reading a pixel is also a repaint. The
// mask drops the top byte, leaving a plain colour value to compare with ColorToRGB.
TColor WindowPixel(TRadudizView* V, Integer X, Integer Y) {
  TBitmap grab(V->Width(), V->Height(), pf24bit);
  V->PaintTo(grab.Canvas(), 0, 0);
  return grab.GetPixelColor(X, Y) & 0xFFFFFF;
}

}  // namespace

// The order is part of the contract, since events are offered along this list and an earlier tool
// can keep them from a later one.
TEST(ViewInteraction, TheToolsAreCreatedInTheirOrderAndStartDisabled) {
  THostedView h(50, 50);
  auto& list = h.View->Interactions();
  ASSERT_EQ(list.size(), 8u);
  EXPECT_NE(dynamic_cast<TZVCropToolInteraction*>(list[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<TZVLayerCreateInteraction*>(list[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<TZVLayerPointsInteraction*>(list[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<TZVBrushToolInteraction*>(list[3].get()), nullptr);
  EXPECT_NE(dynamic_cast<TZVCloneToolInteraction*>(list[4].get()), nullptr);
  EXPECT_NE(dynamic_cast<TZVRotateToolInteraction*>(list[5].get()), nullptr);
  EXPECT_NE(dynamic_cast<TZVFillToolInteraction*>(list[6].get()), nullptr);
  EXPECT_NE(dynamic_cast<TZVButtonInteraction*>(list[7].get()), nullptr);
  for (auto& t : list) EXPECT_FALSE(t->Enabled);
  EXPECT_TRUE(h.View->CropTool()->CancelOnModeChange);
  EXPECT_TRUE(h.View->CloneTool()->CancelOnModeChange);
  EXPECT_TRUE(h.View->LayerPointsTool()->CancelOnModeChange);
  EXPECT_FALSE(h.View->BrushTool()->CancelOnModeChange);
  // Choosing a button is enough to enable the button tool; nothing sets its Enabled directly.
  h.View->SetShowButtons(TZVVButtons{zvbtZoomIn});
  EXPECT_TRUE(h.View->ButtonTool()->Enabled);
}

TEST(ViewInteraction, TheFirstToolThatTakesAnEventEndsTheChainAndEveryToolSeesTheAfterHooks) {
  TToolView t;
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  t.Crop->Enabled = t.Brush->Enabled = true;
  t.Crop->TakePress = t.Crop->TakeMove = t.Crop->TakeRelease = true;
  InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), 20, 20);
  InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, 50, 50);
  InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), 50, 50);
  // Three entries per event: the crop tool takes it, then both after hooks run. There is no
  // "brush:down", "brush:move" or "brush:up", because the chain stopped at the crop tool.
  EXPECT_EQ(t.Log, (std::vector<std::string>{"crop:down", "crop:afterdown", "brush:afterdown", "crop:move",
                                             "crop:aftermove", "brush:aftermove", "crop:up", "crop:afterup",
                                             "brush:afterup"}));
  EXPECT_FALSE(t.V->SelectionExists());  // the built-in selection never saw the drag
  // A tool that declines passes the event on; then the built-in modes run.
  t.Log.clear();
  // The same drag is repeated with the crop tool still enabled but declining, so the press must
  // get to the brush tool and then to the built-in selection.
  t.Crop->TakePress = t.Crop->TakeMove = t.Crop->TakeRelease = false;
  InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), 20, 20);
  InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, 50, 50);
  InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), 50, 50);
  EXPECT_EQ(t.Count("brush:down"), 1);
  EXPECT_TRUE(t.V->SelectionExists());
}

// The recorders sit in the list but stay disabled, so even the after hooks and the key calls must
// leave the log empty.
TEST(ViewInteraction, WithNoToolEnabledNothingIsAskedAndTheBuiltInModesWork) {
  TToolView t;
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  InjectMouse(t.V, WM_LBUTTONDOWN, TShiftState(), 20, 20);
  InjectMouse(t.V, WM_MOUSEMOVE, ssLeft, 50, 50);
  InjectMouse(t.V, WM_LBUTTONUP, TShiftState(), 50, 50);
  InjectKey(t.V, 'A', TShiftState(), true);
  EXPECT_TRUE(t.Log.empty());
  EXPECT_TRUE(t.V->SelectionExists());
}

TEST(ViewInteraction, KeysReachEveryEnabledToolBothWaysAndModeChangesCancelOnlyTheMarkedOnes) {
  TToolView t;
  t.Crop->Enabled = t.Brush->Enabled = true;
  InjectKey(t.V, 'K', TShiftState(), true);
  InjectKey(t.V, 'K', TShiftState(), false);
  // Keys have no taker: KeyChange returns nothing, so the crop tool can't keep a key from the
  // brush tool, and the release goes round as the press did.
  EXPECT_EQ(t.Log, (std::vector<std::string>{"crop:keydown", "brush:keydown", "crop:keyup", "brush:keyup"}));
  t.Log.clear();
  t.V->SetMouseInteractGeneral(TZVMouseInteract{miZoom});
  EXPECT_EQ(t.Count("crop:cancel"), 1);
  EXPECT_EQ(t.Count("brush:cancel"), 0);
  // Adding a layer by code cancels the marked tools too.
  t.Crop->Enabled = true;
  // Cleared so that the count below covers the layer being added and not the mode change before
  // it.
  t.Log.clear();
  t.V->AddNewLayer(zvlkShape);
  EXPECT_EQ(t.Count("crop:cancel"), 1);
}

TEST(ViewInteraction, ImageChangesResetIdleToolsAndEventsReachTheHandlerOnlyWhenAssigned) {
  TToolView t;
  t.Brush->Enabled = true;
  t.V->ImageChange(2);
  EXPECT_EQ(t.Count("brush:reset"), 1);
  // A busy tool is spared: the second image change leaves the count at the 1 reached while the
  // tool was idle.
  t.Brush->Busy = true;
  t.V->ImageChange(2);
  EXPECT_EQ(t.Count("brush:reset"), 1);
  t.Brush->FireInteractionEvent(zviPaintStart, 0);  // unassigned: nothing happens
  std::vector<Integer> got;
  t.V->OnUserInteraction = [&](TObject* S, TZVUserInteractionEvent E, Integer Info) {
    EXPECT_EQ(S, t.V);
    got = {Integer(E), Info};
  };
  t.Brush->FireInteractionEvent(zviColorPickerClick, 0x123456);
  // The event arrives with its number, 35, and the info value unchanged, so this also pins the
  // place of zviColorPickerClick in its enumeration.
  EXPECT_EQ(got, (std::vector<Integer>{35, 0x123456}));
}

// ---------------------------------------------------------------------------------------------
// The outline

namespace {

// Red and blue make the two dash colours easy to tell apart, and at zoom 100 one bitmap pixel
// covers one window pixel, so the tests can step along an edge pixel by pixel.
struct TOutlineView {
  THostedView Host;
  TRadudizView* V;
  TOutlineView() : Host(120, 100), V(Host.View) {
    V->ImageBitmap()->Assign(MakePattern(100, 80).get());
    V->SetZoom(100);
    V->SetSelectionColor1(clRed);
    V->SetSelectionColor2(clBlue);
    V->SetSelectionBase(zvsbBitmap);
    V->Update();
  }
};

}  // namespace

TEST(ViewOutline, TheStoreIsDrawnInDashesOfFourThatMoveOnlyOnTimerTicks) {
  TOutlineView o;
  TRadudizView* v = o.V;
  // Built, not committed: the store is drawn.
  v->AddRectangleToSelection(10, 10, 50, 40, zvselReplace, false, false);
  v->PaintNow();
  const Integer x0 = v->BitmapToClientX(10), y0 = v->BitmapToClientY(10);
  // Checks 30 pixels along the top edge, which is 40 long. The pattern repeats every eight: at
  // phase 0 pixels 0 to 3 are red and 4 to 7 blue; at phase 1 pixels 0 to 2 are red, 3 to 6 blue
  // and 7 red again. Each pixel read repaints the view, so a phase that moved on painting would
  // fail here.
  auto expectDashes = [&](Integer Phase) {
    for (Integer i = 0; i < 30; ++i) {
      const TColor want = ColorToRGB((Phase + i) % 8 <= 3 ? clRed : clBlue);
      ASSERT_EQ(WindowPixel(v, x0 + i, y0), want) << "phase " << Phase << " pixel " << i;
    }
  };
  expectDashes(0);
  v->DrawSelection(nullptr, false);  // not the timer: the phase stays
  expectDashes(0);
  v->SelectionTimerFired();
  EXPECT_EQ(v->VectorizedSelection()->Phase, 1);
  expectDashes(1);
  // No ticking while a drag is in progress.
  v->RectangleDragging = true;
  // The tick is ignored during the drag, not saved up: after the drag the next one leads from
  // phase 1 to 2, not to 3.
  v->SelectionTimerFired();
  EXPECT_EQ(v->VectorizedSelection()->Phase, 1);
  v->RectangleDragging = false;
  v->SelectionTimerFired();
  expectDashes(2);
}

// Here the dashes depend on the window position, not on the distance from the corner. A sum x + y
// + phase of 12 has bit 4 set and gives red; 16 does not and gives blue.
TEST(ViewOutline, ACommittedSelectionIsOutlinedByTheMaskWithItsPhase) {
  TOutlineView o;
  TRadudizView* v = o.V;
  v->SelectRectangle(10, 10, 50, 40, zvselReplace);
  for (Integer tick = 0; tick < 3; ++tick) {
    v->PaintNow();
    // The phase is read back after each paint, so the test holds whatever value the outline starts
    // from.
    const Integer phase = v->MaskOutlinePhase();
    for (Integer i = 0; i < 30; ++i) {
      const Integer x = v->BitmapToClientX(12 + i), y = v->BitmapToClientY(10);
      const TColor want = ColorToRGB(((x + y + phase) & 4) != 0 ? clRed : clBlue);
      ASSERT_EQ(WindowPixel(v, x, y), want) << tick << " " << i;
    }
    v->SelectionTimerFired();
  }
}

TEST(ViewOutline, GripsCentreMarkAndGuideGrid) {
  TOutlineView o;
  TRadudizView* v = o.V;
  v->SelectionGripBrushColor = clLime;
  v->SelectRectangle(20, 20, 60, 50, zvselReplace);
  // The grip is centred on the selection's top left corner, so the offsets below are measured from
  // the middle of the grip.
  const Integer cx = v->BitmapToClientX(20), cy = v->BitmapToClientY(20);
  v->SelectionGripShape = 0;
  v->PaintNow();
  EXPECT_EQ(WindowPixel(v, cx - 3, cy - 3), ColorToRGB(clLime));  // square: its corner is filled
  v->SelectionGripShape = 1;
  v->PaintNow();
  EXPECT_NE(WindowPixel(v, cx - 4, cy - 4), ColorToRGB(clLime));  // round: the corner stays clear
  EXPECT_EQ(WindowPixel(v, cx, cy - 2), ColorToRGB(clLime));
  // The centre mark runs through the middle of the box.
  v->SetSelectionOptions(TZVSelectionOptions{zvsoAnimated, zvsoSizeable, zvsoMoveable, zvsoShowCenter});
  v->PaintNow();
  // The box runs from 20 to 60 and from 20 to 50, so its middle is at bitmap position 40, 35.
  const Integer mx = (v->BitmapToClientX(20) + v->BitmapToClientX(60)) / 2;
  const Integer my = (v->BitmapToClientY(20) + v->BitmapToClientY(50)) / 2;
  // Read 11 pixels left of the middle, on the mark's horizontal arm. Either outline colour will
  // do, since the dash phase at that point is not fixed by the test.
  const TColor mark = WindowPixel(v, mx - 11, my);
  EXPECT_TRUE(mark == ColorToRGB(clRed) || mark == ColorToRGB(clBlue));
  // Two columns: one line in the guide colour down the middle of the grip box.
  v->SelectionGridColumns = 2;
  v->PaintNow();
  // Three pixels below the top edge, so the pixel belongs to the dividing line and not to the
  // outline.
  EXPECT_EQ(WindowPixel(v, mx, cy + 3), ColorToRGB(GetGlobalSettings()->GuideGridColor));
}

TEST(ViewOutline, TheTimerRunsOnlyForAnAnimatedOutlineOrACountdown) {
  TOutlineView o;
  TRadudizView* v = o.V;
  ASSERT_NE(v->SelectionTimer(), nullptr);
  EXPECT_FALSE(v->SelectionTimer()->Enabled());
  v->SelectRectangle(10, 10, 50, 40, zvselReplace);
  EXPECT_TRUE(v->SelectionTimer()->Enabled());
  v->Deselect();
  EXPECT_FALSE(v->SelectionTimer()->Enabled());
  // Without zvsoAnimated a selection alone gives the timer nothing to do, which leaves the
  // countdown below as its one reason to run.
  v->SetSelectionOptions(TZVSelectionOptions{zvsoSizeable});
  v->SelectRectangle(10, 10, 50, 40, zvselReplace);
  EXPECT_FALSE(v->SelectionTimer()->Enabled());
  v->DelayZoomFilterArm(false);  // the outline-skip countdown
  EXPECT_TRUE(v->SelectionTimer()->Enabled());
  // Two ticks use up the countdown, and the timer then stops although the selection is still
  // there. They are fired by hand, so the test doesn't wait on real time.
  v->SelectionTimerFired();
  v->SelectionTimerFired();
  EXPECT_FALSE(v->SelectionTimer()->Enabled());
}

TEST(ViewOutline, TheAnimationLoadSetsTheTimerInterval) {
  TOutlineView o;
  TRadudizView* v = o.V;
  v->ApplySelectionAnimationLoad(100);  // 100 ms of drawing at 20 %: every 500 ms
  EXPECT_EQ(v->SelectionTimer()->Interval(), 500u);
  // At 20 % a drawing time of 10 ms would give 50 ms; the expected 210 shows that the interval is
  // kept from getting that short.
  v->ApplySelectionAnimationLoad(10);
  EXPECT_EQ(v->SelectionTimer()->Interval(), 210u);
  // A negative load counts by its size: 300 ms at 50 % gives 600 ms.
  v->SelectionAnimationLoad = -50;
  v->ApplySelectionAnimationLoad(300);
  EXPECT_EQ(v->SelectionTimer()->Interval(), 600u);
  // A load of zero leaves the interval alone, so it stays at 600 however long the drawing took.
  v->SelectionAnimationLoad = 0;
  v->ApplySelectionAnimationLoad(5000);
  EXPECT_EQ(v->SelectionTimer()->Interval(), 600u);
}

}  // namespace zvt_view_interaction_test
