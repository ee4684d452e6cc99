/*
 * Checks the TIFF directory reader and writer against bytes laid out by hand. TBytes assembles a
 * file in either byte order, and TFixture puts it into a memory stream and points a reader at it;
 * ReadIFD then loads one directory of the chain, and values are read by tag or entry index. The
 * writer puts values too large for an entry into the stream at once and keeps the entries itself,
 * to be sorted and then fetched as bytes. The last tests read a written file back with the reader
 * and with the libtiff tools.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>
#include "Classes.h"
#include "zvsyshelpers.h"
#include "zvstreamhelpers.h"
#include "zvtiffdir.h"

namespace zvt_tiffdir_test {

namespace {
// Little builder of binary fixtures in either byte order.
struct TBytes {
  // The appending methods return the object, so a fixture can be written as one chain in file
  // order.
  explicit TBytes(bool IntelOrder = true) : Intel(IntelOrder) {}
  bool Intel;
  std::vector<Byte> B;
  TBytes& u8(Byte v) { B.push_back(v); return *this; }
  TBytes& u16(Word v) {
    if (Intel) { B.push_back(Byte(v)); B.push_back(Byte(v >> 8)); }
    else { B.push_back(Byte(v >> 8)); B.push_back(Byte(v)); }
    return *this;
  }
  TBytes& u32(DWord v) {
    // The first byte written is the lowest one in Intel order (shift 0) and the highest one
    // otherwise (shift 24).
    for (int i = 0; i < 4; ++i) B.push_back(Byte(v >> (8 * (Intel ? i : 3 - i))));
    return *this;
  }
  TBytes& u64(UInt64 v) {
    for (int i = 0; i < 8; ++i) B.push_back(Byte(v >> (8 * (Intel ? i : 7 - i))));
    return *this;
  }
  TBytes& text(const std::string& s) { B.insert(B.end(), s.begin(), s.end()); return *this; }
  TBytes& zeros(size_t n) { B.resize(B.size() + n, 0); return *this; }
  void put32(size_t at, DWord v) {
    for (int i = 0; i < 4; ++i) B[at + i] = Byte(v >> (8 * (Intel ? i : 3 - i)));
  }
};

// A stream over a copy of the bytes.
struct TFixture {
  // The reader holds a pointer to this stream, so the two are kept together and share one
  // lifetime.
  TMemoryStream S;
  TZVTIFFIFDReader R;
  // Base is the stream position where the TIFF starts. Big also widens the value field from 4 to 8
  // bytes, which decides which values are stored inline.
  explicit TFixture(const TBytes& b, Int64 Base = 0, bool Big = false) {
    S.WriteBuffer(b.B.data(), static_cast<Int64>(b.B.size()));
    R.Stream = &S;
    R.IntelByteOrder = b.Intel;
    R.BaseOffset = Base;
    R.IsBigTIFF = Big;
    R.ValueFieldSize = Big ? 8 : 4;
  }
};

// Header and one directory of classic entries (tag, type, count, value field bytes as written).
TBytes OneDirectory(bool Intel, const std::vector<std::array<DWord, 4>>& Entries, DWord Next = 0) {
  // The entries start at 10 and take 12 bytes each, and the next offset takes 4, so data appended
  // afterwards starts at 14 + 12 * n: 26 for one entry, 38 for two. The value field is written as
  // one 32-bit number, so in Intel order the first of two inline SHORTs is its low half.
  TBytes b{Intel};
  b.text(Intel ? "II" : "MM").u16(42).u32(8).u16(static_cast<Word>(Entries.size()));
  for (const auto& e : Entries) b.u16(Word(e[0])).u16(Word(e[1])).u32(e[2]).u32(e[3]);
  b.u32(Next);
  return b;
}
}  // namespace

TEST(TiffDirReader, ChainsThatLoopOrPointIntoTheHeaderEnd) {
  // Directory 0 at 8 points to directory 1 at 26, which points back to 8.
  TBytes b{true};
  b.text("II").u16(42).u32(8);
  b.u16(1).u16(256).u16(ttSHORT).u32(1).u32(7).u32(26);
  b.u16(1).u16(257).u16(ttSHORT).u32(1).u32(9).u32(8);
  TFixture f(b);
  Integer walked = -1;
  // Directory 5 is never reached: the walk counts two directories and stops when the chain returns
  // to 8. After a failed read no entries remain, so even tag 256 is not found.
  EXPECT_FALSE(f.R.ReadIFD(5, walked, 8));
  EXPECT_EQ(walked, 2);
  EXPECT_EQ(f.R.FindTag(256), -1);
  ASSERT_TRUE(f.R.ReadIFD(1, walked, 8));
  EXPECT_EQ(f.R.ReadInteger(257, 0, -1), 9);
  // Tag 256 belongs to directory 0. Loading directory 1 replaces the entries instead of adding to
  // them, so the default comes back.
  EXPECT_EQ(f.R.ReadInteger(256, 0, -1), -1);

  // A next offset of 4 lies inside the 8-byte header, so the chain ends there with one directory
  // counted and the first one still usable.
  TFixture g(OneDirectory(true, {{256, ttSHORT, 1, 1}}, 4));
  ASSERT_TRUE(g.R.ReadIFD(0, walked, 8));
  EXPECT_EQ(walked, 1);
}

TEST(TiffDirReader, OffsetsCountFromATiffThatStartsMidStream) {
  // 100 bytes of something else, then a TIFF whose second directory lies at offset 40, below the
  // absolute position of the first, and whose ASCII data lies out of line.
  TBytes t{false};
  t.text("MM").u16(42).u32(8);
  // Both the data offset 60 and the next offset 40 count from the "MM", so in the stream they
  // stand for 160 and 140.
  t.u16(1).u16(270).u16(ttASCII).u32(6).u32(60).u32(40);  // 8..25
  t.zeros(40 - t.B.size());
  // An inline SHORT fills the first two bytes of the value field, so in this byte order the
  // padding has to follow the 3. Written as a 32-bit 3, it would read as 0.
  t.u16(1).u16(305).u16(ttSHORT).u32(1).u16(3).u16(0).u32(0);  // 40..57
  t.zeros(60 - t.B.size()).text("Hello").u8(0);
  TBytes b{false};
  b.zeros(100);
  b.B.insert(b.B.end(), t.B.begin(), t.B.end());
  TFixture f(b, 100);
  Integer walked = 0;
  ASSERT_TRUE(f.R.ReadIFD(0, walked, 8));
  EXPECT_EQ(walked, 2);
  EXPECT_EQ(f.R.ReadString(270, true), "Hello");
  ASSERT_TRUE(f.R.ReadIFD(1, walked, 8));
  EXPECT_EQ(f.R.ReadInteger(305, 0, 0), 3);
}

TEST(TiffDirReader, ValuesInBothByteOrders) {
  for (bool intel : {true, false}) {
    SCOPED_TRACE(intel ? "II" : "MM");
    TBytes b{intel};
    b.text(intel ? "II" : "MM").u16(42).u32(8).u16(6);
    // Header, entry count, six entries and next offset: 8 + 2 + 72 + 4 = 86. The three rationals
    // follow at 86, 94 and 102.
    const DWord dataAt = 8 + 2 + 6 * 12 + 4;
    b.u16(258).u16(ttSHORT).u32(2).u16(8).u16(16);       // two SHORTs inline
    b.u16(259).u16(ttLONG).u32(1).u32(0xFFFFFFFF);      // all bits set
    b.u16(282).u16(ttRATIONAL).u32(1).u32(dataAt);      // 7/2
    b.u16(283).u16(ttRATIONAL).u32(1).u32(dataAt + 8);  // 5/0
    b.u16(269).u16(ttASCII).u32(3).text("AB").u8(0).u8(0);
    b.u16(284).u16(ttSRATIONAL).u32(1).u32(dataAt + 16);  // -3/2
    b.u32(0);
    b.u32(7).u32(2).u32(5).u32(0).u32(static_cast<DWord>(-3)).u32(2);
    TFixture f(b);
    Integer walked;
    ASSERT_TRUE(f.R.ReadIFD(0, walked, 8));
    const Integer i258 = f.R.FindTag(258);
    EXPECT_EQ(f.R.ReadValue(i258, 0), 8u);
    EXPECT_EQ(f.R.ReadValue(i258, 1), 16u);
    // The entry has two values, so index 2 lies past its count and gives 0.
    EXPECT_EQ(f.R.ReadValue(i258, 2), 0u);
    // An unsigned LONG with all bits set must not turn into -1, so the result has to be wider than
    // 32 bits.
    EXPECT_EQ(f.R.ReadInteger(259, 0, 0), 4294967295LL);
    // Read as an integer, 7/2 is cut to 3.
    EXPECT_EQ(f.R.ReadInteger(282, 0, 0), 3);
    EXPECT_DOUBLE_EQ(f.R.ReadRational(282, 0, 0), 3.5);
    // A zero denominator yields the numerator itself, so 5/0 gives 5 and no division by zero takes
    // place.
    EXPECT_DOUBLE_EQ(f.R.ReadRational(283, 0, 0), 5.0);
    EXPECT_DOUBLE_EQ(f.R.ReadRational(284, 0, 0), -1.5);
    // The same bits read as unsigned: -3 becomes 4294967293, which is then divided by 2.
    EXPECT_DOUBLE_EQ(f.R.ReadUnsignedRational(284, 0, 0), 4294967293.0 / 2);
    // A raw rational holds the numerator in the low 32 bits and the denominator in the high 32
    // bits, whatever the byte order of the file.
    EXPECT_EQ(f.R.ReadValue(f.R.FindTag(282), 0), (UInt64(2) << 32) | 7);
    EXPECT_EQ(f.R.ReadString(269, true), "AB");
    // With false the string keeps its terminator and has the full count of 3 bytes; with true the
    // terminator is dropped.
    EXPECT_EQ(f.R.ReadString(269, false), std::string("AB\0", 3));
    EXPECT_EQ(f.R.ReadInt64Array(258), (std::vector<Int64>{8, 16}));
    EXPECT_EQ(f.R.ReadInteger(999, 0, -5), -5);
  }
}

TEST(TiffDirReader, BigTiffRationalFitsTheValueField) {
  // A BigTIFF header takes 16 bytes, the entry count 8 and the value field 8. A rational of two
  // 32-bit halves therefore fits inline, and taking it for an offset would be wrong.
  TBytes b{true};
  b.text("II").u16(43).u16(8).u16(0).u64(16);
  b.u64(1).u16(282).u16(ttRATIONAL).u64(1).u32(300).u32(1).u64(0);
  TFixture f(b, 0, true);
  Integer walked;
  ASSERT_TRUE(f.R.ReadIFD(0, walked, 16));
  EXPECT_DOUBLE_EQ(f.R.ReadRational(282, 0, 0), 300.0);
  EXPECT_EQ(f.R.GetDataSize(0), 8);
}

TEST(TiffDirReader, CountsAndOffsetsBeyondTheStreamAreRefused) {
  // Directory entry counts the stream cannot hold.
  TBytes many{true};
  // A thousand entries would need 12000 bytes, but only 24 follow the count.
  many.text("II").u16(42).u32(8).u16(1000).zeros(24);
  TFixture f(many);
  Integer walked = 0;
  EXPECT_FALSE(f.R.ReadIFD(0, walked, 8));
  EXPECT_FALSE(f.R.ReadIFD(0, walked, 1 << 30));
  EXPECT_FALSE(f.R.ReadIFD(0, walked, -8));

  // Value counts and offsets beyond the stream: every typed read gives its empty result.
  TBytes b = OneDirectory(true, {{270, ttASCII, 0x7FFFFFF0, 20},
                                 {273, ttLONG, 5000, 20},
                                 {700, ttBYTE, 10, 0xFFFFFFF0},
                                 {40094, ttBYTE, 0x80000000u, 20},
                                 {271, ttSHORT, 0, 0}});
  // The stream is 14 + 5 * 12 = 74 bytes long. Offset 20 lies inside it, so tags 270 and 273 are
  // refused for their size alone, 5000 LONGs being 20000 bytes, while tag 700 is refused for its
  // offset. The directory itself still loads.
  TFixture g(b);
  ASSERT_TRUE(g.R.ReadIFD(0, walked, 8));
  EXPECT_EQ(g.R.ReadString(270, false), "");
  EXPECT_TRUE(g.R.ReadInt64Array(273).empty());
  // Index 4999 is within the claimed count, so comparing the index with the count would not be
  // enough.
  EXPECT_EQ(g.R.ReadValue(g.R.FindTag(273), 4999), 0u);
  EXPECT_TRUE(g.R.ReadBytes(700).empty());
  EXPECT_TRUE(g.R.ReadRawData(270).empty());
  // A classic count is taken as a signed 32-bit number, so 0x80000000 comes out negative, and the
  // reads must treat that as no values.
  EXPECT_EQ(g.R.GetValueCount(g.R.FindTag(40094)), -2147483648LL);
  EXPECT_EQ(g.R.ReadWideString(40094), u"");
  EXPECT_TRUE(g.R.ReadInt64Array(271).empty());
  EXPECT_EQ(g.R.ReadString(271, false), "");

  // A BigTIFF directory claiming 2^32 + 1 entries holds none.
  TBytes bigCount{true};
  bigCount.text("II").u16(43).u16(8).u16(0).u64(16);
  // Cut to 32 bits this count would be 1, and one well-formed entry does follow. The read fails
  // only if the full 64-bit count is compared with the stream.
  bigCount.u64((UInt64(1) << 32) + 1).u16(256).u16(ttLONG).u64(1).u64(1).u64(0);
  TFixture k(bigCount, 0, true);
  EXPECT_FALSE(k.R.ReadIFD(0, walked, 16));

  // A BigTIFF count of 2^40 LONG8 values.
  TBytes big{true};
  big.text("II").u16(43).u16(8).u16(0).u64(16);
  big.u64(1).u16(324).u16(ttLONG8).u64(UInt64(1) << 40).u64(40).u64(0);
  TFixture h(big, 0, true);
  ASSERT_TRUE(h.R.ReadIFD(0, walked, 16));
  EXPECT_TRUE(h.R.ReadInt64Array(324).empty());
  // The claimed data would be 2^43 bytes. The last claimed index gives 0, and so does an entry
  // index that does not exist.
  EXPECT_EQ(h.R.ReadValue(0, (Int64(1) << 40) - 1), 0u);
  EXPECT_EQ(h.R.ReadValue(99, 0), 0u);
}

// A tag whose values run past the end of the stream has none: every typed read gives its default
// or nothing, also for the values that do lie in the stream, never a value made up for the missing
// bytes; the reader says why. The same tag whole reads.
TEST(TiffDirReader, ATagWhoseValuesRunPastTheEndHasNone) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "whole");
    // Six rationals n/1 at 38 (after the directory of two entries), and two SHORTs inline.
    TBytes b = OneDirectory(true, {{530, ttSHORT, 2, 0x00010002}, {532, ttRATIONAL, 6, 38}});
    // Six rationals take 48 bytes, from 38 to 86. Dropping the last byte leaves 47, so only the
    // final denominator is incomplete.
    for (DWord n : {0u, 255u, 128u, 255u, 128u, 255u}) b.u32(n).u32(1);
    if (cut) b.B.pop_back();
    TFixture f(b);
    Integer walked;
    ASSERT_TRUE(f.R.ReadIFD(0, walked, 8));
    const Integer i = f.R.FindTag(532);
    ASSERT_EQ(f.R.ValuesPastEnd(i), cut);
    // The inline SHORTs lie within the directory, so the cut does not affect them.
    EXPECT_EQ(f.R.ValuesPastEnd(f.R.FindTag(530)), false);
    // Value 1 lies wholly in the stream even after the cut, yet the default comes back, because
    // the tag is judged as a whole.
    EXPECT_DOUBLE_EQ(f.R.ReadUnsignedRational(532, 1, -1), cut ? -1 : 255);
    EXPECT_DOUBLE_EQ(f.R.ReadRational(532, 5, -1), cut ? -1 : 255);
    // The first rational is 0/1, so a default of -1 tells a genuine 0 from a missing value.
    EXPECT_EQ(f.R.ReadInteger(532, 0, -1), cut ? -1 : 0);
    EXPECT_EQ(f.R.ReadValue(i, 1), cut ? 0u : (UInt64(1) << 32) | 255);
    EXPECT_EQ(f.R.ReadData(532).size(), cut ? 0u : 48u);
    EXPECT_EQ(f.R.ReadInteger(530, 1, -1), 1);
    const std::string why =
        "its values lie past the end of the file: 6 values at offset 38, 47 bytes of them in the file";
    EXPECT_EQ(f.R.PastEndReason(i), cut ? why : "");
  }
}

TEST(TiffDirReader, WideStringAndCopies) {
  // "Hi" as UTF-16LE with its terminator, out of line.
  TBytes b = OneDirectory(false, {{40091, ttBYTE, 6, 26}});
  // The text is little-endian although the directory is big-endian, so a wide string must not
  // follow the directory's byte order.
  b.text("H").u8(0).text("i").u8(0).u8(0).u8(0);
  TFixture f(b);
  Integer walked;
  ASSERT_TRUE(f.R.ReadIFD(0, walked, 8));
  EXPECT_EQ(f.R.ReadWideString(40091), u"Hi");
  TZVTIFFIFDReader copy;
  copy.Assign(&f.R);
  EXPECT_EQ(copy.EntryCount(), 1);
  EXPECT_FALSE(copy.IntelByteOrder);
  // The text lies out of line, so the copy needs access to the stream as well as to the entries.
  EXPECT_EQ(copy.ReadWideString(40091), u"Hi");
}

// ---------------------------------------------------------------------------------------------

TEST(TiffDirWriter, InlineAndOutOfLineLayouts) {
  TMemoryStream s;
  s.WriteBuffer("x", 1);  // odd position: data starts after one zero byte
  bool error = false;
  TZVTIFFIFDWriter w;
  w.AddAscii(&s, error, 270, "Hello");   // 6 bytes at 2
  // Four characters fill the value field, so the entry counts 4 and has no terminator, whereas
  // "Hello" is stored with one and counts 6.
  w.AddAscii(&s, error, 305, "Abcd");    // inline, count 4
  w.AddShortArray(&s, error, 258, {1, 2});  // inline
  w.AddShortArray(&s, error, 259, {1, 2, 3});  // 6 bytes at 8
  w.AddWideString(&s, error, 40091, u"A");  // inline
  w.AddWideString(&s, error, 40092, u"ab");  // 6 bytes at 14
  // 0.5 is stored as 1 over 2, as the expected data shows. A null list of tags means the entry is
  // written without a check.
  w.AddRational(&s, error, 282, nullptr, 0.5);  // 8 bytes at 20
  const std::vector<Integer> present{296};
  // With a list given, an entry is written only if its tag is in it. A skipped rational must leave
  // no data in the stream either: the next array starts at 28, right after the 8 bytes at 20.
  w.AddRational(&s, error, 283, &present, 72.0);  // not present: skipped
  w.AddShort(296, 2, &present);
  w.AddUndefined(41728, 3, &present);  // skipped
  const DWord longs[2] = {0x01020304, 5};
  w.AddLongArray(&s, error, 273, 2, longs);  // 8 bytes at 28
  // Five bytes leave the stream at the odd position 41. No padding is added until something else
  // is stored out of line.
  w.AddByteArray(&s, error, 33723, {9, 8, 7, 6, 5}, ttUNDEFINED);  // 5 bytes at 36
  w.AddByteArray(&s, error, 33724, {}, ttBYTE);  // nothing
  w.AddShortBytes(0, {1, 2, 3});
  EXPECT_FALSE(error);
  const std::vector<Byte> data(static_cast<Byte*>(s.Memory()), static_cast<Byte*>(s.Memory()) + s.Size());
  const std::vector<Byte> wantData = {'x', 0, 'H', 'e', 'l', 'l', 'o', 0, 1, 0, 2, 0, 3, 0,
                                      'a', 0, 'b', 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                      4, 3, 2, 1, 5, 0, 0, 0, 9, 8, 7, 6, 5};
  EXPECT_EQ(data, wantData);
  // Sorting moves only the entries. The values already in the stream stay put, so the offsets in
  // the entries remain right.
  w.SortEntries();
  const std::vector<Byte> want = {
      0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00,  // 0 BYTE 3 inline
      0x02, 0x01, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,  // 258
      0x03, 0x01, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,  // 259
      0x0E, 0x01, 0x02, 0x00, 0x06, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // 270
      0x11, 0x01, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00,  // 273
      0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,  // 282
      0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // 296
      0x31, 0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 'A', 'b', 'c', 'd',      // 305
      0xBB, 0x83, 0x07, 0x00, 0x05, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00,  // 33723
      0x9B, 0x9C, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 'A', 0x00, 0x00, 0x00,   // 40091
      0x9C, 0x9C, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00,  // 40092
  };
  EXPECT_EQ(w.EntryBytes(), want);
}

TEST(TiffDirWriter, SortIsByUnsignedTagAndStable) {
  // 34665 and 0xFFFF have the top bit of a 16-bit number set, so a signed comparison would place
  // them before 305. The two entries with tag 305 keep the order in which they were added, value 2
  // before value 4.
  TZVTIFFIFDWriter w;
  w.AddLong(34665, 1);
  w.AddLong(305, 2);
  w.AddLong(0xFFFF, 3);
  w.AddLong(305, 4);
  w.SortEntries();
  std::vector<DWord> values;
  for (Integer i = 0; i < w.GetCount(); ++i) values.push_back(w.GetEntry(i).Value);
  EXPECT_EQ(values, (std::vector<DWord>{2, 4, 1, 3}));
}

namespace {
// A one-pixel grey TIFF written through the directory writer.
std::vector<Byte> OnePixelTiff() {
  TMemoryStream s;
  // The last four bytes are the offset of the directory. It is not known yet, so zeros hold the
  // place until it is filled in at the end.
  const Byte header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  s.WriteBuffer(header, 8);
  const Byte pixel = 0x80;
  s.WriteBuffer(&pixel, 1);
  bool error = false;
  TZVTIFFIFDWriter w;
  w.AddLong(256, 1);
  w.AddLong(257, 1);
  w.AddShort(258, 8, nullptr);
  w.AddShort(259, 1, nullptr);
  w.AddShort(262, 1, nullptr);
  // The pixel byte follows the 8-byte header, so the strip starts at 8.
  w.AddLong(273, 8);
  w.AddShort(277, 1, nullptr);
  w.AddLong(278, 1);
  w.AddLong(279, 1);
  w.AddAscii(&s, error, 270, "written by the directory writer");
  w.AddRational(&s, error, 282, nullptr, 72);
  w.AddRational(&s, error, 283, nullptr, 72);
  w.AddShort(296, 2, nullptr);
  w.SortEntries();
  // Values stored out of line must all be in the stream before this call, as the directory goes
  // right behind them. It starts at an even position, which the call returns.
  const Int64 ifd = WordAlignStream(&s, error);
  // There are 13 entries, so the count fits in the low byte of the 16-bit field.
  const Byte count[2] = {Byte(w.GetCount()), 0};
  s.WriteBuffer(count, 2);
  const std::vector<Byte> entries = w.EntryBytes();
  s.WriteBuffer(entries.data(), static_cast<Int64>(entries.size()));
  const Byte next[4] = {0, 0, 0, 0};
  s.WriteBuffer(next, 4);
  s.SetPosition(4);
  const DWord at = static_cast<DWord>(ifd);
  // The offset is written as the host holds it in memory, which agrees with the "II" header on a
  // little-endian machine.
  s.WriteBuffer(&at, 4);
  EXPECT_FALSE(error);
  return std::vector<Byte>(static_cast<Byte*>(s.Memory()), static_cast<Byte*>(s.Memory()) + s.Size());
}
}  // namespace

TEST(TiffDirWriter, WrittenDirectoryReadsBack) {
  const std::vector<Byte> tiff = OnePixelTiff();
  TBytes b{true};
  b.B = tiff;
  TFixture f(b);
  Integer walked;
  // The file is far shorter than 64 KB, so the two low bytes of the offset are enough.
  ASSERT_TRUE(f.R.ReadIFD(0, walked, tiff[4] | (tiff[5] << 8)));
  EXPECT_EQ(f.R.ReadString(270, true), "written by the directory writer");
  EXPECT_DOUBLE_EQ(f.R.ReadUnsignedRational(282, 0, 0), 72.0);
  EXPECT_EQ(f.R.ReadInteger(296, 0, 0), 2);
}

TEST(TiffDirWriter, LibtiffReadsTheWrittenDirectory) {
  if (access("/usr/bin/tiffdump", X_OK) != 0 || access("/usr/bin/tiffinfo", X_OK) != 0)
    GTEST_SKIP() << "tiffdump and tiffinfo (libtiff-tools) are not installed";
  const std::vector<Byte> tiff = OnePixelTiff();
  char name[] = "/tmp/zvtiffdirXXXXXX";
  // mkstemp replaces the X characters in place, so this must be a writable array. Afterwards it
  // holds the real path that the tools are given.
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, tiff.data(), tiff.size()), static_cast<ssize_t>(tiff.size()));
  close(fd);
  std::string dump, info;
  RunCommandCaptureOutput("tiffdump", {name}, "", dump, 10000);
  RunCommandCaptureOutput("tiffinfo", {name}, "", info, 10000);
  // Removed before the checks below, so a failing one leaves no file behind.
  std::remove(name);
  // The count 32 is the 31 characters of the text and its terminator. Only the start of the text
  // is compared here; the tiffinfo output is searched for all of it.
  for (const char* line : {"ImageDescription (270) ASCII (2) 32<written by the directory", "StripOffsets (273) LONG (4) 1<8>",
                           "XResolution (282) RATIONAL (5) 1<72>", "ResolutionUnit (296) SHORT (3) 1<2>"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  EXPECT_NE(info.find("written by the directory writer"), std::string::npos) << info;
  EXPECT_NE(info.find("Image Width: 1 Image Length: 1"), std::string::npos) << info;
  EXPECT_NE(info.find("Resolution: 72, 72 pixels/inch"), std::string::npos) << info;
  // Leaving out the first letter matches both "Error" and "error".
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
}

}  // namespace zvt_tiffdir_test
