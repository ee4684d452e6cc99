// The main window's page control on a real display: two round-cornered tabs over coloured pages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "WinApi.h"
#include "kvtabs_fixture.h"
#include "zvtestsupport.h"

using namespace kvtabs;

TEST(KvOnScreen, PageControlWithTwoRoundCorneredTabs) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  Application->Initialize();
  InstallKvControls();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 300, 240);
  auto* pc = new TTestPageControl(&form);
  pc->BeginLoading();
  pc->SetParent(&form);
  pc->SetWidth(250);
  pc->SetAlign(alRight);
  pc->SetTabStyle(tsRoundCorners);
  pc->SetFlatColor(MainFlat);
  pc->SetFlatColorAdjustment(30);
  pc->SetShowShadow(false);
  pc->SetFixedDimension(19);
  for (const char* caption : {"Standard", "Additional"}) {
    auto* p = new TKvTabSheet(&form);
    p->SetColor(PageColor);
    p->SetPageControl(pc);
    p->SetCaption(caption);
  }
  pc->SetActivePage(pc->Pages(0));
  pc->EndLoading();
  form.Show();
  // The control's client starts at (40 + 50, 30); the tabs' row is 19 deep, the card from y 22.
  const Integer x0 = 90, y0 = 30;
  auto pixel = [](Integer x, Integer y) { return CaptureScreen(TRect{x, y, x + 1, y + 1})[0] & 0xFFFFFF; };
  const TColor line = ColorToRGBValue(ShadeColor(MainFlat, 30));
  zvtest::PumpUntilShown([&] { return pixel(x0 + 120, y0 + 100) == PageColor; });
  EXPECT_EQ(pixel(x0 + 120, y0 + 100), PageColor);   // the active page
  EXPECT_EQ(pixel(x0, y0 + 100), line);              // the card's left edge
  EXPECT_EQ(pixel(x0 + 20, y0 + 1), line);           // the current tab's top, grown by 2
  EXPECT_EQ(pixel(x0 + 20, y0 + 22), PageColor);     // the gap under it: the card's colour
  EXPECT_EQ(pixel(x0 + 100, y0 + 22), line);         // the card's edge under the other tab
  EXPECT_EQ(pixel(x0 + 200, y0 + 5), ColorToRGBValue(clBtnFace));  // beside the tabs
  // Switching by a click shows the second page.
  InjectMouse(pc, WM_LBUTTONDOWN, ssLeft, 100, 12);
  InjectMouse(pc, WM_LBUTTONUP, {}, 100, 12);
  EXPECT_EQ(pc->ActivePageIndex(), 1);
  zvtest::PumpUntilShown([&] { return pixel(x0 + 100, y0 + 22) == PageColor; });
  EXPECT_EQ(pixel(x0 + 100, y0 + 22), PageColor);
  EXPECT_EQ(pixel(x0 + 20, y0 + 22), line);
  form.Hide();
}
