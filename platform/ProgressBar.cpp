/*
 * Draws a progress bar as a highlighted strip inside a one-pixel frame, its width scaled from a
 * position that the setters keep between the limits.
 */
#include <algorithm>

#include "Canvas.h"
#include "ComCtrls.h"

TProgressBar::TProgressBar(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 150;
  FHeight = 17;
  FParentColor = false;
  FColor = clBtnFace;
}

void TProgressBar::SetRange(Integer AMin, Integer AMax) {
  if (AMax < AMin) AMax = AMin;
  FMin = AMin;
  FMax = AMax;
  FPosition = std::clamp(FPosition, FMin, FMax);
  Invalidate();
}

void TProgressBar::SetPosition(Integer Value) {
  Value = std::clamp(Value, FMin, FMax);
  if (Value == FPosition) return;
  FPosition = Value;
  Invalidate();
}

Integer TProgressBar::FilledWidth() {
  const Integer inner = std::max(0, ClientWidth() - 2);
  // Equal limits would divide by zero below, so they show an empty bar.
  if (FMax == FMin) return 0;
  // Limits 0 and 100, position 50 and client width 150 give inner 148 and a strip of 74 pixels.
  return Integer(Int64(inner) * (FPosition - FMin) / (Int64(FMax) - FMin));
}

void TProgressBar::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FColor);
  c->FillRect(r);
  c->Brush()->SetColor(clBtnShadow);
  c->FrameRect(r);
  const Integer w = FilledWidth();
  if (w > 0) {
    c->Brush()->SetColor(clHighlight);
    c->FillRect(TRect{1, 1, 1 + w, r.Bottom - 1});
  }
}
