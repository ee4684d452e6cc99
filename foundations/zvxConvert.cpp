// Row routines of every pixel-format pair and the whole-image conversions over them.
#include "zvxConvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include "Graphics.h"
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "zvbufstream.h"
#include "zvcms.h"
#include "zvcolors.h"
#include "zvicc.h"
#include "zvmask.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvworkbmp.h"
#include "zvxBitmaps.h"

// Converts images between pixel formats one row at a time. A table indexed by source and target
// format yields a row routine, and pairs without a direct rule are composed from two routines
// through a temporary 24-bit row. The whole-image functions fill a TZVConvertContext with weights,
// palettes, display-range table and quantizer, then run the chosen routine over the rows. The
// context holds bare pointers, so what it points at must stay alive until the last row is done.
// Conversions that need the full 24-bit image first work on a temporary copy. Further functions
// handle platform bitmaps, format choice, grey detection and float normalisation.
const Byte ZVDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Stays null until other code assigns it; RunThreshold tests it and throws when it is unset,
// before the destination is touched.
TZVThresholdTo1BitProc ZVThresholdTo1BitHook = nullptr;

// Takes a snapshot of the grey weights, so one conversion uses the same weights for its whole run.
// Call it before running a routine that goes through WeightedGrey or C24To8g.
void TZVConvertContext::LoadWeights() {
  const auto* s = GetGlobalSettings();
  WeightR = s->GrayWeightR;
  WeightG = s->GrayWeightG;
  WeightB = s->GrayWeightB;
}

// Builds a lookup table that stretches Min..Max to 0..255. With 1000..5000, the value 3000 gives
// 2000 / 4000 * 255 = 127.5, stored as 127; values under 1000 give 0 and values over 5000 give
// 255. Callers compare the two ends first, because equal ends mean that no range is set.
void TZVConvertContext::PrepareDisplayRange(double Min, double Max) {
  UseDisplayRange = true;
  RangeMin = Min;
  RangeMax = Max;
  // Covers 16-bit sources; 8-bit ones use the first 256 entries.
  RangeLut.resize(65536);
  // The ends are truncated while span keeps its fraction. For 10.9..20.1 the top value gives (20 -
  // 10) / 9.2 * 255, about 277, which is why the result is clamped below.
  const Integer lo = Integer(Trunc(Min)), hi = Integer(Trunc(Max));
  const long double span = static_cast<long double>(Max) - Min;
  for (Integer v = 0; v < 65536; ++v) {
    const Integer c = ClampInt(v, lo, hi);
    // A zero span makes this a division by zero; the isfinite test turns the resulting NaN or
    // infinity into 0.
    const long double f = (c - lo) / span * 255;
    // A fractional range can stretch past 255: clamp, so white never wraps to black.
    RangeLut[size_t(v)] = std::isfinite(static_cast<double>(f)) ? ClampByte(Trunc(f)) : 0;
  }
}

namespace {

// ---- pixel access without alignment assumptions ----

template <class T>
inline T Ld(const void* P, Int64 I) {
  T v;
  std::memcpy(&v, static_cast<const Byte*>(P) + I * Int64(sizeof(T)), sizeof(T));
  return v;
}
template <class T>
inline void St(void* P, Int64 I, const T& V) {
  std::memcpy(static_cast<Byte*>(P) + I * Int64(sizeof(T)), &V, sizeof(T));
}

inline const TRGB* Rgb(const void* P) { return static_cast<const TRGB*>(P); }
inline TRGB* Rgb(void* P) { return static_cast<TRGB*>(P); }
inline const Byte* B8(const void* P) { return static_cast<const Byte*>(P); }
inline Byte* B8(void* P) { return static_cast<Byte*>(P); }
// Pixel 0 is the highest bit of the first byte.
inline bool Bit(const void* P, Integer X) { return GetBitMsbFirst(P, X); }

// ---- colour to grey ----

inline Byte WeightedGrey(const TZVConvertContext& C, Integer R, Integer G, Integer B) {
  // The weights act as percentages: with 30, 59 and 11, the pixel (200, 100, 50) gives 12450 / 100
  // = 124. The division truncates, and the cast keeps only the low byte, so the weights should not
  // add up to more than 100.
  return Byte((R * C.WeightR + G * C.WeightG + B * C.WeightB) / 100);
}
inline Byte WeightedGrey(const TZVConvertContext& C, const TRGB& P) { return WeightedGrey(C, P.r, P.g, P.b); }
inline Word Grey16(const TRGB& P) {
  // Multiplying by 257 spreads 0..255 exactly over 0..65535. The fixed weights add up to 1000, so
  // white stays 65535; the user's weights play no part here.
  return Word((Int64(P.r * 257) * 212 + Int64(P.g * 257) * 713 + Int64(P.b * 257) * 75) / 1000);
}
inline Word Grey16Of48(const TRGB48& P) { return Word((Int64(P.r) * 212 + Int64(P.g) * 713 + Int64(P.b) * 75) / 1000); }

// Products of the float-grey formula, in extended precision, per channel value.
struct FloatGreyTables {
  long double R[256], G[256], B[256];
  // The three factors add up to 1, so white sums to 255 and GreyF returns 1.0 after its division
  // by 255.
  FloatGreyTables() {
    for (int i = 0; i < 256; ++i) {
      R[i] = i * 0.2126L;
      G[i] = i * 0.7152L;
      B[i] = i * 0.0722L;
    }
  }
};
const FloatGreyTables& FGT() {
  // Built on first use, and initialised once even when several threads arrive together.
  static const FloatGreyTables t;
  return t;
}
inline float GreyF(const TRGB& P) {
  const auto& t = FGT();
  return float((t.R[P.r] + t.G[P.g] + t.B[P.b]) / 255);
}

// Float to an integer scale: Trunc(f x Scale), clamped to 0..Scale so that values outside
// 0..1 (or NaN) saturate instead of keeping the low byte or word.
inline Integer FloatTo(float F, Integer Scale) {
  // For example 0.5 at scale 255 is 127.5 and returns 127.
  const double v = double(F) * Scale;
  // Written as a negated comparison so that NaN, which fails each comparison, also ends up here
  // and returns 0.
  if (!(v > 0)) return 0;
  if (v >= Scale) return Scale;
  return Integer(v);
}

// ---- one-bit targets ----

inline void PutDither(void* Dest, Integer X, Integer Row, Integer Level) {
  // Ordered dithering: the matrix holds 0..63 once each, and a pixel turns white when its cell is
  // below the level. Callers therefore scale grey to 0..63 first. Grey 128 becomes level 32 and
  // lights 32 of the 64 cells; level 0 lights none. The pattern depends on the row number, which
  // is why routines receive Row.
  SetBitMsbFirst(Dest, X, ZVDitherMatrix[X & 7][Row & 7] < Level);
}
template <class LevelOf>
inline void DitherRow(const TZVConvertContext& C, void* D, Integer W, Integer Row, LevelOf Level) {
  // The return leaves the destination bits as they were, so a caller using another mode has to
  // fill them itself.
  if (C.OneBitConversion != 0) return;  // threshold runs on the whole image; others write nothing
  for (Integer x = 0; x < W; ++x) PutDither(D, x, Row, Level(x));
}

// ---- the grey palette ----

void GreyPalette(const TZVConvertContext& C) {
  // Makes index and grey level the same number, so grey bytes can be stored directly as indices.
  // It runs again for each row with the same result, and a null palette pointer is accepted.
  if (!C.DestPalette) return;
  for (int j = 0; j < 256; ++j) C.DestPalette[j] = MakeRGB(Byte(j), Byte(j), Byte(j));
}

// The index is any byte value, so a palette given here must have 256 entries; FullPalette provides
// that. Without a palette each index reads as black.
const TRGB& Pal(const TZVConvertContext& C, Byte I) {
  static const TRGB black{};
  return C.SourcePalette ? C.SourcePalette[I] : black;
}

// ---- routines, by source ----
// Signature: (Ctx, Source row, Dest row, Width, Row).
#define ZV_ROW(name) void name(const TZVConvertContext& C, const void* S, void* D, Integer W, Integer Row)
#define ZV_UNUSED (void)C, (void)Row

// equal formats: the pixels' bytes
template <int Bits>
ZV_ROW(CopyRow) {
  ZV_UNUSED;
  // Copies the bytes that W pixels occupy at this depth; the two rows must not overlap.
  std::memcpy(D, S, size_t(ZVRowLength64(W, Bits, 8)));
}

// zv1g
ZV_ROW(G1To8p) {
  ZV_UNUSED;
  // Only entries 0 and 1 are set, since the row below writes no other index.
  if (C.DestPalette) {
    C.DestPalette[0] = MakeRGB(0, 0, 0);
    C.DestPalette[1] = MakeRGB(255, 255, 255);
  }
  for (Integer x = 0; x < W; ++x) B8(D)[x] = Bit(S, x) ? 1 : 0;
}
ZV_ROW(G1To8g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) B8(D)[x] = Bit(S, x) ? 255 : 0; }
ZV_ROW(G1To16g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<Word>(D, x, Bit(S, x) ? 65535 : 0); }
ZV_ROW(G1To24) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const Byte v = Bit(S, x) ? 255 : 0;
    Rgb(D)[x] = TRGB{v, v, v};
  }
}
ZV_ROW(G1To32f) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<float>(D, x, Bit(S, x) ? 1.0f : 0.0f); }
ZV_ROW(G1To48) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const Word v = Bit(S, x) ? 65535 : 0;
    St(D, x, TRGB48{v, v, v});
  }
}
// The top byte is the fourth one in memory, so black pixels are stored as opaque black rather than
// zero.
ZV_ROW(G1To32RGBA) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<DWord>(D, x, Bit(S, x) ? 0xFFFFFFFFu : 0xFF000000u); }

// zv8p
ZV_ROW(P8To1g) { DitherRow(C, D, W, Row, [&](Integer x) { return WeightedGrey(C, Pal(C, B8(S)[x])) >> 2; }); }
ZV_ROW(P8To8g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) B8(D)[x] = WeightedGrey(C, Pal(C, B8(S)[x])); }
ZV_ROW(P8To16g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<Word>(D, x, Grey16(Pal(C, B8(S)[x]))); }
ZV_ROW(P8To24) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) Rgb(D)[x] = Pal(C, B8(S)[x]); }
ZV_ROW(P8To32f) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<float>(D, x, GreyF(Pal(C, B8(S)[x]))); }
ZV_ROW(P8To48) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const TRGB& c = Pal(C, B8(S)[x]);
    St(D, x, TRGB48{Word(c.r * 257), Word(c.g * 257), Word(c.b * 257)});
  }
}
ZV_ROW(P8To32RGBA) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const TRGB& c = Pal(C, B8(S)[x]);
    St<DWord>(D, x, PackRGBA(c.r, c.g, c.b, 255));
  }
}

// zv8g
ZV_ROW(G8To1g) { DitherRow(C, D, W, Row, [&](Integer x) { return B8(S)[x] >> 2; }); }
ZV_ROW(G8To8p) {
  ZV_UNUSED;
  GreyPalette(C);
  // GreyPalette has made index equal to grey level, so the bytes need no translation.
  std::memcpy(D, S, size_t(W));
}
// Multiplying by 257 repeats the byte in both halves, 0xAB becoming 0xABAB, so 255 reaches the
// full 65535.
ZV_ROW(G8To16g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<Word>(D, x, Word(B8(S)[x] * 257)); }
ZV_ROW(G8To24) {
  ZV_UNUSED;
  // The to-24-bit routines for 8-bit and 16-bit grey are the ones that apply the display range.
  // Other targets get it only when their route passes through 24 bits, as CMYK and CIELab do.
  const Byte* lut = C.UseDisplayRange ? C.RangeLut.data() : nullptr;
  for (Integer x = 0; x < W; ++x) {
    const Byte v = lut ? lut[B8(S)[x]] : B8(S)[x];
    Rgb(D)[x] = TRGB{v, v, v};
  }
}
ZV_ROW(G8To32f) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<float>(D, x, float(B8(S)[x] / 255.0L)); }
ZV_ROW(G8To48) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const Word v = Word(B8(S)[x] * 257);
    St(D, x, TRGB48{v, v, v});
  }
}
ZV_ROW(G8To32RGBA) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const Byte v = B8(S)[x];
    St<DWord>(D, x, PackRGBA(v, v, v, 255));
  }
}

// zv16g
ZV_ROW(G16To1g) { DitherRow(C, D, W, Row, [&](Integer x) { return Ld<Word>(S, x) >> 10; }); }
ZV_ROW(G16To8p) {
  ZV_UNUSED;
  GreyPalette(C);
  for (Integer x = 0; x < W; ++x) B8(D)[x] = Byte(Ld<Word>(S, x) >> 8);
}
ZV_ROW(G16To8g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) B8(D)[x] = Byte(Ld<Word>(S, x) >> 8); }
ZV_ROW(G16To24) {
  ZV_UNUSED;
  const Byte* lut = C.UseDisplayRange ? C.RangeLut.data() : nullptr;
  for (Integer x = 0; x < W; ++x) {
    const Word w = Ld<Word>(S, x);
    // The table is indexed with the full 16-bit value, so a narrow range keeps detail that the
    // plain high byte would lose.
    const Byte v = lut ? lut[w] : Byte(w >> 8);
    Rgb(D)[x] = TRGB{v, v, v};
  }
}
ZV_ROW(G16To32f) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<float>(D, x, float(Ld<Word>(S, x) / 65535.0L)); }
ZV_ROW(G16To48) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const Word w = Ld<Word>(S, x);
    St(D, x, TRGB48{w, w, w});
  }
}
ZV_ROW(G16To32RGBA) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const Byte v = Byte(Ld<Word>(S, x) >> 8);
    St<DWord>(D, x, PackRGBA(v, v, v, 255));
  }
}

// zv24RGB
ZV_ROW(C24To1g) { DitherRow(C, D, W, Row, [&](Integer x) { return WeightedGrey(C, Rgb(S)[x]) >> 2; }); }
ZV_ROW(C24To8p) {
  ZV_UNUSED;
  // Without a quantizer there is no palette to map to, and the row is left unwritten.
  // ZVCopyConvert supplies one for this pair.
  if (!C.Quantizer) return;
  for (Integer x = 0; x < W; ++x) B8(D)[x] = Byte(C.Quantizer->ColorIndex(Rgb(S)[x]));
}
// Gives the same result as WeightedGrey for each pixel but without a division where the weights
// allow it. Source bytes lie in the order blue, green, red.
ZV_ROW(C24To8g) {
  ZV_UNUSED;
  const Byte* s = B8(S);
  Byte* d = B8(D);
  const Integer wr = C.WeightR, wg = C.WeightG, wb = C.WeightB;
  // The largest possible sum is 255 times the total of the weights, and it must stay in the range
  // where the shift equals the division. Weights totalling 100 give 25500 and pass; a total of 172
  // gives 43860 and takes the division loop at the end.
  if (wr >= 0 && wg >= 0 && wb >= 0 && 255 * (wr + wg + wb) < 43699) {
    // v div 100 as (v x 5243) shr 19, exact for v below 43699; the product is linear, so
    // each channel's share comes from a table.
    uint32_t tr[256], tg[256], tb[256];
    // With weights 30, 59 and 11, the pixel (200, 100, 50) sums to 12450 * 5243 = 65275350, and
    // shifting by 19 gives 124, the same as 12450 / 100. The largest accepted product, 43698 *
    // 5243, fits in 32 bits.
    for (uint32_t i = 0; i < 256; ++i) {
      tr[i] = i * uint32_t(wr) * 5243u;
      tg[i] = i * uint32_t(wg) * 5243u;
      tb[i] = i * uint32_t(wb) * 5243u;
    }
    Integer x = 0;
    for (; x + 4 <= W; x += 4, s += 12) {
      d[x] = Byte((tb[s[0]] + tg[s[1]] + tr[s[2]]) >> 19);
      d[x + 1] = Byte((tb[s[3]] + tg[s[4]] + tr[s[5]]) >> 19);
      d[x + 2] = Byte((tb[s[6]] + tg[s[7]] + tr[s[8]]) >> 19);
      d[x + 3] = Byte((tb[s[9]] + tg[s[10]] + tr[s[11]]) >> 19);
    }
    // Handles the last zero to three pixels; x and s continue from where the block loop stopped.
    for (; x < W; ++x, s += 3) d[x] = Byte((tb[s[0]] + tg[s[1]] + tr[s[2]]) >> 19);
    return;
  }
  for (Integer x = 0; x < W; ++x, s += 3) d[x] = Byte((s[2] * wr + s[1] * wg + s[0] * wb) / 100);
}
ZV_ROW(C24To16g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<Word>(D, x, Grey16(Rgb(S)[x])); }
ZV_ROW(C24To32f) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<float>(D, x, GreyF(Rgb(S)[x])); }
ZV_ROW(C24ToCMYK) { ZV_UNUSED; RGBRowToCMYK(Rgb(S), D, W); }
ZV_ROW(C24ToLab) { ZV_UNUSED; RGBRowToCIELab(Rgb(S), static_cast<TZVCIELab*>(D), W); }
ZV_ROW(C24To48) {
  ZV_UNUSED;
  const Byte* s = B8(S);
  Word* d = static_cast<Word*>(D);
  // The channel order is reversed here: 24-bit pixels start with blue, while 48-bit pixels start
  // with red.
  for (Integer x = 0; x < W; ++x, s += 3, d += 3) {
    d[0] = Word(s[2] * 257);
    d[1] = Word(s[1] * 257);
    d[2] = Word(s[0] * 257);
  }
}
ZV_ROW(C24To32RGBA) {
  ZV_UNUSED;
  const Byte* s = B8(S);
  Byte* d = B8(D);
  Integer x = 0;
  // Four pixels from three little-endian words: B0G0R0B1 G1R1B2G2 R2B3G3R3.
  for (; x + 4 <= W; x += 4, s += 12, d += 16) {
    uint32_t w[3];
    std::memcpy(w, s, 12);
    // Shifts bring each pixel's blue, green and red into the low three bytes. The OR with
    // 0xFF000000 sets the alpha and also overwrites the neighbour's byte left on top, such as B1
    // in the first word.
    const uint32_t o[4] = {w[0] | 0xFF000000u, (w[0] >> 24) | (w[1] << 8) | 0xFF000000u,
                           (w[1] >> 16) | (w[2] << 16) | 0xFF000000u, (w[2] >> 8) | 0xFF000000u};
    std::memcpy(d, o, 16);
  }
  // The remaining pixels go byte by byte, because loading a full 12-byte block here would read
  // past the end of the row.
  for (; x < W; ++x, s += 3, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
  }
}

// zv32f
ZV_ROW(F32To1g) { DitherRow(C, D, W, Row, [&](Integer x) { return FloatTo(Ld<float>(S, x), 255) >> 2; }); }
ZV_ROW(F32To8p) {
  ZV_UNUSED;
  GreyPalette(C);
  for (Integer x = 0; x < W; ++x) B8(D)[x] = Byte(FloatTo(Ld<float>(S, x), 255));
}
ZV_ROW(F32To8g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) B8(D)[x] = Byte(FloatTo(Ld<float>(S, x), 255)); }
ZV_ROW(F32To16g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<Word>(D, x, Word(FloatTo(Ld<float>(S, x), 65535))); }
ZV_ROW(F32To24) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const Byte v = Byte(FloatTo(Ld<float>(S, x), 255));
    Rgb(D)[x] = TRGB{v, v, v};
  }
}
ZV_ROW(F32To48) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const Word v = Word(FloatTo(Ld<float>(S, x), 65535));
    St(D, x, TRGB48{v, v, v});
  }
}
ZV_ROW(F32To32RGBA) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const Byte v = Byte(FloatTo(Ld<float>(S, x), 255));
    St<DWord>(D, x, PackRGBA(v, v, v, 255));
  }
}

// zvCMYK
ZV_ROW(CMYKTo24) { ZV_UNUSED; CMYKRowToRGB(S, Rgb(D), W, nullptr); }
ZV_ROW(CMYKTo32RGBA) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    TRGB c;
    CMYKToRGB(Ld<DWord>(S, x), c);
    St<DWord>(D, x, PackRGBA(c.r, c.g, c.b, 255));
  }
}

// zvRGB48
inline Byte Grey48(const TZVConvertContext& C, const TRGB48& P) {
  return WeightedGrey(C, P.r / 256, P.g / 256, P.b / 256);
}
ZV_ROW(C48To1g) { DitherRow(C, D, W, Row, [&](Integer x) { return Grey48(C, Ld<TRGB48>(S, x)) >> 2; }); }
ZV_ROW(C48To8g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) B8(D)[x] = Grey48(C, Ld<TRGB48>(S, x)); }
ZV_ROW(C48To16g) { ZV_UNUSED; for (Integer x = 0; x < W; ++x) St<Word>(D, x, Grey16Of48(Ld<TRGB48>(S, x))); }
ZV_ROW(C48To24) {
  ZV_UNUSED;
  // Little-endian words red, green, blue: the high bytes sit at offsets 1, 3 and 5.
  const Byte* s = B8(S);
  Byte* d = B8(D);
  for (Integer x = 0; x < W; ++x, s += 6, d += 3) {
    // Keeping the high byte truncates instead of rounding: 0x12FF becomes 0x12. Taking the bytes
    // in the order 5, 3, 1 also turns red-first into blue-first.
    d[0] = s[5];
    d[1] = s[3];
    d[2] = s[1];
  }
}
ZV_ROW(C48To32f) {
  ZV_UNUSED;
  for (Integer x = 0; x < W; ++x) {
    const TRGB48 p = Ld<TRGB48>(S, x);
    const long double v = (p.r * 0.2126L / 256 + p.g * 0.7152L / 256 + p.b * 0.0722L / 256) / 255;
    St<float>(D, x, float(v));
  }
}
ZV_ROW(C48To32RGBA) {
  ZV_UNUSED;
  const Byte* s = B8(S);
  Byte* d = B8(D);
  for (Integer x = 0; x < W; ++x, s += 6, d += 4) {
    d[0] = s[5];
    d[1] = s[3];
    d[2] = s[1];
    d[3] = 255;
  }
}

// zvCIELab
ZV_ROW(LabTo24) { ZV_UNUSED; CIELabRowToRGB(static_cast<const TZVCIELab*>(S), Rgb(D), W); }
ZV_ROW(LabTo32RGBA) {
  // Through 24-bit pixels in the first three quarters of the row, from its end back: each 32-bit
  // pixel goes where no 24-bit pixel still to be read lies.
  LabTo24(C, S, D, W, Row);
  const Byte* s = B8(D);
  Byte* d = B8(D);
  for (Integer x = W - 1; x >= 0; --x) {
    // The three bytes are read before the first write because the ranges can overlap: pixel 1
    // reads bytes 3 to 5 and writes bytes 4 to 7, so storing its blue would destroy its green.
    const Byte b = s[x * 3], g = s[x * 3 + 1], r = s[x * 3 + 2];
    d[x * 4] = b, d[x * 4 + 1] = g, d[x * 4 + 2] = r, d[x * 4 + 3] = 255;
  }
}

// zv32RGBA: the fourth byte is dropped (the alpha plane carries transparency).
ZV_ROW(RGBATo24) {
  ZV_UNUSED;
  const Byte* s = B8(S);
  Byte* d = B8(D);
  for (Integer x = 0; x < W; ++x, s += 4, d += 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

// Through a 24-bit row: the source's own rule to 24 bits, then the 24-bit rule to the target.
template <TZVConvertRowProc ToRGB, TZVConvertRowProc FromRGB>
ZV_ROW(Via24) {
  constexpr Integer kShort = 1024;
  TRGB tmp[kShort];
  // Rows of up to 1024 pixels use the stack buffer, about 3 KB; wider ones allocate a vector for
  // each row.
  if (W <= kShort) {
    ToRGB(C, S, tmp, W, Row);
    FromRGB(C, tmp, D, W, Row);
    return;
  }
  std::vector<TRGB> row{size_t(W)};
  ToRGB(C, S, row.data(), W, Row);
  FromRGB(C, row.data(), D, W, Row);
}

#undef ZV_ROW

constexpr TZVConvertRowProc N = nullptr;
constexpr auto C1 = CopyRow<1>;
// Serves both 8-bit formats. Only the indices are copied, so the palette of zv8p needs separate
// handling.
constexpr auto C8 = CopyRow<8>;
constexpr auto C16 = CopyRow<16>;
// Also used for zvCIELab, whose pixels take three bytes as well.
constexpr auto C24 = CopyRow<24>;
// Used for zv32f, zvCMYK and zv32RGBA, which have four bytes per pixel.
constexpr auto C32 = CopyRow<32>;
constexpr auto C48 = CopyRow<48>;

// The conversion table: kTable[source][target]. Columns: None, 1g, 8p, 8g, 16g, 24RGB, 32f,
// CMYK, RGB48, CIELab, 32RGBA.
using TRowProcs = std::array<TZVConvertRowProc, kZVPixelFormatCount>;
// Each row is made by std::to_array, so a row with a missing or extra entry does not compile.
constexpr auto kTable = std::to_array<TRowProcs>({
    /* zvNone */ std::to_array<TZVConvertRowProc>({N, N, N, N, N, N, N, N, N, N, N}),
    /* zv1g */ std::to_array<TZVConvertRowProc>({N, C1, G1To8p, G1To8g, G1To16g, G1To24, G1To32f, Via24<G1To24, C24ToCMYK>, G1To48, Via24<G1To24, C24ToLab>,
     G1To32RGBA}),
    /* zv8p */ std::to_array<TZVConvertRowProc>({N, P8To1g, C8, P8To8g, P8To16g, P8To24, P8To32f, Via24<P8To24, C24ToCMYK>, P8To48, Via24<P8To24, C24ToLab>,
     P8To32RGBA}),
    /* zv8g */ std::to_array<TZVConvertRowProc>({N, G8To1g, G8To8p, C8, G8To16g, G8To24, G8To32f, Via24<G8To24, C24ToCMYK>, G8To48, Via24<G8To24, C24ToLab>,
     G8To32RGBA}),
    /* zv16g */ std::to_array<TZVConvertRowProc>({N, G16To1g, G16To8p, G16To8g, C16, G16To24, G16To32f, Via24<G16To24, C24ToCMYK>, G16To48,
     Via24<G16To24, C24ToLab>, G16To32RGBA}),
    /* zv24RGB */ std::to_array<TZVConvertRowProc>({N, C24To1g, C24To8p, C24To8g, C24To16g, C24, C24To32f, C24ToCMYK, C24To48, C24ToLab, C24To32RGBA}),
    /* zv32f */ std::to_array<TZVConvertRowProc>({N, F32To1g, F32To8p, F32To8g, F32To16g, F32To24, C32, Via24<F32To24, C24ToCMYK>, F32To48,
     Via24<F32To24, C24ToLab>, F32To32RGBA}),
    /* zvCMYK */ std::to_array<TZVConvertRowProc>({N, Via24<CMYKTo24, C24To1g>, Via24<CMYKTo24, C24To8p>, Via24<CMYKTo24, C24To8g>, Via24<CMYKTo24, C24To16g>,
     CMYKTo24, Via24<CMYKTo24, C24To32f>, C32, Via24<CMYKTo24, C24To48>, Via24<CMYKTo24, C24ToLab>, CMYKTo32RGBA}),
    /* zvRGB48 */ std::to_array<TZVConvertRowProc>({N, C48To1g, Via24<C48To24, C24To8p>, C48To8g, C48To16g, C48To24, C48To32f, Via24<C48To24, C24ToCMYK>, C48,
     Via24<C48To24, C24ToLab>, C48To32RGBA}),
    /* zvCIELab */ std::to_array<TZVConvertRowProc>({N, Via24<LabTo24, C24To1g>, Via24<LabTo24, C24To8p>, Via24<LabTo24, C24To8g>, Via24<LabTo24, C24To16g>,
     LabTo24, Via24<LabTo24, C24To32f>, Via24<LabTo24, C24ToCMYK>, Via24<LabTo24, C24To48>, C24,
     LabTo32RGBA}),
    /* zv32RGBA */ std::to_array<TZVConvertRowProc>({N, Via24<RGBATo24, C24To1g>, Via24<RGBATo24, C24To8p>, Via24<RGBATo24, C24To8g>, Via24<RGBATo24, C24To16g>,
     RGBATo24, Via24<RGBATo24, C24To32f>, Via24<RGBATo24, C24ToCMYK>, Via24<RGBATo24, C24To48>,
     Via24<RGBATo24, C24ToLab>, C32}),
});

static_assert(kTable.size() == kZVPixelFormatCount, "the conversion table has one row per pixel format");

// Which pairs go through 24 bits (the image-level steps need to know for quantizer and
// threshold).
constexpr bool Via24Pair(int s, int d) {
  if (s == d || s == zvNone || d == zvNone || s == zv24RGB || d == zv24RGB) return false;
  switch (s) {
    case zv1g: case zv8p: case zv8g: case zv16g: case zv32f: return d == zvCMYK || d == zvCIELab;
    case zvCMYK: case zvCIELab: return d != zv32RGBA;
    case zvRGB48: return d == zv8p || d == zvCMYK || d == zvCIELab;
    case zv32RGBA: return true;
    default: return false;
  }
}

// The source's palette as 256 entries (a shorter one is padded with black), so that every
// index byte finds an entry.
struct FullPalette {
  std::array<TRGB, 256> Entries{};
  explicit FullPalette(const TZVBitmap* B) {
    // Entries through the virtual getter: a view's palette is its source's.
    const Integer n = std::min(B->GetPaletteLength(), 256);
    for (Integer i = 0; i < n; ++i) B->GetPaletteEntry(i, Entries[size_t(i)]);
  }
};

// Proc must not be null, and Dest must be at least as large as Source, whose size sets the loops.
// A row whose address is null on either side is skipped. Both access scopes stay open for the
// whole loop because the row pointers are used inside it.
void RunRows(TZVConvertRowProc Proc, const TZVConvertContext& Ctx, const TZVBitmap* Source, TZVBitmap* Dest) {
  TZVReadScope s1(*Source);
  TZVAccessScope s2(Dest, 3);
  const Integer w = Source->Width(), h = Source->Height();
  for (Integer y = 0; y < h; ++y) {
    const void* src = Source->constScanLine(y);
    void* dst = Dest->GetScanline(y);
    if (src && dst) Proc(Ctx, src, dst, w, y);
  }
}

// A 24-bit copy of Source in new storage (Source untouched).
std::unique_ptr<TZVBitmap> Make24BitCopy(const TZVBitmap* Source) {
  auto tmp = std::make_unique<TZVBitmap>();
  tmp->Allocate(Source->Width(), Source->Height(), zv24RGB);
  if (tmp->IsEmpty()) return nullptr;
  TZVConvertContext ctx;
  ctx.LoadWeights();
  const FullPalette palette(Source);
  ctx.SourcePalette = palette.Entries.data();
  // Applies the source's own range only, since the copy is new and has no display settings to
  // follow.
  if ((Source->PixelFormat() == zv8g || Source->PixelFormat() == zv16g) &&
      Source->DisplayRangeMin != Source->DisplayRangeMax)
    ctx.PrepareDisplayRange(Source->DisplayRangeMin, Source->DisplayRangeMax);
  RunRows(ZVConvertRowProcFor(Source->PixelFormat(), zv24RGB), ctx, Source, tmp.get());
  return tmp;
}

void RunThreshold(const TZVBitmap* Source, TZVBitmap* Dest) {
  if (!ZVThresholdTo1BitHook)
    throw EZVException("Threshold conversion to 1 bit is not available: the processing library is not linked");
  TZVProgressRecord progress;
  ZVThresholdTo1BitHook(Source, Dest, -1, progress);
}

// Does nothing when the source has no alpha, or when Dest is itself an alpha plane, which keeps
// planes from being nested. The new plane takes the size of Dest, and the smaller row length and
// height bound the copy.
void CopyAlphaPlane(const TZVBitmap* Source, TZVBitmap* Dest) {
  const TZVBitmap* src = Source->GetAlphaChannelOrNil();
  if (!src || Dest->IsAlphaPlane()) return;
  auto plane = TZVBitmap::CreateAlphaPlane(Dest->Width(), Dest->Height(), Dest->Location());
  if (plane->IsEmpty()) return;
  {
    // The inner block closes both scopes before the plane is handed over to Dest.
    TZVReadScope s1(*src);
    TZVAccessScope s2(plane.get(), 2);
    const Int64 n = std::min(src->RowLen(), plane->RowLen());
    for (Integer y = 0; y < std::min(src->Height(), plane->Height()); ++y) {
      const void* a = src->constScanLine(y);
      void* b = plane->GetScanline(y);
      if (a && b) std::memcpy(b, a, size_t(n));
    }
  }
  plane->Full = src->Full;
  Dest->ReplaceAlphaChannel(std::move(plane));
}

}  // namespace

TZVConvertRowProc ZVConvertRowProcFor(TZVPixelFormat From, TZVPixelFormat To) {
  // Both values index kTable, so they are checked first. A null result means that there is no
  // routine, which is also what zvNone yields on either side.
  if (From >= kZVPixelFormatCount || To >= kZVPixelFormatCount) return nullptr;
  return kTable[From][To];
}

bool ZVConvertsVia24(TZVPixelFormat From, TZVPixelFormat To) { return Via24Pair(From, To); }

// Dest must already have its format and the same size as Source; otherwise the call returns
// without a change notification. On the normal path the pixels are converted first, then the alpha
// plane is copied, and Changed comes last.
void ZVCopyConvert(const TZVBitmap* Source, TZVBitmap* Dest) {
  if (!Source || !Dest || Source == Dest) return;
  const TZVPixelFormat from = Source->PixelFormat(), to = Dest->PixelFormat();
  if (from == zvNone || Source->Width() != Dest->Width() || Source->Height() != Dest->Height()) return;
  if (from != to && to != zvNone && !Source->IsEmpty() && !Dest->IsEmpty()) {
    // Rules that need the whole image in 24 bits first (quantizer, threshold) work on a
    // temporary copy, never on the caller's source.
    const bool threshold = to == zv1g && Dest->OneBitConversion == 1;
    // Thresholding zvRGB48 needs its own test because its dithering route to one bit is direct and
    // so not a Via24 pair. The second line covers palette targets: the quantizer has to see the
    // whole 24-bit image before the first index can be written.
    if ((threshold && from != zv24RGB && (Via24Pair(from, to) || from == zvRGB48)) ||
        (to == zv8p && Via24Pair(from, to))) {
      std::unique_ptr<TZVBitmap> tmp = Make24BitCopy(Source);
      if (tmp) {
        const Byte keep = Dest->OneBitConversion;
        // The recursion is one level deep: the copy is zv24RGB, for which neither condition above
        // holds. The alpha plane still comes from the real source, at the end of the outer call.
        ZVCopyConvert(tmp.get(), Dest);
        Dest->OneBitConversion = keep;
      }
    } else if (threshold) {
      RunThreshold(Source, Dest);
    } else {
      TZVConvertContext ctx;
      ctx.LoadWeights();
      ctx.OneBitConversion = Dest->OneBitConversion;
      // Declared at this level so that its entries live until RunRows has finished.
      const FullPalette palette(Source);
      ctx.SourcePalette = palette.Entries.data();
      if (to == zv8p) {
        // Grown before its address is taken, since a resize could move the entries, and the grey
        // palette fill writes 256 of them.
        if (Dest->Palette().size() < 256) Dest->Palette().resize(256);
        ctx.DestPalette = Dest->Palette().data();
      }
      bool resetRange = false;
      if (from == zv8g || from == zv16g) {
        // Into 24 bits the target's range comes first; through 24 bits only the source's own.
        if (to == zv24RGB && Dest->DisplayRangeMin != Dest->DisplayRangeMax) {
          ctx.PrepareDisplayRange(Dest->DisplayRangeMin, Dest->DisplayRangeMax);
          // The target's range becomes part of the pixels, so it must be cleared after the run or
          // it would be applied a second time. Two equal ends stand for no range.
          resetRange = true;
        } else if (Source->DisplayRangeMin != Source->DisplayRangeMax) {
          ctx.PrepareDisplayRange(Source->DisplayRangeMin, Source->DisplayRangeMax);
        }
      }
      // Declared outside the block below because the context keeps a bare pointer to it while the
      // rows run.
      std::unique_ptr<TZVQuantizer> quantizer;
      // Only 24-bit sources need a quantizer here. Grey, float and one-bit sources write their own
      // palette, and the remaining formats arrive as the 24-bit copy made above.
      if (to == zv8p && from == zv24RGB) {
        // This local palette hides the outer one inside the block only; ctx.SourcePalette still
        // points at the source's entries.
        TZVArrayOfTRGB palette(256);
        // The colour count comes from the target and is held to 1..256, because an index has to
        // fit in a byte.
        const Integer used = std::clamp(Dest->GetPaletteUsed(), 1, 256);
        quantizer = std::make_unique<TZVQuantizer>(Source, palette, used);
        // Copies into the existing storage without resizing, so ctx.DestPalette stays valid.
        std::copy(palette.begin(), palette.begin() + 256, Dest->Palette().begin());
        ctx.Quantizer = quantizer.get();
      }
      RunRows(kTable[from][to], ctx, Source, Dest);
      if (resetRange) Dest->DisplayRangeMin = Dest->DisplayRangeMax = 0;
    }
  }
  CopyAlphaPlane(Source, Dest);
  Dest->Changed();
}

// Moves the pixels into a temporary, allocates this bitmap in the new format and converts back
// into it. A null bitmap, or one whose location is zvTBitmap, is left as it is.
void ZVConvertInPlace(TZVBitmap* Bitmap, TZVPixelFormat Format) {
  if (!Bitmap || Bitmap->Location() == zvTBitmap) return;
  TZVBitmap temp;
  Bitmap->MoveDataTo(&temp);
  // The temporary took the events; they stay with this container.
  Bitmap->OnChange = temp.OnChange;
  Bitmap->OnProgress = temp.OnProgress;
  // Restored before the conversion because ZVCopyConvert reads the one-bit mode from its
  // destination.
  Bitmap->OneBitConversion = temp.OneBitConversion;
  Bitmap->Allocate(temp.Width(), temp.Height(), Format);
  Bitmap->ICCProfile()->Assign(temp.ICCProfile());
  if (temp.PixelFormat() == zvNone) return;
  // The display settings are this container's: its range applies (and is then reset), also
  // on the way through 24 bits.
  const bool throughRange = (temp.PixelFormat() == zv8g || temp.PixelFormat() == zv16g) &&
                            Via24Pair(temp.PixelFormat(), Format) &&
                            Bitmap->DisplayRangeMin != Bitmap->DisplayRangeMax;
  // The range is lent to the temporary only for pairs through 24 bits, where ZVCopyConvert looks
  // at the source's range. A zv16g image with range 1000..5000 going to zvCMYK is stretched by
  // G16To24 on the way. In other cases zeros keep a leftover range from being applied.
  temp.DisplayRangeMin = throughRange ? Bitmap->DisplayRangeMin : 0;
  temp.DisplayRangeMax = throughRange ? Bitmap->DisplayRangeMax : 0;
  ZVCopyConvert(&temp, Bitmap);
  // ZVCopyConvert clears the range itself only for a direct conversion to 24 bits, so the indirect
  // route is cleared here.
  if (throughRange) Bitmap->DisplayRangeMin = Bitmap->DisplayRangeMax = 0;
}

// Allowed has bit 1 << format set for each acceptable format, and 0 means no restriction. For zv8g
// with only zv24RGB and zvCMYK allowed, the list passes over zv16g and zv32f and returns zv24RGB.
TZVPixelFormat ZVPreferredPixelFormat(TZVPixelFormat Current, unsigned Allowed) {
  if (Allowed == 0 || (Allowed & (1u << Current)) != 0) return Current;
  // The lists are indexed by the current format, so their order has to follow the enumeration.
  static const std::vector<TZVPixelFormat> kPrefs[kZVPixelFormatCount] = {
      {},
      {zv8g, zv16g, zv32f, zv24RGB},
      {zv24RGB, zvCMYK, zvRGB48, zvCIELab},
      {zv16g, zv32f, zv24RGB, zvCMYK, zvRGB48},
      {zv32f, zv8g, zvRGB48, zv24RGB, zvCMYK},
      {zvCMYK, zvCIELab, zvRGB48, zv8p, zv16g, zv8g},
      {zv16g, zv8g, zv24RGB, zvRGB48, zvCIELab},
      {zv24RGB, zvRGB48, zvCIELab, zv8g},
      {zv24RGB, zvCMYK, zvCIELab, zv16g},
      {zv24RGB, zvCMYK, zvRGB48, zv8g},
      {zv24RGB, zvCMYK, zvRGB48, zv8g},
  };
  if (Current < kZVPixelFormatCount)
    for (TZVPixelFormat f : kPrefs[Current])
      if (Allowed & (1u << f)) return f;
  // Reached when no listed preference is allowed; it takes the highest-numbered allowed format, or
  // zvNone when no known bit is set.
  for (int f = zv32RGBA; f >= zvNone; --f)
    if (Allowed & (1u << f)) return TZVPixelFormat(f);
  return zvNone;
}

bool ZVHasOnlyGrayPixels(const TZVBitmap* Bitmap) {
  switch (Bitmap->PixelFormat()) {
    case zv8p: {
      // Entries through the virtual getter: a view's palette is its source's.
      const Integer n = Bitmap->GetPaletteLength();
      TRGB p{};
      // Looks at the palette, not at the pixels, so one coloured entry gives false even if no
      // pixel uses it. An empty palette counts as grey.
      for (Integer i = 0; i < n; ++i) {
        Bitmap->GetPaletteEntry(i, p);
        if (p.r != p.g || p.g != p.b) return false;
      }
      return true;
    }
    case zv24RGB:
    case zvRGB48:
    case zv32RGBA: {
      TZVReadScope s(*Bitmap);
      const TZVPixelFormat pf = Bitmap->PixelFormat();
      const Integer w = Bitmap->Width();
      for (Integer y = 0; y < Bitmap->Height(); ++y) {
        const void* row = Bitmap->constScanLine(y);
        if (!row) continue;
        for (Integer x = 0; x < w; ++x) {
          if (pf == zvRGB48) {
            const TRGB48 p = Ld<TRGB48>(row, x);
            if (p.r != p.g || p.g != p.b) return false;
          } else {
            // Comparing the three colour bytes needs no channel order; in 32-bit pixels the fourth
            // byte is stepped over and has no influence.
            const Byte* p = B8(row) + Int64(x) * (pf == zv24RGB ? 3 : 4);
            if (p[0] != p[1] || p[1] != p[2]) return false;
          }
        }
      }
      return true;
    }
    default: return true;
  }
}

// Rescales float pixels linearly so that the smallest becomes 0 and the largest 1: in an image
// spanning -2..6, the value 2 becomes (2 + 2) / 8 = 0.5. Other formats are left unchanged, but the
// change notification is sent in each case.
void ZVNormalizeFloatRange(TZVBitmap* Bitmap) {
  if (Bitmap->PixelFormat() == zv32f && !Bitmap->IsEmpty()) {
    const Integer w = Bitmap->Width(), h = Bitmap->Height();
    // Both extremes start from the first value, so all-negative images normalise too.
    double mn = 0, mx = 0;
    bool first = true;
    {
      TZVAccessScope s(Bitmap, 1);
      for (Integer y = 0; y < h; ++y) {
        const void* row = Bitmap->GetScanline(y);
        if (!row) continue;
        for (Integer x = 0; x < w; ++x) {
          const double f = Ld<float>(row, x);
          // NaN is left out of the search, as it would otherwise disturb the comparisons; in the
          // second pass such pixels simply stay NaN.
          if (std::isnan(f)) continue;
          if (first) {
            mn = mx = f;
            first = false;
          }
          mn = std::min(mn, f);
          mx = std::max(mx, f);
        }
      }
    }
    const double span = mx - mn;
    // Skips images without a usable value, constant images, where the division would be by zero,
    // images containing an infinity, and images that already span exactly 0..1.
    if (!first && span != 0 && std::isfinite(span) && (mn != 0 || mx != 1)) {
      TZVMask* mask = Bitmap->SelectionMask();
      const bool masked = mask && !mask->IsEmpty();
      TZVAccessScope s(Bitmap, 3);
      for (Integer y = 0; y < h; ++y) {
        void* row = Bitmap->GetScanline(y);
        if (!row) continue;
        for (Integer x = 0; x < w; ++x) {
          // The extremes come from the whole image, while only selected pixels are rewritten.
          // Pixels beyond the mask's size count as not selected, and the size tests must come
          // before IsSelected.
          if (masked && (x >= mask->Width() || y >= mask->Height() || !mask->IsSelected(x, y))) continue;
          St<float>(row, x, float((Ld<float>(row, x) - mn) / span));
        }
      }
    }
  }
  Bitmap->Changed();
}

// ---- platform bitmaps and work rasters ----

namespace {

// The order matters: black must be entry 0 and white entry 1, so an inverted table returns false
// and the image is kept as palette indices. A table with fewer than two entries counts as black
// and white. The reserved byte is not compared.
bool IsBlackWhiteTable(const TBitmap* B) {
  const auto& t = B->ColorTable();
  if (t.size() < 2) return true;
  const auto black = TRGBQuad{0, 0, 0, 0}, white = TRGBQuad{255, 255, 255, 0};
  auto same = [](const TRGBQuad& a, const TRGBQuad& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
  };
  return same(t[0], black) && same(t[1], white);
}

// Copies at most Count entries, fewer if the colour table is shorter; the rest of the palette
// keeps its contents.
void TablePalette(const TBitmap* B, TZVBitmap* Dest, Integer Count) {
  auto& pal = Dest->Palette();
  if (pal.size() < 256) pal.resize(256);
  const auto& t = B->ColorTable();
  for (Integer i = 0; i < Count && i < Integer(t.size()); ++i)
    pal[size_t(i)] = MakeRGB(t[size_t(i)].rgbRed, t[size_t(i)].rgbGreen, t[size_t(i)].rgbBlue);
}

}  // namespace

void ZVCopyFromTBitmap(TZVBitmap* Dest, TBitmap* Bitmap) {
  if (!Dest || !Bitmap) return;
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  TPixelFormat pf = Bitmap->PixelFormat();
  std::unique_ptr<TBitmap> copy;
  if (pf == pfDevice) {
    copy = std::make_unique<TBitmap>();
    copy->Assign(Bitmap);
    copy->SetPixelFormat(pf24bit);
    // From here on the copy is read in place of the caller's bitmap, which keeps its own format.
    // The unique_ptr holds the copy until the function returns.
    Bitmap = copy.get();
    pf = pf24bit;
  }
  TZVPixelFormat target = zv24RGB;
  switch (pf) {
    case pf1bit: target = IsBlackWhiteTable(Bitmap) ? zv1g : zv8p; break;
    case pf4bit:
    case pf8bit: target = zv8p; break;
    case pf32bit: target = zv32RGBA; break;
    case pfCustom: Dest->Changed(); return;
    default: target = zv24RGB; break;
  }
  Dest->Allocate(w, h, target);
  if (Dest->IsEmpty() || w <= 0 || h <= 0) {
    Dest->Changed();
    return;
  }
  // Count is the number of colours the source depth can address: 2, 16 or 256.
  if (target == zv8p) TablePalette(Bitmap, Dest, pf == pf1bit ? 2 : pf == pf4bit ? 16 : 256);
  {
    TZVAccessScope s(Dest, 2);
    // Row sizes of the two bitmaps may differ through padding, so whole-row copies use the smaller
    // one.
    const Int64 n = std::min<Int64>(Dest->RowLen(), Bitmap->RowBytes());
    for (Integer y = 0; y < h; ++y) {
      const Byte* src = static_cast<const Byte*>(Bitmap->ScanLine(y));
      Byte* dst = static_cast<Byte*>(Dest->GetScanline(y));
      if (!dst) continue;
      switch (pf) {
        case pf1bit:
          if (target == zv1g) std::memcpy(dst, src, size_t(n));
          else
            for (Integer x = 0; x < w; ++x) dst[x] = GetBitMsbFirst(src, x) ? 1 : 0;
          break;
        case pf4bit:
          // Two pixels share a byte, with the even pixel in the high half: 0x3A gives index 3,
          // then index 10.
          for (Integer x = 0; x < w; ++x) dst[x] = (x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4);
          break;
        case pf15bit:
        case pf16bit:
          for (Integer x = 0; x < w; ++x) {
            const Word v = Ld<Word>(src, x);
            TRGB& p = Rgb(dst)[x];
            if (pf == pf15bit) {
              // Five bits per channel are moved to the top of the byte, so the full value 31
              // becomes 248.
              p.r = Byte(((v >> 10) & 31) << 3);
              p.g = Byte(((v >> 5) & 31) << 3);
            } else {
              p.r = Byte((v >> 11) << 3);
              // In the 16-bit layout green has six bits, so it is shifted by two and its full
              // value 63 becomes 252.
              p.g = Byte(((v >> 5) & 63) << 2);
            }
            p.b = Byte((v & 31) << 3);
          }
          break;
        default: std::memcpy(dst, src, size_t(n)); break;  // pf8bit, pf24bit, pf32bit
      }
    }
  }
  Dest->Full = false;
  Dest->Changed();
}

void ZVConvertTBitmapToGray(TBitmap* Source, TBitmap* Dest) {
  if (!Source || !Dest) return;
  TBitmap copy;
  // Source is copied before Dest is changed, and the conversion to 24 bits happens on the copy, so
  // Source keeps its own format.
  copy.Assign(Source);
  if (copy.PixelFormat() != pf24bit) copy.SetPixelFormat(pf24bit);
  Dest->SetPixelFormat(pf8bit);
  Dest->SetSize(copy.Width(), copy.Height());
  SetTBitmapGrayPalette(Dest);
  TZVConvertContext ctx;
  ctx.LoadWeights();
  // Runs the same row routine as zv24RGB to zv8g, so the grey levels match those of ZVCopyConvert.
  // With the grey palette set above, each byte serves as both index and level.
  for (Integer y = 0; y < copy.Height(); ++y) C24To8g(ctx, copy.ScanLine(y), Dest->ScanLine(y), copy.Width(), y);
  Dest->Changed();
}

void ZVCopyFromDibbitmap(TZVBitmap* Dest, TZVDibbitmap* Source) {
  if (!Dest) return;
  if (Source) {
    const Integer bits = Source->GetBitCount();
    // Eight-bit data is taken as grey levels, not as palette indices.
    const TZVPixelFormat f = bits == 1 ? zv1g : bits == 8 ? zv8g : bits == 24 ? zv24RGB : zvNone;
    if (f != zvNone) Dest->Allocate(Source->GetWidth(), Source->GetHeight(), f);
    TZVAccessScope s(Dest, 2);
    // The smaller row length and height bound the copy, so neither buffer is overrun when their
    // padding differs or the allocation gave less.
    const Int64 n = std::min(Dest->RowLen(), Source->GetRowLen());
    const Integer h = std::min(Dest->Height(), Source->GetHeight());
    for (Integer y = 0; y < h; ++y) {
      const void* src = Source->GetScanline(y);
      void* dst = Dest->GetScanline(y);
      if (src && dst && n > 0) std::memcpy(dst, src, size_t(n));
    }
  }
  Dest->Changed();
}
