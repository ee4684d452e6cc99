// A region built from many rectangles in one pass equals their union one by one.
#include <gtest/gtest.h>

#include <vector>

#include "Canvas.h"

TEST(RegionRects, EqualsTheUnionOfTheRectanglesAndDropsInvertedOnes) {
  const std::vector<TRect> rects = {{0, 0, 4, 2}, {2, 1, 7, 3},  {10, 0, 12, 5}, {-3, 4, 1, 6},
                                    {5, 5, 5, 9}, {8, 9, 6, 10}, {3, 7, 4, 4},   {11, 2, 15, 3}};
  TRegion expected;
  for (const TRect& r : rects) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;  // inverted or empty: nothing
    TRegion u;
    u.Combine(expected, TRegion::CreateRect(r.Left, r.Top, r.Right, r.Bottom), RGN_OR);
    expected = u;
  }
  const TRegion built = TRegion::CreateRects(rects.data(), Integer(rects.size()));
  EXPECT_TRUE(built == expected);
  EXPECT_FALSE(built.Contains(5, 6));
  EXPECT_FALSE(built.Contains(7, 9));
  EXPECT_TRUE(built.Contains(-3, 5));
  EXPECT_TRUE(TRegion::CreateRects(rects.data() + 4, 3).IsEmpty());
  EXPECT_TRUE(TRegion::CreateRects(nullptr, 0).IsEmpty());
}
