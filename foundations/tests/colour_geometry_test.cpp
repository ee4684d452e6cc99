/*
 * Compares unit conversion, plane geometry and bilinear interpolation functions with fixed
 * expected results, and the quick bilinear weights with the exact ones. Several tests loop over a
 * table of cases and print the input of a failing row, so a new case is one more row. Coordinates
 * are those of a screen with y growing downwards, so rotations and line directions with a positive
 * angle turn from the right towards smaller y. The tests share nothing but a constant and can run
 * in any order. Within a test the order can matter, because some calls work on points or output
 * variables left by earlier ones.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "zvbilinear.h"
#include "zvgeometry.h"

namespace zvt_colour_geometry_test {

namespace {
constexpr double kPiD = 3.14159265358979323846;
}

TEST(Units, ConversionsAndErrors) {
  EXPECT_NEAR(ConvertUnits(zvuInches, zvuCentimeters, 1, 0), 2.54, 1e-12);
  // With both units in play the last argument is the DPI: 300 pixels at 300 DPI make 1 inch.
  EXPECT_NEAR(ConvertUnits(zvuPixels, zvuInches, 300, 300), 1, 1e-12);
  EXPECT_NEAR(ConvertUnits(zvuFeet, zvuYards, 3, 0), 1, 1e-12);
  EXPECT_NEAR(ConvertUnits(zvuMiles, zvuKM, 1, 0), 1.609344, 1e-9);
  // Equal units return the value as it is, so a DPI of 0 does no harm here, while the pixel
  // conversion below throws for it.
  EXPECT_EQ(ConvertUnits(zvuPixels, zvuPixels, 7, 0), 7);
  // The try block is written out because the message text is checked as well as the throw. FAIL
  // ends the test at once if the call returns normally.
  try {
    ConvertUnits(zvuPixels, zvuMillimeters, 10, 0);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot convert pixels. DPI not set");
  }
  try {
    UnitsPerInch(static_cast<TZVUnits>(11), 0);
    FAIL() << "no exception";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Invalid TZVUnit");
  }
  double x, y;
  // One inch is 25.4 mm, so 254 DPI gives 25.4 / 254 = 0.1 mm across and 127 DPI gives 0.2 mm
  // down.
  GetPixelSizeInUnit(zvuMillimeters, x, y, 254, 127);
  EXPECT_NEAR(x, 0.1, 1e-12);
  EXPECT_NEAR(y, 0.2, 1e-12);
  // A zero DPI on one axis sets both sizes to 1, even though the other axis has a usable 254.
  GetPixelSizeInUnit(zvuMillimeters, x, y, 254, 0);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 1.0);
}

TEST(Units, GpsDegrees) {
  // 10 degrees, 30 minutes and 36 seconds are 10 + 30/60 + 36/3600 = 10.51. Of the three
  // references here only the exact "W" turns the sign: lower case "w" and the longer "SW" leave
  // the value positive.
  EXPECT_NEAR(static_cast<double>(DMSToDegrees("W", 10, 30, 36)), -10.51, 1e-12);
  EXPECT_NEAR(static_cast<double>(DMSToDegrees("w", 10, 30, 36)), 10.51, 1e-12);
  EXPECT_NEAR(static_cast<double>(DMSToDegrees("SW", 1, 0, 0)), 1, 1e-12);
  double d, m, s;
  std::string ref;
  // The first letter of the pair stands for negative values and the second for the others. The
  // parts are taken from the absolute value: 0.5125 x 60 = 30.75 gives 30 minutes, and 0.75 x 60
  // gives 45 seconds. The seconds collect the rounding of the earlier steps, so they get a
  // tolerance.
  DegreesToDMS("SN", -33.5125, d, m, s, ref);
  EXPECT_EQ(ref, "S");
  EXPECT_EQ(d, 33);
  EXPECT_EQ(m, 30);
  EXPECT_NEAR(s, 45, 1e-6);
  DegreesToDMS("WE", 2.25, d, m, s, ref);
  EXPECT_EQ(ref, "E");
  DegreesToDMS("", 2.25, d, m, s, ref);
  EXPECT_EQ(ref, "");
}

TEST(PlaneGeometry, AnglesOfLinesAndVertices) {
  struct { double x2, y2, expected; } lines[] = {
      {1, -1, kPiD / 4}, {0, 1, 3 * kPiD / 2}, {-2, 1, 3.6052402625905993}, {1, 0, 0},
      {0, -1, kPiD / 2}, {-1, 0, kPiD},      {0, 0, 0},                     {1, 1, 7 * kPiD / 4}};
  // Results run from 0 up to a full turn. The end -2, 1 lies left and below, so its angle is pi +
  // atan(1/2) = 3.6052, and a line of no length gives 0.
  for (auto c : lines) EXPECT_NEAR(LineAngleRadians(0, 0, c.x2, c.y2), c.expected, 1e-12) << c.x2 << "," << c.y2;

  // The middle pair is the vertex. The angle is directed, so the order of the outer points counts:
  // one order gives a quarter turn, the opposite one three quarters.
  EXPECT_NEAR(static_cast<double>(AngleAtVertex(0, 10, 0, 0, 10, 0)), kPiD / 2, 1e-12);
  EXPECT_NEAR(static_cast<double>(AngleAtVertex(10, 0, 0, 0, 0, 10)), 3 * kPiD / 2, 1e-12);
  // Collinear with the vertex in the middle: a straight angle.
  EXPECT_NEAR(static_cast<double>(AngleAtVertex(0, 0, 5, 0, 10, 0)), kPiD, 1e-12);

  EXPECT_EQ(ArcCosSafe(1), 0);
  EXPECT_NEAR(static_cast<double>(ArcCosSafe(-1)), kPiD, 1e-15);
  EXPECT_NEAR(static_cast<double>(ArcCosSafe(0)), kPiD / 2, 1e-15);
  EXPECT_EQ(ArcCosSafe(1.5), 0);
  EXPECT_EQ(ArcCosSafe(NAN), 0);
  // The second vector starts where the first ends, so this measures the change of direction along
  // a path: 0 straight on, pi when turning back. A first or second vector of no length would have
  // no direction; the case below with equal first points expects 0.
  EXPECT_EQ(AngleBetweenVectors(0, 0, 1, 0, 2, 0), 0);
  EXPECT_NEAR(static_cast<double>(AngleBetweenVectors(0, 0, 1, 0, 1, 5)), kPiD / 2, 1e-15);
  EXPECT_NEAR(static_cast<double>(AngleBetweenVectors(0, 0, 1, 0, 0, 0)), kPiD, 1e-15);  // turning back
  EXPECT_EQ(AngleBetweenVectors(0, 0, 0, 0, 1, 1), 0);
  // Slanted lines: the computed cosine lands a rounding error beyond -1 and still means pi.
  struct { Integer x1, y1, x2, y2; } slanted[] = {{1, 1, 4, 4}, {1, 2, 4, 8}, {1, 4, 3, 12}, {1, 5, 3, 15}};
  // The second point lies on the ray from the origin through the first, so the three calls expect
  // a straight angle, a full reversal and no turn. Near a cosine of -1 an error e moves the angle
  // by about the square root of 2e, which is why 1e-9 is allowed here and 1e-15 above.
  for (auto c : slanted) {
    EXPECT_NEAR(static_cast<double>(AngleAtVertex(0, 0, c.x1, c.y1, c.x2, c.y2)), kPiD, 1e-9) << c.x1 << "," << c.y1;
    EXPECT_NEAR(static_cast<double>(AngleBetweenVectors(0, 0, c.x1, c.y1, 0, 0)), kPiD, 1e-9) << c.x1 << "," << c.y1;
    EXPECT_NEAR(static_cast<double>(AngleBetweenVectors(0, 0, c.x1, c.y1, c.x2, c.y2)), 0, 1e-9) << c.x1 << "," << c.y1;
  }
  EXPECT_EQ(ArcCosSafe(-1.001L), 0);  // far outside the domain is still no angle

  // All three cases are collinear, so the result tells the order of the points: 1 when the third
  // lies beyond the second, 0 when it lies between the first two, and -1 when it lies behind the
  // first.
  EXPECT_EQ(PointsTurnDirection(0, 0, 5, 0, 10, 0), 1);
  EXPECT_EQ(PointsTurnDirection(0, 0, 10, 0, 5, 0), 0);
  EXPECT_EQ(PointsTurnDirection(0, 0, 5, 0, -5, 0), -1);

  struct { double in, out; } wraps[] = {{370, 10}, {-10, -10}, {-360, -360}, {720, 0}, {359.5, 359.5}};
  // Negative angles come back unchanged, even -360. NormalizeAngle360, tested further down,
  // differs in this and turns -30 into 330.
  for (auto w : wraps) EXPECT_DOUBLE_EQ(WrapAngle360(w.in), w.out) << w.in;
  EXPECT_NEAR(DegreesToRadians(180), kPiD, 1e-15);
  EXPECT_NEAR(RadiansToDegrees(kPiD / 2), 90, 1e-12);
}

TEST(PlaneGeometry, DistancesForHitTesting) {
  EXPECT_EQ(DistancePointToSegment(0, 0, 10, -5, 10, 5), 10);
  // The nearest end is 100000 away, yet the expected result is 1000000, the same value that
  // DistancePointToPolyline returns below when there is nothing to measure.
  EXPECT_EQ(DistancePointToSegment(0, 0, 100000, 0, 100001, 0), 1000000);
  EXPECT_EQ(DistancePointToSegment(0, 0, 3, 4, 10, 4), 5);
  // The foot of the perpendicular falls outside the segment, so the distance goes to the nearer
  // end: 13 - 10 = 3.
  EXPECT_EQ(DistancePointToSegment(13, 4, 3, 4, 10, 4), 3);
  EXPECT_EQ(DistancePointToSegment(1, 1, 4, 5, 4, 5), 5);
  EXPECT_EQ(DistancePointToLine(0, 0, 3, 4, 3, 4), 5);  // degenerate line
  EXPECT_NEAR(static_cast<double>(DistancePointToLine(0, 0, 10, -5, 10, 5)), 10, 1e-15);
  EXPECT_NEAR(static_cast<double>(PointDistanceF(0, 0, 3, 4)), 5, 1e-15);

  const TZVArrayOfTPoint none;
  // After the count come the origin of the points, the position it maps to, the two scales, the
  // pen width and whether the outline is closed. Without points the result is 1000000.
  EXPECT_EQ(DistancePointToPolyline(0, 0, none, 0, 0, 0, 0, 0, 1, 1, 1, false), 1000000);
  const TZVArrayOfTPoint one{{3, 4}};
  // A single point counts only when the outline is closed; the same call with an open one finds no
  // segment and gives 1000000.
  EXPECT_EQ(DistancePointToPolyline(0, 0, one, 1, 0, 0, 0, 0, 1, 1, 1, true), 5);
  EXPECT_EQ(DistancePointToPolyline(0, 0, one, 1, 0, 0, 0, 0, 1, 1, 1, false), 1000000);
  // The mapping is (x - 1) x 2 + 10, so x values 1 and 6 become 10 and 20.
  const TZVArrayOfTPoint line{{1, 1}, {6, 1}};
  // Mapped to (10, 0)-(20, 0).
  EXPECT_EQ(DistancePointToPolyline(15, 3, line, 2, 1, 1, 10, 0, 2, 1, 1, false), 3);
  // A count beyond the array is limited to it.
  EXPECT_EQ(DistancePointToPolyline(15, 3, line, 50, 1, 1, 10, 0, 2, 1, 1, false), 3);
  const TZVArrayOfTPoint flat{{0, 0}, {10, 0}};
  // The line is 3 away and half of the pen width 6 is taken off, leaving 0.
  EXPECT_EQ(DistancePointToPolyline(5, 3, flat, 2, 0, 0, 0, 0, 1, 1, 6, false), 0);  // wide pen
  const TZVArrayOfTPoint tri{{0, 0}, {10, 0}, {10, 10}};
  // Only the closing edge from 10, 10 back to 0, 0 is this near, |4 - 6| / sqrt(2) away. The two
  // drawn edges are each 6 away, so an ignored closed flag would show.
  EXPECT_NEAR(static_cast<double>(DistancePointToPolyline(4, 6, tri, 3, 0, 0, 0, 0, 1, 1, 1, true)),
              std::sqrt(2.0), 1e-12);
}

TEST(PlaneGeometry, FittingSizes) {
  struct { Integer w, h, bw, bh, clip, sw, sh, vw, vh; } cases[] = {
      {200, 100, 100, 100, 0, 100, 50, 100, 50},  {200, 100, 100, 100, 100, 200, 100, 100, 100},
      {400, 100, 100, 100, 50, 200, 50, 100, 50}, {100, 200, 100, 100, 0, 50, 100, 50, 100},
      {200, 100, 100, 100, 150, 200, 100, 100, 100}, {0, 100, 100, 100, 0, 0, 0, 0, 0}};
  for (auto c : cases) {
    // The outputs start at -1 so that the row with zero width proves they are set to 0 and not
    // just left alone.
    Integer vw = -1, vh = -1, sw = -1, sh = -1;
    // The clip percentage lets the scaled size grow past the box. At 0 a 200 x 100 picture becomes
    // 100 x 50. At 50 a 400 x 100 one becomes 200 x 50 with half its width visible. Growth stops
    // once the box is filled, so 150 gives the same as 100.
    FitSizeWithClipping(c.w, c.h, c.bw, c.bh, vw, vh, c.clip, sw, sh);
    EXPECT_EQ(sw, c.sw) << c.w << "x" << c.h << " " << c.clip;
    EXPECT_EQ(sh, c.sh) << c.w << "x" << c.h << " " << c.clip;
    EXPECT_EQ(vw, c.vw) << c.w << "x" << c.h << " " << c.clip;
    EXPECT_EQ(vh, c.vh) << c.w << "x" << c.h << " " << c.clip;
  }
  Integer w = 0, h = 0;
  // The exact height would be 10 / 1000 = 0.01; it is raised to 1 so that a thin picture does not
  // vanish.
  ScaleSizeToFit(1000, 1, 10, 10, w, h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 1);
  ScaleSizeToFit(5, 10, 100, 100, w, h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(EllipseChordWidth(10, 9, 4), 10);
  // Row 0 is 4 away from the middle row 4, and 10 x sqrt(1 - (4/5)^2) = 6. This fits a half height
  // of 5, not 4.5.
  EXPECT_EQ(EllipseChordWidth(10, 9, 0), 6);
  EXPECT_EQ(EllipseChordWidth(10, 9, 20), 0);  // outside the ellipse
  TRect r{5, 5, 6, 6};
  // Right and bottom take the coordinate of the point itself, without adding 1.
  IncludePointInRect(r, 2, 9);
  EXPECT_EQ(r, (TRect{2, 5, 6, 9}));
}

TEST(Geometry, RectangleAndPointTests) {
  // Here a shared edge is no intersection, while RectsIntersectUnordered counts it as one and also
  // accepts corners in swapped order.
  EXPECT_FALSE(RectsIntersect(TRect{0, 0, 10, 10}, TRect{10, 0, 20, 10}));
  EXPECT_TRUE(RectsIntersect(TRect{0, 0, 10, 10}, TRect{9, 9, 20, 20}));
  EXPECT_TRUE(RectsIntersectUnordered(10, 10, 0, 0, 10, 0, 20, 10));
  EXPECT_FALSE(RectsIntersectUnordered(0, 0, 9, 9, 10, 0, 20, 10));
  // The result is 2 for a rectangle wholly inside, 1 for a partial overlap and 0 for none.
  EXPECT_EQ(ClassifyRectInRect(0, 0, 100, 100, 10, 10, 20, 20), 2);
  EXPECT_EQ(ClassifyRectInRect(0, 0, 100, 100, 90, 10, 120, 20), 1);
  EXPECT_EQ(ClassifyRectInRect(0, 0, 100, 100, 200, 200, 300, 300), 0);
  EXPECT_TRUE(PointInRectAnyOrder(5, 5, 10, 10, 0, 0));
  // The right and bottom edges belong to the rectangle in this test.
  EXPECT_TRUE(IsPointInRect(10, 10, TRect{0, 0, 10, 10}));
  EXPECT_FALSE(PointInRectCoords(11, 5, 0, 0, 10, 10));
  EXPECT_TRUE(IsZeroRect(TRect{}));
  // The result reuses the right and bottom fields for width and height: 12 - 2 = 10 and 8 - 3 = 5.
  EXPECT_EQ(RectToXYWH(MakeRectLTRB(2, 3, 12, 8)), (TRect{2, 3, 10, 5}));
  TPoint a{1, 2}, b{3, 4};
  SwapPoint(a, b);
  EXPECT_TRUE(SamePoint(a, TPoint{3, 4}));
  Integer l = 0, t = 0, rr = 10, bb = 4;
  // The area is 21 wide and the rectangle 10, so the margin of 5.5 is cut to 5 and the left edge
  // lands on 105. The size is kept.
  CenterRectBetween(100, 100, 121, 110, l, t, rr, bb);
  EXPECT_EQ((TRect{l, t, rr, bb}), (TRect{105, 103, 115, 107}));

  struct { Integer x, y, ex, ey; } drags[] = {
      {100, 60, 100, 0}, {100, 80, 100, 100}, {5, 100, 0, 100}, {-100, -80, -80, -80},
      {-100, 80, -100, 100}, {80, -100, 100, -100}};
  // The drag 100, 60, at about 31 degrees, still snaps to the horizontal, and 100, 80, at about 39
  // degrees, to the diagonal. The diagonal cases take the longer side, 100, except the one with
  // both sides negative, which takes 80.
  for (auto d : drags) {
    Integer x = d.x, y = d.y;
    ConstrainTo45Degrees(0, 0, x, y);
    EXPECT_EQ(x, d.ex) << d.x << "," << d.y;
    EXPECT_EQ(y, d.ey) << d.x << "," << d.y;
  }
}

TEST(Geometry, FitRectInBox) {
  struct {
    Integer w, h;
    bool enlarge, shrink, fill;
    double fillPercent;
    TRect expected;
  } cases[] = {
      {400, 200, false, true, false, 0, {0, 25, 100, 75}},
      {400, 200, false, true, true, 0, {-50, 0, 150, 100}},
      {50, 50, false, true, false, 0, {25, 25, 75, 75}},
      {50, 50, true, true, false, 0, {0, 0, 100, 100}},
      {400, 200, false, true, false, 100, {-50, 0, 150, 100}},
      {400, 200, false, true, false, 250, {-50, 0, 150, 100}},  // beyond 100 %: as 100 %
      {400, 200, false, true, false, 50, {-50, 0, 150, 100}},
      {400, 200, false, false, false, 0, {-150, -50, 250, 150}},
  };
  for (auto c : cases) {
    TRect r;
    // Fitting 400 x 200 into 100 x 100 gives 100 x 50, centred with 25 above. Filling gives 200 x
    // 100, so left is (100 - 200) / 2 = -50. A fill percentage of 50 already reaches that size and
    // larger ones go no further. With shrinking off the picture keeps its size and hangs over on
    // all sides.
    CalcFitRect(c.w, c.h, 100, 100, 0, 0, c.enlarge, c.shrink, true, true, c.fillPercent, c.fill, r);
    EXPECT_EQ(r, c.expected) << c.w << "x" << c.h << " fill " << c.fill << " " << c.fillPercent;
  }
  TRect r;
  // An empty picture keeps the position, but right and bottom are 0 and not 7 and 8.
  CalcFitRect(0, 10, 100, 100, 7, 8, true, true, true, true, 0, false, r);
  EXPECT_EQ(r, (TRect{7, 8, 0, 0}));
  // With centring off the 100 x 50 result stays at the top left corner of the box.
  CalcFitRectInRect(400, 200, TRect{10, 10, 110, 110}, false, true, false, false, 0, false, r);
  EXPECT_EQ(r, (TRect{10, 10, 110, 60}));
  TSize s;
  CalcFitSize(400, 200, 100, 100, false, false, s);
  EXPECT_EQ(s, (TSize{100, 50}));
  Integer left = 0, top = 0, width = 100, height = 100;
  // The variables carry the box in and the fitted rectangle out. They are left, top, width and
  // height, so the TRect below holds a size in its last two fields.
  FitRectInPlace(400, 200, left, top, width, height, false, true, true, true, 0, false);
  EXPECT_EQ((TRect{left, top, width, height}), (TRect{0, 25, 100, 50}));
}

TEST(Geometry, PerspectiveAndAngles) {
  // The last pair is the centre the corners are seen from. The second call is the same rectangle
  // with everything moved by 200, so the ratio has to stay 2.
  EXPECT_NEAR(PerspectiveAspectRatio(-100, -50, 100, -50, 100, 50, -100, 50, 0, 0), 2, 1e-12);
  EXPECT_NEAR(PerspectiveAspectRatio(100, 150, 300, 150, 300, 250, 100, 250, 200, 200), 2, 1e-12);
  // Three corners on one line: no perspective solution, the side lengths decide.
  EXPECT_NEAR(PerspectiveAspectRatio(0, 0, 10, 0, 20, 0, 0, 10, 0, 0), std::sqrt(5.0), 1e-12);
  // A trapezoid seen in perspective still gives a finite positive ratio.
  const double r = PerspectiveAspectRatio(-90, -40, 90, -40, 110, 60, -110, 60, 0, 0);
  EXPECT_TRUE(std::isfinite(r));
  EXPECT_GT(r, 0);

  struct { double in, out; } a180[] = {{-180, -180}, {540, 180}, {181, -179}, {-540, -180}, {7200.5, 0.5}};
  // Both -180 and 180 are inside the range and stay distinct: 540 - 360 stops at 180, and -540 +
  // 360 stops at -180.
  for (auto c : a180) {
    double v = c.in;
    NormalizeAngle180(v);
    EXPECT_NEAR(v, c.out, 1e-9) << c.in;
  }
  double v = -30;
  NormalizeAngle360(v);
  EXPECT_EQ(v, 330);
  // At this size neighbouring doubles lie far more than 360 apart, so subtracting 360 changes
  // nothing and a loop that takes off one turn at a time would never end.
  v = 1e300;  // far-off values end quickly and land in range
  NormalizeAngle360(v);
  EXPECT_GE(v, 0);
  EXPECT_LT(v, 360);
  Integer i = -725;
  // Three turns are added: -725 + 1080 = 355.
  NormalizeAngle360Int(i);
  EXPECT_EQ(i, 355);
  i = 540;
  NormalizeAngle180Int(i);
  EXPECT_EQ(i, 180);
  i = -180;
  NormalizeAngle180Int(i);
  EXPECT_EQ(i, -180);
  EXPECT_EQ(NegateAngle180(-180), 180);
}

TEST(Geometry, RotationsAndRotatedSizes) {
  TPoint pts[2] = {{10, 0}, {0, 0}};
  // Here the 2 is the number of points. A quarter turn takes 10, 0 to 0, -10, which is upwards on
  // the screen.
  RotatePoints(pts, 2, 0, 0, 90);
  EXPECT_EQ(pts[0], (TPoint{0, -10}));
  EXPECT_EQ(pts[1], (TPoint{0, 0}));
  Integer x = 10, y = 0;
  // The exact position is 7.07, -7.07, and the integer version rounds it.
  RotatePointInPlace(x, y, 0, 0, 45);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, -7);
  double dx = 10, dy = 10;
  RotateDPointXY(dx, dy, 5, 5, 180);
  EXPECT_NEAR(dx, 0, 1e-12);
  EXPECT_NEAR(dy, 0, 1e-12);
  TZVDPoint q1, q2;
  // The middle is 5, 0. The first end lies 5 to its left and turns to 5 below it, the second to 5
  // above.
  RotateDSegmentAroundMiddle({0, 0}, {10, 0}, 90, q1, q2);
  EXPECT_NEAR(q1.X, 5, 1e-12);
  EXPECT_NEAR(q1.Y, 5, 1e-12);
  EXPECT_NEAR(q2.Y, -5, 1e-12);
  TZVDPoint square[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // The 3 is the last index, not the count, so all four corners turn. Around the centroid 2, 2 the
  // corner 0, 0 has the offset -2, -2, which becomes -2, 2 and lands on 0, 4.
  RotateDPolygonAroundCentroid(square, 3, 90);
  EXPECT_NEAR(square[0].X, 0, 1e-12);
  EXPECT_NEAR(square[0].Y, 4, 1e-12);

  EXPECT_EQ(RotatedExtent(0, 0, 10, 0, 90), (TSize{0, 10}));
  EXPECT_EQ(RotatedExtentWidth(0, 0, 10, 20, 0), 10);
  EXPECT_EQ(RotatedExtentHeight(0, 0, 10, 20, 0), 20);
  // The turn maps x, y to y, -x, so the height 0 to 20 becomes the x range and the width 0 to 10
  // the y range -10 to 0.
  const TZVDRect b = RotatedDRectBounds(TZVDRect{0, 0, 10, 20}, TZVDPoint{0, 0}, 90);
  EXPECT_NEAR(b.MinX, 0, 1e-12);
  EXPECT_NEAR(b.MaxX, 20, 1e-12);
  EXPECT_NEAR(b.MinY, -10, 1e-12);
  Integer w, h;
  RotatedSizeAroundPoint(10, 20, 0, 0, 90, w, h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);
  const TZVDPoint s = RotatedSizeD(10, 20, 90);
  EXPECT_NEAR(s.X, 20, 1e-12);
  EXPECT_NEAR(s.Y, 10, 1e-12);
  EXPECT_EQ(RotatedAspectRatio(2, 180), 2);
  EXPECT_EQ(RotatedAspectRatio(2, 90), 0.5);
  EXPECT_EQ(RotatedAspectRatio(0, 30), 0);
  // At 45 degrees width and height of the bounds are both (2 + 1) x 0.7071, so the ratio is 1
  // whatever the original shape.
  EXPECT_NEAR(RotatedAspectRatio(2, 45), 1, 0.001);
}

TEST(Geometry, PointListsAndPolygons) {
  TPoint pts[4] = {{0, 0}, {10, 5}, {kZVFigureMarker, kZVFigureMarker}, {4, 2}};
  Integer minX, minY, maxX, maxY;
  // The last index comes first and the count second. The marker entry is no real point and must
  // not enter the bounds, or maxX would not be 10.
  IntPointsBounds(pts, 3, 4, minX, minY, maxX, maxY);
  EXPECT_EQ((TRect{minX, minY, maxX, maxY}), (TRect{0, 0, 10, 5}));
  IntPointsBounds(pts, 3, 0, minX, minY, maxX, maxY);
  EXPECT_EQ((TRect{minX, minY, maxX, maxY}), (TRect{0, 0, 0, 0}));
  IntPointsBounds(pts, 1, 99, minX, minY, maxX, maxY);  // count limited to the array
  EXPECT_EQ(maxX, 10);

  // Keeping the aspect ratio, the 10 x 5 bounds scale by 10 to 100 x 50 with 25 above, so 4, 2
  // goes to 40, 25 + 20. The marker has to survive unscaled, since its value is what identifies
  // it.
  FitIntPointsToRect(pts, 3, 4, 0, 0, 100, 100, true);
  EXPECT_EQ(pts[0], (TPoint{0, 25}));
  EXPECT_EQ(pts[1], (TPoint{100, 75}));
  EXPECT_EQ(pts[2].X, kZVFigureMarker);
  EXPECT_EQ(pts[3], (TPoint{40, 45}));
  TPoint free2[2] = {{0, 0}, {10, 5}};
  FitIntPointsToRect(free2, 1, 2, 0, 0, 100, 100, false);
  EXPECT_EQ(free2[1], (TPoint{100, 100}));
  TZVDPoint d[2] = {{1, 1}, {3, 2}};
  FitDPointsToRect(d, 1, 2, 0, 0, 1, 1, false);
  EXPECT_DOUBLE_EQ(d[1].X, 1);
  EXPECT_DOUBLE_EQ(d[1].Y, 1);
  double dminX, dminY, dmaxX, dmaxY;
  // The points were rescaled to the unit square by the call before, so the maximum is 1 and not
  // the original 3.
  DPointsBounds(d, 1, 2, dminX, dminY, dmaxX, dmaxY);
  EXPECT_EQ(dmaxX, 1);

  const TZVDPoint rect[4] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
  EXPECT_EQ(PolygonCentroid(rect, 3), (TZVDPoint{2, 1}));
  const TZVDPoint line[3] = {{0, 0}, {1, 1}, {2, 2}};
  // These points enclose no area, which the centroid formula divides by. The expected result is 0,
  // 0 and not the mean 1, 1.
  EXPECT_EQ(PolygonCentroid(line, 2), (TZVDPoint{0, 0}));

  const TPoint sq[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(PointInPolygon(5, 5, sq, 3));
  EXPECT_FALSE(PointInPolygon(15, 5, sq, 3));
  // A point on the bottom edge counts as outside.
  EXPECT_FALSE(PointInPolygon(5, 10, sq, 3));
  EXPECT_TRUE(PointInDPolygon(rect, 3, 3.9, 1.9));
  EXPECT_FALSE(PointInDPolygon(rect, 3, 4.1, 1));
  // This function takes the number of points, 4, where PointInPolygon takes the last index, 3.
  // Scale 2 and offset 5 turn the square into 5 to 25. Both test points would give the opposite
  // answer if the scaling were left out.
  EXPECT_TRUE(PointInScaledPolygon(20, 20, sq, 4, 2, 2, 5, 5, 0, 0));
  EXPECT_FALSE(PointInScaledPolygon(3, 3, sq, 4, 2, 2, 5, 5, 0, 0));
}

TEST(Geometry, LinesThroughRectangles) {
  struct { TRect r; Integer angle; TPoint p1, p2; } cases[] = {
      {{0, 0, 100, 50}, 0, {0, 25}, {100, 25}},
      {{0, 0, 100, 50}, 90, {50, 50}, {50, 0}},
      {{0, 0, 100, 50}, 45, {25, 50}, {75, 0}},
      {{0, 0, 100, 50}, 180, {100, 25}, {0, 25}},
      {{0, 0, 100, 100}, -30, {0, 21}, {100, 79}},
      {{10, 10, 5, 20}, 0, {-1, -1}, {-1, -1}},
  };
  for (auto c : cases) {
    TPoint p1, p2;
    // The line runs through the centre and its points follow the direction of the angle, so 180
    // swaps the ends of 0. At -30 the centre is 50 from the sides and 50 x tan(30) = 28.87, giving
    // 21 and 79. A rectangle with left beyond right yields -1, -1 twice.
    LineThroughRectAtAngle(c.r, c.angle, p1, p2);
    EXPECT_EQ(p1, c.p1) << c.angle;
    EXPECT_EQ(p2, c.p2) << c.angle;
  }
  EXPECT_EQ(OffsetPointPolar(TPoint{0, 0}, 10, 90), (TPoint{0, -10}));
  EXPECT_EQ(OffsetPointElliptic(TPoint{1, 1}, 10, 5, 0), (TPoint{11, 1}));
  const TZVDPoint e = OffsetDPointElliptic(TZVDPoint{0, 0}, 10, 5, -90);
  EXPECT_NEAR(e.Y, 5, 1e-12);
  // The line goes through 0, 0 with slope 1, and 5, 5 is its point nearest to 0, 10.
  const TZVDPoint foot = PerpendicularFoot(TZVDPoint{0, 10}, TZVDPoint{0, 0}, 1);
  EXPECT_NEAR(foot.X, 5, 1e-12);
  EXPECT_NEAR(foot.Y, 5, 1e-12);
}

TEST(Geometry, OutlineDistancesAndTriangles) {
  const TRect box{0, 0, 10, 10};
  EXPECT_EQ(DistanceToRectangleOutline(5, 5, box, true, 1), 0);
  EXPECT_EQ(DistanceToRectangleOutline(5, 5, box, false, 1), 5);
  EXPECT_EQ(DistanceToRectangleOutline(15, 5, box, false, 1), 5);
  // Half the pen width comes off the distance: 5 - 4 / 2 = 3. With a width of 1 the distance stays
  // 5.
  EXPECT_EQ(DistanceToRectangleOutline(15, 5, box, false, 4), 3);
  // A pen width of -2 yields the largest 32-bit integer, so no hit tolerance can match it. The
  // ellipse does the same below, even for a filled shape.
  EXPECT_EQ(DistanceToRectangleOutline(15, 5, box, false, -2), 2147483647);

  const TRect ellipse{0, 0, 100, 100};
  EXPECT_LE(DistanceToEllipse(100, 50, ellipse, false, 1), 1);
  // The point is 49.1 from the centre, about 1 inside the radius of 50.
  EXPECT_LE(DistanceToEllipse(99, 47, ellipse, false, 1), 2);  // just above angle 0
  EXPECT_NEAR(static_cast<double>(DistanceToEllipse(300, 50, ellipse, false, 1)), 200, 1);
  EXPECT_EQ(DistanceToEllipse(50, 50, ellipse, true, 1), 0);
  EXPECT_GE(DistanceToEllipse(50, 50, ellipse, false, 1), 45);
  EXPECT_EQ(DistanceToEllipse(50, 50, ellipse, true, -2), 2147483647);

  EXPECT_NEAR(static_cast<double>(TriangleHeightD({0, 0}, {10, 0}, {5, 7})), 7, 1e-9);
  // With both base points equal there is no base line, so the distance to that point is taken: 3,
  // 4 gives 5.
  EXPECT_NEAR(static_cast<double>(TriangleHeightD({0, 0}, {0, 0}, {3, 4})), 5, 1e-12);
  EXPECT_EQ(SignedTriangleAreaD({0, 0}, {10, 0}, {0, 10}), 50);
  // Swapping two corners reverses the orientation and with it the sign.
  EXPECT_EQ(SignedTriangleAreaD({0, 0}, {0, 10}, {10, 0}), -50);
  double ox, oy;
  PerpendicularOffset({0, 0}, {10, 0}, {3, 4}, ox, oy);
  EXPECT_DOUBLE_EQ(ox, 0);
  EXPECT_DOUBLE_EQ(oy, 4);
  PerpendicularOffset({0, 0}, {10, 0}, {3, -4}, ox, oy);
  EXPECT_DOUBLE_EQ(oy, -4);
}

TEST(Geometry, ArcsThroughTwoPoints) {
  struct { double bulge, start, radius, sweep; } cases[] = {
      {1, 180, 5, 180}, {-1, 180, 5, -180}, {2, 225, std::sqrt(50.0), 90}};
  for (auto c : cases) {
    double start = -1, radius = -1, sweep = -1;
    // The sign of the bulge sets the direction of the sweep. For 2 the arc is a quarter circle,
    // and 90 degrees over a chord of 10 need a radius of 5 / sin(45) = 7.07.
    ArcFromChordD({0, 0}, {10, 0}, c.bulge, start, radius, sweep);
    EXPECT_NEAR(start, c.start, 1e-9) << c.bulge;
    EXPECT_NEAR(radius, c.radius, 1e-9) << c.bulge;
    EXPECT_NEAR(sweep, c.sweep, 1e-9) << c.bulge;
  }
  double start = -1, radius = -1, sweep = -1;
  ArcFromChord({0, 0}, {10, 0}, 0, start, radius, sweep);  // no arc: nothing written
  EXPECT_EQ(start, -1);
  EXPECT_EQ(radius, -1);
  // The variables still hold -1, as the call before wrote nothing. For equal ends the radius is
  // set to 0 while the sweep stays untouched.
  ArcFromChord({3, 3}, {3, 3}, 1, start, radius, sweep);
  EXPECT_EQ(radius, 0);
  EXPECT_EQ(sweep, -1);
}

TEST(Geometry, BezierAndBilinear) {
  TZVArrayOfTPoint out;
  CubicBezierPoints({0, 0}, {0, 10}, {10, 10}, {10, 0}, out, 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (TPoint{10, 0}));
  // The start point is not part of the output: two steps give the points at t = 1/2 and t = 1. At
  // the middle x = (3 x 10 + 10) / 8 = 5 and y = (3 x 10 + 3 x 10) / 8 = 7.5.
  CubicBezierPoints({0, 0}, {0, 10}, {10, 10}, {10, 0}, out, 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (TPoint{5, 8}));  // 7.5 rounds to even
  CubicBezierPoints({0, 0}, {0, 10}, {10, 10}, {10, 0}, out, 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(BilinearInterpolate(2.5, 0.0, 0, 100, 0, 0), 50);
  // The fraction is measured from the next lower whole number, so -0.25 counts as 0.75 and gives
  // 75.
  EXPECT_EQ(BilinearInterpolate(-0.25, 0.0, 0, 100, 0, 0), 75);
  EXPECT_EQ(BilinearInterpolate(0.5, 0.5, 0, 100, 100, 200), 100);
  // The double 0.7 lies just below 0.7; in extended precision 10 x 0.7 stays below 7.
  EXPECT_EQ(BilinearInterpolate(0.7, 0.0, 0, 10, 0, 0), 6);
}

// The quick weights give the extended ones' very values: on flat spots of every byte (whose
// exact sum is whole, so truncation turns on the last bit), beside tiny, coarse, negative and
// whole fractions, and on mixed bytes and 16-bit values.
TEST(Geometry, QuickBilinearWeightsTruncateAsTheExtendedOnes) {
  std::vector<double> fractions = {0.0,
                                   1e-20,
                                   std::ldexp(1.0, -40),
                                   // flat spots that the extended sum takes one below: 5 and 63
                                   1.0337017705082076e-05,
                                   4.2303842501849153e-15,
                                   std::nextafter(1.0 / 16, 0.0),
                                   1.0 / 16,
                                   std::nextafter(1.0 / 16, 1.0),
                                   0.1,
                                   1.0 / 3,
                                   0.5,
                                   0.7,
                                   std::nextafter(1.0, 0.0),
                                   1.0,
                                   3.0,
                                   2.25,
                                   -0.25,
                                   -1e-18,
                                   -2.7};
  // The fixed seed makes each run test the same values. It must not be 0, because shifts and
  // exclusive ors would then return 0 for ever.
  UInt64 seed = 88172645463325252ull;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  // The shift leaves 53 random bits, and dividing by 2^53 gives a fraction from 0 to below 1 that
  // a double holds exactly.
  for (int i = 0; i < 24; ++i) fractions.push_back(double(next() >> 11) / 9007199254740992.0);
  // Scaling by 2^-3 down to 2^-8 adds smaller fractions, which the even spread above seldom
  // yields.
  for (int i = 0; i < 6; ++i) fractions.push_back(std::ldexp(double(next() >> 11) / 9007199254740992.0, -(i + 3)));
  Integer mismatches = 0;
  for (double x : fractions)
    for (double y : fractions) {
      const TZVBilinearWeights exact(x, y);
      const TZVQuickBilinearWeights quick(x, y);
      auto check = [&](Integer a, Integer b, Integer c, Integer d) {
        // The counter rises only on a difference, and just the first five are printed, since the
        // loops make over a million comparisons. The total is checked at the end.
        if (quick(a, b, c, d) != exact(a, b, c, d) && ++mismatches <= 5)
          ADD_FAILURE() << "at " << x << ", " << y << " of " << a << " " << b << " " << c << " " << d;
      };
      for (Integer v = 0; v < 256; ++v) check(v, v, v, v);
      for (int i = 0; i < 64; ++i) {
        const UInt64 r = next();
        check(Integer(r & 255), Integer((r >> 8) & 255), Integer((r >> 16) & 255), Integer((r >> 24) & 255));
        // Three random 16-bit values are joined by a fixed 65535, so the top of the range takes
        // part each time.
        check(Integer((r >> 32) & 65535), Integer((r >> 48) & 65535), Integer(r & 65535), 65535);
        // Equal values in each pair leave a change in the y direction only, which isolates the y
        // fraction.
        check(Integer(r & 255), Integer(r & 255), Integer((r >> 8) & 255), Integer((r >> 8) & 255));
      }
    }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace zvt_colour_geometry_test
