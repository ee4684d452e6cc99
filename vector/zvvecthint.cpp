// The measure hint: the value measured in the current mode, formatted with its unit, in a small
// box that follows the pointer. It is drawn over the back buffer during the paint; hiding it
// repaints its rectangle, so nothing under it needs saving.
#include <algorithm>
#include <cmath>
#include "StrUtils.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvvect.h"

// Picks the measurement that fits the mouse mode, turns it into text with its unit, and keeps a
// box for it near the pointer. Showing stores the text, position and rectangle and invalidates the
// screen; the drawing method later paints from those stored values and measures nothing itself.
// Hiding empties the rectangle but leaves the position, which a refresh uses to bring the hint
// back after a change of resolution.
std::u16string TRadudizVect::MeasureHintText(Integer X, Integer Y) {
  const TZVMouseInteractVt m = FMouseInteractVt;
  double v = 0;
  TZVVValueType kind = zvvtLength;
  if (m.Contains(miArea)) {
    v = MeasureSelectionArea();
    kind = zvvtArea;
  } else if (m.Contains(miLineLen)) {
    v = MeasureSelectionLength();
  } else if (m.Contains(miDragLen)) {
    v = DragLength(FPress, TPoint{X, Y});
  } else {
    return u"";
  }
  // A zero result is replaced by the previous value: after 12.5, a measurement of 0 still shows
  // 12.5.
  if (v == 0) v = FLastMeasured;
  FLastMeasured = v;
  const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  std::string s = FloatToTextFormatted(v, ffFixed, FloatPrecision, FloatDigits) + " " +
                  gs->MeasureUnitNames[MUnit < 11 ? MUnit : 0];
  if (kind == zvvtArea) s += "\xC2\xB2";
  std::u16string text = Utf8ToUtf16(s);
  if (OnMeasureHint) OnMeasureHint(this, text, v);
  if (OnPresentMeasure) OnPresentMeasure(this, text, v, kind);
  return text;
}

void TRadudizVect::ShowMeasureHint(Integer X, Integer Y) {
  if (!MeasureHintVisible) return;
  // -1000000 on an axis stands for the stored position, as RefreshMeasureUnits passes it.
  if (X == -1000000) X = FHintPos.X;
  if (Y == -1000000) Y = FHintPos.Y;
  X = std::max(X, 0), Y = std::max(Y, 0);
  FHintText = MeasureHintText(X, Y);
  // The text's size with the hint font (black, bold).
  Integer tw = 8 * Integer(FHintText.size()), th = 16;
  if (HandleAllocated()) {
    TCanvas* c = Canvas();
    c->Font()->SetColor(clBlack);
    c->Font()->SetStyle(TFontStyles{fsBold});
    tw = c->TextWidth(Utf16ToUtf8(FHintText));
    th = c->TextHeight(Utf16ToUtf8(FHintText));
  }
  const Integer w = tw + 12, h = th + 12;
  // The max is applied last, so a box larger than the view starts at 0. In a view 400 wide, a box
  // with w = 80 stops at X 319 and its rectangle ends at 400.
  X = std::max(0, std::min(X, GetDrawWidth() - w - 1));
  Y = std::max(0, std::min(Y, GetDrawHeight() - h - 1));
  FHintPos = TPoint{X, Y};
  // The old rectangle must be invalidated before it is overwritten, or the box would stay on
  // screen where it was.
  if (HandleAllocated() && FHintRect.Right > FHintRect.Left) InvalidateRect(&FHintRect, false);
  FHintRect = TRect{X, Y, X + w + 1, Y + h + 1};
  if (HandleAllocated()) InvalidateRect(&FHintRect, false);
}

void TRadudizVect::HideMeasureHint() {
  if (!MeasureHintVisible || FHintRect.Right - FHintRect.Left < 2) return;
  if (HandleAllocated()) InvalidateRect(&FHintRect, false);
  FHintRect = TRect{0, 0, 0, 0};
}

void TRadudizVect::DrawMeasureHint(TCanvas* C) {
  if (!MeasureHintVisible || FHintRect.Right - FHintRect.Left < 2) return;
  const TRect& r = FHintRect;
  C->Font()->SetColor(clBlack);
  C->Font()->SetStyle(TFontStyles{fsBold});
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(TColor(0x60FFFF));
  // The box starts 6 pixels in and the text 9, which with w = tw + 12 leaves 3 pixels on either
  // side of the text.
  C->FillRect(TRect{r.Left + 6, r.Top + 6, r.Right - 1, r.Bottom - 1});
  C->Pen()->SetColor(TColor(0x808080));
  C->MoveTo(r.Left + 6, r.Bottom - 2);
  C->LineTo(r.Left + 6, r.Top + 6);
  C->LineTo(r.Right - 2, r.Top + 6);
  C->Pen()->SetColor(TColor(0xFFFFFF));
  C->LineTo(r.Right - 2, r.Bottom - 2);
  C->LineTo(r.Left + 6, r.Bottom - 2);
  C->Brush()->SetStyle(bsClear);
  C->TextOut(r.Left + 9, r.Top + 9, Utf16ToUtf8(FHintText));
}

void TRadudizVect::RefreshMeasureUnits() {
  HideMeasureHint();
  ShowMeasureHint(-1000000, -1000000);
  Update();
}

void InstallVectorMeasureHook() {
  // The image's resolution changed: an attached editor measures anew.
  GetIOParamsIOServices().ResolutionChanged = [](TObject* IO) {
    // A failed cast gives null, so other objects and editors are passed over.
    if (auto* io = dynamic_cast<TRadudizIO*>(IO))
      if (auto* v = dynamic_cast<TRadudizVect*>(io->AttachedRadudiz())) v->RefreshMeasureUnits();
  };
}
