/*
 * Combines a source pixel with a destination pixel under a chosen blend operation and leaves the
 * result in the destination. BlendRGB is the dispatcher: it handles copies, single channels, row
 * selection and the luma and anaglyph mixes itself or through helpers, and sends the remaining
 * operations to BlendChannel once per channel. BlendRGBBytes wraps it for raw pixel bytes. The
 * interpolation operation reads ZVCosineTable, which is filled during static initialization.
 */
#include "zvblend.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "SysUtils.h"
#include "zvcolors.h"
#include "zvsettings.h"

Integer ZVCosineTable[256];

void BuildCosineTable() {
  const long double pi = 3.1415926535897932385L;
  // The table rises from 0 at i = 0 to 128 at i = 255, so two entries add up to at most 256.
  for (int i = 0; i < 256; ++i) ZVCosineTable[i] = static_cast<Integer>(Round(64 - 64 * std::cos(i * pi / 255)));
}

namespace {
// The initializer runs the table build before main. Static initializers of other source files may
// run earlier and would still find zeros.
const bool kCosineTableReady = (BuildCosineTable(), true);

inline Integer Clamp(Integer v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// One channel: S source, D destination, both 0..255.
Integer BlendChannel(TZVBlendOperation Op, Integer S, Integer D) {
  switch (Op) {
    case zvboAdd: return std::min(D + S, 255);
    case zvboDifference: return std::abs(D - S);
    // A source of 0 divides by 1 and so leaves D as it is.
    case zvboDivide: return D / std::max(S, 1);
    // The shift divides by 256, not 255, so 255 times 255 gives 254.
    case zvboMultiply: return (S * D) >> 8;
    case zvboOr: return D | S;
    case zvboAnd: return D & S;
    case zvboXor: return D ^ S;
    case zvboLighten: return std::max(D, S);
    case zvboDarken: return std::min(D, S);
    case zvboAverage: return (D + S) >> 1;
    case zvboScreen:
      return static_cast<Integer>(Trunc(255 - static_cast<long double>(255 - D) * (255 - S) / 255));
    case zvboNegation: return 255 - std::abs(255 - S - D);
    case zvboExclusion: return S + D - ((S * D) >> 7);
    case zvboOverlay: return D < 128 ? (S * D) >> 7 : 255 - (((255 - S) * (255 - D)) >> 7);
    // Overlay with the roles swapped, since S picks the branch: S = 200 and D = 100 give 189 here
    // but 156 for overlay.
    case zvboHardLight: return S < 128 ? (S * D) >> 7 : 255 - (((255 - S) * (255 - D)) >> 7);
    case zvboSoftLightSqrt: {
      const long double s = S / 255.0L, d = D / 255.0L;
      // Both branches give d at s = 0.5, so the curve has no jump there.
      const long double v = s >= 0.5L ? std::sqrt(d) * (2 * s - 1) + 2 * d * (1 - s) : d * d * (1 - 2 * s) + 2 * s * d;
      return static_cast<Integer>(Trunc(v * 255));
    }
    case zvboSoftLight: {
      const Integer m = (S * D) >> 8;
      const Integer scr = 255 - (((255 - D) * (255 - S)) >> 8);
      // D weighs between the multiplied and the screened value: S = 200 and D = 100 give m = 78,
      // scr = 222 and a result of 134.
      return m + ((D * (scr - m)) >> 8);
    }
    // The test for 255 keeps the divisor from being 0; the cases below guard theirs likewise. The
    // inverse forms swap S and D.
    case zvboColorDodge: return S == 255 ? 255 : std::min((D * 256) / (255 - S), 255);
    case zvboColorBurn: return S == 0 ? 0 : std::max(255 - ((255 - D) * 256) / S, 0);
    case zvboInverseColorDodge: return D == 255 ? 255 : std::min((S * 256) / (255 - D), 255);
    case zvboInverseColorBurn: return D == 0 ? 0 : std::max(255 - ((255 - S) * 256) / D, 0);
    case zvboSoftDodge:
      if (S + D < 256) return S == 255 ? 255 : std::min((D * 128) / (255 - S), 255);
      // Here S + D is at least 256 and S at most 255, so D is at least 1 and can divide.
      return std::max(255 - ((255 - S) * 128) / D, 0);
    case zvboSoftBurn:
      if (S + D < 256) return D == 255 ? 255 : std::min((S * 128) / (255 - D), 255);
      return std::max(255 - ((255 - D) * 128) / S, 0);
    case zvboReflect: return S == 255 ? 255 : std::min((D * D) / (255 - S), 255);
    case zvboGlow: return D == 255 ? 255 : std::min((S * S) / (255 - D), 255);
    case zvboFreeze: return S == 0 ? 0 : std::max(255 - ((255 - D) * (255 - D)) / S, 0);
    case zvboHeat: return D == 0 ? 0 : std::max(255 - ((255 - S) * (255 - S)) / D, 0);
    case zvboLinearBurn: return Clamp(D + S - 256);
    // Two full entries make 256, hence the limit.
    case zvboInterpolation: return std::min(ZVCosineTable[S] + ZVCosineTable[D], 255);
    case zvboLinearLight: return Clamp(D + 2 * S - 256);
    default: return D;
  }
}

// Rebuilds Dest from its own hue, saturation and lightness with the parts named by Op taken from
// Source.
void BlendHSL(const TRGB& Source, TRGB& Dest, TZVBlendOperation Op) {
  double hs, ss, ls, hd, sd, ld;
  RGBToHSL(hs, ss, ls, PackedFromRGB(Source));
  RGBToHSL(hd, sd, ld, PackedFromRGB(Dest));
  switch (Op) {
    case zvboHue: HSLToRGB(Dest, hs, sd, ld); break;
    case zvboSaturation: HSLToRGB(Dest, hd, ss, ld); break;
    case zvboColor: HSLToRGB(Dest, hs, ss, ld); break;
    default: HSLToRGB(Dest, hd, sd, ls); break;  // zvboLuminosity
  }
}

// Red/cyan anaglyph: rows are the output channels red, green, blue; columns D.r, D.g, D.b, S.r, S.g, S.b.
// Extended-precision constants, as the sums are.
constexpr long double kAnaglyph[3][6] = {
    {0.4561L, 0.500484L, 0.176381L, -0.0434706L, -0.0879388L, -0.00155529L},
    {-0.0400822L, -0.0378246L, -0.0157589L, 0.378476L, 0.73364L, -0.0184503L},
    {-0.0152161L, -0.0205971L, -0.00546856L, -0.0721527L, -0.112961L, 1.2264L}};

void BlendAnaglyphMatrix(const TRGB& Source, TRGB& Dest) {
  const long double in[6] = {static_cast<long double>(Dest.r),   static_cast<long double>(Dest.g),
                             static_cast<long double>(Dest.b),   static_cast<long double>(Source.r),
                             static_cast<long double>(Source.g), static_cast<long double>(Source.b)};
  Byte out[3];
  for (int c = 0; c < 3; ++c) {
    long double sum = 0;
    for (int k = 0; k < 6; ++k) sum += kAnaglyph[c][k] * in[k];
    // Each matrix row adds up to about 1, so equal greys in both pixels keep their level, but
    // mixed input can leave the byte range: white over a black source gives 289 for red.
    out[c] = ClampByte(Round(sum));
  }
  Dest.r = out[0];
  Dest.g = out[1];
  Dest.b = out[2];
}
}  // namespace

void BlendRGB(const TRGB& Source, TRGB& Dest, TZVBlendOperation Operation, Integer Row) {
  (void)kCosineTableReady;
  switch (Operation) {
    case zvboNormal:
    case zvboCopyRGB:
      Dest = Source;
      return;
    case zvboRedChannel: Dest.r = Source.r; return;
    case zvboGreenChannel: Dest.g = Source.g; return;
    case zvboBlueChannel: Dest.b = Source.b; return;
    case zvboHue:
    case zvboSaturation:
    case zvboColor:
    case zvboLuminosity:
      BlendHSL(Source, Dest, Operation);
      return;
    case zvboAnaglyphGray: {
      const TZVRadudizGlobalSettings* s = GetGlobalSettings();
      const Integer wr = s->GrayWeightR, wg = s->GrayWeightG, wb = s->GrayWeightB;
      // The weights act as percentages: if they add up to 100, a grey pixel keeps its level. Dest
      // supplies the red channel, Source the green and blue.
      const Integer left = (wr * Dest.r + wg * Dest.g + wb * Dest.b) / 100;
      const Integer right = (wr * Source.r + wg * Source.g + wb * Source.b) / 100;
      Dest.r = ClampByte(left);
      Dest.g = Dest.b = ClampByte(right);
      return;
    }
    case zvboAnaglyphMatrix: BlendAnaglyphMatrix(Source, Dest); return;
    case zvboEvenRows:
      if (Row % 2 == 0) Dest = Source;
      return;
    case zvboOddRows:
      // Comparing with 0 rather than 1 also catches negative odd rows, whose remainder is -1.
      if (Row % 2 != 0) Dest = Source;
      return;
    case zvboLumaYCbCr: {
      Integer ys, cbs, crs, yd, cbd, crd;
      RGBToYCbCr(ys, cbs, crs, PackedFromRGB(Source));
      RGBToYCbCr(yd, cbd, crd, PackedFromRGB(Dest));
      // Brightness comes from Source, both colour differences from Dest.
      YCbCrToRGB(Dest, ys, cbd, crd);
      return;
    }
    default:
      // Values past the known operations leave Dest unchanged.
      if (Operation >= kZVBlendOperationCount) return;
      // Every case of BlendChannel stays within 0 to 255, so the cast loses nothing; a new
      // operation has to keep to that range.
      Dest.r = static_cast<Byte>(BlendChannel(Operation, Source.r, Dest.r));
      Dest.g = static_cast<Byte>(BlendChannel(Operation, Source.g, Dest.g));
      Dest.b = static_cast<Byte>(BlendChannel(Operation, Source.b, Dest.b));
      return;
  }
}

void BlendRGBBytes(const void* Source, void* Dest, TZVBlendOperation Operation, Integer Row) {
  // Copying three bytes works at any alignment and leaves a fourth byte of a 32-bit pixel alone.
  // The bytes must be in the channel order of TRGB.
  TRGB s, d;
  std::memcpy(&s, Source, 3);
  std::memcpy(&d, Dest, 3);
  BlendRGB(s, d, Operation, Row);
  std::memcpy(Dest, &d, 3);
}
