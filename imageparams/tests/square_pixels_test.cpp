// Resampling to square pixels: which side changes, what the parameters become, when nothing is
// done, and what each of the two resampling paths makes of the pixels.
#include <gtest/gtest.h>
#include "zvioparams.h"
#include "zvsquarepixels.h"
#include "zvxBitmaps.h"

namespace zvt_square_pixels_test {

namespace {

// The shorter side changes and the longer one stays. A wide image gets height * DpiX / DpiY and
// takes DpiX for both resolutions: 50 * 300 / 150 = 100. Otherwise the width becomes W * DpiY /
// DpiX and DpiY is used: 50 * 150 / 300 = 25. Results are truncated, so 7 * 100 / 30 gives 23, and
// 1 * 1 / 1000 gives 0, which means no change at all.
TEST(SquarePixels, TheSideAndResolutionThatChangeAndWhenNothingIsDone) {
  struct TCase {
    const char* Name;
    Integer DpiX, DpiY, W, H;
    bool Changed = false;
    Integer WantW = 0, WantH = 0, WantDpiX = 0, WantDpiY = 0;
  } cases[] = {
      {.Name = "wide, taller dots", .DpiX = 300, .DpiY = 150, .W = 100, .H = 50, .Changed = true,
       .WantW = 100, .WantH = 100, .WantDpiX = 300, .WantDpiY = 300},
      {.Name = "wide, wider dots", .DpiX = 150, .DpiY = 300, .W = 100, .H = 50, .Changed = true,
       .WantW = 100, .WantH = 25, .WantDpiX = 150, .WantDpiY = 150},
      {.Name = "tall", .DpiX = 300, .DpiY = 150, .W = 50, .H = 100, .Changed = true,
       .WantW = 25, .WantH = 100, .WantDpiX = 150, .WantDpiY = 150},
      {.Name = "square image: the width changes", .DpiX = 300, .DpiY = 150, .W = 10, .H = 10, .Changed = true,
       .WantW = 5, .WantH = 10, .WantDpiX = 150, .WantDpiY = 150},
      {.Name = "height truncated", .DpiX = 100, .DpiY = 30, .W = 10, .H = 7, .Changed = true,
       .WantW = 10, .WantH = 23, .WantDpiX = 100, .WantDpiY = 100},
      {.Name = "equal resolutions", .DpiX = 72, .DpiY = 72, .W = 10, .H = 5},
      {.Name = "no horizontal resolution", .DpiX = 0, .DpiY = 72, .W = 10, .H = 5},
      {.Name = "negative vertical resolution", .DpiX = 72, .DpiY = -3, .W = 10, .H = 5},
      {.Name = "no stored size", .DpiX = 300, .DpiY = 150, .W = 0, .H = 5},
      {.Name = "new size below a pixel", .DpiX = 1000, .DpiY = 1, .W = 1, .H = 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZVBitmap bmp;
    // For the case with a stored width of 0 the bitmap is still 3 pixels wide, so the refusal
    // comes from the parameters and not from an empty bitmap.
    bmp.Allocate(c.W > 0 ? c.W : 3, c.H, zv8g);
    TIOParams params;
    params.DpiX = c.DpiX;
    params.DpiY = c.DpiY;
    params.Width = c.W;
    params.Height = c.H;
    std::unique_ptr<TZVBitmap> out = AdjustDpiAspect(&bmp, &params, false);
    // A null result is how the function says that nothing was done. The assertion ends the test on
    // a mismatch, before out is dereferenced below.
    ASSERT_EQ(out != nullptr, c.Changed);
    if (!c.Changed) {
      // When nothing is done the parameters must keep their old values too, or they would no
      // longer describe the bitmap.
      EXPECT_EQ(params.DpiX, c.DpiX);
      EXPECT_EQ(params.DpiY, c.DpiY);
      EXPECT_EQ(params.Width, c.W);
      EXPECT_EQ(params.Height, c.H);
      continue;
    }
    EXPECT_EQ(out->Width(), c.WantW);
    EXPECT_EQ(out->Height(), c.WantH);
    EXPECT_EQ(out->PixelFormat(), zv8g);
    EXPECT_EQ(params.Width, c.WantW);
    EXPECT_EQ(params.Height, c.WantH);
    EXPECT_EQ(params.DpiX, c.WantDpiX);
    EXPECT_EQ(params.DpiY, c.WantDpiY);
  }
}

// The parameters alone would call for doubling the height, so only the empty bitmap can be the
// reason for the null result.
TEST(SquarePixels, EmptyBitmapIsLeftAlone) {
  TZVBitmap bmp;
  TIOParams params;
  params.DpiX = 300;
  params.DpiY = 150;
  params.Width = 10;
  params.Height = 5;
  EXPECT_EQ(AdjustDpiAspect(&bmp, &params, true), nullptr);
  EXPECT_EQ(params.DpiY, 150);
}

// Two columns (red, blue) one row high at 100 x 50 DPI: both paths double the height.
TEST(SquarePixels, NearestKeepsTheFormatAndFilteredResamplesInColour) {
  for (bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "filtered" : "nearest");
    TZVBitmap bmp;
    bmp.Allocate(2, 1, zv24RGB);
    bmp.SetPixel24(0, 0, TRGB{0, 0, 255});  // stored blue, green, red: red
    bmp.SetPixel24(1, 0, TRGB{255, 0, 0});
    if (filtered) bmp.ConvertPixelFormat(zv32RGBA);  // the filtered path works in 24-bit colour
    TIOParams params;
    params.DpiX = 100;
    params.DpiY = 50;
    params.Width = 2;
    params.Height = 1;
    std::unique_ptr<TZVBitmap> out = AdjustDpiAspect(&bmp, &params, filtered);
    ASSERT_NE(out, nullptr);
    // The size is asserted first because the loop below reads columns 0 and 1 of rows 0 and 1.
    ASSERT_EQ(out->Width(), 2);
    ASSERT_EQ(out->Height(), 2);
    EXPECT_EQ(out->PixelFormat(), zv24RGB);
    // On the filtered path the source went in as zv32RGBA, so this shows that the caller's own
    // bitmap is converted in place.
    EXPECT_EQ(bmp.PixelFormat(), zv24RGB);
    for (Integer y = 0; y < 2; ++y) {
      TRGB left, right;
      out->GetPixel24(0, y, left);
      out->GetPixel24(1, y, right);
      // Every row keeps a reddish left and a bluish right column.
      EXPECT_GT(left.r, left.b) << y;
      EXPECT_GT(right.b, right.r) << y;
      if (!filtered) {
        // Nearest sampling copies pixels, so the pure 255 values survive. A filter may blend
        // neighbours, so for it only the order of the channels is checked.
        EXPECT_EQ(left.r, 255);
        EXPECT_EQ(right.b, 255);
      }
    }
  }
}

}  // namespace

}  // namespace zvt_square_pixels_test
