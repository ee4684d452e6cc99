// Hit testing, grips and object geometry, with objects over the image and over their layers.
#include <gtest/gtest.h>
#include "vect_test_support.h"

namespace zvt_vect_hit_test {

using namespace vecttest;

namespace {

Integer Add(TRadudizVect& V, const TZVVObjectRecord& R) { return V.AddObjectFromRecord(R); }

}  // namespace

// The parameter goes straight into ObjectsOnLayers, so each TEST_P body runs once with objects
// over the image and once with objects over their layers.
class VectHit : public ::testing::TestWithParam<bool> {};

TEST_P(VectHit, NearestObjectLaterWinsAndPickLimitFollowsZoom) {
  THostedVect h(100, 100, 100, 100);
  TRadudizVect& v = *h.View;
  v.ObjectsOnLayers = GetParam();
  // Both boxes have the same geometry, so at (10, 20), on their left edge, they tie at distance 0
  // and the order of adding alone decides.
  const Integer a = Add(v, MakeObject(zvokBox, 10, 10, 30, 30, 0));
  const Integer b = Add(v, MakeObject(zvokBox, 10, 10, 30, 30, 0));
  // Starts at -1 so that the 0 expected below shows the call wrote the distance.
  double d = -1;
  EXPECT_EQ(v.FindNearestObject(10, 20, false, d), b);
  EXPECT_EQ(d, 0);
  (void)a;
  // Far away: found with no limit, not found with a limit.
  EXPECT_EQ(v.FindNearestObject(80, 80, false, d), b);
  // (80, 80) is about 70.7 pixels from the corner (30, 30), far past a limit of 5. The search then
  // reports hobjAll, its value for nothing found.
  v.PickDistanceLimit = 5;
  EXPECT_EQ(v.FindNearestObject(80, 80, false, d), hobjAll);
  // Not selectable: skipped when only selectable objects count.
  v.GetObjectRecord(b)->Style &= ~zvvsSelectable;
  EXPECT_EQ(v.FindNearestObject(10, 20, true, d), a);
  EXPECT_EQ(v.FindNearestObject(10, 20, false, d), b);
}

TEST_P(VectHit, PickLimitInImagePixelsAtTwoHundredPercent) {
  THostedVect h(200, 200, 100, 100);
  TRadudizVect& v = *h.View;
  v.ObjectsOnLayers = GetParam();
  v.SetZoom(200);
  v.Update();
  Add(v, MakeObject(zvokLine, 10, 50, 90, 50, 0));
  // The limit is counted in client pixels, so a larger zoom shortens its reach in the image.
  v.PickDistanceLimit = 5;
  double d;
  // Client y 104 -> image 52: 2 image pixels, inside the 2.5 limit; 112 -> 56: outside.
  EXPECT_GE(v.FindNearestObject(100, 104, false, d), 0);
  EXPECT_EQ(v.FindNearestObject(100, 112, false, d), hobjAll);
}

INSTANTIATE_TEST_SUITE_P(Layers, VectHit, ::testing::Bool());

// DistanceToObject takes a record directly, so the objects here are measured without being added
// to the view.
TEST(VectHitDistance, PerKind) {
  THostedVect h(100, 100, 100, 100);
  TRadudizVect& v = *h.View;
  TZVVObjectRecord box = MakeObject(zvokBox, 10, 10, 30, 30, 0);
  EXPECT_GT(v.DistanceToObject(box, 20, 20), 5);  // unfilled: the inside is far from the outline
  v.HitInsideUnfilled = true;
  EXPECT_EQ(v.DistanceToObject(box, 20, 20), 0);
  v.HitInsideUnfilled = false;
  TZVVObjectRecord text = MakeObject(zvokText, 10, 10, 30, 30, 0);
  EXPECT_EQ(v.DistanceToObject(text, 20, 20), 0);
  TZVVObjectRecord line = MakeObject(zvokLine, 0, 0, 40, 0, 0);
  // Half the pen width comes off the distance: 5 - 4 / 2 = 3. At y 1 the point is under the pen,
  // and the result stops at 0 instead of going negative, since a negative value means no hit is
  // possible.
  line.PenWidth = 4;
  EXPECT_NEAR(v.DistanceToObject(line, 20, 5), 3, 1e-9);
  EXPECT_EQ(v.DistanceToObject(line, 20, 1), 0);
  TZVVObjectRecord label = MakeObject(zvokLineLabel, 0, 0, 40, 0, 0);
  // The label lies well away from the line, so the 0 below can come only from LabelRect.
  label.LabelRect = TRect{50, 50, 70, 60};
  EXPECT_EQ(v.DistanceToObject(label, 60, 55), 0);
  TZVVObjectRecord none = MakeObject(zvokNone, 0, 0, 10, 10, 0);
  EXPECT_EQ(v.DistanceToObject(none, 5, 5), -1);
  // The fill is red, yet it counts as a hit only once PolyClosed is set. While open, (10, 10)
  // measures to the nearest segment, 10 pixels off, and (0, 10) to the ends of the missing left
  // side.
  TZVVObjectRecord poly = MakeObject(zvokPolyline, 0, 0, 20, 20, 0, clRed);
  poly.PolyPoints = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
  poly.PolyMinX = 0, poly.PolyMinY = 0, poly.PolyMaxX = 20, poly.PolyMaxY = 20;
  EXPECT_GT(v.DistanceToObject(poly, 10, 10), 5);  // open: the inside does not count
  EXPECT_GE(v.DistanceToObject(poly, 0, 10), 9);  // closing segment not included while open
  poly.PolyClosed = true;
  EXPECT_EQ(v.DistanceToObject(poly, 10, 10), 0);
  TZVVObjectRecord angle = MakeObject(zvokAngle, 0, 0, 50, 50, 0);
  angle.AnglePoints = {TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
  EXPECT_EQ(v.DistanceToObject(angle, 50, 30), 0);
}

// Among many ellipses and arcs (filled, unfilled, wide pens, corners in either order) the nearest
// object is the one a measure of every object finds: the topmost of the nearest, at its distance.
TEST(VectHitDistance, NearestAmongEllipsesIsTheMeasuredNearest) {
  THostedVect h(200, 160, 200, 160);
  TRadudizVect& v = *h.View;
  v.ObjectsOnLayers = false;
  uint32_t s = 11;
  auto next = [&](Integer n) {
    s = s * 1664525u + 1013904223u;
    // Drops the low 8 bits, which repeat with short periods in a generator of this kind, and gives
    // 0 to n - 1.
    return Integer((s >> 8) % uint32_t(n));
  };
  for (Integer i = 0; i < 60; ++i) {
    const Integer l = next(190), t = next(150);
    // The width offset runs from -8 to 31 and the height offset from -6 to 23, so some corners
    // come out reversed. Arcs fall on i = 3, 7, 11 and so on, which are odd, so they all get the
    // red fill; the ellipses come both ways.
    TZVVObjectRecord r = MakeObject(i % 4 == 3 ? zvokArc : zvokEllipse, l, t, l + next(40) - 8, t + next(30) - 6, 0,
                                    i % 2 ? clRed : clNone);
    r.PenWidth = 1 + i % 5;
    v.AddObjectFromRecord(r);
  }
  for (Integer k = 0; k < 40; ++k) {
    const Integer x = next(200), y = next(160);
    double best = 2147483647.0;
    Integer expected = hobjAll;
    // Runs from the topmost object down with a strict comparison, so on equal distances the upper
    // object stays. Negative distances are left out as not hittable.
    for (Integer i = v.ObjectsCount() - 1; i >= 0; --i) {
      const Integer o = v.GetObjectHandleAt(i);
      const double d = v.DistanceToObject(*v.GetObjectRecord(o), x, y);
      if (d >= 0 && d < best) best = d, expected = o;
    }
    double found = -1;
    EXPECT_EQ(v.FindNearestObject(x, y, false, found), expected) << x << ", " << y;
    // Compared exactly: the search must return the same value as DistanceToObject, not a near one.
    EXPECT_EQ(found, best);
  }
}

TEST(VectHitDistance, BitmapAlphaAndBoxOfNoWidth) {
  THostedVect h(100, 100, 100, 100);
  TRadudizVect& v = *h.View;
  TZVBitmap bmp;
  bmp.Allocate(10, 10, zv24RGB);
  bmp.Fill(0);
  bmp.GetAlphaChannel();
  for (Integer y = 0; y < 10; ++y)
    for (Integer x = 0; x < 10; ++x) bmp.SetAlpha(x, y, x < 5 ? 0 : 255);
  const Integer o = Add(v, MakeObject(zvokBitmap, 0, 0, 9, 9, 0));
  v.SetObjectBitmap(o, &bmp);
  TZVVObjectRecord& r = *v.GetObjectRecord(o);
  // A transparent pixel gives 1000, which is far but still a distance, unlike the -1 of an object
  // that cannot be hit.
  EXPECT_EQ(v.DistanceToObject(r, 1, 5), 1000);
  EXPECT_EQ(v.DistanceToObject(r, 8, 5), 0);
  v.BitmapAlphaHitTest = false;
  EXPECT_EQ(v.DistanceToObject(r, 1, 5), 0);
  v.BitmapAlphaHitTest = true;
  r.Right = r.Left;  // no width: no pixel scale, hit at distance 0
  EXPECT_EQ(v.DistanceToObject(r, 0, 5), 0);
}

TEST(VectHitGrips, HalfOpenSquaresTurningAndAngles) {
  THostedVect h(100, 100, 100, 100);
  TRadudizVect& v = *h.View;
  const Integer b = Add(v, MakeObject(zvokBox, 20, 20, 59, 39, 0));
  v.SelectVectorObject(b);
  Integer g = -1;
  struct {
    // Index is the place in the selection, not a handle: the angle below, added second but
    // selected alone, also gives 0. Grips 1, 2, 4 and 5 are the corners, 6 to 9 the middles of the
    // sides, and 3 moves the object.
    Integer X, Y, Index, Grip;
  } const cases[] = {
      {15, 15, 0, 1},  {24, 24, 0, 1},  {25, 25, hobjNone, 0},  // [g - 5, g + 5)
      {59, 39, 0, 2},  {59, 20, 0, 4},  {20, 39, 0, 5},  {20, 29, 0, 6},
      {59, 29, 0, 7},  {39, 20, 0, 8},  {39, 39, 0, 9},  {30, 20, 0, 3},  // on the outline: move
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v.FindGripAt(c.X, c.Y, g), c.Index) << c.X << "," << c.Y;
    if (c.Index >= 0) {
      EXPECT_EQ(g, c.Grip) << c.X << "," << c.Y;
    }
  }
  // Without sizing, the corner no longer gives grip 2, but it still lies on the outline and so
  // moves the box. Without moving as well, nothing is left to grip.
  v.GetObjectRecord(b)->Style &= ~zvvsSizeable;
  EXPECT_EQ(v.FindGripAt(59, 39, g), 0);
  EXPECT_EQ(g, 3);
  v.GetObjectRecord(b)->Style &= ~zvvsMovable;
  EXPECT_EQ(v.FindGripAt(59, 39, g), hobjNone);
  // The centre mark moves instead of the outline.
  v.GetObjectRecord(b)->Style = 15;
  // The box spans 20..59 by 20..39, so its centre is near (40, 30); (30, 20) is on the outline but
  // clear of the grip squares.
  v.MoveByCentreMark = true;
  EXPECT_EQ(v.FindGripAt(30, 20, g), hobjNone);
  EXPECT_EQ(v.FindGripAt(40, 30, g), 0);
  EXPECT_EQ(g, 3);
  // A selected angle: its points give 10..12, anywhere else 3.
  v.ClearSelection();
  TZVVObjectRecord a = MakeObject(zvokAngle, 0, 0, 50, 50, 0);
  // Point i answers as grip 10 + i, so (50, 10), point 1, gives 11.
  a.AnglePoints = {TPoint{10, 10}, TPoint{50, 10}, TPoint{50, 50}};
  const Integer ah = Add(v, a);
  v.SelectVectorObject(ah);
  EXPECT_EQ(v.FindGripAt(50, 10, g), 0);
  EXPECT_EQ(g, 11);
  EXPECT_EQ(v.FindGripAt(95, 95, g), 0);
  EXPECT_EQ(g, 3);
}

TEST(VectHitGeometry, SelectInRectResizeAndMove) {
  THostedVect h(100, 100, 100, 100);
  TRadudizVect& v = *h.View;
  const Integer in = Add(v, MakeObject(zvokBox, 10, 10, 20, 20, 0));
  const Integer crossing = Add(v, MakeObject(zvokBox, 25, 10, 45, 20, 0));
  const Integer line = Add(v, MakeObject(zvokLine, 30, 30, 12, 12, 0));  // corners reversed
  // An object must lie wholly inside to be selected: the second box reaches x 45, past the right
  // side at 40.
  v.SelectInRect(hobjAll, 5, 5, 40, 40);
  EXPECT_TRUE(v.IsVectorObjectSelected(in));
  EXPECT_FALSE(v.IsVectorObjectSelected(crossing));
  EXPECT_TRUE(v.IsVectorObjectSelected(line));

  TZVVObjectRecord& r = *v.GetObjectRecord(in);
  r.Left = 0, r.Top = 0, r.Right = 100, r.Bottom = 50;
  // The proportions come from DragStartRect, here 100:50, while the offsets apply to the current
  // edges. Grip 2 by 20 makes the width 120, so the height is 120 * 50 / 100 = 60. Grip 8 by -10
  // then makes the height 60 + 10 = 70, so the width is 140 and Left is 120 - 140 = -20.
  r.DragStartRect = TRect{0, 0, 100, 50};
  v.ResizeObject(in, 2, true, 20, 0);
  EXPECT_EQ(r.Right, 120);
  EXPECT_EQ(r.Bottom, 60);
  v.ResizeObject(in, 8, true, 0, -10);  // height leads: Left follows
  EXPECT_EQ(r.Top, -10);
  EXPECT_EQ(r.Left, 120 - 140);
  r.DragStartRect = TRect{0, 0, 0, 50};  // no start width: nothing adjusted
  v.ResizeObject(in, 7, true, 5, 0);
  EXPECT_EQ(r.Right, 125);
  EXPECT_EQ(r.Bottom, 60);

  TZVVObjectRecord a = MakeObject(zvokAngle, 0, 0, 50, 50, 0);
  a.AnglePoints = {TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
  const Integer ah = Add(v, a);
  // Read after adding, so the check depends on the shift alone and not on the rectangle the angle
  // has once it is in the view.
  const Integer left = v.GetObjectRecord(ah)->Left;
  // A move must shift the rectangle and the angle's own points together, or the two would drift
  // apart.
  v.MoveObject(ah, 3, 4);
  EXPECT_EQ(v.GetObjectRecord(ah)->Left, left + 3);
  EXPECT_EQ(v.GetObjectRecord(ah)->AnglePoints[2], (TPoint{53, 54}));
}

TEST(VectHitGeometry, PolylinePointsAndSegmentsIncludingTheClosingOne) {
  THostedVect h(100, 100, 100, 100);
  TRadudizVect& v = *h.View;
  TZVVObjectRecord p = MakeObject(zvokPolyline, 10, 10, 50, 50, 0);
  const Integer o = Add(v, p);
  v.SetObjectKind(o, zvokPolyline);
  v.AddPolylinePoint(o, 10, 10);
  v.AddPolylinePoint(o, 50, 10);
  v.AddPolylinePoint(o, 50, 50);
  v.SetPolylineClosed(o, true);
  v.SelectVectorObject(o);
  // Composed before the searches, so that DrawnCount covers the three points added above.
  h.Compose();
  ASSERT_EQ(v.GetObjectRecord(o)->DrawnCount(), 3);
  // A point is found 3 pixels off on both axes but not 4. Segments are stricter: 1 pixel off hits,
  // 3 misses.
  EXPECT_EQ(v.FindPolylinePointAt(53, 13), 1);
  EXPECT_EQ(v.FindPolylinePointAt(54, 10), -1);
  EXPECT_EQ(v.FindPolylineSegmentAt(30, 11), 0);
  // A segment has the index of its first point, so the one from point 2 at (50, 50) back to (10,
  // 10) is 2, and (30, 30) is its middle.
  EXPECT_EQ(v.FindPolylineSegmentAt(30, 30), 2);  // the closing segment
  EXPECT_EQ(v.FindPolylineSegmentAt(30, 13), -1);
}

}  // namespace zvt_vect_hit_test
