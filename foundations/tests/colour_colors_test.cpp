#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>
#include "zvcolors.h"

#include "zvtest_rgb.h"

namespace zvt_colour_colors_test {

namespace {
DWord Packed(Byte r, Byte g, Byte b) { return PackedFromRGB(MakeRGB(r, g, b)); }
}  // namespace

TEST(ColourSpaces, YCbCrOfGreysInExtendedPrecision) {
  struct { Byte Grey; Integer Y, Cb, Cr; } cases[] = {
      {0, 0, 128, 128}, {255, 255, 128, 128}, {128, 128, 128, 128},
      {63, 62, 128, 128}, {197, 197, 127, 128}, {254, 254, 127, 128}};
  for (auto c : cases) {
    Integer y, cb, cr;
    RGBToYCbCr(y, cb, cr, Packed(c.Grey, c.Grey, c.Grey));
    EXPECT_EQ(y, c.Y) << int(c.Grey);
    EXPECT_EQ(cb, c.Cb) << int(c.Grey);
    EXPECT_EQ(cr, c.Cr) << int(c.Grey);
  }
}

TEST(ColourSpaces, YCbCrToRGBClampsAndTruncates) {
  struct { Integer Y, Cb, Cr; TRGB Expected; } cases[] = {
      {128, 128, 128, MakeRGB(128, 128, 128)},
      {255, 255, 255, MakeRGB(255, 120, 255)},  // green 120.6 truncated
      {0, 0, 0, MakeRGB(0, 135, 0)},
      {76, 85, 255, MakeRGB(254, 0, 0)}};
  for (auto c : cases) {
    TRGB rgb;
    YCbCrToRGB(rgb, c.Y, c.Cb, c.Cr);
    EXPECT_EQ(rgb, c.Expected) << c.Y << "," << c.Cb << "," << c.Cr;
  }
}

TEST(ColourSpaces, StudioRangeYCbCr) {
  Byte bgr[3];
  VideoYCbCrToRGB(16, 128, 128, bgr);
  EXPECT_EQ(bgr[0] | bgr[1] | bgr[2], 0);
  VideoYCbCrToRGB(235, 128, 128, bgr);
  EXPECT_EQ(bgr[0] & bgr[1] & bgr[2], 255);
  VideoYCbCrToRGB(81, 90, 240, bgr);  // BT.601 red
  EXPECT_EQ(bgr[2], 254);
  EXPECT_LE(bgr[1], 1);
  EXPECT_EQ(bgr[0], 0);
}

TEST(ColourSpaces, HSLRoundTripAndEdges) {
  double h, s, l;
  RGBToHSL(h, s, l, Packed(255, 0, 0));
  EXPECT_DOUBLE_EQ(h, 0);
  EXPECT_DOUBLE_EQ(s, 1);
  EXPECT_DOUBLE_EQ(l, 0.5);
  RGBToHSL(h, s, l, Packed(128, 128, 128));
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  TRGB rgb;
  HSLToRGB(rgb, 0.7, 0, 0.5);
  EXPECT_EQ(rgb, MakeRGB(128, 128, 128));
  HSLToRGB(rgb, -1.0 / 3.0, 1, 0.5);  // hue below 0 is wrapped once: blue
  EXPECT_EQ(rgb, MakeRGB(0, 0, 255));
  for (DWord c : {Packed(10, 200, 30), Packed(255, 128, 0), Packed(1, 2, 250), Packed(90, 90, 91)}) {
    RGBToHSL(h, s, l, c);
    HSLToRGB(rgb, h, s, l);
    EXPECT_EQ(PackedFromRGB(rgb), c);
  }
}

TEST(ColourSpaces, HSV99) {
  struct { Integer H, S, V; TRGB Expected; } cases[] = {
      {0, 99, 99, MakeRGB(255, 0, 0)},   {120, 99, 99, MakeRGB(0, 255, 0)},
      {240, 99, 99, MakeRGB(0, 0, 255)}, {200, 50, 0, MakeRGB(0, 0, 0)},
      {360, 99, 99, MakeRGB(255, 0, 0)}, {-120, 99, 99, MakeRGB(0, 0, 255)},
      {840, 99, 99, MakeRGB(0, 255, 0)},  // more than one turn still lands on a sector
      {60, 200, 99, MakeRGB(255, 255, 0)}};
  for (auto c : cases) {
    TRGB rgb;
    HSV99ToRGB(rgb, c.H, c.S, c.V);
    EXPECT_EQ(rgb, c.Expected) << c.H << "," << c.S << "," << c.V;
  }
  Integer h, s, v;
  RGBToHSV99(h, s, v, Packed(255, 255, 255));
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 99);
  RGBToHSV99(h, s, v, Packed(0, 0, 255));
  EXPECT_EQ(h, 240);
  EXPECT_EQ(s, 99);
  RGBToHSV99(h, s, v, Packed(255, 0, 128));  // magenta side: negative hue wrapped
  EXPECT_EQ(h, 330);
  Integer mx, mn;
  MaxMinOfThree(4, -2, 9, mx, mn);
  EXPECT_EQ(mx, 9);
  EXPECT_EQ(mn, -2);
}

TEST(ColourSpaces, HexTextAndUnitToByte) {
  EXPECT_EQ(ColorToHexText(clBlue), "#0000FF");
  EXPECT_EQ(ColorToHexText(TColorFromRGB(0x12, 0xAB, 0x0F)), "#12AB0F");
  EXPECT_EQ(UnitToByte(1), 255);
  EXPECT_EQ(UnitToByte(0.5), 128);  // 127.5 to even
  EXPECT_EQ(UnitToByte(0), 0);
}

TEST(ColourSpaces, CIELab) {
  TZVCIELab lab;
  RGBToCIELab(lab, MakeRGB(0, 0, 0));
  EXPECT_EQ(lab, (TZVCIELab{0, 0, 0}));
  TRGB rgb;
  CIELabToRGB(rgb, TZVCIELab{0, 0, 0});
  EXPECT_EQ(rgb, MakeRGB(0, 0, 0));
  RGBToCIELab(lab, MakeRGB(255, 255, 255));
  EXPECT_EQ(lab.L, 255);
  EXPECT_LE(std::abs(lab.a), 1);
  EXPECT_LE(std::abs(lab.b), 1);
  for (Byte g : {Byte(50), Byte(128), Byte(200)}) {
    RGBToCIELab(lab, Packed(g, g, g));
    EXPECT_LE(std::abs(lab.a), 1) << int(g);
    EXPECT_LE(std::abs(lab.b), 1) << int(g);
  }
  RGBToCIELab(lab, MakeRGB(255, 0, 0));  // sRGB red: L* 53.2, a* 80.1, b* 67.2
  EXPECT_EQ(lab.L, 135);
  EXPECT_EQ(lab.a, 80);
  EXPECT_EQ(lab.b, 67);
  for (TRGB c : {MakeRGB(255, 0, 0), MakeRGB(90, 140, 210), MakeRGB(128, 128, 128)}) {
    RGBToCIELab(lab, c);
    CIELabToRGB(rgb, lab);
    EXPECT_NEAR(rgb.r, c.r, 4) << c;
    EXPECT_NEAR(rgb.g, c.g, 4) << c;
    EXPECT_NEAR(rgb.b, c.b, 4) << c;
  }
  TRGB48 w;
  RGBToRGB48(w, MakeRGB(255, 1, 0));
  EXPECT_EQ(w, MakeRGB48(65535, 257, 0));
}

namespace {
// RGB to CIELab by the formula in extended precision, as RGBToCIELab computed it when the row
// conversion was made: the reference the row conversion keeps to. The sRGB decoding of each
// level is computed once.
class TLabFormula {
 public:
  TLabFormula() {
    for (Integer v = 0; v < 256; ++v) {
      const long double c = v / 255.0L;
      FLinear[v] = c <= 0.04045L ? c / 12.92L : std::pow((c + 0.055L) / 1.055L, 2.4L);
    }
  }
  TZVCIELab operator()(const TRGB& C) const {
    const long double R = FLinear[C.r], G = FLinear[C.g], B = FLinear[C.b];
    const long double X = (0.412453L * R + 0.35758L * G + 0.180423L * B) / 0.95047L;
    const long double Y = 0.212671L * R + 0.71516L * G + 0.072169L * B;
    const long double Z = (0.019334L * R + 0.119193L * G + 0.950227L * B) / 1.088883L;
    const auto f = [](long double t) { return t > 0.008856L ? std::cbrt(t) : 7.787L * t + 16.0L / 116.0L; };
    const long double fx = f(X), fy = f(Y), fz = f(Z);
    const long double L = Y > 0.008856L ? 116 * fy - 16 : 903.3L * Y;
    return TZVCIELab{Byte(Int64(L * 2.55L)), ShortInt(Int64((fx - fy) * 500)), ShortInt(Int64((fy - fz) * 200))};
  }

 private:
  long double FLinear[256];
};
}  // namespace

// The row conversion that whole images take gives the formula's bytes on a dense grid of colours:
// every blue level against red and green levels 4 apart with both ends (the darkest colours, where
// the formula turns linear, among them) and every grey. (36, 244, 164) was a level off in L before.
TEST(ColourSpaces, CIELabRowsGiveTheFormulasBytes) {
  const TLabFormula formula;
  std::vector<Byte> levels{1, 2, 3, 253, 254, 255};
  for (Integer v = 0; v <= 252; v += 4) levels.push_back(Byte(v));
  std::vector<TRGB> row(256);
  std::vector<TZVCIELab> lab(256);
  Integer worst = 0, differing = 0;
  const auto compare = [&](Integer Count) {
    RGBRowToCIELab(row.data(), lab.data(), Count);
    for (Integer i = 0; i < Count; ++i) {
      const TZVCIELab want = formula(row[size_t(i)]), got = lab[size_t(i)];
      const Integer d = std::max({std::abs(want.L - got.L), std::abs(want.a - got.a), std::abs(want.b - got.b)});
      worst = std::max(worst, d);
      differing += d > 0;
      if (d > 0)
        ADD_FAILURE() << row[size_t(i)] << ": " << int(got.L) << ", " << int(got.a) << ", " << int(got.b) << " against "
                      << int(want.L) << ", " << int(want.a) << ", " << int(want.b);
    }
  };
  for (const Byte r : levels)
    for (const Byte g : levels) {
      for (Integer b = 0; b < 256; ++b) row[size_t(b)] = MakeRGB(r, g, Byte(b));
      compare(256);
    }
  for (Integer v = 0; v < 256; ++v) row[size_t(v)] = MakeRGB(Byte(v), Byte(v), Byte(v));
  compare(256);
  EXPECT_EQ(worst, 0);
  RecordProperty("differing", differing);
  // Black and white as RGBToCIELab gives them; an empty row writes nothing.
  row[0] = MakeRGB(0, 0, 0), row[1] = MakeRGB(255, 255, 255);
  RGBRowToCIELab(row.data(), lab.data(), 2);
  TZVCIELab white;
  RGBToCIELab(white, MakeRGB(255, 255, 255));
  EXPECT_EQ(lab[0], (TZVCIELab{0, 0, 0}));
  EXPECT_EQ(lab[1], white);
  lab[0] = TZVCIELab{7, 7, 7};
  RGBRowToCIELab(row.data(), lab.data(), 0);
  EXPECT_EQ(lab[0], (TZVCIELab{7, 7, 7}));
}

// The row conversion back gives CIELabToRGB's bytes on a grid of the CIELab pixels: every L
// against a and b levels 8 apart with both ends, where many colours fall outside sRGB and are
// clamped.
TEST(ColourSpaces, RGBRowsFromCIELabGiveTheFormulasBytes) {
  std::vector<Integer> levels{-128, -127, -1, 1, 126, 127};
  for (Integer v = -128; v < 128; v += 8) levels.push_back(v);
  std::vector<TZVCIELab> row(256);
  std::vector<TRGB> rgb(256);
  Integer worst = 0;
  for (const Integer a : levels)
    for (const Integer b : levels) {
      for (Integer l = 0; l < 256; ++l) row[size_t(l)] = TZVCIELab{Byte(l), ShortInt(a), ShortInt(b)};
      CIELabRowToRGB(row.data(), rgb.data(), 256);
      for (Integer l = 0; l < 256; ++l) {
        TRGB want;
        CIELabToRGB(want, row[size_t(l)]);
        const TRGB got = rgb[size_t(l)];
        const Integer d = std::max({std::abs(want.r - got.r), std::abs(want.g - got.g), std::abs(want.b - got.b)});
        worst = std::max(worst, d);
        if (d > 0) ADD_FAILURE() << l << ", " << a << ", " << b << ": " << got << " against " << want;
      }
    }
  EXPECT_EQ(worst, 0);
  // White and black as CIELabToRGB gives them; an empty row writes nothing.
  row[0] = TZVCIELab{255, 0, 0}, row[1] = TZVCIELab{0, 0, 0};
  CIELabRowToRGB(row.data(), rgb.data(), 2);
  TRGB white;
  CIELabToRGB(white, row[0]);
  EXPECT_EQ(rgb[0], white);
  EXPECT_EQ(rgb[1], MakeRGB(0, 0, 0));
  rgb[0] = MakeRGB(7, 7, 7);
  CIELabRowToRGB(row.data(), rgb.data(), 0);
  EXPECT_EQ(rgb[0], MakeRGB(7, 7, 7));
}

}  // namespace zvt_colour_colors_test
