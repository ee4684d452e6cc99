/*
 * Paints a framed colour swatch and lets the user replace its colour through a dialog. Mouse
 * presses and key releases both lead to PickColor, which asks the owner for a palette and
 * otherwise opens the general colour dialog. A colour set by code or picked by the user ends in a
 * repaint and an OnChange call.
 */
#include "zvcolorbutton.h"

#include "Canvas.h"
#include "Lists.h"
#include "zvcolordlg.h"
#include "zvsettings.h"

TZVColorButton::TZVColorButton(TComponent* AOwner)
    : TCustomControl(AOwner), FSelectedColor(clWhite), FFrameColor(cl3DDkShadow),
      FCustomColors(std::make_unique<TStringList>()) {
  FControlStyle = FControlStyle | csAcceptsControls | csOpaque;
  FWidth = 50;
  FHeight = 25;
}

TZVColorButton::~TZVColorButton() = default;

void TZVColorButton::SetSelectedColor(TColor Value) {
  if (Value == FSelectedColor) return;
  FSelectedColor = Value;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TZVColorButton::SetFrameColor(TColor Value) {
  FFrameColor = Value;
  Invalidate();
}

void TZVColorButton::Paint() {
  TCanvas* c = Canvas();
  c->Pen()->SetColor(FEnabled ? FFrameColor : clBtnShadow);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FEnabled ? FSelectedColor : clBtnFace);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(FFrameColor == clNone ? psClear : psSolid);
  // A clear pen leaves a rectangle one pixel short on the right and bottom; fill those too.
  if (FFrameColor == clNone) c->FillRect(ClientRect());
  else c->Rectangle(ClientRect());
}

bool TZVColorButton::PickColor() {
  TRGB* palette = nullptr;
  Integer count = 0;
  if (OnGetPalette) OnGetPalette(this, palette, count);
  const TPoint origin = ClientOrigin();
  const Integer x = origin.X - 2, y = origin.Y + FHeight + 2;
  bool picked;
  if (palette && count > 0) {
    picked = ExecutePaletteDialog(FSelectedColor, palette, count, x, y);
  } else {
    // The dialog takes its custom colours from the global settings, so this button's own list is
    // lent to it and read back afterwards, also when the dialog was cancelled.
    TZVRadudizGlobalSettings* s = GetGlobalSettings();
    s->ColorDialogCustomColors = FCustomColors->Text();
    TColor chosen = FSelectedColor;
    picked = ExecuteColorDialog(chosen, x, y);
    if (picked) FSelectedColor = chosen;
    FCustomColors->SetText(s->ColorDialogCustomColors);
  }
  if (picked) {
    // Fires after a confirmed pick even if the colour is the same as before, unlike
    // SetSelectedColor.
    if (OnChange) OnChange(this);
    Invalidate();
  }
  return picked;
}

void TZVColorButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  PickColor();
}

void TZVColorButton::KeyUp(Word& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  PickColor();
}

void TZVColorButton::WndProc(TMessage& Message) {
  TCustomControl::WndProc(Message);
  // Paint chooses its colours by the enabled state, so a change needs a repaint.
  if (Message.Msg == CM_ENABLEDCHANGED) Invalidate();
}
