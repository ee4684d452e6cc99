// Clicks and keys that meet an open menu, through the real pointer and keyboard of the X server:
// a quick click that closes a menu, and a modal window that opens while a menu is open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "Buttons.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "MessageBox.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "zvtestsupport.h"

namespace {

constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang

void Xdo(const std::string& Args) { EXPECT_EQ(std::system(("xdotool " + Args).c_str()), 0) << Args; }
std::string At(TPoint P) { return std::to_string(P.X) + " " + std::to_string(P.Y); }
TPoint Middle(TControl* C) { return C->ClientToScreen(TPoint{C->Width() / 2, C->Height() / 2}); }
TPoint BarItem(TMenuItem* It) {
  TRect r;
  EXPECT_TRUE(GetMenuItemRect(It, r));
  return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// A borderless form with a main menu (File with a sub-menu, Help with none), a pop-up menu on its
// right button, and the kinds of control a click lands on.
struct TMenuForm {
  TForm Form{nullptr};
  TPopupMenu Popup{nullptr};
  TMenuItem* File = nullptr;
  TMenuItem* More = nullptr;
  TMenuItem* Help = nullptr;
  TPanel* Panel = nullptr;
  TSpeedButton* Speed = nullptr;
  TButton* Button = nullptr;
  TCheckBox* Check = nullptr;
  int Clicks = 0, DblClicks = 0, Helps = 0;

  TMenuForm() {
    Form.SetBorderStyle(bsNone);
    Form.SetBounds(40, 40, 420, 240);
    auto* menu = new TMainMenu(&Form);
    File = Item(menu->Items(), "&File");
    Item(File, "&Open");
    More = Item(File, "&More");
    Item(More, "&Deep");
    Help = Item(menu->Items(), "&Help");
    Help->OnClick = [this](TObject*) { ++Helps; };
    Form.SetMenu(menu);
    Item(Popup.Items(), "&Pick");
    Form.OnMouseUp = [this](TObject*, TMouseButton B, TShiftState, Integer X, Integer Y) {
      if (B != mbRight) return;
      const TPoint s = Form.ClientToScreen(TPoint{X, Y});
      Popup.Popup(s.X, s.Y);
    };
    Panel = new TPanel(&Form);
    Panel->SetParent(&Form);
    Panel->SetBounds(20, 60, 80, 40);
    Speed = new TSpeedButton(&Form);  // windowless, as the tool bar's buttons
    Speed->SetParent(&Form);
    Speed->SetBounds(110, 60, 80, 40);
    Button = new TButton(&Form);
    Button->SetParent(&Form);
    Button->SetBounds(200, 60, 80, 30);
    Check = new TCheckBox(&Form);
    Check->SetParent(&Form);
    Check->SetBounds(290, 60, 100, 24);
    Check->SetCaption("Check");
    for (TControl* c : Targets()) {
      c->OnClick = [this](TObject*) { ++Clicks; };
      c->OnDblClick = [this](TObject*) { ++DblClicks; };
    }
  }
  TMenuItem* Item(TMenuItem* Parent, const char* Caption) {
    auto* i = new TMenuItem(&Form);
    i->SetCaption(Caption);
    Parent->Add(i);
    return i;
  }
  std::vector<TControl*> Targets() { return {Panel, Speed, Button, Check}; }
  bool Show() {
    Form.Show();
    return zvtest::PumpUntilShown([&] { return Form.Active(); }, kWait);
  }
  // The ways a menu is opened by a user: a click on the bar, Alt and a letter into a sub-menu, a
  // right click for the pop-up.
  struct TOpener {
    const char* Name;
    std::function<void()> Open;
  };
  std::vector<TOpener> Openers() {
    auto open = [](std::vector<TMenuItem*> Items) {
      return [Items] { return MenuActive() && OpenMenuItems() == Items; };
    };
    return {
        {"a click on File",
         [this, open] {
           Xdo("mousemove " + At(BarItem(File)) + " click 1");
           EXPECT_TRUE(zvtest::PumpUntil(open({File}), kWait));
         }},
        {"Alt+F and its sub-menu",
         [this, open] {
           Xdo("key alt+f m");
           EXPECT_TRUE(zvtest::PumpUntil(open({File, More}), kWait));
         }},
        {"a right click for the pop-up",
         [this, open] {
           Xdo("mousemove " + At(Form.ClientToScreen(TPoint{200, 160})) + " click 3");
           EXPECT_TRUE(zvtest::PumpUntil(open({Popup.Items()}), kWait));
         }},
    };
  }
};

}  // namespace

// A click that closes a menu acts on the control under the pointer however soon its release
// follows the press (here back to back, before the program has seen either), and a double click
// stays two clicks and a double click.
TEST(WindowsOnScreen, AQuickClickThatClosesAMenuActsOnItsControl) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TMenuForm f;
  ASSERT_TRUE(f.Show());
  for (auto& o : f.Openers())
    for (TControl* c : f.Targets()) {
      const int before = f.Clicks;
      o.Open();
      Xdo("mousemove " + At(Middle(c)) + " mousedown 1 mouseup 1");
      EXPECT_TRUE(zvtest::PumpUntil([&] { return f.Clicks == before + 1; }, kWait))
          << o.Name << ", then " << ClassNameOf(c) << ": the click was lost";
      EXPECT_FALSE(MenuActive()) << o.Name;
      CloseMenus();
    }
  // A quick click on another form of the program closes the menu and acts there.
  TForm other(nullptr);
  other.SetBorderStyle(bsNone);
  other.SetBounds(500, 40, 120, 60);
  auto* there = new TButton(&other);
  there->SetParent(&other);
  there->SetBounds(10, 10, 80, 30);
  int thereClicks = 0;
  there->OnClick = [&](TObject*) { ++thereClicks; };
  other.Show();
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return other.Showing(); }, kWait));
  for (auto& o : f.Openers()) {
    const int before = thereClicks;
    o.Open();
    Xdo("mousemove " + At(Middle(there)) + " mousedown 1 mouseup 1");
    EXPECT_TRUE(zvtest::PumpUntil([&] { return thereClicks == before + 1; }, kWait))
        << o.Name << ": lost on the other form";
    EXPECT_FALSE(MenuActive()) << o.Name;
    CloseMenus();
    f.Form.SetFocus();
    EXPECT_TRUE(zvtest::PumpUntilShown([&] { return f.Form.Active(); }, kWait));
  }
  // A double click that closes a pop-up gives what it gives with no menu open: on a panel a click
  // and a double click, on a push button two clicks.
  struct {
    TControl* Target;
    int Clicks, DblClicks;
  } doubles[] = {{f.Panel, 1, 1}, {f.Button, 2, 0}};
  for (auto& d : doubles) {
    const int before = f.Clicks, beforeDbl = f.DblClicks;
    f.Openers()[2].Open();
    Xdo("mousemove " + At(Middle(d.Target)) + " mousedown 1 mouseup 1 mousedown 1 mouseup 1");
    EXPECT_TRUE(zvtest::PumpUntil(
        [&] { return f.Clicks == before + d.Clicks && f.DblClicks == beforeDbl + d.DblClicks; }, kWait))
        << ClassNameOf(d.Target) << ": " << f.Clicks - before << " clicks, " << f.DblClicks - beforeDbl
        << " double clicks";
  }
}

// A click on a bar item with no sub-menu while another menu is open chooses it once and ends the
// menus, as the same click does with no menu open; so does Enter on it, reached by the arrow keys.
TEST(WindowsOnScreen, ABarItemWithNoSubMenuActsOnceWhileAnotherMenuIsOpen) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TMenuForm f;
  ASSERT_TRUE(f.Show());
  auto openers = f.Openers();
  openers.push_back({"no menu", [] {}});
  for (auto& o : openers)
    for (int i = 0; i < 3; ++i) {
      const int before = f.Helps;
      o.Open();
      Xdo("mousemove " + At(BarItem(f.Help)) + " mousedown 1 mouseup 1");
      EXPECT_TRUE(zvtest::PumpUntil([&] { return f.Helps == before + 1 && !MenuActive(); }, kWait))
          << o.Name << ", try " << i << ": Help chosen " << f.Helps - before << " times, the menus "
          << (MenuActive() ? "still open" : "ended");
      CloseMenus();
    }
  const int before = f.Helps;
  Xdo("key alt+f Right Return");
  EXPECT_TRUE(zvtest::PumpUntil([&] { return f.Helps == before + 1 && !MenuActive(); }, kWait))
      << "Enter on Help reached from File's sub-menu";
  // One more click, elsewhere, and Help was still chosen once for each of its clicks.
  Xdo("mousemove " + At(Middle(f.Button)) + " mousedown 1 mouseup 1");
  EXPECT_TRUE(zvtest::PumpUntil([&] { return f.Clicks == 1; }, kWait));
  EXPECT_EQ(f.Helps, before + 1);
  CloseMenus();
}

// A modal window that opens from code while a menu is open (a prompt or an error box) ends the
// menu: its first click and its first key reach it.
TEST(WindowsOnScreen, AModalWindowThatOpensWhileAMenuIsOpenTakesTheFirstClickAndKey) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  TMenuForm f;
  ASSERT_TRUE(f.Show());
  TForm dialog(nullptr);
  dialog.SetBorderStyle(bsDialog);
  dialog.SetBounds(140, 120, 260, 120);
  dialog.SetKeyPreview(true);
  auto* ok = new TButton(&dialog);
  ok->SetParent(&dialog);
  ok->SetBounds(20, 20, 80, 30);
  int okClicks = 0;
  ok->OnClick = [&](TObject*) { ++okClicks; };
  char16_t typed = 0;
  dialog.OnKeyPress = [&](TObject*, char16_t& Key) {
    typed = Key;
    dialog.SetModalResult(mrOk);
  };
  dialog.OnShow = [&](TObject*) { PostMessage(dialog.Handle(), WM_USER + 5, 0, 0); };
  bool menuGone = false, closeFromCode = false;
  TPopupMenu dialogMenu(nullptr);
  f.Item(dialogMenu.Items(), "&Copy");
  dialog.WindowProc = [&](TMessage& M) {
    if (M.Msg != WM_USER + 5) return dialog.WndProc(M);
    // Under a window manager the window is placed and activated in its own time.
    EXPECT_TRUE(zvtest::PumpUntilShown([&] { return dialog.Active(); }, kWait));
    if (closeFromCode) {
      const TPoint at = Middle(&dialog);
      dialogMenu.Popup(at.X, at.Y);
      EXPECT_TRUE(MenuActive());
      dialog.SetModalResult(mrOk);
      return;
    }
    menuGone = zvtest::PumpUntil([] { return !MenuActive(); }, kWait);
    Xdo("mousemove " + At(Middle(ok)) + " mousedown 1 mouseup 1");
    EXPECT_TRUE(zvtest::PumpUntil([&] { return okClicks == 1; }, kWait)) << "the first click was lost";
    Xdo("key q");
    // The key ends the dialog; were it lost, this ends it so that the test goes on.
    if (!zvtest::PumpUntil([&] { return dialog.ModalResult() != mrNone; }, kWait)) dialog.SetModalResult(mrCancel);
  };
  TTimer timer(nullptr);
  timer.SetEnabled(false);
  timer.SetInterval(1);
  std::function<void()> opens;
  timer.OnTimer = [&](TObject*) {
    timer.SetEnabled(false);
    opens();
  };
  for (auto& o : f.Openers()) {
    // A dialog of the program's own.
    okClicks = 0;
    typed = 0;
    menuGone = false;
    bool shown = false;
    opens = [&] {
      shown = true;
      EXPECT_EQ(dialog.ShowModal(), mrOk) << o.Name;
    };
    o.Open();
    timer.SetEnabled(true);
    EXPECT_TRUE(zvtest::PumpUntil([&] { return shown; }));
    EXPECT_TRUE(menuGone) << o.Name << ": the menu stayed open under the dialog";
    EXPECT_EQ(typed, u'q') << o.Name << ": the first key was lost";
    CloseMenus();
    // A message box answers its first key.
    int answer = 0;
    shown = false;
    opens = [&] {
      shown = true;
      TTimer keys(nullptr);
      keys.SetInterval(10);
      uint64_t sent = 0;
      keys.OnTimer = [&](TObject*) {
        if (f.Form.Active()) return;  // not yet the message box's turn
        if (!sent) {
          sent = zvtest::RealMs();
          Xdo("key Return");
        } else if (zvtest::RealMs() - sent > zvtest::kHangMs / 6) {
          // The key was lost: this ends the box so that the test goes on.
          keys.SetEnabled(false);
          ADD_FAILURE() << "the message box did not take its first key";
          Xdo("key Escape Escape Return");
        }
      };
      answer = MessageBox(0, "Saved.", "Ombrix", MB_OK);
    };
    o.Open();
    timer.SetEnabled(true);
    EXPECT_TRUE(zvtest::PumpUntil([&] { return shown; }));
    EXPECT_EQ(answer, IDOK) << o.Name;
    EXPECT_FALSE(MenuActive()) << o.Name;
    CloseMenus();
  }
  // A dialog closed from code while its own pop-up menu is open takes the menu with it, and the
  // next click on the form acts.
  closeFromCode = true;
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_TRUE(zvtest::PumpUntil([] { return !MenuActive(); }, kWait)) << "the dialog's menu outlived it";
  const int before = f.Clicks;
  Xdo("mousemove " + At(Middle(f.Button)) + " mousedown 1 mouseup 1");
  EXPECT_TRUE(zvtest::PumpUntil([&] { return f.Clicks == before + 1; }, kWait))
      << "the click after the dialog was lost";
  CloseMenus();
}
