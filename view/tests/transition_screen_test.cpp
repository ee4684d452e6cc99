// Transitions on a real display (run under xvfb-run by their own test entry; skipped elsewhere): a
// view whose own image is already the new picture runs a cross fade and a region effect on the fake
// clock; the window grabbed from the X server shows the engine's frames and, after the stop, the
// view's own picture again.
#include <gtest/gtest.h>

#include <vector>

#include "WinApi.h"
#include "transition_test_support.h"
#include "zvtestsupport.h"

namespace zvt_transition_screen_test {

using namespace transtest;

namespace {
constexpr Integer kW = 96, kH = 64, kLeft = 40, kTop = 30;

std::vector<TColor> PixelsOf(const TBitmap& B) {
  std::vector<TColor> px(size_t(kW * kH));
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) px[size_t(y * kW + x)] = B.GetPixelColor(x, y) & 0xFFFFFF;
  return px;
}

// Waits until the window shows Want (what the X server shows arrives in its own time).
bool Shows(const std::vector<TColor>& Want) {
  return zvtest::PumpUntilShown(
      [&] {
        std::vector<TColor> shown = CaptureScreen(TRect{kLeft, kTop, kLeft + kW, kTop + kH});
        for (TColor& c : shown) c &= 0xFFFFFF;
        return shown == Want;
      },
      20000);
}
}  // namespace

TEST(TransitionOnScreen, TheWindowShowsTheEnginesFramesAndThenTheNewPicture) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TFakeClock clock;
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(kLeft, kTop, kW, kH);
  auto* view = new TRadudizView(&form);
  view->SetBorderStyle(bsNone);
  view->SetParent(&form);
  view->SetBounds(0, 0, kW, kH);
  view->SetZoom(100);
  // The view's own image is the new picture already, as the thumbnail browser does it.
  TBitmap newPicture(kW, kH, pf24bit);
  FillPattern(&newPicture, 1);
  view->ImageBitmap()->CopyFromTBitmap(&newPicture);
  form.Show();
  view->SetOnTransitionStop([](TObject*) {});
  TZVTransitionEffects* e = view->TransitionEffects();
  for (TZVTransitionType effect : {zvttCrossDissolve, zvttCircularWipeFromCenter}) {
    ASSERT_TRUE(Shows(PixelsOf(newPicture))) << "the view's own picture before effect " << int(effect);
    e->PrepareBitmaps(kW, kH);
    FillPattern(e->FromBitmap(), 0);
    e->ToBitmap()->Assign(&newPicture);
    e->Effect = effect;
    e->DurationMs = 1000;
    e->Start(true);
    ASSERT_TRUE(e->Running());
    // The steps come from this test only.
    e->Timer()->SetEnabled(false);
    Now() = e->StartTick() + 500;
    e->TimerTick();  // paints progress 0
    EXPECT_TRUE(SamePixels(*e->FrameBitmap(), *e->FromBitmap()));
    EXPECT_TRUE(Shows(PixelsOf(*e->FrameBitmap()))) << "progress 0 of effect " << int(effect);
    e->TimerTick();  // paints progress 512
    EXPECT_FALSE(SamePixels(*e->FrameBitmap(), *e->FromBitmap()));
    EXPECT_TRUE(Shows(PixelsOf(*e->FrameBitmap()))) << "progress 512 of effect " << int(effect);
    Now() = e->StartTick() + 1000;
    e->TimerTick();
    ASSERT_FALSE(e->Running());
    EXPECT_TRUE(Shows(PixelsOf(newPicture))) << "after the stop of effect " << int(effect);
  }
}

}  // namespace zvt_transition_screen_test
