#include <gtest/gtest.h>
#include "hyzvdefs.h"

TEST(SharedDefs, DPointToPointRoundsHalfToEven) {
  struct { double x, y; Integer px, py; } cases[] = {
      {2.5, 3.5, 2, 4}, {-1.5, 0.49, -2, 0}, {-2.5, 0.5, -2, 0}, {1.5000001, -0.5000001, 2, -1}};
  for (const auto& c : cases) {
    TPoint p = DPointToPoint(MakeDPoint(c.x, c.y));
    EXPECT_EQ(p.X, c.px) << c.x;
    EXPECT_EQ(p.Y, c.py) << c.y;
  }
  TZVDPoint d = MakeDPoint(1.25, -7);
  EXPECT_EQ(d.X, 1.25);
  EXPECT_EQ(d.Y, -7);
}

TEST(SharedDefs, EnumerationValuesAndSizes) {
  static_assert(sizeof(TResampleFilter) == 1 && sizeof(TZVBackgroundStyle) == 1 && sizeof(TZVUnits) == 1);
  EXPECT_EQ(rfFastLinear, 9);
  EXPECT_EQ(rfWICFant, 17);
  EXPECT_EQ(zvbsBlurredImage, 14);
  EXPECT_EQ(zvuMiles, 10);
  EXPECT_EQ(zvsfLayerFormatsPriority, 5);
  EXPECT_EQ(zvmfnENDOFSTREAM, 2);
  EXPECT_EQ(std::tuple_size_v<TZVMeasureUnits>, 11u);
}

TEST(SharedDefs, SoftShadowDefaultsAndAssign) {
  TZVVSoftShadow s;
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.Radius, 3.0);
  EXPECT_EQ(s.OffsetX, 3);
  EXPECT_EQ(s.OffsetY, 3);
  EXPECT_EQ(s.Intensity, 100);
  EXPECT_EQ(s.ShadowColor, MakeRGB(0, 0, 0));

  TZVVSoftShadow red;
  red.Enabled = true;
  red.Radius = 7.25;
  red.OffsetX = -4;
  red.OffsetY = 11;
  red.Intensity = 35;
  red.ShadowColor = MakeRGB(255, 0, 0);
  s.Assign(red);
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Radius, 7.25);
  EXPECT_EQ(s.OffsetX, -4);
  EXPECT_EQ(s.OffsetY, 11);
  EXPECT_EQ(s.Intensity, 35);
  EXPECT_EQ(s.ShadowColor, MakeRGB(255, 0, 0));
}

TEST(SharedDefs, LibraryExceptionIsAPlatformException) {
  try {
    throw EZVException("bad value");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "bad value");
  }
}
