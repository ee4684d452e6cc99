// Internal to the sources of the window layer (Controls, WinControl, WinWidget, Cursors,
// SystemMetrics, WinApi): the state they share, a window's record and the toolkit widget behind
// a window. Nothing outside platform/ includes this; it is the one private header that names
// toolkit types in full, since the widget class derives from them.
#pragma once

#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Canvas.h"
#include "Controls.h"
#include "Graphics.h"
#include "WinApi.h"
#include "WinPrivate.h"

// ---------------------------------------------------------------------------------------------
// Shared state of the window layer.

namespace zvctl {

// The result of CN_KEYDOWN for a key that a dialog (the form or one of its controls) or the
// form's menu took; a key swallowed by KeyDown answers 1. Neither is translated into characters,
// so Tab or Enter never reaches the focused control as text, and a shortcut that KeyDown took
// types nothing.
constexpr LRESULT kKeyTakenByDialog = 2;

inline TControl* gCaptureControl = nullptr;
inline TControl* gMouseControl = nullptr;  // the control under the mouse, for enter/leave

inline bool IsMouseMsg(UINT m) { return m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK; }
// Toolkit events being dispatched to our widgets: a widget is only deleted at once outside them.
inline int gWidgetEventDepth = 0;

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// The pixel a toolkit position lies in. Positions may carry the pixel centre's half (injected
// input does): rounded, they would name the next pixel, past a window's last row the scroll bar's.
inline QPoint PixelOf(const QPointF& P) { return QPoint(int(std::floor(P.x())), int(std::floor(P.y()))); }

// Modifiers and buttons of the input being handled (so injected input reads the same way).
inline Qt::KeyboardModifiers gInjectedMods;
inline bool gInjecting = false;

// Toolkit input in the platform's terms and back (WinWidget.cpp).
Qt::KeyboardModifiers ToQtModifiers(TShiftState s);
WPARAM MouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m);
Word VirtualKeyOf(int key, Qt::KeyboardModifiers mods);
int QtKeyOf(Word vk);

// Frames and placement of windows (WinWidget.cpp).
TRect StyleInsets(DWord Style, DWord ExStyle, bool FrameOutside);
TRect FrameInsets(DWord Style, DWord ExStyle);
bool HasOutsideFrame(const TWinControl* C, DWord Style);
void PlaceWidget(TWinControl* C);
TRegion RectRegion(const TRect& R);

// Dragging (Drag.cpp): a mouse message of a control while a drag runs (true: taken by the drag),
// and a control that goes away during one.
bool DragMouseMessage(TControl* C, TMessage& M);
void DragControlGone(TControl* C);
// A drag from another program over or dropped on the window W at its client point (true:
// accepted, taken).
bool OutsideDragOver(TWinControl* W, TPoint Client, const QMimeData* Data);
bool OutsideDrop(TWinControl* W, TPoint Client, const QMimeData* Data);

}  // namespace zvctl


namespace zvwin {
TControl* MouseTarget(TWinControl* W, TPoint Client);
void WidgetGeometryChanged(TWinControl* W);
void ShowHintFor(TWinControl* W, TPoint Client, QPoint Global);
// Shows the cursor of the control under the mouse: the control answers WM_NCHITTEST, then the
// window W may choose the cursor on WM_SETCURSOR; else the control's Cursor. ScreenPos is the mouse
// position when known.
void UpdateWidgetCursor(TWinControl* W, TControl* Target, const TPoint* ScreenPos = nullptr);
}  // namespace zvwin

// Privileged access to protected members from the toolkit side.
struct TControlAccess {
  static void SetMouseControl(TControl* C) {
    if (C == zvctl::gMouseControl) return;
    TControl* old = zvctl::gMouseControl;
    zvctl::gMouseControl = C;
    if (old) old->Perform(CM_MOUSELEAVE, 0, 0);
    if (C) C->Perform(CM_MOUSEENTER, 0, 0);
  }
  static bool DoKeyDown(TWinControl* W, TMessage& M) { return W->DoKeyDown(M); }
  static bool DoKeyUp(TWinControl* W, TMessage& M) { return W->DoKeyUp(M); }
  static bool DoKeyPress(TWinControl* W, TMessage& M) { return W->DoKeyPress(M); }
  static void DoEndDrag(TControl* C, TObject* Target, Integer X, Integer Y) { C->DoEndDrag(Target, X, Y); }
};

// ---------------------------------------------------------------------------------------------
// The widget behind a window.

class TZvScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;
 protected:
  // The wheel goes to the window, as on the platform.
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

struct TScrollBarState {
  Integer Min = 0, Max = 100;
  UINT Page = 0;
  Integer Pos = 0;
  Integer TrackPos = 0;
  bool Tracking = false;
  UINT Disabled = ESB_ENABLE_BOTH;
  TZvScrollBar* Bar = nullptr;
  Integer MaxPos() const { return std::max(Min, Max - std::max<Integer>(Integer(Page) - 1, 0)); }
};

class TZvWidget;

struct TWinControl::Impl {
  TWinControl* Control = nullptr;
  HWND Handle = 0;
  TZvWidget* Widget = nullptr;
  DWord Style = 0, ExStyle = 0;
  UINT ClassStyle = 0;
  TRect NC;            // insets of the client area inside the widget
  TRect Frame;         // insets of the desktop-drawn frame outside the widget (top-level forms)
  bool FrameOutside = false;
  TScrollBarState SB[2];
  std::unique_ptr<TBitmap> Surface;
  std::unique_ptr<TCanvas> ClientCanvas;
  std::unique_ptr<TCanvas> WindowCanvas;
  TRegion Invalid;     // widget coordinates
  TRegion PaintRegion; // during painting, widget coordinates
  bool NCValid = false;
  bool InPaint = false;
  bool SettingGeometry = false;
  TRect LastClient{0, 0, -1, -1};  // the client area at the last layout, widget coordinates

  TRect ClientInWidget() const;
  void EnsureSurface();
  void PrepareClientCanvas(const TRegion* Clip);
  void PaintSurface();
  void Blit();
  void UpdateScrollBarWidget(Integer Bar);
  void LayoutScrollBars();
};

class TZvWidget : public QWidget {
 public:
  TZvWidget(TWinControl* Owner, QWidget* Parent) : QWidget(Parent), FOwner(Owner) {
    // Our windows keep their own layout whatever the language of the toolkit's dialogs.
    setLayoutDirection(Qt::LeftToRight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    // Touch comes here first; what the window does not take as gestures the toolkit turns into
    // mouse input as before.
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Other programs' drags reach the control under the pointer, which decides.
    setAcceptDrops(true);
  }
  TWinControl* Owner() const { return FOwner; }
  // Set while the control is being destroyed, so late toolkit events are dropped.
  void Detach() { FOwner = nullptr; }

  TPoint ClientPos(const QPointF& p) const {
    const TRect& nc = FOwner->WindowImpl()->NC;
    const QPoint pixel = zvctl::PixelOf(p);
    return TPoint{pixel.x() - nc.Left, pixel.y() - nc.Top};
  }

  void Send(UINT Msg, WPARAM W, LPARAM L) {
    if (!FOwner) return;
    TMessage m;
    m.Msg = Msg;
    m.WParam = W;
    m.LParam = L;
    zvwin::DeliverNow(FOwner->WindowImpl()->Handle, m);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!FOwner) return;
    TWinControl::Impl* impl = FOwner->WindowImpl();
    zvwin::Guarded([&] {
      if (!impl->Invalid.IsEmpty() || !impl->NCValid) impl->PaintSurface();
    });
    if (!FOwner || !impl->Surface || impl->Surface->Empty()) return;
    QImage img(impl->Surface->Bits(), impl->Surface->Width(), impl->Surface->Height(),
               impl->Surface->RowBytes(), QImage::Format_RGB32);
    QPainter p(this);
    p.drawImage(e->rect().topLeft(), img, e->rect());
  }

  void MouseEvent(QMouseEvent* e, UINT Msg) {
    e->accept();
    if (!FOwner) return;
    TPoint c = ClientPos(e->position());
    if (Msg == WM_MOUSEMOVE) {
      // Enter and leave follow the control under the mouse, windowless ones included.
      TControl* under = rect().contains(zvctl::PixelOf(e->position())) ? zvwin::MouseTarget(FOwner, c) : nullptr;
      zvwin::Guarded([&] {
        TControlAccess::SetMouseControl(under);
        // The pixel under the pointer.
        const QPoint g = zvctl::PixelOf(e->globalPosition());
        TPoint sp{g.x(), g.y()};
        if (FOwner) zvwin::UpdateWidgetCursor(FOwner, under, &sp);
      });
      if (!FOwner) return;
    }
    Send(Msg, zvctl::MouseKeys(e->buttons(), e->modifiers()), PointToLParam(c.X, c.Y));
  }
  void mousePressEvent(QMouseEvent* e) override {
    switch (e->button()) {
      case Qt::LeftButton: MouseEvent(e, WM_LBUTTONDOWN); break;
      case Qt::RightButton: MouseEvent(e, WM_RBUTTONDOWN); break;
      case Qt::MiddleButton: MouseEvent(e, WM_MBUTTONDOWN); break;
      default: e->accept(); break;
    }
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    bool dbl = FOwner && (FOwner->WindowImpl()->ClassStyle & CS_DBLCLKS);
    switch (e->button()) {
      case Qt::LeftButton: MouseEvent(e, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN); break;
      case Qt::RightButton: MouseEvent(e, dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN); break;
      case Qt::MiddleButton: MouseEvent(e, dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN); break;
      default: e->accept(); break;
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    switch (e->button()) {
      case Qt::LeftButton: MouseEvent(e, WM_LBUTTONUP); break;
      case Qt::RightButton: MouseEvent(e, WM_RBUTTONUP); break;
      case Qt::MiddleButton: MouseEvent(e, WM_MBUTTONUP); break;
      default: e->accept(); break;
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override { MouseEvent(e, WM_MOUSEMOVE); }

  void wheelEvent(QWheelEvent* e) override {
    e->accept();
    if (!FOwner) return;
    QPoint d = e->angleDelta();
    QPoint g = zvctl::PixelOf(e->globalPosition());
    WPARAM keys = zvctl::MouseKeys(e->buttons(), e->modifiers());
    if (d.y() != 0) Send(WM_MOUSEWHEEL, MakeWParam(Word(keys), Word(SmallInt(d.y()))), PointToLParam(g.x(), g.y()));
    if (d.x() != 0)
      // The platform counts a tilt to the right as positive.
      Send(WM_MOUSEHWHEEL, MakeWParam(Word(keys), Word(SmallInt(-d.x()))), PointToLParam(g.x(), g.y()));
  }

  void enterEvent(QEnterEvent* e) override {
    if (!FOwner) return;
    TPoint c = ClientPos(e->position());
    zvwin::Guarded([&] { TControlAccess::SetMouseControl(zvwin::MouseTarget(FOwner, c)); });
  }
  void leaveEvent(QEvent*) override {
    if (!FOwner) return;
    if (zvctl::gMouseControl == FOwner ||
        (zvctl::gMouseControl && zvctl::gMouseControl->Parent() == FOwner && !dynamic_cast<TWinControl*>(zvctl::gMouseControl)))
      zvwin::Guarded([&] { TControlAccess::SetMouseControl(nullptr); });
  }

  void KeyEvent(QKeyEvent* e, bool Down) {
    e->accept();
    if (!FOwner) return;
    Word vk = zvctl::VirtualKeyOf(e->key(), e->modifiers());
    bool alt = e->modifiers() & Qt::AltModifier;
    LPARAM data = 1 | (LPARAM(e->nativeScanCode() & 0xFF) << 16);
    if (alt) data |= LPARAM(1) << 29;
    if (!Down) data |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    else if (e->isAutoRepeat()) data |= LPARAM(1) << 30;
    TWinControl* target = FOwner;
    HWND h = target->WindowImpl()->Handle;
    if (vk != 0) {
      TMessage cn;
      cn.Msg = Down ? CN_KEYDOWN : CN_KEYUP;
      cn.WParam = vk;
      cn.LParam = data;
      zvwin::DeliverNow(h, cn);
      if (!IsWindow(h)) return;
      // A key that a dialog, the menu or a KeyDown handler took gives no characters.
      if (cn.Result != 0) return;
      TMessage wm;
      wm.Msg = Down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
      wm.WParam = vk;
      wm.LParam = data;
      zvwin::DeliverNow(h, wm);
    }
    // Delete is a command, never text: the desktop's DEL character that comes with it is dropped,
    // as the platform gives Delete no character.
    if (Down && vk != VK_DELETE) {
      std::u16string text = e->text().toStdU16String();
      // The desktop gives Ctrl+period or Ctrl+1 the key's own character; the platform gives a
      // Ctrl chord only its control character (Ctrl+A is 1). Ctrl with Alt is the platform's
      // AltGr: its printable characters are typed, and it has no control characters.
      const bool ctrl = e->modifiers() & Qt::ControlModifier;
      for (char16_t ch : text) {
        if (!IsWindow(h)) return;
        const bool printable = ch >= 0x20 && ch != 0x7F;
        if (ctrl && (alt ? !printable : printable)) continue;
        TMessage wm;
        wm.WParam = ch;
        wm.LParam = data;
        if (alt && !ctrl) {
          // Alt+character is an accelerator (the menu had its turn at the key): it goes straight
          // to the window's accelerator handling, never to a control's character handling.
          wm.Msg = WM_SYSCHAR;
          zvwin::DeliverNow(h, wm);
          continue;
        }
        TMessage cn;
        cn.Msg = CN_CHAR;
        cn.WParam = ch;
        cn.LParam = data;
        zvwin::DeliverNow(h, cn);
        if (cn.Result != 0) continue;
        wm.Msg = WM_CHAR;
        wm.WParam = cn.WParam;
        zvwin::DeliverNow(h, wm);
      }
    }
  }
  void dragEnterEvent(QDragEnterEvent* e) override { dragMoveEvent(e); }
  void dragMoveEvent(QDragMoveEvent* e) override {
    bool ok = false;
    // A drag of this program's own (it has a source here) came back after leaving; it has its
    // own path inside the program, and the source alone removes what it moved.
    if (FOwner && !e->source())
      zvwin::Guarded([&] { ok = zvctl::OutsideDragOver(FOwner, ClientPos(e->position()), e->mimeData()); });
    if (ok) e->acceptProposedAction();
    else e->ignore();
  }
  void dropEvent(QDropEvent* e) override {
    bool ok = false;
    if (FOwner && !e->source())
      zvwin::Guarded([&] { ok = zvctl::OutsideDrop(FOwner, ClientPos(e->position()), e->mimeData()); });
    if (ok) e->acceptProposedAction();
    else e->ignore();
  }
  void keyPressEvent(QKeyEvent* e) override { KeyEvent(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { KeyEvent(e, false); }
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a dialog key of the form

  void focusInEvent(QFocusEvent*) override { Send(WM_SETFOCUS, 0, 0); }
  void focusOutEvent(QFocusEvent*) override { Send(WM_KILLFOCUS, 0, 0); }

  void resizeEvent(QResizeEvent*) override {
    if (FOwner) zvwin::Guarded([&] { zvwin::WidgetGeometryChanged(FOwner); });
  }
  void moveEvent(QMoveEvent*) override {
    if (FOwner) zvwin::Guarded([&] { zvwin::WidgetGeometryChanged(FOwner); });
  }
  void closeEvent(QCloseEvent* e) override {
    // The desktop's close button: the window decides (forms answer WM_CLOSE by closing).
    e->ignore();
    Send(WM_CLOSE, 0, 0);
  }
  void showEvent(QShowEvent*) override {}

  bool event(QEvent* e) override {
    ++zvctl::gWidgetEventDepth;
    bool r = HandleEvent(e);
    --zvctl::gWidgetEventDepth;
    return r;
  }
  bool HandleEvent(QEvent* e) {
    switch (e->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      case QEvent::NativeGesture: {
        bool took = false;
        if (FOwner) zvwin::Guarded([&] { took = zvwin::GestureInput(FOwner, e); });
        e->setAccepted(took);
        return took;
      }
      default:
        break;
    }
    if (e->type() == QEvent::ToolTip && FOwner) {
      auto* he = static_cast<QHelpEvent*>(e);
      zvwin::Guarded([&] { zvwin::ShowHintFor(FOwner, ClientPos(he->pos()), he->globalPos()); });
      return true;
    }
    if (e->type() == QEvent::WindowActivate && FOwner) {
      Send(WM_ACTIVATE, WA_ACTIVE, 0);
    } else if (e->type() == QEvent::WindowDeactivate && FOwner) {
      Send(WM_ACTIVATE, WA_INACTIVE, 0);
    }
    return QWidget::event(e);
  }

 private:
  TWinControl* FOwner;
};
