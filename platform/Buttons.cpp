/*
 * Turns left-button presses into clicks and, for a grouped button, into a down state that its
 * siblings in the same parent give up. MouseDown starts a press, MouseMove tracks whether the
 * pointer is still inside, and MouseUp ends it, changes the state through SetDown and then calls
 * Click. Paint reads the same flags, so the methods that change them call Invalidate. The group
 * rules walk the parent's control list and do nothing without a parent.
 */
#include "Buttons.h"

#include "Canvas.h"
#include "FrameControls.h"

TSpeedButton::TSpeedButton(TComponent* AOwner)
    : TGraphicControl(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  FControlStyle = csCaptureMouse | csDoubleClicks | csSetCaption | csOpaque;
  FWidth = 23;
  FHeight = 22;
  FParentColor = false;
  FColor = clBtnFace;
  // An edit made directly on the bitmap from Glyph() also repaints the button. The handler holds a
  // bare this, which is why the destructor clears it.
  FGlyph->OnChange = [this](TObject*) { Invalidate(); };
}

TSpeedButton::~TSpeedButton() { FGlyph->OnChange = nullptr; }

void TSpeedButton::SetFlat(bool Value) {
  if (Value == FFlat) return;
  FFlat = Value;
  Invalidate();
}

void TSpeedButton::SetGroupIndex(Integer Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  // A button that is already down wins in the group it joins: the members there go up.
  UpdateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  FAllowAllUp = Value;
  // The members of a group share the setting.
  if (FParent && FGroupIndex != 0)
    for (Integer i = 0; i < FParent->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(FParent->Controls(i)); b && b != this && b->FGroupIndex == FGroupIndex)
        b->FAllowAllUp = Value;
}

void TSpeedButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  // Without AllowAllUp a down member cannot be raised here. It goes up when a sibling goes down.
  if (FDown && !Value && !FAllowAllUp) return;
  FDown = Value;
  Invalidate();
  if (Value) UpdateExclusive();
}

void TSpeedButton::SetGlyph(const TBitmap* Value) {
  FGlyph->Assign(Value);
  Invalidate();
}

// The other down member of the group goes up.
void TSpeedButton::UpdateExclusive() {
  if (!FParent || FGroupIndex == 0 || !FDown) return;
  for (Integer i = 0; i < FParent->ControlCount(); ++i)
    if (auto* b = dynamic_cast<TSpeedButton*>(FParent->Controls(i));
        b && b != this && b->FGroupIndex == FGroupIndex && b->FDown) {
      // Written directly, because SetDown would refuse to raise a member without AllowAllUp.
      b->FDown = false;
      b->Invalidate();
    }
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      FMouseInside = true;
      if (FFlat) Invalidate();
      break;
    case CM_MOUSELEAVE:
      FMouseInside = false;
      if (FFlat) Invalidate();
      break;
    case CM_ENABLEDCHANGED:
      Invalidate();
      break;
    default:
      break;
  }
  TGraphicControl::WndProc(Message);
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !FEnabled) return;
  FPressing = true;
  FPressedInside = true;
  Invalidate();
}

void TSpeedButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FPressing) return;
  bool inside = X >= 0 && Y >= 0 && X < FWidth && Y < FHeight;
  if (inside != FPressedInside) {
    FPressedInside = inside;
    Invalidate();
  }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FPressing) return;
  // Cleared before Click, so an OnClick handler finds the press already over. Click also runs when
  // the down state stays as it was.
  FPressing = false;
  const bool inside = X >= 0 && Y >= 0 && X < FWidth && Y < FHeight;
  Invalidate();
  if (!inside || !FEnabled) return;
  if (FGroupIndex != 0) {
    if (!FDown) SetDown(true);
    else if (FAllowAllUp) SetDown(false);
  }
  Click();
}

void TSpeedButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  const bool pressed = FDown || (FPressing && FPressedInside);
  c->Brush()->SetStyle(bsSolid);
  // A button resting down gets the light background, but one being pressed keeps its own colour.
  c->Brush()->SetColor(FDown && !FPressing ? clBtnHighlight : FColor);
  c->FillRect(r);
  c->Brush()->SetColor(FColor);
  if (!FFlat) {
    DrawButtonFace(c, r, pressed);
  } else if (pressed || (FMouseInside && FEnabled)) {
    // The thin edge of a flat button: raised under the mouse, sunken while down.
    auto line = [c](TColor col, Integer x1, Integer y1, Integer x2, Integer y2) {
      c->Pen()->SetColor(col);
      c->MoveTo(x1, y1);
      c->LineTo(x2, y2);
    };
    TColor ul = pressed ? clBtnShadow : clBtnHighlight, lr = pressed ? clBtnHighlight : clBtnShadow;
    line(ul, r.Left, r.Bottom - 1, r.Left, r.Top);
    line(ul, r.Left, r.Top, r.Right - 1, r.Top);
    line(lr, r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
    // LineTo leaves out its end pixel, so the last line runs to Left - 1 to cover column Left.
    line(lr, r.Right - 1, r.Bottom - 1, r.Left - 1, r.Bottom - 1);
  }
  const Integer shift = pressed ? 1 : 0;
  if (FGlyph->Width() > 0 && FGlyph->Height() > 0) {
    TBitmap g;
    g.Assign(FGlyph.get());
    // Set on a local copy, so painting leaves the transparency setting of FGlyph alone.
    g.SetTransparent(true);
    c->Draw((FWidth - g.Width()) / 2 + shift, (FHeight - g.Height()) / 2 + shift, &g);
  } else if (!FText.empty()) {
    c->Brush()->SetStyle(bsClear);
    c->Font()->Assign(*Font());
    if (!FEnabled) c->Font()->SetColor(clGrayText);
    TSize s = c->TextExtent(FText);
    c->TextOut((FWidth - s.cx) / 2 + shift, (FHeight - s.cy) / 2 + shift, FText);
  }
}
