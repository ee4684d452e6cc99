// A key's way through a form as the desktop delivers it (key, then its characters): the menu
// first, and a key it took gives no character; Alt+character is a dialog character of the form's
// controls, never text; Delete deletes and gives no character; neither does a Ctrl chord nor a
// key that KeyDown took. Arrows that the focused control does not keep move the focus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "zvtestsupport.h"

namespace zvt_key_dispatch_test {

// Answers the dialog character 'k' as a control whose caption underlines K would.
// It also tells which dialog keys reach it.
class TAccelBox : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<std::string>* Log = nullptr;
  void WndProc(TMessage& Message) override {
    if (Message.Msg == CM_DIALOGCHAR && (Message.WParam == 'k' || Message.WParam == 'K')) {
      Log->push_back("box");
      Message.Result = 1;
      return;
    }
    if (Message.Msg == CM_DIALOGKEY) Log->push_back("box dialog key " + std::to_string(Message.WParam));
    TCustomControl::WndProc(Message);
  }
};

struct KeyStroke {
  Word Key;
  TShiftState Shift;
  char16_t Char;  // the character the desktop sends with the key
};

struct KeyDispatch : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TEdit* Edit = nullptr;
  TAccelBox* Box = nullptr;
  std::vector<std::string> Log;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(30, 30, 300, 200);
    auto* menu = new TMainMenu(Form.get());
    auto* view = new TMenuItem(Form.get());
    view->SetCaption("&View");
    menu->Items()->Add(view);
    auto* grid = new TMenuItem(Form.get());
    grid->SetCaption("&Grid");
    grid->OnClick = [this](TObject*) { Log.push_back("grid"); };
    view->Add(grid);
    Form->SetMenu(menu);
    Edit = new TEdit(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(5, 5, 150, 21);
    Edit->OnKeyPress = [this](TObject*, char16_t& Key) { Log.push_back(std::string("press ") + char(Key)); };
    // A shortcut of the edit's owner: taken in KeyDown.
    Edit->OnKeyDown = [](TObject*, Word& Key, TShiftState Shift) {
      if (Key == 'Q' && Shift == TShiftState(ssCtrl)) Key = 0;
    };
    Box = new TAccelBox(Form.get());
    Box->Log = &Log;
    Box->SetParent(Form.get());
    Box->SetBounds(5, 40, 50, 20);
    Form->Show();
  }
  void TearDown() override { CloseMenus(); }
};

TEST_F(KeyDispatch, MenuThenDialogCharacterAndOnlyUntakenKeysGiveCharacters) {
  struct {
    const char* Name;
    std::vector<KeyStroke> Keys;
    const char* Text;
    std::vector<std::string> Log;
  } cases[] = {
      {"a letter", {{'X', {}, u'x'}}, "xhello", {"press x"}},
      {"a letter that picks a menu item", {{'V', ssAlt, u'v'}, {'G', {}, u'g'}}, "hello", {"grid"}},
      {"Alt+letter", {{'K', ssAlt, u'k'}}, "hello", {"box"}},
      {"Delete", {{VK_DELETE, {}, char16_t(0x7F)}}, "ello", {}},
      // The desktop sends these chords with the key's own character; the edit gets none.
      {"Ctrl+period", {{VK_OEM_PERIOD, ssCtrl, u'.'}}, "hello", {}},
      {"Ctrl+1", {{'1', ssCtrl, u'1'}}, "hello", {}},
      {"Ctrl+minus", {{VK_OEM_MINUS, ssCtrl, u'-'}}, "hello", {}},
      {"Ctrl+equal", {{VK_OEM_PLUS, ssCtrl, u'='}}, "hello", {}},
      {"Ctrl+letter keeps its control character", {{'W', ssCtrl, char16_t(0x17)}}, "hello", {"press \x17"}},
      {"a key that KeyDown took", {{'Q', ssCtrl, char16_t(0x11)}}, "hello", {}},
      {"AltGr+Q, sent without Ctrl or Alt", {{'Q', {}, u'@'}}, "@hello", {"press @"}},
      {"AltGr+Q, sent as Ctrl+Alt", {{'Q', ssCtrl | ssAlt, u'@'}}, "@hello", {"press @"}},
  };
  for (const auto& c : cases) {
    Edit->SetText("hello");
    Edit->SetSelStart(0);
    Log.clear();
    for (const KeyStroke& k : c.Keys) {
      InjectKey(Edit, k.Key, k.Shift, true, k.Char);
      InjectKey(Edit, k.Key, k.Shift, false);
    }
    EXPECT_FALSE(MenuActive()) << c.Name;
    EXPECT_EQ(Edit->Text(), c.Text) << c.Name;
    EXPECT_EQ(Log, c.Log) << c.Name;
  }
}

// An arrow in an edit moves the caret; on a button it moves the focus to the next or previous
// control, tab stop or not, and no other control hears it. Escape still reaches every control.
TEST_F(KeyDispatch, ArrowsMoveTheFocusUnlessTheControlKeepsThem) {
  auto* one = new TButton(Form.get());
  one->SetParent(Form.get());
  one->SetBounds(5, 70, 60, 24);
  auto* two = new TButton(Form.get());
  two->SetParent(Form.get());
  two->SetBounds(70, 70, 60, 24);
  two->SetTabStop(false);
  Box->SetTabStop(false);
  Edit->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return Edit->Focused(); }));
  auto press = [&](Word Key) {
    InjectKey(nullptr, Key, {}, true, 0);
    InjectKey(nullptr, Key, {}, false, 0);
  };
  Edit->SetText("hello");
  Edit->SetSelStart(0);
  press(VK_RIGHT);
  EXPECT_TRUE(Edit->Focused());
  EXPECT_EQ(Edit->SelStart(), 1);
  one->SetFocus();
  Log.clear();
  struct {
    Word Key;
    TWinControl* Focused;
  } steps[] = {{VK_DOWN, two}, {VK_LEFT, one},  {VK_UP, Box},      {VK_RIGHT, one},
               {VK_DOWN, two}, {VK_DOWN, Edit}, {VK_RIGHT, Edit}};
  for (const auto& s : steps) {
    press(s.Key);
    EXPECT_TRUE(s.Focused->Focused()) << "key " << s.Key;
  }
  EXPECT_EQ(Log, std::vector<std::string>{});
  press(VK_ESCAPE);
  EXPECT_EQ(Log, std::vector<std::string>{"box dialog key 27"});
}

}  // namespace zvt_key_dispatch_test
