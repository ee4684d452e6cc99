// Masked bitmaps, gradients and glyphs, pixel by pixel on offscreen bitmaps.
#include <gtest/gtest.h>

#include "KvGrafx.h"
#include "kvtest.h"

using kvtest::Filled;
using kvtest::Picture;
using kvtest::Px;

namespace {

// A 4 x 2 picture: red with a transparent-coloured left column.
std::unique_ptr<TBitmap> Sprite(TColor Key) {
  auto b = Filled(4, 2, clRed);
  b->SetPixelColor(0, 0, Key);
  b->SetPixelColor(0, 1, Key);
  return b;
}

TColor Grey(Byte v) { return TColorFromRGB(v, v, v); }

}  // namespace

TEST(KvMaskedBitmap, TransparentPixelsKeepTheCanvasForBlackAndOtherKeys) {
  for (TColor key : {clBlack, clLime}) {
    auto s = Sprite(key);
    auto dst = Filled(5, 2, clBlue);
    dst->Canvas()->SetCopyMode(SRCCOPY);
    DrawWholeMaskedBitmap(dst->Canvas(), s.get(), TRect{1, 0, 5, 2}, key);
    EXPECT_EQ(Picture(*dst, {{clBlue, 'b'}, {clRed, 'r'}}), "bbrrr\nbbrrr\n") << key;
    // The canvas keeps its copy mode.
    EXPECT_EQ(dst->Canvas()->CopyMode(), SRCCOPY);
    auto st = Filled(5, 2, clBlue);
    StretchTransparentBitmap(st->Canvas(), s.get(), TRect{1, 0, 5, 2}, TRect{0, 0, 4, 2}, key);
    EXPECT_EQ(Picture(*st, {{clBlue, 'b'}, {clRed, 'r'}}), "bbrrr\nbbrrr\n") << key;
  }
}

TEST(KvMaskedBitmap, TilesClipTheLastColumnAndRowAndEmptyBitmapsReturn) {
  auto tile = Filled(10, 10, clRed);
  for (Integer y = 0; y < 10; ++y) tile->SetPixelColor(9, y, clLime);  // right edge transparent
  auto dst = Filled(25, 15, clBlue);
  TileMaskedBitmap(dst->Canvas(), tile.get(), TRect{0, 0, 25, 15}, clLime);
  // Columns 9 and 19 are the transparent edges of full tiles; the last tile is 5 wide, taken from
  // the bitmap's left part, so it has no transparent edge.
  for (Integer y : {0, 14}) {
    EXPECT_EQ(Px(*dst, 9, y), clBlue);
    EXPECT_EQ(Px(*dst, 19, y), clBlue);
    EXPECT_EQ(Px(*dst, 24, y), clRed);
    EXPECT_EQ(Px(*dst, 8, y), clRed);
  }
  TBitmap empty;
  TileMaskedBitmap(dst->Canvas(), &empty, TRect{0, 0, 25, 15}, clLime);  // returns at once
}

TEST(KvGradient, LinearGradientsHitTheirEndColoursExactly) {
  auto b = Filled(8, 4);
  DrawGradient(b->Canvas(), TRect{0, 0, 8, 4}, gdHorizontalEnd, clBlack, clWhite);
  const Byte rows[4] = {63, 127, 191, 255};
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 8; ++x) ASSERT_EQ(Px(*b, x, y), Grey(rows[y])) << x << "," << y;

  auto c = Filled(20, 9);
  DrawGradient(c->Canvas(), TRect{0, 0, 20, 9}, gdHorizontalCenter, clBlack, clWhite);
  EXPECT_EQ(Px(*c, 3, 4), clWhite);   // H div 2: the stop colour
  EXPECT_EQ(Px(*c, 19, 8), clBlack);  // bottom row: the start colour
  EXPECT_EQ(Px(*c, 0, 0), Grey(51));  // 255 - 4 * 51

  auto v = Filled(4, 12);
  DrawGradient(v->Canvas(), TRect{0, 0, 4, 12}, gdVerticalEnd, clBlack, clWhite);
  EXPECT_EQ(Px(*v, 3, 11), clWhite);
  EXPECT_EQ(Px(*v, 0, 11), Grey(63));
  EXPECT_EQ(Px(*v, 0, 0), Px(*v, 0, 11));  // columns are uniform
}

TEST(KvGradient, BoxGradientsMirrorTheirQuadrantAndTinyBoxesAreFlat) {
  auto b = Filled(8, 8, clRed);
  DrawGradient(b->Canvas(), TRect{0, 0, 8, 8}, gdSquareBox, clBlack, clWhite);
  // The right half mirrors the left; the bottom half is the quadrant upside down (stretched by
  // one column, which the right half then covers).
  for (Integer y = 0; y < 8; ++y) {
    for (Integer x = 0; x < 8; ++x) ASSERT_EQ(Px(*b, x, y), Px(*b, 7 - x, y)) << x << "," << y;
    ASSERT_EQ(Px(*b, 0, y), Px(*b, 0, 7 - y)) << y;
  }
  EXPECT_EQ(Px(*b, 0, 0), Grey(63));
  EXPECT_EQ(Px(*b, 3, 3), clWhite);  // the stop colour at the centre
  EXPECT_NE(Px(*b, 0, 0), clWhite);
  auto t = Filled(4, 20, clRed);
  DrawGradient(t->Canvas(), TRect{0, 0, 4, 20}, gdBigSquareBox, clBlue, clWhite);
  std::string flat;
  for (int i = 0; i < 20; ++i) flat += "bbbb\n";
  EXPECT_EQ(Picture(*t, {{clBlue, 'b'}}), flat);
  auto d = Filled(7, 5, clRed);
  DrawGradient(d->Canvas(), TRect{0, 0, 7, 5}, gdDiagonalUp, clLime, clLime);
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 7; ++x) ASSERT_EQ(Px(*d, x, y), clLime);
  auto e = Filled(3, 3, clRed);
  DrawGradient(e->Canvas(), TRect{1, 1, 1, 3}, gdHorizontalEnd, clLime, clBlue);  // empty: nothing
  EXPECT_EQ(Picture(*e, {{clRed, 'r'}}), "rrr\nrrr\nrrr\n");
}

TEST(KvGradient, DiagonalGradientsRunFromCornerToCorner) {
  auto up = Filled(30, 20, clRed);
  DrawGradient(up->Canvas(), TRect{0, 0, 30, 20}, gdDiagonalUp, clBlack, clWhite);
  auto down = Filled(30, 20, clRed);
  DrawGradient(down->Canvas(), TRect{0, 0, 30, 20}, gdDiagonalDown, clBlack, clWhite);
  auto lum = [](TColor c) { return c & 0xFF; };
  EXPECT_LT(lum(Px(*up, 0, 19)), 20);
  EXPECT_GT(lum(Px(*up, 29, 0)), 235);
  EXPECT_LT(lum(Px(*down, 0, 0)), 20);
  EXPECT_GT(lum(Px(*down, 29, 19)), 235);
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 30; ++x) ASSERT_NE(Px(*up, x, y), clRed) << x << "," << y;
}

TEST(KvGlyphs, ColoursPressedOffsetAndRing) {
  EXPECT_EQ(GlyphColor(0, false), clBtnShadow);
  EXPECT_EQ(GlyphColor(1, false), clBtnShadow);
  EXPECT_EQ(GlyphColor(0, true), clBlack);
  EXPECT_EQ(GlyphColor(1, true), cl3DDkShadow);  // the probe looks like the window colour
  auto a = Filled(16, 16), p = Filled(16, 16);
  DrawDropDownArrow(a->Canvas(), TRect{0, 0, 16, 16}, 0, true, false);
  DrawDropDownArrow(p->Canvas(), TRect{0, 0, 16, 16}, 0, true, true);
  Integer inked = 0;
  for (Integer y = 0; y < 15; ++y)
    for (Integer x = 0; x < 15; ++x) {
      EXPECT_EQ(Px(*a, x, y), Px(*p, x + 1, y + 1));
      inked += Px(*a, x, y) == clBlack;
    }
  EXPECT_GT(inked, 4);
  TrueColorDisplay = false;
  auto r = Filled(10, 10);
  DrawGradientRing(r->Canvas(), TRect{0, 0, 10, 10}, gdDiagonalDown, clBlack, clBlack);
  TrueColorDisplay = true;
  EXPECT_EQ(Px(*r, 0, 0), clWhite);
  DrawGradientRing(r->Canvas(), TRect{0, 0, 10, 10}, gdDiagonalDown, clBlack, clBlack);
  EXPECT_EQ(Px(*r, 1, 1), clBlack);
  EXPECT_EQ(Px(*r, 2, 2), clWhite);  // the inside is excluded
}

TEST(KvGlyphs, CheckImages) {
  auto b = Filled(13, 13);
  DrawCheckImage(b->Canvas(), TRect{0, 0, 13, 13}, cbGrayed, kbsDisabled, false, htsInterior, clBlue, clRed,
                 clWhite, clWhite, clSilver, clWhite, clBlack, false, false, clWhite);
  TColor sh = ColorToRGB(clBtnShadow);
  EXPECT_EQ(Px(*b, 0, 0), clBlue);
  EXPECT_EQ(Px(*b, 1, 1), clSilver);
  EXPECT_EQ(Px(*b, 3, 3), sh);
  EXPECT_EQ(Px(*b, 9, 9), sh);
  EXPECT_EQ(Px(*b, 10, 10), clSilver);
  auto c = Filled(13, 13);
  DrawCheckImage(c->Canvas(), TRect{0, 0, 13, 13}, cbChecked, kbsNormal, false, htsFrame, clBlue, clRed, clWhite,
                 clWhite, clSilver, clWhite, clBlack, false, false, clWhite);
  // Seven columns of three from column 3, the lowest at column 5 (rows 7 to 9).
  EXPECT_EQ(Px(*c, 3, 5), clRed);
  EXPECT_EQ(Px(*c, 5, 9), clRed);
  EXPECT_EQ(Px(*c, 5, 10), clWhite);
  EXPECT_EQ(Px(*c, 9, 3), clRed);
  // A check image smaller than its mark keeps the mark inside its rectangle.
  auto s = Filled(8, 8, clLime);
  DrawCheckImage(s->Canvas(), TRect{0, 0, 5, 5}, cbChecked, kbsNormal, false, htsFrame, clBlue, clRed, clWhite,
                 clWhite, clSilver, clWhite, clBlack, false, false, clWhite);
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 8; ++x)
      if (x >= 5 || y >= 5) { ASSERT_EQ(Px(*s, x, y), clLime) << x << "," << y; }
}

TEST(KvGlyphs, RadioImagesFollowTheirMapsAndClipToSmallRectangles) {
  auto b = Filled(15, 15, clLime);
  DrawRadioImage(b->Canvas(), TRect{1, 1, 14, 14}, true, kbsNormal, false, htsFrame, clBlack, clRed, clWhite, clWhite,
                 clSilver, clWhite, clBlack, clBlue, false, clFuchsia, false, false, clWhite);
  EXPECT_EQ(Px(*b, 0, 0), clLime);
  EXPECT_EQ(Px(*b, 1, 1), clBlue);                              // B
  EXPECT_EQ(Px(*b, 1 + 6, 1), clBlack);                         // X
  EXPECT_EQ(Px(*b, 1 + 5, 1), LightenColor(clBlack, 10));       // L
  EXPECT_EQ(Px(*b, 1 + 4, 1), MixColors(clBlack, clBlue, 128)); // h
  EXPECT_EQ(Px(*b, 1 + 3, 1 + 3), clWhite);                     // F
  EXPECT_EQ(Px(*b, 1 + 6, 1 + 1), MixColors(clBlack, clWhite, 40));  // 2 over the fill
  EXPECT_EQ(Px(*b, 1 + 6, 1 + 6), clRed);                       // the dot
  EXPECT_EQ(Px(*b, 1 + 5, 1 + 4), MixColors(clRed, clWhite, 153));
  TrueColorDisplay = false;
  auto f = Filled(13, 13);
  DrawRadioImage(f->Canvas(), TRect{0, 0, 13, 13}, false, kbsNormal, false, htsFrame, clBlack, clRed, clWhite,
                 clWhite, clSilver, clWhite, clBlack, clBlue, false, clFuchsia, false, false, clWhite);
  TrueColorDisplay = true;
  EXPECT_EQ(Px(*f, 5, 1), clSilver);
  // A 6 x 6 image draws only its own pixels.
  auto s = Filled(10, 10, clLime);
  DrawRadioImage(s->Canvas(), TRect{0, 0, 6, 6}, true, kbsHot, true, htsInterior, clBlack, clRed, clWhite, clWhite,
                 clSilver, clWhite, clBlack, clBlue, false, clFuchsia, false, false, clWhite);
  for (Integer y = 0; y < 10; ++y)
    for (Integer x = 0; x < 10; ++x)
      if (x >= 6 || y >= 6) { ASSERT_EQ(Px(*s, x, y), clLime) << x << "," << y; }
}

TEST(KvGlyphs, ArrowsAndCrossSitAroundTheCentre) {
  // A 16 x 16 rectangle: cx 8, cy0 7 (even height). Each polygon's ink lies in its corner points'
  // box (right and bottom edges excluded) and reaches its far corners.
  struct {
    int style, dir;
    TRect ink;
  } cases[] = {
      {0, 0, {4, 4, 12, 9}}, {0, 1, {5, 6, 12, 10}}, {0, 2, {6, 3, 10, 11}}, {0, 3, {6, 3, 10, 11}},
      {1, 0, {4, 6, 12, 11}}, {1, 3, {5, 3, 9, 11}},
  };
  for (auto c : cases) {
    auto b = Filled(16, 16);
    DrawDirectionArrow(b->Canvas(), TRect{0, 0, 16, 16}, c.style, true, false, c.dir);
    TColor ink = c.style == 0 ? clBlack : ColorToRGB(cl3DDkShadow);
    TRect r{100, 100, -1, -1};
    for (Integer y = 0; y < 16; ++y)
      for (Integer x = 0; x < 16; ++x)
        if (Px(*b, x, y) == ink) r = TRect{std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
    EXPECT_GE(r.Left, c.ink.Left) << c.style << "/" << c.dir;
    EXPECT_GE(r.Top, c.ink.Top) << c.style << "/" << c.dir;
    EXPECT_EQ(r.Right, c.ink.Right) << c.style << "/" << c.dir;
    EXPECT_EQ(r.Bottom, c.ink.Bottom) << c.style << "/" << c.dir;
    EXPECT_LE(r.Left, c.ink.Left + 1) << c.style << "/" << c.dir;
    EXPECT_LE(r.Top, c.ink.Top + 1) << c.style << "/" << c.dir;
  }
  auto x = Filled(16, 16);
  DrawCloseCross(x->Canvas(), TRect{0, 0, 16, 16}, 0, false, true);  // disabled: not moved
  EXPECT_EQ(Px(*x, 8, 7), ColorToRGB(clBtnShadow));
  EXPECT_EQ(Px(*x, 6, 5), ColorToRGB(clBtnShadow));
  EXPECT_EQ(Px(*x, 8, 3), clWhite);
}
