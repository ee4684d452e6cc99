#include <gtest/gtest.h>

#include "Canvas.h"
#include "Graphics.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

namespace zvt_mask_test {

namespace {

TEST(Mask, NewMaskIsEmptyAndCostsNothing) {
  TZVMask m;
  m.Allocate(100000, 100000, 1);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetPixel(5, 5), 0);
  EXPECT_FALSE(m.IsSelected(5, 5));
  EXPECT_FALSE(m.HasBits());
  EXPECT_EQ(m.RowLen(), 12500);
}

TEST(Mask, PixelsBoxAndBitWeights) {
  TZVMask m;
  m.Allocate(20, 10, 1);
  m.SetPixel(-1, 0, 1);
  m.SetPixel(20, 0, 1);
  EXPECT_TRUE(m.IsEmpty());
  m.SetPixel(9, 3, 1);
  m.SetPixel(2, 7, 1);
  EXPECT_EQ(m.GetPixel(9, 3), 64);  // the bit's weight within its byte
  EXPECT_EQ(m.GetPixel(8, 3), 0);
  EXPECT_EQ(m.Left, 2);
  EXPECT_EQ(m.Top, 3);
  EXPECT_EQ(m.Right, 9);
  EXPECT_EQ(m.Bottom, 7);
  // Rows are stored bottom-up.
  EXPECT_EQ(m.GetScanline(3), m.GetBits() + (10 - 1 - 3) * m.RowLen());
  m.RecomputeBounds();
  EXPECT_EQ(m.Right, 9);
  m.Clear();
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetPixel(9, 3), 0);
}

TEST(Mask, OneBitFullFlagFollowsClearingWrites) {
  TZVMask m;
  m.Allocate(10, 2, 1);
  EXPECT_TRUE(m.Fill(255));
  m.UpdateFullFlag();
  EXPECT_TRUE(m.Full);
  m.SetPixel(3, 1, 1);
  EXPECT_TRUE(m.Full);
  m.SetPixel(3, 1, 0);
  EXPECT_FALSE(m.Full);
  m.Fill(255);
  EXPECT_EQ(m.FillSpan(255, 2, 0, 4), 3);  // only 1 sets on a 1-bit mask
  EXPECT_EQ(m.GetPixel(3, 0), 0);
  EXPECT_FALSE(m.Full);
  EXPECT_FALSE(m.Fill(0));

  TZVMask g;
  g.Allocate(4, 1, 8);
  g.Fill(255);
  EXPECT_TRUE(g.Full);
  g.SetPixel(0, 0, 200);
  EXPECT_FALSE(g.Full);
  EXPECT_EQ(g.GetPixel(0, 0), 200);
}

TEST(Mask, ResizeKeepsTopLeftAndLimitsTheBox) {
  TZVMask m;
  m.Allocate(100, 100, 8);
  m.SetPixel(10, 10, 255);
  m.SetPixel(90, 90, 255);
  m.SetPixel(40, 20, 99);
  m.Resize(50, 200);
  EXPECT_EQ(m.GetPixel(40, 20), 99);
  EXPECT_EQ(m.GetPixel(10, 10), 255);
  EXPECT_EQ(m.GetPixel(40, 150), 0);
  EXPECT_EQ(m.Left, 10);
  EXPECT_EQ(m.Top, 10);
  EXPECT_EQ(m.Right, 49);
  EXPECT_EQ(m.Bottom, 90);
}

TEST(Mask, TranslateMovesOrReducesTheOffset) {
  TZVMask m;
  m.Allocate(10, 10, 1);
  m.SetPixel(9, 4, 1);
  m.SetPixel(8, 5, 1);
  Integer dx = 3, dy = -2;
  m.Translate(dx, dy, false);
  EXPECT_EQ(dx, 0);  // the box touches the right edge
  EXPECT_EQ(dy, -2);
  EXPECT_NE(m.GetPixel(9, 2), 0);
  EXPECT_NE(m.GetPixel(8, 3), 0);
  EXPECT_EQ(m.GetPixel(9, 4), 0);
  EXPECT_EQ(m.Top, 2);

  TZVMask g;
  g.Allocate(10, 10, 8);
  g.SetPixel(1, 1, 50);
  g.SetPixel(2, 1, 60);
  dx = -2;
  dy = 0;
  g.Translate(dx, dy, true);  // the pixel at x 1 falls off
  EXPECT_EQ(dx, -2);
  EXPECT_EQ(g.GetPixel(0, 1), 60);
  EXPECT_EQ(g.Left, 0);
  EXPECT_EQ(g.Right, 0);
}

TEST(Mask, PolygonsSelectAndDeselect) {
  TZVMask m;
  m.Allocate(30, 10, 1);
  const TPoint pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {TZVMask::kPolygonBreak, 0},
                        {4, 2}, {8, 2},  {8, 6},   {4, 6}};
  const Integer values[] = {1, 0};
  m.FillPolygons(1, values, 9, pts);
  EXPECT_NE(m.GetPixel(0, 0), 0);
  EXPECT_NE(m.GetPixel(9, 9), 0);
  EXPECT_EQ(m.GetPixel(10, 5), 0);  // the far edge is exclusive
  EXPECT_EQ(m.GetPixel(5, 4), 0);   // inside the second square: deselected
  EXPECT_NE(m.GetPixel(3, 4), 0);
  EXPECT_EQ(m.Left, 0);
  EXPECT_EQ(m.Right, 9);
  EXPECT_FALSE(m.Full);

  TZVMask t;
  t.Allocate(10, 10, 8);
  const TPoint tri[] = {{0, 0}, {8, 0}, {0, 8}};
  t.FillPolygon(200, tri, 3);
  EXPECT_EQ(t.GetPixel(1, 1), 200);
  EXPECT_EQ(t.GetPixel(7, 7), 0);
  const TPoint far[] = {{-5000, -5000}, {5000, -5000}, {5000, 5000}, {-5000, 5000}};
  t.FillPolygon(255, far, 4);  // clipped to the mask
  t.UpdateFullFlag();
  EXPECT_TRUE(t.Full);
}

TEST(Mask, APolygonThatWritesNoPixelLeavesTheBoxAsItWas) {
  const TPoint square[] = {{2, 2}, {6, 2}, {6, 5}, {2, 5}};
  // A flat polygon on the far edge and a straight stroke: neither covers a pixel.
  const TPoint edge[] = {{20, 1}, {20, 8}, {20, 4}};
  const TPoint stroke[] = {{8, 1}, {12, 5}, {16, 9}};
  for (Integer value : {1, 0}) {
    for (const TPoint* empty : {edge, stroke}) {
      TZVMask m;
      m.Allocate(20, 10, 1);
      m.FillPolygon(1, square, 4);
      m.FillPolygon(value, empty, 3);
      EXPECT_EQ(m.Left, 2) << value;
      EXPECT_EQ(m.Top, 2);
      EXPECT_EQ(m.Right, 5);
      EXPECT_EQ(m.Bottom, 4);
      EXPECT_NE(m.GetPixel(3, 3), 0);
      // On a fresh mask the box stays empty.
      TZVMask f;
      f.Allocate(20, 10, 1);
      f.FillPolygon(value, empty, 3);
      EXPECT_TRUE(f.IsEmpty());
    }
  }
}

TEST(Mask, IntersectAndCopyThroughTheMask) {
  TZVMask m;
  m.Allocate(4, 4, 8);
  m.Fill(200);
  m.SetPixel(1, 1, 200);
  TZVBitmap grey(2, 2, zv8g);
  grey.Fill(100);
  m.IntersectWithGrayBitmap(&grey, 1, 1, true);
  EXPECT_EQ(m.GetPixel(1, 1), 100);
  EXPECT_EQ(m.GetPixel(0, 0), 200);
  EXPECT_EQ(m.Left, 0);
  EXPECT_EQ(m.Right, 3);

  TZVMask sel;
  sel.Allocate(4, 4, 1);
  sel.SetPixel(1, 1, 1);
  sel.SetPixel(2, 2, 1);
  TZVBitmap src(4, 4, zv24RGB), dst(4, 4, zv24RGB);
  src.Fill(clRed);
  dst.Fill(clBlue);
  src.SetAlpha(1, 1, 90);
  sel.CopyThroughMask(&dst, &src, false, false, true);
  EXPECT_EQ(dst.GetPixelAsRGB(1, 1), MakeRGB(255, 0, 0));
  EXPECT_EQ(dst.GetPixelAsRGB(2, 1), MakeRGB(0, 0, 255));
  EXPECT_EQ(dst.GetAlpha(1, 1), 90);
  EXPECT_EQ(dst.GetAlpha(2, 2), 255);
  EXPECT_EQ(dst.GetAlpha(2, 1), 0);  // unselected pixels of the box become transparent

  TZVBitmap box(2, 2, zv24RGB);  // box-sized destination
  box.Fill(clBlack);
  sel.CopyThroughMask(&box, &src, true, false, false);
  EXPECT_EQ(box.GetPixelAsRGB(0, 0), MakeRGB(255, 0, 0));
  EXPECT_EQ(box.GetPixelAsRGB(1, 0), MakeRGB(0, 0, 0));
  TZVBitmap other(4, 4, zv8g);
  other.Fill(3);
  sel.CopyThroughMask(&other, &src, false, false, false);  // formats differ: nothing
  EXPECT_EQ(other.GetPixel8(1, 1), 3);
}

}  // namespace

namespace {

TEST(MaskDrawing, XorOutlineAndOverlay) {
  TZVMask m;
  m.Allocate(4, 4, 1);
  for (Integer y = 1; y <= 2; ++y)
    for (Integer x = 1; x <= 2; ++x) m.SetPixel(x, y, 1);

  TBitmap canvasBitmap(8, 8, pf24bit);
  canvasBitmap.Canvas()->Brush()->SetColor(clBlack);
  canvasBitmap.Canvas()->FillRect(Rect(0, 0, 8, 8));
  m.DrawXorToCanvas(canvasBitmap.Canvas(), Rect(0, 0, 8, 8), Rect(0, 0, 4, 4));  // 2x zoom
  EXPECT_EQ(canvasBitmap.GetPixelColor(2, 2), clWhite);
  EXPECT_EQ(canvasBitmap.GetPixelColor(5, 5), clWhite);
  EXPECT_EQ(canvasBitmap.GetPixelColor(1, 1), clBlack);
  EXPECT_EQ(canvasBitmap.GetPixelColor(6, 6), clBlack);

  // At 2x the selection is 4x4 zoomed pixels; its border is the ring around the middle 2x2.
  m.StretchMaskRows(8, 8, Rect(0, 0, 4, 4));
  EXPECT_NE(m.ZoomedPixel(2, 2), 0);
  EXPECT_EQ(m.ZoomedPixel(1, 1), 0);
  TBitmap out(8, 8, pf24bit);
  out.Canvas()->Brush()->SetColor(clBlack);
  out.Canvas()->FillRect(Rect(0, 0, 8, 8));
  TRect touched = m.DrawSelectionOutline(out.Canvas(), 0, 0, Rect(0, 0, 4, 4), 8, 8, clRed, clLime, 0);
  EXPECT_EQ(touched, Rect(2, 2, 6, 6));
  EXPECT_EQ(out.GetPixelColor(2, 2), clRed);   // (2 + 2) and 4 is 4
  EXPECT_EQ(out.GetPixelColor(3, 2), clRed);
  EXPECT_EQ(out.GetPixelColor(5, 5), clLime);  // (5 + 5) and 4 is 0
  EXPECT_EQ(out.GetPixelColor(3, 3), clBlack); // inside, not a border pixel

  m.SetPixel(1, 1, 0);  // the cache follows changes of the selection
  m.StretchMaskRows(8, 8, Rect(0, 0, 4, 4));
  EXPECT_EQ(m.ZoomedPixel(2, 2), 0);

  TBitmap overlay(4, 4, pf24bit);
  overlay.Canvas()->Brush()->SetColor(TColorFromRGB(100, 100, 100));
  overlay.Canvas()->FillRect(Rect(0, 0, 4, 4));
  m.DrawOverlayToTBitmap(&overlay, 0, 0, Rect(0, 0, 4, 4), 4, 4, clWhite, 255);
  EXPECT_EQ(overlay.GetPixelColor(0, 0), clWhite);                     // unselected: marked
  EXPECT_EQ(overlay.GetPixelColor(2, 2), TColorFromRGB(100, 100, 100));  // selected: kept
  m.DrawOverlayToTBitmap(&overlay, -1, 0, Rect(0, 0, 4, 4), 4, 4, clWhite, -1);
  EXPECT_EQ(overlay.GetPixelColor(0, 0), TColorFromRGB(97, 97, 97));  // checker on even, even
}

}  // namespace

namespace {

TEST(Mask, PolygonsFarOutsideAreClippedCheaply) {
  TZVMask m;
  m.Allocate(10, 10, 8);
  // A triangle from far above: only its part inside the mask is walked.
  const TPoint tri[] = {{0, -2000000000}, {10, 10}, {0, 10}};
  m.FillPolygon(255, tri, 3);
  for (Integer y = 0; y < 10; ++y) {
    // Right edge from (0, -2e9) to (10, 10): x is just below 10 on every row, so the span
    // ends at column 8 (the far edge is exclusive).
    EXPECT_EQ(m.GetPixel(0, y), 255) << y;
    EXPECT_EQ(m.GetPixel(8, y), 255) << y;
    EXPECT_EQ(m.GetPixel(9, y), 0) << y;
  }
  const TPoint huge[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000},
                         {-2000000000, 2000000000}};
  m.Clear();
  m.FillPolygon(7, huge, 4);
  EXPECT_EQ(m.GetPixel(5, 5), 7);
  EXPECT_EQ(m.Left, 0);
  EXPECT_EQ(m.Right, 9);
}

}  // namespace

}  // namespace zvt_mask_test
