// The SVG writer: attribute helpers, element texts, text wrapping, and whole documents checked by
// a strict XML parser.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "Canvas.h"
#include "Classes.h"
#include "layer_view_fake.h"
#include "zvformats.h"
#include "zvsyshelpers.h"
#include "zvsvg.h"
#include "zvtestlocale.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_svg_writer_test {

namespace {

TEST(SVGWriter, AttributeHelpers) {
  // Colours hold red in the low byte and blue in the third, the reverse of the markup's order:
  // 0x0000FF is pure red, and 0x00563412 gives 12, 34, 56 when read from the low byte up.
  EXPECT_EQ(SVGColor(0x0000FF), "#FF0000");
  EXPECT_EQ(SVGColor(0x00563412), "#123456");
  EXPECT_EQ(SVGColor(clZVNone), "none");
  EXPECT_EQ(SVGOpacityAttr(255), "");
  EXPECT_EQ(SVGOpacityAttr(128), "  opacity=\"0.5\"");
  EXPECT_EQ(SVGOpacityAttr(0), "  opacity=\"0\"");
  EXPECT_EQ(SVGRotateAttr(TPoint{150, 100}, 0), "");
  // SVG turns clockwise for positive angles, so the writer negates the angle: 30 becomes -30,
  // followed by the pivot point. Angle 0 yields an empty string, as full opacity does above, which
  // keeps default attributes out of the elements.
  EXPECT_EQ(SVGRotateAttr(TPoint{150, 100}, 30), " transform=\"rotate(-30 150 100)\"");
}

// Markup numbers keep "." under a locale whose decimal separator is a comma.
TEST(SVGWriter, OpacityUsesAPointWhateverTheLocale) {
  zvtest::TProcessLocale comma(zvtest::kCommaLocale);
  // Without this check the test would pass under a point locale and prove nothing, so a locale
  // that could not be set is a failure here.
  ASSERT_TRUE(comma.Active()) << comma.Missing();
  EXPECT_EQ(SVGOpacityAttr(128), "  opacity=\"0.5\"");
  // 3 out of 255 is about 0.0118, so the expected 0.011 also pins that the digits after the third
  // decimal are cut, not rounded up to 0.012.
  EXPECT_EQ(SVGOpacityAttr(3), "  opacity=\"0.011\"");
}

// In these literals a hex escape runs on to the first character that is not a hex digit. The
// letters t and y end it; a following a to f or a digit would be swallowed into the byte.
TEST(SVGWriter, EscapesMarkupAndKeepsUTF8) {
  EXPECT_EQ(SVGEscapeText("a<b>\"c\" & 'd'"), "a&lt;b&gt;&quot;c&quot; &amp; &apos;d&apos;");
  EXPECT_EQ(SVGEscapeText("90\xC2\xB0"), "90&#176;");                  // the degree sign
  EXPECT_EQ(SVGEscapeText("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");  // other UTF-8 stays
  // B0 without its C2 lead byte is not valid UTF-8. It is read as the Latin-1 degree sign and gets
  // the same entity as the two-byte form.
  EXPECT_EQ(SVGEscapeText("x\xB0y"), "x&#176;y");                      // a stray 8-bit byte
  EXPECT_EQ(SVGEscapeText("a\x01\tb"), "a\tb");                        // no control characters in XML
}

TEST(SVGWriter, LinesPolygonsAndShapes) {
  std::string t;
  // Each writer replaces the contents of t instead of appending, which is why one string serves
  // the whole test and a call with nothing to draw must leave it empty.
  WriteSVGLine(TPoint{1, 2}, TPoint{3, 4}, 2, 0x0000FF, 128, t);
  EXPECT_EQ(t,
            " <line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\" stroke=\"#FF0000\" stroke-width=\"2px\"  opacity=\"0.5\" />");
  const TPoint pts[] = {{1, 2}, {3, 4}};
  WriteSVGPolygon(pts, 2, true, 1, 0, 0x00FF00, 0, TPoint{0, 0}, 255, t);
  EXPECT_EQ(t, "<polygon points=\"1,2  3,4\" stroke=\"#000000\" stroke-width=\"1px\" fill=\"#00FF00\" />");
  // An open outline drops the fill colour it was given, because SVG would otherwise paint the area
  // of a polyline as if it were closed.
  WriteSVGPolygon(pts, 2, false, 1, 0, 0x00FF00, 10, TPoint{5, 6}, 255, t);
  EXPECT_EQ(t,
            "<polyline points=\"1,2  3,4\" stroke=\"#000000\" stroke-width=\"1px\" fill=\"none\" "
            "transform=\"rotate(-10 5 6)\" />");
  WriteSVGPolygon(pts, 0, true, 1, 0, 0, 0, TPoint{0, 0}, 255, t);
  EXPECT_EQ(t, "");
  const TZVDPoint dpts[] = {{1.5, 2.5}, {3.4, 4.6}};
  WriteSVGDPolygon(dpts, 2, true, 1, 0, 0, 0, TPoint{0, 0}, 255, t);
  // Halves round to the even neighbour: 1.5 and 2.5 both become 2, while 3.4 gives 3 and 4.6 gives
  // 5.
  EXPECT_EQ(t.substr(0, 30), "<polygon points=\"2,2  3,5\" str");

  // The box is turned into centre and radii: 100 + 100 / 2 = 150 and 80 + 40 / 2 = 100, with rx 50
  // and ry 20. The same centre is the pivot of the rotation.
  WriteSVGShape(zvshEllipse, 100, 80, 100, 40, 2, 0, clZVNone, 30, 255, 0, t);
  EXPECT_EQ(t,
            "<ellipse cx=\"150px\" cy=\"100px\" rx=\"50px\" ry=\"20px\" stroke=\"#000000\" stroke-width=\"2px\" "
            "fill=\"none\" transform=\"rotate(-30 150 100)\" />");
  WriteSVGShape(zvshRectangle, 1, 2, 3, 4, 1, 0, 0xFFFFFF, 0, 255, 0, t);
  EXPECT_EQ(t,
            "<rect x=\"1px\" y=\"2px\" width=\"3px\" height=\"4px\" stroke=\"#000000\" stroke-width=\"1px\" "
            "fill=\"#FFFFFF\" />");
  WriteSVGShape(zvshRoundRectangle, 1, 2, 3, 4, 1, 0, 0xFFFFFF, 0, 255, 0, t);
  // The radius is written as 20 even for this 3 by 4 box; SVG itself limits a radius to half the
  // side when it renders.
  EXPECT_NE(t.find("rx=\"20px\" ry=\"20px\""), std::string::npos);
  WriteSVGShape(zvshRectangle, 1, 2, 3, 4, 1, clZVNone, clZVNone, 0, 255, 0, t);
  EXPECT_EQ(t, "");  // nothing to paint
  // A shape with no SVG element of its own is written as a polygon of its outline points.
  WriteSVGShape(zvsh5PointStar, 0, 0, 100, 100, 1, 0, 0x0000FF, 0, 255, 0, t);
  EXPECT_EQ(t.rfind("<polygon points=\"", 0), 0u);
}

// ---- text ----

TEST(SVGWriter, TextLineEscapesTheFontAndTheText) {
  TFont font;
  font.SetName("My \"Font\" & <Co>");
  font.SetSize(12);
  font.SetStyle(TFontStyles{fsBold, fsItalic});
  font.SetColor(0x0000FF);
  std::string t;
  WriteSVGTextLine("1 < 2", &font, 10, 20, 100, 50, 0, 0, 0, 0, 0, 3, 255, t);
  // x is the left edge 10 plus the offset 3; y is the top 20 plus the same offset plus the font
  // height. The height is taken from the font, with its sign dropped, so that no pixel size is
  // fixed here. The apostrophes around the family name are escaped along with the markup
  // characters inside it.
  EXPECT_EQ(t, "<text x=\"13px\" y=\"" + std::to_string(std::abs(font.Height()) + 3 + 20) +
                   "px\" text-anchor=\"start\" dominant-baseline=\"hanging\" font-family=\"&apos;My &quot;Font&quot; "
                   "&amp; &lt;Co&gt;&apos;, Arial, Helvetica\" font-size=\"12pt\" fill=\"#FF0000\" "
                   "font-style=\"italic\" font-weight=\"bold\">1 &lt; 2</text>");
}

std::vector<std::string> TextLines(const std::string& Svg) {
  std::vector<std::string> lines;
  // The inner search finds the next opening tag and the outer one its closing bracket; when no tag
  // is left, npos passes through both and ends the loop. This relies on attribute values having
  // their ">" escaped. The texts are returned still escaped.
  for (size_t p = 0; (p = Svg.find('>', Svg.find("<text", p))) != std::string::npos;) {
    const size_t e = Svg.find("</text>", p);
    lines.push_back(Svg.substr(p + 1, e - p - 1));
    p = e;
  }
  return lines;
}

TEST(SVGWriter, TextWrapsAtWidthAndLineFeeds) {
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetSize(10);
  std::string t;
  // The box is wide enough for the whole text, so the break can come from the line feed alone.
  WriteSVGText("one two\nthree", &font, TRect{0, 0, 1000, 500}, 0, 0, 0, 0, 255, t);
  EXPECT_EQ(TextLines(t), (std::vector<std::string>{"one two", "three"}));
  WriteSVGText("single", &font, TRect{0, 0, 1000, 500}, 2, 2, 0, 0, 255, t);
  EXPECT_EQ(TextLines(t), (std::vector<std::string>{"single"}));
  // A word wider than the box stands on a line of its own.
  WriteSVGText("a verylongwordthatdoesnotfit b", &font, TRect{0, 0, 60, 500}, 0, 0, 0, 0, 255, t);
  const std::vector<std::string> lines = TextLines(t);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "a");
  std::string all;
  for (const std::string& l : lines) all += l;
  // The space after "a" is lost at the line break but the one before "b" is kept. Comparing the
  // joined lines leaves open which line carries it.
  EXPECT_EQ(all, "averylongwordthatdoesnotfit b");
  // No room for even one line: nothing.
  WriteSVGText("abc", &font, TRect{0, 0, 100, 2}, 0, 0, 0, 0, 255, t);
  EXPECT_EQ(t, "");
}

// ---- images and documents (format 8 written by a stand-in codec) ----

void FakeWrite(TStream* Stream, const TZVBitmap& Bitmap, TIOParams*, TZVProgressRecord&) {
  // The bytes name the bitmap's size, so the encoded data in a document shows which bitmap was
  // written, and the expected text does not depend on a real PNG encoder.
  const std::string s = "IMG" + std::to_string(Bitmap.GetWidth()) + "x" + std::to_string(Bitmap.GetHeight());
  Stream->WriteBuffer(s.data(), Int64(s.size()));
}

}  // namespace

class SVGDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallCodec(TZVCodecEntry{zvfPNG, nullptr, FakeWrite, nullptr});
    InitializeFileFormats();
  }
  void TearDown() override {
    UninstallCodecs();
    FreeFileFormats();
  }
};

namespace {

TEST_F(SVGDocument, ImageElementEmbedsTheEncodedBitmap) {
  TZVBitmap b(1, 5, zv24RGB);  // one pixel wide is still an image
  std::string t;
  WriteSVGImage(&b, zvfPNG, 2, 3, 10, 20, 2, 0x0000FF, 0, 128, t);
  // "IMG1x5" in base64, then the border rectangle.
  EXPECT_EQ(t,
            "<image x=\"2px\" y=\"3px\" width=\"10px\" height=\"20px\" xlink:href=\"data:image/png;base64,SU1HMXg1\""
            "  opacity=\"0.5\" /><rect x=\"2px\" y=\"3px\" width=\"10px\" height=\"20px\" stroke=\"#FF0000\" "
            "stroke-width=\"2px\" fill=\"none\"  opacity=\"0.5\" />");
  TZVBitmap empty;
  WriteSVGImage(&empty, zvfPNG, 0, 0, 1, 1, 0, clZVNone, 0, 255, t);
  EXPECT_EQ(t, "");
}

// The parser runs as a program of its own, started without a shell; the answer is what it
// prints, whatever the time it takes to start (the limit only bounds a hang).
constexpr Integer kParserLimitMs = 120000;

bool HavePythonXML() {
  // A successful import prints nothing, so any output counts as a missing parser.
  std::string out;
  return RunCommandCaptureOutput("python3", {"-c", "import xml.dom.minidom"}, "", out, kParserLimitMs) && out.empty();
}

// What python's strict XML parser says of File: empty when it accepts it as an SVG document.
std::string XMLErrors(const std::string& File) {
  // The path is handed over as an argument, which python places in sys.argv[1] after "-c", so it
  // needs no quoting inside the script.
  const std::string script =
      "import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
      "r = d.documentElement; assert r.tagName == \"svg\", r.tagName; "
      "assert r.getAttribute(\"xmlns\") == \"http://www.w3.org/2000/svg\"";
  std::string out;
  // A run that fails without printing must not look like acceptance, so it gets a text of its own.
  if (!RunCommandCaptureOutput("python3", {"-c", script, File}, "", out, kParserLimitMs) && out.empty())
    out = "parser failed";
  return out;
}

TEST_F(SVGDocument, LayersMakeADocumentThatAStrictParserAccepts) {
  TFakeLayerView view;
  auto* bg = view.Add<TZVImageLayer>();
  bg->Bitmap()->AllocateFilled(40, 30, clWhite, 255);
  auto* hidden = view.Add<TZVImageLayer>();
  hidden->Bitmap()->AllocateFilled(5, 5, clWhite, 255);
  hidden->SetVisible(false);
  auto* top = view.Add<TZVImageLayer>();
  top->Bitmap()->AllocateFilled(10, 10, clWhite, 255);
  top->SetPosX(5);
  top->SetPosY(-5);
  top->SetRotate(45);
  top->SetTransparency(255);
  top->SetOpacity(0.5);
  std::vector<Integer> progress;
  TZVProgressRecord rec;
  rec.fOnProgress = [&](TObject*, Integer p) { progress.push_back(p); };
  TMemoryStream s;
  WriteSVGDocument("", &s, &view, nullptr, zvfPNG, rec);
  const std::string doc(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  // Progress is reported before each of the three layers, the hidden one included: 0, 100 / 3 and
  // 200 / 3, rounded. There is no closing 100.
  EXPECT_EQ(progress, (std::vector<Integer>{0, 33, 67}));
  // The extent joins the unrotated boxes: 0 to 30 of the background and -5 to 5 of the top layer
  // give a height of 35 starting at -5. The 45 degree turn does not enlarge it. Searching
  // backwards from position 0 makes this a test of the prefix.
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<svg width=\"40px\" height=\"35px\" "
                      "viewBox=\"0 -5 40 35\" version=\"1.1\"",
                      0),
            0u);
  EXPECT_NE(doc.find("\r\n<!-- Created with Radudiz "), std::string::npos);
  EXPECT_EQ(doc.substr(doc.size() - 8), "</svg>\r\n");
  // The background and the top layer (half opaque: transparency 128); the hidden one is left out.
  EXPECT_EQ(doc.find("IMG5x5"), std::string::npos);
  // The pivot is the layer's centre, 5 + 10 / 2 and -5 + 10 / 2.
  EXPECT_NE(doc.find("transform=\"rotate(-45 10 0)\"  opacity=\"0.5\""), std::string::npos);

  // Add a text element with every awkward character and parse the whole.
  TFont font;
  font.SetName("A & B <\"'>");
  std::string text;
  WriteSVGText("x < y & \"z\" \xC2\xB0 \xB0 \x01", &font, TRect{0, 0, 400, 100}, 0, 0, 0, 0, 255, text);
  // The closing tag with its line end is 8 characters; it is cut off and added again after the
  // text element.
  const std::string withText = doc.substr(0, doc.size() - 8) + text + "\r\n</svg>\r\n";
  const std::string file = testing::TempDir() + "layers_svg_test.svg";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // parser opens it. Binary mode keeps the line ends as written.
  std::ofstream(file, std::ios::binary) << withText;
  // Skipping this late lets the checks above run on machines without python.
  if (!HavePythonXML()) GTEST_SKIP() << "python3 with xml.dom.minidom is not installed";
  EXPECT_EQ(XMLErrors(file), "");
  std::remove(file.c_str());
}

TEST_F(SVGDocument, BitmapDocumentAndNothingToWrite) {
  TZVBitmap b(3, 2, zv24RGB);
  TMemoryStream s;
  TZVProgressRecord rec;
  TZVAbortFlag aborting{false};
  rec.Aborting = &aborting;
  WriteSVGDocument("", &s, nullptr, &b, zvfPNG, rec);
  const std::string doc(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  EXPECT_NE(doc.find("viewBox=\"0 0 3 2\""), std::string::npos);
  EXPECT_NE(doc.find("<image x=\"0px\" y=\"0px\" width=\"3px\" height=\"2px\""), std::string::npos);
  EXPECT_FALSE(aborting);

  // To a file; an unwritable place is an error.
  const std::string file = testing::TempDir() + "layers_svg_bitmap.svg";
  WriteSVGDocument(file, nullptr, nullptr, &b, zvfPNG, rec);
  std::ifstream in(file, std::ios::binary);
  // The file must match the stream byte for byte, so the writer may put nothing into a document
  // that differs between two calls.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), doc);
  std::remove(file.c_str());
  EXPECT_ANY_THROW(WriteSVGDocument("/nonexistent-dir/x.svg", nullptr, nullptr, &b, zvfPNG, rec));

  TZVBitmap empty;
  TMemoryStream none;
  WriteSVGDocument("", &none, nullptr, &empty, zvfPNG, rec);
  EXPECT_EQ(none.Size(), 0);
  // An empty bitmap is reported through the caller's abort flag, not by an exception, and leaves
  // the stream untouched.
  EXPECT_TRUE(aborting);
}

}  // namespace

}  // namespace zvt_svg_writer_test
