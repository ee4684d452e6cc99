/*
 * Checks small helpers for bytes, numbers, text, paths, files, streams, memory, fonts and combo
 * boxes by comparing their results with values worked out by hand. The tests share no data, so
 * they can run in any order. Many of them walk a local table of cases and print the failing input
 * with the assertion. The two tests that depend on separators hold a TNumericLocale for their
 * whole body, and stream results are turned into strings by Text before they are compared. The
 * file test writes a real file in the temporary directory and removes it again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Graphics.h"
#include "Lists.h"
#include "StdCtrls.h"
#include "hyzvutils.h"
#include "zvwindowhelpers.h"
#include "zvzlib.h"

namespace zvt_utils_texthelpers_test {

namespace {

// Copies by pointer and length, so zero bytes inside the data survive and the stream's current
// position does not matter.
std::string Text(TMemoryStream& m) { return std::string(static_cast<char*>(m.Memory()), static_cast<size_t>(m.Size())); }

// Pins the numeric locale for one test: these texts follow the locale's separators by design.
class TNumericLocale {
 public:
  // The name is copied into FOld before the second setlocale call, because the pointer returned by
  // the query may be overwritten by that call. The locale belongs to the whole process, so two of
  // these objects must be nested, not interleaved.
  explicit TNumericLocale(const char* Name) : FOld(std::setlocale(LC_NUMERIC, nullptr)) { std::setlocale(LC_NUMERIC, Name); }
  ~TNumericLocale() { std::setlocale(LC_NUMERIC, FOld.c_str()); }

 private:
  std::string FOld;
};

}  // namespace

TEST(UtilsBytes, SwapsAndPowers) {
  EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
  EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
  EXPECT_EQ(SwapBytes64(0x0102030405060708ull), 0x0807060504030201ull);
  // Two elements, with the last one checked, show that the array form goes on past the first.
  Word w[2] = {0x0102, 0xA0B0};
  SwapBytes16Array(w, 2);
  EXPECT_EQ(w[1], 0xB0A0);
  Cardinal c[1] = {0x01020304};
  SwapBytes32Array(c, 1);
  EXPECT_EQ(c[0], 0x04030201u);
  // The exponent is the product of both arguments: 8 * 3 = 24, and 2^24 = 16777216.
  EXPECT_EQ(PowerOfTwoPerSample(8, 3), 16777216.0);
  EXPECT_EQ(PowerOfTwoPerSample(1, 1), 2.0);
  // 2^64 no longer fits a 64-bit integer, so the result has to be a floating-point value; powers
  // of two are exact there and may be compared with EXPECT_EQ.
  EXPECT_EQ(PowerOfTwoPerSample(16, 4), std::ldexp(1.0, 64));
  EXPECT_EQ(RaiseToPower(3, 0), 1);
  EXPECT_EQ(RaiseToPower(3, 1), 3);
  EXPECT_EQ(RaiseToPower(3, 5), 243);
  EXPECT_EQ(RaiseToPower(2, -2), 0.25);
  EXPECT_NEAR(RaiseToPower(4, 0.5), 2, 1e-12);
  // The first argument is the high half: 1 * 4294967296 + 2 = 4294967298.
  EXPECT_EQ(MakeInt64FromParts(1, 2), (Int64(1) << 32) + 2);
}

TEST(UtilsBase64, GroupsAndLines) {
  // Room for exactly one group and no terminating zero, which is why the strings below are built
  // with an explicit length of 4.
  char g[4];
  EncodeBase64Group(reinterpret_cast<const Byte*>("Man"), g, 3);
  EXPECT_EQ(std::string(g, 4), "TWFu");
  EncodeBase64Group(reinterpret_cast<const Byte*>("Ma"), g, 2);
  EXPECT_EQ(std::string(g, 4), "TWE=");
  EncodeBase64Group(reinterpret_cast<const Byte*>("M"), g, 1);
  EXPECT_EQ(std::string(g, 4), "TQ==");

  // 57 bytes are 19 groups of three and give 19 * 4 = 76 characters, one full line. 58 bytes spill
  // one padded group onto a second line, and 114 bytes must end after two full lines without an
  // empty third.
  struct Case {
    size_t bytes;
    std::vector<size_t> lines;  // lengths of the lines written
  } cases[] = {{0, {}}, {1, {4}}, {57, {76}}, {58, {76, 4}}, {114, {76, 76}}, {5000, {}}};
  for (const auto& c : cases) {
    TMemoryStream src, dst;
    std::string data(c.bytes, '\0');
    for (size_t i = 0; i < c.bytes; ++i) data[i] = static_cast<char>(i * 7);
    src.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
    src.SetPosition(0);
    WriteStreamAsBase64(&src, &dst, 76);
    const std::string out = Text(dst);
    std::vector<size_t> lines;
    std::string joined;
    for (size_t p = 0; p < out.size();) {
      size_t e = out.find("\r\n", p);
      // This has to stop the test: with npos, e + 2 would wrap round to 1 and the loop would start
      // over.
      ASSERT_NE(e, std::string::npos) << "every line ends with CR LF";
      lines.push_back(e - p);
      joined += out.substr(p, e - p);
      p = e + 2;
    }
    // An empty list skips the exact comparison. For 5000 bytes only the total and the full lines
    // are checked; for 0 bytes the total of 0 characters does the work.
    if (!c.lines.empty()) {
      EXPECT_EQ(lines, c.lines) << c.bytes;
    }
    // Rounds up to whole groups: 58 bytes give 60 / 3 * 4 = 80 characters, which is 76 + 4.
    EXPECT_EQ(joined.size(), (c.bytes + 2) / 3 * 4) << c.bytes;
    // All lines but the last must be full. Writing i + 1 on the left keeps the bound from wrapping
    // when there are no lines.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], 76u);
  }
}

TEST(UtilsNumberText, ByteSizesAndDecimals) {
  TNumericLocale english("C");
  // The unit changes at 1024 bytes, at 10 MB (10 * 1048576 = 10485760) and at 1 GB. One byte below
  // 10 MB the kilobytes are cut to 10,239, whereas one byte below 1 GB the megabytes are rounded
  // up to 1024 and carry no separator.
  struct Case {
    Int64 size;
    const char* text;
  } sizes[] = {{1023, "1,023 bytes"},       {1024, "1 KB"},          {10485759, "10,239 KB"},
               {10485760, "10 MB"},         {1610612736, "1.5 GB"}, {0, "0 bytes"},
               {0x40000000 - 1, "1024 MB"}, {15728640, "15 MB"}};
  for (auto c : sizes) EXPECT_EQ(FormatByteSize(c.size), c.text) << c.size;
  EXPECT_EQ(FormatBytesOrKB(5000, 10000), "5,000 bytes");
  // The second argument is the number of leading digits kept: 123456 with 2 becomes 12 followed by
  // four zeros. 0 turns rounding off, and a number with fewer digits than asked for stays as it
  // is.
  EXPECT_EQ(FormatGroupedInteger(123456, 2), "120,000");
  EXPECT_EQ(FormatGroupedInteger(125000, 2), "120,000");  // tie to even
  // 13.5 lies between 13 and 14 and goes to the even 14, while 12.5 above goes down to 12.
  EXPECT_EQ(FormatGroupedInteger(135000, 2), "140,000");
  EXPECT_EQ(FormatGroupedInteger(-1234567, 0), "-1,234,567");
  EXPECT_EQ(FormatGroupedInteger(12, 5), "12");
  EXPECT_EQ(FormatFixedDecimals(2, true, 3.10), "3.1");
  EXPECT_EQ(FormatFixedDecimals(2, true, 3.0), "3");
  EXPECT_EQ(FormatFixedDecimals(2, false, 3.0), "3.00");
  EXPECT_EQ(FormatFixedDecimals(0, true, 300), "300");  // no "." : zeros of the integer stay
  EXPECT_EQ(FormatWithDotDecimal("%.2f|%d|%s", 1.5, 7, "x"), "1.50|7|x");
  std::string s;
  FormatWithDotDecimalTo(s, "%g", 0.25);
  EXPECT_EQ(s, "0.25");
}

TEST(UtilsNumberText, MeasureKeepsSignificantDecimals) {
  TNumericLocale english("C");
  // A value of zero has no significant digit to reach, so its decimals are not extended and it
  // prints as 0.00. With no decimals, 7.9 is cut to 7.
  struct Case {
    Integer decimals;
    bool trim;
    double value;
    const char* text;
  } cases[] = {
      {2, false, 1234.5678, "1,234.56"},  // cut, not rounded
      {2, true, 12.5, "12.5"},
      {2, true, 12.0, "12"},
      {2, false, 0.00123456, "0.0012"},  // two zeros after the point add two decimals
      {2, true, 0, "0"},
      {2, false, 0, "0.00"},
      {0, false, 7.9, "7"},
  };
  for (auto c : cases) EXPECT_EQ(FormatMeasure(c.decimals, c.trim, c.value), c.text) << c.value;
}

TEST(UtilsNumberText, DoubleToRational) {
  // A denominator of 0 marks a case without a fixed answer, where only closeness is checked.
  // Values out of reach are clamped to 999999999: in the denominator for 1e-20, in the numerator,
  // with its sign kept, for -1e20 and 5e9.
  struct Case {
    double value, tolerance;
    Integer num, den;
  } cases[] = {
      {0.5, 1e-6, 1, 2},          {0.333333333, 1e-6, 1, 3}, {-2.0, 1e-6, -2, 1},
      {0, 1e-6, 0, 1},            {1e-20, 1e-6, 1, 999999999}, {-1e20, 1e-6, -999999999, 1},
      {3.14159265, 1e-7, 0, 0},   {5e9, 1e-6, 999999999, 1},
  };
  for (auto c : cases) {
    Integer n = 0, d = 0;
    DoubleToRational(n, d, c.value, c.tolerance);
    if (c.den == 0) {
      // The cast forces a floating-point division; two integers would divide to a whole number.
      EXPECT_NEAR(double(n) / d, c.value, c.tolerance) << c.value;
      EXPECT_GT(d, 1);
    } else {
      EXPECT_EQ(n, c.num) << c.value;
      EXPECT_EQ(d, c.den) << c.value;
    }
  }
}

TEST(UtilsText, WrappersOfStringFunctions) {
  EXPECT_EQ(IntToText(-42), "-42");
  EXPECT_EQ(IntToHexText(255, 4), "00FF");
  EXPECT_EQ(StrToIntWithDefault("12", 0), 12);
  EXPECT_EQ(StrToIntWithDefault("x", 5), 5);
  EXPECT_EQ(UpperCaseText("abC"), "ABC");
  EXPECT_EQ(LowerCaseText("AbC"), "abc");
  EXPECT_EQ(TrimText("\t x \r\n"), "x");
  // Positions count from 1, so 2 starts at "b". A count past the end is clipped, and a start past
  // the end gives an empty string.
  EXPECT_EQ(CopyText("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyText("abcdef", 5, 10), "ef");
  EXPECT_EQ(CopyText("abc", 9, 1), "");
  // The text looked for comes first. The result also counts from 1, which leaves 0 free to mean
  // not found.
  EXPECT_EQ(FindInText("cd", "abcdef"), 3);
  EXPECT_EQ(FindInText("z", "abc"), 0);
  EXPECT_EQ(JoinWithSeparator("a", "b", ", "), "a, b");
  // An empty left part drops the separator too, so a list can be built up from an empty string.
  EXPECT_EQ(JoinWithSeparator("", "b", ", "), "b");
  std::string s;
  SetStringFromBuffer(s, "hello", 3);
  EXPECT_EQ(s, "hel");
  // The temporary owner lives until the end of the full statement, so the pointer from get() is
  // still valid during the comparison.
  EXPECT_STREQ(NewAnsiCopy("abc").get(), "abc");
  EXPECT_EQ(NewAnsiCopy(nullptr), nullptr);
  EXPECT_EQ(std::u16string(NewWideCopy(u"wx").get()), u"wx");
}

TEST(UtilsPaths, ExtensionsAndNames) {
  EXPECT_EQ(GetLowerFileExt("/a/B.JPG", true), ".jpg");
  EXPECT_EQ(GetLowerFileExt("/a/B.JPG", false), "jpg");
  // The dot belongs to the directory, so the name has no extension.
  EXPECT_EQ(GetLowerFileExt("/a.dir/noext", true), "");
  EXPECT_EQ(GetLowerFileExtCopy("x.tar.GZ", true), ".gz");
  EXPECT_EQ(GetLowerFileExtW(u"/p/Q.PnG", false), u"png");

  // The extension may come with or without its dot and in either case, but it must equal a whole
  // entry: "jp", "pg" and "jpeg" all fail against "*.jpg". "*.*" accepts even an empty extension,
  // and a trailing semicolon does no harm.
  struct Case {
    const char* ext;
    const char* list;
    bool in;
  } cases[] = {
      {"JPG", "*.jpg;*.png", true}, {"jp", "*.jpg", false},     {"png", "*.jpg;*.png", true},
      {".png", "*.JPG;*.PNG;", true}, {"xyz", "*.*", true},     {"", "*.*;", true},
      {"", "*.jpg", false},           {"pg", "*.jpg", false},    {"jpeg", "*.jpg", false},
  };
  for (auto c : cases) EXPECT_EQ(ExtensionInList(c.ext, c.list), c.in) << c.ext << " in " << c.list;
  EXPECT_TRUE(FileMatchesExtensionList("/x/photo.Jpeg", "*.jpg;*.jpeg"));
  EXPECT_FALSE(FileMatchesExtensionList("/x/photo", "*.jpg;*.jpeg"));

  EXPECT_EQ(ExtractPathW(u"/home/u/pic.png"), u"/home/u/");
  EXPECT_EQ(ExtractFileNameW(u"/home/u/pic.png"), u"pic.png");
  EXPECT_EQ(ExtractFileNameW(u"pic.png"), u"pic.png");
  // Only the last dot of the name cuts, and the dot in the directory is ignored. In the next check
  // a dot that opens the name does not start an extension.
  EXPECT_EQ(ExtractFileNameWithoutExt("/home/u.v/pic.min.png"), "pic.min");
  EXPECT_EQ(ExtractFileNameWithoutExt("/home/u/.hidden"), ".hidden");

  // The kinds are 1 for http, 2 for https, 3 for ftp and 0 for the rest, whatever the case of the
  // letters.
  EXPECT_EQ(GetURLKindAnsi("HTTP://x"), 1);
  EXPECT_EQ(GetURLKindAnsi("https://x"), 2);
  EXPECT_EQ(GetURLKind(u"Ftp://x"), 3);
  EXPECT_EQ(GetURLKind(u"file:///x"), 0);
  EXPECT_EQ(GetURLKindAnsi("http:/"), 0);
}

TEST(UtilsFiles, ExistenceSizeAndTimes) {
  const std::string name = testing::TempDir() + "utils_files_test.bin";
  {
    // The enclosing block closes the file, so all 1234 bytes are written out before the size is
    // read.
    std::ofstream f(name, std::ios::binary);
    f << std::string(1234, 'x');
  }
  EXPECT_TRUE(FileExistsAnsi(name));
  // Widening char by char is right only for ASCII names.
  EXPECT_TRUE(FileExistsW(std::u16string(name.begin(), name.end())));
  EXPECT_FALSE(FileExistsAnsi(testing::TempDir()));  // a directory
  EXPECT_FALSE(FileExistsAnsi(name + ".missing"));
  EXPECT_EQ(FileSizeByPath(name), 1234);
  EXPECT_EQ(FileSizeByPath(name + ".missing"), 0);

  Int64 size = 0;
  TDateTime created = 0, modified = 0;
  ASSERT_TRUE(GetFileInfo(name, size, created, modified));
  EXPECT_EQ(size, 1234);
  // Now, as a date-time in the local zone.
  const time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  // Date-times count days, and 25569 is the day number of 1970-01-01. The seconds are moved by the
  // zone's offset first and then divided by 86400 seconds per day.
  const double nowDT = 25569.0 + double(now + lt.tm_gmtoff) / 86400.0;
  // 60 / 86400 of a day is a tolerance of one minute.
  EXPECT_NEAR(modified, nowDT, 60.0 / 86400);
  EXPECT_NEAR(created, nowDT, 60.0 / 86400);
  EXPECT_FALSE(GetFileInfo(name + ".missing", size, created, modified));
  unlink(name.c_str());

  // A zero file time maps to a zero date-time, not to the day in 1601 from which file times count.
  EXPECT_EQ(FileTimeToLocalDateTime(0), 0);
  EXPECT_EQ(GetFileVersionText(u"/bin/sh"), "");
}

TEST(UtilsFiles, FileTimeConversionIsUtcToLocal) {
  // 2000-01-01 00:00:00 UTC as a file time.
  const Int64 ft = (Int64(946684800) * 10000000) + 116444736000000000LL;
  // The same instant in Unix seconds. The zone offset is looked up for this moment, not for today,
  // since it may differ between the two.
  const time_t t = 946684800;
  struct tm lt;
  localtime_r(&t, &lt);
  // 946684800 / 86400 = 10957 days, and 25569 + 10957 = 36526.
  EXPECT_NEAR(FileTimeToLocalDateTime(ft), 36526.0 + lt.tm_gmtoff / 86400.0, 1e-9);
}

TEST(UtilsCopyStream, ClipsToWhatIsLeft) {
  TMemoryStream src, dst;
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  src.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
  // Leaves 300000 - 299990 = 10 bytes, fewer than the 100 asked for.
  src.SetPosition(299990);
  EXPECT_EQ(CopyStream(&dst, &src, 100), 10);
  EXPECT_EQ(Text(dst), data.substr(299990));
  dst.Clear();
  // A position other than 0 shows that a count of 0 rewinds the source first.
  src.SetPosition(17);
  EXPECT_EQ(CopyStream(&dst, &src, 0), 300000);  // 0: everything from the start, in pieces
  EXPECT_EQ(Text(dst), data);
  EXPECT_EQ(CopyStream(&dst, &src, -5), 0);

  // A decompression stream is copied by count, not clipped by a size it cannot know cheaply.
  TMemoryStream packed;
  {
    TZCompressionStream z(&packed);
    z.WriteBuffer(data.data(), 1000);
  }
  packed.SetPosition(0);
  TZDecompressionStream d(&packed);
  TMemoryStream out;
  EXPECT_EQ(CopyStream(&out, &d, 1000), 1000);
  EXPECT_EQ(Text(out), data.substr(0, 1000));
  // All 1000 bytes are used up, so one more raises an error instead of returning a short count.
  EXPECT_THROW(CopyStream(&out, &d, 1), EReadError);
}

TEST(UtilsByteArray, GrowsInBlocksAndReadsStreams) {
  TZVByteArray a(16);
  EXPECT_EQ(a.Capacity(), 16);
  for (int i = 0; i < 17; ++i) a.AddByte(static_cast<Byte>(i));
  EXPECT_EQ(a.Size(), 17);
  // Growth reserves the new size plus one block: 17 + 16 = 33, and 40 + 16 = 56 below.
  EXPECT_EQ(a.Capacity(), 33);  // 17 + block
  EXPECT_EQ(a.Data()[16], 16);
  a.SetSize(40);
  EXPECT_EQ(a.Capacity(), 56);
  a.SetSize(45);
  EXPECT_EQ(a.Capacity(), 56);  // not below capacity - block (40) yet
  // 10 is below 56 - 16 = 40, so the buffer now shrinks to 10 + 16 = 26. The gap between the two
  // limits saves reallocations when the size moves up and down a little.
  a.SetSize(10);
  EXPECT_EQ(a.Capacity(), 26);
  EXPECT_EQ(a.Data()[9], 9);
  // The refused call leaves the array as it was: the append below still starts at size 10.
  EXPECT_THROW(a.SetSize(-1), ERangeError);

  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  m.SetPosition(0);
  EXPECT_EQ(a.AppendFromStream(&m, 4), 4);
  EXPECT_EQ(a.Size(), 14);
  EXPECT_EQ(a.Data()[13], 'd');
  // A count far beyond the stream only takes what is there.
  EXPECT_EQ(a.AppendFromStream(&m, 0x7FFFFFF0), 2);
  EXPECT_EQ(a.Size(), 16);
}

TEST(UtilsMemory, ZeroedAndTryGet) {
  void* p = GlobalAllocZeroed(64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<Byte*>(p)[63], 0);
  GlobalFreeAndNil(p);
  EXPECT_EQ(p, nullptr);
  void* q = nullptr;
  TryGetMem(q, 32);
  EXPECT_NE(q, nullptr);
  // std::free suits only memory from the malloc family, which ties TryGetMem to that allocator.
  std::free(q);
}

TEST(UtilsSwaps, PairsAndListItems) {
  Integer a = 1, b = 2;
  SwapInteger(a, b);
  EXPECT_EQ(a, 2);
  std::string s = "x", t = "y";
  SwapAnsiString(s, t);
  EXPECT_EQ(s, "y");
  TRGB r1{1, 2, 3}, r2{4, 5, 6};
  SwapRGB(r1, r2);
  // The braces fill members in declaration order, so 4 landing in b shows that b comes first in
  // TRGB.
  EXPECT_EQ(r1.b, 4);
  TGUID g1{1}, g2{2};
  SwapGUID(g1, g2);
  EXPECT_EQ(g1.D1, 2u);

  TList src, dst;
  int x = 0, y = 0;
  src.Add(&x);
  src.Add(&y);
  // The target starts longer than the source, so the final count of 2 proves that items are
  // replaced and not appended.
  dst.Add(&y);
  dst.Add(&y);
  dst.Add(&y);
  CopyListItems(&src, &dst);
  ASSERT_EQ(dst.Count(), 2);
  EXPECT_EQ(dst.Items(0), &x);
}

TEST(UtilsTextExtent, EllipsizeCutsEndOrStart) {
  TBitmap b(10, 10, pf24bit);
  TCanvas* c = b.Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-12);
  const std::u16string text = u"The quick brown fox jumps";
  const Integer full = TextWidthW(c, text);
  EXPECT_GT(full, 50);
  EXPECT_GT(TextHeightW(c, text), 8);
  std::u16string r;
  // The second argument picks the side: 0 cuts the end, 1 cuts the start.
  EllipsizeTextW(text, 0, c, full, r);
  EXPECT_EQ(r, text);  // fits: unchanged
  EllipsizeTextW(text, 0, c, full / 2, r);
  EXPECT_LE(TextWidthW(c, r), full / 2);
  EXPECT_EQ(r.substr(r.size() - 3), u"...");
  // Searching backwards from position 0 can match only there, so a result of 0 means that the text
  // starts with this part.
  EXPECT_EQ(text.rfind(r.substr(0, r.size() - 3), 0), 0u);  // a prefix of the text
  EXPECT_NE(r[r.size() - 4], u' ');                          // trimmed before the dots
  EllipsizeTextW(text, 1, c, full / 2, r);
  EXPECT_LE(TextWidthW(c, r), full / 2);
  EXPECT_EQ(r.substr(0, 3), u"...");
  EXPECT_EQ(text.substr(text.size() - (r.size() - 3)), r.substr(3));  // a suffix
  // Even the dots are wider than one pixel. The call must still return, and with something in r.
  EllipsizeTextW(text, 0, c, 1, r);  // nothing fits: stops when nothing is left to cut
  EXPECT_FALSE(r.empty());
}

TEST(UtilsSwaps, FontProperties) {
  TFont a, b;
  a.SetName("Arial");
  a.SetHeight(-10);
  a.SetColor(clRed);
  a.SetStyle(TFontStyles{fsBold});
  a.SetCharset(0);
  a.SetOrientation(100);
  b.SetName("Courier New");
  b.SetHeight(-20);
  b.SetColor(clBlue);
  b.SetCharset(204);
  SwapFontProperties(a, b);
  EXPECT_EQ(a.Name(), "Courier New");
  EXPECT_EQ(a.Height(), -20);
  EXPECT_EQ(a.Color(), clBlue);
  EXPECT_EQ(a.Charset(), 204);
  // No style was set on b, so its empty set must have replaced the bold of a.
  EXPECT_TRUE(a.Style().Empty());
  EXPECT_EQ(b.Name(), "Arial");
  EXPECT_EQ(b.Style(), TFontStyles{fsBold});
  EXPECT_EQ(a.Orientation(), 100);  // not exchanged
}

TEST(UtilsComboItemHeight, RaisesOnlyFixedOwnerDrawnBoxesToTheFontHeightPlusBorders) {
  TFont f;
  f.SetHeight(-24);
  TCanvas c;
  c.Font()->Assign(f);
  const Integer fit = c.GetTextMetrics().tmHeight + 2;  // text height and a one-pixel border each side
  struct Case {
    const char* Name;
    TComboBoxStyle Style;
    Integer Before, After;
  } cases[] = {
      {.Name = "fixed, too low", .Style = csOwnerDrawFixed, .Before = 5, .After = fit},
      {.Name = "fixed, exactly right", .Style = csOwnerDrawFixed, .Before = fit, .After = fit},
      {.Name = "fixed, higher already", .Style = csOwnerDrawFixed, .Before = fit + 40, .After = fit + 40},
      {.Name = "variable heights are the owner's", .Style = csOwnerDrawVariable, .Before = 5, .After = 5},
  };
  for (const Case& k : cases) {
    TComboBox box(nullptr);
    box.SetStyle(k.Style);
    box.Font()->Assign(f);
    // Set after the style and the font, so that this is the height the call finds.
    box.SetItemHeight(k.Before);
    FitOwnerDrawComboItemHeight(&box);
    EXPECT_EQ(box.ItemHeight(), k.After) << k.Name;
  }
  // A plain style keeps measuring its font; the call leaves it alone.
  TComboBox plain(nullptr);
  plain.SetStyle(csDropDownList);
  Integer h = plain.Height();
  FitOwnerDrawComboItemHeight(&plain);
  EXPECT_EQ(plain.Height(), h);
  // A null box must be accepted; the check is simply that the call returns.
  FitOwnerDrawComboItemHeight(nullptr);
}

}  // namespace zvt_utils_texthelpers_test
