// The reflection composed in one pass over the pixels, in bands of rows on worker threads: the
// canvas (the picture placed in its enlarged area, flattened when asked) and the reflection
// (flip, grey, wave, fade and flattening per pixel), written straight into their new storage.
// It gives the very bytes that the step routines give (UnitOmbrixCompose.cpp), which stay for the
// pictures this pass does not take.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "UnitOmbrix.h"
#include "radudizproc.h"
#include "radudizproc_colour.h"
#include "radudizproc_filters.h"
#include "radudizview.h"
#include "zvbilinear.h"
#include "zvsettings.h"
#include "zvthreads.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

constexpr TComposeSteps kCanvasSteps = ComposeSteps({1, 2}), kReflectionSteps = ComposeSteps({4, 5, 6, 7});

// The kept lines are copied three bytes a pixel.
static_assert(sizeof(TRGB) == 3);

bool Has(TComposeSteps Steps, Integer Step) { return (Steps & ComposeSteps({Step})) != 0; }

// Rows of a bitmap in one-block or segment memory, fetched on the calling thread so that the
// bands touch nothing but bytes.
template <class T>
std::vector<T*> RowsOf(TZVBitmap* B) {
  std::vector<T*> rows(size_t(B->Height()));
  for (Integer y = 0; y < B->Height(); ++y) rows[size_t(y)] = static_cast<T*>(B->GetScanline(y));
  return rows;
}

bool PlainMemory(const TZVBitmap* B) {
  return B->Location() == zvMemory && !B->IsVirtual() && !B->HasFileStorage() && !B->MemoryNotOwned();
}

// One axis of a wave sample with the weights of its two pixels, as the quick bilinear weights
// take them apart: the fraction as sampled, the weights of the first and the second pixel, and
// whether the fraction allows the shortcut for a flat spot. A column's carries the source columns
// of its two pixels, a row's the source rows (of the picture and of its alpha plane).
// The weights are kept in single precision too, for a first estimate of four channels at once.
struct TColumnWeights {
  double F, W0, W1;
  float S0, S1;
  Integer C0, C1;
  bool Coarse;
};
struct TRowWeights {
  double F, W0, W1;
  float S0, S1;
  const TRGB *R0, *R1;
  const Byte *A0, *A1;
  bool Coarse;
};

// F is a sample's fraction, from 0 to 1: its own fractional part but for 1.
template <class T>
void SetWeights(T& W, double F) {
  W.F = F;
  W.W1 = F < 1 ? F : F - 1;
  W.W0 = 1 - W.W1;
  W.Coarse = F >= 0 && (W.W1 == 0 || W.W1 >= 1.0 / 16);
  W.S0 = float(W.W0);
  W.S1 = float(W.W1);
}

// TZVQuickBilinearWeights' value, operation for operation, from the axes' weights taken once for
// all the pixels that share them. Of bytes, with weights from 0 to 1: the sum is never negative,
// so its whole part is its truncation.
inline Byte Interpolate(const TColumnWeights& U, const TRowWeights& V, bool Coarse, Byte V00, Byte V10, Byte V01,
                        Byte V11) {
  if (Coarse && V00 == V10 && V00 == V01 && V00 == V11) return V00;
  const double r = V.W0 * (U.W0 * V00 + U.W1 * V10) + V.W1 * (U.W0 * V01 + U.W1 * V11);
  const Integer whole = static_cast<Integer>(r);
  const double part = r - whole;
  constexpr double margin = TZVQuickBilinearWeights::Margin;
  if (part > margin && part < 1 - margin) return Byte(whole);
  return Byte(TZVBilinearWeights(U.F, V.F)(V00, V10, V01, V11));
}

#if defined(__SSE2__)
// Four channels at once (a lane each), in single precision: the weights and every product and sum
// rounded, five roundings deep, of non-negative terms of at most 255, so the sum lies within 1e-4
// of the exact one. Where it lies farther than 1/4096 from a whole number, the double sum of
// Interpolate lies farther than its margin from it too and truncates alike (a flat spot, whose
// sum is its value, never does). Gives the truncated sums in the bytes of Values and the lanes
// so decided in the bits of the result; the others are left to Interpolate.
inline int QuickLanes(const TColumnWeights& U, const TRowWeights& V, __m128 V00, __m128 V10, __m128 V01, __m128 V11,
                      uint32_t& Values) {
  const __m128 x0 = _mm_set1_ps(U.S0), x1 = _mm_set1_ps(U.S1), y0 = _mm_set1_ps(V.S0), y1 = _mm_set1_ps(V.S1);
  const __m128 top = _mm_add_ps(_mm_mul_ps(x0, V00), _mm_mul_ps(x1, V10));
  const __m128 bottom = _mm_add_ps(_mm_mul_ps(x0, V01), _mm_mul_ps(x1, V11));
  const __m128 r = _mm_add_ps(_mm_mul_ps(y0, top), _mm_mul_ps(y1, bottom));
  const __m128i whole = _mm_cvttps_epi32(r);
  const __m128 part = _mm_sub_ps(r, _mm_cvtepi32_ps(whole));
  constexpr float margin = 1.0f / 4096;
  const __m128 clear = _mm_and_ps(_mm_cmpgt_ps(part, _mm_set1_ps(margin)), _mm_cmplt_ps(part, _mm_set1_ps(1 - margin)));
  const __m128i words = _mm_packs_epi32(whole, whole);
  Values = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
  return _mm_movemask_ps(clear);
}

// The four bytes of Packed (lowest first) in the lanes of a vector.
inline __m128 Lanes(uint32_t Packed) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(int(Packed));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}
#endif

inline uint32_t Packed(Byte V0, Byte V1, Byte V2, Byte V3) {
  return uint32_t(V0) | uint32_t(V1) << 8 | uint32_t(V2) << 16 | uint32_t(V3) << 24;
}

// Everything a band needs, prepared on the calling thread.
struct TJob {
  Integer W = 0, H = 0;  // the source
  const TRGB* const* Src = nullptr;
  const Byte* const* SrcAlpha = nullptr;  // nil: the source is opaque
  std::vector<const TRGB*> SrcRows;
  std::vector<const Byte*> SrcAlphaRows;

  // The canvas: size, where the source's pixel (0, 0) lands, the fill of the added area.
  bool Canvas = false, CanvasPlane = false, CanvasFlatten = false;
  Integer CW = 0, CH = 0, DX = 0, DY = 0;
  TRGB Fill{}, FlatFill{};
  std::vector<TRGB*> CanvasRows;
  std::vector<Byte*> CanvasAlphaRows;

  bool Reflection = false, Horizontal = false, Grey = false, ReflectionFlatten = false, Columns = false;
  Integer WR = 21, WG = 71, WB = 8;  // grey weights
  std::unique_ptr<TZVWaveGeometry> Wave;
  std::vector<Integer> Fade;
  std::vector<TRGB*> ReflRows;
  std::vector<Byte*> ReflAlphaRows;
  TRGB Background{};  // what flattening blends onto where nothing lies under it
  // The second pass, once the canvas is built: the reflection flattened onto the canvas rows under
  // it, its pixel (0, 0) over the canvas's (UnderLeft, UnderTop), within the Flatten area.
  bool Flattening = false;
  std::vector<const TRGB*> UnderRows;
  Integer UnderW = 0, UnderH = 0, UnderLeft = 0, UnderTop = 0;
  TKeptReflection::TArea Flatten;
  // Keeping: the kept lines are copied into Kept before they are flattened. Restoring: they are
  // copied back from it first, so that what is flattened is what the reflection held before.
  TKeptReflection* Kept = nullptr;
  bool Keeping = false, Restoring = false;

  const std::atomic<bool>* Cancel = nullptr;
  Integer Bands = 1;
  // The bands take their rows a few at a time from these, so that a band slowed by other work
  // on the machine leaves its share to the others instead of holding up the end.
  std::atomic<Integer> NextCanvasRow{0}, NextReflectionRow{0}, NextFlattenRow{0};
  std::atomic<Integer> Left{0};
  std::atomic<bool> CanvasOpaque{true}, ReflectionOpaque{true};
  std::mutex Lock;
  std::condition_variable Done;

  using TWaveRowPair = void (TJob::*)(Integer, bool&) const;
  TWaveRowPair WaveRowPair = nullptr;

  bool Cancelled() const { return Cancel && Cancel->load(std::memory_order_relaxed); }
  void RunBand();
  void CanvasRow(Integer y, bool& Opaque) const;
  // Row y's pixels without the wave.
  void ReflectionRow(Integer y) const;
  // N pixels of row y from column X on, a column apart in direction Step (1 or -1), with the
  // weights of their samples' axes. Specialised for what a whole composition keeps: the
  // direction of the flip, grey and the source's alpha plane.
  template <bool Horizontal, bool Grey, bool HasAlpha>
  void WaveRun(Integer y, Integer X, Integer Step, Integer N, const TColumnWeights* U, const TRowWeights* V) const;
  // Row y's opacity, once its pixels are written (the flattening pass judges a flattened one).
  void FinishReflectionRow(Integer y, bool& Opaque) const;
  // Row y flattened onto what lies under it, and its opacity.
  void FlattenReflectionRow(Integer y, bool& Opaque) const;
  // Row y's pixels between Left and Right copied to or from the kept lines.
  void KeepRow(Integer y, Integer Left, Integer Right, bool Back) const;
  // The wave's rows y and H-1-y, their samples taken a few columns at a time.
  template <bool Horizontal, bool Grey, bool HasAlpha>
  void WaveRowPairOf(Integer y, bool& Opaque) const;
  template <bool Horizontal, bool Grey, bool HasAlpha>
  void SetRowWeights(TRowWeights& V, const TZVWaveGeometry::TAxis& A) const;
  static TWaveRowPair WaveRowPairFor(bool Horizontal, bool Grey, bool HasAlpha);
};

// FlattenOntoColor on a row: the colours blended, the alpha settled. An opaque pixel keeps its
// colour and alpha.
void FlattenRow(TRGB* Row, Byte* Alpha, Integer Count, const TRGB& Bg) {
  for (Integer x = 0; x < Count; ++x) {
    if (Alpha[x] == 255) continue;
    TRGB& p = Row[x];
    p.b = FlattenChannel(p.b, Bg.b, Alpha[x]);
    p.g = FlattenChannel(p.g, Bg.g, Alpha[x]);
    p.r = FlattenChannel(p.r, Bg.r, Alpha[x]);
    Alpha[x] = FlattenedAlpha(Alpha[x]);
  }
}

bool AllOpaque(const Byte* Alpha, Integer Count) {
  for (Integer x = 0; x < Count; ++x)
    if (Alpha[x] != 255) return false;
  return true;
}

void TJob::CanvasRow(Integer y, bool& Opaque) const {
  TRGB* out = CanvasRows[size_t(y)];
  Byte* alpha = CanvasPlane ? CanvasAlphaRows[size_t(y)] : nullptr;
  const Integer sy = y - DY;
  Integer x0 = CW, x1 = CW;  // the columns the source covers
  if (sy >= 0 && sy < H) {
    x0 = std::clamp(DX, 0, CW);
    x1 = std::clamp(DX + W, x0, CW);
  }
  // The added area is clear: flattened, it holds the background colour alone.
  const TRGB fill = CanvasFlatten ? FlatFill : Fill;
  std::fill(out, out + x0, fill);
  std::fill(out + x1, out + CW, fill);
  if (alpha) {
    std::memset(alpha, 0, size_t(x0));
    std::memset(alpha + x1, 0, size_t(CW - x1));
  }
  if (x1 > x0) {
    std::memcpy(out + x0, Src[sy] + (x0 - DX), size_t(x1 - x0) * sizeof(TRGB));
    if (alpha) {
      if (SrcAlpha) std::memcpy(alpha + x0, SrcAlpha[sy] + (x0 - DX), size_t(x1 - x0));
      else std::memset(alpha + x0, 255, size_t(x1 - x0));
    }
  }
  if (alpha) {
    // Flattened, an opaque pixel keeps its colour: only a picture with its own alpha has any to blend.
    if (CanvasFlatten && SrcAlpha) FlattenRow(out + x0, alpha + x0, x1 - x0, Background);
    if (Opaque) Opaque = x0 == 0 && x1 == CW && (!SrcAlpha || AllOpaque(alpha, CW));
  }
}

void TJob::ReflectionRow(Integer y) const {
  TRGB* out = ReflRows[size_t(y)];
  Byte* alpha = ReflAlphaRows[size_t(y)];
  // The job's fields read once: for the compiler the bytes written could be any of them, which it
  // would then read again for every pixel (the row of the flipped, greyed picture and its fade).
  const Integer w = W, wr = WR, wg = WG, wb = WB;
  const bool horizontal = Horizontal, grey = Grey, columns = Columns;
  const Integer row = horizontal ? y : H - 1 - y;
  const TRGB* mirror = Src[row];
  const Byte* mirrorAlpha = SrcAlpha ? SrcAlpha[row] : nullptr;
  const Integer* fade = Fade.data();
  const Integer rowFade = fade[size_t(columns ? 0 : y)];
  for (Integer x = 0; x < w; ++x) {
    const Integer sx = horizontal ? w - 1 - x : x;
    TRGB p = mirror[sx];
    if (grey) p.r = p.g = p.b = GreyOf(p.r, p.g, p.b, wr, wg, wb);
    out[x] = p;
    alpha[x] = FadeAlpha(mirrorAlpha ? mirrorAlpha[sx] : Byte(255), columns ? fade[size_t(x)] : rowFade);
  }
}

template <bool Horizontal, bool Grey, bool HasAlpha>
void TJob::WaveRun(Integer y, Integer X, Integer Step, Integer N, const TColumnWeights* U, const TRowWeights* V) const {
  TRGB* out = ReflRows[size_t(y)];
  Byte* alpha = ReflAlphaRows[size_t(y)];
  const Integer rowFade = Fade[size_t(Horizontal ? 0 : y)];
  for (Integer i = 0, x = X; i < N; ++i, x += Step) {
    // The wave samples the flipped and greyed picture: bilinear between four of its pixels,
    // channel by channel, the alpha plane alike.
    const TColumnWeights& u = U[i];
    const TRowWeights& v = V[i];
    const bool coarse = u.Coarse && v.Coarse;
    const TRGB p00 = v.R0[u.C0], p10 = v.R0[u.C1], p01 = v.R1[u.C0], p11 = v.R1[u.C1];
    Byte a00 = 0, a10 = 0, a01 = 0, a11 = 0;
    if constexpr (HasAlpha) a00 = v.A0[u.C0], a10 = v.A0[u.C1], a01 = v.A1[u.C0], a11 = v.A1[u.C1];
    Byte b = 0, g = 0, r = 0, a = 255;
    if constexpr (Grey) {  // three equal channels
      const Byte g00 = GreyOf(p00.r, p00.g, p00.b, WR, WG, WB), g10 = GreyOf(p10.r, p10.g, p10.b, WR, WG, WB);
      const Byte g01 = GreyOf(p01.r, p01.g, p01.b, WR, WG, WB), g11 = GreyOf(p11.r, p11.g, p11.b, WR, WG, WB);
      int done = 0;
#if defined(__SSE2__)
      uint32_t values;
      done = QuickLanes(u, v, Lanes(Packed(g00, a00, 0, 0)), Lanes(Packed(g10, a10, 0, 0)),
                        Lanes(Packed(g01, a01, 0, 0)), Lanes(Packed(g11, a11, 0, 0)), values);
      b = Byte(values);
      if constexpr (HasAlpha) a = Byte(values >> 8);
#endif
      if (!(done & 1)) b = Interpolate(u, v, coarse, g00, g10, g01, g11);
      if (HasAlpha && !(done & 2)) a = Interpolate(u, v, coarse, a00, a10, a01, a11);
      g = r = b;
    } else {
      int done = 0;
#if defined(__SSE2__)
      uint32_t values;
      done = QuickLanes(u, v, Lanes(Packed(p00.b, p00.g, p00.r, a00)), Lanes(Packed(p10.b, p10.g, p10.r, a10)),
                        Lanes(Packed(p01.b, p01.g, p01.r, a01)), Lanes(Packed(p11.b, p11.g, p11.r, a11)), values);
      b = Byte(values), g = Byte(values >> 8), r = Byte(values >> 16);
      if constexpr (HasAlpha) a = Byte(values >> 24);
#endif
      if (!(done & 1)) b = Interpolate(u, v, coarse, p00.b, p10.b, p01.b, p11.b);
      if (!(done & 2)) g = Interpolate(u, v, coarse, p00.g, p10.g, p01.g, p11.g);
      if (!(done & 4)) r = Interpolate(u, v, coarse, p00.r, p10.r, p01.r, p11.r);
      if (HasAlpha && !(done & 8)) a = Interpolate(u, v, coarse, a00, a10, a01, a11);
    }
    out[x].b = b, out[x].g = g, out[x].r = r;
    alpha[x] = FadeAlpha(a, Horizontal ? Fade[size_t(x)] : rowFade);
  }
}

void TJob::FinishReflectionRow(Integer y, bool& Opaque) const {
  if (!ReflectionFlatten && Opaque) Opaque = AllOpaque(ReflAlphaRows[size_t(y)], W);
}

void TJob::KeepRow(Integer y, Integer Left, Integer Right, bool Back) const {
  const TKeptReflection::TArea& lines = Kept->Lines;
  const Integer x0 = std::max(Left, lines.Left), x1 = std::min(Right, lines.Right);
  if (y < lines.Top || y >= lines.Bottom || x1 <= x0) return;
  const size_t at = size_t(y - lines.Top) * size_t(lines.Right - lines.Left) + size_t(x0 - lines.Left);
  const size_t n = size_t(x1 - x0);
  Byte* colours = Kept->Colours.data() + 3 * at;
  Byte* alpha = Kept->Alpha.data() + at;
  TRGB* row = ReflRows[size_t(y)] + x0;
  Byte* rowAlpha = ReflAlphaRows[size_t(y)] + x0;
  if (Back) {
    std::memcpy(row, colours, 3 * n);
    std::memcpy(rowAlpha, alpha, n);
  } else {
    std::memcpy(colours, row, 3 * n);
    std::memcpy(alpha, rowAlpha, n);
  }
}

void TJob::FlattenReflectionRow(Integer y, bool& Opaque) const {
  const Integer row = UnderTop + y;
  const TRGB* under = row >= 0 && row < UnderH ? UnderRows[size_t(row)] : nullptr;
  if (Keeping || Restoring) KeepRow(y, Flatten.Left, Flatten.Right, Restoring);
  const Integer left = Flatten.Left;
  FlattenRowOnto(ReflRows[size_t(y)] + left, ReflAlphaRows[size_t(y)] + left, Flatten.Right - left, under, UnderW,
                 UnderLeft + left, Background);
  // The alpha a flattening leaves does not depend on what lies under it: flattened anew, the
  // reflection keeps its opacity.
  if (Opaque && !Restoring) Opaque = AllOpaque(ReflAlphaRows[size_t(y)], W);
}

template <bool Horizontal, bool Grey, bool HasAlpha>
void TJob::SetRowWeights(TRowWeights& V, const TZVWaveGeometry::TAxis& A) const {
  SetWeights(V, A.F);
  // The flipped picture's rows Y and Y+1 (see Pixel).
  const Integer r0 = Horizontal ? A.I : H - 1 - A.I, r1 = Horizontal ? A.I + 1 : H - 2 - A.I;
  V.R0 = Src[r0];
  V.R1 = Src[r1];
  if constexpr (HasAlpha) {
    V.A0 = SrcAlpha[r0];
    V.A1 = SrcAlpha[r1];
  } else {
    V.A0 = V.A1 = nullptr;
  }
}

template <bool Horizontal, bool Grey, bool HasAlpha>
void TJob::WaveRowPairOf(Integer y, bool& Opaque) const {
  // The samples of a few columns and their mirrors at a time: the geometry shares its costly
  // part between the four mirrored pixels, and each axis of theirs is weighed once.
  constexpr Integer kColumns = 128;
  TZVWaveGeometry::TAxis ua[2 * kColumns], va[2 * kColumns];
  TColumnWeights u[2 * kColumns];
  TRowWeights v[2 * kColumns];
  const Integer y2 = H - 1 - y, half = (W + 1) / 2;
  for (Integer x0 = 0; x0 < half; x0 += kColumns) {
    const Integer n = std::min(kColumns, half - x0);
    Wave->RowPairAxes(y, x0, n, ua, va);
    for (Integer i = 0; i < 2 * n; ++i) {
      // The flipped picture's columns X and X+1 (see Pixel).
      SetWeights(u[i], ua[i].F);
      u[i].C0 = Horizontal ? W - 1 - ua[i].I : ua[i].I;
      u[i].C1 = Horizontal ? W - 2 - ua[i].I : ua[i].I + 1;
    }
    for (Integer i = 0; i < (y2 != y ? 2 * n : n); ++i) SetRowWeights<Horizontal, Grey, HasAlpha>(v[i], va[i]);
    // The middle column of an odd width comes twice, with the same result.
    WaveRun<Horizontal, Grey, HasAlpha>(y, x0, 1, n, u, v);
    WaveRun<Horizontal, Grey, HasAlpha>(y, W - 1 - x0, -1, n, u + n, v);
    if (y2 != y) {
      WaveRun<Horizontal, Grey, HasAlpha>(y2, x0, 1, n, u, v + n);
      WaveRun<Horizontal, Grey, HasAlpha>(y2, W - 1 - x0, -1, n, u + n, v + n);
    }
  }
  FinishReflectionRow(y, Opaque);
  if (y2 != y) FinishReflectionRow(y2, Opaque);
}

TJob::TWaveRowPair TJob::WaveRowPairFor(bool Horizontal, bool Grey, bool HasAlpha) {
  static constexpr TWaveRowPair kAll[8] = {
      &TJob::WaveRowPairOf<false, false, false>, &TJob::WaveRowPairOf<false, false, true>,
      &TJob::WaveRowPairOf<false, true, false>,  &TJob::WaveRowPairOf<false, true, true>,
      &TJob::WaveRowPairOf<true, false, false>,  &TJob::WaveRowPairOf<true, false, true>,
      &TJob::WaveRowPairOf<true, true, false>,   &TJob::WaveRowPairOf<true, true, true>};
  return kAll[(Horizontal ? 4 : 0) + (Grey ? 2 : 0) + (HasAlpha ? 1 : 0)];
}

void TJob::RunBand() {
  struct TDone {
    TJob& Job;
    ~TDone() {
      std::lock_guard<std::mutex> hold(Job.Lock);
      Job.Left.fetch_sub(1);
      Job.Done.notify_all();
    }
  } done{*this};
  ZVClearUpperVectorState();
  // Rows (or the wave's row pairs) taken at a time: enough to keep the taking cheap, few enough
  // that the last ones spread over all the bands.
  auto take = [this](std::atomic<Integer>& Next, Integer Count, Integer Rows, const auto& Row) {
    for (;;) {
      const Integer y0 = Next.fetch_add(Rows);
      if (y0 >= Count) return;
      for (Integer y = y0; y < std::min(y0 + Rows, Count); ++y) {
        if (Cancelled()) return;
        Row(y);
      }
    }
  };
  bool canvasOpaque = true, reflOpaque = true;
  if (Flattening) {
    take(NextFlattenRow, Flatten.Bottom, 8, [&](Integer y) { FlattenReflectionRow(y, reflOpaque); });
  } else {
    if (Canvas) take(NextCanvasRow, CH, 8, [&](Integer y) { CanvasRow(y, canvasOpaque); });
    if (Reflection && !Wave) {
      take(NextReflectionRow, H, 8, [&](Integer y) {
        ReflectionRow(y);
        FinishReflectionRow(y, reflOpaque);
      });
    } else if (Reflection) {
      // The wave's rows in mirrored pairs, y and H-1-y, which share the costly part of their
      // geometry.
      take(NextReflectionRow, (H + 1) / 2, 2, [&](Integer y) { (this->*WaveRowPair)(y, reflOpaque); });
    }
  }
  if (!canvasOpaque) CanvasOpaque = false;
  if (!reflOpaque) ReflectionOpaque = false;
}

class TBand : public TZVExecutor {
 public:
  TBand(bool UseThread, TJob& Job) : TZVExecutor(UseThread), FJob(Job) {}
  void Execute() override { FJob.RunBand(); }

 private:
  TJob& FJob;
};

// Where the source lands on the canvas and the canvas's size, as the processing component's
// canvas resize places it (right and bottom aligned for positions 1 and 2); false when the
// canvas keeps the picture's size.
bool CanvasGeometry(Integer W, Integer H, Integer Position, Integer Gap, Integer& CW, Integer& CH, Integer& DX,
                    Integer& DY) {
  CW = W, CH = H, DX = 0, DY = 0;
  Integer w = W, h = H;
  if (Position == 1 || Position == 3) w = 2 * W + Gap;
  else h = 2 * H + Gap;
  if (w <= 0 || h <= 0 || (w == W && h == H)) return false;
  CW = w, CH = h;
  if (Position <= 2) DX = w - W, DY = h - H;
  return true;
}

// The background the canvas resize fills the added area with: that colour as the container's
// own fill writes it into a pixel.
TRGB CanvasFill(TRadudizView* View) {
  TZVBitmap one(1, 1, zv24RGB);
  one.FillRect(0, 0, 0, 0, double(View->Background()));
  return *static_cast<const TRGB*>(one.constScanLine(0));
}

// An alpha plane for a bitmap being built, left unfilled: the bands write its every byte, so
// filling it first would only keep the calling thread from starting them.
bool AddPlane(TZVBitmap& Built) {
  auto plane = std::make_unique<TZVBitmap>();
  if (!plane->Allocate(Built.Width(), Built.Height(), zv8g) || !PlainMemory(plane.get())) return false;
  Built.ReplaceAlphaChannel(std::move(plane));
  return true;
}

// Hands the built storage to a layer's bitmap; the bitmap keeps its own events and takes the
// source's attributes, as a copy of the source would.
void Install(TZVBitmap& Built, TZVBitmap* Target, TZVBitmap* Source, bool Opaque) {
  const TNotifyEvent onChange = Target->OnChange;
  const TZVProgressEvent onProgress = Target->OnProgress;
  if (TZVBitmap* plane = Built.GetAlphaChannelOrNil()) plane->Full = Opaque;
  Built.MoveDataTo(Target);
  Target->OnChange = onChange;
  Target->OnProgress = onProgress;
  Target->CopyAttributesFrom(Source, true);
  Target->Changed();
}

// A layer's storage taken to be built or flattened in place, out of the view's sight meanwhile (the
// layer is empty as with its storage freed) until Install gives it back; Built keeps no events.
void TakeStorage(TZVBitmap* Layer, TZVBitmap& Built) {
  Layer->MoveDataTo(&Built);
  Built.OnChange = nullptr;
  Built.OnProgress = nullptr;
}

using TArea = TKeptReflection::TArea;

// Where the picture lies under the reflection, in the reflection's pixels: the picture where the
// canvas resize puts it on a canvas of CW x CH (right and bottom aligned for positions 1 and 2),
// the reflection's pixel (0, 0) over the canvas's (Left, Top).
TArea PictureUnder(Integer W, Integer H, Integer Position, Integer CW, Integer CH, Integer Left, Integer Top) {
  const Integer dx = Position <= 2 ? CW - W : 0, dy = Position <= 2 ? CH - H : 0;
  TArea a;
  a.Left = std::max({dx, 0, Left}) - Left;
  a.Right = std::min({dx + W, CW, Left + W}) - Left;
  a.Top = std::max({dy, 0, Top}) - Top;
  a.Bottom = std::min({dy + H, CH, Top + H}) - Top;
  return a.Empty() ? TArea{} : a;
}

// The smallest area that holds both (an empty one holds nothing).
TArea Joined(const TArea& A, const TArea& B) {
  if (A.Empty()) return B;
  if (B.Empty()) return A;
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

bool Inside(const TArea& A, const TArea& Outer) {
  return A.Empty() || (A.Left >= Outer.Left && A.Top >= Outer.Top && A.Right <= Outer.Right && A.Bottom <= Outer.Bottom);
}

// The reflection's lines nearest the picture, Depth of them: its first rows below the picture,
// its last ones above it, its first columns right of it, its last ones left of it.
TArea NearestLines(Integer W, Integer H, Integer Position, Integer Depth) {
  const Integer rows = std::clamp(Depth, 0, H), columns = std::clamp(Depth, 0, W);
  switch (Position) {
    case 1: return {W - columns, 0, W, H};
    case 2: return {0, H - rows, W, H};
    case 3: return {0, 0, columns, H};
    default: return {0, 0, W, rows};
  }
}

// The reflection no longer held: its lines are freed.
void ForgetReflection(TKeptReflection& Kept) {
  Kept.Valid = false;
  Kept.Lines = Kept.Over = TArea{};
  std::vector<Byte>().swap(Kept.Colours);
  std::vector<Byte>().swap(Kept.Alpha);
}

// A reflection as its steps leave it: 24 bits in the picture's size, with an alpha plane, all in
// memory.
bool SourceSized(const TZVBitmap* Refl, Integer W, Integer H) {
  const TZVBitmap* plane = Refl->GetAlphaChannelOrNil();
  return Refl->Width() == W && Refl->Height() == H && Refl->PixelFormat() == zv24RGB && PlainMemory(Refl) && plane &&
         PlainMemory(plane) && plane->PixelFormat() == zv8g && plane->Width() == W && plane->Height() == H;
}

// The reflection layer holds what Kept's settings composed, but for the gap, placed where Kept
// has it: a gap change can flatten it anew from the kept lines.
bool KeptStands(const TKeptReflection& Kept, const TReflectionSettings& S, Integer W, Integer H, TZVLayer* Reflection,
                TZVLayer* Base) {
  TReflectionSettings gapAside = S;
  gapAside.Gap = Kept.Settings.Gap;
  return Kept.Valid && gapAside == Kept.Settings && Kept.Width == W && Kept.Height == H &&
         SourceSized(Reflection->GetBitmap(), W, H) && Reflection->PosX() - Base->PosX() == Kept.UnderLeft && Reflection->PosY() - Base->PosY() == Kept.UnderTop &&
         Kept.Colours.size() == 3 * size_t(Kept.Lines.Right - Kept.Lines.Left) * size_t(Kept.Lines.Bottom - Kept.Lines.Top) &&
         Kept.Alpha.size() * 3 == Kept.Colours.size();
}

}  // namespace

void TKeptReflection::Clear() {
  ForgetReflection(*this);
  FlatCanvas = false;
}

bool ComposeReflectionBands(TRadudizView* View, TRadudizView* Source, const TReflectionSettings& S,
                            Integer ReflectionLayer, TComposeSteps Steps, const std::function<void()>& Waiting,
                            const std::atomic<bool>* Cancel, TKeptReflection* Kept) {
  if (ReflectionLayer != 1 || View->GetLayerCount() <= ReflectionLayer) return false;
  TZVBitmap* src = Source->GetImageBitmap();
  const bool canvas = (Steps & kCanvasSteps) != 0, reflection = (Steps & kReflectionSteps) != 0;
  // Only whole parts: the canvas with its flattening, the reflection with its own.
  if (canvas && (Steps & kCanvasSteps) != kCanvasSteps) return false;
  if (reflection && (Steps & kReflectionSteps) != kReflectionSteps) return false;
  if (Has(Steps, 8) && !canvas) return false;
  if (!src || src->PixelFormat() != zv24RGB || !PlainMemory(src) || src->Width() < 2 || src->Height() < 2)
    return false;
  if (const TZVBitmap* plane = src->GetAlphaChannelOrNil(); plane && (!PlainMemory(plane) || plane->IsEmpty()))
    return false;
  if (S.Position < 1 || S.Position > 4 || S.ColorMode == 2) return false;
  TZVLayer* baseLayer = View->GetLayer(0);
  TZVLayer* reflLayer = View->GetLayer(ReflectionLayer);
  TZVBitmap* base = baseLayer->GetBitmap();
  TZVBitmap* refl = reflLayer->GetBitmap();
  if (!base || !refl || base == refl || !PlainMemory(base) || !PlainMemory(refl)) return false;
  // A reflection flattened onto the canvas as it stands reads the canvas's rows as they are.
  if (!canvas && Has(Steps, 9) && !S.KeepAlpha && (base->PixelFormat() != zv24RGB || base->IsEmpty()))
    return false;

  TJob job;
  job.W = src->Width(), job.H = src->Height();
  // The reflection as it stands flattened (step 9 without the reflection's steps): in the
  // picture's size, as its steps leave it.
  const bool flattenStanding = Has(Steps, 9) && !reflection && !S.KeepAlpha;
  if (flattenStanding && !SourceSized(refl, job.W, job.H)) return false;
  // With the alpha removed, a move of the flattened reflection over the picture (the canvas built
  // anew or the reflection placed anew) flattens it anew where the picture under it changed, from
  // what it held before its flattening. The area beyond the picture lies over the background
  // colour wherever the reflection is.
  const bool moved = Kept && !S.KeepAlpha && !reflection && !Has(Steps, 9) && (canvas || Has(Steps, 3));
  TArea movedOver, redo;
  if (moved) {
    if (!canvas || !Has(Steps, 8) || !KeptStands(*Kept, S, job.W, job.H, reflLayer, baseLayer)) return false;
    Integer cw = 0, ch = 0, dx = 0, dy = 0;
    CanvasGeometry(job.W, job.H, S.Position, S.Gap, cw, ch, dx, dy);
    const TPoint at = ReflectionPlace(job.W, job.H, S.Position, S.Gap);
    const Integer left = Has(Steps, 3) ? at.X - baseLayer->PosX() : Kept->UnderLeft;
    const Integer top = Has(Steps, 3) ? at.Y - baseLayer->PosY() : Kept->UnderTop;
    movedOver = PictureUnder(job.W, job.H, S.Position, cw, ch, left, top);
    redo = Joined(Kept->Over, movedOver);
    if (!Inside(redo, Kept->Lines)) return false;
  }

  job.SrcRows = RowsOf<const TRGB>(src);
  job.Src = job.SrcRows.data();
  if (TZVBitmap* plane = src->GetAlphaChannelOrNil()) {
    job.SrcAlphaRows = RowsOf<const Byte>(plane);
    job.SrcAlpha = job.SrcAlphaRows.data();
  }
  job.Background = ColorToRGBRecord(S.BackgroundColor);
  job.Cancel = Cancel;
  job.Kept = Kept;
  // What is kept follows the layers: until this composition has ended, it holds nothing that a
  // stopped one would leave behind.
  if (Kept && canvas) Kept->FlatCanvas = false;
  if (Kept && (reflection || moved)) Kept->Valid = false;
  if (Kept && flattenStanding) ForgetReflection(*Kept);

  // The layers being recomposed give their storage up first: the old and the new picture are
  // never held at once. Until the new one is in place the view draws them as empty.
  TZVBitmap builtCanvas, builtRefl;
  if (canvas) {
    base->FreeStorage(true);
    const bool resized = CanvasGeometry(job.W, job.H, S.Position, S.Gap, job.CW, job.CH, job.DX, job.DY);
    job.Canvas = true;
    job.CanvasPlane = resized || job.SrcAlpha;
    job.CanvasFlatten = Has(Steps, 8) && !S.KeepAlpha;
    job.Fill = CanvasFill(View);
    job.FlatFill = {FlattenChannel(job.Fill.b, job.Background.b, 0), FlattenChannel(job.Fill.g, job.Background.g, 0),
                    FlattenChannel(job.Fill.r, job.Background.r, 0)};
    if (!builtCanvas.Allocate(job.CW, job.CH, zv24RGB) || !PlainMemory(&builtCanvas)) return false;
    if (job.CanvasPlane && !AddPlane(builtCanvas)) return false;
    job.CanvasRows = RowsOf<TRGB>(&builtCanvas);
    if (job.CanvasPlane) job.CanvasAlphaRows = RowsOf<Byte>(builtCanvas.GetAlphaChannel());
  }
  bool reflOpaque = false;
  if (moved || flattenStanding) {
    // Flattened in place, out of the view's sight meanwhile as a recomposed layer is.
    reflOpaque = refl->GetAlphaChannelOrNil()->Full;
    TakeStorage(refl, builtRefl);
    job.ReflRows = RowsOf<TRGB>(&builtRefl);
    job.ReflAlphaRows = RowsOf<Byte>(builtRefl.GetAlphaChannel());
  }
  if (reflection) {
    // The reflection keeps the picture's size: its storage is written over in place of fresh
    // memory, whose every page the system would clear first. The layer is empty meanwhile, as
    // with its storage freed.
    const bool reuse = SourceSized(refl, job.W, job.H);
    if (reuse) {
      TakeStorage(refl, builtRefl);
    } else {
      refl->FreeStorage(true);
    }
    job.Reflection = true;
    job.Horizontal = S.Position == 1 || S.Position == 3;
    job.Columns = job.Horizontal;
    job.Grey = S.ColorMode == 1;
    const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
    job.WR = gs->GrayWeightR, job.WG = gs->GrayWeightG, job.WB = gs->GrayWeightB;
    if (S.WaveEnabled && S.WaveLength != 0 && S.Amplitude != 0) {
      job.Wave = std::make_unique<TZVWaveGeometry>(job.W, job.H, S.Amplitude, S.WaveLength, S.Phase, false);
      job.WaveRowPair = TJob::WaveRowPairFor(job.Horizontal, job.Grey, job.SrcAlpha != nullptr);
    }
    job.Fade = FadeLineValues(job.Columns ? job.W : job.H, S.StartAlpha, S.EndAlpha, S.Position, S.Share);
    job.ReflectionFlatten = Has(Steps, 9) && !S.KeepAlpha;
    if (!reuse && (!builtRefl.Allocate(job.W, job.H, zv24RGB) || !PlainMemory(&builtRefl) || !AddPlane(builtRefl)))
      return false;
    job.ReflRows = RowsOf<TRGB>(&builtRefl);
    job.ReflAlphaRows = RowsOf<Byte>(builtRefl.GetAlphaChannel());
  }

  const Integer pixels = std::max(job.CW, job.W) * std::max(job.CH, job.H);
  job.Bands = pixels < GetGlobalSettings()->ThreadingMinPixels ? 1 : std::max(GetProcessorCoreCount(), 1);
  const auto runBands = [&job, &Waiting] {
    job.Left = job.Bands;
    TZVThreadPool pool;
    for (Integer i = 0; i < job.Bands; ++i) pool.Add(std::make_unique<TBand>(job.Bands > 1, job));
    if (Waiting) {
      std::unique_lock<std::mutex> hold(job.Lock);
      while (job.Left.load() > 0) {
        hold.unlock();
        Waiting();
        hold.lock();
        job.Done.wait_for(hold, std::chrono::milliseconds(10), [&] { return job.Left.load() == 0; });
      }
    }
    pool.WaitAll();
  };
  if (canvas || reflection) runBands();
  if (job.Cancelled()) return true;

  if (Has(Steps, 3)) PlaceReflectionLayer(View, Source, S.Position, S.Gap, ReflectionLayer);
  const bool flattening = job.ReflectionFlatten || moved || flattenStanding;
  if (flattening) {
    // The reflection is flattened onto the canvas under it (the one just built, or the one that
    // stands), which the first pass had to finish first.
    job.UnderLeft = reflLayer->PosX() - baseLayer->PosX();
    job.UnderTop = reflLayer->PosY() - baseLayer->PosY();
    if (canvas) {
      job.UnderRows.assign(job.CanvasRows.begin(), job.CanvasRows.end());
      job.UnderW = job.CW, job.UnderH = job.CH;
    } else {
      job.UnderRows = RowsOf<const TRGB>(base);
      job.UnderW = base->Width(), job.UnderH = base->Height();
    }
    if (moved) {
      job.Flatten = redo;
      job.Restoring = true;
    } else {
      job.Flatten = {0, 0, job.W, job.H};
      // Kept only over a canvas flattened onto the same colour: beyond the picture the reflection
      // then lies over that colour alone, as it does beyond the canvas.
      const bool flatCanvas = canvas ? job.CanvasFlatten
                                     : Kept && Kept->FlatCanvas && Kept->CanvasColor == S.BackgroundColor;
      if (Kept && reflection && flatCanvas) {
        Kept->Lines = NearestLines(job.W, job.H, S.Position, Kept->Depth);
        const size_t kept = size_t(Kept->Lines.Right - Kept->Lines.Left) * size_t(Kept->Lines.Bottom - Kept->Lines.Top);
        Kept->Colours.resize(3 * kept);
        Kept->Alpha.resize(kept);
        job.Keeping = true;
      }
    }
    job.NextFlattenRow = job.Flatten.Top;
    job.Flattening = true;
    if (!job.Flatten.Empty()) runBands();
    if (job.Cancelled()) return true;
  }
  if (canvas) Install(builtCanvas, base, src, job.CanvasOpaque);
  if (reflection) Install(builtRefl, refl, src, job.ReflectionOpaque);
  if (moved) Install(builtRefl, refl, src, reflOpaque);
  if (flattenStanding) Install(builtRefl, refl, src, job.ReflectionOpaque);
  if (Kept && canvas) {
    Kept->FlatCanvas = job.CanvasFlatten;
    Kept->CanvasColor = S.BackgroundColor;
  }
  if (Kept && reflection && !job.Keeping) ForgetReflection(*Kept);
  if (Kept && (job.Keeping || moved)) {
    Kept->Valid = true;
    Kept->Settings = S;
    Kept->Width = job.W, Kept->Height = job.H;
    Kept->UnderLeft = job.UnderLeft, Kept->UnderTop = job.UnderTop;
    Kept->Over = moved ? movedOver
                       : PictureUnder(job.W, job.H, S.Position, job.UnderW, job.UnderH, job.UnderLeft, job.UnderTop);
  }
  if (Has(Steps, 8) || Has(Steps, 9)) View->SetEnableAlphaChannel(S.KeepAlpha);
  // The layer the step routines leave current, and the notice they give.
  if (reflection || moved || flattenStanding) View->SetCurrentLayer(ReflectionLayer);
  else if (canvas) View->SetCurrentLayer(0);
  View->Update();
  View->ImageChange(zvcsProcessed);
  return true;
}
