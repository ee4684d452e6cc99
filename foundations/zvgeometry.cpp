/*
 * Does the plane geometry behind drawing and picking: unit conversion, angles, distances, fitting,
 * rotation, polygons, arcs and curves. The functions keep no state between calls; results are
 * returned or written through reference parameters, and some point lists are changed in place.
 * Many entry points are thin wrappers over shared workers: CalcFitRect for fitting, TRotation for
 * turning, EvenOdd for point-in-polygon tests and DistancePointToSegment for picking. Angles
 * follow the screen, where Y grows downwards, so a positive angle turns counterclockwise. Much of
 * the arithmetic runs in long double, and whether the end result is rounded or truncated differs
 * between functions.
 */
#include "zvgeometry.h"
#include <algorithm>
#include <cmath>
#include "SysUtils.h"
#include "zvbilinear.h"

namespace {
constexpr long double kPi = 3.1415926535897932385L;
// The answer for "too far to matter". DistancePointToPolyline starts its minimum here, so its
// result cannot exceed this value.
constexpr long double kFar = 1000000;
// Exclusive limit, on each axis separately, up to which DistancePointToSegment still measures the
// distance to an end point of the segment.
constexpr Integer kNear = 45001;
// How far rounding can push a computed cosine beyond -1..1.
constexpr long double kCosineSlack = 1e-9L;

inline long double Sqr(long double v) { return v * v; }
inline double Rad(double Degrees) { return Degrees * static_cast<double>(kPi) / 180; }
}  // namespace

// ---- Measurement units ----

long double UnitsPerInch(TZVUnits Unit, double Dpi) {
  // Each value is how many of the unit make one inch, so a conversion divides by the source entry
  // and multiplies by the target entry. Dpi matters for pixels alone.
  switch (Unit) {
    case zvuPixels: return Dpi;
    case zvuInches: return 1;
    case zvuKM: return 0.0000254L;
    case zvuMeters: return 0.0254L;
    case zvuCentimeters: return 2.54L;
    case zvuMillimeters: return 25.4L;
    case zvuMicrons: return 25400;
    case zvuNanometers: return 2.54e7L;
    case zvuFeet: return 1.0L / 12;
    case zvuYards: return 1.0L / 36;
    case zvuMiles: return 1.0L / 63360;
  }
  // The switch has no default, so a value outside the list, including an enumerator added later
  // without its own case, ends up here.
  throw EZVException("Invalid TZVUnit");
}

double ConvertUnits(TZVUnits From, TZVUnits To, double Value, double Dpi) {
  if (From == To) return Value;
  // A resolution of zero is accepted when neither side is pixels, because UnitsPerInch then
  // ignores it. With pixels on one side it would give a division by zero or a result of zero,
  // hence the exception.
  if ((From != zvuPixels && To != zvuPixels) || Dpi != 0)
    return static_cast<double>(Value / UnitsPerInch(From, Dpi) * UnitsPerInch(To, Dpi));
  throw Exception("Cannot convert pixels. DPI not set");
}

void GetPixelSizeInUnit(TZVUnits Unit, double& XSize, double& YSize, double DpiX, double DpiY) {
  // A missing resolution on either axis gives 1 by 1 instead of reaching the exception in
  // ConvertUnits. At 96 dpi a pixel is 25.4 / 96, about 0.2646 millimetres.
  if (Unit != zvuPixels && DpiX != 0 && DpiY != 0) {
    XSize = ConvertUnits(zvuPixels, Unit, 1, DpiX);
    YSize = ConvertUnits(zvuPixels, Unit, 1, DpiY);
  } else {
    XSize = YSize = 1.0;
  }
}

long double DMSToDegrees(const std::string& Reference, double Degrees, double Minutes, double Seconds) {
  long double r = Degrees + static_cast<long double>(Minutes) / 60 + static_cast<long double>(Seconds) / 3600;
  // Only exactly "W" or "S" negates. Any other reference, including an empty or lower-case one,
  // leaves the sign of the sum as it is.
  if (Reference == "W" || Reference == "S") r = -r;
  return r;
}

void DegreesToDMS(const std::string& Letters, double Value, double& Degrees, double& Minutes, double& Seconds,
                  std::string& Reference) {
  // Letters holds the letter for negative values first and the one for zero and above second, as
  // in "WE" or "SN". If the string is too short for the index, the reference comes back empty.
  const size_t index = Value >= 0 ? 1 : 0;
  Reference = index < Letters.size() ? std::string(1, Letters[index]) : std::string();
  const double a = std::fabs(Value);
  // The sign survives in Reference alone, so the three parts are taken from the absolute value.
  // For -12.5125 they are 12 degrees, 30 minutes (0.5125 * 60 = 30.75) and 45 seconds (0.75 * 60),
  // within floating-point precision.
  Degrees = static_cast<double>(Trunc(a));
  Minutes = static_cast<double>(Trunc(Frac(a) * 60));
  Seconds = Frac(Frac(a) * 60) * 60;
}

// ---- Angles and distances ----

void IncludePointInRect(TRect& Rect, Integer X, Integer Y) {
  // Right and Bottom become the coordinate itself, not one past it, so the grown rectangle holds
  // the point by the inclusive test of IsPointInRect. A rectangle of zeros already counts as
  // holding the origin, so seed it with the first point.
  Rect.Left = std::min(Rect.Left, X);
  Rect.Top = std::min(Rect.Top, Y);
  Rect.Right = std::max(Rect.Right, X);
  Rect.Bottom = std::max(Rect.Bottom, Y);
}

long double ArcCosSafe(long double x) {
  // Cosines computed from lengths land a hair outside -1..1 for collinear points; those
  // still mean a straight line (pi) or no turn (0).
  if (x >= 1 && x <= 1 + kCosineSlack) return 0;
  if (x <= -1 && x >= -1 - kCosineSlack) return kPi;
  if (!(std::fabs(x) < 1)) return 0;  // outside the domain (or not a number)
  // The arc cosine through atan2, which picks the quadrant from the sign of x: 0.5 gives pi / 3
  // and -0.5 gives 2 * pi / 3.
  return std::atan2(std::sqrt(1 - x * x), x);
}

// Width of the ellipse at a row counted from 0. Using Height + 1 puts the tips just outside the
// rows, so the first and last rows keep a chord. For Width 10 and Height 9, row 4 has t = 0 and
// gives 10; row 0 has t = -4, q = 1 - 64 / 100 = 0.36, and gives 0.6 * 10 = 6.
Int64 EllipseChordWidth(Integer Width, Integer Height, Integer Row) {
  const long double t = (static_cast<long double>(Row) + 1) - (static_cast<long double>(Height) + 1) / 2;
  const long double q = 1 - 4 * t * t / Sqr(static_cast<long double>(Height) + 1);
  // Rows outside the ellipse have no chord (rather than the root of a negative number).
  if (!(q > 0)) return 0;
  return Round(std::sqrt(q) * Width);
}

double DegreesToRadians(double Degrees) { return static_cast<double>(Degrees * kPi / 180); }
double RadiansToDegrees(double Radians) { return static_cast<double>(Radians * 180 / kPi); }

// The second vector starts at P2, so this is the turn made at P2 when walking P1, P2, P3, not the
// inner angle there: 0 means straight on and pi means doubling back. A step of no length gives 0.
long double AngleBetweenVectors(double x1, double y1, double x2, double y2, double x3, double y3) {
  const long double ux = static_cast<long double>(x2) - x1, uy = static_cast<long double>(y2) - y1;
  const long double vx = static_cast<long double>(x3) - x2, vy = static_cast<long double>(y3) - y2;
  const long double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
  if (lu == 0 || lv == 0) return 0;
  const long double c = (ux * vx + uy * vy) / (lu * lv);
  if (std::fabs(c) > 1 + kCosineSlack) return 0;
  return ArcCosSafe(c);
}

// Counterclockwise from the positive X axis as seen on the screen. From (0, 0), the point (10,
// -10) lies at pi / 4 and (10, 10) at 7 * pi / 4. Coinciding points give 0, and the axis
// directions are answered exactly without an arc cosine.
double LineAngleRadians(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, up = y1 - y2;
  if (dx == 0 && up == 0) return 0;
  if (up == 0) return dx > 0 ? 0 : static_cast<double>(kPi);
  if (dx == 0) return static_cast<double>(up > 0 ? kPi / 2 : 3 * kPi / 2);
  // Against the horizontal through P1: the turn from the direction (1, 0) to P1 -> P2.
  const long double a = AngleBetweenVectors(x1 - 1, y1, x1, y1, x2, y2);
  // The angle between vectors is at most pi and carries no side, so directions pointing down the
  // screen are mirrored into the upper half of the range.
  return static_cast<double>(up > 0 ? a : 2 * kPi - a);
}

// Compares the slopes of P0-P1 and P0-P2 by cross products, without dividing: 1 is a clockwise
// turn on the screen, -1 a counterclockwise one. On one line the position decides. With P0 = (0,
// 0) and P1 = (10, 0), the point (-5, 0) gives -1, (5, 0) gives 0 and (20, 0) gives 1.
Integer PointsTurnDirection(Integer x0, Integer y0, Integer x1, Integer y1, Integer x2, Integer y2) {
  const Int64 d1x = Int64(x1) - x0, d1y = Int64(y1) - y0, d2x = Int64(x2) - x0, d2y = Int64(y2) - y0;
  if (d1x * d2y > d1y * d2x) return 1;
  if (d1x * d2y < d1y * d2x) return -1;
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  return d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y ? 1 : 0;
}

// Law of cosines for the corner at P1, extended to a full turn by the turning direction. P0 = (0,
// 10), P1 = (0, 0), P2 = (10, 0) gives pi / 2; swapping P0 and P2 gives 3 * pi / 2, so the order
// of the outer points matters.
long double AngleAtVertex(Integer x0, Integer y0, Integer x1, Integer y1, Integer x2, Integer y2) {
  long double a = PointDistance(x1, y1, x2, y2), b = PointDistance(x0, y0, x2, y2), c = PointDistance(x0, y0, x1, y1);
  // Zero lengths become 1 so that coinciding points do not divide by zero.
  if (a == 0) a = 1;
  if (b == 0) b = 1;
  if (c == 0) c = 1;
  const long double theta = ArcCosSafe((a * a + c * c - b * b) / (2 * a * c));
  return PointsTurnDirection(x0, y0, x1, y1, x2, y2) == -1 ? 2 * kPi - theta : theta;
}

// Keeps the sign of the input, unlike NormalizeAngle360: 370 becomes 10 and -370 becomes -10.
// Since the negative branch subtracts a full turn from a value of zero or more, -360 stays -360.
double WrapAngle360(double x) {
  const double r = x - 360 * std::floor(x / 360);
  return x < 0 ? r - 360 : r;
}

long double PointDistance(Integer x1, Integer y1, Integer x2, Integer y2) {
  // Widening before the subtraction keeps far-apart 32-bit coordinates from overflowing.
  return std::sqrt(Sqr(static_cast<long double>(x2) - x1) + Sqr(static_cast<long double>(y2) - y1));
}

long double PointDistanceF(double x1, double y1, double x2, double y2) {
  return std::sqrt(Sqr(static_cast<long double>(x2) - x1) + Sqr(static_cast<long double>(y2) - y1));
}

// Distance to the unbounded line through A and B; DistancePointToSegment is the version that stops
// at the ends.
long double DistancePointToLine(Integer px, Integer py, Integer ax, Integer ay, Integer bx, Integer by) {
  const long double len = PointDistance(ax, ay, bx, by);
  // A line through one point only: the distance to that point.
  if (len == 0) return PointDistance(px, py, ax, ay);
  // The line equation at P, which is twice the area of the triangle P, A, B, so dividing by the
  // base gives the height. For P = (0, 5), A = (0, 0), B = (10, 0) it is 5 * 10 = 50, and 50 / 10
  // = 5.
  const long double n = static_cast<long double>(px) * (Int64(ay) - by) + static_cast<long double>(py) * (Int64(bx) - ax) +
                        (static_cast<long double>(ax) * by - static_cast<long double>(bx) * ay);
  return std::fabs(n) / len;
}

long double DistancePointToSegment(Integer px, Integer py, Integer ax, Integer ay, Integer bx, Integer by) {
  if (ax == bx && ay == by) return PointDistance(px, py, ax, ay);
  const long double abx = static_cast<long double>(bx) - ax, aby = static_cast<long double>(by) - ay;
  // Position of the foot of the perpendicular along the segment: 0 at A, 1 at B. Between them the
  // perpendicular distance counts, outside them the distance to the nearer end.
  const long double t = ((static_cast<long double>(px) - ax) * abx + (static_cast<long double>(py) - ay) * aby) /
                        (abx * abx + aby * aby);
  // Past an end the result is a true distance only while both axis offsets stay below kNear. A
  // point 50000 to the right of B is reported as kFar, so large results serve for comparison and
  // not for measuring.
  auto nearEnd = [&](Integer ex, Integer ey) {
    if (std::llabs(Int64(px) - ex) < kNear && std::llabs(Int64(py) - ey) < kNear) return PointDistance(px, py, ex, ey);
    return kFar;
  };
  if (t > 1) return nearEnd(bx, by);
  if (t >= 0) {
    const long double d = DistancePointToLine(px, py, ax, ay, bx, by);
    return std::isfinite(d) ? d : kFar;
  }
  return nearEnd(ax, ay);
}

void AccumulatePolylineDistance(Integer px, Integer py, const TPoint& Previous, const TPoint& Current,
                                Integer PenWidth, long double& Result) {
  // Result is lowered and never reset here, so the caller must set it before the first segment, as
  // DistancePointToPolyline does with kFar.
  long double d = DistancePointToSegment(px, py, Previous.X, Previous.Y, Current.X, Current.Y);
  if (PenWidth > 1) {
    const Integer half = PenWidth / 2;
    for (Integer dx = -half; dx <= half; ++dx)
      for (Integer dy = 2; dy <= half; ++dy)
        d = std::min(d, DistancePointToSegment(px, py, Previous.X + dx, Previous.Y + dy, Current.X + dx,
                                               Current.Y + dy));
  }
  Result = std::min(Result, d);
}

long double DistancePointToPolyline(Integer px, Integer py, const TZVArrayOfTPoint& Points, Integer Count,
                                    Integer SrcOffX, Integer SrcOffY, Integer DstOffX, Integer DstOffY,
                                    double ScaleX, double ScaleY, Integer PenWidth, bool Closed) {
  // Tests the polyline as it appears after scaling and moving, not in its stored coordinates. A
  // single point has no segment and yields kFar when open; when closed it is measured as a segment
  // of no length, which is the distance to the point.
  long double result = kFar;
  // A Count larger than the list is cut back, so the loop cannot read past the end of Points.
  Count = std::min<Integer>(Count, static_cast<Integer>(Points.size()));
  if (Count <= 0) return result;
  // Points are rounded to whole pixels before measuring. With scale 2, source offset 10 and target
  // offset 5, X = 30 becomes 2 * (30 - 10) + 5 = 45.
  auto map = [&](const TPoint& q) {
    return TPoint{static_cast<Integer>(Round(static_cast<long double>(ScaleX) * (q.X - SrcOffX) + DstOffX)),
                  static_cast<Integer>(Round(static_cast<long double>(ScaleY) * (q.Y - SrcOffY) + DstOffY))};
  };
  const TPoint first = map(Points[0]);
  TPoint previous = first;
  for (Integer i = 1; i < Count; ++i) {
    const TPoint current = map(Points[i]);
    AccumulatePolylineDistance(px, py, previous, current, PenWidth, result);
    previous = current;
  }
  if (Closed) AccumulatePolylineDistance(px, py, previous, first, PenWidth, result);
  return result;
}

void ScaleSizeToFit(Integer Width, Integer Height, Integer BoxWidth, Integer BoxHeight, Integer& OutWidth,
                    Integer& OutHeight) {
  // The outputs are left untouched for an empty source, so the caller has to preset them.
  if (Width == 0 || Height == 0) return;
  const long double s =
      std::min(static_cast<long double>(BoxWidth) / Width, static_cast<long double>(BoxHeight) / Height);
  // Truncating keeps the result within the box, and the floor of 1 keeps thin pictures visible:
  // 1000 x 2 in a box of 100 x 100 has s = 0.1, and the height of 0.2 becomes 1.
  OutWidth = std::max<Integer>(static_cast<Integer>(Trunc(Width * s)), 1);
  OutHeight = std::max<Integer>(static_cast<Integer>(Trunc(Height * s)), 1);
}

void FitSizeWithClipping(Integer w, Integer h, Integer bw, Integer bh, Integer& VisibleWidth, Integer& VisibleHeight,
                         Integer ClipPercent, Integer& ScaledWidth, Integer& ScaledHeight) {
  // ClipPercent is the share of the tighter axis that may be cut off to show the picture larger.
  // For 200 x 100 in a box of 100 x 100 with 25, s = 100 / (0.75 * 200) = 0.667, so the scaled
  // size is 133 x 67 and the visible part 100 x 67.
  const Integer p = std::min(ClipPercent, 100);
  if (w == 0 || h == 0 || bw == 0 || bh == 0) {
    VisibleWidth = VisibleHeight = ScaledWidth = ScaledHeight = 0;
    return;
  }
  long double s;
  if (static_cast<long double>(w) / bw > static_cast<long double>(h) / bh) {
    if (p <= 0) {
      s = static_cast<long double>(bw) / w;
      ScaledWidth = VisibleWidth = static_cast<Integer>(Round(w * s));
      ScaledHeight = VisibleHeight = static_cast<Integer>(Round(h * s));
      return;
    }
    // At 100 percent the formula would divide by zero, so a scale of 1000 is used. The check on
    // the other axis then pulls the scale down to what fits there, unless the box is about a
    // thousand times as large.
    s = p == 100 ? 1000 : bw / ((100.0L - p) * w / 100);
    if (Round(h * s) > bh) s = static_cast<long double>(bh) / h;
  } else {
    if (p <= 0) {
      s = static_cast<long double>(bh) / h;
    } else {
      s = p == 100 ? 1000 : bh / ((100.0L - p) * h / 100);
      if (Round(w * s) > bw) s = static_cast<long double>(bw) / w;
    }
  }
  ScaledWidth = static_cast<Integer>(Round(w * s));
  ScaledHeight = static_cast<Integer>(Round(h * s));
  VisibleWidth = std::min(bw, ScaledWidth);
  VisibleHeight = std::min(bh, ScaledHeight);
}

// ---- Rectangles and points ----

bool RectsIntersect(const TRect& A, const TRect& B) {
  // Strict comparisons: rectangles that merely share an edge do not intersect. Both must have Left
  // <= Right and Top <= Bottom.
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

bool RectsIntersectUnordered(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer Left, Integer Top,
                             Integer Right, Integer Bottom) {
  // The first rectangle may have its corners in either order, the second may not. Here touching
  // edges do count, unlike in RectsIntersect.
  return !(std::max(X1, X2) < Left || Right < std::min(X1, X2) || std::max(Y1, Y2) < Top ||
           Bottom < std::min(Y1, Y2));
}

// Counts how many of the second rectangle's edges fall within the first, edges included: 2 is
// fully inside and 1 is partly inside. The answer 0 does not mean they are apart. An inner
// rectangle from (2, -5) to (8, 15) against 0..10 has xs = 2 but ys = 0, and gives 0.
Integer ClassifyRectInRect(Integer OX1, Integer OY1, Integer OX2, Integer OY2, Integer IX1, Integer IY1,
                           Integer IX2, Integer IY2) {
  auto in = [](Integer v, Integer a, Integer b) { return v >= a && v <= b; };
  const int xs = int(in(IX1, OX1, OX2)) + int(in(IX2, OX1, OX2));
  const int ys = int(in(IY1, OY1, OY2)) + int(in(IY2, OY1, OY2));
  if ((xs == 1 && ys >= 1) || (xs >= 1 && ys == 1)) return 1;
  if (xs == 2 && ys == 2) return 2;
  return 0;
}

bool PointInRectCoords(Integer X, Integer Y, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  // All four edges belong to the rectangle, and reversed corners match no point;
  // PointInRectAnyOrder sorts them first.
  return X1 <= X && X <= X2 && Y1 <= Y && Y <= Y2;
}

bool IsPointInRect(Integer X, Integer Y, const TRect& R) {
  return PointInRectCoords(X, Y, R.Left, R.Top, R.Right, R.Bottom);
}

bool PointInRectAnyOrder(Integer X, Integer Y, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  return PointInRectCoords(X, Y, X1, Y1, X2, Y2);
}

// Tests for four zero coordinates, not for emptiness: an empty rectangle at (5, 5) is not a zero
// rectangle.
bool IsZeroRect(const TRect& R) { return R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0; }

TRect MakeRectLTRB(Integer Left, Integer Top, Integer Right, Integer Bottom) { return TRect{Left, Top, Right, Bottom}; }

// The result holds width and height in Right and Bottom, so it must not be handed to functions
// that expect edges.
TRect RectToXYWH(const TRect& R) { return TRect{R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top}; }

bool SamePoint(const TPoint& A, const TPoint& B) { return A.X == B.X && A.Y == B.Y; }

void SwapPoint(TPoint& A, TPoint& B) { std::swap(A, B); }

void CenterRectBetween(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer& Left, Integer& Top, Integer& Right,
                       Integer& Bottom) {
  // The size is read before the edges are overwritten. A rectangle larger than the span sticks out
  // on both sides, with the division truncating towards zero: width 15 in a span of 10 starts at
  // X1 - 2.
  const Integer w = Right - Left, h = Bottom - Top;
  Left = X1 + ((X2 - X1) - w) / 2;
  Top = Y1 + ((Y2 - Y1) - h) / 2;
  Right = Left + w;
  Bottom = Top + h;
}

void ConstrainTo45Degrees(Integer AnchorX, Integer AnchorY, Integer& X, Integer& Y) {
  // Snaps a dragged point to the horizontal, the vertical or a diagonal through the anchor. When
  // the two distances differ by more than 30 the smaller one is dropped. From anchor (0, 0), (100,
  // 20) becomes (100, 0) and (50, 40) becomes (50, 50).
  const Integer dx = AnchorX - X, dy = AnchorY - Y, ax = std::abs(dx), ay = std::abs(dy);
  if (ax + 30 < ay) {
    X = AnchorX;
  } else if (ay < ax - 30) {
    Y = AnchorY;
  } else {
    const Integer k = std::abs(ax - ay);
    if (dx < 0 && dy < 0) {
      if (ax >= ay) Y += k; else X += k;
    } else if (dx > 0 && dy > 0) {
      // Up and to the left of the anchor the longer leg shrinks, while the other three quadrants
      // lengthen the shorter one: (-50, -40) becomes (-40, -40).
      if (ax >= ay) X += k; else Y += k;
    } else if (dx > 0) {
      if (ax >= ay) Y += k; else X -= k;
    } else if (dy > 0) {
      if (ax >= ay) Y -= k; else X += k;
    }
  }
}

// ---- Fitting into a box ----

namespace {
// The fitted size of W x H: Main/Cross are the axis the fit follows and the other one.
void FitAlongAxis(Integer Main, Integer Cross, Integer BoxMain, Integer BoxCross, double FillPercent,
                  Integer& OutMain, Integer& OutCross) {
  long double scale;
  // A share above 100 % would give a negative scale; it means the same as 100 %.
  if (FillPercent > 100) FillPercent = 100;
  // FillPercent is the share of the main axis that may overflow the box; zero or less means the
  // axis fits exactly.
  if (FillPercent <= 0) {
    scale = static_cast<long double>(BoxMain) / Main;
  } else {
    // With Main 200, Cross 100, a box of 100 by 100 and 50 percent, scale = 100 / (50 * 200 / 100)
    // = 1, so the result is 200 by 100. At 100 percent the divisor would be zero, so a large scale
    // is used and the next line limits it by the cross axis.
    scale = FillPercent == 100 ? 1000 : BoxMain / ((100 - static_cast<long double>(FillPercent)) * Main / 100);
    if (Round(Cross * scale) > BoxCross) scale = static_cast<long double>(BoxCross) / Cross;
  }
  OutMain = static_cast<Integer>(Round(Main * scale));
  OutCross = static_cast<Integer>(Round(Cross * scale));
}
}  // namespace

void CalcFitRect(Integer W, Integer H, Integer BoxW, Integer BoxH, Integer BoxLeft, Integer BoxTop,
                 const TZVFitOptions& Options, TRect& Rect) {
  // The names bind by position, so reordering the fields of TZVFitOptions without changing this
  // line would silently swap their meanings.
  const auto& [enlarge, shrink, centerH, centerV, fillPercent, fill] = Options;
  if (W == 0 || H == 0 || BoxW == 0 || BoxH == 0) {
    Rect = TRect{BoxLeft, BoxTop, 0, 0};
    return;
  }
  // Normally the tighter axis decides and the whole picture fits; fill picks the other axis so
  // that the box is covered. Shrinking 400 x 200 into 100 x 100 with no fill percentage gives 100
  // x 50, and with fill it gives 200 x 100.
  const bool byWidth = (static_cast<long double>(W) / BoxW > static_cast<long double>(H) / BoxH) != fill;
  Integer w = W, h = H;
  if (byWidth) {
    // Only the deciding axis is compared, and an exact match falls under enlarge. If the needed
    // direction is not allowed, the original size stays, even where it is larger than the box.
    if (W > BoxW ? shrink : enlarge) FitAlongAxis(W, H, BoxW, BoxH, fillPercent, w, h);
  } else {
    // Axes and outputs are passed swapped, since height is the main axis here.
    if (H > BoxH ? shrink : enlarge) FitAlongAxis(H, W, BoxH, BoxW, fillPercent, h, w);
  }
  // The offset turns negative when the picture is wider than the box: 200 in a box of 100 starts
  // 50 to the left of it, so that both sides overflow equally.
  Rect.Left = BoxLeft + (centerH ? static_cast<Integer>(Trunc(BoxW / 2.0L - w / 2.0L)) : 0);
  Rect.Top = BoxTop + (centerV ? static_cast<Integer>(Trunc(BoxH / 2.0L - h / 2.0L)) : 0);
  Rect.Right = Rect.Left + w;
  Rect.Bottom = Rect.Top + h;
}

void CalcFitRect(Integer W, Integer H, Integer BoxW, Integer BoxH, Integer BoxLeft, Integer BoxTop, bool Enlarge,
                 bool Shrink, bool CenterH, bool CenterV, double FillPercent, bool Fill, TRect& Rect) {
  CalcFitRect(W, H, BoxW, BoxH, BoxLeft, BoxTop,
              TZVFitOptions{.Enlarge = Enlarge, .Shrink = Shrink, .CenterH = CenterH, .CenterV = CenterV,
                            .FillPercent = FillPercent, .Fill = Fill},
              Rect);
}

void CalcFitRectInRect(Integer W, Integer H, const TRect& Box, bool Enlarge, bool Shrink, bool CenterH,
                       bool CenterV, double FillPercent, bool Fill, TRect& Rect) {
  CalcFitRect(W, H, Box.Right - Box.Left, Box.Bottom - Box.Top, Box.Left, Box.Top,
              TZVFitOptions{.Enlarge = Enlarge, .Shrink = Shrink, .CenterH = CenterH, .CenterV = CenterV,
                            .FillPercent = FillPercent, .Fill = Fill},
              Rect);
}

void CalcFitSize(Integer W, Integer H, Integer BoxW, Integer BoxH, bool Enlarge, bool Fill, TSize& Size) {
  // The box is placed at (0, 0) so that the zero rectangle returned for an empty input also yields
  // a size of 0 x 0. Shrink and FillPercent keep the defaults of TZVFitOptions.
  TRect r;
  CalcFitRect(W, H, BoxW, BoxH, 0, 0, TZVFitOptions{.Enlarge = Enlarge, .CenterH = false, .CenterV = false, .Fill = Fill},
              r);
  Size = TSize{r.Right - r.Left, r.Bottom - r.Top};
}

void FitRectInPlace(Integer W, Integer H, Integer& Left, Integer& Top, Integer& Width, Integer& Height,
                    bool Enlarge, bool Shrink, bool CenterH, bool CenterV, double FillPercent, bool Fill) {
  FitRectInPlace(W, H, Left, Top, Width, Height,
                 TZVFitOptions{.Enlarge = Enlarge, .Shrink = Shrink, .CenterH = CenterH, .CenterV = CenterV,
                               .FillPercent = FillPercent, .Fill = Fill});
}

void FitRectInPlace(Integer W, Integer H, Integer& Left, Integer& Top, Integer& Width, Integer& Height,
                    const TZVFitOptions& Options) {
  // Left, Top, Width and Height are the box on entry and the placed picture on return, so a second
  // call would fit into the result of the first.
  TRect r;
  CalcFitRect(W, H, Width, Height, Left, Top, Options, r);
  Left = r.Left;
  Top = r.Top;
  Width = r.Right - r.Left;
  Height = r.Bottom - r.Top;
}

double PerspectiveAspectRatio(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                              double y4, double cx, double cy) {
  // Works out the width to height ratio of a rectangle seen in perspective from its four corners,
  // taken in order around the outline. The ratio is side P3-P4 over side P1-P4. Coordinates are
  // made relative to (cx, cy), the optical centre of the view.
  x1 -= cx; x2 -= cx; x3 -= cx; x4 -= cx;
  y1 -= cy; y2 -= cy; y3 -= cy; y4 -= cy;
  const double kA = ((y4 - y2) * x1 - (x4 - x2) * y1 + y2 * x4 - y4 * x2) /
                    (x1 * (y3 - y2) - y1 * (x3 - x2) + y2 * x3 - x2 * y3);
  // A factor of 1 means no convergence to work with, as for a parallelogram, and the later
  // division by kA - 1 would fail. Plain side lengths are used then: corners (0, 0), (200, 0),
  // (200, 100), (0, 100) give 200 / 100 = 2.
  if (kA != 1 && std::isfinite(kA)) {
    const double kB = (y2 * x4 + (y4 - y2) * x3 - (x4 - x2) * y3 - y4 * x2) /
                      (x3 * (y1 - y2) - y3 * (x1 - x2) + y2 * x1 - x2 * y1);
    if (kB != 1 && std::isfinite(kB)) {
      const double A = y3 * kA - y4, B = y1 * kB - y4, C = x1 * kB - x4, D = x3 * kA - x4;
      // F is the square of the focal length, which follows from the two sides meeting at P4 being
      // perpendicular in space.
      const double F = -(B * A + C * D) / ((kB - 1) * (kA - 1));
      const double q = (Sqr(kA - 1) + A * A / F + D * D / F) / (Sqr(kB - 1) + B * B / F + C * C / F);
      if (q > 0 && std::isfinite(q)) return std::sqrt(q);
    }
  }
  return std::sqrt((Sqr(y3 - y4) + Sqr(x3 - x4)) / (Sqr(y1 - y4) + Sqr(x1 - x4)));
}

// ---- Angles in degrees ----

namespace {
// Whole turns are removed at once for far-off values, so that no input can keep the loops
// below running for long; values within ten turns follow the loops exactly.
double ReduceTurns(double a) { return std::fabs(a) > 3600 ? std::fmod(a, 360.0) : a; }
}  // namespace

void NormalizeAngle360(double& Angle) {
  // An infinite angle becomes not a number in the reduction, and both loops then stop at once.
  // Ordinary values wrap as expected: 370 gives 10 and -30 gives 330.
  Angle = ReduceTurns(Angle);
  while (Angle >= 360) Angle -= 360;
  while (Angle < 0) Angle += 360;
}

void NormalizeAngle360Int(Integer& Angle) {
  // The remainder keeps the sign of the dividend, so -30 stays -30 and needs the added turn to
  // become 330.
  Angle %= 360;
  if (Angle < 0) Angle += 360;
}

void NormalizeAngle180(double& Angle) {
  // Both -180 and 180 are left as they are, so the same direction can come back in two forms; 190
  // becomes -170.
  Angle = ReduceTurns(Angle);
  while (Angle > 180) Angle -= 360;
  while (Angle < -180) Angle += 360;
}

void NormalizeAngle180Int(Integer& Angle) {
  Angle %= 360;
  if (Angle > 180) Angle -= 360;
  if (Angle < -180) Angle += 360;
}

double NegateAngle180(double Angle) {
  // Negation alone could leave the range: 200 becomes -200 and is then wrapped to 160. An input of
  // 180 gives -180.
  double a = -Angle;
  NormalizeAngle180(a);
  return a;
}

// ---- Rotation ----

namespace {
// One rotation with its sine and cosine computed once, so that turning a long list costs no
// further trigonometry. The angle is negated because Y grows downwards: turning (10, 0) by 90
// degrees around the origin gives (0, -10), which is upwards on the screen.
struct TRotation {
  long double c, s;
  explicit TRotation(double Angle) {
    const long double t = -Angle * kPi / 180;
    c = std::cos(t);
    s = std::sin(t);
  }
  // The rotated point in extended precision; callers round, truncate or store it.
  void Apply(long double x, long double y, long double cx, long double cy, long double& rx, long double& ry) const {
    const long double dx = x - cx, dy = y - cy;
    rx = cx + c * dx - s * dy;
    ry = cy + s * dx + c * dy;
  }
  void Apply(double& x, double& y, double cx, double cy) const {
    // Both results depend on the old x and y, so they go into locals before either coordinate is
    // overwritten.
    long double rx, ry;
    Apply(x, y, cx, cy, rx, ry);
    x = static_cast<double>(rx);
    y = static_cast<double>(ry);
  }
};
}  // namespace

void RotatePoints(TPoint* Points, Integer Count, double CenterX, double CenterY, double Angle) {
  const TRotation r(Angle);
  for (Integer i = 0; i < Count; ++i) {
    long double x, y;
    r.Apply(Points[i].X, Points[i].Y, CenterX, CenterY, x, y);
    // Rounds to the nearest pixel on each call, so repeated small turns add up rounding errors;
    // turn from the original points instead.
    Points[i] = TPoint{static_cast<Integer>(Round(x)), static_cast<Integer>(Round(y))};
  }
}

// Takes the index of the last point, whereas RotatePoints takes the number of points. An index of
// -1 is an empty list.
void RotateDPoints(TZVDPoint* Points, Integer HighIndex, double CenterX, double CenterY, double Angle) {
  const TRotation r(Angle);
  for (Integer i = 0; i <= HighIndex; ++i) r.Apply(Points[i].X, Points[i].Y, CenterX, CenterY);
}

void RotateDPolygonAroundCentroid(TZVDPoint* Points, Integer HighIndex, double Angle) {
  const TZVDPoint c = PolygonCentroid(Points, HighIndex);
  RotateDPoints(Points, HighIndex, c.X, c.Y, Angle);
}

void RotateDSegmentAroundMiddle(const TZVDPoint& P1, const TZVDPoint& P2, double Angle, TZVDPoint& Q1,
                                TZVDPoint& Q2) {
  const double cx = (P1.X + P2.X) / 2, cy = (P1.Y + P2.Y) / 2;
  const TRotation r(Angle);
  // Working on copies lets Q1 and Q2 be the same variables as P1 and P2.
  TZVDPoint a = P1, b = P2;
  r.Apply(a.X, a.Y, cx, cy);
  r.Apply(b.X, b.Y, cx, cy);
  Q1 = a;
  Q2 = b;
}

void RotatePointInPlace(Integer& X, Integer& Y, double CenterX, double CenterY, double Angle) {
  long double x, y;
  TRotation(Angle).Apply(X, Y, CenterX, CenterY, x, y);
  // Truncates towards zero where RotatePoints rounds, so the two can differ by a pixel: 9.99
  // becomes 9 here and 10 there.
  X = static_cast<Integer>(Trunc(x));
  Y = static_cast<Integer>(Trunc(y));
}

void RotateDPointXY(double& X, double& Y, double CenterX, double CenterY, double Angle) {
  TRotation(Angle).Apply(X, Y, CenterX, CenterY);
}

TSize RotatedExtent(Integer X1, Integer Y1, Integer X2, Integer Y2, double Angle) {
  const TRotation r(Angle);
  const long double dx = static_cast<long double>(X2) - X1, dy = static_cast<long double>(Y2) - Y1;
  // Size of the upright box around the turned rectangle, from the absolute shares of both sides:
  // 100 by 100 at 45 degrees gives 141.42, truncated to 141. These are coordinate differences,
  // without the extra pixel that RotatedSizeAroundPoint adds.
  return TSize{static_cast<Integer>(Trunc(std::fabs(r.c * dx) + std::fabs(r.s * dy))),
               static_cast<Integer>(Trunc(std::fabs(r.s * dx) + std::fabs(r.c * dy)))};
}

Integer RotatedExtentWidth(Integer X1, Integer Y1, Integer X2, Integer Y2, double Angle) {
  return RotatedExtent(X1, Y1, X2, Y2, Angle).cx;
}

Integer RotatedExtentHeight(Integer X1, Integer Y1, Integer X2, Integer Y2, double Angle) {
  return RotatedExtent(X1, Y1, X2, Y2, Angle).cy;
}

TZVDRect RotatedDRectBounds(const TZVDRect& Rect, const TZVDPoint& Center, double Angle) {
  TZVDPoint p[4] = {{Rect.MinX, Rect.MinY}, {Rect.MaxX, Rect.MinY}, {Rect.MaxX, Rect.MaxY}, {Rect.MinX, Rect.MaxY}};
  RotateDPoints(p, 3, Center.X, Center.Y, Angle);
  // Seeded with the first turned corner rather than zeros, which would wrongly pull the origin
  // into the bounds.
  TZVDRect b{p[0].X, p[0].Y, p[0].X, p[0].Y};
  for (const auto& q : p) {
    b.MinX = std::min(b.MinX, q.X);
    b.MinY = std::min(b.MinY, q.Y);
    b.MaxX = std::max(b.MaxX, q.X);
    b.MaxY = std::max(b.MaxY, q.Y);
  }
  return b;
}

void RotatedSizeAroundPoint(Integer W, Integer H, double CenterX, double CenterY, double Angle, Integer& NewW,
                            Integer& NewH) {
  // Turns the outermost pixel positions, 0 to W - 1, and adds the one back afterwards. So 100 x 50
  // at 90 degrees spans 49 by 99 and gives 50 x 100. The centre shifts the box but does not change
  // its size, apart from floating-point error.
  const TZVDRect b = RotatedDRectBounds(TZVDRect{0, 0, W - 1.0, H - 1.0}, TZVDPoint{CenterX, CenterY}, Angle);
  NewW = static_cast<Integer>(Round(b.MaxX - b.MinX + 1));
  NewH = static_cast<Integer>(Round(b.MaxY - b.MinY + 1));
}

TZVDPoint RotatedSizeD(Integer W, Integer H, double Angle) {
  const TZVDRect b =
      RotatedDRectBounds(TZVDRect{0, 0, W - 1.0, H - 1.0}, TZVDPoint{(W - 1) / 2.0, (H - 1) / 2.0}, Angle);
  return TZVDPoint{b.MaxX - b.MinX + 1, b.MaxY - b.MinY + 1};
}

double RotatedAspectRatio(double Ratio, double Angle) {
  // Half turns keep the ratio, and the angle is rounded first, so 0.4 degrees counts as no turn. A
  // ratio of 0 is returned before it could reach the division below.
  if (Ratio == 0 || Round(Angle) % 180 == 0) return Ratio;
  if (Angle == 90 || Angle == 270) return 1 / Ratio;
  Integer w, h;
  // Measures a sample picture 1000 high, so the answer is as fine as whole pixels at that size. A
  // ratio of 2 at 45 degrees becomes a square box and gives 1.
  RotatedSizeAroundPoint(static_cast<Integer>(Round(Ratio * 1000)), 1000, 0, 0, Angle, w, h);
  return static_cast<double>(w) / h;
}

// ---- Point lists ----

namespace {
// Bounds of the first Count points (at most HighIndex + 1); figure markers never widen the
// maximum. No points give all zeros.
template <class P, class T>
void PointsBounds(const P* Points, Integer HighIndex, Integer Count, T& MinX, T& MinY, T& MaxX, T& MaxY) {
  Count = std::min(Count, HighIndex + 1);
  if (Count < 1) {
    MinX = MinY = MaxX = MaxY = 0;
    return;
  }
  MinX = MinY = std::numeric_limits<T>::max();
  MaxX = MaxY = std::numeric_limits<T>::lowest();
  for (Integer i = 0; i < Count; ++i) {
    const P& p = Points[i];
    MinX = std::min(MinX, p.X);
    MinY = std::min(MinY, p.Y);
    // The minimum above has no such test, so a marker leaves it alone only while its value lies
    // above the real coordinates. If one axis holds nothing but markers, its maximum stays at the
    // lowest value of the type.
    if (p.X != kZVFigureMarker) MaxX = std::max(MaxX, p.X);
    if (p.Y != kZVFigureMarker) MaxY = std::max(MaxY, p.Y);
  }
}
}  // namespace

void IntPointsBounds(const TPoint* Points, Integer HighIndex, Integer Count, Integer& MinX, Integer& MinY,
                     Integer& MaxX, Integer& MaxY) {
  PointsBounds(Points, HighIndex, Count, MinX, MinY, MaxX, MaxY);
}

void DPointsBounds(const TZVDPoint* Points, Integer HighIndex, Integer Count, double& MinX, double& MinY,
                   double& MaxX, double& MaxY) {
  PointsBounds(Points, HighIndex, Count, MinX, MinY, MaxX, MaxY);
}

namespace {
// Scales and the extra offsets that centre the other axis when the aspect is kept.
void FitScales(long double minX, long double minY, long double maxX, long double maxY, long double Left,
               long double Top, long double Right, long double Bottom, bool KeepAspect, long double& sx,
               long double& sy, long double& ox, long double& oy) {
  sx = sy = 1;
  ox = oy = 0;
  // If either span is zero neither axis is scaled, which avoids the division by zero; such points
  // are moved but not stretched.
  if (maxX - minX != 0 && maxY - minY != 0) {
    sx = (Right - Left) / (maxX - minX);
    sy = (Bottom - Top) / (maxY - minY);
  }
  if (KeepAspect) {
    // The smaller scale wins and the other axis is centred. Spans of 100 by 50 in a 200 by 200 box
    // have scales 2 and 4, so both become 2 and oy = (200 - 50 * 2) / 2 = 50.
    if (sx < sy) {
      sy = sx;
      oy = ((Bottom - Top) - (maxY - minY) * sy) / 2;
    } else {
      sx = sy;
      ox = ((Right - Left) - (maxX - minX) * sx) / 2;
    }
  }
}
}  // namespace

void FitIntPointsToRect(TPoint* Points, Integer HighIndex, Integer Count, Integer Left, Integer Top, Integer Right,
                        Integer Bottom, bool KeepAspect) {
  Count = std::min(Count, HighIndex + 1);
  if (Count < 1) return;
  Integer minX, minY, maxX, maxY;
  // The bounds must be taken before the loop, which overwrites the points they come from.
  IntPointsBounds(Points, HighIndex, Count, minX, minY, maxX, maxY);
  long double sx, sy, ox, oy;
  FitScales(minX, minY, maxX, maxY, Left, Top, Right, Bottom, KeepAspect, sx, sy, ox, oy);
  // Markers are passed over on each axis, so the division into figures survives the scaling. With
  // X from 10 to 110 fitted to 0..200, X = 60 becomes (60 - 10) * 2 = 100.
  for (Integer i = 0; i < Count; ++i) {
    TPoint& p = Points[i];
    // Spans of 32-bit points are taken in 64 bits.
    if (p.X != kZVFigureMarker) p.X = static_cast<Integer>(Round((Int64(p.X) - minX) * sx) + Left + Round(ox));
    if (p.Y != kZVFigureMarker) p.Y = static_cast<Integer>(Round((Int64(p.Y) - minY) * sy) + Top + Round(oy));
  }
}

void FitDPointsToRect(TZVDPoint* Points, Integer HighIndex, Integer Count, double Left, double Top, double Right,
                      double Bottom, bool KeepAspect) {
  Count = std::min(Count, HighIndex + 1);
  if (Count < 1) return;
  double minX, minY, maxX, maxY;
  DPointsBounds(Points, HighIndex, Count, minX, minY, maxX, maxY);
  long double sx, sy, ox, oy;
  FitScales(minX, minY, maxX, maxY, Left, Top, Right, Bottom, KeepAspect, sx, sy, ox, oy);
  for (Integer i = 0; i < Count; ++i) {
    TZVDPoint& p = Points[i];
    // Unlike the integer version, neither the point nor the centring offset is rounded.
    if (p.X != kZVFigureMarker) p.X = static_cast<double>((p.X - minX) * sx + Left + ox);
    if (p.Y != kZVFigureMarker) p.Y = static_cast<double>((p.Y - minY) * sy + Top + oy);
  }
}

TZVDPoint PolygonCentroid(const TZVDPoint* Points, Integer HighIndex) {
  // The shoelace formula: the cross products sum to twice the signed area, whose sign cancels in
  // the division, so either winding gives the same centroid. The square (0, 0) to (2, 2) has a sum
  // of 8, area 4 and cx = 24, hence 24 / (6 * 4) = 1.
  long double area = 0, cx = 0, cy = 0;
  for (Integer i = 0; i <= HighIndex; ++i) {
    // The first round pairs the last point with the first, so the outline is closed without
    // repeating a point.
    const TZVDPoint& a = Points[i == 0 ? HighIndex : i - 1];
    const TZVDPoint& b = Points[i];
    const long double cross = static_cast<long double>(a.X) * b.Y - static_cast<long double>(b.X) * a.Y;
    area += cross;
    cx += (a.X + static_cast<long double>(b.X)) * cross;
    cy += (a.Y + static_cast<long double>(b.Y)) * cross;
  }
  // An empty list, a line and figures whose signed areas cancel out end here, and
  // RotateDPolygonAroundCentroid then turns them around the origin.
  if (area == 0) return TZVDPoint{0, 0};
  area /= 2;
  return TZVDPoint{static_cast<double>(cx / (6 * area)), static_cast<double>(cy / (6 * area))};
}

namespace {
// Counts the edges crossed by a ray going right from the point; an odd number means inside. Map
// converts each vertex on the fly, so no scaled copy of the list is needed. An empty list gives
// false.
template <class P, class F>
bool EvenOdd(const P* Points, Integer Count, double X, double Y, F Map) {
  bool inside = false;
  for (Integer i = 0, j = Count - 1; i < Count; j = i++) {
    double xi, yi, xj, yj;
    Map(Points[i], xi, yi);
    Map(Points[j], xj, yj);
    // The Y test includes one end of an edge and excludes the other, so a vertex shared by two
    // edges is not counted twice. It also skips horizontal edges, which would divide by zero. For
    // the square 0..10, points on the left and top edges are inside, those on the right and bottom
    // edges outside.
    if (((yi <= Y && Y < yj) || (yj <= Y && Y < yi)) && X < (xj - xi) * (Y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}
}  // namespace

bool PointInPolygon(Integer X, Integer Y, const TPoint* Points, Integer HighIndex) {
  return EvenOdd(Points, HighIndex + 1, X, Y, [](const TPoint& p, double& x, double& y) { x = p.X; y = p.Y; });
}

bool PointInDPolygon(const TZVDPoint* Points, Integer HighIndex, double X, double Y) {
  return EvenOdd(Points, HighIndex + 1, X, Y, [](const TZVDPoint& p, double& x, double& y) { x = p.X; y = p.Y; });
}

bool PointInScaledPolygon(Integer X, Integer Y, const TPoint* Points, Integer Count, double ZoomX, double ZoomY,
                          double OffX, double OffY, double OriginX, double OriginY) {
  // Compares in the scaled coordinates, with X and Y taken as they are and the vertices left
  // unrounded, so the hit test does not lose precision at small zooms.
  return EvenOdd(Points, Count, X, Y, [&](const TPoint& p, double& x, double& y) {
    x = (p.X - OriginX) * ZoomX + OffX;
    y = (p.Y - OriginY) * ZoomY + OffY;
  });
}

// ---- Lines, distances and arcs ----

TZVDPoint PerpendicularFoot(const TZVDPoint& P, const TZVDPoint& Q, double Slope) {
  const double m = Slope;
  // Foot of the perpendicular from P on the line through Q. With Q = (0, 0), slope 1 and P = (2,
  // 0), x = 2 / 2 = 1, so the foot is (1, 1). The slope must be finite, so a vertical line cannot
  // be handled here.
  const double x = (P.X + m * (P.Y - Q.Y) + m * m * Q.X) / (1 + m * m);
  return TZVDPoint{x, Q.Y + m * (x - Q.X)};
}

void LineThroughRectAtAngle(const TRect& Rect, Integer Angle, TPoint& P1, TPoint& P2) {
  if (Rect.Right < Rect.Left || Rect.Bottom < Rect.Top) {
    P1 = P2 = TPoint{-1, -1};
    return;
  }
  // a0 keeps the full direction for the final swap, while a is folded into -90 (exclusive) to 90,
  // since a line through the centre looks the same after half a turn.
  Integer a0 = Angle;
  NormalizeAngle360Int(a0);
  Integer a = a0;
  while (a > 90) a -= 180;
  while (a <= -90) a += 180;
  const long double hw = (Rect.Right - Rect.Left) / 2.0L, hh = (Rect.Bottom - Rect.Top) / 2.0L;
  const long double rad = a * kPi / 180;
  auto steep = [&](TPoint& A, TPoint& B) {
    A.Y = Rect.Top;
    B.Y = Rect.Bottom;
    // The sine cannot be zero here: this runs for angles steeper than 45 degrees, or after the
    // flat cut left the rectangle, which an angle of 0 does not do.
    long double c = std::fabs(std::cos(rad) / std::sin(rad) * hh);
    if (!(a < 46)) c = -c;
    A.X = static_cast<Integer>(Round(Rect.Left + hw - c));
    B.X = static_cast<Integer>(Round(Rect.Left + hw + c));
  };
  auto flat = [&](TPoint& A, TPoint& B) {
    A.X = Rect.Left;
    B.X = Rect.Right;
    long double c = std::fabs(std::tan(rad) * hw);
    if (a < 0) c = -c;
    A.Y = static_cast<Integer>(Round(Rect.Top + hh + c));
    B.Y = static_cast<Integer>(Round(Rect.Top + hh - c));
  };
  // Keeps the order (which of the two is smaller) that the first cut gave each axis.
  auto keepOrder = [](const TPoint& F1, const TPoint& F2, TPoint& A, TPoint& B) {
    if ((F1.X < F2.X && A.X > B.X) || (F1.X > F2.X && A.X < B.X)) std::swap(A.X, B.X);
    if ((F1.Y < F2.Y && A.Y > B.Y) || (F1.Y > F2.Y && A.Y < B.Y)) std::swap(A.Y, B.Y);
  };
  if (a < -45 || a > 45) {
    steep(P1, P2);
    // Testing one side is enough: both points lie symmetrically about the centre, so when one
    // passes the right edge the other passes the left.
    if (P1.X < Rect.Left || P2.X < Rect.Left) {
      const TPoint f1 = P1, f2 = P2;
      flat(P1, P2);
      keepOrder(f1, f2, P1, P2);
    }
  } else {
    flat(P1, P2);
    // At 45 degrees in a 200 x 100 rectangle the flat cut gives Y = 150 and -50, outside the box.
    // The steep cut then gives X = 50 and 150, and after restoring the order the line runs from
    // (50, 100) to (150, 0).
    if (P1.Y < Rect.Top || P2.Y < Rect.Top) {
      const TPoint f1 = P1, f2 = P2;
      steep(P1, P2);
      keepOrder(f1, f2, P1, P2);
    }
  }
  // Makes P1 to P2 point in the direction of Angle, which matters to callers that tell start from
  // end: 0 runs left to right, 90 upwards and 180 right to left.
  if (45 < a0 && a0 <= 225) std::swap(P1, P2);
}

TPoint OffsetPointPolar(const TPoint& P, double Distance, double Angle) {
  return OffsetPointElliptic(P, Distance, Distance, Angle);
}

TPoint OffsetPointElliptic(const TPoint& P, double RadiusX, double RadiusY, double Angle) {
  // Angle is the parameter of the ellipse and equals the true direction only when both radii match
  // or on the axes. Offsets are truncated towards zero: radii 100 and 50 at 45 degrees move the
  // point 70 right and 35 up.
  const long double t = -Angle * kPi / 180;
  return TPoint{P.X + static_cast<Integer>(Trunc(std::cos(t) * RadiusX)),
                P.Y + static_cast<Integer>(Trunc(std::sin(t) * RadiusY))};
}

TZVDPoint OffsetDPointElliptic(const TZVDPoint& P, double RadiusX, double RadiusY, double Angle) {
  const long double t = -Angle * kPi / 180;
  return TZVDPoint{static_cast<double>(P.X + std::cos(t) * RadiusX), static_cast<double>(P.Y + std::sin(t) * RadiusY)};
}

long double DistanceToEllipse(Integer X, Integer Y, const TRect& Box, bool Filled, Integer PenWidth) {
  long double best = 2147483647;
  // From here on the ellipse is centred on the origin, and px and py are the tested point relative
  // to its centre.
  const Integer rx0 = (Box.Right - Box.Left) / 2, ry0 = (Box.Bottom - Box.Top) / 2;
  const Integer px = X - (Box.Left + rx0), py = Y - (Box.Top + ry0);
  const Integer half = PenWidth / 2;
  // A thick pen is tested as several concentric ellipses one pixel apart, so the cost grows with
  // PenWidth; width 5 gives offsets -2 to 2.
  for (Integer o = -half; o <= half; ++o) {
    const Integer rx = rx0 + o, ry = ry0 + o;
    // About one sample per pixel of the smaller circumference, or an eighth of that for an
    // outline: radius 100 gives 628 spokes or 78 chords. The clamp bounds the work for huge shapes
    // and covers radii that the pen offset made zero or negative.
    Int64 n = Trunc(2 * kPi * std::min(rx, ry));
    if (!Filled) n /= 8;
    n = std::clamp<Int64>(n, 2, 1 << 20);
    auto sample = [&](Int64 k) {
      const long double t = k * 2 * kPi / n;
      return TPoint{static_cast<Integer>(Trunc(std::cos(t) * rx)), static_cast<Integer>(Trunc(std::sin(t) * ry))};
    };
    if (Filled) {
      for (Int64 k = 1; k < n; ++k) {
        const TPoint s = sample(k);
        // A filled ellipse is tested as spokes from the centre. Truncating turns anything less
        // than a pixel from a spoke into 0, which closes the gaps between neighbouring spokes.
        best = std::min<long double>(best, Trunc(DistancePointToSegment(px, py, 0, 0, s.X, s.Y)));
      }
    } else {
      // Chords between consecutive samples, all the way round (the last one closes the outline).
      TPoint previous = sample(0);
      for (Int64 k = 1; k <= n; ++k) {
        const TPoint s = sample(k % n);
        best = std::min(best, DistancePointToSegment(px, py, previous.X, previous.Y, s.X, s.Y));
        previous = s;
      }
    }
  }
  return best;
}

long double DistanceToRectangleOutline(Integer X, Integer Y, const TRect& R, bool Inside, Integer PenWidth) {
  long double best = 2147483647;
  const Integer half = PenWidth / 2;
  for (Integer o = -half; o <= half; ++o) {
    const Integer l = R.Left + o, t = R.Top + o, r = R.Right + o, b = R.Bottom + o;
    // With Inside set the whole area counts as a hit, edges included; otherwise an inner point
    // gets its distance to the nearest side.
    if (Inside && X >= l && X <= r && Y >= t && Y <= b) return 0;
    best = std::min({best, DistancePointToSegment(X, Y, l, t, r, t), DistancePointToSegment(X, Y, r, t, r, b),
                     DistancePointToSegment(X, Y, r, b, l, b), DistancePointToSegment(X, Y, l, b, l, t)});
  }
  return best;
}

long double TriangleHeightD(const TZVDPoint& A, const TZVDPoint& B, const TZVDPoint& C) {
  const long double c = PointDistanceF(A.X, A.Y, B.X, B.Y);
  // Over a side of no length the height is the distance to that point.
  if (c == 0) return PointDistanceF(A.X, A.Y, C.X, C.Y);
  // Heron's formula gives the area from the three sides, and twice the area over AB is the height
  // of C. For A = (0, 0), B = (4, 0), C = (0, 3), s = 6 and q = 36, so the height is 2 * 6 / 4 =
  // 3. For nearly flat triangles rounding can push q below zero, so it is clamped before the root.
  const long double a = PointDistanceF(B.X, B.Y, C.X, C.Y), b = PointDistanceF(A.X, A.Y, C.X, C.Y);
  const long double s = (a + b + c) / 2;
  const long double q = s * (s - a) * (s - b) * (s - c);
  return 2 * std::sqrt(std::max<long double>(q, 0)) / c;
}

long double SignedTriangleAreaD(const TZVDPoint& A, const TZVDPoint& B, const TZVDPoint& C) {
  // Positive when A, B, C run clockwise on the screen: (0, 0), (4, 0), (0, 3) gives 6, and
  // swapping two points gives -6. Points on one line give 0.
  return ((static_cast<long double>(B.X) - A.X) * (static_cast<long double>(C.Y) - A.Y) -
          (static_cast<long double>(C.X) - A.X) * (static_cast<long double>(B.Y) - A.Y)) / 2;
}

void PerpendicularOffset(const TZVDPoint& A, const TZVDPoint& B, const TZVDPoint& P, double& Dx, double& Dy) {
  const double ex = B.X - A.X, ey = B.Y - A.Y, len2 = ex * ex + ey * ey;
  // t is not limited to 0..1, so the foot may lie beyond A or B: with A = (0, 0) and B = (10, 0),
  // the point (20, 4) still gives the offset (0, 4). If A and B coincide, the offset from A is
  // returned.
  const double t = len2 == 0 ? 0 : ((P.X - A.X) * ex + (P.Y - A.Y) * ey) / len2;
  Dx = P.X - (A.X + t * ex);
  Dy = P.Y - (A.Y + t * ey);
}

namespace {
// Direction from A to B in degrees, measured on the coordinates x 1000 rounded to integers.
double ArcDirection(double ax, double ay, double bx, double by) {
  // Rounding makes coordinates that differ by a tiny error equal, so that LineAngleRadians takes
  // its exact branches for horizontal and vertical directions.
  return RadiansToDegrees(LineAngleRadians(static_cast<double>(Round(ax * 1000)), static_cast<double>(Round(ay * 1000)),
                                           static_cast<double>(Round(bx * 1000)), static_cast<double>(Round(by * 1000))));
}
}  // namespace

void ArcFromChordD(const TZVDPoint& P1, const TZVDPoint& P2, double Bulge, double& StartAngle, double& Radius,
                   double& Sweep) {
  // Nothing is written on this path, so callers must preset the outputs to recognise that there is
  // no arc.
  if (Bulge == 0 || !std::isfinite(Bulge)) return;  // no arc: callers keep the straight segment
  // Starts from the half circle over the chord, which is already the answer when Bulge is 1 or -1.
  Radius = static_cast<double>(PointDistanceF(P1.X, P1.Y, P2.X, P2.Y) / 2);
  if (Radius == 0) return;
  double cx = std::min(P1.X, P2.X) + std::fabs(P1.X - P2.X) / 2;
  double cy = std::min(P1.Y, P2.Y) + std::fabs(P1.Y - P2.Y) / 2;
  const double ab = std::fabs(Bulge);
  if (ab != 1) {
    // m is how far the centre moves off the middle of the chord, in half chords; its sign picks
    // the side. Magnitudes above 1 give flatter arcs and those below 1 more than a half circle.
    // For a chord of 200, Bulge 2 gives m = -1, radius 141.4 and a sweep of 90; Bulge 0.5 gives m
    // = 0.625, radius 117.9 and a sweep of about 244.
    const double m = ab >= 1 ? -(ab - 1) : (1 / ab - 1) * 5 / 8;
    const double theta = Rad(ArcDirection(P2.X, P2.Y, P1.X, P1.Y) + 90);
    const double dx = std::cos(theta) * Radius * m, dy = std::sin(theta) * Radius * m;
    if (Bulge > 0) {
      cx += dx;
      cy -= dy;
    } else {
      cx -= dx;
      cy += dy;
    }
    Radius = static_cast<double>(PointDistanceF(cx, cy, P1.X, P1.Y));
  }
  StartAngle = ArcDirection(cx, cy, P1.X, P1.Y);
  Sweep = ArcDirection(cx, cy, P2.X, P2.Y) - StartAngle;
  // The difference of two directions can have either sign, so a full turn is added or removed to
  // make the sweep follow the sign of Bulge; positive runs counterclockwise.
  if (Bulge >= 0 && Sweep <= 0) Sweep += 360;
  if (Bulge < 0 && Sweep > 0) Sweep -= 360;
}

void ArcFromChord(const TPoint& P1, const TPoint& P2, double Bulge, double& StartAngle, double& Radius,
                  double& Sweep) {
  ArcFromChordD(TZVDPoint{double(P1.X), double(P1.Y)}, TZVDPoint{double(P2.X), double(P2.Y)}, Bulge, StartAngle,
                Radius, Sweep);
}

// ---- Curves and interpolation ----

void CubicBezierPoints(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                       TZVArrayOfTPoint& Points, Integer Count) {
  // The list is emptied before the control points are read, so P0 to P3 must not be references to
  // its own elements.
  Points.clear();
  if (Count <= 0) return;
  Points.reserve(Count);
  const double step = 1.0 / Count;
  double t = 0;
  for (Integer i = 0; i < Count; ++i) {
    // Stepping before the first point leaves P0 out, so a caller that needs it adds it itself.
    // With Count 4 the points lie at t = 0.25, 0.5, 0.75 and 1, the last one being P3.
    t += step;
    const long double tt = t, u = 1 - tt;
    // The four Bernstein weights, which sum to 1. For X values 0, 0, 100, 100 at t = 0.5 they are
    // 0.125, 0.375, 0.375 and 0.125, which gives 37.5 + 12.5 = 50.
    const long double a = u * u * u, b = 3 * tt * u * u, c = 3 * tt * tt * u, d = tt * tt * tt;
    Points.push_back(TPoint{static_cast<Integer>(Round(a * P0.X + b * P1.X + c * P2.X + d * P3.X)),
                            static_cast<Integer>(Round(a * P0.Y + b * P1.Y + c * P2.Y + d * P3.Y))});
  }
}

Integer BilinearInterpolate(double X, double Y, Integer V00, Integer V10, Integer V01, Integer V11) {
  return TZVBilinearWeights(X, Y)(V00, V10, V01, V11);
}
