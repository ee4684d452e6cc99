// The rich-text control among other controls of a form, used with the mouse and the keys as the
// desktop delivers them (a key, then its character): it takes the focus by a press and by Tab;
// Delete, Alt+letter, a letter that picks a menu item and a Ctrl chord type nothing; and it has
// the platform control's undo, clipboard (with the formats), selection and line keys.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Clipboard.h"
#include "Forms.h"
#include "Menus.h"
#include "Messages.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "richedit_accel_box.h"
#include "zvrichedit.h"
#include "zvrtf.h"
#include "zvtestsupport.h"

namespace zvt_richedit_keyboard_test {

struct Stroke {
  Word Key;
  TShiftState Shift;
  char16_t Char;  // what the desktop sends with the key (0: nothing)
};

struct RichEditKeyboard : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TEdit* Flat = nullptr;
  TZVRichEdit* Rich = nullptr;
  TAccelBox* Box = nullptr;
  int GridClicks = 0;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(20, 20, 420, 280);
    auto* menu = new TMainMenu(Form.get());
    auto* view = new TMenuItem(Form.get());
    view->SetCaption("&View");
    menu->Items()->Add(view);
    auto* grid = new TMenuItem(Form.get());
    grid->SetCaption("&Grid");
    grid->OnClick = [this](TObject*) { ++GridClicks; };
    view->Add(grid);
    Form->SetMenu(menu);
    Flat = new TEdit(Form.get());
    Flat->SetParent(Form.get());
    Flat->SetBounds(5, 5, 150, 21);
    Rich = new TZVRichEdit(Form.get());
    Rich->SetParent(Form.get());
    Rich->SetBounds(5, 40, 400, 150);
    Box = new TAccelBox(Form.get());
    Box->SetParent(Form.get());
    Box->SetBounds(5, 200, 60, 20);
    Form->Show();
    ASSERT_TRUE(zvtest::PumpUntil([&] { return Form->Active(); }));
  }
  void TearDown() override { CloseMenus(); }
  // To W, or with W null to whatever holds the keyboard.
  void Send(TWinControl* W, const Stroke& S) {
    InjectKey(W, S.Key, S.Shift, true, S.Char);
    InjectKey(W, S.Key, S.Shift, false);
  }
  void Keys(std::initializer_list<Stroke> Strokes) {
    for (const Stroke& s : Strokes) Send(Rich, s);
  }
};

TEST_F(RichEditKeyboard, APressOrTabGivesItTheKeyboard) {
  Flat->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return Flat->Focused(); }));
  Rich->SetText("abc");
  InjectMouse(Rich, WM_LBUTTONDOWN, ssLeft, 200, 10);
  InjectMouse(Rich, WM_LBUTTONUP, {}, 200, 10);
  ASSERT_TRUE(zvtest::PumpUntil([&] { return Rich->Focused(); }));
  // What is typed now reaches the rich edit, at the caret the press placed.
  InjectKey(nullptr, 0, {}, true, u'!');
  EXPECT_EQ(Rich->Text(), "abc!");
  EXPECT_EQ(Flat->Text(), "");
  // Tab from the flat edit goes on to it.
  Flat->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return Flat->Focused(); }));
  Send(Flat, {VK_TAB, {}, u'\t'});
  EXPECT_TRUE(zvtest::PumpUntil([&] { return Rich->Focused(); }));
}

TEST_F(RichEditKeyboard, DeleteAltLetterAndMenuLettersTypeNothing) {
  struct {
    const char* Name;
    Integer SelStart, SelLength;
    std::vector<Stroke> Strokes;
    const char* Text;
    int Grid, Box;
  } cases[] = {
      {"Delete removes the selection", 1, 3, {{VK_DELETE, {}, char16_t(0x7F)}}, "ho", 0, 0},
      {"Delete removes the next character", 0, 0, {{VK_DELETE, {}, char16_t(0x7F)}}, "ello", 0, 0},
      {"Alt+K is the box's accelerator", 5, 0, {{'K', ssAlt, u'k'}}, "hello", 0, 1},
      {"Alt+V then G picks Grid", 5, 0, {{'V', ssAlt, u'v'}, {'G', {}, u'g'}}, "hello", 1, 0},
  };
  Rich->SetFocus();
  for (const auto& c : cases) {
    Rich->SetText("hello");
    Rich->SetSelStart(c.SelStart);
    Rich->SetSelLength(c.SelLength);
    GridClicks = Box->Answered = 0;
    for (const Stroke& s : c.Strokes) Send(Rich, s);
    EXPECT_EQ(Rich->Text(), c.Text) << c.Name;
    EXPECT_EQ(GridClicks, c.Grid) << c.Name;
    EXPECT_EQ(Box->Answered, c.Box) << c.Name;
    EXPECT_FALSE(MenuActive()) << c.Name;
  }
  // The same Alt+K from the flat edit reaches the box too.
  Flat->SetText("x");
  Send(Flat, {'K', ssAlt, u'k'});
  EXPECT_EQ(Box->Answered, 1);
  EXPECT_EQ(Flat->Text(), "x");
}

// The desktop sends a Ctrl chord of a punctuation key or a digit with the key's own character;
// neither edit types it. The rich edit's Ctrl+comma and Ctrl+period change the size only.
TEST_F(RichEditKeyboard, CtrlChordsTypeNothingInEitherEdit) {
  struct {
    const char* Name;
    Stroke Key;
    const char* Text;     // "hello" with "ell" selected, after the key
    Integer RichPoints;   // the change of the rich edit's selection size
  } cases[] = {
      {"Ctrl+period", {VK_OEM_PERIOD, ssCtrl, u'.'}, "hello", 1},
      {"Ctrl+comma", {VK_OEM_COMMA, ssCtrl, u','}, "hello", -1},
      {"Ctrl+Shift+period", {VK_OEM_PERIOD, ssCtrl | ssShift, u'>'}, "hello", 1},
      {"Ctrl+1", {'1', ssCtrl, u'1'}, "hello", 0},
      {"Ctrl+minus", {VK_OEM_MINUS, ssCtrl, u'-'}, "hello", 0},
      {"Ctrl+equal", {VK_OEM_PLUS, ssCtrl, u'='}, "hello", 0},
      {"Ctrl+semicolon", {VK_OEM_1, ssCtrl, u';'}, "hello", 0},
      {"Ctrl+apostrophe", {VK_OEM_7, ssCtrl, u'\''}, "hello", 0},
      {"a period", {VK_OEM_PERIOD, {}, u'.'}, "h.o", 0},
      {"AltGr+Q, which the desktop sends without Ctrl or Alt", {'Q', {}, u'@'}, "h@o", 0},
      {"AltGr+E sent as Ctrl+Alt, not the Ctrl+E shortcut", {'E', ssCtrl | ssAlt, u'\u20AC'}, "h\u20ACo", 0},
  };
  for (TWinControl* w : std::initializer_list<TWinControl*>{Rich, Flat}) {
    const bool rich = w == Rich;
    w->SetFocus();
    for (const auto& c : cases) {
      if (rich) {
        Rich->SetText("hello");
        Rich->SetSelStart(1);
        Rich->SetSelLength(3);
      } else {
        Flat->SetText("hello");
        Flat->SetSelStart(1);
        Flat->SetSelLength(3);
      }
      const Integer size = Rich->SelAttributes().SizeTwips;
      Send(w, c.Key);
      EXPECT_EQ(rich ? Rich->Text() : Flat->Text(), c.Text) << c.Name << (rich ? " (rich)" : " (flat)");
      if (rich && c.RichPoints != 0) {
        EXPECT_EQ(Rich->SelAttributes().SizeTwips, size + 20 * c.RichPoints) << c.Name;
      }
    }
  }
}

TEST_F(RichEditKeyboard, UndoRedoAndClipboardKeys) {
  Rich->SetFocus();
  Rich->SetText("");
  for (char16_t c : std::u16string(u"abc")) Send(Rich, {0, {}, c});
  ASSERT_EQ(Rich->Text(), "abc");
  Keys({{'Z', ssCtrl, char16_t(0x1A)}});
  EXPECT_EQ(Rich->Text(), "ab");
  Keys({{'Y', ssCtrl, char16_t(0x19)}});
  EXPECT_EQ(Rich->Text(), "abc");
  // Ctrl+A, copy, paste over the caret: the text twice.
  Keys({{'A', ssCtrl, char16_t(0x01)}});
  EXPECT_EQ(Rich->SelLength(), 3);
  Keys({{'C', ssCtrl, char16_t(0x03)}, {VK_END, ssCtrl, 0}, {'V', ssCtrl, char16_t(0x16)}});
  EXPECT_EQ(Rich->Text(), "abcabc");
  // Ctrl+X cuts, Shift+Insert pastes, Shift+Delete cuts, Ctrl+Insert copies.
  struct {
    Integer SelStart, SelLength;
    Stroke Key;
    const char* Text;
    const char* Clipboard;
  } cases[] = {
      {0, 2, {'X', ssCtrl, char16_t(0x18)}, "cabc", "ab"},
      {4, 0, {VK_INSERT, ssShift, 0}, "cabcab", "ab"},
      {0, 1, {VK_DELETE, ssShift, char16_t(0x7F)}, "abcab", "c"},
      {1, 2, {VK_INSERT, ssCtrl, 0}, "abcab", "bc"},
  };
  for (const auto& c : cases) {
    Rich->SetSelStart(c.SelStart);
    Rich->SetSelLength(c.SelLength);
    Send(Rich, c.Key);
    EXPECT_EQ(Rich->Text(), c.Text) << c.Text;
    EXPECT_EQ(GetClipboardText(), c.Clipboard) << c.Text;
  }
  // A read-only control copies but neither undoes nor pastes.
  Rich->SetReadOnly(true);
  Keys({{'Z', ssCtrl, char16_t(0x1A)}, {'V', ssCtrl, char16_t(0x16)}});
  EXPECT_EQ(Rich->Text(), "abcab");
}

// Cut and copy offer the selection as RTF beside the plain text, and paste takes the RTF, so the
// text keeps its bold word and its size, whether the keys or the toolbar's menu move it.
TEST_F(RichEditKeyboard, CutCopyAndPasteKeepTheFormats) {
  TZVRichAutoToolbar bar;
  bar.Enabled = true;
  Rich->SetAutoToolbar(bar);
  Rich->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return Rich->Toolbar() && Rich->Toolbar()->Visible(); }));
  Rich->SetText("First line of bold text");
  Rich->SetSelStart(0);
  Rich->SetSelLength(Rich->TextLength());
  Rich->SelTextAttributes().SetSize(12);
  Rich->SetSelStart(14);
  Rich->SetSelLength(4);
  Rich->SetSelStyle(fsBold, true);
  const std::string original = Rich->RTFText();
  auto clipboardRtf = [] {
    std::vector<Byte> bytes;
    if (OpenClipboard()) {
      GetClipboardData(RegisterClipboardFormat("text/rtf"), bytes);
      CloseClipboard();
    }
    TRichTextDocument doc;
    if (!bytes.empty()) ReadRTF(std::string(bytes.begin(), bytes.end()), doc);
    return doc;
  };
  // Ctrl+A, Ctrl+X, Ctrl+V changes nothing, and one undo takes the paste back.
  Keys({{'A', ssCtrl, char16_t(0x01)}, {'X', ssCtrl, char16_t(0x18)}});
  EXPECT_EQ(Rich->Text(), "");
  EXPECT_EQ(GetClipboardText(), "First line of bold text");
  const TRichTextDocument cut = clipboardRtf();
  EXPECT_EQ(cut.PlainText(), u"First line of bold text");
  Keys({{'V', ssCtrl, char16_t(0x16)}});
  EXPECT_EQ(Rich->RTFText(), original);
  EXPECT_EQ(Rich->SelStart(), Rich->TextLength());
  Keys({{'Z', ssCtrl, char16_t(0x1A)}});
  EXPECT_EQ(Rich->Text(), "");
  // The word "bold" taken by each way and put back before "First": bold at 12 points.
  auto menu = [this](int Item) {
    return [this, Item] {
      Send(Rich, {VK_APPS, {}, 0});
      for (int i = 0; i <= Item; ++i) Send(Rich, {VK_DOWN, {}, 0});
      Send(Rich, {VK_RETURN, {}, u'\r'});
    };
  };
  auto keys = [this](Stroke S) { return [this, S] { Send(Rich, S); }; };
  struct {
    const char* Name;
    std::function<void()> Take, Put;
    const char* Text;
  } ways[] = {
      {"Ctrl+C, Ctrl+V", keys({'C', ssCtrl, char16_t(0x03)}), keys({'V', ssCtrl, char16_t(0x16)}),
       "boldFirst line of bold text"},
      {"Ctrl+Insert, Shift+Insert", keys({VK_INSERT, ssCtrl, 0}), keys({VK_INSERT, ssShift, 0}),
       "boldFirst line of bold text"},
      {"Shift+Delete, Shift+Insert", keys({VK_DELETE, ssShift, char16_t(0x7F)}), keys({VK_INSERT, ssShift, 0}),
       "boldFirst line of  text"},
      {"the menu's Copy and Paste", menu(1), menu(2), "boldFirst line of bold text"},
      {"the menu's Cut and Paste", menu(0), menu(2), "boldFirst line of  text"},
  };
  for (const auto& w : ways) {
    Rich->SetRTFText(original);
    Rich->SetSelStart(14);
    Rich->SetSelLength(4);
    SetClipboardText("");
    w.Take();
    ASSERT_FALSE(MenuActive()) << w.Name;
    const TRichTextDocument taken = clipboardRtf();
    ASSERT_EQ(taken.PlainText(), u"bold") << w.Name;
    EXPECT_TRUE(taken.Paragraphs[0].Runs[0].Format.Bold) << w.Name;
    EXPECT_EQ(taken.Paragraphs[0].Runs[0].Format.SizeTwips, 240) << w.Name;
    EXPECT_EQ(GetClipboardText(), "bold") << w.Name;
    Rich->SetSelStart(0);
    w.Put();
    EXPECT_EQ(Rich->Text(), w.Text) << w.Name;
    Rich->SetSelStart(0);
    Rich->SetSelLength(4);
    EXPECT_TRUE(Rich->SelAttributes().Bold) << w.Name;
    EXPECT_EQ(Rich->SelAttributes().SizeTwips, 240) << w.Name;
  }
  // Plain text from elsewhere is pasted as it stands, in the format at the caret.
  SetClipboardText("plain ");
  Rich->SetSelStart(0);
  Keys({{'V', ssCtrl, char16_t(0x16)}});
  EXPECT_EQ(Rich->Text().substr(0, 10), "plain bold");
}

// Enter in a rich edit that wants returns starts a paragraph, as in a multi-line edit, and the
// form's default button stays up; without WantReturns Enter is the default button's, Shift+Enter
// still the text's. Escape is the cancel button's either way. The keys go to whatever holds the
// keyboard, as the desktop sends them.
TEST_F(RichEditKeyboard, EnterIsTheTextsWithWantReturnsElseTheDefaultButtons) {
  int okClicks = 0, cancelClicks = 0;
  auto* ok = new TButton(Form.get());
  ok->SetParent(Form.get());
  ok->SetBounds(250, 200, 75, 25);
  ok->SetDefault(true);
  ok->OnClick = [&](TObject*) { ++okClicks; };
  auto* cancel = new TButton(Form.get());
  cancel->SetParent(Form.get());
  cancel->SetBounds(330, 200, 75, 25);
  cancel->SetCancel(true);
  cancel->OnClick = [&](TObject*) { ++cancelClicks; };
  Rich->SetText("abc");
  InjectMouse(Rich, WM_LBUTTONDOWN, ssLeft, 380, 10);
  InjectMouse(Rich, WM_LBUTTONUP, {}, 380, 10);
  ASSERT_TRUE(zvtest::PumpUntil([&] { return Rich->Focused(); }));
  struct {
    bool WantReturns;
    Stroke Key;
    const char* Text;
    int Ok, Cancel;
  } cases[] = {
      {true, {VK_RETURN, {}, u'\r'}, "ab\r\nc", 0, 0},
      {true, {VK_RETURN, ssShift, u'\r'}, "ab\r\nc", 0, 0},
      {false, {VK_RETURN, {}, u'\r'}, "abc", 1, 0},
      {false, {VK_RETURN, ssShift, u'\r'}, "ab\r\nc", 0, 0},
      {true, {VK_ESCAPE, {}, u'\x1b'}, "abc", 0, 1},
      {false, {VK_ESCAPE, {}, u'\x1b'}, "abc", 0, 1},
  };
  for (const auto& c : cases) {
    Rich->SetText("abc");
    Rich->SetSelStart(2);
    Rich->SetWantReturns(c.WantReturns);
    okClicks = cancelClicks = 0;
    Send(nullptr, c.Key);
    const std::string name = std::string(c.Key.Key == VK_RETURN ? "Enter" : "Escape") +
                             (c.Key.Shift.Contains(ssShift) ? " with Shift" : "") +
                             (c.WantReturns ? " with WantReturns" : " without WantReturns");
    EXPECT_EQ(Rich->Text(), c.Text) << name;
    EXPECT_EQ(okClicks, c.Ok) << name;
    EXPECT_EQ(cancelClicks, c.Cancel) << name;
    EXPECT_TRUE(Rich->Focused()) << name;
  }
}

// The same in a modal dialog: a typed line and Enter leave the dialog open with a new paragraph
// begun; without WantReturns Enter closes it with OK, and Escape closes it with Cancel.
TEST_F(RichEditKeyboard, EnterInAModalDialogStartsAParagraphUnlessItIsTheDefaultButtons) {
  struct {
    bool WantReturns;
    std::vector<Stroke> Keys;
    const char* Text;
    TModalResult Result;
  } cases[] = {
      {true, {{0, {}, u'a'}, {VK_RETURN, {}, u'\r'}, {0, {}, u'b'}, {VK_ESCAPE, {}, u'\x1b'}}, "a\r\nb", mrCancel},
      {false, {{0, {}, u'a'}, {VK_RETURN, {}, u'\r'}}, "a", mrOk},
  };
  for (const auto& c : cases) {
    TForm dialog(nullptr);
    dialog.SetBorderStyle(bsDialog);
    dialog.SetBounds(60, 60, 320, 200);
    auto* rich = new TZVRichEdit(&dialog);
    rich->SetParent(&dialog);
    rich->SetBounds(5, 5, 300, 120);
    rich->SetWantReturns(c.WantReturns);
    int okClicks = 0;
    auto* ok = new TButton(&dialog);
    ok->SetParent(&dialog);
    ok->SetBounds(150, 140, 75, 25);
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    ok->OnClick = [&](TObject*) { ++okClicks; };
    auto* cancel = new TButton(&dialog);
    cancel->SetParent(&dialog);
    cancel->SetBounds(230, 140, 75, 25);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    dialog.SetActiveControl(rich);
    // The keys are typed from inside the dialog's own loop, once it shows with the rich edit
    // holding the keyboard.
    dialog.OnShow = [&](TObject*) { PostMessage(dialog.Handle(), WM_USER + 7, 0, 0); };
    dialog.WindowProc = [&](TMessage& M) {
      if (M.Msg == WM_USER + 7) {
        if (!zvtest::PumpUntil([&] { return rich->Focused(); })) {
          ADD_FAILURE() << "the dialog's rich edit never had the keyboard";
          dialog.SetModalResult(mrAbort);
          return;
        }
        for (const Stroke& s : c.Keys) Send(nullptr, s);
        // A dialog that the keys left open is closed for them, as a failure.
        if (dialog.ModalResult() == mrNone) dialog.SetModalResult(mrAbort);
        return;
      }
      dialog.WndProc(M);
    };
    const TModalResult result = dialog.ShowModal();
    const char* name = c.WantReturns ? "with WantReturns" : "without WantReturns";
    EXPECT_EQ(result, c.Result) << name;
    EXPECT_EQ(rich->Text(), c.Text) << name;
    EXPECT_EQ(okClicks, c.Result == mrOk ? 1 : 0) << name;
  }
}

TEST_F(RichEditKeyboard, HomeAndEndGoToTheLineEndsAndCtrlToTheTextEnds) {
  Rich->SetFocus();
  Rich->SetText("first line\r\nsecond line\r\nthird");
  // Positions: "second line" runs from 11 to 22 (each paragraph end counts one).
  struct {
    Integer Caret;
    Stroke Key;
    Integer SelStart, SelLength;
  } cases[] = {
      {15, {VK_HOME, {}, 0}, 11, 0},   {15, {VK_END, {}, 0}, 22, 0},
      {15, {VK_HOME, ssShift, 0}, 11, 4}, {15, {VK_END, ssShift, 0}, 15, 7},
      {15, {VK_HOME, ssCtrl, 0}, 0, 0},   {15, {VK_END, ssCtrl, 0}, 28, 0},
      {15, {VK_END, ssCtrl | ssShift, 0}, 15, 13},
      {3, {VK_END, {}, 0}, 10, 0},        {25, {VK_HOME, {}, 0}, 23, 0},
  };
  for (const auto& c : cases) {
    Rich->SetSelStart(c.Caret);
    Send(Rich, c.Key);
    EXPECT_EQ(Rich->SelStart(), c.SelStart) << c.Caret << " key " << c.Key.Key;
    EXPECT_EQ(Rich->SelLength(), c.SelLength) << c.Caret << " key " << c.Key.Key;
  }
}

}  // namespace zvt_richedit_keyboard_test
