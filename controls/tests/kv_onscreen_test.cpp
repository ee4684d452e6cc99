// The main window's look on a real display: a gradient status bar with its pane, and an
// underline group box on a gradient panel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Forms.h"
#include "Graphics.h"
#include "KvPanel.h"
#include "KvStatus.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "KvTrkBar.h"
#include "WinApi.h"
#include "zvtestsupport.h"

TEST(KvOnScreen, StatusBarAndGroupBoxOnAGradientPanel) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  Application->Initialize();
  InstallKvControls();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 300, 200);
  auto* panel = new TKvPanel(&form);
  panel->SetParent(&form);
  panel->SetAlign(alClient);
  panel->SetBorderOuter(fsNone);
  panel->SetVisualStyle(vsGradient);
  panel->SetGradientColorStyle(gcsCustom);
  panel->SetGradientColorStart(clWhite);
  panel->SetGradientColorStop(clBlue);
  panel->SetGradientDirection(gdVerticalEnd);  // columns from white to blue
  auto* box = new TKvGroupBox(&form);
  box->SetParent(panel);
  box->SetBounds(20, 20, 150, 80);
  box->SetGroupStyle(gsUnderline);
  box->SetCaption("Options");
  box->SetColor(clYellow);
  box->SetFlatColor(clRed);
  box->SetFlatColorAdjustment(0);
  auto* bar = new TKvStatusBar(&form);
  bar->SetParent(&form);
  bar->SetVisualStyle(vsGradient);
  bar->SetGradientColorStyle(gcsCustom);
  bar->SetGradientColorStart(16183522);
  bar->SetGradientColorStop(16112549);
  bar->SetBorderOuter(fsFlat);
  bar->SetBorderSides(TSides{sdTop});
  bar->SetFlatColor(clLime);
  bar->SetFlatColorAdjustment(0);
  auto* pane = new TKvStatusPane(&form);
  pane->SetParent(bar);
  pane->SetAlign(alClient);
  pane->SetCaption("Ready");
  form.Show();
  TBitmap probe(1, 1);
  probe.Canvas()->SetFont(*box->Font());
  Integer line = probe.Canvas()->TextHeight(std::string("Options")) + 2;
  auto pixel = [](Integer x, Integer y) { return CaptureScreen(TRect{x, y, x + 1, y + 1})[0] & 0xFFFFFF; };
  // The form's client starts at (40, 30); the bar is the bottom 19 rows.
  const Integer barTop = 30 + 200 - 19;
  zvtest::PumpUntilShown([&] { return pixel(40 + 250, barTop) == clLime; });
  EXPECT_EQ(pixel(40 + 250, barTop), TColor(clLime));            // the bar's top border
  EXPECT_EQ(pixel(40 + 250, barTop + 18), TColor(16183522));     // its start colour at the bottom
  EXPECT_EQ(pixel(40 + 20 + 100, 30 + 20 + line), TColor(clRed));  // the group box's underline
  EXPECT_EQ(pixel(40 + 20 + 100, 30 + 20 + line + 5), TColor(clYellow));
  EXPECT_EQ(pixel(40 + 299, 30 + 5), TColor(clBlue));            // the panel's stop colour at the right
  form.Hide();
}

// The reflection inputs on a real display: a track bar's thumb, a spin edit's frame and a
// hot-tracked radio group.
TEST(KvOnScreen, TrackBarSpinEditAndHotTrackedRadios) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  Application->Initialize();
  InstallKvControls();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 300, 200);
  form.SetColor(clWhite);
  auto* bar = new TKvTrackBar(&form);
  bar->SetParent(&form);
  bar->SetBounds(10, 10, 181, 24);
  bar->SetMax(100);
  bar->SetShowTicks(false);
  bar->SetTrackOffset(10);
  bar->SetTrackWidth(4);
  bar->SetTrackFrame(fsFlat);
  bar->SetTrackFrameColor(0xCC9932);
  TBitmap strip(54, 18, pf24bit);
  strip.Canvas()->Brush()->SetColor(clBlack);
  strip.Canvas()->FillRect(TRect{0, 0, 54, 18});
  strip.Canvas()->Brush()->SetColor(clRed);
  strip.Canvas()->FillRect(TRect{0, 0, 18, 18});
  strip.Canvas()->Brush()->SetColor(clGray);
  strip.Canvas()->FillRect(TRect{36, 0, 54, 18});
  bar->SetCustomThumb(&strip);
  bar->SetPosition(50);  // thumb (81, 3, 99, 21)
  auto* spin = new TKvSpinEdit(&form);
  spin->SetParent(&form);
  spin->SetBounds(10, 50, 60, 21);
  spin->SetFrameVisible(true);
  spin->SetFrameStyle(fsFlat);
  spin->SetFrameColor(clBlue);
  TKvRadioButton* radios[2];
  for (int i = 0; i < 2; ++i) {
    radios[i] = new TKvRadioButton(&form);
    radios[i]->SetParent(&form);
    radios[i]->SetBounds(10, 90 + 20 * i, 100, 17);
    radios[i]->SetHotTrack(true);
    radios[i]->SetCaption(i ? "Right" : "Bottom");
  }
  radios[0]->SetChecked(true);
  form.Show();
  auto pixel = [](Integer x, Integer y) { return CaptureScreen(TRect{x, y, x + 1, y + 1})[0] & 0xFFFFFF; };
  zvtest::PumpUntilShown([&] { return pixel(40 + 10 + 90, 30 + 10 + 12) == clRed; });
  EXPECT_EQ(pixel(40 + 10 + 90, 30 + 10 + 12), TColor(clRed));          // the thumb
  EXPECT_EQ(pixel(40 + 10 + 40, 30 + 10 + 10), TColor(0xCC9932));       // the flat track frame
  EXPECT_EQ(pixel(40 + 10 + 30, 30 + 50), TColor(clBlue));              // the spin edit's frame
  // The checked radio's dot (the highlight colour) against the unchecked one's fill.
  TColor dotOn = pixel(40 + 10 + 6, 30 + 90 + 2 + 6), dotOff = pixel(40 + 10 + 6, 30 + 110 + 2 + 6);
  EXPECT_NE(dotOn, dotOff);
  // Hot tracking: the pointer over the second glyph repaints it in the hot colours.
  const TRect glyph{40 + 10, 30 + 110 + 2, 40 + 10 + 13, 30 + 110 + 2 + 13};
  auto idle = CaptureScreen(glyph);
  InjectMouse(&form, WM_MOUSEMOVE, TShiftState{}, 10 + 6, 110 + 8);
  zvtest::PumpUntilShown([&] { return radios[1]->Hot() && CaptureScreen(glyph) != idle; });
  EXPECT_TRUE(radios[1]->Hot());
  EXPECT_NE(CaptureScreen(glyph), idle);
  form.Hide();
}
