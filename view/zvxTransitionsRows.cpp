// Row arithmetic of the transition effects: block copies, bilinear strip scaling in fixed point,
// constant-opacity fills, the trapezoid perspective of the cubes and page flips and the
// parallelogram map of the twists.
#include "zvxTransitionsRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

TByteTables TByteTables::Toward(Byte B, Byte G, Byte R, Integer W) {
  TByteTables t;
  const Integer iw = 1024 - W, f[3] = {B * iw, G * iw, R * iw};
  for (int c = 0; c < 3; ++c)
    for (Integer v = 0; v < 256; ++v) t.T[c][v] = Byte((f[c] + v * W) >> 10);
  return t;
}

TRows24 Rows24(TBitmap* Bitmap) {
  TRows24 r;
  if (!Bitmap || Bitmap->PixelFormat() != pf24bit || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return r;
  // ScanLine ends a painter kept open over the rows; the rows are then ours to write.
  r.Bits = static_cast<Byte*>(Bitmap->ScanLine(0));
  r.Stride = Bitmap->RowBytes();
  r.W = Bitmap->Width();
  r.H = Bitmap->Height();
  return r;
}

TRows24 PlainRows(TCanvas* Canvas) {
  if (!Canvas || Canvas->HasClipRegion()) return TRows24{};
  const TPoint o = Canvas->LogicalToDevice(TPoint{0, 0}), o1 = Canvas->LogicalToDevice(TPoint{1, 1});
  if (o.X != 0 || o.Y != 0 || o1.X != 1 || o1.Y != 1) return TRows24{};
  return Rows24(Canvas->Target());
}

void CopyRows(const TRows24& Dst, Integer X, Integer Y, Integer W, Integer H, const TRows24& Src, Integer SX,
              Integer SY) {
  if (!Dst.Valid() || !Src.Valid() || W <= 0 || H <= 0) return;
  Int64 x = X, y = Y, sx = SX, sy = SY, w = W, h = H;
  // Clip to the source, then to the destination.
  if (sx < 0) x -= sx, w += sx, sx = 0;
  if (sy < 0) y -= sy, h += sy, sy = 0;
  w = std::min<Int64>(w, Src.W - sx);
  h = std::min<Int64>(h, Src.H - sy);
  if (x < 0) sx -= x, w += x, x = 0;
  if (y < 0) sy -= y, h += y, y = 0;
  w = std::min<Int64>(w, Dst.W - x);
  h = std::min<Int64>(h, Dst.H - y);
  if (w <= 0 || h <= 0) return;
  const size_t bytes = size_t(w) * 3;
  // Within one picture a block moving down is copied from the bottom up.
  const bool up = Dst.Bits == Src.Bits && y > sy;
  for (Int64 i = 0; i < h; ++i) {
    const Int64 r = up ? h - 1 - i : i;
    std::memmove(Dst.Row(Integer(y + r)) + x * 3, Src.Row(Integer(sy + r)) + sx * 3, bytes);
  }
}

namespace {

// floor(a / b) for b > 0.
Int64 FloorDiv(Int64 a, Int64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// One axis of a bilinear scale: for destination index i of n, the two source indices and the
// weight of the second (0..256), from the source centre (S + (i + 0.5) x Len / n) - 0.5 in 16.16
// fixed point, clamped to [Lo, Hi); Inside tells whether the centre itself lies in [Lo, Hi).
struct TAxisSample {
  Integer I1, I2, Wt;
  bool Inside;
};
TAxisSample SampleAxis(Int64 i, Int64 n, Int64 S, Int64 Len, Int64 Lo, Int64 Hi, bool Flip) {
  if (Flip) i = n - 1 - i;
  // Centre in 16.16: S + (2i + 1) x Len / (2n).
  const Int64 c = S * 65536 + FloorDiv((2 * i + 1) * Len * 65536, 2 * n);
  TAxisSample a;
  a.Inside = c >= Lo * 65536 && c < Hi * 65536;
  const Int64 f = c - 32768;
  Int64 i1 = FloorDiv(f, 65536);
  a.Wt = Integer((f - i1 * 65536) >> 8);
  Int64 i2 = i1 + 1;
  i1 = std::clamp(i1, Lo, Hi - 1);
  i2 = std::clamp(i2, Lo, Hi - 1);
  if (i1 == i2) a.Wt = 0;
  a.I1 = Integer(i1);
  a.I2 = Integer(i2);
  return a;
}

}  // namespace

void StretchRows(const TRows24& Dst, Integer X, Integer Y, Integer W, Integer H, const TRows24& Src, Integer SX,
                 Integer SY, Integer SW, Integer SH, bool FlipX, bool FlipY, const TByteTables* Shade) {
  if (!Dst.Valid() || !Src.Valid() || W <= 0 || H <= 0 || SW <= 0 || SH <= 0) return;
  const Int64 lox = std::max<Int64>(SX, 0), hix = std::min<Int64>(Int64(SX) + SW, Src.W);
  const Int64 loy = std::max<Int64>(SY, 0), hiy = std::min<Int64>(Int64(SY) + SH, Src.H);
  if (hix <= lox || hiy <= loy) return;
  // The destination columns and rows inside the destination picture.
  const Integer i0 = Integer(std::max<Int64>(0, -Int64(X))), i1 = Integer(std::min<Int64>(W, Int64(Dst.W) - X));
  const Integer j0 = Integer(std::max<Int64>(0, -Int64(Y))), j1 = Integer(std::min<Int64>(H, Int64(Dst.H) - Y));
  if (i1 <= i0 || j1 <= j0) return;
  // Column table: byte offsets of the two source pixels and the weight of the second.
  struct TCol {
    Integer Dx, O1, O2, Wt;
  };
  std::vector<TCol> cols;
  cols.reserve(size_t(i1 - i0));
  bool identity = !FlipX && SW == W;
  for (Integer i = i0; i < i1; ++i) {
    const TAxisSample a = SampleAxis(i, W, SX, SW, lox, hix, FlipX);
    if (!a.Inside) continue;
    cols.push_back(TCol{Integer(X + i), a.I1 * 3, a.I2 * 3, a.Wt});
  }
  if (cols.empty()) return;
  const size_t n = cols.size();
  for (size_t k = 1; k < n && identity; ++k) identity = cols[k].Dx == cols[k - 1].Dx + 1;
  identity = identity && cols[0].Wt == 0 && cols[n - 1].O1 - cols[0].O1 == Integer(n - 1) * 3;
  // Horizontally filtered source rows (in 1/256), the last two kept.
  std::vector<uint16_t> hbuf[2] = {std::vector<uint16_t>(n * 3), std::vector<uint16_t>(n * 3)};
  Integer hrow[2] = {-1, -1};
  // The filtered row Row, never evicting the row Keep.
  auto filtered = [&](Integer Row, Integer Keep) -> const uint16_t* {
    for (int k = 0; k < 2; ++k)
      if (hrow[k] == Row) return hbuf[k].data();
    const int k = hrow[0] == Keep ? 1 : 0;
    hrow[k] = Row;
    uint16_t* out = hbuf[k].data();
    const Byte* s = Src.Row(Row);
    for (size_t c = 0; c < n; ++c, out += 3) {
      const Byte* p = s + cols[c].O1;
      const Byte* q = s + cols[c].O2;
      const Integer wt = cols[c].Wt, iw = 256 - wt;
      out[0] = uint16_t(p[0] * iw + q[0] * wt);
      out[1] = uint16_t(p[1] * iw + q[1] * wt);
      out[2] = uint16_t(p[2] * iw + q[2] * wt);
    }
    return hbuf[k].data();
  };
  const Integer dx0 = cols[0].Dx;
  const bool contiguous = cols[n - 1].Dx - dx0 == Integer(n - 1);
  // One destination row from the source rows and weight of B.
  auto StretchRow = [&](Byte* d, const TAxisSample& b) {
    if (identity) {
      // No horizontal scaling: straight rows or a blend of two.
      const Byte* s1 = Src.Row(b.I1) + cols[0].O1;
      Byte* o = d + size_t(dx0) * 3;
      if (b.Wt == 0) {
        std::memcpy(o, s1, n * 3);
        return;
      }
      const Byte* s2 = Src.Row(b.I2) + cols[0].O1;
      const Integer wt = b.Wt, iw = 256 - wt;
      for (size_t k = 0; k < n * 3; ++k) o[k] = Byte((s1[k] * iw + s2[k] * wt + 128) >> 8);
      return;
    }
    if (b.Wt == 0 && contiguous && hrow[0] != b.I1 && hrow[1] != b.I1) {
      // One source row, not kept: filtered straight into the destination.
      const Byte* s = Src.Row(b.I1);
      Byte* o = d + size_t(dx0) * 3;
      for (size_t c = 0; c < n; ++c, o += 3) {
        const Byte* p = s + cols[c].O1;
        const Byte* q = s + cols[c].O2;
        const Integer wt = cols[c].Wt, iw = 256 - wt;
        o[0] = Byte((p[0] * iw + q[0] * wt + 128) >> 8);
        o[1] = Byte((p[1] * iw + q[1] * wt + 128) >> 8);
        o[2] = Byte((p[2] * iw + q[2] * wt + 128) >> 8);
      }
      return;
    }
    const uint16_t* h1 = filtered(b.I1, b.I2);
    if (b.Wt == 0) {
      if (contiguous) {
        Byte* o = d + size_t(dx0) * 3;
        for (size_t k = 0; k < n * 3; ++k) o[k] = Byte((h1[k] + 128) >> 8);
      } else {
        for (size_t c = 0; c < n; ++c) {
          Byte* o = d + size_t(cols[c].Dx) * 3;
          o[0] = Byte((h1[c * 3] + 128) >> 8), o[1] = Byte((h1[c * 3 + 1] + 128) >> 8);
          o[2] = Byte((h1[c * 3 + 2] + 128) >> 8);
        }
      }
      return;
    }
    const uint16_t* h2 = filtered(b.I2, b.I1);
    const uint32_t wt = uint32_t(b.Wt), iw = 256 - wt;
    if (contiguous) {
      Byte* o = d + size_t(dx0) * 3;
      for (size_t k = 0; k < n * 3; ++k) o[k] = Byte((h1[k] * iw + h2[k] * wt + 32768) >> 16);
    } else {
      for (size_t c = 0; c < n; ++c) {
        Byte* o = d + size_t(cols[c].Dx) * 3;
        for (int ch = 0; ch < 3; ++ch)
          o[ch] = Byte((h1[c * 3 + size_t(ch)] * iw + h2[c * 3 + size_t(ch)] * wt + 32768) >> 16);
      }
    }
  };
  for (Integer j = j0; j < j1; ++j) {
    const TAxisSample b = SampleAxis(j, H, SY, SH, loy, hiy, FlipY);
    if (!b.Inside) continue;
    Byte* d = Dst.Row(Y + j);
    StretchRow(d, b);
    if (Shade) {
      if (contiguous) Shade->Apply(d + size_t(dx0) * 3, Integer(n));
      else
        for (size_t c = 0; c < n; ++c) Shade->Apply(d + size_t(cols[c].Dx) * 3, 1);
    }
  }
}

void AlphaFillRows(const TRows24& Dst, const TRect& Rect, Byte B, Byte G, Byte R, Integer Opacity) {
  if (!Dst.Valid()) return;
  const Integer x0 = std::max(Rect.Left, 0), x1 = std::min(Rect.Right, Dst.W);
  const Integer y0 = std::max(Rect.Top, 0), y1 = std::min(Rect.Bottom, Dst.H);
  if (x1 <= x0 || y1 <= y0) return;
  const uint32_t k = uint32_t(std::clamp(Opacity, 0, 255)), ik = 255 - k;
  // One table per channel: the result for every destination byte.
  Byte table[3][256];
  const uint32_t s[3] = {B, G, R};
  for (int c = 0; c < 3; ++c)
    for (uint32_t v = 0; v < 256; ++v) table[c][v] = Byte((s[c] * k + v * ik + 127) / 255);
  for (Integer y = y0; y < y1; ++y) {
    Byte* d = Dst.Row(y) + size_t(x0) * 3;
    for (Integer x = x0; x < x1; ++x, d += 3) d[0] = table[0][d[0]], d[1] = table[1][d[1]], d[2] = table[2][d[2]];
  }
}

void AlphaBlendRows(const TRows24& Dst, const TRows24& Src, Integer Opacity) {
  if (!Dst.Valid() || !Src.Valid()) return;
  const Integer w = std::min(Dst.W, Src.W), h = std::min(Dst.H, Src.H);
  const uint32_t k = uint32_t(std::clamp(Opacity, 0, 255)), ik = 255 - k;
  for (Integer y = 0; y < h; ++y) {
    Byte* d = Dst.Row(y);
    const Byte* s = Src.Row(y);
    for (size_t i = 0; i < size_t(w) * 3; ++i) d[i] = Byte((s[i] * k + d[i] * ik + 127) / 255);
  }
}

void FillRows(const TRows24& Dst, Byte B, Byte G, Byte R) {
  if (!Dst.Valid()) return;
  Byte* first = Dst.Row(0);
  for (Integer x = 0; x < Dst.W; ++x) first[x * 3] = B, first[x * 3 + 1] = G, first[x * 3 + 2] = R;
  for (Integer y = 1; y < Dst.H; ++y) std::memcpy(Dst.Row(y), first, size_t(Dst.W) * 3);
}

bool ProjectRowsToTrapezoid(const TRows24& Src, const TRows24& Dst, Integer x1, Integer y1, Integer x2, Integer y2,
                            Integer x3, Integer y3, Integer x4, Integer y4, const TByteTables* Shade) {
  const bool verticalSides = x1 == x4 && x2 == x3;
  const bool horizontalSides = y1 == y2 && y3 == y4;
  if (!verticalSides && !horizontalSides) return false;
  if (!Src.Valid() || !Dst.Valid()) return true;
  const Integer mx = std::max({x1, x2, x3, x4}), my = std::max({y1, y2, y3, y4});
  // A quadrilateral that is a line (or lies before the origin) draws nothing.
  if (mx == -1 || my == -1 || x1 == x2 || y1 == y3) return true;
  const Integer bx0 = std::max(std::min({x1, x2, x3, x4}), 0), bx1 = std::min(mx, Dst.W - 1);
  const Integer by0 = std::max(std::min({y1, y2, y3, y4}), 0), by1 = std::min(my, Dst.H - 1);
  if (bx1 < bx0 || by1 < by0) return true;
  const double SW = Src.W, SH = Src.H;
  // Source positions + 0.5 in 32.32 fixed point, linear along a column (vertical sides) or a row.
  constexpr double kOne = 4294967296.0;
  if (verticalSides) {
    // Columns of constant u: a = (x - left) / (right - left) across, h(a) the column's height
    // between the top and bottom edges; u = a x right height / h(a), and v runs linearly down
    // the column from the top edge.
    const double xl = x1, xr = x2, hl = double(y4) - y1, hr = double(y3) - y2;
    const Int64 lim = Int64(Src.H) << 32;
    struct TColumn {
      Integer X, Col, Y0, Y1;  // the rows [Y0, Y1] that may lie inside
      Int64 K, Base;           // source row + 0.5 = y x K + Base
    };
    std::vector<TColumn> columns;
    for (Integer x = bx0; x <= bx1; ++x) {
      const double a = (x - xl) / (xr - xl), h = hl + (hr - hl) * a;
      if (!(std::fabs(h) >= 1e-6)) continue;
      const double u = a * hr / h;
      const double cu = u * SW + 0.5;
      if (!(cu >= 0 && cu < SW)) continue;
      const double top = y1 + (double(y2) - y1) * a;
      const double k = SH / h, base = 0.5 - top * k;
      // The rows where 0 <= y x k + base < SH, one wider on each side; checked again per pixel.
      double r0 = -base / k, r1 = (SH - base) / k;
      if (r0 > r1) std::swap(r0, r1);
      const Integer y0 = Integer(std::max(std::floor(r0) - 1, double(by0)));
      const Integer y1c = Integer(std::min(std::ceil(r1) + 1, double(by1)));
      if (y1c < y0) continue;
      columns.push_back(TColumn{x, Integer(cu) * 3, y0, y1c, Int64(std::llround(k * kOne)),
                                Int64(std::llround(base * kOne))});
    }
    if (columns.empty()) return true;
    // Blocks of neighbouring columns, each walked down its rows: the source rows they read and
    // the destination rows they write stay in the cache.
    constexpr size_t kBlock = 48;
    for (size_t c0 = 0; c0 < columns.size(); c0 += kBlock) {
      const size_t c1 = std::min(columns.size(), c0 + kBlock);
      Integer ya = by1, yb = by0;
      for (size_t i = c0; i < c1; ++i) ya = std::min(ya, columns[i].Y0), yb = std::max(yb, columns[i].Y1);
      for (Integer y = ya; y <= yb; ++y) {
        Byte* d = Dst.Row(y);
        for (size_t i = c0; i < c1; ++i) {
          const TColumn& c = columns[i];
          if (y < c.Y0 || y > c.Y1) continue;
          const Int64 v = y * c.K + c.Base;
          if (v < 0 || v >= lim) continue;
          const Byte* p = Src.Row(Integer(v >> 32)) + c.Col;
          Byte* o = d + size_t(c.X) * 3;
          if (Shade) o[0] = Shade->T[0][p[0]], o[1] = Shade->T[1][p[1]], o[2] = Shade->T[2][p[2]];
          else o[0] = p[0], o[1] = p[1], o[2] = p[2];
        }
      }
    }
    return true;
  }
  // Rows of constant v, the same turned: b = (y - top) / (bottom - top) down, w(b) the row's
  // width; v = b x bottom width / w(b), and u runs linearly along the row.
  const double yt = y1, yb = y3, wt = double(x2) - x1, wb = double(x3) - x4;
  const Int64 lim = Int64(Src.W) << 32;
  for (Integer y = by0; y <= by1; ++y) {
    const double b = (y - yt) / (yb - yt), w = wt + (wb - wt) * b;
    if (!(std::fabs(w) >= 1e-6)) continue;
    const double cv = b * wb / w * SH + 0.5;
    if (!(cv >= 0 && cv < SH)) continue;
    const Byte* s = Src.Row(Integer(cv));
    const double left = x1 + (double(x4) - x1) * b, k = SW / w, base = 0.5 - left * k;
    // The columns whose u lies inside, one wider on each side; checked again per pixel.
    double lo = -base / k, hi = (SW - base) / k;
    if (lo > hi) std::swap(lo, hi);
    const Integer xa = Integer(std::max(std::floor(lo) - 1, double(bx0)));
    const Integer xb = Integer(std::min(std::ceil(hi) + 1, double(bx1)));
    const Int64 K = std::llround(k * kOne), B = std::llround(base * kOne);
    Byte* o = Dst.Row(y) + size_t(std::max(xa, 0)) * 3;
    for (Integer x = xa; x <= xb; ++x, o += 3) {
      const Int64 u = x * K + B;
      if (u < 0 || u >= lim) continue;
      const Byte* p = s + size_t(u >> 32) * 3;
      if (Shade) o[0] = Shade->T[0][p[0]], o[1] = Shade->T[1][p[1]], o[2] = Shade->T[2][p[2]];
      else o[0] = p[0], o[1] = p[1], o[2] = p[2];
    }
  }
  return true;
}

namespace {

// The steps k of [K0, K1) at which V + k x D lies in [Lo, Hi), narrowed into K0, K1.
void NarrowSteps(Int64 V, Int64 D, Int64 Lo, Int64 Hi, Int64& K0, Int64& K1) {
  if (D == 0) {
    if (V < Lo || V >= Hi) K1 = K0;
    return;
  }
  Int64 a, b;  // [a, b)
  if (D > 0) {
    a = -FloorDiv(V - Lo, D);      // ceil((Lo - V) / D)
    b = -FloorDiv(V - Hi, D);      // ceil((Hi - V) / D)
  } else {
    a = FloorDiv(V - Hi, -D) + 1;  // V + kD < Hi  <=>  k > (V - Hi) / -D
    b = FloorDiv(V - Lo, -D) + 1;  // V + kD >= Lo <=>  k <= (V - Lo) / -D
  }
  K0 = std::max(K0, a);
  K1 = std::min(K1, b);
}

}  // namespace

void ParallelogramRows(const TRows24& Dst, const TPoint* P, const TRows24& Src, Integer SX, Integer SY, Integer W,
                       Integer H, bool Smooth) {
  if (!Dst.Valid() || !Src.Valid() || !P || W <= 0 || H <= 0) return;
  // Destination = P0 + A s / W + B t / H for (s, t) in the block; inverted per pixel centre.
  const double ax = double(P[1].X - P[0].X) / W, ay = double(P[1].Y - P[0].Y) / W;
  const double bx = double(P[2].X - P[0].X) / H, by = double(P[2].Y - P[0].Y) / H;
  const double det = ax * by - ay * bx;
  if (!(std::fabs(det) > 1e-12)) return;
  // The block's part inside Src: a block reaching outside is cut, and the parallelogram with it.
  const Int64 lox = std::max<Int64>(SX, 0), hix = std::min<Int64>(Int64(SX) + W, Src.W);
  const Int64 loy = std::max<Int64>(SY, 0), hiy = std::min<Int64>(Int64(SY) + H, Src.H);
  if (hix <= lox || hiy <= loy) return;
  const double ys[4] = {double(P[0].Y), double(P[1].Y), double(P[2].Y), double(P[1].Y) + P[2].Y - P[0].Y};
  const Integer ry0 = std::max<Integer>(0, Integer(std::floor(*std::min_element(ys, ys + 4))));
  const Integer ry1 = std::min<Integer>(Dst.H - 1, Integer(std::ceil(*std::max_element(ys, ys + 4))));
  if (ry1 < ry0) return;
  // Source positions in 16.16 fixed point (the centre's s + SX, t + SY), stepped along a row.
  constexpr double kOne = 65536;
  const Int64 dsf = std::llround(by / det * kOne), dtf = std::llround(-ay / det * kOne);
  const Int64 xLo = lox << 16, xHi = hix << 16, yLo = loy << 16, yHi = hiy << 16;
  const Int64 half = 32768;
  for (Integer y = ry0; y <= ry1; ++y) {
    const double py = y + 0.5 - P[0].Y, px = 0.5 - P[0].X;  // at column 0
    const Int64 sf = std::llround(((px * by - py * bx) / det + SX) * kOne);
    const Int64 tf = std::llround(((ax * py - ay * px) / det + SY) * kOne);
    // The columns whose centre maps into the block.
    Int64 k0 = 0, k1 = Dst.W;
    NarrowSteps(sf, dsf, xLo, xHi, k0, k1);
    NarrowSteps(tf, dtf, yLo, yHi, k0, k1);
    if (k1 <= k0) continue;
    // Within them, the columns whose two by two neighbours all lie inside: no clamping there.
    Int64 i0 = k0, i1 = k1;
    if (Smooth) {
      NarrowSteps(sf - half, dsf, xLo, xHi - 65536, i0, i1);
      NarrowSteps(tf - half, dtf, yLo, yHi - 65536, i0, i1);
      if (i1 < i0) i1 = i0;
    }
    Byte* d = Dst.Row(y);
    auto sample = [&](Int64 k) {
      const Int64 fs = sf + k * dsf, ft = tf + k * dtf;
      Byte* o = d + k * 3;
      if (!Smooth) {
        const Byte* q = Src.Row(Integer(std::clamp(ft >> 16, loy, hiy - 1))) + std::clamp(fs >> 16, lox, hix - 1) * 3;
        o[0] = q[0], o[1] = q[1], o[2] = q[2];
        return;
      }
      const Int64 fx = fs - half, fy = ft - half;
      const Int64 x1 = fx >> 16, y1 = fy >> 16;
      const Integer wx = Integer((fx >> 8) & 255), wy = Integer((fy >> 8) & 255);
      const Int64 xa = std::clamp(x1, lox, hix - 1), xb = std::clamp(x1 + 1, lox, hix - 1);
      const Byte* r1 = Src.Row(Integer(std::clamp(y1, loy, hiy - 1)));
      const Byte* r2 = Src.Row(Integer(std::clamp(y1 + 1, loy, hiy - 1)));
      for (int ch = 0; ch < 3; ++ch) {
        const Integer top = r1[xa * 3 + ch] * (256 - wx) + r1[xb * 3 + ch] * wx;
        const Integer bottom = r2[xa * 3 + ch] * (256 - wx) + r2[xb * 3 + ch] * wx;
        o[ch] = Byte((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
    };
    for (Int64 k = k0; k < i0; ++k) sample(k);
    for (Int64 k = std::max(i1, i0); k < k1; ++k) sample(k);
    if (!Smooth) {
      for (Int64 k = i0; k < i1; ++k) sample(k);
      continue;
    }
    // Blue and red side by side in 32-bit lanes of one word, green in another.
    Int64 fx = sf + i0 * dsf - half, fy = tf + i0 * dtf - half;
    Byte* o = d + i0 * 3;
    const Byte* bits = Src.Bits;
    const ptrdiff_t stride = Src.Stride;
    for (Int64 k = i0; k < i1; ++k, fx += dsf, fy += dtf, o += 3) {
      const uint64_t wx = uint64_t(fx >> 8) & 255, wy = uint64_t(fy >> 8) & 255, iwx = 256 - wx, iwy = 256 - wy;
      const Byte* a = bits + (fy >> 16) * stride + (fx >> 16) * 3;
      const Byte* c = a + stride;
      const uint64_t top = (uint64_t(a[0]) | uint64_t(a[2]) << 32) * iwx + (uint64_t(a[3]) | uint64_t(a[5]) << 32) * wx;
      const uint64_t bottom =
          (uint64_t(c[0]) | uint64_t(c[2]) << 32) * iwx + (uint64_t(c[3]) | uint64_t(c[5]) << 32) * wx;
      const uint64_t v = (top * iwy + bottom * wy + 0x0000800000008000ull) >> 16;
      const uint64_t gt = a[1] * iwx + a[4] * wx, gb = c[1] * iwx + c[4] * wx;
      o[0] = Byte(v);
      o[1] = Byte((gt * iwy + gb * wy + 32768) >> 16);
      o[2] = Byte(v >> 32);
    }
  }
}
