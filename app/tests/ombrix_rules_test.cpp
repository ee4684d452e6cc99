#include <gtest/gtest.h>

#include <vector>

#include "UnitOmbrix.h"
#include "zvxBitmaps.h"

namespace zvt_ombrix_rules_test {

TEST(OmbrixRules, TransparencyToAlphaRoundsHalvesToEven) {
  struct TCase {
    Integer Percent, Alpha;
  };
  const TCase cases[] = {{0, 255}, {100, 0}, {10, 230}, {30, 178}, {50, 128}, {70, 76}, {90, 26},
                         {-10, 255}, {150, 0}, {1, 252}, {99, 3}};
  for (const TCase& c : cases) EXPECT_EQ(TFrmOmbrix::TransparencyToAlpha(c.Percent), c.Alpha) << c.Percent;
}

TEST(OmbrixRules, FormatIndexComparesWholeExtensions) {
  struct TCase {
    const char* Name;
    Integer Index;
  };
  const TCase cases[] = {
      {"a.JPEG", 3}, {"a.tif", 1}, {"a.tiff", 1}, {"b.fax", 1}, {"x.wbmp", 10}, {"x.DUZ", 17}, {"x.avi", 20},
      {"x.png", 7},  {"x.bmp", 5}, {"x.rle", 5},  {"x.gif", 2}, {"x.ico", 6},   {"x.targa", 8}, {"x.pix", 8},
      {"x.pbm", 9},  {"x.jp2", 11}, {"x.j2c", 12}, {"x.eps", 13}, {"x.pdf", 14}, {"x.dcx", 15}, {"x.psd", 16},
      {"x.lyr", 18}, {"x.all", 19}, {"x.pcx", 4},
      // Tails of listed extensions name nothing; neither do unknown ones or none.
      {"a.F", 0}, {"a.S", 0}, {"a.IF", 0}, {"a.AX", 0}, {"a.PEG", 0}, {"noext", 0}, {"dir.d/noext", 0},
      {"a.", 0}, {"a.xyz", 0}, {"", 0}};
  for (const TCase& c : cases) EXPECT_EQ(FormatIndexFromFileName(c.Name), c.Index) << c.Name;
}

namespace {

// The alpha of each line (columns for directions 1 and 3, rows for 2 and 4) of an opaque
// picture of Length lines after the fade; every line must be uniform.
std::vector<int> FadedLines(Integer Length, Integer Direction, Integer Share, Integer A, Integer B,
                            Integer StartAlpha = 255) {
  const bool columns = Direction == 1 || Direction == 3;
  TZVBitmap b(columns ? Length : 3, columns ? 3 : Length, zv24RGB);
  if (StartAlpha != 255)
    for (Integer y = 0; y < b.Height(); ++y)
      for (Integer x = 0; x < b.Width(); ++x) b.SetAlpha(x, y, Byte(StartAlpha));
  FadeAlphaPlane(&b, A, B, Direction, Share);
  std::vector<int> lines;
  for (Integer i = 0; i < Length; ++i) {
    const int v = columns ? b.GetAlpha(i, 0) : b.GetAlpha(0, i);
    for (Integer j = 0; j < 3; ++j) EXPECT_EQ(columns ? b.GetAlpha(i, j) : b.GetAlpha(j, i), v);
    lines.push_back(v);
  }
  return lines;
}

}  // namespace

TEST(OmbrixRules, FadeWritesTheGradientFromThePictureSide) {
  struct TCase {
    Integer Length, Direction, Share, A, B, Own;
    std::vector<int> Lines;
  };
  const TCase cases[] = {
      {10, 3, 50, 255, 0, 255, {255, 204, 153, 102, 51, 0, 0, 0, 0, 0}},
      {10, 1, 50, 255, 0, 255, {0, 0, 0, 0, 0, 51, 102, 153, 204, 255}},
      {7, 3, 50, 255, 0, 255, {255, 182, 109, 36, 0, 0, 0}},
      {7, 1, 50, 255, 0, 255, {0, 0, 0, 0, 109, 182, 255}},
      {10, 4, 100, 255, 0, 255, {255, 230, 204, 178, 153, 128, 102, 76, 51, 26}},
      {10, 2, 100, 255, 0, 255, {26, 51, 76, 102, 128, 153, 178, 204, 230, 255}},
      // Share 0: directions 1 and 2 hide everything, 3 and 4 keep the first line.
      {5, 2, 0, 200, 0, 255, {0, 0, 0, 0, 0}},
      {5, 1, 0, 200, 0, 255, {0, 0, 0, 0, 0}},
      {5, 4, 0, 200, 0, 255, {200, 0, 0, 0, 0}},
      {5, 3, 0, 200, 0, 255, {200, 0, 0, 0, 0}},
      {6, 3, 100, 255, 255, 255, {255, 255, 255, 255, 255, 255}},
      // The picture's own transparency is deepened.
      {4, 3, 100, 200, 100, 128, {73, 48, 23, 0}},
      // A direction outside 1..4 changes nothing.
      {4, 0, 50, 0, 0, 255, {255, 255, 255, 255}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FadedLines(c.Length, c.Direction, c.Share, c.A, c.B, c.Own), c.Lines)
        << "length " << c.Length << " direction " << c.Direction << " share " << c.Share;
}

// Opaque pixels keep their colour, transparent ones take the background, partly transparent
// ones are blended with rounding and become opaque; a grey or palette layer is brought to 24
// bits first.
TEST(OmbrixRules, FlattenOntoColorRoundsAndConvertsOtherFormats) {
  TZVBitmap b(3, 1, zv24RGB);
  const TRGB px{10, 100, 200};
  for (Integer x = 0; x < 3; ++x) *reinterpret_cast<TRGB*>(b.GetPixel24Address(x, 0)) = px;
  b.SetAlpha(0, 0, 255);
  b.SetAlpha(1, 0, 0);
  b.SetAlpha(2, 0, 128);
  FlattenOntoColor(&b, clRed);
  const TRGB* p = reinterpret_cast<const TRGB*>(b.GetPixel24Address(0, 0));
  EXPECT_EQ((std::vector<int>{p[0].b, p[0].g, p[0].r}), (std::vector<int>{10, 100, 200}));
  EXPECT_EQ((std::vector<int>{p[1].b, p[1].g, p[1].r}), (std::vector<int>{0, 0, 255}));
  // 0 + (10 - 0) * 128 / 255 = 5.02 -> 5; 100 * 128 / 255 = 50.2 -> 50; 255 + (200 - 255) * 128 / 255 = 227.4 -> 227
  EXPECT_EQ((std::vector<int>{p[2].b, p[2].g, p[2].r}), (std::vector<int>{5, 50, 227}));
  // The blended pixel is opaque now (merged through its old alpha it would be blended twice);
  // the one that showed nothing stays clear.
  EXPECT_EQ((std::vector<int>{b.GetAlpha(0, 0), b.GetAlpha(1, 0), b.GetAlpha(2, 0)}), (std::vector<int>{255, 0, 255}));

  TZVBitmap g(4, 2, zv8g);
  g.GetAlphaChannel()->SetPixel8(3, 1, 0);
  FlattenOntoColor(&g, clBlue);
  ASSERT_EQ(g.PixelFormat(), zv24RGB);
  const TRGB* q = reinterpret_cast<const TRGB*>(g.GetPixel24Address(3, 1));
  EXPECT_EQ((std::vector<int>{q->b, q->g, q->r}), (std::vector<int>{255, 0, 0}));

  TZVBitmap none(2, 2, zv8g);
  FlattenOntoColor(&none, clBlue);
  EXPECT_EQ(none.PixelFormat(), zv8g);
}

}  // namespace zvt_ombrix_rules_test
