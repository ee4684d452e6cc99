// Internal to the sources of the canvas (Region, Canvas, CanvasSpans, CanvasClip, CanvasText,
// CanvasImages): span sets, the shape rasteriser over them, the raster operations and the
// painting engine of the plain path. Nothing outside platform/ includes this.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "Graphics.h"
#include "SysUtils.h"

namespace zvgfx {
// Draws a bitmap scaled into Rect (logical coordinates of Canvas) with the canvas's copy mode,
// or blended with its alpha (32 bits, AlphaFormat not afIgnored) and Opacity by the engine.
void DrawBitmapTo(TCanvas* Canvas, const TRect& Rect, const TBitmap& Bitmap, Byte Opacity);
}  // namespace zvgfx

// ---------------------------------------------------------------------------------------------
// Span sets: the common currency of the plain rasteriser, the regions and the clipping.
struct TSpan {
  Integer X0, X1;  // half-open
};
using TSpanRow = std::vector<TSpan>;

struct TRegion::Data {
  Integer Y0 = 0;
  std::vector<TSpanRow> Rows;  // row Y0 + i

  const TSpanRow* Row(Integer y) const {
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
    size_t last = Rows.size();
    while (last > first && Rows[last - 1].empty()) --last;
    Rows.erase(Rows.begin() + Integer(last), Rows.end());
    Rows.erase(Rows.begin(), Rows.begin() + Integer(first));
    Y0 += Integer(first);
  }
  bool Empty() const { return Rows.empty(); }
};
using TSpans = TRegion::Data;

namespace zvspan {

// Adds [x0, x1) to a row kept sorted and merged.
void RowAdd(TSpanRow& row, Integer x0, Integer x1);

bool InRow(const TSpanRow* r, Integer x);

bool OpKeep(bool a, bool b, Integer mode);

TSpanRow RowOp(const TSpanRow* a, const TSpanRow* b, Integer mode);

TSpans SpansOp(const TSpans& a, const TSpans& b, Integer mode);

// Builder: rows added in any order.
struct TSpanBuilder {
  TSpans S;
  void Add(Integer y, Integer x0, Integer x1) {
    if (x1 <= x0) return;
    if (S.Rows.empty()) {
      S.Y0 = y;
      S.Rows.resize(1);
    } else if (y < S.Y0) {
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

inline Integer Lim(Integer v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

inline TPoint Lim(TPoint p) { return TPoint{Lim(p.X), Lim(p.Y)}; }

// The logical area that shape generation works on: the rows and columns that can reach the
// surface (with a margin), so that a shape far larger than the bitmap costs no more than the
// bitmap. Regions built on their own get a fixed, generous window.
struct TWindow {
  Integer X0 = -65536, Y0 = -65536, X1 = 65536, Y1 = 65536;
};

inline thread_local TWindow gWindow;

struct TWindowGuard {
  TWindow Old;
  explicit TWindowGuard(const TWindow& w) : Old(gWindow) { gWindow = w; }
  ~TWindowGuard() { gWindow = Old; }
  TWindowGuard(const TWindowGuard&) = delete;
  TWindowGuard& operator=(const TWindowGuard&) = delete;
};

TSpans RectSpans(Integer l, Integer t, Integer r, Integer b);

constexpr double kEps = 1e-9;

// The pixels of the ellipse inscribed in the box [l, r) x [t, b): a pixel belongs when its
// centre lies inside the ellipse through the outer edges of the box's end pixels.
TSpans EllipseSpans(Integer l, Integer t, Integer r, Integer b);

// Row y of the ellipse inscribed in a box, as [x0, x1) (x1 <= x0 when none).
std::pair<Integer, Integer> EllipseRow(Integer l, Integer t, Integer r, Integer b, Integer y);

TSpans RoundRectSpans(Integer l, Integer t, Integer r, Integer b, Integer cw, Integer ch);

// Interior of a polygon sampled at integer pixel coordinates; a span covers [ceil(xa), ceil(xb)).
TSpans PolygonSpans(const TPoint* p, Integer n, Integer fillMode);

// The pixels of s that have a 4-neighbour outside s: a one-pixel outline.
TSpans RingSpans(const TSpans& s);

void Offset(TSpans& s, Integer dx, Integer dy);

// Pixels of Bresenham's line from a to b, without b.
template <class F>
void LinePixels(TPoint a, TPoint b, F&& f) {
  Integer dx = std::abs(b.X - a.X), dy = std::abs(b.Y - a.Y);
  Integer sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
  Integer x = a.X, y = a.Y;
  if (dx >= dy) {
    Integer err = 2 * dy - dx;
    for (Integer i = 0; i < dx; ++i) {
      f(x, y);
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
bool ClipSegment(TPoint& a, TPoint& b, Integer margin);

constexpr Integer kClipMargin = 4096;

// A wide line: pixel centres within Width/2 of the segment (round ends). Only the rows and
// columns of Keep are produced: the rest cannot reach the surface, and a pen thousands of
// pixels wide must cost no more than the surface it lands on.
void AddWideLine(TSpanBuilder& out, TPoint a, TPoint b, Integer width, const TWindow& keep);

// Dash patterns of one-pixel pens (on, off, on, off...).
const std::vector<int>& DashPattern(TPenStyle st);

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
Cardinal Rop2(TPenMode m, Cardinal P, Cardinal D, Cardinal mask);

// Ternary raster operation: bit i of the operation byte gives the result for
// pattern/source/destination bits (P << 2 | S << 1 | D).
Cardinal Rop3(Cardinal rop, Cardinal P, Cardinal S, Cardinal D);

Cardinal ValueMask(const TBitmap& b);

inline uint32_t ColorToArgb(TColor c, Byte a = 255) {
  c = ColorToRGBValue(c);
  return (uint32_t(a) << 24) | (uint32_t(c & 0xFF) << 16) | (uint32_t(c) & 0xFF00) | ((uint32_t(c) >> 16) & 0xFF);
}

}  // namespace zvspan

// The canvas sources use these helpers unqualified, as when they were file-local.
using namespace zvspan;

// ---------------------------------------------------------------------------------------------
// TCanvas internals

struct TCanvas::SavedState {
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
    if (!c.FTarget) return TWindow{0, 0, 0, 0};
    TPoint o = c.LogicalToDevice(TPoint{0, 0}), o1 = c.LogicalToDevice(TPoint{1, 1});
    Integer sx = o1.X - o.X, sy = o1.Y - o.Y;
    auto range = [&](Integer origin, Integer s, Integer size, Integer& lo, Integer& hi) {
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
        for (auto it = row.rbegin(); it != row.rend(); ++it) m.push_back({-(it->X1 - 1) + dx, -it->X0 + dx + 1});
        row.swap(m);
      } else {
        for (auto& sp : row) { sp.X0 += dx; sp.X1 += dx; }
      }
      if (my) r.Rows[size_t(n - 1 - i)] = std::move(row);
      else r.Rows[size_t(i)] = std::move(row);
    }
    r.Y0 = my ? -(s.Y0 + n - 1) + dy : s.Y0 + dy;
    return r;
  }

  static TSpans Clip(const TCanvas& c, const TSpans& dev) {
    TBitmap* b = c.FTarget;
    // The surface's bounds are device pixels: the logical window of the drawing call must not
    // trim them (it differs from the device area once the viewport origin moves).
    TSpans r = ClipToSurface(dev, b->Width(), b->Height());
    if (c.FClip) r = SpansOp(r, c.FClip->D(), RGN_AND);
    return r;
  }

  // The spans within [0, W) x [0, H), as the intersection with the surface's rectangle gives
  // them, without building that rectangle's rows (one shape would otherwise cost a row list of
  // the whole surface).
  static TSpans ClipToSurface(const TSpans& s, Integer W, Integer H) {
    TSpans r;
    if (s.Empty() || W <= 0 || H <= 0) return r;
    const Integer y0 = std::max(s.Y0, 0), y1 = Integer(std::min<Int64>(Int64(s.Y0) + Int64(s.Rows.size()), H));
    if (y1 <= y0) return r;
    const TSpanRow bounds{{0, W}};
    r.Y0 = y0;
    r.Rows.resize(size_t(y1 - y0));
    for (Integer y = y0; y < y1; ++y) {
      const TSpanRow& in = s.Rows[size_t(y - s.Y0)];
      TSpanRow& out = r.Rows[size_t(y - y0)];
      bool sorted = true;
      for (size_t k = 1; k < in.size() && sorted; ++k) sorted = in[k - 1].X1 <= in[k].X0;
      if (!sorted) {
        out = RowOp(&in, &bounds, RGN_AND);
        continue;
      }
      // Sorted, disjoint spans: clamp each and join those that touch.
      out.reserve(in.size());
      for (const TSpan& sp : in) {
        const Integer a = std::max(sp.X0, 0), e = std::min(sp.X1, W);
        if (e <= a) continue;
        if (!out.empty() && out.back().X1 == a) out.back().X1 = e;
        else out.push_back({a, e});
      }
    }
    r.Trim();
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
        Integer px = Integer(((x - ox) % pw + pw) % pw), py = Integer(((y - oy) % ph + ph) % ph);
        P = b.ColorToPixelValue(pattern->GetPixelColor(px, py)) & mask;
      } else {
        Integer px = Integer((x - ox) & 7), py = Integer((y - oy) & 7);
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
    if (pw == 1) {
      TSpans all = shape(l, t, r, b);
      *outline = RingSpans(all);
      *interior = SpansOp(all, *outline, RGN_DIFF);
      return;
    }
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
    if (orr - ol > 2 * pw && ob - ot > 2 * pw) inner = shape(ol + pw, ot + pw, orr - pw, ob - pw);
    *outline = SpansOp(outer, inner, RGN_DIFF);
    *interior = inner;
  }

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
    Integer segs = closed ? n : n - 1;
    if (pw <= 1) {
      const auto& pat = DashPattern(pen.Style());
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
          if (--ds.Left == 0) {
            ds.Index = (ds.Index + 1) % pat.size();
            ds.Left = pat[ds.Index];
          }
        });
      }
    } else {
      TWindow view = Window(c, 1);
      for (Integer i = 0; i < segs; ++i) AddWideLine(on, Lim(p[i]), Lim(p[(i + 1) % n]), pw, view);
    }
    TSpans sOn = on.Take(), sOff = off.Take();
    PaintColor(c, sOn, pen.Color(), pen.Mode());
    if (!sOff.Empty() && c.FBrush.Style() == bsSolid) PaintColor(c, sOff, c.FBrush.Color(), pen.Mode());
  }

  // Angle of a point seen from a centre, counter-clockwise on the screen, in [0, 2pi).
  static double Angle(double cx, double cy, double x, double y) {
    double a = std::atan2(-(y - cy), x - cx);
    if (a < 0) a += 2 * M_PI;
    return a;
  }
  static bool InSweep(double a, double start, double sweep) {
    double d = a - start;
    while (d < 0) d += 2 * M_PI;
    while (d >= 2 * M_PI) d -= 2 * M_PI;
    return d <= sweep + 1e-12;
  }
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
    double a = (double(r) - l - 1) / 2.0, bb = (double(b) - t - 1) / 2.0;
    double s = Angle(cx, cy, x3, y3), e = Angle(cx, cy, x4, y4);
    double sweep = e - s;
    if (sweep <= 0) sweep += 2 * M_PI;
    auto onEllipse = [&](double ang) {
      double co = std::cos(ang), si = std::sin(ang);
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
      TSpans all = SpansOp(arcOutline, lines.Take(), RGN_OR);
      PaintColor(c, all, c.FPen.Color(), c.FPen.Mode());
    }
    c.Changed();
  }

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
