#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "radudizproc_hooks.h"
#include "radudizproc_reduce.h"
#include "zvxBitmaps.h"

namespace zvt_reduce_test {

namespace {
std::unique_ptr<TZVBitmap> Filled(Integer W, Integer H, const TRGB& C) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, C);
  return b;
}
bool Bit(TZVBitmap* B, Integer X, Integer Y) {
  return (static_cast<const Byte*>(B->GetScanline(Y))[X >> 3] & (0x80 >> (X & 7))) != 0;
}
const TRGB kBlack{0, 0, 0}, kWhite{255, 255, 255};
const TRGB kRed = MakeRGB(255, 0, 0), kBlue = MakeRGB(0, 0, 255);
}  // namespace

TEST(ExtractTwoColorBitmap, WhiteOnBlackGivesSetBitsForWhite) {
  // Whichever colour comes first, the darker one ends as Color0 and 0 bits.
  for (bool whiteFirst : {false, true}) {
    auto b = Filled(11, 3, whiteFirst ? kWhite : kBlack);
    b->SetPixel24(4, 1, whiteFirst ? kBlack : kWhite);
    b->SetPixel24(10, 2, whiteFirst ? kBlack : kWhite);
    TRGB c0{}, c1{};
    auto m = ExtractTwoColorBitmap(b.get(), c0, c1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetPixelFormat(), zv1g);
    EXPECT_EQ(c0, kBlack);
    EXPECT_EQ(c1, kWhite);
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 11; ++x) {
        TRGB c;
        b->GetPixel24(x, y, c);
        EXPECT_EQ(Bit(m.get(), x, y), c == kWhite) << x << "," << y;
      }
  }
}

TEST(ExtractTwoColorBitmap, DarkerByRoundedGreyLevelIsColorZero) {
  // Red's grey level is 54 (53.55 rounded), blue's 20: blue is the darker.
  auto b = Filled(4, 2, kRed);
  b->SetPixel24(1, 0, kBlue);
  TRGB c0{}, c1{};
  auto m = ExtractTwoColorBitmap(b.get(), c0, c1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(c0, kBlue);
  EXPECT_EQ(c1, kRed);
  EXPECT_FALSE(Bit(m.get(), 1, 0));
  EXPECT_TRUE(Bit(m.get(), 0, 0));
  EXPECT_TRUE(Bit(m.get(), 3, 1));
}

TEST(ExtractTwoColorBitmap, OneOrThreeColoursGiveNothing) {
  TRGB c0{}, c1{};
  auto one = Filled(5, 5, kRed);
  EXPECT_EQ(ExtractTwoColorBitmap(one.get(), c0, c1), nullptr);
  auto three = Filled(5, 5, kRed);
  three->SetPixel24(0, 0, kBlue);
  three->SetPixel24(4, 4, kWhite);  // the third colour in the last pixel
  EXPECT_EQ(ExtractTwoColorBitmap(three.get(), c0, c1), nullptr);
  TZVBitmap empty;
  EXPECT_EQ(ExtractTwoColorBitmap(&empty, c0, c1), nullptr);
}

TEST(ExtractTwoColorBitmap, ReadsEveryPixelFormatAsColour) {
  // A palette image with two entries in use, and a grey image with two levels.
  TZVBitmap p(9, 2, zv8p);
  p.SetPaletteEntry(3, MakeRGB(200, 10, 10));
  p.SetPaletteEntry(7, MakeRGB(10, 10, 200));
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 9; ++x) static_cast<Byte*>(p.GetScanline(y))[x] = (x + y) % 2 ? 3 : 7;
  TRGB c0{}, c1{};
  auto m = ExtractTwoColorBitmap(&p, c0, c1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(c0, MakeRGB(10, 10, 200));
  EXPECT_TRUE(Bit(m.get(), 1, 0));
  EXPECT_FALSE(Bit(m.get(), 0, 0));

  TZVBitmap g(3, 1, zv8g);
  const Byte levels[3] = {90, 30, 90};
  std::memcpy(g.GetScanline(0), levels, 3);
  m = ExtractTwoColorBitmap(&g, c0, c1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(c0, MakeRGB(30, 30, 30));
  EXPECT_EQ(c1, MakeRGB(90, 90, 90));
  EXPECT_TRUE(Bit(m.get(), 0, 0));
  EXPECT_FALSE(Bit(m.get(), 1, 0));
}

TEST(ThresholdTo1Bit, FixedAverageAndMaximumEntropy) {
  // Grey levels 0, 40, 80, ..., 240 along a row.
  TZVBitmap g(7, 1, zv8g);
  for (Integer x = 0; x < 7; ++x) static_cast<Byte*>(g.GetScanline(0))[x] = Byte(x * 40);
  TZVBitmap d;
  TZVProgressRecord pr;
  ThresholdTo1Bit(&g, &d, 80, pr);
  ASSERT_EQ(d.GetPixelFormat(), zv1g);
  for (Integer x = 0; x < 7; ++x) EXPECT_EQ(Bit(&d, x, 0), x >= 2) << x;
  ThresholdTo1Bit(&g, &d, -1, pr);  // average 120
  for (Integer x = 0; x < 7; ++x) EXPECT_EQ(Bit(&d, x, 0), x >= 3) << x;

  // A single grey level: no threshold qualifies, every pixel turns white.
  TZVBitmap flat(9, 2, zv8g);
  flat.Fill(77);
  ThresholdTo1Bit(&flat, &d, -2, pr);
  for (Integer x = 0; x < 9; ++x) EXPECT_TRUE(Bit(&d, x, 1));
  // Two well separated groups are split between them.
  TZVBitmap two(8, 1, zv8g);
  const Byte v[8] = {10, 12, 11, 10, 200, 210, 205, 200};
  std::memcpy(two.GetScanline(0), v, 8);
  ThresholdTo1Bit(&two, &d, -2, pr);
  for (Integer x = 0; x < 8; ++x) EXPECT_EQ(Bit(&d, x, 0), x >= 4) << x;
}

TEST(ThresholdTo1Bit, SixteenBitGreyComparesTheHighByteAndProgressRuns) {
  TZVBitmap g(2, 3, zv16g);
  for (Integer y = 0; y < 3; ++y) {
    g.SetPixel16(0, y, 0x7FFF);
    g.SetPixel16(1, y, 0x8000);
  }
  TZVBitmap d;
  std::vector<Integer> seen;
  TZVProgressRecord pr;
  pr.fOnProgress = [&](TObject*, Integer P) { seen.push_back(P); };
  ThresholdTo1Bit(&g, &d, 128, pr);
  EXPECT_FALSE(Bit(&d, 0, 2));
  EXPECT_TRUE(Bit(&d, 1, 2));
  EXPECT_EQ(seen, (std::vector<Integer>{28, 57, 85}));
}

TEST(ThresholdTo1Bit, ContainerConversionToOneBitUsesIt) {
  // Once the start-up installed it, converting to zv1g thresholds at the grey of the average colour.
  InstallProcessingHooks();
  auto b = Filled(4, 1, MakeRGB(20, 20, 20));
  b->SetPixel24(3, 0, MakeRGB(220, 220, 220));
  TZVBitmap d(4, 1, zv1g);
  d.CopyConvertFrom(b.get());
  EXPECT_FALSE(Bit(&d, 0, 0));
  EXPECT_TRUE(Bit(&d, 3, 0));
}

// At the automatic level every pixel of a one-colour picture has the average's grey and reached
// it: all turned white. Such a picture keeps the nearer of black and white (a second colour, even
// in the last pixel only, leaves that rule: see the next test).
TEST(ThresholdTo1Bit, AtTheAutomaticLevelAPictureOfOneColourKeepsTheNearerOfBlackAndWhite) {
  auto grey8 = [](Byte V) {
    auto b = std::make_unique<TZVBitmap>(5, 3, zv8g);
    b->Fill(V);
    return b;
  };
  auto sameColourTwice = [] {  // two palette entries of one colour
    auto b = std::make_unique<TZVBitmap>(5, 3, zv8p);
    b->SetPaletteEntry(0, MakeRGB(30, 30, 30));
    b->SetPaletteEntry(1, MakeRGB(30, 30, 30));
    b->SetPaletteUsed(2);
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 5; ++x) static_cast<Byte*>(b->GetScanline(y))[x] = Byte((x + y) & 1);
    return b;
  };
  auto grey16 = [](Word V) {
    auto b = std::make_unique<TZVBitmap>(5, 3, zv16g);
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 5; ++x) b->SetPixel16(x, y, V);
    return b;
  };
  const struct {
    const char* Name;
    std::unique_ptr<TZVBitmap> Picture;
    bool White;
  } cases[] = {
      {"black", Filled(5, 3, kBlack), false},
      {"grey 127, below the midpoint", Filled(5, 3, MakeRGB(127, 127, 127)), false},
      {"grey 128, above it", Filled(5, 3, MakeRGB(128, 128, 128)), true},
      {"white", Filled(5, 3, kWhite), true},
      {"red, grey 53", Filled(5, 3, kRed), false},
      {"8-bit grey 90", grey8(90), false},
      {"8-bit grey 200", grey8(200), true},
      {"palette entries of one colour", sameColourTwice(), false},
      {"16-bit grey 0x7FFF", grey16(0x7FFF), false},
  };
  InstallProcessingHooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TZVBitmap d;
    TZVProgressRecord pr;
    ThresholdTo1Bit(c.Picture.get(), &d, -1, pr);
    // The container's conversion to one bit takes the same level.
    TZVBitmap converted(5, 3, zv1g);
    converted.CopyConvertFrom(c.Picture.get());
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 5; ++x) {
        EXPECT_EQ(Bit(&d, x, y), c.White) << x << "," << y;
        EXPECT_EQ(Bit(&converted, x, y), c.White) << x << "," << y;
      }
  }
}

// The automatic level is the exact mean of the greys: the darker part of a picture turns black
// and the lighter part white, however little the lighter part moves the mean. A truncated average
// was reached by the background itself, and these pictures turned all white.
TEST(ThresholdTo1Bit, AtTheAutomaticLevelTheDarkerPartTurnsBlackAndTheLighterWhite) {
  auto slide = [] {  // one background colour and a small white caption
    auto b = Filled(320, 240, MakeRGB(180, 20, 20));
    for (Integer y = 220; y < 226; ++y)
      for (Integer x = 140; x < 180; x += 2) b->SetPixel24(x, y, kWhite);
    return b;
  };
  auto dots = [] {  // a black page with 40 white dots
    auto b = Filled(200, 150, kBlack);
    for (Integer i = 0; i < 40; ++i) b->SetPixel24(i * 5, i * 3, kWhite);
    return b;
  };
  auto whiteAndGrey = [] {  // black, one white pixel and one grey
    auto b = Filled(64, 64, kBlack);
    b->SetPixel24(10, 10, kWhite);
    b->SetPixel24(20, 20, MakeRGB(128, 128, 128));
    return b;
  };
  auto lastPixel = [] {  // grey 20 and one pixel of grey 21
    auto b = Filled(5, 3, MakeRGB(20, 20, 20));
    b->SetPixel24(4, 2, MakeRGB(21, 21, 21));
    return b;
  };
  auto photoRamp = [] {  // greys 0..255 once each: the mean 127.5 splits them in the middle
    auto b = std::make_unique<TZVBitmap>(256, 1, zv8g);
    for (Integer x = 0; x < 256; ++x) static_cast<Byte*>(b->GetScanline(0))[x] = Byte(x);
    return b;
  };
  const struct {
    const char* Name;
    std::unique_ptr<TZVBitmap> Picture;
    Integer LowestWhiteGrey;  // every pixel of this grey or more is white, every other black
  } cases[] = {
      {"slide with a caption", slide(), 54},
      {"black page with dots", dots(), 1},
      {"black with one white and one grey pixel", whiteAndGrey(), 1},
      {"grey 20 with one pixel of 21", lastPixel(), 21},
      {"every grey once", photoRamp(), 128},
  };
  InstallProcessingHooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TZVBitmap d;
    TZVProgressRecord pr;
    ThresholdTo1Bit(c.Picture.get(), &d, -1, pr);
    TZVBitmap converted(c.Picture->GetWidth(), c.Picture->GetHeight(), zv1g);
    converted.CopyConvertFrom(c.Picture.get());
    Integer wrong = 0;
    for (Integer y = 0; y < c.Picture->GetHeight(); ++y)
      for (Integer x = 0; x < c.Picture->GetWidth(); ++x) {
        const TRGB p = c.Picture->GetPixelAsRGB(x, y);
        const bool white = (21 * p.r + 71 * p.g + 8 * p.b) / 100 >= c.LowestWhiteGrey;
        wrong += Bit(&d, x, y) != white;
        wrong += Bit(&converted, x, y) != white;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(AverageColor, RowAveragesOfTheRowsAndTheHistogram) {
  TZVBitmap b(2, 2, zv24RGB);
  b.SetPixel24(0, 0, MakeRGB(10, 0, 0));
  b.SetPixel24(1, 0, MakeRGB(11, 0, 0));  // row average 10 (integer)
  b.SetPixel24(0, 1, MakeRGB(30, 0, 255));
  b.SetPixel24(1, 1, MakeRGB(30, 0, 255));
  const TRGB avg = AverageColor(&b);
  EXPECT_EQ(avg.r, 20);
  EXPECT_EQ(avg.b, 127);
  Int64 counts[256];
  GreyHistogram(&b, counts);
  EXPECT_EQ(counts[2], 2);   // 21 x 10 / 100 and 21 x 11 / 100
  EXPECT_EQ(counts[26], 2);  // (21 x 30 + 8 x 255) / 100
}

}  // namespace zvt_reduce_test
