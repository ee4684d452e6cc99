// The class library's controls over the toolkit's widgets.
//
// TControl is any visible element of a window; TWinControl owns a window (a handle, a message
// target, a widget behind it); TGraphicControl is windowless and paints on its parent's surface;
// TCustomControl is a window that paints itself through its Canvas in Paint.
//
// Every input and state change reaches a control as a message through WindowProc (by default
// WndProc): a descendant overrides WndProc, handles the messages it cares about and passes the
// rest to the inherited WndProc, which turns them into the virtual methods (MouseDown, KeyDown,
// Paint...) and events (OnMouseDown, OnKeyDown...).
//
// Window model: a window's bounds are relative to its parent's client area. Inside the bounds a
// non-client area (border, 3-D edge, scroll bars; WM_NCCALCSIZE may change it) surrounds the
// client area, whose origin is (0, 0) for mouse messages, painting and child positions. A
// top-level form's caption and frame are drawn by the desktop; the form's bounds include them.
//
// Painting: each window keeps a 32-bit surface bitmap of its size. Invalidate marks the client
// area invalid; Update repaints the invalid part at once (WM_ERASEBKGND, WM_PAINT, then the
// graphic children) and the surface reaches the screen afterwards. Drawing on a Canvas outside
// Paint changes the surface and reaches the screen too, until the next repaint of that part.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Classes.h"
#include "Colors.h"
#include "Components.h"
#include "FlagSets.h"
#include "Messages.h"
#include "SysTypes.h"

class TCanvas;
class TFont;
class TBitmap;
class TWinControl;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

struct TAnchorsTag;
using TAnchors = TFlagSet<TAnchorsTag, uint8_t>;
constexpr TAnchors akLeft{1}, akTop{2}, akRight{4}, akBottom{8};
constexpr TAnchors AnchorsDefault = akLeft | akTop;

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
// The reading order of a control's text; right to left also exchanges left and right alignment.
enum TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
enum TDragMode : uint8_t { dmManual, dmAutomatic };

// Keys and buttons held during an input message.
struct TShiftStateTag;
using TShiftState = TFlagSet<TShiftStateTag, uint16_t>;
constexpr TShiftState ssShift{1}, ssAlt{2}, ssCtrl{4}, ssLeft{8}, ssRight{16}, ssMiddle{32}, ssDouble{64};

// Border styles of forms; controls use the first two.
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

// Cursor identifiers; positive values are the application's own cursors (Screen->SetCursors).
using TCursor = SmallInt;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                  crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10,
                  crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                  crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20,
                  crHandPoint = -21, crSizeAll = -22, crSize = -22;

// Behaviour flags of a control class.
struct TControlStyleTag;
using TControlStyle = TFlagSet<TControlStyleTag, uint32_t>;
constexpr TControlStyle csAcceptsControls{1u << 0}, csCaptureMouse{1u << 1}, csDesignInteractive{1u << 2},
                        csClickEvents{1u << 3}, csFramed{1u << 4}, csSetCaption{1u << 5}, csOpaque{1u << 6},
                        csDoubleClicks{1u << 7}, csFixedWidth{1u << 8}, csFixedHeight{1u << 9},
                        csNoDesignVisible{1u << 10}, csReplicatable{1u << 11}, csNoStdEvents{1u << 12},
                        csDisplayDragImage{1u << 13}, csReflector{1u << 14}, csActionClient{1u << 15},
                        csMenuEvents{1u << 16}, csNeedsBorderPaint{1u << 17},
                        csParentBackground{1u << 18}, csPannable{1u << 19}, csGestures{1u << 20};

// Transient state of a control.
struct TControlStateTag;
using TControlState = TFlagSet<TControlStateTag, uint32_t>;
constexpr TControlState csLButtonDown{1u << 0}, csClicked{1u << 1}, csPalette{1u << 2}, csReadingState{1u << 3},
                        csAlignmentNeeded{1u << 4}, csFocusing{1u << 5}, csCreating{1u << 6},
                        csPaintCopy{1u << 7}, csCustomPaint{1u << 8}, csDestroyingHandle{1u << 9};

// Window styles, extended styles and class styles of the creation parameters.
constexpr DWord WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
                WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                WS_THICKFRAME = 0x00040000, WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                WS_TABSTOP = 0x00010000;
constexpr DWord WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_TOPMOST = 0x00000008,
                WS_EX_TRANSPARENT = 0x00000020, WS_EX_TOOLWINDOW = 0x00000080,
                WS_EX_WINDOWEDGE = 0x00000100, WS_EX_CLIENTEDGE = 0x00000200,
                WS_EX_CONTROLPARENT = 0x00010000, WS_EX_STATICEDGE = 0x00020000,
                WS_EX_APPWINDOW = 0x00040000;
constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008;

// Whether the platform draws the new-style (3-D) control frames; always so here.
constexpr bool NewStyleControls = true;

struct TCreateParams {
  std::string Caption;
  DWord Style = 0;
  DWord ExStyle = 0;
  Integer X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = 0;
  struct {
    UINT style = 0;
  } WindowClass;
  std::string WinClassName;
};

class TControl;

// What CM_HINTSHOW carries (LParam points at it); a handler may change the text, place and
// time-out, or answer Result 1 to suppress the hint.
struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint HintPos;            // screen
  Integer HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  TRect CursorRect;          // client of HintControl
  TPoint CursorPos;          // client of HintControl
  Integer ReshowTimeout = 0;
  Integer HideTimeout = 0;
  std::string HintStr;
};

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, Integer X, Integer Y)>;
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, Integer WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;

// Dragging inside the application: what a control under the pointer is told about a drag.
enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, Integer X, Integer Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, Integer X, Integer Y)>;
// What a drag carries to or from other programs: each MIME type offered and its bytes.
using TDragFormats = std::vector<std::pair<std::string, std::string>>;

// The shift state of a mouse message's key flags, or of the keyboard now (KeyboardStateToShiftState).
TShiftState KeysToShiftState(WPARAM Keys);
TShiftState KeyDataToShiftState(LPARAM KeyData);
TShiftState GetShiftState();

// Limits on a control's size (0: no limit), kept by SetBounds and, for a window, by the desktop.
struct TSizeConstraints {
  Integer MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

// ---------------------------------------------------------------------------------------------
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // Parent window; setting it moves the control into that window (nullptr takes it out).
  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);

  Integer Left() const { return FLeft; }
  Integer Top() const { return FTop; }
  Integer Width() const { return FWidth; }
  Integer Height() const { return FHeight; }
  void SetLeft(Integer v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(Integer v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(Integer v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(Integer v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight);
  const TSizeConstraints& Constraints() const { return FConstraints; }
  // Stores the limits and brings the present size within them.
  void SetConstraints(const TSizeConstraints& Value);
  // Width and height held to the constraints.
  void ConstrainSize(Integer& AWidth, Integer& AHeight) const;
  TRect BoundsRect() const { return TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }

  // The client area in client coordinates (origin 0, 0).
  virtual TRect GetClientRect() const;
  TRect ClientRect() const { return GetClientRect(); }
  Integer ClientWidth() const { return GetClientRect().Width(); }
  Integer ClientHeight() const { return GetClientRect().Height(); }
  void SetClientWidth(Integer v) { SetClientSize(v, ClientHeight()); }
  void SetClientHeight(Integer v) { SetClientSize(ClientWidth(), v); }
  virtual void SetClientSize(Integer W, Integer H);
  // Screen position of the client origin.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors Value);

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);
  TFont* Font() const { return FFont.get(); }
  void SetFont(const TFont& Value);
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);

  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value);
  const std::string& Caption() const { return FText; }
  void SetCaption(const std::string& Value) { SetText(Value); }

  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool Value);

  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  // Kept for the published interface; a drag starts only through BeginDrag.
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode Value) { FDragMode = Value; }

  // Dragging (Drag.cpp). BeginDrag starts a drag with this control as its source, at once or
  // once the pointer has moved Threshold pixels (-1: SM_CXDRAG) from where it was. While the
  // drag runs, the control under the pointer is asked DragOver (enter, move, leave) and the
  // cursor is the source's DragCursor over one that accepts, crNoDrop elsewhere; releasing the
  // left button drops on a control that accepted (DragDrop), a right press cancels, and either
  // way the source's drag ends (OnEndDrag with the target or nullptr). One drag at a time.
  void BeginDrag(bool Immediate, Integer Threshold = -1);
  void EndDrag(bool Drop);
  // Whether this control is the source of a drag past its threshold.
  bool Dragging() const;
  TCursor DragCursor() const { return FDragCursor; }
  void SetDragCursor(TCursor Value) { FDragCursor = Value; }
  // Accept starts false; with OnDragOver it starts true and the handler decides.
  virtual void DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, Integer X, Integer Y);
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;
  // Dragging to and from other programs (Drag.cpp). A drag whose source gives formats here
  // (Move: whether it offers moving besides copying) leaves the program with them once the
  // pointer is outside the program's windows; DragOutDone then says whether the other program
  // moved the data. A drop from another program reaches the control under the pointer:
  // AcceptsDropFormats is asked with the MIME types offered, DropFormats with their data.
  virtual bool DragOutFormats(TDragFormats& Formats, bool& Move);
  virtual void DragOutDone(bool Moved);
  virtual bool AcceptsDropFormats(const std::vector<std::string>& Types) const;
  virtual bool DropFormats(const TDragFormats& Formats, Integer X, Integer Y);

  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }
  TControlState ControlState() const { return FControlState; }
  void SetControlState(TControlState Value) { FControlState = Value; }

  // Whether this control receives all mouse input (held while a button is down with
  // csCaptureMouse).
  bool MouseCapture() const;
  void SetMouseCapture(bool Value);

  // Painting.
  virtual void Invalidate();
  virtual void Update();
  virtual void Repaint();
  void Refresh() { Repaint(); }

  void BringToFront();
  void SendToBack();

  // Sends a message straight to this control's WindowProc and returns its result.
  LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
  // The message entry of this control; replace it to hook the control's messages.
  TWndMethod WindowProc;
  virtual void WndProc(TMessage& Message);
  // What happens to a message nobody handled.
  virtual void DefaultHandler(TMessage& Message);

  TNotifyEvent OnClick, OnDblClick, OnResize;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown, OnMouseWheelUp;

  // The platform's notion of the control's parent form (nullptr when none).
  TWinControl* GetParentForm() const;

 protected:
  // The limits changed (windows pass them to the desktop).
  virtual void ConstraintsChanged() {}
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual void MouseMove(TShiftState Shift, Integer X, Integer Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos);
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);
  virtual void Resize();
  // Called after the bounds changed (the window is moved already).
  virtual void BoundsChanged() {}
  // Lets a parent realign after a change of this control's size, place, alignment or visibility.
  void RequestAlign();
  virtual void DoEndDrag(TObject* Target, Integer X, Integer Y);

  bool IsWindowed() const { return FWindowed; }

  TWinControl* FParent = nullptr;
  Integer FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TSizeConstraints FConstraints;
  TAlign FAlign = alNone;
  TAnchors FAnchors = AnchorsDefault;
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = clWindow;
  bool FParentColor = true;
  std::unique_ptr<TFont> FFont;
  bool FParentFont = true;
  std::string FText;
  std::string FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TCursor FCursor = crDefault;
  TDragMode FDragMode = dmManual;
  TCursor FDragCursor = crDrag;
  TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  TControlState FControlState;
  bool FWindowed = false;

 private:
  friend class TWinControl;
  friend struct TControlAccess;
  void MouseMessage(TMessage& Message);
  void FontChanged();
  void UpdateAnchorRules();
  // Anchoring: the distances kept from the parent's edges.
  TPoint FAnchorOrigin;
  TSize FAnchorParentSize;
  TSize FAnchorSize;
  bool FAnchorValid = false;
  bool FFontChanging = false;
  Integer FWheelAccumulator = 0;  // wheel movement short of a whole notch
};

// ---------------------------------------------------------------------------------------------
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The window handle, created on first use.
  HWND Handle();
  HWND HandleValue() const;  // 0 when none exists yet
  bool HandleAllocated() const;
  void HandleNeeded() { Handle(); }
  // Destroys the window and creates it anew with fresh creation parameters (when it exists).
  void RecreateWnd();

  Integer ControlCount() const { return Integer(FControls.size()); }
  TControl* Controls(Integer Index) const { return FControls.at(size_t(Index)); }
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  // The visible child (windowless ones included) at a client point, or nullptr.
  TControl* ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls = false) const;
  bool ContainsControl(const TControl* Control) const;
  // Sends the message to every child until one answers with a non-zero Result.
  void Broadcast(TMessage& Message);

  TRect GetClientRect() const override;
  TPoint ClientOrigin() const override;
  void SetClientSize(Integer W, Integer H) override;
  // The non-client insets (left, top, right, bottom) of the window around its client area.
  TRect NonClientInsets() const;

  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value);
  // The place among the parent's windowed children in the tab order; -1 (the default) keeps
  // the order in which they were inserted.
  Integer TabOrder() const { return FTabOrder; }
  void SetTabOrder(Integer Value) { FTabOrder = Value; }
  // The windowed controls inside this one in tab order, each followed by those inside it.
  void GetTabOrderList(std::vector<TWinControl*>& List) const;
  // The control after (or before) CurControl in that list that can take the focus (and, as
  // asked, is a tab stop or a direct child), wrapping round; nullptr when none.
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop, bool CheckParent) const;
  // Gives the focus to that control.
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);
  bool Ctl3D() const { return FCtl3D; }
  virtual void SetCtl3D(bool Value);
  bool ParentCtl3D() const { return FParentCtl3D; }
  void SetParentCtl3D(bool Value);
  Integer BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(Integer Value);
  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool Value) { FDoubleBuffered = Value; }

  // Whether the control and all its parents are visible.
  bool Showing() const;
  virtual bool CanFocus() const;
  virtual void SetFocus();
  virtual bool Focused() const;

  void Invalidate() override;
  void Update() override;
  void Repaint() override;
  // Marks part of the client area (client coordinates) for repainting; nullptr = all.
  void InvalidateRect(const TRect* R, bool Erase = true);

  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();
  void Realign();

  // The canvas of the whole window, non-client area included (for WM_NCPAINT handlers).
  TCanvas* WindowCanvas();
  // Draws the window (surface) into Canvas at X, Y.
  void PaintTo(TCanvas* Canvas, Integer X, Integer Y);

  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  void SetEnabled(bool Value) override;

  void WndProc(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;

  TKeyEvent OnKeyDown, OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter, OnExit;

  struct Impl;
  Impl* WindowImpl() const { return FImpl.get(); }

 protected:
  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateWnd();
  virtual void DestroyWnd();
  void CreateHandle();
  void DestroyHandle();
  // Called once the window exists.
  virtual void CreateWindowHandleDone() {}
  // Forms: whether this window is a form, previews its controls' keys, tracks the focus.
  virtual bool IsFormWindow() const { return false; }
  virtual bool WantsKeyPreview() const { return false; }
  virtual void FocusChanged(TWinControl* NewFocus) {}
  // Told when a control anywhere inside this form leaves its parent.
  virtual void ControlRemoving(TControl* AControl) {}
  // Told when Control is hidden or disabled: a form whose active control lies in it lets the
  // focus go, so that the control enters anew when it is focused again.
  virtual void DefocusControl(TWinControl* Control) {}
  void RemoveFocus();

  virtual void KeyDown(Word& Key, TShiftState Shift);
  virtual void KeyUp(Word& Key, TShiftState Shift);
  virtual void KeyPress(char16_t& Key);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  // Paints the client area: the default paints the windowless children.
  virtual void PaintWindow();
  // Paints the windowless children whose bounds meet the invalid area.
  void PaintControls();
  // The border and 3-D edge; override through WM_NCPAINT.
  void DefaultNCPaint();

  std::vector<TControl*> FControls;
  bool FTabStop = false;
  Integer FTabOrder = -1;
  bool FCtl3D = true;
  bool FParentCtl3D = true;
  Integer FBorderWidth = 0;
  bool FDoubleBuffered = false;
  Integer FAlignLevel = 0;

 private:
  friend class TControl;
  friend class TGraphicControl;
  friend class TCustomControl;
  friend struct TControlAccess;
  // 0: not taken; 1: taken by KeyDown; otherwise taken by a dialog or the menu. No characters
  // follow a taken key.
  LRESULT DoKeyDown(TMessage& Message);
  bool DoKeyUp(TMessage& Message);
  bool DoKeyPress(TMessage& Message);
  void AlignChildren();
  std::unique_ptr<Impl> FImpl;
};

// ---------------------------------------------------------------------------------------------
// A window that paints itself through its Canvas.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  // The canvas of the client area (origin at the client's top-left, clipped to it).
  TCanvas* Canvas();

 protected:
  virtual void Paint() {}
  void PaintWindow() override;
};

// A windowless control that paints on its parent's surface.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  // A canvas over the parent's surface at this control's place, clipped to it.
  TCanvas* Canvas();
  void WndProc(TMessage& Message) override;

 protected:
  virtual void Paint() {}

 private:
  std::unique_ptr<TCanvas> FCanvas;
};

// ---------------------------------------------------------------------------------------------
// Mouse capture and the control under the mouse.
TControl* GetCaptureControl();
void SetCaptureControl(TControl* Control);
// The control (windowless ones included) under a screen point, or nullptr.
TControl* FindDragTarget(TPoint Pos, bool AllowDisabled);
// The formats a drag with Source carries when it leaves the program (empty: it cannot leave).
TDragFormats DragOutData(TControl* Source, bool& Move);
// A drop from another program onto Target at its client point; true when Target took it.
// Only the MIME types Target accepts are offered to it.
bool DropFromOutside(TControl* Target, const TDragFormats& Formats, TPoint Client);
// The windowed control of a handle (user-interface thread), or nullptr.
TWinControl* FindControl(HWND Handle);

// Input as the user would give it, routed through the toolkit to the control under the point
// (or the given window for keys): used by replayed input and by tests.
void InjectMouse(TWinControl* Window, UINT Msg, TShiftState Shift, Integer X, Integer Y);
void InjectMouseWheel(TWinControl* Window, Integer WheelDelta, TShiftState Shift, Integer X, Integer Y);
// A key with Window nullptr goes where the keyboard focus is (a dialog's own fields included).
void InjectKey(TWinControl* Window, Word Key, TShiftState Shift, bool Down, char16_t Char = 0);
// Shows the hint of the control at a screen point at once (CM_HINTSHOW first); false when no
// window of ours is there.
bool ActivateHintAt(TPoint ScreenPos);
bool IsHintShowing();
