/*
 * Answers the platform's calls for screen, key, pointer and cursor state from Qt. Screen queries
 * go through PrimaryScreen and fall back to fixed values, such as 1024 by 768 at 96 dpi, while
 * there is no screen. InstallScreenHooks passes the same answers to the library's settings through
 * two hooks. The shift-state functions build on GetKeyState, which uses gInjectedMods instead of
 * the real modifiers while gInjecting is set.
 */
#include "WinApi.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "SysInfo.h"
#include "ControlsPrivate.h"
#include "WinPrivate.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kSystemMetricsLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

using namespace zvctl;

// ---------------------------------------------------------------------------------------------
// System metrics and the screen hooks.

namespace {

QScreen* PrimaryScreen() {
  // Null without a GUI application as well as without a screen, so callers must test the result.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return QGuiApplication::primaryScreen();
}

bool QtScreenInfo(TSysScreenInfo& Info) {
  QScreen* s = PrimaryScreen();
  if (!s) return false;
  // A screen that reports no depth counts as 32 bits.
  Info.BitsPerPixel = s->depth() > 0 ? s->depth() : 32;
  Info.DpiX = Integer(std::lround(s->logicalDotsPerInchX()));
  Info.DpiY = Integer(std::lround(s->logicalDotsPerInchY()));
  const char* display = std::getenv("DISPLAY");
  Info.RemoteSession = IsRemoteDisplaySession(display ? display : "", std::getenv("XRDP_SESSION") != nullptr,
                                              QGuiApplication::platformName().toStdString());
  return true;
}

bool QtSysMetric(TSysMetric Metric, Integer& Value) {
  // The values come from GetSystemMetrics so that both routes agree. An unlisted metric returns
  // false and leaves Value untouched.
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

}  // namespace

// The screen values reach the library's settings once the toolkit is up.
void zvwin::InstallScreenHooks() {
  ZVScreenInfoHook = &QtScreenInfo;
  ZVSysMetricHook = &QtSysMetric;
}

Integer GetSystemMetrics(Integer Index) {
  switch (Index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN: {
      QScreen* s = PrimaryScreen();
      if (!s) return 1024;
      // The virtual screen spans all monitors: with two 1920 wide side by side it gives 3840, the
      // other indexes 1920.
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
      // One monitor, not none, to match the fixed screen size reported in the same situation.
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
  // The vertical resolution stands for both directions.
  if (QtScreenInfo(i)) return i.DpiY;
  return 96;
}

UINT GetDoubleClickTime() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 500;
  return UINT(QApplication::doubleClickInterval());
}

std::vector<TColor> CaptureScreen(const TRect& Rect) {
  // Negative sizes are clamped to 0 first, since a cast to size_t would make them huge. Pixels
  // that the grab does not deliver keep this fill value.
  std::vector<TColor> out(size_t(std::max(0, Rect.Width())) * size_t(std::max(0, Rect.Height())), TColor(0xFFFFFFFF));
  QScreen* s = PrimaryScreen();
  if (!s || out.empty()) return out;
  QImage img = s->grabWindow(0, Rect.Left, Rect.Top, Rect.Width(), Rect.Height()).toImage();
  // The grabbed image may differ in size from Rect, so both limits apply.
  for (Integer y = 0; y < Rect.Height() && y < img.height(); ++y)
    for (Integer x = 0; x < Rect.Width() && x < img.width(); ++x) {
      QRgb c = img.pixel(x, y);
      // Rows are as wide as Rect, not the image: at width 10, x = 3 and y = 2 land at index 23.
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
  // The MK_ flags have no bit for Alt, so the keyboard state is asked.
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  // Bit 29 of a key message's LPARAM tells whether Alt was down.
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
  // The high bit marks a key as down, which is why callers test for a value below 0. Keys not
  // listed above report as up.
  return down ? SmallInt(-32768) : SmallInt(0);
}

SmallInt GetAsyncKeyState(Integer VirtKey) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  if (gInjecting) return GetKeyState(VirtKey);
  // Asks for the modifiers held right now, whereas keyboardModifiers follows the events already
  // received. Mouse buttons still go through GetKeyState.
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
  // QCursor needs a GUI application, so this must come first.
  zvwin::EnsureGuiApplication();
  QCursor::setPos(X, Y);
  return true;
}

HCURSOR SetCursor(HCURSOR Cursor) {
  static HCURSOR current = 0;
  HCURSOR old = current;
  // While a request names a widget, the cursor is set on that widget alone and Met records it. The
  // override cursor and current stay as they were.
  if (zvwin::TCursorRequest& req = zvwin::CursorRequest(); req.Widget) {
    if (const QCursor* c = zvwin::CursorObject(Cursor)) {
      req.Widget->setCursor(*c);
      req.Met = true;
    }
    return old;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return old;
  // Qt stacks override cursors, so the previous one is popped before the next is pushed and this
  // function holds at most one entry. Clearing current keeps a handle without a cursor object from
  // causing a second pop on the next call.
  if (current) QApplication::restoreOverrideCursor();
  current = 0;
  if (const QCursor* c = zvwin::CursorObject(Cursor)) {
    QApplication::setOverrideCursor(*c);
    current = Cursor;
  }
  return old;
}
