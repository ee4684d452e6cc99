/*
 * Tests the resampling paths that work without a filter kernel: nearest stretch, fast linear,
 * smooth, projection to one bit, and enlarging or shrinking one-bit pictures. Simple cases use
 * tiny pictures whose results can be worked out by hand. The two larger fast-linear tests instead
 * recompute each byte from a plain, slow model of the same two passes, horizontal first and then
 * vertical, with the same rounding after each. Exact equality is expected, so a change of pass
 * order or rounding in the code under test shows up here even if the picture looks the same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "radudizproc_resamplepaths.h"
#include "zvxBitmaps.h"

namespace zvt_resample_paths_test {

namespace {

std::vector<Byte> Row(TZVBitmap* B, Integer Y) {
  const Byte* r = static_cast<const Byte*>(B->GetScanline(Y));
  return std::vector<Byte>(r, r + B->GetRowLen());
}

// A grey 24-bit row of the given levels.
std::unique_ptr<TZVBitmap> GreyRow(const std::vector<Byte>& Levels) {
  auto b = std::make_unique<TZVBitmap>(Integer(Levels.size()), 1, zv24RGB);
  for (size_t x = 0; x < Levels.size(); ++x) b->SetPixel24(Integer(x), 0, TRGB{Levels[x], Levels[x], Levels[x]});
  return b;
}

// Reads red only, which stands for the whole pixel as long as the picture is grey.
Byte Level(TZVBitmap* B, Integer X, Integer Y) {
  TRGB p;
  B->GetPixel24(X, Y, p);
  return p.r;
}

}  // namespace

TEST(StretchNearest, MapsColumnsInEveryPixelFormat) {
  // Three distinct pixels to seven: columns 0,0,0,1,1,2,2.
  const Integer expected[7] = {0, 0, 0, 1, 1, 2, 2};
  for (TZVPixelFormat f : {zv1g, zv8p, zv8g, zv16g, zv24RGB, zv32f, zvCMYK, zvRGB48, zvCIELab, zv32RGBA}) {
    TZVBitmap s(3, 1, f), d(7, 2, f);
    // This is 0 for zv1g, which is therefore handled bit by bit below. In the other formats the
    // source bytes i * 17 + 1 do not repeat within the row, even where they wrap past 255, so a
    // shift by one byte or one pixel cannot go unnoticed.
    const Integer bytes = s.BitCount() / 8;
    Byte* r = static_cast<Byte*>(s.GetScanline(0));
    if (f == zv1g) r[0] = 0xA0;  // 1 0 1
    else
      for (Integer i = 0; i < 3 * bytes; ++i) r[i] = Byte(i * 17 + 1);
    if (f == zv8p) s.SetPaletteEntry(2, MakeRGB(1, 2, 3));
    StretchNearest(&s, &d, nullptr, nullptr);
    for (Integer y = 0; y < 2; ++y) {
      const Byte* o = static_cast<const Byte*>(d.GetScanline(y));
      for (Integer x = 0; x < 7; ++x) {
        if (f == zv1g) EXPECT_EQ(GetBitMsbFirst(o, x), expected[x] != 1) << x;
        else EXPECT_EQ(0, std::memcmp(o + x * bytes, r + expected[x] * bytes, size_t(bytes))) << int(f) << " " << x;
      }
    }
    if (f == zv8p) {
      TRGB c;
      d.GetPaletteEntry(2, c);
      EXPECT_EQ(c, MakeRGB(1, 2, 3));
    }
  }
}

TEST(FastLinear, EnlargingInterpolatesBetweenTheTrueNeighbours) {
  // 0, 100, 0 sampled at 0.7 (destination 7 of 30) and at 1.3 (13) both give 70.
  auto s = GreyRow({0, 100, 0});
  // Destination column x lies at source position x * 3 / 30, so column 10 falls exactly on the
  // middle pixel and has to return its 100 unchanged.
  TZVBitmap d(30, 1, zv24RGB);
  ResampleFastLinearRGB24(s.get(), &d, nullptr, nullptr, nullptr);
  EXPECT_EQ(Level(&d, 7, 0), 70);
  EXPECT_EQ(Level(&d, 10, 0), 100);
  EXPECT_EQ(Level(&d, 13, 0), 70);
  for (Integer x = 0; x < 30; ++x) EXPECT_LE(Level(&d, x, 0), 100) << x;
}

TEST(FastLinear, ShrinkingTilesEverySourceColumnAndRowOnce) {
  // Ten levels 0, 10 .. 90 into three boxes 0..2, 3..6, 7..9; the same down a column.
  std::vector<Byte> levels;
  for (Byte i = 0; i < 10; ++i) levels.push_back(Byte(i * 10));
  auto s = GreyRow(levels);
  TZVBitmap d(3, 1, zv24RGB);
  // The box starts are multiples of 10 / 3 rounded to the nearest column: 0, 3 and 7. The means
  // are (0 + 10 + 20) / 3 = 10, (30 + 40 + 50 + 60) / 4 = 45 and (70 + 80 + 90) / 3 = 80. A column
  // left out or counted twice would change one of them.
  ResampleFastLinearRGB24(s.get(), &d, nullptr, nullptr, nullptr);
  EXPECT_EQ(Level(&d, 0, 0), 10);
  EXPECT_EQ(Level(&d, 1, 0), 45);
  EXPECT_EQ(Level(&d, 2, 0), 80);
  TZVBitmap col(1, 10, zv8g), dcol(1, 3, zv8g);
  for (Integer y = 0; y < 10; ++y) col.SetPixel8(0, y, levels[size_t(y)]);
  ResampleFastLinearGray8(&col, &dcol, nullptr);
  EXPECT_EQ(dcol.GetPixel8(0, 0), 10);
  EXPECT_EQ(dcol.GetPixel8(0, 1), 45);
  EXPECT_EQ(dcol.GetPixel8(0, 2), 80);
}

TEST(FastLinear, EqualSizesCopyAndARectangleLimitsTheWork) {
  TZVBitmap s(5, 4, zv24RGB), same(5, 4, zv24RGB);
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 5; ++x) s.SetPixel24(x, y, MakeRGB(Byte(x * 40), Byte(y * 60), 7));
  ResampleFastLinearRGB24(&s, &same, nullptr, nullptr, nullptr);
  for (Integer y = 0; y < 4; ++y) EXPECT_EQ(Row(&s, y), Row(&same, y));
  TZVBitmap d(10, 8, zv24RGB);
  d.Fill(0);
  // Right and Bottom belong to the rectangle, so column 4 is still painted. Scaling stays that of
  // the whole picture: destination (4, 4) shows source (2, 2), which is 80, 120, 7. The two pixels
  // checked first lie just outside the left and top edges and keep their 0.
  const TRect r{2, 3, 4, 5};
  ResampleFastLinearRGB24(&s, &d, nullptr, &r, nullptr);
  EXPECT_EQ(Level(&d, 1, 3), 0);
  EXPECT_EQ(Level(&d, 2, 2), 0);
  TRGB p;
  d.GetPixel24(4, 4, p);
  EXPECT_EQ(p, MakeRGB(80, 120, 7));
}

TEST(ResampleSmooth, HalvingAveragesEachBlockRoundedToEven) {
  TZVBitmap s(4, 2, zv8g), d(2, 1, zv8g);
  // The two blocks together pin the rounding rule: rounding halves up would give 3 and 6,
  // truncating would give 2 and 5.
  const Byte v[2][4] = {{2, 2, 5, 5}, {3, 3, 6, 6}};  // 2.5 -> 2, 5.5 -> 6
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 4; ++x) s.SetPixel8(x, y, v[y][x]);
  ResampleSmooth8(&s, &d, nullptr, nullptr, nullptr, false);
  EXPECT_EQ(d.GetPixel8(0, 0), 2);
  EXPECT_EQ(d.GetPixel8(1, 0), 6);
  TZVBitmap s48(4, 2, zvRGB48), d48(2, 1, zvRGB48);
  s48.Fill(0);
  s48.SetPixel48(0, 0, TRGB48{1000, 2000, 3001});
  ResampleSmooth16(&s48, &d48, true, nullptr, nullptr);
  TRGB48 p;
  d48.GetPixel48(0, 0, p);
  EXPECT_EQ(p, (TRGB48{250, 500, 750}));
}

TEST(ResampleSmooth, EnlargingInterpolatesAndUnequalAlphaPicksOnePixel) {
  // Bilinear on a row: the piece ending at destination boundary 0.5 takes the level there.
  auto s = GreyRow({0, 100});
  TZVBitmap d(4, 1, zv24RGB);
  ResampleSmooth8(s.get(), &d, nullptr, nullptr, nullptr, false);
  EXPECT_EQ(Level(&d, 0, 0), 50);
  EXPECT_EQ(Level(&d, 3, 0), 100);
  // Both directions: where the four alpha weights differ, one opaque colour stands for all.
  TZVBitmap s2(2, 2, zv24RGB), a(2, 2, zv8g), d2(4, 4, zv24RGB);
  s2.Fill(0);
  s2.SetPixel24(1, 1, MakeRGB(200, 0, 0));
  a.Fill(255);
  a.SetPixel8(0, 0, 0);
  // Only source pixel (0, 0) is transparent. Blending would mix its hidden colour into the result,
  // so the colour is picked from one pixel here; the call without alpha further down shows the
  // blend on the same data.
  ResampleSmooth8(&s2, &d2, &a, nullptr, nullptr, false);
  TRGB p;
  d2.GetPixel24(0, 0, p);
  EXPECT_EQ(p.r, 200);  // the pixel (1, 1), last of those more opaque than another
  d2.Fill(0);
  ResampleSmooth8(&s2, &d2, nullptr, nullptr, nullptr, false);
  d2.GetPixel24(0, 0, p);
  EXPECT_EQ(p.r, 50);  // plain blend: 200 x 0.5 x 0.5
  // At either end of the span, 0.0 or 1.0, the cubic has to meet an inner sample exactly, without
  // overshoot.
  EXPECT_DOUBLE_EQ(CubicConvolution4(0, 100, 100, 0, 255, 0, 0.0), 100);
  EXPECT_DOUBLE_EQ(CubicConvolution4(0, 0, 255, 255, 255, 0, 1.0), 255);
}

TEST(Projection, KeepsThinLinesThatLinearTurnsGrey) {
  // A one-pixel black column on white, shrunk by 4.
  TZVBitmap s(16, 8, zv24RGB);
  s.Fill(double(0xFFFFFF));
  for (Integer y = 0; y < 8; ++y) s.SetPixel24(9, y, TRGB{0, 0, 0});
  TZVBitmap d(4, 2, zv24RGB);
  // With false, a single black pixel turns its whole box black; with true, as in the one-bit call
  // below, a single white pixel turns it white. The boxes are not those of the linear path: source
  // column 9 lands in output column 3 here but in column 2 there.
  ProjectRGB24To1Bit(&s, &d, false, nullptr, nullptr);
  ASSERT_EQ(d.PixelFormat(), zv1g);
  const Byte* r = static_cast<const Byte*>(d.GetScanline(1));
  EXPECT_FALSE(GetBitMsbFirst(r, 3));  // box of columns 8..12
  EXPECT_TRUE(GetBitMsbFirst(r, 1));
  TZVBitmap lin(4, 2, zv24RGB);
  ResampleFastLinearRGB24(&s, &lin, nullptr, nullptr, nullptr);
  EXPECT_EQ(Level(&lin, 2, 1), 191);  // (255 x 3) div 4
  // One bit to one bit, keeping white: a white line on black stays.
  TZVBitmap b(16, 8, zv1g), bd(4, 2, zv1g);
  b.Fill(0);
  for (Integer y = 0; y < 8; ++y) SetBitMsbFirst(b.GetScanline(y), 9, true);
  Project1BitTo1Bit(&b, &bd, true);
  EXPECT_TRUE(GetBitMsbFirst(bd.GetScanline(0), 3));
  EXPECT_FALSE(GetBitMsbFirst(bd.GetScanline(0), 1));
}

TEST(OneBitPaths, ShrinkCountsSetBitsAndEnlargeInterpolates) {
  TZVBitmap s(13, 9, zv1g), d(4, 3, zv24RGB);
  s.Fill(1);
  Shrink1BitToRGB24(&s, 0, 0, &d, 8, 12);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 4; ++x) EXPECT_EQ(Level(&d, x, y), 255);
  // 1 0 enlarged to 4 columns: 255, 127 (half way, the negative step shifted down), 0, 0.
  TZVBitmap b(2, 1, zv1g), e(4, 1, zv24RGB);
  static_cast<Byte*>(b.GetScanline(0))[0] = 0x80;
  // The halfway value is 255 - 127.5. The step of -255 / 2 is shifted down to -128, not cut to
  // -127, which is why 127 and not 128 is expected.
  Resample1BitFast(&b, &e);
  EXPECT_EQ(Level(&e, 0, 0), 255);
  EXPECT_EQ(Level(&e, 1, 0), 127);
  EXPECT_EQ(Level(&e, 2, 0), 0);
}

TEST(FastLinear, EnlargingBothWaysFollowsTheFormulaOnEveryByte) {
  // Random bytes, 7 x 5 to 31 x 23: the two linear passes, each rounded half to even.
  TZVBitmap s(7, 5, zv24RGB), d(31, 23, zv24RGB);
  uint32_t seed = 1;
  for (Integer y = 0; y < 5; ++y) {
    Byte* r = static_cast<Byte*>(s.GetScanline(y));
    for (Integer i = 0; i < 21; ++i) r[i] = Byte((seed = seed * 1103515245 + 12345) >> 16);
  }
  ResampleFastLinearRGB24(&s, &d, nullptr, nullptr, nullptr);
  auto lerp = [](double a, double b, double f) { return double(std::nearbyint(a + (b - a) * f)); };
  const double xs = 31.0 / 7, ys = 23.0 / 5;
  for (Integer y = 0; y < 23; ++y)
    for (Integer x = 0; x < 31; ++x)
      for (Integer c = 0; c < 3; ++c) {
        auto at = [&](Integer sx, Integer sy) {
          return double(static_cast<const Byte*>(s.GetScanline(sy))[3 * sx + c]);
        };
        const double u = x / xs, v = y / ys;
        // The right and lower neighbours are clamped to the last column and row, so the far edge
        // is held flat. For x = 30 the position is 30 * 7 / 31 = 6.77, and both neighbours are
        // column 6.
        const Integer x0 = Integer(u), y0 = Integer(v), x1 = std::min(x0 + 1, 6), y1 = std::min(y0 + 1, 4);
        const double top = lerp(at(x0, y0), at(x1, y0), u - x0), bottom = lerp(at(x0, y1), at(x1, y1), u - x0);
        ASSERT_EQ(static_cast<const Byte*>(d.GetScanline(y))[3 * x + c], lerp(top, bottom, v - y0)) << x << "," << y;
      }
}

// The rows of the two passes are made as the destination rows need them: shrinking, in every
// size ratio, gives the mean of each box (of the horizontally averaged rows, truncated) on every
// byte, and a rectangle gives the very bytes of the whole result there.
TEST(FastLinear, ShrinkingBothWaysAveragesEachBoxAndARectangleMatchesTheWhole) {
  struct {
    Integer SW, SH, DW, DH;
  } const cases[] = {{29, 37, 6, 8}, {10, 10, 9, 9}, {13, 40, 13, 3}, {7, 5, 2, 1}, {11, 64, 5, 9}};
  uint32_t seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.SW << " x " << c.SH << " to " << c.DW << " x " << c.DH);
    TZVBitmap s(c.SW, c.SH, zv24RGB), d(c.DW, c.DH, zv24RGB);
    for (Integer y = 0; y < c.SH; ++y) {
      Byte* r = static_cast<Byte*>(s.GetScanline(y));
      for (Integer i = 0; i < 3 * c.SW; ++i) r[i] = Byte((seed = seed * 1103515245 + 12345) >> 16);
    }
    ResampleFastLinearRGB24(&s, &d, nullptr, nullptr, nullptr);
    // The boxes: from the rounded start of each destination line to the next one's, the last to
    // the end.
    auto boxes = [](Integer S, Integer D) {
      std::vector<std::pair<Integer, Integer>> b;
      // Halves round to even, as in the code under test. For 10 columns to 9 the starts are 0, 1,
      // 2, 3, 4, 6, 7, 8 and 9, so the fifth box takes columns 4 and 5 and the others take one
      // each. The max below keeps a box from becoming empty when two starts coincide.
      auto start = [&](Integer i) { return std::min(Integer(std::nearbyint(i * double(S) / D)), S - 1); };
      for (Integer i = 0; i < D; ++i)
        b.emplace_back(start(i), i == D - 1 ? S - 1 : std::max(start(i), start(i + 1) - 1));
      return b;
    };
    const auto bx = boxes(c.SW, c.DW), by = boxes(c.SH, c.DH);
    for (Integer y = 0; y < c.DH; ++y)
      for (Integer x = 0; x < c.DW; ++x)
        for (Integer ch = 0; ch < 3; ++ch) {
          Integer sum = 0;
          for (Integer sy = by[size_t(y)].first; sy <= by[size_t(y)].second; ++sy) {
            // Each row is averaged and truncated before the rows are added, and a single division
            // at the end would not match. For the bytes 0, 1 above 1, 2 the row means are 0 and 1
            // and the result is 0, while 4 / 4 would give 1.
            Integer row = 0;
            for (Integer sx = bx[size_t(x)].first; sx <= bx[size_t(x)].second; ++sx)
              row += static_cast<const Byte*>(s.GetScanline(sy))[3 * sx + ch];
            sum += row / (bx[size_t(x)].second - bx[size_t(x)].first + 1);
          }
          ASSERT_EQ(static_cast<const Byte*>(d.GetScanline(y))[3 * x + ch],
                    sum / (by[size_t(y)].second - by[size_t(y)].first + 1))
              << x << "," << y;
        }
    TZVBitmap part(c.DW, c.DH, zv24RGB);
    part.Fill(0);
    // The rectangle starts inside the picture in the larger cases, so the first row wanted is not
    // the first row of the result and its source rows must be found without working through those
    // above it.
    const TRect r{c.DW / 3, c.DH / 2, c.DW - 1, c.DH - 1};
    ResampleFastLinearRGB24(&s, &part, nullptr, &r, nullptr);
    for (Integer y = r.Top; y <= r.Bottom; ++y)
      ASSERT_EQ(0, std::memcmp(static_cast<const Byte*>(part.GetScanline(y)) + 3 * r.Left,
                               static_cast<const Byte*>(d.GetScanline(y)) + 3 * r.Left, size_t(3 * (r.Right - r.Left + 1))))
          << y;
  }
}

}  // namespace zvt_resample_paths_test
