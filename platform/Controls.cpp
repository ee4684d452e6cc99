#include "Controls.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "Canvas.h"
#include "Graphics.h"
#include "GraphicsPrivate.h"
#include "ParentBackground.h"
#include "SysInfo.h"
#include "WinApi.h"
#include "WinPrivate.h"

// ---------------------------------------------------------------------------------------------
// Shared state of the window layer.

namespace {

TControl* gCaptureControl = nullptr;
TControl* gMouseControl = nullptr;  // the control under the mouse, for enter/leave

bool IsMouseMsg(UINT m) { return m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK; }
// Toolkit events being dispatched to our widgets: a widget is only deleted at once outside them.
int gWidgetEventDepth = 0;

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

}  // namespace

namespace zvwin {
TControl* MouseTarget(TWinControl* W, TPoint Client);
void WidgetGeometryChanged(TWinControl* W);
void ShowHintFor(TWinControl* W, TPoint Client, QPoint Global);
void UpdateWidgetCursor(TWinControl* W, TControl* Target);
}  // namespace zvwin

// Privileged access to protected members from the toolkit side.
struct TControlAccess {
  static void SetMouseControl(TControl* C) {
    if (C == gMouseControl) return;
    TControl* old = gMouseControl;
    gMouseControl = C;
    if (old) old->Perform(CM_MOUSELEAVE, 0, 0);
    if (C) C->Perform(CM_MOUSEENTER, 0, 0);
  }
  static bool DoKeyDown(TWinControl* W, TMessage& M) { return W->DoKeyDown(M); }
  static bool DoKeyUp(TWinControl* W, TMessage& M) { return W->DoKeyUp(M); }
  static bool DoKeyPress(TWinControl* W, TMessage& M) { return W->DoKeyPress(M); }
};

// ---------------------------------------------------------------------------------------------
// Cursors.

namespace {

std::map<HCURSOR, QCursor> gCursorObjects;
std::map<TCursor, HCURSOR> gCursorTable;  // Screen->Cursors
HCURSOR gNextCursor = 0x100;

Qt::CursorShape StandardShape(TCursor Id) {
  switch (Id) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: return Qt::DragCopyCursor;
    case crNoDrop: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crMultiDrag: return Qt::DragCopyCursor;
    case crSQLWait: return Qt::WaitCursor;
    case crNo: return Qt::ForbiddenCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

HCURSOR LoadStandardCursor(TCursor Id) {
  if (Id > 0 || Id < crSizeAll) Id = crArrow;
  if (Id == crDefault) Id = crArrow;
  HCURSOR h = HCURSOR(-Id);  // 1..22: the standard cursors
  if (!gCursorObjects.count(h)) gCursorObjects[h] = QCursor(StandardShape(Id));
  return h;
}

namespace zvwin {

HCURSOR CursorForId(TCursor Id) {
  auto it = gCursorTable.find(Id);
  if (it != gCursorTable.end() && gCursorObjects.count(it->second)) return it->second;
  return LoadStandardCursor(Id);
}

void SetCursorForId(TCursor Id, HCURSOR Cursor) {
  auto it = gCursorTable.find(Id);
  if (it != gCursorTable.end() && it->second != Cursor && it->second > 0x100) DestroyCursor(it->second);
  if (Cursor == 0) {
    gCursorTable.erase(Id);
  } else {
    gCursorTable[Id] = Cursor;
  }
}

const QCursor* CursorObject(HCURSOR H) {
  auto it = gCursorObjects.find(H);
  return it == gCursorObjects.end() ? nullptr : &it->second;
}

}  // namespace zvwin

HCURSOR CreateCursorFromBitmap(const TBitmap* Image, Integer HotX, Integer HotY) {
  if (!Image || Image->Empty()) return 0;
  zvwin::EnsureGuiApplication();
  bool alpha = Image->PixelFormat() == pf32bit && Image->AlphaFormat() != afIgnored;
  QImage img = zvgfx::BitmapToImage(*Image, alpha);
  HCURSOR h = ++gNextCursor;
  gCursorObjects[h] = QCursor(QPixmap::fromImage(img), HotX, HotY);
  return h;
}

HCURSOR CreateCursorFromMask(const TBitmap* Color, const TBitmap* Mask, Integer HotX, Integer HotY) {
  if (!Color || !Mask || Color->Empty()) return 0;
  zvwin::EnsureGuiApplication();
  Integer w = Color->Width(), h = Color->Height();
  QImage img(w, h, QImage::Format_ARGB32);
  for (Integer y = 0; y < h; ++y) {
    for (Integer x = 0; x < w; ++x) {
      TColor c = Color->GetPixelColor(x, y) & 0xFFFFFF;
      bool transparent = x < Mask->Width() && y < Mask->Height() && (Mask->GetPixelColor(x, y) & 0xFFFFFF) != 0;
      if (transparent) {
        // An inverting pixel has no equal here; it shows black so the shape stays visible.
        img.setPixel(x, y, c == 0 ? 0u : 0xFF000000u);
      } else {
        img.setPixel(x, y, 0xFF000000u | (uint32_t(c & 0xFF) << 16) | (uint32_t(c & 0xFF00)) | ((uint32_t(c) >> 16) & 0xFF));
      }
    }
  }
  HCURSOR hc = ++gNextCursor;
  gCursorObjects[hc] = QCursor(QPixmap::fromImage(img), HotX, HotY);
  return hc;
}

void DestroyCursor(HCURSOR Cursor) {
  if (Cursor > 0x100) gCursorObjects.erase(Cursor);
}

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

namespace {

Qt::KeyboardModifiers ToQtModifiers(TShiftState s) {
  Qt::KeyboardModifiers m;
  if (s & ssShift) m |= Qt::ShiftModifier;
  if (s & ssCtrl) m |= Qt::ControlModifier;
  if (s & ssAlt) m |= Qt::AltModifier;
  return m;
}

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
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return Word(key);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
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
    default: return 0;
  }
}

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
    case VK_ADD: return Qt::Key_Plus;
    case VK_SUBTRACT: return Qt::Key_Minus;
    case VK_MULTIPLY: return Qt::Key_Asterisk;
    case VK_DIVIDE: return Qt::Key_Slash;
    case VK_OEM_PLUS: return Qt::Key_Equal;
    case VK_OEM_MINUS: return Qt::Key_Minus;
    case VK_OEM_COMMA: return Qt::Key_Comma;
    case VK_OEM_PERIOD: return Qt::Key_Period;
    default: return Qt::Key_unknown;
  }
}

}  // namespace

class TZvWidget : public QWidget {
 public:
  TZvWidget(TWinControl* Owner, QWidget* Parent) : QWidget(Parent), FOwner(Owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
  }
  TWinControl* Owner() const { return FOwner; }
  // Set while the control is being destroyed, so late toolkit events are dropped.
  void Detach() { FOwner = nullptr; }

  TPoint ClientPos(const QPointF& p) const {
    const TRect& nc = FOwner->WindowImpl()->NC;
    return TPoint{Integer(std::floor(p.x())) - nc.Left, Integer(std::floor(p.y())) - nc.Top};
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
      TControl* under = rect().contains(e->position().toPoint()) ? zvwin::MouseTarget(FOwner, c) : nullptr;
      zvwin::Guarded([&] {
        TControlAccess::SetMouseControl(under);
        if (FOwner) zvwin::UpdateWidgetCursor(FOwner, under);
      });
      if (!FOwner) return;
    }
    Send(Msg, MouseKeys(e->buttons(), e->modifiers()), PointToLParam(c.X, c.Y));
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
    QPoint g = e->globalPosition().toPoint();
    WPARAM keys = MouseKeys(e->buttons(), e->modifiers());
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
    if (gMouseControl == FOwner ||
        (gMouseControl && gMouseControl->Parent() == FOwner && !dynamic_cast<TWinControl*>(gMouseControl)))
      zvwin::Guarded([&] { TControlAccess::SetMouseControl(nullptr); });
  }

  void KeyEvent(QKeyEvent* e, bool Down) {
    e->accept();
    if (!FOwner) return;
    Word vk = VirtualKeyOf(e->key(), e->modifiers());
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
      // A key swallowed by KeyDown still gives its characters, as on the platform.
      if (cn.Result == 0) {
      TMessage wm;
      wm.Msg = Down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
      wm.WParam = vk;
      wm.LParam = data;
      zvwin::DeliverNow(h, wm);
      }
    }
    if (Down) {
      std::u16string text = e->text().toStdU16String();
      for (char16_t ch : text) {
        if (!IsWindow(h)) return;
        TMessage cn;
        cn.Msg = CN_CHAR;
        cn.WParam = ch;
        cn.LParam = data;
        zvwin::DeliverNow(h, cn);
        if (cn.Result != 0) continue;
        TMessage wm;
        wm.Msg = alt ? WM_SYSCHAR : WM_CHAR;
        wm.WParam = cn.WParam;
        wm.LParam = data;
        zvwin::DeliverNow(h, wm);
      }
    }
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
    ++gWidgetEventDepth;
    bool r = HandleEvent(e);
    --gWidgetEventDepth;
    return r;
  }
  bool HandleEvent(QEvent* e) {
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

// ---------------------------------------------------------------------------------------------
// System metrics and the screen hooks.

namespace {

QScreen* PrimaryScreen() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return QGuiApplication::primaryScreen();
}

bool QtScreenInfo(TSysScreenInfo& Info) {
  QScreen* s = PrimaryScreen();
  if (!s) return false;
  Info.BitsPerPixel = s->depth() > 0 ? s->depth() : 32;
  Info.DpiX = Integer(std::lround(s->logicalDotsPerInchX()));
  Info.DpiY = Integer(std::lround(s->logicalDotsPerInchY()));
  const char* display = std::getenv("DISPLAY");
  Info.RemoteSession = IsRemoteDisplaySession(display ? display : "", std::getenv("XRDP_SESSION") != nullptr,
                                              QGuiApplication::platformName().toStdString());
  return true;
}

bool QtSysMetric(TSysMetric Metric, Integer& Value) {
  switch (Metric) {
    case smEdgeWidth: Value = GetSystemMetrics(SM_CXEDGE); return true;
    case smEdgeHeight: Value = GetSystemMetrics(SM_CYEDGE); return true;
    case smBorderWidth: Value = GetSystemMetrics(SM_CXBORDER); return true;
    case smBorderHeight: Value = GetSystemMetrics(SM_CYBORDER); return true;
    case smHScrollHeight: Value = GetSystemMetrics(SM_CYHSCROLL); return true;
    case smVScrollWidth: Value = GetSystemMetrics(SM_CXVSCROLL); return true;
  }
  return false;
}

// The screen values reach the library's settings once the toolkit is up.
const bool gHooksInstalled = [] {
  ZVScreenInfoHook = &QtScreenInfo;
  ZVSysMetricHook = &QtSysMetric;
  return true;
}();

}  // namespace

Integer GetSystemMetrics(Integer Index) {
  (void)gHooksInstalled;
  switch (Index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN: {
      QScreen* s = PrimaryScreen();
      if (!s) return 1024;
      return Index == SM_CXVIRTUALSCREEN ? s->virtualGeometry().width() : s->geometry().width();
    }
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CYVIRTUALSCREEN: {
      QScreen* s = PrimaryScreen();
      if (!s) return 768;
      return Index == SM_CYVIRTUALSCREEN ? s->virtualGeometry().height() : s->geometry().height();
    }
    case SM_CMONITORS: {
      if (!PrimaryScreen()) return 1;
      return Integer(QGuiApplication::screens().size());
    }
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 17;
    case SM_CYVTHUMB: case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CYSMCAPTION: return 17;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXSIZE: case SM_CYSIZE: return 18;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG: case SM_CYDRAG: return 4;
    case SM_REMOTESESSION: return 0;
    default: return 0;
  }
}

Integer GetScreenBitsPerPixel() {
  TSysScreenInfo i;
  if (QtScreenInfo(i)) return i.BitsPerPixel;
  return 32;
}

Integer GetScreenPixelsPerInch() {
  TSysScreenInfo i;
  if (QtScreenInfo(i)) return i.DpiY;
  return 96;
}

UINT GetDoubleClickTime() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 500;
  return UINT(QApplication::doubleClickInterval());
}

std::vector<TColor> CaptureScreen(const TRect& Rect) {
  std::vector<TColor> out(size_t(std::max(0, Rect.Width())) * size_t(std::max(0, Rect.Height())), TColor(0xFFFFFFFF));
  QScreen* s = PrimaryScreen();
  if (!s || out.empty()) return out;
  QImage img = s->grabWindow(0, Rect.Left, Rect.Top, Rect.Width(), Rect.Height()).toImage();
  for (Integer y = 0; y < Rect.Height() && y < img.height(); ++y)
    for (Integer x = 0; x < Rect.Width() && x < img.width(); ++x) {
      QRgb c = img.pixel(x, y);
      out[size_t(y) * size_t(Rect.Width()) + size_t(x)] = TColorFromRGB(Byte(qRed(c)), Byte(qGreen(c)), Byte(qBlue(c)));
    }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Shift states.

TShiftState KeysToShiftState(WPARAM Keys) {
  TShiftState s;
  if (Keys & MK_SHIFT) s |= ssShift;
  if (Keys & MK_CONTROL) s |= ssCtrl;
  if (Keys & MK_LBUTTON) s |= ssLeft;
  if (Keys & MK_RBUTTON) s |= ssRight;
  if (Keys & MK_MBUTTON) s |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (KeyData & (LPARAM(1) << 29)) s |= ssAlt;
  return s;
}

TShiftState GetShiftState() {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (GetKeyState(VK_LBUTTON) < 0) s |= ssLeft;
  if (GetKeyState(VK_RBUTTON) < 0) s |= ssRight;
  if (GetKeyState(VK_MBUTTON) < 0) s |= ssMiddle;
  return s;
}

namespace {
// Modifiers and buttons of the input being handled (so injected input reads the same way).
Qt::KeyboardModifiers gInjectedMods;
bool gInjecting = false;
}  // namespace

SmallInt GetKeyState(Integer VirtKey) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  Qt::KeyboardModifiers m = gInjecting ? gInjectedMods : QGuiApplication::keyboardModifiers();
  Qt::MouseButtons b = QGuiApplication::mouseButtons();
  bool down = false;
  switch (VirtKey) {
    case VK_SHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    case VK_LBUTTON: down = b & Qt::LeftButton; break;
    case VK_RBUTTON: down = b & Qt::RightButton; break;
    case VK_MBUTTON: down = b & Qt::MiddleButton; break;
    default: break;
  }
  return down ? SmallInt(-32768) : SmallInt(0);
}

SmallInt GetAsyncKeyState(Integer VirtKey) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  if (gInjecting) return GetKeyState(VirtKey);
  Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  bool down = false;
  switch (VirtKey) {
    case VK_SHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    default: return GetKeyState(VirtKey);
  }
  return down ? SmallInt(-32768) : SmallInt(0);
}

bool GetCursorPos(TPoint& P) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QPoint p = QCursor::pos();
  P = TPoint{p.x(), p.y()};
  return true;
}

bool SetCursorPos(Integer X, Integer Y) {
  zvwin::EnsureGuiApplication();
  QCursor::setPos(X, Y);
  return true;
}

HCURSOR SetCursor(HCURSOR Cursor) {
  static HCURSOR current = 0;
  HCURSOR old = current;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return old;
  if (current) QApplication::restoreOverrideCursor();
  current = 0;
  if (const QCursor* c = zvwin::CursorObject(Cursor)) {
    QApplication::setOverrideCursor(*c);
    current = Cursor;
  }
  return old;
}

// ---------------------------------------------------------------------------------------------
// Window internals.

namespace {

// Insets of the non-client area inside a window of these styles (before scroll bars).
TRect StyleInsets(DWord Style, DWord ExStyle, bool FrameOutside) {
  Integer b = 0;
  if (!FrameOutside) {
    if (Style & WS_THICKFRAME) b = GetSystemMetrics(SM_CXFRAME);
    else if (Style & WS_DLGFRAME) b = GetSystemMetrics(SM_CXDLGFRAME);
    else if (Style & WS_BORDER) b = GetSystemMetrics(SM_CXBORDER);
  }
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
  if ((Style & WS_CAPTION) == WS_CAPTION)
    caption = GetSystemMetrics((ExStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  return TRect{side, side + caption, side, side};
}

bool HasOutsideFrame(const TWinControl* C, DWord Style) {
  return C->Parent() == nullptr && (Style & (WS_DLGFRAME | WS_THICKFRAME)) != 0;
}

TRegion RectRegion(const TRect& R) { return TRegion::CreateRect(R.Left, R.Top, R.Right, R.Bottom); }

}  // namespace

TRect TWinControl::Impl::ClientInWidget() const {
  Integer w = Widget ? Widget->width() : 0, h = Widget ? Widget->height() : 0;
  return TRect{NC.Left, NC.Top, std::max(NC.Left, w - NC.Right), std::max(NC.Top, h - NC.Bottom)};
}

void TWinControl::Impl::EnsureSurface() {
  Integer w = Widget ? Widget->width() : 0, h = Widget ? Widget->height() : 0;
  if (!Surface) {
    Surface = std::make_unique<TBitmap>(w, h, pf32bit);
  } else if (Surface->Width() != w || Surface->Height() != h) {
    Surface->SetSize(w, h);
  }
  if (!ClientCanvas) {
    ClientCanvas = std::make_unique<TCanvas>(Surface.get());
    ClientCanvas->OnChange = [this](TObject*) {
      if (!InPaint && Widget) Widget->update();
    };
    WindowCanvas = std::make_unique<TCanvas>(Surface.get());
    WindowCanvas->OnChange = ClientCanvas->OnChange;
    PrepareClientCanvas(nullptr);
  }
}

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

void TWinControl::Impl::PaintSurface() {
  if (!Widget) return;
  EnsureSurface();
  HWND h = Handle;
  if (!NCValid) {
    NCValid = true;
    WindowCanvas->SetViewportOrg(0, 0);
    WindowCanvas->SelectClipRgn(nullptr);
    Control->Perform(WM_NCPAINT, 1, 0);
    if (!IsWindow(h)) return;
  }
  TRegion rgn;
  rgn.Combine(Invalid, RectRegion(ClientInWidget()), RGN_AND);
  Invalid = TRegion();
  if (rgn.IsEmpty()) return;
  struct TPaintScope {
    Impl* I;
    explicit TPaintScope(Impl* i) : I(i) { I->InPaint = true; }
    ~TPaintScope() { I->InPaint = false; }
  } scope(this);
  PaintRegion = rgn;
  PrepareClientCanvas(&rgn);
  Control->Perform(WM_ERASEBKGND, WPARAM(ClientCanvas.get()), 0);
  if (!IsWindow(h)) return;
  PrepareClientCanvas(&rgn);
  Control->Perform(WM_PAINT, WPARAM(ClientCanvas.get()), 0);
  if (!IsWindow(h)) return;
  PrepareClientCanvas(nullptr);
}

void TWinControl::Impl::Blit() {
  if (Widget) Widget->update();
}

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
        st.Tracking = true;
        st.TrackPos = qb->sliderPosition();
        PostMessage(h, msg, MakeWParam(code, Word(st.TrackPos)), 0);
      } else {
        // The window moves the position itself, as on the platform.
        qb->setSliderPosition(st.Pos);
        PostMessage(h, msg, MakeWParam(code, Word(st.Pos)), 0);
        PostMessage(h, msg, MakeWParam(SB_ENDSCROLL, 0), 0);
      }
    });
    QObject::connect(qb, &QAbstractSlider::sliderReleased, qb, [self, Bar]() {
      TScrollBarState& st = self->SB[Bar];
      UINT msg = Bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
      Integer pos = st.TrackPos;
      st.Tracking = false;
      PostMessage(self->Handle, msg, MakeWParam(SB_THUMBPOSITION, Word(pos)), 0);
      PostMessage(self->Handle, msg, MakeWParam(SB_ENDSCROLL, 0), 0);
    });
  }
  QSignalBlocker block(s.Bar);
  s.Bar->setRange(s.Min, s.MaxPos());
  s.Bar->setPageStep(std::max<int>(1, int(s.Page)));
  s.Bar->setSingleStep(1);
  if (!s.Tracking) s.Bar->setSliderPosition(s.Pos);
  s.Bar->setEnabled(s.Disabled != ESB_DISABLE_BOTH && Control->Enabled());
  s.Bar->show();
}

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

namespace {

// Places the widget at the control's bounds; returns whether its size changed.
void PlaceWidget(TWinControl* C) {
  TWinControl::Impl* i = C->WindowImpl();
  if (!i->Widget) return;
  i->SettingGeometry = true;
  if (i->Widget->isWindow() && i->Widget->minimumSize() == i->Widget->maximumSize()) {
    // A window the user may not size still follows the program's sizes.
    const TRect& f = i->Frame;
    i->Widget->setFixedSize(std::max(0, C->Width() - f.Left - f.Right), std::max(0, C->Height() - f.Top - f.Bottom));
  }
  if (i->FrameOutside) {
    const TRect& f = i->Frame;
    i->Widget->setGeometry(C->Left() + f.Left, C->Top() + f.Top, std::max(0, C->Width() - f.Left - f.Right),
                           std::max(0, C->Height() - f.Top - f.Bottom));
  } else if (C->Parent() && C->Parent()->WindowImpl()->Widget) {
    const TRect& pnc = C->Parent()->WindowImpl()->NC;
    i->Widget->setGeometry(C->Left() + pnc.Left, C->Top() + pnc.Top, C->Width(), C->Height());
  } else {
    i->Widget->setGeometry(C->Left(), C->Top(), C->Width(), C->Height());
  }
  i->SettingGeometry = false;
}

}  // namespace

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
  if ((i->Style & WS_VSCROLL) && r.Width() >= GetSystemMetrics(SM_CXVSCROLL)) r.Right -= GetSystemMetrics(SM_CXVSCROLL);
  if ((i->Style & WS_HSCROLL) && r.Height() >= GetSystemMetrics(SM_CYHSCROLL)) r.Bottom -= GetSystemMetrics(SM_CYHSCROLL);
  TRect calc = r;
  C->Perform(WM_NCCALCSIZE, 0, LPARAM(&calc));
  if (calc.Right < calc.Left) calc.Right = calc.Left;
  if (calc.Bottom < calc.Top) calc.Bottom = calc.Top;
  i->NC = TRect{calc.Left, calc.Top, w - calc.Right, h - calc.Bottom};
  i->LayoutScrollBars();
  for (Integer k = 0; k < C->ControlCount(); ++k)
    if (auto* wc = dynamic_cast<TWinControl*>(C->Controls(k))) PlaceWidget(wc);
  i->EnsureSurface();
  i->PrepareClientCanvas(nullptr);
  i->NCValid = false;
  TRect nowClient = i->ClientInWidget();
  i->LastClient = nowClient;
  bool sizeChanged = nowClient.Width() != oldClient.Width() || nowClient.Height() != oldClient.Height();
  if ((i->ClassStyle & (CS_HREDRAW | CS_VREDRAW)) || !(nowClient == oldClient) || ForceSize) {
    i->Invalid = RectRegion(TRect{0, 0, w, h});
  } else {
    i->Invalid.Combine(i->Invalid, RectRegion(TRect{0, 0, w, h}), RGN_OR);
  }
  i->Widget->update();
  if (sizeChanged || ForceSize)
    C->Perform(WM_SIZE, SIZE_RESTORED, MakeLParam(Word(nowClient.Width()), Word(nowClient.Height())));
}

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

TControl* MouseTarget(TWinControl* W, TPoint Client) {
  TControl* c = W->ControlAtPos(Client, false, false);
  if (c && !dynamic_cast<TWinControl*>(c)) return c;
  return W;
}

void UpdateWidgetCursor(TWinControl* W, TControl* Target) {
  TWinControl::Impl* i = W->WindowImpl();
  if (!i->Widget) return;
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
  for (TControl* k = c; k; k = k->Parent())
    if (!k->Hint().empty()) {
      hint = k->Hint();
      break;
    }
  // The short part of a two-part hint "short|long".
  if (auto bar = hint.find('|'); bar != std::string::npos) hint = hint.substr(0, bar);
  THintInfo info;
  info.HintControl = c;
  info.CursorPos = c == W ? Client : TPoint{Client.X - c->Left(), Client.Y - c->Top()};
  info.CursorRect = c->ClientRect();
  info.HintPos = TPoint{Global.x(), Global.y() + GetSystemMetrics(SM_CYCURSOR) * 2 / 3};
  info.HideTimeout = Hints().HintHidePause;
  info.HintColor = Hints().HintColor;
  info.HintStr = hint;
  if (c->Perform(CM_HINTSHOW, 0, LPARAM(&info)) != 0 || info.HintStr.empty()) {
    QToolTip::hideText();
    return;
  }
  TRect cr = info.CursorRect;
  if (c != W) cr = TRect{cr.Left + c->Left(), cr.Top + c->Top(), cr.Right + c->Left(), cr.Bottom + c->Top()};
  const TRect& nc = W->WindowImpl()->NC;
  QRect area(cr.Left + nc.Left, cr.Top + nc.Top, cr.Width(), cr.Height());
  QToolTip::showText(QPoint(info.HintPos.X, info.HintPos.Y), QString::fromStdString(info.HintStr),
                     W->WindowImpl()->Widget, area, info.HideTimeout);
}

QWidget* QWidgetOf(TWinControl* C) { return C && C->WindowImpl() ? C->WindowImpl()->Widget : nullptr; }

TWinControl* ControlOfWidget(QWidget* W) {
  for (; W; W = W->parentWidget())
    if (auto* z = dynamic_cast<TZvWidget*>(W)) return z->Owner();
  return nullptr;
}

}  // namespace zvwin

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  WindowProc = [this](TMessage& m) { WndProc(m); };
  FFont = std::make_unique<TFont>();
  FFont->SetPixelsPerInch(GetScreenPixelsPerInch());
  FFont->OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl() {
  if (gCaptureControl == this) gCaptureControl = nullptr;
  if (gMouseControl == this) gMouseControl = nullptr;
  if (FParent) FParent->RemoveControl(this);
  if (FFont) FFont->OnChange = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  TRect old = BoundsRect();
  bool sized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  UpdateAnchorRules();
  if (!FWindowed) {
    if (FParent && FVisible) {
      FParent->InvalidateRect(&old);
      TRect now = BoundsRect();
      FParent->InvalidateRect(&now);
    }
    if (sized) Resize();
  }
  RequestAlign();
}

TRect TControl::GetClientRect() const { return TRect{0, 0, FWidth, FHeight}; }

void TControl::SetClientSize(Integer W, Integer H) {
  TRect c = GetClientRect();
  SetBounds(FLeft, FTop, FWidth + (W - c.Width()), FHeight + (H - c.Height()));
}

TPoint TControl::ClientOrigin() const {
  if (!FParent) return TPoint{FLeft, FTop};
  TPoint p = FParent->ClientOrigin();
  return TPoint{p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ClientToScreen(TPoint P) const {
  TPoint o = ClientOrigin();
  return TPoint{P.X + o.X, P.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint P) const {
  TPoint o = ClientOrigin();
  return TPoint{P.X - o.X, P.Y - o.Y};
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  if (FAlign != alNone) FAnchors = AnchorsDefault;
  RequestAlign();
}

void TControl::SetAnchors(TAnchors Value) {
  FAnchors = Value;
  FAnchorValid = false;
  UpdateAnchorRules();
}

void TControl::UpdateAnchorRules() {
  if (!FParent) return;
  TRect pr = FParent->ClientRect();
  FAnchorOrigin = TPoint{FLeft, FTop};
  FAnchorSize = TSize{FWidth, FHeight};
  FAnchorParentSize = TSize{pr.Width(), pr.Height()};
  FAnchorValid = true;
}

void TControl::RequestAlign() {
  if (FParent && (FAlign != alNone || FParent->FAlignLevel == 0)) FParent->Realign();
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Perform(CM_VISIBLECHANGED, Value ? 1 : 0, 0);
  RequestAlign();
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor Value) {
  if (Value == FColor && !FParentColor) return;
  FColor = Value;
  FParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool Value) {
  if (Value == FParentColor) return;
  FParentColor = Value;
  if (Value && FParent) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetFont(const TFont& Value) { FFont->Assign(Value); }

void TControl::FontChanged() {
  if (!FFontChanging) FParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool Value) {
  if (Value == FParentFont) return;
  FParentFont = Value;
  if (Value && FParent) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetText(const std::string& Value) {
  if (Value == FText) return;
  FText = Value;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetShowHint(bool Value) {
  FShowHint = Value;
  FParentShowHint = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool Value) {
  FParentShowHint = Value;
  if (Value && FParent) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  FCursor = Value;
  Perform(CM_CURSORCHANGED, 0, 0);
}

bool TControl::MouseCapture() const { return gCaptureControl == this; }

void TControl::SetMouseCapture(bool Value) {
  if (Value) SetCaptureControl(this);
  else if (gCaptureControl == this) SetCaptureControl(nullptr);
}

void TControl::Invalidate() {
  if (FParent && FVisible) {
    TRect r = BoundsRect();
    FParent->InvalidateRect(&r);
  }
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::BringToFront() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.push_back(this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->FImpl->Widget) w->FImpl->Widget->raise();
  Invalidate();
}

void TControl::SendToBack() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.insert(v.begin(), this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->FImpl->Widget) w->FImpl->Widget->lower();
  Invalidate();
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m;
  m.Msg = Msg;
  m.WParam = WParam;
  m.LParam = LParam;
  if (WindowProc) WindowProc(m);
  return m.Result;
}

TWinControl* TControl::GetParentForm() const {
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  auto* w = dynamic_cast<const TWinControl*>(c);
  return w && w->IsFormWindow() ? const_cast<TWinControl*>(w) : nullptr;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (handled) return true;
  // Whole notches become wheel-down and wheel-up calls; the rest waits for the next message.
  Integer& acc = FWheelAccumulator;
  acc += WheelDelta;
  while (std::abs(acc) >= WHEEL_DELTA) {
    bool neg = acc < 0;
    acc = std::abs(acc) - WHEEL_DELTA;
    if (neg) {
      acc = -acc;
      handled = DoMouseWheelDown(Shift, MousePos);
    } else {
      handled = DoMouseWheelUp(Shift, MousePos);
    }
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::MouseMessage(TMessage& Message) {
  TWMMouse m(Message);
  TShiftState shift = KeysToShiftState(m.Keys);
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      if (FControlStyle & csClickEvents) FControlState |= csClicked;
      MouseDown(mbLeft, shift, m.XPos, m.YPos);
      break;
    case WM_LBUTTONDBLCLK:
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      if (FControlStyle & csClickEvents) DblClick();
      MouseDown(mbLeft, shift | ssDouble, m.XPos, m.YPos);
      break;
    case WM_RBUTTONDOWN: MouseDown(mbRight, shift, m.XPos, m.YPos); break;
    case WM_RBUTTONDBLCLK: MouseDown(mbRight, shift | ssDouble, m.XPos, m.YPos); break;
    case WM_MBUTTONDOWN: MouseDown(mbMiddle, shift, m.XPos, m.YPos); break;
    case WM_MBUTTONDBLCLK: MouseDown(mbMiddle, shift | ssDouble, m.XPos, m.YPos); break;
    case WM_LBUTTONUP: {
      if (FControlStyle & csCaptureMouse) SetMouseCapture(false);
      if (FControlState & csClicked) {
        FControlState &= ~csClicked;
        TRect c = GetClientRect();
        if (m.XPos >= c.Left && m.XPos < c.Right && m.YPos >= c.Top && m.YPos < c.Bottom) Click();
      }
      MouseUp(mbLeft, shift, m.XPos, m.YPos);
      break;
    }
    case WM_RBUTTONUP: MouseUp(mbRight, shift, m.XPos, m.YPos); break;
    case WM_MBUTTONUP: MouseUp(mbMiddle, shift, m.XPos, m.YPos); break;
    case WM_MOUSEMOVE: MouseMove(shift, m.XPos, m.YPos); break;
    default: break;
  }
}

void TControl::WndProc(TMessage& Message) {
  if (IsMouseMsg(Message.Msg)) {
    MouseMessage(Message);
    return;
  }
  switch (Message.Msg) {
    case WM_MOUSEWHEEL: {
      TWMMouseWheel w(Message);
      TShiftState shift = KeysToShiftState(w.Keys);
      if (DoMouseWheel(shift, w.WheelDelta, TPoint{w.XPos, w.YPos})) {
        Message.Result = 1;
      } else if (FParent) {
        Message.Result = FParent->Perform(Message.Msg, Message.WParam, Message.LParam);
      }
      return;
    }
    case WM_CANCELMODE:
    case CM_CANCELMODE:
      if (gCaptureControl == this) SetCaptureControl(nullptr);
      return;
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
      Invalidate();
      return;
    case CM_VISIBLECHANGED:
      if (FParent) {
        TRect r = BoundsRect();
        FParent->InvalidateRect(&r);
      }
      return;
    case CM_PARENTCOLORCHANGED:
      if (FParentColor && FParent) {
        FColor = FParent->Color();
        Perform(CM_COLORCHANGED, 0, 0);
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (FParentFont && FParent) {
        FFontChanging = true;
        FFont->Assign(*FParent->Font());
        FFontChanging = false;
      }
      return;
    case CM_PARENTSHOWHINTCHANGED:
      if (FParentShowHint && FParent) FShowHint = FParent->ShowHint();
      return;
    case CM_CURSORCHANGED:
      if (gMouseControl == this && FParent && !FWindowed) zvwin::UpdateWidgetCursor(FParent, this);
      return;
    default:
      DefaultHandler(Message);
  }
}

void TControl::DefaultHandler(TMessage& Message) {}

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), FImpl(std::make_unique<Impl>()) {
  FWindowed = true;
  FImpl->Control = this;
}

TWinControl::~TWinControl() {
  // A replaced WindowProc may reach the parts of a descendant that are gone already.
  WindowProc = [this](TMessage& m) { WndProc(m); };
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    RemoveControl(c);
    delete c;
  }
  if (FParent) FParent->RemoveControl(this);
  if (gCaptureControl == this) gCaptureControl = nullptr;
  if (gMouseControl == this) gMouseControl = nullptr;
  DestroyHandle();
}

HWND TWinControl::Handle() {
  if (!FImpl->Handle) CreateHandle();
  return FImpl->Handle;
}

HWND TWinControl::HandleValue() const { return FImpl->Handle; }
bool TWinControl::HandleAllocated() const { return FImpl->Handle != 0; }

void TWinControl::CreateHandle() {
  if (FImpl->Handle) return;
  if (FParent && !FParent->HandleAllocated()) {
    FParent->CreateHandle();
    if (FImpl->Handle) return;
  }
  CreateWnd();
}

void TWinControl::DestroyHandle() {
  if (!FImpl->Handle) return;
  FControlState |= csDestroyingHandle;
  DestroyWnd();
  FControlState &= ~csDestroyingHandle;
}

void TWinControl::RecreateWnd() {
  if (!FImpl->Handle) return;
  DestroyHandle();
  CreateHandle();
}

void TWinControl::CreateParams(TCreateParams& Params) {
  Params.Caption = FText;
  Params.Style = FParent ? (WS_CHILD | WS_CLIPSIBLINGS) : 0;
  if (FControlStyle & csAcceptsControls) {
    Params.Style |= WS_CLIPCHILDREN;
    Params.ExStyle |= WS_EX_CONTROLPARENT;
  }
  if (FVisible) Params.Style |= WS_VISIBLE;
  if (!FEnabled) Params.Style |= WS_DISABLED;
  if (FTabStop) Params.Style |= WS_TABSTOP;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  Params.WndParent = FParent ? FParent->HandleValue() : 0;
  Params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  if (!(FControlStyle & csDoubleClicks)) Params.WindowClass.style &= ~CS_DBLCLKS;
}

void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  Impl* i = FImpl.get();
  i->Style = p.Style;
  i->ExStyle = p.ExStyle;
  i->ClassStyle = p.WindowClass.style;
  i->FrameOutside = HasOutsideFrame(this, p.Style);
  i->Frame = i->FrameOutside ? FrameInsets(p.Style, p.ExStyle) : TRect{};
  i->Handle = zvwin::RegisterHandle([this](TMessage& m) { if (WindowProc) WindowProc(m); }, this);
  QWidget* parentWidget = FParent ? FParent->FImpl->Widget : nullptr;
  i->Widget = new TZvWidget(this, parentWidget);
  i->Widget->setFocusPolicy(FTabStop ? Qt::TabFocus : Qt::NoFocus);
  i->Widget->setEnabled(FEnabled);
  if (!parentWidget) i->Widget->setWindowTitle(QString::fromStdString(FText));
  PlaceWidget(this);
  Perform(WM_CREATE, 0, 0);
  zvwin::Relayout(this, true);
  zvwin::UpdateWidgetCursor(this, this);
  for (TControl* c : std::vector<TControl*>(FControls))
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->CreateHandle();
  if (parentWidget) {
    // Keep the stacking of the parent's list: below the next sibling window that exists.
    auto& sib = FParent->FControls;
    for (auto it = std::find(sib.begin(), sib.end(), this); it != sib.end(); ++it) {
      auto* w = dynamic_cast<TWinControl*>(*it);
      if (w && w != this && w->FImpl->Widget) {
        i->Widget->stackUnder(w->FImpl->Widget);
        break;
      }
    }
    i->Widget->setVisible(FVisible);
  }
  CreateWindowHandleDone();
}

void TWinControl::DestroyWnd() {
  Impl* i = FImpl.get();
  for (TControl* c : std::vector<TControl*>(FControls))
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  Perform(WM_DESTROY, 0, 0);
  HWND h = i->Handle;
  zvwin::UnregisterHandle(h);
  i->Handle = 0;
  if (i->Widget) {
    TZvWidget* w = i->Widget;
    i->Widget = nullptr;
    i->SB[0].Bar = i->SB[1].Bar = nullptr;
    w->Detach();
    w->hide();
    if (gWidgetEventDepth > 0) {
      // The toolkit may still be inside one of this widget's events.
      w->setParent(nullptr);
      w->deleteLater();
    } else {
      delete w;
    }
  }
  i->NCValid = false;
  i->Invalid = TRegion();
  i->LastClient = TRect{0, 0, -1, -1};
  for (auto& s : i->SB) s.Tracking = false;
}

void TWinControl::InsertControl(TControl* AControl) {
  if (!AControl || AControl->FParent == this) return;
  if (auto* w = dynamic_cast<TWinControl*>(AControl); w && w->ContainsControl(this))
    throw EInvalidOperation("A control cannot be placed inside one of its own children");
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) w->DestroyHandle();
  AControl->FParent = this;
  FControls.push_back(AControl);
  if (AControl->FParentColor) AControl->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  if (AControl->FParentFont) AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
  if (AControl->FParentShowHint) AControl->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    if (w->FParentCtl3D) w->Perform(CM_PARENTCTL3DCHANGED, 0, 0);
    if (HandleAllocated()) w->CreateHandle();
  }
  AControl->UpdateAnchorRules();
  AControl->Invalidate();
  if (AControl->FAlign != alNone) Realign();
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it == FControls.end()) return;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) w->DestroyHandle();
  if (TWinControl* f = GetParentForm()) f->ControlRemoving(AControl);
  else ControlRemoving(AControl);
  if (gMouseControl == AControl) gMouseControl = nullptr;
  TRect r = AControl->BoundsRect();
  bool visible = AControl->FVisible && !AControl->FWindowed;
  FControls.erase(std::find(FControls.begin(), FControls.end(), AControl));
  AControl->FParent = nullptr;
  if (visible) InvalidateRect(&r);
  if (AControl->FAlign != alNone) Realign();
}

TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (!AllowWinControls && c->FWindowed) continue;
    if (!c->FVisible || (!AllowDisabled && !c->FEnabled)) continue;
    if (Pos.X >= c->FLeft && Pos.X < c->FLeft + c->FWidth && Pos.Y >= c->FTop && Pos.Y < c->FTop + c->FHeight)
      return c;
  }
  return nullptr;
}

bool TWinControl::ContainsControl(const TControl* Control) const {
  for (const TControl* c = Control; c; c = c->FParent)
    if (c == this) return true;
  return false;
}

void TWinControl::Broadcast(TMessage& Message) {
  for (TControl* c : std::vector<TControl*>(FControls)) {
    c->WindowProc(Message);
    if (Message.Result != 0) return;
  }
}

TRect TWinControl::NonClientInsets() const {
  if (FImpl->Widget) {
    const TRect& nc = FImpl->NC;
    const TRect& f = FImpl->Frame;
    return TRect{nc.Left + f.Left, nc.Top + f.Top, nc.Right + f.Right, nc.Bottom + f.Bottom};
  }
  // Without a window yet: what the creation parameters will give.
  TCreateParams p;
  const_cast<TWinControl*>(this)->CreateParams(p);
  bool outside = HasOutsideFrame(this, p.Style);
  TRect r = StyleInsets(p.Style, p.ExStyle, outside);
  if (outside) {
    TRect f = FrameInsets(p.Style, p.ExStyle);
    r = TRect{r.Left + f.Left, r.Top + f.Top, r.Right + f.Right, r.Bottom + f.Bottom};
  }
  if (p.Style & WS_VSCROLL) r.Right += GetSystemMetrics(SM_CXVSCROLL);
  if (p.Style & WS_HSCROLL) r.Bottom += GetSystemMetrics(SM_CYHSCROLL);
  return r;
}

TRect TWinControl::GetClientRect() const {
  TRect nc = NonClientInsets();
  return TRect{0, 0, std::max(0, FWidth - nc.Left - nc.Right), std::max(0, FHeight - nc.Top - nc.Bottom)};
}

TPoint TWinControl::ClientOrigin() const {
  TRect nc = NonClientInsets();
  if (!FParent) return TPoint{FLeft + nc.Left, FTop + nc.Top};
  TPoint p = FParent->ClientOrigin();
  return TPoint{p.X + FLeft + nc.Left, p.Y + FTop + nc.Top};
}

void TWinControl::SetClientSize(Integer W, Integer H) {
  TRect nc = NonClientInsets();
  SetBounds(FLeft, FTop, W + nc.Left + nc.Right, H + nc.Top + nc.Bottom);
}

void TWinControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  bool moved = ALeft != FLeft || ATop != FTop;
  bool sized = AWidth != FWidth || AHeight != FHeight;
  if (!moved && !sized) return;
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FImpl->Widget) {
    PlaceWidget(this);
    if (sized) zvwin::Relayout(this, false);
    if (moved) {
      TPoint o = FParent ? TPoint{FLeft, FTop} : ClientOrigin();
      Perform(WM_MOVE, 0, MakeLParam(Word(o.X), Word(o.Y)));
    }
  } else if (sized) {
    AlignChildren();
    Resize();
  }
}

void TWinControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  TControl::SetEnabled(Value);
  if (FImpl->Widget) {
    FImpl->Widget->setEnabled(Value);
    for (auto& s : FImpl->SB)
      if (s.Bar) s.Bar->setEnabled(Value && s.Disabled != ESB_DISABLE_BOTH);
    Perform(WM_ENABLE, Value ? 1 : 0, 0);
  }
}

void TWinControl::SetTabStop(bool Value) {
  if (Value == FTabStop) return;
  FTabStop = Value;
  if (FImpl->Widget) FImpl->Widget->setFocusPolicy(Value ? Qt::TabFocus : Qt::NoFocus);
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

void TWinControl::SetCtl3D(bool Value) {
  if (Value == FCtl3D && !FParentCtl3D) return;
  FCtl3D = Value;
  FParentCtl3D = false;
  Perform(CM_CTL3DCHANGED, 0, 0);
}

void TWinControl::SetParentCtl3D(bool Value) {
  if (Value == FParentCtl3D) return;
  FParentCtl3D = Value;
  if (Value && FParent) Perform(CM_PARENTCTL3DCHANGED, 0, 0);
}

void TWinControl::SetBorderWidth(Integer Value) {
  if (Value < 0) Value = 0;
  if (Value == FBorderWidth) return;
  FBorderWidth = Value;
  Realign();
  Invalidate();
}

bool TWinControl::Showing() const {
  if (!FVisible) return false;
  if (FParent) return FParent->Showing();
  return FImpl->Widget && FImpl->Widget->isVisible();
}

bool TWinControl::CanFocus() const { return Showing() && FEnabled; }

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  QWidget* w = FImpl->Widget;
  if (!w) return;
  QWidget* top = w->window();
  if (top && !top->isActiveWindow()) top->activateWindow();
  w->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const { return FImpl->Widget && FImpl->Widget->hasFocus(); }

void TWinControl::Invalidate() { InvalidateRect(nullptr); }

void TWinControl::InvalidateRect(const TRect* R, bool Erase) {
  Impl* i = FImpl.get();
  if (!i->Widget) return;
  TRect c = i->ClientInWidget();
  TRect r = c;
  if (R) r = TRect{R->Left + c.Left, R->Top + c.Top, R->Right + c.Left, R->Bottom + c.Top};
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  i->Invalid.Combine(i->Invalid, RectRegion(r), RGN_OR);
  i->Widget->update(ToQRect(r));
}

void TWinControl::Update() {
  Impl* i = FImpl.get();
  // Inside its own painting a window is being brought up to date already.
  if (!i->Widget || i->InPaint) return;
  if (i->Invalid.IsEmpty() && i->NCValid) return;
  if (i->Widget->isVisible()) i->Widget->repaint();
  // A hidden window still keeps its surface current.
  if (!i->Invalid.IsEmpty() || !i->NCValid) i->PaintSurface();
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::EnableAlign() {
  if (FAlignLevel > 0) --FAlignLevel;
  if (FAlignLevel == 0 && (FControlState & csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() {
  if (FAlignLevel > 0) {
    FControlState |= csAlignmentNeeded;
    return;
  }
  FControlState &= ~csAlignmentNeeded;
  AlignChildren();
}

void TWinControl::AlignChildren() {
  TRect r = GetClientRect();
  r = TRect{r.Left + FBorderWidth, r.Top + FBorderWidth, r.Right - FBorderWidth, r.Bottom - FBorderWidth};
  ++FAlignLevel;
  try {
    AlignControls(nullptr, r);
  } catch (...) {
    --FAlignLevel;
    throw;
  }
  --FAlignLevel;
}

void TWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  auto place = [](TControl* c, Integer l, Integer t, Integer w, Integer h) {
    c->SetBounds(l, t, w, h);
  };
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> list;
    for (TControl* c : FControls)
      if (c->FAlign == a && c->FVisible) list.push_back(c);
    std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
      switch (a) {
        case alTop: return x->FTop < y->FTop;
        case alBottom: return x->FTop + x->FHeight > y->FTop + y->FHeight;
        case alLeft: return x->FLeft < y->FLeft;
        case alRight: return x->FLeft + x->FWidth > y->FLeft + y->FWidth;
        default: return false;
      }
    });
    for (TControl* c : list) {
      Integer w = std::max(0, Rect.Width()), h = std::max(0, Rect.Height());
      switch (a) {
        case alTop: place(c, Rect.Left, Rect.Top, w, c->FHeight); Rect.Top += c->FHeight; break;
        case alBottom: place(c, Rect.Left, Rect.Bottom - c->FHeight, w, c->FHeight); Rect.Bottom -= c->FHeight; break;
        case alLeft: place(c, Rect.Left, Rect.Top, c->FWidth, h); Rect.Left += c->FWidth; break;
        case alRight: place(c, Rect.Right - c->FWidth, Rect.Top, c->FWidth, h); Rect.Right -= c->FWidth; break;
        case alClient: place(c, Rect.Left, Rect.Top, w, h); break;
        default: break;
      }
    }
  }
  // Anchors: keep the distances to the anchored edges as the parent changes size.
  TRect pr = GetClientRect();
  for (TControl* c : FControls) {
    if (c->FAlign != alNone || !c->FAnchorValid) continue;
    if (c->FAnchors == (akLeft | akTop)) {
      c->FAnchorParentSize = TSize{pr.Width(), pr.Height()};
      continue;
    }
    TSize old = c->FAnchorParentSize;
    if (old.cx == 0 && old.cy == 0) {
      c->UpdateAnchorRules();
      continue;
    }
    Integer dx = pr.Width() - old.cx, dy = pr.Height() - old.cy;
    Integer l = c->FAnchorOrigin.X, t = c->FAnchorOrigin.Y, w = c->FAnchorSize.cx, h = c->FAnchorSize.cy;
    bool L = c->FAnchors.Contains(akLeft), R = c->FAnchors.Contains(akRight), T = c->FAnchors.Contains(akTop),
         B = c->FAnchors.Contains(akBottom);
    if (L && R) w += dx;
    else if (R) l += dx;
    else if (!L && old.cx > 0) l = MulDiv(l + w / 2, pr.Width(), old.cx) - w / 2;
    if (T && B) h += dy;
    else if (B) t += dy;
    else if (!T && old.cy > 0) t = MulDiv(t + h / 2, pr.Height(), old.cy) - h / 2;
    // Applying the rule must not rewrite it.
    TPoint o = c->FAnchorOrigin;
    TSize s = c->FAnchorSize, ps = c->FAnchorParentSize;
    c->SetBounds(l, t, w, h);
    c->FAnchorOrigin = o;
    c->FAnchorSize = s;
    c->FAnchorParentSize = ps;
  }
}

void TWinControl::PaintWindow() {}

void TWinControl::PaintControls() {
  Impl* i = FImpl.get();
  bool redirected = RedirectedPaintCanvas(this) != nullptr;
  for (TControl* c : std::vector<TControl*>(FControls)) {
    auto* g = dynamic_cast<TGraphicControl*>(c);
    if (!g || !g->FVisible || g->FWidth <= 0 || g->FHeight <= 0) continue;
    if (redirected) {
      if (!RedirectedPaintIncludes(this, g)) continue;
    } else if (i->InPaint) {
      TRect b = g->BoundsRect();
      TRect dev{b.Left + i->NC.Left, b.Top + i->NC.Top, b.Right + i->NC.Left, b.Bottom + i->NC.Top};
      TRegion meet;
      if (meet.Combine(i->PaintRegion, RectRegion(dev), RGN_AND) == NULLREGION) continue;
    }
    g->Canvas();  // places the canvas on this surface
    g->Perform(WM_PAINT, 0, 0);
  }
}

void TWinControl::DefaultNCPaint() {
  Impl* i = FImpl.get();
  if (!i->WindowCanvas || !i->Widget) return;
  TCanvas* c = i->WindowCanvas.get();
  Integer w = i->Widget->width(), h = i->Widget->height();
  TRect r{0, 0, w, h};
  auto frame = [&](TColor tl, TColor br) {
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetMode(pmCopy);
    c->Pen()->SetWidth(1);
    c->Pen()->SetColor(tl);
    c->MoveTo(r.Left, r.Bottom - 1);
    c->LineTo(r.Left, r.Top);
    c->LineTo(r.Right - 1, r.Top);
    c->Pen()->SetColor(br);
    c->MoveTo(r.Right - 1, r.Top);
    c->LineTo(r.Right - 1, r.Bottom - 1);
    c->LineTo(r.Left - 1, r.Bottom - 1);
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  };
  c->SaveDC();
  if (!i->FrameOutside) {
    if (i->Style & (WS_THICKFRAME | WS_DLGFRAME)) {
      frame(cl3DLight, cl3DDkShadow);
      frame(clBtnHighlight, clBtnShadow);
      Integer rest = GetSystemMetrics((i->Style & WS_THICKFRAME) ? SM_CXFRAME : SM_CXDLGFRAME) - 2;
      for (Integer k = 0; k < rest; ++k) frame(clBtnFace, clBtnFace);
    } else if (i->Style & WS_BORDER) {
      frame(clWindowFrame, clWindowFrame);
    }
  }
  if (i->ExStyle & WS_EX_CLIENTEDGE) {
    frame(clBtnShadow, clBtnHighlight);
    frame(cl3DDkShadow, cl3DLight);
  }
  if (i->ExStyle & WS_EX_STATICEDGE) frame(clBtnShadow, clBtnHighlight);
  TRect cl = i->ClientInWidget();
  if ((i->Style & WS_VSCROLL) && (i->Style & WS_HSCROLL)) {
    // The corner between the two bars.
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(TRect{cl.Right, cl.Bottom, std::min(w, cl.Right + GetSystemMetrics(SM_CXVSCROLL)),
                      std::min(h, cl.Bottom + GetSystemMetrics(SM_CYHSCROLL))});
  }
  c->RestoreDC(-1);
}

TCanvas* TWinControl::WindowCanvas() {
  FImpl->EnsureSurface();
  return FImpl->WindowCanvas.get();
}

void TWinControl::PaintTo(TCanvas* Canvas, Integer X, Integer Y) {
  HandleNeeded();
  Impl* i = FImpl.get();
  if (!i->Widget || !Canvas) return;
  if (!i->Invalid.IsEmpty() || !i->NCValid) i->PaintSurface();
  if (!i->Surface) return;
  Canvas->Draw(X, Y, i->Surface.get());
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->FVisible)
      w->PaintTo(Canvas, X + i->NC.Left + w->FLeft, Y + i->NC.Top + w->FTop);
}

bool TWinControl::DoKeyDown(TMessage& Message) {
  Word key = Word(Message.WParam);
  TShiftState shift = KeyDataToShiftState(Message.LParam);
  TWinControl* form = GetParentForm();
  if (form && form != this && form->WantsKeyPreview()) {
    form->KeyDown(key, shift);
    if (key == 0) return true;
  }
  KeyDown(key, shift);
  Message.WParam = key;
  if (key == 0) return true;
  bool dialogKey = key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE || key == VK_LEFT ||
                   key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
  if (!dialogKey) return false;
  if (Perform(CM_WANTSPECIALKEY, key, Message.LParam) != 0) return false;
  // As on the platform, the query names the key that prompted it.
  LRESULT code = Perform(WM_GETDLGCODE, key, 0);
  if (code & DLGC_WANTALLKEYS) return false;
  if (key == VK_TAB && (code & DLGC_WANTTAB)) return false;
  if ((key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) && (code & DLGC_WANTARROWS)) return false;
  TWinControl* top = form;
  if (!top) {
    TWinControl* w = this;
    while (w->FParent) w = w->FParent;
    top = w;
  }
  return top->Perform(CM_DIALOGKEY, key, Message.LParam) != 0;
}

bool TWinControl::DoKeyUp(TMessage& Message) {
  Word key = Word(Message.WParam);
  TShiftState shift = KeyDataToShiftState(Message.LParam);
  TWinControl* form = GetParentForm();
  if (form && form != this && form->WantsKeyPreview()) {
    form->KeyUp(key, shift);
    if (key == 0) return true;
  }
  KeyUp(key, shift);
  Message.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyPress(TMessage& Message) {
  char16_t key = char16_t(Message.WParam);
  TWinControl* form = GetParentForm();
  if (form && form != this && form->WantsKeyPreview()) {
    form->KeyPress(key);
    if (key == 0) return true;
  }
  KeyPress(key);
  Message.WParam = key;
  return key == 0;
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char16_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::WndProc(TMessage& Message) {
  if (IsMouseMsg(Message.Msg)) {
    TPoint pos{GetXLParam(Message.LParam), GetYLParam(Message.LParam)};
    TControl* cap = gCaptureControl;
    TControl* target = nullptr;
    if (cap && cap != this) {
      target = cap;
    } else if (!cap) {
      TControl* c = ControlAtPos(pos, false, false);
      if (c && !c->FWindowed) target = c;
    }
    if (target) {
      // Windowless children and the capturing control get the message in their own coordinates.
      TPoint p = target->ScreenToClient(ClientToScreen(pos));
      TMessage m = Message;
      m.LParam = PointToLParam(p.X, p.Y);
      target->WindowProc(m);
      Message.Result = m.Result;
      return;
    }
  }
  Impl* i = FImpl.get();
  switch (Message.Msg) {
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN:
      Message.Result = DoKeyDown(Message) ? 1 : 0;
      return;
    case CN_KEYUP:
      Message.Result = DoKeyUp(Message) ? 1 : 0;
      return;
    case CN_CHAR:
      Message.Result = DoKeyPress(Message) ? 1 : 0;
      return;
    case WM_SETFOCUS: {
      TWinControl* form = GetParentForm();
      if (form && form != this) form->FocusChanged(this);
      else if (!form) Perform(CM_ENTER, 0, 0);
      return;
    }
    case WM_KILLFOCUS:
      if (!GetParentForm()) Perform(CM_EXIT, 0, 0);
      return;
    case CM_ENTER:
      DoEnter();
      return;
    case CM_EXIT:
      DoExit();
      return;
    case WM_ERASEBKGND: {
      if (auto* c = reinterpret_cast<TCanvas*>(Message.WParam)) {
        c->SaveDC();
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(FColor);
        c->FillRect(GetClientRect());
        c->RestoreDC(-1);
      }
      Message.Result = 1;
      return;
    }
    case WM_PAINT:
      PaintWindow();
      PaintControls();
      return;
    case WM_NCPAINT:
      DefaultNCPaint();
      return;
    case WM_SIZE:
      Realign();
      Resize();
      return;
    case CM_DIALOGKEY:
      Broadcast(Message);
      return;
    case CM_COLORCHANGED: {
      Invalidate();
      TMessage m;
      m.Msg = CM_PARENTCOLORCHANGED;
      for (TControl* c : std::vector<TControl*>(FControls)) c->WindowProc(m);
      return;
    }
    case CM_FONTCHANGED: {
      Invalidate();
      TMessage m;
      m.Msg = CM_PARENTFONTCHANGED;
      for (TControl* c : std::vector<TControl*>(FControls)) c->WindowProc(m);
      return;
    }
    case CM_SHOWHINTCHANGED:
    case CM_PARENTSHOWHINTCHANGED: {
      if (Message.Msg == CM_PARENTSHOWHINTCHANGED) {
        if (!FParentShowHint || !FParent) return;
        FShowHint = FParent->ShowHint();
      }
      TMessage m;
      m.Msg = CM_PARENTSHOWHINTCHANGED;
      for (TControl* c : std::vector<TControl*>(FControls)) c->WindowProc(m);
      return;
    }
    case CM_PARENTCTL3DCHANGED:
      if (FParentCtl3D && FParent && FCtl3D != FParent->FCtl3D) {
        FCtl3D = FParent->FCtl3D;
        Perform(CM_CTL3DCHANGED, 0, 0);
      }
      return;
    case CM_CTL3DCHANGED: {
      TMessage m;
      m.Msg = CM_PARENTCTL3DCHANGED;
      for (TControl* c : std::vector<TControl*>(FControls))
        if (c->FWindowed) c->WindowProc(m);
      return;
    }
    case CM_VISIBLECHANGED:
      if (i->Widget) {
        if (!i->Widget->isWindow()) i->Widget->setVisible(FVisible);
        else if (IsFormWindow()) i->Widget->setVisible(FVisible);
      }
      return;
    case CM_TEXTCHANGED:
      if (i->Widget && i->Widget->isWindow()) i->Widget->setWindowTitle(QString::fromStdString(FText));
      Invalidate();
      return;
    case CM_CURSORCHANGED:
      if (i->Widget) zvwin::UpdateWidgetCursor(this, gMouseControl && gMouseControl->FParent == this ? gMouseControl : this);
      return;
    default:
      TControl::WndProc(Message);
  }
}

void TWinControl::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MOUSEHWHEEL:
      if (FParent) Message.Result = FParent->Perform(Message.Msg, Message.WParam, Message.LParam);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// TCustomControl and TGraphicControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}
TCustomControl::~TCustomControl() = default;

TCanvas* TCustomControl::Canvas() {
  if (TCanvas* r = RedirectedPaintCanvas(this)) return r;
  Impl* i = WindowImpl();
  i->EnsureSurface();
  return i->ClientCanvas.get();
}

void TCustomControl::PaintWindow() { Paint(); }

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
TGraphicControl::~TGraphicControl() = default;

TCanvas* TGraphicControl::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>();
  if (TCanvas* r = FParent ? RedirectedPaintCanvas(FParent) : nullptr) {
    // Painting into another control's canvas: at this control's place in the parent's client area.
    FCanvas->SetTarget(r->Target());
    FCanvas->OnChange = nullptr;
    TPoint o = r->LogicalToDevice(TPoint{FLeft, FTop});
    FCanvas->SetViewportOrg(o.X, o.Y);
    TRegion clip = RectRegion(TRect{o.X, o.Y, o.X + FWidth, o.Y + FHeight}), rc;
    if (r->GetClipRgn(rc)) clip.Combine(clip, rc, RGN_AND);
    FCanvas->SelectClipRgn(&clip);
    return FCanvas.get();
  }
  TWinControl::Impl* pi = FParent ? FParent->WindowImpl() : nullptr;
  if (!pi || !pi->Widget) {
    FCanvas->SetTarget(nullptr);
    return FCanvas.get();
  }
  pi->EnsureSurface();
  FCanvas->SetTarget(pi->Surface.get());
  FCanvas->OnChange = pi->ClientCanvas->OnChange;
  FCanvas->SetViewportOrg(pi->NC.Left + FLeft, pi->NC.Top + FTop);
  TRect dev{pi->NC.Left + FLeft, pi->NC.Top + FTop, pi->NC.Left + FLeft + FWidth, pi->NC.Top + FTop + FHeight};
  TRegion clip;
  clip.Combine(RectRegion(dev), RectRegion(pi->ClientInWidget()), RGN_AND);
  if (pi->InPaint) clip.Combine(clip, pi->PaintRegion, RGN_AND);
  FCanvas->SelectClipRgn(&clip);
  return FCanvas.get();
}

void TGraphicControl::WndProc(TMessage& Message) {
  if (Message.Msg == WM_PAINT) {
    Paint();
    return;
  }
  TControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------
// Capture, lookup and injected input.

TControl* GetCaptureControl() { return gCaptureControl; }

void SetCaptureControl(TControl* Control) {
  TControl* old = gCaptureControl;
  if (old == Control) return;
  gCaptureControl = Control;
  if (old) old->Perform(WM_CAPTURECHANGED, 0, 0);
}

TWinControl* FindControl(HWND Handle) { return zvwin::FindControl(Handle); }

TControl* FindDragTarget(TPoint Pos, bool AllowDisabled) {
  HWND h = WindowFromPoint(Pos);
  TWinControl* w = FindControl(h);
  if (!w) return nullptr;
  TControl* c = w->ControlAtPos(w->ScreenToClient(Pos), AllowDisabled, false);
  return c ? c : w;
}

namespace {

struct TInjectScope {
  explicit TInjectScope(TShiftState s) {
    gInjecting = true;
    gInjectedMods = ToQtModifiers(s);
  }
  ~TInjectScope() { gInjecting = false; }
};

}  // namespace

void InjectMouse(TWinControl* Window, UINT Msg, TShiftState Shift, Integer X, Integer Y) {
  if (!Window) return;
  TZvWidget* w = Window->WindowImpl()->Widget;
  if (!w) {
    Window->HandleNeeded();
    w = Window->WindowImpl()->Widget;
  }
  const TRect& nc = Window->WindowImpl()->NC;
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
    default: return;
  }
  Qt::MouseButtons buttons;
  if (Shift & ssLeft) buttons |= Qt::LeftButton;
  if (Shift & ssRight) buttons |= Qt::RightButton;
  if (Shift & ssMiddle) buttons |= Qt::MiddleButton;
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) buttons |= button;
  if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
  TInjectScope scope(Shift);
  // The deepest widget at the point takes it, as with real input (a scroll bar, a child window).
  QWidget* target = w;
  if (QWidget* child = w->childAt(local.toPoint())) {
    target = child;
    local = child->mapFrom(w, local);
  }
  QMouseEvent e(type, local, global, button, buttons, ToQtModifiers(Shift));
  QCoreApplication::sendEvent(target, &e);
}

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

void InjectKey(TWinControl* Window, Word Key, TShiftState Shift, bool Down, char16_t Char) {
  if (!Window) return;
  Window->HandleNeeded();
  TZvWidget* w = Window->WindowImpl()->Widget;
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
std::map<HWND, QWidget*> gForeign;
QWidget* Foreign(HWND Wnd) {
  auto it = gForeign.find(Wnd);
  return it == gForeign.end() ? nullptr : it->second;
}
}  // namespace

HWND zvwin::RegisterForeignWindow(QWidget* Window, TWndMethod Proc) {
  HWND h = RegisterHandle(std::move(Proc), nullptr);
  gForeign[h] = Window;
  return h;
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
    Rect = TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    return true;
  }
  TWinControl* c = Ctl(Wnd);
  if (!c) return false;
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
    if (top && !top->isActiveWindow()) top->activateWindow();
    c->WindowImpl()->Widget->setFocus(Qt::OtherFocusReason);
  }
  return old;
}

HWND GetCapture() {
  auto* w = dynamic_cast<TWinControl*>(gCaptureControl);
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
TScrollBarState* BarOf(HWND Wnd, Integer Bar, TWinControl** Control = nullptr) {
  if (Bar != SB_HORZ && Bar != SB_VERT) return nullptr;
  TWinControl* c = Ctl(Wnd);
  if (!c) return nullptr;
  if (Control) *Control = c;
  return &c->WindowImpl()->SB[Bar];
}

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
  if (Info.fMask & SIF_PAGE) s->Page = std::min<UINT>(Info.nPage, UINT(std::max(0, s->Max - s->Min + 1)));
  if (Info.fMask & SIF_POS) s->Pos = Info.nPos;
  s->Pos = std::clamp(s->Pos, s->Min, s->MaxPos());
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
  if (Info.fMask & SIF_TRACKPOS) Info.nTrackPos = s->Tracking ? s->TrackPos : s->Pos;
  return true;
}

Integer SetScrollPos(HWND Wnd, Integer Bar, Integer Pos, bool Redraw) {
  TScrollBarState* s = BarOf(Wnd, Bar);
  if (!s) return 0;
  Integer old = s->Pos;
  TScrollInfo si;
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
    for (auto& f : gForeign)
      if (f.second == w) return f.first;
    if (TWinControl* c = zvwin::ControlOfWidget(w)) return c->HandleValue();
  }
  return 0;
}
