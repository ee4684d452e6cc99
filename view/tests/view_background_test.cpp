// The background painter: the 15 styles on a small canvas, both chessboard paths, the soft shadow
// with and without a platform bitmap, the wallpapers.
#include <gtest/gtest.h>
#include <functional>
#include "Canvas.h"
#include "view_test_support.h"
#include "SysInfo.h"
#include "zvsettings.h"

namespace zvt_view_background_test {

using namespace viewtest;

namespace {

constexpr TColor kColor = 0x203040;   // RGB(0x40, 0x30, 0x20)
constexpr TColor kSecond = 0x80A0C0;  // RGB(0xC0, 0xA0, 0x80)
constexpr TColor kWhite = 0xFFFFFF;
constexpr Integer kSide = 24;

struct TPainted {
  std::unique_ptr<TBitmap> Bitmap;
  TColor At(Integer X, Integer Y) const { return Bitmap->GetPixelColor(X, Y) & 0xFFFFFF; }
  Integer Brightness(Integer X, Integer Y) const {
    const TColor c = At(X, Y);
    return Integer(c & 0xFF) + Integer((c >> 8) & 0xFF) + Integer((c >> 16) & 0xFF);
  }
};

// A white 24 x 24 bitmap painted in Style with the image at (6, 6) .. (18, 18).
TPainted Paint(TZVBackgroundStyle Style, bool WithBitmap = true,
               const std::function<void(TZVBackgroundParams&)>& Adjust = nullptr) {
  TPainted p{std::make_unique<TBitmap>(kSide, kSide, pf24bit)};
  p.Bitmap->Canvas()->Brush()->SetColor(clWhite);
  p.Bitmap->Canvas()->FillRect(TRect{0, 0, kSide, kSide});
  TZVBackgroundParams bp;
  bp.Style = Style;
  bp.Color = kColor;
  bp.SecondColor = kSecond;
  bp.W = bp.H = kSide;
  bp.ImageLeft = bp.ImageTop = 6;
  bp.ImageRight = bp.ImageBottom = 18;
  bp.ChessSize = 4;
  bp.UseSecondColor = true;
  if (Adjust) Adjust(bp);
  PaintViewBackground(p.Bitmap->Canvas(), WithBitmap ? p.Bitmap.get() : nullptr, bp);
  return p;
}

struct TStyleCase {
  const char* Name;
  TZVBackgroundStyle Style;
  std::vector<std::pair<TPoint, TColor>> Pixels;  // exact colours
  std::function<void(const TPainted&)> Extra{};   // further checks, if any
};

}  // namespace

TEST(ViewBackground, EveryStyleOnASmallCanvas) {
  const TColor complement = ~kColor & 0xFFFFFF;
  const TColor face = ColorToRGB(clBtnFace);
  const std::vector<TStyleCase> cases = {
      {.Name = "solid", .Style = zvbsSolid, .Pixels = {{{0, 0}, kColor}, {{23, 23}, kColor}, {{12, 12}, kColor}}},
      // Hatched brushes: the platform's 8 x 8 hatch in Color over the white background colour.
      {.Name = "horizontal", .Style = zvbsHorizontal, .Pixels = {{{0, 7}, kColor}, {{5, 7}, kColor}, {{0, 0}, kWhite}}},
      {.Name = "vertical", .Style = zvbsVertical, .Pixels = {{{4, 0}, kColor}, {{4, 9}, kColor}, {{0, 0}, kWhite}}},
      {.Name = "fdiagonal", .Style = zvbsFDiagonal, .Pixels = {{{0, 0}, kColor}, {{1, 1}, kColor}, {{1, 0}, kWhite}}},
      {.Name = "bdiagonal", .Style = zvbsBDiagonal, .Pixels = {{{7, 0}, kColor}, {{6, 1}, kColor}, {{0, 0}, kWhite}}},
      {.Name = "cross", .Style = zvbsCross, .Pixels = {{{4, 0}, kColor}, {{0, 7}, kColor}, {{0, 0}, kWhite}}},
      {.Name = "diagcross", .Style = zvbsDiagCross, .Pixels = {{{0, 0}, kColor}, {{7, 0}, kColor}, {{1, 0}, kWhite}}},
      // The first 4 + 1 columns and rows in Color, then squares of 4 (written straight into rows).
      {.Name = "chessboard",
       .Style = zvbsChessboard,
       .Pixels = {{{0, 0}, kColor}, {{4, 4}, kColor}, {{5, 0}, kSecond}, {{8, 0}, kSecond}, {{9, 0}, kColor},
                  {{0, 5}, kSecond}, {{5, 5}, kColor}}},
      // Color with its complement on both diagonals.
      {.Name = "diagonals",
       .Style = zvbsDiagonals,
       .Pixels = {{{0, 0}, complement}, {{5, 5}, complement}, {{19, 5}, complement}, {{12, 3}, kColor}}},
      // With visual themes: button face and a grey frame one pixel outside the image.
      {.Name = "cropped",
       .Style = zvbsCropped,
       .Pixels = {{{0, 0}, face}, {{5, 10}, 0x808080}, {{18, 10}, 0x808080}, {{10, 5}, 0x808080}, {{4, 10}, face}}},
      // Color, darkened in a strip right of and below the image.
      {.Name = "cropshadow",
       .Style = zvbsCropShadow,
       .Pixels = {{{0, 0}, kColor}, {{10, 10}, kColor}, {{22, 10}, kColor}},
       .Extra = [](const TPainted& p) {
         EXPECT_LT(p.Brightness(19, 12), p.Brightness(0, 0));
         EXPECT_LT(p.Brightness(12, 19), p.Brightness(0, 0));
       }},
      // A vertical gradient from Color at the top to the second colour at the bottom.
      {.Name = "gradient",
       .Style = zvbsGradient,
       .Pixels = {{{0, 0}, kColor}, {{23, 0}, kColor}},
       .Extra = [](const TPainted& p) {
         EXPECT_LT(p.Brightness(5, 0), p.Brightness(5, 12));
         EXPECT_LT(p.Brightness(5, 12), p.Brightness(5, 23));
         EXPECT_EQ(p.At(5, 12), p.At(20, 12));
         EXPECT_LE(std::abs(p.Brightness(5, 23) - (0xC0 + 0xA0 + 0x80)), 30);
       }},
      // Color and a soft shadow falling to the lower right of the image.
      {.Name = "softshadow",
       .Style = zvbsSoftShadow,
       .Pixels = {{{0, 0}, kColor}, {{23, 0}, kColor}},
       .Extra = [](const TPainted& p) { EXPECT_LT(p.Brightness(19, 19), p.Brightness(0, 0)); }},
      // Grey around a black frame one pixel outside the image; the image area is a chessboard
      // from its top-left corner.
      {.Name = "photolike",
       .Style = zvbsPhotoLike,
       .Pixels = {{{0, 0}, 0xB0B0B0}, {{5, 5}, 0}, {{18, 10}, 0}, {{6, 6}, kColor}, {{11, 6}, kSecond}, {{20, 20}, 0xB0B0B0}}},
      // Without a blurred bitmap the style fills with Color.
      {.Name = "blurred", .Style = zvbsBlurredImage, .Pixels = {{{0, 0}, kColor}, {{23, 23}, kColor}}},
  };
  ASSERT_EQ(cases.size(), size_t(zvbsBlurredImage) + 1);  // every style
  for (const TStyleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPainted p = Paint(c.Style);
    for (auto [pt, colour] : c.Pixels) EXPECT_EQ(p.At(pt.X, pt.Y), colour) << pt.X << "," << pt.Y;
    if (c.Extra) c.Extra(p);
  }
  // The blurred image, when one exists, is drawn at its own size from (0, 0).
  TZVBitmap blurred(10, 10, zv24RGB);
  blurred.Fill(double(kSecond));
  TPainted b = Paint(zvbsBlurredImage, true, [&](TZVBackgroundParams& bp) { bp.Blurred = &blurred; });
  EXPECT_EQ(b.At(9, 9), kSecond);
  EXPECT_EQ(b.At(10, 10), kWhite);
  // A style value outside the list paints nothing.
  TPainted none = Paint(TZVBackgroundStyle(15));
  EXPECT_EQ(none.At(0, 0), kWhite);
}

TEST(ViewBackground, CroppedWithoutThemesHasASunkenEdge) {
  // The edge lies the system edge (2 pixels) outside the image: shadow and dark shadow above
  // and left, highlight and light below and right, from the outside in.
  auto saved = ZVThemesActiveHook;
  ZVThemesActiveHook = [](bool& Active) {
    Active = false;
    return true;
  };
  TPainted p = Paint(zvbsCropped);
  ZVThemesActiveHook = saved;
  EXPECT_EQ(p.At(0, 0), ColorToRGB(clBtnFace));
  EXPECT_EQ(p.At(4, 10), ColorToRGB(clBtnShadow));
  EXPECT_EQ(p.At(10, 4), ColorToRGB(clBtnShadow));
  EXPECT_EQ(p.At(5, 10), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(p.At(19, 10), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(p.At(10, 19), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(p.At(18, 10), ColorToRGB(cl3DLight));
}

TEST(ViewBackground, ChessboardPathsAndTheirFirstSquare) {
  // Through the brush (no bitmap, a forced brush, or a hatched chessboard style): squares of
  // exactly 4 from the top left, the first one in the second colour.
  for (int way = 0; way < 2; ++way) {
    TPainted p = Paint(zvbsChessboard, way == 0, [&](TZVBackgroundParams& bp) { bp.ForceBrush = way == 0; });
    EXPECT_EQ(p.At(0, 0), kSecond);
    EXPECT_EQ(p.At(3, 3), kSecond);
    EXPECT_EQ(p.At(4, 0), kColor);
    EXPECT_EQ(p.At(0, 4), kColor);
    EXPECT_EQ(p.At(4, 4), kSecond);
  }
  // Without a second colour the other squares take Color's complement.
  TPainted c = Paint(zvbsChessboard, true, [](TZVBackgroundParams& bp) { bp.UseSecondColor = false; });
  EXPECT_EQ(c.At(0, 0), kColor);
  EXPECT_EQ(c.At(5, 0), ~kColor & 0xFFFFFF);
}

TEST(ViewBackground, TheDirectChessboardStaysInsideTheBitmap) {
  // Columns left of 0 and past the width are skipped; the pattern stays anchored at X = -3, so
  // the first square (5 wide) ends at column 1. Rows are limited to the bitmap.
  TPainted p = Paint(zvbsChessboard, true, [](TZVBackgroundParams& bp) {
    bp.X = -3;
    bp.W = 40;
    bp.Y = 20;
    bp.H = 10;
  });
  EXPECT_EQ(p.At(0, 20), kColor);
  EXPECT_EQ(p.At(1, 20), kColor);
  EXPECT_EQ(p.At(2, 20), kSecond);
  EXPECT_EQ(p.At(23, 21), p.At(23, 20));
  EXPECT_EQ(p.At(0, 10), kWhite);  // rows above Y untouched
}

TEST(ViewBackground, SoftShadowNeedsAPlatformBitmap) {
  TPainted without = Paint(zvbsSoftShadow, false);
  EXPECT_EQ(without.At(0, 0), kWhite);
  EXPECT_EQ(without.At(19, 19), kWhite);
  TPainted designing = Paint(zvbsSoftShadow, false, [](TZVBackgroundParams& bp) { bp.Designing = true; });
  EXPECT_EQ(designing.At(19, 19), kColor);
}

TEST(ViewBackground, WallpapersNormalStretchedAndTiled) {
  TPicture picture;
  auto tile = std::make_unique<TBitmap>(4, 4, pf24bit);
  tile->Canvas()->Brush()->SetColor(clRed);
  tile->Canvas()->FillRect(TRect{0, 0, 4, 4});
  tile->SetPixelColor(0, 0, clBlue);
  picture.SetGraphic(std::move(tile));
  struct {
    TZVWallpaperStyle Style;
    std::vector<std::pair<TPoint, TColor>> Pixels;
  } cases[] = {
      {zvwoNormal, {{{0, 0}, clBlue}, {{3, 3}, clRed}, {{4, 4}, kColor}}},
      {zvwoStretch, {{{0, 0}, clBlue}, {{5, 5}, clBlue}, {{6, 6}, clRed}, {{23, 23}, clRed}}},
      {zvwoTile, {{{0, 0}, clBlue}, {{4, 4}, clBlue}, {{20, 8}, clBlue}, {{5, 5}, clRed}}},
  };
  for (auto& c : cases) {
    TPainted p = Paint(zvbsSolid, true, [&](TZVBackgroundParams& bp) {
      bp.Wallpaper = &picture;
      bp.WallpaperStyle = c.Style;
    });
    for (auto [pt, colour] : c.Pixels) EXPECT_EQ(p.At(pt.X, pt.Y), colour) << int(c.Style) << " " << pt.X << "," << pt.Y;
  }
}

TEST(ViewBackground, TheViewsSetters) {
  TRadudizView view(nullptr);
  view.SetChessboardStyle(8, bsSolid, kZVNoColor, kZVNoColor);
  EXPECT_EQ(view.ChessboardSize(), 8);
  EXPECT_EQ(view.GradientEndColor(), clBtnShadow);
  EXPECT_EQ(view.Background(), clBtnFace);
  view.SetChessboardStyle(8, bsSolid, clRed, clGreen);
  EXPECT_EQ(view.Background(), clRed);
  EXPECT_EQ(view.GradientEndColor(), clGreen);
  // PaintBackgroundTo paints the style over any canvas with no image rectangle.
  view.SetBackgroundStyle(zvbsChessboard);
  TBitmap b(20, 20, pf24bit);
  view.PaintBackgroundTo(b.Canvas(), 20, 20);
  EXPECT_EQ(b.GetPixelColor(0, 0) & 0xFFFFFF, TColor(clGreen));  // the brush path starts with the second colour
  EXPECT_EQ(b.GetPixelColor(8, 0) & 0xFFFFFF, TColor(clRed));
}

}  // namespace zvt_view_background_test
