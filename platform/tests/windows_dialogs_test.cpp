/*
 * Runs a colour dialog and a form in their modal loops and ends them by posted messages and
 * injected input. Execute and ShowModal return only once the window closes, so each test arranges
 * its input beforehand, in OnShow or as a queued message, and checks the outcome after the call.
 */
#include <gtest/gtest.h>

#include "Dialogs.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "WinApi.h"

TEST(WindowsDialogs, ColorDialogConfirmsKeepsCustomColoursAndCanBePlaced) {
  Application->Initialize();
  TColorDialog dlg(nullptr);
  dlg.SetColor(0x3366CC);
  dlg.CustomColors()->SetText("ColorA=D670DA\r\nColorB=bogus\r\n");
  TRect placed;
  // The handle exists only while the dialog is up and reads 0 after Execute, so placing and
  // measuring happen here. OK is posted, not sent, so that it is handled after this handler
  // returns.
  dlg.OnShow = [&](TObject*) {
    ASSERT_NE(dlg.Handle(), 0);
    SetWindowPos(dlg.Handle(), HWND_TOPMOST, 40, 30, 0, 0, SWP_NOSIZE);
    GetWindowRect(dlg.Handle(), placed);
    PostMessage(dlg.Handle(), WM_COMMAND, IDOK, 0);
  };
  int closed = 0;
  dlg.OnClose = [&](TObject*) { ++closed; };
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(dlg.Handle(), 0);
  EXPECT_EQ(dlg.Color(), 0x3366CC);
  EXPECT_EQ(placed.Left, 40);
  EXPECT_EQ(placed.Top, 30);
  // All sixteen slots come back; a malformed one as white.
  EXPECT_EQ(dlg.CustomColors()->Count(), 16);
  EXPECT_EQ(dlg.CustomColors()->Values("ColorA"), "D670DA");
  EXPECT_EQ(dlg.CustomColors()->Values("ColorB"), "FFFFFF");
  // P is the sixteenth letter, so this is the last slot, one the input never named.
  EXPECT_EQ(dlg.CustomColors()->Values("ColorP"), "FFFFFF");
}

TEST(WindowsDialogs, ColorDialogClosedByTheUserIsCancelled) {
  Application->Initialize();
  TColorDialog dlg(nullptr);
  dlg.SetColor(clRed);
  dlg.OnShow = [&](TObject*) { PostMessage(dlg.Handle(), WM_CLOSE, 0, 0); };
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.Color(), clRed);
}

TEST(WindowsDialogs, ButtonsEndAModalFormByClickEscapeAndEnter) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBorderStyle(bsDialog);
  TButton* ok = new TButton(&form);
  ok->SetParent(&form);
  ok->SetBounds(10, 10, 75, 25);
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  TButton* cancel = new TButton(&form);
  cancel->SetParent(&form);
  cancel->SetBounds(100, 10, 75, 25);
  cancel->SetCaption("Cancel");
  cancel->SetModalResult(mrCancel);
  cancel->SetCancel(true);
  int clicks = 0;
  cancel->OnClick = [&](TObject*) { ++clicks; };
  struct Case {
    const char* Name;
    std::function<void()> Act;
    TModalResult Want;
  } cases[] = {
      {"click", [&] {
         InjectMouse(ok, WM_LBUTTONDOWN, {}, 5, 5);
         InjectMouse(ok, WM_LBUTTONUP, {}, 5, 5);
       }, mrOk},
      {"escape anywhere", [&] { InjectKey(ok, VK_ESCAPE, {}, true, u'\x1b'); }, mrCancel},
      {"enter on a plain control", [&] { InjectKey(&form, VK_RETURN, {}, true, u'\r'); }, mrOk},
      {"space on the focused button", [&] {
         InjectKey(cancel, VK_SPACE, {}, true, u' ');
         InjectKey(cancel, VK_SPACE, {}, false);
       }, mrCancel},
  };
  for (auto& c : cases) {
    form.OnShow = [&](TObject*) { RunOnUIThread([] {}, false); };
    HWND h = form.Handle();
    // Queued before ShowModal, this waits for the modal loop to dispatch it, so the case's input
    // arrives while the form runs modally.
    PostMessage(h, WM_USER + 5, 0, 0);
    form.WindowProc = [&](TMessage& m) {
      if (m.Msg == WM_USER + 5) c.Act();
      form.WndProc(m);
    };
    EXPECT_EQ(form.ShowModal(), c.Want) << c.Name;
  }
  // Escape and space go through cancel; the click and Enter end at ok.
  EXPECT_EQ(clicks, 2);
  // The loop's handler refers to c, which is gone by now, so it is replaced before the form is
  // destroyed.
  form.WindowProc = [&](TMessage& m) { form.WndProc(m); };
}
