/*
 * Rotates a bitmap by reading its rows into a packed TPlane, computing a new plane and storing
 * that back at its new size. Exact quarter and half turns move pixels unchanged. Other angles use
 * three shears, or walk the output and look up a source position for each pixel, nearest or
 * interpolated. Kernels share ReadPlane and StorePlane, so the source is copied out before the
 * container is reallocated. RunRotateKernel picks a kernel for the container, and the component's
 * Rotate wraps the container's RotateEx with undo and notifications.
 */
#include "radudizproc_rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>
#include "SysUtils.h"
#include "radudizproc.h"
#include "radudizproc_rowbuffer.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"

using zvproc::TProgressSteps;

namespace {

// A picture's rows copied out of (or waiting to go into) a container: rows tightly packed to
// whole bytes, Bits bits per pixel.
struct TPlane {
  Integer W = 0, H = 0, Bits = 8;
  // Must stay declared above Data: members are initialised in declaration order, and Data's size
  // is computed from Len.
  size_t Len = 0;
  std::vector<Byte> Data;

  TPlane() = default;
  // Negative sizes are clamped to zero for the storage only, while W and H keep the given values.
  // Data starts zeroed, so a new plane is all clear until Fill or a copy touches it.
  TPlane(Integer Width, Integer Height, Integer BitsPerPixel)
      : W(Width), H(Height), Bits(BitsPerPixel),
        Len(size_t(std::max<Int64>(ZVRowLength64(std::max(Width, 0), BitsPerPixel, 8), 0))),
        Data(Len * size_t(std::max(Height, 0))) {}
  Byte* Row(Integer y) { return Data.data() + size_t(y) * Len; }
  const Byte* Row(Integer y) const { return Data.data() + size_t(y) * Len; }
  // Gives 0 for one-bit planes (1 / 8), which is why CopyPixel and Fill handle that depth on a
  // path of their own.
  size_t PixelBytes() const { return size_t(Bits / 8); }
  // Copies pixel (sx, sy) of S into (x, y) of this plane (same bits per pixel).
  void CopyPixel(const TPlane& S, Integer sx, Integer sy, Integer x, Integer y) {
    // GetRowBit returns the bit's mask rather than 1, which is enough because SetRowBit only tests
    // for non-zero. Neither plane checks its coordinates here, so the caller must keep both pairs
    // inside.
    if (Bits == 1) SetRowBit(Row(y), x, GetRowBit(S.Row(sy), sx));
    else std::memcpy(Row(y) + size_t(x) * PixelBytes(), S.Row(sy) + size_t(sx) * PixelBytes(), PixelBytes());
  }
  // Every pixel set to the bytes of Pixel (PixelBytes long), or for one bit to all set / clear.
  void Fill(const Byte* Pixel, bool BitSet = false) {
    // This branch never reads Pixel, so one-bit callers may pass a null pointer. The unused bits
    // at the end of each row are set or cleared too.
    if (Bits == 1) {
      std::fill(Data.begin(), Data.end(), BitSet ? 0xFF : 0);
      return;
    }
    const size_t n = PixelBytes();
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) std::memcpy(Row(y) + size_t(x) * n, Pixel, n);
  }
};

// The container's rows can be longer than the packed ones, so only the shorter of the two lengths
// is copied. A row whose scanline is null stays zero.
TPlane ReadPlane(TZVBitmap* B) {
  TPlane p(B->Width(), B->Height(), B->BitCount());
  TZVAccessScope scope(B, 1);
  for (Integer y = 0; y < p.H; ++y)
    if (const void* r = B->GetScanline(y)) std::memcpy(p.Row(y), r, std::min(p.Len, size_t(B->RowLen())));
  return p;
}

// B takes the plane's size and pixels in Format; a palette stays, the alpha plane goes (it no
// longer fits).
void StorePlane(TZVBitmap* B, const TPlane& P, TZVPixelFormat Format) {
  // Copied by value before Allocate, so it can be put back whatever the reallocation does to the
  // container's palette. This is B's own palette: a caller filling a different destination has to
  // give it the right one first.
  const TZVArrayOfTRGB palette = B->Palette();
  B->DetachAlphaChannel(false);
  if (!B->Allocate(P.W, P.H, Format)) return;
  if (Format == zv8p) B->Palette() = palette;
  const size_t len = size_t(B->RowLen());
  // Each row goes through a zeroed buffer big enough for both lengths. A full container row can
  // then be written from it, with padding bytes beyond the packed pixels coming out as zero
  // instead of leftovers.
  std::vector<Byte> row(std::max(len, P.Len));
  {
    TZVAccessScope scope(B, 2);
    for (Integer y = 0; y < P.H; ++y) {
      std::fill(row.begin(), row.end(), 0);
      std::memcpy(row.data(), P.Row(y), P.Len);
      if (void* r = B->GetScanline(y)) std::memcpy(r, row.data(), len);
    }
  }
  // An alpha plane says exactly whether it is still all opaque; for other pictures that is
  // no longer known.
  if (B->IsAlphaPlane()) B->UpdateFullFlag();
  else B->Full = false;
  B->Changed();
}

// ---- exact turns ----

TPlane QuarterTurn(const TPlane& S, bool CounterClockwise) {
  // Width and height swap. For a 3 x 2 source the output is 2 x 3, and its pixel (0, 0) comes from
  // source (2, 0), the top right corner, when turning counter-clockwise, or from (0, 1), the
  // bottom left, when turning clockwise.
  TPlane d(S.H, S.W, S.Bits);
  for (Integer y = 0; y < d.H; ++y)
    for (Integer x = 0; x < d.W; ++x) {
      if (CounterClockwise) d.CopyPixel(S, S.W - 1 - y, x, x, y);
      else d.CopyPixel(S, y, S.H - 1 - x, x, y);
    }
  return d;
}

TPlane HalfTurn(const TPlane& S) {
  TPlane d(S.W, S.H, S.Bits);
  for (Integer y = 0; y < d.H; ++y)
    for (Integer x = 0; x < d.W; ++x) d.CopyPixel(S, S.W - 1 - x, S.H - 1 - y, x, y);
  return d;
}

// Fractions fail the first test, since truncation changes them. Zero, negative angles and angles
// beyond a full turn such as 450 pass.
bool WholeMultipleOf90(double Angle) { return double(Trunc(Angle)) == Angle && Trunc(Angle) % 90 == 0; }

// The exact move for a whole multiple of 90 degrees.
TPlane ExactTurn(const TPlane& S, Int64 Degrees) {
  // The remainder keeps the sign of Degrees, hence the paired cases: 450 gives 90 and -450 gives
  // -90. A remainder of 0 reaches the default and returns an unchanged copy.
  switch (Degrees % 360) {
    case 90:
    case -270: return QuarterTurn(S, true);
    case 270:
    case -90: return QuarterTurn(S, false);
    case 180:
    case -180: return HalfTurn(S);
    default: return S;
  }
}

// The colour of Background in a pixel of Format (one-byte formats take the low byte).
std::vector<Byte> BackgroundPixel(TZVPixelFormat Format, TColor Background) {
  // Filling a one-pixel bitmap lets the container itself encode the colour for the format, so the
  // bytes match what its own Fill would write. If that bitmap can't be allocated the result is
  // empty.
  TZVBitmap one(1, 1, Format);
  if (one.IsEmpty()) return {};
  one.Fill(double(Background));
  const auto* r = static_cast<const Byte*>(one.GetScanline(0));
  return std::vector<Byte>(r, r + std::max(one.BitCount() / 8, 1));
}

// ---- three-shear rotation ----

// Writes N source pixels (Step bytes apart) into a line of M pixels (DStep bytes apart)
// moved by Shift whole pixels; with a fraction F (of 4096) each output pixel blends the
// current source pixel with the one before it.
void ShearLine(const Byte* Src, Integer N, size_t SStep, Byte* Dst, Integer M, size_t DStep, Int64 Shift,
               Integer F, bool Antialias, Integer C, const Byte* Bg) {
  // The pixel before the first one counts as background, so the line's leading edge fades into it
  // when antialiasing.
  std::vector<Byte> prev(Bg, Bg + C);
  for (Integer i = 0; i < N; ++i) {
    const Byte* cur = Src + size_t(i) * SStep;
    const Int64 o = i + Shift;
    if (o >= 0 && o < M) {
      Byte* d = Dst + size_t(o) * DStep;
      // F is the weight of the previous pixel and 2048 rounds to nearest. With F = 1024, a
      // previous value of 100 and a current one of 200 give (102400 + 614400 + 2048) / 4096 = 175.
      // Without antialiasing the fraction is ignored and the pixel is copied.
      for (Integer c = 0; c < C; ++c)
        d[c] = Antialias ? ClampByte((Int64(prev[size_t(c)]) * F + Int64(cur[c]) * (4096 - F) + 2048) / 4096)
                         : cur[c];
    }
    // Updated even when the output position was outside the line, so the first pixel that does
    // land inside still blends with its true neighbour.
    std::copy_n(cur, C, prev.begin());
  }
  // A fractional shift spreads the line over one more pixel. The remaining share of the last
  // source pixel lands here, mixed with background; without this step the trailing edge would be
  // cut hard.
  const Int64 o = N + Shift;
  if (Antialias && F > 0 && N > 0 && o >= 0 && o < M) {
    Byte* d = Dst + size_t(o) * DStep;
    for (Integer c = 0; c < C; ++c)
      d[c] = ClampByte((Int64(prev[size_t(c)]) * F + Int64(Bg[c]) * (4096 - F) + 2048) / 4096);
  }
}

struct TShift {
  Int64 Whole;
  Integer F;
};
// Splits a shift into whole pixels and 4096ths, then takes Less, the trimmed margin, off the whole
// part: 2.75 with Less 1 gives Whole 1 and F 3072. Exact must not be negative, or truncation
// towards zero would yield a negative fraction.
TShift SplitShift(double Exact, Int64 Less) {
  const Int64 t = Trunc(Exact);
  return TShift{t - Less, Integer(Trunc((Exact - double(t)) * 4096))};
}

// Rotates a plane of C bytes per pixel by Angle degrees counter-clockwise.
TPlane ShearRotate(TPlane P, Integer C, const Byte* Bg, bool Antialias, double Angle, TProgressSteps& Steps) {
  // The angle is cut to thousandths of a degree and reduced below a full turn. Exact quarter turns
  // then bring it into -45..45, where the shears stay moderate: 170 becomes 80, then -10, after
  // two turns. An angle under a thousandth becomes 0 and returns the picture as it is.
  double A = double(Trunc(Angle * 1000) % 360000) / 1000;
  while (A > 45) {
    A -= 90;
    P = QuarterTurn(P, true);
  }
  while (A < -45) {
    A += 90;
    P = QuarterTurn(P, false);
  }
  if (A == 0) return P;
  const double a = A * std::numbers::pi / 180, T = std::fabs(std::tan(a / 2)), S = std::fabs(std::sin(a));
  const bool pos = A > 0;
  const Integer w = P.W, h = P.H;
  // Sizes after each shear, with O rows and U columns of empty margin trimmed from each side. A
  // 100 x 50 picture at 30 degrees has T = 0.268 and S = 0.5, giving W1 = 114, H2 = 108, O = 7, H3
  // = 94, U = 14 and W3 = 112, close to the true bounding box of 111.6 x 93.3.
  const Integer W1 = Integer(Round(h * T + w + 1));
  const Integer H2 = Integer(Round(S * W1 + h + 1));
  const Integer O = Integer(Round((W1 - w) * S));
  const Integer H3 = Integer(Round(double(H2) - 2.0 * O));
  const Integer U = Integer(Round(T * (H2 - h - O)));
  const Integer W3 = Integer(Round(T * H3 + W1 + 1 - 2.0 * U));
  const double total = double(h) + W1 + H2;
  Integer done = 0;
  auto report = [&] { Steps.Report(Integer(Trunc(++done * 100 / total))); };
  const size_t px = size_t(C);

  TPlane p1(W1, h, C * 8);
  p1.Fill(Bg);
  for (Integer y = 0; y < h; ++y) {
    // Counting from the opposite edge for negative angles keeps every shift at zero or above, as
    // SplitShift needs. The other two passes do the same. At 30 degrees, row 49 moves by 13.13
    // pixels: Whole 13, F 530.
    const TShift s = SplitShift((pos ? y : h - y) * T, 0);
    ShearLine(P.Row(y), w, px, p1.Row(y), W1, px, s.Whole, s.F, Antialias, C, Bg);
    report();
  }
  TPlane p2(W1, H3, C * 8);
  p2.Fill(Bg);
  for (Integer x = 0; x < W1; ++x) {
    const TShift s = SplitShift((pos ? W1 - x : x) * S, O);
    // Columns are sheared by the same routine: stepping by the row length Len moves one pixel
    // down, which relies on the plane's rows lying back to back.
    ShearLine(p1.Row(0) + size_t(x) * px, h, p1.Len, p2.Row(0) + size_t(x) * px, H3, p2.Len, s.Whole, s.F,
              Antialias, C, Bg);
    report();
  }
  TPlane p3(W3, H3, C * 8);
  p3.Fill(Bg);
  for (Integer y = 0; y < H3; ++y) {
    const TShift s = SplitShift((pos ? y : H3 - y) * T, U);
    ShearLine(p2.Row(y), W1, px, p3.Row(y), W3, px, s.Whole, s.F, Antialias, C, Bg);
    report();
  }
  return p3;
}

// ---- sampled rotations ----

// Maps output pixel (x, y) of a W2 x H2 output back into a W x H source.
struct TBackMap {
  // Holds the rotation and the centres of both pictures, measured between pixel centres, hence (W
  // - 1) / 2. At 90 degrees, with a 3 x 2 source and a 2 x 3 output, pixel (0, 0) has dx = -0.5
  // and dy = -1 and maps to source (2, 0), the same pixel QuarterTurn takes.
  double c, s, cx, cy, cx2, cy2;
  TBackMap(double Cos, double Sin, Integer W, Integer H, Integer W2, Integer H2)
      : c(Cos), s(Sin), cx((W - 1) / 2.0), cy((H - 1) / 2.0), cx2((W2 - 1) / 2.0), cy2((H2 - 1) / 2.0) {}
  void Map(Integer x, Integer y, double& sx, double& sy) const {
    const double dx = x - cx2, dy = y - cy2;
    sx = dx * c - dy * s + cx;
    sy = dx * s + dy * c + cy;
  }
};

// The nearest rotation of one-bit and one-byte planes: sine and cosine quantised to 1/10000,
// each partial product truncated.
TPlane QuantisedRotate(const TPlane& P, double Angle, const Byte* Bg, bool BitSet, TZVProgressRecord* Progress) {
  const double a = Angle * std::numbers::pi / 180;
  const double c = double(Trunc(std::cos(a) * 10000)) / 10000, s = double(Trunc(std::sin(a) * 10000)) / 10000;
  const Integer W = P.W, H = P.H;
  // The size is truncated too: 100 x 50 at 45 degrees uses 0.7071 for both factors, and 70.71 +
  // 35.355 gives 106 each way.
  const Integer W2 = Integer(Trunc(std::fabs(W * c) + std::fabs(H * s)));
  const Integer H2 = Integer(Trunc(std::fabs(W * s) + std::fabs(H * c)));
  TPlane d(W2, H2, P.Bits);
  d.Fill(Bg, BitSet);
  const TBackMap m(c, s, W, H, W2, H2);
  for (Integer y = 0; y < H2; ++y) {
    const double dy = y - m.cy2;
    for (Integer x = 0; x < W2; ++x) {
      const double dx = x - m.cx2;
      // Only the centres of the map are used. Map itself can't serve here, because it keeps the
      // fractions of the partial products and would select different pixels.
      const Int64 sx = Trunc(double(Trunc(dx * c)) - double(Trunc(dy * s)) + m.cx);
      const Int64 sy = Trunc(double(Trunc(dx * s)) + double(Trunc(dy * c)) + m.cy);
      if (sx >= 0 && sx < W && sy >= 0 && sy < H) d.CopyPixel(P, Integer(sx), Integer(sy), x, y);
    }
    if (Progress && Progress->fOnProgress)
      Progress->fOnProgress(Progress->Sender, Integer(Trunc((y + 1) * 100.0 / H2)));
  }
  return d;
}

// A narrower list than WholeMultipleOf90: angles such as -270 or 450 are not on it and go through
// QuantisedRotate instead.
bool ExactForPlanes(double Angle) {
  return Angle == 90 || Angle == -90 || Angle == 270 || Angle == 180 || Angle == -180;
}

// Interpolated rotation of a plane of C bytes per pixel.
TPlane InterpolatedRotate(const TPlane& P, Integer C, const Byte* Bg, TZVRotateQuality Quality, double Angle,
                          TProgressSteps* Steps) {
  const Integer W = P.W, H = P.H;
  Integer W2 = 0, H2 = 0;
  RotatedSizeAroundPoint(W, H, (W - 1) / 2.0, (H - 1) / 2.0, Angle, W2, H2);
  TPlane d(W2, H2, C * 8);
  const double a = Angle * std::numbers::pi / 180;
  const TBackMap m(std::cos(a), std::sin(a), W, H, W2, H2);
  // Neighbours outside the source read as background, so the borders of the rotated picture blend
  // into it and the sampling loops need no edge cases.
  auto sample = [&](Int64 x, Int64 y, Integer c) -> double {
    if (x < 0 || y < 0 || x >= W || y >= H) return Bg[c];
    return P.Row(Integer(y))[size_t(x) * size_t(C) + size_t(c)];
  };
  // Weights for the four neighbours at -1, 0, 1 and 2 from the base pixel, with t in 0..1. They
  // add up to 1: t = 0.5 gives -0.125, 0.625, 0.625, -0.125. The negative outer weights can push a
  // sum outside a byte, so the result is clamped.
  auto cubic = [](double t, double* w) {
    w[0] = -t * (1 - t) * (1 - t);
    w[1] = 1 - 2 * t * t + t * t * t;
    w[2] = t * (1 + t - t * t);
    w[3] = -t * t * (1 - t);
  };
  for (Integer y = 0; y < H2; ++y) {
    Byte* out = d.Row(y);
    for (Integer x = 0; x < W2; ++x) {
      double sx, sy;
      m.Map(x, y, sx, sy);
      // Floor rather than truncation, so positions just left of or above the picture work: sx =
      // -0.25 gives base -1 and fx 0.75, a quarter background and three quarters of pixel 0.
      const double flx = std::floor(sx), fly = std::floor(sy);
      const Int64 x0 = Trunc(flx), y0 = Trunc(fly);
      const double fx = sx - flx, fy = sy - fly;
      for (Integer c = 0; c < C; ++c) {
        Byte v;
        if (Quality == zvrqBicubic) {
          double wx[4], wy[4], sum = 0;
          cubic(fx, wx);
          cubic(fy, wy);
          for (Integer j = 0; j < 4; ++j)
            for (Integer i = 0; i < 4; ++i) sum += wx[i] * wy[j] * sample(x0 - 1 + i, y0 - 1 + j, c);
          v = ClampByte(Round(sum));
        } else {
          const double top = (1 - fx) * sample(x0, y0, c) + fx * sample(x0 + 1, y0, c);
          const double bottom = (1 - fx) * sample(x0, y0 + 1, c) + fx * sample(x0 + 1, y0 + 1, c);
          v = ClampByte(Trunc((1 - fy) * top + fy * bottom));
        }
        out[size_t(x) * size_t(C) + size_t(c)] = v;
      }
    }
    if (Steps) Steps->Report(Integer(Trunc((y + 1) * 100.0 / H2)));
  }
  return d;
}

bool IsBytePlane(TZVPixelFormat F) { return F == zv8g || F == zv8p; }

}  // namespace

// ---- nearest ----

void RotateFast(TZVBitmap* Bitmap, TColor Background, TObject* Sender, const TZVProgressEvent& OnProgress,
                double Angle) {
  // Exact multiples of 90 degrees return early without reporting progress. Otherwise the output
  // starts as background and each pixel takes the nearest source pixel, if there is one.
  // StorePlane runs last, as src must be complete before the bitmap is resized.
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TZVPixelFormat pf = Bitmap->PixelFormat();
  const TPlane src = ReadPlane(Bitmap);
  if (WholeMultipleOf90(Angle)) {
    StorePlane(Bitmap, ExactTurn(src, Trunc(Angle)), pf);
    return;
  }
  const double a = Angle * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  const Integer W = src.W, H = src.H;
  const Integer W2 = Integer(Round(std::fabs(W * c) + std::fabs(H * s)));
  const Integer H2 = Integer(Round(std::fabs(W * s) + std::fabs(H * c)));
  TPlane d(W2, H2, src.Bits);
  const std::vector<Byte> bg = BackgroundPixel(pf, Background);
  d.Fill(bg.data(), false);  // one-bit pictures start all clear
  const TBackMap m(c, s, W, H, W2, H2);
  TProgressSteps steps{OnProgress, Sender};
  for (Integer y = 0; y < H2; ++y) {
    for (Integer x = 0; x < W2; ++x) {
      double sx, sy;
      m.Map(x, y, sx, sy);
      const Int64 ix = Round(sx), iy = Round(sy);
      if (ix < 0 || iy < 0 || ix >= W || iy >= H) continue;
      if (src.Bits == 1) {
        // Only set bits need writing because the output starts clear; Background plays no part for
        // one-bit pictures.
        if (GetRowBit(src.Row(Integer(iy)), Integer(ix))) SetRowBit(d.Row(y), x, 1);
      } else {
        d.CopyPixel(src, Integer(ix), Integer(iy), x, y);
      }
    }
    steps.Report(Integer(Trunc(y * 100.0 / H2)));
  }
  StorePlane(Bitmap, d, pf);
}

// ---- shear ----

void RotateShearRGB(TZVBitmap* Bitmap, bool Antialias, TObject* Sender, const TZVProgressEvent& OnProgress,
                    const TRGB& Background, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TZVPixelFormat pf = Bitmap->PixelFormat();
  if (pf == zv1g) {
    TZVProgressRecord rec;
    rec.fOnProgress = OnProgress;
    rec.Sender = Sender;
    RotateMono(Bitmap, Background.r != 0 && Background.g != 0 && Background.b != 0, rec, Angle);
    return;
  }
  if (pf != zv24RGB) {  // the shear blends bytes as colour channels: other layouts take the nearest kernel
    RotateFast(Bitmap, TColorFromRGB(Background.r, Background.g, Background.b), Sender, OnProgress, Angle);
    return;
  }
  TProgressSteps steps{OnProgress, Sender};
  // Channel order follows the bytes of a zv24RGB pixel in memory: blue, green, red.
  const Byte bg[3] = {Background.b, Background.g, Background.r};
  StorePlane(Bitmap, ShearRotate(ReadPlane(Bitmap), 3, bg, Antialias, Angle, steps), pf);
}

void RotateShearGray8(TZVBitmap* Bitmap, bool Antialias, Byte Background, TObject* Sender,
                      const TZVProgressEvent& OnProgress, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || !IsBytePlane(Bitmap->PixelFormat())) return;
  TProgressSteps steps{OnProgress, Sender};
  StorePlane(Bitmap, ShearRotate(ReadPlane(Bitmap), 1, &Background, Antialias, Angle, steps), Bitmap->PixelFormat());
}

// ---- one-bit and grey nearest ----

void RotateMono(TZVBitmap* Bitmap, bool FillSet, TZVProgressRecord& Progress, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != zv1g) return;
  const TPlane src = ReadPlane(Bitmap);
  if (ExactForPlanes(Angle)) {
    StorePlane(Bitmap, ExactTurn(src, Int64(Angle)), zv1g);
    return;
  }
  // The output starts clear; with FillSet the outside is set, so fill set and copy every
  // source bit (set or clear) over it.
  StorePlane(Bitmap, QuantisedRotate(src, Angle, nullptr, FillSet, &Progress), zv1g);
}

void RotateNearestGray8(TZVBitmap* Bitmap, Byte Background, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || !IsBytePlane(Bitmap->PixelFormat())) return;
  const TPlane src = ReadPlane(Bitmap);
  if (ExactForPlanes(Angle)) StorePlane(Bitmap, ExactTurn(src, Int64(Angle)), Bitmap->PixelFormat());
  else StorePlane(Bitmap, QuantisedRotate(src, Angle, &Background, false, nullptr), Bitmap->PixelFormat());
}

// ---- interpolated ----

void RotateInterpolatedGray8To(TZVBitmap* Source, TZVBitmap* Dest, Byte Background, TZVRotateQuality Quality,
                               double Angle) {
  if (!Source || !Dest || Source->IsEmpty() || !IsBytePlane(Source->PixelFormat())) return;
  const TPlane d = InterpolatedRotate(ReadPlane(Source), 1, &Background, Quality, Angle, nullptr);
  if (Source->PixelFormat() == zv8p) {
    // The small allocation puts Dest in the palette format so that it can receive Source's
    // palette. StorePlane then saves that palette and restores it after allocating the final size.
    Dest->Allocate(1, 1, zv8p);
    Dest->Palette() = Source->Palette();
  }
  StorePlane(Dest, d, Source->PixelFormat());
}

void RotateInterpolatedGray8(TZVBitmap* Bitmap, Byte Background, TZVRotateQuality Quality, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || !IsBytePlane(Bitmap->PixelFormat())) return;
  StorePlane(Bitmap, InterpolatedRotate(ReadPlane(Bitmap), 1, &Background, Quality, Angle, nullptr),
             Bitmap->PixelFormat());
}

void RotateInterpolatedTo(TZVBitmap* Source, TZVBitmap* Dest, TColor Background, TZVRotateQuality Quality,
                          TObject* Sender, const TZVProgressEvent& OnProgress, double Angle) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  const TZVPixelFormat pf = Source->PixelFormat();
  if (IsBytePlane(pf)) {
    RotateInterpolatedGray8To(Source, Dest, Byte(Background), Quality, Angle);
    return;
  }
  TPlane src;
  if (pf == zv24RGB) {
    src = ReadPlane(Source);
  } else {
    // Interpolation needs whole colour channels, so other formats are first converted into a
    // temporary picture. If that can't be allocated, Dest is left untouched.
    TZVBitmap rgb(Source->Width(), Source->Height(), zv24RGB);
    if (rgb.IsEmpty()) return;
    rgb.CopyConvertFrom(Source);
    src = ReadPlane(&rgb);
  }
  const TRGB c = ColorToRGBRecord(Background);
  const Byte bg[3] = {c.b, c.g, c.r};
  TProgressSteps steps{OnProgress, Sender};
  StorePlane(Dest, InterpolatedRotate(src, 3, bg, Quality, Angle, &steps), zv24RGB);
}

// Works through a separate bitmap and copies the result back, so a failed rotation leaves Bitmap
// as it was. The result's format is taken over as well: anything but a one-byte picture ends up
// zv24RGB.
void RotateInterpolated(TZVBitmap* Bitmap, TColor Background, TZVRotateQuality Quality, TObject* Sender,
                        const TZVProgressEvent& OnProgress, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TZVBitmap dest;
  RotateInterpolatedTo(Bitmap, &dest, Background, Quality, Sender, OnProgress, Angle);
  if (dest.IsEmpty()) return;
  StorePlane(Bitmap, ReadPlane(&dest), dest.PixelFormat());
}

// ---- quarter turns ----

namespace {
// Source and Dest must be different bitmaps: for zv8p, Dest is cut down to 1 x 1 to take the
// palette before Source's pixels are read.
void Quarter(TZVBitmap* Source, TZVBitmap* Dest, bool CounterClockwise) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  if (Source->PixelFormat() == zv8p) {
    Dest->Allocate(1, 1, zv8p);
    Dest->Palette() = Source->Palette();
  }
  StorePlane(Dest, QuarterTurn(ReadPlane(Source), CounterClockwise), Source->PixelFormat());
}
}  // namespace

// The 24 and 8 variants share one implementation; the pixel size comes from Source's format, and
// only the direction differs.
void RotateQuarterCW24(TZVBitmap* Source, TZVBitmap* Dest) { Quarter(Source, Dest, false); }
void RotateQuarterCCW24(TZVBitmap* Source, TZVBitmap* Dest) { Quarter(Source, Dest, true); }
void RotateQuarterCW8(TZVBitmap* Source, TZVBitmap* Dest) { Quarter(Source, Dest, false); }
void RotateQuarterCCW8(TZVBitmap* Source, TZVBitmap* Dest) { Quarter(Source, Dest, true); }

// ---- the container's hook ----

void RunRotateKernel(TZVBitmap* Bitmap, TZVRotateKernel Kernel, double Angle, Integer Quality, TColor Background,
                     TZVProgressRecord& Progress) {
  // Only the bicubic value selects bicubic; every other number falls back to bilinear.
  const TZVRotateQuality q = Quality == zvrqBicubic ? zvrqBicubic : zvrqBilinear;
  switch (Kernel) {
    case zvrkNearest:
      RotateFast(Bitmap, Background, Progress.Sender, Progress.fOnProgress, Angle);
      break;
    case zvrkInterpolated:
      // One-byte pictures are rotated in place and report no progress. Bitmap must not be null on
      // this path, since its format is read before the kernel's own check.
      if (IsBytePlane(Bitmap->PixelFormat())) RotateInterpolatedGray8(Bitmap, Byte(Background), q, Angle);
      else RotateInterpolated(Bitmap, Background, q, Progress.Sender, Progress.fOnProgress, Angle);
      break;
    case zvrkShearAntialiased:
      RotateShearRGB(Bitmap, true, Progress.Sender, Progress.fOnProgress, ColorToRGBRecord(Background), Angle);
      break;
    case zvrkNearestGrey:
      RotateNearestGray8(Bitmap, Byte(Background), Angle);
      break;
    case zvrkShearPlane:
      RotateShearGray8(Bitmap, true, Byte(Background), Progress.Sender, Progress.fOnProgress, Angle);
      break;
  }
}

// ---- the component's operation ----

std::string RotationCaption(TZVWordId Word, double Angle) {
  // The fraction is dropped, not rounded, so a turn by 30.5 degrees is shown as -30.
  return UndoCaption(Word) + " " + std::to_string(Trunc(NegateAngle180(Angle))) + "\u00B0";
}

void TRadudizProc::Rotate(double Angle, TZVRotateQuality Quality, TColor Background) {
  if (Angle == 0) return;
  if (!PrepareBitmap({}, true)) return;
  // The undo copy has to be taken before RotateEx replaces the pixels and size.
  if (FAutoUndo) SaveUndoCaptioned(RotationCaption(78, Angle), zvuImage, true, 84);
  // A Background of -1 stands for the component's own background colour and is resolved here,
  // before the kernels turn it into pixel bytes.
  if (Background == TColor(-1)) Background = GetBackground();
  FBitmap->RotateEx(Angle, Quality, Background, OnProgress, this);
  ImageChanged();
  NotifyFinishWork();
}
