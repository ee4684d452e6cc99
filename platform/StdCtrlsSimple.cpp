// The simple standard controls: labels and check boxes.
#include <algorithm>

#include "Canvas.h"
#include "FrameControls.h"
#include "Graphics.h"
#include "StdCtrls.h"
#include "WinApi.h"

namespace {
// The extent of Text in Font, measured on a scratch canvas (a label may have no parent yet).
TSize MeasureText(const TFont& Font, const std::string& Text) {
  // A one-pixel bitmap is enough, since only its canvas is needed to measure with the font.
  TBitmap scratch;
  scratch.SetWidth(1);
  scratch.SetHeight(1);
  scratch.Canvas()->Font()->Assign(Font);
  // Empty text is measured as a space to get the height of a line, then its width is zeroed. An
  // empty label that sizes itself is 0 wide but still one line high.
  TSize s = scratch.Canvas()->TextExtent(Text.empty() ? std::string(" ") : Text);
  if (Text.empty()) s.cx = 0;
  return s;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FControlStyle = csReplicatable | csSetCaption;
  FWidth = 65;
  FHeight = 17;
  // FAutoSize starts true, so the 65 x 17 set above gives way at once to the measured size.
  AdjustBounds();
}

void TLabel::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  // Switching on measures the text at once; switching off keeps the present size, because
  // AdjustBounds then returns early.
  AdjustBounds();
}

void TLabel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetLayout(TTextLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  Invalidate();
}

void TLabel::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  Invalidate();
}

void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  TSize s = MeasureText(*Font(), FText);
  // A right-justified label keeps its right edge, as the class library does.
  Integer left = FAlignment == taRightJustify ? FLeft + FWidth - s.cx : FLeft;
  // For a right-justified label at 100 with width 50, new text 30 wide gives left = 100 + 50 - 30
  // = 120, and the right edge stays at 150. Centred labels keep their left edge.
  SetBounds(left, FTop, s.cx, s.cy);
}

void TLabel::WndProc(TMessage& Message) {
  TGraphicControl::WndProc(Message);
  if (Message.Msg == CM_TEXTCHANGED || Message.Msg == CM_FONTCHANGED) {
    AdjustBounds();
    // With AutoSize off AdjustBounds does nothing, so this call is what gets the new text or font
    // painted.
    Invalidate();
  }
}

void TLabel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  if (!FTransparent) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(FColor);
    c->FillRect(r);
  }
  // A clear brush keeps the text output from filling behind the letters, which a transparent label
  // relies on.
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(*Font());
  if (!FEnabled) c->Font()->SetColor(clGrayText);
  // DT_VCENTER and DT_BOTTOM work only together with DT_SINGLELINE. DT_NOPREFIX draws an ampersand
  // as it stands.
  Cardinal fmt = DT_SINGLELINE | DT_NOPREFIX;
  fmt |= FAlignment == taRightJustify ? DT_RIGHT : FAlignment == taCenter ? DT_CENTER : DT_LEFT;
  fmt |= FLayout == tlCenter ? DT_VCENTER : FLayout == tlBottom ? DT_BOTTOM : DT_TOP;
  c->DrawText(FText, r, fmt);
}

// ---------------------------------------------------------------------------------------------
// TCheckBox

TCheckBox::TCheckBox(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = csSetCaption | csDoubleClicks | csCaptureMouse;
  FWidth = 97;
  FHeight = 17;
  FTabStop = true;
}

void TCheckBox::SetState(TCheckBoxState Value) {
  if (Value == FState) return;
  FState = Value;
  Invalidate();
  // The new state is stored before the event, so a handler reads the new value. Toggle and
  // SetChecked also end here, and the early return keeps an unchanged state from firing.
  if (OnClick) OnClick(this);
}

void TCheckBox::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TCheckBox::Toggle() {
  // With FAllowGrayed the cycle is unchecked, grayed, checked, unchecked. Without it, a grayed
  // state set from code still moves on to checked.
  switch (FState) {
    case cbUnchecked: SetState(FAllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TCheckBox::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case CM_TEXTCHANGED:
    case CM_ENABLEDCHANGED:
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::WndProc(Message);
}

void TCheckBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  if (CanFocus() && !Focused()) SetFocus();
  FPressed = true;
}

void TCheckBox::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Decided before FPressed is cleared: the press must have begun here and the release must fall
  // inside. At width 97, X = 96 counts and X = 97 cancels.
  const bool click = Button == mbLeft && FPressed && X >= 0 && Y >= 0 && X < FWidth && Y < FHeight;
  if (Button == mbLeft) FPressed = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (click && FEnabled) Toggle();
}

void TCheckBox::KeyUp(Word& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  // Key is read after the base handler, which takes it by reference, so a handler that changes it
  // prevents the toggle.
  if (Key == VK_SPACE && FEnabled) Toggle();
}

void TCheckBox::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FColor);
  c->FillRect(r);
  const Integer box = 13;
  // At height 17 the box runs from 2 to 15.
  const Integer top = (FHeight - box) / 2;
  const bool boxLeft = FAlignment == taRightJustify;
  TRect b = boxLeft ? TRect{0, top, box, top + box} : TRect{FWidth - box, top, FWidth, top + box};
  UINT state = FState == cbGrayed ? DFCS_BUTTON3STATE | DFCS_CHECKED : DFCS_BUTTONCHECK;
  if (FState == cbChecked) state |= DFCS_CHECKED;
  if (!FEnabled) state |= DFCS_INACTIVE;
  DrawFrameControl(c, b, DFC_BUTTON, state);
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(*Font());
  if (!FEnabled) c->Font()->SetColor(clGrayText);
  // Four pixels separate box and caption: at width 97 the text starts at 17, or ends at 80 when
  // the box is on the right.
  TRect t = boxLeft ? TRect{box + 4, 0, FWidth, FHeight} : TRect{0, 0, FWidth - box - 4, FHeight};
  c->DrawText(FText, t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  if (Focused()) {
    TSize s = c->TextExtent(FText);
    c->DrawFocusRect(TRect{t.Left - 1, (FHeight - s.cy) / 2 - 1, t.Left + s.cx + 1, (FHeight + s.cy) / 2 + 1});
  }
}
