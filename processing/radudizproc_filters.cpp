#include "radudizproc_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>
#include "SysUtils.h"
#include "radudizproc.h"
#include "radudizproc_rowbuffer.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"

using zvproc::ReadAllRows;
using zvproc::WriteAllRows;
using zvproc::ReadRowBand;
using zvproc::WriteRowBand;

const std::array<TZVConvolutionPreset, zvcpCount> kZVConvolutionPresets = {{
    {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
    {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1},
    {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},
    {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},
    {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
    {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10},
    {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
}};
const std::array<const char*, zvcpCount> kZVConvolutionPresetNames = {
    "None", "Blur", "Edges", "Emboss", "High Pass 1", "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};

namespace {

// ---- wave ----

// Distorts a W x H image of B bytes per pixel from Src (rows of Len bytes) into Dst.
void WaveRows(const std::vector<Byte>& Src, std::vector<Byte>& Dst, Integer W, Integer H, size_t Len, Integer B,
              const TZVWaveGeometry& Wave, TZVProgressRecord* Progress) {
  auto at = [&](Integer x, Integer y, Integer c) -> Integer {
    if (x >= W || y >= H) return 0;  // only for images one pixel wide or high
    return Src[size_t(y) * Len + size_t(x) * size_t(B) + size_t(c)];
  };
  for (Integer y = 0; y < H; ++y) {
    ZVClearUpperVectorState();  // again after the progress notice
    Byte* out = Dst.data() + size_t(y) * Len;
    for (Integer x = 0; x < W; ++x) {
      const TZVWaveGeometry::TSample s = Wave.At(x, y);
      for (Integer c = 0; c < B; ++c)
        out[size_t(x) * size_t(B) + size_t(c)] = static_cast<Byte>(BilinearInterpolate(
            s.FX, s.FY, at(s.X, s.Y, c), at(s.X + 1, s.Y, c), at(s.X, s.Y + 1, c), at(s.X + 1, s.Y + 1, c)));
    }
    if (Progress && Progress->fOnProgress)
      Progress->fOnProgress(Progress->Sender, Integer(Trunc(y * (100.0 / H))));
  }
}

void WaveBitmap(TZVBitmap* Bitmap, const TZVWaveGeometry& Wave, TZVProgressRecord* Progress) {
  const Integer B = Bitmap->BitCount() / 8;
  const std::vector<Byte> src = ReadAllRows(Bitmap);
  std::vector<Byte> dst(src);
  WaveRows(src, dst, Bitmap->Width(), Bitmap->Height(), size_t(Bitmap->RowLen()), B, Wave, Progress);
  WriteAllRows(Bitmap, dst);
}

// ---- Gaussian blur ----

// Filters N values of Channels interleaved channels from In into Out; edge values repeat.
void BlurLine(const TZVGaussianKernel& K, const Byte* In, Byte* Out, Integer N, Integer Channels) {
  for (Integer i = 0; i < N; ++i)
    for (Integer c = 0; c < Channels; ++c) {
      Int64 sum = 0;
      for (Integer t = -K.Radius; t <= K.Radius; ++t) {
        const Integer j = std::min(std::max(i + t, 0), N - 1);
        sum += Int64(K.Weight(t)) * In[size_t(j) * size_t(Channels) + size_t(c)];
      }
      Out[size_t(i) * size_t(Channels) + size_t(c)] = ClampByte((sum + 32768) >> 16);
    }
}

// Blurs columns x1..x2 and rows y1..y2 (inclusive) of a buffer, rows first, then columns.
// Row and Column report the finished line.
template <class RowDone, class ColumnDone>
void BlurArea(std::vector<Byte>& Buf, size_t Len, Integer Channels, Integer x1, Integer y1, Integer x2, Integer y2,
              const TZVGaussianKernel& K, RowDone Row, ColumnDone Column) {
  const Integer w = x2 - x1 + 1, h = y2 - y1 + 1, ch = Channels;
  std::vector<Byte> line(size_t(std::max(w, h)) * size_t(ch)), out(line.size());
  for (Integer y = y1; y <= y2; ++y) {
    Byte* r = Buf.data() + size_t(y) * Len + size_t(x1) * size_t(ch);
    BlurLine(K, r, out.data(), w, ch);
    std::copy_n(out.data(), size_t(w) * size_t(ch), r);
    Row(y);
  }
  for (Integer x = x1; x <= x2; ++x) {
    for (Integer y = 0; y < h; ++y)
      for (Integer c = 0; c < ch; ++c)
        line[size_t(y) * size_t(ch) + size_t(c)] = Buf[size_t(y1 + y) * Len + size_t(x) * size_t(ch) + size_t(c)];
    BlurLine(K, line.data(), out.data(), h, ch);
    for (Integer y = 0; y < h; ++y)
      for (Integer c = 0; c < ch; ++c)
        Buf[size_t(y1 + y) * Len + size_t(x) * size_t(ch) + size_t(c)] = out[size_t(y) * size_t(ch) + size_t(c)];
    Column(x);
  }
}

// ---- soft shadow composition ----

// The shadow's alpha where the image was transparent: s divided by k (s itself when k is 1).
Byte ShadowAlpha(Integer s, double k) { return k == 1 ? Byte(s) : Byte(Trunc(s / k)); }

struct TShadowPlanes {
  std::vector<Byte>& Pixels;  // the image's rows
  size_t Len;
  std::vector<Byte>& Shadow;  // the blurred plane, receives the final alpha
  const std::vector<Byte>& Earlier;  // the alpha as it was
  size_t PlaneLen;
  Integer Y0 = 0;  // the image row that the buffers' first row holds
};

// Composes pixel (x, y) of a zv24RGB image over its shadow.
void ComposeRGB(TShadowPlanes& P, Integer x, Integer y, DWord Color, double k) {
  y -= P.Y0;
  Byte& alpha = P.Shadow[size_t(y) * P.PlaneLen + size_t(x)];
  const Integer a = P.Earlier[size_t(y) * P.PlaneLen + size_t(x)], s = alpha;
  Byte* px = P.Pixels.data() + size_t(y) * P.Len + size_t(x) * 3;
  const Byte col[3] = {Byte(Color), Byte(Color >> 8), Byte(Color >> 16)};
  if (a > 0 || s == 0) {
    if (a > 0 && a < 255) {
      const double su = s / 255.0, e = a / 255.0;
      for (Integer c = 0; c < 3; ++c) {
        const double shadowed = double(Trunc(col[c] * su + (1 - su) * px[c]));
        px[c] = Byte(Trunc(e * px[c] + (1 - e) * shadowed));
      }
      alpha = Byte(Trunc((e + su * (1 - e)) * 255));
    } else {
      alpha = Byte(a);
    }
  } else {
    px[0] = col[0];
    px[1] = col[1];
    px[2] = col[2];
    alpha = ShadowAlpha(s, k);
  }
}

// Composes pixel (x, y) of a zv1g image over its shadow; Divide false keeps s undivided.
void ComposeMono(TShadowPlanes& P, Integer x, Integer y, double k, bool Divide) {
  y -= P.Y0;
  Byte& alpha = P.Shadow[size_t(y) * P.PlaneLen + size_t(x)];
  const Integer a = P.Earlier[size_t(y) * P.PlaneLen + size_t(x)], s = alpha;
  if (a > 0) {
    alpha = Byte(a);
  } else if (s != 0) {
    SetBitMsbFirst(P.Pixels.data() + size_t(y) * P.Len, x, false);
    alpha = Divide ? ShadowAlpha(s, k) : Byte(s);
  }
}

double ShadowDivisor(Integer Intensity) { return 3 - std::clamp(Intensity, 0, 100) / 100.0 * 2; }

}  // namespace

// ---- wave ----

void ZVClearUpperVectorState() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) asm volatile("vzeroupper");
#endif
}

TZVWaveGeometry::TZVWaveGeometry(Integer Width, Integer Height, Integer Amplitude, Integer WaveLength, Integer Phase,
                                 bool Reflective)
    : FW(Width),
      FH(Height),
      FAmplitude(double(Amplitude)),
      FL(2.0 * WaveLength),
      FPh(Phase * std::numbers::pi / 180),
      FCx((Width - 1) / 2.0),
      FCy((Height - 1) / 2.0),
      FReflective(Reflective) {
  const double hw = Width / 2.0, hh = Height / 2.0;
  FSx = hw < hh ? hh / hw : 1;
  FSy = hw > hh ? hw / hh : 1;
}

double TZVWaveGeometry::Swing(Integer X, Integer Y) const {
  const double dx = (X - FCx) * FSx, dy = (Y - FCy) * FSy;
  return SwingAt(dx * dx + dy * dy);
}

double TZVWaveGeometry::SwingAt(double Distance2) const {
  const double d = std::sqrt(Distance2);
  const double t = d / FL * 2 * std::numbers::pi + FPh;
  return FReflective ? std::fabs(std::sin(t)) * FAmplitude : std::sin(t) * FAmplitude;
}

inline TZVWaveGeometry::TAxis TZVWaveGeometry::Axis(double D, double Swing, double C, double S, Integer Size) const {
  // A division by a scale of 1 gives its dividend exactly: skipped.
  double u;
  if (FReflective) {
    const double m = D * Swing;
    u = C + (S == 1 ? m : m / S);
  } else {
    const double m = Swing + D;
    u = (S == 1 ? m : m / S) + C;
  }
  // u's truncation without the library's sequence for it: the conversion truncates, and a number
  // of 2^52 or more is whole already. It differs from std::trunc only in the sign of a zero (+0
  // for -1 < u <= -0), which the index ignores and the fraction loses in the added +0.
  const double t = std::fabs(u) < 0x1p52 ? double(Int64(u)) : u;
  TAxis a;
  a.I = Integer(std::max(std::min(t, double(Size - 2)), 0.0));
  a.F = u - t + 0.0;
  if (a.F < 0) a.F += 1;
  return a;
}

TZVWaveGeometry::TSample TZVWaveGeometry::At(Integer X, Integer Y, double Swing) const {
  const TAxis u = Axis((X - FCx) * FSx, Swing, FCx, FSx, FW), v = Axis((Y - FCy) * FSy, Swing, FCy, FSy, FH);
  return TSample{u.I, v.I, u.F, v.F};
}

void TZVWaveGeometry::RowPair(Integer Y, TSample* Top, TSample* Bottom) const {
  // X - FCx and W-1-X - FCx are exact opposites (FCx is a whole or half number), and so are the
  // rows': the distance, and with it the swing, is bit for bit the same for the four pixels.
  const Integer Y2 = FH - 1 - Y;
  for (Integer x = 0, x2 = FW - 1; x <= x2; ++x, --x2) {
    const double s = Swing(x, Y);
    Top[x] = At(x, Y, s);
    Top[x2] = At(x2, Y, s);
    if (Y2 != Y) {
      Bottom[x] = At(x, Y2, s);
      Bottom[x2] = At(x2, Y2, s);
    }
  }
}

void TZVWaveGeometry::RowPairColumns(Integer Y, Integer X0, Integer N, TSample* Top, TSample* Bottom) const {
  const Integer Y2 = FH - 1 - Y;
  for (Integer i = 0; i < N; ++i) {
    const Integer x = X0 + i, x2 = FW - 1 - x;
    const double s = Swing(x, Y);
    Top[i] = At(x, Y, s);
    Top[N + i] = At(x2, Y, s);
    if (Y2 != Y) {
      Bottom[i] = At(x, Y2, s);
      Bottom[N + i] = At(x2, Y2, s);
    }
  }
}

void TZVWaveGeometry::RowPairAxes(Integer Y, Integer X0, Integer N, TAxis* U, TAxis* V) const {
  // The mirrored offsets are the exact opposites (see RowPair), so each is the other negated; the
  // row's squared offset is the same for the whole row.
  ZVClearUpperVectorState();
  const double dy = (Y - FCy) * FSy, dy2 = dy * dy;
  const bool pair = FH - 1 - Y != Y;
  for (Integer i = 0; i < N; ++i) {
    const double dx = (X0 + i - FCx) * FSx;
    const double s = SwingAt(dx * dx + dy2);
    U[i] = Axis(dx, s, FCx, FSx, FW);
    U[N + i] = Axis(-dx, s, FCx, FSx, FW);
    V[i] = Axis(dy, s, FCy, FSy, FH);
    if (pair) V[N + i] = Axis(-dy, s, FCy, FSy, FH);
  }
}

void ApplyWave(TZVBitmap* Bitmap, Integer Amplitude, Integer WaveLength, TZVProgressRecord& Progress, bool Reflective,
               Integer Phase) {
  // A zero wave length is no wave at all: the distance would be divided by it.
  if (!Bitmap || Bitmap->IsEmpty() || Amplitude == 0 || WaveLength == 0) return;
  const TZVWaveGeometry wave(Bitmap->Width(), Bitmap->Height(), Amplitude, WaveLength, Phase, Reflective);
  if (TZVBitmap* plane = Bitmap->GetAlphaChannelOrNil()) {
    WaveBitmap(plane, wave, nullptr);
    plane->UpdateFullFlag();
  }
  WaveBitmap(Bitmap, wave, &Progress);
}

// ---- convolution ----

void ApplyConvolution3x3Gray8(TZVBitmap* Bitmap, const TZVConvolutionPreset& Preset, Integer x1, Integer y1,
                              Integer x2, Integer y2) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != zv8g) return;
  const Integer W = Bitmap->Width(), H = Bitmap->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, W);
  y2 = std::min(y2, H);
  if (x2 <= x1 || y2 <= y1) return;
  std::vector<Integer> products(9 * 256);
  for (Integer k = 0; k < 9; ++k)
    for (Integer v = 0; v < 256; ++v) products[size_t(k * 256 + v)] = Preset.Kernel[k] * v;
  const Integer divisor = Preset.Divisor == 0 ? 1 : Preset.Divisor;
  const size_t len = size_t(Bitmap->RowLen());
  std::vector<Byte> buf = ReadAllRows(Bitmap), result(buf);
  for (Integer y = y1; y < y2; ++y)
    for (Integer x = x1; x < x2; ++x) {
      Integer sum = 0;
      for (Integer j = 0; j < 3; ++j) {
        const Integer yy = std::clamp(y + j - 1, 0, H - 1);
        for (Integer i = 0; i < 3; ++i) {
          const Integer xx = std::clamp(x + i - 1, 0, W - 1);
          sum += products[size_t((j * 3 + i) * 256 + buf[size_t(yy) * len + size_t(xx)])];
        }
      }
      result[size_t(y) * len + size_t(x)] = ClampByte(std::abs(sum) / divisor);
    }
  WriteAllRows(Bitmap, result);
}

// ---- Gaussian blur ----

void BuildGaussianKernel(TZVGaussianKernel& Kernel, double Sigma) {
  double g[201], sum = 0;
  for (Integer i = -100; i <= 100; ++i) {
    const double q = i / Sigma;
    g[100 + i] = std::exp(-(q * q) / 2);
    sum += g[100 + i];
  }
  for (Integer i = 0; i < 201; ++i) Kernel.Weights[size_t(i)] = Integer(Round(65536 * g[i] / sum));
  Kernel.Radius = 100;
  while (Kernel.Radius > 1 && Kernel.Weight(Kernel.Radius) == 0 && Kernel.Weight(-Kernel.Radius) == 0)
    --Kernel.Radius;
}

void GaussianBlur(TZVBitmap* Bitmap, TObject* Sender, const TZVProgressEvent& Progress, double Sigma) {
  if (!Bitmap || Bitmap->IsEmpty() || !(Sigma > 0)) return;
  const TZVPixelFormat pf = Bitmap->PixelFormat();
  if (pf != zv8g && pf != zv24RGB) return;
  TZVGaussianKernel k;
  BuildGaussianKernel(k, Sigma);
  const Integer W = Bitmap->Width(), H = Bitmap->Height();
  const double per = 100.0 / (double(W) + H);
  std::vector<Byte> buf = ReadAllRows(Bitmap);
  auto report = [&](Integer done) {
    if (Progress) Progress(Sender, Integer(Trunc(done * per)));
  };
  BlurArea(buf, size_t(Bitmap->RowLen()), pf == zv8g ? 1 : 3, 0, 0, W - 1, H - 1, k,
           [&](Integer y) { report(y); }, [&](Integer x) { report(x + H); });
  WriteAllRows(Bitmap, buf);
}

void GaussianBlurRectGray8(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, double Sigma) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != zv8g || !(Sigma > 0)) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width() - 1);
  y2 = std::min(y2, Bitmap->Height() - 1);
  if (x2 < x1 || y2 < y1) return;
  TZVGaussianKernel k;
  BuildGaussianKernel(k, Sigma);
  // The blur stays within the rectangle: only its rows are copied out and back.
  std::vector<Byte> buf = ReadRowBand(Bitmap, y1, y2);
  BlurArea(buf, size_t(Bitmap->RowLen()), 1, x1, 0, x2, y2 - y1, k, [](Integer) {}, [](Integer) {});
  WriteRowBand(Bitmap, buf, y1, y2);
}

// ---- soft shadows ----

Integer SoftShadowMargin(Integer OffsetX, Integer OffsetY, double Radius) {
  const Int64 m = 2 * std::max(std::llabs(OffsetX), std::llabs(OffsetY)) + Trunc(5 * Radius);
  return Integer(std::clamp<Int64>(m, 1, INT32_MAX / 2));
}

void AddSoftShadow(TZVBitmap* Bitmap, Integer OffsetX, Integer OffsetY, TObject* Sender,
                   const TZVProgressEvent& Progress, Integer AlphaThreshold, DWord Color, bool Enlarge,
                   Integer Intensity, double Radius) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->IsAlphaPlane()) return;
  TZVBitmap* plane = Bitmap->GetAlphaChannel();
  plane->Full = false;
  if (Enlarge) {
    const Integer m = SoftShadowMargin(OffsetX, OffsetY, Radius);
    Bitmap->Resize(Bitmap->Width() + m, Bitmap->Height() + m, 0, 0, 1, 1);
    plane = Bitmap->GetAlphaChannel();
    plane->Full = false;
  }
  std::vector<Byte> earlier = ReadAllRows(plane);
  if (AlphaThreshold > 0)
    for (Byte& a : earlier)
      if (a < AlphaThreshold) a = 0;
  GaussianBlur(plane, Sender, Progress, Radius);
  const Integer W = Bitmap->Width(), H = Bitmap->Height();
  if (OffsetX != 0 || OffsetY != 0) plane->ShiftRegion(0, 0, W - 1, H - 1, OffsetX, OffsetY, 0, true);
  const TZVPixelFormat pf = Bitmap->PixelFormat();
  if (pf != zv24RGB && pf != zv1g) return;
  const double k = ShadowDivisor(Intensity);
  std::vector<Byte> pixels = ReadAllRows(Bitmap), shadow = ReadAllRows(plane);
  TShadowPlanes p{pixels, size_t(Bitmap->RowLen()), shadow, earlier, size_t(plane->RowLen())};
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) {
      if (pf == zv24RGB) ComposeRGB(p, x, y, Color, k);
      else ComposeMono(p, x, y, k, true);
    }
  WriteAllRows(Bitmap, pixels);
  WriteAllRows(plane, shadow);
  plane->Full = false;
  Bitmap->Changed();
}

Integer AddSoftShadowInRect(TZVBitmap* Bitmap, Integer OffsetX, Integer OffsetY, Integer x1, Integer y1, Integer x2,
                            Integer y2, DWord Color, Integer Intensity, double Radius) {
  const Integer m = Radius == 0 ? 2 : SoftShadowMargin(OffsetX, OffsetY, Radius);
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->IsAlphaPlane()) return m;
  TZVBitmap* plane = Bitmap->GetAlphaChannel();
  plane->Full = false;
  const Integer W = Bitmap->Width(), H = Bitmap->Height();
  OrderCorners(x1, y1, x2, y2);
  // Every step stays near the rectangle: the composition reads and writes only the rows of
  // its area, so only those are copied out and back.
  const Integer cx1 = std::max(x1 - m, 0), cy1 = std::max(y1 - m, 0);
  const Integer cx2 = std::min(x2 + m, W - 1), cy2 = std::min(y2 + m, H - 1);
  std::vector<Byte> earlier = ReadRowBand(plane, cy1, cy2);
  const Integer g = m / 2;
  const Integer bx1 = std::max(x1 - g, 0), by1 = std::max(y1 - g, 0);
  const Integer bx2 = std::min(x2 + g, W - 1), by2 = std::min(y2 + g, H - 1);
  if (Radius == 0) ApplyConvolution3x3Gray8(plane, kZVConvolutionPresets[zvcpBlur], bx1, by1, bx2 + 1, by2 + 1);
  else GaussianBlurRectGray8(plane, bx1, by1, bx2, by2, Radius);
  if ((OffsetX != 0 || OffsetY != 0) && bx1 <= bx2 && by1 <= by2)
    plane->ShiftRegion(bx1, by1, bx2, by2, bx1 + OffsetX, by1 + OffsetY, 0, true);
  const TZVPixelFormat pf = Bitmap->PixelFormat();
  if (pf != zv24RGB && pf != zv1g) return m;
  const double k = ShadowDivisor(Intensity);
  std::vector<Byte> pixels = ReadRowBand(Bitmap, cy1, cy2), shadow = ReadRowBand(plane, cy1, cy2);
  TShadowPlanes p{pixels, size_t(Bitmap->RowLen()), shadow, earlier, size_t(plane->RowLen()), cy1};
  for (Integer y = cy1; y <= cy2; ++y)
    for (Integer x = cx1; x <= cx2; ++x) {
      if (pf == zv24RGB) ComposeRGB(p, x, y, Color, k);
      else ComposeMono(p, x, y, k, false);
    }
  WriteRowBand(Bitmap, pixels, cy1, cy2);
  WriteRowBand(plane, shadow, cy1, cy2);
  Bitmap->Changed();
  return m;
}

// ---- rounded corners ----

void RoundCornersAlpha(TZVBitmap* Bitmap, Integer RadiusX, Integer RadiusY) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->IsAlphaPlane() || RadiusX == 0 || RadiusY == 0) return;
  TZVBitmap* plane = Bitmap->GetAlphaChannel();
  const Integer W = Bitmap->Width(), H = Bitmap->Height();
  // Points beyond a million add nothing visible and would only cost memory.
  const Integer n = Integer(std::min<Int64>(Int64(RadiusX) + RadiusY, 1 << 20));
  // Each point clears a rectangle reaching to a corner; per row only its farthest column
  // matters: top rows from column 0 to TopEnd, bottom rows from BottomStart to the right edge
  // (both mirrored to the other side).
  std::vector<Integer> topEnd(size_t(H), -1), bottomStart(size_t(H), W);
  TZVArrayOfTPoint pts;
  CubicBezierPoints(TPoint{0, RadiusY}, TPoint{0, 0}, TPoint{RadiusX, 0}, TPoint{RadiusX, 0}, pts, n);
  for (const TPoint& p : pts)
    for (Integer y = 0; y <= std::min(p.Y, H - 1); ++y) topEnd[size_t(y)] = std::max(topEnd[size_t(y)], p.X);
  CubicBezierPoints(TPoint{W, H - RadiusY}, TPoint{W, H}, TPoint{W - RadiusX, H}, TPoint{W - RadiusX, H}, pts, n);
  for (const TPoint& p : pts)
    for (Integer y = std::max(std::max(p.Y, 1) - 1, 0); y < H; ++y)
      bottomStart[size_t(y)] = std::min(bottomStart[size_t(y)], std::max(p.X, 1) - 1);
  std::vector<Byte> buf = ReadAllRows(plane);
  const size_t len = size_t(plane->RowLen());
  auto clear = [&](Integer y, Integer c1, Integer c2) {
    for (Integer x = std::max(c1, 0); x <= std::min(c2, W - 1); ++x) {
      buf[size_t(y) * len + size_t(x)] = 0;
      buf[size_t(y) * len + size_t(W - 1 - x)] = 0;
    }
  };
  for (Integer y = 0; y < H; ++y) {
    clear(y, 0, topEnd[size_t(y)]);
    clear(y, bottomStart[size_t(y)], W - 1);
  }
  WriteAllRows(plane, buf);
  plane->UpdateFullFlag();
  Bitmap->Changed();
}

// ---- the component's operation ----

void TRadudizProc::Wave(Integer Amplitude, Integer WaveLength, Integer Phase, bool Reflective) {
  // A wave without amplitude or length moves no pixel: decided before the frame saves an entry.
  if (Amplitude == 0 || WaveLength == 0) {
    CheckHasBitmap();
    return;
  }
  RunOperation({zv8g, zv24RGB, zvCMYK, zv32RGBA}, 66, 102,
               [&](TZVBitmap* b, Integer, Integer, Integer, Integer) {
                 TZVProgressRecord rec;
                 rec.fOnProgress = OnProgress;
                 rec.Sender = this;
                 ApplyWave(b, Amplitude, WaveLength, rec, Reflective, Phase);
               });
}
