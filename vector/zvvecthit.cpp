// Hit testing and object geometry: which object lies nearest the pointer, which grip of a
// selected object is under it, which point or segment of the selected polyline, and the moves,
// resizes and rectangle selection the mouse modes make with the answers.
#include <algorithm>
#include <cmath>
#include "zvgeometry.h"
#include "zvvect.h"

namespace {

// Kinds whose Left/Top and Right/Bottom are the two ends of a segment, in any order, and not the
// corners of a box. They get no side or extra corner grips in FindGripAt.
bool LineLike(TZVVObjectKind K) { return K == zvokLine || K == zvokRuler || K == zvokLineLabel; }

// Takes corners in either order and counts all four edges as inside. An empty rectangle therefore
// still contains its one point, which is why callers test a label's rectangle for emptiness first.
bool Inside(const TRect& R, Integer X, Integer Y) {
  return X >= std::min(R.Left, R.Right) && X <= std::max(R.Left, R.Right) && Y >= std::min(R.Top, R.Bottom) &&
         Y <= std::max(R.Top, R.Bottom);
}

// Turns a distance from the centre line into one from the edge of the stroke: with a pen of 5, a
// distance of 4 becomes 1.5, and 2 becomes 0.
double OverPen(long double d, Integer PenWidth) {
  double r = double(d);
  if (PenWidth > 1) r -= PenWidth / 2.0;
  return r < 0 ? 0 : r;
}

}  // namespace

Integer TRadudizVect::LayerUnderPointer(Integer X, Integer Y) {
  const Integer l = FindLayerAt(X, Y, false);
  return l < 0 ? 0 : l;
}

TPoint TRadudizVect::ClientToObjectPoint(Integer Layer, Integer X, Integer Y) {
  TZVLayer* L = ObjectsOnLayers ? GetLayer(Layer) : nullptr;
  if (L) return TPoint{L->ClientToLayerX(X), L->ClientToLayerY(Y)};
  return TPoint{ClientToBitmapX(X), ClientToBitmapY(Y)};
}

// Image pixels per client pixel. The zoom is a percentage, so 200 gives 0.5; a zoom of 0 or less
// gives 1.
double TRadudizVect::ClientToImageFactor() {
  const double z = ZoomX();
  return z > 0 ? 100.0 / z : 1.0;
}

// The stored points keep their own coordinates and are stretched from their bounds into the
// object's box, so moving or resizing the box is enough to change the shape. With bounds 10 to 30
// and a box from 100 to 140, kx is 2 and a point at 20 lands on 120. An axis without span uses the
// factor 1, which avoids a division by zero and puts its points on Left or Top.
std::vector<TPoint> TRadudizVect::MappedPolyPoints(const TZVVObjectRecord& R) {
  const Integer spanX = R.PolyMaxX - R.PolyMinX, spanY = R.PolyMaxY - R.PolyMinY;
  const double kx = spanX != 0 ? double(R.Right - R.Left) / spanX : 1.0;
  const double ky = spanY != 0 ? double(R.Bottom - R.Top) / spanY : 1.0;
  std::vector<TPoint> pts;
  pts.reserve(R.PolyPoints.size());
  for (const TPoint& q : R.PolyPoints)
    pts.push_back(
        TPoint{Integer(Round((q.X - R.PolyMinX) * kx)) + R.Left, Integer(Round((q.Y - R.PolyMinY) * ky)) + R.Top});
  return pts;
}

// The result is in object coordinates: 0 is a hit, -1 marks a kind that cannot be picked, and
// 2147483647 an object that has no points yet. Callers must skip negative results before they look
// for the smallest.
double TRadudizVect::DistanceToObject(TZVVObjectRecord& R, Integer x, Integer y) {
  const bool filled = R.BrushStyle != 1 || HitInsideUnfilled;
  const TRect box{std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
                  std::max(R.Top, R.Bottom)};
  switch (R.Kind) {
    case zvokLine:
    case zvokLineLabel: {
      double d = OverPen(DistancePointToSegment(x, y, R.Left, R.Top, R.Right, R.Bottom), R.PenWidth);
      if (R.Kind == zvokLineLabel && Inside(R.LabelRect, x, y) &&
          (R.LabelRect.Right != R.LabelRect.Left || R.LabelRect.Bottom != R.LabelRect.Top))
        d = 0;
      return d;
    }
    case zvokRuler: return double(DistancePointToSegment(x, y, R.Left, R.Top, R.Right, R.Bottom));
    case zvokEllipse: return double(DistanceToEllipse(x, y, box, filled, R.PenWidth));
    case zvokArc: return double(DistanceToEllipse(x, y, box, false, R.PenWidth));
    case zvokBitmap: {
      const double d = double(DistanceToRectangleOutline(x, y, box, true, 1));
      if (d != 0 || !BitmapAlphaHitTest || R.BitmapIndex < 0 || R.BitmapIndex >= Integer(FBitmaps.size())) return d;
      TZVBitmap* b = FBitmaps[size_t(R.BitmapIndex)].Bitmap.get();
      if (!b || !b->HasAlphaChannel() || b->Width() <= 0 || b->Height() <= 0) return d;
      // A box of no width (or height) has no pixel scale: it counts as hit at distance 0.
      if (R.Right == R.Left || R.Bottom == R.Top) return d;
      // The signed width makes this work for a mirrored box too: with Left 150, Right 50 and a
      // picture 400 wide, x = 125 gives -25 / -0.25 = pixel 100. The clamp is needed because x on
      // the Right edge gives the picture's width, one past its last pixel.
      const Integer px =
          std::clamp(Integer(Round((x - R.Left) / (double(R.Right - R.Left) / b->Width()))), 0, b->Width() - 1);
      const Integer py =
          std::clamp(Integer(Round((y - R.Top) / (double(R.Bottom - R.Top) / b->Height()))), 0, b->Height() - 1);
      // A fully transparent pixel counts as far away, not as unpickable, so an object behind it
      // with a smaller distance wins.
      return b->GetAlpha(px, py) == 0 ? 1000 : 0;
    }
    case zvokPolyline: {
      const std::vector<TPoint> pts = MappedPolyPoints(R);
      if (pts.empty()) return 2147483647.0;
      if (R.PolyClosed && filled && pts.size() >= 3 && PointInPolygon(x, y, pts.data(), Integer(pts.size()) - 1))
        return 0;
      TZVArrayOfTPoint a(pts.begin(), pts.end());
      return double(DistancePointToPolyline(x, y, a, Integer(a.size()), 0, 0, 0, 0, 1, 1, R.PenWidth, R.PolyClosed));
    }
    case zvokAngle: {
      TZVArrayOfTPoint a;
      for (const TPoint& p : R.AnglePoints) {
        // The first unset point ends the list, so an angle still being placed is measured by the
        // points it has.
        if (p.X == kZVVUnsetPoint && p.Y == kZVVUnsetPoint) break;
        a.push_back(p);
      }
      if (a.empty()) return 2147483647.0;
      if (a.size() == 1) return double(PointDistance(x, y, a[0].X, a[0].Y));
      return double(DistancePointToPolyline(x, y, a, Integer(a.size()), 0, 0, 0, 0, 1, 1, 1, false));
    }
    case zvokBox: return double(DistanceToRectangleOutline(x, y, box, filled, R.PenWidth));
    case zvokText:
    case zvokMemo:
    case zvokExtended: return double(DistanceToRectangleOutline(x, y, box, true, 1));
    default: return -1;
  }
}

// The part of the picture (or of the layer) shown in the view, in object coordinates: objects
// wholly outside it cannot be picked. An empty right or bottom edge means unbounded.
TRect TRadudizVect::PickRegion(Integer Layer) {
  TZVLayer* L = ObjectsOnLayers ? GetLayer(Layer) : nullptr;
  TRect region;
  if (L) {
    const TRect& c = L->ClientRect();
    region = TRect{L->ClientToLayerX(c.Left), L->ClientToLayerY(c.Top), L->ClientToLayerX(c.Right),
                   L->ClientToLayerY(c.Bottom)};
  } else {
    region = TRect{VisibleBitmapX(), VisibleBitmapY(), VisibleBitmapX() + VisibleBitmapWidth(),
                   VisibleBitmapY() + VisibleBitmapHeight()};
  }
  if (region.Right == 0) region.Right = 2147483647;
  if (region.Bottom == 0) region.Bottom = 2147483647;
  return region;
}

// Walks the order from its end, topmost first. Distance receives the smallest distance measured
// even when the limit below rejects the object, and 2147483647 when nothing was measured.
Integer TRadudizVect::FindNearestObject(Integer X, Integer Y, bool SelectableOnly, double& Distance) {
  const Integer layer = LayerUnderPointer(X, Y);
  const TPoint p = ClientToObjectPoint(layer, X, Y);
  const TRect region = PickRegion(layer);
  double best = 2147483647.0;
  Integer result = hobjAll;
  for (auto it = FOrder.rbegin(); it != FOrder.rend(); ++it) {
    TZVVObjectRecord& R = FHeap[size_t(*it)];
    if (ObjectsOnLayers && R.LayerIndex != layer) continue;
    if (!(R.Style & zvvsVisible) || (SelectableOnly && !(R.Style & zvvsSelectable))) continue;
    if (std::max(R.Left, R.Right) < region.Left || std::min(R.Left, R.Right) > region.Right ||
        std::max(R.Top, R.Bottom) < region.Top || std::min(R.Top, R.Bottom) > region.Bottom)
      continue;
    if ((R.Kind == zvokEllipse || R.Kind == zvokArc) && best < 2147483647.0) {
      // An ellipse's distance is measured to points (and chords) inside its box widened by half
      // its pen, and truncated: when that box lies no nearer than the best so far, neither does
      // the ellipse (a filled one samples its outline at every pixel, which is slow).
      const Integer g = std::max(R.PenWidth, 0) / 2 + 2;
      const double dx =
          std::max({double(std::min(R.Left, R.Right)) - g - p.X, 0.0, double(p.X) - std::max(R.Left, R.Right) - g});
      const double dy =
          std::max({double(std::min(R.Top, R.Bottom)) - g - p.Y, 0.0, double(p.Y) - std::max(R.Top, R.Bottom) - g});
      // For a box starting at x 100 with a pen of 4, and a pointer at x 80 level with it, g is 4
      // and dx is 16. The result 15 cannot beat a best of 12, so the ellipse is skipped.
      if (std::sqrt(dx * dx + dy * dy) - 1 >= best) continue;
    }
    const double d = DistanceToObject(R, p.X, p.Y);
    // The strict comparison keeps the topmost object when two are equally near.
    if (d >= 0 && d < best) best = d, result = *it;
  }
  // The limit is given in client pixels and converted: 10 at 200 % allows 5 image pixels. A
  // negative limit turns the test off.
  if (PickDistanceLimit >= 0 && best > PickDistanceLimit * ClientToImageFactor()) result = hobjAll;
  Distance = best;
  return result;
}

// The object FindNearestObject finds at distance 0, if any: the topmost one whose distance is 0.
// Outside its box widened by half its pen and the distances' rounding, no object's distance is 0,
// so those are passed over without measuring (a filled ellipse's distance takes a sample per pixel
// of its outline).
Integer TRadudizVect::ObjectAtPoint(Integer X, Integer Y) {
  const Integer layer = LayerUnderPointer(X, Y);
  const TPoint p = ClientToObjectPoint(layer, X, Y);
  const TRect region = PickRegion(layer);
  // Computed in 64 bits, since adding the margin to a coordinate near the Integer limits would
  // overflow.
  auto near = [&](const TRect& b, Integer m) {
    return Int64(p.X) >= Int64(std::min(b.Left, b.Right)) - m && Int64(p.X) <= Int64(std::max(b.Left, b.Right)) + m &&
           Int64(p.Y) >= Int64(std::min(b.Top, b.Bottom)) - m && Int64(p.Y) <= Int64(std::max(b.Top, b.Bottom)) + m;
  };
  for (auto it = FOrder.rbegin(); it != FOrder.rend(); ++it) {
    TZVVObjectRecord& R = FHeap[size_t(*it)];
    if (ObjectsOnLayers && R.LayerIndex != layer) continue;
    if (!(R.Style & zvvsVisible)) continue;
    if (std::max(R.Left, R.Right) < region.Left || std::min(R.Left, R.Right) > region.Right ||
        std::max(R.Top, R.Bottom) < region.Top || std::min(R.Top, R.Bottom) > region.Bottom)
      continue;
    const Integer m = std::max(R.PenWidth, 0) / 2 + 3;
    const TRect box{R.Left, R.Top, R.Right, R.Bottom};
    bool measure;
    switch (R.Kind) {
      case zvokPolyline: measure = true; break;  // its points may lie outside a box not yet refitted
      case zvokAngle: {
        // Starts inside out, so Left stays greater than Right until a point is added; an angle
        // with no points is then never measured.
        TRect a{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const TPoint& q : R.AnglePoints) {
          if (q.X == kZVVUnsetPoint && q.Y == kZVVUnsetPoint) break;
          a = TRect{std::min(a.Left, q.X), std::min(a.Top, q.Y), std::max(a.Right, q.X), std::max(a.Bottom, q.Y)};
        }
        measure = a.Left <= a.Right && near(a, m);
        break;
      }
      // The label can lie away from the line's own box, so it is tested separately.
      case zvokLineLabel: measure = near(box, m) || near(R.LabelRect, 1); break;
      default: measure = near(box, m); break;
    }
    if (measure && DistanceToObject(R, p.X, p.Y) == 0) return *it;
  }
  return hobjAll;
}

// Returns the index within the selection, not the handle, and sets Grip: 1 and 2 are the Left/Top
// and Right/Bottom corners, 3 is a move, 4 to 9 are the other corners and sides as ResizeObject
// reads them, and 10 to 12 are the points of an angle. Without a hit it returns hobjNone with Grip
// 0.
Integer TRadudizVect::FindGripAt(Integer X, Integer Y, Integer& Grip) {
  Grip = 0;
  const Integer layer = LayerUnderPointer(X, Y);
  const Integer hs = GripHalfSize;
  // The square is half open: with hs = 3 it covers the 6 pixels from gx - 3 to gx + 2.
  auto on = [&](Integer gx, Integer gy) { return X >= gx - hs && X < gx + hs && Y >= gy - hs && Y < gy + hs; };
  for (Integer n = 0; n < Integer(FSelection.size()); ++n) {
    TZVVObjectRecord& R = FHeap[size_t(FSelection[size_t(n)])];
    if (ObjectsOnLayers && R.LayerIndex != layer) continue;
    TZVLayer* L = ObjectsOnLayers ? GetLayer(R.LayerIndex) : nullptr;
    auto cx = [&](Integer v) { return L ? L->LayerToClientX(v) : BitmapToClientX(v); };
    auto cy = [&](Integer v) { return L ? L->LayerToClientY(v) : BitmapToClientY(v); };
    // Mapping the next pixel and stepping back one finds the last client pixel the object covers.
    // At 200 % with no offset, Right = 9 gives 20 - 1 = 19, where mapping 9 directly would give
    // 18.
    const Integer x1 = cx(R.Left), y1 = cy(R.Top), x2 = cx(R.Right + 1) - 1, y2 = cy(R.Bottom + 1) - 1;
    if (std::max(x1, x2) < 0 || std::max(y1, y2) < 0 || std::min(x1, x2) > GetDrawWidth() ||
        std::min(y1, y2) > GetDrawHeight())
      continue;
    Integer g = 0;
    if (on(x1, y1)) g = 1;
    else if (on(x2, y2)) g = 2;
    else if (MoveByCentreMark) {
      if (on((x1 + x2 + 1) / 2, (y1 + y2 + 1) / 2)) g = 3;
    } else {
      const TPoint p = ClientToObjectPoint(R.LayerIndex, X, Y);
      const double d = DistanceToObject(R, p.X, p.Y);
      if (d >= 0 && d < MoveHitTolerance) g = 3;
    }
    // A side grip takes precedence over a move but not over corners 1 and 2, because the whole
    // outline may already have answered as a move.
    if (!LineLike(R.Kind) && (g == 0 || g == 3)) {
      const Integer mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
      const TPoint more[6] = {{x2, y1}, {x1, y2}, {x1, my}, {x2, my}, {mx, y1}, {mx, y2}};
      for (Integer i = 0; i < 6; ++i)
        if (on(more[i].X, more[i].Y)) {
          g = 4 + i;
          break;
        }
    }
    if (R.Kind == zvokAngle) {
      g = 3;
      for (Integer i = 0; i < 3; ++i)
        if (on(cx(R.AnglePoints[size_t(i)].X), cy(R.AnglePoints[size_t(i)].Y))) {
          g = 10 + i;
          break;
        }
    }
    if (R.Kind == zvokLineLabel) {
      const TPoint p = ClientToObjectPoint(R.LayerIndex, X, Y);
      // A press on the label acts as grip 2, whatever was found before.
      if ((R.LabelRect.Right != R.LabelRect.Left || R.LabelRect.Bottom != R.LabelRect.Top) &&
          Inside(R.LabelRect, p.X, p.Y))
        g = 2;
    }
    // The order matters: a resize grip on an object that is not sizeable first becomes a move, and
    // only then is a move dropped if the object is not movable. One that is neither ends at 0, and
    // the search goes on to the next selected object.
    if (g != 0 && !(R.Style & zvvsSizeable)) g = 3;
    if (g == 3 && !(R.Style & zvvsMovable)) g = 0;
    if (g != 0) {
      Grip = g;
      return n;
    }
  }
  return hobjNone;
}

// Selects objects that lie wholly within the rectangle, edges included; x1 and y1 must be the
// smaller coordinates. Objects already selected are left alone.
void TRadudizVect::SelectInRect(Integer hobj, Integer x1, Integer y1, Integer x2, Integer y2) {
  if (hobj == hobjAll) {
    // Walks a copy, so a change to FOrder during the selection cannot break the loop.
    for (Integer h : std::vector<Integer>(FOrder)) SelectInRect(h, x1, y1, x2, y2);
    return;
  }
  const TZVVObjectRecord& R = FoundRecord(hobj);
  Integer l = R.Left, t = R.Top, r = R.Right, b = R.Bottom;
  // Without this, a line from x 50 to x 20 would pass a rectangle from 0 to 45, as only its Left
  // would be held against x1 and its Right against x2.
  if (LineLike(R.Kind) || R.Kind == zvokPolyline || R.Kind == zvokAngle) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
  }
  if (l >= x1 && r <= x2 && t >= y1 && b <= y2 && !IsVectorObjectSelected(hobj)) AddToSelection(hobj, true);
}

// Adds the offsets to the edges the grip holds; a move grip or an angle's point changes nothing
// here. Edges may cross, and the corners are not put back in order. With Keep, the other axis is
// then recalculated from the proportions of DragStartRect.
void TRadudizVect::ResizeObject(Integer hobj, Integer Grip, bool Keep, Integer OffX, Integer OffY) {
  TZVVObjectRecord& R = CheckedRecord(hobj);
  switch (Grip) {
    case 1: R.Left += OffX, R.Top += OffY; break;
    case 2: R.Right += OffX, R.Bottom += OffY; break;
    case 4: R.Right += OffX, R.Top += OffY; break;
    case 5: R.Left += OffX, R.Bottom += OffY; break;
    case 6: R.Left += OffX; break;
    case 7: R.Right += OffX; break;
    case 8: R.Top += OffY; break;
    case 9: R.Bottom += OffY; break;
    default: return;
  }
  if (!Keep) return;
  // Taking the proportions from DragStartRect and not from the current box keeps the rounding of
  // one step from adding up over the next ones. A start without width or height has no
  // proportions, so the plain resize stands.
  const double w0 = R.DragStartRect.Right - R.DragStartRect.Left, h0 = R.DragStartRect.Bottom - R.DragStartRect.Top;
  if (w0 == 0 || h0 == 0) return;
  if (Grip == 8 || Grip == 9) {
    const double nh = R.Bottom - R.Top;
    if (nh == 0) return;
    // On the top and bottom grips the height leads: a start of 200 by 100 pulled to a height of
    // 150 becomes 300 wide. A height turned negative makes g negative, so the box is mirrored on
    // both axes.
    const double g = nh * w0 / h0;
    if (Grip == 8) R.Left = Integer(Round(R.Right - g));
    else R.Right = Integer(Round(R.Left + g));
  } else {
    const double nw = R.Right - R.Left;
    if (nw == 0) return;
    const double g = nw * h0 / w0;
    // For the other grips the width leads. Grips 1 and 4 hold the top edge, so the bottom stays
    // fixed; the rest keep the top.
    if (Grip == 1 || Grip == 4) R.Top = Integer(Round(R.Bottom - g));
    else R.Bottom = Integer(Round(R.Top + g));
  }
}

// Polyline points need no shift, since they are mapped into the box. Angle points are absolute and
// move along, except unset ones: shifted, they would no longer match the marker and would count as
// placed.
void TRadudizVect::MoveObject(Integer hobj, Integer dx, Integer dy) {
  TZVVObjectRecord& R = CheckedRecord(hobj);
  R.Left += dx, R.Right += dx, R.Top += dy, R.Bottom += dy;
  if (R.Kind == zvokAngle)
    for (TPoint& p : R.AnglePoints)
      if (!(p.X == kZVVUnsetPoint && p.Y == kZVVUnsetPoint)) p.X += dx, p.Y += dy;
}

// Works only with exactly one polyline selected, and X and Y must be in the coordinates of
// DrawnPoints. A point answers within 3 units on each axis; where points overlap, the lowest index
// wins.
Integer TRadudizVect::FindPolylinePointAt(Integer X, Integer Y) {
  if (FSelection.size() != 1) return -1;
  const TZVVObjectRecord& R = FHeap[size_t(FSelection[0])];
  if (R.Kind != zvokPolyline) return -1;
  for (Integer i = 0; i < R.DrawnCount(); ++i) {
    const TPoint& p = R.DrawnPoints[size_t(i)];
    if (std::abs(p.X - X) <= 3 && std::abs(p.Y - Y) <= 3) return i;
  }
  return -1;
}

Integer TRadudizVect::FindPolylineSegmentAt(Integer X, Integer Y) {
  if (FSelection.size() != 1) return -1;
  const TZVVObjectRecord& R = FHeap[size_t(FSelection[0])];
  if (R.Kind != zvokPolyline) return -1;
  const Integer n = R.DrawnCount();
  const Integer segments = R.PolyClosed ? n : n - 1;
  // Segment i runs from point i to the next. A closed polyline has one more, from the last point
  // back to 0 through the modulo; with 4 points that is segment 3. Fewer than two points make no
  // segment.
  for (Integer i = 0; i < segments && n >= 2; ++i) {
    const TPoint& a = R.DrawnPoints[size_t(i)];
    const TPoint& b = R.DrawnPoints[size_t((i + 1) % n)];
    if (DistancePointToSegment(X, Y, a.X, a.Y, b.X, b.Y) <= 1.5) return i;
  }
  return -1;
}
