/*
 * Provides flat, handle-based window calls on top of the controls and their Qt widgets, together
 * with calls that send made-up mouse, wheel, key and hint events. A handle is looked up as a
 * TWinControl, and gForeign holds the handles of plain Qt widgets, which the geometry, visibility,
 * placement and activation calls also consult. Scroll bar state lives in the SB array of the
 * window, and SetScrollPos and SetScrollRange go through SetScrollInfo, which keeps range, page
 * and position consistent. Injected input is delivered before the call returns; global flags mark
 * that time, and a static pointer carries the button grab from one mouse call to the next.
 */
#include "WinApi.h"

#include <QApplication>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "ControlsPrivate.h"
#include "WinPrivate.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kWinApiLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

using namespace zvctl;

// ---------------------------------------------------------------------------------------------
// Capture, lookup and injected input.

TControl* GetCaptureControl() { return gCaptureControl; }

void SetCaptureControl(TControl* Control) {
  TControl* old = gCaptureControl;
  if (old == Control) return;
  // The new holder is stored before the old one is told, so a WM_CAPTURECHANGED handler that asks
  // for the capture sees the new state.
  gCaptureControl = Control;
  if (old) old->Perform(WM_CAPTURECHANGED, 0, 0);
}

TWinControl* FindControl(HWND Handle) { return zvwin::FindControl(Handle); }

// Finds the window under the point and then a windowless child inside it, falling back to the
// window itself. AllowDisabled filters only the child; the window is returned without an enabled
// check here.
TControl* FindDragTarget(TPoint Pos, bool AllowDisabled) {
  HWND h = WindowFromPoint(Pos);
  TWinControl* w = FindControl(h);
  if (!w) return nullptr;
  TControl* c = w->ControlAtPos(w->ScreenToClient(Pos), AllowDisabled, false);
  return c ? c : w;
}

namespace {

// Sets the flag and the modifier keys for exactly as long as one injected event is being
// delivered. The destructor clears the flag on every way out but leaves gInjectedMods at its last
// value.
struct TInjectScope {
  explicit TInjectScope(TShiftState s) {
    gInjecting = true;
    gInjectedMods = ToQtModifiers(s);
  }
  ~TInjectScope() { gInjecting = false; }
};

}  // namespace

// Turns a window message into a Qt mouse event and sends it at once. X and Y are client
// coordinates, and Shift supplies both the modifier keys and the buttons held.
void InjectMouse(TWinControl* Window, UINT Msg, TShiftState Shift, Integer X, Integer Y) {
  if (!Window) return;
  TZvWidget* w = Window->WindowImpl()->Widget;
  if (!w) {
    Window->HandleNeeded();
    w = Window->WindowImpl()->Widget;
  }
  const TRect& nc = Window->WindowImpl()->NC;
  // The non-client insets turn client into widget coordinates, and the half aims at the middle of
  // the pixel: with insets of 2, (10, 5) becomes (12.5, 7.5).
  QPointF local(X + nc.Left + 0.5, Y + nc.Top + 0.5);
  QPointF global = w->mapToGlobal(local);
  QEvent::Type type;
  Qt::MouseButton button = Qt::NoButton;
  switch (Msg) {
    case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case WM_LBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
    case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    case WM_RBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::RightButton; break;
    case WM_MBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::MiddleButton; break;
    case WM_MBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::MiddleButton; break;
    case WM_MOUSEMOVE: type = QEvent::MouseMove; break;
    // An unsupported message leaves here before the remembered press or the injection flag is
    // touched.
    default: return;
  }
  Qt::MouseButtons buttons;
  if (Shift & ssLeft) buttons |= Qt::LeftButton;
  if (Shift & ssRight) buttons |= Qt::RightButton;
  if (Shift & ssMiddle) buttons |= Qt::MiddleButton;
  // Qt reports the buttons as they are after the event, so a press includes its own button and a
  // release leaves it out, whatever Shift says.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) buttons |= button;
  if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
  TInjectScope scope(Shift);
  // The deepest widget at the point takes it, as with real input (a scroll bar, a child window);
  // while a button is held, the widget that took the press keeps every move, the release and the
  // press of another button, as the windowing system's implicit grab does: a drag that ends over
  // a scroll bar still ends where it began, and a right press in its middle reaches it there too.
  static QPointer<QWidget> pressed;
  QWidget* target = w;
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  // For a press, held means that another button was down before: a right press with the left held
  // gives left and right, and taking right away leaves left. A release always counts as held,
  // since its button has just been removed from the set.
  const bool held = press ? (buttons & ~Qt::MouseButtons(button)) != Qt::NoButton
                          : type == QEvent::MouseButtonRelease || buttons != Qt::NoButton;
  // The QPointer is null once the pressed widget is destroyed. The ancestor test ignores a press
  // remembered from another window and also meets mapFrom's need for w to be above the target.
  const bool grabbed = held && pressed && (pressed == w || w->isAncestorOf(pressed));
  if (grabbed) {
    target = pressed;
    local = target->mapFrom(w, local);
  } else if (QWidget* child = w->childAt(PixelOf(local))) {
    target = child;
    local = child->mapFrom(w, local);
  }
  // Only the first press sets the grab, and it ends when no button is left; releasing the right
  // button while the left is held keeps it.
  if (press && !grabbed) pressed = target;
  else if (buttons == Qt::NoButton) pressed = nullptr;
  QMouseEvent e(type, local, global, button, buttons, ToQtModifiers(Shift));
  QCoreApplication::sendEvent(target, &e);
}

// Sends the wheel event to the window's own widget, without the search for a deeper child that
// InjectMouse makes. WheelDelta travels as the vertical angle delta, where 120 is one notch of a
// common wheel.
void InjectMouseWheel(TWinControl* Window, Integer WheelDelta, TShiftState Shift, Integer X, Integer Y) {
  if (!Window) return;
  Window->HandleNeeded();
  TZvWidget* w = Window->WindowImpl()->Widget;
  const TRect& nc = Window->WindowImpl()->NC;
  QPointF local(X + nc.Left + 0.5, Y + nc.Top + 0.5);
  QPointF global = w->mapToGlobal(local);
  TInjectScope scope(Shift);
  QWheelEvent e(local, global, QPoint(), QPoint(0, WheelDelta), Qt::NoButton, ToQtModifiers(Shift),
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
}

// True means that a tooltip event reached one of this layer's widgets, not that a hint came up.
// Without a widget application the cast gives null and nothing is looked up.
bool ActivateHintAt(TPoint ScreenPos) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  QWidget* w = QApplication::widgetAt(ScreenPos.X, ScreenPos.Y);
  auto* z = dynamic_cast<TZvWidget*>(w);
  if (!z || !z->Owner()) return false;
  QPoint g(ScreenPos.X, ScreenPos.Y);
  QHelpEvent e(QEvent::ToolTip, z->mapFromGlobal(g), g);
  QCoreApplication::sendEvent(z, &e);
  return true;
}

bool IsHintShowing() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) && QToolTip::isVisible();
}

// With no Window the key goes to the focus widget, and if there is none it is dropped. A Char of 0
// leaves the event without text, as for keys that type nothing.
void InjectKey(TWinControl* Window, Word Key, TShiftState Shift, bool Down, char16_t Char) {
  QWidget* w = nullptr;
  if (Window) {
    Window->HandleNeeded();
    w = Window->WindowImpl()->Widget;
  } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    w = QApplication::focusWidget();  // whatever holds the keyboard focus, ours or the toolkit's
  }
  if (!w) return;
  QString text;
  if (Char) text = QString(QChar(Char));
  TInjectScope scope(Shift);
  QKeyEvent e(Down ? QEvent::KeyPress : QEvent::KeyRelease, QtKeyOf(Key), ToQtModifiers(Shift), text);
  QCoreApplication::sendEvent(w, &e);
}

// ---------------------------------------------------------------------------------------------
// Flat calls over handles.

namespace {
TWinControl* Ctl(HWND Wnd) { return zvwin::FindControl(Wnd); }
// The map does not own the widgets, so an entry has to be unregistered before its widget is
// destroyed.
std::map<HWND, QWidget*> gForeign;
QWidget* Foreign(HWND Wnd) {
  auto it = gForeign.find(Wnd);
  return it == gForeign.end() ? nullptr : it->second;
}
}  // namespace

HWND zvwin::RegisterForeignWindow(QWidget* Window, TWndMethod Proc) {
  // The handle is registered without a control, so calls that are to work on it have to look in
  // gForeign.
  HWND h = RegisterHandle(std::move(Proc), nullptr);
  gForeign[h] = Window;
  return h;
}

QWidget* zvwin::ForeignWidget(HWND Wnd) { return Foreign(Wnd); }

void zvwin::ReturnActivation(QWidget* Previous) {
  if (Previous && Previous->isVisible() && !Previous->isActiveWindow()) Previous->activateWindow();
}

void zvwin::UnregisterForeignWindow(HWND Wnd) {
  gForeign.erase(Wnd);
  UnregisterHandle(Wnd);
}

intptr_t GetWindowLong(HWND Wnd, Integer Index) {
  TWinControl* c = Ctl(Wnd);
  if (!c) return 0;
  if (Index == GWL_STYLE) return intptr_t(c->WindowImpl()->Style);
  if (Index == GWL_EXSTYLE) return intptr_t(c->WindowImpl()->ExStyle);
  return 0;
}

HWND GetParent(HWND Wnd) {
  TWinControl* c = Ctl(Wnd);
  // HandleValue creates nothing, so a parent whose window does not exist yet also gives 0.
  return c && c->Parent() ? c->Parent()->HandleValue() : 0;
}

bool GetClientRect(HWND Wnd, TRect& Rect) {
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  Rect = c->ClientRect();
  return true;
}

bool GetWindowRect(HWND Wnd, TRect& Rect) {
  if (QWidget* f = Foreign(Wnd)) {
    QRect g = f->frameGeometry();
    // Right and bottom lie one past the last pixel; QRect::right() would be one less, hence the
    // sum with the width.
    Rect = TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    return true;
  }
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  // A child's Left and Top are relative to its parent's client area, so the parent converts them;
  // those of a top-level window are used as screen coordinates.
  TPoint o = c->Parent() ? c->Parent()->ClientToScreen(TPoint{c->Left(), c->Top()}) : TPoint{c->Left(), c->Top()};
  Rect = TRect{o.X, o.Y, o.X + c->Width(), o.Y + c->Height()};
  return true;
}

bool ClientToScreen(HWND Wnd, TPoint& P) {
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  P = c->ClientToScreen(P);
  return true;
}

bool ScreenToClient(HWND Wnd, TPoint& P) {
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  P = c->ScreenToClient(P);
  return true;
}

bool IsWindowVisible(HWND Wnd) {
  if (QWidget* f = Foreign(Wnd)) return f->isVisible();
  TWinControl* c = Ctl(Wnd);
  return c && c->WindowImpl()->Widget && c->WindowImpl()->Widget->isVisible();
}

bool IsWindowEnabled(HWND Wnd) {
  TWinControl* c = Ctl(Wnd);
  return c && c->Enabled();
}

HWND WindowFromPoint(TPoint ScreenPos) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  QWidget* w = QApplication::widgetAt(ScreenPos.X, ScreenPos.Y);
  TWinControl* c = zvwin::ControlOfWidget(w);
  return c ? c->HandleValue() : 0;
}

namespace {
void Restack(QWidget* qw, HWND InsertAfter) {
  if (InsertAfter == HWND_TOPMOST || InsertAfter == HWND_NOTOPMOST) {
    if (qw->isWindow()) {
      // Changing a window flag hides the widget in Qt, so one that was visible has to be shown
      // again.
      bool vis = qw->isVisible();
      qw->setWindowFlag(Qt::WindowStaysOnTopHint, InsertAfter == HWND_TOPMOST);
      if (vis) qw->show();
    }
  } else if (InsertAfter == HWND_TOP) {
    qw->raise();
  } else if (InsertAfter == HWND_BOTTOM) {
    qw->lower();
  }
}
}  // namespace

bool SetWindowPos(HWND Wnd, HWND InsertAfter, Integer X, Integer Y, Integer CX, Integer CY, UINT Flags) {
  if (QWidget* f = Foreign(Wnd)) {
    if (!(Flags & SWP_NOZORDER)) Restack(f, InsertAfter);
    if (!(Flags & SWP_NOMOVE)) f->move(X, Y);
    if (!(Flags & SWP_NOSIZE)) f->resize(CX, CY);
    if (Flags & SWP_SHOWWINDOW) f->show();
    if (Flags & SWP_HIDEWINDOW) f->hide();
    return true;
  }
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  // A suppressed move or size is replaced by the current values, so a single SetBounds call serves
  // every combination of the flags.
  Integer l = (Flags & SWP_NOMOVE) ? c->Left() : X, t = (Flags & SWP_NOMOVE) ? c->Top() : Y;
  Integer w = (Flags & SWP_NOSIZE) ? c->Width() : CX, h = (Flags & SWP_NOSIZE) ? c->Height() : CY;
  c->SetBounds(l, t, w, h);
  QWidget* qw = c->WindowImpl()->Widget;
  if (qw && !(Flags & SWP_NOZORDER)) Restack(qw, InsertAfter);
  if (qw && (Flags & SWP_SHOWWINDOW)) qw->show();
  if (qw && (Flags & SWP_HIDEWINDOW)) qw->hide();
  return true;
}

bool InvalidateRect(HWND Wnd, const TRect* Rect, bool Erase) {
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  c->InvalidateRect(Rect, Erase);
  return true;
}

bool UpdateWindow(HWND Wnd) {
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  c->Update();
  return true;
}

bool RedrawFrame(HWND Wnd) {
  TWinControl* c = Ctl(Wnd);
  if (!c || !c->WindowImpl()->Widget) return false;
  // With NCValid false, TWinControl::Update treats the window as stale even when its invalid
  // region is empty. The widget update only schedules the repaint.
  c->WindowImpl()->NCValid = false;
  c->WindowImpl()->Widget->update();
  return true;
}

bool RedrawWindow(HWND Wnd, const TRect* Update, UINT Flags) {
  TWinControl* c = Ctl(Wnd);
  if (!c || !c->WindowImpl()->Widget) return false;
  if (Flags & RDW_INVALIDATE) c->InvalidateRect(Update);
  if (Flags & RDW_FRAME) {
    c->WindowImpl()->NCValid = false;
    c->WindowImpl()->Widget->update();
  }
  // Children are invalidated whole, because Update is in this window's coordinates. RDW_UPDATENOW
  // is masked out so that painting starts only after the whole tree has been marked.
  if (Flags & RDW_ALLCHILDREN)
    for (Integer i = 0; i < c->ControlCount(); ++i)
      if (auto* w = dynamic_cast<TWinControl*>(c->Controls(i)); w && w->HandleAllocated())
        RedrawWindow(w->HandleValue(), nullptr, Flags & ~RDW_UPDATENOW);
  if (Flags & RDW_UPDATENOW) {
    c->Update();
    if (Flags & RDW_ALLCHILDREN)
      for (Integer i = 0; i < c->ControlCount(); ++i)
        if (auto* w = dynamic_cast<TWinControl*>(c->Controls(i))) w->Update();
  }
  return true;
}

HWND GetFocus() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  TWinControl* c = zvwin::ControlOfWidget(QApplication::focusWidget());
  return c ? c->HandleValue() : 0;
}

HWND SetFocus(HWND Wnd) {
  HWND old = GetFocus();
  TWinControl* c = Ctl(Wnd);
  if (c && c->WindowImpl()->Widget) {
    QWidget* top = c->WindowImpl()->Widget->window();
    // A focus widget gets no keys while its top-level window is inactive, so that window is
    // activated first.
    if (top && !top->isActiveWindow()) top->activateWindow();
    c->WindowImpl()->Widget->setFocus(Qt::OtherFocusReason);
  }
  return old;
}

HWND GetCapture() {
  auto* w = dynamic_cast<TWinControl*>(gCaptureControl);
  // A windowless control has no handle of its own, so while it holds the capture its parent's
  // handle is reported.
  if (!w && gCaptureControl) w = gCaptureControl->Parent();
  return w ? w->HandleValue() : 0;
}

HWND SetCapture(HWND Wnd) {
  HWND old = GetCapture();
  if (TWinControl* c = Ctl(Wnd)) SetCaptureControl(c);
  return old;
}

bool ReleaseCapture() {
  SetCaptureControl(nullptr);
  return true;
}



namespace {
// SB is indexed by Bar itself, which works because SB_HORZ is 0 and SB_VERT is 1; the first test
// keeps SB_CTL and SB_BOTH from indexing it. Control is written only on success.
TScrollBarState* BarOf(HWND Wnd, Integer Bar, TWinControl** Control = nullptr) {
  if (Bar != SB_HORZ && Bar != SB_VERT) return nullptr;
  TWinControl* c = Ctl(Wnd);
  if (!c) return nullptr;
  if (Control) *Control = c;
  return &c->WindowImpl()->SB[Bar];
}

// The style bit records whether the bar is shown. A change of it alters the client area and needs
// a new layout; otherwise refreshing the bar is enough.
void SetBarShown(TWinControl* C, Integer Bar, bool Show) {
  TWinControl::Impl* i = C->WindowImpl();
  DWord bit = Bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
  bool now = (i->Style & bit) != 0;
  if (now == Show) {
    i->UpdateScrollBarWidget(Bar);
    return;
  }
  if (Show) i->Style |= bit;
  else i->Style &= ~bit;
  zvwin::Relayout(C, false);
}
}  // namespace

Integer SetScrollInfo(HWND Wnd, Integer Bar, const TScrollInfo& Info, bool Redraw) {
  TWinControl* c = nullptr;
  TScrollBarState* s = BarOf(Wnd, Bar, &c);
  if (!s) return 0;
  if (Info.fMask & SIF_RANGE) {
    s->Min = Info.nMin;
    s->Max = std::max(Info.nMin, Info.nMax);
  }
  // The page is limited to the number of positions, 100 for a range of 0 to 99. That keeps the
  // highest position from falling below Min, which std::clamp requires below.
  if (Info.fMask & SIF_PAGE) s->Page = std::min<UINT>(Info.nPage, UINT(std::max(0, s->Max - s->Min + 1)));
  if (Info.fMask & SIF_POS) s->Pos = Info.nPos;
  // Runs even without SIF_POS, because a smaller range or larger page can strand the old position.
  // With 0 to 99 and a page of 10 the limit is 90, so 95 becomes 90.
  s->Pos = std::clamp(s->Pos, s->Min, s->MaxPos());
  // A new position alone never shows or hides the bar. With 0 to 99, a page of 99 still needs it
  // (99 <= 99) and a page of 100 does not; a page of 0 counts as not set.
  if (Info.fMask & (SIF_RANGE | SIF_PAGE)) {
    // A range the page covers needs no bar.
    bool needed = s->Max > s->Min && (s->Page == 0 || Integer(s->Page) <= s->Max - s->Min);
    if (Info.fMask & SIF_DISABLENOSCROLL) {
      s->Disabled = needed ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
      SetBarShown(c, Bar, true);
    } else {
      SetBarShown(c, Bar, needed);
    }
  }
  c->WindowImpl()->UpdateScrollBarWidget(Bar);
  return s->Pos;
}

bool GetScrollInfo(HWND Wnd, Integer Bar, TScrollInfo& Info) {
  TScrollBarState* s = BarOf(Wnd, Bar);
  if (!s) return false;
  if (Info.fMask & SIF_RANGE) {
    Info.nMin = s->Min;
    Info.nMax = s->Max;
  }
  if (Info.fMask & SIF_PAGE) Info.nPage = s->Page;
  if (Info.fMask & SIF_POS) Info.nPos = s->Pos;
  // Outside a drag the tracking position is simply the current one.
  if (Info.fMask & SIF_TRACKPOS) Info.nTrackPos = s->Tracking ? s->TrackPos : s->Pos;
  return true;
}

Integer SetScrollPos(HWND Wnd, Integer Bar, Integer Pos, bool Redraw) {
  TScrollBarState* s = BarOf(Wnd, Bar);
  if (!s) return 0;
  Integer old = s->Pos;
  TScrollInfo si;
  // With only this bit in the mask, range, page and visibility stay as they are, while the
  // position is still clamped.
  si.fMask = SIF_POS;
  si.nPos = Pos;
  SetScrollInfo(Wnd, Bar, si, Redraw);
  return old;
}

Integer GetScrollPos(HWND Wnd, Integer Bar) {
  TScrollBarState* s = BarOf(Wnd, Bar);
  return s ? s->Pos : 0;
}

bool SetScrollRange(HWND Wnd, Integer Bar, Integer Min, Integer Max, bool Redraw) {
  if (!BarOf(Wnd, Bar)) return false;
  TScrollInfo si;
  si.fMask = SIF_RANGE;
  si.nMin = Min;
  si.nMax = Max;
  SetScrollInfo(Wnd, Bar, si, Redraw);
  return true;
}

bool ShowScrollBar(HWND Wnd, Integer Bar, bool Show) {
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  if (Bar == SB_BOTH) {
    // Both bits change before the one Relayout, so the client area is worked out once for the
    // pair.
    c->WindowImpl()->Style = Show ? (c->WindowImpl()->Style | WS_HSCROLL | WS_VSCROLL)
                                  : (c->WindowImpl()->Style & ~(WS_HSCROLL | WS_VSCROLL));
    zvwin::Relayout(c, false);
    return true;
  }
  if (Bar != SB_HORZ && Bar != SB_VERT) return false;
  SetBarShown(c, Bar, Show);
  return true;
}

bool EnableScrollBar(HWND Wnd, UINT Bar, UINT Arrows) {
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  for (Integer b = 0; b < 2; ++b) {
    if (Bar != UINT(SB_BOTH) && Bar != UINT(b)) continue;
    c->WindowImpl()->SB[b].Disabled = Arrows;
    c->WindowImpl()->UpdateScrollBarWidget(b);
  }
  return true;
}

bool IsScrollBarVisible(HWND Wnd, Integer Bar) {
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
  return (c->WindowImpl()->Style & (Bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0;
}

HWND GetActiveWindow() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  // A running modal dialog (a common dialog among them) first, then the active window.
  for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow()}) {
    if (!w) continue;
    // The map is keyed by handle, so finding a widget takes a walk through it. A foreign dialog
    // has no control to ask for its handle.
    for (auto& f : gForeign)
      if (f.second == w) return f.first;
    if (TWinControl* c = zvwin::ControlOfWidget(w)) return c->HandleValue();
  }
  return 0;
}
