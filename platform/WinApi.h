// The window manager's flat calls over window handles: geometry, styles, painting, focus,
// capture, keyboard state, cursors, scroll bars and system metrics.
#pragma once
#include <vector>
#include "Colors.h"
#include "Controls.h"
#include "Messages.h"
#include "SysTypes.h"

class TBitmap;

constexpr Integer GWL_STYLE = -16, GWL_EXSTYLE = -20;
intptr_t GetWindowLong(HWND Wnd, Integer Index);
HWND GetParent(HWND Wnd);
bool GetClientRect(HWND Wnd, TRect& Rect);
// The window's rectangle in screen coordinates.
bool GetWindowRect(HWND Wnd, TRect& Rect);
bool ClientToScreen(HWND Wnd, TPoint& P);
bool ScreenToClient(HWND Wnd, TPoint& P);
bool IsWindowVisible(HWND Wnd);
bool IsWindowEnabled(HWND Wnd);
HWND WindowFromPoint(TPoint ScreenPos);

constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
               SWP_NOACTIVATE = 0x0010, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
constexpr HWND HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = -1, HWND_NOTOPMOST = -2;
// Moves, sizes, shows or restacks a window (HWND_TOPMOST keeps a top-level window on top).
bool SetWindowPos(HWND Wnd, HWND InsertAfter, Integer X, Integer Y, Integer CX, Integer CY, UINT Flags);

// Client rectangle (nullptr: all) to repaint at the next Update; Erase is always done.
bool InvalidateRect(HWND Wnd, const TRect* Rect, bool Erase);
bool UpdateWindow(HWND Wnd);
// Repaints the non-client area (border, edges) of a window.
bool RedrawFrame(HWND Wnd);
constexpr UINT RDW_INVALIDATE = 0x0001, RDW_INTERNALPAINT = 0x0002, RDW_ERASE = 0x0004,
               RDW_VALIDATE = 0x0008, RDW_NOINTERNALPAINT = 0x0010, RDW_NOERASE = 0x0020,
               RDW_NOCHILDREN = 0x0040, RDW_ALLCHILDREN = 0x0080, RDW_UPDATENOW = 0x0100,
               RDW_ERASENOW = 0x0200, RDW_FRAME = 0x0400, RDW_NOFRAME = 0x0800;
// Invalidates the client rectangle (nullptr: all), the frame with RDW_FRAME, the child windows
// with RDW_ALLCHILDREN, and repaints at once with RDW_UPDATENOW.
bool RedrawWindow(HWND Wnd, const TRect* Update, UINT Flags);

HWND GetFocus();
HWND SetFocus(HWND Wnd);
HWND GetCapture();
HWND SetCapture(HWND Wnd);
bool ReleaseCapture();
HWND GetActiveWindow();

// The state of a key: bit 15 (negative result) while it is down. Mouse buttons by VK_LBUTTON etc.
SmallInt GetKeyState(Integer VirtKey);
SmallInt GetAsyncKeyState(Integer VirtKey);
bool GetCursorPos(TPoint& P);
bool SetCursorPos(Integer X, Integer Y);

// Cursors: the standard ones by TCursor id, and ones made from images. A cursor made here
// stays until DestroyCursor (Screen->SetCursors takes ownership of the ones it is given).
HCURSOR LoadStandardCursor(TCursor Id);
// Colour image with its alpha (32-bit with AlphaFormat, else opaque) and a hot spot.
HCURSOR CreateCursorFromBitmap(const TBitmap* Image, Integer HotX, Integer HotY);
// Monochrome pair as the platform's icons: pixels with Mask 1 are transparent (or invert
// with Color white), with Mask 0 take Color.
HCURSOR CreateCursorFromMask(const TBitmap* Color, const TBitmap* Mask, Integer HotX, Integer HotY);
void DestroyCursor(HCURSOR Cursor);
// Shows the cursor now over the application's windows (0: the control's own cursor again).
HCURSOR SetCursor(HCURSOR Cursor);

// Scroll bars of a window (SB_HORZ, SB_VERT) with the platform's ranges: the position runs
// from nMin to nMax - max(nPage - 1, 0). Setting a range the page covers hides the bar
// (or disables it with SIF_DISABLENOSCROLL); a range that needs the bar shows it.
struct TScrollInfo {
  UINT cbSize = sizeof(TScrollInfo);
  UINT fMask = 0;
  Integer nMin = 0, nMax = 0;
  UINT nPage = 0;
  Integer nPos = 0, nTrackPos = 0;
};
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
               SIF_TRACKPOS = 0x10, SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr Integer SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_RTDN = 2, ESB_DISABLE_BOTH = 3;
// Returns the new position.
Integer SetScrollInfo(HWND Wnd, Integer Bar, const TScrollInfo& Info, bool Redraw);
bool GetScrollInfo(HWND Wnd, Integer Bar, TScrollInfo& Info);
// Returns the previous position.
Integer SetScrollPos(HWND Wnd, Integer Bar, Integer Pos, bool Redraw);
Integer GetScrollPos(HWND Wnd, Integer Bar);
bool SetScrollRange(HWND Wnd, Integer Bar, Integer Min, Integer Max, bool Redraw);
bool ShowScrollBar(HWND Wnd, Integer Bar, bool Show);
bool EnableScrollBar(HWND Wnd, UINT Bar, UINT Arrows);
// Whether the bar is shown (its style bit).
bool IsScrollBarVisible(HWND Wnd, Integer Bar);

constexpr Integer SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3,
                  SM_CYCAPTION = 4, SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7,
                  SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9, SM_CXHTHUMB = 10, SM_CXICON = 11,
                  SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_CYMENU = 15,
                  SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21,
                  SM_CXMIN = 28, SM_CYMIN = 29, SM_CXSIZE = 30, SM_CYSIZE = 31, SM_CXFRAME = 32,
                  SM_CYFRAME = 33, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37,
                  SM_CXFIXEDFRAME = SM_CXDLGFRAME, SM_CYFIXEDFRAME = SM_CYDLGFRAME,
                  SM_CXSIZEFRAME = SM_CXFRAME, SM_CYSIZEFRAME = SM_CYFRAME, SM_CXEDGE = 45,
                  SM_CYEDGE = 46, SM_CYSMCAPTION = 51, SM_CXDRAG = 68, SM_CYDRAG = 69,
                  SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79, SM_CMONITORS = 80,
                  SM_REMOTESESSION = 0x1000;
Integer GetSystemMetrics(Integer Index);
// Bits per pixel and logical pixels per inch of the screen.
Integer GetScreenBitsPerPixel();
Integer GetScreenPixelsPerInch();
UINT GetDoubleClickTime();

// Reads the screen's pixels (what the display shows, windows of any application included).
// Pixels outside the screen are CLR_INVALID-like 0xFFFFFFFF.
std::vector<TColor> CaptureScreen(const TRect& Rect);
