/*
 * Gives a masked edit its own frame, a background colour that follows its state, and an optional
 * drop-down button. Frame and button lie outside the client area: WM_NCCALCSIZE reserves the
 * button's strip, WM_NCPAINT draws both over the base painting, and property or state changes send
 * that message again. Focus and hover changes meet in NoteFrameState, which updates the flags that
 * the frame, the button and StateColor read. Hit testing reports the strip as client area, so
 * presses on it arrive as ordinary mouse messages and can open the drop-down.
 */
#include "KvEdit.h"

#include "Beep.h"
#include "Forms.h"
#include "FrameControls.h"
#include "KvGrafx.h"
#include "Messages.h"
#include "WinApi.h"
#include "zvscopeexit.h"

TKvCustomEdit::TKvCustomEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
  // Without csSetCaption, naming the control does not put its name into the text.
  FControlStyle = (FControlStyle & ~csSetCaption) | csCaptureMouse;
  // The border is the window's own (non-client), where the frame is drawn.
  FClientEdge = false;
}

TKvCustomEdit::~TKvCustomEdit() {
  // Keeps the controller from holding a pointer to a destroyed edit. Notification covers the
  // opposite case, where the controller goes first.
  if (FFrameController) FFrameController->RemoveControl(this);
}

void TKvCustomEdit::CreateParams(TCreateParams& Params) {
  TCustomMaskEdit::CreateParams(Params);
  Params.Style |= WS_CLIPCHILDREN;
  Params.Style &= ~ES_MULTILINE;
  // Alignment is a window creation style, which is why SetAlignment recreates the window.
  if (FAlignment == taRightJustify) Params.Style |= ES_RIGHT;
  if (Ctl3D()) Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TKvCustomEdit::SetAlignment(TLeftRight Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  RecreateWnd();
  Invalidate();
}

// --- State colour ----------------------------------------------------------------------------

void TKvCustomEdit::ApplyStateColor() {
  // Skipped while properties are still being read; Loaded applies the colour once at the end.
  if (Loading()) return;
  // Marks the change as the edit's own. Otherwise CM_COLORCHANGED would take, say, the focus
  // colour for the new normal colour.
  FUpdatingColor = true;
  SetColor(StateColor());
  FUpdatingColor = false;
}

TColor TKvCustomEdit::StateColor() const {
  // The order sets the precedence: disabled, focused, read-only, normal. A focused read-only edit
  // shows the focus colour unless FReadOnlyColorOnFocus is set.
  if (!Enabled()) return FDisabledColor;
  if (Focused() || FHasFocus) return (ReadOnly() && FReadOnlyColorOnFocus) ? FReadOnlyColor : FFocusColor;
  if (ReadOnly()) return FReadOnlyColor;
  return FNormalColor;
}

void TKvCustomEdit::SetDisabledColor(TColor Value) {
  FDisabledColor = Value;
  if (!Enabled()) ApplyStateColor();
}
void TKvCustomEdit::SetFocusColor(TColor Value) {
  FFocusColor = Value;
  if (FHasFocus) ApplyStateColor();
}
void TKvCustomEdit::SetReadOnlyColor(TColor Value) {
  FReadOnlyColor = Value;
  if (ReadOnly()) ApplyStateColor();
}

void TKvCustomEdit::SetReadOnly(bool Value) {
  if (Value == ReadOnly()) return;
  TEdit::SetReadOnly(Value);
  ReadOnlyUpdated();
}

void TKvCustomEdit::ReadOnlyUpdated() {
  ApplyStateColor();
  RepaintNonClient();
}

// --- Frame -----------------------------------------------------------------------------------

void TKvCustomEdit::NoteFrameState(bool ViaMouse, bool Active) {
  // Each call changes one flag and leaves the other, so a focused edit stays hot when the mouse
  // leaves.
  if (ViaMouse)
    FMouseOver = Active;
  else
    FHasFocus = Active;
  if (FDropButtonVisible) {
    // The button's look depends on the flags too. While it is down this repaint is skipped, since
    // SetDropButtonState repaints when it comes up.
    if ((FFlatButtons || FFrameHotTrack) && FDropButtonState == dbsUp) RepaintNonClient();
  } else if (FFrameHotTrack) {
    InvalidateFrame();
  }
  // Has to follow the flag change, because StateColor reads FHasFocus.
  ApplyStateColor();
}

void TKvCustomEdit::InvalidateFrame() {
  if (HandleAllocated()) RepaintNonClient();
}

void TKvCustomEdit::RepaintNonClient() {
  // The value 1 stands for the entire frame instead of an update region. Without a window there is
  // nothing to repaint.
  if (HandleAllocated()) Perform(WM_NCPAINT, 1, 0);
}

void TKvCustomEdit::PaintFrame() {
  if (!FFrameVisible || ThemedFraming()) return;
  TCanvas* c = WindowCanvas();
  if (!c) return;
  // Focus or hover alone is enough to switch to the hot style and colour; the sides are the same
  // in both states.
  bool hot = FFrameHotTrack && (FHasFocus || FMouseOver);
  DrawControlFrame(c, Width(), Height(), hot ? FFrameHotStyle : FFrameStyle, Color(), hot ? FFrameHotColor : FFrameColor,
                   FFrameSides, false);
}

// Neither CreateParams nor WM_NCCALCSIZE reads these values, so a repaint is enough and the window
// need not be recreated.
#define KV_FRAME_SETTER(Name, Type, Field) \
  void TKvCustomEdit::Set##Name(Type Value) { \
    if (Value == Field) return;               \
    Field = Value;                            \
    InvalidateFrame();                        \
  }
KV_FRAME_SETTER(FrameColor, TColor, FFrameColor)
KV_FRAME_SETTER(FrameHotColor, TColor, FFrameHotColor)
KV_FRAME_SETTER(FrameHotStyle, TFrameStyle, FFrameHotStyle)
KV_FRAME_SETTER(FrameSides, TSides, FFrameSides)
KV_FRAME_SETTER(FrameStyle, TFrameStyle, FFrameStyle)
#undef KV_FRAME_SETTER

void TKvCustomEdit::SetFlatButtons(bool Value) {
  if (Value == FFlatButtons) return;
  FFlatButtons = Value;
  RepaintNonClient();
}

void TKvCustomEdit::SetFrameVisible(bool Value) {
  if (Value == FFrameVisible) return;
  FFrameVisible = Value;
  // The frame is painted over the non-client border that Ctl3D adds in CreateParams. Hiding the
  // frame leaves Ctl3D on.
  if (Value) SetCtl3D(true);
  RecreateWnd();
}

void TKvCustomEdit::SetFrameHotTrack(bool Value) {
  if (Value == FFrameHotTrack) return;
  FFrameHotTrack = Value;
  // Hot tracking needs a visible frame, so it turns one on with all sides. During loading the
  // sides are left alone, so that a stored choice survives. Turning tracking off undoes neither.
  if (Value) {
    SetFrameVisible(true);
    if (!Loading()) FFrameSides = AllSides;
  }
  InvalidateFrame();
  Invalidate();
}

void TKvCustomEdit::SetFramingPreference(TFramingPreference Value) {
  if (Value == FFramingPreference) return;
  FFramingPreference = Value;
  if (Value == fpCustomFraming) InvalidateFrame();
}

void TKvCustomEdit::SetFrameController(TKvFrameController* Value) {
  TKvFrameController::Attach(this, FFrameController, Value);
}

void TKvCustomEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomMaskEdit::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFrameController) FFrameController = nullptr;
}

void TKvCustomEdit::Loaded() {
  // The base call comes first because it ends the loading state, during which ApplyStateColor does
  // nothing.
  TCustomMaskEdit::Loaded();
  ApplyStateColor();
  NoteFrameState(false, false);
}

void TKvCustomEdit::KeyPress(char16_t& Key) {
  if (FTabOnEnter && Key == u'\r') {
    // Enter is swallowed and a Tab key press is posted, not sent, so it goes through the message
    // loop after this key has been dealt with.
    Key = 0;
    PostMessage(Handle(), WM_KEYDOWN, VK_TAB, 0);
    return;
  }
  TCustomMaskEdit::KeyPress(Key);
}

// --- Drop-down button ------------------------------------------------------------------------

void TKvCustomEdit::SetDropButtonVisible(bool Value) {
  if (Value == FDropButtonVisible) return;
  FDropButtonVisible = Value;
  // The client width depends on the strip, so the window is rebuilt to have it measured again.
  RecreateWnd();
}

void TKvCustomEdit::SetDropButtonState(TKvDropButtonState Value) {
  if (Value == FDropButtonState) return;
  FDropButtonState = Value;
  if (FDropButtonVisible) RepaintNonClient();
}

void TKvCustomEdit::DropDown() {
  if (!FDropButtonVisible) return;
  // While this is set, ReleaseDropButton leaves the button down, for instance when an opening list
  // takes the focus. The scope guard clears it even if a handler throws. Close-up fires as soon as
  // the drop-down call returns.
  FDroppedDown = true;
  const auto restore = ZVOnScopeExit([&] { FDroppedDown = false; });
  SetMouseCapture(true);
  SetDropButtonState(dbsDown);
  FireDropDown();
  FireCloseUp();
  SetDropButtonState(dbsUp);
}

void TKvCustomEdit::ReleaseDropButton() {
  if (!FDroppedDown) SetDropButtonState(dbsUp);
  if (MouseCapture()) SetMouseCapture(false);
}

// The strip the client area gave up, in window coordinates.
static TRect DropButtonStrip(TWinControl* C) {
  TRect w;
  GetWindowRect(C->Handle(), w);
  TPoint o = C->ClientToScreen(TPoint{0, 0});
  // The window canvas starts at the window's corner, not the client's. With the window at x 100,
  // the client origin at 102, a client width of 96 and a 17 pixel scroll bar, the strip runs from
  // 98 to 115.
  Integer l = o.X - w.Left + C->ClientWidth(), t = o.Y - w.Top;
  return TRect{l, t, l + GetSystemMetrics(SM_CXVSCROLL), t + C->ClientHeight()};
}

bool TKvCustomEdit::HitsDropButton(TPoint Screen) {
  if (!FDropButtonVisible || !HandleAllocated()) return false;
  TRect w;
  GetWindowRect(Handle(), w);
  TRect r = DropButtonStrip(this);
  Integer x = Screen.X - w.Left, y = Screen.Y - w.Top;
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

void TKvCustomEdit::PaintDropButtonStrip() {
  if (!FDropButtonVisible) return;
  // PaintDropButton uses the canvas without testing it, so the test has to be made here.
  if (!WindowCanvas()) return;
  PaintDropButton(DropButtonStrip(this));
}

void TKvCustomEdit::PaintDropButton(const TRect& R) {
  TCanvas* c = WindowCanvas();
  bool hot = FHasFocus || FMouseOver, down = FDropButtonState == dbsDown;
  if (!FFlatButtons) {
    DrawFrameControl(c, R, DFC_SCROLL,
                     DFCS_SCROLLCOMBOBOX | (down ? DFCS_PUSHED | DFCS_FLAT : 0) | (Enabled() ? 0 : DFCS_INACTIVE));
    return;
  }
  if (hot) {
    TRect in;
    // The plain button face takes the system highlight and shadow, swapped when down; another
    // colour gets an edge derived from itself.
    if (FDropButtonFlatColor == clBtnFace)
      in = DrawEdgeRings(c, R, down ? clBtnShadow : clBtnHighlight, down ? clBtnHighlight : clBtnShadow, 1, AllSides);
    else
      in = DrawColorStyledEdge(c, R, FDropButtonFlatColor, down ? fsStatus : fsPopup);
    c->Brush()->SetColor(FDropButtonFlatColor);
    c->FillRect(in);
    DrawDropDownArrow(c, in, 0, Enabled(), down);
  } else {
    // A flat button at rest takes the edit's own background and blends in with it.
    c->Brush()->SetColor(StateColor());
    c->FillRect(R);
    DrawDropDownArrow(c, R, 0, Enabled(), false);
  }
}

void TKvCustomEdit::KeyDown(Word& Key, TShiftState Shift) {
  TCustomMaskEdit::KeyDown(Key, Shift);
  // Runs after the base, so a key handler that changes Key can prevent the drop-down. Alt must be
  // the only modifier; Ctrl+Alt+Down does not match.
  if (Key == VK_DOWN && Shift == TShiftState(ssAlt) && FDropButtonVisible) {
    DropDown();
    Key = 0;
  }
}

void TKvCustomEdit::ValidateError() {
  if (!OnMaskError) {
    TCustomMaskEdit::ValidateError();
    return;
  }
  std::string message;
  OnMaskError(this, message);
  // A handler replaces the standard error. If it leaves the message empty, no exception is raised.
  if (!message.empty()) {
    MessageBeep(0);
    throw EDBEditError(message);
  }
}

void TKvCustomEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCPAINT:
      // The base paints first, or it would cover the frame and the button.
      TCustomMaskEdit::WndProc(Message);
      PaintFrame();
      PaintDropButtonStrip();
      Message.Result = 0;
      return;
    case WM_NCCALCSIZE:
      if (FDropButtonVisible && Message.LParam) {
        auto* r = reinterpret_cast<TRect*>(Message.LParam);
        // Takes the strip off the right before the base takes off the borders: 100..217 becomes
        // 100..200 with a 17 pixel scroll bar. The lower bound keeps a very narrow edit from
        // getting a negative width.
        r->Right = std::max(r->Left, r->Right - GetSystemMetrics(SM_CXVSCROLL));
      }
      break;
    case WM_NCHITTEST:
      TCustomMaskEdit::WndProc(Message);
      FMouseOverDropButton = HitsDropButton(TPoint{GetXLParam(Message.LParam), GetYLParam(Message.LParam)});
      if (FMouseOverDropButton) Message.Result = HTCLIENT;
      return;
    case WM_SETCURSOR:
      // Uses the result of the last hit test. Over the button the arrow replaces the text cursor,
      // and the result 1 ends the cursor handling.
      if (FMouseOverDropButton) {
        ::SetCursor(Screen->Cursors(crArrow));
        Message.Result = 1;
        return;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      // The press itself decides whether it lands on the button.
      TPoint s = ClientToScreen(TPoint{GetXLParam(Message.LParam), GetYLParam(Message.LParam)});
      FMouseOverDropButton = HitsDropButton(s);
      // A press on the button never reaches the base, so it does not move the caret. A right press
      // there is swallowed without opening anything.
      if (FMouseOverDropButton) {
        if (Message.Msg != WM_RBUTTONDOWN) {
          if (!Focused() && CanFocus()) SetFocus();
          DropDown();
        }
        return;
      }
      TCustomMaskEdit::WndProc(Message);
      if (Message.Msg != WM_RBUTTONDOWN && !Focused()) ReleaseDropButton();
      return;
    }
    case WM_LBUTTONUP:
      ReleaseDropButton();
      break;
    case WM_KILLFOCUS:
      TCustomMaskEdit::WndProc(Message);
      ReleaseDropButton();
      return;
    case CM_ENTER:
      // On entry the flag is set before the base runs; on exit it is cleared afterwards, so if the
      // base raises, as on a failed validation, the edit keeps its focused look.
      NoteFrameState(false, true);
      TCustomMaskEdit::WndProc(Message);
      return;
    case CM_EXIT:
      TCustomMaskEdit::WndProc(Message);
      NoteFrameState(false, false);
      return;
    case CM_MOUSEENTER:
      if (ComponentState().Contains(csDesigning)) break;
      TCustomMaskEdit::WndProc(Message);
      if (OnMouseEnter) OnMouseEnter(this);
      NoteFrameState(true, true);
      return;
    case CM_MOUSELEAVE:
      TCustomMaskEdit::WndProc(Message);
      if (OnMouseLeave) OnMouseLeave(this);
      NoteFrameState(true, false);
      return;
    case CM_COLORCHANGED:
      TCustomMaskEdit::WndProc(Message);
      if (!FUpdatingColor) {
        // A colour set from outside becomes the normal colour. The focus colour follows only if it
        // was equal, so this comparison must come before FNormalColor is replaced: white and white
        // both turn yellow, but a separate blue focus colour stays.
        if (FFocusColor == FNormalColor) FFocusColor = Color();
        FNormalColor = Color();
        if (FFrameVisible && !ThemedFraming()) InvalidateFrame();
      }
      return;
    case CM_ENABLEDCHANGED:
      TCustomMaskEdit::WndProc(Message);
      ApplyStateColor();
      RepaintNonClient();
      return;
    case WM_SIZE:
      TCustomMaskEdit::WndProc(Message);
      // Resizing moves the edges, so the frame has to be drawn again at the new size.
      if (FFrameVisible && !ThemedFraming()) InvalidateFrame();
      return;
    default: break;
  }
  TCustomMaskEdit::WndProc(Message);
}
