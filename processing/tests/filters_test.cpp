#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "radudizproc.h"
#include "radudizproc_filters.h"
#include "zvxBitmaps.h"

namespace zvt_filters_test {

namespace {

// A picture with the features photographs have: smooth gradients, a sharp-edged disc, fine
// stripes and texture.
void PaintPhoto(TZVBitmap* B) {
  const Integer W = B->Width(), H = B->Height();
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) {
      const Integer dx = x - W / 3, dy = y - H / 2;
      const bool disc = dx * dx + dy * dy < (H / 4) * (H / 4);
      Byte r = Byte(40 + 180 * x / W), g = Byte(30 + 200 * y / H), b = Byte(((x * 7 + y * 13) % 17) * 6 + 60);
      if (disc) r = 250, g = 240, b = 20;
      if (x > 3 * W / 4 && (x / 2) % 2 == 0) r = g = b = 10;
      B->SetPixel24(x, y, MakeRGB(r, g, b));
    }
}

std::vector<Byte> Rows(TZVBitmap* B) {
  std::vector<Byte> out;
  for (Integer y = 0; y < B->Height(); ++y) {
    const auto* r = static_cast<const Byte*>(B->GetScanline(y));
    out.insert(out.end(), r, r + B->RowLen());
  }
  return out;
}

// The processing component over its own picture, with undo.
struct Photo {
  TRadudizProc Proc{nullptr};
  explicit Photo(Integer W = 48, Integer H = 36) {
    Proc.SetAutoUndo(true);
    Proc.GetBitmap()->Allocate(W, H, zv24RGB);
    PaintPhoto(Proc.GetBitmap());
  }
  TZVBitmap* B() { return Proc.GetBitmap(); }
  // Runs Kernel framed as an operation with an undo entry.
  void Run(const std::function<void(TZVBitmap*)>& Kernel) {
    Proc.RunOperation({zv24RGB}, 164, 1, [&](TZVBitmap* b, Integer, Integer, Integer, Integer) { Kernel(b); });
  }
};

TZVProgressRecord NoProgress() { return TZVProgressRecord{}; }

}  // namespace

// ---- wave ----

TEST(Wave, KeepsTheCentreOfAWideImageAndUndoes) {
  Photo p(200, 100);
  const std::vector<Byte> before = Rows(p.B());
  TRGB centreBefore, centreAfter;
  p.B()->GetPixel24(99, 49, centreBefore);  // (W - 1) / 2 is 99.5: (99, 49) is not the exact centre
  p.Proc.Wave(10, 50, 0, false);
  EXPECT_NE(Rows(p.B()), before);
  // With sy = 2 and sx = 1, the pixel nearest the centre moves by at most the fraction of a pixel.
  p.B()->GetPixel24(99, 49, centreAfter);
  EXPECT_NEAR(centreAfter.r, centreBefore.r, 8);
  ASSERT_EQ(p.Proc.GetUndoCount(), 1);
  std::string caption;
  p.Proc.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "Wave");
  p.Proc.Undo(true);
  EXPECT_EQ(Rows(p.B()), before);
}

// A wave that moves nothing is no operation: it leaves no undo entry either.
TEST(Wave, ZeroAmplitudeOrWaveLengthChangesNothingAndLeavesNoEntry) {
  for (const auto& [amplitude, length] : {std::pair{0, 50}, std::pair{10, 0}}) {
    Photo p;
    const std::vector<Byte> before = Rows(p.B());
    p.Proc.Wave(amplitude, length, 30, false);
    EXPECT_EQ(Rows(p.B()), before) << amplitude << " " << length;
    EXPECT_EQ(p.Proc.GetUndoCount(), 0) << amplitude << " " << length;
  }
}

TEST(Wave, OddSizedCentreIsExactAndReflectiveZerosTakeTheCentreColour) {
  // 21 x 21, centre (10, 10): d = 0 gives t = 0 and s = 0, so the centre maps onto itself.
  TZVBitmap b(21, 21, zv8g);
  for (Integer y = 0; y < 21; ++y)
    for (Integer x = 0; x < 21; ++x) b.SetPixel8(x, y, Byte(x * 11 + y));
  for (Integer y = 9; y <= 11; ++y)
    for (Integer x = 9; x <= 11; ++x) b.SetPixel8(x, y, 77);
  TZVProgressRecord rec = NoProgress();
  ApplyWave(&b, 1, 5, rec, true, 0);
  EXPECT_EQ(b.GetPixel8(10, 10), 77);
  // At distance 5 = WaveLength, t = pi: sin t is 0 and the point is pulled onto the centre.
  EXPECT_NEAR(b.GetPixel8(15, 10), 77, 1);
  EXPECT_NEAR(b.GetPixel8(10, 5), 77, 1);
}

TEST(Wave, DistortsTheAlphaPlaneExactlyAsAGreyImage) {
  const Integer W = 40, H = 30;
  TZVBitmap rgb(W, H, zv24RGB), grey(W, H, zv8g);
  PaintPhoto(&rgb);
  TZVBitmap* alpha = rgb.GetAlphaChannel();
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) {
      const Byte v = Byte((x * 9 + y * 5) % 256);
      alpha->SetPixel8(x, y, v);
      grey.SetPixel8(x, y, v);
    }
  std::vector<Integer> progress;
  TZVProgressRecord rec;
  rec.fOnProgress = [&](TObject*, Integer v) { progress.push_back(v); };
  ApplyWave(&rgb, 6, 9, rec, false, 40);
  TZVProgressRecord none = NoProgress();
  ApplyWave(&grey, 6, 9, none, false, 40);
  EXPECT_EQ(Rows(rgb.GetAlphaChannel()), Rows(&grey));
  EXPECT_FALSE(rgb.GetAlphaChannel()->Full);
  // Progress once per picture row (not for the alpha plane), rising to trunc(29 x 100 / 30).
  ASSERT_EQ(progress.size(), size_t(H));
  EXPECT_EQ(progress.back(), 96);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(Wave, OnePixelWideImagesReadMissingNeighboursAsZero) {
  TZVBitmap b(1, 9, zv8g);
  b.Fill(200);
  TZVProgressRecord rec = NoProgress();
  ApplyWave(&b, 3, 2, rec, false, 90);  // must stay inside the one column
  EXPECT_LE(b.GetPixel8(0, 4), 200);
}

// ---- convolution ----

// Rows taken in mirrored pairs hold the very samples of pixel-by-pixel geometry, for odd and
// even sizes, wide and tall (a scale of 1 on either axis), both kinds of wave.
TEST(Wave, RowPairsGiveTheSamplesOfEachPixel) {
  struct {
    Integer W, H, Amplitude, WaveLength, Phase;
  } const cases[] = {{37, 23, 10, 30, 45}, {40, 24, -6, 9, 300}, {9, 41, 3, 7, 90}, {2, 2, 5, 1, 0}, {1, 6, 2, 3, 10}};
  for (const auto& c : cases)
    for (bool reflective : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << (reflective ? " reflective" : ""));
      const TZVWaveGeometry wave(c.W, c.H, c.Amplitude, c.WaveLength, c.Phase, reflective);
      std::vector<TZVWaveGeometry::TSample> top(size_t(c.W)), bottom(size_t(c.W));
      auto same = [&](Integer x, Integer sy, const TZVWaveGeometry::TSample& b) {
        const TZVWaveGeometry::TSample a = wave.At(x, sy);
        ASSERT_TRUE(a.X == b.X && a.Y == b.Y && std::memcmp(&a.FX, &b.FX, sizeof(double)) == 0 &&
                    std::memcmp(&a.FY, &b.FY, sizeof(double)) == 0)
            << "pixel " << x << ", " << sy;
      };
      for (Integer y = 0; y < (c.H + 1) / 2; ++y) {
        const bool middle = c.H - 1 - y == y;  // the middle row, in Top alone
        wave.RowPair(y, top.data(), bottom.data());
        for (Integer x = 0; x < c.W; ++x) {
          same(x, y, top[size_t(x)]);
          if (!middle) same(x, c.H - 1 - y, bottom[size_t(x)]);
        }
        // The same samples a few columns at a time, with the mirrored ones beside them, whole
        // and by axis.
        const Integer half = (c.W + 1) / 2, n = 3;
        std::vector<TZVWaveGeometry::TSample> t(2 * n), b(2 * n);
        std::vector<TZVWaveGeometry::TAxis> u(2 * n), v(2 * n);
        auto sample = [](const TZVWaveGeometry::TAxis& U, const TZVWaveGeometry::TAxis& V) {
          return TZVWaveGeometry::TSample{U.I, V.I, U.F, V.F};
        };
        for (Integer x0 = 0; x0 < half; x0 += n) {
          const Integer count = std::min(n, half - x0);
          wave.RowPairColumns(y, x0, count, t.data(), b.data());
          wave.RowPairAxes(y, x0, count, u.data(), v.data());
          for (Integer i = 0; i < count; ++i) {
            const size_t l = size_t(i), r = size_t(count + i);
            same(x0 + i, y, t[l]);
            same(c.W - 1 - x0 - i, y, t[r]);
            same(x0 + i, y, sample(u[l], v[l]));
            same(c.W - 1 - x0 - i, y, sample(u[r], v[l]));
            if (!middle) {
              same(x0 + i, c.H - 1 - y, b[l]);
              same(c.W - 1 - x0 - i, c.H - 1 - y, b[r]);
              same(x0 + i, c.H - 1 - y, sample(u[l], v[r]));
              same(c.W - 1 - x0 - i, c.H - 1 - y, sample(u[r], v[r]));
            }
          }
        }
      }
    }
}

TEST(Convolution, PresetsOnAFlatAreaAndTheEmbossAbsoluteValue) {
  struct Case {
    TZVConvolutionPresetIndex Preset;
    Byte Flat;
  };
  for (const Case c : {Case{.Preset = zvcpNone, .Flat = 90}, Case{.Preset = zvcpBlur, .Flat = 90},
                       Case{.Preset = zvcpEdges, .Flat = 0}, Case{.Preset = zvcpLowPass2, .Flat = 90},
                       Case{.Preset = zvcpHighPass2, .Flat = 90}, Case{.Preset = zvcpLowPass1, .Flat = 81}}) {
    TZVBitmap b(6, 5, zv8g);
    b.Fill(90);
    ApplyConvolution3x3Gray8(&b, kZVConvolutionPresets[c.Preset], 0, 0, 6, 5);
    EXPECT_EQ(b.GetPixel8(0, 0), c.Flat) << kZVConvolutionPresetNames[c.Preset];
    EXPECT_EQ(b.GetPixel8(3, 2), c.Flat) << kZVConvolutionPresetNames[c.Preset];
  }
  // Emboss over a step falling to the right: the sum is negative, the result its size.
  TZVBitmap e(6, 3, zv8g);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 6; ++x) e.SetPixel8(x, y, x < 3 ? 100 : 20);
  ApplyConvolution3x3Gray8(&e, kZVConvolutionPresets[zvcpEmboss], 0, 0, 6, 3);
  // At x = 3: 3 x 100 (left column, -1 each) against 20 + 2 x 20 (right column) + 20 (own).
  EXPECT_EQ(e.GetPixel8(3, 1), std::abs(-300 + 20 + 3 * 20));
}

TEST(Convolution, WorksOnlyInItsRectangleFromUnfilteredValues) {
  TZVBitmap b(5, 5, zv8g);
  b.Fill(0);
  b.SetPixel8(2, 2, 90);
  ApplyConvolution3x3Gray8(&b, kZVConvolutionPresets[zvcpBlur], 1, 1, 4, 3);  // x 1..3, y 1..2
  EXPECT_EQ(b.GetPixel8(1, 1), 10);
  EXPECT_EQ(b.GetPixel8(3, 2), 10);
  EXPECT_EQ(b.GetPixel8(2, 3), 0);  // outside the rectangle
  // Corners beyond the image are limited to it.
  ApplyConvolution3x3Gray8(&b, kZVConvolutionPresets[zvcpNone], -5, -5, 99, 99);
  EXPECT_EQ(b.GetPixel8(1, 1), 10);
}

// ---- Gaussian blur ----

TEST(GaussianBlur, KernelIsNarrowForSmallSigmaAndAddsUpTo65536) {
  TZVGaussianKernel k;
  BuildGaussianKernel(k, 1);
  EXPECT_GE(k.Radius, 3);
  EXPECT_LE(k.Radius, 7);
  EXPECT_EQ(k.Weight(0), Integer(std::nearbyint(65536 / std::sqrt(2 * 3.14159265358979))));
  Integer sum = 0;
  for (Integer i = -100; i <= 100; ++i) sum += k.Weight(i);
  EXPECT_NEAR(sum, 65536, 8);
  for (Integer i = 1; i <= 100; ++i) EXPECT_EQ(k.Weight(i), k.Weight(-i));
  BuildGaussianKernel(k, 0.01);  // one weight
  EXPECT_EQ(k.Radius, 1);
  EXPECT_EQ(k.Weight(0), 65536);
}

TEST(GaussianBlur, SoftensEdgesOfAPhotoKeepsFlatAreasAndUndoes) {
  Photo p;
  const std::vector<Byte> before = Rows(p.B());
  std::vector<Integer> progress;
  p.Run([&](TZVBitmap* b) {
    GaussianBlur(b, nullptr, [&](TObject*, Integer v) { progress.push_back(v); }, 1.5);
  });
  // Just outside the disc's left edge (the disc spans x 8..24 on row 18) the step is spread out.
  TRGB edge;
  p.B()->GetPixel24(7, 18, edge);
  EXPECT_GT(edge.r, 66 + 40);
  EXPECT_LT(edge.r, 250);
  EXPECT_EQ(progress.size(), size_t(48 + 36));
  EXPECT_EQ(progress.back(), Integer((47 + 36) * (100.0 / 84)));
  p.Proc.Undo(true);
  EXPECT_EQ(Rows(p.B()), before);
  // Flat grey stays flat; other formats and Sigma <= 0 are left alone.
  TZVBitmap flat(9, 7, zv8g);
  flat.Fill(123);
  GaussianBlur(&flat, nullptr, nullptr, 4);
  EXPECT_EQ(flat.GetPixel8(0, 0), 123);
  EXPECT_EQ(flat.GetPixel8(8, 6), 123);
  TZVBitmap cmyk(4, 4, zvCMYK);
  cmyk.SetPixelCMYK(1, 1, 0x11223344);
  GaussianBlur(&cmyk, nullptr, nullptr, 2);
  GaussianBlur(&flat, nullptr, nullptr, 0);
  EXPECT_EQ(cmyk.GetPixelCMYK(1, 1), 0x11223344u);
}

TEST(GaussianBlur, RectangleRepeatsItsOwnEdges) {
  TZVBitmap b(10, 10, zv8g);
  b.Fill(0);
  for (Integer y = 2; y <= 6; ++y)
    for (Integer x = 2; x <= 6; ++x) b.SetPixel8(x, y, 200);
  GaussianBlurRectGray8(&b, 2, 2, 6, 6, 3);  // the rectangle is flat: its edges repeat, nothing changes
  EXPECT_EQ(b.GetPixel8(2, 2), 200);
  EXPECT_EQ(b.GetPixel8(1, 1), 0);
  GaussianBlurRectGray8(&b, -4, -4, 30, 30, 1);  // limited to the image
  EXPECT_GT(b.GetPixel8(1, 1), 0);
  EXPECT_LT(b.GetPixel8(2, 2), 200);
}

// ---- soft shadows ----

TEST(SoftShadow, MarginFollowsTheOffsetsAndRadius) {
  EXPECT_EQ(SoftShadowMargin(3, -5, 2.5), 22);
  EXPECT_EQ(SoftShadowMargin(0, 0, 0), 1);
  EXPECT_EQ(SoftShadowMargin(-4, 1, 1), 13);
}

TEST(SoftShadow, FallsWhereThePhotoIsTransparentAndUndoes) {
  Photo p(40, 30);
  TZVBitmap* a = p.B()->GetAlphaChannel();
  a->Fill(0);
  for (Integer y = 8; y < 20; ++y)
    for (Integer x = 8; x < 24; ++x) a->SetPixel8(x, y, 255);
  const std::vector<Byte> before = Rows(p.B()), alphaBefore = Rows(a);
  TRGB opaque;
  p.B()->GetPixel24(12, 12, opaque);
  p.Run([](TZVBitmap* b) { AddSoftShadow(b, 3, 3, nullptr, nullptr, 0, 0x000080, true, 100, 2); });
  const Integer m = SoftShadowMargin(3, 3, 2);
  ASSERT_EQ(p.B()->Width(), 40 + m);
  ASSERT_EQ(p.B()->Height(), 30 + m);
  const Integer o = m / 2;  // the picture moved by half the margin
  TZVBitmap* s = p.B()->GetAlphaChannel();
  // The opaque block keeps its pixels and alpha.
  TRGB same;
  p.B()->GetPixel24(12 + o, 12 + o, same);
  EXPECT_EQ(same, opaque);
  EXPECT_EQ(s->GetPixel8(12 + o, 12 + o), 255);
  // Just past the block's lower right corner: the shadow's colour, partly opaque.
  TRGB shade;
  p.B()->GetPixel24(25 + o, 21 + o, shade);
  EXPECT_EQ(shade, MakeRGB(0, 0, 0x80));  // a packed value: blue in the low byte
  EXPECT_GT(s->GetPixel8(25 + o, 21 + o), 60);
  // Above and left of the block, away from the offset shadow: still transparent.
  EXPECT_EQ(s->GetPixel8(2, 2), 0);
  EXPECT_FALSE(s->Full);
  p.Proc.Undo(true);
  EXPECT_EQ(p.B()->Width(), 40);
  EXPECT_EQ(Rows(p.B()), before);
  EXPECT_EQ(Rows(p.B()->GetAlphaChannel()), alphaBefore);
}

TEST(SoftShadow, IntensityDividesTheShadowAndOneBitPicturesTurnBlack) {
  // A transparent column beside an opaque one: Intensity 0 divides by 3, 100 keeps s.
  auto shadowAt = [](TZVPixelFormat f, Integer intensity) {
    TZVBitmap b(12, 6, f);
    b.Fill(f == zv1g ? 1 : 0xFFFFFF);
    TZVBitmap* a = b.GetAlphaChannel();
    a->Fill(0);
    for (Integer y = 0; y < 6; ++y)
      for (Integer x = 0; x < 6; ++x) a->SetPixel8(x, y, 255);
    AddSoftShadow(&b, 0, 0, nullptr, nullptr, 0, 0, false, intensity, 1.5);
    return std::pair{Integer(b.GetAlpha(6, 3)), b.PixelFormat() == zv1g ? Integer(b.GetPixelAsRGB(6, 3).r) : -1};
  };
  const auto full = shadowAt(zv24RGB, 100), faint = shadowAt(zv24RGB, 0);
  EXPECT_GT(full.first, 0);
  EXPECT_EQ(faint.first, full.first / 3);
  const auto mono = shadowAt(zv1g, 100);
  EXPECT_EQ(mono.first, full.first);
  EXPECT_EQ(mono.second, 0);  // black
}

TEST(SoftShadow, InRectangleReturnsItsMarginAndStaysNearTheRectangle) {
  TZVBitmap b(40, 40, zv24RGB);
  b.Fill(0xFFFFFF);
  TZVBitmap* a = b.GetAlphaChannel();
  a->Fill(0);
  for (Integer y = 10; y <= 15; ++y)
    for (Integer x = 10; x <= 15; ++x) a->SetPixel8(x, y, 255);
  EXPECT_EQ(AddSoftShadowInRect(&b, 2, 2, 10, 10, 15, 15, 0, 100, 1), SoftShadowMargin(2, 2, 1));
  EXPECT_GT(b.GetAlpha(17, 17), 0);
  EXPECT_EQ(b.GetAlpha(35, 35), 0);
  EXPECT_EQ(b.GetAlpha(12, 12), 255);
  // Radius 0 blurs with the "Blur" preset and uses a margin of 2.
  TZVBitmap c(20, 20, zv24RGB);
  c.GetAlphaChannel()->Fill(0);
  c.GetAlphaChannel()->SetPixel8(10, 10, 255);
  EXPECT_EQ(AddSoftShadowInRect(&c, 0, 0, 10, 10, 10, 10, 0, 100, 0), 2);
  EXPECT_EQ(c.GetAlpha(11, 11), 255 / 9);
}

// Only the rows around the rectangle are worked on: a shape low in a tall image gets, row for
// row, the shadow it gets near the top, and the rows above its band are left as they were.
TEST(SoftShadow, InRectangleShadowsAlikeWhereverTheRectangleLies) {
  const Integer m = SoftShadowMargin(2, 3, 1.5);
  struct TShadowed {
    std::vector<DWord> Pixels;
    std::vector<Integer> Alpha;
    bool Untouched = true;  // the rows above the band
  };
  auto rgb = [](const TZVBitmap& b, Integer x, Integer y) {
    const TRGB p = b.GetPixelAsRGB(x, y);
    return DWord(p.r) | DWord(p.g) << 8 | DWord(p.b) << 16;
  };
  auto shadowed = [m, rgb](Integer Top, Integer H) {
    TZVBitmap b(40, H, zv24RGB);
    b.Fill(0xFFFFFF);
    TZVBitmap* a = b.GetAlphaChannel();
    a->Fill(0);
    for (Integer y = Top; y <= Top + 5; ++y)
      for (Integer x = 10; x <= 15 + (y - Top); ++x) a->SetPixel8(x, y, Byte(255 - 20 * (y - Top)));
    EXPECT_EQ(AddSoftShadowInRect(&b, 2, 3, 10, Top, 20, Top + 5, 0x203040, 80, 1.5), m);
    TShadowed r;
    for (Integer y = Top - m; y <= Top + 5 + m; ++y)
      for (Integer x = 0; x < 40; ++x) {
        r.Pixels.push_back(rgb(b, x, y));
        r.Alpha.push_back(b.GetAlpha(x, y));
      }
    for (Integer y = 0; y < Top - m; ++y)
      for (Integer x = 0; x < 40; ++x) r.Untouched = r.Untouched && rgb(b, x, y) == 0xFFFFFF && b.GetAlpha(x, y) == 0;
    return r;
  };
  const TShadowed high = shadowed(m + 1, 40), low = shadowed(70, 110);
  EXPECT_EQ(low.Pixels, high.Pixels);
  EXPECT_EQ(low.Alpha, high.Alpha);
  EXPECT_TRUE(low.Untouched);
  EXPECT_NE(std::count(high.Alpha.begin(), high.Alpha.end(), 0), Integer(high.Alpha.size()));
}

// ---- rounded corners ----

TEST(RoundCorners, CutsTheFourCornersOfAPhotoAndUndoes) {
  Photo p(40, 30);
  p.Run([](TZVBitmap* b) { RoundCornersAlpha(b, 10, 10); });
  ASSERT_TRUE(p.B()->HasAlphaChannel());
  for (const auto& [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}, {1, 1}, {38, 28}})
    EXPECT_EQ(p.B()->GetAlpha(x, y), 0) << x << "," << y;
  for (const auto& [x, y] : {std::pair{10, 10}, {29, 10}, {10, 19}, {29, 19}, {20, 0}, {0, 15}})
    EXPECT_EQ(p.B()->GetAlpha(x, y), 255) << x << "," << y;
  EXPECT_FALSE(p.B()->GetAlphaChannel()->Full);
  // The two edges are mirror images.
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 20; ++x) EXPECT_EQ(p.B()->GetAlpha(x, y), p.B()->GetAlpha(39 - x, y));
  p.Proc.Undo(true);
  EXPECT_TRUE(!p.B()->HasAlphaChannel() || p.B()->GetAlphaChannel()->Full);
}

TEST(RoundCorners, ZeroRadiusOrEmptyImageDoesNothing) {
  TZVBitmap b(10, 10, zv24RGB);
  RoundCornersAlpha(&b, 0, 5);
  EXPECT_FALSE(b.HasAlphaChannel());
  TZVBitmap empty;
  RoundCornersAlpha(&empty, 3, 3);
  RoundCornersAlpha(&b, 200000000, 200000000);  // a huge radius clears everything, quickly
  EXPECT_EQ(b.GetAlpha(5, 5), 0);
}

}  // namespace zvt_filters_test
