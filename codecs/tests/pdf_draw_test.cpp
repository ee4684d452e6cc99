// PDF page drawing: text and fonts, wrapped text, polygons, ellipses, shapes, the layers page,
// and what poppler renders of them.
#include <gtest/gtest.h>
#include <regex>
#include "Canvas.h"
#include "Classes.h"
#include "zvioparams.h"
#include "zvpdf.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"
#include "pdf_test_support.h"

namespace zvt_pdf_draw_test {

namespace {

std::string Content(TZVPDFBuilder& B, int Page = 0) {
  const auto& d = B.GetPageContent(Page)->Data;
  return std::string(d.begin(), d.end());
}

std::string Save(TZVPDFBuilder& B) {
  TMemoryStream s;
  B.SaveToStream(&s, "", "", "", "", "", "", 0);
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::string Resources(TZVPDFBuilder& B) {
  TMemoryStream s;
  B.Resources().WriteTo(&s);
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The lines that draw text ("BT" .. "ET" and the Tf operand), in order.
std::vector<std::string> ShownTexts(const std::string& Content) {
  std::vector<std::string> out;
  const std::regex shown("\\((.*)\\) Tj");
  for (auto it = std::sregex_iterator(Content.begin(), Content.end(), shown); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

std::unique_ptr<TFont> MakeFont(const std::string& Name, TFontStyles Style = {}) {
  auto f = std::make_unique<TFont>();
  f->SetName(Name);
  f->SetStyle(Style);
  f->SetColor(clBlack);
  return f;
}

TEST(PdfText, OneLineInTheFontNearestToTheGivenOne) {
  TZVPDFBuilder b;
  b.AddPage(595, 842);
  auto arial = MakeFont("Arial");
  b.DrawText("a (b)", arial.get(), 10, 20, 12, 0, 1.0);
  EXPECT_EQ(Content(b), "\nq\n1. 0. 0. 1. 10.00 810.00 cm\n0.00 0.00 0.00 rg\n/GSF255 gs\n0.00 0.00 0.00 RG\n/GSS255 gs\n1.00 w"
                        "\nBT\n/F0 12.00 Tf\n0 Tr\n(a \\(b\\)) Tj\nET\nQ");
  // Name and style pick the standard font; a second use of a font takes its number again.
  struct {
    const char* Name;
    TFontStyles Style;
    const char* Base;
  } cases[] = {
      {"Courier New", {fsItalic}, "Courier-Oblique"},
      {"Times New Roman", {fsBold, fsItalic}, "Times-BoldItalic"},
      {"Symbol", {fsBold}, "Symbol"},
      {"DejaVu Sans", {fsBold}, "Helvetica-Bold"},
      {"Arial", {}, "Helvetica"},
  };
  for (const auto& c : cases) b.DrawText("x", MakeFont(c.Name, c.Style).get(), 0, 0, 10, 0, 1.0);
  const std::string res = Resources(b);
  EXPECT_NE(res.find("/Font << /F0 << /Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/Encoding /WinAnsiEncoding\n>>"
                     "\n/F1 << /Type /Font\n/Subtype /Type1\n/BaseFont /Courier-Oblique\n"),
            std::string::npos);
  for (const char* base : {"Times-BoldItalic", "Symbol", "Helvetica-Bold"})
    EXPECT_NE(res.find(std::string("/BaseFont /") + base + "\n"), std::string::npos) << base;
  EXPECT_EQ(std::regex_search(Content(b), std::regex("/F5 ")), false);  // Helvetica again is F0
}

TEST(PdfText, BaseFontsOutsideTheStandardFourteenBecomeHelvetica) {
  TZVPDFBuilder b;
  b.AddPage(100, 100);
  // A font resource named only by a name the reader has no font for would be unusable.
  b.DrawTextBaseFont("x", "Wingdings", 0, 0, 10, 30, clRed, 0.5, clBlue, 1, 2, 0.5);
  b.DrawTextBaseFont("y", "helvetica", 0, 0, 10, 0, clRed, 1, clRed, 1, 0, 1);
  b.DrawTextBaseFont("z", "ZapfDingbats", 0, 0, 10, 0, clRed, 1, clRed, 1, 0, 1);
  const std::string res = Resources(b), content = Content(b);
  EXPECT_NE(res.find("/F0 << /Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n"), std::string::npos);
  EXPECT_NE(res.find("/F1 << /Type /Font\n/Subtype /Type1\n/BaseFont /ZapfDingbats\n"), std::string::npos);
  EXPECT_EQ(res.find("Wingdings"), std::string::npos);
  EXPECT_NE(content.find("\n1. 0. 0. 1. 0.00 90.00 cm\n0.87 0.50 -0.50 0.87 0 0 cm\n1.00 0.00 0.00 rg\n/GSF127 gs"
                         "\n0.00 0.00 1.00 RG\n/GSS255 gs\n0.50 w\nBT\n/F0 10.00 Tf\n2 Tr\n(x) Tj\nET\nQ"),
            std::string::npos);
  EXPECT_NE(content.find("/F0 10.00 Tf\n0 Tr\n(y) Tj"), std::string::npos);  // the listed name, any case
  EXPECT_NE(content.find("/F1 10.00 Tf\n0 Tr\n(z) Tj"), std::string::npos);
  // The library's UTF-8 text is written in the fonts' declared encoding.
  b.DrawTextBaseFont("caf\xC3\xA9 \xE2\x82\xAC", "Helvetica", 0, 0, 10, 0, clRed, 1, clRed, 1, 0, 1);
  EXPECT_NE(Content(b).find("(caf\xE9 \x80) Tj"), std::string::npos);
}

TEST(PdfText, WrappedTextBreaksAtBlanksAndLineBreaksAndStopsAtTheBottom) {
  auto font = MakeFont("Arial");
  const TRect wide{10, 10, 400, 300};
  struct TCase {
    const char* Text;
    TRect Rect;
    std::vector<std::string> Lines;
    Integer LineGaps;  // the last drawn line's top, in line heights below the first
  } cases[] = {
      {"one two", wide, {"one two"}, 0},
      {"one\r\ntwo", wide, {"one", "two"}, 1},
      {"one\ntwo", wide, {"one", "two"}, 1},
      {"one\n\ntwo", wide, {"one", "two"}, 2},  // the empty line advances without drawing
      {"one two three", TRect{10, 10, 70, 300}, {"one", "two", "three"}, 2},
      {"one\ntwo\nthree", TRect{10, 10, 400, 35}, {"one"}, 0},  // only one line fits
  };
  for (const TCase& c : cases) {
    TZVPDFBuilder b;
    b.AddPage(500, 500);
    DrawPDFWrappedText(&b, c.Rect, c.Text, 20, font.get(), 0, 1.0);
    const std::string content = Content(b);
    EXPECT_EQ(ShownTexts(content), c.Lines) << c.Text;
    // Each line's baseline is the page height minus (its top + size).
    std::vector<double> baselines;
    const std::regex at("\n1\\. 0\\. 0\\. 1\\. [0-9.]+ ([0-9.]+) cm");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), at); it != std::sregex_iterator(); ++it)
      baselines.push_back(std::stod((*it)[1]));
    ASSERT_EQ(baselines.size(), c.Lines.size()) << c.Text;
    EXPECT_EQ(baselines[0], 500 - 10 - 20) << c.Text;
    if (c.Lines.size() > 1) {
      const double step = (baselines[0] - baselines[1]) / (c.LineGaps > 1 && c.Lines.size() == 2 ? c.LineGaps : 1);
      EXPECT_GT(step, 15) << c.Text;
      EXPECT_NEAR(baselines[0] - baselines.back(), step * c.LineGaps, 0.01) << c.Text;
    }
  }
  // A turned text does not stop at the bottom.
  TZVPDFBuilder b;
  b.AddPage(500, 500);
  DrawPDFWrappedText(&b, TRect{10, 10, 400, 35}, "one\ntwo", 20, font.get(), 90, 1.0);
  EXPECT_EQ(ShownTexts(Content(b)).size(), 2u);
}

TEST(PdfShapes, PolygonsEllipsesAndLibraryShapes) {
  TZVPDFBuilder b;
  b.AddPage(595, 842);
  const TZVDPoint tri[3] = {{0, 0}, {10, 20}, {30, 5}};
  b.DrawPolygonFloat(tri, 2, clZVNone, 2, 1, 1, false, clRed, 1);
  EXPECT_EQ(Content(b), "\nq\n1.00 1.00 1.00 RG\n/GSS0 gs\n2.00 w\n0.00 842.00 m 10.00 822.00 l 30.00 837.00 l \n1 J\nS\nQ");
  const TPoint quad[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  b.DrawPolygon(quad, 4, clBlack, 0, 1, 0, true, clLime, 0.5);
  EXPECT_NE(Content(b).find("\n0.00 0.00 0.00 RG\n/GSS0 gs\n0.00 w\n0.00 842.00 m 10.00 842.00 l 10.00 832.00 l 0.00 832.00 l \n0 J"
                            "\n0.00 1.00 0.00 rg\n/GSF127 gs\nh\nB\nQ"),
            std::string::npos);

  TZVPDFBuilder e;
  e.AddPage(595, 842);
  e.DrawEllipse(clBlue, true, 0, 0, 100, 50, 1, 1, clZVNone, 1);  // no fill colour: stroked only
  const std::string ellipse = Content(e);
  EXPECT_EQ(ellipse.substr(0, ellipse.find(" c\n") + 2),
            "\nq\n0.00 0.00 1.00 RG\n/GSS255 gs\n1.00 w\n0.00 817.00 m\n0.00 830.81 22.39 842.00 50.00 842.00 c");
  EXPECT_EQ(ellipse.substr(ellipse.size() - 4), "\nS\nQ");
  EXPECT_EQ(ellipse.find(" h\n"), std::string::npos);

  TZVPDFBuilder s;
  s.AddPage(200, 200);
  EXPECT_TRUE(s.DrawShape(0, 45, 10, 10, 50, 30, clBlack, 1, 1, true, clRed, 1));  // the ellipse ignores the angle
  EXPECT_NE(Content(s).find("\n10.00 180.00 m\n"), std::string::npos);
  EXPECT_TRUE(s.DrawShape(zvshRectangle, 0, 10, 10, 50, 30, clBlack, 1, 1, true, clRed, 1));
  EXPECT_TRUE(std::regex_search(Content(s), std::regex("\n[0-9.]+ [0-9.]+ m ([0-9.]+ [0-9.]+ l ){3,}\n0 J\n1.00 0.00 0.00 rg")));
  const std::string before = Content(s);
  EXPECT_FALSE(s.DrawShape(150, 0, 10, 10, 50, 30, clBlack, 1, 1, true, clRed, 1));  // no such shape
  EXPECT_EQ(Content(s), before);
}

// A layer that notes that it was asked to draw.
class TNotedLayer : public TZVShapeLayer {
 public:
  TNotedLayer(std::vector<Integer>& Log, Integer Id) : TZVShapeLayer(nullptr), FLog(Log), FId(Id) {}
  bool DrawToPDF(TObject* Builder) override {
    FLog.push_back(FId);
    return dynamic_cast<IZVPDFLayerCanvas*>(Builder) != nullptr;
  }
 private:
  std::vector<Integer>& FLog;
  Integer FId;
};

TEST(PdfLayersPage, VisibleLayersThatAreNoMasksDrawThemselves) {
  std::vector<Integer> drawn, percents;
  std::vector<std::unique_ptr<TNotedLayer>> owned;
  for (Integer i = 0; i < 4; ++i) owned.push_back(std::make_unique<TNotedLayer>(drawn, i));
  owned[1]->SetVisible(false);
  owned[3]->SetIsMask(true);
  std::vector<TZVLayer*> layers;
  for (auto& l : owned) layers.push_back(l.get());
  TIOParams p;
  p.PDF_PaperWidth = 300;
  p.PDF_PaperHeight = 200;
  TZVProgressRecord pr;
  pr.fOnProgress = [&](TObject*, Integer Percent) { percents.push_back(Percent); };
  TZVPDFBuilder b;
  EXPECT_EQ(b.AddLayersPage(layers, &p, pr), 0);
  EXPECT_EQ(drawn, (std::vector<Integer>{0, 2}));
  EXPECT_EQ(percents, (std::vector<Integer>{0, 40}));
  EXPECT_NE(Save(b).find("/MediaBox [0 0 300 200 ]"), std::string::npos);

  // Without a paper size the page holds the layers and the margins.
  for (auto& l : owned) l->SetWidth(20), l->SetHeight(10);
  owned[0]->SetPosX(-10);
  owned[0]->SetWidth(50);
  owned[2]->SetPosY(30);
  owned[2]->SetHeight(20);
  p.PDF_PaperWidth = 0;
  p.PDF_PaperMargin = 5;
  TZVPDFBuilder c;
  c.AddLayersPage(layers, &p, pr);
  EXPECT_NE(Save(c).find("/MediaBox [0 0 60 60 ]"), std::string::npos);  // -10..40 x 0..50, margins 5
}

TEST(PdfLayersPage, LayerBitmapsOfOtherFormatsAreWrittenAsRGBRows) {
  // An 8-bit grey bitmap with alpha, as an image layer may hold it: three bytes per pixel are
  // written from a converted copy, never read past the grey rows.
  TZVBitmap grey(3, 2, zv8g);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x) grey.SetPixel8(x, y, Byte(40 * (x + 3 * y)));
  grey.GetAlphaChannel()->SetPixel8(1, 0, 7);
  TIOParams p;
  TZVProgressRecord pr;
  TZVPDFBuilder b;
  b.AddPage(100, 100);
  static_cast<IZVPDFLayerCanvas&>(b).DrawImage(3, 2, 0, 0, &grey, 0, 1, &p, pr);
  EXPECT_EQ(grey.PixelFormat(), zv8g);
  const std::string pdf = Save(b);
  const std::string head = "/Length 18\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 3\n/Height 2\n"
                           "/SMask 6 0 R\n>>\nstream\n";
  const size_t at = pdf.find(head);
  ASSERT_NE(at, std::string::npos);
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += std::string(3, char(40 * i));
  EXPECT_EQ(pdf.substr(at + head.size(), 18), expected);
  EXPECT_NE(pdf.find("/Width 3\n/Height 2\n>>\nstream\n\xFF\x07\xFF"), std::string::npos);  // the soft mask
}

TEST(PdfPeers, TextShapesAndWrappedTextRender) {
  if (!pdftest::HavePeers()) GTEST_SKIP() << "qpdf or pdftoppm (poppler-utils) not installed";
  TZVPDFBuilder b;
  b.AddPage(200, 120);
  const TPoint square[4] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
  b.DrawPolygon(square, 4, clZVNone, 0, 1, 0, true, clRed, 1);
  b.DrawEllipse(clZVNone, true, 60, 10, 100, 50, 0, 1, clBlue, 1);
  b.DrawShape(zvshRectangle, 0, 110, 10, 150, 50, clZVNone, 0, 1, true, clLime, 0.5);  // half transparent
  // An image whose left half is transparent through its soft mask, over the red square.
  TZVBitmap img(20, 10, zv24RGB);
  img.Fill(clBlue);
  TZVBitmap* alpha = img.GetAlphaChannel();
  for (Integer y = 0; y < 10; ++y)
    for (Integer x = 0; x < 20; ++x) alpha->SetPixel8(x, y, x < 10 ? 0 : 255);
  TIOParams p;
  TZVProgressRecord pr;
  b.DrawImage(40, 20, 10, 20, img, 0, 1.0, &p, pr);
  auto font = MakeFont("Arial");
  font->SetStyle({fsBold});
  DrawPDFWrappedText(&b, TRect{10, 60, 190, 118}, "WWW WWW\nWWW", 20, font.get(), 0, 1.0);
  const pdftest::TPage page = pdftest::CheckAndRenderBytes(Save(b), "drawing");
  ASSERT_EQ(page.W, 200);
  ASSERT_EQ(page.H, 120);
  EXPECT_TRUE(page.Near(30, 15, 255, 0, 0));
  EXPECT_TRUE(page.Near(15, 30, 255, 0, 0));  // under the image's transparent half
  EXPECT_TRUE(page.Near(40, 30, 0, 0, 255));  // its opaque half
  EXPECT_TRUE(page.Near(80, 30, 0, 0, 255));
  EXPECT_TRUE(page.Near(62, 12, 255, 255, 255));  // outside the ellipse, inside its box
  EXPECT_TRUE(page.Near(130, 30, 127, 255, 127, 12));
  EXPECT_TRUE(page.Near(5, 5, 255, 255, 255));
  // Two lines of dark text below the shapes, none past the rectangle's bottom.
  const auto darkInRows = [&](int Y0, int Y1) {
    int n = 0;
    for (int y = Y0; y < Y1; ++y)
      for (int x = 0; x < page.W; ++x) n += page.At(x, y)[0] < 100;
    return n;
  };
  EXPECT_GT(darkInRows(60, 82), 50);
  EXPECT_GT(darkInRows(82, 106), 50);
  EXPECT_EQ(darkInRows(106, 120), 0);
}

}  // namespace

}  // namespace zvt_pdf_draw_test
