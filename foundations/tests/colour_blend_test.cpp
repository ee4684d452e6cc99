/*
 * Pins the exact 8-bit results of BlendRGB, which mixes a source pixel into a destination pixel in
 * place, so the destination has to be reset before an independent check. A table ordered by
 * operation number covers one pixel pair; further tests cover zero divisors, row parity, unknown
 * operation numbers and the byte-pointer form. The grey anaglyph operation also reads weights from
 * the shared global settings, so the test that changes them puts them back.
 */
#include <gtest/gtest.h>
#include "zvblend.h"
#include "zvsettings.h"

#include "zvtest_rgb.h"

namespace zvt_colour_blend_test {

namespace {
struct BlendCase {
  TZVBlendOperation Op;
  TRGB Expected;  // for source (200, 100, 0) over destination (50, 150, 255), row 0
};
}  // namespace

TEST(ColourBlend, EveryOperationOnOnePixelPair) {
  // Entry i must describe operation i, because the loop below turns the index into the operation.
  // Results are cut to whole numbers, not rounded: Average in blue is (0 + 255) / 2 = 127.
  const BlendCase cases[] = {
      {zvboNormal, MakeRGB(200, 100, 0)},         {zvboAdd, MakeRGB(250, 250, 255)},
      {zvboDifference, MakeRGB(150, 50, 255)},    {zvboDivide, MakeRGB(0, 1, 255)},
      {zvboMultiply, MakeRGB(39, 58, 0)},         {zvboOr, MakeRGB(250, 246, 255)},
      {zvboAnd, MakeRGB(0, 4, 0)},                {zvboXor, MakeRGB(250, 242, 255)},
      {zvboLighten, MakeRGB(200, 150, 255)},      {zvboDarken, MakeRGB(50, 100, 0)},
      {zvboAverage, MakeRGB(125, 125, 127)},      {zvboScreen, MakeRGB(210, 191, 255)},
      {zvboNegation, MakeRGB(250, 250, 255)},     {zvboExclusion, MakeRGB(172, 133, 255)},
      {zvboOverlay, MakeRGB(78, 128, 255)},       {zvboHardLight, MakeRGB(167, 117, 0)},
      {zvboSoftLightSqrt, MakeRGB(85, 136, 255)}, {zvboSoftLight, MakeRGB(72, 136, 254)},
      {zvboColorDodge, MakeRGB(232, 247, 255)},   {zvboColorBurn, MakeRGB(0, 0, 0)},
      {zvboInverseColorDodge, MakeRGB(249, 243, 255)}, {zvboInverseColorBurn, MakeRGB(0, 0, 0)},
      {zvboSoftDodge, MakeRGB(116, 123, 128)},    {zvboSoftBurn, MakeRGB(124, 121, 255)},
      {zvboReflect, MakeRGB(45, 145, 255)},       {zvboGlow, MakeRGB(195, 95, 255)},
      {zvboFreeze, MakeRGB(45, 145, 0)},          {zvboHeat, MakeRGB(195, 95, 0)},
      {zvboLinearBurn, MakeRGB(0, 0, 0)},         {zvboInterpolation, MakeRGB(126, 125, 128)},
      {zvboLinearLight, MakeRGB(194, 94, 0)},     {zvboRedChannel, MakeRGB(200, 150, 255)},
      {zvboGreenChannel, MakeRGB(50, 100, 255)},  {zvboBlueChannel, MakeRGB(50, 150, 0)},
      {zvboHue, MakeRGB(255, 152, 50)},           {zvboSaturation, MakeRGB(50, 150, 255)},
      {zvboColor, MakeRGB(255, 152, 50)},         {zvboLuminosity, MakeRGB(0, 98, 200)},
      {zvboAnaglyphGray, MakeRGB(137, 113, 113)}, {zvboCopyRGB, MakeRGB(200, 100, 0)},
      {zvboAnaglyphMatrix, MakeRGB(125, 137, 0)}, {zvboEvenRows, MakeRGB(200, 100, 0)},
      {zvboOddRows, MakeRGB(50, 150, 255)},       {zvboLumaYCbCr, MakeRGB(35, 136, 240)},
  };
  static_assert(std::size(cases) == kZVBlendOperationCount);
  const TRGB source = MakeRGB(200, 100, 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(cases[i].Op, static_cast<TZVBlendOperation>(i)) << "table out of order at " << i;
    TRGB dest = MakeRGB(50, 150, 255);
    BlendRGB(source, dest, cases[i].Op, 0);
    EXPECT_EQ(dest, cases[i].Expected) << "operation " << i;
  }
}

TEST(ColourBlend, ChannelEdgeCases) {
  // One value fills all three channels, so an entry fixes a single number. Several entries hit a
  // zero divisor: Divide with S=0 leaves D at 77. Exclusion of 255 with 255 gives 2 rather than 0,
  // matching 510 - (65025 >> 7) = 510 - 508.
  struct { TZVBlendOperation Op; Byte S, D, Expected; } cases[] = {
      {zvboDivide, 0, 77, 77},          {zvboColorDodge, 255, 0, 255}, {zvboColorBurn, 0, 255, 0},
      {zvboExclusion, 255, 255, 2},     {zvboExclusion, 255, 0, 255},  {zvboScreen, 128, 128, 191},
      {zvboInterpolation, 255, 255, 255}, {zvboInterpolation, 0, 0, 0}, {zvboSoftDodge, 255, 0, 255},
      {zvboSoftBurn, 0, 255, 255},      {zvboReflect, 255, 3, 255},    {zvboHeat, 9, 0, 0},
  };
  for (const auto& c : cases) {
    TRGB d = MakeRGB(c.D, c.D, c.D);
    BlendRGB(MakeRGB(c.S, c.S, c.S), d, c.Op, 0);
    EXPECT_EQ(d, MakeRGB(c.Expected, c.Expected, c.Expected)) << int(c.Op) << " S=" << int(c.S) << " D=" << int(c.D);
  }
}

TEST(ColourBlend, RowsOutOfRangeOperationAndByteForm) {
  const TRGB s = MakeRGB(1, 2, 3), d0 = MakeRGB(9, 8, 7);
  TRGB d = d0;
  BlendRGB(s, d, zvboEvenRows, 1);
  EXPECT_EQ(d, d0);
  BlendRGB(s, d, zvboOddRows, 3);
  EXPECT_EQ(d, s);
  d = d0;
  // Operations run from 0 to 43, so 44 is the first unknown number and must leave the pixel alone.
  // Adding an operation makes 44 valid and this check has to move.
  BlendRGB(s, d, static_cast<TZVBlendOperation>(44), 0);
  EXPECT_EQ(d, d0);
  BlendRGB(s, d, static_cast<TZVBlendOperation>(255), 0);
  EXPECT_EQ(d, d0);

  Byte src[4] = {0, 10, 20, 30}, dst[4] = {0, 100, 100, 100};  // unaligned pixels
  BlendRGBBytes(src + 1, dst + 1, zvboAdd, 0);
  EXPECT_EQ(dst[1], 110);
  EXPECT_EQ(dst[3], 130);
  EXPECT_EQ(src[1], 10);
}

// The values fit 64 - 64 * cos(i * pi / 255): index 85 is a third of the way, cos 60° is 0.5, and
// 64 - 32 = 32.
TEST(ColourBlend, CosineTableEnds) {
  BuildCosineTable();
  EXPECT_EQ(ZVCosineTable[0], 0);
  EXPECT_EQ(ZVCosineTable[255], 128);
  EXPECT_EQ(ZVCosineTable[85], 32);
}

TEST(ColourBlend, AnaglyphGrayFollowsTheGlobalWeights) {
  TZVRadudizGlobalSettings* g = GetGlobalSettings();
  const Integer r = g->GrayWeightR, gr = g->GrayWeightG, b = g->GrayWeightB;
  g->GrayWeightR = 100;
  g->GrayWeightG = 0;
  g->GrayWeightB = 0;
  TRGB d = MakeRGB(50, 150, 255);
  // With all weight on red, the grey of the destination is 50 and that of the source 200. The
  // result takes red from the former and green and blue from the latter.
  BlendRGB(MakeRGB(200, 100, 0), d, zvboAnaglyphGray, 0);
  // Restored because the (137, 113, 113) expected in the operation table depends on the usual
  // weights.
  g->GrayWeightR = r;
  g->GrayWeightG = gr;
  g->GrayWeightB = b;
  EXPECT_EQ(d, MakeRGB(50, 200, 200));
}

}  // namespace zvt_colour_blend_test
