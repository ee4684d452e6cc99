// The row arithmetic behind the transition effects, against plain reference computations on
// small pictures: bilinear strip scaling (mirrored, cut at either picture's edge), the trapezoid
// perspective against the image container's quadrilateral projection, the parallelogram map
// and the constant-opacity fill; and the random shapes, which draw only what a step adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "radudizproc_crop.h"
#include "transition_test_support.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxTransitionsDraw.h"
#include "zvxTransitionsRows.h"

namespace zvt_transition_rows_test {

using namespace transtest;

namespace {

constexpr Byte kUntouched = 7;

// A picture with sharp changes in every channel, so that a sample taken from the wrong place shows.
void Noise(TBitmap* B, uint32_t Seed) {
  uint32_t v = Seed * 2654435761u + 1;
  for (Integer y = 0; y < B->Height(); ++y) {
    Byte* r = static_cast<Byte*>(B->ScanLine(y));
    for (Integer x = 0; x < B->Width() * 3; ++x) {
      v = v * 1664525u + 1013904223u;
      r[x] = Byte(v >> 24);
    }
  }
}

void Clear(TBitmap* B) {
  for (Integer y = 0; y < B->Height(); ++y) std::memset(B->ScanLine(y), kUntouched, size_t(B->Width()) * 3);
}

Byte At(TBitmap* B, Integer X, Integer Y, Integer C) { return static_cast<const Byte*>(B->ScanLine(Y))[X * 3 + C]; }

// Bilinear at the centre of destination index I of N along one axis, in doubles.
struct TRefAxis {
  bool Inside;
  Integer I1, I2;
  double T;
};
TRefAxis RefAxis(Integer I, Integer N, Integer S, Integer Len, Integer Lo, Integer Hi, bool Flip) {
  if (Flip) I = N - 1 - I;
  const double c = S + (I + 0.5) * Len / N;
  TRefAxis a{c >= Lo && c < Hi, 0, 0, 0};
  const double f = c - 0.5;
  const Integer i1 = Integer(std::floor(f));
  a.T = f - i1;
  a.I1 = std::clamp(i1, Lo, Hi - 1);
  a.I2 = std::clamp(i1 + 1, Lo, Hi - 1);
  return a;
}

}  // namespace

TEST(TransitionRows, StretchMatchesBilinearAtPixelCentresAndLeavesTheRest) {
  struct Case {
    const char* Name;
    TRect Dest;  // x, y, w, h
    TRect Source;
    bool FlipX, FlipY;
  } cases[] = {
      {.Name = "enlarge", .Dest = {2, 1, 29, 17}, .Source = {3, 2, 9, 7}, .FlipX = false, .FlipY = false},
      {.Name = "shrink", .Dest = {0, 0, 7, 5}, .Source = {0, 0, 23, 19}, .FlipX = false, .FlipY = false},
      {.Name = "one axis", .Dest = {4, 0, 11, 19}, .Source = {5, 0, 3, 19}, .FlipX = false, .FlipY = false},
      {.Name = "mirrored", .Dest = {1, 2, 13, 9}, .Source = {2, 3, 5, 11}, .FlipX = true, .FlipY = true},
      {.Name = "source cut", .Dest = {0, 0, 30, 20}, .Source = {-6, 10, 20, 15}, .FlipX = false, .FlipY = false},
      {.Name = "destination cut", .Dest = {-9, 12, 40, 15}, .Source = {0, 0, 23, 19}, .FlipX = false, .FlipY = false},
      {.Name = "same size", .Dest = {3, 3, 10, 8}, .Source = {6, 4, 10, 8}, .FlipX = false, .FlipY = false},
  };
  TBitmap src(23, 19, pf24bit), dst(31, 21, pf24bit);
  Noise(&src, 3);
  for (const Case& c : cases) {
    Clear(&dst);
    const TRect d = c.Dest, s = c.Source;
    StretchRows(Rows24(&dst), d.Left, d.Top, d.Right, d.Bottom, Rows24(&src), s.Left, s.Top, s.Right, s.Bottom,
                c.FlipX, c.FlipY);
    const Integer lox = std::max(s.Left, 0), hix = std::min(s.Left + s.Right, 23);
    const Integer loy = std::max(s.Top, 0), hiy = std::min(s.Top + s.Bottom, 19);
    for (Integer y = 0; y < 21; ++y)
      for (Integer x = 0; x < 31; ++x) {
        const Integer i = x - d.Left, j = y - d.Top;
        const bool inDest = i >= 0 && i < d.Right && j >= 0 && j < d.Bottom;
        const TRefAxis ax = RefAxis(i, d.Right, s.Left, s.Right, lox, hix, c.FlipX);
        const TRefAxis ay = RefAxis(j, d.Bottom, s.Top, s.Bottom, loy, hiy, c.FlipY);
        for (Integer ch = 0; ch < 3; ++ch) {
          const Byte got = At(&dst, x, y, ch);
          if (!inDest || !ax.Inside || !ay.Inside) {
            ASSERT_EQ(got, kUntouched) << c.Name << " drew outside at " << x << "," << y;
            continue;
          }
          auto p = [&](Integer X, Integer Y) { return double(At(&src, X, Y, ch)); };
          const double top = p(ax.I1, ay.I1) * (1 - ax.T) + p(ax.I2, ay.I1) * ax.T;
          const double bottom = p(ax.I1, ay.I2) * (1 - ax.T) + p(ax.I2, ay.I2) * ax.T;
          const double want = top * (1 - ay.T) + bottom * ay.T;
          ASSERT_NEAR(got, want, 2.5) << c.Name << " at " << x << "," << y << " channel " << ch;
        }
      }
  }
}

TEST(TransitionRows, TrapezoidsMatchTheQuadrilateralProjection) {
  // Corners top-left, top-right, bottom-right, bottom-left, as the cubes and page flips give them.
  struct Case {
    const char* Name;
    Integer P[8];
  } cases[] = {
      {.Name = "cube face, vertical sides", .P = {0, 5, 30, 0, 30, 40, 0, 35}},
      {.Name = "cube face, far side left", .P = {12, 0, 47, 6, 47, 34, 12, 40}},
      {.Name = "page reaching out", .P = {-8, -3, 20, 4, 20, 36, -8, 43}},
      {.Name = "cube face, horizontal sides", .P = {6, 2, 41, 2, 47, 30, 0, 30}},
      {.Name = "rectangle", .P = {3, 4, 40, 4, 40, 33, 3, 33}},
  };
  TBitmap src(17, 13, pf24bit);
  Noise(&src, 5);
  TZVBitmap srcImage;
  srcImage.Allocate(17, 13, zv24RGB);
  for (Integer y = 0; y < 13; ++y) std::memcpy(srcImage.GetScanline(y), src.ScanLine(y), 17 * 3);
  for (const Case& c : cases) {
    const Integer* p = c.P;
    TBitmap dst(48, 41, pf24bit);
    Clear(&dst);
    ASSERT_TRUE(ProjectRowsToTrapezoid(Rows24(&src), Rows24(&dst), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]))
        << c.Name;
    TZVBitmap want;
    want.Allocate(48, 41, zv24RGB);
    for (Integer y = 0; y < 41; ++y) std::memset(want.GetScanline(y), kUntouched, 48 * 3);
    ProjectBitmapToQuad(&srcImage, &want, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], -1, -1, false, 255);
    // Both take the nearest source pixel; only ties at exact halves (a whole row or column where
    // the picture's size divides evenly) may round the other way.
    Integer differ = 0, drawn = 0;
    for (Integer y = 0; y < 41; ++y)
      for (Integer x = 0; x < 48; ++x) {
        const Byte* w = static_cast<const Byte*>(want.GetScanline(y)) + x * 3;
        drawn += w[0] != kUntouched || w[1] != kUntouched;
        differ += std::memcmp(w, static_cast<const Byte*>(dst.ScanLine(y)) + x * 3, 3) != 0;
      }
    EXPECT_GT(drawn, 300) << c.Name;
    EXPECT_LE(differ * 20, drawn) << c.Name << ": " << differ << " of " << drawn << " pixels differ";
  }
  // Any other quadrilateral is left to the caller.
  TBitmap dst(48, 41, pf24bit);
  EXPECT_FALSE(ProjectRowsToTrapezoid(Rows24(&src), Rows24(&dst), 0, 0, 30, 5, 28, 40, 2, 33));
}

TEST(TransitionRows, ParallelogramsCopyUnshearedBlocksExactlyAndCutWhatLiesOutsideTheSource) {
  TBitmap src(20, 16, pf24bit), dst(30, 24, pf24bit);
  Noise(&src, 9);
  for (bool smooth : {true, false}) {
    // An unsheared, unscaled parallelogram is a block copy, smooth or not.
    Clear(&dst);
    const TPoint same[3] = {{5, 4}, {17, 4}, {5, 14}};
    ParallelogramRows(Rows24(&dst), same, Rows24(&src), 3, 2, 12, 10, smooth);
    for (Integer y = 0; y < 24; ++y)
      for (Integer x = 0; x < 30; ++x) {
        const bool in = x >= 5 && x < 17 && y >= 4 && y < 14;
        for (Integer ch = 0; ch < 3; ++ch)
          ASSERT_EQ(At(&dst, x, y, ch), in ? At(&src, x - 2, y - 2, ch) : kUntouched) << x << "," << y;
      }
    // A block reaching past the source's right edge is cut, and the parallelogram with it.
    Clear(&dst);
    const TPoint wide[3] = {{0, 0}, {10, 0}, {0, 8}};
    ParallelogramRows(Rows24(&dst), wide, Rows24(&src), 15, 0, 10, 8, smooth);
    for (Integer y = 0; y < 8; ++y) {
      EXPECT_EQ(At(&dst, 4, y, 1), At(&src, 19, y, 1)) << "row " << y;
      EXPECT_EQ(At(&dst, 5, y, 1), kUntouched) << "column 5 maps past the source, row " << y;
    }
  }
  // A sheared map samples bilinearly at the centres: the middle of a two-pixel-wide ramp.
  TBitmap ramp(2, 1, pf24bit);
  std::memcpy(ramp.ScanLine(0), "\x00\x00\x00\xC8\xC8\xC8", 6);
  TBitmap one(4, 2, pf24bit);
  Clear(&one);
  const TPoint stretch[3] = {{0, 0}, {4, 0}, {0, 1}};
  ParallelogramRows(Rows24(&one), stretch, Rows24(&ramp), 0, 0, 2, 1, true);
  // Centres 0.5, 1.5, 2.5, 3.5 map to 0.25, 0.75, 1.25, 1.75: clamped, then 1/4 and 3/4 of the way.
  EXPECT_EQ(At(&one, 0, 0, 0), 0);
  EXPECT_EQ(At(&one, 1, 0, 0), 50);
  EXPECT_EQ(At(&one, 2, 0, 0), 150);
  EXPECT_EQ(At(&one, 3, 0, 0), 200);
  EXPECT_EQ(At(&one, 0, 1, 0), kUntouched);
}

TEST(TransitionRows, ConstantOpacityFillsAndBlendsRoundAsTheCanvasDoes) {
  TBitmap viaRows(12, 9, pf24bit), viaCanvas(12, 9, pf24bit);
  Noise(&viaRows, 4);
  Noise(&viaCanvas, 4);
  // A clipping region sends the fill through the canvas; the region covers everything here.
  const TRegion all = TRegion::CreateRect(-5, -5, 50, 50);
  viaCanvas.Canvas()->SelectClipRgn(&all);
  for (auto [rect, opacity] : {std::pair{TRect{2, 1, 9, 7}, 100}, std::pair{TRect{-3, -3, 30, 4}, 255},
                               std::pair{TRect{5, 5, 6, 6}, 1}}) {
    AlphaFillRect(viaRows.Canvas(), rect, 0x3080F0, opacity);
    AlphaFillRect(viaCanvas.Canvas(), rect, 0x3080F0, opacity);
  }
  viaCanvas.Canvas()->SelectClipRgn(nullptr);
  EXPECT_TRUE(SamePixels(viaRows, viaCanvas));
  // A whole picture blended over the frame at a constant opacity, as the pan-zoom does.
  TBitmap over(12, 9, pf24bit);
  Noise(&over, 8);
  for (Integer opacity : {1, 77, 254}) {
    AlphaBlendRows(Rows24(&viaRows), Rows24(&over), opacity);
    viaCanvas.Canvas()->AlphaBlend(0, 0, 12, 9, over.Canvas(), 0, 0, 12, 9, Byte(opacity), false);
    EXPECT_TRUE(SamePixels(viaRows, viaCanvas)) << "opacity " << opacity;
  }
}

TEST(TransitionRows, RandomShapesDrawOnlyWhatEachStepAddsAndShowTheSameFrames) {
  // Each step on the frame of the step before with the per-transition state kept, against every
  // step drawn whole (the state cleared before each call).
  // Percentages 4, 29, 55, 80 and 100: the explosions turn between even and odd ones.
  for (TZVTransitionType effect : {zvttRandomHearts, zvttRandomExplosions, zvttRandomWord}) {
    TBitmap from(90, 60, pf24bit), to(90, 60, pf24bit), frame(90, 60, pf24bit);
    FillPattern(&from, 0);
    FillPattern(&to, 1);
    std::vector<std::unique_ptr<TBitmap>> steps;
    for (bool whole : {false, true}) {
      frame.Assign(&from);
      EffectStateSet = false;
      size_t i = 0;
      for (Integer progress : {40, 300, 560, 820, 1024}) {
        if (whole) EffectStateSet = false;
        DrawTransitionEffect(effect, frame.Canvas(), &from, &to, TRect{0, 0, 90, 60}, progress);
        if (!whole) {
          steps.push_back(std::make_unique<TBitmap>());
          steps.back()->Assign(&frame);
          continue;
        }
        ASSERT_TRUE(SamePixels(*steps[i++], frame)) << "effect " << int(effect) << " at progress " << progress;
      }
    }
  }
  EffectStateSet = false;
}

}  // namespace zvt_transition_rows_test
