/*
 * Builds shapes as sets of horizontal pixel runs and combines them, and supplies the bit
 * arithmetic for drawing modes. A set holds a first line Y0 and one row per line, each row being
 * sorted, disjoint runs that include X0 and exclude X1. The shape builders cut their output to the
 * shared gWindow, so it must already cover the wanted area when they are called. RowOp does the
 * set logic for one row, SpansOp applies it line by line, and RingSpans uses both to reduce a
 * shape to its outline. Rop2, Rop3 and ValueMask work on single pixel values and touch no spans.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <limits>

#include "CanvasPrivate.h"

// ---------------------------------------------------------------------------------------------
// Span sets: the common currency of the plain rasteriser, the regions and the clipping.

namespace zvspan {

// Adds [x0, x1) while keeping the row sorted and its runs apart. Runs that overlap or merely touch
// are fused: adding [5, 8) to {0, 5} gives {0, 8}. An empty or reversed range is ignored.
void RowAdd(TSpanRow& row, Integer x0, Integer x1) {
  if (x1 <= x0) return;
  // Fast path for runs arriving left to right. The comparison is strict, so a run that touches the
  // last one goes on to the merge below.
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
      // First run entirely to the right of the grown range, so the range has to go in here to keep
      // the order.
      out.push_back({x0, x1});
      out.push_back(s);
      placed = true;
    } else {
      // Overlapping or touching run: it is absorbed into the range instead of being copied, and
      // the wider range is tested against the next run.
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

// Decides whether a stretch belongs to the result, given its membership in each operand. An
// unlisted mode keeps the first operand as it is.
bool OpKeep(bool a, bool b, Integer mode) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// Cuts the line at every run edge of both rows; membership cannot change between neighbouring
// edges, so one test settles each piece. For {0, 10} minus {4, 6} the edges are 0, 4, 6, 10, and
// the pieces [0, 4) and [6, 10) stay. A null row counts as empty.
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
  // These cursors only move forward, which works because the edges ascend and both rows are sorted
  // and disjoint.
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    Integer x = xs[i];
    while (a && ia < a->size() && (*a)[ia].X1 <= x) ++ia;
    while (b && ib < b->size() && (*b)[ib].X1 <= x) ++ib;
    bool inA = a && ia < a->size() && (*a)[ia].X0 <= x;
    bool inB = b && ib < b->size() && (*b)[ib].X0 <= x;
    if (OpKeep(inA, inB, mode)) {
      // Rejoins kept pieces that meet at an edge, so {0, 4} or {4, 8} comes out as the single run
      // {0, 8}. RingSpans depends on this, as it takes each run end for a border.
      if (!out.empty() && out.back().X1 == x) out.back().X1 = xs[i + 1];
      else out.push_back({x, xs[i + 1]});
    }
  }
  return out;
}

// Works over the lines covered by either operand, looking each line up in both and leaving the
// rest to RowOp.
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
  // An intersection can only have pixels on shared lines. With no shared line it must return here,
  // because a negative line count would turn into a huge size_t in the resize.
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

TSpans RectSpans(Integer l, Integer t, Integer r, Integer b) {
  l = Lim(l); t = Lim(t); r = Lim(r); b = Lim(b);
  // Corners may come in either order. The swap has to precede the window limits, which assume the
  // smaller value is on the left and top.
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

TSpans EllipseSpans(Integer l, Integer t, Integer r, Integer b) {
  l = Lim(l); t = Lim(t); r = Lim(r); b = Lim(b);
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  TSpans s;
  if (r <= l || b <= t) return s;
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
    // kEps keeps a pixel whose centre lies exactly on the curve from being lost to rounding.
    Integer x0 = Integer(std::ceil(cx - half - kEps));
    Integer x1 = Integer(std::floor(cx + half + kEps)) + 1;
    x0 = std::max({x0, l, gWindow.X0});
    x1 = std::min({x1, r, gWindow.X1});
    if (x1 > x0) s.Rows[size_t(y - ya)].push_back({x0, x1});
  }
  s.Trim();
  return s;
}

// One line of the same ellipse, not limited to gWindow; RoundRectSpans does that afterwards. A
// degenerate box or a line beyond the curve yields {0, 0}, which callers recognise by second <=
// first.
std::pair<Integer, Integer> EllipseRow(Integer l, Integer t, Integer r, Integer b, Integer y) {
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
  // The sign of a corner size is dropped, and a corner can be no larger than the rectangle. At 1
  // or less there is no curve left to draw, so the plain rectangle is returned.
  cw = std::min(std::abs(cw), r - l);
  ch = std::min(std::abs(ch), b - t);
  if (cw <= 1 || ch <= 1) return RectSpans(l, t, r, b);
  TSpans s;
  if (r <= l || b <= t) return s;
  Integer ya = std::max(t, gWindow.Y0), yb = std::min(b, gWindow.Y1);
  if (yb <= ya) return s;
  s.Y0 = ya;
  s.Rows.resize(size_t(yb - ya));
  double topC = t + (ch - 1) / 2.0, botC = b - ch + (ch - 1) / 2.0;
  for (Integer y = ya; y < yb; ++y) {
    Integer x0 = l, x1 = r;
    if (y < topC) {
      auto L = EllipseRow(l, t, l + cw, t + ch, y);
      auto R = EllipseRow(r - cw, t, r, t + ch, y);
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

// Scanline fill: finds where the edges cross each line, sorts the crossings and fills the gaps the
// fill mode calls inside. The last point is joined to the first, and fewer than three points give
// an empty set.
TSpans PolygonSpans(const TPoint* p, Integer n, Integer fillMode) {
  TSpans s;
  if (!p || n < 3) return s;
  Integer ymin = p[0].Y, ymax = p[0].Y;
  for (Integer i = 1; i < n; ++i) {
    ymin = std::min(ymin, p[i].Y);
    ymax = std::max(ymax, p[i].Y);
  }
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
      int dir = b.Y > a.Y ? 1 : -1;
      if (a.Y > b.Y) std::swap(a, b);
      // An edge owns its upper end but not its lower one, so a vertex shared by two edges running
      // on downwards is counted once. Horizontal edges add no crossing.
      if (y < a.Y || y >= b.Y) continue;
      double x = a.X + (double(y) - a.Y) * (double(b.X) - a.X) / (double(b.Y) - a.Y);
      xs.push_back({x, dir});
    }
    std::sort(xs.begin(), xs.end(), [](const X& u, const X& v) { return u.x < v.x; });
    TSpanRow& row = s.Rows[size_t(y - ymin)];
    int wind = 0;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      wind += xs[k].dir;
      // For crossings with directions +1, +1, -1, -1 the winding sums are 1, 2, 1, so all three
      // gaps are filled; the other mode fills only the first and third.
      bool inside = fillMode == WINDING ? wind != 0 : (k % 2) == 0;
      if (!inside) continue;
      double xa = std::clamp(xs[k].x, double(gWindow.X0), double(gWindow.X1));
      double xb = std::clamp(xs[k + 1].x, double(gWindow.X0), double(gWindow.X1));
      // Rounding both ends up takes the pixels with xa <= x < xb, so polygons sharing an edge do
      // not both claim its pixels: 1.2 to 4 fills 2 and 3. A gap outside the window collapses to
      // equal ends, which RowAdd ignores.
      RowAdd(row, Integer(std::ceil(xa - kEps)), Integer(std::ceil(xb - kEps)));
    }
  }
  s.Trim();
  return s;
}

// Removes the pixels whose left, right, upper and lower neighbours all belong to the set. In the
// middle line of a 3 by 3 square, {0, 3} shrinks to {1, 2}, survives both intersections and is
// subtracted, leaving {0, 1} and {2, 3}.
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
    TSpanRow t = RowOp(&shrunk, s.Row(y - 1), RGN_AND);
    inner.Rows[i] = RowOp(&t, s.Row(y + 1), RGN_AND);
  }
  inner.Trim();
  return SpansOp(s, inner, RGN_DIFF);
}

void Offset(TSpans& s, Integer dx, Integer dy) {
  s.Y0 += dy;
  if (dx)
    for (auto& r : s.Rows)
      for (auto& sp : r) { sp.X0 += dx; sp.X1 += dx; }
}

// Shortens the segment to gWindow grown by margin. Returns false, with both points unchanged, if
// it misses that box. A segment already inside is left exactly as it is, while cut ends are
// rounded to whole pixels.
bool ClipSegment(TPoint& a, TPoint& b, Integer margin) {
  double x0 = double(gWindow.X0) - margin, y0 = double(gWindow.Y0) - margin;
  double x1 = double(gWindow.X1) + margin, y1 = double(gWindow.Y1) + margin;
  auto inside = [&](TPoint p) { return p.X >= x0 && p.X <= x1 && p.Y >= y0 && p.Y <= y1; };
  if (inside(a) && inside(b)) return true;
  double t0 = 0, t1 = 1, dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
  // Narrows the kept part t0..t1 against one border: negative p means entering, positive means
  // leaving, zero means parallel. From a.X = -10 with dx = 20 and a border at 0, r is -10 / -20 =
  // 0.5, so t0 becomes 0.5.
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
  TPoint na{Integer(std::lround(a.X + t0 * dx)), Integer(std::lround(a.Y + t0 * dy))};
  TPoint nb{Integer(std::lround(a.X + t1 * dx)), Integer(std::lround(a.Y + t1 * dy))};
  a = na;
  b = nb;
  return true;
}

void AddWideLine(TSpanBuilder& out, TPoint a, TPoint b, Integer width, const TWindow& keep) {
  // Half of the capped width is less than the clip margin, so the round end at a point cut by
  // ClipSegment stays outside the window.
  width = std::min(width, kClipMargin);
  if (!ClipSegment(a, b, kClipMargin)) return;
  double r = width / 2.0;
  Integer ri = Integer(std::ceil(r)) + 1;
  Integer y0 = std::max({std::min(a.Y, b.Y) - ri, gWindow.Y0, keep.Y0});
  Integer y1 = std::min({std::max(a.Y, b.Y) + ri, gWindow.Y1, keep.Y1});
  double vx = double(b.X) - a.X, vy = double(b.Y) - a.Y, len2 = vx * vx + vy * vy;
  auto inside = [&](Integer x, Integer y) {
    double px = double(x) - a.X, py = double(y) - a.Y;
    // Nearest point of the segment, held between its ends, which makes the line ends round. A
    // zero-length segment becomes a disc.
    double tt = len2 > 0 ? std::clamp((px * vx + py * vy) / len2, 0.0, 1.0) : 0.0;
    double ex = px - tt * vx, ey = py - tt * vy;
    return ex * ex + ey * ey <= r * r + kEps;
  };
  for (Integer y = y0; y <= y1; ++y) {
    // Candidates: the x extent of the part of the segment within r of this row, grown by r.
    double ta = 0, tb = 1;
    if (vy != 0) {
      ta = (y - r - a.Y) / vy;
      tb = (y + r - a.Y) / vy;
      if (ta > tb) std::swap(ta, tb);
      // Lines above or below the segment collapse to its nearer end, leaving only the round cap as
      // candidate.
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
    // xn may fall between two pixels, so both neighbours are tried. If neither is covered, no
    // pixel of this line is.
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
      // lo stays outside and start stays inside until they are adjacent. With coverage from 3, lo
      // = 0 and start = 8, the probes 4, 2, 3 end at start = 3.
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

// The lists are static, so the returned reference stays valid. Styles without a case give an empty
// list, which a caller must test before cycling through it.
const std::vector<int>& DashPattern(TPenStyle st) {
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
  // The inversions set bits beyond the pixel's depth, and the mask removes them. An unlisted mode
  // acts like pmCopy.
  return r & mask;
}

// Bits 16 to 23 of rop form a truth table over P, S and D. Frequent codes are answered directly.
// The result is not cut to a pixel's width, so the caller must mask it, as Blit does.
Cardinal Rop3(Cardinal rop, Cardinal P, Cardinal S, Cardinal D) {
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
  Cardinal r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    // Bit i of the code covers the case where P, S and D equal the bits 4, 2 and 1 of i. Code 0xC0
    // sets bits 6 and 7, (P & S & ~D) | (P & S & D), which is P & S.
    Cardinal p = (i & 4) ? P : ~P, s = (i & 2) ? S : ~S, d = (i & 1) ? D : ~D;
    r |= p & s & d;
  }
  return r;
}

// Bits of a pixel value that carry colour. A 32-bit bitmap also gets 0xFFFFFF, so its fourth byte
// is masked off and Blit puts the target's own back.
Cardinal ValueMask(const TBitmap& b) {
  switch (b.BitCount()) {
    case 1: return 1;
    case 4: return 0xF;
    case 8: return 0xFF;
    case 16: return b.PixelFormat() == pf15bit ? 0x7FFF : 0xFFFF;
    default: return 0xFFFFFF;
  }
}

}  // namespace zvspan
