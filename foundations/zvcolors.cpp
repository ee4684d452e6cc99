#include "zvcolors.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include "SysUtils.h"

namespace {
inline Byte Clamp255(Int64 v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<Byte>(v); }
inline Integer ClampI(Int64 v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<Integer>(v); }
}  // namespace

void RGBToHSL(double& H, double& S, double& L, DWord RGB) {
  const long double r = ((RGB >> 16) & 0xFF) / 255.0L;
  const long double g = ((RGB >> 8) & 0xFF) / 255.0L;
  const long double b = (RGB & 0xFF) / 255.0L;
  const long double mx = std::max(r, std::max(g, b));
  const long double mn = std::min(r, std::min(g, b));
  const long double l = (mx + mn) / 2;
  L = static_cast<double>(l);
  if (mx == mn) {
    H = 0;
    S = 0;
    return;
  }
  const long double d = mx - mn;
  S = static_cast<double>(l >= 0.5L ? d / (2 - mx - mn) : d / (mx + mn));
  long double h;
  if (mx == r)
    h = (g - b) / d;
  else if (mx == g)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  h = h / 6;
  if (h < 0) h = h + 1;
  H = static_cast<double>(h);
}

namespace {
long double HueToChannelX(long double h, long double m2, long double m1) {
  if (h < 0)
    h = h + 1;
  else if (h > 1)
    h = h - 1;
  if (6 * h < 1) return m1 + (m2 - m1) * h * 6;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0L / 3.0L - h) * 6;
  return m1;
}
}  // namespace

double HueToChannel(double h, double m2, double m1) { return static_cast<double>(HueToChannelX(h, m2, m1)); }

void HSLToRGB(TRGB& RGB, double H, double S, double L) {
  if (H < 0)
    H = H + 1;
  else if (H > 1)
    H = H - 1;
  S = std::clamp(S, 0.0, 1.0);
  L = std::clamp(L, 0.0, 1.0);
  long double r, g, b;
  if (S == 0) {
    r = g = b = L;
  } else {
    const long double l = L, s = S;
    const long double m2 = l <= 0.5L ? l * (1 + s) : l + s - l * s;
    const long double m1 = 2 * l - m2;
    r = HueToChannelX(H + 1.0L / 3.0L, m2, m1);
    g = HueToChannelX(H, m2, m1);
    b = HueToChannelX(H - 1.0L / 3.0L, m2, m1);
  }
  RGB.r = Clamp255(Round(r * 255));
  RGB.g = Clamp255(Round(g * 255));
  RGB.b = Clamp255(Round(b * 255));
}

void MaxMinOfThree(Integer a, Integer b, Integer c, Integer& Max, Integer& Min) {
  Max = std::max(a, std::max(b, c));
  Min = std::min(a, std::min(b, c));
}

void RGBToHSV99(Integer& H, Integer& S, Integer& V, DWord RGB) {
  const Integer R = static_cast<Integer>(Round(((RGB >> 16) & 0xFF) / 255.0L * 99));
  const Integer G = static_cast<Integer>(Round(((RGB >> 8) & 0xFF) / 255.0L * 99));
  const Integer B = static_cast<Integer>(Round((RGB & 0xFF) / 255.0L * 99));
  Integer mx, mn;
  MaxMinOfThree(R, G, B, mx, mn);
  V = mx;
  const Integer d = mx - mn;
  S = mx == 0 ? 0 : d * 99 / mx;
  if (S == 0) {
    H = 0;
    return;
  }
  if (mx == R)
    H = (G - B) * 60 / d;
  else if (mx == G)
    H = (B - R) * 60 / d + 120;
  else
    H = (R - G) * 60 / d + 240;
  if (H < 0) H = H + 360;
}

void HSV99ToRGB(TRGB& RGB, Integer H, Integer S, Integer V) {
  // Any hue is wrapped into 0..359: a single correction step would leave hues beyond one
  // extra turn outside the six sectors.
  H %= 360;
  if (H < 0) H += 360;
  S = std::clamp(S, 0, 99);
  V = std::clamp(V, 0, 99);
  Integer r, g, b;
  if (S == 0) {
    r = g = b = V;
  } else {
    const Integer sector = H / 60, f = H % 60;
    const Integer p = V - S * V / 99;
    const Integer q = V - S * V * f / 5940;
    const Integer t = V - S * V * (60 - f) / 5940;
    switch (sector) {
      case 0: r = V; g = t; b = p; break;
      case 1: r = q; g = V; b = p; break;
      case 2: r = p; g = V; b = t; break;
      case 3: r = p; g = q; b = V; break;
      case 4: r = t; g = p; b = V; break;
      default: r = V; g = p; b = q; break;
    }
  }
  RGB.r = Clamp255(Round(r / 99.0L * 255));
  RGB.g = Clamp255(Round(g / 99.0L * 255));
  RGB.b = Clamp255(Round(b / 99.0L * 255));
}

void RGBToYCbCr(Integer& Y, Integer& Cb, Integer& Cr, DWord RGB) {
  // Extended precision, left to right: the truncation depends on it (grey 63 gives Y 62).
  const long double R = (RGB >> 16) & 0xFF, G = (RGB >> 8) & 0xFF, B = RGB & 0xFF;
  Y = ClampI(Trunc(0.299L * R + 0.587L * G + 0.114L * B));
  Cb = ClampI(Trunc(-0.16874L * R - 0.33126L * G + 0.5L * B + 128));
  Cr = ClampI(Trunc(0.5L * R - 0.41869L * G - 0.08131L * B + 128));
}

void YCbCrToRGB(TRGB& RGB, Integer Y, Integer Cb, Integer Cr) {
  const long double y = Y, cb = Cb - 128, cr = Cr - 128;
  RGB.r = Clamp255(Trunc(y + 1.402L * cr));
  RGB.g = Clamp255(Trunc(y - 0.34414L * cb - 0.71414L * cr));
  RGB.b = Clamp255(Trunc(y + 1.772L * cb));
}

void VideoYCbCrToRGB(Integer Y, Integer Cb, Integer Cr, Byte* Dest) {
  const long double y = 1.164L * (Y - 16);
  Dest[0] = Clamp255(Round(y + 2.018L * (Cb - 128)));
  Dest[1] = Clamp255(Round(y - 0.813L * (Cr - 128) - 0.391L * (Cb - 128)));
  Dest[2] = Clamp255(Round(y + 1.596L * (Cr - 128)));
}

Integer UnitToByte(double x) { return static_cast<Integer>(Round(x * 255.0L)); }

std::string ColorToHexText(TColor Color) {
  static const char kHex[] = "0123456789ABCDEF";
  const DWord c = static_cast<DWord>(Color);
  std::string s = "#";
  for (int shift : {0, 8, 16}) {
    const Byte v = Byte(c >> shift);
    s += kHex[v >> 4];
    s += kHex[v & 15];
  }
  return s;
}

namespace {
long double SRGBToLinear(Byte v) {
  const long double c = v / 255.0L;
  return c <= 0.04045L ? c / 12.92L : std::pow((c + 0.055L) / 1.055L, 2.4L);
}
long double LabF(long double t) { return t > 0.008856L ? std::cbrt(t) : 7.787L * t + 16.0L / 116.0L; }
long double LabFInverse(long double f) {
  const long double f3 = f * f * f;
  return f3 > 0.008856L ? f3 : (f - 0.13793103448L) / 7.787L;
}
Byte LinearToSRGB(long double c) {
  c = c <= 0.0031308L ? c * 12.92L : 1.055L * std::pow(c, 0.41666666667L) - 0.055L;
  return Clamp255(Round(c * 255));
}

// The formula from the linear values of red, green and blue.
TZVCIELab LabOfLinear(long double R, long double G, long double B) {
  TZVCIELab Lab;
  const long double X = (0.412453L * R + 0.35758L * G + 0.180423L * B) / 0.95047L;
  const long double Y = 0.212671L * R + 0.71516L * G + 0.072169L * B;
  const long double Z = (0.019334L * R + 0.119193L * G + 0.950227L * B) / 1.088883L;
  const long double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
  const long double L = Y > 0.008856L ? 116 * fy - 16 : 903.3L * Y;
  // Stored by truncation into the byte; the value range keeps L within 0..255 and a, b
  // within the signed byte.
  Lab.L = static_cast<Byte>(Trunc(L * 2.55L));
  Lab.a = static_cast<ShortInt>(Trunc((fx - fy) * 500));
  Lab.b = static_cast<ShortInt>(Trunc((fy - fz) * 200));
  return Lab;
}
}  // namespace

void RGBToCIELab(TZVCIELab& Lab, const TRGB& RGB) {
  Lab = LabOfLinear(SRGBToLinear(RGB.r), SRGBToLinear(RGB.g), SRGBToLinear(RGB.b));
}

void RGBToCIELab(TZVCIELab& Lab, DWord RGB) { RGBToCIELab(Lab, RGBFromPacked(RGB)); }

namespace {
// The tables of RGBRowToCIELab, made once (thread-safe) from the extended-precision formula.
struct TLabTables {
  static constexpr double kEpsilon = 0.008856;
  // X, Y and Z (X and Z divided by the white's) as sums of one value per channel: Weights[k][v]
  // is the weight of X, Y or Z (k div 3) for red, green or blue (k mod 3) times the linear value
  // of level v.
  double Weights[9][256];
  long double Linear[256];  // the formula's own linear value of each level
  // The cube root on [2^-7, 2^2), which holds every value above kEpsilon that the weights sum to
  // (at most 1 and a rounding): 1024 pieces of each power of two, found by the exponent and the
  // first 10 fraction bits of the double; on each, the straight line nearest to the root (its
  // error stays below 1.4e-8 of the root, so that a, b and L are never a whole level off).
  static constexpr int kPieceBits = 10, kFractionBits = 52, kFirstExponent = 1023 - 7, kPowers = 9;
  struct alignas(16) TPiece {
    double C0, C1;
  };
  TPiece Pieces[kPowers << kPieceBits];

  TLabTables() {
    static constexpr long double kWeights[9] = {0.412453L / 0.95047L,   0.35758L / 0.95047L,   0.180423L / 0.95047L,
                                                0.212671L,              0.71516L,              0.072169L,
                                                0.019334L / 1.088883L, 0.119193L / 1.088883L, 0.950227L / 1.088883L};
    for (int v = 0; v < 256; ++v) {
      Linear[v] = SRGBToLinear(Byte(v));
      for (int k = 0; k < 9; ++k) Weights[k][v] = double(kWeights[k] * Linear[v]);
    }
    for (size_t i = 0; i < std::size(Pieces); ++i) {
      // The chord from a to b, raised by half its largest distance below the root (at the point
      // where the root's slope is the chord's).
      const long double a = PieceStart(i), b = PieceStart(i + 1), fa = std::cbrt(a);
      const long double slope = (std::cbrt(b) - fa) / (b - a), at = std::pow(1 / (3 * slope), 1.5L);
      const long double gap = std::cbrt(at) - (fa + slope * (at - a));
      Pieces[i] = {double(fa - slope * a + gap / 2), double(slope)};
    }
  }
  static long double PieceStart(size_t I) {
    const uint64_t bits = uint64_t((size_t(kFirstExponent) << kPieceBits) + I) << (kFractionBits - kPieceBits);
    double t;
    std::memcpy(&t, &bits, 8);
    return t;
  }
  double Cbrt(double T) const {
    uint64_t bits;
    std::memcpy(&bits, &T, 8);
    const TPiece& p = Pieces[(bits >> (kFractionBits - kPieceBits)) - (uint64_t(kFirstExponent) << kPieceBits)];
    return p.C0 + T * p.C1;
  }
  double F(double T) const { return T > kEpsilon ? Cbrt(T) : 7.787 * T + 16.0 / 116.0; }
};

// The one set of tables of a kind, made at first use (thread-safe).
template <class TTables>
const TTables& Tables() {
  static const std::unique_ptr<const TTables> tables = std::make_unique<const TTables>();
  return *tables;
}
}  // namespace

void RGBRowToCIELab(const TRGB* Source, TZVCIELab* Dest, Integer Count) {
  const TLabTables& t = Tables<TLabTables>();
  constexpr double e = TLabTables::kEpsilon;
  // A run at a time: the tables' pass has no branch of its own, and the few pixels it cannot
  // decide (noted as it goes) are given the formula's bytes after it.
  constexpr Integer kRun = 256;
  Integer undecided[kRun];
  for (Integer start = 0; start < Count; start += kRun) {
    const Integer end = std::min(Count, start + kRun);
    Integer n = 0;
    for (Integer i = start; i < end; ++i) {
      const Byte r = Source[i].r, g = Source[i].g, b = Source[i].b;
      const double X = t.Weights[0][r] + t.Weights[1][g] + t.Weights[2][b];
      const double Y = t.Weights[3][r] + t.Weights[4][g] + t.Weights[5][b];
      const double Z = t.Weights[6][r] + t.Weights[7][g] + t.Weights[8][b];
      double fx, fy, fz, L;
      if (std::min(X, std::min(Y, Z)) > e) {  // all but the darkest colours
        fx = t.Cbrt(X), fy = t.Cbrt(Y), fz = t.Cbrt(Z);
        L = 116 * fy - 16;
      } else {
        fx = t.F(X), fy = t.F(Y), fz = t.F(Z);
        L = Y > e ? 116 * fy - 16 : 903.3 * Y;
      }
      // Truncated towards zero, as RGBToCIELab stores them. The cube root's pieces are within
      // 1.4e-8 of the root, so a, the widest scale (x 500), is within 1.4e-5 of the formula's
      // value (the weights' sums are within 1e-15 of its X, Y and Z, and no colour's lies that
      // near the formula's bend): where a margin of 5e-5 either side could change a truncation,
      // the formula decides.
      constexpr double m = 5e-5;
      const double l = L * 2.55, a = (fx - fy) * 500, bb = (fy - fz) * 200;
      const Integer li = static_cast<Integer>(l - m), ai = static_cast<Integer>(a - m),
                    bi = static_cast<Integer>(bb - m);
      Dest[i].L = static_cast<Byte>(li);
      Dest[i].a = static_cast<ShortInt>(ai);
      Dest[i].b = static_cast<ShortInt>(bi);
      undecided[n] = i;
      n += (li != static_cast<Integer>(l + m)) | (ai != static_cast<Integer>(a + m)) |
           (bi != static_cast<Integer>(bb + m));
    }
    for (Integer k = 0; k < n; ++k) {
      const TRGB& c = Source[undecided[k]];
      Dest[undecided[k]] = LabOfLinear(t.Linear[c.r], t.Linear[c.g], t.Linear[c.b]);
    }
  }
}

void CIELabToRGB(TRGB& RGB, const TZVCIELab& Lab) {
  const long double L = Lab.L * 0.39215686275L;
  const long double fy = (L + 16) / 116;
  const long double fx = fy + Lab.a / 500.0L;
  const long double fz = fy - Lab.b / 200.0L;
  const long double X = LabFInverse(fx) * 0.95047L, Y = LabFInverse(fy), Z = LabFInverse(fz) * 1.08883L;
  RGB.r = LinearToSRGB(3.2406L * X - 1.5372L * Y - 0.4986L * Z);
  RGB.g = LinearToSRGB(-0.9689L * X + 1.8758L * Y + 0.0415L * Z);
  RGB.b = LinearToSRGB(0.0557L * X - 0.204L * Y + 1.057L * Z);
}

namespace {
// The tables of CIELabRowToRGB, made once (thread-safe) from the extended-precision formula.
struct TRGBTables {
  double Fy[256];      // (L x 100 / 255 + 16) / 116 of each L byte
  double A[256], B[256];  // a / 500 and b / 200 of each byte taken as signed
  // Steps[v]: the least linear value that the formula turns into the 8-bit value v + 1.
  double Steps[255];
  // The 8-bit value at the start of each 1/kBuckets of [0, 1]: a value in the piece is it or one
  // of the next (the steepest stretch of the sRGB curve climbs 0.8 levels a piece).
  static constexpr int kBuckets = 4096;
  Byte Guess[kBuckets];

  TRGBTables() {
    for (int v = 0; v < 256; ++v) {
      Fy[v] = double((v * 0.39215686275L + 16) / 116);
      A[v] = double(ShortInt(v) / 500.0L);
      B[v] = double(ShortInt(v) / 200.0L);
    }
    for (int v = 0; v < 255; ++v) {
      // Bisection over doubles: the formula rises with the linear value.
      double lo = 0, hi = 1;
      while (true) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi) break;
        (LinearToSRGB(mid) > v ? hi : lo) = mid;
      }
      Steps[v] = hi;
    }
    for (int i = 0, v = 0; i < kBuckets; ++i) {
      while (v < 255 && double(i) / kBuckets >= Steps[v]) ++v;
      Guess[i] = Byte(v);
    }
  }
  static double Inverse(double F) {
    const double f3 = F * F * F;
    return f3 > 0.008856 ? f3 : (F - 0.13793103448) / 7.787;
  }
  Byte Encode(double C) const {
    if (!(C > 0)) return 0;
    if (C >= 1) return 255;
    Integer v = Guess[static_cast<Integer>(C * kBuckets)];
    while (v < 255 && C >= Steps[v]) ++v;
    return Byte(v);
  }
};
}  // namespace

void CIELabRowToRGB(const TZVCIELab* Source, TRGB* Dest, Integer Count) {
  const TRGBTables& t = Tables<TRGBTables>();
  for (Integer i = 0; i < Count; ++i) {
    const TZVCIELab lab = Source[i];
    const double fy = t.Fy[lab.L];
    const double X = TRGBTables::Inverse(fy + t.A[Byte(lab.a)]) * 0.95047, Y = TRGBTables::Inverse(fy),
                 Z = TRGBTables::Inverse(fy - t.B[Byte(lab.b)]) * 1.08883;
    Dest[i].r = t.Encode(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
    Dest[i].g = t.Encode(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
    Dest[i].b = t.Encode(0.0557 * X - 0.204 * Y + 1.057 * Z);
  }
}

void RGBToRGB48(TRGB48& Dest, const TRGB& RGB) {
  Dest.r = Word(RGB.r * 257);
  Dest.g = Word(RGB.g * 257);
  Dest.b = Word(RGB.b * 257);
}

void RGBToRGB48(TRGB48& Dest, DWord RGB) { RGBToRGB48(Dest, RGBFromPacked(RGB)); }
