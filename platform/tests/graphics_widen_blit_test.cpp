// Unscaled copies from a 24-bit bitmap onto a 32-bit one (a back buffer onto a window surface).
#include <gtest/gtest.h>
#include "Canvas.h"
#include "Graphics.h"

TEST(GraphicsWidenBlit, CopiesColoursKeepsTheFourthByteAndHonoursTheClip) {
  TBitmap src(7, 5, pf24bit);
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 7; ++x) src.SetPixelColor(x, y, TColor((x * 30) | ((y * 40) << 8) | (0x55 << 16)));
  TBitmap dst(10, 8, pf32bit);
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 10; ++x) dst.SetPixelValue(x, y, 0xAB010203u);
  dst.Canvas()->IntersectClipRect(0, 0, 9, 8);
  // Source (1, 1) .. (6, 4) to (3, 2): the last column lands at x = 9, outside the clip.
  dst.Canvas()->BitBlt(3, 2, 7, 4, src.Canvas(), 1, 1, SRCCOPY);
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 10; ++x) {
      const Cardinal v = dst.GetPixelValue(x, y);
      const Integer sx = x - 3 + 1, sy = y - 2 + 1;
      const bool copied = x >= 3 && x < 9 && y >= 2 && y < 6 && sx < 7 && sy < 5;
      if (copied) {
        EXPECT_EQ(dst.GetPixelColor(x, y) & 0xFFFFFF, src.GetPixelColor(sx, sy) & 0xFFFFFF) << x << "," << y;
        EXPECT_EQ(v >> 24, 0xABu) << x << "," << y;
      } else {
        EXPECT_EQ(v, 0xAB010203u) << x << "," << y;
      }
    }
}
