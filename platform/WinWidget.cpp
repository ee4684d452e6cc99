/*
 * Bridges Qt widgets and the Win32-style window layer: it translates modifiers, mouse buttons and
 * keys, and gives each TWinControl a widget with frame, borders, scroll bars and a drawing
 * surface. Two inset records tie the geometry together: Frame lies outside the widget, NC lies
 * inside it around the client area. After a size or style change Relayout computes NC, then places
 * scroll bars and child widgets, marks the area invalid and reports WM_SIZE. PaintSurface later
 * turns that invalid region into the platform's paint messages, drawn on a bitmap shared by the
 * window and client canvases. The remaining functions choose the cursor, show hints and relate
 * widgets to controls, treating windowless controls as parts of the window that holds them.
 */
#include "Controls.h"

#include <QCursor>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "ControlsPrivate.h"
#include "WinPrivate.h"
#include "zvscopeexit.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kWinWidgetLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

using namespace zvctl;

// ---------------------------------------------------------------------------------------------
// The widget behind a window: toolkit input in the platform's terms.

namespace zvctl {


// Only the Shift, Ctrl and Alt bits carry over; other bits in the shift state are dropped.
Qt::KeyboardModifiers ToQtModifiers(TShiftState s) {
  Qt::KeyboardModifiers m;
  if (s & ssShift) m |= Qt::ShiftModifier;
  if (s & ssCtrl) m |= Qt::ControlModifier;
  if (s & ssAlt) m |= Qt::AltModifier;
  return m;
}

// Builds the key-state word that mouse messages carry in wParam. Alt is left out because that word
// has no flag for it.
WPARAM MouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  WPARAM k = 0;
  if (b & Qt::LeftButton) k |= MK_LBUTTON;
  if (b & Qt::RightButton) k |= MK_RBUTTON;
  if (b & Qt::MiddleButton) k |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) k |= MK_SHIFT;
  if (m & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

// Virtual key of a toolkit key (US layout for the punctuation keys).
Word VirtualKeyOf(int key, Qt::KeyboardModifiers mods) {
  // Qt's codes for A-Z and 0-9 equal the ASCII values, and so do the virtual keys, so the number
  // passes through unchanged.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return Word(key);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    // The same digit key code serves both the main row and the keypad; only the modifier tells
    // them apart. Key_5 with KeypadModifier gives VK_NUMPAD0 + 5, without it '5'.
    if (mods & Qt::KeypadModifier) return Word(VK_NUMPAD0 + (key - Qt::Key_0));
    return Word(key);
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return Word(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Space: return VK_SPACE;
    // Qt reports the character produced, while a virtual key names the key pressed, so shifted
    // symbols map back to their key: '*' from the main row is Shift+8 and gives '8', whereas the
    // keypad's own key gives VK_MULTIPLY. The shifted digits further down follow the same rule, as
    // '!' gives '1'.
    case Qt::Key_Asterisk: return (mods & Qt::KeypadModifier) ? VK_MULTIPLY : Word('8');
    case Qt::Key_Plus: return (mods & Qt::KeypadModifier) ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return (mods & Qt::KeypadModifier) ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Slash: return (mods & Qt::KeypadModifier) ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Period: return (mods & Qt::KeypadModifier) ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Comma: case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash: case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return VK_OEM_7;
    case Qt::Key_Exclam: return Word('1');
    case Qt::Key_At: return Word('2');
    case Qt::Key_NumberSign: return Word('3');
    case Qt::Key_Dollar: return Word('4');
    case Qt::Key_Percent: return Word('5');
    case Qt::Key_AsciiCircum: return Word('6');
    case Qt::Key_Ampersand: return Word('7');
    case Qt::Key_ParenLeft: return Word('9');
    case Qt::Key_ParenRight: return Word('0');
    // Zero means that no virtual key is known for this toolkit key.
    default: return 0;
  }
}

// Goes from virtual key to toolkit key, but is not an exact inverse of VirtualKeyOf. The keypad
// distinction is lost, since VK_NUMPAD0 + 5 gives plain Key_5, and punctuation keys yield their
// unshifted character, so VK_OEM_PLUS gives Key_Equal. A code with no case gives Key_unknown.
int QtKeyOf(Word vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  if (vk >= VK_F1 && vk <= VK_F24) return Qt::Key_F1 + (vk - VK_F1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return Qt::Key_0 + (vk - VK_NUMPAD0);
  switch (vk) {
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_TAB: return Qt::Key_Tab;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_RETURN: return Qt::Key_Return;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_SPACE: return Qt::Key_Space;
    case VK_APPS: return Qt::Key_Menu;
    case VK_ADD: return Qt::Key_Plus;
    case VK_SUBTRACT: return Qt::Key_Minus;
    case VK_MULTIPLY: return Qt::Key_Asterisk;
    case VK_DIVIDE: return Qt::Key_Slash;
    case VK_OEM_PLUS: return Qt::Key_Equal;
    case VK_OEM_MINUS: return Qt::Key_Minus;
    case VK_OEM_COMMA: return Qt::Key_Comma;
    case VK_OEM_PERIOD: return Qt::Key_Period;
    case VK_OEM_4: return Qt::Key_BracketLeft;
    case VK_OEM_6: return Qt::Key_BracketRight;
    default: return Qt::Key_unknown;
  }
}

}  // namespace zvctl

// ---------------------------------------------------------------------------------------------
// Window internals.

namespace zvctl {

// Insets of the non-client area inside a window of these styles (before scroll bars).
TRect StyleInsets(DWord Style, DWord ExStyle, bool FrameOutside) {
  // One width serves all four sides. The frame styles can be set together, so the widest kind is
  // tested first and only one of them counts; with an outside frame none is added, because the
  // desktop draws it.
  Integer b = 0;
  if (!FrameOutside) {
    if (Style & WS_THICKFRAME) b = GetSystemMetrics(SM_CXFRAME);
    else if (Style & WS_DLGFRAME) b = GetSystemMetrics(SM_CXDLGFRAME);
    else if (Style & WS_BORDER) b = GetSystemMetrics(SM_CXBORDER);
  }
  // Edge styles add to the border and apply even when the frame is outside: a child with WS_BORDER
  // and WS_EX_CLIENTEDGE gets SM_CXBORDER + SM_CXEDGE on each side.
  if (ExStyle & WS_EX_CLIENTEDGE) b += GetSystemMetrics(SM_CXEDGE);
  if (ExStyle & WS_EX_STATICEDGE) b += GetSystemMetrics(SM_CXBORDER);
  return TRect{b, b, b, b};
}

// The desktop's frame around a top-level window of these styles.
TRect FrameInsets(DWord Style, DWord ExStyle) {
  Integer side = 0;
  if (Style & WS_THICKFRAME) side = GetSystemMetrics(SM_CXFRAME);
  else if (Style & WS_DLGFRAME) side = GetSystemMetrics(SM_CXDLGFRAME);
  else if (Style & WS_BORDER) side = GetSystemMetrics(SM_CXBORDER);
  Integer caption = 0;
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be present; a plain
  // non-zero test would give a caption to a window that has just a border.
  if ((Style & WS_CAPTION) == WS_CAPTION)
    caption = GetSystemMetrics((ExStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  return TRect{side, side + caption, side, side};
}

// A parentless window with nothing but WS_BORDER does not count: its border is drawn inside the
// widget through StyleInsets. WS_CAPTION includes WS_DLGFRAME, so captioned top-level windows do
// count.
bool HasOutsideFrame(const TWinControl* C, DWord Style) {
  return C->Parent() == nullptr && (Style & (WS_DLGFRAME | WS_THICKFRAME)) != 0;
}

TRegion RectRegion(const TRect& R) { return TRegion::CreateRect(R.Left, R.Top, R.Right, R.Bottom); }

}  // namespace zvctl

// Client rectangle in widget coordinates. When the insets exceed the widget, the right and bottom
// are held at the left and top, so the result is empty rather than inverted. Without a widget the
// size is taken as 0 by 0.
TRect TWinControl::Impl::ClientInWidget() const {
  Integer w = Widget ? Widget->width() : 0, h = Widget ? Widget->height() : 0;
  return TRect{NC.Left, NC.Top, std::max(NC.Left, w - NC.Right), std::max(NC.Top, h - NC.Bottom)};
}

// Creates the bitmap at the widget's size, or resizes the existing one. Resizing keeps the same
// TBitmap object, so the two canvases made on it stay attached and are created just once.
void TWinControl::Impl::EnsureSurface() {
  Integer w = Widget ? Widget->width() : 0, h = Widget ? Widget->height() : 0;
  if (!Surface) {
    Surface = std::make_unique<TBitmap>(w, h, pf32bit);
  } else if (Surface->Width() != w || Surface->Height() != h) {
    Surface->SetSize(w, h);
  }
  if (!ClientCanvas) {
    ClientCanvas = std::make_unique<TCanvas>(Surface.get());
    // Drawing outside a paint pass must still reach the screen, so a canvas change schedules a
    // widget update. During a pass InPaint suppresses this; otherwise painting would keep
    // requesting further paints.
    ClientCanvas->OnChange = [this](TObject*) {
      if (!InPaint && Widget) Widget->update();
    };
    WindowCanvas = std::make_unique<TCanvas>(Surface.get());
    WindowCanvas->OnChange = ClientCanvas->OnChange;
    PrepareClientCanvas(nullptr);
  }
}

// Resets the client canvas so that its origin is the client's top left corner and drawing cannot
// leave the client area. Clip is in widget coordinates, like Invalid, and can only narrow that
// area. Does nothing until EnsureSurface has made the canvases.
void TWinControl::Impl::PrepareClientCanvas(const TRegion* Clip) {
  if (!ClientCanvas) return;
  ClientCanvas->SetViewportOrg(NC.Left, NC.Top);
  TRegion cr = RectRegion(ClientInWidget());
  if (Clip) {
    TRegion r;
    r.Combine(cr, *Clip, RGN_AND);
    ClientCanvas->SelectClipRgn(&r);
  } else {
    ClientCanvas->SelectClipRgn(&cr);
  }
}

// Brings the bitmap up to date: first the non-client area if it is stale, then erase and paint for
// the invalid part of the client. Message handlers may destroy the window, so the handle is copied
// to a local first and tested after each message before members are used again.
void TWinControl::Impl::PaintSurface() {
  if (!Widget) return;
  EnsureSurface();
  HWND h = Handle;
  if (!NCValid) {
    // Set before the message is sent, so that a handler which makes the non-client area stale
    // again is not overruled afterwards.
    NCValid = true;
    WindowCanvas->SetViewportOrg(0, 0);
    WindowCanvas->SelectClipRgn(nullptr);
    Control->Perform(WM_NCPAINT, 1, 0);
    if (!IsWindow(h)) return;
  }
  TRegion rgn;
  // Invalid covers the whole widget after Relayout; the part over borders and scroll bars is
  // dropped here, since the borders are repainted through NCValid instead.
  rgn.Combine(Invalid, RectRegion(ClientInWidget()), RGN_AND);
  // Cleared before the handlers run, so an area they invalidate stays recorded for the next pass.
  Invalid = TRegion();
  if (rgn.IsEmpty()) return;
  InPaint = true;
  const auto painted = ZVOnScopeExit([this] { InPaint = false; });
  PaintRegion = rgn;
  PrepareClientCanvas(&rgn);
  Control->Perform(WM_ERASEBKGND, WPARAM(ClientCanvas.get()), 0);
  if (!IsWindow(h)) return;
  // The erase handler may have moved the origin or changed the clip on the shared canvas, so both
  // are set again before WM_PAINT.
  PrepareClientCanvas(&rgn);
  Control->Perform(WM_PAINT, WPARAM(ClientCanvas.get()), 0);
  if (!IsWindow(h)) return;
  // Widens the clip from the painted region back to the full client area, for drawing done between
  // paint passes.
  PrepareClientCanvas(nullptr);
}

// Schedules a repaint through Qt's event loop; nothing is drawn during the call.
void TWinControl::Impl::Blit() {
  if (Widget) Widget->update();
}

// Brings one scroll bar widget in line with its state record and the window style. The widget is
// created on first need and afterwards merely hidden when the style bit goes, so its connections
// are made once.
void TWinControl::Impl::UpdateScrollBarWidget(Integer Bar) {
  TScrollBarState& s = SB[Bar];
  bool shown = (Style & (Bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0;
  if (!Widget) return;
  if (!shown) {
    if (s.Bar) s.Bar->hide();
    return;
  }
  if (!s.Bar) {
    s.Bar = new TZvScrollBar(Bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, Widget);
    TZvScrollBar* qb = s.Bar;
    Impl* self = this;
    QObject::connect(qb, &QAbstractSlider::actionTriggered, qb, [self, Bar, qb](int action) {
      TScrollBarState& st = self->SB[Bar];
      Word code;
      // The vertical names serve both bars, since the platform gives SB_LINEDOWN and SB_LINERIGHT,
      // and the other such pairs, the same values.
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
        case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
        default: return;
      }
      UINT msg = Bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
      HWND h = self->Handle;
      if (code == SB_THUMBTRACK) {
        // While Tracking is set, the refresh at the end of UpdateScrollBarWidget leaves the slider
        // where the user holds it. TrackPos keeps the full position, as the message has room for
        // just 16 bits of it.
        st.Tracking = true;
        st.TrackPos = qb->sliderPosition();
        PostMessage(h, msg, MakeWParam(code, Word(st.TrackPos)), 0);
      } else {
        // The window moves the position itself, as on the platform.
        qb->setSliderPosition(st.Pos);
        // Posted rather than sent, so the window's handler runs after Qt has finished with this
        // signal.
        PostMessage(h, msg, MakeWParam(code, Word(st.Pos)), 0);
        PostMessage(h, msg, MakeWParam(SB_ENDSCROLL, 0), 0);
      }
    });
    QObject::connect(qb, &QAbstractSlider::sliderReleased, qb, [self, Bar]() {
      TScrollBarState& st = self->SB[Bar];
      UINT msg = Bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
      // The drag's last position is read from TrackPos, not Pos, because Pos changes only when the
      // window accepts the scroll.
      Integer pos = st.TrackPos;
      st.Tracking = false;
      PostMessage(self->Handle, msg, MakeWParam(SB_THUMBPOSITION, Word(pos)), 0);
      PostMessage(self->Handle, msg, MakeWParam(SB_ENDSCROLL, 0), 0);
    });
  }
  // Without the blocker, setting the slider position from here would raise actionTriggered with
  // SliderMove and post a thumb-track message, as if the user had dragged the bar.
  QSignalBlocker block(s.Bar);
  s.Bar->setRange(s.Min, s.MaxPos());
  // A page of 0 is raised to 1 so that paging still moves the slider.
  s.Bar->setPageStep(std::max<int>(1, int(s.Page)));
  s.Bar->setSingleStep(1);
  if (!s.Tracking) s.Bar->setSliderPosition(s.Pos);
  // A bar with just one arrow disabled stays enabled as a whole; it is greyed only when both are
  // disabled or the control itself is.
  s.Bar->setEnabled(s.Disabled != ESB_DISABLE_BOTH && Control->Enabled());
  s.Bar->show();
}

// Places the bars directly against the right and bottom of the client area, in the strip that NC
// reserves for them. NC must therefore be current before this is called.
void TWinControl::Impl::LayoutScrollBars() {
  TRect c = ClientInWidget();
  Integer sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
  for (Integer bar = 0; bar < 2; ++bar) {
    UpdateScrollBarWidget(bar);
    if (!SB[bar].Bar || !(Style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL))) continue;
    if (bar == SB_VERT) SB[bar].Bar->setGeometry(c.Right, c.Top, sv, c.Height());
    else SB[bar].Bar->setGeometry(c.Left, c.Bottom, c.Width(), sh);
  }
}

namespace zvctl {

// Places the widget at the control's bounds; returns whether its size changed.
void PlaceWidget(TWinControl* C) {
  TWinControl::Impl* i = C->WindowImpl();
  if (!i->Widget) return;
  // Tells WidgetGeometryChanged that the coming geometry events are the program's own, so they are
  // not fed back into the control's bounds.
  i->SettingGeometry = true;
  // Qt clamps setGeometry to the minimum and maximum size, so a fixed-size window must have its
  // limits moved before the geometry is set.
  if (i->Widget->isWindow() && i->Widget->minimumSize() == i->Widget->maximumSize()) {
    // A window the user may not size still follows the program's sizes.
    const TRect& f = i->Frame;
    i->Widget->setFixedSize(std::max(0, C->Width() - f.Left - f.Right), std::max(0, C->Height() - f.Top - f.Bottom));
  }
  // The control's bounds include the desktop's frame, the widget's geometry does not. With Left
  // 100, Width 300 and a frame of 8 on each side, the widget starts at 108 and is 284 wide.
  if (i->FrameOutside) {
    const TRect& f = i->Frame;
    i->Widget->setGeometry(C->Left() + f.Left, C->Top() + f.Top, std::max(0, C->Width() - f.Left - f.Right),
                           std::max(0, C->Height() - f.Top - f.Bottom));
  } else if (C->Parent() && C->Parent()->WindowImpl()->Widget) {
    // Child positions count from the parent's client area, while Qt counts from the parent
    // widget's corner. A child at Left 10 in a parent whose NC.Left is 2 is placed at 12.
    const TRect& pnc = C->Parent()->WindowImpl()->NC;
    i->Widget->setGeometry(C->Left() + pnc.Left, C->Top() + pnc.Top, C->Width(), C->Height());
  } else {
    i->Widget->setGeometry(C->Left(), C->Top(), C->Width(), C->Height());
  }
  i->SettingGeometry = false;
}

}  // namespace zvctl

namespace zvwin {

// Recomputes the non-client area, scroll bars, surface and children after a change of size or
// style; sends WM_SIZE when the client size changed.
void Relayout(TWinControl* C, bool ForceSize) {
  TWinControl::Impl* i = C->WindowImpl();
  if (!i->Widget) return;
  TRect oldClient = i->LastClient;
  Integer w = i->Widget->width(), h = i->Widget->height();
  TRect ins = StyleInsets(i->Style, i->ExStyle, i->FrameOutside);
  TRect r{ins.Left, ins.Top, std::max(ins.Left, w - ins.Right), std::max(ins.Top, h - ins.Bottom)};
  // A scroll bar takes its strip only when the remaining area is wide enough to hold it, so the
  // rectangle never turns inside out.
  if ((i->Style & WS_VSCROLL) && r.Width() >= GetSystemMetrics(SM_CXVSCROLL)) r.Right -= GetSystemMetrics(SM_CXVSCROLL);
  if ((i->Style & WS_HSCROLL) && r.Height() >= GetSystemMetrics(SM_CYHSCROLL)) r.Bottom -= GetSystemMetrics(SM_CYHSCROLL);
  TRect calc = r;
  // The window may adjust the proposed client rectangle in place. It is given in widget
  // coordinates, and the lines below repair a result whose sides have crossed.
  C->Perform(WM_NCCALCSIZE, 0, LPARAM(&calc));
  if (calc.Right < calc.Left) calc.Right = calc.Left;
  if (calc.Bottom < calc.Top) calc.Bottom = calc.Top;
  // Turns the rectangle back into insets. For a 200 by 100 widget with a border of 2 and a
  // vertical bar 17 wide, the client spans 2 to 181 across, so NC is 2, 2, 19, 2.
  i->NC = TRect{calc.Left, calc.Top, w - calc.Right, h - calc.Bottom};
  i->LayoutScrollBars();
  // Child widgets are offset by this window's NC, so they must be placed again even if their own
  // bounds did not change.
  for (Integer k = 0; k < C->ControlCount(); ++k)
    if (auto* wc = dynamic_cast<TWinControl*>(C->Controls(k))) PlaceWidget(wc);
  // A control gets its surface when it is first painted or drawn on: a hidden window or page
  // holds none, and none is made at each intermediate size while a window is built.
  if (i->Surface) i->EnsureSurface();
  i->PrepareClientCanvas(nullptr);
  i->NCValid = false;
  TRect nowClient = i->ClientInWidget();
  // Stored before WM_SIZE goes out, so a handler that causes another Relayout compares with the
  // new client area and not the old one.
  i->LastClient = nowClient;
  bool sizeChanged = nowClient.Width() != oldClient.Width() || nowClient.Height() != oldClient.Height();
  if ((i->ClassStyle & (CS_HREDRAW | CS_VREDRAW)) || !(nowClient == oldClient) || ForceSize) {
    i->Invalid = RectRegion(TRect{0, 0, w, h});
  } else {
    i->Invalid.Combine(i->Invalid, RectRegion(TRect{0, 0, w, h}), RGN_OR);
  }
  i->Widget->update();
  // Comes last, so the handler sees finished insets, scroll bars and child positions. ForceSize
  // sends the message even when the size is the same.
  if (sizeChanged || ForceSize)
    C->Perform(WM_SIZE, SIZE_RESTORED, MakeLParam(Word(nowClient.Width()), Word(nowClient.Height())));
}

// Carries a move or resize made on the desktop back to the control, the reverse of PlaceWidget: a
// widget at 108 and 284 wide, with a frame of 8 on each side, gives Left 100 and Width 300. Child
// widgets are ignored, and unchanged bounds end the exchange.
void WidgetGeometryChanged(TWinControl* C) {
  TWinControl::Impl* i = C->WindowImpl();
  if (!i->Widget || i->SettingGeometry || !i->Widget->isWindow()) return;
  // A top-level window moved or sized by the desktop or the user.
  QRect g = i->Widget->geometry();
  const TRect& f = i->FrameOutside ? i->Frame : TRect{};
  Integer l = g.x() - f.Left, t = g.y() - f.Top;
  Integer w = g.width() + f.Left + f.Right, h = g.height() + f.Top + f.Bottom;
  if (l == C->Left() && t == C->Top() && w == C->Width() && h == C->Height()) return;
  C->SetBounds(l, t, w, h);
}

// Finds which control a mouse position in W belongs to: a windowless control if one is hit,
// otherwise W itself, also when the hit is a child window.
TControl* MouseTarget(TWinControl* W, TPoint Client) {
  TControl* c = W->ControlAtPos(Client, false, false);
  if (c && !dynamic_cast<TWinControl*>(c)) return c;
  return W;
}

// One record shared by the whole program, which is why UpdateWidgetCursor saves and restores it
// around its message.
TCursorRequest& CursorRequest() {
  static TCursorRequest r;
  return r;
}

void UpdateWidgetCursor(TWinControl* W, TControl* Target, const TPoint* ScreenPos) {
  TWinControl::Impl* i = W->WindowImpl();
  if (!i->Widget) return;
  {
    // The control under the mouse answers the hit test; the window under it (which holds the
    // windowless controls) may then choose its cursor itself.
    TControl* t = Target ? Target : W;
    TPoint sp;
    // The hit test expects screen coordinates; without a given position the current cursor
    // position is used.
    if (ScreenPos) sp = *ScreenPos;
    else GetCursorPos(sp);
    LRESULT hit = t->Perform(WM_NCHITTEST, 0, PointToLParam(sp.X, sp.Y));
    TCursorRequest& req = CursorRequest();
    TCursorRequest saved = req;
    // Met starts as false for this widget. The previous request is put back on exit, so a cursor
    // update nested inside a message handler does not disturb the outer one.
    req = TCursorRequest{i->Widget, false};
    const auto restore = ZVOnScopeExit([&] { req = saved; });
    const LRESULT answered = W->Perform(WM_SETCURSOR, WPARAM(W->Handle()), MakeLParam(Word(hit), Word(WM_MOUSEMOVE)));
    // Both conditions are needed: an answer without a met request falls through to the control's
    // own cursor.
    if (answered && req.Met) return;
  }
  TCursor id = Target ? Target->Cursor() : W->Cursor();
  if (id == crDefault) id = crArrow;
  if (const QCursor* qc = CursorObject(CursorForId(id))) i->Widget->setCursor(*qc);
}

HintSettings& Hints() {
  static HintSettings s;
  return s;
}

void ShowHintFor(TWinControl* W, TPoint Client, QPoint Global) {
  if (!Hints().ShowHint) return;
  TControl* c = MouseTarget(W, Client);
  if (!c || !c->ShowHint()) {
    QToolTip::hideText();
    return;
  }
  std::string hint;
  // The text comes from the control itself or the nearest ancestor that has one, though whether to
  // show a hint was decided by the control alone.
  for (TControl* k = c; k; k = k->Parent())
    if (!k->Hint().empty()) {
      hint = k->Hint();
      break;
    }
  // The short part of a two-part hint "short|long".
  if (auto bar = hint.find('|'); bar != std::string::npos) hint = hint.substr(0, bar);
  THintInfo info;
  info.HintControl = c;
  // A windowless control shares W's client coordinates, so its position is subtracted to give the
  // cursor relative to the control.
  info.CursorPos = c == W ? Client : TPoint{Client.X - c->Left(), Client.Y - c->Top()};
  info.CursorRect = c->ClientRect();
  // Places the hint two thirds of a cursor height below the pointer; a cursor height of 32 gives
  // 21 pixels in integer arithmetic.
  info.HintPos = TPoint{Global.x(), Global.y() + GetSystemMetrics(SM_CYCURSOR) * 2 / 3};
  info.HideTimeout = Hints().HintHidePause;
  info.HintColor = Hints().HintColor;
  info.HintStr = hint;
  // The control may change the text, position, rectangle or timeout, or refuse the hint with a
  // non-zero result. Clearing the text refuses it too.
  if (c->Perform(CM_HINTSHOW, 0, LPARAM(&info)) != 0 || info.HintStr.empty()) {
    QToolTip::hideText();
    return;
  }
  TRect cr = info.CursorRect;
  // Read back after the message so the control's changes count, then converted from control to
  // client coordinates and, by adding NC, to the widget coordinates that Qt expects. Qt hides the
  // hint once the mouse leaves this area.
  if (c != W) cr = TRect{cr.Left + c->Left(), cr.Top + c->Top(), cr.Right + c->Left(), cr.Bottom + c->Top()};
  const TRect& nc = W->WindowImpl()->NC;
  QRect area(cr.Left + nc.Left, cr.Top + nc.Top, cr.Width(), cr.Height());
  QToolTip::showText(QPoint(info.HintPos.X, info.HintPos.Y), QString::fromStdString(info.HintStr),
                     W->WindowImpl()->Widget, area, info.HideTimeout);
}

QWidget* QWidgetOf(TWinControl* C) { return C && C->WindowImpl() ? C->WindowImpl()->Widget : nullptr; }

// Ties W's native window to the top-level window containing Over, and returns that window. With a
// null Over the tie is removed and the result is null.
QWindow* SetTransientFor(QWidget* W, QWidget* Over) {
  QWidget* top = Over ? Over->window() : nullptr;
  // Asking for winId makes Qt create the native window; before that, windowHandle may be null and
  // there would be nothing to link.
  W->winId();
  if (top) top->winId();
  QWindow* own = W->windowHandle();
  QWindow* over = top ? top->windowHandle() : nullptr;
  if (own && own->transientParent() != over) own->setTransientParent(over);
  return over;
}

// Climbs the parent chain, so a widget nested inside a control's widget resolves to that control.
// Returns null when no TZvWidget is found on the way up, or when W is null.
TWinControl* ControlOfWidget(QWidget* W) {
  for (; W; W = W->parentWidget())
    if (auto* z = dynamic_cast<TZvWidget*>(W)) return z->Owner();
  return nullptr;
}

}  // namespace zvwin
