/*
 * Tests menus from the shortcut texts and item rules up to a live menu bar driven by injected
 * mouse and key input. The fixture builds a form and a menu tree whose items write their captions
 * to a shared log when clicked. A test attaches the menu with SetMenu, sends input, and then
 * compares the open items, the selected item and the log. The menu state is read through free
 * functions rather than from the form, so it has to be closed before the form goes away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Forms.h"
#include "Graphics.h"
#include "Menus.h"
#include "WinApi.h"
#include "zvtestsupport.h"

namespace {

TEST(MenuShortCuts, TextOfKeysAndModifiers) {
  struct {
    TShortCut Value;
    const char* Text;
  } cases[] = {
      {TShortCut(scAlt | 0x73), "Alt+F4"},          {TShortCut(scCtrl | 'O'), "Ctrl+O"},
      {TShortCut(scShift | scCtrl | 'S'), "Shift+Ctrl+S"}, {TShortCut(VK_DELETE), "Del"},
      {TShortCut(VK_RETURN), "Enter"},             {0, ""},
  };
  // The value is a set of flags with no order of its own, so the text fixes one: Shift comes
  // before Ctrl. A value of 0 gives an empty text.
  for (auto& c : cases) EXPECT_EQ(ShortCutToText(c.Value), c.Text) << c.Text;
  EXPECT_EQ(ShortCut('O', ssCtrl), TShortCut(scCtrl | 'O'));
}

TEST(MenuItems, RadioItemsOfAGroupUncheckEachOther) {
  TMainMenu menu(nullptr);
  auto* a = new TMenuItem(nullptr);
  auto* b = new TMenuItem(nullptr);
  auto* c = new TMenuItem(nullptr);
  for (auto* i : {a, b, c}) {
    i->SetRadioItem(true);
    menu.Items()->Add(i);
  }
  // Until here the three items share the default group. Moving c to group 2 means that checking b
  // later clears a but leaves c checked.
  c->SetGroupIndex(2);
  a->SetChecked(true);
  c->SetChecked(true);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(c->Checked());  // another group
  EXPECT_EQ(a->GetParentComponent(), &menu);
  EXPECT_EQ(b->GetParentMenu(), &menu);
  // An item without a caption has no accelerator and gives 0; otherwise it is the letter after the
  // ampersand, in upper case.
  EXPECT_EQ(TMenuItem(nullptr).Accelerator(), 0);
  a->SetCaption("Save &As...");
  EXPECT_EQ(a->Accelerator(), u'A');
}

// The tree is File (Open, Save As, a separator, More with Deep inside, Exit) and Help (About).
// SetUp leaves the menu unattached, so a test can measure the form without a bar first.
struct MenuLoop : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TMainMenu* Menu = nullptr;
  TMenuItem *File = nullptr, *Open = nullptr, *SaveAs = nullptr, *Sep = nullptr, *Exit = nullptr;
  TMenuItem *Help = nullptr, *About = nullptr, *More = nullptr, *Deep = nullptr;
  std::vector<std::string> Log;

  TMenuItem* Item(TMenuItem* Parent, const std::string& Caption) {
    auto* i = new TMenuItem(Form.get());
    i->SetCaption(Caption);
    // Caption is captured by copy, since the parameter is a reference that may be gone when the
    // click comes. The log therefore holds captions with their ampersands.
    i->OnClick = [this, Caption](TObject*) { Log.push_back(Caption); };
    Parent->Add(i);
    return i;
  }
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(30, 30, 300, 200);
    Menu = new TMainMenu(Form.get());
    File = Item(Menu->Items(), "&File");
    Open = Item(File, "&Open");
    SaveAs = Item(File, "Save &As");
    Sep = Item(File, "-");
    More = Item(File, "&More");
    Deep = Item(More, "&Deep");
    Exit = Item(File, "E&xit");
    Exit->SetShortCut(TShortCut(scAlt | 0x73));
    Help = Item(Menu->Items(), "&Help");
    About = Item(Help, "&About");
    Form->Show();
  }
  // A failed ASSERT can leave a test with a menu still open, so it is closed here, while Form
  // still exists.
  void TearDown() override { CloseMenus(); }
  // Press and release go to the form even when a pop-up is open, with the same shift state for
  // both; the character comes only with the press.
  void Key(Word K, TShiftState S = {}, char16_t Ch = 0) {
    InjectKey(Form.get(), K, S, true, Ch);
    InjectKey(Form.get(), K, S, false);
  }
};

TEST_F(MenuLoop, BarShrinksTheClientAndTakesTheMouse) {
  Integer before = Form->ClientHeight();
  Form->SetMenu(Menu);
  EXPECT_EQ(Form->ClientHeight(), before - MenuBarHeight);
  TRect bar = MenuBarRect(Form.get());
  EXPECT_EQ(bar.Height(), MenuBarHeight);
  // Item rectangles are in screen coordinates. Each point must be converted by the window that
  // receives the mouse: the form for the bar, the pop-up for its own items.
  TRect fr, hr;
  ASSERT_TRUE(GetMenuItemRect(File, fr));
  ASSERT_TRUE(GetMenuItemRect(Help, hr));
  EXPECT_EQ(fr.Right, hr.Left);
  // A click on File: its OnClick first, then its drop-down opens.
  TPoint p = Form->ScreenToClient(TPoint{fr.Left + 3, fr.Top + 3});
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
  InjectMouse(Form.get(), WM_LBUTTONUP, {}, p.X, p.Y);
  ASSERT_TRUE(MenuActive());
  EXPECT_EQ(Log, std::vector<std::string>{"&File"});
  ASSERT_EQ(OpenMenuItems(), std::vector<TMenuItem*>{File});
  // Hovering along the open bar switches the drop-down.
  p = Form->ScreenToClient(TPoint{hr.Left + 3, hr.Top + 3});
  InjectMouse(Form.get(), WM_MOUSEMOVE, {}, p.X, p.Y);
  EXPECT_EQ(OpenMenuItems(), std::vector<TMenuItem*>{Help});
  // Clicking the About item runs it and closes all.
  TRect ar;
  ASSERT_TRUE(GetMenuItemRect(About, ar));
  TWinControl* pop = PopupWindowOf(About);
  ASSERT_NE(pop, nullptr);
  TPoint q = pop->ScreenToClient(TPoint{ar.Left + 5, ar.Top + 3});
  InjectMouse(pop, WM_MOUSEMOVE, {}, q.X, q.Y);
  EXPECT_EQ(SelectedMenuItem(), About);
  // The pop-up gets no button press: the release over the selected item is enough to run it.
  InjectMouse(pop, WM_LBUTTONUP, {}, q.X, q.Y);
  EXPECT_FALSE(MenuActive());
  EXPECT_EQ(Log.back(), "&About");
  // A click outside every menu closes them all.
  p = Form->ScreenToClient(TPoint{fr.Left + 3, fr.Top + 3});
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
  ASSERT_TRUE(MenuActive());
  InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 100, 100);
  EXPECT_FALSE(MenuActive());
}

TEST_F(MenuLoop, KeysOpenWalkAndClose) {
  Form->SetMenu(Menu);
  // Alt+F opens File with its first item selected; Down skips the separator.
  Key('F', ssAlt, u'f');
  ASSERT_TRUE(MenuActive());
  EXPECT_EQ(SelectedMenuItem(), Open);
  Key(VK_DOWN);
  EXPECT_EQ(SelectedMenuItem(), SaveAs);
  Key(VK_DOWN);
  EXPECT_EQ(SelectedMenuItem(), More);
  Key(VK_RIGHT);  // into the sub-menu
  EXPECT_EQ(OpenMenuItems(), (std::vector<TMenuItem*>{File, More}));
  EXPECT_EQ(SelectedMenuItem(), Deep);
  Key(VK_ESCAPE);  // one level
  EXPECT_EQ(OpenMenuItems(), std::vector<TMenuItem*>{File});
  Key(VK_RIGHT);
  Key(VK_LEFT);
  EXPECT_EQ(OpenMenuItems(), std::vector<TMenuItem*>{File});
  // After Left the selection is back on More, the item that owns the sub-menu. Two steps up pass
  // the separator and reach Save As, then Open.
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_EQ(SelectedMenuItem(), Open);
  Key(VK_RETURN);
  EXPECT_FALSE(MenuActive());
  EXPECT_EQ(Log.back(), "&Open");
  // F10 highlights the bar; Right moves along it, Down opens, Escape twice leaves.
  Key(VK_F10);
  ASSERT_TRUE(MenuActive());
  EXPECT_EQ(SelectedMenuItem(), File);
  Key(VK_RIGHT);
  EXPECT_EQ(SelectedMenuItem(), Help);
  Key(VK_DOWN);
  EXPECT_EQ(OpenMenuItems(), std::vector<TMenuItem*>{Help});
  Key(VK_ESCAPE);
  EXPECT_TRUE(MenuActive());
  EXPECT_TRUE(OpenMenuItems().empty());
  Key(VK_ESCAPE);
  EXPECT_FALSE(MenuActive());
  // Alt alone enters the bar; an accelerator letter then opens and runs.
  InjectKey(Form.get(), VK_MENU, ssAlt, true);
  InjectKey(Form.get(), VK_MENU, {}, false);
  ASSERT_TRUE(MenuActive());
  // With the bar already active, plain letters choose items and no Alt is needed.
  Key('F', {}, u'f');
  Key('X', {}, u'x');
  EXPECT_FALSE(MenuActive());
  EXPECT_EQ(Log.back(), "E&xit");
  // The form's keys reach the shortcuts.
  Log.clear();
  // No menu is open now, so Alt+F4 has to reach Exit through its shortcut. The log was cleared
  // first because its last entry was already this caption.
  Key(0x73, ssAlt);
  EXPECT_EQ(Log, std::vector<std::string>{"E&xit"});
}

TEST_F(MenuLoop, HandlersMeasureAndDrawWithStates) {
  Form->SetMenu(Menu);
  std::vector<std::string> drawn;
  // The measured size is taken over as it stands: 50 becomes the width of File and 24 the height
  // of the whole bar.
  File->OnMeasureItem = [](TObject*, TCanvas*, Integer& W, Integer& H) {
    W = 50;
    H = 24;
  };
  File->OnAdvancedDrawItem = [&](TObject*, TCanvas* C, TRect R, TOwnerDrawState S) {
    drawn.push_back("file " + std::to_string(R.Width()) + "x" + std::to_string(R.Height()) +
                    ((S & odSelected) ? " selected" : ""));
    C->Brush()->SetColor(TColor(0x00FF00));
    C->FillRect(R);
  };
  Open->OnMeasureItem = [](TObject*, TCanvas*, Integer& W, Integer& H) {
    W = 417;
    H = 30;
  };
  Open->OnAdvancedDrawItem = [&](TObject*, TCanvas*, TRect R, TOwnerDrawState S) {
    drawn.push_back("open " + std::to_string(R.Width()) + ((S & odSelected) ? " selected" : ""));
  };
  // The handlers were set after the menu was attached, so the items must be measured again before
  // the bar can take its new height.
  Menu->UpdateItems();
  EXPECT_EQ(MenuBarRect(Form.get()).Height(), 24);
  TBitmap shot(300, 200, pf32bit);
  Form->PaintTo(shot.Canvas(), 0, 0);
  // The point (10, 10) lies inside the 50 x 24 cell that File's handler fills with green. No menu
  // is open yet, so its first log entry carries no selected mark.
  EXPECT_EQ(ColorToRGBValue(shot.Canvas()->Pixels(10, 10)), TColor(0x00FF00));
  EXPECT_EQ(drawn.at(0), "file 50x24");
  Key('F', ssAlt, u'f');
  TWinControl* pop = PopupWindowOf(Open);
  ASSERT_NE(pop, nullptr);
  // The pop-up is its widest item less the strip, inside its border.
  EXPECT_EQ(pop->ClientWidth(), 417 - MenuPopupStrip);
  // Open's handler still receives the full 417 as its width, although the client area is narrower
  // by the strip; the border is then added on both sides.
  EXPECT_EQ(pop->Width(), 417 - MenuPopupStrip + 2 * MenuPopupBorder);
  // Update makes the pop-up paint before the log is read. The entries are searched for and not
  // taken by position, as the number of repaints is not part of the check.
  pop->Update();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "open 417 selected"), drawn.end());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "file 50x24 selected"), drawn.end());
}

}  // namespace
