/*
 * Draws shapes, text and images into a bitmap, mostly by turning shapes into rows of pixel spans.
 * A drawing method sets the working window gWindow through TWindowGuard, builds logical spans and
 * hands them to PaintColor or PaintBrush, which map them with ToDevice, cut them with Clip and
 * write the pixels. Regions are the same span sets, so combining and clipping share SpansOp.
 * Raster copies walk destination pixels in MapCopy. Text, alpha bitmaps, filtered scaling and
 * PlgBlt use a QPainter instead, with clip and mapping carried over by ToQRegion and
 * CanvasDeviceTransform. Changing and Changed bracket the pixel writes.
 */
#include "Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <limits>

#include "Graphics.h"
#include "GraphicsPrivate.h"
#include "SysUtils.h"

// ---------------------------------------------------------------------------------------------
// Span sets: the common currency of the plain rasteriser, the regions and the clipping.
struct TSpan {
  Integer X0, X1;  // half-open
};
using TSpanRow = std::vector<TSpan>;

// A set of pixels as rows of half-open spans. Spans in a row are sorted and do not touch, and
// after Trim neither the first nor the last row is empty. Because of this one form per pixel set,
// operator== can compare rows one by one and Kind and Bounds can read them directly. Empty rows
// may still stand between filled ones.
struct TRegion::Data {
  Integer Y0 = 0;
  std::vector<TSpanRow> Rows;  // row Y0 + i

  const TSpanRow* Row(Integer y) const {
    // Subtracted in 64 bits, since y and Y0 can be far apart. A null result means a row outside
    // the set, which RowOp and InRow treat as an empty row.
    Int64 i = Int64(y) - Y0;
    if (i < 0 || i >= Int64(Rows.size())) return nullptr;
    return &Rows[size_t(i)];
  }
  void Trim() {
    size_t first = 0;
    while (first < Rows.size() && Rows[first].empty()) ++first;
    if (first == Rows.size()) {
      Rows.clear();
      Y0 = 0;
      return;
    }
    // The tail is erased before the head, because erasing the head first would shift the rows that
    // last counts. With rows 5 to 9 of which just 7 and 8 are filled, first is 2 and last is 4,
    // and the set ends with Y0 = 7 and two rows.
    size_t last = Rows.size();
    while (last > first && Rows[last - 1].empty()) --last;
    Rows.erase(Rows.begin() + Integer(last), Rows.end());
    Rows.erase(Rows.begin(), Rows.begin() + Integer(first));
    Y0 += Integer(first);
  }
  bool Empty() const { return Rows.empty(); }
};
using TSpans = TRegion::Data;

namespace {

// Adds [x0, x1) to a row kept sorted and merged.
void RowAdd(TSpanRow& row, Integer x0, Integer x1) {
  if (x1 <= x0) return;
  // Spans added from left to right take this short way. A span that touches the last one does not,
  // as it must be merged.
  if (row.empty() || row.back().X1 < x0) {
    row.push_back({x0, x1});
    return;
  }
  TSpanRow out;
  out.reserve(row.size() + 1);
  bool placed = false;
  for (auto s : row) {
    if (s.X1 < x0 || placed) {
      if (placed && !out.empty() && s.X0 <= out.back().X1) out.back().X1 = std::max(out.back().X1, s.X1);
      else out.push_back(s);
    } else if (s.X0 > x1) {
      out.push_back({x0, x1});
      out.push_back(s);
      placed = true;
    } else {
      // An overlapping or touching span is absorbed into the new one, which is placed later.
      // Adding [3, 8) to {[0, 3), [8, 10)} grows it to [0, 8), then to [0, 10), and the row ends
      // with that one span.
      x0 = std::min(x0, s.X0);
      x1 = std::max(x1, s.X1);
    }
  }
  if (!placed) out.push_back({x0, x1});
  row.swap(out);
}

bool InRow(const TSpanRow* r, Integer x) {
  if (!r) return false;
  for (auto& s : *r)
    if (x >= s.X0 && x < s.X1) return true;
  return false;
}

bool OpKeep(bool a, bool b, Integer mode) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// Combines two rows by cutting the line at the ends of their spans and asking OpKeep about each
// piece. For a = [0, 5) and b = [3, 8) the cuts are 0, 3, 5, 8, and RGN_XOR keeps [0, 3) and [5,
// 8). Both inputs must be sorted and merged, because ia and ib move forward without looking back.
// Null stands for an empty row.
TSpanRow RowOp(const TSpanRow* a, const TSpanRow* b, Integer mode) {
  TSpanRow out;
  std::vector<Integer> xs;
  if (a)
    for (auto& s : *a) { xs.push_back(s.X0); xs.push_back(s.X1); }
  if (b)
    for (auto& s : *b) { xs.push_back(s.X0); xs.push_back(s.X1); }
  if (xs.empty()) return out;
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    Integer x = xs[i];
    while (a && ia < a->size() && (*a)[ia].X1 <= x) ++ia;
    while (b && ib < b->size() && (*b)[ib].X1 <= x) ++ib;
    bool inA = a && ia < a->size() && (*a)[ia].X0 <= x;
    bool inB = b && ib < b->size() && (*b)[ib].X0 <= x;
    if (OpKeep(inA, inB, mode)) {
      // Neighbouring pieces that are both kept become one span, so the result is merged again.
      if (!out.empty() && out.back().X1 == x) out.back().X1 = xs[i + 1];
      else out.push_back({x, xs[i + 1]});
    }
  }
  return out;
}

// Applies RowOp to each row that either set reaches, or for RGN_AND to the rows that both reach.
// Rows outside one of the sets come from Row as null. The final Trim restores the form that
// comparisons rely on, for example after RGN_DIFF has emptied the top rows.
TSpans SpansOp(const TSpans& a, const TSpans& b, Integer mode) {
  TSpans r;
  if (a.Empty() && b.Empty()) return r;
  Integer y0, y1;
  if (a.Empty()) { y0 = b.Y0; y1 = b.Y0 + Integer(b.Rows.size()); }
  else if (b.Empty()) { y0 = a.Y0; y1 = a.Y0 + Integer(a.Rows.size()); }
  else {
    y0 = std::min(a.Y0, b.Y0);
    y1 = std::max(a.Y0 + Integer(a.Rows.size()), b.Y0 + Integer(b.Rows.size()));
  }
  if (mode == RGN_AND && !a.Empty() && !b.Empty()) {
    y0 = std::max(a.Y0, b.Y0);
    y1 = std::min(a.Y0 + Integer(a.Rows.size()), b.Y0 + Integer(b.Rows.size()));
    if (y1 <= y0) return r;
  }
  r.Y0 = y0;
  r.Rows.resize(size_t(y1 - y0));
  for (Integer y = y0; y < y1; ++y) r.Rows[size_t(y - y0)] = RowOp(a.Row(y), b.Row(y), mode);
  r.Trim();
  return r;
}

// Builder: rows added in any order.
struct TSpanBuilder {
  TSpans S;
  void Add(Integer y, Integer x0, Integer x1) {
    if (x1 <= x0) return;
    if (S.Rows.empty()) {
      S.Y0 = y;
      S.Rows.resize(1);
    } else if (y < S.Y0) {
      // Rows between the new one and the old first row are filled in empty, so that y - Y0 stays
      // the index. Storage therefore follows the vertical distance between the rows added, and
      // callers should limit y beforehand.
      S.Rows.insert(S.Rows.begin(), size_t(S.Y0 - y), TSpanRow{});
      S.Y0 = y;
    } else if (y >= S.Y0 + Integer(S.Rows.size())) {
      S.Rows.resize(size_t(y - S.Y0 + 1));
    }
    RowAdd(S.Rows[size_t(y - S.Y0)], x0, x1);
  }
  void AddPixel(Integer x, Integer y) { Add(y, x, x + 1); }
  TSpans Take() {
    S.Trim();
    return std::move(S);
  }
};

// Coordinates are kept within GDI's own limits so that no size arithmetic can overflow.
constexpr Integer kCoordLimit = 1 << 27;
// With both values limited to 2^27, a difference is at most 2^28, and the doubled differences in
// LinePixels still fit 32 bits.
inline Integer Lim(Integer v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }
inline TPoint Lim(TPoint p) { return TPoint{Lim(p.X), Lim(p.Y)}; }

// The logical area that shape generation works on: the rows and columns that can reach the
// surface (with a margin), so that a shape far larger than the bitmap costs no more than the
// bitmap. Regions built on their own get a fixed, generous window.
struct TWindow {
  Integer X0 = -65536, Y0 = -65536, X1 = 65536, Y1 = 65536;
};
// Read by the shape functions instead of being passed to them. It is set per thread, so canvases
// drawing on different threads do not disturb each other. Outside a drawing method it holds the
// default window, which is what a region made on its own is cut to.
thread_local TWindow gWindow;

// Sets the working window for a scope and puts the old one back at its end. Guards nest: Polygon
// narrows the window for its fill and then strokes with the wider one again.
struct TWindowGuard {
  TWindow Old;
  explicit TWindowGuard(const TWindow& w) : Old(gWindow) { gWindow = w; }
  ~TWindowGuard() { gWindow = Old; }
  TWindowGuard(const TWindowGuard&) = delete;
  TWindowGuard& operator=(const TWindowGuard&) = delete;
};

// The corners may come in either order: (5, 0, 2, 3) gives rows 0 to 2 with the span [2, 5).
// Cutting to gWindow before the rows are allocated keeps a huge rectangle as cheap as the window.
// A box without width or height gives an empty set.
TSpans RectSpans(Integer l, Integer t, Integer r, Integer b) {
  l = Lim(l); t = Lim(t); r = Lim(r); b = Lim(b);
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  t = std::max(t, gWindow.Y0);
  b = std::min(b, gWindow.Y1);
  l = std::max(l, gWindow.X0);
  r = std::min(r, gWindow.X1);
  TSpans s;
  if (r <= l || b <= t) return s;
  s.Y0 = t;
  s.Rows.assign(size_t(b - t), TSpanRow{{l, r}});
  return s;
}

// Slack for rounding in the curve and polygon arithmetic, so that a pixel centre lying exactly on
// an edge is not lost or gained by the last bits of a double.
constexpr double kEps = 1e-9;

// The pixels of the ellipse inscribed in the box [l, r) x [t, b): a pixel belongs when its
// centre lies inside the ellipse through the outer edges of the box's end pixels.
TSpans EllipseSpans(Integer l, Integer t, Integer r, Integer b) {
  l = Lim(l); t = Lim(t); r = Lim(r); b = Lim(b);
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  TSpans s;
  if (r <= l || b <= t) return s;
  // The centre is halfway between the first and last pixel centres, while the radii reach the
  // outer edges. For the box [0, 5) x [0, 5) the centre is 2 and the radius 2.5. Row 0 has dy =
  // -0.8, so half = 1.5 and the span is [1, 4), and row 2 has half = 2.5 and the full span [0, 5).
  double cx = (double(l) + r - 1) / 2.0, cy = (double(t) + b - 1) / 2.0;
  double a = (double(r) - l) / 2.0, bb = (double(b) - t) / 2.0;
  Integer ya = std::max(t, gWindow.Y0), yb = std::min(b, gWindow.Y1);
  if (yb <= ya) return s;
  s.Y0 = ya;
  s.Rows.resize(size_t(yb - ya));
  for (Integer y = ya; y < yb; ++y) {
    double dy = (y - cy) / bb;
    double q = 1.0 - dy * dy;
    if (q < 0) continue;
    double half = a * std::sqrt(q);
    Integer x0 = Integer(std::ceil(cx - half - kEps));
    Integer x1 = Integer(std::floor(cx + half + kEps)) + 1;
    // The row is cut to the box as well as to the window, since the slack in kEps must not let it
    // grow past the box.
    x0 = std::max({x0, l, gWindow.X0});
    x1 = std::min({x1, r, gWindow.X1});
    if (x1 > x0) s.Rows[size_t(y - ya)].push_back({x0, x1});
  }
  s.Trim();
  return s;
}

// Row y of the ellipse inscribed in a box, as [x0, x1) (x1 <= x0 when none).
std::pair<Integer, Integer> EllipseRow(Integer l, Integer t, Integer r, Integer b, Integer y) {
  // Uses the arithmetic of EllipseSpans for a single row, without cutting to the box or the
  // window. RoundRectSpans builds its corners from it and does the window cut itself.
  double cx = (double(l) + r - 1) / 2.0, cy = (double(t) + b - 1) / 2.0;
  double a = (double(r) - l) / 2.0, bb = (double(b) - t) / 2.0;
  if (a <= 0 || bb <= 0) return {0, 0};
  double dy = (y - cy) / bb;
  double q = 1.0 - dy * dy;
  if (q < 0) return {0, 0};
  double half = a * std::sqrt(q);
  return {Integer(std::ceil(cx - half - kEps)), Integer(std::floor(cx + half + kEps)) + 1};
}

TSpans RoundRectSpans(Integer l, Integer t, Integer r, Integer b, Integer cw, Integer ch) {
  l = Lim(l); t = Lim(t); r = Lim(r); b = Lim(b);
  cw = Lim(cw); ch = Lim(ch);
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  // The corner ellipse can be no larger than the box, and its sign does not matter. When both
  // sizes reach the box the result is the whole ellipse. A corner of one pixel or less rounds
  // nothing, so the plain rectangle is used.
  cw = std::min(std::abs(cw), r - l);
  ch = std::min(std::abs(ch), b - t);
  if (cw <= 1 || ch <= 1) return RectSpans(l, t, r, b);
  TSpans s;
  if (r <= l || b <= t) return s;
  Integer ya = std::max(t, gWindow.Y0), yb = std::min(b, gWindow.Y1);
  if (yb <= ya) return s;
  s.Y0 = ya;
  s.Rows.resize(size_t(yb - ya));
  // Centre lines of the top and bottom corner ellipses. Rows strictly above topC or below botC are
  // curved, the rest are straight. For t = 0, b = 20 and ch = 6 they are 2.5 and 16.5, so rows 0
  // to 2 and 17 to 19 are curved.
  double topC = t + (ch - 1) / 2.0, botC = b - ch + (ch - 1) / 2.0;
  for (Integer y = ya; y < yb; ++y) {
    Integer x0 = l, x1 = r;
    if (y < topC) {
      auto L = EllipseRow(l, t, l + cw, t + ch, y);
      auto R = EllipseRow(r - cw, t, r, t + ch, y);
      // The left and right corners have the same size, so a row that is empty in one is empty in
      // the other.
      if (L.second <= L.first) continue;
      x0 = L.first;
      x1 = R.second;
    } else if (y > botC) {
      auto L = EllipseRow(l, b - ch, l + cw, b, y);
      auto R = EllipseRow(r - cw, b - ch, r, b, y);
      if (L.second <= L.first) continue;
      x0 = L.first;
      x1 = R.second;
    }
    x0 = std::max(x0, gWindow.X0);
    x1 = std::min(x1, gWindow.X1);
    if (x1 > x0) s.Rows[size_t(y - ya)].push_back({x0, x1});
  }
  s.Trim();
  return s;
}

// Interior of a polygon sampled at integer pixel coordinates; a span covers [ceil(xa), ceil(xb)).
TSpans PolygonSpans(const TPoint* p, Integer n, Integer fillMode) {
  TSpans s;
  if (!p || n < 3) return s;
  Integer ymin = p[0].Y, ymax = p[0].Y;
  for (Integer i = 1; i < n; ++i) {
    ymin = std::min(ymin, p[i].Y);
    ymax = std::max(ymax, p[i].Y);
  }
  // Rows outside the window are dropped before allocation. The lowest point's own row is outside
  // the range, in line with the half-open rule for edges below.
  ymin = std::max(ymin, gWindow.Y0);
  ymax = std::min(ymax, gWindow.Y1);
  if (ymax <= ymin) return s;
  s.Y0 = ymin;
  s.Rows.resize(size_t(ymax - ymin));
  struct X { double x; int dir; };
  std::vector<X> xs;
  for (Integer y = ymin; y < ymax; ++y) {
    xs.clear();
    for (Integer i = 0; i < n; ++i) {
      TPoint a = p[i], b = p[(i + 1) % n];
      if (a.Y == b.Y) continue;
      // The direction must be taken before the swap that puts the upper end in a, or each edge
      // would count as downward and the winding number could not return to zero.
      int dir = b.Y > a.Y ? 1 : -1;
      if (a.Y > b.Y) std::swap(a, b);
      // An edge covers its upper row but not its lower one, so a vertex between two edges of the
      // same direction is counted once. The square (0, 0), (4, 0), (4, 4), (0, 4) fills rows 0 to
      // 3 with [0, 4), without its right column and bottom row.
      if (y < a.Y || y >= b.Y) continue;
      double x = a.X + (double(y) - a.Y) * (double(b.X) - a.X) / (double(b.Y) - a.Y);
      xs.push_back({x, dir});
    }
    std::sort(xs.begin(), xs.end(), [](const X& u, const X& v) { return u.x < v.x; });
    TSpanRow& row = s.Rows[size_t(y - ymin)];
    int wind = 0;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      wind += xs[k].dir;
      // WINDING fills wherever the edges crossed so far do not cancel out. The other mode fills
      // every second gap between crossings. With two nested squares drawn in the same direction,
      // WINDING fills the inner one and the alternate rule leaves it open.
      bool inside = fillMode == WINDING ? wind != 0 : (k % 2) == 0;
      if (!inside) continue;
      // Clamped while still a double, because a steep coordinate far outside the window might not
      // fit an Integer.
      double xa = std::clamp(xs[k].x, double(gWindow.X0), double(gWindow.X1));
      double xb = std::clamp(xs[k + 1].x, double(gWindow.X0), double(gWindow.X1));
      RowAdd(row, Integer(std::ceil(xa - kEps)), Integer(std::ceil(xb - kEps)));
    }
  }
  s.Trim();
  return s;
}

// The pixels of s that have a 4-neighbour outside s: a one-pixel outline.
TSpans RingSpans(const TSpans& s) {
  if (s.Empty()) return s;
  TSpans inner;
  inner.Y0 = s.Y0;
  inner.Rows.resize(s.Rows.size());
  for (size_t i = 0; i < s.Rows.size(); ++i) {
    Integer y = s.Y0 + Integer(i);
    TSpanRow shrunk;
    for (auto sp : s.Rows[i])
      if (sp.X1 - sp.X0 > 2) shrunk.push_back({sp.X0 + 1, sp.X1 - 1});
    // A pixel is inner when it has neighbours on both sides and also above and below. The row
    // beyond the top or bottom is null and counts as empty, so the end rows go to the ring. A 4 x
    // 4 square keeps a 2 x 2 inside and gives a ring of 12 pixels.
    TSpanRow t = RowOp(&shrunk, s.Row(y - 1), RGN_AND);
    inner.Rows[i] = RowOp(&t, s.Row(y + 1), RGN_AND);
  }
  inner.Trim();
  return SpansOp(s, inner, RGN_DIFF);
}

// Moves the spans in place without checking the range, so the distance must be limited beforehand,
// as TRegion::Offset does.
void Offset(TSpans& s, Integer dx, Integer dy) {
  s.Y0 += dy;
  if (dx)
    for (auto& r : s.Rows)
      for (auto& sp : r) { sp.X0 += dx; sp.X1 += dx; }
}

// Pixels of Bresenham's line from a to b, without b.
template <class F>
void LinePixels(TPoint a, TPoint b, F&& f) {
  Integer dx = std::abs(b.X - a.X), dy = std::abs(b.Y - a.Y);
  Integer sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
  Integer x = a.X, y = a.Y;
  if (dx >= dy) {
    // Steps along the longer axis and keeps a doubled error term, so no division or fraction is
    // needed. The end point is left out, which lets the segments of a polyline join without
    // visiting the corner twice. Equal points give no pixel at all.
    Integer err = 2 * dy - dx;
    for (Integer i = 0; i < dx; ++i) {
      f(x, y);
      // A tie is decided by direction, so that a line covers the same pixels between its ends both
      // ways. From (0, 0) to (4, 2) it visits (0, 0), (1, 1), (2, 1), (3, 2), and back from (4, 2)
      // it visits (4, 2), (3, 2), (2, 1), (1, 1).
      if (err > 0 || (err == 0 && sx > 0)) {
        y += sy;
        err -= 2 * dx;
      }
      err += 2 * dy;
      x += sx;
    }
  } else {
    Integer err = 2 * dx - dy;
    for (Integer i = 0; i < dy; ++i) {
      f(x, y);
      if (err > 0 || (err == 0 && sy > 0)) {
        x += sx;
        err -= 2 * dy;
      }
      err += 2 * dx;
      y += sy;
    }
  }
}

// Cuts a segment that reaches far beyond the working window down to the window grown by
// Margin (the pixels near the window stay exactly where the whole line puts them as long as
// the line does not reach that far). False when nothing of it is near the window.
bool ClipSegment(TPoint& a, TPoint& b, Integer margin) {
  double x0 = double(gWindow.X0) - margin, y0 = double(gWindow.Y0) - margin;
  double x1 = double(gWindow.X1) + margin, y1 = double(gWindow.Y1) + margin;
  auto inside = [&](TPoint p) { return p.X >= x0 && p.X <= x1 && p.Y >= y0 && p.Y <= y1; };
  // A segment that lies wholly inside the grown window is returned untouched, so its pixels do not
  // depend on any rounding here.
  if (inside(a) && inside(b)) return true;
  // t0 and t1 bound the part of the segment that is kept, as fractions of its length. Each call of
  // clip tightens them for one side of the window: a negative p means the line enters there and
  // raises t0, a positive p means it leaves and lowers t1. A line parallel to the side has p = 0
  // and is kept or refused by its position alone.
  double t0 = 0, t1 = 1, dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
  auto clip = [&](double p, double q) {
    if (p == 0) return q >= 0;
    double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
    return true;
  };
  if (!clip(-dx, a.X - x0) || !clip(dx, x1 - a.X) || !clip(-dy, a.Y - y0) || !clip(dy, y1 - a.Y)) return false;
  // Both new ends are computed from the old a and b before either is overwritten.
  TPoint na{Integer(std::lround(a.X + t0 * dx)), Integer(std::lround(a.Y + t0 * dy))};
  TPoint nb{Integer(std::lround(a.X + t1 * dx)), Integer(std::lround(a.Y + t1 * dy))};
  a = na;
  b = nb;
  return true;
}

// Serves both as the distance beyond the window at which segments are cut and as the widest pen
// that AddWideLine draws. The drawing methods cap their window margin with it too, so a very wide
// pen does not inflate the working area.
constexpr Integer kClipMargin = 4096;

// A wide line: pixel centres within Width/2 of the segment (round ends). Only the rows and
// columns of Keep are produced: the rest cannot reach the surface, and a pen thousands of
// pixels wide must cost no more than the surface it lands on.
void AddWideLine(TSpanBuilder& out, TPoint a, TPoint b, Integer width, const TWindow& keep) {
  width = std::min(width, kClipMargin);
  if (!ClipSegment(a, b, kClipMargin)) return;
  double r = width / 2.0;
  // One pixel more than the radius, so that rounding cannot cut off the outermost row or column.
  Integer ri = Integer(std::ceil(r)) + 1;
  Integer y0 = std::max({std::min(a.Y, b.Y) - ri, gWindow.Y0, keep.Y0});
  Integer y1 = std::min({std::max(a.Y, b.Y) + ri, gWindow.Y1, keep.Y1});
  double vx = double(b.X) - a.X, vy = double(b.Y) - a.Y, len2 = vx * vx + vy * vy;
  // Projects the pixel on the segment, holds the foot point between the two ends and compares
  // squared distances. Holding it there gives the round ends. When a and b are equal, len2 is 0
  // and the shape is a disc: width 3 has r = 1.5 and covers a 3 x 3 block, as the corner distance
  // squared is 2 against 2.25.
  auto inside = [&](Integer x, Integer y) {
    double px = double(x) - a.X, py = double(y) - a.Y;
    double tt = len2 > 0 ? std::clamp((px * vx + py * vy) / len2, 0.0, 1.0) : 0.0;
    double ex = px - tt * vx, ey = py - tt * vy;
    return ex * ex + ey * ey <= r * r + kEps;
  };
  for (Integer y = y0; y <= y1; ++y) {
    // Candidates: the x extent of the part of the segment within r of this row, grown by r.
    double ta = 0, tb = 1;
    // For a sloping segment, ta and tb mark the part of it that comes within r of this row in
    // height. A horizontal segment is near as a whole or not at all, so rows too far away are
    // skipped.
    if (vy != 0) {
      ta = (y - r - a.Y) / vy;
      tb = (y + r - a.Y) / vy;
      if (ta > tb) std::swap(ta, tb);
      ta = std::clamp(ta, 0.0, 1.0);
      tb = std::clamp(tb, 0.0, 1.0);
    } else if (std::fabs(double(y) - a.Y) > r) {
      continue;
    }
    double xa = a.X + ta * vx, xb = a.X + tb * vx;
    if (xa > xb) std::swap(xa, xb);
    Integer cx0 = std::max({Integer(std::floor(xa - r)) - 1, gWindow.X0 - ri, keep.X0});
    Integer cx1 = std::min({Integer(std::ceil(xb + r)) + 1, gWindow.X1 + ri, keep.X1});
    if (cx1 < cx0) continue;
    // The distance to the segment is convex along the row, smallest at the x of the segment's
    // point nearest to the row, so the covered pixels form one run around that x: find one
    // pixel of it, then its ends by bisection.
    double tn = vy != 0 ? std::clamp((double(y) - a.Y) / vy, 0.0, 1.0) : 0.0;
    double xn = a.X + tn * vx;
    // The nearest point may fall between two pixel centres, so both neighbours are tried. They are
    // held within the candidate range, which keeps the later searches inside it.
    Integer m0 = Integer(std::clamp(std::floor(xn), double(cx0), double(cx1)));
    Integer m1 = Integer(std::clamp(std::ceil(xn), double(cx0), double(cx1)));
    Integer mid;
    if (inside(m0, y)) mid = m0;
    else if (inside(m1, y)) mid = m1;
    else continue;
    Integer start = mid, end = mid;
    if (inside(cx0, y)) {
      start = cx0;
    } else {
      // Keeps lo outside and start inside until they are neighbours. With lo = 0, start = 10 and
      // the first covered pixel at 7, it tests 5, 7 and 6 and stops with start = 7. The search on
      // the right works the same way.
      Integer lo = cx0;  // outside
      while (start - lo > 1) {
        Integer h = lo + (start - lo) / 2;
        if (inside(h, y)) start = h;
        else lo = h;
      }
    }
    if (inside(cx1, y)) {
      end = cx1;
    } else {
      Integer hi = cx1;  // outside
      while (hi - end > 1) {
        Integer h = end + (hi - end) / 2;
        if (inside(h, y)) end = h;
        else hi = h;
      }
    }
    out.Add(y, start, end + 1);
  }
}

// Dash patterns of one-pixel pens (on, off, on, off...).
const std::vector<int>& DashPattern(TPenStyle st) {
  // An empty pattern stands for an unbroken line, and Stroke then leaves the dash state alone. The
  // tables are static because a reference to them is returned.
  static const std::vector<int> solid{}, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6},
      dashDotDot{9, 3, 3, 3, 3, 3}, alternate{1, 1};
  switch (st) {
    case psDash: return dash;
    case psDot: return dot;
    case psDashDot: return dashDot;
    case psDashDotDot: return dashDotDot;
    case psAlternate: return alternate;
    default: return solid;
  }
}

// The place in a dash pattern: the entry in use and the pixels left of it. Even entries are dashes
// and odd ones gaps.
struct TDashState {
  size_t Index = 0;
  int Left = -1;
};

// The hatch patterns, 8 rows of 8 pixels, the highest bit the leftmost pixel.
constexpr Byte kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0xFF},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// Binary raster operation of a pen mode on pixel values.
Cardinal Rop2(TPenMode m, Cardinal P, Cardinal D, Cardinal mask) {
  Cardinal r;
  switch (m) {
    case pmBlack: r = 0; break;
    case pmWhite: r = ~0u; break;
    case pmNop: r = D; break;
    case pmNot: r = ~D; break;
    case pmCopy: r = P; break;
    case pmNotCopy: r = ~P; break;
    case pmMergePenNot: r = P | ~D; break;
    case pmMaskPenNot: r = P & ~D; break;
    case pmMergeNotPen: r = ~P | D; break;
    case pmMaskNotPen: r = ~P & D; break;
    case pmMerge: r = P | D; break;
    case pmNotMerge: r = ~(P | D); break;
    case pmMask: r = P & D; break;
    case pmNotMask: r = ~(P & D); break;
    case pmXor: r = P ^ D; break;
    case pmNotXor: r = ~(P ^ D); break;
    default: r = P; break;
  }
  // Inverting sets bits above the depth of the pixel, and the mask takes them off again. With a
  // 4-bit pixel, pmNotCopy turns 0x3 into 0xC.
  return r & mask;
}

// Ternary raster operation: bit i of the operation byte gives the result for
// pattern/source/destination bits (P << 2 | S << 1 | D).
Cardinal Rop3(Cardinal rop, Cardinal P, Cardinal S, Cardinal D) {
  // The operation byte sits in the third byte of the code. The cases below are shortcuts for
  // common operations and give what the loop would give.
  Byte code = Byte(rop >> 16);
  switch (code) {
    case 0xCC: return S;
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0x55: return ~D;
    case 0x33: return ~S;
    case 0x88: return S & D;
    case 0xEE: return S | D;
    case 0x66: return S ^ D;
    case 0xF0: return P;
    default: break;
  }
  // Joins one term for each set bit, selecting the positions where P, S and D have exactly that
  // combination. Byte 0x66 has bits 1, 2, 5 and 6 set: D without S, S without D, and the same two
  // with P. Together that is S ^ D, as in the shortcut above.
  Cardinal r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    Cardinal p = (i & 4) ? P : ~P, s = (i & 2) ? S : ~S, d = (i & 1) ? D : ~D;
    r |= p & s & d;
  }
  return r;
}

// The bits of a pixel value that hold colour. A 32-bit pixel also gets 0xFFFFFF, so its fourth
// byte stays out of raster operations and the painting code puts it back separately.
Cardinal ValueMask(const TBitmap& b) {
  switch (b.BitCount()) {
    case 1: return 1;
    case 4: return 0xF;
    case 8: return 0xFF;
    case 16: return b.PixelFormat() == pf15bit ? 0x7FFF : 0xFFFF;
    default: return 0xFFFFFF;
  }
}

// Swaps red and blue, as TColor holds red in the lowest byte and Qt's ARGB value holds blue there.
// 0x00112233 becomes 0xFF332211 with the default alpha.
inline uint32_t ColorToArgb(TColor c, Byte a = 255) {
  c = ColorToRGBValue(c);
  return (uint32_t(a) << 24) | (uint32_t(c & 0xFF) << 16) | (uint32_t(c) & 0xFF00) | ((uint32_t(c) >> 16) & 0xFF);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TRegion

TRegion::TRegion() : FData(std::make_unique<Data>()) {}
// Copies the span data, so that changing one region leaves its copy alone.
TRegion::TRegion(const TRegion& o) : FData(std::make_unique<Data>(*o.FData)) {}
TRegion& TRegion::operator=(const TRegion& o) {
  if (this != &o) *FData = *o.FData;
  return *this;
}
// Defined here because destroying the unique_ptr needs the complete Data type.
TRegion::~TRegion() = default;

// Like the other Create functions, cuts the shape to the working window of the current thread.
TRegion TRegion::CreateRect(Integer l, Integer t, Integer r, Integer b) {
  TRegion g;
  *g.FData = RectSpans(l, t, r, b);
  return g;
}
TRegion TRegion::CreateEllipse(Integer l, Integer t, Integer r, Integer b) {
  TRegion g;
  *g.FData = EllipseSpans(l, t, r, b);
  return g;
}
TRegion TRegion::CreateRoundRect(Integer l, Integer t, Integer r, Integer b, Integer cw, Integer ch) {
  TRegion g;
  *g.FData = RoundRectSpans(l, t, r, b, cw, ch);
  return g;
}
TRegion TRegion::CreatePolygon(const TPoint* p, Integer n, Integer mode) {
  TRegion g;
  *g.FData = PolygonSpans(p, n, mode);
  return g;
}

// The result is built before the region's own data is replaced, so the region may itself be one of
// the operands. An unknown mode returns RGN_ERROR and leaves the region as it was. RGN_COPY takes
// a and ignores b.
Integer TRegion::Combine(const TRegion& a, const TRegion& b, Integer mode) {
  if (mode < RGN_AND || mode > RGN_COPY) return RGN_ERROR;
  TSpans r = mode == RGN_COPY ? *a.FData : SpansOp(*a.FData, *b.FData, mode);
  *FData = std::move(r);
  return Kind();
}

void TRegion::Offset(Integer dx, Integer dy) {
  if (FData->Empty()) return;
  // A region moves at most to +-2^30, so that its coordinates and sizes stay in range however
  // far and often it is moved.
  constexpr Int64 kFar = Int64(1) << 30;
  TRect b = Bounds();
  // The distance is shortened so that the bounds stop at the limit, and the shape itself is not
  // cut. If the right edge is 5 short of 2^30 and dx is 10, the region moves by 5.
  Int64 x = std::clamp<Int64>(dx, -kFar - b.Left, kFar - b.Right);
  Int64 y = std::clamp<Int64>(dy, -kFar - b.Top, kFar - b.Bottom);
  ::Offset(*FData, Integer(x), Integer(y));
}
bool TRegion::Contains(Integer x, Integer y) const { return InRow(FData->Row(y), x); }
bool TRegion::IsEmpty() const { return FData->Empty(); }

TRect TRegion::Bounds() const {
  if (FData->Empty()) return TRect{};
  Integer l = std::numeric_limits<Integer>::max(), r = std::numeric_limits<Integer>::min();
  for (auto& row : FData->Rows)
    if (!row.empty()) {
      // Rows are sorted, so the first and last span give the extent of a row. Top and bottom need
      // no search, as a trimmed set has no empty row at either end.
      l = std::min(l, row.front().X0);
      r = std::max(r, row.back().X1);
    }
  return TRect{l, FData->Y0, r, FData->Y0 + Integer(FData->Rows.size())};
}

// A region is simple when its rows are all the same single span, that is, when it is one
// rectangle. An empty row in the middle has no span and makes it complex.
Integer TRegion::Kind() const {
  if (FData->Empty()) return NULLREGION;
  const TSpanRow& first = FData->Rows.front();
  if (first.size() != 1) return COMPLEXREGION;
  for (auto& row : FData->Rows)
    if (row.size() != 1 || row[0].X0 != first[0].X0 || row[0].X1 != first[0].X1) return COMPLEXREGION;
  return SIMPLEREGION;
}

// Two empty regions are equal whatever their Y0. Otherwise equal pixels mean equal rows and spans,
// because the sets are kept trimmed and merged.
bool TRegion::operator==(const TRegion& o) const {
  if (FData->Empty() || o.FData->Empty()) return FData->Empty() == o.FData->Empty();
  if (FData->Y0 != o.FData->Y0 || FData->Rows.size() != o.FData->Rows.size()) return false;
  for (size_t i = 0; i < FData->Rows.size(); ++i) {
    auto& a = FData->Rows[i];
    auto& b = o.FData->Rows[i];
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (a[k].X0 != b[k].X0 || a[k].X1 != b[k].X1) return false;
  }
  return true;
}

// Gives one rectangle of height 1 for each span, without joining rows: a 10 x 10 square yields
// ten. They come top to bottom and, within a row, left to right.
std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> out;
  for (size_t i = 0; i < FData->Rows.size(); ++i) {
    Integer y = FData->Y0 + Integer(i);
    for (auto& s : FData->Rows[i]) out.push_back(TRect{s.X0, y, s.X1, y + 1});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Pen, brush, font

void TPen::Assign(const TPen& s) {
  FColor = s.FColor;
  FWidth = s.FWidth;
  FStyle = s.FStyle;
  FMode = s.FMode;
  // One notification after the fields are set, so a handler sees the complete new pen.
  Changed();
}

// Giving a colour to a clear brush makes it solid, even when the colour is the one it already has.
// That is why the early return also looks at the style.
void TBrush::SetColor(TColor v) {
  if (v == FColor && FStyle != bsClear) return;
  FColor = v;
  if (FStyle == bsClear) FStyle = bsSolid;
  Changed();
}

void TBrush::Assign(const TBrush& s) {
  FColor = s.FColor;
  FStyle = s.FStyle;
  FBitmap = s.FBitmap;
  Changed();
}

Integer TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }
// Points become a negative height in pixels. At 96 pixels per inch, 8 points give 8 * 96 / 72 =
// 10.67, rounded to -11, and Size() turns -11 back into 8.
void TFont::SetSize(Integer Points) { SetHeight(-MulDiv(Points, FPixelsPerInch, 72)); }

void TFont::Assign(const TFont& s) {
  FName = s.FName;
  FHeight = s.FHeight;
  FColor = s.FColor;
  FStyle = s.FStyle;
  FOrientation = s.FOrientation;
  FCharset = s.FCharset;
  FPitch = s.FPitch;
  FQuality = s.FQuality;
  FPixelsPerInch = s.FPixelsPerInch;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// TCanvas

struct TCanvas::SavedState {
  // Holds what SaveDC keeps for one level: mapping, clip, fill and stretch modes and brush origin.
  // Pen, brush, font and pen position are not part of it. A null Clip records that there was no
  // clip region.
  TPoint ViewportOrg;
  Integer GraphicsMode;
  TXForm World;
  std::unique_ptr<TRegion> Clip;
  Integer PolyFillMode;
  Integer StretchMode;
  TPoint BrushOrigin;
};

// The painting engine of the plain path.
struct TCanvas::Impl {
  // The logical window of the surface grown by Margin pixels (see TWindow).
  static TWindow Window(const TCanvas& c, Integer margin) {
    TWindow w;
    // The drawing methods make their window before they test FTarget, so a canvas without a
    // surface must get an answer here.
    if (!c.FTarget) return TWindow{0, 0, 0, 0};
    TPoint o = c.LogicalToDevice(TPoint{0, 0}), o1 = c.LogicalToDevice(TPoint{1, 1});
    // The step of one logical pixel on the device, 1 or -1 on each axis, since the plain mapping
    // knows just moves and mirrors.
    Integer sx = o1.X - o.X, sy = o1.Y - o.Y;
    auto range = [&](Integer origin, Integer s, Integer size, Integer& lo, Integer& hi) {
      // Maps the first and last device pixel back to logical ones. With origin 10 and size 100
      // this gives -10 and 89, so the window is [-10, 90) before the margin. Under a mirror with
      // origin 99 it gives 99 and 0, which are swapped to make [0, 100).
      Int64 a = Int64(s) * (0 - Int64(origin)), b = Int64(s) * (Int64(size) - 1 - origin);
      if (a > b) std::swap(a, b);
      lo = Integer(std::clamp<Int64>(a - margin, -kCoordLimit, kCoordLimit));
      hi = Integer(std::clamp<Int64>(b + 1 + margin, -kCoordLimit, kCoordLimit));
    };
    range(o.X, sx, c.FTarget->Width(), w.X0, w.X1);
    range(o.Y, sy, c.FTarget->Height(), w.Y0, w.Y1);
    return w;
  }

  // Logical spans to device spans (viewport origin and a mirror/translate world transform).
  static TSpans ToDevice(const TCanvas& c, TSpans s) {
    Integer ox = c.FViewportOrg.X, oy = c.FViewportOrg.Y;
    if (c.FGraphicsMode != GM_ADVANCED || c.FWorld == TXForm{}) {
      Offset(s, ox, oy);
      return s;
    }
    const TXForm& w = c.FWorld;
    // Limited before rounding, so that a very large offset still fits an Integer.
    Integer dx = Integer(Round(std::clamp(w.eDx, -2e8, 2e8))) + ox;
    Integer dy = Integer(Round(std::clamp(w.eDy, -2e8, 2e8))) + oy;
    bool mx = w.eM11 < 0, my = w.eM22 < 0;
    if (!mx && !my) {
      Offset(s, dx, dy);
      return s;
    }
    TSpans r;
    if (s.Empty()) return r;
    Integer n = Integer(s.Rows.size());
    r.Rows.resize(s.Rows.size());
    for (Integer i = 0; i < n; ++i) {
      TSpanRow row = s.Rows[size_t(i)];
      if (mx) {
        TSpanRow m;
        // Under a mirror the last pixel of a span becomes the first, hence the shift by one at
        // both ends. With dx = 100, [10, 13) holds pixels 10 to 12, which land on 90 down to 88,
        // so the span becomes [88, 91). Walking the row backwards keeps the result sorted.
        for (auto it = row.rbegin(); it != row.rend(); ++it) m.push_back({-(it->X1 - 1) + dx, -it->X0 + dx + 1});
        row.swap(m);
      } else {
        for (auto& sp : row) { sp.X0 += dx; sp.X1 += dx; }
      }
      if (my) r.Rows[size_t(n - 1 - i)] = std::move(row);
      else r.Rows[size_t(i)] = std::move(row);
    }
    // With a vertical mirror the last row becomes the first, so the new Y0 comes from it: rows 5
    // to 7 start at -7 + dy.
    r.Y0 = my ? -(s.Y0 + n - 1) + dy : s.Y0 + dy;
    return r;
  }

  static TSpans Clip(const TCanvas& c, const TSpans& dev) {
    TBitmap* b = c.FTarget;
    // The surface's bounds are device pixels: the logical window of the drawing call must not
    // trim them (it differs from the device area once the viewport origin moves).
    TSpans bounds;
    {
      TWindowGuard device(TWindow{0, 0, b->Width(), b->Height()});
      bounds = RectSpans(0, 0, b->Width(), b->Height());
    }
    TSpans r = SpansOp(dev, bounds, RGN_AND);
    // The clip region is held in device pixels, so it is applied after the mapping and does not
    // move with a later change of the viewport origin.
    if (c.FClip) r = SpansOp(r, c.FClip->D(), RGN_AND);
    return r;
  }

  template <class F>
  static void ForEachPixel(const TSpans& s, F&& f) {
    for (size_t i = 0; i < s.Rows.size(); ++i) {
      Integer y = s.Y0 + Integer(i);
      for (auto& sp : s.Rows[i])
        for (Integer x = sp.X0; x < sp.X1; ++x) f(x, y);
    }
  }

  // Paints logical spans with a colour and a pen mode.
  static void PaintColor(TCanvas& c, const TSpans& logical, TColor color, TPenMode mode) {
    // Leaves early when no pixel can change. The methods that call this have already announced the
    // change, so OnChanging and OnChange run even then.
    if (!c.FTarget || logical.Empty() || mode == pmNop) return;
    TSpans dev = Clip(c, ToDevice(c, logical));
    if (dev.Empty()) return;
    TBitmap& b = *c.FTarget;
    Cardinal mask = ValueMask(b);
    Cardinal P = b.ColorToPixelValue(color) & mask;
    bool is32 = b.BitCount() == 32;
    if (mode == pmCopy && (b.BitCount() == 8 || b.BitCount() == 24 || is32)) {
      // Plain copies of whole-byte pixels write the rows directly.
      Integer bpp = b.BitCount() / 8;
      Byte px[3] = {Byte(P), Byte(P >> 8), Byte(P >> 16)};
      for (size_t i = 0; i < dev.Rows.size(); ++i) {
        Byte* row = static_cast<Byte*>(b.ScanLine(dev.Y0 + Integer(i)));
        for (auto& sp : dev.Rows[i]) {
          if (bpp == 1) {
            // One byte per pixel lets memset fill the whole span.
            std::memset(row + sp.X0, px[0], size_t(sp.X1 - sp.X0));
            continue;
          }
          for (Integer x = sp.X0; x < sp.X1; ++x) {
            Byte* p = row + size_t(x) * bpp;
            p[0] = px[0];
            p[1] = px[1];
            p[2] = px[2];
          }
        }
      }
      return;
    }
    ForEachPixel(dev, [&](Integer x, Integer y) {
      Cardinal D = b.GetPixelValue(x, y);
      Cardinal v = mode == pmCopy ? P : Rop2(mode, P, D & mask, mask);
      // The fourth byte of a 32-bit pixel survives painting. The direct path above does the same
      // by writing three bytes out of four.
      if (is32) v |= D & 0xFF000000u;
      b.SetPixelValue(x, y, v);
    });
  }

  // Paints logical spans with the brush (solid, hatch or pattern bitmap) and a pen mode.
  static void PaintBrush(TCanvas& c, const TSpans& logical, TPenMode mode) {
    const TBrush& br = c.FBrush;
    if (!c.FTarget || logical.Empty()) return;
    TBitmap* pattern = br.Bitmap();
    // An empty pattern bitmap gives no pattern: colour and style fill instead.
    if (pattern && pattern->Empty()) pattern = nullptr;
    if (!pattern && br.Style() == bsClear) return;
    if (!pattern && br.Style() == bsSolid) {
      // A solid brush without a pattern goes to PaintColor and its direct path.
      PaintColor(c, logical, br.Color(), mode);
      return;
    }
    TSpans dev = Clip(c, ToDevice(c, logical));
    if (dev.Empty()) return;
    TBitmap& b = *c.FTarget;
    Cardinal mask = ValueMask(b);
    bool is32 = b.BitCount() == 32;
    Cardinal fg = b.ColorToPixelValue(br.Color()) & mask;
    // The origin is any point: the pattern's phase is taken in 64 bits.
    Int64 ox = c.FBrushOrigin.X, oy = c.FBrushOrigin.Y;
    ForEachPixel(dev, [&](Integer x, Integer y) {
      Cardinal P;
      if (pattern) {
        Int64 pw = pattern->Width(), ph = pattern->Height();
        // The remainder of a negative number is negative in C++, so the size is added and the
        // remainder taken again. For x - ox = -1 and a width of 8 this gives 7, the last column,
        // and the pattern continues without a seam to the left of the origin.
        Integer px = Integer(((x - ox) % pw + pw) % pw), py = Integer(((y - oy) % ph + ph) % ph);
        P = b.ColorToPixelValue(pattern->GetPixelColor(px, py)) & mask;
      } else {
        Integer px = Integer((x - ox) & 7), py = Integer((y - oy) & 7);
        // Style minus bsHorizontal picks the table entry, so the order of the hatch styles must
        // match that of kHatch. Pixels between the hatch lines are left untouched, not filled.
        if (!((kHatch[br.Style() - bsHorizontal][py] >> (7 - px)) & 1)) return;  // background stays
        P = fg;
      }
      Cardinal D = b.GetPixelValue(x, y);
      Cardinal v = mode == pmCopy ? P : Rop2(mode, P, D & mask, mask);
      if (is32) v |= D & 0xFF000000u;
      b.SetPixelValue(x, y, v);
    });
  }

  // Outline of a closed shape for the current pen; Inner receives the interior left for the
  // brush. Shape(l, t, r, b) produces the filled shape of a box.
  template <class ShapeF>
  static void ClosedShape(TCanvas& c, Integer l, Integer t, Integer r, Integer b, ShapeF shape, TSpans* outline,
                          TSpans* interior) {
    l = Lim(l); t = Lim(t); r = Lim(r); b = Lim(b);
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    const TPen& pen = c.FPen;
    // Widths beyond the coordinate limit cover the same pixels and keep the sums below in range.
    Integer pw = std::clamp<Integer>(pen.Width(), 1, kCoordLimit);
    if (pen.Style() == psClear) {
      // Without a pen the fill takes one pixel less on the right and bottom, like GDI.
      *outline = TSpans{};
      *interior = shape(l, t, r - 1, b - 1);
      return;
    }
    // A thin pen takes the outermost pixels of the shape itself, so outline and interior together
    // are exactly the filled shape.
    if (pw == 1) {
      TSpans all = shape(l, t, r, b);
      *outline = RingSpans(all);
      *interior = SpansOp(all, *outline, RGN_DIFF);
      return;
    }
    // The pen is centred on the edge, with the odd pixel of an even width going right and down.
    // For a box from 10 to 20 and width 3 the outer shape runs from 9 to 21 and the inner one from
    // 12 to 18. Width 4 splits into 1 and 2.
    Integer half = (pw - 1) / 2, half2 = pw - 1 - half;
    Integer ol = l - half, ot = t - half, orr = r + half2, ob = b + half2;
    if (pen.Style() == psInsideFrame) {
      ol = l;
      ot = t;
      orr = r;
      ob = b;
    }
    TSpans outer = shape(ol, ot, orr, ob);
    TSpans inner;
    // When the pen is too wide to leave a hole, inner stays empty: the outline covers the whole
    // outer shape and the brush gets nothing.
    if (orr - ol > 2 * pw && ob - ot > 2 * pw) inner = shape(ol + pw, ot + pw, orr - pw, ob - pw);
    *outline = SpansOp(outer, inner, RGN_DIFF);
    *interior = inner;
  }

  // Interior and outline share no pixel, so with a mode such as pmXor each pixel is combined once.
  // The pen's mode applies to the brush as well.
  static void DrawShape(TCanvas& c, const TSpans& outline, const TSpans& interior) {
    c.Changing();
    PaintBrush(c, interior, c.FPen.Mode());
    if (c.FPen.Style() != psClear) PaintColor(c, outline, c.FPen.Color(), c.FPen.Mode());
    c.Changed();
  }

  // Strokes a polyline with the pen: one-pixel pens step with Bresenham and their dash
  // pattern (gaps painted with the brush colour when the brush is solid, like an opaque
  // background); wider pens are solid with round ends.
  static void Stroke(TCanvas& c, const TPoint* p, Integer n, bool closed) {
    const TPen& pen = c.FPen;
    if (pen.Style() == psClear || n < 2) return;
    Integer pw = pen.Width();
    TSpanBuilder on, off;
    // A closed line has one segment more, from the last point back to the first.
    Integer segs = closed ? n : n - 1;
    if (pw <= 1) {
      const auto& pat = DashPattern(pen.Style());
      // The dash state lives outside the loop over the segments, so the pattern runs on around
      // corners. Curves depend on this, as PolyBezier passes many short segments.
      TDashState ds;
      if (!pat.empty()) ds.Left = pat[0];
      for (Integer i = 0; i < segs; ++i) {
        TPoint a = Lim(p[i]), b = Lim(p[(i + 1) % n]);
        if (!ClipSegment(a, b, kClipMargin)) continue;
        LinePixels(a, b, [&](Integer x, Integer y) {
          if (pat.empty()) {
            on.AddPixel(x, y);
            return;
          }
          if (ds.Index % 2 == 0) on.AddPixel(x, y);
          else off.AddPixel(x, y);
          // The pixel just drawn is counted before the next entry is taken. With {3, 3} three
          // pixels go to the pen and the next three to the gap.
          if (--ds.Left == 0) {
            ds.Index = (ds.Index + 1) % pat.size();
            ds.Left = pat[ds.Index];
          }
        });
      }
    } else {
      // Wide lines are cut to the surface plus one pixel, not to the larger working window, which
      // has a margin for the pen.
      TWindow view = Window(c, 1);
      for (Integer i = 0; i < segs; ++i) AddWideLine(on, Lim(p[i]), Lim(p[(i + 1) % n]), pw, view);
    }
    // The whole stroke is gathered before it is painted, so where segments cross or overlap, a
    // mode such as pmXor acts once and does not undo itself.
    TSpans sOn = on.Take(), sOff = off.Take();
    PaintColor(c, sOn, pen.Color(), pen.Mode());
    if (!sOff.Empty() && c.FBrush.Style() == bsSolid) PaintColor(c, sOff, c.FBrush.Color(), pen.Mode());
  }

  // Angle of a point seen from a centre, counter-clockwise on the screen, in [0, 2pi).
  static double Angle(double cx, double cy, double x, double y) {
    // Screen y grows downward, so it is negated to make angles grow counter-clockwise. Seen from
    // the centre (5, 5), the point (10, 5) has angle 0 and (5, 0) has a quarter turn.
    double a = std::atan2(-(y - cy), x - cx);
    if (a < 0) a += 2 * M_PI;
    return a;
  }
  // Measures counter-clockwise from start and brings the difference into [0, 2pi), so that a sweep
  // passing through angle 0 works. The small allowance keeps a pixel lying exactly on the end
  // angle.
  static bool InSweep(double a, double start, double sweep) {
    double d = a - start;
    while (d < 0) d += 2 * M_PI;
    while (d >= 2 * M_PI) d -= 2 * M_PI;
    return d <= sweep + 1e-12;
  }
  // Keeps the pixels whose direction from the centre lies in the sweep. The centre pixel has no
  // direction and is kept in any case.
  static TSpans FilterAngle(const TSpans& s, double cx, double cy, double start, double sweep) {
    TSpanBuilder out;
    ForEachPixel(s, [&](Integer x, Integer y) {
      if ((x == cx && y == cy) || InSweep(Angle(cx, cy, x, y), start, sweep)) out.AddPixel(x, y);
    });
    return out.Take();
  }

  // Arc, pie (kind 1) and chord (kind 2).
  static void ArcShape(TCanvas& c, Integer kind, Integer l, Integer t, Integer r, Integer b, Integer x3, Integer y3,
                       Integer x4, Integer y4) {
    l = Lim(l); t = Lim(t); r = Lim(r); b = Lim(b);
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    if (r <= l || b <= t) return;
    double cx = (double(l) + r - 1) / 2.0, cy = (double(t) + b - 1) / 2.0;
    // Reaches from centre to centre of the end pixels, half a pixel less than in EllipseSpans, so
    // that the points computed by onEllipse fall on the outline's pixels.
    double a = (double(r) - l - 1) / 2.0, bb = (double(b) - t - 1) / 2.0;
    double s = Angle(cx, cy, x3, y3), e = Angle(cx, cy, x4, y4);
    double sweep = e - s;
    // The arc runs counter-clockwise from the first point to the second. Equal angles give a sweep
    // of 0, which becomes a full turn: the whole ellipse.
    if (sweep <= 0) sweep += 2 * M_PI;
    auto onEllipse = [&](double ang) {
      double co = std::cos(ang), si = std::sin(ang);
      // The distance to the ellipse in the direction ang is 1 / sqrt(cos^2 / a^2 + sin^2 / b^2). A
      // box one pixel wide or high has a radius of 0, and the large constant then makes the
      // distance almost 0 without a division by zero.
      double den = std::sqrt((a > 0 ? co * co / (a * a) : (co != 0 ? 1e18 : 0)) +
                             (bb > 0 ? si * si / (bb * bb) : (si != 0 ? 1e18 : 0)));
      double rr = den > 0 ? 1.0 / den : 0;
      return TPoint{Integer(Round(cx + rr * co)), Integer(Round(cy - rr * si))};
    };
    TSpans outline, interior;
    ClosedShape(c, l, t, r, b, EllipseSpans, &outline, &interior);
    // Only what can reach the surface is sorted by angle (pixel by pixel): the working window
    // keeps a margin as wide as the pen, which would cost the square of that margin here.
    TWindow view = Window(c, 1);
    TSpans near = RectSpans(view.X0, view.Y0, view.X1, view.Y1);
    outline = SpansOp(outline, near, RGN_AND);
    interior = SpansOp(interior, near, RGN_AND);
    TSpans arcOutline = FilterAngle(outline, cx, cy, s, sweep);
    TPoint ps = onEllipse(s), pe = onEllipse(e);
    c.Changing();
    if (kind == 1) {
      PaintBrush(c, FilterAngle(interior, cx, cy, s, sweep), c.FPen.Mode());
    } else if (kind == 2) {
      // The segment between the chord and the arc: left of the chord seen from the arc's
      // start towards its end, in y-up terms.
      TSpanBuilder seg;
      double vx = double(pe.X) - ps.X, vy = -(double(pe.Y) - ps.Y);
      ForEachPixel(interior, [&](Integer x, Integer y) {
        double wx = double(x) - ps.X, wy = -(double(y) - ps.Y);
        // The cross product is zero or negative on the arc's side of the chord. With start (10, 5)
        // and end (5, 0), v is (-5, 5). For pixel (8, 2), w is (-2, 3) and the product -15 + 10 =
        // -5, so the pixel is kept.
        if (vx * wy - vy * wx <= 0) seg.AddPixel(x, y);
      });
      PaintBrush(c, seg.Take(), c.FPen.Mode());
    }
    if (c.FPen.Style() != psClear) {
      TSpanBuilder lines;
      if (kind == 1) {
        TPoint ctr{Integer(Round(cx)), Integer(Round(cy))};
        AddLineSpans(c, lines, ctr, ps);
        AddLineSpans(c, lines, ctr, pe);
      } else if (kind == 2) {
        AddLineSpans(c, lines, pe, ps);
      }
      // Arc and straight lines are joined into one set before painting, so that the pixels they
      // share are combined once.
      TSpans all = SpansOp(arcOutline, lines.Take(), RGN_OR);
      PaintColor(c, all, c.FPen.Color(), c.FPen.Mode());
    }
    c.Changed();
  }

  // Unlike LinePixels, includes the end point, because no further segment follows to paint it. The
  // ends can be moved by ClipSegment, which works on the local copies.
  static void AddLineSpans(TCanvas& c, TSpanBuilder& out, TPoint a, TPoint b) {
    Integer pw = c.FPen.Width();
    if (pw <= 1) {
      if (!ClipSegment(a, b, kClipMargin)) return;
      LinePixels(a, b, [&](Integer x, Integer y) { out.AddPixel(x, y); });
      out.AddPixel(b.X, b.Y);
    } else {
      AddWideLine(out, a, b, pw, Window(c, 1));
    }
  }
};

TCanvas::TCanvas() = default;
TCanvas::TCanvas(TBitmap* Target) : FTarget(Target) {}
// Defined here, where SavedState is complete, since the saved levels are destroyed with the
// canvas.
TCanvas::~TCanvas() = default;

void TCanvas::SetTarget(TBitmap* Target) { FTarget = Target; }

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

void TCanvas::MoveTo(Integer X, Integer Y) { FPenPos = TPoint{X, Y}; }

void TCanvas::LineTo(Integer X, Integer Y) {
  // The window needs room for the pen, because a line just off the surface can still reach it with
  // its width. The two extra pixels leave space for rounding.
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  TPoint p[2] = {FPenPos, TPoint{X, Y}};
  // The pen moves even without a target, so a later LineTo starts where it should. The end pixel
  // is not painted; the next LineTo starts with it.
  FPenPos = p[1];
  if (!FTarget) return;
  Changing();
  Impl::Stroke(*this, p, 2, false);
  Changed();
}

void TCanvas::Polyline(const TPoint* Points, Integer Count) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget || !Points || Count < 2) return;
  Changing();
  Impl::Stroke(*this, Points, Count, false);
  Changed();
}

void TCanvas::Polygon(const TPoint* Points, Integer Count) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  // Two points are enough: the fill is then empty, and the outline runs there and back.
  if (!FTarget || !Points || Count < 2) return;
  Changing();
  // Filled first, then outlined. The fill needs no room for the pen: only the rows of the
  // surface are scanned, however wide the pen.
  TSpans fill;
  {
    TWindowGuard surface(Impl::Window(*this, 1));
    // The points join with the default order of filled first and outlined second, so the outline
    // covers the edge pixels of the fill.
    fill = PolygonSpans(Points, Count, FPolyFillMode);
  }
  Impl::PaintBrush(*this, fill, FPen.Mode());
  Impl::Stroke(*this, Points, Count, true);
  Changed();
}

void TCanvas::PolyBezier(const TPoint* Points, Integer Count) {
  if (!FTarget || !Points || Count < 4) return;
  std::vector<TPoint> pts;
  pts.push_back(Points[0]);
  // Each curve takes three more points and starts where the previous one ended. Points left over
  // after the last full group are ignored.
  for (Integer i = 0; i + 3 < Count; i += 3) {
    const TPoint &p0 = Points[i], &p1 = Points[i + 1], &p2 = Points[i + 2], &p3 = Points[i + 3];
    auto dist = [](const TPoint& a, const TPoint& b) { return std::hypot(double(b.X) - a.X, double(b.Y) - a.Y); };
    double len = dist(p0, p1) + dist(p1, p2) + dist(p2, p3);
    // One step for each two pixels of the control polygon's length, from 4 to 1000 steps. A length
    // of 100 gives 50 steps.
    int steps = int(std::clamp(len / 2, 4.0, 1000.0));
    for (int k = 1; k <= steps; ++k) {
      double t = double(k) / steps, u = 1 - t;
      double x = u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X;
      double y = u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y;
      TPoint q{Integer(Round(x)), Integer(Round(y))};
      // Repeated points are dropped, as they would only add segments without length.
      if (!(q == pts.back())) pts.push_back(q);
    }
  }
  Polyline(pts.data(), Integer(pts.size()));
}

void TCanvas::Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  TSpans o, i;
  // ClosedShape asks the shape function for the outer and the inner form, which is how Rectangle,
  // Ellipse and RoundRect share the pen handling.
  Impl::ClosedShape(*this, X1, Y1, X2, Y2, RectSpans, &o, &i);
  Impl::DrawShape(*this, o, i);
}

void TCanvas::Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  TSpans o, i;
  Impl::ClosedShape(*this, X1, Y1, X2, Y2, EllipseSpans, &o, &i);
  Impl::DrawShape(*this, o, i);
}

void TCanvas::RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  TSpans o, i;
  // The corner size stays the same for the outer and the inner shape; RoundRectSpans reduces it
  // when a box is too small for it.
  auto shape = [X3, Y3](Integer l, Integer t, Integer r, Integer b) { return RoundRectSpans(l, t, r, b, X3, Y3); };
  Impl::ClosedShape(*this, X1, Y1, X2, Y2, shape, &o, &i);
  Impl::DrawShape(*this, o, i);
}

void TCanvas::Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  // An arc has no interior to fill, so without a pen there is nothing to draw. Pie and Chord go
  // on, since the brush still fills them.
  if (!FTarget || FPen.Style() == psClear) return;
  Impl::ArcShape(*this, 0, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}
void TCanvas::Pie(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  Impl::ArcShape(*this, 1, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}
void TCanvas::Chord(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  TWindowGuard window(Impl::Window(*this, std::min(FPen.Width(), kClipMargin) + 2));
  if (!FTarget) return;
  Impl::ArcShape(*this, 2, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TCanvas::FillRect(const TRect& R) {
  TWindowGuard window(Impl::Window(*this, 2));
  if (!FTarget) return;
  Changing();
  // Painted with pmCopy, so the pen's mode does not affect it. The right and bottom edges are left
  // out.
  Impl::PaintBrush(*this, RectSpans(R.Left, R.Top, R.Right, R.Bottom), pmCopy);
  Changed();
}

void TCanvas::FrameRect(const TRect& R) {
  TWindowGuard window(Impl::Window(*this, 2));
  if (!FTarget) return;
  TSpans all = RectSpans(R.Left, R.Top, R.Right, R.Bottom);
  Changing();
  // The frame is one pixel wide and drawn with the brush, whatever the pen is.
  Impl::PaintBrush(*this, RingSpans(all), pmCopy);
  Changed();
}

void TCanvas::InvertRect(const TRect& R) {
  TWindowGuard window(Impl::Window(*this, 2));
  if (!FTarget) return;
  Changing();
  // pmNot ignores the colour it is given and inverts the pixel value. Doing it twice brings the
  // old pixels back.
  Impl::PaintColor(*this, RectSpans(R.Left, R.Top, R.Right, R.Bottom), clBlack, pmNot);
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& R) {
  TWindowGuard window(Impl::Window(*this, 2));
  if (!FTarget) return;
  // Every other pixel of the one-pixel frame, inverted.
  TSpans ring = RingSpans(RectSpans(R.Left, R.Top, R.Right, R.Bottom));
  TSpanBuilder dots;
  Impl::ForEachPixel(ring, [&](Integer x, Integer y) {
    // The choice depends on the pixel's position and not on the rectangle, so drawing the same
    // rectangle again inverts the same pixels and removes the frame.
    if (((x + y) & 1) == 0) dots.AddPixel(x, y);
  });
  Changing();
  Impl::PaintColor(*this, dots.Take(), clBlack, pmNot);
  Changed();
}

void TCanvas::FillRgn(const TRegion& Region) {
  if (!FTarget) return;
  Changing();
  // Region coordinates are taken as logical here and go through the mapping, unlike those of the
  // clip region.
  Impl::PaintBrush(*this, Region.D(), pmCopy);
  Changed();
}

void TCanvas::FrameRgn(const TRegion& Region, Integer Width, Integer Height) {
  if (!FTarget || Region.IsEmpty()) return;
  // The region minus the region shrunk by Width horizontally and Height vertically.
  const TSpans& s = Region.D();
  TSpans inner = s;
  // Peels one pixel in each round: from the sides while k < Width, from top and bottom while k <
  // Height. With Width 3 and Height 1, the first round shrinks both ways and the next two just the
  // sides. If nothing is left, the whole region is painted.
  for (Integer k = 0; k < std::max(Width, Height) && !inner.Empty(); ++k) {
    TSpans next;
    next.Y0 = inner.Y0;
    next.Rows.resize(inner.Rows.size());
    for (size_t i = 0; i < inner.Rows.size(); ++i) {
      Integer y = inner.Y0 + Integer(i);
      TSpanRow shrunk;
      for (auto sp : inner.Rows[i]) {
        Integer d = k < Width ? 1 : 0;
        if (sp.X1 - sp.X0 > 2 * d) shrunk.push_back({sp.X0 + d, sp.X1 - d});
      }
      if (k < Height) {
        TSpanRow t = RowOp(&shrunk, inner.Row(y - 1), RGN_AND);
        next.Rows[i] = RowOp(&t, inner.Row(y + 1), RGN_AND);
      } else {
        next.Rows[i] = shrunk;
      }
    }
    next.Trim();
    inner = std::move(next);
  }
  Changing();
  Impl::PaintBrush(*this, SpansOp(s, inner, RGN_DIFF), pmCopy);
  Changed();
}

void TCanvas::InvertRgn(const TRegion& Region) {
  if (!FTarget) return;
  Changing();
  Impl::PaintColor(*this, Region.D(), clBlack, pmNot);
  Changed();
}

void TCanvas::FloodFill(Integer X, Integer Y, TColor Color, TFillStyle FillStyle) {
  if (!FTarget) return;
  TBitmap& b = *FTarget;
  TPoint d = LogicalToDevice(TPoint{X, Y});
  Integer w = b.Width(), h = b.Height();
  if (d.X < 0 || d.Y < 0 || d.X >= w || d.Y >= h) return;
  Cardinal target = b.ColorToPixelValue(Color) & ValueMask(b);
  Cardinal mask = ValueMask(b);
  auto match = [&](Integer x, Integer y) {
    bool eq = (b.GetPixelValue(x, y) & mask) == target;
    // With fsSurface the fill spreads over pixels of Color. Otherwise it spreads over the other
    // colours, and Color is the border.
    return FillStyle == fsSurface ? eq : !eq;
  };
  // If the start pixel does not match, nothing is painted and no event is raised.
  if (!match(d.X, d.Y)) return;
  std::vector<uint8_t> seen(size_t(w) * h, 0);
  TSpanBuilder out;
  std::deque<TPoint> q;
  q.push_back(d);
  while (!q.empty()) {
    TPoint p = q.front();
    q.pop_front();
    // A pixel can be queued several times before its run is filled, so it is checked again when it
    // is taken out.
    if (seen[size_t(p.Y) * w + p.X] || !match(p.X, p.Y)) continue;
    Integer x0 = p.X, x1 = p.X;
    while (x0 > 0 && !seen[size_t(p.Y) * w + x0 - 1] && match(x0 - 1, p.Y)) --x0;
    while (x1 + 1 < w && !seen[size_t(p.Y) * w + x1 + 1] && match(x1 + 1, p.Y)) ++x1;
    for (Integer x = x0; x <= x1; ++x) seen[size_t(p.Y) * w + x] = 1;
    out.Add(p.Y, x0, x1 + 1);
    // The run just found is extended to the rows above and below through four-way neighbours, so
    // the fill does not slip through a diagonal gap.
    for (Integer ny : {p.Y - 1, p.Y + 1}) {
      if (ny < 0 || ny >= h) continue;
      for (Integer x = x0; x <= x1; ++x)
        if (!seen[size_t(ny) * w + x] && match(x, ny)) q.push_back(TPoint{x, ny});
    }
  }
  // The spans are device pixels: paint them without the logical mapping.
  TSpans dev = out.Take();
  TPoint vp = FViewportOrg;
  Integer gm = FGraphicsMode;
  // The spans must not be mapped a second time, so the mapping is switched off for the painting
  // and put back afterwards. FWorld can stay as it is, because GM_COMPATIBLE ignores it. The clip
  // region still applies, as it is in device pixels.
  FViewportOrg = TPoint{};
  FGraphicsMode = GM_COMPATIBLE;
  Changing();
  Impl::PaintBrush(*this, dev, pmCopy);
  Changed();
  FViewportOrg = vp;
  FGraphicsMode = gm;
}

TPoint TCanvas::LogicalToDevice(TPoint P) const {
  Int64 x = P.X, y = P.Y;
  if (FGraphicsMode == GM_ADVANCED && !(FWorld == TXForm{})) {
    // Of the world transform just the signs of the two scale entries and the rounded offsets are
    // used. With eM11 = -1 and eDx = 99, logical column 0 lands on device column 99. The viewport
    // origin is added after the transform.
    x = (FWorld.eM11 < 0 ? -x : x) + Int64(Round(std::clamp(FWorld.eDx, -2e8, 2e8)));
    y = (FWorld.eM22 < 0 ? -y : y) + Int64(Round(std::clamp(FWorld.eDy, -2e8, 2e8)));
  }
  x += FViewportOrg.X;
  y += FViewportOrg.Y;
  // Far outside any surface: kept in range so that callers can do arithmetic on it.
  return TPoint{Integer(std::clamp<Int64>(x, -(Int64(1) << 30), Int64(1) << 30)),
                Integer(std::clamp<Int64>(y, -(Int64(1) << 30), Int64(1) << 30))};
}

TColor TCanvas::Pixels(Integer X, Integer Y) const {
  if (!FTarget) return CLR_INVALID;
  TPoint d = LogicalToDevice(TPoint{X, Y});
  // A pixel outside the clip region reads as CLR_INVALID, the same as without a target.
  if (FClip && !FClip->Contains(d.X, d.Y)) return CLR_INVALID;
  return FTarget->GetPixelColor(d.X, d.Y);
}

void TCanvas::SetPixels(Integer X, Integer Y, TColor Color) {
  if (!FTarget) return;
  TPoint d = LogicalToDevice(TPoint{X, Y});
  // A clipped pixel is left alone and raises no events.
  if (FClip && !FClip->Contains(d.X, d.Y)) return;
  Changing();
  FTarget->SetPixelColor(d.X, d.Y, Color);
  Changed();
}

// --- Clipping and mapping --------------------------------------------------------------------

TRect TCanvas::ClipRect() const {
  if (!FTarget) return TRect{};
  TRect r{0, 0, FTarget->Width(), FTarget->Height()};
  if (FClip) {
    TRect c = FClip->Bounds();
    r.Left = std::max(r.Left, c.Left);
    r.Top = std::max(r.Top, c.Top);
    r.Right = std::min(r.Right, c.Right);
    r.Bottom = std::min(r.Bottom, c.Bottom);
    if (r.Right < r.Left || r.Bottom < r.Top) r = TRect{};
  }
  // Back to logical coordinates (the mapping of the plain path is a mirror/translation).
  TPoint a = LogicalToDevice(TPoint{0, 0});
  TPoint one = LogicalToDevice(TPoint{1, 1});
  Integer sx = one.X - a.X, sy = one.Y - a.Y;
  TRect l;
  // Turns the device bounds round under a mirror. With the origin at 99, device columns [0, 40)
  // become [60, 100): the last device column, 39, is the first logical one. The result is the
  // bounding box, so a clip region with holes covers less than this.
  l.Left = sx > 0 ? r.Left - a.X : a.X - (r.Right - 1);
  l.Right = sx > 0 ? r.Right - a.X : a.X - r.Left + 1;
  l.Top = sy > 0 ? r.Top - a.Y : a.Y - (r.Bottom - 1);
  l.Bottom = sy > 0 ? r.Bottom - a.Y : a.Y - r.Top + 1;
  return l;
}

bool TCanvas::HasClipRegion() const { return FClip != nullptr; }

void TCanvas::SelectClipRgn(const TRegion* Region) {
  // Keeps a copy, in device pixels, so the caller's region may change or go away. Null removes the
  // clip.
  if (Region) FClip = std::make_unique<TRegion>(*Region);
  else FClip.reset();
}

namespace {

// The device pixels of a logical rectangle (right and bottom exclusive), mapped pixel by pixel
// as the shapes are: under a mirror the last logical column lands on the first device column,
// so clipping to a rectangle keeps exactly what filling it paints.
TRegion DeviceRectRegion(const TCanvas& c, Integer Left, Integer Top, Integer Right, Integer Bottom) {
  if (Right < Left) std::swap(Left, Right);
  if (Bottom < Top) std::swap(Top, Bottom);
  if (Right == Left || Bottom == Top) return TRegion{};
  TPoint a = c.LogicalToDevice(TPoint{Left, Top});
  // Maps the last pixel that belongs to the rectangle, not its exclusive corner, and adds 1 after
  // sorting. With a mirror at 99, [10, 20) gives 89 and 80, and so the device columns [80, 90).
  TPoint b = c.LogicalToDevice(TPoint{Right - 1, Bottom - 1});
  return TRegion::CreateRect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1,
                             std::max(a.Y, b.Y) + 1);
}

}  // namespace

void TCanvas::IntersectClipRect(Integer Left, Integer Top, Integer Right, Integer Bottom) {
  TRegion r = DeviceRectRegion(*this, Left, Top, Right, Bottom);
  // Without a clip the rectangle itself becomes the clip. An empty rectangle then gives an empty
  // region, which hides everything, and not a missing one, which would hide nothing.
  if (!FClip) {
    FClip = std::make_unique<TRegion>(r);
    return;
  }
  TRegion n;
  n.Combine(*FClip, r, RGN_AND);
  *FClip = n;
}

void TCanvas::ExcludeClipRect(Integer Left, Integer Top, Integer Right, Integer Bottom) {
  TRegion r = DeviceRectRegion(*this, Left, Top, Right, Bottom);
  // Something has to be there to take the rectangle from, so without a clip the whole surface is
  // the start.
  TRegion base = FClip ? *FClip
                       : TRegion::CreateRect(0, 0, FTarget ? FTarget->Width() : 0, FTarget ? FTarget->Height() : 0);
  TRegion n;
  n.Combine(base, r, RGN_DIFF);
  FClip = std::make_unique<TRegion>(n);
}

bool TCanvas::GetClipRgn(TRegion& Region) const {
  // False means that there is no clip region, and Region is then left unchanged.
  if (!FClip) return false;
  Region = *FClip;
  return true;
}

void TCanvas::SetViewportOrg(Integer X, Integer Y) {
  constexpr Int64 lim = Int64(1) << 28;
  // Limited to 2^28 either way, so that the sums made with the origin stay in range.
  FViewportOrg = TPoint{Integer(std::clamp<Int64>(X, -lim, lim)), Integer(std::clamp<Int64>(Y, -lim, lim))};
}

void TCanvas::OffsetViewportOrg(Integer Dx, Integer Dy) {
  SetViewportOrg(Integer(std::clamp<Int64>(Int64(FViewportOrg.X) + Dx, INT32_MIN, INT32_MAX)),
                 Integer(std::clamp<Int64>(Int64(FViewportOrg.Y) + Dy, INT32_MIN, INT32_MAX)));
}

void TCanvas::SetGraphicsMode(Integer Mode) {
  FGraphicsMode = Mode == GM_ADVANCED ? GM_ADVANCED : GM_COMPATIBLE;
  // Leaving the advanced mode drops the world transform, so a later return to that mode starts
  // without one.
  if (FGraphicsMode == GM_COMPATIBLE) FWorld = TXForm{};
}

bool TCanvas::SetWorldTransform(const TXForm& X) {
  // Refused outside GM_ADVANCED, where the mapping would ignore the transform.
  if (FGraphicsMode != GM_ADVANCED) return false;
  FWorld = X;
  return true;
}

Integer TCanvas::SaveDC() {
  auto s = std::make_unique<SavedState>();
  s->ViewportOrg = FViewportOrg;
  s->GraphicsMode = FGraphicsMode;
  s->World = FWorld;
  if (FClip) s->Clip = std::make_unique<TRegion>(*FClip);
  s->PolyFillMode = FPolyFillMode;
  s->StretchMode = FStretchMode;
  s->BrushOrigin = FBrushOrigin;
  FSaved.push_back(std::move(s));
  // The number of levels now saved, which RestoreDC accepts as the name of this one. The first
  // call returns 1.
  return Integer(FSaved.size());
}

bool TCanvas::RestoreDC(Integer Saved) {
  Integer n = Integer(FSaved.size());
  // A negative number counts back from the newest level. With three levels saved, -1 is level 3
  // and -3 is level 1. Zero and numbers out of range return false and change nothing.
  Integer idx = Saved < 0 ? n + Saved + 1 : Saved;
  if (idx < 1 || idx > n) return false;
  SavedState& s = *FSaved[size_t(idx - 1)];
  FViewportOrg = s.ViewportOrg;
  FGraphicsMode = s.GraphicsMode;
  FWorld = s.World;
  FClip = s.Clip ? std::make_unique<TRegion>(*s.Clip) : nullptr;
  FPolyFillMode = s.PolyFillMode;
  FStretchMode = s.StretchMode;
  FBrushOrigin = s.BrushOrigin;
  // Drops the restored level and those saved after it, so a level can be restored once. It must
  // come last, as s refers into this list.
  FSaved.resize(size_t(idx - 1));
  return true;
}

// --- Text ------------------------------------------------------------------------------------

namespace zvgfx {

QRegion ToQRegion(const TRegion& Region) {
  QRegion r;
  const TSpans& s = Region.D();
  // Merge identical consecutive rows into bands to keep the region small.
  size_t i = 0;
  while (i < s.Rows.size()) {
    size_t j = i + 1;
    // Two rows are the same when their spans match one by one. A 10 x 10 square thus becomes one
    // rectangle 10 high and not ten of height 1.
    auto same = [&](const TSpanRow& a, const TSpanRow& b) {
      if (a.size() != b.size()) return false;
      for (size_t k = 0; k < a.size(); ++k)
        if (a[k].X0 != b[k].X0 || a[k].X1 != b[k].X1) return false;
      return true;
    };
    while (j < s.Rows.size() && same(s.Rows[i], s.Rows[j])) ++j;
    for (auto& sp : s.Rows[i]) r += QRect(sp.X0, s.Y0 + Integer(i), sp.X1 - sp.X0, Integer(j - i));
    i = j;
  }
  return r;
}

QTransform CanvasDeviceTransform(const TCanvas& c) {
  QTransform t;
  if (c.GraphicsMode() == GM_ADVANCED) {
    TXForm w = c.WorldTransform();
    // A mirror maps pixel row y to row -y + d: in the painter's continuous coordinates,
    // where a pixel spans [y, y + 1), that is -y + d + 1.
    double dx = w.eDx + (w.eM11 < 0 && w.eM12 == 0 && w.eM21 == 0 ? 1 : 0);
    double dy = w.eDy + (w.eM22 < 0 && w.eM12 == 0 && w.eM21 == 0 ? 1 : 0);
    // The painter receives the full matrix, so text and images can also be scaled or rotated by
    // it, while the span code follows mirrors and moves. The correction by 1 keeps both on the
    // same pixels: with eM11 = -1 and eDx = 99, pixel 0 covers [99, 100).
    t = QTransform(w.eM11, w.eM12, w.eM21, w.eM22, dx, dy);
  }
  // Multiplied on the right, so the viewport shift comes after the world transform, as in
  // LogicalToDevice.
  t *= QTransform::fromTranslate(c.ViewportOrg().X, c.ViewportOrg().Y);
  return t;
}

}  // namespace zvgfx

namespace {

// Opens a painter on the locked target with the canvas's clip and mapping. Lock must be declared
// before P: the painter needs the image when it starts, and members are destroyed in reverse
// order, so it ends before the lock goes.
struct TTextPainter {
  zvgfx::TSurfaceLock Lock;
  QPainter P;
  TTextPainter(TCanvas& c) : Lock(c.Target(), false), P(&Lock.Image()) {
    TRegion clip;
    // The clip is set while the painter still has no transform, because QPainter reads clip
    // regions in its current coordinates and this one is in device pixels.
    if (c.GetClipRgn(clip)) P.setClipRegion(zvgfx::ToQRegion(clip));
    P.setTransform(zvgfx::CanvasDeviceTransform(c));
  }
};

TSize Extent(TFont* f, const QString& s) {
  EnsureGraphicsApplication();
  QFontMetrics m(zvgfx::MakeQFont(*f));
  // Empty text has no width but keeps the height of a line.
  return TSize{s.isEmpty() ? 0 : m.horizontalAdvance(s), m.ascent() + m.descent()};
}

void PaintText(TCanvas& c, Integer X, Integer Y, Integer Options, const TRect* Rect, const QString& s) {
  if (!c.Target() || c.Target()->Empty()) return;
  EnsureGraphicsApplication();
  TFont* font = c.Font();
  QFont qf = zvgfx::MakeQFont(*font);
  QFontMetrics m(qf);
  TSize ext{s.isEmpty() ? 0 : m.horizontalAdvance(s), m.ascent() + m.descent()};
  double angle = font->Orientation() / 10.0;
  // The class library draws text on an opaque background only with a solid brush.
  bool opaqueCell = c.Brush()->Style() == bsSolid;
  c.Changing();
  {
    // This scope ends the painter and releases the lock before Changed runs, so a handler finds
    // the finished bitmap.
    TTextPainter tp(c);
    QPainter& p = tp.P;
    QRectF box;
    if (Rect)
      box = QRectF(QPointF(Lim(Rect->Left), Lim(Rect->Top)), QPointF(Lim(Rect->Right), Lim(Rect->Bottom))).normalized();
    // Clip and background are set before the move to X, Y, since Rect is given in canvas
    // coordinates and not relative to the text.
    if (Rect && (Options & ETO_CLIPPED)) p.setClipRect(box, Qt::IntersectClip);
    if (Rect && (Options & ETO_OPAQUE)) p.fillRect(box, QColor::fromRgba(ColorToArgb(c.Brush()->Color())));
    p.translate(X, Y);
    // Orientation is in tenths of a degree counter-clockwise, while QPainter turns clockwise,
    // hence the minus. A value of 900 makes the text run upwards. The text turns about its top
    // left corner.
    if (angle != 0) p.rotate(-angle);
    if (opaqueCell && !s.isEmpty())
      p.fillRect(QRect(0, 0, ext.cx, ext.cy), QColor::fromRgba(ColorToArgb(c.Brush()->Color())));
    p.setFont(qf);
    p.setPen(QColor::fromRgba(ColorToArgb(font->Color())));
    // drawText expects the baseline, so the ascent is added to make Y the top of the text cell.
    p.drawText(QPointF(0, m.ascent()), s);
  }
  c.Changed();
}

}  // namespace

void TCanvas::TextOut(Integer X, Integer Y, const std::string& Text) {
  PaintText(*this, X, Y, 0, nullptr, zvgfx::ToQString(Text));
  // The pen moves to the end of the text, so a following LineTo starts there. ExtTextOut and
  // TextRect leave it alone.
  FPenPos = TPoint{X + TextExtent(Text).cx, Y};
}

void TCanvas::TextOut(Integer X, Integer Y, const std::u16string& Text) {
  PaintText(*this, X, Y, 0, nullptr, zvgfx::ToQString(Text));
  FPenPos = TPoint{X + TextExtent(Text).cx, Y};
}

void TCanvas::ExtTextOut(Integer X, Integer Y, Integer Options, const TRect* Rect, const std::u16string& Text) {
  PaintText(*this, X, Y, Options, Rect, zvgfx::ToQString(Text));
}

void TCanvas::TextRect(const TRect& Rect, Integer X, Integer Y, const std::u16string& Text) {
  Integer opts = ETO_CLIPPED | FTextFlags;
  // With a brush that is not clear the whole rectangle is filled first, not just the cell behind
  // the text.
  if (FBrush.Style() != bsClear) opts |= ETO_OPAQUE;
  if ((opts & ETO_RTLREADING) && FOrientation == coRightToLeft) X += TextExtent(Text).cx + 1;
  PaintText(*this, X, Y, opts, &Rect, zvgfx::ToQString(Text));
}

void TCanvas::TextRect(const TRect& Rect, Integer X, Integer Y, const std::string& Text) {
  QString q = zvgfx::ToQString(Text);
  // Goes through UTF-16 so that both versions share one path. The new string copies the characters
  // while q still holds them.
  TextRect(Rect, X, Y, std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size())));
}

TSize TCanvas::TextExtent(const std::string& Text) { return Extent(&FFont, zvgfx::ToQString(Text)); }
TSize TCanvas::TextExtent(const std::u16string& Text) { return Extent(&FFont, zvgfx::ToQString(Text)); }

TTextMetric TCanvas::GetTextMetrics() {
  EnsureGraphicsApplication();
  QFontMetrics m(zvgfx::MakeQFont(FFont));
  TTextMetric t;
  t.tmAscent = m.ascent();
  t.tmDescent = m.descent();
  t.tmHeight = t.tmAscent + t.tmDescent;
  // The part of the cell above the letter size itself, known when the font height is negative. A
  // height of -11 with a cell of 14 gives 3; with a positive height it is 0.
  t.tmInternalLeading = std::max(0, t.tmHeight - (FFont.Height() < 0 ? -FFont.Height() : t.tmHeight));
  t.tmExternalLeading = std::max(0, m.leading());
  t.tmAveCharWidth = m.averageCharWidth();
  t.tmMaxCharWidth = m.maxWidth();
  return t;
}

Integer TCanvas::DrawText(const std::string& Text, TRect& Rect, Cardinal Format) {
  QString q = zvgfx::ToQString(Text);
  return DrawText(std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size())), Rect, Format);
}

Integer TCanvas::DrawText(const std::u16string& Text, TRect& Rect, Cardinal Format) {
  EnsureGraphicsApplication();
  QString s = zvgfx::ToQString(Text);
  QFont qf = zvgfx::MakeQFont(FFont);
  QFontMetrics m(qf);
  // Right wins over centred when both bits are set. Vertical placement is looked at for single
  // lines alone, so other text starts at the top.
  int flags = (Format & DT_RIGHT) ? Qt::AlignRight : (Format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
  if (Format & DT_SINGLELINE) {
    flags |= Qt::TextSingleLine;
    flags |= (Format & DT_BOTTOM) ? Qt::AlignBottom : (Format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  if (Format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  if (Format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  if (!(Format & DT_NOPREFIX)) flags |= (Format & DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
  if (Format & DT_NOCLIP) flags |= Qt::TextDontClip;
  Integer l = Lim(Rect.Left), t = Lim(Rect.Top);
  Integer w = Integer(std::clamp<Int64>(Int64(Rect.Right) - Rect.Left, 0, kCoordLimit));
  Integer h = Integer(std::clamp<Int64>(Int64(Rect.Bottom) - Rect.Top, 0, kCoordLimit));
  // Measures without painting: Right and Bottom of Rect are changed, Left and Top stay. Without
  // word breaks the width is unlimited. Alignment is left out, as it would move the text within
  // that huge box. Empty text closes the rectangle and returns 0.
  if (Format & DT_CALCRECT) {
    if (s.isEmpty()) {
      Rect.Right = Rect.Left;
      Rect.Bottom = Rect.Top;
      return 0;
    }
    QRect br = m.boundingRect(QRect(l, t, (Format & DT_WORDBREAK) ? std::max(1, w) : kCoordLimit, kCoordLimit),
                              flags & ~(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom), s);
    Rect.Right = l + br.width();
    Rect.Bottom = t + br.height();
    return br.height();
  }
  // Text is shortened to the width of the rectangle, in the middle for a path and at the end
  // otherwise. Broken text is not shortened.
  if ((Format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && !(Format & DT_WORDBREAK))
    s = m.elidedText(s, (Format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight, w, flags);
  QRect box(l, t, w, h);
  // The height is worked out before the test for a target, so it is returned even when nothing can
  // be painted.
  QRect br = m.boundingRect(box, flags, s);
  if (!FTarget || FTarget->Empty() || s.isEmpty()) return s.isEmpty() ? 0 : br.height();
  Changing();
  {
    TTextPainter tp(*this);
    QPainter& p = tp.P;
    if (!(Format & DT_NOCLIP)) p.setClipRect(box, Qt::IntersectClip);
    // Just the area the text covers gets the background, not the whole rectangle.
    if (FBrush.Style() == bsSolid) p.fillRect(br, QColor::fromRgba(ColorToArgb(FBrush.Color())));
    if ((Format & DT_RTLREADING) || FOrientation == coRightToLeft) p.setLayoutDirection(Qt::RightToLeft);
    p.setFont(qf);
    p.setPen(QColor::fromRgba(ColorToArgb(FFont.Color())));
    p.drawText(box, flags, s);
  }
  Changed();
  return br.height();
}

// --- Images ----------------------------------------------------------------------------------

namespace {

// Walks the destination pixels of a (possibly stretched or mirrored) copy: F(x, y, sx, sy)
// gets each device pixel of the destination rectangle inside the surface and clip, with the
// source pixel (nearest) that lands on it; sx, sy are -1 without a source. Coordinates are
// logical for the destination canvas; the source is read through its own canvas's mapping.
template <class F>
bool MapCopy(TCanvas& dst, Integer X, Integer Y, Integer W, Integer H, const TBitmap* src, Integer SX, Integer SY,
             Integer SW, Integer SH, TCanvas* srcCanvas, F&& f) {
  TBitmap* db = dst.Target();
  if (!db || W == 0 || H == 0) return false;
  TWindowGuard window(TCanvas::Impl::Window(dst, 2));
  bool flipX = false, flipY = false;
  X = Lim(X); Y = Lim(Y); W = Lim(W); H = Lim(H);
  SX = Lim(SX); SY = Lim(SY); SW = Lim(SW); SH = Lim(SH);
  // A negative extent mirrors and, as on the platform, keeps the pixel at the origin: the
  // rectangle runs from X + W + 1 to X inclusive.
  if (W < 0) { X += W + 1; W = -W; flipX = !flipX; }
  // As above for the width: H = -4 at Y = 10 becomes Y = 7 and H = 4, rows 7 to 10. Mirroring
  // source and destination together cancels out, because each toggles the same flag.
  if (H < 0) { Y += H + 1; H = -H; flipY = !flipY; }
  if (SW < 0) { SX += SW + 1; SW = -SW; flipX = !flipX; }
  if (SH < 0) { SY += SH + 1; SH = -SH; flipY = !flipY; }
  auto sum = [](Integer a, Integer b) { return Integer(std::clamp<Int64>(Int64(a) + b, -kCoordLimit, kCoordLimit)); };
  TSpans dev = TCanvas::Impl::Clip(dst, TCanvas::Impl::ToDevice(dst, RectSpans(X, Y, sum(X, W), sum(Y, H))));
  // Returns false without raising events when nothing of the destination is visible.
  if (dev.Empty()) return false;
  // Device position of the logical origin of the rectangle and the direction of each axis.
  TPoint o = dst.LogicalToDevice(TPoint{X, Y});
  TPoint o1 = dst.LogicalToDevice(TPoint{X + 1, Y + 1});
  Integer ax = o1.X - o.X, ay = o1.Y - o.Y;
  dst.Changing();
  TCanvas::Impl::ForEachPixel(dev, [&](Integer x, Integer y) {
    // Multiplying by the axis direction counts from the logical start even under a mirror: with
    // o.X = 99 and ax = -1, device column 97 is column 2 of the copy.
    Integer lx = (x - o.X) * ax, ly = (y - o.Y) * ay;  // 0..W-1, 0..H-1
    Integer sx = -1, sy = -1;
    if (src) {
      // Picks the nearest source pixel by integer division, in 64 bits because the product can
      // pass 32. Stretching 2 columns to 4 gives source columns 0, 0, 1, 1.
      sx = Integer(Int64(lx) * SW / W);
      sy = Integer(Int64(ly) * SH / H);
      if (flipX) sx = SW - 1 - sx;
      if (flipY) sy = SH - 1 - sy;
      sx += SX;
      sy += SY;
      if (srcCanvas) {
        TPoint sp = srcCanvas->LogicalToDevice(TPoint{sx, sy});
        sx = sp.X;
        sy = sp.Y;
      }
      // Where the source rectangle reaches beyond its bitmap, the destination keeps its pixels.
      if (sx < 0 || sy < 0 || sx >= src->Width() || sy >= src->Height()) return;
    }
    f(x, y, sx, sy);
  });
  dst.Changed();
  return true;
}

// Copies with a raster operation; Source may be nil for operations without a source.
// Transparent: source pixels of that colour (0x00BBGGRR) are left out; -1 for none.
void Blit(TCanvas& dst, Integer X, Integer Y, Integer W, Integer H, const TBitmap* src, Integer SX, Integer SY,
          Integer SW, Integer SH, TCopyMode rop, TCanvas* srcCanvas, Int64 Transparent = -1) {
  TBitmap* db = dst.Target();
  if (!db) return;
  X = Lim(X); Y = Lim(Y); W = Lim(W); H = Lim(H);
  SX = Lim(SX); SY = Lim(SY); SW = Lim(SW); SH = Lim(SH);
  // The direct copy needs pixel values that mean the same on both sides, hence equal formats and
  // colour tables. It also needs two different bitmaps, because memcpy must not be given
  // overlapping memory.
  if (rop == SRCCOPY && Transparent < 0 && src && src != db && W > 0 && H > 0 && W == SW && H == SH &&
      src->PixelFormat() == db->PixelFormat() && src->BitCount() >= 8 && src->ColorTable() == db->ColorTable()) {
    // Unscaled copies between equal formats move whole runs of bytes when neither side mirrors.
    TPoint o = dst.LogicalToDevice(TPoint{X, Y}), o1 = dst.LogicalToDevice(TPoint{X + 1, Y + 1});
    TPoint so = srcCanvas ? srcCanvas->LogicalToDevice(TPoint{SX, SY}) : TPoint{SX, SY};
    TPoint so1 = srcCanvas ? srcCanvas->LogicalToDevice(TPoint{SX + 1, SY + 1}) : TPoint{SX + 1, SY + 1};
    if (o1.X - o.X == 1 && o1.Y - o.Y == 1 && so1.X - so.X == 1 && so1.Y - so.Y == 1) {
      TWindowGuard window(TCanvas::Impl::Window(dst, 2));
      // Only the part whose source lies inside the source bitmap.
      Integer x0 = std::max(0, -so.X), x1 = std::min(W, src->Width() - so.X);
      Integer y0 = std::max(0, -so.Y), y1 = std::min(H, src->Height() - so.Y);
      if (x1 <= x0 || y1 <= y0) return;
      TSpans dev = TCanvas::Impl::Clip(dst, TCanvas::Impl::ToDevice(dst, RectSpans(X + x0, Y + y0, X + x1, Y + y1)));
      if (dev.Empty()) return;
      Integer bytes = db->BitCount() / 8;
      dst.Changing();
      for (size_t i = 0; i < dev.Rows.size(); ++i) {
        Integer y = dev.Y0 + Integer(i);
        Byte* drow = static_cast<Byte*>(db->ScanLine(y));
        const Byte* srow = static_cast<const Byte*>(src->ScanLine(y - o.Y + so.Y));
        for (auto& sp : dev.Rows[i])
          std::memcpy(drow + size_t(sp.X0) * bytes, srow + size_t(sp.X0 - o.X + so.X) * bytes,
                      size_t(sp.X1 - sp.X0) * bytes);
      }
      dst.Changed();
      return;
    }
  }
  Cardinal P = ColorToRGBValue(dst.Brush()->Color());
  Cardinal dmask = ValueMask(*db);
  bool d32 = db->BitCount() == 32;
  bool s32 = src && src->BitCount() == 32;
  bool palette = db->BitCount() <= 8;
  // Monochrome bitmaps on either side of a colour blit follow the text and background colours.
  bool srcMono = src && src->BitCount() == 1 && src->HandleType() == bmDDB;
  bool dstMono = db->BitCount() == 1 && db->HandleType() == bmDDB;
  Cardinal monoText = ColorToRGBValue(dst.TextColor()), monoBk = ColorToRGBValue(dst.BkColor());
  // Colour to monochrome: source pixels in the source canvas's background colour become white and
  // the others black. It stays -1, meaning unused, for other pairs of bitmaps.
  Int64 srcBk = srcCanvas && dstMono && !srcMono ? Int64(ColorToRGBValue(srcCanvas->BkColor())) : -1;
  // Between two monochrome bitmaps the canvas colours are replaced by black and white, so that the
  // bits pass unchanged.
  if (srcMono && dstMono) monoText = 0, monoBk = 0xFFFFFF;
  std::unordered_map<Cardinal, Cardinal> toValue;  // colour to palette index, for palette targets
  MapCopy(dst, X, Y, W, H, src, SX, SY, SW, SH, srcCanvas, [&](Integer x, Integer y, Integer sx, Integer sy) {
    Cardinal S = 0, sraw = 0;
    if (src) {
      sraw = src->GetPixelValue(sx, sy);
      S = Cardinal(src->PixelValueToColor(sraw)) & 0xFFFFFF;
      // Compared before the monochrome colours are put in, so the transparent colour refers to the
      // source bitmap's own colours.
      if (Transparent >= 0 && S == Cardinal(Transparent)) return;
      if (srcMono) S = sraw ? monoBk : monoText;
      else if (srcBk >= 0) S = S == Cardinal(srcBk) ? 0xFFFFFF : 0;
    }
    Cardinal dv = db->GetPixelValue(x, y);
    Cardinal v;
    if (rop == SRCCOPY && s32 && d32) {
      v = sraw;  // a 32-bit copy keeps the fourth byte
    } else {
      Cardinal Dc = Cardinal(db->PixelValueToColor(dv)) & 0xFFFFFF;
      Cardinal rc = (rop == SRCCOPY ? S : Rop3(rop, P, S, Dc)) & 0xFFFFFF;
      if (palette) {
        auto it = toValue.find(rc);
        if (it != toValue.end()) {
          v = it->second;
        } else {
          // Remembers colours already looked up in the palette, and starts afresh when the table
          // grows past 65536 entries to limit its memory.
          if (toValue.size() > 65536) toValue.clear();
          toValue[rc] = v = db->ColorToPixelValue(TColor(rc)) & dmask;
        }
      } else {
        v = db->ColorToPixelValue(TColor(rc)) & dmask;
      }
      // Other operations work on colour alone, so the destination's fourth byte is kept.
      if (d32) v |= dv & 0xFF000000u;
    }
    db->SetPixelValue(x, y, v);
  });
}

}  // namespace

namespace zvgfx {

void DrawBitmapTo(TCanvas* c, const TRect& R, const TBitmap& B, Byte Opacity) {
  if (!c || !c->Target() || B.Empty()) return;
  // Just a 32-bit bitmap whose alpha is in use needs blending. Others at full opacity are copied
  // by Blit with the canvas's CopyMode, which the painter path does not apply.
  bool alpha = B.BitCount() == 32 && B.AlphaFormat() != afIgnored;
  if (!alpha && Opacity == 255) {
    // A transparent bitmap leaves out the pixels of its transparent colour.
    Int64 skip = B.Transparent() ? Int64(ColorToRGBValue(B.TransparentColor())) : -1;
    auto span = [](Integer a, Integer b) { return Integer(std::clamp<Int64>(Int64(b) - a, -kCoordLimit, kCoordLimit)); };
    Blit(*c, R.Left, R.Top, span(R.Left, R.Right), span(R.Top, R.Bottom), &B, 0, 0, B.Width(), B.Height(), c->CopyMode(),
         nullptr, skip);
    return;
  }
  // Blend with the painter: straight or premultiplied alpha, and the constant opacity.
  c->Changing();
  {
    QImage img = BitmapToImage(B, alpha);
    TSurfaceLock lock(c->Target(), false);
    QPainter p(&lock.Image());
    TRegion clip;
    if (c->GetClipRgn(clip)) p.setClipRegion(ToQRegion(clip));
    p.setTransform(CanvasDeviceTransform(*c));
    // Opacity 0 to 255 becomes 0 to 1 and multiplies the alpha of the image.
    p.setOpacity(Opacity / 255.0);
    p.drawImage(QRectF(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top), img);
  }
  c->Changed();
}

}  // namespace zvgfx

void TCanvas::Draw(Integer X, Integer Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Graphic->Draw(this, TRect{X, Y, X + Graphic->Width(), Y + Graphic->Height()});
}

void TCanvas::Draw(Integer X, Integer Y, TGraphic* Graphic, Byte Opacity) {
  if (!Graphic || Graphic->Empty()) return;
  if (auto* b = dynamic_cast<TBitmap*>(Graphic)) {
    // Opacity has an effect for bitmaps. Other graphics are drawn through the plain Draw.
    zvgfx::DrawBitmapTo(this, TRect{X, Y, X + b->Width(), Y + b->Height()}, *b, Opacity);
    return;
  }
  Draw(X, Y, Graphic);
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Graphic->Draw(this, Rect);
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect) {
  if (!Source || !Source->Target()) return;
  // The signed size in 64 bits, then limited. A rectangle with swapped edges gives a negative
  // size, which the copy treats as a mirror.
  auto span = [](Integer a, Integer b) { return Integer(std::clamp<Int64>(Int64(b) - a, -kCoordLimit, kCoordLimit)); };
  StretchBlt(Dest.Left, Dest.Top, span(Dest.Left, Dest.Right), span(Dest.Top, Dest.Bottom), Source, SourceRect.Left,
             SourceRect.Top, span(SourceRect.Left, SourceRect.Right), span(SourceRect.Top, SourceRect.Bottom), FCopyMode);
}

void TCanvas::BitBlt(Integer X, Integer Y, Integer W, Integer H, TCanvas* Source, Integer SX, Integer SY,
                     TCopyMode Rop) {
  StretchBlt(X, Y, W, H, Source, SX, SY, W, H, Rop);
}

void TCanvas::StretchBlt(Integer X, Integer Y, Integer W, Integer H, TCanvas* Source, Integer SX, Integer SY,
                         Integer SW, Integer SH, TCopyMode Rop) {
  const TBitmap* src = Source ? Source->Target() : nullptr;
  // Filtering is for plain copies that change size. With other raster operations, or at equal
  // size, the nearest-pixel path below is used.
  if (FStretchMode == HALFTONE && Rop == SRCCOPY && src && FTarget && !src->Empty() && !FTarget->Empty() &&
      (W != SW || H != SH) && W != 0 && H != 0) {
    // Filtered scaling of the source's device pixels into the logical rectangle.
    TPoint sp = Source->LogicalToDevice(TPoint{SX, SY});
    QImage img = zvgfx::BitmapToImage(*src, false);
    Changing();
    {
      zvgfx::TSurfaceLock lock(FTarget, false);
      QPainter p(&lock.Image());
      TRegion clip;
      if (GetClipRgn(clip)) p.setClipRegion(zvgfx::ToQRegion(clip));
      p.setTransform(zvgfx::CanvasDeviceTransform(*this));
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      // Source mode replaces the destination pixels and does not blend over them, as a copy
      // should.
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(QRectF(Lim(X), Lim(Y), Lim(W), Lim(H)), img, QRectF(sp.X, sp.Y, Lim(SW), Lim(SH)));
    }
    Changed();
    return;
  }
  if (src == FTarget && src) {
    // Copying within one bitmap: read from a snapshot so overlapping areas stay correct.
    TBitmap snap;
    snap.Assign(src);
    // The snapshot supplies the pixels, but Source still supplies the mapping, so coordinates mean
    // the same as without it.
    Blit(*this, X, Y, W, H, &snap, SX, SY, SW, SH, Rop, Source);
    return;
  }
  Blit(*this, X, Y, W, H, src, SX, SY, SW, SH, Rop, Source);
}

void TCanvas::AlphaBlend(Integer X, Integer Y, Integer W, Integer H, TCanvas* Source, Integer SX, Integer SY,
                         Integer SW, Integer SH, Byte ConstantAlpha, bool SourceAlpha) {
  const TBitmap* src = Source ? Source->Target() : nullptr;
  if (!src || !FTarget || src->Empty()) return;
  // Declared outside the test because src may point to it until the end of the method. It is
  // needed when source and target are the same bitmap, or blended pixels would be read again as
  // source.
  TBitmap snap;
  if (src == FTarget) {
    snap.Assign(src);
    src = &snap;
  }
  TBitmap& db = *FTarget;
  bool perPixel = SourceAlpha && src->BitCount() == 32;
  bool d32 = db.BitCount() == 32;
  Cardinal k = ConstantAlpha;
  MapCopy(*this, X, Y, W, H, src, SX, SY, SW, SH, Source, [&](Integer x, Integer y, Integer sx, Integer sy) {
    Cardinal sraw = src->GetPixelValue(sx, sy);
    Cardinal sc = Cardinal(src->PixelValueToColor(sraw)) & 0xFFFFFF;
    Cardinal sa = perPixel ? (sraw >> 24) : 255;
    Cardinal dv = db.GetPixelValue(x, y);
    Cardinal dc = Cardinal(db.PixelValueToColor(dv)) & 0xFFFFFF;
    // Source colours scaled by the constant alpha; with per-pixel alpha they are premultiplied.
    Cardinal a = (sa * k + 127) / 255;
    Cardinal out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
      Cardinal s8 = (sc >> sh) & 0xFF, d8 = (dc >> sh) & 0xFF;
      // Adding 127 before dividing by 255 rounds to nearest. Premultiplied white at half alpha
      // (128) over white gives 128 + 127 = 255, so white stays white. With a constant alpha of 128
      // alone, 200 over 100 gives 38427 / 255 = 150.
      Cardinal v = perPixel ? (s8 * k + 127) / 255 + (d8 * (255 - a) + 127) / 255
                            : (s8 * k + d8 * (255 - k) + 127) / 255;
      out |= std::min<Cardinal>(v, 255) << sh;
    }
    Cardinal nv = db.ColorToPixelValue(TColor(out));
    if (d32) {
      Cardinal da = dv >> 24;
      // The result's alpha is the source's plus what it lets through of the old one, so an opaque
      // destination stays at 255.
      nv |= std::min<Cardinal>(a + (da * (255 - a) + 127) / 255, 255) << 24;
    }
    db.SetPixelValue(x, y, nv);
  });
}

bool TCanvas::GradientFill(const TRect& Rect, TColor Color1, TColor Color2, bool Vertical) {
  if (!FTarget) return false;
  TRect r = Rect;
  r.Left = Lim(r.Left); r.Top = Lim(r.Top); r.Right = Lim(r.Right); r.Bottom = Lim(r.Bottom);
  if (r.Right < r.Left) std::swap(r.Left, r.Right);
  if (r.Bottom < r.Top) std::swap(r.Top, r.Bottom);
  Integer n = Vertical ? r.Bottom - r.Top : r.Right - r.Left;
  if (n <= 0 || (Vertical ? r.Right <= r.Left : r.Bottom <= r.Top)) return true;
  // The guard must be in place here, because the limits below are read from gWindow and RectSpans
  // cuts to it.
  TWindowGuard window(Impl::Window(*this, 2));
  TColor c1 = ColorToRGBValue(Color1), c2 = ColorToRGBValue(Color2);
  // Only the lines that can reach the surface are painted.
  Integer from = 0, to = n;
  if (Vertical) {
    from = std::max(0, gWindow.Y0 - r.Top);
    to = std::min(n, gWindow.Y1 - r.Top);
  } else {
    from = std::max(0, gWindow.X0 - r.Left);
    to = std::min(n, gWindow.X1 - r.Left);
  }
  Changing();
  for (Integer i = from; i < to; ++i) {
    TColor c = 0;
    for (int sh = 0; sh < 24; sh += 8) {
      Int64 a = (c1 >> sh) & 0xFF, b = (c2 >> sh) & 0xFF;
      // Each channel is interpolated on its own. From 0 to 255 over 4 lines the values are 0, 63,
      // 127 and 191, so the first line has Color1 exactly and the last stops one step before
      // Color2. Counting i from the rectangle's edge keeps the colours right when lines are
      // skipped.
      c |= TColor((a + (b - a) * i / n) & 0xFF) << sh;
    }
    TSpans line = Vertical ? RectSpans(r.Left, r.Top + i, r.Right, r.Top + i + 1)
                           : RectSpans(r.Left + i, r.Top, r.Left + i + 1, r.Bottom);
    Impl::PaintColor(*this, line, c, pmCopy);
  }
  Changed();
  return true;
}

void TCanvas::PlgBlt(const TPoint* Points, TCanvas* Source, Integer SX, Integer SY, Integer W, Integer H) {
  const TBitmap* src = Source ? Source->Target() : nullptr;
  if (!Points || !src || src->Empty() || !FTarget || FTarget->Empty() || W <= 0 || H <= 0) return;
  W = Lim(W);
  H = Lim(H);
  TPoint sp = Source->LogicalToDevice(TPoint{Lim(SX), Lim(SY)});
  TPoint p0 = Lim(Points[0]), p1 = Lim(Points[1]), p2 = Lim(Points[2]);
  // Builds the map from three corners: (0, 0) goes to p0, (W, 0) to p1 and (0, H) to p2, and the
  // fourth corner follows from them. W and H are divisors, which is why sizes of zero or less were
  // refused above.
  QTransform m(double(p1.X - p0.X) / W, double(p1.Y - p0.Y) / W, double(p2.X - p0.X) / H, double(p2.Y - p0.Y) / H,
               p0.X, p0.Y);
  QImage img = zvgfx::BitmapToImage(*src, false);
  Changing();
  {
    zvgfx::TSurfaceLock lock(FTarget, false);
    QPainter p(&lock.Image());
    TRegion clip;
    if (GetClipRgn(clip)) p.setClipRegion(zvgfx::ToQRegion(clip));
    // The parallelogram is given in logical coordinates, so its map comes first and the canvas
    // mapping second.
    p.setTransform(m * zvgfx::CanvasDeviceTransform(*this));
    p.setRenderHint(QPainter::SmoothPixmapTransform, FStretchMode == HALFTONE);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(0, 0, W, H), img, QRectF(sp.X, sp.Y, W, H));
  }
  Changed();
}
