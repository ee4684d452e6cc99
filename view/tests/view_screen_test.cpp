// Views on a real display (run under xvfb-run by their own test entry; skipped elsewhere): a
// known image at 250 % on the chessboard, grabbed from the X server and compared with the back
// buffer pixel for pixel, and a marching selection outline.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include "WinApi.h"
#include "view_test_support.h"
#include "zvmask.h"
#include "zvtestsupport.h"

namespace zvt_view_screen_test {

using namespace viewtest;

TEST(ViewOnScreen, AZoomedImageOnTheChessboardReachesTheScreenAsComposed) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 160, 120);
  auto* view = new TRadudizView(&form);
  view->SetBorderStyle(bsNone);
  view->SetParent(&form);
  view->SetBounds(0, 0, 160, 120);
  view->SetBackgroundStyle(zvbsChessboard);
  view->SetChessboardStyle(8, bsSolid, clWhite, 0x808080);
  view->ImageBitmap()->Assign(MakePattern(24, 16).get());
  view->SetZoom(250);
  form.Show();
  // 24 x 16 at 250 %: 60 x 40 centred at (50, 40) on the chessboard.
  auto screenPixel = [](Integer x, Integer y) { return CaptureScreen(TRect{x, y, x + 1, y + 1})[0] & 0xFFFFFF; };
  auto backPixel = [&](Integer x, Integer y) {
    TRGB p;
    view->BackBuffer()->GetPixel24(x, y, p);
    return TColor(p.r | (p.g << 8) | (p.b << 16));
  };
  zvtest::PumpUntilShown(
      [&] { return view->ComposeCount() != 0 && screenPixel(40 + 60, 30 + 50) == backPixel(60, 50); });
  ASSERT_EQ(view->OffsetX(), 50);
  ASSERT_EQ(view->OffsetY(), 40);
  const std::vector<TColor> shown = CaptureScreen(TRect{40, 30, 200, 150});
  ASSERT_EQ(shown.size(), size_t(160 * 120));
  Integer differ = 0;
  for (Integer y = 0; y < 120; ++y)
    for (Integer x = 0; x < 160; ++x) differ += (shown[size_t(y * 160 + x)] & 0xFFFFFF) != backPixel(x, y);
  EXPECT_EQ(differ, 0);
  // The image is there at its zoom, and the chessboard around it.
  EXPECT_EQ(backPixel(50, 40), TColor(PatternPixel(0, 0).r | (PatternPixel(0, 0).g << 8) | (PatternPixel(0, 0).b << 16)));
  EXPECT_EQ(backPixel(0, 0), TColor(clWhite));
  EXPECT_EQ(backPixel(9, 0), TColor(0x808080));
}

// A committed rectangle selection on a real display: after manual timer ticks the window grabbed
// from the X server is the composed image with the outline the mask draws for the phase (drawn
// here into a copy of the back buffer) and the grips; one tick later the outline has moved on.
TEST(ViewOnScreen, ACommittedSelectionMarchesOnTheScreenAsTheMaskDrawsIt) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 160, 120);
  auto* view = new TRadudizView(&form);
  view->SetBorderStyle(bsNone);
  view->SetParent(&form);
  view->SetBounds(0, 0, 160, 120);
  view->ImageBitmap()->Assign(MakePattern(100, 80).get());
  view->SetZoom(100);
  view->SetSelectionColor1(clRed);
  view->SetSelectionColor2(clBlue);
  view->SetSelectionBase(zvsbBitmap);
  // The ticks are the test's own: the view's timer must not move the dashes on a loaded machine
  // between the expected picture and the grab.
  view->SelectionAnimationLoad = 0;
  view->SelectionTimer()->SetInterval(3600 * 1000);
  form.Show();
  view->SelectRectangle(10, 10, 50, 40, zvselReplace);
  const Integer gs = view->SelectionGripSize;
  // The grips stand on the corners and the middles of the sides (client coordinates).
  const Integer l = view->BitmapToClientX(10), t = view->BitmapToClientY(10);
  const Integer r = view->BitmapToClientX(50), b = view->BitmapToClientY(40);
  const TPoint grips[8] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, (t + b) / 2}, {r, (t + b) / 2}, {(l + r) / 2, t},
                           {(l + r) / 2, b}};
  auto inGrip = [&](Integer x, Integer y) {
    for (const TPoint& g : grips)
      if (x >= g.X - gs - 1 && x <= g.X + gs + 1 && y >= g.Y - gs - 1 && y <= g.Y + gs + 1) return true;
    return false;
  };
  auto expected = [&]() {
    TBitmap want(160, 120, pf24bit);
    want.Canvas()->BitBlt(0, 0, 160, 120, view->BackBuffer()->GetTBitmap()->Canvas(), 0, 0, SRCCOPY);
    view->Mask()->DrawSelectionOutline(want.Canvas(), view->BitmapToClientX(0), view->BitmapToClientY(0),
                                       TRect{0, 0, 100, 80}, 100, 80, clRed, clBlue, view->MaskOutlinePhase());
    std::vector<TColor> px(160 * 120);
    for (Integer y = 0; y < 120; ++y)
      for (Integer x = 0; x < 160; ++x) px[size_t(y * 160 + x)] = want.GetPixelColor(x, y) & 0xFFFFFF;
    return px;
  };
  auto settle = [&](const std::vector<TColor>& want) {
    std::vector<TColor> shown;
    // What the X server shows arrives in its own time: wait for it, not for a fixed time.
    zvtest::PumpUntilShown([&] {
      shown = CaptureScreen(TRect{40, 30, 200, 150});
      for (auto& c : shown) c &= 0xFFFFFF;
      return shown[size_t(t * 160 + l + 2)] == want[size_t(t * 160 + l + 2)];
    });
    return shown;
  };
  view->SelectionTimerFired();
  view->SelectionTimerFired();
  const std::vector<TColor> want1 = expected();
  const std::vector<TColor> shown1 = settle(want1);
  ASSERT_EQ(shown1.size(), size_t(160 * 120));
  Integer differ = 0, outline = 0;
  for (Integer y = 0; y < 120; ++y)
    for (Integer x = 0; x < 160; ++x) {
      if (inGrip(x, y)) continue;
      differ += shown1[size_t(y * 160 + x)] != want1[size_t(y * 160 + x)];
      outline += want1[size_t(y * 160 + x)] == TColor(0x0000FF) || want1[size_t(y * 160 + x)] == TColor(0xFF0000);
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(outline, 30);
  // The outline runs over the grips' centres; next to them the grips' fill shows.
  for (const TPoint& g : grips)
    EXPECT_EQ(shown1[size_t((g.Y + 2) * 160 + g.X + 2)], ColorToRGB(view->SelectionGripBrushColor));
  // One tick later the dashes have moved on.
  view->SelectionTimerFired();
  const std::vector<TColor> want2 = expected();
  const std::vector<TColor> shown2 = settle(want2);
  differ = 0;
  Integer moved = 0;
  for (Integer y = 0; y < 120; ++y)
    for (Integer x = 0; x < 160; ++x) {
      if (inGrip(x, y)) continue;
      differ += shown2[size_t(y * 160 + x)] != want2[size_t(y * 160 + x)];
      moved += shown2[size_t(y * 160 + x)] != shown1[size_t(y * 160 + x)];
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(moved, 5);  // a quarter of the outline changes colour each phase
}

}  // namespace zvt_view_screen_test
