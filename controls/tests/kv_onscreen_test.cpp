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
#include "WinApi.h"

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
  DWord start = GetTickCount();
  while (pixel(40 + 250, barTop) != clLime && GetTickCount() - start < 3000) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(pixel(40 + 250, barTop), TColor(clLime));            // the bar's top border
  EXPECT_EQ(pixel(40 + 250, barTop + 18), TColor(16183522));     // its start colour at the bottom
  EXPECT_EQ(pixel(40 + 20 + 100, 30 + 20 + line), TColor(clRed));  // the group box's underline
  EXPECT_EQ(pixel(40 + 20 + 100, 30 + 20 + line + 5), TColor(clYellow));
  EXPECT_EQ(pixel(40 + 299, 30 + 5), TColor(clBlue));            // the panel's stop colour at the right
  form.Hide();
}
