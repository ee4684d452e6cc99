#include "KvEdit.h"

#include "Messages.h"

TKvCustomEdit::TKvCustomEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
  FControlStyle = (FControlStyle & ~csSetCaption) | csCaptureMouse;
  // The border is the window's own (non-client), where the frame is drawn.
  FClientEdge = false;
}

TKvCustomEdit::~TKvCustomEdit() {
  if (FFrameController) FFrameController->RemoveControl(this);
}

void TKvCustomEdit::CreateParams(TCreateParams& Params) {
  TCustomMaskEdit::CreateParams(Params);
  Params.Style |= WS_CLIPCHILDREN;
  Params.Style &= ~ES_MULTILINE;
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
  if (Loading()) return;
  FUpdatingColor = true;
  TColor c;
  if (!Enabled())
    c = FDisabledColor;
  else if (Focused() || FHasFocus)
    c = (ReadOnly() && FReadOnlyColorOnFocus) ? FReadOnlyColor : FFocusColor;
  else if (ReadOnly())
    c = FReadOnlyColor;
  else
    c = FNormalColor;
  SetColor(c);
  FUpdatingColor = false;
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
  if (ViaMouse)
    FMouseOver = Active;
  else
    FHasFocus = Active;
  if (FFrameHotTrack) InvalidateFrame();
  ApplyStateColor();
}

void TKvCustomEdit::InvalidateFrame() {
  if (HandleAllocated()) RepaintNonClient();
}

void TKvCustomEdit::RepaintNonClient() {
  if (HandleAllocated()) Perform(WM_NCPAINT, 1, 0);
}

void TKvCustomEdit::PaintFrame() {
  if (!FFrameVisible || ThemedFraming()) return;
  TCanvas* c = WindowCanvas();
  if (!c) return;
  bool hot = FFrameHotTrack && (FHasFocus || FMouseOver);
  DrawControlFrame(c, Width(), Height(), hot ? FFrameHotStyle : FFrameStyle, Color(), hot ? FFrameHotColor : FFrameColor,
                   FFrameSides, false);
}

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
  if (Value) SetCtl3D(true);
  RecreateWnd();
}

void TKvCustomEdit::SetFrameHotTrack(bool Value) {
  if (Value == FFrameHotTrack) return;
  FFrameHotTrack = Value;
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
  if (Value == FFrameController) return;
  if (FFrameController) FFrameController->RemoveControl(this);
  FFrameController = Value;
  if (Value) {
    Value->FreeNotification(this);
    Value->AddControl(this);
  }
}

void TKvCustomEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomMaskEdit::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFrameController) FFrameController = nullptr;
}

void TKvCustomEdit::Loaded() {
  TCustomMaskEdit::Loaded();
  ApplyStateColor();
  NoteFrameState(false, false);
}

void TKvCustomEdit::KeyPress(char16_t& Key) {
  if (FTabOnEnter && Key == u'\r') {
    Key = 0;
    PostMessage(Handle(), WM_KEYDOWN, VK_TAB, 0);
    return;
  }
  TCustomMaskEdit::KeyPress(Key);
}

void TKvCustomEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCPAINT:
      TCustomMaskEdit::WndProc(Message);
      PaintFrame();
      Message.Result = 0;
      return;
    case CM_ENTER:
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
      if (FFrameVisible && !ThemedFraming()) InvalidateFrame();
      return;
    default: break;
  }
  TCustomMaskEdit::WndProc(Message);
}
