// The rich-text control on a real display (run under xvfb-run): the selection dragged from one
// control and released over another moves there with its format.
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
  InjectMouse(from, WM_LBUTTONDOWN, ssLeft, 4, y);
  InjectMouse(from, WM_MOUSEMOVE, ssLeft, 30, y);
  InjectMouse(from, WM_MOUSEMOVE, ssLeft, over.X, over.Y);
  InjectMouse(from, WM_LBUTTONUP, TShiftState(), over.X, over.Y);
  EXPECT_EQ(from->Text(), "keep  rest");
  EXPECT_EQ(to->Text(), "targetmoved");
}

}  // namespace zvt_richedit_screen_test
