// PostScript writer: the structuring comments, the page count rewritten in place, the page lines of
// every layout and encoding, documents rendered by Ghostscript; metafile content tests.
#include <gtest/gtest.h>
#include <unistd.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "codec_io_support.h"
#include "Classes.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvps.h"
#include "zvtestlocale.h"
#include "zvxBitmaps.h"

namespace zvt_ps_test {

namespace {

// Takes the stream's content from its first byte whatever the current position, and by its size,
// so zero bytes would not cut the text short.
std::string Text(TMemoryStream& S) { return std::string(static_cast<const char*>(S.Memory()), size_t(S.Size())); }

// A CR LF pair is the sole line end here, so a lone CR or LF stays inside its line and shows up in
// the comparisons. "a\r\nb\r\n" gives two lines, with no empty one after the last pair.
std::vector<std::string> Lines(const std::string& Doc) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = Doc.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(Doc.substr(at, end - at));
  // Keeps a last line that has no line end.
  if (at < Doc.size()) out.push_back(Doc.substr(at));
  return out;
}

// Test images, 37 x 23 (rows not a multiple of 8 bits, long enough for line breaks in the data):
// runs and literals in every row.
TRGB RGBPixel(Integer X, Integer Y) {
  // The first 12 pixels of a row share one colour, which makes a run in each channel; the rest
  // change from pixel to pixel, with the Byte casts wrapping modulo 256.
  if (X < 12) return TRGB{Byte(Y * 11), Byte(200 - Y * 3), Byte(40)};
  return TRGB{Byte(X * 37 + Y * 5), Byte(X * Y * 3), Byte(255 - X * 6)};
}
Byte GreyPixel(Integer X, Integer Y) { return Byte((X * 13 + Y * 29) & 0xFF); }
bool WhitePixel(Integer X, Integer Y) { return ((X * 7 + Y * 3 + (X / 5) * Y) % 5) < 2; }
// Flat 8 x 8 blocks, which JPEG keeps close.
TRGB BlockPixel(Integer X, Integer Y) {
  // Numbers the blocks row by row: 37 pixels span 5 blocks and 23 rows span 3, so k runs from 0 to
  // 14. Pixel (9, 8) lies in block 1 + 5 = 6.
  const Integer k = (X / 8) + 5 * (Y / 8);
  // The remainder is taken before the subtraction, so green stays within 0 to 255. Block 6 gives
  // 240, 255 - 138 = 117 and 426 % 256 = 170.
  return TRGB{Byte(k * 40 % 256), Byte(255 - k * 23 % 256), Byte(k * 71 % 256)};
}

// A bilevel row takes 5 bytes, and the last of them holds 5 pixels and 3 padding bits.
constexpr Integer kW = 37, kH = 23;

enum TKind { kRGB, kGrey, kBilevel, kBlocks };

// Draws with the same pixel functions that Expected uses, so a change to a pattern reaches the
// drawn image and the values it is compared with together.
std::unique_ptr<TZVBitmap> MakeImage(TKind Kind) {
  const TZVPixelFormat pf = Kind == kGrey ? zv8g : Kind == kBilevel ? zv1g : zv24RGB;
  auto b = std::make_unique<TZVBitmap>(kW, kH, pf);
  for (Integer y = 0; y < kH; ++y) {
    auto* row = static_cast<Byte*>(b->Scanline(y));
    // Bilevel pixels are set by OR below, leftmost pixel in the highest bit, so the row has to
    // start at zero; this also clears the padding bits.
    if (Kind == kBilevel) std::memset(row, 0, size_t(kW + 7) / 8);
    for (Integer x = 0; x < kW; ++x) {
      if (Kind == kGrey) row[x] = GreyPixel(x, y);
      else if (Kind == kBilevel) row[x / 8] |= WhitePixel(x, y) ? Byte(0x80 >> (x % 8)) : 0;
      else reinterpret_cast<TRGB*>(row)[x] = Kind == kRGB ? RGBPixel(x, y) : BlockPixel(x, y);
    }
  }
  return b;
}

// The colour a renderer should show for a pixel of MakeImage(Kind): grey is spread over three
// equal channels, and a set bilevel bit is white.
TRGB Expected(TKind Kind, Integer X, Integer Y) {
  switch (Kind) {
    case kRGB: return RGBPixel(X, Y);
    case kGrey: {
      const Byte g = GreyPixel(X, Y);
      return TRGB{g, g, g};
    }
    case kBilevel: return WhitePixel(X, Y) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
    default: return BlockPixel(X, Y);
  }
}

// A document of one page per image, at paper size 3 x the image (three device points per pixel).
std::string Document(const std::vector<std::pair<TKind, Byte>>& Pages, const std::string& Title = "t",
                     Byte JpegColourSpace = TIOParams().JPEG_ColorSpace) {
  TMemoryStream s;
  TIOParams p;
  p.JPEG_ColorSpace = JpegColourSpace;
  // 3 x 37 = 111 by 3 x 23 = 69 points. Render gives its device the same size, so image pixels
  // fall on whole 3 x 3 squares.
  p.PS_PaperWidth = 3 * kW;
  p.PS_PaperHeight = 3 * kH;
  p.PS_Title = Title;
  // A high quality keeps the JPEG pages within the tolerances of the Ghostscript tests.
  p.JPEG_Quality = 95;
  TZVProgressRecord pr;
  auto state = BeginPSWrite(&s, &p);
  for (const auto& [kind, compression] : Pages) {
    // The one parameter object serves the whole document; changing its compression between pages
    // lets a single document mix encodings.
    p.PS_Compression = compression;
    WritePSPage(*state, &s, *MakeImage(kind), &p, pr);
  }
  EndPSWrite(state, &s);
  // Ending the document also clears the caller's state pointer.
  EXPECT_EQ(state, nullptr);
  return Text(s);
}

TEST(PsWriter, HeaderPageCountAndTrailerAreExact) {
  const std::string doc = Document({{kRGB, 0}, {kBilevel, 1}, {kRGB, 3}}, "Three pages");
  const std::vector<std::string> l = Lines(doc);
  ASSERT_GE(l.size(), 12u);
  EXPECT_EQ(l[0], "%!PS-Adobe-3.0");
  EXPECT_EQ(l[1], "%%Creator: Radudiz");
  EXPECT_EQ(l[2], "%%Title: Three pages");
  // The date comes from the clock, so its form alone is matched here; exact texts are checked with
  // fixed times through PSCreationDateText.
  EXPECT_TRUE(std::regex_match(l[3], std::regex("%%CreationDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                                "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
      << l[3];
  EXPECT_EQ(l[4], "%%DocumentData: Clean7Bit");
  EXPECT_EQ(l[5], "%%LanguageLevel: 2");
  EXPECT_EQ(l[6], "%%Pages: 3     ");  // rewritten in place: the field keeps six characters
  // The upper corner is the last point inside the paper, 111 - 1 and 69 - 1.
  EXPECT_EQ(l[7], "%%BoundingBox: 0 0 110 68");
  EXPECT_EQ(l[8], "%%EndComments");
  EXPECT_EQ(l[9], "%%Page: 1 1");
  EXPECT_EQ(l[10], "0 69 translate");
  // Together with the translation this maps the unit square onto the page with y turned over:
  // image row 0 lands at y = 69, the top, and the last row ends at 0. That is why the image matrix
  // below has a positive 23.
  EXPECT_EQ(l[11], "111 -69 scale");
  EXPECT_EQ(l[12], "37 23 8");
  EXPECT_EQ(l[13], "[ 37 0 0 23 0 0 ]");
  std::vector<std::string> pages;
  for (const std::string& s : l)
    if (s.rfind("%%Page: ", 0) == 0) pages.push_back(s);
  EXPECT_EQ(pages, (std::vector<std::string>{"%%Page: 1 1", "%%Page: 2 2", "%%Page: 3 3"}));
  // 10 + 11 + 7 = 28 characters, line ends included.
  EXPECT_EQ(doc.substr(doc.size() - 28), "showpage\r\n%%Trailer\r\n%%EOF\r\n");
  // Clean 7-bit: printable ASCII and line ends only.
  for (char c : doc) ASSERT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n') << int(c);
}

// A null state is accepted by EndPSWrite, and no trailer appears without a document begun.
TEST(PsWriter, EndWithoutStateWritesNothing) {
  TMemoryStream s;
  std::unique_ptr<TZVPSWriteState> none;
  EndPSWrite(none, &s);
  EXPECT_EQ(s.Size(), 0);
}

// The lines between the image matrix and the data, and the data's own shape: the declared count of
// group characters, one block per channel and row for colour run-length, one block otherwise.
TEST(PsWriter, EveryLayoutAndEncodingWritesItsDecodeLinesAndCountedData) {
  // The part shared by both fax groups, following the /K value: a negative K means Group 4, a
  // positive one Group 3 with two-dimensional lines. As no end-of-block mark is expected, /Rows
  // tells the decoder where to stop.
  const std::string fax =
      " /BlackIs1 true /Columns 37 /Rows 23 /EndOfLine false /Uncompressed true "
      "/EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter";
  const std::string rl = "{currentfile /ASCII85Decode filter /RunLengthDecode filter ";
  struct TCase {
    const char* Name;
    TKind Kind;
    Byte Compression;
    Integer Bits, Blocks;
    // The lines expected straight after the image matrix. A case may list just the first of them,
    // enough to tell which encoding was chosen when the one asked for does not suit the image.
    std::vector<std::string> Lines;
  } cases[] = {
      {"rgb run-length",
       kRGB,
       0,
       8,
       3 * kH,
       {"/rstr 37 string def", "/gstr 37 string def", "/bstr 37 string def", rl + "rstr readstring pop}",
        rl + "gstr readstring pop}", rl + "bstr readstring pop}", "true 3"}},
      {"rgb asking for fax", kRGB, 1, 8, 3 * kH, {"/rstr 37 string def"}},
      {"grey as rgb", kGrey, 2, 8, 3 * kH, {"/rstr 37 string def"}},
      {"rgb jpeg", kRGB, 3, 8, 1, {"currentfile /ASCII85Decode filter << >> /DCTDecode filter", "false 3"}},
      {"bilevel run-length", kBilevel, 0, 1, 1, {"currentfile /ASCII85Decode filter /RunLengthDecode filter"}},
      {"bilevel group 4", kBilevel, 1, 1, 1, {"currentfile /ASCII85Decode filter << /K -1" + fax}},
      {"bilevel group 3", kBilevel, 2, 1, 1, {"currentfile /ASCII85Decode filter << /K 1" + fax}},
      {"bilevel asking for jpeg", kBilevel, 3, 1, 1, {"currentfile /ASCII85Decode filter /RunLengthDecode filter"}},
  };
  for (const TCase& c : cases) {
    const std::vector<std::string> l = Lines(Document({{c.Kind, c.Compression}}));
    ASSERT_EQ(l[12], "37 23 " + std::to_string(c.Bits)) << c.Name;
    size_t at = 14;
    for (const std::string& want : c.Lines) EXPECT_EQ(l[at++], want) << c.Name;
    // Skips decode lines that the case did not list. If no data comment follows, begin reaches the
    // end and the assertion below stops the test before it indexes past it.
    size_t begin = at;
    while (begin < l.size() && l[begin].rfind("%%BeginData:", 0) != 0) ++begin;
    ASSERT_LT(begin + 1, l.size()) << c.Name;
    // Colour and grey images both go out as three 8-bit channels, hence colorimage for each;
    // bilevel uses the plain image operator.
    EXPECT_EQ(l[begin + 1], c.Bits == 8 ? "colorimage" : "image") << c.Name;
    Int64 digits = 0;
    Integer blocks = 0;
    size_t end = begin + 2;
    // Starts past the operator line, which the declared count leaves out.
    for (; end < l.size() && l[end] != "%%EndData"; ++end) {
      std::string s = l[end];
      EXPECT_LE(s.size(), 80u) << c.Name;
      // "~>" closes an ASCII85 block. It is taken off before counting, so an 80-character line
      // that ends a block adds 78 to the digits, and the number of closings gives the number of
      // blocks.
      if (s.size() >= 2 && s.compare(s.size() - 2, 2, "~>") == 0) {
        s.resize(s.size() - 2);
        ++blocks;
      }
      digits += Int64(s.size());
    }
    ASSERT_LT(end + 1, l.size()) << c.Name;
    EXPECT_EQ(l[begin], "%%BeginData:      " + std::to_string(digits) + " ASCII Bytes") << c.Name;
    EXPECT_EQ(blocks, c.Blocks) << c.Name;
    EXPECT_EQ(l[end + 1], "showpage") << c.Name;
  }
}

// Comment values cannot end their line or carry 8-bit text; dates never follow the locale.
TEST(PsWriter, CommentValuesAreCleanSevenBitAndDatesEnglish) {
  // The tab, CR, LF, control byte, both bytes of the accented letter and DEL are dropped, not
  // replaced. With its line end gone, "%%EOF" stays inside the title, and the creation date is
  // still the next line.
  const std::vector<std::string> l = Lines(Document({{kBilevel, 0}}, "Tab\there\r\n%%EOF\x01 Caf\xC3\xA9 \x7Fok"));
  EXPECT_EQ(l[2], "%%Title: Tabhere%%EOF Caf ok");
  EXPECT_EQ(l[3].rfind("%%CreationDate: ", 0), 0u);

  for (const char* name : {zvtest::kCommaLocale, "C"}) {
    zvtest::TProcessLocale locale(name, LC_ALL);
    // A missing locale fails the test, since without it the English names would prove nothing.
    ASSERT_TRUE(locale.Active()) << locale.Missing();
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so month 11 is December; tm_wday 0 is Sunday.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 6;
    when.tm_wday = 0;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    EXPECT_EQ(PSCreationDateText(when), "Sun Dec 06 03:04:05 2026") << name;
    // Minutes, seconds and year carry over from the first time.
    when.tm_mon = 4;
    when.tm_wday = 4;
    when.tm_mday = 21;
    when.tm_hour = 23;
    EXPECT_EQ(PSCreationDateText(when), "Thu May 21 23:04:05 2026") << name;
  }
}

// A page stopped by the caller leaves the document as it was: no page, count unchanged.
TEST(PsWriter, AStoppedPageLeavesTheDocumentAsItWas) {
  TMemoryStream s;
  TIOParams p;
  p.PS_Compression = 0;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  std::vector<Integer> seen;
  // Stands in for a user who cancels halfway: the flag goes up at the first report of 50 percent
  // or more, when part of the page has been produced.
  pr.fOnProgress = [&](TObject*, Integer Percent) {
    seen.push_back(Percent);
    if (Percent >= 50) abort = true;
  };
  auto state = BeginPSWrite(&s, &p);
  // Taken after BeginPSWrite, so it holds the document header and the page count as they stood
  // before the page.
  const std::string before = Text(s);
  WritePSPage(*state, &s, *MakeImage(kRGB), &p, pr);
  EXPECT_TRUE(abort);
  EXPECT_EQ(Text(s), before);
  EXPECT_FALSE(seen.empty());
  // 12 x 100 / 23 is 52 in whole numbers, while row 11 gives 47. No later report follows the one
  // that raised the flag.
  EXPECT_EQ(seen.back(), 52);  // row 12 of 23
}

using codecio::TShortStream;

TEST(PsWriter, ShortWritesAndEmptyImagesRaise) {
  // The limits move the failure to different points of the output, starting with the very first
  // byte.
  for (const Int64 limit : {0, 100, 400}) {
    TShortStream s(limit);
    TIOParams p;
    TZVProgressRecord pr;
    EXPECT_ANY_THROW(WritePSStream(&s, *MakeImage(kRGB), &p, pr)) << limit;
  }
  TMemoryStream s;
  TIOParams p;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  // A bitmap without pixels raises and sets the abort flag as well, so callers that watch either
  // one learn of it.
  TZVBitmap empty;
  EXPECT_ANY_THROW(WritePSStream(&s, empty, &p, pr));
  EXPECT_TRUE(abort);
}

// ---- Ghostscript ----

bool HasGhostscript() { return std::system("command -v gs >/dev/null 2>&1") == 0; }

// Rows run top down, three bytes per pixel without padding. Empty Px means that no picture was
// read, which Render takes as the end of the pages.
struct TPPM {
  int W = 0, H = 0;
  std::vector<Byte> Px;
};

// A missing file needs no check of its own: its fields come back empty, atoi turns them into 0,
// and the size test returns an empty picture.
TPPM ReadPPM(const std::string& Path) {
  TPPM r;
  std::ifstream f(Path, std::ios::binary);
  // Header fields, with the "#" comment lines Ghostscript writes between them.
  auto field = [&f] {
    std::string t;
    while (f >> t && t[0] == '#') std::getline(f, t);
    return t;
  };
  const std::string magic = field();
  r.W = std::atoi(field().c_str());
  r.H = std::atoi(field().c_str());
  // The maximum value is read past and not used; samples are taken as one byte each.
  field();
  // Extraction stops in front of the single whitespace byte that ends the header. Left unread, it
  // would shift all samples by one byte.
  f.get();
  if (magic != "P6" || r.W <= 0 || r.H <= 0) return TPPM{};
  r.Px.resize(size_t(r.W) * size_t(r.H) * 3);
  f.read(reinterpret_cast<char*>(r.Px.data()), std::streamsize(r.Px.size()));
  return r;
}

// Every page of Doc as Ghostscript draws it at one device pixel per point.
std::vector<TPPM> Render(const std::string& Doc) {
  // The process id keeps test processes that run at the same time from sharing files.
  const std::string base = ::testing::TempDir() + "zvps_" + std::to_string(getpid());
  {
    // The inner scope closes the file, so the whole document is on disk before Ghostscript starts.
    std::ofstream f(base + ".ps", std::ios::binary);
    f << Doc;
  }
  // At 72 dpi a point is one pixel, and the fixed media keeps the pages at 111 x 69 pixels. %d
  // becomes the page number, counted from 1; both output streams go to the log.
  const std::string cmd =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dDEVICEWIDTHPOINTS=" + std::to_string(3 * kW) +
      " -dDEVICEHEIGHTPOINTS=" + std::to_string(3 * kH) + " -dFIXEDMEDIA -sOutputFile=" + base + "-%d.ppm " + base +
      ".ps >" + base + ".log 2>&1";
  const int rc = std::system(cmd.c_str());
  std::vector<TPPM> pages;
  for (int i = 1;; ++i) {
    const std::string page = base + "-" + std::to_string(i) + ".ppm";
    TPPM p = ReadPPM(page);
    if (p.Px.empty()) break;
    pages.push_back(std::move(p));
    // Later calls in this process use the same names, so a page left behind could pass for one of
    // theirs.
    std::remove(page.c_str());
  }
  // The pages drawn before a failure are still returned; the failure is recorded with
  // Ghostscript's own messages.
  if (rc != 0) {
    std::ifstream log(base + ".log");
    std::stringstream text;
    text << log.rdbuf();
    ADD_FAILURE() << "gs failed: " << text.str();
  }
  std::remove((base + ".ps").c_str());
  std::remove((base + ".log").c_str());
  return pages;
}

// The pixels of Page against the image: each image pixel covers 3 x 3 device pixels; the centre
// of each is compared. JPEG's chroma upsampling blends the pixels on either side of a block edge,
// so those are left out for the block image.
Integer BadPixels(const TPPM& Page, TKind Kind, Integer Tolerance) {
  Integer bad = 0;
  // Positions 7 and 8 are the two sides of a block edge, so remainders 7 and 0 are left out, both
  // across and down.
  auto edge = [Kind](Integer V) { return Kind == kBlocks && (V % 8 == 0 || V % 8 == 7); };
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) {
      if (edge(x) || edge(y)) continue;
      // The centre lies one device pixel in from the corner of the square. Image pixel (5, 2) is
      // device pixel (16, 7), at byte (7 x 111 + 16) x 3 = 2379.
      const Byte* q = &Page.Px[(size_t(3 * y + 1) * size_t(Page.W) + size_t(3 * x + 1)) * 3];
      const TRGB e = Expected(Kind, x, y);
      if (std::abs(q[0] - e.r) > Tolerance || std::abs(q[1] - e.g) > Tolerance || std::abs(q[2] - e.b) > Tolerance)
        ++bad;
    }
  return bad;
}

TEST(PsGhostscript, EveryLayoutAndEncodingRendersTheImage) {
  if (!HasGhostscript()) GTEST_SKIP() << "gs (ghostscript) not installed";
  struct TCase {
    const char* Name;
    TKind Kind;
    Byte Compression;
    // Largest difference allowed in a channel. Bilevel must match exactly and run-length may round
    // by 1. The grey pattern jumps wherever it wraps from 255 to 0, which JPEG blurs, so it gets
    // far more room than the flat blocks.
    Integer Tolerance;
  } cases[] = {
      {"rgb run-length", kRGB, 0, 1},      {"grey run-length", kGrey, 0, 1},       {"rgb jpeg", kBlocks, 3, 12},
      {"grey jpeg", kGrey, 3, 40},         {"bilevel run-length", kBilevel, 0, 0}, {"bilevel group 4", kBilevel, 1, 0},
      {"bilevel group 3", kBilevel, 2, 0},
  };
  // One document holds every page: the count and the pages appended in place are rendered too.
  std::vector<std::pair<TKind, Byte>> pages;
  // Pages follow the order of the cases, so one index serves both below.
  for (const TCase& c : cases) pages.push_back({c.Kind, c.Compression});
  const std::vector<TPPM> rendered = Render(Document(pages));
  ASSERT_EQ(rendered.size(), std::size(cases));
  for (size_t i = 0; i < rendered.size(); ++i) {
    ASSERT_EQ(rendered[i].W, 3 * kW) << cases[i].Name;
    ASSERT_EQ(rendered[i].H, 3 * kH) << cases[i].Name;
    EXPECT_EQ(BadPixels(rendered[i], cases[i].Kind, cases[i].Tolerance), 0) << cases[i].Name;
  }
}

// JPEG pages render whatever colour space the JPEG settings ask for: the page's decode lines
// describe the components the JPEG data really has.
TEST(PsGhostscript, JpegPagesRenderInEveryJpegColourSpace) {
  if (!HasGhostscript()) GTEST_SKIP() << "gs (ghostscript) not installed";
  const char* names[] = {"rgb", "grey", "ycbcr", "cmyk", "ycck"};
  for (Byte space = 0; space <= 4; ++space) {
    // A grey JPEG cannot carry colour, so that space is tried with the grey image and its wider
    // tolerance.
    const TKind kind = space == 1 ? kGrey : kBlocks;
    const std::vector<TPPM> rendered = Render(Document({{kind, 3}}, "t", space));
    ASSERT_EQ(rendered.size(), 1u) << names[space];
    EXPECT_EQ(BadPixels(rendered[0], kind, space == 1 ? 40 : 12), 0) << names[space];
  }
}

// ---- metafile content tests ----

std::vector<Byte> EMFHeader(size_t Size) {
  // Little-endian record type 1 at the start and the signature " EMF" at bytes 40 to 43; the other
  // bytes stay zero. A size below 44 leaves the signature out altogether.
  std::vector<Byte> b(Size, 0);
  if (Size >= 4) b[0] = 1;
  if (Size >= 44) b[40] = ' ', b[41] = 'E', b[42] = 'M', b[43] = 'F';
  return b;
}

// The 18-byte header of a memory metafile (type 1, 9 words), optionally behind the 22-byte
// placeable header.
std::vector<Byte> WMFHeader(bool Placeable, Word HeaderWords = 9, size_t Size = 120) {
  std::vector<Byte> b;
  if (Placeable) {
    // The placeable key 0x9AC6CDD7 in little-endian order; the rest of that header, its checksum
    // included, stays zero.
    b = {0xD7, 0xCD, 0xC6, 0x9A};
    b.resize(22, 0);
  }
  const Byte h[18] = {1, 0, Byte(HeaderWords), 0, 0, 3, 100, 0, 0, 0, 5, 0, 20, 0, 0, 0, 0, 0};
  b.insert(b.end(), h, h + 18);
  // Pads or cuts to Size. The two headers take 22 + 18 = 40 bytes, so a size of 39 loses the last
  // byte of the second.
  b.resize(Size, 0);
  return b;
}

TEST(MetafileSniffers, RecogniseHeadersAndRestoreThePosition) {
  struct TCase {
    const char* Name;
    std::vector<Byte> Bytes;
    bool Emf, Wmf;
    // zvfUnknown means that the detector is not asked for this case.
    TZVFileFormat Detected;
  } cases[] = {
      {"emf", EMFHeader(120), true, false, zvfEMF},
      {"emf of 43 bytes", EMFHeader(43), false, false, zvfUnknown},
      {"emf of exactly 44 bytes", EMFHeader(44), true, false, zvfEMF},
      {"placeable wmf", WMFHeader(true), false, true, zvfWMF},
      {"plain wmf", WMFHeader(false), false, true, zvfWMF},
      {"wmf header of 10 words", WMFHeader(false, 10), false, false, zvfUnknown},
      {"placeable wmf cut in its header", WMFHeader(true, 9, 39), false, false, zvfUnknown},
      {"plain wmf of exactly 18 bytes", WMFHeader(false, 9, 18), false, true, zvfWMF},
  };
  for (const TCase& c : cases) {
    TMemoryStream s;
    s.Write("abc", 3);  // the tests start at the position
    s.Write(c.Bytes.data(), Int64(c.Bytes.size()));
    s.SetPosition(3);
    EXPECT_EQ(IsEMFStream(&s), c.Emf) << c.Name;
    // Each test must put the position back, as the next one starts reading from there.
    EXPECT_EQ(s.Position(), 3) << c.Name;
    EXPECT_EQ(IsWMFStream(&s), c.Wmf) << c.Name;
    EXPECT_EQ(s.Position(), 3) << c.Name;
    if (c.Detected != zvfUnknown) { EXPECT_EQ(DetectStreamFormat(&s), c.Detected) << c.Name; }
  }
}

}  // namespace

}  // namespace zvt_ps_test
