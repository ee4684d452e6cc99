// PDF writer: value forms, document structure and offsets, image pages, and peers.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>
#include "codec_io_support.h"
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvexif.h"
#include "zvioparams.h"
#include "zvpdf.h"
#include "zvxBitmaps.h"
#include "pdf_test_support.h"

namespace zvt_pdf_test {

namespace {

// Serialises one object on its own, without the "N 0 obj" wrapper the builder puts round it. The
// string is built from the stream's memory and size, so a zero byte inside the output would still
// be compared.
std::string Written(TZVPDFObject& Obj) {
  TMemoryStream s;
  Obj.WriteTo(&s);
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::string Save(TZVPDFBuilder& B, double Date = 0, const std::string& Title = "") {
  TMemoryStream s;
  B.SaveToStream(&s, Title, "", "", "", "", "", Date);
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

TEST(PdfObjects, WrittenForms) {
  // The short form depends on the value itself, not on its rounded text: 3.0 gives "3", while
  // 3.004 rounds to the same number at two decimals but still prints as "3.00".
  TZVPDFRealObject r1(3.0), r2(3.004), r3(-0.5), r4(2.5), r5(-3.0);
  EXPECT_EQ(Written(r1), "3");
  EXPECT_EQ(Written(r2), "3.00");
  EXPECT_EQ(Written(r3), "-0.50");
  EXPECT_EQ(Written(r4), "2.50");
  EXPECT_EQ(Written(r5), "-3");
  TZVPDFIntegerObject i(-42);
  TZVPDFBooleanObject t(true), f(false);
  TZVPDFRefObject ref(5, 0);
  EXPECT_EQ(Written(i), "-42");
  EXPECT_EQ(Written(t) + Written(f), "truefalse");
  EXPECT_EQ(Written(ref), "5 0 R");
  // The length of 12 counts the bytes after C++ escaping. Brackets, backslash and control
  // characters gain a backslash in the output, but the byte E9 passes through as it is.
  TZVPDFStringObject s(std::string("a(b)\\c\r\n\xE9\t\b\f", 12));
  EXPECT_EQ(Written(s), std::string("(a\\(b\\)\\\\c\\r\\n\xE9\\t\\b\\f)"));
  // '#' and the delimiters are escaped too, so the name reads back as written.
  TZVPDFNameObject n1("Image B"), n2("A#B"), n3("a/b(c)"), n4("\xE9");
  EXPECT_EQ(Written(n1), "/Image#20B");
  EXPECT_EQ(Written(n2), "/A#23B");
  EXPECT_EQ(Written(n3), "/a#2Fb#28c#29");
  EXPECT_EQ(Written(n4), "/#E9");
  TZVPDFArrayObject empty, box;
  for (int v : {0, 0, 595, 842}) box.Add(new TZVPDFIntegerObject(v));
  EXPECT_EQ(Written(empty), "[]");
  EXPECT_EQ(Written(box), "[0 0 595 842 ]");
  TZVPDFDictionaryObject d, e;
  d.Add("Type", new TZVPDFNameObject("Page"));
  d.Add("MediaBox", new TZVPDFArrayObject);
  d.Insert(0, "First", new TZVPDFIntegerObject(1));
  EXPECT_EQ(Written(d), "<< /First 1\n/Type /Page\n/MediaBox []\n>>");
  // The insert at 0 moved the two earlier keys up, so MediaBox sits at index 2, after First and
  // Type. The lookup ignores case, while the written key keeps its own.
  EXPECT_EQ(d.IndexOf("mediabox"), 2);
  EXPECT_EQ(Written(e), "<< >>");
  EXPECT_EQ(PadLeftWith("123", 10, '0'), "0000000123");
  EXPECT_EQ(PadLeftWith("12345678901", 10, '0'), "12345678901");
}

TEST(PdfObjects, StreamsAndTemporaryFiles) {
  TZVPDFStreamObject empty;
  EXPECT_EQ(Written(empty), "<< /Length 0\n>>\nstream\n\nendstream");
  const Byte data[] = {'a', 'b', 'c'};
  TZVPDFStreamObject s(data, 3);
  s.MoveDataToTempFile();
  AppendPDFStreamData(&s, data, 2);  // after the move: not written
  EXPECT_EQ(Written(s), "<< /Length 3\n>>\nstream\nabc\nendstream");
  EXPECT_EQ(Written(s), "<< /Length 3\n>>\nstream\nabc\nendstream");  // the file is read from its start again
}

// Containers delete their members unless Shared is set. The object here is on the stack and sits
// in two containers at once, so a delete by either would corrupt memory; writing it after both are
// gone shows it is still whole.
TEST(PdfObjects, SharedMembersOutliveTheirContainer) {
  TZVPDFIntegerObject kept(7);
  kept.Shared = true;
  {
    TZVPDFArrayObject a;
    a.Add(&kept);
    TZVPDFDictionaryObject d;
    d.Add("K", &kept);
  }
  EXPECT_EQ(Written(kept), "7");
}

// Checks that every xref entry points at its "N 0 obj" line and startxref at "xref".
void ExpectConsistentOffsets(const std::string& Pdf, int Objects) {
  // The word "startxref" also ends in "xref" and a line break, so the search includes the "0 "
  // that opens the table and takes the last hit. An offset after startxref is followed by a line
  // break, not a space, so it cannot match.
  const size_t xref = Pdf.rfind("xref\n0 ");
  ASSERT_NE(xref, std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(Pdf, m, std::regex("startxref\n(\\d+)\n%%EOF\n$")));
  EXPECT_EQ(std::stoul(m[1]), xref);
  // Entry 0 heads the free list and is the anchor for the rest. Entries are 20 bytes long, so
  // object 3 has its entry at first + 60: ten digits of offset, then ten characters of generation,
  // kind and line end.
  const size_t first = Pdf.find("0000000000 65535 f \n", xref);
  ASSERT_NE(first, std::string::npos);
  for (int i = 1; i <= Objects; ++i) {
    const std::string entry = Pdf.substr(first + 20 * size_t(i), 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << i;
    const size_t at = std::stoul(entry.substr(0, 10));
    // The length compared is the digits of the number plus the six characters of " 0 obj": 7 for
    // object 1, 8 for object 12.
    EXPECT_EQ(Pdf.compare(at, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0) << i;
  }
}

TEST(PdfBuilder, OneEmptyPageDocument) {
  TZVPDFBuilder b;
  // The numbers expected below are 1 catalog, 2 resources, 3 information, 4 the content, 5 the
  // page and 6 the page tree. The page names its parent, 6, so that number has to be right for an
  // object of its own elsewhere in the file.
  b.AddPage(595, 842);
  const std::string pdf = Save(b, 0, "T(x)");
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  EXPECT_NE(pdf.find("4 0 obj\n<< /Length 0\n>>\nstream\n\nendstream\nendobj\n"), std::string::npos);
  EXPECT_NE(pdf.find("5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 4 0 R\n"
                     "/Parent 6 0 R\n>>"),
            std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\n<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>"), std::string::npos);
  EXPECT_NE(pdf.find("1 0 obj\n<< /Type /Catalog\n/Pages 6 0 R\n>>"), std::string::npos);
  EXPECT_NE(pdf.find("2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << >>\n/Font << >>\n/ExtGState << >>\n>>"),
            std::string::npos);
  EXPECT_NE(pdf.find("3 0 obj\n<< /Title (T\\(x\\))\n/CreationDate (D:"), std::string::npos);
  EXPECT_NE(pdf.find("xref\n0 7\n"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("trailer\n<< /Size 7\n/Root 1 0 R\n/Info 3 0 R\n"
                                                   "/ID \\[(<[0-9a-f]{32}>) (<[0-9a-f]{32}>)\\]>>\n")));
  EXPECT_EQ(m[1], m[2]);
  ExpectConsistentOffsets(pdf, 6);
  TZVPDFBuilder other;
  other.AddPage(10, 10);
  EXPECT_EQ(Save(other).find(m[1].str()), std::string::npos);  // a fresh identifier per document
}

TEST(PdfBuilder, InfoOnlyHasTheDateWhenStringsAreEmpty) {
  TZVPDFBuilder b;
  TDateTime date = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 1, 31, 15, 45, 2, date));
  b.SetInfo("", "", "", "", "", "", date);
  EXPECT_EQ(Written(b.Info()), "<< /CreationDate (D:20240131154502)\n>>");
}

TEST(PdfBuilder, OpacityStatesAreSharedByIndex) {
  TZVPDFBuilder b;
  // The name carries the opacity times 255, cut to a whole number: 0.5 gives 127.5 and 0.499 gives
  // 127.2, so both are state 127. Fill and stroke have separate states because their dictionary
  // keys differ, /ca for fill and /CA for stroke.
  EXPECT_EQ(b.GetFillAlphaState(1.0), "GSF255");
  EXPECT_EQ(b.GetStrokeAlphaState(1.0), "GSS255");
  EXPECT_EQ(b.GetFillAlphaState(0.5), "GSF127");
  EXPECT_EQ(b.GetFillAlphaState(0.499), "GSF127");  // same index: the first value stays
  EXPECT_EQ(b.GetStrokeAlphaState(-1), "GSS0");
  // The states are searched as one unbroken run in the order they were first asked for, so a
  // second entry for the 0.499 request would break the match.
  const std::string res = Written(b.Resources());
  EXPECT_NE(res.find("/ExtGState << /GSF255 << /ca 1\n>>\n/GSS255 << /CA 1\n>>\n/GSF127 << /ca 0.50\n>>\n"
                     "/GSS0 << /CA -1\n>>\n>>"),
            std::string::npos);
}

std::string Content(TZVPDFBuilder& B, int Page) {
  const auto& d = B.GetPageContent(Page)->Data;
  return std::string(d.begin(), d.end());
}

TEST(PdfBuilder, ImagePagePlacement) {
  TIOParams p;
  TZVProgressRecord pr;
  TZVBitmap img(100, 50, zv24RGB);
  p.PDF_PaperWidth = 0;
  p.PDF_PaperMargin = 10;
  TZVPDFBuilder b;
  b.AddImagePage(img, &p, pr);
  // With paper width 0 the page is the image plus the margin on both sides: 100 + 20 by 50 + 20.
  // The first matrix moves to the page centre (60, 35), the second scales the unit image, and the
  // shift by half a unit centres it there.
  EXPECT_EQ(Content(b, 0), "\nq\n1. 0. 0. 1. 60.00 35.00 cm\n100.00 0. 0. 50.00 0. 0. cm"
                           "\n1. 0. 0. 1. -0.50 -0.50 cm\n/GSF255 gs\n/lm0 Do\nQ");
  const std::string pdf = Save(b);
  EXPECT_NE(pdf.find("/MediaBox [0 0 120 70 ]"), std::string::npos);
  EXPECT_NE(pdf.find("/XObject << /lm0 6 0 R\n>>"), std::string::npos);
  // Uncompressed, the data is 100 x 50 x 3 = 15000 bytes. The image comes after content 4 and page
  // 5, so it is object 6 and the page tree is 7.
  EXPECT_NE(pdf.find("6 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length 15000\n/ColorSpace /DeviceRGB\n"
                     "/BitsPerComponent 8\n/Width 100\n/Height 50\n>>"),
            std::string::npos);
  ExpectConsistentOffsets(pdf, 7);

  TIOParams a4;
  TZVBitmap square(100, 100, zv24RGB);
  TZVPDFBuilder b2;
  b2.AddImagePage(square, &a4, pr);  // filled by width, at the top
  // Scaled to the page width the square is 595 high as well; its centre is then 297.5 across and
  // 842 - 297.5 = 544.5 up, since PDF counts y from the bottom. The compared prefix of 45
  // characters stops before the height.
  EXPECT_EQ(Content(b2, 0).substr(0, 45), "\nq\n1. 0. 0. 1. 297.50 544.50 cm\n595.00 0. 0. ");
  EXPECT_EQ(a4.BitsPerSample, 8);
  EXPECT_EQ(a4.SamplesPerPixel, 3);
}

TEST(PdfBuilder, SoftMaskAndBilevelAndCompressions) {
  TZVProgressRecord pr;
  TZVBitmap rgba(4, 2, zv24RGB);
  rgba.GetAlphaChannel();
  TIOParams p;
  p.PDF_Compression = 2;  // RGB ignores the bilevel compressions
  TZVPDFBuilder b;
  b.AddImagePage(rgba, &p, pr);
  TZVBitmap bw(9, 3, zv1g);
  bw.GetAlphaChannel();  // bilevel images get no soft mask
  TIOParams q;
  q.PDF_Compression = 5;
  b.AddImagePage(bw, &q, pr);
  const std::string pdf = Save(b);
  EXPECT_NE(pdf.find("6 0 obj\n<< /Length 8\n/Type /XObject\n/Subtype /Image\n/ColorSpace /DeviceGray\n"
                     "/BitsPerComponent 8\n/Width 4\n/Height 2\n>>"),
            std::string::npos);
  EXPECT_NE(pdf.find("7 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length 24\n/ColorSpace /DeviceRGB\n"
                     "/BitsPerComponent 8\n/Width 4\n/Height 2\n/SMask 6 0 R\n>>"),
            std::string::npos);
  EXPECT_NE(pdf.find("/Filter /LZWDecode\n/ColorSpace /DeviceGray\n/BitsPerComponent 1\n/Width 9\n/Height 3\n>>"),
            std::string::npos);
  // The first page uses 4 to 7, with the mask just before its image. The second takes 8 and 9 for
  // its content and page, which leaves 10 for the bilevel image; a soft mask for it would have
  // moved it to 11.
  EXPECT_NE(pdf.find("/XObject << /lm1 7 0 R\n/lm2 10 0 R\n>>"), std::string::npos);
  EXPECT_EQ(q.BitsPerSample, 1);
}

TEST(PdfBuilder, ImageCompressionsWriteTheirFiltersAndParameters) {
  // %K stands for the one value that differs between the fax codings: a negative K means Group 4,
  // a positive one mixed Group 3 two-dimensional coding. Columns and rows repeat the 9 x 3 test
  // image.
  const std::string fax = "/Filter /CCITTFaxDecode\n/DecodeParms << /K %K\n/BlackIs1 true\n/Columns 9\n/Rows 3\n"
                          "/EndOfLine false\n/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>\n"
                          "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n";
  const auto faxWith = [&](const char* K) { return std::regex_replace(fax, std::regex("%K"), K); };
  struct TCase {
    TZVPixelFormat Format;
    Byte Compression;
    Byte JpegColorSpace;
    std::string Entries;    // from the Length line's end to BitsPerComponent
    Byte CompressionAfter;  // PDF_Compression once drawn
  } cases[] = {
      {zv1g, 0, 2, "\n/ColorSpace /DeviceGray\n/BitsPerComponent 1\n", 0},
      {zv1g, 1, 2, "\n/Filter [/RunLengthDecode ]\n/ColorSpace /DeviceGray\n", 1},
      {zv1g, 2, 2, "\n" + faxWith("-1"), 2},
      {zv1g, 3, 2, "\n" + faxWith("1"), 3},
      {zv1g, 4, 2, "\n" + faxWith("1"), 3},  // JPEG is no bilevel coding: Group 3 2-D instead
      {zv24RGB, 2, 2, "\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n", 2},
      {zv24RGB, 4, 2, "\n/Filter /DCTDecode\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n", 4},
      {zv24RGB, 4, 1, "\n/Filter /DCTDecode\n/ColorSpace /DeviceGray\n/BitsPerComponent 8\n", 4},
  };
  for (const TCase& c : cases) {
    const std::string what = std::to_string(c.Format) + "/" + std::to_string(c.Compression);
    TZVBitmap img(9, 3, c.Format);
    TIOParams p;
    p.PDF_PaperWidth = 0;
    p.PDF_Compression = c.Compression;
    p.JPEG_ColorSpace = c.JpegColorSpace;
    TZVProgressRecord pr;
    TZVPDFBuilder b;
    b.AddImagePage(img, &p, pr);
    const std::string pdf = Save(b);
    EXPECT_NE(pdf.find(c.Entries), std::string::npos) << what;
    // The parameter is both input and output: the bilevel image asked for JPEG leaves 3 behind,
    // the coding really used, while an RGB image asked for 2 keeps the 2 though it is written
    // plain.
    EXPECT_EQ(p.PDF_Compression, c.CompressionAfter) << what;
    ExpectConsistentOffsets(pdf, 7);
  }
}

using codecio::TShortStream;

TEST(PdfBuilder, ShortWritesRaise) {
  // The pixels alone need 20 x 20 x 3 = 1200 bytes with the default settings, so each limit falls
  // inside the file; 5 already cuts the opening header line.
  for (const Int64 limit : {5, 200, 1000}) {
    TZVBitmap img(20, 20, zv24RGB);
    TIOParams p;
    TZVProgressRecord pr;
    TShortStream s(limit);
    EXPECT_ANY_THROW(WritePDFStream(&s, img, &p, pr)) << limit;
  }
}

// ---- peers ----

TEST(PdfPeers, EveryCompressionPassesQpdfAndRendersTheExpectedPixels) {
  if (!pdftest::HavePeers()) GTEST_SKIP() << "qpdf or pdftoppm (poppler-utils) not installed";
  // An RGB image of four colour blocks and a bilevel checker with a width that is no multiple of
  // 8, each on a page of its own size (72 dpi rendering gives one pixel per point).
  TZVBitmap rgb(16, 8, zv24RGB);
  const TRGB colours[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 120, 200}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) static_cast<TRGB*>(rgb.Scanline(y))[x] = colours[(x / 8) + 2 * (y / 4)];
  TZVBitmap bw(21, 8, zv1g);
  for (int y = 0; y < 8; ++y) {
    std::memset(bw.Scanline(y), 0, 3);
    for (int x = 0; x < 21; ++x)
      if ((y / 4 + x / 8) % 2) static_cast<Byte*>(bw.Scanline(y))[x / 8] |= Byte(0x80 >> (x % 8));
  }
  for (const Byte compression : {0, 1, 2, 3, 4, 5}) {
    for (int kind = 0; kind < 2; ++kind) {
      const TZVBitmap& img = kind == 0 ? rgb : bw;
      TIOParams p;
      p.PDF_PaperWidth = 0;
      p.PDF_Compression = compression;
      TZVProgressRecord pr;
      TMemoryStream s;
      WritePDFStream(&s, img, &p, pr);
      const std::string what = "kind " + std::to_string(kind) + " compression " + std::to_string(compression);
      const pdftest::TPage page =
          pdftest::CheckAndRenderBytes(std::string(static_cast<const char*>(s.Memory()), size_t(s.Size())), what);
      // A rendering that failed leaves a page of size 0, and Near does no bounds check, so the
      // sizes must hold before any pixel is looked up.
      ASSERT_EQ(page.W, img.GetWidth()) << what;
      ASSERT_EQ(page.H, 8) << what;
      // JPEG is lossy and subsamples colour: its block edges are left out too.
      const bool jpeg = kind == 0 && compression == 4;
      const int tolerance = jpeg ? 56 : 8;
      int bad = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < page.W; ++x) {
          if (x % 8 == 7 || x % 8 == 0 || y == 3 || y == 4) continue;  // the renderer smooths block edges
          if (jpeg && (x % 8 == 6 || x % 8 == 1 || y % 4 == 0 || y % 4 == 3)) continue;
          const TRGB e = kind == 0 ? colours[(x / 8) + 2 * (y / 4)]
                                   : (((y / 4 + x / 8) % 2) ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
          if (!page.Near(x, y, e.r, e.g, e.b, tolerance)) ++bad;
        }
      EXPECT_EQ(bad, 0) << what;
    }
  }
}

// A JPEG image page renders whatever colour space the JPEG settings ask for: the page declares
// the components the data really has (CMYK and YCCK settings are written as YCbCr colour).
TEST(PdfPeers, JpegImagesRenderInEveryJpegColourSpace) {
  if (!pdftest::HavePeers()) GTEST_SKIP() << "qpdf or pdftoppm (poppler-utils) not installed";
  TZVBitmap rgb(32, 16, zv24RGB);
  const TRGB colour{60, 140, 220};  // b, g, r
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) static_cast<TRGB*>(rgb.Scanline(y))[x] = colour;
  const char* names[] = {"rgb", "grey", "ycbcr", "cmyk", "ycck"};
  for (Byte space = 0; space <= 4; ++space) {
    TIOParams p;
    p.PDF_PaperWidth = 0;
    p.PDF_Compression = 4;
    p.JPEG_ColorSpace = space;
    p.JPEG_Quality = 95;
    TZVProgressRecord pr;
    TMemoryStream s;
    WritePDFStream(&s, rgb, &p, pr);
    // The writer may fall back to YCbCr, but the requested setting must come back unchanged,
    // unlike PDF_Compression for a bilevel image asked for JPEG.
    EXPECT_EQ(p.JPEG_ColorSpace, space) << names[space];
    const pdftest::TPage page =
        pdftest::CheckAndRenderBytes(std::string(static_cast<const char*>(s.Memory()), size_t(s.Size())), names[space]);
    ASSERT_EQ(page.W, 32) << names[space];
    // Grey: the colour's luminance.
    const int grey = (299 * colour.r + 587 * colour.g + 114 * colour.b + 500) / 1000;
    // The weights sum to 1000 and the 500 rounds: 299 x 220 + 587 x 140 + 114 x 60 = 154800, which
    // gives grey 155.
    if (space == 1)
      EXPECT_TRUE(page.Near(16, 8, Byte(grey), Byte(grey), Byte(grey), 6)) << names[space];
    else
      EXPECT_TRUE(page.Near(16, 8, colour.r, colour.g, colour.b, 6)) << names[space];
  }
}

}  // namespace

}  // namespace zvt_pdf_test
