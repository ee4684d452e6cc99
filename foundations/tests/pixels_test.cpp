/*
 * Pins down the value-level rules for pixels: format tables, row lengths, sample layouts, bit
 * order, colour packing, clamping and the set-up of progress records. Most tests walk a local
 * table of inputs and expected results and print the input on failure, so a new case is usually
 * one more row. Byte order is checked by viewing records and packed values as raw bytes, which
 * ties those expectations to a little-endian machine. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>
#include "Classes.h"
#include "zvpixels.h"

namespace zvt_pixels_test {

TEST(PixelFormats, BitsAndChannelsTable) {
  struct { TZVPixelFormat f; Integer bits, channels; } cases[] = {
      {zvNone, 0, 0}, {zv1g, 1, 1}, {zv8p, 8, 1}, {zv8g, 8, 1}, {zv16g, 16, 1}, {zv24RGB, 24, 3},
      {zv32f, 32, 1}, {zvCMYK, 32, 4}, {zvRGB48, 48, 3}, {zvCIELab, 24, 3}, {zv32RGBA, 32, 4}};
  // Ties the table to the format count, so adding a format without a row here stops the build.
  static_assert(std::size(cases) == kZVPixelFormatCount);
  for (const auto& c : cases) {
    EXPECT_EQ(PixelFormatBits(c.f), c.bits) << int(c.f);
    EXPECT_EQ(PixelFormatChannels(c.f), c.channels) << int(c.f);
  }
  static_assert(sizeof(TZVPixelFormat) == 1);
  static_assert(sizeof(TRGB) == 3 && sizeof(TRGB48) == 6);
  // Arrays of pixel records are packed: element size 3 and 6.
  TRGB row[2] = {MakeRGB(1, 2, 3), MakeRGB(4, 5, 6)};
  const Byte* b = reinterpret_cast<const Byte*>(row);
  EXPECT_EQ(b[0], 3);  // blue first
  EXPECT_EQ(b[2], 1);  // red last
  // Byte 3 is the blue of the second pixel; with a four-byte record it would be padding or alpha
  // instead.
  EXPECT_EQ(b[3], 6);
  TRGB48 w = MakeRGB48(0x0102, 0x0304, 0x0506);
  const Word* ww = reinterpret_cast<const Word*>(&w);
  EXPECT_EQ(ww[0], 0x0102);  // red first, unlike TRGB
  EXPECT_EQ(ww[2], 0x0506);
}

TEST(RowLength, AlignmentsFromTheTable) {
  // The width times the bits is rounded up to the alignment and then turned into bytes. Three
  // pixels of 24 bits are 72 bits, which round up to 80 at 16-bit alignment, so 10 bytes. In the
  // last row 0x8000000 x 32 is 2^32, which wraps to 0.
  struct { Integer w, bits, align; Int64 len; } cases[] = {
      {1, 24, 32, 4}, {1, 24, 8, 3}, {10, 1, 32, 4}, {10, 1, 8, 2}, {10, 1, 16, 2},
      {0, 24, 32, 0}, {0, 1, 8, 0}, {0, 48, 16, 0}, {0, 1, 32, 0}, {3, 1, 32, 4}, {7, 48, 32, 44},
      {33, 1, 32, 8}, {5, 4, 32, 4}, {3, 24, 16, 10},
      // The 32-bit product wraps as unsigned 32-bit arithmetic (the caller checks sizes first).
      {0x8000000, 32, 32, 0}};
  for (auto c : cases) {
    EXPECT_EQ(RowLengthInBytes(c.w, c.bits, c.align), c.len) << c.w << "x" << c.bits << "/" << c.align;
    // The library's own routine agrees wherever the 32-bit form does not wrap.
    if (Int64(c.w) * c.bits < (Int64(1) << 31)) { EXPECT_EQ(ZVRowLength64(c.w, c.bits, c.align), c.len) << c.w; }
  }
}

TEST(RowLength, PlatformBitmapFormats) {
  // Rows are aligned to 32 bits: ten pixels of 15 bits are 150 bits, rounded up to 160, so 20
  // bytes, the same as at 16 bits. The two formats without a fixed depth count as 0 bits and give
  // an empty row.
  struct { TPixelFormat pf; Integer bits; TZVPixelFormat zv; Int64 row10; } cases[] = {
      {pfDevice, 0, zv24RGB, 0}, {pf1bit, 1, zv1g, 4}, {pf4bit, 4, zv8p, 8}, {pf8bit, 8, zv8p, 12},
      {pf15bit, 15, zv24RGB, 20}, {pf16bit, 16, zv24RGB, 20}, {pf24bit, 24, zv24RGB, 32},
      {pf32bit, 32, zv24RGB, 40}, {pfCustom, 0, zv24RGB, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(VclPixelFormatBits(c.pf), c.bits) << int(c.pf);
    EXPECT_EQ(PixelFormatFromVcl(c.pf), c.zv) << int(c.pf);
    EXPECT_EQ(VclRowLengthInBytes(10, c.pf), c.row10) << int(c.pf);
  }
}

TEST(SampleLayouts, FromPixelFormatsAndBitCounts) {
  // Only the single-channel integer formats get a layout of their own. The rest, zvNone and the
  // four-channel formats included, come out as three samples of 8 bits, so the result does not
  // describe how such pixels lie in memory.
  struct { TZVPixelFormat f; Integer bps, spp; } formats[] = {
      {zvNone, 8, 3}, {zv1g, 1, 1}, {zv8p, 8, 1}, {zv8g, 8, 1}, {zv16g, 16, 1}, {zv24RGB, 8, 3},
      {zv32f, 8, 3}, {zvCMYK, 8, 3}, {zvRGB48, 8, 3}, {zvCIELab, 8, 3}, {zv32RGBA, 8, 3}};
  for (const auto& c : formats) {
    // Starting from -1 exposes an output that the call leaves unwritten.
    Integer bps = -1, spp = -1;
    PixelFormatToSampleLayout(c.f, bps, spp);
    EXPECT_EQ(bps, c.bps) << int(c.f);
    EXPECT_EQ(spp, c.spp) << int(c.f);
  }
  // The alpha flag matters only at 32 bits, where it decides between four samples and three; the
  // rows for 8 and 24 bits pass true and gain nothing. Counts without a layout of their own, such
  // as 0 and 48, fall back to three samples of 8 bits.
  struct { Integer count; bool alpha; Integer bps, spp; } counts[] = {
      {1, false, 1, 1}, {4, false, 4, 1}, {8, true, 8, 1}, {15, false, 5, 3}, {16, false, 8, 3},
      {24, true, 8, 3}, {32, true, 8, 4}, {32, false, 8, 3}, {0, false, 8, 3}, {48, false, 8, 3}};
  for (const auto& c : counts) {
    Integer bps = -1, spp = -1;
    BitCountToSampleLayout(c.count, c.alpha, bps, spp);
    EXPECT_EQ(bps, c.bps) << c.count;
    EXPECT_EQ(spp, c.spp) << c.count;
  }
}

TEST(ProgressRecord, InitialisersFillEventSenderAndAbortOnly) {
  TObject sender;
  // Starts raised, so that an initialiser clearing it unasked would show.
  TZVAbortFlag abort{true};
  int calls = 0;
  TZVProgressRecord r;
  // Marker values in the fields the initialisers must leave alone; they are compared again after
  // the calls.
  r.val = 7;
  r.per1 = 1.5;
  r.per2 = 2.5;
  InitIOProgressRecord(&sender, &abort, r, [&](TObject* s, Integer p) { calls += p; EXPECT_EQ(s, &sender); });
  EXPECT_EQ(r.Sender, &sender);
  EXPECT_EQ(r.Aborting, &abort);
  ASSERT_TRUE(r.fOnProgress);
  r.fOnProgress(r.Sender, 5);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(r.val, 7);
  EXPECT_EQ(r.per1, 1.5);
  EXPECT_EQ(r.per2, 2.5);
  EXPECT_TRUE(abort);  // the flag is not touched

  InitProcProgressRecord(nullptr, nullptr, r, nullptr);
  EXPECT_EQ(r.Sender, nullptr);
  EXPECT_EQ(r.Aborting, nullptr);

  // With false the flag is only attached to the record and stays raised; with true, as in the next
  // call, it is also lowered.
  InitProgressWithoutCallback(&abort, false, r);
  EXPECT_FALSE(r.fOnProgress);
  EXPECT_EQ(r.Aborting, &abort);
  EXPECT_TRUE(abort);
  InitProgressWithoutCallbackChecked(&abort, true, r);
  EXPECT_FALSE(abort);
  InitProgressWithoutCallback(nullptr, true, r);  // no flag to reset: no crash
  EXPECT_EQ(r.Aborting, nullptr);
  EXPECT_EQ(r.val, 7);
}

TEST(Bits, MsbFirstRows) {
  Byte row[2] = {0, 0};
  SetBitMsbFirst(row, 0, true);
  // Bit 9 lies in byte 1 at offset 1 from the top, so its mask is 0x80 >> 1 = 0x40.
  SetBitMsbFirst(row, 9, true);
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1], 0x40);
  EXPECT_TRUE(GetBitMsbFirst(row, 9));
  EXPECT_FALSE(GetBitMsbFirst(row, 8));
  SetBitMsbFirst(row, 9, false);
  EXPECT_EQ(row[1], 0);
  SetBitMsbFirst(row, 15, true);
  EXPECT_EQ(row[1], 0x01);
}

TEST(Bits, ReversalWidthsAndCounts) {
  // Reversing twice must restore each of the 256 values, but doing nothing would pass as well, so
  // the fixed examples below are needed too.
  for (int i = 0; i < 256; ++i) {
    Byte b = static_cast<Byte>(i);
    ReverseBitsInByte(b);
    Byte back = b;
    ReverseBitsInByte(back);
    EXPECT_EQ(back, i);
  }
  Byte b = 0x01;
  ReverseBitsInByte(b);
  EXPECT_EQ(b, 0x80);
  b = 0xC2;
  ReverseBitsInByte(b);
  EXPECT_EQ(b, 0x43);
  DWord d = 0x00000001;
  ReverseBitsInDWord(d);
  EXPECT_EQ(d, 0x80000000u);
  d = 0x12345678;
  ReverseBitsInDWord(d);
  // The byte order turns round along with the bits in each byte: 0x78 becomes 0x1E and moves to
  // the front, 0x12 becomes 0x48 and moves to the end.
  EXPECT_EQ(d, 0x1E6A2C48u);

  // Positions count from 1, which leaves 0 to mean that no bit is set. The width is that of a run
  // of ones, not the number of set bits: 0x0F0F has eight ones but gives 4.
  struct { DWord v; Integer width, lowest; } masks[] = {
      {0, 0, 0}, {1, 1, 1}, {0xF800, 5, 12}, {0x07E0, 6, 6}, {0x001F, 5, 1}, {0xFF000000u, 8, 25},
      {0xFFFFFFFFu, 32, 1}, {0x0F0F, 4, 1}, {0x80000000u, 1, 32}};
  for (const auto& m : masks) {
    EXPECT_EQ(MaskBitWidth(m.v), m.width) << std::hex << m.v;
    EXPECT_EQ(LowestSetBitPosition(m.v), m.lowest) << std::hex << m.v;
  }
  // The result is the smallest number of bits that can number n entries, so 5 needs 3 because 2^2
  // is too few. A single entry needs 0 bits, and -1 marks an empty count.
  struct { Integer n, bits; } counts[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3},
                                          {9, 4}, {16, 4}, {256, 8}, {257, 9}};
  for (const auto& c : counts) EXPECT_EQ(BitsForCount(c.n), c.bits) << c.n;
}

TEST(ColourPacking, RecordsAndValues) {
  EXPECT_EQ(MakeRGB(1, 2, 3), (TRGB{3, 2, 1}));
  EXPECT_EQ(PackRGBA(0x11, 0x22, 0x33, 0x44), 0x44112233u);
  // Stored little-endian, the packed value reads blue, green, red, alpha.
  DWord v = PackRGBA(0x11, 0x22, 0x33, 0x44);
  const Byte* p = reinterpret_cast<const Byte*>(&v);
  EXPECT_EQ(p[0], 0x33);
  EXPECT_EQ(p[3], 0x44);
  // PackRGB puts red in the lowest byte, as TColor does, while PackRGBA above has blue there; the
  // two results are not interchangeable.
  EXPECT_EQ(PackRGB(0x11, 0x22, 0x33), 0x332211);
  // The top byte is dropped here, whereas ColorToBGRValue below keeps it.
  EXPECT_EQ(SwapRedBlue(0xAA112233u), 0x00332211u);
  EXPECT_EQ(ColorToRGBRecord(0x332211), MakeRGB(0x11, 0x22, 0x33));
  // A system colour gives its current RGB, not its index.
  TColor face = ColorToRGB(clBtnFace);
  EXPECT_EQ(ColorToRGBRecord(clBtnFace), MakeRGB(face & 0xFF, (face >> 8) & 0xFF, (face >> 16) & 0xFF));
  EXPECT_EQ(ColorToBGRValue(0x332211), 0x112233u);
  EXPECT_EQ(ColorToBGRValue(clNone), 0x1FFFFFFFu);  // byte 3 kept
  EXPECT_TRUE(SameRGB(0xFF123456u, 0x00123456u));
  EXPECT_FALSE(SameRGB(0x123456, 0x123457));
  // The draws are random, so the loop samples the range instead of proving it. A pastel channel
  // starts at 105, and 255 is outside both ranges.
  for (int i = 0; i < 200; ++i) {
    TRGB pastel = RandomColor(true);
    TRGB any = RandomColor(false);
    for (Byte c : {pastel.r, pastel.g, pastel.b}) {
      EXPECT_GE(c, 105);
      EXPECT_LE(c, 254);
    }
    for (Byte c : {any.r, any.g, any.b}) EXPECT_LE(c, 254);
  }
}

TEST(Clamps, MinMaxClampAndExchange) {
  // The third and fourth rows have crossed bounds and fix the order of the tests: the lower bound
  // is tried first, so 7 with bounds 9 and 3 gives 9, while 12 passes it and is cut to 3.
  struct { Integer v, lo, hi, r; } clamps[] = {
      {5, 5, 10, 5}, {10, 0, 10, 10}, {7, 9, 3, 9}, {12, 9, 3, 3}, {-3, 0, 10, 0}, {4, 0, 10, 4}};
  for (const auto& c : clamps) EXPECT_EQ(ClampInt(c.v, c.lo, c.hi), c.r) << c.v << " " << c.lo << " " << c.hi;
  // Values must saturate before they are narrowed: a plain cast would turn 256 into byte 0 and
  // 65536 into word 0.
  struct { Int64 v; Byte b; Word w; } values[] = {
      {-1, 0, 0}, {0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {256, 255, 256}, {65535, 255, 65535},
      {65536, 255, 65535}, {-70000, 0, 0}};
  for (const auto& c : values) {
    EXPECT_EQ(ClampByte(c.v), c.b) << c.v;
    EXPECT_EQ(ClampWord(c.v), c.w) << c.v;
  }
  EXPECT_EQ(MinDouble(1, 2), 1);
  EXPECT_EQ(MaxDouble(1, 2), 2);
  EXPECT_EQ(MinInt32(-3, 2), -3);
  EXPECT_EQ(MaxInt32(-3, 2), 2);
  EXPECT_EQ(MinInt64(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(MaxInt64(INT64_MAX, 0), INT64_MAX);
  // Read as signed, UINT64_MAX would be -1 and win the comparison.
  EXPECT_EQ(MinUInt64(UINT64_MAX, 1), 1u);
  Integer a = 1, b = 2;
  ExchangeIntegers(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  Byte x = 1, y = 2;
  ExchangeBytes(x, y);
  EXPECT_EQ(x, 2);
  Integer x1 = 10, y1 = 1, x2 = 2, y2 = 5;
  // Each axis is sorted by itself: the x values change places while the y values, already in
  // order, stay.
  OrderCorners(x1, y1, x2, y2);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(x2, 10);
  EXPECT_EQ(y1, 1);
  EXPECT_EQ(y2, 5);
}

TEST(ColourPacking, ResolveColorKeepsTheTopByteOfOrdinaryValues) {
  EXPECT_EQ(ResolveColor(clBtnFace), ColorToRGB(clBtnFace));
  // clNone has a non-zero top byte but is not a system colour index, so it must come back
  // unchanged.
  EXPECT_EQ(ResolveColor(clNone), clNone);
  EXPECT_EQ(ResolveColor(0x00123456), 0x00123456);
}

}  // namespace zvt_pixels_test
