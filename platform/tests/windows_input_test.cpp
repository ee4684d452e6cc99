/*
 * Sends focus changes, hints, mouse clicks and wheel turns to controls on a form and checks what
 * reaches them; further tests cover image cursors, display values and the frame of a dialog. The
 * fixture builds a new borderless form and an empty log for a test, and logging controls append
 * their events to that log before passing messages to the base class. Much of this travels through
 * the message queue, so a test shows the form and pumps messages before it compares the log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Canvas.h"
#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"
#include "SysInfo.h"
#include "WinApi.h"
#include "zvtestsupport.h"

using zvtest::PumpUntil;

namespace {

class TLogged : public TCustomControl {
 public:
  explicit TLogged(TComponent* AOwner, std::vector<std::string>* Log, std::string Name)
      : TCustomControl(AOwner), FLog(Log), FName(std::move(Name)) {
    OnEnter = [this](TObject*) { FLog->push_back(FName + " enter"); };
    OnExit = [this](TObject*) { FLog->push_back(FName + " exit"); };
  }
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_VSCROLL || Message.Msg == WM_HSCROLL) {
      TWMScroll s(Message);
      FLog->push_back(FName + (Message.Msg == WM_VSCROLL ? " v" : " h") + std::to_string(s.ScrollCode));
    }
    if (Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_MOUSEWHEEL) {
      // LParam packs x in the low word and y in the high one. The cast to int16_t restores the
      // sign, since screen coordinates can be negative: 0xFFFB becomes -5, not 65531.
      const auto coordinate = [&](int Shift) { return std::to_string(int16_t((Message.LParam >> Shift) & 0xFFFF)); };
      FLog->push_back(FName + (Message.Msg == WM_LBUTTONDOWN ? " down " : " wheel ") + coordinate(0) + "," +
                      coordinate(16));
    }
    if (Message.Msg == CM_HINTSHOW) {
      auto* info = reinterpret_cast<THintInfo*>(Message.LParam);
      FLog->push_back(FName + " hint " + info->HintStr + " at " + std::to_string(info->CursorPos.X) + "," +
                      std::to_string(info->CursorPos.Y));
      // Added after the log entry and before the base class sees the message, so the log holds the
      // text as it arrived.
      info->HintStr += "!";
    }
    TCustomControl::WndProc(Message);
  }

 private:
  std::vector<std::string>* FLog;
  std::string FName;
};

struct WindowsInput : ::testing::Test {
  std::unique_ptr<TForm> Form;
  std::vector<std::string> Log;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    // The form stands away from the screen's origin, so client and screen coordinates differ and a
    // mix-up of the two shows.
    Form->SetBounds(20, 20, 240, 160);
  }
  TLogged* Add(const std::string& Name, Integer L, Integer T, Integer W, Integer H) {
    auto* c = new TLogged(Form.get(), &Log, Name);
    c->SetParent(Form.get());
    c->SetBounds(L, T, W, H);
    return c;
  }
};

TEST_F(WindowsInput, FocusMovesBetweenControlsWithEnterAndExit) {
  TLogged* a = Add("a", 0, 0, 50, 50);
  TLogged* b = Add("b", 60, 0, 50, 50);
  b->SetVisible(false);
  EXPECT_FALSE(a->CanFocus());  // the form is not shown yet
  EXPECT_THROW(a->SetFocus(), EInvalidOperation);
  Form->Show();
  // Activation and focus may arrive through messages, so the state is awaited and not read right
  // after the call.
  ASSERT_TRUE(PumpUntil([&] { return Form->Active(); }));
  a->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return a->Focused(); }));
  EXPECT_EQ(Form->ActiveControl(), a);
  EXPECT_FALSE(b->CanFocus());
  b->SetVisible(true);
  b->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return b->Focused(); }));
  EXPECT_EQ(GetFocus(), b->Handle());
  EXPECT_EQ(Log, (std::vector<std::string>{"a enter", "a exit", "b enter"}));
  // Hidden or disabled, the focused control exits and loses the keyboard; focused again, it enters.
  for (bool hide : {true, false}) {
    Log.clear();
    // The exit takes effect inside the call, with no pumping, and the focus is not handed on to a.
    if (hide) b->SetVisible(false);
    else b->SetEnabled(false);
    EXPECT_FALSE(b->Focused());
    EXPECT_EQ(Form->ActiveControl(), nullptr);
    if (hide) b->SetVisible(true);
    else b->SetEnabled(true);
    b->SetFocus();
    EXPECT_TRUE(PumpUntil([&] { return b->Focused(); }, zvtest::kHangMs));
    EXPECT_EQ(Log, (std::vector<std::string>{"b exit", "b enter"})) << hide;
  }
  // Freeing the focused control leaves the form without a dangling active control.
  delete b;
  EXPECT_EQ(Form->ActiveControl(), nullptr);
  Form->Hide();
}

TEST_F(WindowsInput, HintShowsTheShortPartAfterTheControlHadItsSay) {
  TLogged* a = Add("a", 10, 10, 80, 40);
  a->SetHint("Zoom|Zooms the image");
  a->SetShowHint(true);
  TLogged* quiet = Add("q", 100, 10, 80, 40);
  quiet->SetHint("never");
  Form->Show();
  ASSERT_TRUE(PumpUntil([&] { return Form->Active(); }));
  // The point goes in as screen coordinates and reaches the control as client ones, hence 5,6 in
  // the log.
  EXPECT_TRUE(ActivateHintAt(a->ClientToScreen(TPoint{5, 6})));
  EXPECT_EQ(Log, (std::vector<std::string>{"a hint Zoom at 5,6"}));
  EXPECT_TRUE(IsHintShowing());
  Application->CancelHint();
  Application->ActivateHint(quiet->ClientToScreen(TPoint{5, 5}));  // ShowHint is off
  EXPECT_EQ(Log.size(), 1u);
  // The application's switch overrides the control's own ShowHint. It is turned on again below
  // because Application is shared with the other tests.
  Application->SetShowHint(false);
  Application->ActivateHint(a->ClientToScreen(TPoint{5, 6}));
  EXPECT_EQ(Log.size(), 1u);
  Application->SetShowHint(true);
  Form->Hide();
}

// A bar of 1000 positions, a page of 100, standing at 500.
void ShowMidwayScrollBar(HWND Window, Integer Bar) {
  TScrollInfo si;
  // SIF_ALL marks range, page and position as given. Both ends count, so 0 to 999 is 1000
  // positions; with a page of 100 the highest position is 999 - 100 + 1 = 900, leaving 500 free to
  // move both ways.
  si.fMask = SIF_ALL;
  si.nMin = 0;
  si.nMax = 999;
  si.nPage = 100;
  si.nPos = 500;
  SetScrollInfo(Window, Bar, si, true);
}

TEST_F(WindowsInput, ScrollBarClicksPostScrollMessagesAndLeaveThePositionToTheWindow) {
  TLogged* a = Add("a", 0, 0, 120, 120);
  HWND h = a->Handle();
  ShowMidwayScrollBar(h, SB_VERT);
  Form->Show();
  Application->ProcessMessages();
  // The bar lies just right of the client area; its lower end holds the down arrow.
  Integer x = a->ClientWidth() + GetSystemMetrics(SM_CXVSCROLL) / 2;
  Integer y = a->ClientHeight() - 4;
  // Coordinates count from the client area even here, where x lies beyond its right edge. The
  // press yields the line-down message, the release the end-scroll one.
  InjectMouse(a, WM_LBUTTONDOWN, {}, x, y);
  InjectMouse(a, WM_LBUTTONUP, {}, x, y);
  ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 2; }));
  EXPECT_EQ(Log[0], "a v" + std::to_string(SB_LINEDOWN));
  EXPECT_EQ(Log[1], "a v" + std::to_string(SB_ENDSCROLL));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 500);  // the window moves it, not the bar
  Form->Hide();
}

// Input at a window's last client pixel, right above and left of its scroll bars, is the
// window's own: a press there is no click on a bar, and a wheel turned there names that pixel.
TEST_F(WindowsInput, InputAtTheLastClientPixelIsTheWindowsOwn) {
  TLogged* a = Add("a", 0, 0, 120, 120);
  for (Integer bar : {SB_VERT, SB_HORZ}) ShowMidwayScrollBar(a->Handle(), bar);
  Form->Show();
  Application->ProcessMessages();
  ASSERT_LT(a->ClientWidth(), 120);
  ASSERT_LT(a->ClientHeight(), 120);
  const auto at = [](TPoint P) { return std::to_string(P.X) + "," + std::to_string(P.Y); };
  // One point on the last row, one in the last column: a client area 100 wide ends at x = 99, as
  // pixels count from 0.
  for (const TPoint p :
       {TPoint{a->ClientWidth() / 2, a->ClientHeight() - 1}, TPoint{a->ClientWidth() - 1, a->ClientHeight() / 2}}) {
    Log.clear();
    InjectMouse(a, WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
    InjectMouse(a, WM_LBUTTONUP, {}, p.X, p.Y);
    InjectMouseWheel(a, -WHEEL_DELTA, {}, p.X, p.Y);
    Application->ProcessMessages();
    // A press carries client coordinates, a wheel message screen ones. Comparing the whole log
    // also rules out a stray scroll message, which the pumping just before would have delivered.
    EXPECT_EQ(Log, (std::vector<std::string>{"a down " + at(p), "a wheel " + at(a->ClientToScreen(p))}));
  }
  Form->Hide();
}

TEST_F(WindowsInput, CursorsFromImagesJoinTheScreensTable) {
  TBitmap img(16, 16, pf32bit);
  img.Canvas()->Brush()->SetColor(clRed);
  img.Canvas()->FillRect(TRect{0, 0, 16, 16});
  HCURSOR c = CreateCursorFromBitmap(&img, 8, 8);
  ASSERT_NE(c, 0);
  Screen->SetCursors(1790, c);
  EXPECT_EQ(Screen->Cursors(1790), c);
  EXPECT_NE(Screen->Cursors(crHandPoint), 0);
  EXPECT_NE(Screen->Cursors(crHandPoint), c);
  TLogged* a = Add("a", 0, 0, 20, 20);
  a->SetCursor(1790);
  EXPECT_EQ(a->Cursor(), 1790);
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(Screen->Cursor(), crHourGlass);
  Screen->SetCursor(crDefault);
  Screen->SetCursors(1790, 0);  // frees the image cursor
  // A number without a cursor falls back to the arrow.
  EXPECT_EQ(Screen->Cursors(1790), Screen->Cursors(crArrow));
}

TEST_F(WindowsInput, ScreenAndSystemValuesComeFromTheDisplay) {
  EXPECT_GT(Screen->Width(), 0);
  EXPECT_GT(Screen->Height(), 0);
  EXPECT_GE(Screen->MonitorCount(), 1);
  EXPECT_TRUE(Screen->Monitors(0).Primary);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), Screen->Width());
  EXPECT_GT(Screen->PixelsPerInch(), 0);
  // The machine queries now answer with the display's values.
  TSysScreenInfo info = SysScreenInfo();
  EXPECT_EQ(info.DpiY, Screen->PixelsPerInch());
  EXPECT_EQ(info.BitsPerPixel, GetScreenBitsPerPixel());
  EXPECT_EQ(SysMetric(smHScrollHeight), GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_EQ(SysMetric(smEdgeWidth), GetSystemMetrics(SM_CXEDGE));
}

TEST_F(WindowsInput, FormBoundsIncludeTheDesktopFrame) {
  TForm dlg(nullptr);
  dlg.SetBorderStyle(bsDialog);
  dlg.SetBounds(0, 0, 520, 199);
  Integer frame = GetSystemMetrics(SM_CXDLGFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
  // The frame counts on both sides, the caption only in the height. With a frame of 3 and a
  // caption of 20 the client area is 514 by 173.
  EXPECT_EQ(dlg.ClientWidth(), 520 - 2 * frame);
  EXPECT_EQ(dlg.ClientHeight(), 199 - 2 * frame - caption);
  // The size worked out before the window existed must still hold once it does.
  dlg.HandleNeeded();
  EXPECT_EQ(dlg.ClientWidth(), 520 - 2 * frame);
  dlg.SetClientWidth(300);
  EXPECT_EQ(dlg.Width(), 300 + 2 * frame);
  EXPECT_TRUE(GetWindowLong(dlg.Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
}

}  // namespace
