// The text layer: its text and formatted text, sizing to fit, ruler mode, formatted drawing
// with quarter turns, and its SVG element.
#include <gtest/gtest.h>
#include <cmath>
#include "StrUtils.h"
#include "radudizproc_hooks.h"
#include "layer_view_fake.h"
#include "zvrichedit.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_text_layer_test {

namespace {

// The bounds of what is not white.
TRect Ink(TZVBitmap* B) {
  // The box starts inverted, so a bitmap without ink comes back with Right at -1 and Left at the
  // full width. Callers test Right > Left to tell that case apart.
  TRect r{B->GetWidth(), B->GetHeight(), -1, -1};
  for (Integer y = 0; y < B->GetHeight(); ++y) {
    // The walk steps three bytes per pixel and does not check the format, so the bitmap must be
    // 24-bit. A pixel counts as ink once one channel is below 128, which leaves out pale edge
    // pixels.
    const auto* p = static_cast<const Byte*>(B->constScanLine(y));
    for (Integer x = 0; x < B->GetWidth(); ++x, p += 3)
      if (p[0] < 128 || p[1] < 128 || p[2] < 128) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        // Right and Bottom are exclusive: a single dark pixel at x = 5 gives Left 5 and Right 6.
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  }
  return r;
}

}  // namespace

TEST(TextLayer, TextAndRichTextReplaceEachOther) {
  TFakeLayerView view;
  auto* t = view.Add<TZVTextLayer>();
  t->SetRichText(R"({\rtf1 {\b Bold}\par second})");
  EXPECT_EQ(t->Text(), "Bold\r\nsecond");
  // Plain text drops the formatted text. In the other direction, setting formatted text above
  // filled Text with its plain reading, with \par turned into a CR LF pair.
  t->SetText("plain");
  EXPECT_EQ(t->RichText(), "");
  EXPECT_EQ(t->Text(), "plain");
  // Turning the ruler on switches formatting off.
  t->SetEnableFormatting(true);
  t->SetIsRuler(true);
  EXPECT_FALSE(t->EnableFormatting());
}

TEST(TextLayer, SizeToFitHasAFloorAndGrowOnly) {
  TFakeLayerView view;
  auto* t = view.Add<TZVTextLayer>();
  t->SetText("");
  t->SizeToFit(0);
  EXPECT_EQ(t->Width(), 10);
  EXPECT_EQ(t->Height(), 10);
  t->SetText("a rather long line of text");
  t->SizeToFit(0);
  const Integer w = t->Width(), h = t->Height();
  EXPECT_GT(w, 100);
  EXPECT_GT(h, 10);
  // The box is now wider than the old text needed, and the new text needs far less. With argument
  // 1 neither side may shrink, so both the added 50 and the old height must survive.
  t->SetWidth(w + 50);
  t->SetText("x");
  t->SizeToFit(1);
  EXPECT_EQ(t->Width(), w + 50);
  EXPECT_EQ(t->Height(), h);
  // Argument 0 lets the box shrink again.
  t->SizeToFit(0);
  EXPECT_LT(t->Width(), w);
  // Formatted text sizes by its widest line.
  t->SetRichText(R"({\rtf1 \fs48 wide formatted line\par x})");
  t->SetEnableFormatting(true);
  t->SizeToFit(0);
  EXPECT_GT(t->Width(), 150);
  // RTF counts \fs in half points, so \fs48 is 24 point, and two such lines must pass 40 pixels.
  EXPECT_GT(t->Height(), 2 * 20);
}

TEST(TextLayer, RulerShowsTheMeasuredArea) {
  TFakeLayerView view;
  auto* t = view.Add<TZVTextLayer>();
  t->SetWidth(200);
  t->SetHeight(100);
  t->SetIsRuler(true);
  t->UpdateMeasurements();
  // 200 x 100 gives 20000. The ellipse in the same box covers pi/4 of that, about 15708.
  EXPECT_NEAR(t->MeasuredArea(), 20000, 1);
  t->SetBorderShape(zvshEllipse);
  t->UpdateMeasurements();
  EXPECT_NEAR(t->MeasuredArea(), 20000 * M_PI / 4, 1);
}

TEST(TextLayer, PlainTextIsDrawnInsideTheBox) {
  TFakeLayerView view;
  auto* t = view.Add<TZVTextLayer>();
  t->SetWidth(200);
  t->SetHeight(60);
  t->SetText("Hello");
  t->Font()->SetSize(20);
  std::unique_ptr<TZVBitmap> b;
  t->CopyToBitmap(b, 0, 0, false, false);
  ASSERT_TRUE(b);
  const TRect ink = Ink(b.get());
  EXPECT_GT(ink.Right, ink.Left);
  EXPECT_LT(ink.Left, 20);
  EXPECT_LT(ink.Top, 30);
}

TEST(TextLayer, FormattedTextTurnsByQuarters) {
  InstallProcessingHooks();  // the turn at the end
  TFakeLayerView view;
  auto* t = view.Add<TZVTextLayer>();
  t->SetWidth(100);
  t->SetHeight(200);
  t->SetRichText(R"({\rtf1 \fs40 Wide text})");
  t->SetEnableFormatting(true);
  t->SetRotate(100);  // one quarter turn: drawn upright in a 200 x 100 box, then turned
  std::unique_ptr<TZVBitmap> b;
  // Width and height of 0 give the layer's own 100 x 200, and the turn must not swap them.
  t->DrawToBitmap(b, 0, 0, false, false, false, 1);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetWidth(), 100);
  EXPECT_EQ(b->GetHeight(), 200);
  const TRect ink = Ink(b.get());
  ASSERT_GT(ink.Right, ink.Left);
  // The line of text now runs down the box.
  EXPECT_GT(ink.Bottom - ink.Top, ink.Right - ink.Left);
  std::string svg;
  t->GetSVGElement(svg);
  // Either direction of the quarter turn passes: if "rotate(90" is missing, the result of the
  // search for "rotate(-90" is compared, otherwise 0, which is never npos.
  EXPECT_NE(svg.find("rotate(90") == std::string::npos ? svg.find("rotate(-90") : 0, std::string::npos) << svg;
}

TEST(TextLayer, SvgCarriesTheShapeAndTheText) {
  TFakeLayerView view;
  auto* t = view.Add<TZVTextLayer>();
  t->SetText("svg text");
  t->SetBorderColor(clRed);
  std::string svg;
  t->GetSVGElement(svg);
  EXPECT_NE(svg.find("svg text"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<rect"), std::string::npos) << svg;
}

}  // namespace zvt_text_layer_test
