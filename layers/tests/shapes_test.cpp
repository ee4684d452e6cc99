// The shape library: outlines, regions and drawings of every shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Graphics.h"
#include "hyzvdefs.h"
#include "zvsettings.h"
#include "zvshapes.h"

namespace zvt_shapes_test {

namespace {

std::vector<TPoint> Outline(Integer Shape, Integer L, Integer T, Integer W, Integer H, Integer Angle = 0,
                            Integer Modifier = 0, double Ratio = 1, bool Keep = false) {
  TZVShapePoints p;
  p.fill(TPoint{-77777, -77777});
  Integer n = -1;
  GetShapePolygon(p, n, Shape, L, T, W, H, Angle, Keep, Modifier, Ratio);
  EXPECT_GE(n, 3);
  EXPECT_LE(n, kZVMaxShapePoints);
  EXPECT_EQ(p[size_t(n)].X, -77777) << "nothing written past the count";
  return std::vector<TPoint>(p.begin(), p.begin() + n);
}

TRect Bounds(const std::vector<TPoint>& P) {
  TRect r{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  for (const TPoint& q : P) {
    r.Left = std::min(r.Left, q.X);
    r.Top = std::min(r.Top, q.Y);
    r.Right = std::max(r.Right, q.X);
    r.Bottom = std::max(r.Bottom, q.Y);
  }
  return r;
}

Integer InkCount(TBitmap& B) {
  Integer n = 0;
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x)
      if (B.GetPixelColor(x, y) != clWhite) ++n;
  return n;
}

// Every id: outline within the reserved count and stretched over the whole box, at each quarter
// angle and a free one; a region with pixels inside the box; a drawing that puts ink inside it.
TEST(ShapeLibrary, EveryShapeBuildsOutlineRegionAndDrawing) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(80, 60);
  for (Integer s = 0; s < kZVShapeCount; ++s) {
    SCOPED_TRACE(GetShapeName(s));
    EXPECT_FALSE(GetShapeName(s).empty());
    for (Integer angle : {0, 90, 180, 270, 30}) {
      std::vector<TPoint> p = Outline(s, 10, 20, 200, 100, angle);
      const TRect b = Bounds(p);
      EXPECT_EQ(b.Top, 20);
      if (s != zvshLightningLeft && s != zvshLightningRight) {
        EXPECT_EQ(b.Left, 10);
        EXPECT_EQ(b.Right, 209);
        EXPECT_EQ(b.Bottom, 119);
      }
    }
    TRegion r = CreateShapeRegionXY(s, 5, 5, 60, 40, 0, 0);
    EXPECT_FALSE(r.IsEmpty());
    const TRect rb = r.Bounds();
    EXPECT_GE(rb.Left, 5);
    EXPECT_GE(rb.Top, 5);
    EXPECT_LE(rb.Right, 65);
    EXPECT_LE(rb.Bottom, 45);

    bmp.Canvas()->Brush()->SetColor(clWhite);
    bmp.Canvas()->Brush()->SetStyle(bsSolid);
    bmp.Canvas()->FillRect(TRect{0, 0, 80, 60});
    DrawShapeOnCanvas(bmp.Canvas(), s, 10, 10, 60, 40, 0, clBlack, 1, 0x0000FF, 0, 0);
    EXPECT_GT(InkCount(bmp), 0);
    for (Integer y = 0; y < 60; ++y)
      for (Integer x = 0; x < 80; ++x)
        if (bmp.GetPixelColor(x, y) != clWhite) {
          ASSERT_TRUE(x >= 10 && x < 71 && y >= 10 && y < 51) << x << "," << y;
        }
  }
}

// Every id with modifiers across and beyond their ranges either builds within 1000 points or is
// refused with one of the library's own messages.
TEST(ShapeLibrary, EveryShapeAndModifierBuildsOrIsRefused) {
  for (Integer s = 0; s < kZVShapeCount; ++s)
    for (Integer m : {-1000, -361, -90, -1, 1, 3, 5, 7, 24, 30, 31, 50, 60, 359, 360, 361, 100000}) {
      TZVShapePoints p;
      Integer n = -1;
      try {
        GetShapePolygon(p, n, s, 0, 0, 50, 30, 0, false, m, 1);
        EXPECT_GE(n, 3) << s << " " << m;
        EXPECT_LE(n, kZVMaxShapePoints);
      } catch (const EZVException& e) {
        const std::string what = e.what();
        const bool known = what.rfind("Too many points to generate shape array", 0) == 0 ||
                           what == "Unexpected SweepAngle";
        EXPECT_TRUE(known) << s << " " << m << ": " << what;
      }
    }
}

// The arc step of the settings changes every arc's point count; each outline still matches its
// reservation or is refused for size. A step below 1 is taken as 1.
TEST(ShapeLibrary, EveryShapeAtOtherArcSteps) {
  TZVRadudizGlobalSettings* g = GetGlobalSettings();
  const Integer old = g->ShapeAngleStep;
  for (Integer step : {0, 1, 2, 7, 90, 400}) {
    g->ShapeAngleStep = step;
    for (Integer s = 0; s < kZVShapeCount; ++s) {
      TZVShapePoints p;
      Integer n = -1;
      try {
        GetShapePolygon(p, n, s, 0, 0, 64, 48, 0, false, 0, 1);
        EXPECT_GE(n, 2) << s << " at step " << step;  // a 400-degree step leaves an ellipse two points
      } catch (const EZVException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Too many points to generate shape array", 0), 0u)
            << s << " at step " << step << ": " << e.what();
      }
    }
  }
  g->ShapeAngleStep = old;
}

TEST(ShapeLibrary, NamesRatiosAndUnknownIds) {
  EXPECT_EQ(GetShapeName(0), "Ellipse");
  EXPECT_EQ(GetShapeName(99), "Shopping Tag Down");
  EXPECT_EQ(GetShapeName(100), "");
  EXPECT_DOUBLE_EQ(GetShapeAspectRatio(zvshMarker), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(GetShapeAspectRatio(zvshCrown), 5.0 / 3.0);
  EXPECT_EQ(GetShapeAspectRatio(100), 0);
  TZVShapePoints p;
  Integer n = 0;
  try {
    GetShapePolygon(p, n, 100, 0, 0, 10, 10, 0, false, 0, 1);
    FAIL();
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Unexpected Shape");
  }
}

TEST(ShapeLibrary, RectangleIsPlacedThenStretched) {
  std::vector<TPoint> p = Outline(zvshRectangle, 0, 0, 102, 52);
  std::vector<TPoint> want = {{0, 0}, {101, 0}, {101, 51}, {0, 51}, {0, 0}};
  EXPECT_EQ(p, want);
}

TEST(ShapeLibrary, ArrowsPointWhereTheirNamesSay) {
  auto tipOf = [](Integer s) {
    std::vector<TPoint> p = Outline(s, 0, 0, 102, 102);
    return p[3];  // the table's tip point
  };
  EXPECT_EQ(tipOf(zvshArrowUp), (TPoint{50, 0}));
  EXPECT_EQ(tipOf(zvshArrowDown), (TPoint{50, 101}));
  EXPECT_EQ(tipOf(zvshArrowLeft), (TPoint{0, 50}));
  EXPECT_EQ(tipOf(zvshArrowRight), (TPoint{101, 50}));
}

TEST(ShapeLibrary, QuarterTurnIsMirrorAndSwap) {
  // Angle 90 swaps and mirrors y: the Arrow Up table then looks like Arrow Right.
  EXPECT_EQ(Outline(zvshArrowUp, 0, 0, 101, 61, 90), Outline(zvshArrowRight, 0, 0, 101, 61, 0));
  // Free angles turn the same way as the quarter turns: at 60 degrees the up arrow's tip has
  // moved into the right half, at 300 into the left half.
  EXPECT_GT(Outline(zvshArrowUp, 0, 0, 102, 102, 60)[3].X, 60);
  EXPECT_LT(Outline(zvshArrowUp, 0, 0, 102, 102, 300)[3].X, 40);
  // A free angle refits the turned outline into the full box; KeepAspect leaves room on one side.
  const TRect freeFit = Bounds(Outline(zvshTriangle, 0, 0, 201, 101, 45));
  EXPECT_EQ(freeFit, (TRect{0, 0, 200, 100}));
  const TRect kept = Bounds(Outline(zvshTriangle, 0, 0, 201, 101, 45, 0, 1, true));
  EXPECT_TRUE(kept.Right - kept.Left < 200 || kept.Bottom - kept.Top < 100);
}

TEST(ShapeLibrary, LightningIsDrawnInACentredSquare) {
  const TRect b = Bounds(Outline(zvshLightningLeft, 0, 0, 200, 100));
  EXPECT_EQ(b, (TRect{50, 0, 149, 99}));
}

TEST(ShapeLibrary, EllipseSegmentModifiers) {
  const Integer step = GetGlobalSettings()->ShapeAngleStep;
  // 0 is a 45 degree pie: top, the arc points, centre.
  EXPECT_EQ(Integer(Outline(zvshEllipseSegment, 0, 0, 101, 101, 0, 0).size()), 45 / step + 2);
  // 360 is the full ellipse without centre point.
  EXPECT_EQ(Integer(Outline(zvshEllipseSegment, 0, 0, 101, 101, 0, 360).size()), 360 / step + 1);
  // -90 turns the other way with a single arc point: top, left, centre.
  std::vector<TPoint> tri = Outline(zvshEllipseSegment, 0, 0, 101, 101, 0, -90);
  ASSERT_EQ(tri.size(), 3u);
  EXPECT_EQ(tri[0], (TPoint{100, 0}));
  EXPECT_EQ(tri[1].X, 0);
  EXPECT_NEAR(tri[1].Y, 100, 2);
  EXPECT_EQ(tri[2], (TPoint{100, 100}));
  TZVShapePoints p;
  Integer n = 0;
  EXPECT_THROW(GetShapePolygon(p, n, zvshEllipseSegment, 0, 0, 10, 10, 0, false, -400, 1), EZVException);
}

TEST(ShapeLibrary, ModifierCountsOfTheCustomShapes) {
  EXPECT_EQ(Outline(zvshCustomShape, 0, 0, 100, 100, 0, 3).size(), 10u);
  EXPECT_EQ(Outline(zvshCustomShape, 0, 0, 100, 100, 0, 60).size(), 50u);
  EXPECT_EQ(Outline(zvshCustomStar, 0, 0, 100, 100, 0, 7).size(), 14u);
  EXPECT_EQ(Outline(zvshCustomExplosion, 0, 0, 100, 100, 0, 0).size(), 25u);
  // Cog teeth go up to a divisor of 360: 7 -> 8, out of range -> 12. A tooth period is its
  // straight top (one point), two flanks and the gap arc of Round(g) div 4 points.
  ASSERT_EQ(GetGlobalSettings()->ShapeAngleStep, 4);
  EXPECT_EQ(Outline(zvshCustomCog, 0, 0, 100, 100, 0, 7).size(), 8u * (5 + 1 + 2));     // g = 22.5
  EXPECT_EQ(Outline(zvshCustomCog, 0, 0, 100, 100, 0, 31).size(), 12u * (3 + 1 + 2));   // g = 15
  EXPECT_EQ(Outline(zvshCustomCog, 0, 0, 100, 100, 0, 1).size(), 12u * (3 + 1 + 2));
}

TEST(ShapeLibrary, RoundedRadialShapesWithManyDivisionsAreRefused) {
  TZVShapePoints p;
  Integer n = 0;
  for (Integer s : {zvshCustomFlower, zvshCustomRadiance, zvshCustomRadiance2}) {
    try {
      GetShapePolygon(p, n, s, 0, 0, 100, 100, 0, false, 24, 1);
      FAIL() << s;
    } catch (const EZVException& e) {
      EXPECT_STREQ(e.what(), "Too many points to generate shape array (1153)");
    }
  }
}

TEST(ShapeLibrary, NamePlateBarsFollowTheShorterSide) {
  // The inner bars sit 0.24 of the height in from the edges, whatever the width.
  std::vector<TPoint> wide = Outline(zvshNamePlate, 0, 0, 402, 102);
  EXPECT_EQ(wide[1].X, 24);    // -0.24 across: 0.24 x 101/401 of the width
  EXPECT_EQ(wide[3].X, 377);   // -0.76: measured from the right edge
  std::vector<TPoint> square = Outline(zvshNamePlate, 0, 0, 102, 102);
  EXPECT_EQ(square[1].X, 24);
  EXPECT_EQ(square[3].X, 77);
}

TEST(ShapeLibrary, AspectRatioOfExactlyOneMeansTheBox) {
  // A round rectangle's corner radius follows the ratio's scales.
  std::vector<TPoint> box = Outline(zvshRoundRectangle, 0, 0, 402, 102, 0, 0, 1.0);
  std::vector<TPoint> given = Outline(zvshRoundRectangle, 0, 0, 402, 102, 0, 0, 402.0 / 102);
  std::vector<TPoint> nearly = Outline(zvshRoundRectangle, 0, 0, 402, 102, 0, 0, 0.999);
  EXPECT_EQ(box, given);
  // 0.999 keeps the full width as the unit of the corners: they reach four times as far in.
  EXPECT_GT(nearly[0].X, 3 * box[0].X);
}

TEST(ShapeLibrary, FitRectToShapeAspectModes) {
  Integer x = 0, y = 0, w = 200, h = 100;
  FitRectToShapeAspect(x, y, w, h, zvshTriangle, 2, 0);
  EXPECT_EQ((TRect{x, y, w, h}), (TRect{50, 0, 100, 100}));
  x = 0, y = 0, w = 200, h = 100;
  FitRectToShapeAspect(x, y, w, h, zvshRectangle, 2, 0);  // any ratio: unchanged
  EXPECT_EQ((TRect{x, y, w, h}), (TRect{0, 0, 200, 100}));
  FitRectToShapeAspect(x, y, w, h, zvshRectangle, 1, 0);  // mode 1 takes ratio 1
  EXPECT_EQ((TRect{x, y, w, h}), (TRect{50, 0, 100, 100}));
}

TEST(ShapeLibrary, RegionsOfBoxShapesAndRotations) {
  EXPECT_EQ(CreateShapeRegionXY(zvshRectangle, 0, 0, 10, 10, 0, 90), TRegion::CreateRect(0, 0, 10, 10));
  EXPECT_EQ(CreateShapeRegionXY(zvshEllipse, 0, 0, 30, 20, 0, 45), TRegion::CreateEllipse(0, 0, 30, 20));
  TRegion turned = CreateShapeRegionXY(zvshRectangle, 0, 0, 40, 40, 0, 45);
  EXPECT_TRUE(turned.Contains(20, 20));
  EXPECT_FALSE(turned.Contains(1, 1));  // a diamond: the corners are cut away
}

TEST(ShapeLibrary, TilingCoversTheArea) {
  TBitmap tile;
  tile.SetPixelFormat(pf24bit);
  tile.SetSize(3, 2);
  tile.Canvas()->Brush()->SetColor(clRed);
  tile.Canvas()->FillRect(TRect{0, 0, 3, 2});
  TBitmap dest;
  dest.SetPixelFormat(pf24bit);
  dest.SetSize(8, 5);
  TileWallpaperOnCanvas(dest.Canvas(), 8, 5, &tile);
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 8; ++x) EXPECT_EQ(dest.GetPixelColor(x, y), clRed);
  TBitmap empty;
  TileGraphicOnCanvas(dest.Canvas(), 8, 5, &empty);  // nothing happens
  TileGraphicOnCanvas(dest.Canvas(), 8, 5, nullptr);
}

}  // namespace

}  // namespace zvt_shapes_test
