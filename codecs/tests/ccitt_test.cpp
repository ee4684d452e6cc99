#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "Classes.h"
#include "pil_support.h"
#include "zvccitt.h"

namespace zvt_ccitt_test {

namespace {

using TRows = std::vector<std::vector<Byte>>;  // encoder convention: 1 = black

enum TScheme { kHuffman, kG3OneD, kG3TwoD, kG4 };

Byte Reverse(Byte B) {
  Byte r = 0;
  for (int i = 0; i < 8; ++i)
    if (B & (1 << i)) r |= Byte(0x80 >> i);
  return r;
}

size_t RowBytes(Integer Width) { return (size_t(Width) + 7) / 8; }

void SetBlack(std::vector<Byte>& Row, Integer X) { Row[X / 8] |= Byte(0x80 >> (X % 8)); }

std::vector<Byte> Encode(const TRows& Rows, Integer Width, TScheme Scheme, Integer FillOrder) {
  TMemoryStream s;
  std::atomic<bool> abort{false};
  Integer count = 0;
  Byte pending = 0;
  std::vector<Byte> ref;
  for (const auto& row : Rows) switch (Scheme) {
      case kHuffman: EncodeCCITTHuffmanRow(row.data(), Width, &s, FillOrder, abort); break;
      case kG3OneD: EncodeCCITT1DRow(row.data(), Width, &s, FillOrder, abort, count, pending); break;
      case kG3TwoD: EncodeCCITTG3TwoDRow(row.data(), Width, &s, FillOrder, abort, ref, count, pending); break;
      case kG4: EncodeCCITTG4Row(row.data(), Width, &s, FillOrder, abort, ref, count, pending); break;
    }
  if (Scheme == kG3OneD) EncodeCCITT1DRow(nullptr, Width, &s, FillOrder, abort, count, pending);
  if (Scheme == kG3TwoD) EncodeCCITTG3TwoDRow(nullptr, Width, &s, FillOrder, abort, ref, count, pending);
  if (Scheme == kG4) EncodeCCITTG4Row(nullptr, Width, &s, FillOrder, abort, ref, count, pending);
  EXPECT_FALSE(abort);
  EXPECT_TRUE(ref.empty());
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

// Decodes Count rows from an exactly sized copy of Data (so that a read past it is caught) into
// rows of the encoder convention.
TRows Decode(const std::vector<Byte>& Data, size_t Count, Integer Width, TScheme Scheme, Integer FillOrder) {
  const size_t n = Data.size();
  auto data = std::make_unique<Byte[]>(n);
  std::copy(Data.begin(), Data.end(), data.get());
  auto row = std::make_unique<Byte[]>(RowBytes(Width));
  auto ref = std::make_unique<Byte[]>(RowBytes(Width));
  std::fill_n(ref.get(), RowBytes(Width), Byte(0xFF));
  TRows out;
  Int64 pos = 0;
  for (size_t y = 0; y < Count; ++y) {
    switch (Scheme) {
      case kHuffman: {
        const Int64 used = DecodeCCITTHuffmanRow(row.get(), data.get() + pos, Int64(n) - pos, FillOrder, Width);
        EXPECT_LE(used, Int64(n) - pos);
        pos += used;
        break;
      }
      case kG3OneD: pos = DecodeCCITT1DRow(row.get(), data.get(), Int64(n), FillOrder, pos, Width); break;
      case kG3TwoD:
      case kG4:
        pos = DecodeCCITT2DRow(row.get(), data.get(), Int64(n), Scheme == kG3TwoD, FillOrder, pos, ref.get(), Width);
        break;
    }
    std::vector<Byte> r(row.get(), row.get() + RowBytes(Width));
    for (auto& b : r) b = Byte(~b);
    if (Width % 8) r.back() &= Byte(0xFF00 >> (Width % 8));
    out.push_back(r);
  }
  return out;
}

TRows NoiseRows(Integer Width, int Height, int BlackPercent, unsigned Seed) {
  std::mt19937 rng(Seed);
  TRows rows(Height, std::vector<Byte>(RowBytes(Width)));
  for (auto& row : rows)
    for (Integer x = 0; x < Width; ++x)
      if (int(rng() % 100) < BlackPercent) SetBlack(row, x);
  return rows;
}

// Like a scanned page: text-like strokes that continue from row to row, long margins, and runs
// of every length up to past 2560.
TRows PageRows(Integer Width, int Height, unsigned Seed) {
  std::mt19937 rng(Seed);
  TRows rows(Height, std::vector<Byte>(RowBytes(Width)));
  std::vector<std::pair<Integer, Integer>> strokes;
  for (int i = 0; i < 12; ++i) {
    const Integer a = Integer(rng() % Width);
    strokes.push_back({a, std::min<Integer>(Width, a + 1 + Integer(rng() % 40))});
  }
  for (int y = 0; y < Height; ++y) {
    for (auto& [a, b] : strokes) {
      const int shift = int(rng() % 7) - 3;
      a = std::clamp<Integer>(a + shift, 0, Width - 1);
      b = std::clamp<Integer>(b + int(rng() % 7) - 3, a + 1, Width);
      for (Integer x = a; x < b; ++x) SetBlack(rows[y], x);
    }
    if (y % 9 == 4)  // a rule across the page: one long black run
      for (Integer x = Width / 20; x < Width - Width / 20; ++x) SetBlack(rows[y], x);
  }
  return rows;
}

}  // namespace

class CcittCodec : public ::testing::Test {
 protected:
  void SetUp() override { InitCCITTDecodeTrees(); }
};

namespace {

TEST_F(CcittCodec, RoundTripsEverySchemeAtBothFillOrders) {
  struct TCase {
    const char* Name;
    Integer Width;
    TRows Rows;
  };
  const std::vector<TCase> cases = {
      {"fax page", 1728, PageRows(1728, 60, 1)},
      {"wide page", 5200, PageRows(5200, 12, 2)},
      {"sparse noise", 301, NoiseRows(301, 20, 5, 3)},
      {"dense noise", 77, NoiseRows(77, 20, 50, 4)},
      {"mostly black", 130, NoiseRows(130, 20, 95, 5)},
      {"all white", 1728, NoiseRows(1728, 3, 0, 6)},
      {"all black", 3000, NoiseRows(3000, 3, 100, 7)},
      {"one pixel", 1, NoiseRows(1, 9, 50, 8)},
      {"odd width", 13, NoiseRows(13, 30, 30, 9)},
  };
  for (const auto& c : cases)
    for (TScheme scheme : {kHuffman, kG3OneD, kG3TwoD, kG4})
      for (Integer fillOrder : {1, 2}) {
        const auto data = Encode(c.Rows, c.Width, scheme, fillOrder);
        EXPECT_EQ(Decode(data, c.Rows.size(), c.Width, scheme, fillOrder), c.Rows)
            << c.Name << " scheme " << scheme << " fill order " << fillOrder;
      }
}

TEST_F(CcittCodec, WritesTheCodesOfTheStandardTables) {
  struct TCase {
    const char* Name;
    TScheme Scheme;
    Integer Width;
    TRows Rows;
    std::vector<Byte> Expected;  // fill order 1
  };
  TRows runs3w2b3w(1, std::vector<Byte>{0x18});
  const std::vector<TCase> cases = {
      // EOL, white make-up 1728 (010011011), white 0 (00110101)
      {"white 1728", kG3OneD, 1728, NoiseRows(1728, 1, 0, 0), {0x00, 0x14, 0xD9, 0xA8}},
      // EOL, 2560 (000000011111), white make-up 384 (00110111), white 56 (01011001)
      {"white 3000", kG3OneD, 3000, NoiseRows(3000, 1, 0, 0), {0x00, 0x10, 0x1F, 0x37, 0x59}},
      // white 3 (1000), black 2 (11), white 3 (1000), padded
      {"short runs", kHuffman, 8, runs3w2b3w, {0x8E, 0x00}},
      // one vertical-0 per row, EOFB, zero bits to the byte boundary
      {"G4 white page", kG4, 16, NoiseRows(16, 3, 0, 0), {0xE0, 0x02, 0x00, 0x20}},
      // EOL, 1, white 8 (10011), then the closing EOL with its last bit, zero fill
      {"G3 2-D strip", kG3TwoD, 8, NoiseRows(8, 1, 0, 0), {0x00, 0x1C, 0xC0, 0x04}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.Rows, c.Width, c.Scheme, 1), c.Expected) << c.Name;
    std::vector<Byte> reversed(c.Expected);
    for (auto& b : reversed) b = Reverse(b);
    EXPECT_EQ(Encode(c.Rows, c.Width, c.Scheme, 2), reversed) << c.Name;
    EXPECT_EQ(Decode(c.Expected, c.Rows.size(), c.Width, c.Scheme, 1), c.Rows) << c.Name;
  }
}

TEST_F(CcittCodec, OneDimensionalRowsSkipALeadingEolAndEndInTheCurrentColourWhenDataRunsOut) {
  const std::vector<Byte> row = {0x8E, 0x00};  // white 3, black 2, white 3
  const std::vector<Byte> withEol = {0x00, 0x18, 0xE0};  // EOL, then the same codes
  for (const auto& data : {row, withEol}) {
    Byte out = 0;
    DecodeCCITT1DRow(&out, data.data(), Int64(data.size()), 1, 0, 8);
    EXPECT_EQ(out, 0xE7);
  }
  // white 3, then nothing usable: the row ends black
  const Byte cut[] = {0x80};
  Byte out[2] = {};
  DecodeCCITT1DRow(out, cut, 1, 1, 0, 16);
  EXPECT_EQ(out[0], 0xE0);
  EXPECT_EQ(out[1], 0x00);
  // nothing at all: a white row, and the decoder does not hang
  DecodeCCITT1DRow(out, cut, 0, 1, 0, 16);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
}

TEST_F(CcittCodec, TwoDimensionalSpansAreClippedToTheRow) {
  // horizontal (001), white 0 (00110101), black 20 (00001101000) on an 8-pixel row
  const Byte data[] = {0x26, 0xA1, 0xA0};
  auto row = std::make_unique<Byte[]>(1);
  auto ref = std::make_unique<Byte[]>(1);
  ref[0] = 0xFF;
  DecodeCCITT2DRow(row.get(), data, 3, false, 1, 0, ref.get(), 8);
  EXPECT_EQ(row[0], 0x00);
  EXPECT_EQ(ref[0], 0x00);
  // reference black at pixel 7 only: vertical 3 left (0000010) starts black at 4, then vertical
  // 3 right (0000011) of b1 = the row's end would reach pixel 11
  const Byte right[] = {0x04, 0x0C};
  ref[0] = 0xFE;
  DecodeCCITT2DRow(row.get(), right, 2, false, 1, 0, ref.get(), 8);
  EXPECT_EQ(row[0], 0xF0);
}

// Some writers (testfax4.tiff of libtiff's suite) begin a row with a horizontal code of two runs
// of 0. The changes they make at pixel 0 count in the next row: its pass code at the start steps
// over them (b1 = b2 = 0), and its vertical codes follow the rest of the row above.
TEST_F(CcittCodec, RunsOfNoLengthCountAsChangesOfTheNextRow) {
  const std::string bits =
      "001" "00110101" "0000110111"  // row 0: horizontal, white 0, black 0
      "001" "1011" "011"             //        horizontal, white 4, black 4
      "1"                            //        vertical 0: white to the end
      "0001" "1" "1" "1"             // row 1: pass, then vertical 0 three times
      "000000000001" "000000000001";  // end of the page
  std::vector<Byte> data((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') data[i / 8] |= Byte(0x80 >> (i % 8));
  for (bool carried : {true, false}) {
    SCOPED_TRACE(carried ? "changes carried from row to row" : "changes found in the reference line");
    std::array<Byte, 2> row{}, ref{0xFF, 0xFF};
    TCCITTChanges changes;
    TCCITTChanges* c = carried ? &changes : nullptr;
    Int64 pos = DecodeCCITT2DRow(row.data(), data.data(), Int64(data.size()), false, 1, 0, ref.data(), 16, c);
    EXPECT_EQ(row[0], 0xF0);  // 4 white, 4 black, 8 white
    EXPECT_EQ(row[1], 0xFF);
    pos = DecodeCCITT2DRow(row.data(), data.data(), Int64(data.size()), false, 1, pos, ref.data(), 16, c);
    if (carried) {
      EXPECT_EQ(row[0], 0xF0);  // as libtiff reads it
      EXPECT_EQ(row[1], 0xFF);
      EXPECT_EQ(pos, Int64(bits.size()) - 24);
    } else {
      EXPECT_NE(row[0], 0xF0);  // without the list the pass reaches past the black run
    }
  }
}

TEST_F(CcittCodec, HostileDataNeverReadsOrWritesOutsideItsBuffers) {
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    const size_t n = 1 + rng() % 64;
    std::vector<Byte> data(n);
    for (auto& b : data) b = Byte(rng() % 4 == 0 ? 0 : rng());
    const Integer width = 1 + Integer(rng() % 200);
    for (TScheme scheme : {kHuffman, kG3OneD, kG3TwoD, kG4})
      EXPECT_EQ(Decode(data, 6, width, scheme, 1 + int(i % 2)).size(), 6u);
  }
}

}  // namespace

namespace {

// A one-strip bilevel TIFF (white is zero) around a fax strip, for an independent decoder.
std::vector<Byte> FaxTiff(const std::vector<Byte>& Strip, Integer Width, Integer Height, int Compression,
                          int FillOrder, uint32_t T4Options = 1) {
  std::vector<Byte> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { f.push_back(Byte(v)), f.push_back(Byte(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const std::vector<std::array<uint32_t, 3>> tags = {
      {256, 4, uint32_t(Width)}, {257, 4, uint32_t(Height)}, {258, 3, 1},  {259, 3, uint32_t(Compression)},
      {262, 3, 0},               {266, 3, uint32_t(FillOrder)}, {273, 4, 0}, {277, 3, 1},
      {278, 4, uint32_t(Height)}, {279, 4, uint32_t(Strip.size())}, {292, 4, T4Options}};
  const uint32_t stripAt = uint32_t(8 + 2 + tags.size() * 12 + 4);
  put16(uint32_t(tags.size()));
  for (const auto& [tag, type, value] : tags) {
    put16(tag), put16(type), put32(1);
    if (type == 3) put16(value), put16(0);
    else put32(tag == 273 ? stripAt : value);
  }
  put32(0);
  f.insert(f.end(), Strip.begin(), Strip.end());
  return f;
}

TEST_F(CcittCodec, StripsWrittenHereDecodeInPillow) {
  if (!pilcheck::HasPil()) GTEST_SKIP() << "python3 with PIL not installed";
  const Integer width = 1728;
  const TRows rows = PageRows(width, 40, 21);
  for (auto [scheme, compression] : {std::pair{kHuffman, 2}, {kG3OneD, 3}, {kG3TwoD, 3}, {kG4, 4}})
    for (int fillOrder : {1, 2}) {
      const auto tiff = FaxTiff(Encode(rows, width, scheme, fillOrder), width, Integer(rows.size()),
                                compression, fillOrder, scheme == kG3OneD ? 0 : 1);
      const std::string in = pilcheck::Temp("fax.tif"), out = pilcheck::Temp("fax.raw");
      std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(tiff.data()), tiff.size());
      ASSERT_TRUE(pilcheck::RunPil("open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('1').tobytes())",
                                   {in, out}))
          << "compression " << compression;
      std::vector<Byte> expected;
      for (const auto& r : rows)
        for (Byte b : r) expected.push_back(Byte(~b));
      EXPECT_EQ(pilcheck::Slurp(out), expected) << "compression " << compression << " fill order " << fillOrder;
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
}

}  // namespace

namespace {

struct TTiffStrips {
  std::vector<std::vector<Byte>> Strips;
  Integer RowsPerStrip = 0, FillOrder = 1, Photometric = 0;
};

// The strips of a little-endian one-page TIFF (values of count 1 inline, offsets and counts
// inline or as LONG/SHORT arrays).
TTiffStrips ReadTiffStrips(const std::vector<Byte>& F) {
  auto u16 = [&](size_t at) { return uint32_t(F.at(at) | F.at(at + 1) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  TTiffStrips out;
  std::vector<uint32_t> offsets, counts;
  const size_t ifd = u32(4);
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    const size_t size = type == 3 ? 2 : 4;
    const size_t at = count * size <= 4 ? e + 8 : u32(e + 8);
    std::vector<uint32_t> values;
    for (uint32_t k = 0; k < count; ++k) values.push_back(size == 2 ? u16(at + k * 2) : u32(at + k * 4));
    if (tag == 273) offsets = values;
    if (tag == 279) counts = values;
    if (tag == 278) out.RowsPerStrip = Integer(values.at(0));
    if (tag == 266) out.FillOrder = Integer(values.at(0));
    if (tag == 262) out.Photometric = Integer(values.at(0));
  }
  for (size_t s = 0; s < offsets.size(); ++s)
    out.Strips.emplace_back(F.begin() + offsets[s], F.begin() + offsets[s] + counts.at(s));
  return out;
}

TEST_F(CcittCodec, StripsWrittenByPillowDecodeHere) {
  if (!pilcheck::HasPil()) GTEST_SKIP() << "python3 with PIL not installed";
  const Integer width = 1728, height = 40;
  const TRows rows = PageRows(width, height, 22);
  std::vector<Byte> pixels;  // PIL's mode "1": 1 = white
  for (const auto& r : rows)
    for (Byte b : r) pixels.push_back(Byte(~b));
  const std::string raw = pilcheck::Temp("page.raw"), tif = pilcheck::Temp("page.tif");
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  for (auto [name, scheme] : {std::pair{"tiff_ccitt", kHuffman}, {"group3", kG3OneD}, {"group4", kG4}}) {
    ASSERT_TRUE(pilcheck::RunPil("Image.frombytes('1', (1728, 40), open(sys.argv[1], 'rb').read())"
                                 ".save(sys.argv[2], compression=sys.argv[3])",
                                 {raw, tif, name}));
    const TTiffStrips tiff = ReadTiffStrips(pilcheck::Slurp(tif));
    ASSERT_FALSE(tiff.Strips.empty()) << name;
    const Integer perStrip = tiff.RowsPerStrip > 0 ? tiff.RowsPerStrip : height;
    TRows decoded;
    for (size_t s = 0; s < tiff.Strips.size(); ++s) {
      const size_t count = std::min<size_t>(perStrip, height - s * perStrip);
      const TRows part = Decode(tiff.Strips[s], count, width, scheme, tiff.FillOrder);
      decoded.insert(decoded.end(), part.begin(), part.end());
    }
    if (tiff.Photometric == 1)  // black is zero: the fax's white runs are the zero bits
      for (auto& row : decoded)
        for (auto& b : row) b = Byte(~b);
    EXPECT_TRUE(decoded == rows) << name;
  }
  std::remove(raw.c_str());
  std::remove(tif.c_str());
}

}  // namespace

}  // namespace zvt_ccitt_test
