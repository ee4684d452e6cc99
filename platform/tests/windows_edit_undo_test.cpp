// The edit field's undo: one change kept, a run of typing as one change, text set by code
// emptying the buffer, and the messages that ask for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Clipboard.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "zvtestsupport.h"

namespace {

struct WindowsEditUndo : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TEdit* Edit = nullptr;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(10, 10, 200, 100);
    Form->HandleNeeded();
    Edit = new TEdit(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(5, 5, 150, 21);
  }
  void Type(const std::u16string& Text) {
    for (char16_t ch : Text) InjectKey(Edit, 0, {}, true, ch);
  }
  void Press(Word Key) { InjectKey(Edit, Key, {}, true); }
  std::string Undone() {
    Edit->Perform(WM_UNDO);
    return Edit->Text();
  }
};

TEST_F(WindowsEditUndo, TextSetByCodeEmptiesTheBuffer) {
  EXPECT_FALSE(Edit->CanUndo());
  EXPECT_EQ(Edit->Perform(WM_UNDO), 0);
  Type(u"xy");
  EXPECT_TRUE(Edit->CanUndo());
  Edit->SetText("abc");
  EXPECT_FALSE(Edit->CanUndo());
  EXPECT_EQ(Edit->Perform(EM_CANUNDO), 0);
  EXPECT_EQ(Undone(), "abc");
  // A change handler that sets the text sets it by code too.
  Edit->OnChange = [this](TObject*) {
    if (Edit->Text() == "abcd") Edit->SetText("ABCD");
  };
  Press(VK_END);
  Type(u"d");
  EXPECT_EQ(Edit->Text(), "ABCD");
  EXPECT_FALSE(Edit->CanUndo());
  Edit->OnChange = nullptr;
  // EM_EMPTYUNDOBUFFER forgets a change.
  Type(u"e");
  EXPECT_EQ(Edit->Perform(EM_CANUNDO), 1);
  Edit->Perform(EM_EMPTYUNDOBUFFER);
  EXPECT_EQ(Undone(), "ABCDe");
}

TEST_F(WindowsEditUndo, ARunOfTypingIsOneChangeAndASecondUndoPutsItBack) {
  Edit->SetText("ab");
  Press(VK_END);
  Type(u"xyz");
  EXPECT_EQ(Edit->Perform(EM_UNDO), 1);
  EXPECT_EQ(Edit->Text(), "ab");
  EXPECT_EQ(Edit->SelStart(), 2);
  EXPECT_EQ(Undone(), "abxyz");
  EXPECT_EQ(Edit->SelStart(), 5);
  // Backspace and Delete at the caret run on with the typing.
  Edit->SetText("ab");
  Press(VK_END);
  Type(u"xyz\b\bq");
  EXPECT_EQ(Edit->Text(), "abxq");
  EXPECT_EQ(Undone(), "ab");
  Edit->SetText("abcd");
  Press(VK_HOME);
  Press(VK_DELETE);
  Type(u"Z");
  Press(VK_DELETE);
  EXPECT_EQ(Edit->Text(), "Zcd");
  EXPECT_EQ(Undone(), "abcd");
}

TEST_F(WindowsEditUndo, MovingTheCaretOrEditingTheSelectionStartsANewChange) {
  Edit->SetText("ab");
  Press(VK_END);
  Type(u"12");
  Press(VK_LEFT);
  Press(VK_RIGHT);  // back where the run ended: still a new change
  Type(u"34");
  EXPECT_EQ(Undone(), "ab12");
  EXPECT_EQ(Undone(), "ab1234");
  // Typing over a selection, pasting and cutting are one change each.
  Edit->SetSelStart(0);
  Edit->SetSelLength(2);
  Type(u"Q");
  EXPECT_EQ(Edit->Text(), "Q1234");
  Type(u"R");
  EXPECT_EQ(Undone(), "ab1234");
  SetClipboardText("++");
  Edit->SetSelStart(6);
  Edit->Perform(WM_PASTE);
  Type(u"!");
  EXPECT_EQ(Edit->Text(), "ab1234++!");
  EXPECT_EQ(Undone(), "ab1234++");
  Edit->SetSelStart(0);
  Edit->SetSelLength(2);
  Edit->Perform(WM_CUT);
  EXPECT_EQ(Undone(), "ab1234++");
}

TEST_F(WindowsEditUndo, CtrlZAndAltBackspaceUndo) {
  struct {
    const char* Name;
    Word Key;
    TShiftState Shift;
    char16_t Char;  // as the desktop sends it with the key
  } keys[] = {{"Ctrl+Z", 'Z', ssCtrl, char16_t(0x1A)}, {"Alt+Backspace", VK_BACK, ssAlt, u'\b'}};
  for (const auto& k : keys) {
    auto undoKey = [&] {
      InjectKey(Edit, k.Key, k.Shift, true, k.Char);
      InjectKey(Edit, k.Key, k.Shift, false);
    };
    Edit->SetText("ab");
    Press(VK_END);
    Type(u"cd");
    undoKey();
    EXPECT_EQ(Edit->Text(), "ab") << k.Name;
    undoKey();  // the second puts the change back
    EXPECT_EQ(Edit->Text(), "abcd") << k.Name;
    // Ctrl+V, then the key: the pasted text goes.
    SetClipboardText("XY");
    InjectKey(Edit, 'V', ssCtrl, true, char16_t(0x16));
    EXPECT_EQ(Edit->Text(), "abcdXY") << k.Name;
    undoKey();
    EXPECT_EQ(Edit->Text(), "abcd") << k.Name;
  }
}

}  // namespace
