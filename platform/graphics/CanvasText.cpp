/*
 * Draws and measures canvas text by handing each request to the graphics engine, fetched anew with
 * a phrase naming the operation. The UTF-8 overloads only convert and call their UTF-16 twin, so
 * the behaviour lives in one place. Around the engine calls the canvas adds what depends on its
 * own state: the pen movement, the clipping and background options and the right-to-left shift.
 */
#include "Canvas.h"

#include <string>
#include <vector>

#include "CanvasPrivate.h"
#include "GraphicsEngine.h"
#include "StrUtils.h"

// --- Text ------------------------------------------------------------------------------------
// Shaping, glyphs and font metrics are the engine's.

namespace {

// Sends a batch of one: PaintTexts takes parallel arrays of positions and strings, so the address
// of one local point and one string serve with count 1.
void PaintText(TCanvas& c, Integer X, Integer Y, Integer Options, const TRect* Rect, const std::u16string& s) {
  const TPoint at{X, Y};
  GraphicsEngine("Drawing text").PaintTexts(c, &at, Options, Rect, &s, 1);
}

}  // namespace

void TCanvas::TextOut(Integer X, Integer Y, const std::string& Text) { TextOut(X, Y, Utf8ToUtf16(Text)); }

void TCanvas::TextOut(Integer X, Integer Y, const std::u16string& Text) {
  PaintText(*this, X, Y, 0, nullptr, Text);
  // The pen ends at the right edge of the text, on the same Y: X 10 and a width of 35 leave it at
  // 45.
  FPenPos = TPoint{X + TextExtent(Text).cx, Y};
}

void TCanvas::ExtTextOut(Integer X, Integer Y, Integer Options, const TRect* Rect, const std::u16string& Text) {
  PaintText(*this, X, Y, Options, Rect, Text);
}

void TCanvas::ExtTextOutChars(const TPoint* Positions, Integer Options, const TRect* Rect,
                              const std::u16string& Chars) {
  std::vector<std::u16string> texts;
  texts.reserve(Chars.size());
  // One string per UTF-16 unit pairs each with its own entry of Positions, which must hold
  // Chars.size() points.
  for (char16_t ch : Chars) texts.emplace_back(1, ch);
  GraphicsEngine("Drawing text").PaintTexts(*this, Positions, Options, Rect, texts.data(), texts.size());
}

void TCanvas::TextRect(const TRect& Rect, Integer X, Integer Y, const std::u16string& Text) {
  Integer opts = ETO_CLIPPED | FTextFlags;
  if (FBrush.Style() != bsClear) opts |= ETO_OPAQUE;
  // Right-to-left text is anchored past its far end: X 10 and a width of 30 give 41. Both the
  // reading flag and the canvas orientation must ask for it.
  if ((opts & ETO_RTLREADING) && FOrientation == coRightToLeft) X += TextExtent(Text).cx + 1;
  PaintText(*this, X, Y, opts, &Rect, Text);
}

void TCanvas::TextRect(const TRect& Rect, Integer X, Integer Y, const std::string& Text) {
  TextRect(Rect, X, Y, Utf8ToUtf16(Text));
}

TSize TCanvas::TextExtent(const std::string& Text) { return TextExtent(Utf8ToUtf16(Text)); }
TSize TCanvas::TextExtent(const std::u16string& Text) {
  return GraphicsEngine("Measuring text").TextExtent(FFont, Text);
}

TTextMetric TCanvas::GetTextMetrics() { return GraphicsEngine("Measuring a font").TextMetrics(FFont); }

Integer TCanvas::DrawText(const std::string& Text, TRect& Rect, Cardinal Format) {
  return DrawText(Utf8ToUtf16(Text), Rect, Format);
}

Integer TCanvas::DrawText(const std::u16string& Text, TRect& Rect, Cardinal Format) {
  return GraphicsEngine("Drawing text").DrawText(*this, Text, Rect, Format);
}

std::string ResolvedFontFamily(const TFont& Font) {
  return GraphicsEngine("Resolving a font").ResolvedFontFamily(Font);
}

std::string FallbackFontFamily(const TFont& Font, const std::u16string& Text) {
  return GraphicsEngine("Resolving a font").FallbackFontFamily(Font, Text);
}

bool FontHasGlyphs(const TFont& Font, const std::u16string& Text) {
  return GraphicsEngine("Looking up a font's glyphs").FontHasGlyphs(Font, Text);
}
