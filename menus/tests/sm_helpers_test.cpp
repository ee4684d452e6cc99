/*
 * Runs the menu's painting helpers on small in-memory bitmaps and compares single pixels,
 * rectangles and font properties with values worked out by hand. Px reads the probed pixels as
 * plain RGB, where the lowest byte is red: 0x0000FF is red and 0xFF0000 is blue. Several tests
 * draw more than once on the same bitmap or reuse one background object, so the order of their
 * steps matters.
 */
#include <gtest/gtest.h>

#include "Graphics.h"
#include "GraphicResources.h"
#include "SmMenus.h"

namespace zvt_sm_helpers_test {

using namespace SmMenus;

namespace {

// Resolves the colour to plain RGB, so an expected system colour has to go through ColorToRGBValue
// as well before the two are compared.
TColor Px(TBitmap& B, Integer X, Integer Y) { return ColorToRGBValue(B.Canvas()->Pixels(X, Y)); }

TEST(SmHelpers, GradientsByTable) {
  struct {
    const char* Name;
    TColor Color, ColorTo;
    TGradientDirection Dir;
    Integer X, Y;  // probed pixel
    // Step i of n is ColorTo * i / n, truncated, when Color is black. With n = 4, row 1 gives 255
    // * 1 / 4 = 63 (0x3F) and row 3 gives 191 (0xBF), so the last row stops short of ColorTo.
    TColor Expected;
  } cases[] = {
      {"vertical row 0", 0x000000, 0x0000FF, gdVertical, 1, 0, 0x000000},
      {"vertical row 1", 0x000000, 0x0000FF, gdVertical, 1, 1, 0x00003F},
      {"vertical row 2", 0x000000, 0x0000FF, gdVertical, 1, 2, 0x00007F},
      {"vertical row 3", 0x000000, 0x0000FF, gdVertical, 1, 3, 0x0000BF},
      {"horizontal column 2", 0x000000, 0xFF0000, gdHorizontal, 2, 0, 0x7F0000},
      {"clNone is plain", 0x123456, clNone, gdVertical, 3, 3, 0x123456},
      {"system colour resolved", clWindow, clWindow, gdVertical, 0, 0, ColorToRGBValue(clWindow)},
  };
  for (auto& c : cases) {
    TBitmap b(4, 4, pf32bit);
    DrawMenuGradient(b.Canvas(), TRect{0, 0, 4, 4}, c.Color, c.ColorTo, c.Dir);
    EXPECT_EQ(Px(b, c.X, c.Y), c.Expected) << c.Name;
  }
}

TEST(SmHelpers, ClippedPiecesFormOneGradient) {
  TBitmap whole(1, 8, pf32bit), pieces(1, 8, pf32bit);
  TRect full{0, 0, 1, 8};
  DrawMenuGradient(whole.Canvas(), full, 0x000000, 0x0000FF, gdVertical);
  // Lime occurs nowhere in the gradient, so a row that a piece failed to paint would show up in
  // the comparison.
  pieces.Canvas()->Brush()->SetColor(clLime);
  pieces.Canvas()->FillRect(full);
  for (Integer y = 0; y < 8; y += 2)
    DrawGradientClipped(pieces.Canvas(), full, TRect{0, y, 1, y + 2}, 0x000000, 0x0000FF, gdVertical);
  // Compares the first row of each two-row piece. A piece that restarted the gradient at its own
  // clip would give black in all of them.
  for (Integer y = 0; y < 8; y += 2) EXPECT_EQ(Px(pieces, 0, y), Px(whole, 0, y)) << y;
  // A clip outside the full rectangle draws nothing.
  DrawGradientClipped(pieces.Canvas(), TRect{0, 0, 1, 4}, TRect{0, 5, 1, 8}, clWhite, clWhite, gdVertical);
  // Row 6 lies inside the clip just used, so it would be white if anything had been drawn there.
  EXPECT_EQ(Px(pieces, 0, 6), Px(whole, 0, 6));
}

TEST(SmHelpers, FramesMirrorsAndLines) {
  TBitmap b(20, 10, pf32bit);
  TCanvas* c = b.Canvas();
  // The start colour is the last argument and ColorTo comes before it: blue is the fill, and
  // clNone as ColorTo keeps it plain.
  DrawFrameGradient(c, TRect{0, 0, 10, 10}, true, clRed, gdVertical, clNone, clBlue);
  EXPECT_EQ(Px(b, 0, 5), TColor(clRed));
  EXPECT_EQ(Px(b, 5, 5), TColor(clBlue));
  // The colours run MirrorTo, Mirror, ColorTo, Color. Ten rows split in half: rows 0 to 4 are
  // lime, rows 5 to 9 yellow.
  DrawMirrorGradient(c, TRect{10, 0, 20, 10}, true, clNone, gdVertical, clNone, clYellow, clNone, clLime);
  EXPECT_EQ(Px(b, 15, 4), TColor(clLime));
  EXPECT_EQ(Px(b, 15, 5), TColor(clYellow));
  // A line without fades fills all but its margins in Color.
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect{0, 0, 20, 10});
  // With a margin of 2 on a width of 20, columns 2 to 17 are painted; the probes sit on both sides
  // of each edge.
  DrawLineGradient(c, TRect{0, 4, 20, 5}, 2, 0, gtBoth, gdHorizontal, clNone, clBlack);
  EXPECT_EQ(Px(b, 1, 4), TColor(clWhite));
  EXPECT_EQ(Px(b, 2, 4), TColor(clBlack));
  EXPECT_EQ(Px(b, 17, 4), TColor(clBlack));
  EXPECT_EQ(Px(b, 18, 4), TColor(clWhite));
  // Fading at the left over 4 pixels, solid ColorTo after.
  DrawLineGradient(c, TRect{0, 6, 20, 7}, 0, 4, gtLeft, gdHorizontal, 0x0000FF, 0x000000);
  EXPECT_EQ(Px(b, 0, 6), TColor(0x000000));
  // Column 2 of a 4-pixel fade: 255 * 2 / 4 = 127, which is 0x7F.
  EXPECT_EQ(Px(b, 2, 6), TColor(0x00007F));
  EXPECT_EQ(Px(b, 10, 6), TColor(0x0000FF));
}

TEST(SmHelpers, RectanglesAndPicturePositions) {
  TRect r{0, 0, 24, 20};
  // The left edge is (24 - 16) / 2 = 4 and the top is (20 - 16) / 2 = 2.
  CentreRectInRect(r, 16, 16);
  EXPECT_EQ(r, (TRect{4, 2, 20, 18}));
  TBackground bg(nullptr);
  EXPECT_EQ(PicturePosition(&bg, TRect{3, 4, 28, 29}), (TPoint{3, 4}));  // no picture
  TPicture pic;
  pic.SetGraphic(std::make_unique<TBitmap>(10, 10));
  bg.SetImage(&pic);
  struct {
    // For a 10 x 10 picture in 25 x 25, the centre is 15 / 2 = 7, truncated. Bottom right adds the
    // offsets: 15 + 2 = 17 and 15 + 3 = 18. Tiling ignores them.
    TBackgroundPosition Pos;
    TPoint Expected;
  } cases[] = {{bpCenter, {7, 7}}, {bpTopLeft, {2, 3}}, {bpBottomRight, {17, 18}}, {bpTiled, {0, 0}}};
  bg.SetOffsetX(2);
  bg.SetOffsetY(3);
  for (auto& c : cases) {
    bg.SetPosition(c.Pos);
    // The centre case is expected without offsets, so they are cleared for it and put back at the
    // end of the round for the cases that follow.
    if (c.Pos == bpCenter) {
      bg.SetOffsetX(0);
      bg.SetOffsetY(0);
    }
    EXPECT_EQ(PicturePosition(&bg, TRect{0, 0, 25, 25}), c.Expected) << int(c.Pos);
    bg.SetOffsetX(2);
    bg.SetOffsetY(3);
  }
  EXPECT_EQ(BitmapRect(nullptr), TRect{});
}

TEST(SmHelpers, BackgroundDrawsGradientThenPicture) {
  TBackground bg(nullptr);
  bg.SetColor(clBlue);
  bg.SetColorTo(clNone);
  auto pic = std::make_unique<TBitmap>(2, 2, pf24bit);
  pic->Canvas()->Brush()->SetColor(clRed);
  pic->Canvas()->FillRect(TRect{0, 0, 2, 2});
  pic->SetPixelColor(0, 1, clLime);  // the bottom-left pixel: the transparent colour
  TPicture p;
  p.SetGraphic(std::move(pic));
  bg.SetImage(&p);
  bg.SetPosition(bpXY);
  bg.SetMarginX(1);
  TBitmap b(10, 6, pf32bit);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect{0, 0, 10, 6});
  // The margin of 1 moves the picture to columns 1 and 2. Pixel (2, 0) is therefore picture pixel
  // (1, 0), red, and pixel (1, 1) is picture pixel (0, 1), the transparent one.
  DrawBackground(b.Canvas(), TRect{0, 0, 10, 6}, &bg, true);
  EXPECT_EQ(Px(b, 0, 3), TColor(clWhite));  // the margin
  EXPECT_EQ(Px(b, 5, 4), TColor(clBlue));
  EXPECT_EQ(Px(b, 2, 0), TColor(clRed));    // the picture at the offset (0, 0) of the buffer
  EXPECT_EQ(Px(b, 1, 1), TColor(clBlue));   // its transparent pixel
  // Tiled: the picture alone covers the buffer.
  bg.SetPosition(bpTiled);
  bg.SetImage(&p);
  DrawBackground(b.Canvas(), TRect{0, 0, 10, 6}, &bg, true);
  // Behind the margin this is buffer column 7 and row 5, which falls on picture pixel (1, 1), a
  // red one.
  EXPECT_EQ(Px(b, 8, 5), TColor(clRed));
}

TEST(SmHelpers, RotatedFont) {
  TFont f;
  f.SetName("Tahoma");
  f.SetHeight(-19);
  f.SetStyle(TFontStyles{fsBold, fsItalic});
  auto r = CreateMenuRotatedFont(&f, 90);
  // Orientation counts tenths of a degree, so 90 becomes 900, and a negative angle keeps its sign.
  EXPECT_EQ(r->Orientation(), 900);
  EXPECT_EQ(r->Height(), -19);
  EXPECT_TRUE(r->Style().Contains(fsBold));
  EXPECT_TRUE(r->Style().Contains(fsItalic));
  EXPECT_EQ(CreateMenuRotatedFont(&f, -90)->Orientation(), -900);
}

}  // namespace

}  // namespace zvt_sm_helpers_test
