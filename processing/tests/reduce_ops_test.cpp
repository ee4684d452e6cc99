/*
 * Checks the colour reduction operations by running them on small synthetic bitmaps and comparing
 * pixels, palettes, formats and return values with results worked out by hand or by a second
 * route. Filled and Gradient build the inputs, and Bit reads the one-bit results. The processor
 * tests attach a bitmap, run one operation and then look at that same bitmap, because the
 * operation changes it in place. The later tests call the free functions for dithering, row
 * packing and quantizing directly.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "proc_test_view.h"
#include "radudizproc.h"
#include "radudizproc_reduce.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"

namespace zvt_reduce_ops_test {

namespace {
std::unique_ptr<TZVBitmap> Filled(Integer W, Integer H, const TRGB& C) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, C);
  return b;
}
bool Bit(TZVBitmap* B, Integer X, Integer Y) {
  // Pixels are packed with the leftmost in the high bit: X = 10 reads byte 1 with mask 0x80 >> 2 =
  // 0x20.
  return (static_cast<const Byte*>(B->GetScanline(Y))[X >> 3] & (0x80 >> (X & 7))) != 0;
}
// A smooth colour field with a little pattern: many distinct colours.
std::unique_ptr<TZVBitmap> Gradient(Integer W, Integer H) {
  // The content depends only on the size, so two calls with equal sizes give identical images that
  // can serve as before and after.
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      b->SetPixel24(x, y, MakeRGB(Byte(x * 255 / W), Byte(y * 255 / H), Byte((x * 7 + y * 13) % 256)));
  return b;
}
}  // namespace

TEST(Monochrome, GreyHalfFollowsTheDitherMatrixAndNearWhiteStaysWhite) {
  auto proc = TRadudizProc::CreateForBitmap(nullptr);
  // Nine rows make the 8x8 matrix wrap: row 8 uses matrix row 0 again, and the special pixels sit
  // there, outside the loop over the plain grey rows.
  auto b = Filled(16, 9, MakeRGB(128, 128, 128));
  b->SetPixel24(3, 8, MakeRGB(255, 255, 255));
  b->SetPixel24(4, 8, MakeRGB(250, 255, 255));  // grey (21*250+71*255+8*255)/100 = 253, v = 63
  b->SetPixel24(1, 8, MakeRGB(255, 255, 251));
  proc->AttachBitmap(b.get());
  proc->Monochrome();
  ASSERT_EQ(b->PixelFormat(), zv1g);
  // Grey 128 gives level 32, and a pixel turns white only where that level exceeds the matrix
  // entry. The matrix is indexed by column first, then row.
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 16; ++x) EXPECT_EQ(Bit(b.get(), x, y), 32 > ZVDitherMatrix[x & 7][y & 7]) << x << "," << y;
  EXPECT_TRUE(Bit(b.get(), 3, 8));
  EXPECT_TRUE(Bit(b.get(), 1, 8));  // M[1][0] = 48 but v = 64
  EXPECT_EQ(Bit(b.get(), 4, 8), 63 > ZVDitherMatrix[4][0]);
  EXPECT_FALSE(Bit(b.get(), 7, 8) && ZVDitherMatrix[7][0] >= 32);
}

TEST(ConvertToColors, ModesAndLimits) {
  auto proc = TRadudizProc::CreateForBitmap(nullptr);
  // Two colours, mode 1: the threshold is the grey of the average colour.
  auto b = Filled(10, 2, MakeRGB(40, 40, 40));
  for (Integer x = 0; x < 5; ++x) b->SetPixel24(x, 0, MakeRGB(200, 200, 200));
  proc->AttachBitmap(b.get());
  // Five pixels of 200 and fifteen of 40 average to (1000 + 600) / 20 = 80, so the 200s turn white
  // and the 40s black.
  proc->ConvertToColors(2, 1);
  ASSERT_EQ(b->PixelFormat(), zv1g);
  EXPECT_TRUE(Bit(b.get(), 0, 0));
  EXPECT_FALSE(Bit(b.get(), 7, 0));
  EXPECT_FALSE(Bit(b.get(), 0, 1));

  // 256 colours, mode 2: a palette image with 256 entries; the palette is used.
  auto g = Gradient(64, 48);
  proc->AttachBitmap(g.get());
  proc->ConvertToColors(256, 2);
  EXPECT_EQ(g->PixelFormat(), zv8p);
  EXPECT_EQ(g->GetPaletteUsed(), 256);

  // 16 colours in place: at most 16 distinct colours remain, still 24-bit.
  auto q = Gradient(64, 48);
  proc->AttachBitmap(q.get());
  proc->ConvertToColors(16, 0);
  ASSERT_EQ(q->PixelFormat(), zv24RGB);
  TRGB c0, c1;
  // A non-null result means that the colours fit within the limit of 16.
  EXPECT_NE(CollectExactColors(q.get(), 16), nullptr);
  (void)c0;
  (void)c1;

  // More than 1024: unchanged.
  auto big = Gradient(20, 20), copy = Gradient(20, 20);
  proc->AttachBitmap(big.get());
  proc->ConvertToColors(2000, 0);
  // Compares 60 bytes, 20 pixels of 3 bytes, which leaves any row padding out.
  for (Integer y = 0; y < 20; ++y) EXPECT_EQ(std::memcmp(big->GetScanline(y), copy->GetScanline(y), 60), 0);
}

// More than 1024 colours reduce nothing: no conversion, no undo entry.
TEST(ConvertToColors, MoreThan1024ColoursLeaveTheImageAndTheUndoStoreAlone) {
  TRadudizProc proc(nullptr);
  proc.SetAutoUndo(true);
  proc.SetUndoLimit(3);
  TZVBitmap* b = proc.GetBitmap();
  b->Assign(Gradient(20, 20).get());
  // Starting from 8-bit grey exposes a conversion made before the limit is checked: the format
  // would no longer be zv8g.
  b->SetPixelFormat(zv8g);
  const auto before = Gradient(20, 20);
  before->SetPixelFormat(zv8g);
  proc.ConvertToColors(2000, 0);
  TZVArrayOfTRGB palette(2000);
  proc.ConvertToPalette(2000, palette, 0);
  EXPECT_EQ(proc.GetUndoCount(), 0);
  ASSERT_EQ(b->PixelFormat(), zv8g);
  for (Integer y = 0; y < 20; ++y) EXPECT_EQ(std::memcmp(b->GetScanline(y), before->GetScanline(y), 20), 0);
  // The counterpart: a permitted count does add one undo entry, so the zero above is not merely
  // undo being switched off.
  proc.ConvertToColors(16, 0);
  EXPECT_EQ(proc.GetUndoCount(), 1);
}

TEST(ConvertToPalette, GrowsTheCallersPaletteInsteadOfWritingPastIt) {
  auto proc = TRadudizProc::CreateForBitmap(nullptr);
  auto b = Gradient(32, 32);
  proc->AttachBitmap(b.get());
  TZVArrayOfTRGB pal;  // empty: the operation must make room
  proc->ConvertToPalette(8, pal, 0);
  ASSERT_GE(pal.size(), 8u);
  for (Integer y = 0; y < 32; ++y)
    for (Integer x = 0; x < 32; ++x) {
      TRGB c;
      b->GetPixel24(x, y, c);
      EXPECT_NE(std::find(pal.begin(), pal.begin() + 8, c), pal.begin() + 8);
    }
  // With two colours the palette is fixed black and white, not picked from the image: the largest
  // red here is 7 * 255 / 8 = 223, so pure white does not occur in it.
  auto m = Gradient(8, 8);
  proc->AttachBitmap(m.get());
  TZVArrayOfTRGB two;
  proc->ConvertToPalette(2, two, 0);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], MakeRGB(0, 0, 0));
  EXPECT_EQ(two[1], MakeRGB(255, 255, 255));
}

TEST(DitherToPalette, OneAndTwoRowImagesAndErrorSpread) {
  // Rows 1 and 2 high: nothing is read past the last row (the sanitizer watches).
  for (Integer h : {1, 2, 3}) {
    auto src = Gradient(7, h);
    TZVBitmap dest;
    DitherToPalette(src.get(), &dest, 4);
    ASSERT_EQ(dest.PixelFormat(), zv8p);
    EXPECT_EQ(dest.Height(), h);
  }
  // A colour that is itself a palette entry keeps it almost everywhere.
  auto g = Filled(32, 32, MakeRGB(128, 60, 20));
  g->SetPixel24(0, 0, MakeRGB(0, 0, 0));
  g->SetPixel24(1, 0, MakeRGB(255, 255, 255));
  g->SetPixel24(2, 0, MakeRGB(255, 255, 255));
  TZVBitmap d;
  DitherToPalette(g.get(), &d, 3);
  // Three slots suffice only because a palette of 3 yields indices 0 to 2.
  Integer hist[3] = {0, 0, 0};
  for (Integer y = 0; y < 32; ++y)
    for (Integer x = 0; x < 32; ++x) ++hist[static_cast<const Byte*>(d.GetScanline(y))[x]];
  EXPECT_GT(hist[2], 1000);
}

TEST(QuantizeRowToIndices, DepthPairs) {
  // Unequal channels reveal the byte order: 24-bit output stores blue first, so entry 0 becomes 3,
  // 2, 1.
  const TRGB pal[2] = {MakeRGB(1, 2, 3), MakeRGB(9, 8, 7)};
  struct Case {
    Integer SrcBits, DstBits, Count;
    std::vector<Byte> Src, Want;
    Integer Bytes;
  };
  // Indices are packed from the high bits down. The ten 8-bit indices give 10110001 = 0xB1, then
  // 10 padded with zeros = 0x80. From 32 to 24 bits every fourth byte is dropped. The 16 to 8 pair
  // is not supported and returns 0.
  const Case cases[] = {
      {.SrcBits = 8, .DstBits = 1, .Count = 10, .Src = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0}, .Want = {0xB1, 0x80}, .Bytes = 2},
      {.SrcBits = 1, .DstBits = 4, .Count = 3, .Src = {0xA0}, .Want = {0x10, 0x10}, .Bytes = 2},
      {.SrcBits = 1, .DstBits = 8, .Count = 3, .Src = {0xA0}, .Want = {1, 0, 1}, .Bytes = 3},
      {.SrcBits = 4, .DstBits = 8, .Count = 3, .Src = {0x5C, 0x70}, .Want = {5, 12, 7}, .Bytes = 3},
      {.SrcBits = 1, .DstBits = 24, .Count = 2, .Src = {0x40}, .Want = {3, 2, 1, 7, 8, 9}, .Bytes = 6},
      {.SrcBits = 32, .DstBits = 24, .Count = 2, .Src = {1, 2, 3, 4, 5, 6, 7, 8}, .Want = {1, 2, 3, 5, 6, 7}, .Bytes = 6},
      {.SrcBits = 4, .DstBits = 4, .Count = 3, .Src = {0x12, 0x30}, .Want = {0x12, 0x30}, .Bytes = 2},
      {.SrcBits = 16, .DstBits = 8, .Count = 3, .Src = {0, 0, 0, 0, 0, 0}, .Want = {0, 0, 0}, .Bytes = 0},
  };
  for (const Case& c : cases) {
    std::vector<Byte> out(c.Want.size(), 0);
    EXPECT_EQ(QuantizeRowToIndices(c.Src.data(), out.data(), c.SrcBits, nullptr, pal, c.Count, c.DstBits), c.Bytes)
        << c.SrcBits << "->" << c.DstBits;
    // A return of 0 means nothing was converted, so the output is compared only for supported
    // pairs.
    if (c.Bytes) {
      EXPECT_EQ(out, c.Want) << c.SrcBits << "->" << c.DstBits;
    }
  }
  // 24 -> 4 through a quantizer over an image of exactly those colours.
  auto img = Filled(2, 1, pal[0]);
  img->SetPixel24(1, 0, pal[1]);
  TZVArrayOfTRGB p2;
  TZVQuantizer q(img.get(), p2, 16);
  const Byte src[6] = {3, 2, 1, 7, 8, 9};
  Byte out = 0;
  EXPECT_EQ(QuantizeRowToIndices(src, &out, 24, &q, nullptr, 2, 4), 1);
  // Index 0 goes to the high nibble and index 1 to the low one, so two pixels fill one byte.
  EXPECT_EQ(out, 0x01);
}

// A million pixels and more are mapped by bands on threads, through the quantizer's table of
// colour cells: each pixel still gets exactly the quantizer's own answer.
TEST(QuantizeInPlace, BandsGiveTheQuantizersAnswer) {
  const Integer w = 1024, h = 1024;
  auto b = std::make_unique<TZVBitmap>(w, h, zv24RGB);
  // A fixed seed with wrapping unsigned arithmetic gives the same picture on every run.
  uint32_t noise = 12345;
  for (Integer y = 0; y < h; ++y) {
    Byte* row = static_cast<Byte*>(b->GetScanline(y));
    for (Integer i = 0; i < w * 3; ++i) {
      noise = noise * 1664525u + 1013904223u;
      // A slope across x, a slope down y that differs per channel, and noise of 0 to 15 from the
      // top four bits. The sum can reach 331 + 15 = 346 and wraps to 90 in the byte.
      row[i] = Byte((i / 3 * 255 / w + y / 5 * (i % 3)) / 2 + (noise >> 28));
    }
  }
  // The original pixels are needed later, for the reference quantizer and the comparison, and
  // QuantizeInPlace overwrites them.
  TZVBitmap copy;
  copy.Assign(b.get());
  TZVArrayOfTRGB pal, pal2;
  // Starting at -1 lets a first report of 0 count as rising; after that each report must exceed
  // the one before and stay within 100.
  Integer last = -1;
  bool ordered = true;
  QuantizeInPlace(b.get(), 256, &pal, nullptr, [&](TObject*, Integer p) {
    ordered = ordered && p > last && p <= 100;
    last = p;
  });
  EXPECT_TRUE(ordered);
  TZVQuantizer q(&copy, pal2, 256);
  ASSERT_EQ(pal, pal2);
  ASSERT_TRUE(q.HasQuantizerState());
  ASSERT_EQ(q.Method(), 0);
  // The answer of the search over the whole network, which the cells must give.
  TZVArrayOfTRGB pal3(256);
  // The network is rebuilt from the same pixels and quality setting. Its indices can be looked up
  // in pal2 only because both palettes are equal, which the next line asserts.
  const auto net = CreateNeuQuant(&copy, pal3.data(), GetGlobalSettings()->NeuQuantQuality, 256);
  ASSERT_EQ(pal3, pal2);
  // Every seventh row is enough: 147 rows of 1024 pixels, spread over the full height and so over
  // the bands.
  for (Integer y = 0; y < h; y += 7)
    for (Integer x = 0; x < w; ++x) {
      TRGB before, after;
      copy.GetPixel24(x, y, before);
      b->GetPixel24(x, y, after);
      // Blue goes in the low byte and red in the third: red 1, green 2, blue 3 packs to 0x010203.
      const DWord packed = DWord(before.b) | DWord(before.g) << 8 | DWord(before.r) << 16;
      ASSERT_EQ(after, pal2[size_t(NeuQuantColorIndex(*net, packed))]) << x << "," << y;
    }
}

}  // namespace zvt_reduce_ops_test
