// The transition engine on a fake clock with manual timer steps: progress curves, the order of a
// step, the hand-over at the stop, the view's paint lock, and the starts that must not happen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hyzvdefs.h"
#include "transition_test_support.h"
#include "zvxTransitionsDraw.h"

namespace zvt_transition_engine_test {

using namespace transtest;

// Checks the engine's life cycle by setting the clock by hand and calling the timer step directly,
// so no test waits for real time. A run goes from PrepareBitmaps through Start to repeated steps,
// and ends by time, by Stop, by a new start or by new bitmaps. The callbacks record what the
// engine reports, and the tests compare that with its state afterwards: running flag, timer, step
// count, frame size and the view's paint lock. Lock counts are compared with the value read before
// the run, so only the engine's own share is checked.
TEST(TransitionEngine, ProgressCurvesAreCappedAndNeverNegative) {
  struct Case {
    TZVTransitionCurve Curve;
    // The elapsed part of the duration: 0.002 of 10 s is 20 ms, one timer interval. The
    // exponential curve starts at 6 and ends at 1003, so it reaches neither 0 nor 1024 by itself.
    double T;
    Integer Progress;
  } cases[] = {
      {.Curve = zvtcLinear, .T = 0.5, .Progress = 512},
      {.Curve = zvtcExponential, .T = 0.5, .Progress = 82},
      {.Curve = zvtcLogarithmic, .T = 0.5, .Progress = 886},
      {.Curve = zvtcExponential, .T = 0, .Progress = 6},
      {.Curve = zvtcExponential, .T = 1, .Progress = 1003},
      {.Curve = zvtcLogarithmic, .T = 1, .Progress = 1024},
      {.Curve = zvtcLinear, .T = 1.5, .Progress = 1024},
      {.Curve = zvtcLogarithmic, .T = 0, .Progress = 0},
      // The second step of a 10 s transition: the bare curve gives -244.
      {.Curve = zvtcLogarithmic, .T = 0.002, .Progress = 0},
      {.Curve = zvtcLinear, .T = 0, .Progress = 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransitionProgress(c.Curve, c.T), c.Progress) << "curve " << int(c.Curve) << " at t = " << c.T;
}

// Three ticks give four paints. The first paints 0 and measures 500 of 1000 ms, which is 512; the
// second paints 512 and measures 768; the third paints 768, finds the time used up, and hands over
// the new picture at 1024 before the stop event.
TEST(TransitionEngine, EachStepPaintsTheProgressMeasuredAtTheEndOfTheStepBefore) {
  TRig rig;
  std::vector<std::string> log;
  TZVTransitionEffects* e = rig.E;
  e->OnTransitionStep = [&](TObject* s, Integer step) {
    EXPECT_EQ(s, rig.Host.View);
    log.push_back("step " + std::to_string(step));
  };
  e->OnTransitionPaint = [&](TObject*, TBitmap* b, TObject* t, Integer step) {
    EXPECT_EQ(t, e);
    // The pointer tells the hand-over from an ordinary step: only the last paint passes the new
    // picture itself instead of the composed frame.
    log.push_back(std::string(b == e->ToBitmap() ? "new " : "frame ") + std::to_string(step));
  };
  e->OnTransitionStop = [&](TObject* s) {
    EXPECT_EQ(s, rig.Host.View);
    log.push_back("stop");
  };
  e->PrepareBitmaps(20, 10);
  e->Effect = zvttCrossDissolve;
  e->DurationMs = 1000;
  e->Start(true);
  ASSERT_TRUE(e->Running());
  EXPECT_TRUE(e->Timer()->Enabled());
  EXPECT_EQ(e->Timer()->Interval(), 20u);
  Now() = e->StartTick() + 500;
  e->TimerTick();
  Now() = e->StartTick() + 750;
  e->TimerTick();
  Now() = e->StartTick() + 1000;
  e->TimerTick();
  EXPECT_FALSE(e->Running());
  // The hand-over is neither counted as a step nor announced by a step event.
  EXPECT_EQ(e->StepCount(), 3);
  const std::vector<std::string> expected = {"step 0",   "frame 0",   "step 512", "frame 512",
                                             "step 768", "frame 768", "new 1024", "stop"};
  EXPECT_EQ(log, expected);
  // The step after the stop changes nothing.
  e->TimerTick();
  EXPECT_EQ(log.size(), expected.size());
  // The stop shrinks the frame to one column, so its pixels must not be read after a run.
  EXPECT_EQ(e->FrameBitmap()->Width(), 1);
}

TEST(TransitionEngine, TheLastPaintHandsOverTheNewPictureExceptForPanZoom) {
  for (TZVTransitionType effect : {zvttCrossDissolve, zvttPanZoom}) {
    TRig rig;
    TBitmap* last = nullptr;
    Integer lastStep = -1;
    bool exact = false;
    rig.E->OnTransitionPaint = [&](TObject*, TBitmap* b, TObject*, Integer step) {
      last = b;
      lastStep = step;
      if (b == rig.E->ToBitmap()) exact = SamePixels(*b, *rig.E->ToBitmap());
    };
    rig.Begin(effect, 9, 7);
    rig.Tick(300);
    Now() = rig.E->StartTick() + 1024;
    rig.E->TimerTick();
    EXPECT_FALSE(rig.E->Running());
    if (effect == zvttPanZoom) {
      EXPECT_NE(last, rig.E->ToBitmap());
      // The final tick still paints the 300 measured before it, and for pan and zoom nothing
      // follows that paint.
      EXPECT_EQ(lastStep, 300);
    } else {
      EXPECT_EQ(last, rig.E->ToBitmap());
      EXPECT_EQ(lastStep, 1024);
      EXPECT_TRUE(exact);
    }
  }
}

TEST(TransitionEngine, TheViewsPaintLockIsTakenWhileRunningAndReleasedAtTheStop) {
  TRig rig;
  TRadudizView* v = rig.Host.View;
  const Integer before = v->PaintLockCount();
  rig.Begin(zvttFadeIn, 12, 8);
  EXPECT_EQ(v->PaintLockCount(), before + 1);
  EXPECT_EQ(rig.E->ShownBitmap(), rig.E->FrameBitmap());
  rig.E->Stop();
  EXPECT_EQ(v->PaintLockCount(), before);
  EXPECT_EQ(rig.E->ShownBitmap(), nullptr);
  // Stopping an idle engine calls nothing.
  bool stopped = false;
  // Set only after the first stop, so the flag can come from nothing but the second one.
  rig.E->OnTransitionStop = [&](TObject*) { stopped = true; };
  rig.E->Stop();
  EXPECT_FALSE(stopped);
  EXPECT_EQ(v->PaintLockCount(), before);
}

TEST(TransitionEngine, StartsThatMustNotHappen) {
  struct Case {
    const char* Name;
    TZVTransitionType Effect;
    Integer W, H;
    Integer ToW;  // the new picture's width after PrepareBitmaps (0: as prepared)
  } cases[] = {
      {.Name = "no effect", .Effect = zvttNone, .W = 10, .H = 10, .ToW = 0},
      {.Name = "1 x 1", .Effect = zvttCrossDissolve, .W = 1, .H = 1, .ToW = 0},
      {.Name = "0 x 5", .Effect = zvttCrossDissolve, .W = 0, .H = 5, .ToW = 0},
      {.Name = "negative", .Effect = zvttCrossDissolve, .W = -3, .H = 5, .ToW = 0},
      {.Name = "new picture resized", .Effect = zvttMoveLeftRight1, .W = 10, .H = 10, .ToW = 4},
  };
  for (const Case& c : cases) {
    TRig rig;
    bool stopped = false;
    rig.E->OnTransitionStop = [&](TObject*) { stopped = true; };
    const Integer lock = rig.Host.View->PaintLockCount();
    rig.E->PrepareBitmaps(c.W, c.H);
    // Changed after PrepareBitmaps, so the new picture is 4 wide and the old one 10; Start has to
    // notice that the sizes differ.
    if (c.ToW) rig.E->ToBitmap()->SetWidth(c.ToW);
    rig.E->Effect = c.Effect;
    rig.E->Start(true);
    EXPECT_FALSE(rig.E->Running()) << c.Name;
    EXPECT_FALSE(rig.E->Timer()->Enabled()) << c.Name;
    EXPECT_EQ(rig.Host.View->PaintLockCount(), lock) << c.Name;
    // A step on an engine that never started must not run into the stop path and fire its event.
    rig.E->TimerTick();
    EXPECT_FALSE(stopped) << c.Name;
  }
}

TEST(TransitionEngine, PrepareBitmapsAndANewStartEndTheRunningTransitionWithItsEvent) {
  TRig rig;
  Integer stops = 0;
  rig.E->OnTransitionStop = [&](TObject*) { ++stops; };
  const Integer lock = rig.Host.View->PaintLockCount();
  rig.Begin(zvttCrossDissolve, 10, 6);
  rig.Tick(100);
  // A second start replaces the run: stop event, the lock handed back and taken again.
  rig.E->Start(false);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(rig.E->Running());
  EXPECT_EQ(rig.E->StepCount(), 0);
  // One more than before the run, not two: the replaced run gave its lock back before the new one
  // took its own.
  EXPECT_EQ(rig.Host.View->PaintLockCount(), lock + 1);
  // The stop inside the second start shrank the frame, so the new run must have sized it again.
  EXPECT_EQ(rig.E->FrameBitmap()->Width(), 10);
  rig.E->PrepareBitmaps(8, 8);
  EXPECT_EQ(stops, 2);
  EXPECT_FALSE(rig.E->Running());
  EXPECT_EQ(rig.Host.View->PaintLockCount(), lock);
  EXPECT_EQ(rig.E->FromBitmap()->Width(), 8);
}

TEST(TransitionEngine, StopEndsARunningTransitionWhoseEffectWasSetBackToNone) {
  // The caller may set the effect to none while a transition runs: the stop still ends it, so that
  // no step or later PrepareBitmaps works on rows the run still holds.
  TRig rig;
  Integer stops = 0;
  rig.E->OnTransitionStop = [&](TObject*) { ++stops; };
  const Integer lock = rig.Host.View->PaintLockCount();
  rig.Begin(zvttCrossDissolve, 10, 6);
  rig.Tick(300);
  // Effect is a plain field that can change in the middle of a run, so Stop has to go by whether a
  // run is active and not by the effect.
  rig.E->Effect = zvttNone;
  rig.E->Stop();
  EXPECT_FALSE(rig.E->Running());
  EXPECT_FALSE(rig.E->Timer()->Enabled());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(rig.Host.View->PaintLockCount(), lock);
  EXPECT_EQ(rig.E->ShownBitmap(), nullptr);
  EXPECT_EQ(rig.E->FrameBitmap()->Width(), 1);
  const Integer painted = rig.E->StepCount();
  rig.E->TimerTick();
  EXPECT_EQ(rig.E->StepCount(), painted);
  rig.E->PrepareBitmaps(8, 8);
  // PrepareBitmaps finds no run to end, so the count stays at 1.
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(rig.E->FromBitmap()->Width(), 8);
  // With the effect set again the engine starts as usual.
  rig.E->Effect = zvttFadeIn;
  rig.E->Start(false);
  EXPECT_TRUE(rig.E->Running());
  rig.E->Stop();
}

TEST(TransitionEngine, AZeroDurationFinishesAtTheFirstStep) {
  TRig rig;
  Integer last = -1;
  rig.E->OnTransitionPaint = [&](TObject*, TBitmap*, TObject*, Integer step) { last = step; };
  rig.Begin(zvttCrossDissolve, 5, 5);
  // Set after Begin, so the run is already going. Elapsed time divided by 0 gives no usable
  // progress, so the step has to treat the run as finished.
  rig.E->DurationMs = 0;
  rig.E->TimerTick();
  EXPECT_FALSE(rig.E->Running());
  EXPECT_EQ(last, 1024);
}

TEST(TransitionEngine, OwnerMustBeAViewAndAnEngineWithoutOneNeitherPaintsNorLocks) {
  TComponent notAView(nullptr);
  try {
    TZVTransitionEffects bad(&notAView);
    ADD_FAILURE() << "no exception";
  } catch (const EZVException& ex) {
    EXPECT_STREQ(ex.what(), "Invalid Owner");
  }
  // There is no rig here, so the test needs a fake clock of its own.
  TFakeClock clock;
  TZVTransitionEffects e(nullptr);
  EXPECT_EQ(e.View(), nullptr);
  EXPECT_EQ(e.Effect, zvttNone);
  EXPECT_EQ(e.DurationMs, 1000);
  EXPECT_EQ(e.FrameBitmap()->Width(), 1);
  e.PrepareBitmaps(6, 4);
  FillPattern(e.ToBitmap(), 1);
  e.Effect = zvttCrossDissolve;
  e.Start(true);
  // Starts as a non-null pointer, so the null check below also proves that the paint callback ran.
  TObject* sender = &notAView;
  TBitmap* shown = nullptr;
  e.OnTransitionPaint = [&](TObject* s, TBitmap* b, TObject*, Integer) {
    sender = s;
    shown = b;
  };
  // Past the default duration of 1000 ms, so a single tick paints the frame, then the new picture,
  // and ends the run; the callback keeps the values of the last paint.
  Now() = e.StartTick() + 2000;
  e.TimerTick();
  EXPECT_EQ(sender, nullptr);
  EXPECT_EQ(shown, e.ToBitmap());
  EXPECT_FALSE(e.Running());
}

TEST(TransitionEngine, TheViewStopsARunningTransitionWhenCleared) {
  TRig rig;
  bool stopped = false;
  rig.E->OnTransitionStop = [&](TObject*) { stopped = true; };
  rig.Begin(zvttCrossDissolve, 10, 6);
  // The test never calls Stop itself: clearing the image must reach the engine through the view.
  rig.Host.View->ClearImage();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(rig.E->Running());
}

TEST(TransitionEngine, PaintStepCopiesTheComposedFrameToAnyCanvas) {
  TRig rig;
  rig.Begin(zvttCrossDissolve, 6, 4, 0x000000, 0xFFFFFF);
  // Measures 512 without painting it yet; PaintStep then composes that progress, and white over
  // black gives 255 x 512 >> 10 = 127, or 0x7F per channel.
  rig.Tick(512);
  TBitmap target(10, 10, pf24bit);
  Fill(&target, 0x0000FF);
  rig.E->PaintStep(target.Canvas());
  EXPECT_EQ(Px(target, 0, 0), TColor(0x7F7F7F));
  EXPECT_EQ(Px(target, 5, 3), TColor(0x7F7F7F));
  // Column 6 is the first one outside the 6 x 4 frame, so the target must keep its own colour
  // there.
  EXPECT_EQ(Px(target, 6, 3), TColor(0x0000FF));
}

}  // namespace zvt_transition_engine_test
