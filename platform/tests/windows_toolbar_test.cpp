/*
 * Drives tool bars, a paint box and the font dialog with clicks and messages made in code, then
 * checks geometry, down states and the chosen font. Controls are stack objects declared after the
 * form that owns them, so they are destroyed before it. The dialog test acts from OnShow, because
 * Execute returns only once the dialog has closed.
 */
#include <gtest/gtest.h>

#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "WinApi.h"

TEST(WindowsToolBar, LaysOutVisibleControlsAndSizesItself) {
  Application->Initialize();
  TForm form(nullptr);
  TToolBar bar(&form);
  bar.SetParent(&form);
  bar.SetButtonSize(31, 30);
  bar.SetIndent(4);
  bar.SetAutoSize(true);
  TToolButton a(&form), hidden(&form);
  TPaintBox box(&form);
  a.SetParent(&bar);
  hidden.SetParent(&bar);
  box.SetWidth(126);
  box.SetHeight(30);
  box.SetParent(&bar);
  // Hidden before Arrange, so it takes no room: the first button spans 4 to 4 + 31 = 35, and the
  // box starts right there.
  hidden.Hide();
  bar.Arrange();
  EXPECT_EQ(a.BoundsRect(), (TRect{4, 0, 35, 30}));
  EXPECT_EQ(box.Left(), 35);
  EXPECT_EQ(bar.Width(), 35 + 126);
  EXPECT_EQ(bar.Height(), 30);
}

TEST(WindowsToolBar, CheckAndGroupedButtons) {
  Application->Initialize();
  TForm form(nullptr);
  TToolBar bar(&form);
  bar.SetParent(&form);
  TToolButton check(&form), g1(&form), g2(&form), g3(&form);
  for (TToolButton* b : {&check, &g1, &g2, &g3}) {
    b->SetStyle(tbsCheck);
    b->SetParent(&bar);
  }
  // The first button stays ungrouped, so it toggles freely while these three exclude one another.
  for (TToolButton* b : {&g1, &g2, &g3}) b->SetGrouped(true);
  int clicks = 0;
  check.OnClick = [&](TObject*) { ++clicks; };
  check.Click();
  EXPECT_TRUE(check.Down());
  check.Click();
  EXPECT_FALSE(check.Down());
  EXPECT_EQ(clicks, 2);
  g1.Click();
  g3.Click();
  EXPECT_FALSE(g1.Down());
  EXPECT_TRUE(g3.Down());
  // The down one of a group stays down unless all may be up; setting from code follows the group.
  g3.Click();
  EXPECT_TRUE(g3.Down());
  g2.SetDown(true);
  EXPECT_FALSE(g3.Down());
  // A plain check button is no member of the group next to it.
  EXPECT_FALSE(check.Down());
}

TEST(WindowsToolBar, PaintBoxPaintsThroughOnPaint) {
  Application->Initialize();
  TForm form(nullptr);
  TPaintBox box(&form);
  EXPECT_EQ(box.Width(), 105);
  box.SetParent(&form);
  int painted = 0;
  box.OnPaint = [&](TObject* s) {
    EXPECT_EQ(s, &box);
    ++painted;
  };
  box.Perform(WM_PAINT);
  EXPECT_GE(painted, 1);
}

TEST(WindowsDialogs, FontDialogStartsAtTheFontAndTakesTheChoice) {
  Application->Initialize();
  TFontDialog dlg(nullptr);
  TFont f;
  f.SetName("DejaVu Sans");
  f.SetSize(14);
  f.SetStyle({fsBold});
  dlg.SetFont(f);
  TRect placed;
  dlg.OnShow = [&](TObject*) {
    ASSERT_NE(dlg.Handle(), 0);
    SetWindowPos(dlg.Handle(), HWND_TOPMOST, 50, 20, 0, 0, SWP_NOSIZE);
    GetWindowRect(dlg.Handle(), placed);
    // Posted rather than sent, so the dialog handles it after this handler has returned. The
    // bounds are read before that, while the handle still exists.
    PostMessage(dlg.Handle(), WM_COMMAND, IDOK, 0);
  };
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Handle(), 0);
  EXPECT_EQ(placed.Left, 50);
  EXPECT_EQ(placed.Top, 20);
  EXPECT_EQ(dlg.Font()->Size(), 14);
  EXPECT_TRUE(dlg.Font()->Style().Contains(fsBold));
  EXPECT_FALSE(dlg.Font()->Name().empty());

  // A size other than the accepted 14 shows that closing without a choice leaves the font as the
  // caller set it.
  dlg.Font()->SetSize(9);
  dlg.OnShow = [&](TObject*) { PostMessage(dlg.Handle(), WM_CLOSE, 0, 0); };
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.Font()->Size(), 9);
}
