// The rich-text control on a real display (run under xvfb-run), where windows take the
// activation and the focus as the desktop gives them: the selection dragged from one control and
// released over another moves there with its format; the floating toolbar follows the focus.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include "Forms.h"
#include "Menus.h"
#include "Messages.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "richedit_accel_box.h"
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
  // Inside the selection, past the selection bar.
  InjectMouse(from, WM_LBUTTONDOWN, ssLeft, from->GutterWidth() + 4, y);
  InjectMouse(from, WM_MOUSEMOVE, ssLeft, 30, y);
  InjectMouse(from, WM_MOUSEMOVE, ssLeft, over.X, over.Y);
  InjectMouse(from, WM_LBUTTONUP, TShiftState(), over.X, over.Y);
  EXPECT_EQ(from->Text(), "keep  rest");
  EXPECT_EQ(to->Text(), "targetmoved");
}

// The toolbar goes with the control it serves: hidden with it, back when it shows and has the
// focus again, gone when another rich edit takes the focus; showing it leaves the focus in the
// control.
TEST(RichEditOnScreen, ToolbarHiddenWithTheControlAndBackWithItsFocus) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 200, 500, 200);
  auto* edit = new TZVRichEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 60, 450, 60);
  auto* other = new TZVRichEdit(&form);
  other->SetParent(&form);
  other->SetBounds(10, 140, 450, 40);
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return form.Showing(); }, kWait));
  TZVRichAutoToolbar settings;
  settings.Enabled = true;
  edit->SetAutoToolbar(settings);
  edit->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return edit->Toolbar() && edit->Toolbar()->Visible(); }, kWait));
  TZVRichToolbar* bar = edit->Toolbar();
  // The toolbar never takes the keyboard from the control.
  Application->ProcessMessages();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return edit->Focused() && form.Active(); }, kWait));
  EXPECT_FALSE(bar->Active());

  edit->SetVisible(false);
  EXPECT_FALSE(bar->Visible());
  EXPECT_FALSE(edit->Focused());
  edit->SetVisible(true);
  EXPECT_FALSE(bar->Visible());  // shown, but without the focus
  edit->SetFocus();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return bar->Visible() && edit->Focused(); }, kWait));

  other->SetFocus();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return other->Focused(); }, kWait));
  EXPECT_FALSE(bar->Visible());
  edit->SetFocus();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return bar->Visible() && edit->Focused(); }, kWait));

  // Disabled and enabled again, it gets the toolbar back with the focus.
  edit->SetEnabled(false);
  EXPECT_FALSE(bar->Visible());
  edit->SetEnabled(true);
  edit->SetFocus();
  EXPECT_TRUE(zvtest::PumpUntil([&] { return bar->Visible() && edit->Focused(); }, kWait));
}

// ---- a drag between two programs ----
//
// The same test program, started again with ZV_RICHEDIT_DROP_PEER set, is the other X client: it
// shows a rich edit at a fixed place and prints its text once a drop changed it. The drag is made
// with the real pointer (xdotool, through the X server's test extension), so the hand-off runs
// through the desktop's drag-and-drop protocol between two processes.
namespace {

constexpr Integer kPeerLeft = 460, kPeerTop = 60, kPeerWidth = 300, kPeerHeight = 100;

using zvtest::HaveXdotool;

// The peer's rich edit notes each time the other program's drag asks it (a line in a file), so
// the driver of the pointer knows the drag reached it. With Refuse it accepts while the drag
// hovers but turns the drop itself down, as a receiver may.
class TLoggingRichEdit : public TZVRichEdit {
 public:
  using TZVRichEdit::TZVRichEdit;
  std::string Log;
  bool Refuse = false;
  bool Refused = false;
  bool AcceptsDropFormats(const std::vector<std::string>& Types) const override {
    if (FILE* f = std::fopen(Log.c_str(), "a")) {
      std::fputs("over\n", f);
      std::fclose(f);
    }
    return TZVRichEdit::AcceptsDropFormats(Types);
  }
  bool DropFormats(const TDragFormats& Formats, Integer X, Integer Y) override {
    if (Refuse) {
      Refused = true;
      return false;
    }
    return TZVRichEdit::DropFormats(Formats, X, Y);
  }
};

}  // namespace

// Disabled so that it runs only as the other program, where it is asked for by name.
TEST(RichEditOnScreen, DISABLED_DropPeer) {
  if (!std::getenv("ZV_RICHEDIT_DROP_PEER") || !zvtest::OnXDisplay()) return;
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(kPeerLeft, kPeerTop, kPeerWidth, kPeerHeight);
  auto* edit = new TLoggingRichEdit(&form);
  if (const char* log = std::getenv("ZV_RICHEDIT_DROP_LOG")) edit->Log = log;
  edit->Refuse = std::getenv("ZV_RICHEDIT_DROP_REFUSE") != nullptr;
  edit->SetParent(&form);
  edit->SetBounds(0, 0, kPeerWidth, kPeerHeight);
  edit->SetText("peer");
  bool changed = false;
  edit->OnChange = [&](TObject*) { changed = true; };
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return form.Showing(); }));
  std::printf("ready\n");
  std::fflush(stdout);
  zvtest::PumpUntil([&] { return changed || edit->Refused; }, zvtest::kHangMs);
  // The formats of the dropped text come back as RTF, the text as it reads.
  std::printf("refused=%d\ntext=%s\nbold=%d\n", int(edit->Refused), edit->Text().c_str(),
              int(edit->Document().Paragraphs[0].Runs.size() > 1 &&
                  edit->Document().Paragraphs[0].Runs.back().Format.Bold));
  std::fflush(stdout);
}

namespace {

// Drags "moved" (bold) out of a rich edit holding "keep moved rest" and drops it on the peer,
// which refuses the drop when PeerRefuses. Said is what the peer printed, SourceText the
// source's text once its drag ended.
void DragToPeer(bool PeerRefuses, std::string& Said, std::string& SourceText) {
  char log[] = "/tmp/zv-richedit-drop-XXXXXX";
  const int logFd = mkstemp(log);
  ASSERT_GE(logFd, 0);
  close(logFd);
  struct TRemove {
    const char* Path;
    ~TRemove() { std::remove(Path); }
  } removeLog{log};
  // The other program, its output read through a pipe.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t peer = fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    dup2(out[1], 1);
    close(out[0]);
    setenv("ZV_RICHEDIT_DROP_PEER", "1", 1);
    setenv("ZV_RICHEDIT_DROP_LOG", log, 1);
    if (PeerRefuses) setenv("ZV_RICHEDIT_DROP_REFUSE", "1", 1);
    execl("/proc/self/exe", "peer", "--gtest_also_run_disabled_tests", "--gtest_filter=RichEditOnScreen.DISABLED_DropPeer",
          nullptr);
    _exit(127);
  }
  close(out[1]);
  // Reads what the peer says until it said Until, or it ends, or Ms passed.
  auto readPeer = [&](const char* Until, DWord Ms) {
    const uint64_t start = zvtest::RealMs();
    for (;;) {
      pollfd p{out[0], POLLIN, 0};
      Application->ProcessMessages();
      if (poll(&p, 1, 10) > 0) {
        char buf[512];
        const ssize_t n = read(out[0], buf, sizeof(buf));
        if (n <= 0) return;
        Said.append(buf, size_t(n));
      }
      if (Said.find(Until) != std::string::npos || zvtest::RealMs() - start > Ms) return;
    }
  };

  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 60, 300, 100);
  auto* from = new TZVRichEdit(&form);
  from->SetParent(&form);
  from->SetBounds(0, 0, 300, 100);
  from->SetRTFText(R"({\rtf1 \fs24 keep {\b moved} rest\par})");
  from->SetSelStart(5);
  from->SetSelLength(5);
  bool ended = false;
  from->OnEndDrag = [&](TObject*, TObject*, Integer, Integer) { ended = true; };
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return form.Showing(); }));
  readPeer("ready\n", zvtest::kHangMs);
  ASSERT_NE(Said.find("ready"), std::string::npos) << Said;

  Integer x = 0;
  const Integer y = 8;
  while (x < 300 && from->PositionAt(x, y) != 7) ++x;
  ASSERT_LT(x, 300);
  const TPoint press = from->ClientToScreen(TPoint{x, y});
  const TPoint drop{kPeerLeft + kPeerWidth - 20, kPeerTop + 10};
  // Press in the selection and leave the program: the desktop's drag starts and reaches the other
  // program. The release waits until that program looked at the drag at least three times: it
  // looks twice at the first position (entering and over) and answers it before it sees a later
  // one, so its answer is queued ahead of the release. The pointer keeps moving meanwhile, as a
  // drag sends no new position while it waits for an answer. The waits end on their condition;
  // the bound only stops a fault.
  const std::string px = std::to_string(press.X), py = std::to_string(press.Y), dy = std::to_string(drop.Y);
  const std::string a = std::to_string(drop.X - 10), b = std::to_string(drop.X);
  const std::string cmd = "xdotool mousemove " + px + " " + py + " mousedown 1 mousemove " +
                          std::to_string(press.X + 30) + " " + py + " mousemove " + a + " " + dy +
                          "\nn=0; while [ \"$(wc -l < " + log + ")\" -lt 3 ] && [ $n -lt 200 ]; do"
                          " if [ $((n % 2)) = 0 ]; then x=" + b + "; else x=" + a + "; fi;"
                          " xdotool mousemove $x " + dy + "; sleep 0.05; n=$((n + 1)); done\n"
                          "xdotool mouseup 1\n";
  // The pointer moves in another process while this one runs its events (the drag's own loop).
  const pid_t driver = fork();
  ASSERT_GE(driver, 0);
  if (driver == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  zvtest::PumpUntil([&] { return waitpid(driver, &status, WNOHANG) == driver; }, zvtest::kHangMs);
  readPeer("bold=", zvtest::kHangMs);
  close(out[0]);
  waitpid(peer, &status, 0);
  // The source hears how the drop ended once the receiver answered (bounded by its wait).
  EXPECT_TRUE(zvtest::PumpUntil([&] { return ended; }, 10000));
  SourceText = from->Text();
}

}  // namespace

// The other program fetches the data after the drop, when the source's own drag call has
// already returned: the formats must still be there then.
TEST(RichEditOnScreen, DragToAnotherProgramMovesTheTextWithItsFormat) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool to move the real pointer";
  std::string said, source;
  DragToPeer(false, said, source);
  EXPECT_NE(said.find("text=peermoved\n"), std::string::npos) << said;
  EXPECT_NE(said.find("bold=1"), std::string::npos) << said;
  EXPECT_EQ(source, "keep  rest") << "the source loses the text it moved";
}

// A receiver that accepts while the drag hovers but refuses the drop itself: the drag's call
// reports the hover's move, yet the text must stay with the source.
TEST(RichEditOnScreen, DropRefusedByAnotherProgramLeavesTheTextWithTheSource) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool to move the real pointer";
  std::string said, source;
  DragToPeer(true, said, source);
  EXPECT_NE(said.find("refused=1\ntext=peer\n"), std::string::npos) << said;
  EXPECT_EQ(source, "keep moved rest") << "the refused text is lost";
}

// ---- real clicks and keys ----
namespace {

// Runs xdotool with Args in another process while this one runs its events.
bool Xdotool(const std::string& Args) {
  // Spawned, not forked: a fork copies this (sanitized, large) process's page tables each time.
  const std::string command = "xdotool " + Args;
  char sh[] = "sh", c[] = "-c";
  char* argv[] = {sh, c, const_cast<char*>(command.c_str()), nullptr};
  pid_t driver = 0;
  if (posix_spawn(&driver, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  zvtest::PumpUntil([&] { return waitpid(driver, &status, WNOHANG) == driver; }, zvtest::kHangMs);
  Application->ProcessMessages();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A click of the real pointer at (X, Y) of C's client area.
bool ClickWithThePointer(TControl* C, Integer X, Integer Y) {
  const TPoint at = C->ClientToScreen(TPoint{X, Y});
  return Xdotool("mousemove " + std::to_string(at.X) + " " + std::to_string(at.Y) + " click 1");
}

}  // namespace

// The X server's own input (the real pointer and keyboard): a click gives the rich edit the
// keyboard from a flat edit; Delete deletes without typing the DEL character the desktop sends
// with it; Alt+K reaches the form's accelerator and types nothing.
TEST(RichEditOnScreen, RealClicksAndKeysReachItAsTheyReachAnEditControl) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool to move the real pointer";
  constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 100, 420, 230);
  auto* flat = new TEdit(&form);
  flat->SetParent(&form);
  flat->SetBounds(5, 5, 150, 21);
  auto* rich = new TZVRichEdit(&form);
  rich->SetParent(&form);
  rich->SetBounds(5, 40, 400, 120);
  auto* box = new TAccelBox(&form);
  box->SetParent(&form);
  box->SetBounds(5, 180, 60, 20);
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return form.Showing(); }, kWait));
  flat->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return flat->Focused(); }, kWait));
  rich->SetText("hello");
  ASSERT_TRUE(ClickWithThePointer(rich, 300, 10));
  ASSERT_TRUE(zvtest::PumpUntil([&] { return rich->Focused(); }, kWait));
  ASSERT_TRUE(Xdotool("type X"));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return rich->Text() == "helloX"; }, kWait)) << rich->Text();
  EXPECT_EQ(flat->Text(), "");
  ASSERT_TRUE(Xdotool("key Home Delete"));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return rich->Text() == "elloX"; }, kWait)) << rich->Text();
  ASSERT_TRUE(Xdotool("key alt+k"));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return box->Answered == 1; }, kWait));
  EXPECT_EQ(rich->Text(), "elloX");
}

// Another window of the program holding the keyboard takes the toolbar and the caret from the
// control: a modal dialog opened while the control has the focus, its edit clicked. Closed, the
// dialog gives the activation back, and with the keyboard in the control again both return. A
// click on the toolbar itself keeps both.
TEST(RichEditOnScreen, ToolbarAndCaretGoWhileAnotherWindowHasTheKeyboard) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool to move the real pointer";
  constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 100, 460, 200);
  auto* edit = new TZVRichEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 60, 440, 100);
  TZVRichAutoToolbar settings;
  settings.Enabled = true;
  edit->SetAutoToolbar(settings);
  form.Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return form.Showing(); }, kWait));
  ASSERT_TRUE(ClickWithThePointer(edit, 200, 50));
  ASSERT_TRUE(zvtest::PumpUntil([&] { return edit->Focused() && edit->Toolbar() && edit->Toolbar()->Visible(); }, kWait));
  TZVRichToolbar* bar = edit->Toolbar();
  // Whether the control shows its caret: with no text, anything but its white background.
  auto caretShown = [edit] {
    TBitmap image(edit->Width(), edit->Height(), pf24bit);
    edit->PaintTo(image.Canvas(), 0, 0);
    return zvtest::BoundsOfInk(image).Left < image.Width();
  };
  EXPECT_TRUE(caretShown());
  // A click on the toolbar acts and leaves it shown, the keyboard with the control.
  ASSERT_TRUE(ClickWithThePointer(bar->ToolBar, bar->btnBold->Left() + 10, 10));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return bar->btnBold->Down(); }, kWait));
  EXPECT_TRUE(bar->Visible());
  EXPECT_TRUE(edit->Focused());

  TForm dialog(nullptr);
  dialog.SetBorderStyle(bsDialog);
  dialog.SetBounds(180, 130, 300, 120);
  auto* name = new TEdit(&dialog);
  name->SetParent(&dialog);
  name->SetBounds(10, 10, 200, 21);
  auto* cancel = new TButton(&dialog);
  cancel->SetParent(&dialog);
  cancel->SetBounds(210, 80, 75, 25);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  bool nameFocused = false, barShown = true, caretWhileDialog = true;
  dialog.OnShow = [&](TObject*) { PostMessage(dialog.Handle(), WM_USER + 9, 0, 0); };
  dialog.WindowProc = [&](TMessage& M) {
    if (M.Msg == WM_USER + 9) {
      nameFocused = ClickWithThePointer(name, 20, 10) && zvtest::PumpUntil([&] { return name->Focused(); }, kWait);
      barShown = bar->Visible();
      caretWhileDialog = caretShown();
      Xdotool("type x");
      zvtest::PumpUntil([&] { return name->Text() == "x"; }, kWait);
      Xdotool("key Escape");
      // A dialog that the key left open is closed for it, as a failure.
      if (!zvtest::PumpUntil([&] { return dialog.ModalResult() != mrNone; }, kWait)) dialog.SetModalResult(mrAbort);
      return;
    }
    dialog.WndProc(M);
  };
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_TRUE(nameFocused);
  EXPECT_FALSE(barShown) << "the toolbar stays over another window that has the keyboard";
  EXPECT_FALSE(caretWhileDialog) << "the caret stays drawn while another window has the keyboard";
  EXPECT_EQ(name->Text(), "x");
  // Back in the form, the control has the keyboard again without a click: toolbar, caret, keys.
  ASSERT_TRUE(zvtest::PumpUntil([&] { return edit->Focused(); }, kWait));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return bar->Visible(); }, kWait));
  EXPECT_TRUE(caretShown());
  ASSERT_TRUE(Xdotool("type y"));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return edit->Text() == "y"; }, kWait)) << edit->Text();
}


// ---- a modal dialog holding the control ----
namespace {

constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang

// A dialog with a flat edit holding "abc", a push button that counts its clicks, a cancel button
// and a rich edit with its toolbar (above it, clear of the other controls).
struct TRichDialog {
  TForm Form{nullptr};
  TEdit* Name = nullptr;
  TButton* Push = nullptr;
  TButton* Cancel = nullptr;
  TZVRichEdit* Rich = nullptr;
  int PushClicks = 0;
  TRichDialog(Integer Left, Integer Top) {
    Form.SetBorderStyle(bsDialog);
    Form.SetBounds(Left, Top, 440, 260);
    Name = new TEdit(&Form);
    Name->SetParent(&Form);
    Name->SetBounds(10, 10, 150, 21);
    Name->SetText("abc");
    Push = new TButton(&Form);
    Push->SetParent(&Form);
    Push->SetBounds(10, 40, 75, 25);
    Push->OnClick = [this](TObject*) { ++PushClicks; };
    Cancel = new TButton(&Form);
    Cancel->SetParent(&Form);
    Cancel->SetBounds(340, 40, 75, 25);
    Cancel->SetCancel(true);
    Cancel->SetModalResult(mrCancel);
    Rich = new TZVRichEdit(&Form);
    Rich->SetParent(&Form);
    Rich->SetBounds(10, 110, 400, 100);
    TZVRichAutoToolbar settings;
    settings.Enabled = true;
    Rich->SetAutoToolbar(settings);
  }
  // Shows the dialog modally and runs Steps inside its own loop once it shows; a dialog that the
  // steps left open is closed with mrAbort.
  TModalResult Run(std::function<void()> Steps) {
    Form.OnShow = [this](TObject*) { PostMessage(Form.Handle(), WM_USER + 11, 0, 0); };
    Form.WindowProc = [this, Steps](TMessage& M) {
      if (M.Msg != WM_USER + 11) return Form.WndProc(M);
      // Under a window manager the window is placed and activated in its own time.
      if (zvtest::PumpUntilShown([&] { return Form.Active(); }, kWait)) Steps();
      else ADD_FAILURE() << "the dialog never became active";
      if (Form.ModalResult() == mrNone) Form.SetModalResult(mrAbort);
    };
    return Form.ShowModal();
  }
  // A click into the rich text, which shows its toolbar.
  bool ClickTheRichText(Integer X = 390) {
    return ClickWithThePointer(Rich, X, 10) &&
           zvtest::PumpUntil([&] { return Rich->Focused() && Rich->Toolbar() && Rich->Toolbar()->Visible(); }, kWait);
  }
};

// The clicks and keys of the user in a dialog whose rich edit just showed its toolbar: a click on
// the edit gives it the keyboard, a click on the button clicks it.
void ClickTheOtherControlsOnceTheToolbarShows(TRichDialog& D) {
  D.Rich->SetText("Dialog two text");
  // The edit: the click gives it the keyboard, and what is typed goes there.
  ASSERT_TRUE(D.ClickTheRichText());
  ASSERT_TRUE(ClickWithThePointer(D.Name, 145, 10));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return D.Name->Focused(); }, kWait)) << "the click on the edit was lost";
  ASSERT_TRUE(Xdotool("type q"));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return D.Name->Text() == "abcq"; }, kWait)) << D.Name->Text();
  EXPECT_EQ(D.Rich->Text(), "Dialog two text");
  EXPECT_FALSE(D.Rich->Toolbar()->Visible());

  // The button, with the toolbar shown anew.
  D.Name->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return !D.Rich->Toolbar()->Visible(); }, kWait));
  ASSERT_TRUE(D.ClickTheRichText());
  ASSERT_TRUE(ClickWithThePointer(D.Push, 30, 12));
  EXPECT_TRUE(zvtest::PumpUntil([&] { return D.PushClicks == 1; }, kWait)) << "the click on the button was lost";
  EXPECT_TRUE(D.Push->Focused());
  ASSERT_TRUE(Xdotool("type w"));
  EXPECT_EQ(D.Rich->Text(), "Dialog two text");
}

}  // namespace

// In a modal dialog, and in one opened from it, the first click after the rich edit's toolbar
// appears reaches the control it was made on.
TEST(RichEditOnScreen, InAModalDialogTheClickAfterTheToolbarShowsReachesWhatItClicks) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool to move the real pointer";
  Application->Initialize();
  TRichDialog outer(150, 100);
  bool innerRan = false;
  const TModalResult result = outer.Run([&] {
    {
      SCOPED_TRACE("a modal dialog");
      ClickTheOtherControlsOnceTheToolbarShows(outer);
    }
    TRichDialog inner(250, 200);
    inner.Run([&] {
      SCOPED_TRACE("a modal dialog opened from a modal dialog");
      innerRan = true;
      ClickTheOtherControlsOnceTheToolbarShows(inner);
      inner.Form.SetModalResult(mrOk);
    });
    // Back in the first dialog, its rich edit still answers the pointer.
    ASSERT_TRUE(outer.ClickTheRichText());
    outer.Form.SetModalResult(mrOk);
  });
  EXPECT_TRUE(innerRan);
  EXPECT_EQ(result, mrOk);
}

// In a modal dialog the toolbar's buttons act on the selection and its pop-up menu opens on a
// right-click, its items chosen with the pointer.
TEST(RichEditOnScreen, TheToolbarAnswersThePointerInAModalDialog) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool to move the real pointer";
  Application->Initialize();
  TRichDialog d(150, 100);
  d.Rich->SetText("Dialog two text");
  const TModalResult result = d.Run([&] {
    ASSERT_TRUE(d.ClickTheRichText());
    TZVRichToolbar* bar = d.Rich->Toolbar();
    ASSERT_TRUE(Xdotool("key shift+Home"));
    ASSERT_TRUE(zvtest::PumpUntil([&] { return d.Rich->SelLength() == 15; }, kWait));
    ASSERT_TRUE(ClickWithThePointer(bar->ToolBar, bar->btnBold->Left() + 10, 10));
    EXPECT_TRUE(zvtest::PumpUntil([&] { return d.Rich->SelAttributes().Bold; }, kWait)) << "Bold did nothing";
    ASSERT_TRUE(ClickWithThePointer(bar->ToolBar, bar->btnItalics->Left() + 10, 10));
    EXPECT_TRUE(zvtest::PumpUntil([&] { return d.Rich->SelAttributes().Italic; }, kWait)) << "Italic did nothing";
    EXPECT_TRUE(d.Rich->Focused());
    EXPECT_TRUE(bar->Visible());
    EXPECT_EQ(d.Rich->SelLength(), 15);

    const TPoint at = bar->ToolBar->ClientToScreen(TPoint{bar->btnUnderline->Left() + 10, 10});
    ASSERT_TRUE(Xdotool("mousemove " + std::to_string(at.X) + " " + std::to_string(at.Y) + " click 3"));
    EXPECT_TRUE(zvtest::PumpUntil([&] { return OpenMenuItems() == std::vector<TMenuItem*>{bar->popFunctions->Items()}; },
                                  kWait))
        << "no pop-up menu";
    TRect cut;
    ASSERT_TRUE(GetMenuItemRect(bar->pitCut, cut));
    ASSERT_TRUE(Xdotool("mousemove " + std::to_string(cut.Left + 10) + " " +
                        std::to_string((cut.Top + cut.Bottom) / 2) + " click 1"));
    EXPECT_TRUE(zvtest::PumpUntil([&] { return d.Rich->Text().empty(); }, kWait)) << "Cut did nothing";
    EXPECT_FALSE(MenuActive());
    EXPECT_FALSE(d.Rich->SelAttributes().Underline);
    d.Form.SetModalResult(mrOk);
  });
  EXPECT_EQ(result, mrOk);
}

// Without WantReturns only Enter without Shift is the dialog's (its default button); Shift+Enter
// starts a paragraph either way.
TEST(RichEditOnScreen, ShiftEnterStartsAParagraphInAModalDialogWithOrWithoutWantReturns) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool to move the real pointer";
  Application->Initialize();
  struct {
    bool WantReturns;
    const char* Text;  // after a, Shift+Enter, b, Enter (and Escape when it is still open)
    TModalResult Result;
  } cases[] = {
      {true, "a\r\nb\r\n", mrCancel},
      {false, "a\r\nb", mrOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.WantReturns ? "with WantReturns" : "without WantReturns");
    TRichDialog d(150, 100);
    d.Rich->SetWantReturns(c.WantReturns);
    auto* ok = new TButton(&d.Form);
    ok->SetParent(&d.Form);
    ok->SetBounds(260, 40, 75, 25);
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    const TModalResult result = d.Run([&] {
      ASSERT_TRUE(d.ClickTheRichText());
      ASSERT_TRUE(Xdotool("type a"));
      ASSERT_TRUE(Xdotool("key shift+Return"));
      ASSERT_TRUE(Xdotool("type b"));
      ASSERT_TRUE(Xdotool("key Return"));
      zvtest::PumpUntil([&] { return d.Form.ModalResult() != mrNone || d.Rich->Text() == c.Text; }, kWait);
      if (d.Form.ModalResult() == mrNone) {
        ASSERT_TRUE(Xdotool("key Escape"));
      }
    });
    EXPECT_EQ(d.Rich->Text(), c.Text);
    EXPECT_EQ(result, c.Result);
  }
}

}  // namespace zvt_richedit_screen_test
