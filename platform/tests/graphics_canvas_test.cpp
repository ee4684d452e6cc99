// The plain drawing path: GDI's geometry rules, pen modes, raster operations, regions.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Graphics.h"
#include "zvtestsupport.h"

using zvtest::BoundsOfColor;

namespace {

// A white 24-bit bitmap of the given size.
std::unique_ptr<TBitmap> White(Integer w, Integer h, TPixelFormat f = pf24bit) {
  // Nothing is filled here: a new TBitmap starts out white, which PixelsRoundTripInEveryFormat
  // checks, and the expected pictures below rest on that.
  auto b = std::make_unique<TBitmap>(w, h, f);
  return b;
}

// Rows of the bitmap as characters: '#' for Ink, '.' for white, '?' otherwise.
std::string Picture(TBitmap& b, TColor Ink = clBlack) {
  // Rows come top first, each closed by a line feed, so an expected picture can be written as one
  // string. Ink is compared before white, and a third colour turns into '?', so a blended or wrong
  // colour breaks the comparison instead of passing as ink or paper.
  std::string s;
  for (Integer y = 0; y < b.Height(); ++y) {
    for (Integer x = 0; x < b.Width(); ++x) {
      TColor c = b.GetPixelColor(x, y);
      s += c == Ink ? '#' : c == clWhite ? '.' : '?';
    }
    s += '\n';
  }
  return s;
}

}  // namespace

TEST(GraphicsBitmap, RowsAreAlignedTo32BitsForEveryFormat) {
  // A row's bits are rounded up to whole 32-bit units. 33 pixels of 1 bit need two units, 8 bytes;
  // 9 pixels of 4 bits are 36 bits, again 8 bytes; 5 pixels of 24 bits are 120 bits, rounded to
  // 128, 16 bytes.
  struct { TPixelFormat f; Integer w; Integer row; } cases[] = {
      {pf1bit, 33, 8}, {pf4bit, 9, 8}, {pf8bit, 5, 8}, {pf15bit, 3, 8},
      {pf16bit, 2, 4}, {pf24bit, 5, 16}, {pf32bit, 3, 12}, {pfDevice, 1, 4}};
  for (auto c : cases) {
    TBitmap b(c.w, 3, c.f);
    EXPECT_EQ(b.RowBytes(), c.row) << int(c.f);
    // The difference is positive, so row 1 lies after row 0 in memory. Code that steps through
    // rows by adding RowBytes depends on this sign.
    EXPECT_EQ(static_cast<Byte*>(b.ScanLine(1)) - static_cast<Byte*>(b.ScanLine(0)), c.row);
    // With a height of 3 the valid rows are 0 to 2, so 3 is the first index that must throw.
    EXPECT_THROW(b.ScanLine(3), ERangeError);
  }
}

TEST(GraphicsBitmap, PixelsRoundTripInEveryFormat) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b(4, 2, f);
    EXPECT_EQ(b.GetPixelColor(3, 1), clWhite) << int(f);  // new bitmaps are white
    b.SetPixelColor(1, 0, clBlack);
    EXPECT_EQ(b.GetPixelColor(1, 0), clBlack) << int(f);
    EXPECT_EQ(b.GetPixelColor(0, 0), clWhite) << int(f);
    // A 1-bit bitmap has two colours, here black and white, so red could not be read back from it.
    if (f != pf1bit) {
      b.SetPixelColor(2, 1, clRed);
      EXPECT_EQ(b.GetPixelColor(2, 1), clRed) << int(f);
    }
  }
  TBitmap b24(2, 1, pf24bit);
  b24.SetPixelColor(0, 0, TColorFromRGB(1, 2, 3));
  // A TColor keeps red in its low byte, but a 24-bit pixel is stored blue first: the colour 1, 2,
  // 3 lies in memory as 3, 2, 1.
  const Byte* p = static_cast<const Byte*>(b24.ScanLine(0));
  EXPECT_EQ(p[0], 3);  // blue, green, red
  EXPECT_EQ(p[2], 1);
}

TEST(GraphicsBitmap, SetSizeKeepsContentAndFormatChangeConverts) {
  TBitmap b(4, 4, pf24bit);
  b.SetPixelColor(1, 1, clRed);
  // One call widens and shortens the bitmap. Pixel (1, 1) is inside both sizes and has to survive,
  // while column 5 is new and has to come up white.
  b.SetSize(6, 2);
  EXPECT_EQ(b.GetPixelColor(1, 1), clRed);
  EXPECT_EQ(b.GetPixelColor(5, 1), clWhite);
  b.SetPixelFormat(pf8bit);
  EXPECT_EQ(b.ColorTableSize(), 256);
  EXPECT_EQ(b.GetPixelColor(1, 1), clRed);
  // Red has no exact match among two colours, so after this conversion the test looks at a white
  // pixel instead.
  b.SetPixelFormat(pf1bit);
  EXPECT_EQ(b.GetPixelColor(0, 0), clWhite);
  TBitmap one(9, 1, pf1bit);
  one.SetPixelColor(8, 0, clBlack);
  // Pixel 8 is the ninth and so opens the second byte. Pixels 0 to 7 are still white, index 1,
  // which gives 0xFF in the first byte.
  EXPECT_EQ(static_cast<Byte*>(one.ScanLine(0))[1] & 0x80, 0);  // black is index 0, leftmost is the high bit
  EXPECT_EQ(static_cast<Byte*>(one.ScanLine(0))[0], 0xFF);
}

TEST(GraphicsBitmap, PaletteTablesAndEntries) {
  TBitmap b(2, 2, pf8bit);
  // TRGBQuad lists blue, green, red, whereas a palette entry starts with red: the 10 must come
  // back as peBlue and the 30 as peRed.
  TRGBQuad q{10, 20, 30, 0};
  EXPECT_EQ(b.SetDIBColorTable(5, 1, &q), 1);
  TPaletteEntry e;
  EXPECT_EQ(b.GetPaletteEntries(5, 1, &e), 1);
  EXPECT_EQ(e.peRed, 30);
  EXPECT_EQ(e.peBlue, 10);
  // The table has 256 entries, so a start of 300 changes nothing and the count returned is 0.
  EXPECT_EQ(b.SetDIBColorTable(300, 1, &q), 0);
  // SetPixelValue stores the raw index and GetPixelColor looks it up, so the pixel takes the
  // colour given to entry 5 above.
  b.SetPixelValue(0, 0, 5);
  EXPECT_EQ(b.GetPixelColor(0, 0), TColorFromRGB(30, 20, 10));
}

TEST(GraphicsCanvas, LineLeavesOutTheEndPixel) {
  auto b = White(6, 3);
  TCanvas* c = b->Canvas();
  c->MoveTo(0, 1);
  c->LineTo(4, 1);
  // Columns 0 to 3 are drawn, yet the pen position moves on to (4, 1). A following LineTo starts
  // with that pixel, so joined segments do not draw it twice, which would undo itself in an
  // inverting pen mode.
  EXPECT_EQ(Picture(*b), "......\n####..\n......\n");
  EXPECT_EQ(c->PenPos(), (TPoint{4, 1}));
}

TEST(GraphicsCanvas, RectangleExcludesRightAndBottom) {
  auto b = White(6, 5);
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clRed);
  c->Rectangle(1, 1, 5, 4);
  // The box covers columns 1 to 4 and rows 1 to 3. The black outline lies inside it, and the red
  // fill shows as '?' because the picture's ink is black.
  EXPECT_EQ(Picture(*b),
            "......\n"
            ".####.\n"
            ".#??#.\n"
            ".####.\n"
            "......\n");
  // Swapped corners draw the same.
  auto b2 = White(6, 5);
  b2->Canvas()->Brush()->SetColor(clRed);
  b2->Canvas()->Rectangle(5, 4, 1, 1);
  EXPECT_EQ(Picture(*b2), Picture(*b));
}

TEST(GraphicsCanvas, FillRectAndClearPenRectangle) {
  auto b = White(5, 4);
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clBlack);
  c->FillRect(TRect{1, 1, 3, 3});
  EXPECT_EQ(Picture(*b), ".....\n.##..\n.##..\n.....\n");
  auto b2 = White(5, 4);
  b2->Canvas()->Pen()->SetStyle(psClear);
  b2->Canvas()->Brush()->SetColor(clBlack);
  // With a pen this box would reach columns and rows 1 to 3. Under psClear the fill stops after 2,
  // which gives the same picture as FillRect with right and bottom edges of 3.
  b2->Canvas()->Rectangle(1, 1, 4, 4);  // one pixel less without a pen
  EXPECT_EQ(Picture(*b2), ".....\n.##..\n.##..\n.....\n");
}

TEST(GraphicsCanvas, EllipseStaysInsideItsBox) {
  auto b = White(12, 10);
  TCanvas* c = b->Canvas();
  // A clear brush leaves the inside untouched, so the black found below is the outline alone.
  c->Brush()->SetStyle(bsClear);
  c->Ellipse(1, 2, 11, 9);
  // BoundsOfColor gives right and bottom edges one past the last matching pixel, so its result can
  // be compared directly with the box passed to Ellipse.
  EXPECT_EQ(BoundsOfColor(*b, clBlack), (TRect{1, 2, 11, 9}));
  // The outline is closed and one pixel wide at the extremes.
  EXPECT_EQ(b->GetPixelColor(1, 5), clBlack);
  // Rows 2 to 8 have row 5 in the middle, where the outline touches column 1. Its inner neighbour
  // must be white, or the line would be two pixels thick.
  EXPECT_EQ(b->GetPixelColor(2, 5), clWhite);
  EXPECT_EQ(b->GetPixelColor(5, 2), clBlack);
  EXPECT_EQ(b->GetPixelColor(5, 3), clWhite);
}

TEST(GraphicsCanvas, PolygonIsFilledThenOutlinedWithBothFillModes) {
  auto b = White(8, 8);
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clRed);
  TPoint sq[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
  c->Polygon(sq, 4);
  // Unlike Rectangle, a polygon includes its largest coordinates: the vertex (5, 5) is drawn, so
  // the exclusive bounds end at 6.
  EXPECT_EQ(BoundsOfColor(*b, clBlack), (TRect{1, 1, 6, 6}));  // the outline reaches every vertex
  EXPECT_EQ(b->GetPixelColor(3, 3), clRed);
  // A self-overlapping star: alternate leaves the centre empty, winding fills it.
  TPoint star[] = {{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}};
  // The star's edges run twice around its centre. ALTERNATE counts an even number of crossings
  // there and leaves it out, while WINDING sees a count other than zero and fills it. The tip at
  // (10, 3) is enclosed once, so both modes fill it. The pen is clear so that no outline can hide
  // the difference.
  for (Integer mode : {ALTERNATE, WINDING}) {
    TBitmap s(21, 21, pf24bit);
    s.Canvas()->Pen()->SetStyle(psClear);
    s.Canvas()->Brush()->SetColor(clBlack);
    s.Canvas()->SetPolyFillMode(mode);
    s.Canvas()->Polygon(star, 5);
    EXPECT_EQ(s.GetPixelColor(10, 11), mode == WINDING ? clBlack : clWhite) << mode;
    EXPECT_EQ(s.GetPixelColor(10, 3), clBlack);
  }
}

TEST(GraphicsCanvas, HatchPatternsAreAlignedToTheBrushOrigin) {
  // A hatch repeats every 8 pixels from the brush origin, so an 8 x 8 bitmap shows one whole tile.
  // The horizontal stroke belongs on row 7 and the vertical one on column 4; a shifted phase would
  // change these strings.
  struct { TBrushStyle s; const char* rows; } cases[] = {
      {bsHorizontal, "........\n........\n........\n........\n........\n........\n........\n########\n"},
      {bsVertical, "....#...\n....#...\n....#...\n....#...\n....#...\n....#...\n....#...\n....#...\n"},
      {bsFDiagonal, "#.......\n.#......\n..#.....\n...#....\n....#...\n.....#..\n......#.\n.......#\n"},
      {bsBDiagonal, ".......#\n......#.\n.....#..\n....#...\n...#....\n..#.....\n.#......\n#.......\n"},
  };
  for (auto& k : cases) {
    TBitmap b(8, 8, pf24bit);
    b.Canvas()->Brush()->SetColor(clBlack);
    b.Canvas()->Brush()->SetStyle(k.s);
    b.Canvas()->FillRect(TRect{0, 0, 8, 8});
    EXPECT_EQ(Picture(b), k.rows) << int(k.s);
  }
}

TEST(GraphicsCanvas, PenModesCombinePenAndDestination) {
  // The results are worked out bit by bit on the 24 colour bits. For pmNotXor, 00FF00 xor 0000FF
  // is 00FFFF, and its complement is FF0000. pmNot ignores the pen and inverts the destination,
  // pmNop leaves the destination as it is, and pmNotCopy inverts the pen alone.
  struct { TPenMode m; TColor dst; TColor pen; TColor out; } cases[] = {
      {pmNot, clWhite, clRed, clBlack},
      {pmXor, 0x00FF00, 0x0000FF, 0x00FFFF},
      {pmXor, 0x123456, 0x123456, 0x000000},
      {pmNotXor, 0x00FF00, 0x0000FF, 0xFF0000},
      {pmMask, 0x00FFFF, 0xFF00FF, 0x0000FF},
      {pmMerge, 0x000001, 0x000100, 0x000101},
      {pmBlack, clWhite, clWhite, clBlack},
      {pmNop, clRed, clBlue, clRed},
      {pmNotCopy, clWhite, clRed, 0xFFFF00},
  };
  for (auto& k : cases) {
    TBitmap b(3, 1, pf24bit);
    // Pixels 0 and 1 receive the destination colour; pixel 2 stays white. It is the end point of
    // the line, so the white check below fails if the mode is applied one pixel too far.
    b.SetPixelColor(0, 0, k.dst);
    b.SetPixelColor(1, 0, k.dst);
    b.Canvas()->Pen()->SetColor(k.pen);
    b.Canvas()->Pen()->SetMode(k.m);
    b.Canvas()->MoveTo(0, 0);
    b.Canvas()->LineTo(2, 0);
    EXPECT_EQ(b.GetPixelColor(1, 0), k.out) << int(k.m);
    EXPECT_EQ(b.GetPixelColor(2, 0), clWhite);
  }
  // Drawing twice with pmNot restores the pixels.
  TBitmap b(4, 4, pf24bit);
  b.Canvas()->Pen()->SetMode(pmNot);
  b.Canvas()->Brush()->SetStyle(bsClear);
  b.Canvas()->Rectangle(0, 0, 4, 4);
  b.Canvas()->Rectangle(0, 0, 4, 4);
  // The second rectangle inverts the same outline back to white. BoundsOfColor reports a colour it
  // does not find with a Right of -1.
  EXPECT_EQ(BoundsOfColor(b, clBlack).Right, -1);
}

TEST(GraphicsCanvas, RasterOperationsOfCopyRect) {
  // Each operation works on the bits of source and destination. SRCERASE is the source and the
  // inverted destination: 00FFFF and FFFF00 leave 00FF00. DSTINVERT, BLACKNESS and WHITENESS give
  // results that do not depend on the source colour.
  struct { TCopyMode m; TColor src; TColor dst; TColor out; } cases[] = {
      {SRCCOPY, 0x102030, 0xFFFFFF, 0x102030},   {SRCAND, 0x00FF0F, 0x0F0FFF, 0x000F0F},
      {SRCPAINT, 0x00FF00, 0x0000FF, 0x00FFFF},  {SRCINVERT, 0x00FFFF, 0x0000FF, 0x00FF00},
      {NOTSRCCOPY, 0x00FF00, 0x123456, 0xFF00FF}, {DSTINVERT, 0x000000, 0x00FF00, 0xFF00FF},
      {BLACKNESS, 0x123456, 0x123456, 0x000000}, {WHITENESS, 0x123456, 0x123456, 0xFFFFFF},
      {SRCERASE, 0x00FFFF, 0x0000FF, 0x00FF00},
  };
  for (auto& k : cases) {
    TBitmap s(2, 2, pf24bit), d(2, 2, pf24bit);
    s.Canvas()->Brush()->SetColor(k.src);
    s.Canvas()->FillRect(TRect{0, 0, 2, 2});
    d.Canvas()->Brush()->SetColor(k.dst);
    d.Canvas()->FillRect(TRect{0, 0, 2, 2});
    d.Canvas()->SetCopyMode(k.m);
    d.Canvas()->CopyRect(TRect{0, 0, 1, 1}, s.Canvas(), TRect{0, 0, 1, 1});
    EXPECT_EQ(d.GetPixelColor(0, 0), k.out) << std::hex << k.m;
    // The copy covered pixel (0, 0) alone, so this one must keep its colour even for the
    // operations that need no source.
    EXPECT_EQ(d.GetPixelColor(1, 1), k.dst);
  }
}

TEST(GraphicsCanvas, StretchDrawScalesNearestAndDrawKeepsPosition) {
  TBitmap s(2, 1, pf24bit);
  s.SetPixelColor(0, 0, clBlack);
  TBitmap d(6, 2, pf24bit);
  // Doubling both directions turns each source pixel into a 2 x 2 block: black in columns 0 and 1,
  // white in 2 and 3. A blend at the seam would show as '?'.
  d.Canvas()->StretchDraw(TRect{0, 0, 4, 2}, &s);
  EXPECT_EQ(Picture(d), "##....\n##....\n");
  TBitmap d2(4, 2, pf8bit);
  d2.Canvas()->Draw(1, 1, &s);
  EXPECT_EQ(Picture(d2), "....\n.#..\n");
  // A transparent bitmap leaves out its transparent colour (by default its bottom-left pixel).
  TBitmap g(2, 1, pf24bit);
  // The bitmap is one row high, so its bottom-left pixel is this red one. Drawn opaquely it would
  // give '?' in column 0; left out, the white below stays.
  g.SetPixelColor(0, 0, clRed);
  g.SetPixelColor(1, 0, clBlack);
  g.SetTransparent(true);
  TBitmap d3(3, 1, pf24bit);
  d3.Canvas()->Draw(0, 0, &g);
  EXPECT_EQ(Picture(d3), ".#.\n");
}

TEST(GraphicsCanvas, DashedPenAndWidePen) {
  TBitmap b(30, 3, pf24bit);
  b.Canvas()->Brush()->SetStyle(bsClear);
  b.Canvas()->Pen()->SetStyle(psDot);
  b.Canvas()->MoveTo(0, 0);
  b.Canvas()->LineTo(12, 0);
  std::string row = Picture(b).substr(0, 12);
  // Twelve pixels hold two periods of three drawn and three skipped. Column 12 is the end point
  // and is not drawn.
  EXPECT_EQ(row, "###...###...");
  TBitmap w(12, 7, pf24bit);
  w.Canvas()->Pen()->SetWidth(3);
  w.Canvas()->MoveTo(3, 3);
  w.Canvas()->LineTo(8, 3);
  // A wide line has round ends and includes its end point. With width 3 it reaches one pixel
  // around the path: columns 2 to 9 and rows 2 to 4, hence the exclusive edges 10 and 5.
  EXPECT_EQ(BoundsOfColor(w, clBlack), (TRect{2, 2, 10, 5}));
}

TEST(GraphicsCanvas, ArcRunsCounterClockwiseFromStartToEnd) {
  TBitmap b(21, 21, pf24bit);
  TCanvas* c = b.Canvas();
  // From the right (3 o'clock) to the top (12 o'clock): the upper-right quarter only.
  c->Arc(0, 0, 21, 21, 20, 10, 10, 0);
  EXPECT_EQ(b.GetPixelColor(20, 10), clBlack);
  EXPECT_EQ(b.GetPixelColor(10, 0), clBlack);
  EXPECT_EQ(b.GetPixelColor(0, 10), clWhite);
  EXPECT_EQ(b.GetPixelColor(10, 20), clWhite);
  TBitmap p(21, 21, pf24bit);
  p.Canvas()->Brush()->SetColor(clRed);
  // The same two directions now bound a filled wedge around the centre (10, 10): (14, 6) lies up
  // and to the right, inside it, and (6, 14) lies on the opposite side.
  p.Canvas()->Pie(0, 0, 21, 21, 20, 10, 10, 0);
  EXPECT_EQ(p.GetPixelColor(14, 6), clRed);
  EXPECT_EQ(p.GetPixelColor(6, 14), clWhite);
  TBitmap h(21, 21, pf24bit);
  h.Canvas()->Brush()->SetColor(clRed);
  // A chord closes the arc with a straight line between its ends, here from 9 o'clock back to 3
  // o'clock, so the fill stays above row 10.
  h.Canvas()->Chord(0, 0, 21, 21, 20, 10, 0, 10);  // the upper half
  EXPECT_EQ(h.GetPixelColor(10, 5), clRed);
  EXPECT_EQ(h.GetPixelColor(10, 15), clWhite);
}

TEST(GraphicsCanvas, RoundRectKeepsTheBoxAndRoundsCorners) {
  TBitmap b(12, 12, pf24bit);
  b.Canvas()->Brush()->SetStyle(bsClear);
  b.Canvas()->RoundRect(0, 0, 12, 12, 6, 6);
  // The straight parts of the sides still touch all four edges, so the bounds are the whole box
  // even though the corner pixels are left out. The corner curves span 6 pixels, 3 on each side,
  // which puts (6, 0) on the straight part.
  EXPECT_EQ(BoundsOfColor(b, clBlack), (TRect{0, 0, 12, 12}));
  EXPECT_EQ(b.GetPixelColor(0, 0), clWhite);
  EXPECT_EQ(b.GetPixelColor(11, 11), clWhite);
  EXPECT_EQ(b.GetPixelColor(6, 0), clBlack);
}

TEST(GraphicsRegion, CombineModesAndClipping) {
  TRegion a = TRegion::CreateRect(0, 0, 4, 4), b = TRegion::CreateRect(2, 2, 6, 6), r;
  // The squares share the area from (2, 2) to (4, 4), so the intersection is one rectangle. Their
  // union is not a rectangle and must be reported as complex: (5, 0) lies within its bounds but in
  // neither square.
  EXPECT_EQ(r.Combine(a, b, RGN_AND), SIMPLEREGION);
  EXPECT_EQ(r.Bounds(), (TRect{2, 2, 4, 4}));
  EXPECT_EQ(r.Combine(a, b, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(r.Contains(5, 5));
  EXPECT_FALSE(r.Contains(5, 0));
  // Exclusive or drops the shared area, so (3, 3) goes and (0, 0) stays. The difference below
  // keeps what belongs to the first square alone: (1, 3) stays and (2, 2) goes.
  r.Combine(a, b, RGN_XOR);
  EXPECT_FALSE(r.Contains(3, 3));
  EXPECT_TRUE(r.Contains(0, 0));
  r.Combine(a, b, RGN_DIFF);
  EXPECT_FALSE(r.Contains(2, 2));
  EXPECT_TRUE(r.Contains(1, 3));
  // A region minus itself is empty, which has a kind of its own, distinct from a simple rectangle.
  EXPECT_EQ(r.Combine(a, a, RGN_DIFF), NULLREGION);
  TRegion e = TRegion::CreateEllipse(0, 0, 10, 6);
  EXPECT_EQ(e.Bounds(), (TRect{0, 0, 10, 6}));
  EXPECT_FALSE(e.Contains(0, 0));
  TPoint tri[] = {{0, 0}, {8, 0}, {0, 8}};
  TRegion t = TRegion::CreatePolygon(tri, 3, ALTERNATE);
  EXPECT_TRUE(t.Contains(1, 1));
  EXPECT_FALSE(t.Contains(7, 7));
  // Moving a region any distance, any number of times, keeps its shape.
  TRegion far = a;
  // Four such moves go far beyond 32 bits. Edges that wrapped or were limited one by one could
  // change places or fall together; the width must still be 4 and the region a plain rectangle.
  for (int i = 0; i < 4; ++i) far.Offset(INT32_MAX, INT32_MIN);
  EXPECT_EQ(far.Bounds().Right - far.Bounds().Left, 4);
  EXPECT_EQ(far.Kind(), SIMPLEREGION);

  TBitmap bm(6, 6, pf24bit);
  bm.Canvas()->SelectClipRgn(&b);
  bm.Canvas()->Brush()->SetColor(clBlack);
  bm.Canvas()->FillRect(TRect{0, 0, 6, 6});
  EXPECT_EQ(BoundsOfColor(bm, clBlack), (TRect{2, 2, 6, 6}));
  // Reading through the canvas respects the clip region: (0, 0) lies outside it, so no colour
  // comes back, although the bitmap does hold a pixel there.
  EXPECT_EQ(bm.Canvas()->Pixels(0, 0), CLR_INVALID);
}

TEST(GraphicsCanvas, ViewportOriginSaveRestoreAndMirrorTransform) {
  TBitmap b(6, 4, pf24bit);
  TCanvas* c = b.Canvas();
  Integer s = c->SaveDC();
  // With this origin logical (0, 0) falls on device (2, 1). RestoreDC takes the number SaveDC
  // returned and has to bring the earlier origin back.
  c->SetViewportOrg(2, 1);
  c->SetPixels(0, 0, clBlack);
  EXPECT_EQ(b.GetPixelColor(2, 1), clBlack);
  c->RestoreDC(s);
  EXPECT_EQ(c->ViewportOrg(), (TPoint{0, 0}));
  // Bottom-up drawing: row y lands on row Height - 1 - y.
  c->SetGraphicsMode(GM_ADVANCED);
  // The values mean y' = 3 - y for a height of 4. The offset is the height less one because pixel
  // rows are mapped: logical row 0 lands on device row 3. A world transform needs the advanced
  // graphics mode, so that is set first.
  c->SetWorldTransform(TXForm{1, 0, 0, -1, 0, 3});
  c->Brush()->SetColor(clRed);
  c->FillRect(TRect{0, 0, 1, 1});
  EXPECT_EQ(b.GetPixelColor(0, 3), clRed);
}

TEST(GraphicsCanvas, ShapesFarFromTheViewportOriginStillReachTheSurface) {
  // A drawing whose logical coordinates lie beyond the surface's own size must be clipped
  // against the device area, not against its logical window.
  for (Integer off : {3, 6, 10, 40}) {
    TBitmap b(10, 10, pf24bit);
    TCanvas* c = b.Canvas();
    c->SetViewportOrg(-off, -off);
    c->Brush()->SetColor(clBlack);
    // Subtracting the offset puts the rectangle at device (0, 0) in all four rounds. For 10 and 40
    // its logical coordinates lie wholly outside 0 to 9, and yet the full 3 x 3 block must appear.
    c->FillRect(TRect{off, off, off + 3, off + 3});
    EXPECT_EQ(BoundsOfColor(b, clBlack), (TRect{0, 0, 3, 3})) << off;
  }
}

TEST(GraphicsCanvas, FloodFillSurfaceAndBorder) {
  TBitmap b(7, 7, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetStyle(bsClear);
  c->Rectangle(1, 1, 6, 6);
  // No style is set after bsClear, yet the fill must show red, so giving the brush a colour has to
  // be enough to make it paint. Tests that want a clear or hatched brush of a certain colour
  // therefore set the colour first and the style last.
  c->Brush()->SetColor(clRed);
  // fsSurface spreads over connected pixels of the given colour, here the white inside, and stops
  // at the black outline.
  c->FloodFill(3, 3, clWhite, fsSurface);
  EXPECT_EQ(b.GetPixelColor(3, 3), clRed);
  EXPECT_EQ(b.GetPixelColor(0, 0), clWhite);
  c->Brush()->SetColor(clBlue);
  // fsBorder spreads over whatever it meets until it reaches the given colour. The black outline
  // keeps the blue out of the red inside.
  c->FloodFill(0, 0, clBlack, fsBorder);
  EXPECT_EQ(b.GetPixelColor(0, 0), clBlue);
  EXPECT_EQ(b.GetPixelColor(3, 3), clRed);
}

TEST(GraphicsText, ExtentTextOutAndFontSubstitutes) {
  TBitmap b(80, 30, pf24bit);
  TCanvas* c = b.Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-16);
  // A negative height sets the size of the characters without the leading above them, so the cell
  // is at least 16 high; the upper limit leaves room for that leading.
  TSize sz = c->TextExtent(std::string("Hello"));
  EXPECT_GT(sz.cx, 20);
  EXPECT_GE(sz.cy, 16);
  EXPECT_LE(sz.cy, 22);
  EXPECT_EQ(c->TextExtent(std::string("")).cx, 0);
  c->Brush()->SetStyle(bsClear);
  c->TextOut(2, 2, std::string("Hello"));
  TRect ink = BoundsOfColor(b, clBlack);
  EXPECT_GE(ink.Left, 2);
  EXPECT_GE(ink.Top, 2);
  EXPECT_LE(ink.Right, 2 + sz.cx + 1);
  // TextOut moves the pen to the end of the text: x grows by the measured width and y stays at 2.
  EXPECT_EQ(c->PenPos(), (TPoint{2 + sz.cx, 2}));
  // A solid brush paints the text cell.
  TBitmap o(80, 30, pf24bit);
  o.Canvas()->Brush()->SetColor(clRed);
  o.Canvas()->TextOut(0, 0, std::u16string(u"Hi"));
  EXPECT_EQ(o.GetPixelColor(0, 0), clRed);
  // Chinese text measures non-empty through the substitute font.
  o.Canvas()->Font()->SetName("SimSun");
  EXPECT_GT(o.Canvas()->TextExtent(std::u16string(u"\u4E2D\u6587")).cx, 10);
}

// Characters drawn at their own places in one call leave the pixels of one call per character,
// clipped or not, with any style, a brush cell, a turned font and a character no font of the
// face has.
TEST(GraphicsText, CharactersAtTheirPlacesDrawAsOneCallEach) {
  struct TCase {
    const char* Face;
    TFontStyles Style;
    // In tenths of a degree, as in a GDI logical font: 300 turns the text by 30 degrees.
    Integer Orientation;
    TBrushStyle Brush;
    Integer Options;
  };
  const TCase cases[] = {
      {.Face = "Arial", .Style = TFontStyles(), .Orientation = 0, .Brush = bsClear, .Options = ETO_CLIPPED},
      {.Face = "Times New Roman", .Style = TFontStyles{fsBold, fsItalic}, .Orientation = 0, .Brush = bsClear,
       .Options = 0},
      {.Face = "Arial", .Style = TFontStyles{fsUnderline, fsStrikeOut}, .Orientation = 0, .Brush = bsSolid,
       .Options = ETO_CLIPPED},
      {.Face = "Courier New", .Style = TFontStyles(), .Orientation = 300, .Brush = bsClear, .Options = ETO_CLIPPED},
  };
  // The text holds letters that a font may join (fi) or pull together (AV), then an accented
  // letter, a Chinese character and the euro sign. Characters drawn one at a time cannot influence
  // their neighbours, so the batch must not shape them as a run either.
  const std::u16string text = u"Wave fij AV\u00e9\u4e2d\u20ac.";
  std::vector<TPoint> at;
  // The steps are uneven on purpose: the first places are (3, 14), (11, 15), (19, 14) and (30,
  // 15). Evenly spaced or level output could not match them.
  for (size_t k = 0; k < text.size(); ++k) at.push_back(TPoint{3 + Integer(k) * 9 - Integer(k % 3), 14 + Integer(k % 2)});
  // The left edge cuts through the place of the first character at x = 3, and the last three
  // characters start at 111 or later, right of the clip. Cases without ETO_CLIPPED receive the
  // same rectangle but must draw past it.
  const TRect clip{5, 8, 110, 30};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Face);
    TBitmap one(140, 48, pf24bit), batch(140, 48, pf24bit);
    for (TBitmap* b : {&one, &batch}) {
      TCanvas* cv = b->Canvas();
      cv->Font()->SetName(c.Face);
      cv->Font()->SetHeight(-17);
      cv->Font()->SetStyle(c.Style);
      cv->Font()->SetOrientation(c.Orientation);
      cv->Font()->SetColor(TColor(0x3060A0));
      cv->Brush()->SetColor(TColor(0xC0F0E0));
      cv->Brush()->SetStyle(c.Brush);
    }
    for (size_t k = 0; k < text.size(); ++k)
      one.Canvas()->ExtTextOut(at[k].X, at[k].Y, c.Options, &clip, std::u16string(1, text[k]));
    batch.Canvas()->ExtTextOutChars(at.data(), c.Options, &clip, text);
    Integer differing = 0, inked = 0;
    for (Integer y = 0; y < 48; ++y)
      for (Integer x = 0; x < 140; ++x) {
        differing += one.GetPixelColor(x, y) != batch.GetPixelColor(x, y);
        // The bottom-right pixel serves as the background sample. The count guards against a false
        // pass, since two blank bitmaps would not differ either.
        inked += batch.GetPixelColor(x, y) != batch.GetPixelColor(139, 47);
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 100);
  }
}

TEST(GraphicsText, PaletteBitmapsKeepTheIndexOfUntouchedPixels) {
  TBitmap b(60, 20, pf8bit);
  TRGBQuad white{255, 255, 255, 0};
  b.SetDIBColorTable(0, 1, &white);  // a second white entry, before the default one
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 60; ++x) b.SetPixelValue(x, y, 255);
  b.Canvas()->Brush()->SetStyle(bsClear);
  b.Canvas()->Font()->SetHeight(-14);
  b.Canvas()->TextOut(2, 2, std::string("Text"));
  int changed = 0;
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 60; ++x)
      if (b.GetPixelValue(x, y) != 255) ++changed;
  EXPECT_GT(changed, 10);
  // Entry 0 is now white too. If the text were drawn on a copy and all pixels matched back by
  // colour, untouched ones could return as 0; this corner has to keep 255.
  EXPECT_EQ(b.GetPixelValue(59, 19), 255u);
}

TEST(GraphicsCanvas, HugeCoordinatesDrawOnlyTheVisiblePartQuickly) {
  TBitmap b(20, 10, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clRed);
  // The sides are 4000000000 apart, more than a signed 32-bit number holds, so a width computed in
  // that type would overflow. The surface lies deep inside the box and must be red.
  c->Rectangle(-2000000000, -2000000000, 2000000000, 2000000000);
  EXPECT_EQ(b.GetPixelColor(10, 5), clRed);
  c->Ellipse(-1000000, -1000000, 1000000, 1000000);
  c->RoundRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 50, 50);
  c->MoveTo(-2000000000, 3);
  c->LineTo(2000000000, 3);
  EXPECT_EQ(b.GetPixelColor(0, 3), clBlack);
  EXPECT_EQ(b.GetPixelColor(19, 3), clBlack);
  // From here on no pixels are compared. The calls have to return without failing, and soon, which
  // rules out stepping through the full length of the lines or the full area of the copy.
  c->Pen()->SetWidth(5);
  c->MoveTo(-2000000000, -2000000000);
  c->LineTo(2000000000, 2000000000);
  TPoint poly[] = {{-2000000000, 0}, {2000000000, 0}, {0, 2000000000}};
  c->Polygon(poly, 3);
  c->Pie(-100000, -100000, 100000, 100000, 1, 0, 0, 1);
  c->CopyRect(TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, c, TRect{0, 0, 1, 1});
  SUCCEED();
}

TEST(GraphicsText, DrawTextMeasuresAlignsAndClips) {
  TBitmap b(120, 40, pf24bit);
  TCanvas* c = b.Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-14);
  c->Brush()->SetStyle(bsClear);
  TRect calc{10, 5, 10, 5};
  // DT_CALCRECT draws nothing and writes the needed size into the rectangle, keeping its top-left
  // corner at (10, 5). The result is the text height, which must agree with TextExtent.
  Integer h = c->DrawText(std::string("Caption"), calc, DT_CALCRECT | DT_SINGLELINE);
  TSize ext = c->TextExtent(std::string("Caption"));
  EXPECT_EQ(calc.Right - calc.Left, ext.cx);
  EXPECT_EQ(h, calc.Bottom - calc.Top);
  EXPECT_EQ(h, ext.cy);
  // The accelerator marker takes no room.
  TRect acc{0, 0, 0, 0};
  c->DrawText(std::string("&Caption"), acc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(acc.Right, ext.cx);
  // Word breaks keep the width and add lines.
  TRect wrap{0, 0, 60, 0};
  // The width of 60 goes in as a limit and the bottom edge comes out. The text does not fit on one
  // line, so at least two line heights are expected.
  c->DrawText(std::string("one two three four"), wrap, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(wrap.Bottom, 2 * ext.cy);
  EXPECT_LE(wrap.Right, 60);
  // Right alignment puts the ink against the right edge; the rectangle clips.
  TRect r{0, 0, 110, 30};
  // This is the first call that draws on the bitmap, as the ones before it only measured, so the
  // ink found below belongs to this text alone.
  c->DrawText(std::string("Caption"), r, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  TRect ink = BoundsOfColor(b, clBlack);
  EXPECT_GE(ink.Left, 110 - ext.cx - 1);
  EXPECT_LE(ink.Right, 110);
  TBitmap k(120, 40, pf24bit);
  k.Canvas()->Brush()->SetStyle(bsClear);
  TRect small{0, 0, 12, 30};
  // Without DT_NOCLIP the text is cut at the rectangle, so the letters past column 11 must not
  // appear.
  k.Canvas()->DrawText(std::string("Caption"), small, DT_SINGLELINE);
  EXPECT_LE(BoundsOfColor(k, clBlack).Right, 12);
}

TEST(GraphicsCanvas, GradientFillAlphaBlendAndHalftone) {
  TBitmap g(5, 2, pf24bit);
  // The colour at column x is the start plus x fifths of the difference: 250 / 5 gives 50 at
  // column 1 and 200 at column 4. The division is by the width, so the end colour itself is not
  // reached within the rectangle.
  EXPECT_TRUE(g.Canvas()->GradientFill(TRect{0, 0, 5, 2}, clBlack, TColorFromRGB(250, 0, 100), false));
  EXPECT_EQ(g.GetPixelColor(0, 1), clBlack);
  EXPECT_EQ(g.GetPixelColor(1, 0), TColorFromRGB(50, 0, 20));
  EXPECT_EQ(g.GetPixelColor(4, 0), TColorFromRGB(200, 0, 80));
  TBitmap v(1, 4, pf24bit);
  v.Canvas()->GradientFill(TRect{0, 0, 1, 4}, clWhite, clBlack, true);
  EXPECT_EQ(v.GetPixelColor(0, 0), clWhite);
  // Row 2 of 4 is halfway: 255 less 127.5 is 127.5, which is rounded up to 128.
  EXPECT_EQ(v.GetPixelColor(0, 2), TColorFromRGB(128, 128, 128));

  TBitmap src(2, 2, pf32bit), dst(2, 2, pf24bit);
  src.SetPixelValue(0, 0, 0xFF000000u);           // opaque black
  src.SetPixelValue(1, 0, 0x80000000u);           // half-transparent black, premultiplied
  src.SetPixelValue(0, 1, 0x00000000u);           // fully transparent
  // Raw 32-bit values hold alpha, red, green, blue from the high byte down, so red sits at the
  // other end than in a TColor.
  src.SetPixelValue(1, 1, 0xFFFF0000u);           // opaque red
  dst.Canvas()->AlphaBlend(0, 0, 2, 2, src.Canvas(), 0, 0, 2, 2, 255, true);
  EXPECT_EQ(dst.GetPixelColor(0, 0), clBlack);
  // The colour part is already multiplied by its alpha, so only the destination is scaled: 255 *
  // (255 - 128) / 255 = 127.
  EXPECT_EQ(dst.GetPixelColor(1, 0), TColorFromRGB(127, 127, 127));
  EXPECT_EQ(dst.GetPixelColor(0, 1), clWhite);
  EXPECT_EQ(dst.GetPixelColor(1, 1), clRed);
  TBitmap d2(2, 2, pf24bit);
  d2.Canvas()->AlphaBlend(0, 0, 2, 2, src.Canvas(), 0, 0, 2, 2, 51, false);  // a fifth of black
  // The last argument turned pixel alpha off, so the constant 51 of 255 applies: 255 * 204 / 255 =
  // 204.
  EXPECT_EQ(d2.GetPixelColor(0, 0), TColorFromRGB(204, 204, 204));

  // Filtered scaling averages, the default takes the nearest pixel.
  TBitmap checker(2, 1, pf24bit), a(1, 1, pf24bit), n(1, 1, pf24bit);
  checker.SetPixelColor(0, 0, clBlack);
  a.Canvas()->SetStretchBltMode(HALFTONE);
  a.Canvas()->StretchBlt(0, 0, 1, 1, checker.Canvas(), 0, 0, 2, 1, SRCCOPY);
  n.Canvas()->StretchBlt(0, 0, 1, 1, checker.Canvas(), 0, 0, 2, 1, SRCCOPY);
  TColor avg = a.GetPixelColor(0, 0);
  // Averaging one black and one white pixel gives a value near 127. The wide limits allow for
  // different filters while still ruling out a plain pick of either pixel.
  EXPECT_GT(avg & 0xFF, 60);
  EXPECT_LT(avg & 0xFF, 200);
  EXPECT_EQ(n.GetPixelColor(0, 0), clBlack);
}

TEST(GraphicsCanvas, PlgBltMapsOntoAParallelogram) {
  TBitmap src(4, 2, pf24bit);
  src.Canvas()->Brush()->SetColor(clRed);
  src.Canvas()->FillRect(TRect{0, 0, 2, 2});  // left half red, right half white
  TBitmap d(10, 10, pf24bit);
  d.Canvas()->Brush()->SetColor(clBlack);
  d.Canvas()->FillRect(TRect{0, 0, 10, 10});
  // Turned a quarter: the source's top edge runs down the destination's column 4.
  TPoint pts[3] = {{4, 2}, {4, 6}, {2, 2}};
  // The three points are the targets of the source's upper-left, upper-right and lower-left
  // corners. Source x therefore runs down from row 2 to 5 and source y runs left from column 3 to
  // 2: (3, 2) comes from the red half and (3, 5) from the white one. (6, 6) lies outside and keeps
  // its black.
  d.Canvas()->PlgBlt(pts, src.Canvas(), 0, 0, 4, 2);
  EXPECT_EQ(d.GetPixelColor(3, 2), clRed);
  EXPECT_EQ(d.GetPixelColor(3, 5), clWhite);
  EXPECT_EQ(d.GetPixelColor(6, 6), clBlack);
}

TEST(GraphicsBitmap, PictureHoldsAndCopiesABitmap) {
  TPicture p;
  int changes = 0;
  p.OnChange = [&](TObject*) { ++changes; };
  EXPECT_TRUE(p.Empty());
  p.Bitmap()->SetSize(3, 2);
  p.Bitmap()->SetPixelColor(1, 1, clRed);
  EXPECT_EQ(p.Width(), 3);
  EXPECT_GT(changes, 0);
  TPicture q;
  q.Assign(&p);
  // Assign must copy the pixels into a bitmap of its own; with a shared one, a change to either
  // picture would show in the other.
  ASSERT_NE(q.Bitmap(), p.Bitmap());
  EXPECT_EQ(q.Bitmap()->GetPixelColor(1, 1), clRed);
  EXPECT_THROW(q.LoadFromFile("/nonexistent.bmp"), EInvalidGraphic);
  TPicture::SetFileLoader([](const std::string&) { return std::make_unique<TBitmap>(5, 4, pf24bit); });
  q.LoadFromFile("any.bmp");
  EXPECT_EQ(q.Height(), 4);
  // The loader is set on the class, not on one picture, so it would stay in force for later tests
  // if it were not taken out here.
  TPicture::SetFileLoader(nullptr);
}

TEST(GraphicsBitmap, GrowingKeepsPixelsAndWhitensTheNewOnesInEveryFormat) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b(3, 2, f);
    b.SetPixelColor(2, 1, clBlack);
    // In the 1-bit and 4-bit formats column 3 shares a byte with old pixels, so whitening whole
    // new bytes is not enough: the unused bits of the old ones must turn white as well, without
    // touching the black pixel at (2, 1).
    b.SetSize(13, 3);
    EXPECT_EQ(b.GetPixelColor(2, 1), clBlack) << int(f);
    EXPECT_EQ(b.GetPixelColor(1, 1), clWhite) << int(f);
    EXPECT_EQ(b.GetPixelColor(3, 1), clWhite) << int(f);
    EXPECT_EQ(b.GetPixelColor(12, 2), clWhite) << int(f);
    b.SetSize(2, 2);
    EXPECT_EQ(b.GetPixelColor(1, 1), clWhite) << int(f);
  }
}

TEST(GraphicsCanvas, UnscaledCopiesHonourOffsetsClipsAndMirrors) {
  TBitmap src(3, 2, pf24bit);
  src.SetPixelColor(0, 0, clBlack);
  src.SetPixelColor(2, 1, clRed);
  TBitmap d(5, 4, pf24bit);
  d.Canvas()->SetViewportOrg(1, 1);
  d.Canvas()->Draw(-1, 0, &src);  // the first column falls off the left edge
  // The origin (1, 1) and the position (-1, 0) add up to device (0, 1). The black source pixel (0,
  // 0) appears there, and the red one at (2, 1) appears at (2, 2) as '?'.
  EXPECT_EQ(Picture(d, clBlack), ".....\n#....\n..?..\n.....\n");
  // A source far from the origin of a small destination.
  TBitmap big(200, 100, pf24bit), part(40, 25, pf24bit);
  big.SetPixelColor(195, 50, clLime);
  part.Canvas()->CopyRect(TRect{0, 0, 40, 25}, big.Canvas(), TRect{159, 40, 199, 65});
  // The source rectangle starts at (159, 40), so the marked pixel (195, 50) arrives at (36, 10).
  EXPECT_EQ(part.GetPixelColor(36, 10), clLime);
  // The same copy through a mirrored destination turns the picture upside down.
  TBitmap m(3, 2, pf24bit);
  m.Canvas()->SetGraphicsMode(GM_ADVANCED);
  // For two rows the mirror is y' = 1 - y, so the black pixel of row 0 ends up in row 1 and the
  // red one of row 1 in row 0.
  m.Canvas()->SetWorldTransform(TXForm{1, 0, 0, -1, 0, 1});
  m.Canvas()->Draw(0, 0, &src);
  EXPECT_EQ(m.GetPixelColor(0, 1), clBlack);
  EXPECT_EQ(m.GetPixelColor(2, 0), clRed);
}

TEST(GraphicsCanvas, ClipRectanglesUnderAMirrorKeepWhatFillingPaints) {
  // Bottom-up drawing maps logical row y to device row 3 - y, pixel by pixel; a clip rectangle
  // must map the same way, or the logical top row would fall out of a whole-surface clip.
  TBitmap b(4, 4, pf24bit);
  TCanvas* c = b.Canvas();
  c->SetGraphicsMode(GM_ADVANCED);
  c->SetWorldTransform(TXForm{1, 0, 0, -1, 0, 3});
  // Taken as plain points, the edges 0 and 4 would map to 3 and -1 and lose device row 3. Mapped
  // as pixel rows, 0 to 3 become 3 to 0 and the whole surface stays open.
  c->IntersectClipRect(0, 0, 4, 4);
  EXPECT_EQ(c->ClipRect(), (TRect{0, 0, 4, 4}));
  c->ExcludeClipRect(1, 0, 3, 1);  // logical row 0 is device row 3
  c->Brush()->SetColor(clBlack);
  c->FillRect(TRect{0, 0, 4, 4});
  EXPECT_EQ(Picture(b), "####\n####\n####\n#..#\n");
}

TEST(GraphicsCanvas, FrameRgnWiderThanTheRegionFillsItQuickly) {
  TBitmap b(6, 6, pf24bit);
  b.Canvas()->Brush()->SetColor(clBlack);
  b.Canvas()->FrameRgn(TRegion::CreateRect(1, 1, 5, 5), 2000000000, 1);
  EXPECT_EQ(BoundsOfColor(b, clBlack), (TRect{1, 1, 5, 5}));
  std::string pic = Picture(b);
  // The region is 4 x 4, so a frame wider than half of it covers all 16 pixels.
  EXPECT_EQ(std::count(pic.begin(), pic.end(), '#'), 16);
}

TEST(GraphicsText, ExtremeFontHeightsAreKeptToARenderableSize) {
  // Heights reach the canvas from files (metafile fonts): any 32-bit value must measure.
  TBitmap b(8, 8, pf24bit);
  // INT32_MIN has no positive counterpart in 32 bits, so simply negating the height would
  // overflow; -40000 is an ordinary number but far too large a size to render.
  for (Integer h : {Integer(INT32_MIN), Integer(INT32_MAX), -40000}) {
    b.Canvas()->Font()->SetHeight(h);
    TSize s = b.Canvas()->TextExtent(std::string("A"));
    EXPECT_GT(s.cy, 0) << h;
    b.Canvas()->TextOut(0, 0, std::string("A"));
  }
}

TEST(GraphicsCanvas, AnEmptyPatternBitmapFillsWithTheBrushColourAndStyle) {
  TBitmap empty;
  for (TBrushStyle st : {bsSolid, bsClear, bsCross}) {
    TBitmap b(8, 8, pf24bit);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clBlack);
    c->Brush()->SetStyle(st);
    c->Brush()->SetBitmap(&empty);
    c->FillRect(TRect{0, 0, 8, 8});
    std::string pic = Picture(b);
    auto ink = std::count(pic.begin(), pic.end(), '#');
    // An empty bitmap has no pixels to repeat, so colour and style decide. The cross hatch draws
    // one row and one column of 8 that share a pixel: 8 + 8 - 1 = 15.
    EXPECT_EQ(ink, st == bsSolid ? 64 : st == bsClear ? 0 : 15) << int(st);
  }
}

TEST(GraphicsCanvas, PensOfAnyWidthCoverTheSurface) {
  for (Integer w : {Integer(INT32_MAX), Integer(1) << 30}) {
    TBitmap b(6, 6, pf24bit);
    TCanvas* c = b.Canvas();
    c->Pen()->SetWidth(w);
    c->Brush()->SetStyle(bsClear);
    c->Rectangle(2, 2, 4, 4);
    // Half of either width reaches far past the 6 x 6 surface, so the outline alone blackens all
    // of it, although the brush is clear.
    EXPECT_EQ(BoundsOfColor(b, clBlack), (TRect{0, 0, 6, 6})) << w;
  }
}

TEST(GraphicsCanvas, ExtremeArgumentsOfHatchesPolygonsBeziersAndChordsStayHarmless) {
  TBitmap b(8, 8, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clBlack);
  c->Brush()->SetStyle(bsCross);
  // The distance from a pixel to this origin does not fit in a signed 32-bit number, and the hatch
  // needs that distance to find its place in the pattern. As with the calls after it, the test
  // asks that drawing completes, not what it paints.
  c->SetBrushOrigin(TPoint{INT32_MIN, INT32_MAX});
  c->FillRect(TRect{0, 0, 8, 8});
  TPoint poly[] = {{INT32_MAX, -12}, {INT32_MIN, 11}, {3, INT32_MAX}};
  c->Polygon(poly, 3);
  TPoint bez[] = {{INT32_MIN, 0}, {INT32_MAX, 0}, {0, INT32_MIN}, {0, INT32_MAX}};
  c->PolyBezier(bez, 4);
  c->Pen()->SetWidth(4096);
  c->Chord(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1611835420, 0, -777048212, 0);
  c->Pie(-9000, -9000, 9000, 9000, 0, 1, 1, 0);
  SUCCEED();
}

TEST(GraphicsCanvas, PensThousandsOfPixelsWideKeepTheirRoundEndsOnASmallSurface) {
  TBitmap b(16, 16, pf24bit);
  TCanvas* c = b.Canvas();
  c->Pen()->SetWidth(4000);
  // The round end of a line coming from far away: a circle of radius 2000 about (-1990, 8).
  c->MoveTo(-100000, 8);
  c->LineTo(-1990, 8);
  // The circle's right edge is at -1990 + 2000 = 10 on row 8, so column 10 is the last black one.
  EXPECT_EQ(b.GetPixelColor(10, 8), clBlack);
  EXPECT_EQ(b.GetPixelColor(11, 8), clWhite);
  // Row 15 is 7 rows from the centre line: the root of 2000² - 7² is about 1999.99, which puts the
  // edge just short of 10. Column 9 is black and column 10 white, and row 1, as far away on the
  // other side, gives the same.
  EXPECT_EQ(b.GetPixelColor(9, 15), clBlack);
  EXPECT_EQ(b.GetPixelColor(10, 15), clWhite);
  EXPECT_EQ(b.GetPixelColor(9, 1), clBlack);
  EXPECT_EQ(b.GetPixelColor(10, 1), clWhite);
  // Two thousand such segments, each passing just out of reach of the surface.
  std::vector<TPoint> zigzag;
  for (Integer i = 0; i < 2000; ++i) zigzag.push_back(TPoint{i % 2 ? 5000 : -5000, -2000 - 10 * i});
  c->Pen()->SetColor(clRed);
  c->Polyline(zigzag.data(), Integer(zigzag.size()));
  // The red segments lie at -2000 or higher up and reach 2000 down, so none of them may colour the
  // surface: the black and the white pixel stay as they were.
  EXPECT_EQ(b.GetPixelColor(0, 0), clBlack);
  EXPECT_EQ(b.GetPixelColor(15, 0), clWhite);
  c->Polyline(std::vector<TPoint>{{-5000, -1995}, {5000, -1995}}.data(), 2);
  // A line along row -1995 with the same pen reaches down to row 5, so the last red row and the
  // first white one are checked.
  EXPECT_EQ(b.GetPixelColor(15, 5), clRed);
  EXPECT_EQ(b.GetPixelColor(15, 6), clWhite);
}

TEST(GraphicsApplication, NumbersStayInTheCLocaleAfterTheToolkitStarts) {
  EnsureGraphicsApplication();
  // With nullptr, setlocale reports the current setting without changing it. A toolkit may take
  // the locale from the environment when it starts, and one with a decimal comma would make the
  // text below "0,5".
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 0.5);
  EXPECT_STREQ(buf, "0.5");
}
