/*
 * Tests for the binary records that strings, string lists and fonts are stored in. Most of them
 * write a value to a memory stream, compare the bytes with a literal layout, rewind and read the
 * value back, so a change that breaks stored data shows up even when writer and reader still agree
 * with each other. Damaged input has to raise the record error. The same calls are also run
 * through compression streams and with the platform font class.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "Canvas.h"
#include "Lists.h"
#include "zvstreamrec.h"
#include "zvzlib.h"

namespace zvt_utils_streamrec_test {

namespace {

// Copies the whole stream from its memory, whatever the current position, so it can be called
// straight after a write.
std::vector<Byte> Bytes(TMemoryStream& m) {
  auto* p = static_cast<Byte*>(m.Memory());
  return std::vector<Byte>(p, p + m.Size());
}

// Replaces the content and rewinds; without the rewind a reader would start at the end and fail
// for the wrong reason.
void Load(TMemoryStream& m, const std::vector<Byte>& b) {
  m.Clear();
  m.WriteBuffer(b.data(), static_cast<Int64>(b.size()));
  m.SetPosition(0);
}

}  // namespace

TEST(UtilsStreamRecord, StringLayoutsByteForByte) {
  struct Case {
    const char* name;
    std::vector<Byte> bytes;
    bool wide;
    std::string text;
  } cases[] = {
      {.name = "empty 8-bit", .bytes = {0, 0, 0, 0}, .wide = false, .text = ""},
      {.name = "abc 8-bit", .bytes = {3, 0, 0, 0, 'a', 'b', 'c'}, .wide = false, .text = "abc"},
      {.name = "empty wide", .bytes = {0, 0, 0, 0}, .wide = true, .text = ""},
      {.name = "abc wide", .bytes = {3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}, .wide = true, .text = "abc"},
      // U+00E9 and U+20AC: UTF-8 in, UTF-16LE code units out.
      {.name = "non-ASCII wide", .bytes = {2, 0, 0, 0, 0xE9, 0x00, 0xAC, 0x20}, .wide = true, .text = "\xC3\xA9\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    TMemoryStream m;
    if (c.wide) {
      std::u16string w;
      // Skips the four length bytes and joins each pair low byte first: 0xAC and 0x20 give 0x20AC.
      for (size_t i = 4; i < c.bytes.size(); i += 2) w += static_cast<char16_t>(c.bytes[i] | c.bytes[i + 1] << 8);
      StreamWriteWideString(&m, w);
      EXPECT_EQ(Bytes(m), c.bytes) << c.name;
      m.SetPosition(0);
      // The old text shows that reading replaces the target, which matters most for the empty
      // record, where no characters follow the length.
      std::u16string back = u"junk";
      StreamReadWideString(&m, back);
      EXPECT_EQ(back, w) << c.name;
      m.SetPosition(0);
      std::string ansi = "junk";
      StreamReadWideStringAsAnsi(&m, ansi);
      EXPECT_EQ(ansi, c.text) << c.name;
    } else {
      StreamWriteAnsiString(&m, c.text);
      EXPECT_EQ(Bytes(m), c.bytes) << c.name;
      m.SetPosition(0);
      std::string back = "junk";
      StreamReadAnsiString(&m, back);
      EXPECT_EQ(back, c.text) << c.name;
    }
    // A reader must stop exactly at the end of its record, because records are stored back to
    // back.
    EXPECT_EQ(m.Position(), m.Size()) << c.name;
  }
}

TEST(UtilsStreamRecord, StringListLayoutAndReadReplaces) {
  TStringList src;
  src.Add("a");
  src.Add("");
  src.Add("xy");
  TMemoryStream m;
  StreamWriteStringList(&m, src);
  // The count takes 4 bytes, then each string has its own length: 4 + 5 + 4 + 6 = 19 bytes, with
  // the empty string stored as a bare zero length.
  EXPECT_EQ(Bytes(m), (std::vector<Byte>{3, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0, 2, 0, 0, 0, 'x', 'y'}));
  TStringList dst;
  dst.Add("old");
  dst.Add("older");
  m.SetPosition(0);
  StreamReadStringList(&m, dst);
  ASSERT_EQ(dst.Count(), 3);
  EXPECT_EQ(dst.Strings(0), "a");
  EXPECT_EQ(dst.Strings(1), "");
  EXPECT_EQ(dst.Strings(2), "xy");
}

TEST(UtilsStreamRecord, FontLayoutByteForByte) {
  TZVFontRecord f{.Name = "Arial", .Charset = 1, .Color = 0, .Height = -12, .Style = 3};
  TMemoryStream m;
  StreamWriteFont(&m, f);
  // The name is a wide string counted in code units, then come one byte of charset, four of
  // colour, four of height and one of style. Height -12 is 0xFFFFFFF4, stored low byte first.
  EXPECT_EQ(Bytes(m), (std::vector<Byte>{5, 0, 0, 0, 'A', 0, 'r', 0, 'i', 0, 'a', 0, 'l', 0, 1, 0, 0, 0, 0,
                                         0xF4, 0xFF, 0xFF, 0xFF, 3}));
  m.SetPosition(0);
  TZVFontRecord back;
  StreamReadFont(&m, back);
  EXPECT_EQ(back, f);
  // A system colour is stored as it is, unresolved.
  f.Color = static_cast<TColor>(0xFF00000F);
  // Style 3 covered the two lowest bits; 12 covers the next two.
  f.Style = 12;
  m.Clear();
  StreamWriteFont(&m, f);
  m.SetPosition(0);
  StreamReadFont(&m, back);
  EXPECT_EQ(back, f);
}

TEST(UtilsStreamRecord, DamagedLengthsRaiseInsteadOfAllocating) {
  struct Case {
    const char* name;
    std::vector<Byte> bytes;
    int kind;  // 0 8-bit, 1 wide, 2 list, 3 font
  } cases[] = {
      {.name = "negative length", .bytes = {0xFF, 0xFF, 0xFF, 0xFF}, .kind = 0},
      {.name = "2 GiB length, 3 bytes", .bytes = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}, .kind = 0},
      {.name = "length past end", .bytes = {4, 0, 0, 0, 'a', 'b', 'c'}, .kind = 0},
      {.name = "truncated length", .bytes = {4, 0}, .kind = 0},
      {.name = "wide past end", .bytes = {2, 0, 0, 0, 'a', 0, 'b'}, .kind = 1},
      {.name = "wide 1G units", .bytes = {0, 0, 0, 0x40, 'a', 0}, .kind = 1},
      {.name = "negative count", .bytes = {0xFE, 0xFF, 0xFF, 0xFF}, .kind = 2},
      {.name = "huge count", .bytes = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, .kind = 2},
      {.name = "font cut after name", .bytes = {1, 0, 0, 0, 'A', 0, 1, 0, 0}, .kind = 3},
  };
  // Each length is checked against what the stream still holds. A length of 4 with three bytes
  // left fails, and so do 0x40000000 wide units, whose byte size of 2^31 no longer fits a signed
  // 32-bit integer. The cut font has a whole name and charset but two of the four colour bytes.
  for (const auto& c : cases) {
    TMemoryStream m;
    Load(m, c.bytes);
    std::string s;
    std::u16string w;
    TStringList l;
    TZVFontRecord f;
    switch (c.kind) {
      case 0: EXPECT_THROW(StreamReadAnsiString(&m, s), EZVStreamRecordError) << c.name; break;
      case 1: EXPECT_THROW(StreamReadWideString(&m, w), EZVStreamRecordError) << c.name; break;
      case 2: EXPECT_THROW(StreamReadStringList(&m, l), EZVStreamRecordError) << c.name; break;
      default: EXPECT_THROW(StreamReadFont(&m, f), EZVStreamRecordError) << c.name; break;
    }
  }
}

TEST(UtilsStreamRecord, RecordsThroughCompressedStreams) {
  std::string big(200000, 'q');
  TMemoryStream m;
  {
    TZCompressionStream z(&m);
    StreamWriteAnsiString(&z, big);
    StreamWriteWideString(&z, u"wide");
    // Finish completes the compressed data, and the block ends the compressor before the memory
    // stream is rewound for reading.
    z.Finish();
  }
  m.SetPosition(0);
  TZDecompressionStream d(&m);
  std::string s;
  std::u16string w;
  StreamReadAnsiString(&d, s);
  StreamReadWideString(&d, w);
  EXPECT_EQ(s, big);
  EXPECT_EQ(w, u"wide");
  // Both records are used up, so a further read finds no length and raises the same error as a
  // truncated stream.
  EXPECT_THROW(StreamReadAnsiString(&d, s), EZVStreamRecordError);
}

TEST(UtilsStreamRecord, PlatformFontRoundTrip) {
  TFont f;
  f.SetName("Arial");
  f.SetCharset(1);
  f.SetColor(0);
  f.SetHeight(-12);
  f.SetStyle(TFontStyles{fsBold, fsItalic});
  // The orientation is set to show that it adds nothing to the bytes, which match those of the
  // plain font record with the same values.
  f.SetOrientation(900);
  TMemoryStream m;
  StreamWriteFont(&m, f);
  EXPECT_EQ(Bytes(m), (std::vector<Byte>{5, 0, 0, 0, 'A', 0, 'r', 0, 'i', 0, 'a', 0, 'l', 0, 1, 0, 0, 0, 0,
                                         0xF4, 0xFF, 0xFF, 0xFF, 3}));
  TFont g;
  // A different value in the target shows whether reading touches a property outside the record.
  g.SetOrientation(450);
  m.SetPosition(0);
  StreamReadFont(&m, g);
  EXPECT_EQ(g.Name(), "Arial");
  EXPECT_EQ(g.Charset(), 1);
  EXPECT_EQ(g.Color(), 0);
  EXPECT_EQ(g.Height(), -12);
  EXPECT_EQ(g.Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(g.Orientation(), 450);  // not part of the record
}

}  // namespace zvt_utils_streamrec_test
