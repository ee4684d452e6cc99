/*
 * Checks how child controls on a form paint, size themselves, scroll, take input and manage their
 * windows, using controls that draw known colours and log what reaches them. Each test starts with
 * a fresh borderless form that has a window but is not shown, puts probes on it, drives them
 * through injected input, posted messages or direct calls, then compares logs, counters, bounds or
 * pixels. Pixels are read by painting a window into a bitmap, so most tests need no visible
 * window. Posted messages are handled only when a test pumps the queue or runs a modal loop.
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
#include "WinApi.h"
#include "zvtestsupport.h"

using zvtest::PumpUntil;

namespace {

// A window that fills itself with one colour and draws a frame, and records what reaches it.
class TProbe : public TCustomControl {
 public:
  explicit TProbe(TComponent* AOwner) : TCustomControl(AOwner) {}
  TColor Fill = clRed;
  int Paints = 0;
  std::vector<std::string> Log;
  // The styles take effect only in CreateParams, so the window has to be recreated. A handle read
  // before this call is stale afterwards. Passing 0, 0 adds nothing to the styles the base class
  // asks for.
  void SetBorder(DWord Style, DWord ExStyle) {
    FStyle = Style;
    FExStyle = ExStyle;
    RecreateWnd();
  }

  // Logs first and then lets the base class handle the message, so an entry made here comes before
  // those made by the handlers the message leads to.
  void WndProc(TMessage& Message) override {
    switch (Message.Msg) {
      case WM_HSCROLL:
      case WM_VSCROLL:
        Log.push_back("scroll " + std::to_string(TWMScroll(Message).ScrollCode));
        break;
      case ZVM_IOUPDATE:
        // Notes the thread that runs the handler, which shows whether a message posted by a worker
        // was handed over to the UI thread.
        Log.push_back("private " + std::to_string(Message.WParam) + (IsUIThread() ? " ui" : " worker"));
        break;
      case CM_MOUSEENTER: Log.push_back("enter"); break;
      case CM_MOUSELEAVE: Log.push_back("leave"); break;
      default: break;
    }
    TCustomControl::WndProc(Message);
  }

 protected:
  void CreateParams(TCreateParams& Params) override {
    TCustomControl::CreateParams(Params);
    // The bits are added to what the base class set, so this must follow its CreateParams. It can
    // add a border but cannot take one away.
    Params.Style |= FStyle;
    Params.ExStyle |= FExStyle;
  }
  void Paint() override {
    ++Paints;
    Canvas()->Brush()->SetColor(Fill);
    Canvas()->FillRect(ClientRect());
    // The blue line lies on row 0 of the client area, so finding it at window row 1 proves that a
    // one pixel border was left out of the client area.
    Canvas()->Pen()->SetColor(clBlue);
    Canvas()->MoveTo(0, 0);
    Canvas()->LineTo(ClientWidth(), 0);
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override {
    // Button is logged as a number, 0 for left and 1 for right, so a left press at 7,9 with Shift
    // held gives "down 0 7,9 shift".
    Log.push_back("down " + std::to_string(Button) + " " + std::to_string(X) + "," + std::to_string(Y) +
                  ((Shift & ssDouble) ? " double" : "") + ((Shift & ssShift) ? " shift" : ""));
    TCustomControl::MouseDown(Button, Shift, X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override {
    Log.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
    TCustomControl::MouseUp(Button, Shift, X, Y);
  }
  void Click() override {
    Log.push_back("click");
    TCustomControl::Click();
  }
  void KeyDown(Word& Key, TShiftState Shift) override {
    // The key is logged by its code, so 'A' with Ctrl gives "keydown 65 ctrl". The entry is
    // written before the base class can change Key.
    Log.push_back("keydown " + std::to_string(Key) + ((Shift & ssCtrl) ? " ctrl" : ""));
    TCustomControl::KeyDown(Key, Shift);
  }
  void KeyPress(char16_t& Key) override {
    // Narrowing to char is enough for the plain ASCII characters that the tests inject.
    Log.push_back(std::string("char ") + char(Key));
    TCustomControl::KeyPress(Key);
  }

 private:
  DWord FStyle = 0, FExStyle = 0;
};

// A control without a window of its own: it draws and gets the mouse through its parent's window.
// Its mouse handlers log positions relative to its own corner and do not call the base class, so
// the log holds just what was delivered.
class TSpot : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  std::vector<std::string> Log;
  void WndProc(TMessage& Message) override {
    if (Message.Msg == CM_MOUSEENTER) Log.push_back("enter");
    if (Message.Msg == CM_MOUSELEAVE) Log.push_back("leave");
    TGraphicControl::WndProc(Message);
  }

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clLime);
    // The canvas starts at the control's own corner, so the fill begins at 0,0 wherever the
    // control lies in its parent.
    Canvas()->FillRect(TRect{0, 0, Width(), Height()});
  }
  void MouseDown(TMouseButton, TShiftState, Integer X, Integer Y) override {
    Log.push_back("down " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseMove(TShiftState, Integer X, Integer Y) override {
    Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseUp(TMouseButton, TShiftState, Integer X, Integer Y) override {
    Log.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
  }
};

// Having no border, the form gives its children the full 200 by 150 as client area, which the
// expected bounds rely on. The form is a fixture member and so outlives the locals of a test body:
// handlers left on its controls may still run after those locals are gone.
struct WindowsControls : ::testing::Test {
  std::unique_ptr<TForm> Form;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(10, 10, 200, 150);
    Form->HandleNeeded();
  }
  // What the window shows, through its own surface.
  static TColor PixelOf(TWinControl* W, Integer X, Integer Y) {
    // The bitmap has the size of the whole window, so X and Y count from the window's corner,
    // border included. A client point in a window with a one pixel border is at X + 1, Y + 1.
    TBitmap b(W->Width(), W->Height(), pf32bit);
    W->PaintTo(b.Canvas(), 0, 0);
    // The mask drops the top byte of the 32-bit pixel, leaving the three colour bytes to compare.
    return b.Canvas()->Pixels(X, Y) & 0xFFFFFF;
  }
};

// A window gets its surface when it is first painted: one sized again and again while hidden
// paints nothing until asked, then shows its last size whole.
TEST_F(WindowsControls, HiddenWindowResizedManyTimesPaintsOnlyWhenAskedAtItsLastSize) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  for (Integer w : {30, 170, 60, 120}) p->SetBounds(5, 5, w, w / 2);
  EXPECT_EQ(p->Paints, 0);
  // The last size is 120 by 60, so 119,59 is its bottom right pixel. A surface left at an earlier
  // size would not show red there.
  EXPECT_EQ(PixelOf(p, 119, 59), TColor(clRed));
  EXPECT_EQ(PixelOf(p, 60, 30), TColor(clRed));
  // Both reads went through PaintTo, yet Paint ran once: the second read used the surface already
  // painted.
  EXPECT_EQ(p->Paints, 1);
}

TEST_F(WindowsControls, ClientAreaFollowsBorderEdgeAndScrollBars) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  p->SetBounds(5, 6, 100, 80);
  EXPECT_EQ(p->ClientWidth(), 100);
  struct Case {
    DWord Style, ExStyle;
    Integer Inset;
  } cases[] = {{WS_BORDER, 0, 1}, {0, WS_EX_CLIENTEDGE, 2}, {WS_BORDER, WS_EX_CLIENTEDGE, 3}, {0, WS_EX_STATICEDGE, 1}};
  for (const Case& c : cases) {
    p->SetBorder(c.Style, c.ExStyle);
    // The inset counts on both sides. With WS_BORDER and WS_EX_CLIENTEDGE together it is 1 + 2 =
    // 3, so the client width is 94, the height 74, and the client area starts at 5 + 3 = 8 in the
    // form.
    EXPECT_EQ(p->ClientWidth(), 100 - 2 * c.Inset) << c.Style << " " << c.ExStyle;
    EXPECT_EQ(p->ClientHeight(), 80 - 2 * c.Inset);
    EXPECT_EQ(p->ClientOrigin().X - Form->ClientOrigin().X, 5 + c.Inset);
  }
  p->SetBorder(0, 0);
  // Taken after SetBorder, which replaced the window and its handle.
  HWND h = p->Handle();
  ShowScrollBar(h, SB_VERT, true);
  EXPECT_EQ(p->ClientWidth(), 100 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_TRUE(GetWindowLong(h, GWL_STYLE) & WS_VSCROLL);
  ShowScrollBar(h, SB_BOTH, false);
  EXPECT_EQ(p->ClientWidth(), 100);
}

TEST_F(WindowsControls, ScrollInfoKeepsThePlatformRangesAndShowsTheBarWhenNeeded) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  p->SetBounds(0, 0, 100, 100);
  HWND h = p->Handle();
  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 65535;
  si.nPage = 1000;
  si.nPos = 70000;  // clamped to nMax - nPage + 1
  // The call returns the position really set: 65535 - 1000 + 1 = 64536. The maximum of 65535 also
  // shows that the range is not cut to signed 16 bits.
  EXPECT_EQ(SetScrollInfo(h, SB_HORZ, si, true), 64536);
  EXPECT_TRUE(IsScrollBarVisible(h, SB_HORZ));
  EXPECT_EQ(p->ClientHeight(), 100 - GetSystemMetrics(SM_CYHSCROLL));
  TScrollInfo got;
  got.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(h, SB_HORZ, got));
  EXPECT_EQ(got.nMax, 65535);
  EXPECT_EQ(got.nPage, 1000u);
  EXPECT_EQ(got.nPos, 64536);
  // SetScrollPos returns the previous position, while the new one is raised from -5 to nMin, 0.
  EXPECT_EQ(SetScrollPos(h, SB_HORZ, -5, true), 64536);
  EXPECT_EQ(GetScrollPos(h, SB_HORZ), 0);
  // A page that covers the range hides the bar, unless asked to disable it instead.
  si.fMask = SIF_RANGE | SIF_PAGE;
  // The range 0..99 holds 100 units, just what a page of 100 covers. SIF_POS is no longer in the
  // mask, so the 70000 still in nPos is ignored.
  si.nMax = 99;
  si.nPage = 100;
  SetScrollInfo(h, SB_HORZ, si, true);
  EXPECT_FALSE(IsScrollBarVisible(h, SB_HORZ));
  si.fMask |= SIF_DISABLENOSCROLL;
  SetScrollInfo(h, SB_HORZ, si, true);
  EXPECT_TRUE(IsScrollBarVisible(h, SB_HORZ));
}

TEST_F(WindowsControls, ControlPaintsThroughItsCanvasAndWindowlessChildrenOnTop) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  p->SetBounds(10, 10, 60, 40);
  p->SetBorder(WS_BORDER, 0);
  TSpot* s = new TSpot(Form.get());
  s->SetParent(p);
  s->SetBounds(20, 10, 10, 10);
  p->Repaint();
  EXPECT_GE(p->Paints, 1);
  EXPECT_EQ(PixelOf(p, 5, 5), TColor(clRed));
  EXPECT_EQ(PixelOf(p, 1, 1), TColor(clBlue));          // top line of the client area
  EXPECT_EQ(PixelOf(p, 0, 20), ColorToRGB(clWindowFrame));  // the border
  // The child covers 20..29 by 10..19 of the client area, so 25,15 is inside it. The added 1 is
  // the border.
  EXPECT_EQ(PixelOf(p, 1 + 25, 1 + 15), TColor(clLime));   // the windowless child
  // Invalidate + Update repaints with the new colour at once.
  p->Fill = clYellow;
  // Earlier steps may have painted more than once, so the check counts from here and not from
  // zero.
  int before = p->Paints;
  p->Invalidate();
  p->Update();
  EXPECT_EQ(p->Paints, before + 1);
  EXPECT_EQ(PixelOf(p, 5, 5), TColor(clYellow));
  // The form paints the child window in place.
  TBitmap b(Form->Width(), Form->Height(), pf32bit);
  Form->PaintTo(b.Canvas(), 0, 0);
  // The probe starts at 10,10 in the form, so 15,15 is its point 5,5. The point 100,100 lies
  // beyond the probe and shows the form's own colour.
  EXPECT_EQ(b.Canvas()->Pixels(15, 15) & 0xFFFFFF, TColor(clYellow));
  EXPECT_EQ(b.Canvas()->Pixels(100, 100) & 0xFFFFFF, ColorToRGB(clBtnFace));
}

TEST_F(WindowsControls, MouseReachesTheControlAndWindowlessChildrenInTheirCoordinates) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  p->SetBounds(10, 10, 100, 100);
  p->SetBorder(0, WS_EX_CLIENTEDGE);
  TSpot* s = new TSpot(Form.get());
  s->SetParent(p);
  s->SetBounds(50, 50, 20, 20);
  Form->Show();
  // Positions are relative to the client area: the two pixel edge does not shift 7,9 in the log.
  InjectMouse(p, WM_LBUTTONDOWN, ssShift, 7, 9);
  InjectMouse(p, WM_LBUTTONUP, {}, 8, 9);
  InjectMouse(p, WM_LBUTTONDBLCLK, {}, 8, 9);
  InjectMouse(p, WM_LBUTTONUP, {}, 8, 9);
  InjectMouse(p, WM_RBUTTONDOWN, {}, 200, 9);  // outside the client: no click
  // As in the class library, OnClick comes before OnMouseUp, and a double click gives no click.
  std::vector<std::string> want = {"down 0 7,9 shift", "click", "up 8,9", "down 0 8,9 double", "up 8,9",
                                   "down 1 200,9"};
  EXPECT_EQ(p->Log, want);
  // The windowless child gets press, move and release relative to itself, keeping the mouse
  // captured until the release even outside its bounds (where the mouse has left it).
  InjectMouse(p, WM_MOUSEMOVE, {}, 55, 56);
  InjectMouse(p, WM_LBUTTONDOWN, {}, 55, 56);
  // The parent's window receives the messages, but the capture belongs to the windowless child, so
  // later moves go there.
  EXPECT_EQ(GetCaptureControl(), s);
  // Relative to the child at 50,50 this is 40,45, outside its 20 by 20. It logs "leave" first and
  // then still gets the move.
  InjectMouse(p, WM_MOUSEMOVE, ssLeft, 90, 95);
  InjectMouse(p, WM_LBUTTONUP, {}, 90, 95);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  std::vector<std::string> spot = {"enter", "move 5,6", "down 5,6", "leave", "move 40,45", "up 40,45"};
  EXPECT_EQ(s->Log, spot);
  InjectMouse(p, WM_MOUSEMOVE, {}, 52, 52);
  EXPECT_EQ(s->Log.back(), "move 2,2");
  InjectMouse(p, WM_MOUSEMOVE, {}, 2, 2);
  EXPECT_EQ(s->Log.back(), "leave");
  Form->Hide();
}

TEST_F(WindowsControls, WheelNotchesBecomeUpAndDownCallsAndUnhandledWheelGoesToTheParent) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  p->SetBounds(0, 0, 50, 50);
  int up = 0, down = 0, parentWheel = 0;
  p->OnMouseWheelUp = [&](TObject*, TShiftState, TPoint, bool& h) {
    ++up;
    h = true;
  };
  p->OnMouseWheelDown = [&](TObject*, TShiftState, TPoint, bool& h) {
    ++down;
    h = true;
  };
  Form->OnMouseWheel = [&](TObject*, TShiftState, Integer, TPoint, bool& h) {
    ++parentWheel;
    h = true;
  };
  InjectMouseWheel(p, 60, {}, 5, 5);  // half a notch: waits
  EXPECT_EQ(up, 0);
  // No up call was made for the half notch, so the wheel counts as unhandled and the form's
  // handler gets it.
  EXPECT_EQ(parentWheel, 1);
  InjectMouseWheel(p, 60, {}, 5, 5);
  // The two halves add up to 60 + 60 = 120, one full notch. The -240 that follows is two notches
  // and gives two down calls.
  EXPECT_EQ(up, 1);
  InjectMouseWheel(p, -240, {}, 5, 5);
  EXPECT_EQ(down, 2);
}

TEST_F(WindowsControls, KeysReachTheControlAndEscapeBecomesADialogKey) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  p->SetBounds(0, 0, 50, 50);
  LRESULT dialogKeys = 0;
  Form->OnKeyDown = [&](TObject*, Word& Key, TShiftState) {
    if (Key == 'Q') Key = 0;  // swallowed by the form's preview: no character follows
  };
  // With key preview on, the form's OnKeyDown runs before the control's, so a key set to 0 there
  // leaves no entry in the probe's log.
  Form->SetKeyPreview(true);
  InjectKey(p, 'A', ssCtrl, true);
  InjectKey(p, 'B', {}, true, u'b');
  InjectKey(p, 'Q', {}, true, u'q');
  EXPECT_EQ(p->Log, (std::vector<std::string>{"keydown 65 ctrl", "keydown 66", "char b"}));
  // Escape is not wanted by the control, so the form is asked to handle it as a dialog key.
  TProbe* sink = new TProbe(Form.get());
  sink->SetParent(Form.get());
  // The key goes to p, but this sibling answers, so the dialog key is offered to the form's other
  // controls too. The pointer is captured by value because the handler can outlive this test body.
  sink->WindowProc = [&, sink](TMessage& m) {
    if (m.Msg == CM_DIALOGKEY && m.WParam == VK_ESCAPE) {
      ++dialogKeys;
      m.Result = 1;
      return;
    }
    // Calls WndProc directly, since going through WindowProc would enter this handler again
    // without end.
    sink->WndProc(m);
  };
  InjectKey(p, VK_ESCAPE, {}, true, u'\x1b');
  EXPECT_EQ(dialogKeys, 1);
}

TEST_F(WindowsControls, MessagePostedFromAWorkerReachesTheControl) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  // Asking for the handle creates the window here, on the UI thread, before the worker uses it.
  HWND h = p->Handle();
  std::thread worker([h] { PostMessage(h, ZVM_IOUPDATE, 42, 0); });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return !p->Log.empty(); }));
  EXPECT_EQ(p->Log.back(), "private 42 ui");
}

TEST_F(WindowsControls, AlignAndAnchorsPlaceChildrenAsTheParentResizes) {
  auto add = [&](TAlign a, Integer w, Integer h) {
    TProbe* c = new TProbe(Form.get());
    c->SetBounds(0, 0, w, h);
    c->SetAlign(a);
    // The parent is set last, so the control joins the layout with its size and alignment already
    // known.
    c->SetParent(Form.get());
    return c;
  };
  TProbe* top = add(alTop, 10, 20);
  TProbe* bottom = add(alBottom, 10, 30);
  TProbe* left = add(alLeft, 40, 10);
  TProbe* client = add(alClient, 1, 1);
  // Top and bottom take the full width first, left takes 40 of the height between them, 20 to 120,
  // and client gets what remains.
  EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 200, 20));
  EXPECT_EQ(bottom->BoundsRect(), Rect(0, 120, 200, 150));
  EXPECT_EQ(left->BoundsRect(), Rect(0, 20, 40, 120));
  EXPECT_EQ(client->BoundsRect(), Rect(40, 20, 200, 120));
  TProbe* centred = new TProbe(Form.get());
  centred->SetParent(Form.get());
  centred->SetBounds(0, 0, 20, 10);
  centred->SetAnchors(akTop);  // neither left nor right: stays horizontally centred
  centred->SetBounds(90, 5, 20, 10);
  TProbe* right = new TProbe(Form.get());
  right->SetParent(Form.get());
  right->SetBounds(170, 5, 20, 10);
  right->SetAnchors(akTop | akRight);
  int resized = 0;
  client->OnResize = [&](TObject*) { ++resized; };
  // The width grows by 100. The centred control keeps its middle at half the width, 150 - 10 =
  // 140, and the right one keeps its margin of 10, so 300 - 10 - 20 = 270.
  Form->SetBounds(10, 10, 300, 150);
  EXPECT_EQ(client->BoundsRect(), Rect(40, 20, 300, 120));
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(centred->Left(), 140);
  EXPECT_EQ(right->Left(), 270);
}

TEST_F(WindowsControls, ParentColourAndFontFlowToChildrenUntilSetOwn) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  EXPECT_EQ(p->Color(), Form->Color());
  Form->SetColor(clTeal);
  EXPECT_EQ(p->Color(), clTeal);
  // A colour of its own ends the following, so the form's next change no longer reaches the
  // control.
  p->SetColor(clMaroon);
  Form->SetColor(clNavy);
  EXPECT_EQ(p->Color(), clMaroon);
  Form->Font()->SetName("Arial");
  EXPECT_EQ(p->Font()->Name(), "Arial");
  EXPECT_TRUE(p->ParentFont());
}

TEST_F(WindowsControls, DestroyingAParentFreesChildrenAndTheirHandles) {
  // Neither control has an owner, so freeing the child is left to its parent.
  auto* panel = new TProbe(nullptr);
  panel->SetParent(Form.get());
  auto* child = new TProbe(nullptr);
  child->SetParent(panel);
  HWND h = child->Handle();
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(FindControl(h), child);
  delete panel;  // frees the child too
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(Form->ControlCount(), 0);
}

TEST_F(WindowsControls, ModalFormRunsUntilModalResultIsSet) {
  TForm dlg(nullptr);
  dlg.SetBorderStyle(bsDialog);
  int shown = 0;
  dlg.OnShow = [&](TObject*) {
    ++shown;
    // Posted and not handled at once, so the result is set only when the modal loop takes the
    // message from the queue.
    PostMessage(dlg.Handle(), WM_USER + 1, 0, 0);
  };
  dlg.WindowProc = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) dlg.SetModalResult(mrOk);
    dlg.WndProc(m);
  };
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(dlg.Visible());
  // Closing a modal form cancels it.
  dlg.OnShow = [&](TObject*) { PostMessage(dlg.Handle(), WM_CLOSE, 0, 0); };
  // The same form runs a second time, and the mrOk of the first run does not carry over.
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
}

TEST_F(WindowsControls, RedrawWindowRepaintsClientAndFrameOnRequest) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  p->SetBounds(0, 0, 40, 30);
  p->SetBorder(WS_BORDER, 0);
  int ncPaints = 0;
  TColor frame = clFuchsia;
  p->WindowProc = [&, p](TMessage& m) {
    // The platform draws its border first. In the other order it would cover the frame drawn here.
    p->WndProc(m);
    if (m.Msg == WM_NCPAINT) {
      // A frame of its own over the platform's border, through the window's canvas.
      ++ncPaints;
      p->WindowCanvas()->Brush()->SetColor(frame);
      p->WindowCanvas()->FrameRect(TRect{0, 0, p->Width(), p->Height()});
    }
  };
  p->Repaint();
  EXPECT_EQ(PixelOf(p, 0, 10), TColor(clFuchsia));
  int paints = p->Paints, nc = ncPaints;
  // Without RDW_FRAME only the client area is repainted, and the frame count stays as it was.
  RedrawWindow(p->Handle(), nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(p->Paints, paints + 1);
  EXPECT_EQ(ncPaints, nc);
  // The handler holds frame by reference, so the new colour shows at the next frame paint.
  frame = clAqua;
  RedrawWindow(p->Handle(), nullptr, RDW_FRAME | RDW_UPDATENOW);
  EXPECT_EQ(ncPaints, nc + 1);
  EXPECT_EQ(PixelOf(p, 0, 10), TColor(clAqua));
  // The form and this control outlive ncPaints and frame, so the handler that refers to them is
  // replaced before the test body ends.
  p->WindowProc = [p](TMessage& m) { p->WndProc(m); };
}

TEST_F(WindowsControls, RecreatingAWindowRecreatesItsChildWindowsInPlace) {
  TProbe* panel = new TProbe(Form.get());
  panel->SetParent(Form.get());
  panel->SetBounds(0, 0, 100, 100);
  panel->Fill = clSilver;
  TProbe* child = new TProbe(Form.get());
  child->SetParent(panel);
  child->SetBounds(10, 10, 30, 30);
  HWND before = child->Handle();
  panel->SetBorder(WS_BORDER, 0);  // recreates the panel
  EXPECT_FALSE(IsWindow(before));
  // Asked before any call that might create a handle on demand, so it shows that recreating the
  // panel also brought back the child's window.
  ASSERT_TRUE(child->HandleAllocated());
  EXPECT_EQ(GetParent(child->HandleValue()), panel->HandleValue());
  EXPECT_EQ(PixelOf(panel, 1 + 15, 1 + 15), TColor(clRed));    // the child, inside the new border
  EXPECT_EQ(PixelOf(panel, 1 + 60, 1 + 60), TColor(clSilver));
}

TEST_F(WindowsControls, MessagesPostedToAFreedControlAreDropped) {
  TProbe* p = new TProbe(Form.get());
  p->SetParent(Form.get());
  HWND h = p->Handle();
  std::thread worker([h] { PostMessage(h, ZVM_IOUPDATE, 1, 0); });
  worker.join();
  // Nothing has pumped the queue since the post, so the message is still waiting when its target
  // is freed. The handle was copied beforehand, as p cannot be asked any more.
  delete p;
  Application->ProcessMessages();  // must not reach the freed control
  EXPECT_FALSE(PostMessage(h, ZVM_IOUPDATE, 2, 0));
}

TEST_F(WindowsControls, ARecreatedWindowKeepsItsPlaceInTheStacking) {
  TProbe* below = new TProbe(Form.get());
  below->SetParent(Form.get());
  below->SetBounds(0, 0, 50, 50);
  TProbe* above = new TProbe(Form.get());
  above->SetParent(Form.get());
  above->SetBounds(25, 25, 50, 50);
  above->Fill = clGreen;
  below->SetBorder(WS_BORDER, 0);  // recreated, must stay under its later sibling
  Form->Show();
  Application->ProcessMessages();
  // The probes overlap from 25 to 49 both ways, so 40,40 lies in both and the stacking order
  // decides which is found. WindowFromPoint takes screen coordinates and passes over hidden
  // windows, so the form is shown first.
  TPoint overlap = Form->ClientToScreen(TPoint{40, 40});
  EXPECT_EQ(WindowFromPoint(overlap), above->Handle());
  below->BringToFront();
  EXPECT_EQ(WindowFromPoint(overlap), below->Handle());
  Form->Hide();
}

TEST_F(WindowsControls, ConstraintsHoldTheSizeOfControlsAndWindows) {
  TProbe* c = new TProbe(Form.get());
  c->SetParent(Form.get());
  c->SetBounds(0, 0, 50, 50);
  // The values are minimum width and height, then maximum width and height, where 0 means no
  // limit.
  c->SetConstraints(TSizeConstraints{20, 30, 60, 0});
  EXPECT_EQ(c->BoundsRect(), Rect(0, 0, 50, 50));
  c->SetBounds(1, 2, 10, 10);
  // Only the size is corrected, to 20 by 30. The position 1,2 stays, so the far corner is 21,32.
  EXPECT_EQ(c->BoundsRect(), Rect(1, 2, 21, 32));
  c->SetWidth(100);
  EXPECT_EQ(c->Width(), 60);
  c->SetHeight(1000);  // no upper limit on the height
  EXPECT_EQ(c->Height(), 1000);
  // A window is brought within its limits at once.
  Form->SetConstraints(TSizeConstraints{300, 250, 0, 0});
  EXPECT_EQ(Form->Width(), 300);
  EXPECT_EQ(Form->Height(), 250);
  Form->SetBounds(0, 0, 100, 100);
  EXPECT_EQ(Form->Width(), 300);
}

}  // namespace
