// The rich-text control on a real display (run under xvfb-run), where windows take the
// activation and the focus as the desktop gives them: the selection dragged from one control and
// released over another moves there with its format; the floating toolbar follows the focus.
#include <gtest/gtest.h>
#include "Forms.h"
#include "Messages.h"
#include "WinApi.h"
#include "zvrichedit.h"
#include "zvtestsupport.h"

namespace zvt_richedit_screen_test {

TEST(RichEditOnScreen, DraggingTheSelectionToAnotherControlMovesItThere) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(20, 20, 420, 120);
  auto* from = new TZVRichEdit(&form);
  from->SetParent(&form);
  from->SetBounds(0, 0, 200, 120);
  auto* to = new TZVRichEdit(&form);
  to->SetParent(&form);
  to->SetBounds(220, 0, 200, 120);
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return form.Showing(); }));
  from->SetRTFText(R"({\rtf1 \fs24 keep {\b moved} rest\par})");
  to->SetRTFText(R"({\rtf1 \fs24 target\par})");
  from->SetSelStart(5);
  from->SetSelLength(5);
  // Press inside the selection, drag out of the control and over the other one, release there.
  Integer y = 8;
  Integer x = 0;
  while (x < 200 && from->PositionAt(x, y) != 7) ++x;
  ASSERT_LT(x, 200);
  const TPoint drop = form.ScreenToClient(to->ClientToScreen(TPoint{150, y}));
  const TPoint out = form.ScreenToClient(from->ClientToScreen(TPoint{210, y}));
  InjectMouse(from, WM_LBUTTONDOWN, ssLeft, x, y);
  InjectMouse(from, WM_MOUSEMOVE, ssLeft, x + 20, y);
  InjectMouse(from, WM_MOUSEMOVE, ssLeft, out.X, out.Y);
  const TPoint over = from->ScreenToClient(form.ClientToScreen(drop));
  InjectMouse(from, WM_MOUSEMOVE, ssLeft, over.X, over.Y);
  InjectMouse(from, WM_LBUTTONUP, TShiftState(), over.X, over.Y);
  EXPECT_EQ(from->Text(), "keep  rest");
  EXPECT_EQ(to->Text(), "targetmoved");
  ASSERT_EQ(to->Document().Paragraphs[0].Runs.size(), 2u);
  EXPECT_TRUE(to->Document().Paragraphs[0].Runs[1].Format.Bold);
  EXPECT_EQ(to->SelText(), "moved");
  // A read-only control refuses the drop: nothing moves.
  to->SetReadOnly(true);
  to->SetSelStart(0);
  from->SetSelStart(0);
  from->SetSelLength(4);
  // Inside the selection, past the selection bar.
  InjectMouse(from, WM_LBUTTONDOWN, ssLeft, from->GutterWidth() + 4, y);
  InjectMouse(from, WM_MOUSEMOVE, ssLeft, 30, y);
  InjectMouse(from, WM_MOUSEMOVE, ssLeft, over.X, over.Y);
  InjectMouse(from, WM_LBUTTONUP, TShiftState(), over.X, over.Y);
  EXPECT_EQ(from->Text(), "keep  rest");
  EXPECT_EQ(to->Text(), "targetmoved");
}

// The toolbar goes with the control it serves: hidden with it, back when it shows and has the
// focus again, gone when another rich edit takes the focus; showing it leaves the focus in the
// control.
TEST(RichEditOnScreen, ToolbarHiddenWithTheControlAndBackWithItsFocus) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  constexpr DWord kWait = 3000;  // each wait ends on its event; this only bounds a fault
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 200, 500, 200);
  auto* edit = new TZVRichEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 60, 450, 60);
  auto* other = new TZVRichEdit(&form);
  other->SetParent(&form);
  other->SetBounds(10, 140, 450, 40);
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return form.Showing(); }, kWait));
  TZVRichAutoToolbar settings;
  settings.Enabled = true;
  edit->SetAutoToolbar(settings);
  edit->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return edit->Toolbar() && edit->Toolbar()->Visible(); }, kWait));
  TZVRichToolbar* bar = edit->Toolbar();
  // The toolbar never takes the keyboard from the control.
  Application->ProcessMessages();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return edit->Focused() && form.Active(); }, kWait));
  EXPECT_FALSE(bar->Active());

  edit->SetVisible(false);
  EXPECT_FALSE(bar->Visible());
  EXPECT_FALSE(edit->Focused());
  edit->SetVisible(true);
  EXPECT_FALSE(bar->Visible());  // shown, but without the focus
  edit->SetFocus();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return bar->Visible() && edit->Focused(); }, kWait));

  other->SetFocus();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return other->Focused(); }, kWait));
  EXPECT_FALSE(bar->Visible());
  edit->SetFocus();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return bar->Visible() && edit->Focused(); }, kWait));

  // Disabled and enabled again, it gets the toolbar back with the focus.
  edit->SetEnabled(false);
  EXPECT_FALSE(bar->Visible());
  edit->SetEnabled(true);
  edit->SetFocus();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return bar->Visible() && edit->Focused(); }, kWait));
}

}  // namespace zvt_richedit_screen_test
