/*
 * Keeps a panel's look and its children's layout in step. Setters ignore an unchanged value; those
 * for the bevels realign the children before repainting, because AdjustClientRect derives the
 * inset from the same bevel fields that Paint draws from. Painting works inwards: outer bevel,
 * border width, inner bevel, face, then caption.
 */
#include "ExtCtrls.h"

#include "Canvas.h"

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csOpaque | csDoubleClicks |
                  csReplicatable;
  FWidth = 185;
  FHeight = 41;
  FColor = clBtnFace;
  FParentColor = false;
}

void TCustomPanel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  // Only the caption moves, so the children need no realigning.
  Invalidate();
}

void TCustomPanel::SetBevelInner(TBevelCut Value) {
  if (Value == FBevelInner) return;
  FBevelInner = Value;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut Value) {
  if (Value == FBevelOuter) return;
  FBevelOuter = Value;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelWidth(Integer Value) {
  // Clamping comes before the comparison, so 0 on a panel of width 1 changes nothing.
  if (Value < 1) Value = 1;
  if (Value == FBevelWidth) return;
  FBevelWidth = Value;
  Realign();
  Invalidate();
}

void TCustomPanel::AlignControls(TControl* AControl, TRect& Rect) {
  AdjustClientRect(Rect);
  TCustomControl::AlignControls(AControl, Rect);
}

void TCustomPanel::AdjustClientRect(TRect& Rect) {
  // A space bevel takes room too: with both bevels set and width 2, each side loses 4.
  Integer bevel = (FBevelOuter != bvNone ? FBevelWidth : 0) + (FBevelInner != bvNone ? FBevelWidth : 0);
  Rect = TRect{Rect.Left + bevel, Rect.Top + bevel, Rect.Right - bevel, Rect.Bottom - bevel};
}

namespace {
// One bevel of Width rings; a space bevel is drawn in the face colour.
TRect Bevel(TCanvas* C, TRect R, TBevelCut Cut, Integer Width, TColor Face) {
  if (Cut == bvNone) return R;
  TColor ul = Cut == bvLowered ? clBtnShadow : Cut == bvRaised ? clBtnHighlight : Face;
  TColor lr = Cut == bvLowered ? clBtnHighlight : Cut == bvRaised ? clBtnShadow : Face;
  for (Integer i = 0; i < Width; ++i) {
    C->Pen()->SetColor(ul);
    C->MoveTo(R.Left, R.Bottom - 1);
    C->LineTo(R.Left, R.Top);
    C->LineTo(R.Right, R.Top);
    C->Pen()->SetColor(lr);
    // Drawn second, this pair recolours the top right and bottom left corners.
    C->MoveTo(R.Right - 1, R.Top);
    C->LineTo(R.Right - 1, R.Bottom - 1);
    C->LineTo(R.Left - 1, R.Bottom - 1);
    // Each ring shrinks R by one per side: 185 x 41 at width 2 returns 181 x 37.
    R = TRect{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
  }
  return R;
}
}  // namespace

void TCustomPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = GetClientRect();
  r = Bevel(c, r, FBevelOuter, FBevelWidth, FColor);
  r = TRect{r.Left + FBorderWidth, r.Top + FBorderWidth, r.Right - FBorderWidth, r.Bottom - FBorderWidth};
  r = Bevel(c, r, FBevelInner, FBevelWidth, FColor);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FColor);
  c->FillRect(r);
  if (FText.empty()) return;
  c->SetFont(*Font());
  c->Brush()->SetStyle(bsClear);
  Cardinal align = FAlignment == taLeftJustify ? DT_LEFT : FAlignment == taRightJustify ? DT_RIGHT : DT_CENTER;
  // DT_VCENTER takes effect only together with DT_SINGLELINE.
  c->DrawText(FText, r, DT_EXPANDTABS | DT_VCENTER | DT_SINGLELINE | align);
}
