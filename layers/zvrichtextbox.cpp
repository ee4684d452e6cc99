#include "zvrichtextbox.h"
#include <algorithm>
#include <cmath>
#include "Graphics.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvrtf.h"

std::string TZVRichTextBox::RTFText() const { return WriteRTF(FDocument); }

void TZVRichTextBox::SetRTFText(const std::string& Value) {
  if (Value.empty()) {
    TZVRichTextBox::Clear();
    return;
  }
  ReadRTF(Value, FDocument);
}

std::string TZVRichTextBox::Text() const { return Utf16ToUtf8(FDocument.PlainText()); }

void TZVRichTextBox::Clear() { FDocument.Paragraphs.assign(1, TRichParagraph{}); }

Integer TZVRichTextBox::DefaultTextHeight() const {
  return Integer(Round(FDefault.SizeTwips * double(kRichLayoutDpi) / 1440));
}

void TZVRichTextBox::DrawToDC(TCanvas* DC, TRect Rect, Integer HAlign, Integer VAlign, double ZoomX, double ZoomY) {
  if (!DC || !DC->Target() || ZoomX <= 0 || ZoomY <= 0) return;
  if (Rect.Right <= Rect.Left && Rect.Bottom <= Rect.Top)
    Rect = TRect{0, 0, DC->Target()->Width(), DC->Target()->Height()};
  // The format range in twips at the device's resolution, as the control lays out.
  const Integer tx = 1440 / kRichLayoutDpi, ty = 1440 / kRichLayoutDpi;
  Int64 left = Round(tx * Rect.Left / ZoomX), top = Round(ty * Rect.Top / ZoomY);
  const Int64 right = Trunc(tx * Rect.Right / ZoomX), bottom = Trunc(ty * Rect.Bottom / ZoomY);
  const double widthPx = FWordWrap ? double(right - left) / tx : 0;
  TRichTextLayout layout(FDocument, FWordWrap ? std::max(1.0, widthPx) : 0);
  // One measuring pass gives the used extent for both alignments.
  const Int64 usedW = Int64(std::ceil(layout.MaxLineWidth())) * tx, usedH = Int64(std::ceil(layout.UsedHeight())) * ty;
  if (HAlign == 1) left += (right - left - usedW) / 2;
  else if (HAlign == 2) left = right - usedW;
  if (VAlign == 1) top += (bottom - top - usedH) / 2;
  else if (VAlign == 2) top = bottom - usedH;
  // The layout paints in the device's pixels: the device context's origin moves it, as it moves
  // everything else drawn on it.
  const TPoint o = DC->ViewportOrg();
  const TRect clip{Rect.Left + o.X, Rect.Top + o.Y, Rect.Right + o.X, Rect.Bottom + o.Y};
  layout.Paint(DC, double(left) / tx * ZoomX + o.X, double(top) / ty * ZoomY + o.Y, clip, ZoomX, ZoomY);
}

Integer TZVRichTextBox::GetRichTextHeight(TCanvas*, Integer Width) {
  TRichTextLayout layout(FDocument, Width < 1 ? 0 : Width);
  return Integer(std::ceil(layout.UsedHeight()));
}

Integer TZVRichTextBox::GetMaxLineWidth() {
  TRichTextLayout layout(FDocument, 0);
  return Integer(std::ceil(layout.MaxLineWidth())) + 1;
}
