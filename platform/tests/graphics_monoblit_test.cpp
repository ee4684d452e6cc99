// Blits between colour and monochrome bitmaps, mirrored extents and drawing through a mask.
#include <gtest/gtest.h>

#include "Canvas.h"
#include "Graphics.h"
#include "TransparentBlt.h"

namespace {

std::unique_ptr<TBitmap> Solid(Integer w, Integer h, TColor c) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  b->Canvas()->Brush()->SetColor(c);
  b->Canvas()->FillRect(TRect{0, 0, w, h});
  return b;
}

}  // namespace

// A bitmap made monochrome through SetMonochrome has no colours of its own, so each direction of
// the blit takes them from a colour canvas; a pf1bit bitmap is the contrasting case at the end.
TEST(GraphicsMonoBlit, ColourToMonochromeUsesTheSourceBackgroundAndBackUsesTextAndBackground) {
  auto src = Solid(3, 1, clRed);
  src->SetPixelColor(1, 0, clLime);
  TBitmap mask(3, 1);
  mask.SetMonochrome(true);
  EXPECT_EQ(mask.HandleType(), bmDDB);
  // The source canvas's background colour decides the bits: a pixel equal to it becomes 1, another
  // becomes 0. With lime set, the lime pixel gives 1 and the red one 0.
  src->Canvas()->SetBkColor(clLime);
  mask.Canvas()->BitBlt(0, 0, 3, 1, src->Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(mask.GetPixelValue(0, 0), 0u);
  EXPECT_EQ(mask.GetPixelValue(1, 0), 1u);
  auto dst = Solid(3, 1, clWhite);
  // On the way back the two colours are read from the destination canvas, so they are set here and
  // not on the mask.
  dst->Canvas()->SetTextColor(clBlue);
  dst->Canvas()->SetBkColor(clYellow);
  dst->Canvas()->BitBlt(0, 0, 3, 1, mask.Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(dst->GetPixelColor(0, 0), clBlue);    // 0 bits: text colour
  EXPECT_EQ(dst->GetPixelColor(1, 0), clYellow);  // 1 bits: background colour
  // A 1-bit bitmap with a colour table keeps its table.
  TBitmap dib(1, 1, pf1bit);
  dib.SetPixelValue(0, 0, 1);
  // The blue and yellow set above are still in force on dst, so white can only have come from the
  // table of dib.
  dst->Canvas()->BitBlt(0, 0, 1, 1, dib.Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(dst->GetPixelColor(0, 0), clWhite);
}

TEST(GraphicsMonoBlit, NegativeExtentsMirrorAndKeepTheOriginPixel) {
  auto src = Solid(4, 1, clBlack);
  const TColor cols[4] = {clRed, clLime, clBlue, clYellow};
  for (Integer x = 0; x < 4; ++x) src->SetPixelColor(x, 0, cols[x]);
  auto dst = Solid(6, 1, clWhite);
  // The origin column is itself drawn, so a width of -4 from 4 covers 4 to 1 and not 3 to 0.
  // Source column x lands at 4 - x; the white columns 0 and 5 would show a shift by one.
  dst->Canvas()->StretchBlt(4, 0, -4, 1, src->Canvas(), 0, 0, 4, 1, SRCCOPY);
  // Columns 4 down to 1 take source columns 0 to 3.
  EXPECT_EQ(dst->GetPixelColor(0, 0), clWhite);
  EXPECT_EQ(dst->GetPixelColor(4, 0), clRed);
  EXPECT_EQ(dst->GetPixelColor(1, 0), clYellow);
  EXPECT_EQ(dst->GetPixelColor(5, 0), clWhite);
}

TEST(GraphicsMonoBlit, TransparentStretchBltDrawsWhereTheMaskIsZero) {
  auto src = Solid(2, 1, clRed);
  TBitmap mask(2, 1);
  mask.SetMonochrome(true);
  mask.SetPixelValue(0, 0, 0);
  mask.SetPixelValue(1, 0, 1);
  auto dst = Solid(4, 1, clBlue);
  // Source and mask are stretched alike from 2 to 4 columns, so one mask bit rules two destination
  // columns: bit 0 paints 0 and 1 red, bit 1 leaves 2 and 3 blue.
  EXPECT_TRUE(TransparentStretchBlt(dst->Canvas(), 0, 0, 4, 1, src->Canvas(), 0, 0, 2, 1, mask.Canvas(), 0, 0));
  EXPECT_EQ(dst->GetPixelColor(0, 0), clRed);
  EXPECT_EQ(dst->GetPixelColor(1, 0), clRed);
  EXPECT_EQ(dst->GetPixelColor(2, 0), clBlue);
  EXPECT_EQ(dst->GetPixelColor(3, 0), clBlue);
  // A canvas made on its own, with no bitmap behind it, is reported by a false result and not by
  // an exception.
  TCanvas none;
  EXPECT_FALSE(TransparentStretchBlt(&none, 0, 0, 1, 1, src->Canvas(), 0, 0, 1, 1, mask.Canvas(), 0, 0));
}
