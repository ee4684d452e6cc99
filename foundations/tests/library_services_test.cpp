/*
 * Fills a small 24-bit bitmap with a black-to-white gradient in both directions, then checks the
 * refusal of a null canvas and the gesture query's negative answer.
 */
#include <gtest/gtest.h>
#include "Canvas.h"
#include "Graphics.h"
#include "zvlibrary.h"

namespace zvt_library_services_test {

namespace {

TEST(LibraryServices, GradientFillRunsFromTheFirstColourToTheSecond) {
  for (bool vertical : {false, true}) {
    TBitmap b(8, 8, pf24bit);
    ASSERT_TRUE(GradientFillRect(TRect{0, 0, 8, 8}, b.Canvas(), TColor(0x000000), TColor(0xFFFFFF), vertical));
    const TColor start = b.GetPixelColor(0, 0);
    const TColor end = vertical ? b.GetPixelColor(0, 7) : b.GetPixelColor(7, 0);
    const TColor across = vertical ? b.GetPixelColor(7, 0) : b.GetPixelColor(0, 7);
    // Eight pixels make one step 32 to 36 levels, so these bounds accept an end pixel one step
    // off.
    EXPECT_LT(start & 0xFF, 40) << vertical;
    EXPECT_GT(end & 0xFF, 215) << vertical;
    EXPECT_EQ(across, start) << vertical;  // constant along the other direction
  }
  EXPECT_FALSE(GradientFillRect(TRect{0, 0, 8, 8}, nullptr, 0, 0, false));
  EXPECT_FALSE(GestureFunctionsAvailable());
}

}  // namespace

}  // namespace zvt_library_services_test
