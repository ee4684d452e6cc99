// One view on a real display (run under xvfb-run by its own test entry; skipped elsewhere): a
// known image at 250 % on the chessboard, grabbed from the X server and compared with the back
// buffer pixel for pixel.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include "WinApi.h"
#include "view_test_support.h"
#include "zvtestsupport.h"

using namespace viewtest;

TEST(ViewOnScreen, AZoomedImageOnTheChessboardReachesTheScreenAsComposed) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  // A virtual X server comes without a session bus (see the platform's on-screen test).
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  Application->Initialize();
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
