/*
 * Puts forms, the screen and the application object on top of Qt widgets. A form keeps its own
 * state in fields and pushes it to its QWidget when the handle is created, when a property changes
 * and when it is shown; messages come back through its WndProc, which leads to closing, showing,
 * sizing and focus moves. Run and ShowModal each spin a QEventLoop on the stack and publish its
 * address in FRunLoop or FModalLoop, so that SetModalResult and Terminate can end it from inside a
 * handler. The globals Application and Screen tie this together: forms enter themselves in
 * Screen->FForms, and Terminate walks that list to unwind open modal loops.
 */
#include "Forms.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "Canvas.h"
#include "WinApi.h"
#include "WinPrivate.h"
#include "Menus.h"
#include "MenusPrivate.h"
#include "QtEngine.h"
#include "zvscopeexit.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kFormsLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

namespace {

// The null test matters at startup: the TApplication constructor installs this hook before the
// global pointer has been assigned.
void ApplicationExceptionHook(const std::exception* E) {
  if (Application) Application->HandleException(Application, E);
}

void ApplicationThreadMessage(TMessage& Msg) {
  if (!Application || !Application->OnMessage) return;
  bool handled = false;
  Application->OnMessage(Msg, handled);
}

TMonitor MonitorOf(QScreen* s, Integer Index) {
  TMonitor m;
  m.MonitorNum = Index;
  // With no screen a fixed 1024x768 primary monitor is returned, so callers of Monitors(0) get a
  // usable rectangle in any case.
  if (!s) {
    m.BoundsRect = TRect{0, 0, 1024, 768};
    m.WorkareaRect = m.BoundsRect;
    m.Primary = true;
    return m;
  }
  QRect g = s->geometry(), a = s->availableGeometry();
  // Right and bottom are exclusive, so they are built from position plus size; QRect::right()
  // would be one less. A 1920x1080 screen at x 1920 becomes 1920, 0, 3840, 1080.
  m.BoundsRect = TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  m.WorkareaRect = TRect{a.x(), a.y(), a.x() + a.width(), a.y() + a.height()};
  m.Primary = s == QGuiApplication::primaryScreen();
  m.PixelsPerInch = Integer(std::lround(s->logicalDotsPerInchY()));
  return m;
}

}  // namespace

// Built during static initialisation, in this order. A form constructed before Screen exists does
// not get into FForms, which is why the form code tests both pointers.
TApplication* Application = new TApplication(nullptr);
TScreen* Screen = new TScreen(nullptr);

// ---------------------------------------------------------------------------------------------
// TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TCustomControl(AOwner) {
  FVisible = false;
  FParentColor = false;
  FColor = clBtnFace;
  FParentFont = false;
  FControlStyle |= csAcceptsControls;
  FWidth = 320;
  FHeight = 240;
  if (Screen) Screen->FForms.push_back(this);
}

// The order counts: the menu code is told while FMenu is still set, then the link is cut from both
// sides, and OnDestroy runs while the form is still listed in Screen and still known as the main
// form. Only after that are the global references dropped.
TCustomForm::~TCustomForm() {
  zvmenu::FormDestroying(this);
  if (FMenu) FMenu->FForm = nullptr;
  FMenu = nullptr;
  if (OnDestroy) OnDestroy(this);
  if (Screen) {
    auto& v = Screen->FForms;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  if (Application && Application->FMainForm == this) Application->FMainForm = nullptr;
  if (FModalLoop) static_cast<QEventLoop*>(FModalLoop)->exit();
}

// The border decides the style bits that CreateParams hands out at creation, so a change rebuilds
// the window instead of adjusting it.
void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
  if (Value == FBorderIcons) return;
  FBorderIcons = Value;
  RecreateWnd();
}

// Keeps the window and only reapplies its flags; before a handle exists this just stores the
// value, and CreateWindowHandleDone applies it later.
void TCustomForm::SetFormStyle(TFormStyle Value) {
  if (Value == FFormStyle) return;
  FFormStyle = Value;
  ApplyWindowFlags();
}

void TCustomForm::SetShowActivated(bool Value) {
  if (Value == FShowActivated) return;
  FShowActivated = Value;
  ApplyWindowFlags();
}

// A form cannot be its own popup parent, so that is taken as none. The free notification moves
// from the old parent to the new one, which lets Notification clear the pointer when the parent is
// destroyed first.
void TCustomForm::SetPopupParent(TCustomForm* Value) {
  if (Value == this) Value = nullptr;
  if (Value == FPopupParent) return;
  if (FPopupParent) FPopupParent->RemoveFreeNotification(this);
  FPopupParent = Value;
  if (Value) Value->FreeNotification(this);
  ApplyPopupParent();
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupParent) {
    FPopupParent = nullptr;
    ApplyPopupParent();
  }
}

// The toolkit blocks every window of the program that is not the running modal window or one of
// its transients: input to it is dropped, and a press in progress elsewhere loses its release
// when such a window shows. A floating window of a modal form is its transient.
void TCustomForm::ApplyPopupParent() {
  // A form never given one keeps what the toolkit chose.
  if (!FPopupParent && !FPopupParentApplied) return;
  QWidget* w = zvwin::QWidgetOf(this);
  if (!w || !w->isWindow()) return;
  // The flag records whether a transient link was made. While it is set, a later null parent still
  // passes the guard above and reaches the window, instead of leaving the old link in place.
  FPopupParentApplied = zvwin::SetTransientFor(w, FPopupParent ? zvwin::QWidgetOf(FPopupParent) : nullptr) != nullptr;
}

// On a hidden form the state is only stored; VisibleChanged picks the matching show call when the
// form appears.
void TCustomForm::SetWindowState(TWindowState Value) {
  FWindowState = Value;
  QWidget* w = zvwin::QWidgetOf(this);
  if (!w || !w->isVisible()) return;
  if (Value == wsMaximized) w->showMaximized();
  else if (Value == wsMinimized) w->showMinimized();
  else w->showNormal();
}

void TCustomForm::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (FParent) return;  // a form inside another window is a plain child window
  // A top-level form starts as neither child nor visible and without a parent window; showing it
  // is left to VisibleChanged.
  Params.Style &= ~(WS_CHILD | WS_VISIBLE);
  Params.WndParent = 0;
  switch (FBorderStyle) {
    case bsNone: Params.Style |= WS_POPUP; break;
    case bsSingle:
    case bsToolWindow: Params.Style |= WS_CAPTION; break;
    case bsSizeable:
    case bsSizeToolWin: Params.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      Params.Style |= WS_POPUP | WS_CAPTION;
      Params.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      break;
  }
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) Params.ExStyle |= WS_EX_TOOLWINDOW;
  // The system menu governs the other buttons: without biSystemMenu, biMinimize and biMaximize
  // have no effect. A bsSizeable form with biSystemMenu and biMinimize gets WS_CAPTION,
  // WS_THICKFRAME, WS_SYSMENU and WS_MINIMIZEBOX.
  if (FBorderStyle != bsNone && (FBorderIcons & biSystemMenu)) {
    Params.Style |= WS_SYSMENU;
    if (FBorderStyle != bsDialog && FBorderStyle != bsToolWindow && FBorderStyle != bsSizeToolWin) {
      if (FBorderIcons & biMinimize) Params.Style |= WS_MINIMIZEBOX;
      if (FBorderIcons & biMaximize) Params.Style |= WS_MAXIMIZEBOX;
    }
  }
  if (FFormStyle == fsStayOnTop) Params.ExStyle |= WS_EX_TOPMOST;
}

// Translates border, icons and form style into Qt flags, following the same button rules as
// CreateParams; a change to one of the two usually needs the other. Child forms are left alone.
void TCustomForm::ApplyWindowFlags() {
  QWidget* w = zvwin::QWidgetOf(this);
  if (!w || !w->isWindow()) return;
  // Read before setWindowFlags, which hides the widget; the last line of the method shows it again
  // if it was visible.
  bool vis = w->isVisible();
  Qt::WindowFlags f;
  switch (FBorderStyle) {
    case bsNone: f = Qt::Window | Qt::FramelessWindowHint; break;
    // CustomizeWindowHint switches off Qt's default decorations, so just the buttons added
    // explicitly below appear.
    case bsDialog: f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint; break;
    case bsToolWindow:
    case bsSizeToolWin: f = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint; break;
    default: f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint; break;
  }
  if (FBorderStyle != bsNone && (FBorderIcons & biSystemMenu)) {
    f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (FBorderStyle == bsSingle || FBorderStyle == bsSizeable) {
      if (FBorderIcons & biMinimize) f |= Qt::WindowMinimizeButtonHint;
      if (FBorderIcons & biMaximize) f |= Qt::WindowMaximizeButtonHint;
    }
  }
  if (FFormStyle == fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
  if (!FShowActivated) f |= Qt::WindowDoesNotAcceptFocus;
  w->setWindowFlags(f);
  w->setAttribute(Qt::WA_ShowWithoutActivating, !FShowActivated);
  if (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin) {
    ApplySizeLimits();
  } else {
    // Qt has no flag here for a border that cannot be dragged, so minimum and maximum are both
    // pinned to the current size.
    w->setFixedSize(w->size());
  }
  w->setWindowTitle(QString::fromStdString(FText));
  // Changing the flags can replace the native window, and the transient link belongs to that
  // window, so it is set again before showing.
  ApplyPopupParent();
  if (vis) w->show();
}

// The second half of showing a form that had no handle: VisibleChanged asks for the handle, and
// this calls it again once the widget exists.
void TCustomForm::CreateWindowHandleDone() {
  ApplyWindowFlags();
  if (FVisible) VisibleChanged();
}

// The desktop keeps a sizeable window within the constraints while the user sizes it.
void TCustomForm::ApplySizeLimits() {
  QWidget* w = zvwin::QWidgetOf(this);
  if (!w || !w->isWindow() || !(FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin)) return;
  w->setMinimumSize(FConstraints.MinWidth, FConstraints.MinHeight);
  // A maximum of 0 means no limit. MaxWidth 800 with MaxHeight 0 lets the window grow to 800 wide
  // and as tall as Qt allows.
  w->setMaximumSize(FConstraints.MaxWidth > 0 ? FConstraints.MaxWidth : QWIDGETSIZE_MAX,
                    FConstraints.MaxHeight > 0 ? FConstraints.MaxHeight : QWIDGETSIZE_MAX);
}

void TCustomForm::ConstraintsChanged() { ApplySizeLimits(); }

// Uses the work area, so panels are left out, and adds its origin, which need not be 0. A 320x240
// form in a 1920x1040 area at 0, 0 lands at 800, 400.
void TCustomForm::CenterOnScreen() {
  TRect wa = Screen ? Screen->WorkAreaRect() : TRect{0, 0, 1024, 768};
  SetBounds(wa.Left + (wa.Width() - FWidth) / 2, wa.Top + (wa.Height() - FHeight) / 2, FWidth, FHeight);
}

// Brings the widget in line with FVisible. When there is no widget yet, the call returns after
// HandleNeeded, because the nested call has already shown the window and fired OnShow; going on
// would do both twice.
void TCustomForm::VisibleChanged() {
  QWidget* w = zvwin::QWidgetOf(this);
  if (FVisible) {
    if (!w) {
      HandleNeeded();  // shows the window through CreateWindowHandleDone
      return;
    }
    // Automatic placement happens once, at the first showing, so a form that is hidden and shown
    // again stays where the user moved it. The form-relative positions fall back to the screen
    // when there is no main form.
    if (!FPositioned && !FParent) {
      FPositioned = true;
      if (FPosition == poScreenCenter || FPosition == poDesktopCenter ||
          ((FPosition == poMainFormCenter || FPosition == poOwnerFormCenter) && !Application->MainForm()))
        CenterOnScreen();
    }
    // Pinned again because the bounds may have changed since ApplyWindowFlags fixed the size.
    if (w->isWindow() && FBorderStyle != bsSizeable && FBorderStyle != bsSizeToolWin) w->setFixedSize(w->size());
    ApplyPopupParent();
    if (FWindowState == wsMaximized) w->showMaximized();
    else if (FWindowState == wsMinimized) w->showMinimized();
    else w->show();
    if (w->isWindow()) {
      if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
      if (FShowActivated) w->activateWindow();
    }
    // A control chosen while the form was hidden was only recorded by SetActiveControl; it
    // receives the real focus here, before OnShow runs.
    if (FShowActivated && FActiveControl && FActiveControl->CanFocus()) FActiveControl->SetFocus();
    DoShow();
  } else if (w) {
    w->hide();
    DoHide();
  }
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

// Ends only the inner event loop, not the modal state. RunModalLoop then asks CloseModal whether
// the result stands, so a handler may still see the dialog stay open.
void TCustomForm::SetModalResult(TModalResult Value) {
  FModalResult = Value;
  if (Value != mrNone && FModalLoop) static_cast<QEventLoop*>(FModalLoop)->exit();
}

bool TCustomForm::Active() const {
  QWidget* w = zvwin::QWidgetOf(const_cast<TCustomForm*>(this));
  return w && w->isActiveWindow();
}

// Throws for a control that is not inside this form; null is accepted and just clears the record.
void TCustomForm::SetActiveControl(TWinControl* Control) {
  if (Control == FActiveControl) return;
  if (Control && !ContainsControl(Control))
    throw EInvalidOperation("Invalid ActiveControl: the control is not on this form");
  if (Control && Showing() && Control->CanFocus()) {
    Control->SetFocus();  // the focus change records it
    // If the focus change was not reported during SetFocus, it is recorded here, so FActiveControl
    // is right on return either way.
    if (FActiveControl != Control) FocusChanged(Control);
  } else {
    // No CM_EXIT or CM_ENTER is sent in this case. The focus follows when the form is shown or
    // activated.
    FActiveControl = Control;
  }
}

// FActiveControl is updated before any message goes out, because a CM_EXIT handler may move the
// focus again and re-enter this method. If focus goes from A to B and A's exit handler picks C,
// the nested call records C, and the test before CM_ENTER then keeps B from being entered.
void TCustomForm::FocusChanged(TWinControl* NewFocus) {
  if (NewFocus == FActiveControl) return;
  TWinControl* old = FActiveControl;
  FActiveControl = NewFocus;
  if (old) old->Perform(CM_EXIT, 0, 0);
  if (NewFocus && FActiveControl == NewFocus) NewFocus->Perform(CM_ENTER, 0, 0);
  // Every control of the form hears which one has the focus now (default buttons follow it).
  Perform(CM_FOCUSCHANGED, 0, LPARAM(FActiveControl));
}

void TCustomForm::DefocusControl(TWinControl* Control) {
  // The hidden or disabled control (or the one inside it) had the focus: it exits now.
  if (Control && FActiveControl && Control->ContainsControl(FActiveControl)) FocusChanged(nullptr);
}

// Drops the reference when the active control, or a container holding it, leaves the form, so no
// pointer to it stays behind. Unlike DefocusControl, this sends no CM_EXIT.
void TCustomForm::ControlRemoving(TControl* AControl) {
  if (!FActiveControl) return;
  if (auto* w = dynamic_cast<TWinControl*>(AControl); w && w->ContainsControl(FActiveControl))
    FActiveControl = nullptr;
  else if (AControl == FActiveControl)
    FActiveControl = nullptr;
}

void TCustomForm::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  QWidget* w = zvwin::QWidgetOf(this);
  if (!w) return;
  w->activateWindow();
  if (FActiveControl && FActiveControl->CanFocus()) FActiveControl->SetFocus();
  else w->setFocus(Qt::OtherFocusReason);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

// A modal form only gets mrCancel here; its CloseQuery and OnClose run later from CloseModal, so
// they are not asked twice. Otherwise the query comes first, then OnClose may change the action
// from caHide.
void TCustomForm::Close() {
  if (FModal) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // Closing the main form ends the program for every action except caNone, which has already
  // returned above.
  if (Application->MainForm() == this) {
    Application->Terminate();
  } else if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Release();
  }
}

// The form is hidden at once but stays allocated until WndProc receives CM_RELEASE, so the caller
// may finish using it in the current handler.
void TCustomForm::Release() {
  Hide();
  // The form may be inside one of its own handlers: free it from the queue.
  PostMessage(Handle(), CM_RELEASE, 0, 0);
}

// Decides whether a modal result is final. The action starts as caNone, so a refused CloseQuery
// and an OnClose that sets caNone both reset the result to mrNone, which sends RunModalLoop round
// again. Hiding is left to ShowModal.
void TCustomForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  if (action == caNone) FModalResult = mrNone;
  else if (action == caFree) Release();
}

// Blocks until the dialog has a final result and returns it. The form must be hidden, enabled and
// not already modal, otherwise it throws.
TModalResult TCustomForm::ShowModal() {
  if (FVisible || !FEnabled || FModal)
    throw EInvalidOperation("Cannot make a visible window modal");
  zvwin::EnsureGuiApplication();
  // A control still holding the mouse would keep receiving input meant for the dialog, so capture
  // is given up first.
  SetCaptureControl(nullptr);
  HandleNeeded();
  QWidget* w = zvwin::QWidgetOf(this);
  // Qt applies modality when a window is shown, so it has to be set before Show.
  w->setWindowModality(Qt::ApplicationModal);
  FModal = true;
  FModalResult = mrNone;
  ++Application->FModalLevel;
  // Runs on normal return and on an exception alike, after the hiding below. Clearing FModalLoop
  // matters when exec is left by an exception, since the loop it points to lived on the stack.
  const auto endModal = ZVOnScopeExit([this] {
    FModal = false;
    FModalLoop = nullptr;
    --Application->FModalLevel;
  });
  // The window that was active gets the activation back when the modal one closes, as after a
  // message box, so that its keys work again without a click.
  const QPointer<QWidget> previous = QApplication::activeWindow();
  // The active window has to be noted before this, as showing the dialog can change it. The
  // QPointer turns null if that window is destroyed while the dialog runs.
  Show();
  // Hiding fires the form's events, which may raise: it runs outside a destructor.
  ZVFinally([this] { RunModalLoop(); },
            [this, &previous] {
              // Hidden first: the toolkit forgets a modal window only when it hides while still modal.
              Hide();
              // The widget is looked up again because handlers fired by Hide may have replaced or
              // removed it.
              if (QWidget* ww = zvwin::QWidgetOf(this)) ww->setWindowModality(Qt::NonModal);
              zvwin::ReturnActivation(previous);
            });
  return FModalResult;
}

// Each round runs one event loop until something exits it. With mrOk set and the close refused,
// CloseModal puts mrNone back and a new loop starts; if accepted, the condition ends it. A result
// set before entry, for instance in OnShow, skips the loop and also CloseModal.
void TCustomForm::RunModalLoop() {
  while (FModalResult == mrNone && !Application->Terminated()) {
    if (FModalResult == mrNone) {
      QEventLoop loop;
      FModalLoop = &loop;
      loop.exec(QEventLoop::DialogExec);
      FModalLoop = nullptr;
    }
    // Termination wins over any chosen result: the form reports mrCancel and is not asked through
    // CloseQuery, so it cannot hold up the exit.
    if (Application->Terminated()) {
      FModalResult = mrCancel;
    } else if (FModalResult != mrNone) {
      CloseModal();
    }
  }
}

bool TCustomForm::StartDesktopResize(Integer Edge) {
  QWidget* w = zvwin::QWidgetOf(this);
  if (!w || !w->isWindow() || !w->windowHandle()) return false;
  // The sizing edges of SC_SIZE + n: 1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom,
  // 7 bottom-left, 8 bottom-right.
  static const Qt::Edges kEdges[9] = {{},
                                      Qt::LeftEdge,
                                      Qt::RightEdge,
                                      Qt::TopEdge,
                                      Qt::TopEdge | Qt::LeftEdge,
                                      Qt::TopEdge | Qt::RightEdge,
                                      Qt::BottomEdge,
                                      Qt::BottomEdge | Qt::LeftEdge,
                                      Qt::BottomEdge | Qt::RightEdge};
  // Tested before the table is indexed; entry 0 only fills the slot so that the edge number can be
  // used directly.
  if (Edge < 1 || Edge > 8) return false;
  FDesktopResizeEdge = Edge;
  return w->windowHandle()->startSystemResize(kEdges[Edge]);
}

// An attached menu sees each message first and may consume it. Cases that break go on to the
// inherited handler; those that return do not.
void TCustomForm::WndProc(TMessage& Message) {
  if (FMenu && zvmenu::FormMessage(this, Message)) return;
  switch (Message.Msg) {
    case WM_CLOSE:
      Close();
      return;
    case CM_RELEASE:
      // The object is gone after this, so the method has to return without touching a member.
      delete this;
      return;
    case CM_VISIBLECHANGED:
      if (!FParent) {
        VisibleChanged();
        return;
      }
      break;
    case WM_SYSCOMMAND:
      // The low four bits carry the edge. 0xF008 masks to 0xF000, which is SC_SIZE, and leaves 8,
      // the bottom-right corner. With no edge in those bits the command goes to the inherited
      // handler.
      if ((Message.WParam & 0xFFF0) == SC_SIZE && (Message.WParam & 0xF) != 0) {
        StartDesktopResize(Integer(Message.WParam & 0xF));
        return;
      }
      break;
    case CM_DIALOGKEY: {
      // Tab and Shift+Tab walk the tab order; with Ctrl or Alt the key is the controls' own
      // (Ctrl+Tab turns pages).
      const TShiftState shift = KeyDataToShiftState(Message.LParam);
      if (Message.WParam == VK_TAB && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
        SelectNext(FActiveControl, !shift.Contains(ssShift), true);
        Message.Result = 1;
        return;
      }
      // An arrow that the focused control did not keep moves the focus among its siblings,
      // whether they are tab stops or not (so it reaches the unchecked buttons of a radio group,
      // which the focus checks). It never goes on to the other controls: it is not theirs.
      const bool arrow = Message.WParam == VK_LEFT || Message.WParam == VK_RIGHT || Message.WParam == VK_UP ||
                         Message.WParam == VK_DOWN;
      if (arrow && !shift.Contains(ssAlt)) {
        // Result is set only when there is an active control; without one the arrow moves nothing
        // and Result is left as it came.
        if (FActiveControl) {
          if (TWinControl* parent = FActiveControl->Parent())
            parent->SelectNext(FActiveControl, Message.WParam == VK_RIGHT || Message.WParam == VK_DOWN, false);
          Message.Result = 1;
        }
        return;
      }
      break;
    }
    case WM_ACTIVATE:
      if (Message.WParam != WA_INACTIVE) {
        // The focus returns to the recorded control before OnActivate, so the handler can already
        // rely on it. The Focused test avoids a needless second focus change.
        if (FActiveControl && FActiveControl->CanFocus() && !FActiveControl->Focused()) FActiveControl->SetFocus();
        if (OnActivate) OnActivate(this);
      } else if (OnDeactivate) {
        OnDeactivate(this);
      }
      return;
    default:
      break;
  }
  TCustomControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------
// TScreen

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

Integer TScreen::Width() const { return Monitors(0).Width(); }
Integer TScreen::Height() const { return Monitors(0).Height(); }
Integer TScreen::PixelsPerInch() const { return GetScreenPixelsPerInch(); }

// Spans all monitors of the virtual desktop, so the origin can be negative: a 1920 wide monitor
// left of the primary one gives Left -1920.
TRect TScreen::DesktopRect() const {
  zvwin::EnsureGuiApplication();
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return Monitors(0).BoundsRect;
  QRect g = s->virtualGeometry();
  return TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

TRect TScreen::WorkAreaRect() const { return Monitors(0).WorkareaRect; }

Integer TScreen::MonitorCount() const {
  zvwin::EnsureGuiApplication();
  // Never below 1, to match Monitors(0), which answers even when Qt reports no screen.
  return std::max<Integer>(1, Integer(QGuiApplication::screens().size()));
}

TMonitor TScreen::Monitors(Integer Index) const {
  zvwin::EnsureGuiApplication();
  if (Index == 0) {
    // The primary monitor comes first, as on the platform.
    return MonitorOf(QGuiApplication::primaryScreen(), 0);
  }
  // The other monitors keep Qt's order with the primary taken out. For screens A, P, B with P
  // primary, index 0 is P, 1 is A and 2 is B; 3 throws.
  auto list = QGuiApplication::screens();
  list.removeAll(QGuiApplication::primaryScreen());
  if (Index < 1 || Index > list.size()) throw ERangeError("Monitor index out of range");
  return MonitorOf(list[Index - 1], Index);
}

TMonitor TScreen::MonitorFromPoint(TPoint P) const {
  for (Integer i = 0; i < MonitorCount(); ++i) {
    TMonitor m = Monitors(i);
    // Right and bottom are exclusive, so on two 1920 wide monitors side by side x 1920 belongs to
    // the second alone. A point on no monitor yields the primary one.
    if (P.X >= m.BoundsRect.Left && P.X < m.BoundsRect.Right && P.Y >= m.BoundsRect.Top && P.Y < m.BoundsRect.Bottom)
      return m;
  }
  return Monitors(0);
}

TMonitor TScreen::MonitorFromWindow(HWND Wnd) const {
  TRect r;
  if (!GetWindowRect(Wnd, r)) return Monitors(0);
  // The window's centre decides: one reaching from 1800 to 2200 has its centre at 2000 and counts
  // for the second of two 1920 wide monitors.
  return MonitorFromPoint(TPoint{r.Left + r.Width() / 2, r.Top + r.Height() / 2});
}

// Qt keeps override cursors on a stack, so it is emptied before a new one is pushed; otherwise old
// cursors would resurface. With crDefault none is pushed, and widgets show their own cursors
// again.
void TScreen::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  FCursor = Value;
  zvwin::EnsureGuiApplication();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  if (Value != crDefault)
    if (const QCursor* c = zvwin::CursorObject(zvwin::CursorForId(Value))) QApplication::setOverrideCursor(*c);
}

HCURSOR TScreen::Cursors(TCursor Index) const {
  zvwin::EnsureGuiApplication();
  return zvwin::CursorForId(Index);
}

void TScreen::SetCursors(TCursor Index, HCURSOR Cursor) {
  zvwin::EnsureGuiApplication();
  zvwin::SetCursorForId(Index, Cursor);
}

// Returns null without a QApplication, and also when the active window is not a form.
TCustomForm* TScreen::ActiveForm() const {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return dynamic_cast<TCustomForm*>(zvwin::ControlOfWidget(QApplication::activeWindow()));
}

TWinControl* TScreen::ActiveControl() const {
  TCustomForm* f = ActiveForm();
  return f ? f->ActiveControl() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  SetMessageExceptionHook(&ApplicationExceptionHook);
  SetThreadMessageHook(&ApplicationThreadMessage);
}

TApplication::~TApplication() {
  if (FHandle) DeallocateHWnd(FHandle);
}

namespace {
// How the user starts this program from the current folder: its name when PATH finds this very
// program by it, otherwise its path (relative when it lies below the current folder), quoted
// for the shell when it needs to be.
std::string CommandFromHere(const std::string& Exe) {
  namespace fs = std::filesystem;
  const fs::path exe(Exe);
  const std::string name = exe.filename().string();
  std::error_code ec;
  std::string command;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (command.empty() && !rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      // Compares file identity, not text, so a symbolic link in PATH counts as a match. A folder
      // without the file yields false through ec instead of throwing, and the search goes on.
      if (!folder.empty() && fs::equivalent(fs::path(folder) / name, exe, ec)) command = name;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (command.empty()) {
    const fs::path here = fs::current_path(ec);
    // From /opt/app, /opt/app/bin/tool becomes bin/tool, and /opt/app/tool becomes ./tool, since
    // the shell would look up a bare name in PATH. From /opt/other the result would begin with two
    // dots, so the full path is used.
    const fs::path relative = ec ? fs::path() : exe.lexically_relative(here);
    const std::string shown = relative.string();
    if (!shown.empty() && *relative.begin() != "..")
      command = shown.find('/') == std::string::npos ? "./" + shown : shown;
    else
      command = Exe;
  }
  if (command.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+-,:@%=") ==
      std::string::npos)
    return command;
  // Inside single quotes only the quote itself is special: it closes the string, adds an escaped
  // quote and opens a new one. My App becomes 'My App'.
  std::string quoted = "'";
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Turns a missing display into an ENoDisplay exception that explains how to run the program.
// Initialize and Run call it ahead of EnsureGuiApplication, so the caller gets the exception
// first.
void RequireDisplay() {
  if (!zvqt::NoDisplay()) return;
  const std::string exe = Application->ExeName();
  std::string name = exe;
  if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty()) name = "the program";
  const std::string virtualDisplay =
      exe.empty() ? std::string() : ", or under a virtual display: xvfb-run " + CommandFromHere(exe);
  const std::string reason = zvqt::NoDisplayReason();
  if (reason.empty())
    throw ENoDisplay(name +
                     ": no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set). Run it on a "
                     "desktop" +
                     virtualDisplay);
  throw ENoDisplay(name + ": cannot show the window: " + reason + ". Run it on a desktop whose display it names" +
                   virtualDisplay);
}
}  // namespace

void TApplication::Initialize() {
  RequireDisplay();
  zvwin::EnsureGuiApplication();
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FMainForm) FMainForm = nullptr;
}

void TApplication::Run() {
  RequireDisplay();
  zvwin::EnsureGuiApplication();
  if (FMainForm) FMainForm->Show();
  // An event loop can also return for reasons other than Terminate; a new one is then started
  // until FTerminated is set. If it was set before Run, no loop starts.
  while (!FTerminated) {
    QEventLoop loop;
    FRunLoop = &loop;
    loop.exec();
    FRunLoop = nullptr;
  }
}

void TApplication::Terminate() {
  // Set before the loops are told to exit, because Run and RunModalLoop test it as soon as exec
  // returns.
  FTerminated = true;
  if (FRunLoop) static_cast<QEventLoop*>(FRunLoop)->exit();
  // Run's loop cannot return while modal loops are nested inside it, so those have to be ended as
  // well.
  for (TCustomForm* f : Screen->FForms)
    if (f->FModalLoop) static_cast<QEventLoop*>(f->FModalLoop)->exit();
}

void TApplication::ProcessMessages() {
  zvwin::EnsureGuiApplication();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs Work on a second thread while the calling thread keeps handling messages and calling Serve,
// at least once and then about every 10 ms. Serve therefore runs on the caller's thread, at the
// same time as Work.
void RunServingMessages(const std::function<void()>& Work, const std::function<void()>& Serve) {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      Work();
    } catch (...) {
      // An exception leaving a thread function would end the program, so it is carried over to the
      // caller. It needs no lock, as it is read only after the join.
      failure = std::current_exception();
    }
    {
      // Changed under the lock so that the waiting thread cannot miss the notification between its
      // test and its sleep.
      std::lock_guard<std::mutex> hold(lock);
      done = true;
    }
    ended.notify_all();
  });
  auto finished = [&] {
    std::unique_lock<std::mutex> hold(lock);
    // A short wait between rounds: a paint or a click waits at most this long.
    return ended.wait_for(hold, std::chrono::milliseconds(10), [&] { return done; });
  };
  {
    // The work still reads what the caller holds: it ends before anything unwinds.
    const auto joined = ZVOnScopeExit([&] { worker.join(); });
    do {
      Application->ProcessMessages();
      if (Serve) Serve();
    } while (!finished());
  }
  // Reached only when the serving loop ended normally; if Serve or a message throws, that
  // exception goes out instead.
  if (failure) std::rethrow_exception(failure);
}

void TApplication::HandleMessage() {
  zvwin::EnsureGuiApplication();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  bool done = true;
  if (OnIdle) OnIdle(this, done);
  // Sleeps until another event arrives. Skipped after Terminate, since there may be no further
  // event to wake it.
  if (!FTerminated) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A null E stands for something thrown that carries no std::exception; OnException takes a
// reference, so that case is only logged.
void TApplication::HandleException(TObject* Sender, const std::exception* E) {
  if (!E) {
    std::fprintf(stderr, "Unknown exception in a message handler\n");
    return;
  }
  if (dynamic_cast<const EAbort*>(E)) return;  // silent by design
  if (OnException) {
    OnException(Sender, *E);
  } else {
    ShowException(*E);
  }
}

// Writes to stderr and ends the text with a full stop if it lacks one: title Editor and text File
// not found give "Editor: File not found."
void TApplication::ShowException(const std::exception& E) {
  std::string msg = E.what();
  if (!msg.empty() && msg.back() != '.') msg += '.';
  std::fprintf(stderr, "%s%s%s\n", FTitle.c_str(), FTitle.empty() ? "" : ": ", msg.c_str());
}

std::string TApplication::ExeName() const {
  char buf[4096];
  // readlink does not terminate the buffer, so the string is built from the returned length. On
  // failure the name is empty, which RequireDisplay allows for.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, size_t(n));
}

// The handle is created on first use with a handler that ignores its messages, and the destructor
// frees it only if it was made.
HWND TApplication::Handle() {
  if (!FHandle) FHandle = AllocateHWnd([](TMessage&) {});
  return FHandle;
}

bool TApplication::Active() const {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  return QApplication::activeWindow() != nullptr;
}

// The hint settings live in the shared zvwin::Hints() object, and the accessors below only pass
// through to it.
bool TApplication::ShowHint() const { return zvwin::Hints().ShowHint; }
void TApplication::SetShowHint(bool Value) {
  zvwin::Hints().ShowHint = Value;
  // Turning hints off also removes one that is on display at that moment.
  if (!Value) CancelHint();
}
Integer TApplication::HintPause() const { return zvwin::Hints().HintPause; }
void TApplication::SetHintPause(Integer Value) { zvwin::Hints().HintPause = Value; }
Integer TApplication::HintHidePause() const { return zvwin::Hints().HintHidePause; }
void TApplication::SetHintHidePause(Integer Value) { zvwin::Hints().HintHidePause = Value; }
TColor TApplication::HintColor() const { return zvwin::Hints().HintColor; }
void TApplication::SetHintColor(TColor Value) { zvwin::Hints().HintColor = Value; }

void TApplication::CancelHint() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QToolTip::hideText();
}

// Gives null for a null control and when the parent found is not a TCustomForm.
TCustomForm* GetParentForm(TControl* Control) {
  return Control ? dynamic_cast<TCustomForm*>(Control->GetParentForm()) : nullptr;
}
