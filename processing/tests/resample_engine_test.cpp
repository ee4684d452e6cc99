/*
 * Tests the kernel-based resampler against hand-computed weights and pixels, and against itself
 * under different settings. Small bitmaps, drawn pixel by pixel or filled from a seeded generator,
 * go through _ResampleEx or the one-channel functions and are read back as single pixels or packed
 * bytes. The kernel tests fix weights, rounding and clamping; the engine tests fix what must stay
 * the same across band counts, storage and channel counts, then progress reports and the choice of
 * path by format. Thread and storage limits are global settings, so a test that changes them has
 * to put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>
#include "radudizproc_resample.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace zvt_resample_engine_test {

namespace {

// The caller's seed fixes the bytes, so a failing picture can be produced again. The full
// GetRowLen() bytes are filled, not just W pixels. GreyRGB then copies the first byte of each
// pixel over the next two, which needs a format of three bytes per pixel.
std::unique_ptr<TZVBitmap> RandomImage(Integer W, Integer H, TZVPixelFormat F, uint32_t Seed, bool GreyRGB = false) {
  auto b = std::make_unique<TZVBitmap>(W, H, F);
  std::mt19937 rng(Seed);
  const Integer n = Integer(b->GetRowLen());
  for (Integer y = 0; y < H; ++y) {
    Byte* r = static_cast<Byte*>(b->GetScanline(y));
    for (Integer i = 0; i < n; ++i) r[i] = Byte(rng());
    if (GreyRGB)
      for (Integer x = 0; x < W; ++x) r[3 * x + 1] = r[3 * x + 2] = r[3 * x];
  }
  return b;
}

// Leaves out whatever follows the last pixel of a row, so comparisons see picture content only and
// pixel i of a 24-bit result starts at byte 3 * i. The division drops a partial last byte, so rows
// must end on a byte boundary.
std::vector<Byte> Pixels(TZVBitmap* B) {
  std::vector<Byte> v;
  const size_t n = size_t(B->Width()) * size_t(B->BitCount()) / 8;
  for (Integer y = 0; y < B->Height(); ++y) {
    const Byte* r = static_cast<const Byte*>(B->GetScanline(y));
    v.insert(v.end(), r, r + n);
  }
  return v;
}

std::unique_ptr<TZVBitmap> Resampled(TZVBitmap* Source, Integer W, Integer H, TResampleFilter F,
                                     TZVPixelFormat DestFormat = zv24RGB) {
  auto d = std::make_unique<TZVBitmap>(W, H, DestFormat);
  _ResampleEx(Source, d.get(), nullptr, F, nullptr, nullptr, nullptr);
  return d;
}

// Settings that give N bands to any image, restored afterwards.
class BandSettings {
 public:
  // Thread limit and core count both become N and the pixel threshold drops to 0, so neither a
  // small image nor the machine's real core count decides the split. The object must outlive the
  // resample call; its destructor also runs when a failed ASSERT leaves the test early.
  explicit BandSettings(Integer N) {
    auto* s = GetGlobalSettings();
    FMax = s->MaxThreads;
    FMin = s->ThreadingMinPixels;
    FCores = s->ProcessorCoreCount;
    s->MaxThreads = N;
    s->ThreadingMinPixels = 0;
    s->ProcessorCoreCount = N;
  }
  ~BandSettings() {
    auto* s = GetGlobalSettings();
    s->MaxThreads = FMax;
    s->ThreadingMinPixels = FMin;
    s->ProcessorCoreCount = FCores;
  }

 private:
  Integer FMax, FCores;
  Int64 FMin;
};

const TResampleFilter kKernelFilters[] = {rfTriangle, rfHermite,  rfBell,    rfBSpline,
                                          rfLanczos3, rfMitchell, rfNearest, rfLinear};

}  // namespace

TEST(ResampleKernels, ValuesAndSupportsFollowTheTable) {
  struct Case {
    TResampleFilter Filter;
    double Support, X, Value;
  };
  // The values come from the filter formulas: rfBell at 0.25 is 0.75 - 0.0625 = 0.6875, rfBSpline
  // at 1.5 is 0.5 cubed over 6. Negative X covers the left half of a kernel. rfNearest is
  // lopsided, 1 at 0.5 but 0 at -0.5, so a point midway between two pixels takes exactly one of
  // them.
  const Case cases[] = {
      {.Filter = rfTriangle, .Support = 1.0, .X = -0.25, .Value = 0.75},
      {.Filter = rfHermite, .Support = 1.0, .X = 0.5, .Value = 0.5},
      {.Filter = rfBell, .Support = 1.5, .X = 0.25, .Value = 0.6875},
      {.Filter = rfBell, .Support = 1.5, .X = -1.0, .Value = 0.125},
      {.Filter = rfBSpline, .Support = 2.0, .X = 0.0, .Value = 2.0 / 3.0},
      {.Filter = rfBSpline, .Support = 2.0, .X = 1.5, .Value = 0.125 / 6},
      {.Filter = rfLanczos3, .Support = 3.0, .X = 0.5, .Value = 0.6079271018540267},
      {.Filter = rfLanczos3, .Support = 3.0, .X = 1.5, .Value = -0.1350949115231170},
      {.Filter = rfMitchell, .Support = 2.0, .X = 0.0, .Value = 16.0 / 18.0},
      {.Filter = rfMitchell, .Support = 2.0, .X = -1.5, .Value = (-7.0 / 3 * 3.375 + 27 - 30 + 32.0 / 3) / 6},
      {.Filter = rfNearest, .Support = 1.0, .X = 0.5, .Value = 1},
      {.Filter = rfNearest, .Support = 1.0, .X = -0.5, .Value = 0},
      {.Filter = rfLinear, .Support = 1.0, .X = -1.0, .Value = 0},
      {.Filter = rfLinear, .Support = 1.0, .X = -0.25, .Value = 0.75},
  };
  for (const Case& c : cases) {
    const TResampleKernel k = GetResampleKernel(c.Filter);
    ASSERT_NE(k.Kernel, nullptr) << int(c.Filter);
    EXPECT_EQ(k.Support, c.Support) << int(c.Filter);
    EXPECT_NEAR(k.Kernel(c.X), c.Value, 1e-12) << int(c.Filter) << " at " << c.X;
    // The comparison is exact, so a kernel has to be cut off at its support: in floating point the
    // sine of 3 pi is not quite 0, and rfLanczos3 would keep a tiny weight there.
    EXPECT_EQ(k.Kernel(c.Support), 0) << int(c.Filter);
  }
  for (TResampleFilter f : {rfNone, rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfWICFant})
    EXPECT_EQ(GetResampleKernel(f).Kernel, nullptr) << int(f);
}

TEST(ResampleKernels, TwoByTwoToThreeByThreeKeepsTheCorners) {
  // Corner-aligned scale 2: the middle column and row average their neighbours (truncating).
  TZVBitmap s(2, 2, zv24RGB);
  const Byte v[2][2] = {{0, 100}, {200, 50}};
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 2; ++x) s.SetPixel24(x, y, TRGB{v[y][x], v[y][x], v[y][x]});
  auto d = Resampled(&s, 3, 3, rfTriangle);
  // Truncation shows at the centre: the top row has 50 in the middle and the bottom row 125, and
  // their mean of 87.5 becomes 87.
  const Byte expected[3][3] = {{0, 50, 100}, {100, 87, 75}, {200, 125, 50}};
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 3; ++x) {
      TRGB p;
      d->GetPixel24(x, y, p);
      EXPECT_EQ(p, (TRGB{expected[y][x], expected[y][x], expected[y][x]})) << x << "," << y;
    }
}

TEST(ResampleKernels, ShrinkingToFewColumnsWeighsTheRightSources) {
  // Ten columns, the right half white, to one column with rfTriangle: the widened kernel
  // (support 10) weighs columns 5..9 by 2 x (13 + 10 + 8 + 5 + 3) of 256, not the middle.
  TZVBitmap s(10, 1, zv24RGB);
  for (Integer x = 0; x < 10; ++x) s.SetPixel24(x, 0, x < 5 ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
  auto d = Resampled(&s, 1, 1, rfTriangle);
  TRGB p;
  d->GetPixel24(0, 0, p);
  EXPECT_EQ(p.r, 255 * 78 / 256);
  // Shrunk by more than 512 times every weight rounds to 0: the nearest pixel stands in, not black.
  TZVBitmap wide(1000, 1, zv24RGB);
  wide.Fill(double(0xFFFFFF));
  // Both the 24-bit path and the grey twin need this fallback. With the corners aligned, one
  // destination step spans (1000 - 1) / (2 - 1) = 999 source columns, which is above 512 although
  // the widths differ only by a factor of 500.
  for (TZVPixelFormat f : {zv24RGB, zv8g}) {
    TZVBitmap g(1000, 1, zv8g);
    g.Fill(255);
    auto d2 = std::make_unique<TZVBitmap>(2, 1, f);
    if (f == zv8g) ResampleGray8(&g, d2.get(), rfTriangle, nullptr);
    else _ResampleEx(&wide, d2.get(), nullptr, rfTriangle, nullptr, nullptr, nullptr);
    EXPECT_EQ(d2->GetPixelAsRGB(1, 0), MakeRGB(255, 255, 255)) << int(f);
  }
}

TEST(ResampleKernels, NegativeLobesClampToBlackNotWhite) {
  // A hard black/white edge enlarged: the ringing below 0 on the black side must stay 0 in
  // both passes and in the grey twins.
  for (TResampleFilter f : {rfLanczos3, rfMitchell}) {
    for (bool vertical : {false, true}) {
      const Integer sw = vertical ? 1 : 12, sh = vertical ? 12 : 1;
      TZVBitmap s24(sw, sh, zv24RGB), s8(sw, sh, zv8g), s16(sw, sh, zv16g);
      for (Integer i = 0; i < 12; ++i) {
        const Integer x = vertical ? 0 : i, y = vertical ? i : 0;
        s24.SetPixel24(x, y, i < 6 ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
        s8.SetPixel8(x, y, i < 6 ? 0 : 255);
        s16.SetPixel16(x, y, i < 6 ? 0 : 65535);
      }
      const Integer dw = vertical ? 1 : 45, dh = vertical ? 45 : 1;
      auto d24 = Resampled(&s24, dw, dh, f);
      TZVBitmap d8(dw, dh, zv8g), d16(dw, dh, zv16g);
      ResampleGray8(&s8, &d8, f, nullptr);
      ResampleGray16(&s16, &d16, f);
      // The range stops short of the edge between source pixels 5 and 6, where grey levels are
      // legitimate. A negative sum stored without a clamp would wrap, -10 to 246 in a byte, far
      // above the limit of 16. The 16-bit limit of 4096 is the same fraction of its range.
      for (Integer i = 0; i < 18; ++i) {  // up to destination 18, source position 4.6
        const Integer x = vertical ? 0 : i, y = vertical ? i : 0;
        TRGB p;
        d24->GetPixel24(x, y, p);
        EXPECT_LT(p.r, 16) << int(f) << " " << vertical << " at " << i;
        EXPECT_LT(d8.GetPixel8(x, y), 16) << int(f) << " " << vertical << " at " << i;
        EXPECT_LT(d16.GetPixel16(x, y), 4096) << int(f) << " " << vertical << " at " << i;
      }
    }
  }
}

TEST(ResampleEngine, BandsFileStorageAndTheGreyTwinAgree) {
  // The banded 24-bit pass must give the same pixels with 1 or 5 bands, from a file-stored
  // source, and, on a grey picture, the same levels as the one-channel twin.
  for (TResampleFilter f : kKernelFilters) {
    // The first size shrinks the width and enlarges the height, the second does the reverse, so
    // each pass is tested in both directions.
    for (auto [dw, dh] : {std::pair{23, 71}, std::pair{90, 20}}) {
      auto s = RandomImage(37, 53, zv24RGB, 7 + f, true);
      std::vector<Byte> one, five, file;
      {
        BandSettings b(1);
        one = Pixels(Resampled(s.get(), dw, dh, f).get());
      }
      {
        BandSettings b(5);
        five = Pixels(Resampled(s.get(), dw, dh, f).get());
        const Int64 saved = GetGlobalSettings()->MinFileSize;
        // The limit counts when a bitmap is created, so it is 0 only around this constructor and
        // the destination made later is not affected. It is restored before the ASSERT, so a
        // failed check cannot leave it at 0 for later tests.
        GetGlobalSettings()->MinFileSize = 0;
        TZVBitmap fs(37, 53, zv24RGB);
        GetGlobalSettings()->MinFileSize = saved;
        ASSERT_EQ(fs.Location(), zvFile);
        ZVCopyRows(s.get(), &fs);
        file = Pixels(Resampled(&fs, dw, dh, f).get());
      }
      EXPECT_EQ(one, five) << int(f);
      EXPECT_EQ(one, file) << int(f);
      TZVBitmap g(37, 53, zv8g), dg(dw, dh, zv8g);
      for (Integer y = 0; y < 53; ++y)
        for (Integer x = 0; x < 37; ++x) g.SetPixel8(x, y, static_cast<const Byte*>(s->GetScanline(y))[3 * x]);
      ResampleGray8(&g, &dg, f, nullptr);
      const std::vector<Byte> grey = Pixels(&dg);
      for (size_t i = 0; i < grey.size(); ++i) ASSERT_EQ(one[3 * i], grey[i]) << int(f) << " pixel " << i;
    }
  }
}

TEST(ResampleEngine, ProgressRisesOnTheCallingThreadBelowHundred) {
  BandSettings b(4);
  auto s = RandomImage(64, 64, zv24RGB, 3);
  TZVBitmap d(50, 80, zv24RGB);
  std::vector<Integer> seen;
  const std::thread::id me = std::this_thread::get_id();
  bool otherThread = false;
  _ResampleEx(
      s.get(), &d, nullptr, rfLanczos3,
      [&](TObject*, Integer p) {
        otherThread |= std::this_thread::get_id() != me;
        seen.push_back(p);
      },
      nullptr, nullptr);
  EXPECT_FALSE(otherThread);
  // An ASSERT, because front() and back() below need a list that is not empty. The strict rise
  // means that no percentage is reported twice.
  ASSERT_GT(seen.size(), 20u);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  EXPECT_LE(seen.front(), 1);
  EXPECT_EQ(seen.back(), 99);
}

TEST(ResampleEngine, DispatchByFormatsAndSize) {
  // A single pixel fills the destination whatever the filter.
  TZVBitmap one(1, 1, zv24RGB);
  one.SetPixel24(0, 0, MakeRGB(10, 20, 30));
  for (TResampleFilter f : {rfLanczos3, rfFastLinear, rfBicubic}) {
    auto d = Resampled(&one, 4, 3, f);
    TRGB p;
    d->GetPixel24(3, 2, p);
    EXPECT_EQ(p, MakeRGB(10, 20, 30)) << int(f);
  }
  // rfBilinear from a palette picture falls back to the default filter in 24 bits.
  TZVBitmap pal(8, 8, zv8p);
  pal.SetPaletteEntry(0, MakeRGB(200, 100, 50));
  pal.Fill(0);
  TZVBitmap d(5, 5, zv8p);
  _ResampleEx(&pal, &d, nullptr, rfBilinear, nullptr, nullptr, nullptr);
  // The destination was created as zv8p, so the call itself must have changed the format.
  // GetPixel24 below relies on that, hence the ASSERT.
  ASSERT_EQ(d.PixelFormat(), zv24RGB);
  TRGB p;
  d.GetPixel24(2, 2, p);
  EXPECT_EQ(p, MakeRGB(200, 100, 50));
  // A 16-bit picture goes through its twin and keeps its depth.
  auto s16 = RandomImage(9, 9, zv16g, 5);
  TZVBitmap d16(4, 4, zv16g);
  _ResampleEx(s16.get(), &d16, nullptr, rfMitchell, nullptr, nullptr, nullptr);
  EXPECT_EQ(d16.PixelFormat(), zv16g);
  // One-bit sources come out as grey 24-bit pixels.
  TZVBitmap bits(16, 16, zv1g), dgrey(8, 8, zv24RGB);
  bits.Fill(1);
  _Resample1BitEx(&bits, &dgrey, rfTriangle);
  dgrey.GetPixel24(4, 4, p);
  EXPECT_EQ(p, (TRGB{255, 255, 255}));
}

}  // namespace zvt_resample_engine_test
