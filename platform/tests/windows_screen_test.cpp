#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Buttons.h"
#include "Canvas.h"
#include "Controls.h"
#include "Forms.h"
#include "WinApi.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "FileDialog.h"
#include "Menus.h"
#include "MessageBox.h"
#include "StdCtrls.h"
#include "zvtestsupport.h"

namespace {

class TPainted : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(ClientRect());
    Canvas()->Brush()->SetColor(clLime);
    Canvas()->FillRect(TRect{20, 20, 40, 40});
  }
};

}  // namespace

// Runs only on a real display: its own test entry starts it under a virtual X server.
TEST(WindowsOnScreen, APaintedControlShowsOnTheDisplay) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  // A virtual X server comes without a session bus; the bus library leaks what it allocated for
  // the failed connection, which the leak checker would blame on this test.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  Application->Initialize();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetColor(clNavy);
  form.SetBounds(40, 30, 200, 150);
  auto* c = new TPainted(&form);
  c->SetParent(&form);
  c->SetBounds(10, 10, 100, 80);
  form.Show();
  // The control's client starts at form (40, 30) + control (10, 10) + the 1-pixel border.
  auto pixel = [](Integer x, Integer y) { return CaptureScreen(TRect{x, y, x + 1, y + 1})[0] & 0xFFFFFF; };
  zvtest::PumpUntilShown([&] { return pixel(55, 45) == clRed; });
  EXPECT_EQ(pixel(55, 45), TColor(clRed));
  EXPECT_EQ(pixel(40 + 10 + 30, 30 + 10 + 30), TColor(clLime));
  EXPECT_EQ(pixel(40 + 150, 30 + 120), TColor(clNavy));
  // A repaint with another look reaches the screen too.
  c->SetBounds(10, 10, 100, 40);
  zvtest::PumpUntilShown([&] { return pixel(55, 100) == clNavy; });
  EXPECT_EQ(pixel(55, 100), TColor(clNavy));
  EXPECT_EQ(pixel(55, 70), TColor(clRed));
}

// The stand-in save dialog speaks the desktop's language: German buttons under a German
// desktop, a mirrored layout under an Arabic one, English by default. Screenshots of each land
// in the test's scratch folder.
TEST(WindowsOnScreen, TheSaveDialogFollowsTheDesktopsLanguage) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  struct Case {
    const char* Lang;
    const char* Save;
    const char* Cancel;
    bool RightToLeft;
  } cases[] = {
      {"de_DE.UTF-8", "Speichern", "Abbrechen", false},
      {"ar_EG.UTF-8", nullptr, nullptr, true},
      {"C", "Save", "Cancel", false},
  };
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(var);
  const char* tmp = std::getenv("TEST_TMPDIR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Lang);
    setenv("LANG", c.Lang, 1);
    InstallDesktopTranslation();
    EXPECT_EQ(DesktopRightToLeft(), c.RightToLeft);
    TFileDialog dlg(nullptr);
    dlg.SetKind(fdkSave);
    dlg.SetFilter("Pictures (*.png)|*.png");
    dlg.SetInitialDir("/");
    std::vector<std::string> texts;
    TRect name, ok;
    TTimer* timer = new TTimer(&dlg);
    timer->SetEnabled(false);
    timer->SetInterval(1);
    timer->OnTimer = [&](TObject*) {
      timer->SetEnabled(false);
      texts = dlg.ButtonTexts();
      name = dlg.NameBoxBounds();
      ok = dlg.OkButtonBounds();
      zvtest::PumpUntilShown([&] { return dlg.Form()->Active(); });
      const TRect r = dlg.Form()->BoundsRect();
      std::system(("import -window root -crop " + std::to_string(r.Width() + 20) + "x" +
                   std::to_string(r.Height() + 40) + "+" + std::to_string(r.Left - 10) + "+" +
                   std::to_string(r.Top - 30) + " '" + std::string(tmp && *tmp ? tmp : "/tmp/") +
                   "/savedialog_" + std::string(c.Lang).substr(0, 2) + ".png' 2>/dev/null")
                      .c_str());
      dlg.ClickCancel();
    };
    dlg.OnInitDone = [timer](TObject*) { timer->SetEnabled(true); };
    dlg.Execute();
    ASSERT_EQ(texts.size(), 4u);
    if (c.Save) {
      EXPECT_EQ(texts[1], c.Save);
      EXPECT_EQ(texts[2], c.Cancel);
    } else {
      EXPECT_NE(texts[1], "Save");  // translated, in Arabic script
    }
    // The Save button stands right of the name box, or left of it when mirrored.
    EXPECT_EQ(ok.Right <= name.Left, c.RightToLeft) << ok.Left << " " << name.Left;
  }
  unsetenv("LANG");
  InstallDesktopTranslation();
}

// Answering No to the overwrite question with the real keyboard (Escape) gives the activation
// back to the dialog: keys typed next land in its name box, and a second Escape closes it. Keys
// go through the X server (xdotool), to whichever window it gives the focus.
TEST(WindowsOnScreen, EscapeAfterNoToTheOverwriteQuestionClosesTheSaveDialog) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for real keys";
  const char* tmp = std::getenv("TEST_TMPDIR");
  const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp/") + "/overwrite-escape";
  std::system(("mkdir -p '" + folder + "' && : > '" + folder + "/existing.png'").c_str());
  TFileDialog dlg(nullptr);
  dlg.SetKind(fdkSave);
  dlg.SetOptions(ofOverwritePrompt | ofHideReadOnly);
  dlg.SetFilter("Pictures (*.png)|*.png");
  dlg.SetInitialDir(folder);
  auto key = [](const char* Keys) { std::system(("xdotool " + std::string(Keys)).c_str()); };
  // Each step waits for what the previous key did; a step that never comes is the fault shown.
  enum { kShown, kAsked, kAnswered, kTyped, kEscaped } step = kShown;
  bool asked = false, typed = false;
  uint64_t since = zvtest::RealMs();
  TTimer* timer = new TTimer(&dlg);
  timer->SetEnabled(false);
  timer->SetInterval(10);
  timer->OnTimer = [&](TObject*) {
    auto next = [&](auto Step) {
      step = Step;
      since = zvtest::RealMs();
    };
    if (step == kShown && dlg.Form()->Active()) {
      dlg.SetNameText("existing.png");
      next(kAsked);
      key("key Return");  // the name box has the focus: Return confirms, the question shows
    } else if (step == kAsked && dlg.PromptActive()) {
      asked = true;
      next(kAnswered);
      key("key Escape");  // No
    } else if (step == kAnswered && dlg.PromptText().empty() && dlg.Form()->Active()) {
      next(kTyped);
      key("type b");
    } else if (step == kTyped && dlg.NameText() == "b") {
      typed = true;
      next(kEscaped);
      key("key Escape");
    } else if (zvtest::RealMs() - since > zvtest::kHangMs / 4) {
      ADD_FAILURE() << "the dialog never reached the step after " << int(step);
      timer->SetEnabled(false);
      if (dlg.PromptActive()) dlg.AnswerPrompt(false);
      dlg.ClickCancel();
    }
  };
  dlg.OnInitDone = [timer](TObject*) { timer->SetEnabled(true); };
  EXPECT_FALSE(dlg.Execute());
  EXPECT_TRUE(asked);
  EXPECT_TRUE(typed) << "the name box did not get the keys after the question";
  EXPECT_EQ(step, kEscaped);
  std::system(("rm -rf '" + folder + "'").c_str());
}

// A message box answered and a colour dialog cancelled with the real keyboard give the
// activation back to the window that had it, so its keys keep working without a click.
TEST(WindowsOnScreen, AMessageBoxOrColourDialogClosedByKeyGivesTheActivationBack) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for real keys";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(20, 20, 240, 160);
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return form.Active(); }, zvtest::kHangMs));
  // Once the dialog has taken the activation, the key goes to it.
  TTimer timer(nullptr);
  timer.SetEnabled(false);
  timer.SetInterval(10);
  const char* key = nullptr;
  timer.OnTimer = [&](TObject*) {
    if (form.Active()) return;
    timer.SetEnabled(false);
    std::system((std::string("xdotool key ") + key).c_str());
  };
  key = "Return";
  timer.SetEnabled(true);
  EXPECT_EQ(MessageBox(0, "Saved.", "Ombrix", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_TRUE(zvtest::PumpUntil([&] { return form.Active(); }, zvtest::kHangMs / 4)) << "after the message box";
  TColorDialog colour(nullptr);
  key = "Escape";
  colour.OnShow = [&](TObject*) { timer.SetEnabled(true); };
  EXPECT_FALSE(colour.Execute());
  EXPECT_TRUE(zvtest::PumpUntil([&] { return form.Active(); }, zvtest::kHangMs / 4)) << "after the colour dialog";
}

// A form shown without activation (a floating tool window) leaves the activation and the focus
// where they were; the headless platform activates every window it shows, so this runs here.
TEST(WindowsOnScreen, FormShownWithoutActivationLeavesTheFocus) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(20, 20, 240, 160);
  auto* a = new TPainted(&form);
  a->SetParent(&form);
  a->SetBounds(0, 0, 50, 50);
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return form.Active(); }, zvtest::kHangMs));
  a->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return a->Focused(); }, zvtest::kHangMs));
  TForm tool(nullptr);
  tool.SetBorderStyle(bsNone);
  tool.SetFormStyle(fsStayOnTop);
  tool.SetShowActivated(false);
  tool.SetBounds(300, 20, 60, 30);
  tool.Show();
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return tool.Showing(); }, zvtest::kHangMs));
  for (int i = 0; i < 20; ++i) Application->ProcessMessages();
  EXPECT_TRUE(form.Active());
  EXPECT_FALSE(tool.Active());
  EXPECT_TRUE(a->Focused());
}

// A modal dialog blocks the program's other windows, but not the window that floats for it (its
// popup parent) nor its pop-up menus: they answer the real pointer as its own controls do. A
// press that shows the floating window keeps its release (the button it pressed clicks), and the
// next click goes where it is made, also when it closes a menu.
TEST(WindowsOnScreen, AModalDialogsFloatingWindowAndMenusAnswerThePointer) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  TForm dialog(nullptr);
  dialog.SetBorderStyle(bsDialog);
  dialog.SetBounds(100, 100, 300, 160);
  auto* first = new TButton(&dialog);
  first->SetParent(&dialog);
  first->SetBounds(10, 10, 80, 25);
  auto* second = new TButton(&dialog);
  second->SetParent(&dialog);
  second->SetBounds(100, 10, 80, 25);
  TForm tool(nullptr);
  tool.SetBorderStyle(bsNone);
  tool.SetFormStyle(fsStayOnTop);
  tool.SetShowActivated(false);
  tool.SetBounds(100, 320, 100, 35);
  auto* onTool = new TButton(&tool);
  onTool->SetParent(&tool);
  onTool->SetBounds(10, 5, 80, 25);
  TPopupMenu menu(nullptr);
  auto* pick = new TMenuItem(&menu);
  pick->SetCaption("Pick");
  menu.Items()->Add(pick);
  int firstClicks = 0, secondClicks = 0, toolClicks = 0, picked = 0;
  first->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) {
    tool.SetPopupParent(&dialog);
    tool.Show();
  };
  first->OnClick = [&](TObject*) { ++firstClicks; };
  second->OnClick = [&](TObject*) { ++secondClicks; };
  onTool->OnClick = [&](TObject*) { ++toolClicks; };
  pick->OnClick = [&](TObject*) { ++picked; };
  auto click = [](TPoint At, int Button) {
    return std::system(("xdotool mousemove " + std::to_string(At.X) + " " + std::to_string(At.Y) + " click " +
                        std::to_string(Button))
                           .c_str()) == 0;
  };
  bool ran = false;
  dialog.OnShow = [&](TObject*) { PostMessage(dialog.Handle(), WM_USER + 5, 0, 0); };
  dialog.WindowProc = [&](TMessage& M) {
    if (M.Msg != WM_USER + 5) return dialog.WndProc(M);
    // Under a window manager the window is placed and activated in its own time.
    ran = zvtest::PumpUntilShown([&] { return dialog.Active(); }, kWait);
    EXPECT_TRUE(click(first->ClientToScreen(TPoint{20, 12}), 1));
    EXPECT_TRUE(zvtest::PumpUntil([&] { return firstClicks == 1; }, kWait)) << "the press lost its release";
    EXPECT_TRUE(tool.Showing());
    EXPECT_TRUE(click(second->ClientToScreen(TPoint{20, 12}), 1));
    EXPECT_TRUE(zvtest::PumpUntil([&] { return secondClicks == 1; }, kWait)) << "the next click went elsewhere";
    EXPECT_TRUE(click(onTool->ClientToScreen(TPoint{20, 12}), 1));
    EXPECT_TRUE(zvtest::PumpUntil([&] { return toolClicks == 1; }, kWait)) << "the floating window was blocked";
    const TPoint at = dialog.ClientToScreen(TPoint{40, 60});
    menu.Popup(at.X, at.Y);
    TRect r;
    EXPECT_TRUE(GetMenuItemRect(pick, r));
    EXPECT_TRUE(click(TPoint{r.Left + 10, (r.Top + r.Bottom) / 2}, 1));
    EXPECT_TRUE(zvtest::PumpUntil([&] { return picked == 1; }, kWait)) << "the menu was blocked";
    // A click outside the menu onto the dialog's button closes the menu and clicks the button.
    menu.Popup(at.X, at.Y);
    EXPECT_TRUE(click(second->ClientToScreen(TPoint{20, 12}), 1));
    EXPECT_TRUE(zvtest::PumpUntil([&] { return secondClicks == 2; }, kWait)) << "the closing click was lost";
    EXPECT_FALSE(MenuActive());
    CloseMenus();
    dialog.SetModalResult(mrOk);
  };
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_TRUE(ran);
}

// However a menu is closed (Escape, Alt, a click on its bar item, a click elsewhere, the keyboard
// alone), the next click reaches what it is made on, and so does a click outside an open menu,
// which also closes it. Real pointer and keys through the X server; the pop-ups hold the pointer.
TEST(WindowsOnScreen, TheFirstClickAfterAMenuClosesReachesItsControl) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 40, 360, 220);
  auto* menu = new TMainMenu(&form);
  auto item = [&](TMenuItem* Parent, const char* Caption) {
    auto* i = new TMenuItem(&form);
    i->SetCaption(Caption);
    Parent->Add(i);
    return i;
  };
  TMenuItem* file = item(menu->Items(), "&File");
  item(file, "&Open");
  TMenuItem* more = item(file, "&More");
  item(more, "&Deep");
  TMenuItem* help = item(menu->Items(), "&Help");
  item(help, "&About");
  form.SetMenu(menu);
  TPopupMenu popup(nullptr);
  item(popup.Items(), "&Pick");
  auto* speed = new TSpeedButton(&form);  // windowless, as the tool bar's buttons
  speed->SetParent(&form);
  speed->SetBounds(20, 60, 80, 40);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(140, 60, 80, 30);
  int clicks = 0;
  speed->OnClick = [&](TObject*) { ++clicks; };
  button->OnClick = [&](TObject*) { ++clicks; };
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return form.Active(); }, kWait));
  auto xdo = [](const std::string& Args) { EXPECT_EQ(std::system(("xdotool " + Args).c_str()), 0) << Args; };
  auto at = [](TPoint P) { return std::to_string(P.X) + " " + std::to_string(P.Y); };
  auto middle = [](TControl* C) { return C->ClientToScreen(TPoint{C->Width() / 2, C->Height() / 2}); };
  auto barItem = [](TMenuItem* It) {
    TRect r;
    EXPECT_TRUE(GetMenuItemRect(It, r));
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  };
  auto open = [](std::vector<TMenuItem*> Items) {
    return [Items] { return MenuActive() && OpenMenuItems() == Items; };
  };
  auto bare = [] { return MenuActive() && OpenMenuItems().empty(); };
  auto closed = [] { return !MenuActive(); };
  // One step: real input, then what it shows.
  auto step = [&](const std::string& Args, const std::function<bool()>& Then) {
    xdo(Args);
    EXPECT_TRUE(zvtest::PumpUntil(Then, kWait)) << "after xdotool " << Args;
  };
  auto clickItem = [&](TMenuItem* It, const std::function<bool()>& Then) {
    step("mousemove " + at(barItem(It)) + " click 1", Then);
  };
  struct {
    const char* Name;
    std::function<void()> Close;  // leaves the menu closed, or open for the click to close
    TControl* Target;             // nullptr: Return on the focused button
  } cases[] = {
      {"click on File, Escape",
       [&] {
         clickItem(file, open({file}));
         step("key Escape", bare);
       },
       speed},
      {"hover along the bar, Escape",
       [&] {
         clickItem(file, open({file}));
         step("mousemove " + at(barItem(help)), open({help}));
         step("key Escape", bare);
       },
       speed},
      {"Escape twice from a sub-menu",
       [&] {
         step("key alt+f", open({file}));
         step("key m", open({file, more}));
         step("key Escape", open({file}));
         step("key Escape", bare);
       },
       button},
      {"a click outside the open menu onto a button", [&] { clickItem(file, open({file})); }, speed},
      {"a second click on File", [&] {
         clickItem(file, open({file}));
         clickItem(file, closed);
       },
       button},
      {"Alt alone", [&] { step("key alt", bare); }, speed},
      {"Alt+F, then Alt", [&] {
         step("key alt+f", open({file}));
         step("key alt", closed);
       },
       speed},
      {"a pop-up menu, Escape",
       [&] {
         popup.Popup(middle(&form).X, middle(&form).Y + 40);
         step("key Escape", closed);
       },
       speed},
      {"a click outside a pop-up menu onto a button",
       [&] { popup.Popup(middle(&form).X, middle(&form).Y + 40); }, button},
      {"the keyboard alone: Alt+F, Down, Escape, Escape, Return",
       [&] {
         button->SetFocus();
         step("key alt+f", open({file}));
         step("key Down", [&] { return SelectedMenuItem() == more; });
         step("key Escape", bare);
         step("key Escape", closed);
       },
       nullptr},
  };
  for (auto& c : cases) {
    const int before = clicks;
    c.Close();
    if (c.Target) xdo("mousemove " + at(middle(c.Target)) + " click 1");
    else xdo("key Return");
    EXPECT_TRUE(zvtest::PumpUntil([&] { return clicks == before + 1; }, kWait)) << c.Name << ": the click was lost";
    EXPECT_FALSE(MenuActive()) << c.Name;
    CloseMenus();
  }
}

