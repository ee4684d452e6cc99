// Position and pixel rules of the layer stack, against results worked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "radudizview_layermath.h"
#include "zvxBitmaps.h"

namespace zvt_layer_math_test {

namespace {

TEST(LayerMath, RotatedCornersTurnAboutTheTruncatedCentre) {
  struct Case {
    const char* Name;
    Integer W, H;
    double Angle, Cx, Cy;
    TPoint Expected;
  };
  const Case cases[] = {
      // Centre (5, 10): the 10 x 20 box becomes 20 x 10 around it.
      {.Name = "quarter turn", .W = 10, .H = 20, .Angle = 90, .Cx = 0.5, .Cy = 0.5, .Expected = {-5, 5}},
      // Centre (Trunc 2.5, Trunc 1.5) = (2, 1); the exact centre (2.5, 1.5) would give (1, -1).
      {.Name = "truncated centre", .W = 5, .H = 3, .Angle = 90, .Cx = 0.5, .Cy = 0.5, .Expected = {1, -2}},
      // Corner (0, 0) about (5, 5) by 45 degrees lands at x = 5 - 7.07 = -2.07, rounded -2.
      {.Name = "eighth turn", .W = 10, .H = 10, .Angle = 45, .Cx = 0.5, .Cy = 0.5, .Expected = {-2, -2}},
      {.Name = "about the top left", .W = 10, .H = 20, .Angle = 90, .Cx = 0, .Cy = 0, .Expected = {0, -10}},
      {.Name = "no turn", .W = 7, .H = 3, .Angle = 0, .Cx = 0.3, .Cy = 0.9, .Expected = {0, 0}},
  };
  for (const Case& c : cases) {
    const TPoint p = RotatedCornersOrigin(c.W, c.H, c.Angle, c.Cx, c.Cy);
    EXPECT_EQ(p.X, c.Expected.X) << c.Name;
    EXPECT_EQ(p.Y, c.Expected.Y) << c.Name;
  }
}

TEST(LayerMath, MergedPositionIsTheSmallerUnlessCroppedToTheBackground) {
  EXPECT_EQ(MergedLayerPos(true, false, 0, -7), -7);
  EXPECT_EQ(MergedLayerPos(true, false, 3, 9), 3);
  EXPECT_EQ(MergedLayerPos(true, true, 0, -7), 0);
  EXPECT_EQ(MergedLayerPos(false, true, 5, -7), -7);
  EXPECT_EQ(MergedLayerPos(false, false, 5, 8), 5);
}

std::unique_ptr<TZVBitmap> Grey(Integer W, Integer H, const std::vector<Byte>& Values) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv8g);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) static_cast<Byte*>(b->GetScanline(y))[x] = Values[size_t(y * W + x)];
  return b;
}

std::vector<Byte> Values(TZVBitmap& B) {
  std::vector<Byte> v;
  for (Integer y = 0; y < B.GetHeight(); ++y)
    for (Integer x = 0; x < B.GetWidth(); ++x) v.push_back(static_cast<const Byte*>(B.constScanLine(y))[x]);
  return v;
}

TEST(LayerMath, MaskMappingRoundsHalfToEvenAndReadsZeroOutside) {
  // The mask: 4 x 2 pixels shown at 8 x 4 (mx = my = 2).
  const auto mask = Grey(4, 2, {10, 20, 30, 40, 50, 60, 70, 80});
  struct Case {
    const char* Name;
    TZVMaskGeometry L, M;
    std::vector<Byte> Alpha, Expected;
  };
  // The layer: 2 x 1 pixels shown at 4 x 2 at (2, 1): sx = sy = 2.
  const TZVMaskGeometry l{.PosX = 2, .PosY = 1, .Width = 4, .Height = 2, .BitmapWidth = 2, .BitmapHeight = 1};
  const Case cases[] = {
      // Column j -> Round(2j/2 + 2/2) = j + 1; row 0 -> Round(0.5) = 0 (half to even; 1 when rounding up).
      {.Name = "inside",
       .L = l,
       .M = {.PosX = 0, .PosY = 0, .Width = 8, .Height = 4, .BitmapWidth = 4, .BitmapHeight = 2},
       .Alpha = {200, 15},
       .Expected = {20, 15}},
      // Column j -> j - 1: the first column falls left of the mask.
      {.Name = "left of the mask",
       .L = l,
       .M = {.PosX = 4, .PosY = 0, .Width = 8, .Height = 4, .BitmapWidth = 4, .BitmapHeight = 2},
       .Alpha = {200, 200},
       .Expected = {0, 10}},
      // Row 0 -> Round(0 + 1 + 0.5) = 2: below the mask's two rows.
      {.Name = "below the mask",
       .L = l,
       .M = {.PosX = 0, .PosY = -2, .Width = 8, .Height = 4, .BitmapWidth = 4, .BitmapHeight = 2},
       .Alpha = {255, 255},
       .Expected = {0, 0}},
      // Row 0 -> Round(0.5 + 0.5) = 1.
      {.Name = "second mask row",
       .L = l,
       .M = {.PosX = 0, .PosY = -1, .Width = 8, .Height = 4, .BitmapWidth = 4, .BitmapHeight = 2},
       .Alpha = {255, 255},
       .Expected = {60, 70}},
  };
  for (const Case& c : cases) {
    const auto alpha = Grey(2, 1, c.Alpha);
    TZVBitmap out;
    ASSERT_TRUE(CombineAlphaWithMask(alpha.get(), *mask, c.L, c.M, nullptr, out)) << c.Name;
    EXPECT_EQ(Values(out), c.Expected) << c.Name;
  }
}

TEST(LayerMath, MaskWithoutAlphaReadsOpaqueAndEmptyGeometryIsRefused) {
  const auto mask = Grey(2, 1, {90, 250});
  const TZVMaskGeometry g{.PosX = 0, .PosY = 0, .Width = 2, .Height = 1, .BitmapWidth = 2, .BitmapHeight = 1};
  TZVBitmap out;
  ASSERT_TRUE(CombineAlphaWithMask(nullptr, *mask, g, g, nullptr, out));
  EXPECT_EQ(Values(out), (std::vector<Byte>{90, 250}));

  TZVMaskGeometry empty = g;
  empty.BitmapWidth = 0;
  TZVBitmap untouched;
  EXPECT_FALSE(CombineAlphaWithMask(nullptr, *mask, g, empty, nullptr, untouched));
  EXPECT_FALSE(CombineAlphaWithMask(nullptr, *mask, empty, g, nullptr, untouched));
  EXPECT_FALSE(CombineAlphaWithMask(nullptr, TZVBitmap(), g, g, nullptr, untouched));
  EXPECT_TRUE(untouched.IsEmpty());
}

TEST(LayerMath, TranslucentOutsideLimitsColumnsAndRowsBeyondTheBackground) {
  // A 4 x 3 layer at (-1, -1) over a 2 x 1 background: view x -1..2, view y -1..1.
  const TZVMaskGeometry g{.PosX = -1, .PosY = -1, .Width = 4, .Height = 3, .BitmapWidth = 4, .BitmapHeight = 3};
  const auto mask = Grey(4, 3, std::vector<Byte>(12, 255));
  const auto alpha = Grey(4, 3, {255, 255, 255, 255, 255, 30, 255, 255, 255, 255, 255, 255});
  const TZVOutsideLimit limit{.BackgroundWidth = 2, .BackgroundHeight = 1, .Amount = 60};
  TZVBitmap out;
  ASSERT_TRUE(CombineAlphaWithMask(alpha.get(), *mask, g, g, &limit, out));
  // Row y = -1 is outside; x = -1 is outside; x = 0..2 and y = 0..1 count as inside (only
  // positions below 0 or above the background's size are outside).
  EXPECT_EQ(Values(out), (std::vector<Byte>{60, 60, 60, 60, 60, 30, 255, 255, 60, 255, 255, 255}));
}

std::unique_ptr<TZVBitmap> Rgb(Integer W, Integer H, Byte Value) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y) std::fill_n(static_cast<Byte*>(b->GetScanline(y)), W * 3, Value);
  return b;
}

// One byte per pixel (the blue channel; the shadings write all three alike).
std::vector<Byte> Blue(TZVBitmap& B) {
  std::vector<Byte> v;
  for (Integer y = 0; y < B.GetHeight(); ++y)
    for (Integer x = 0; x < B.GetWidth(); ++x) {
      const Byte* p = static_cast<const Byte*>(B.constScanLine(y)) + 3 * x;
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
      v.push_back(p[0]);
    }
  return v;
}

TEST(LayerMath, OutsideStylesCheckerCountsTheFarEdgesInsideBrighteningDoesNot) {
  // Layer 0 drawn at x 1, y 1, 3 x 2 in a 6 x 4 destination.
  const Byte C = 128, N = 100, W = 255;
  struct Case {
    const char* Name;
    Integer Style, Amount;
    Byte Fill;
    std::vector<Byte> Expected;
  };
  const Case cases[] = {
      {.Name = "checker",
       .Style = 2,
       .Amount = 60,
       .Fill = N,
       .Expected = {C, N, C, N, C, N,    //
                    N, N, N, N, N, C,    // column 4 (= x + w) is inside
                    C, N, N, N, N, N,    //
                    N, N, N, N, N, C}},  // row 3 (= y + h) is inside
      {.Name = "brighten, clamped",
       .Style = 3,
       .Amount = 200,
       .Fill = N,
       .Expected = {W, W, W, W, W, W,  //
                    W, N, N, N, W, W,  // column 4 is outside
                    W, N, N, N, W, W,  //
                    W, W, W, W, W, W}},
      {.Name = "darken, clamped", .Style = 3, .Amount = -150, .Fill = N, .Expected = {0, 0, 0, 0, 0, 0, 0, N,
                                                                                      N, N, 0, 0, 0, N, N, N,
                                                                                      0, 0, 0, 0, 0, 0, 0, 0}},
      {.Name = "none", .Style = 0, .Amount = 60, .Fill = N, .Expected = std::vector<Byte>(24, N)},
      {.Name = "translucent draws nothing here",
       .Style = 1,
       .Amount = 60,
       .Fill = N,
       .Expected = std::vector<Byte>(24, N)},
  };
  for (const Case& c : cases) {
    auto b = Rgb(6, 4, c.Fill);
    DrawOutsideBackgroundStyle(b.get(), c.Style, 1, 1, 3, 2, c.Amount);
    EXPECT_EQ(Blue(*b), c.Expected) << c.Name;
  }
}

TEST(LayerMath, OutsideOfTheCurrentLayerIsDottedGrey) {
  auto b = Rgb(5, 3, 200);
  ShadeOutsideRect(b.get(), 1, 0, 2, 1);
  const Byte G = 97, P = 200;
  EXPECT_EQ(Blue(*b), (std::vector<Byte>{G, P, P, P, G,  //
                                         P, P, P, P, P,  // row 1 = y + h is inside
                                         G, P, G, P, G}));
}

}  // namespace

}  // namespace zvt_layer_math_test
