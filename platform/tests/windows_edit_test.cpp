/*
 * Feeds keys and characters straight into an edit field and checks its text, caret and change
 * count. Each test gets a fresh borderless form with one field on it, which is shown only where
 * the focus has to move. Type sends characters without a key code and Press sends a key without a
 * character, so inserting text and handling keys are exercised apart.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Forms.h"
#include "Graphics.h"
#include "StdCtrls.h"
#include "Clipboard.h"
#include "Mask.h"
#include "FormControls.h"
#include "zvtestsupport.h"

namespace {

struct WindowsEdit : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TEdit* Edit = nullptr;
  int Changes = 0;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(10, 10, 200, 100);
    Form->HandleNeeded();
    Edit = new TEdit(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(5, 5, 150, 21);
    Edit->OnChange = [this](TObject*) { ++Changes; };
  }
  // Injects one UTF-16 unit per call, so a character beyond the basic plane takes two calls and
  // the field has to join the halves itself.
  void Type(const std::u16string& Text) {
    for (char16_t ch : Text) InjectKey(Edit, 0, {}, true, ch);
  }
  void Press(Word Key) { InjectKey(Edit, Key, {}, true); }
};

TEST_F(WindowsEdit, TypingInsertsAtTheCaretAndTheKeysMoveAndDelete) {
  Type(u"héllo");
  EXPECT_EQ(Edit->Text(), "héllo");
  // The caret counts UTF-16 units, not bytes: the é takes two bytes in the UTF-8 text but moves
  // the caret by one.
  EXPECT_EQ(Edit->SelStart(), 5);
  EXPECT_EQ(Changes, 5);
  Press(VK_HOME);
  Press(VK_RIGHT);
  Type(u"X");
  EXPECT_EQ(Edit->Text(), "hXéllo");
  Press(VK_DELETE);  // the é after the caret
  EXPECT_EQ(Edit->Text(), "hXllo");
  Type(u"\b\b");  // backspace twice: X, then h
  EXPECT_EQ(Edit->Text(), "llo");
  EXPECT_EQ(Edit->SelStart(), 0);
  Type(u"\b");  // nothing before the caret
  Press(VK_END);
  Press(VK_DELETE);  // nothing after it
  Press(VK_LEFT);
  Type(u"\t");  // the platform's edit field takes Tab as text
  EXPECT_EQ(Edit->Text(), "ll\to");
  // Five letters, X, one Delete, two backspaces and the Tab make ten. The backspace at the start
  // and the Delete at the end changed nothing and must not fire OnChange.
  EXPECT_EQ(Changes, 10);
}

TEST_F(WindowsEdit, CodeSetsTextMaxLengthLimitsTypingAndReadOnlyRefuses) {
  Edit->SetText("abcdef");
  EXPECT_EQ(Changes, 1);
  Edit->SetSelStart(99);
  EXPECT_EQ(Edit->SelStart(), 6);
  Edit->SetText("ab");  // the caret stays within the text
  EXPECT_EQ(Edit->SelStart(), 2);
  Edit->SetMaxLength(3);
  Type(u"xyz");
  EXPECT_EQ(Edit->Text(), "abx");
  Edit->SetReadOnly(true);
  Type(u"\b");
  Press(VK_HOME);
  Press(VK_DELETE);
  EXPECT_EQ(Edit->Text(), "abx");
  EXPECT_EQ(Edit->SelStart(), 0);  // the caret still moves
}

TEST_F(WindowsEdit, ArrowsStayWithTheFieldAndEscapeGoesToTheForm) {
  std::vector<Word> dialogKeys;
  Form->WindowProc = [&](TMessage& m) {
    if (m.Msg == CM_DIALOGKEY) dialogKeys.push_back(Word(m.WParam));
    Form->WndProc(m);
  };
  Edit->SetText("ab");
  Press(VK_END);
  Press(VK_LEFT);
  Press(VK_UP);
  Press(VK_ESCAPE);
  EXPECT_EQ(dialogKeys, (std::vector<Word>{VK_ESCAPE}));
  // End puts the caret at 2, Left moves it to 1, and Up leaves it there.
  EXPECT_EQ(Edit->SelStart(), 1);
  // The recording handler refers to the local dialogKeys, but the form outlives this test body, so
  // a handler that holds only the form pointer takes its place.
  TForm* f = Form.get();
  Form->WindowProc = [f](TMessage& m) { f->WndProc(m); };
}

// Tab and Shift+Tab walk the form's tab order (explicit places first, tab stops only, round
// the end) and type nothing into the field they leave; a memo that does not want Tab passes it
// on the same way.
TEST_F(WindowsEdit, TabWalksTheTabOrderAndTypesNothing) {
  auto add = [&](TWinControl* C, Integer Top) {
    C->SetParent(Form.get());
    C->SetBounds(5, Top, 150, 18);
    return C;
  };
  auto* memo = static_cast<TMemo*>(add(new TMemo(Form.get()), 30));
  auto* skipped = add(new TButton(Form.get()), 50);
  skipped->SetTabStop(false);
  auto* first = static_cast<TEdit*>(add(new TEdit(Form.get()), 70));
  // Place 0 moves this field ahead of Edit although it was created last. The walk is then first,
  // Edit, memo, with the button passed over.
  first->SetTabOrder(0);
  Edit->SetText("ab");
  memo->Lines()->Add("m");
  Form->Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return Form->Active(); }));
  first->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return first->Focused(); }));
  // Starting from first, three Tabs reach Edit, memo and, round the end, first again; the closing
  // Shift+Tab goes backwards round the end to memo.
  const TWinControl* expected[] = {Edit, memo, first, memo};
  for (size_t i = 0; i < 4; ++i) {
    auto* from = static_cast<TWinControl*>(Form->ActiveControl());
    // The tab character goes along with the key, so a field that wrongly took it as text would
    // fail the text checks below.
    InjectKey(from, VK_TAB, i == 3 ? ssShift : TShiftState{}, true, u'\t');
    ASSERT_TRUE(zvtest::PumpUntil([&] { return expected[i]->Focused(); }, zvtest::kHangMs)) << i;
  }
  EXPECT_EQ(first->Text(), "");
  EXPECT_EQ(Edit->Text(), "ab");
  EXPECT_EQ(memo->GetText(), "m");
  Form->Hide();
}

TEST_F(WindowsEdit, PaintsItsTextOnTheWindowColour) {
  Edit->SetText("W");
  TBitmap b(Edit->Width(), Edit->Height(), pf32bit);
  Edit->PaintTo(b.Canvas(), 0, 0);
  // Ten pixels from the right edge lies well clear of the single W, so this samples plain
  // background. The mask drops the high byte, leaving only the colour.
  EXPECT_EQ(b.Canvas()->Pixels(Edit->Width() - 10, Edit->Height() / 2) & 0xFFFFFF, ColorToRGB(clWindow) & 0xFFFFFF);
  bool ink = false;
  // Any differing pixel near the left edge counts as ink, so the test does not depend on the
  // font's exact shapes. The outer three pixels are skipped so that an edge cannot pass for text.
  for (Integer y = 3; y < Edit->Height() - 3; ++y)
    for (Integer x = 3; x < 16; ++x)
      if ((b.Canvas()->Pixels(x, y) & 0xFFFFFF) != (ColorToRGB(clWindow) & 0xFFFFFF)) ink = true;
  EXPECT_TRUE(ink);
}

TEST_F(WindowsEdit, CharactersBeyondTheBasicPlaneStayWhole) {
  Type(u"a\U0001F600b");  // the smiley arrives as two halves
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(Edit->Text(), "a\xF0\x9F\x98\x80" "b");
  // One unit for a, two for the smiley and one for b.
  EXPECT_EQ(Edit->SelStart(), 4);
  Press(VK_LEFT);
  Press(VK_LEFT);  // over the whole smiley
  EXPECT_EQ(Edit->SelStart(), 1);
  Press(VK_DELETE);
  EXPECT_EQ(Edit->Text(), "ab");
  // A single backspace has to remove both halves, or half a character would stay in the text.
  Type(u"\U0001F600\b");
  EXPECT_EQ(Edit->Text(), "ab");
  Type(std::u16string(1, char16_t(0xDE00)));  // a lone second half is no character
  EXPECT_EQ(Edit->Text(), "ab");
  Edit->SetMaxLength(3);
  Type(u"\U0001F600");  // would need four units
  EXPECT_EQ(Edit->Text(), "ab");
}


TEST_F(WindowsEdit, ASelectionIsReplacedDeletedCutAndPasted) {
  Edit->SetText("12345");
  Edit->SetSelStart(1);
  Edit->SetSelLength(3);
  EXPECT_EQ(Edit->SelText(), "234");
  Type(u"x");
  EXPECT_EQ(Edit->Text(), "1x5");
  EXPECT_EQ(Edit->SelStart(), 2);
  Edit->SelectAll();
  Edit->Perform(WM_CUT);
  EXPECT_EQ(Edit->Text(), "");
  EXPECT_EQ(GetClipboardText(), "1x5");
  SetClipboardText("ab\ncd");
  Edit->Perform(WM_PASTE);
  EXPECT_EQ(Edit->Text(), "ab");  // one line
  Edit->SetSelStart(0);
  Edit->SetSelLength(1);
  Press(VK_DELETE);
  EXPECT_EQ(Edit->Text(), "b");
  // The right margin travels in the high word, and the flag says that only this side is to be set.
  Edit->Perform(EM_SETMARGINS, EC_RIGHTMARGIN, MakeLParam(0, 19));
  EXPECT_EQ(Edit->RightMargin(), 19);
  EXPECT_EQ(Edit->LeftMargin(), 0);
}

TEST_F(WindowsEdit, AMaskedEditTakesOnlyTheEmptyMask) {
  TCustomMaskEdit m(nullptr);
  m.SetEditMask("");
  // A refused mask throws and must leave the earlier one in force, which is why the property is
  // read again afterwards.
  EXPECT_THROW(m.SetEditMask("999"), EDBEditError);
  EXPECT_EQ(m.EditMask(), "");
}

}  // namespace
