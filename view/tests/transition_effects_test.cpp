// Every effect value through the engine and the dispatcher: no crash and no write outside at odd
// and tiny sizes, the first step shows the old picture, the stop hands over the new picture, and
// the dispatcher refuses the values it has no routine for.
#include <gtest/gtest.h>

#include <string>

#include "hyzvdefs.h"
#include "transition_test_support.h"
#include "zvsettings.h"
#include "zvxTransitionsDraw.h"

namespace zvt_transition_effects_test {

using namespace transtest;

namespace {

// Drives effect values 1 to 250 through a running engine on a fake clock, and values 0 to 255
// straight through the drawing dispatcher. DrawnByDispatcher is the expectation both paths share:
// it decides which effects must leave the old picture untouched at progress 0, which dispatcher
// calls must throw, and which list entries must be marked as the engine's own. A value that moves
// between engine and dispatcher therefore has to change here too, for example 186 to 189, which
// lie in a gap between two ranges.
bool DrawnByDispatcher(Integer v) {
  return (v >= 31 && v <= 185) || (v >= 190 && v <= 214) || (v >= 223 && v <= 236) || (v >= 241 && v <= 249);
}

// Runs Effect at W x H through the progress 0 (first step), 1, 512, 1023 and 1024 and the stop.
void RunEffect(TRig& Rig, Integer Effect, Integer W, Integer H) {
  const std::string what = "effect " + std::to_string(Effect) + " at " + std::to_string(W) + " x " + std::to_string(H);
  TZVTransitionEffects* e = Rig.E;
  bool firstChecked = false;
  TBitmap* last = nullptr;
  Integer lastStep = -1;
  bool lastExact = false;
  e->OnTransitionPaint = [&](TObject*, TBitmap* b, TObject*, Integer step) {
    // Only the first paint is compared, and only for dispatcher effects; those the engine draws
    // itself are not held to this rule.
    if (!firstChecked && DrawnByDispatcher(Effect)) {
      EXPECT_TRUE(SamePixels(*b, *e->FromBitmap())) << what << ": the first step changed the old picture";
      firstChecked = true;
    }
    last = b;
    lastStep = step;
    // The pixels are compared inside the callback, while the run still holds its pictures; after
    // the stop only the result is looked at.
    lastExact = b == e->ToBitmap() && SamePixels(*b, *e->ToBitmap());
  };
  Rig.Begin(TZVTransitionType(Effect), W, H);
  ASSERT_TRUE(e->Running()) << what;
  // A tick paints the progress measured by the tick before, so the first one paints 0, and 1024
  // stands twice: once to be measured, once to be painted.
  for (Integer next : {1, 512, 1023, 1024, 1024}) Rig.Tick(next);
  Now() = e->StartTick() + 1024;
  e->TimerTick();
  EXPECT_FALSE(e->Running()) << what;
  // Pan and zoom ends on its own frame and has no hand-over of the new picture, so these checks
  // would fail for it.
  if (Effect != zvttPanZoom) {
    EXPECT_EQ(last, e->ToBitmap()) << what;
    EXPECT_EQ(lastStep, 1024) << what;
    EXPECT_TRUE(lastExact) << what;
  }
}

}  // namespace

TEST(TransitionEffects, EveryEffectRunsOnOddFramesAndEndsOnTheNewPicture) {
  TRig rig;
  TZVBitmap panZoom;
  panZoom.Allocate(50, 30, zv24RGB);
  rig.E->PanZoomImage = &panZoom;
  rig.E->PanZoomStartRect = TRect{0, 0, 20, 10};
  // The end window reaches past the 50 x 30 picture on the right and at the bottom, so clipping is
  // exercised as well.
  rig.E->PanZoomEndRect = TRect{45, 25, 80, 60};
  rig.E->FillColor = 0x336699;
  for (Integer v = 1; v <= 250; ++v)
    for (auto [w, h] : {std::pair{37, 23}, std::pair{23, 37}}) RunEffect(rig, v, w, h);
}

TEST(TransitionEffects, EveryEffectRunsInTheAlternativeStyleAndAtTinySizes) {
  TRig rig;
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  for (bool alt : {true, false}) {
    gs->TransitionsAlternative = alt;
    for (Integer v = 1; v <= 250; ++v)
      for (auto [w, h] : {std::pair{3, 2}, std::pair{2, 1}, std::pair{1, 3}}) RunEffect(rig, v, w, h);
  }
  // The setting is global and outlives the rig, so later tests need it back at false.
  gs->TransitionsAlternative = false;
}

TEST(TransitionEffects, TheDispatcherDrawsItsMembersAtAnySizeAndRefusesTheRest) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{61, 17}}) {
    TBitmap from(w, h, pf24bit), to(w, h, pf24bit), frame(w, h, pf24bit);
    FillPattern(&from, 0);
    FillPattern(&to, 1);
    // Progress 5 and 6 lie on either side of the first whole percent: 5 / 1024 rounds to 0 %, 6 /
    // 1024 to 1 %.
    for (Integer v = 0; v <= 255; ++v)
      for (Integer progress : {0, 5, 6, 333, 512, 1023, 1024}) {
        if (DrawnByDispatcher(v)) {
          EXPECT_NO_THROW(
              DrawTransitionEffect(TZVTransitionType(v), frame.Canvas(), &from, &to, TRect{0, 0, w, h}, progress))
              << "effect " << v;
          continue;
        }
        try {
          DrawTransitionEffect(TZVTransitionType(v), frame.Canvas(), &from, &to, TRect{0, 0, w, h}, progress);
          // Reached only if the call returned without throwing; the failure is not fatal, so the
          // remaining values are still tried.
          ADD_FAILURE() << "effect " << v << " drew";
        } catch (const EZVException& ex) {
          EXPECT_STREQ(ex.what(), "Unknown Transition!");
        }
      }
  }
}

TEST(TransitionEffects, TheListNamesEveryEffect) {
  EXPECT_STREQ(TransitionEffectList[0].Name, "Cross Fade");
  EXPECT_STREQ(TransitionEffectList[5].Name, "Wipe Left to Right 2");
  EXPECT_STREQ(TransitionEffectList[248].Name, "Expanding Sweep with Word");
  for (Integer v = 1; v <= 249; ++v) {
    EXPECT_GT(std::string(TransitionEffectList[size_t(v - 1)].Name).size(), 3u) << v;
    // The list starts at index 0 for value 1. Each value must be drawn by exactly one side, so the
    // flag has to be the opposite of the dispatcher's ranges.
    EXPECT_EQ(TransitionEffectList[size_t(v - 1)].DrawnByEngine, !DrawnByDispatcher(v)) << v;
  }
}

}  // namespace zvt_transition_effects_test
