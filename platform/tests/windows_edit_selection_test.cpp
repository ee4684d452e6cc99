// Selecting in the edit field as in any desktop field: Shift with the arrows, Home and End,
// Ctrl+A, the clipboard keys, a press that places the caret, a drag, a double click, and entering
// the field (by the keyboard the whole text is selected, by a left press the caret is placed).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Canvas.h"
#include "Clipboard.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "zvtestsupport.h"

namespace zvt_windows_edit_selection_test {

struct EditSelection : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TEdit* Edit = nullptr;
  TEdit* Other = nullptr;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(10, 10, 220, 80);
    Other = new TEdit(Form.get());
    Other->SetParent(Form.get());
    Other->SetBounds(5, 40, 150, 21);
    Edit = new TEdit(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(5, 5, 150, 21);
    Edit->SetText("-123 45");
  }
  void TearDown() override { Form->Hide(); }
  void Press(Word Key, TShiftState Shift = {}) { InjectKey(Edit, Key, Shift, true); }
  // The selection as (start, length).
  std::pair<Integer, Integer> Sel() const { return {Edit->SelStart(), Edit->SelLength()}; }
  // The client column of the boundary before character Pos of the text.
  Integer XOf(Integer Pos) {
    TCanvas* c = Edit->Canvas();
    c->Font()->Assign(*Edit->Font());
    return 3 + c->TextWidth(Edit->Text().substr(0, size_t(Pos)));
  }
  void Click(Integer X, TShiftState Shift = {}) {
    InjectMouse(Edit, WM_LBUTTONDOWN, Shift, X, 10);
    InjectMouse(Edit, WM_LBUTTONUP, Shift, X, 10);
  }
  void ShowWith(TEdit* Focused) {
    Form->Show();
    ASSERT_TRUE(zvtest::PumpUntil([&] { return Form->Active(); }));
    Focused->SetFocus();
    ASSERT_TRUE(zvtest::PumpUntil([&] { return Focused->Focused(); }));
  }
};

using P = std::pair<Integer, Integer>;

TEST_F(EditSelection, ShiftCtrlArrowsHomeEndAndCtrlASelect) {
  Press(VK_END);
  Press(VK_LEFT, ssShift);
  Press(VK_LEFT, ssShift);
  EXPECT_EQ(Sel(), P(5, 2));
  EXPECT_EQ(Edit->SelText(), "45");
  Press(VK_HOME, ssShift);  // from the same anchor, the end
  EXPECT_EQ(Sel(), P(0, 7));
  Press(VK_RIGHT, ssShift);  // the caret at the start moves, the anchor stays
  EXPECT_EQ(Sel(), P(1, 6));
  Press(VK_LEFT);  // without Shift the selection collapses to its start
  EXPECT_EQ(Sel(), P(1, 0));
  Press(VK_END, ssShift);
  Press(VK_RIGHT);  // ... or to its end
  EXPECT_EQ(Sel(), P(7, 0));
  Press(VK_HOME);
  Press(VK_RIGHT, ssCtrl);  // words are runs of non-blank characters
  EXPECT_EQ(Sel(), P(5, 0));
  Press(VK_LEFT, ssShift | ssCtrl);
  EXPECT_EQ(Sel(), P(0, 5));
  Press(VK_HOME);
  Press('A', ssCtrl);
  EXPECT_EQ(Sel(), P(0, 7));
  Press('A', ssCtrl | ssAlt);  // not Ctrl+A: nothing changes
  EXPECT_EQ(Sel(), P(0, 7));
}

TEST_F(EditSelection, TheClipboardKeysCopyCutAndPaste) {
  struct Case {
    Word Key;
    TShiftState Shift;
    const char* Text;  // after the key, with "123" selected and "ab" on the clipboard
    const char* Clipboard;
  };
  const Case cases[] = {{'C', ssCtrl, "-123 45", "123"},       {VK_INSERT, ssCtrl, "-123 45", "123"},
                        {'X', ssCtrl, "- 45", "123"},          {VK_DELETE, ssShift, "- 45", "123"},
                        {'V', ssCtrl, "-ab 45", "ab"},         {VK_INSERT, ssShift, "-ab 45", "ab"},
                        {'V', ssCtrl | ssShift, "-123 45", "ab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " " + std::to_string(c.Key));
    Edit->SetText("-123 45");
    Edit->SetSelStart(1);
    Edit->SetSelLength(3);
    SetClipboardText("ab");
    Press(c.Key, c.Shift);
    EXPECT_EQ(Edit->Text(), c.Text);
    EXPECT_EQ(GetClipboardText(), c.Clipboard);
  }
}

TEST_F(EditSelection, APressPlacesTheCaretADragSelectsADoubleClickTakesTheWord) {
  ShowWith(Edit);
  Edit->SelectAll();
  Click(XOf(2) + 1);
  EXPECT_EQ(Sel(), P(2, 0));
  Click(XOf(6) - 1, ssShift);  // Shift extends from the caret
  EXPECT_EQ(Sel(), P(2, 4));
  InjectMouse(Edit, WM_LBUTTONDOWN, {}, XOf(4), 10);
  InjectMouse(Edit, WM_MOUSEMOVE, ssLeft, XOf(3), 10);
  InjectMouse(Edit, WM_MOUSEMOVE, ssLeft, XOf(1), 10);
  InjectMouse(Edit, WM_LBUTTONUP, {}, XOf(1), 10);
  EXPECT_EQ(Sel(), P(1, 3));
  InjectMouse(Edit, WM_MOUSEMOVE, {}, XOf(6), 10);  // moving afterwards selects nothing
  EXPECT_EQ(Sel(), P(1, 3));
  for (Integer pos : {0, 2, 4}) {
    SCOPED_TRACE(pos);
    Click(XOf(pos) + 1);
    InjectMouse(Edit, WM_LBUTTONDBLCLK, {}, XOf(pos) + 1, 10);
    InjectMouse(Edit, WM_LBUTTONUP, {}, XOf(pos) + 1, 10);
    EXPECT_EQ(Edit->SelText(), "-123");
  }
  Click(XOf(6));
  InjectMouse(Edit, WM_LBUTTONDBLCLK, {}, XOf(6), 10);
  EXPECT_EQ(Edit->SelText(), "45");
}

// Entering by the keyboard (Tab) or from code selects the whole text; entering by a left press
// places the caret where it lands, every time, wherever the focus was before.
TEST_F(EditSelection, EnteringByTheKeyboardSelectsAllAndByAPressPlacesTheCaret) {
  ShowWith(Other);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Other->SetFocus();
    ASSERT_TRUE(zvtest::PumpUntil([&] { return Other->Focused(); }));
    Edit->SetSelStart(0);
    InjectKey(Other, VK_TAB, {}, true, u'\t');
    ASSERT_TRUE(zvtest::PumpUntil([&] { return Edit->Focused(); }));
    EXPECT_EQ(Sel(), P(0, 7));
    Other->SetFocus();
    ASSERT_TRUE(zvtest::PumpUntil([&] { return Other->Focused(); }));
    Click(XOf(3) + 1);
    EXPECT_TRUE(Edit->Focused());
    EXPECT_EQ(Sel(), P(3, 0));
  }
  Edit->SetAutoSelect(false);
  Other->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return Other->Focused(); }));
  Edit->SetSelStart(2);
  InjectKey(Other, VK_TAB, {}, true, u'\t');
  ASSERT_TRUE(zvtest::PumpUntil([&] { return Edit->Focused(); }));
  EXPECT_EQ(Sel(), P(2, 0));
}

}  // namespace zvt_windows_edit_selection_test
