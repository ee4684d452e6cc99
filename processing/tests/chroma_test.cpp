#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include "radudizproc_chroma.h"
#include "zvcolors.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

namespace zvt_chroma_test {

namespace {
// A green backdrop with a little noise and a many-coloured subject in the middle third.
std::unique_ptr<TZVBitmap> GreenScreen(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  std::mt19937 rng(3);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) {
      const bool subject = x >= W / 3 && x < 2 * W / 3 && y >= H / 4;
      const Integer n = Integer(rng() % 9) - 4;
      b->SetPixel24(x, y, subject ? MakeRGB(Byte(150 + x), Byte(rng() % 60), Byte(rng() % 250))
                                  : MakeRGB(Byte(30 + n), Byte(190 + n), Byte(40 - n)));
    }
  return b;
}
Integer CountSelected(TZVMask& M, Integer W, Integer H) {
  Integer n = 0;
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) n += M.GetPixel(x, y) != 0;
  return n;
}
}  // namespace

TEST(ChromaKey, GuessFindsTheBackdropAndItsTolerance) {
  auto b = GreenScreen(90, 60);
  TRGB key{};
  double tol = 0;
  GuessChromaKeyColor(b.get(), key, false, tol);
  EXPECT_EQ(tol, 210.0);
  EXPECT_NEAR(key.g, 190, 4);
  EXPECT_NEAR(key.r, 30, 4);
  GuessChromaKeyColor(b.get(), key, true, tol);
  EXPECT_GT(tol, 0);
  EXPECT_LT(tol, 0.2);
  // With that tolerance the backdrop is selected, the subject is not; Invert selects the subject.
  for (bool invert : {false, true}) {
    TZVMask m;
    m.Allocate(90, 60, 8);
    ApplyChromaKey(b.get(), &m, 0, nullptr, nullptr, invert, 255, false, 0, 0, tol * 1.5, key);
    EXPECT_EQ(m.GetPixel(2, 2) != 0, !invert);
    EXPECT_EQ(m.GetPixel(45, 40) != 0, invert);
  }
  // 210 takes in every pixel unless the saturation says no.
  TZVMask all;
  all.Allocate(90, 60, 8);
  ApplyChromaKey(b.get(), &all, 0, nullptr, nullptr, false, 1, false, 0, 0, 210, key);
  EXPECT_EQ(CountSelected(all, 90, 60), 90 * 60);
  // Other formats: no effect, tolerance 0.
  TZVBitmap grey(4, 4, zv8g);
  EXPECT_EQ(ChromaTolerance(&grey, nullptr, 0, 0, 4, 4, key), 0);
}

TEST(ChromaKey, WhiteKeyIgnoresMinimumSaturation) {
  TZVBitmap b(2, 1, zv24RGB);
  b.SetPixel24(0, 0, MakeRGB(250, 250, 250));
  b.SetPixel24(1, 0, MakeRGB(252, 251, 253));
  TZVMask m;
  m.Allocate(2, 1, 8);
  ApplyChromaKey(&b, &m, 50, nullptr, nullptr, false, 1, false, 0, 0, 30, MakeRGB(255, 255, 255));
  EXPECT_EQ(CountSelected(m, 2, 1), 2);
  TZVMask n;
  n.Allocate(2, 1, 8);
  ApplyChromaKey(&b, &n, 50, nullptr, nullptr, false, 1, false, 0, 0, 30, MakeRGB(254, 255, 255));
  EXPECT_EQ(CountSelected(n, 2, 1), 0);
}

TEST(ChromaKey, KeyingMakesMatchesTransparentAndSpillStaysAValidColour) {
  // Key: a red of hue 354, outside the tolerance of the other pixels.
  const TRGB key = MakeRGB(230, 20, 40);
  TZVBitmap b(3, 1, zv24RGB);
  b.SetPixel24(0, 0, key);
  b.SetPixel24(1, 0, MakeRGB(200, 120, 100));  // hue 12: 18 degrees from the key across 0
  b.SetPixel24(2, 0, MakeRGB(40, 60, 200));    // blue: opposite side
  Integer h1, s1, v1;
  RGBToHSV99(h1, s1, v1, PackedFromRGB(MakeRGB(200, 120, 100)));
  ApplyChromaKey(&b, nullptr, 0, nullptr, nullptr, false, 0, false, 5, 0, 0.1, key);
  TZVBitmap* a = b.GetAlphaChannelOrNil();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetPixel8(0, 0), 0);
  TRGB c;
  b.GetPixel24(0, 0, c);
  EXPECT_EQ(c, MakeRGB(0, 0, 0));
  // Spill type 5 takes up to three times the saturation: it ends at 0 (a grey), not below.
  b.GetPixel24(1, 0, c);
  EXPECT_EQ(a->GetPixel8(1, 0), 255);
  EXPECT_EQ(c.r, c.g);
  EXPECT_EQ(c.g, c.b);
  Integer h, s, v;
  RGBToHSV99(h, s, v, PackedFromRGB(c));
  EXPECT_EQ(s, 0);
  EXPECT_NEAR(v, v1, 1);
  EXPECT_FALSE(a->Full);
}

TEST(KFill, RemovesSpecksFillsHolesKeepsShapesAndFrame) {
  TZVBitmap p(20, 20, zv8g);
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 20; ++x) p.SetPixel8(x, y, 0);
  p.SetPixel8(4, 4, 200);  // a speck
  for (Integer y = 8; y < 16; ++y)
    for (Integer x = 8; x < 16; ++x) p.SetPixel8(x, y, 255);  // a square with a hole
  p.SetPixel8(11, 11, 0);
  p.SetPixel8(0, 5, 255);  // frame pixel
  KFillSmooth(&p, 6, 6);
  EXPECT_EQ(p.GetPixel8(4, 4), 0);
  EXPECT_EQ(p.GetPixel8(11, 11), 255);
  EXPECT_EQ(p.GetPixel8(8, 8), 255);
  EXPECT_EQ(p.GetPixel8(15, 15), 255);
  EXPECT_EQ(p.GetPixel8(7, 12), 0);
  EXPECT_EQ(p.GetPixel8(0, 5), 255);
  // A window size past six is treated as six (the largest decision the filter offers).
  TZVBitmap q(12, 12, zv1g);
  for (Integer y = 0; y < 12; ++y) std::memset(q.GetScanline(y), 0xFF, size_t(q.RowLen()));
  static_cast<Byte*>(q.GetScanline(5))[0] &= Byte(~0x10);  // an off pixel at (3, 5)
  KFillSmooth(&q, 40, 6);
  EXPECT_TRUE(static_cast<const Byte*>(q.GetScanline(5))[0] & 0x10);
}

}  // namespace zvt_chroma_test
