// Internal to the platform's window layer (Messages, Controls, Forms, Dialogs): the handle
// registry and the start of the toolkit. Nothing outside platform/ includes this.
#pragma once
#include <exception>
#include <functional>
#include "Colors.h"
#include "Messages.h"

class TWinControl;
class TControl;
class QWidget;
class QWindow;
class QCursor;
class QEvent;
class QString;

namespace zvwin {

// Starts the toolkit's application object on first use (offscreen when no display is set)
// and records the calling thread as the user-interface thread.
void EnsureGuiApplication();

// The window layer's parts of InstallPlatformHooks: the screen values and system metrics, and
// the synchronisation of threads with the user-interface thread.
void InstallScreenHooks();
void InstallSynchronizeHooks();

// Registers the window layer with the graphics side (once); every unit that makes or needs
// widgets calls it from an initialiser, so that a program linking any of them has it.
bool LinkWindowLayer();

// Registers a message target; Control is set for windowed controls, nullptr for bare windows.
HWND RegisterHandle(TWndMethod Proc, TWinControl* Control);
void UnregisterHandle(HWND Wnd);
// The control behind a handle (user-interface thread only); nullptr for bare or unknown ones.
TWinControl* FindControl(HWND Wnd);
// Delivers a message now on the calling (user-interface) thread; false when Wnd is unknown.
bool DeliverNow(HWND Wnd, TMessage& Msg);
// Runs Proc, passing an escaping exception to the installed hook instead of the toolkit.
void Guarded(const std::function<void()>& Proc);
// Kills every timer of a window (when it is destroyed).
void KillWindowTimers(HWND Wnd);

// Recomputes a window's non-client area, scroll bars and surface after a change of size or
// style; sends WM_SIZE when the client size changed (or always with ForceSize).
void Relayout(TWinControl* Control, bool ForceSize);
QWidget* QWidgetOf(TWinControl* Control);
// Makes W's window a transient of the window holding Over (of none when Over is nil), their native
// windows made first: the toolkit keeps it above that window and, while that window runs modal,
// lets input reach it (it drops the input of every other window of the program). The window
// made its transient parent, or nil.
QWindow* SetTransientFor(QWidget* W, QWidget* Over);
// The control whose widget is W or contains W.
TWinControl* ControlOfWidget(QWidget* W);

// A toolkit window that is no control (a common dialog) under a handle of its own, so that the
// flat calls (SetWindowPos, GetWindowRect, PostMessage...) reach it.
HWND RegisterForeignWindow(QWidget* Window, TWndMethod Proc);
void UnregisterForeignWindow(HWND Wnd);
// The window of such a handle; nullptr for any other.
QWidget* ForeignWidget(HWND Wnd);
// After a toolkit dialog closed: the window that was active before it (nullptr: none, or gone
// meanwhile) takes the activation back with its own focus. Closing a dialog hands the
// activation to no one without a window manager (and to the manager's pick with one), so keys
// would reach no window until the user clicked one.
void ReturnActivation(QWidget* Previous);

// Makes the texts of a toolkit dialog (message box, colour or font dialog) whole before it is
// shown: right to left, joined letters are shown without their mnemonic mark (its underline
// breaks the joining and widens the drawn text past what the layout measured; the key stays) and
// push buttons without icons (the style draws an icon button's text at its far edge); every
// label and button is at least as wide as its text needs.
void FitDialogTexts(QWidget* Dialog);
// The width W needs to show its text whole as its style draws it (label, button, check box,
// tool button with text, combo box: the widest item); 0 for any other widget.
int TextRoom(QWidget* W);
// A text shown without its mnemonic marks ("&&" stays one '&').
QString WithoutMnemonic(const QString& Text);
// Wraps Text (a path or file name) so that it reads left to right inside a right-to-left text.
QString IsolatedLeftToRight(const QString& Text);

// Touch and touchpad input of a window turned into gesture messages (Gestures.cpp); true when
// the window took it. ForgetGestureWindow drops what is kept for a window that goes.
bool GestureInput(TWinControl* Window, QEvent* Event);
void ForgetGestureWindow(HWND Wnd);

// Cursors by id (Screen->Cursors) and their toolkit objects.
HCURSOR CursorForId(SmallInt Id);
void SetCursorForId(SmallInt Id, HCURSOR Cursor);
const QCursor* CursorObject(HCURSOR Cursor);
// While a control answers WM_SETCURSOR, SetCursor shows the cursor over this widget (and records
// that it did) instead of over the whole application.
struct TCursorRequest {
  QWidget* Widget = nullptr;
  bool Met = false;
};
TCursorRequest& CursorRequest();

// The application's hint settings, read when a hint is about to show.
struct HintSettings {
  bool ShowHint = true;
  Integer HintHidePause = 2500;
  Integer HintPause = 500;
  TColor HintColor = 0xFF000018;  // clInfoBk
};
HintSettings& Hints();

}  // namespace zvwin
