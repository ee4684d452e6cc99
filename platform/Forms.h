// Forms, the application object with its message loop, and the screen.
#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Controls.h"

class TMainMenu;

enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
using TModalResult = Integer;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                       mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;
enum TPosition : uint8_t {
  poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
  poMainFormCenter, poOwnerFormCenter
};
struct TBorderIconsTag;
using TBorderIcons = TFlagSet<TBorderIconsTag, uint8_t>;
constexpr TBorderIcons biSystemMenu{1}, biMinimize{2}, biMaximize{4}, biHelp{8};
enum TFormStyle : uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// A top-level window. Built in code: a form starts hidden, 320 x 240, sizeable, with the
// button-face colour; its bounds include the desktop's caption and frame.
class TCustomForm : public TCustomControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons Value);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle Value);
  // Whether the form's window takes the activation (and the keyboard) [true]. A floating tool
  // window that serves a control of another form sets it off: shown or clicked, it leaves the
  // activation, and the focus, where they were.
  bool ShowActivated() const { return FShowActivated; }
  void SetShowActivated(bool Value);
  // The form this one floats for (none by default): it stays above it, and a modal form leaves
  // it as usable as its own controls, as for a window that the modal form opened.
  TCustomForm* PopupParent() const { return FPopupParent; }
  void SetPopupParent(TCustomForm* Value);
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState Value);
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool Value) { FKeyPreview = Value; }

  TModalResult ModalResult() const { return FModalResult; }
  // Ends a modal loop when not mrNone.
  void SetModalResult(TModalResult Value);
  bool Modal() const { return FModal; }
  // The control that has (or gets, when the form is activated) the focus.
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Control);
  bool Active() const;
  // The menu shown as a bar above the client area, which shrinks by the bar's height.
  TMainMenu* Menu() const;
  void SetMenu(TMainMenu* Value);

  // Shows the form and runs the message loop until ModalResult is set; returns it. The form is
  // hidden again afterwards.
  virtual TModalResult ShowModal();
  void Close();
  bool CloseQuery();
  // Frees the form once the messages in the queue are handled.
  void Release();
  void SetFocus() override;
  // Centres the form on the screen (the primary monitor's work area).
  void CenterOnScreen();

  TNotifyEvent OnShow, OnHide, OnActivate, OnDeactivate, OnPaint, OnDestroy;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  void WndProc(TMessage& Message) override;
  // Lets the user size the window with the mouse from an edge (WM_SYSCOMMAND with SC_SIZE + Edge,
  // 1..8 as on the platform: 8 is the bottom-right corner); false when the desktop cannot.
  bool StartDesktopResize(Integer Edge);
  // The edge of the last sizing started that way (0: none).
  Integer DesktopResizeEdge() const { return FDesktopResizeEdge; }

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWindowHandleDone() override;
  void ConstraintsChanged() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  bool IsFormWindow() const override { return true; }
  bool WantsKeyPreview() const override { return FKeyPreview; }
  void FocusChanged(TWinControl* NewFocus) override;
  void ControlRemoving(TControl* AControl) override;
  void DefocusControl(TWinControl* Control) override;
  void Paint() override;
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);

 private:
  friend class TApplication;
  void ApplyWindowFlags();
  void ApplyPopupParent();
  void ApplySizeLimits();
  void VisibleChanged();
  void CloseModal();
  void RunModalLoop();
  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition FPosition = poDesigned;
  TFormStyle FFormStyle = fsNormal;
  bool FShowActivated = true;
  TCustomForm* FPopupParent = nullptr;
  bool FPopupParentApplied = false;
  TWindowState FWindowState = wsNormal;
  bool FKeyPreview = false;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
  bool FPositioned = false;
  TWinControl* FActiveControl = nullptr;
  void* FModalLoop = nullptr;
  Integer FDesktopResizeEdge = 0;
  TMainMenu* FMenu = nullptr;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// One display of the desktop.
struct TMonitor {
  Integer MonitorNum = 0;
  TRect BoundsRect;
  TRect WorkareaRect;
  bool Primary = false;
  Integer PixelsPerInch = 96;
  Integer Left() const { return BoundsRect.Left; }
  Integer Top() const { return BoundsRect.Top; }
  Integer Width() const { return BoundsRect.Width(); }
  Integer Height() const { return BoundsRect.Height(); }
};

class TScreen : public TComponent {
 public:
  explicit TScreen(TComponent* AOwner);
  // The primary monitor's size and the logical pixels per inch.
  Integer Width() const;
  Integer Height() const;
  Integer PixelsPerInch() const;
  TRect DesktopRect() const;
  TRect WorkAreaRect() const;
  Integer MonitorCount() const;
  TMonitor Monitors(Integer Index) const;
  TMonitor MonitorFromPoint(TPoint P) const;
  TMonitor MonitorFromWindow(HWND Wnd) const;

  // The cursor shown over every window of the application (crDefault: each control's own).
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  // The cursor of an id; an application's own ids (positive) are set with SetCursors, which
  // takes ownership of a cursor made by CreateCursorFromBitmap/CreateCursorFromMask.
  HCURSOR Cursors(TCursor Index) const;
  void SetCursors(TCursor Index, HCURSOR Cursor);

  TCustomForm* ActiveForm() const;
  TWinControl* ActiveControl() const;
  Integer FormCount() const { return Integer(FForms.size()); }
  TCustomForm* Forms(Integer Index) const { return FForms.at(size_t(Index)); }

 private:
  friend class TCustomForm;
  friend class TApplication;
  TCursor FCursor = crDefault;
  std::vector<TCustomForm*> FForms;
};

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
using TMessageEvent = std::function<void(TMessage& Msg, bool& Handled)>;
using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;

// A program that shows windows was started without a display to show them on.
class ENoDisplay : public Exception {
 public:
  using Exception::Exception;
};

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // Starts the platform's application object. A program that shows windows calls it first:
  // without a display (none named, no toolkit platform asked for, or the one named not
  // reachable) it raises ENoDisplay, whose text says which display failed and how to run the
  // program, instead of running with windows no one sees (or the toolkit ending the process).
  void Initialize();
  // Creates a form owned by the application; the first one becomes the main form.
  template <typename T>
  T* CreateForm(T*& Reference) {
    Reference = new T(this);
    if (!FMainForm) FMainForm = Reference;
    return Reference;
  }
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* Form) { FMainForm = Form; }

  // Shows the main form and handles messages until Terminate (closing the main form does it);
  // ENoDisplay as Initialize.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles every message waiting in the queue, then returns.
  void ProcessMessages();
  // Waits for at least one message and handles what is there (idle handling first when none).
  void HandleMessage();
  // What happens to an exception that escaped a message handler: OnException, or a report.
  void HandleException(TObject* Sender, const std::exception* E);
  void ShowException(const std::exception& E);

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }
  // Path of the running executable.
  std::string ExeName() const;
  // A message window of the application itself.
  HWND Handle();
  bool Active() const;

  bool ShowHint() const;
  void SetShowHint(bool Value);
  Integer HintPause() const;
  void SetHintPause(Integer Value);
  Integer HintHidePause() const;
  void SetHintHidePause(Integer Value);
  TColor HintColor() const;
  void SetHintColor(TColor Value);
  void CancelHint();
  // Shows the hint of the control under a screen point now.
  void ActivateHint(TPoint CursorPos) { ActivateHintAt(CursorPos); }

  Integer ModalLevel() const { return FModalLevel; }

  TExceptionEvent OnException;
  TMessageEvent OnMessage;
  TIdleEvent OnIdle;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TCustomForm;
  TCustomForm* FMainForm = nullptr;
  bool FTerminated = false;
  std::string FTitle;
  HWND FHandle = 0;
  Integer FModalLevel = 0;
  void* FRunLoop = nullptr;
};

// The application and screen objects; they live as long as the process.
extern TApplication* Application;
extern TScreen* Screen;

// Runs Work on a thread of its own while the calling (user-interface) thread goes on handling
// the window's messages (paints, input, timers), so that long work does not freeze the window;
// Serve, when given, runs on the calling thread between rounds of messages (to show progress).
// Returns once Work has ended, raising its exception again here. Work touches no window or
// control; holding off what the handled messages could change under it is the caller's part.
void RunServingMessages(const std::function<void()>& Work, const std::function<void()>& Serve = nullptr);

// The form that contains a control (its topmost parent when that is a form), or nullptr.
TCustomForm* GetParentForm(TControl* Control);
