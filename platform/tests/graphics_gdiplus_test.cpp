// The antialiased side: geometry and colour within a tolerance, never exact antialiasing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GdiPlus.h"
#include "Graphics.h"
#include "zvtestsupport.h"

using zvtest::BoundsOfInk;
using zvtest::ColorsNear;

TEST(GraphicsGdiPlus, FillRectangleCoversPixelCentresAndBlendsAlpha) {
  TBitmap b(10, 10, pf24bit);
  TGpGraphics g(b.Canvas());
  g.SetSmoothingMode(SmoothingModeNone);
  g.FillRectangle(TGpBrush::Solid(GpARGB(255, 0, 0, 255)), 2, 2, 4, 4);
  EXPECT_EQ(b.GetPixelColor(3, 3), clRed);
  EXPECT_EQ(b.GetPixelColor(8, 8), clWhite);
  TRect r = BoundsOfInk(b);
  EXPECT_NEAR(r.Left, 2, 1);
  EXPECT_NEAR(r.Right, 6, 1);
  g.FillRectangle(TGpBrush::Solid(GpARGB(0, 0, 255, 128)), 0, 0, 10, 10);
  EXPECT_TRUE(ColorsNear(b.GetPixelColor(8, 8), TColorFromRGB(127, 127, 255), 3));
}

TEST(GraphicsGdiPlus, AntialiasedEllipseStaysInItsBoxWithSoftEdges) {
  TBitmap b(40, 40, pf32bit);
  TGpGraphics g(b.Canvas());
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.FillEllipse(TGpBrush::Solid(GpARGB(0, 0, 0, 255)), 5, 5, 30, 30);
  TRect r = BoundsOfInk(b);
  EXPECT_NEAR(r.Left, 5, 1);
  EXPECT_NEAR(r.Right, 36, 1);
  EXPECT_EQ(b.GetPixelColor(20, 20), clBlack);
  bool grey = false;  // some edge pixel is between black and white
  for (Integer x = 0; x < 40; ++x) {
    TColor c = b.GetPixelColor(x, 20);
    if (c != clBlack && c != clWhite) grey = true;
  }
  EXPECT_TRUE(grey);
}

TEST(GraphicsGdiPlus, PenDashesWorldTransformAndClip) {
  TBitmap b(60, 20, pf24bit);
  TGpGraphics g(b.Canvas());
  TGpPen pen(GpARGB(0, 0, 0, 255), 2);
  pen.SetDashStyle(DashStyleDash);
  g.DrawLine(pen, 0, 5, 59, 5);
  int gaps = 0;
  for (Integer x = 1; x < 59; ++x)
    if (b.GetPixelColor(x, 5) == clWhite && b.GetPixelColor(x - 1, 5) != clWhite) ++gaps;
  EXPECT_GE(gaps, 5);  // dash 6 on, 2 off for a 2-pixel pen
  // A translation moves what follows; a clip keeps it inside.
  TBitmap c(20, 20, pf24bit);
  TGpGraphics h(c.Canvas());
  h.TranslateTransform(10, 10);
  h.SetClipRect(-10, -10, 15, 15);
  h.FillRectangle(TGpBrush::Solid(GpARGB(255, 0, 0, 255)), -2, -2, 10, 10);
  EXPECT_EQ(c.GetPixelColor(11, 11), clRed);
  EXPECT_EQ(c.GetPixelColor(16, 16), clWhite);  // clipped at x, y = 15
  // Rotation by 90 degrees (clockwise) turns a horizontal bar into a vertical one.
  TBitmap d(20, 20, pf24bit);
  TGpGraphics k(d.Canvas());
  k.TranslateTransform(10, 10);
  k.RotateTransform(90);
  k.FillRectangle(TGpBrush::Solid(GpARGB(0, 0, 0, 255)), 0, -1, 8, 2);
  TRect r = BoundsOfInk(d);
  EXPECT_GT(r.Bottom - r.Top, r.Right - r.Left);
  EXPECT_GE(r.Top, 9);
}

TEST(GraphicsGdiPlus, HatchAndGradientBrushes) {
  TBitmap b(16, 16, pf24bit);
  TGpGraphics g(b.Canvas());
  g.FillRectangle(TGpBrush::Hatch(HatchStyleHorizontal, GpARGB(0, 0, 0, 255), 0), -1, -1, 18, 18);
  int black = 0;
  for (Integer y = 0; y < 16; ++y)
    if (b.GetPixelColor(3, y) == clBlack) ++black;
  EXPECT_EQ(black, 2);  // one line every 8 rows, the background stays
  TBitmap l(21, 3, pf24bit);
  TGpGraphics gl(l.Canvas());
  gl.FillRectangle(TGpBrush::Linear(TGpPointF{0, 0}, TGpPointF{20, 0}, GpARGB(0, 0, 0, 255), GpARGB(255, 255, 255, 255),
                                    WrapModeTileFlipXY),
                   -1, -1, 23, 5);
  TColor mid = l.GetPixelColor(10, 1);
  EXPECT_TRUE(ColorsNear(mid, TColorFromRGB(128, 128, 128), 20));
  EXPECT_LT(l.GetPixelColor(1, 1) & 0xFF, 40);
}

TEST(GraphicsGdiPlus, ImagesWithAlphaAndTextAtAnAngle) {
  TBitmap src(4, 4, pf32bit);
  src.SetAlphaFormat(afDefined);
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 4; ++x) src.SetPixelValue(x, y, 0x80000000u);  // black at half alpha
  TBitmap dst(8, 8, pf24bit);
  TGpGraphics g(dst.Canvas());
  g.DrawImage(src, 2, 2, 4, 4);
  EXPECT_TRUE(ColorsNear(dst.GetPixelColor(3, 3), TColorFromRGB(127, 127, 127), 3));
  EXPECT_EQ(dst.GetPixelColor(7, 7), clWhite);

  TBitmap t(80, 80, pf24bit);
  TGpGraphics gt(t.Canvas());
  TFont f;
  f.SetName("Arial");
  f.SetHeight(-14);
  TGpRectF size;
  ASSERT_TRUE(gt.MeasureString(u"Angle", f, TGpRectF{}, TGpStringFormat::GenericTypographic(), size));
  EXPECT_GT(size.Width, size.Height);
  gt.TranslateTransform(40, 5);
  gt.RotateTransform(90);
  gt.DrawString(u"Angle", f, TGpRectF{}, TGpStringFormat::GenericTypographic(), TGpBrush::Solid(GpARGB(0, 0, 0, 255)));
  TRect r = BoundsOfInk(t);
  EXPECT_GT(r.Bottom - r.Top, r.Right - r.Left);
}

TEST(GraphicsGdiPlus, SourceCopyWritesAlphaIntoTransparentBitmaps) {
  TBitmap b(4, 4, pf32bit);
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 4; ++x) b.SetPixelValue(x, y, 0);
  TGpGraphics g(b.Canvas());
  g.SetCompositingMode(CompositingModeSourceCopy);
  g.FillRectangle(TGpBrush::Solid(GpARGB(255, 0, 0, 100)), -1, -1, 6, 6);
  EXPECT_EQ(b.GetPixelValue(1, 1) >> 24, 100u);
  EXPECT_EQ(b.GetPixelColor(1, 1), clRed);
}

TEST(GraphicsGdiPlus, ArcAnglesAreRayDirectionsOnAWideBox) {
  // On a 40 x 20 box the ray at 45 degrees (clockwise, from the centre 20, 10) meets the ellipse
  // near (28.9, 18.9); the ellipse's parameter of 45 degrees would be at (34.1, 17.1).
  TBitmap b(50, 30, pf24bit);
  TGpGraphics g(b.Canvas());
  g.DrawArc(TGpPen(GpARGB(0, 0, 0, 255), 1), 0, 0, 40, 20, 40, 10);
  TRect r = BoundsOfInk(b);
  EXPECT_NEAR(r.Left, 27, 2);
  EXPECT_NEAR(r.Right, 31, 2);
  EXPECT_NEAR(r.Bottom, 20, 1);
  // Quarter angles are the same either way: a pie over the right half of the box.
  TBitmap p(50, 30, pf24bit);
  TGpGraphics gp(p.Canvas());
  gp.FillPie(TGpBrush::Solid(GpARGB(0, 0, 0, 255)), 0, 0, 40, 20, -90, 180);
  TRect pr = BoundsOfInk(p);
  EXPECT_NEAR(pr.Left, 20, 1);
  EXPECT_NEAR(pr.Right, 41, 1);
}

TEST(GraphicsGdiPlus, ImagesOnAMirroredCanvasLandWhereThePlainCopyPutsThem) {
  TBitmap img(1, 1, pf24bit);
  img.SetPixelColor(0, 0, clBlack);
  TBitmap plain(4, 4, pf24bit), smooth(4, 4, pf24bit);
  for (TBitmap* b : {&plain, &smooth}) {
    b->Canvas()->SetGraphicsMode(GM_ADVANCED);
    b->Canvas()->SetWorldTransform(TXForm{1, 0, 0, -1, 0, 3});
  }
  plain.Canvas()->Draw(1, 0, &img);
  TGpGraphics g(smooth.Canvas());
  g.SetInterpolationMode(InterpolationModeNearestNeighbor);
  g.DrawImage(img, 1, 0, 1, 1, false);
  EXPECT_EQ(BoundsOfInk(plain), (TRect{1, 3, 2, 4}));
  EXPECT_EQ(BoundsOfInk(smooth), BoundsOfInk(plain));
}

// One painter is kept over the target between shapes; what reads or paints the rows some other
// way, reshapes them or changes what the painter was begun for ends it, and every read sees the
// shapes drawn so far.
TEST(GraphicsGdiPlus, AKeptPainterEndsBeforeAnythingElseReachesTheRows) {
  TBitmap b(20, 20, pf24bit);
  TGpGraphics g(b.Canvas());
  g.SetSmoothingMode(SmoothingModeNone);
  const TGpBrush red = TGpBrush::Solid(GpARGB(255, 0, 0, 255)), blue = TGpBrush::Solid(GpARGB(0, 0, 255, 255));
  g.FillRectangle(red, 0, 0, 4, 4);
  ASSERT_TRUE(g.PainterKept());
  // The rows read in place (as image code reads them) already hold the shape.
  EXPECT_EQ(b.Bits()[size_t(2 * b.RowBytes() + 2 * 3 + 2)], 255);  // red, stored B G R
  g.FillRectangle(blue, 5, 0, 4, 4);
  EXPECT_TRUE(g.PainterKept());
  // Reading through the bitmap ends it; the next shape begins another.
  EXPECT_EQ(b.GetPixelColor(6, 2), clBlue);
  EXPECT_FALSE(g.PainterKept());
  g.FillRectangle(red, 10, 0, 4, 4);
  EXPECT_TRUE(g.PainterKept());
  (void)b.ScanLine(0);
  EXPECT_FALSE(g.PainterKept());
  // Another painter over the rows (the canvas's text) ends it.
  g.FillRectangle(blue, 15, 0, 4, 4);
  b.Canvas()->TextOut(0, 10, "x");
  EXPECT_FALSE(g.PainterKept());
  EXPECT_EQ(b.GetPixelColor(16, 2), clBlue);
  // So does reshaping the rows: the next shape draws into the new ones.
  g.FillRectangle(red, 0, 5, 4, 4);
  ASSERT_TRUE(g.PainterKept());
  b.SetSize(40, 40);
  EXPECT_FALSE(g.PainterKept());
  g.FillRectangle(blue, 30, 30, 4, 4);
  EXPECT_EQ(b.GetPixelColor(31, 31), clBlue);
  EXPECT_EQ(b.GetPixelColor(1, 6), clRed);
  // A change of clip begins a painter with the new clip.
  g.SetClipRect(0, 0, 10, 10);
  g.FillRectangle(red, 0, 0, 40, 40);
  EXPECT_EQ(b.GetPixelColor(5, 5), clRed);
  EXPECT_EQ(b.GetPixelColor(31, 31), clBlue);
  g.ResetClip();
  g.FillRectangle(red, 30, 30, 4, 4);
  EXPECT_EQ(b.GetPixelColor(31, 31), clRed);
  // So does a change of the canvas's clip region.
  b.Canvas()->IntersectClipRect(0, 0, 20, 20);
  g.FillRectangle(blue, 0, 0, 40, 40);
  EXPECT_EQ(b.GetPixelColor(5, 5), clBlue);
  EXPECT_EQ(b.GetPixelColor(31, 31), clRed);
  b.Canvas()->SelectClipRgn(nullptr);
  // A text's own layout clip is left behind with it.
  g.DrawString(u"W", *b.Canvas()->Font(), TGpRectF{0, 20, 3, 3}, TGpStringFormat::GenericTypographic(), blue);
  g.FillRectangle(blue, 20, 20, 4, 4);
  EXPECT_EQ(b.GetPixelColor(21, 21), clBlue);
  g.EndPaint();
  EXPECT_FALSE(g.PainterKept());
}

TEST(GraphicsGdiPlus, APaletteTargetIsWrittenBackAfterEveryShape) {
  TBitmap b(10, 10, pf8bit);
  TGpGraphics g(b.Canvas());
  g.FillRectangle(TGpBrush::Solid(GpARGB(0, 0, 0, 255)), 2, 2, 4, 4);
  EXPECT_FALSE(g.PainterKept());
  EXPECT_EQ(b.GetPixelColor(3, 3), clBlack);
}

TEST(GraphicsGdiPlus, TwoGraphicsObjectsTakeTurnsAndAFreedTargetEndsThePainter) {
  auto b = std::make_unique<TBitmap>(10, 10, pf32bit);
  TGpGraphics g(b->Canvas());
  g.FillRectangle(TGpBrush::Solid(GpARGB(0, 0, 0, 255)), 0, 0, 4, 4);
  ASSERT_TRUE(g.PainterKept());
  // Two graphics objects over one target: the second one's painter ends the first one's.
  TGpGraphics h(b->Canvas());
  h.FillRectangle(TGpBrush::Solid(GpARGB(255, 0, 0, 255)), 4, 0, 4, 4);
  EXPECT_FALSE(g.PainterKept());
  EXPECT_TRUE(h.PainterKept());
  g.FillRectangle(TGpBrush::Solid(GpARGB(0, 255, 0, 255)), 0, 4, 4, 4);
  EXPECT_FALSE(h.PainterKept());
  EXPECT_EQ(b->GetPixelColor(1, 1), clBlack);
  EXPECT_EQ(b->GetPixelColor(5, 1), clRed);
  EXPECT_EQ(b->GetPixelColor(1, 5), clLime);
  h.FillRectangle(TGpBrush::Solid(GpARGB(255, 0, 0, 255)), 4, 4, 4, 4);
  EXPECT_TRUE(h.PainterKept());
  // Freeing the bitmap ends the painter before its rows go; the graphics objects, going later,
  // touch nothing of it.
  b.reset();
  EXPECT_FALSE(h.PainterKept());
}

// Small antialiased shapes are filled on the calling thread (a hand-off to the toolkit's pool
// per shape costs more than the shape); a picture-sized fill still goes to the pool.
TEST(GraphicsGdiPlus, SmallShapesStayOnTheCallingThreadLargeFillsUseThePool) {
  TBitmap b(1200, 1200, pf24bit);
  TGpGraphics g(b.Canvas());
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  const TGpPen pen(GpARGB(200, 0, 0, 255), 1);
  const Cardinal before = RasterPoolJobs();
  for (Integer i = 0; i < 50; ++i) {
    const float x = float(i * 20), y = float(i * 17);
    g.FillEllipse(TGpBrush::Solid(GpARGB(0, 0, 255, 255)), x, y, 50, 120);
    g.DrawEllipse(pen, x, y, 50, 120);
  }
  EXPECT_EQ(RasterPoolJobs(), before);
  EXPECT_EQ(b.GetPixelColor(25, 60), clBlue);
  g.FillEllipse(TGpBrush::Solid(GpARGB(0, 128, 0, 255)), 0, 0, 1200, 1200);
  EXPECT_GT(RasterPoolJobs(), before);
  EXPECT_EQ(b.GetPixelColor(600, 600), TColor(0x008000));
}

// Past the size the painter's glyph cache holds, glyphs are filled as outlines: still laid out as
// the text is at any other size, lines wrapped in the layout box.
TEST(GraphicsGdiPlus, TextOfGlyphsTooLargeForTheCacheWrapsAsAtAnyOtherSize) {
  TFont f;
  f.SetName("Arial");
  f.SetHeight(-110);
  const std::u16string text = u"wrapped words in a box";
  const TGpRectF box{10, 10, 520, 600};
  // A strip down the left of the box holds the first glyphs of every line.
  auto inkRows = [&](double K) {
    TBitmap b(Integer(40 * K), Integer(640 * K), pf24bit);
    TGpGraphics g(b.Canvas());
    g.ScaleTransform(float(K), float(K));
    g.DrawString(text, f, box, TGpStringFormat::GenericDefault(), TGpBrush::Solid(GpARGB(0, 0, 0, 255)));
    const TRect r = BoundsOfInk(b);
    return std::pair<double, double>(r.Top / K, r.Bottom / K);
  };
  const auto [top, bottom] = inkRows(1);
  ASSERT_GT(bottom - top, 2 * 110) << "the words wrap into three lines or more";
  const auto [topLarge, bottomLarge] = inkRows(10);  // 1,100-pixel glyphs
  EXPECT_NEAR(topLarge, top, 2);
  EXPECT_NEAR(bottomLarge, bottom, 2);
}

// Outlined glyphs off the surface are left out: a window onto a drawing shows exactly the
// pixels of the whole drawing there.
TEST(GraphicsGdiPlus, AWindowOntoTextOfOutlinedGlyphsShowsTheWholeDrawingsPixels) {
  TFont f;
  f.SetName("Arial");
  f.SetHeight(-60);
  const double k = 18;  // 1,080-pixel glyphs
  const TGpRectF box{0, 0, 150, 80};
  auto draw = [&](TBitmap& B, Integer X, Integer Y) {
    TGpGraphics g(B.Canvas());
    g.ScaleTransform(float(k), float(k));
    g.TranslateTransform(float(-X), float(-Y), true);
    g.DrawString(u"Wag", f, box, TGpStringFormat::GenericDefault(), TGpBrush::Solid(GpARGB(0, 0, 128, 255)));
  };
  TBitmap whole(Integer(150 * k), Integer(80 * k), pf24bit);
  draw(whole, 0, 0);
  const TRect ink = BoundsOfInk(whole);
  // Windows on the ink's corners and middle: each has glyphs beside it that reach it and others
  // that do not.
  const TPoint centre{(ink.Left + ink.Right) / 2 - 100, (ink.Top + ink.Bottom) / 2 - 80};
  for (const TPoint at : {TPoint{ink.Left - 100, ink.Top - 80}, centre, TPoint{ink.Right - 100, ink.Bottom - 80}}) {
    TBitmap part(200, 160, pf24bit);
    draw(part, at.X, at.Y);
    Integer differ = 0, inked = 0;
    for (Integer y = 0; y < part.Height(); ++y)
      for (Integer x = 0; x < part.Width(); ++x) {
        const TColor c = part.GetPixelColor(x, y);
        inked += c != clWhite;
        differ += c != whole.GetPixelColor(at.X + x, at.Y + y);
      }
    EXPECT_EQ(differ, 0) << "window at " << at.X << ", " << at.Y;
    EXPECT_GT(inked, 0) << "window at " << at.X << ", " << at.Y;
  }
}
