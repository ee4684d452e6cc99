// Window messages: numbers, records, posting and sending by window handle, window timers.
//
// A window handle (HWND) names a message target: a windowed control or a bare message window
// made by AllocateHWnd. Handles are never reused while the process runs, so a stale handle is
// simply unknown. Messages are handled on the user-interface thread (the thread that started
// the application object); PostMessage and SendMessage may be called from any thread.
#pragma once
#include <cstdint>
#include <functional>
#include "Components.h"
#include "SysTypes.h"

using HWND = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT = uint32_t;
using BOOL = int32_t;
using HCURSOR = intptr_t;

// One message as a window procedure sees it.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
  Word WParamLo() const { return Word(WParam & 0xFFFF); }
  Word WParamHi() const { return Word((WParam >> 16) & 0xFFFF); }
  Word LParamLo() const { return Word(uintptr_t(LParam) & 0xFFFF); }
  Word LParamHi() const { return Word((uintptr_t(LParam) >> 16) & 0xFFFF); }
};

using TWndMethod = std::function<void(TMessage& Message)>;

constexpr Word LoWord(uintptr_t v) { return Word(v & 0xFFFF); }
constexpr Word HiWord(uintptr_t v) { return Word((v >> 16) & 0xFFFF); }
constexpr LPARAM MakeLParam(Word lo, Word hi) { return LPARAM(uint32_t(lo) | (uint32_t(hi) << 16)); }
constexpr WPARAM MakeWParam(Word lo, Word hi) { return WPARAM(uint32_t(lo) | (uint32_t(hi) << 16)); }
// Signed coordinates packed into a message parameter.
constexpr SmallInt GetXLParam(LPARAM l) { return SmallInt(Word(uintptr_t(l) & 0xFFFF)); }
constexpr SmallInt GetYLParam(LPARAM l) { return SmallInt(Word((uintptr_t(l) >> 16) & 0xFFFF)); }
constexpr LPARAM PointToLParam(Integer x, Integer y) { return MakeLParam(Word(x), Word(y)); }

// Window messages. Parameters as on the platform, with these stand-ins for its handles:
// WM_ERASEBKGND and WM_PAINT carry the client canvas (TCanvas*) in WParam; WM_NCPAINT paints
// through the window's own canvas; WM_NCCALCSIZE's LParam points at a TRect, the client area in
// window coordinates, which a handler may shrink; CM_HINTSHOW's LParam points at a THintInfo.
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
               WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
               WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_PAINT = 0x000F,
               WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_SYSCOLORCHANGE = 0x0015,
               WM_SHOWWINDOW = 0x0018, WM_CANCELMODE = 0x001F, WM_SETCURSOR = 0x0020,
               WM_MOUSEACTIVATE = 0x0021, WM_WINDOWPOSCHANGED = 0x0047, WM_NOTIFY = 0x004E,
               WM_NCDESTROY = 0x0082, WM_NCCALCSIZE = 0x0083, WM_NCHITTEST = 0x0084,
               WM_NCPAINT = 0x0085, WM_GETDLGCODE = 0x0087, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
               WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
               WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
               WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_GESTURE = 0x0119, WM_GESTURENOTIFY = 0x011A,
               WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
               WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
               WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
               WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_MOUSEHWHEEL = 0x020E,
               WM_CAPTURECHANGED = 0x0215, WM_MDIACTIVATE = 0x0222, WM_MDIREFRESHMENU = 0x0234,
               WM_MOUSELEAVE = 0x02A3, WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302,
               WM_UNDO = 0x0304, WM_QUERYNEWPALETTE = 0x030F, WM_PALETTECHANGED = 0x0311,
               WM_THEMECHANGED = 0x031A, WM_USER = 0x0400, WM_APP = 0x8000;

// Messages of the control classes.
constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ACTIVATE = CM_BASE + 0, CM_DEACTIVATE = CM_BASE + 1, CM_GOTFOCUS = CM_BASE + 2,
               CM_LOSTFOCUS = CM_BASE + 3, CM_CANCELMODE = CM_BASE + 4, CM_DIALOGKEY = CM_BASE + 5,
               CM_DIALOGCHAR = CM_BASE + 6, CM_FOCUSCHANGED = CM_BASE + 7,
               CM_PARENTFONTCHANGED = CM_BASE + 8, CM_PARENTCOLORCHANGED = CM_BASE + 9,
               CM_HITTEST = CM_BASE + 10, CM_VISIBLECHANGED = CM_BASE + 11,
               CM_ENABLEDCHANGED = CM_BASE + 12, CM_COLORCHANGED = CM_BASE + 13,
               CM_FONTCHANGED = CM_BASE + 14, CM_CURSORCHANGED = CM_BASE + 15,
               CM_CTL3DCHANGED = CM_BASE + 16, CM_PARENTCTL3DCHANGED = CM_BASE + 17,
               CM_TEXTCHANGED = CM_BASE + 18, CM_MOUSEENTER = CM_BASE + 19,
               CM_MOUSELEAVE = CM_BASE + 20, CM_BUTTONPRESSED = CM_BASE + 24,
               CM_SHOWINGCHANGED = CM_BASE + 25, CM_ENTER = CM_BASE + 26, CM_EXIT = CM_BASE + 27,
               CM_DESIGNHITTEST = CM_BASE + 28, CM_WANTSPECIALKEY = CM_BASE + 30,
               CM_RELEASE = CM_BASE + 33, CM_SHOWHINTCHANGED = CM_BASE + 34,
               CM_PARENTSHOWHINTCHANGED = CM_BASE + 35, CM_SYSCOLORCHANGE = CM_BASE + 36,
               CM_TABSTOPCHANGED = CM_BASE + 40, CM_CONTROLLISTCHANGE = CM_BASE + 44,
               CM_CHILDKEY = CM_BASE + 46, CM_HINTSHOW = CM_BASE + 48, CM_RECREATEWND = CM_BASE + 51,
               CM_INVALIDATE = CM_BASE + 52, CM_CONTROLCHANGE = CM_BASE + 54, CM_CHANGED = CM_BASE + 55,
               CM_DOCKCLIENT = CM_BASE + 56, CM_UNDOCKCLIENT = CM_BASE + 57,
               CM_BORDERCHANGED = CM_BASE + 59, CM_DOCKNOTIFICATION = CM_BASE + 66,
               CM_MOUSEWHEEL = CM_BASE + 67;
// Notifications reflected back to the control that caused them.
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN, CN_KEYUP = CN_BASE + WM_KEYUP,
               CN_CHAR = CN_BASE + WM_CHAR, CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN,
               CN_COMMAND = CN_BASE + WM_COMMAND, CN_NOTIFY = CN_BASE + WM_NOTIFY,
               CN_HSCROLL = CN_BASE + WM_HSCROLL, CN_VSCROLL = CN_BASE + WM_VSCROLL;

// The image library's private messages, posted to a view's window (mostly from worker threads):
// after a background load, the video graph's new frame and graph event, a worker's progress
// (WParam = percent) and end of work, the thumbnail browser's auto-scroll step, and a Media
// Foundation notification.
constexpr UINT ZVM_IOUPDATE = WM_USER + 7000, ZVM_DSHOWNEWFRAME = WM_USER + 7001,
               ZVM_DSHOWEVENT = WM_USER + 7002, ZVM_IOPROGRESS = WM_USER + 7003,
               ZVM_IOFINISHWORK = WM_USER + 7004, ZVM_MVIEWAUTOSCROLL = WM_USER + 7005,
               ZVM_MFNOTIFY = WM_USER + 7006;
static_assert(ZVM_IOUPDATE == 8024 && ZVM_MFNOTIFY == 8030);

// Scroll codes of WM_HSCROLL / WM_VSCROLL (low word of WParam; the high word is the position).
constexpr Word SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
               SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4,
               SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7,
               SB_ENDSCROLL = 8;

// Key and button flags in WParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                 MK_MBUTTON = 0x0010;
constexpr Integer WHEEL_DELTA = 120;

// WM_SIZE kinds, WM_ACTIVATE states, WM_SYSCOMMAND commands, dialog-code answers.
constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr WPARAM SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                 SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;
constexpr LRESULT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
                  DLGC_WANTCHARS = 0x0080;
constexpr WPARAM IDOK = 1, IDCANCEL = 2;

// Hit-test codes of WM_NCHITTEST (the low word of WM_SETCURSOR's LParam).
constexpr LRESULT HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
                  HTBOTTOMRIGHT = 17;

// Virtual key codes.
constexpr Word VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08, VK_TAB = 0x09,
               VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13,
               VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
               VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
               VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60,
               VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
               VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F10 = 0x79, VK_F12 = 0x7B, VK_F24 = 0x87,
               VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB,
               VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF,
               VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;

// Cracked views of the common messages.
struct TWMMouse {
  WPARAM Keys;
  SmallInt XPos, YPos;
  explicit TWMMouse(const TMessage& m) : Keys(m.WParam), XPos(GetXLParam(m.LParam)), YPos(GetYLParam(m.LParam)) {}
};
// Wheel messages carry screen coordinates.
struct TWMMouseWheel {
  Word Keys;
  SmallInt WheelDelta;
  SmallInt XPos, YPos;
  explicit TWMMouseWheel(const TMessage& m)
      : Keys(m.WParamLo()), WheelDelta(SmallInt(m.WParamHi())), XPos(GetXLParam(m.LParam)),
        YPos(GetYLParam(m.LParam)) {}
};
struct TWMKey {
  Word CharCode;
  LPARAM KeyData;
  explicit TWMKey(const TMessage& m) : CharCode(Word(m.WParam)), KeyData(m.LParam) {}
};
struct TWMScroll {
  Word ScrollCode;
  SmallInt Pos;
  explicit TWMScroll(const TMessage& m) : ScrollCode(m.WParamLo()), Pos(SmallInt(m.WParamHi())) {}
};
struct TWMSize {
  WPARAM SizeType;
  Word Width, Height;
  explicit TWMSize(const TMessage& m) : SizeType(m.WParam), Width(m.LParamLo()), Height(m.LParamHi()) {}
};
struct TWMTimer {
  WPARAM TimerID;
  explicit TWMTimer(const TMessage& m) : TimerID(m.WParam) {}
};

// A message window of its own for objects that are no control (timers, components that post
// to themselves). The method runs on the user-interface thread. Starts the application object.
// Both calls belong to the user-interface thread.
HWND AllocateHWnd(TWndMethod Method);
void DeallocateHWnd(HWND Wnd);
bool IsWindow(HWND Wnd);

// Queues a message for the window and returns at once; false when the window is unknown.
// Wnd 0 posts to the application itself (its OnMessage). Safe from any thread.
bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
// Runs the window's procedure and returns its result; 0 for an unknown window. From another
// thread the call waits until the user-interface thread has handled the message.
LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
// Runs Proc on the user-interface thread: at once when called there, otherwise queued; with Wait
// the caller blocks until it ran. An exception thrown by Proc goes to the application's handler.
void RunOnUIThread(std::function<void()> Proc, bool Wait);
bool IsUIThread();

// Window timers: WM_TIMER with WParam = IDEvent every Elapse milliseconds, or Proc when given.
// Setting an existing id again restarts it. Returns IDEvent (a fresh id when Wnd is 0), 0 on
// failure. Timers belong to the user-interface thread; a window's timers die with it.
using TTimerProc = std::function<void(HWND Wnd, UINT Msg, uintptr_t IDEvent, DWord Time)>;
uintptr_t SetTimer(HWND Wnd, uintptr_t IDEvent, UINT Elapse, TTimerProc Proc = nullptr);
bool KillTimer(HWND Wnd, uintptr_t IDEvent);

// Milliseconds since the system started (the platform's tick count): the low 32 bits of
// GetTickCount64, so a clock a test stands in (SetTickCount64Source) drives it too.
DWord GetTickCount();

// Where an exception escaping a message handler goes; the application installs its handler.
using TMessageExceptionHook = void (*)(const std::exception* E);
void SetMessageExceptionHook(TMessageExceptionHook Hook);
// Handler of messages posted to window 0.
using TThreadMessageHook = void (*)(TMessage& Msg);
void SetThreadMessageHook(TThreadMessageHook Hook);

// A component that calls OnTimer every Interval milliseconds while Enabled (on the
// user-interface thread, through a window timer of its own message window).
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  Cardinal Interval() const { return FInterval; }
  void SetInterval(Cardinal Value);
  TNotifyEvent OnTimer;

 protected:
  virtual void Timer();

 private:
  void UpdateTimer();
  HWND FWindow = 0;
  bool FEnabled = true;
  Cardinal FInterval = 1000;
};
