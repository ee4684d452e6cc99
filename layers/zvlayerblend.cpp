// The composition's everyday cases of a layer's rendering: blending at its own size and halving a
// rendering made at twice the size. A repaint of many layers waits on memory more than it
// computes: the rows a few rows ahead are asked for before they are used, runs of clear and
// opaque pixels are passed over or copied whole, and the pixels are the general paths' to the bit.
#include "zvlayerblend.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zvblendspan.h"

namespace zvlayerblend {

namespace {

// How many rows ahead the rows of source, alpha and destination are fetched.
constexpr Integer kAhead = 3;

bool InMemory(const TZVBitmap* B) { return B && !B->IsVirtual() && B->Location() != zvFile && !B->IsEmpty(); }

// The pixels from First to one before Last; empty when they are equal.
struct TSpan {
  size_t First = 0, Last = 0;
};

bool AllClear16(const Byte* A) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
#else
  for (int i = 0; i < 16; ++i)
    if (A[i] != 0) return false;
  return true;
#endif
}

// The span from the first to the last non-zero alpha byte of N.
TSpan NonZeroSpan(const Byte* A, size_t N) {
  size_t i = 0;
  while (i + 16 <= N && AllClear16(A + i)) i += 16;
  while (i < N && A[i] == 0) ++i;
  if (i == N) return TSpan{};
  size_t j = N;
  while (j >= i + 16 && AllClear16(A + j - 16)) j -= 16;
  while (j > i && A[j - 1] == 0) --j;
  return TSpan{i, j};
}

}  // namespace

bool BlendAtOwnSize(TZVBitmap* Source, TZVBitmap* Dest, Integer DestX, Integer DestY, Integer DestW, Integer DestH,
                    Integer SrcX, Integer SrcY, Integer SrcW, Integer SrcH, bool EnableAlpha, Integer Transparency,
                    double Opacity, TZVBlendOperation Operation) {
  if (!InMemory(Source) || !InMemory(Dest) || DestW <= 0 || DestH <= 0 || DestW != SrcW || DestH != SrcH) return false;
  if (Source->GetPixelFormat() != zv24RGB || Dest->GetPixelFormat() != zv24RGB) return false;
  if (!(Opacity >= 0 && Opacity <= 1)) return false;
  if (Operation != zvboNormal || Source->AnyChannelOffset || Source->Contrast != 0 ||
      Source->DisplayRangeMin != Source->DisplayRangeMax)
    return false;
  TZVBitmap* plane = Source->GetAlphaChannelOrNil();
  if (!EnableAlpha || !plane || plane->Full || !InMemory(plane) || plane->GetPixelFormat() != zv8g) return false;
  const Int64 W = Dest->GetWidth(), H = Dest->GetHeight(), SW = Source->GetWidth(), SH = Source->GetHeight();
  if (plane->GetWidth() != SW || plane->GetHeight() != SH) return false;
  // Dest's edges cut the rectangle at its own size: the source moves by what is cut.
  Int64 xd = DestX, yd = DestY, w = DestW, h = DestH, xs = SrcX, ys = SrcY;
  if (xd > W - 1 || yd > H - 1) return false;
  if (xd < 0) xs -= xd, w += xd, xd = 0;
  if (yd < 0) ys -= yd, h += yd, yd = 0;
  w = std::min(w, W - xd);
  h = std::min(h, H - yd);
  if (w <= 0 || h <= 0 || xs < 0 || ys < 0 || xs + w > SW || ys + h > SH) return false;

  const std::array<Integer, 256> weight = ZVBlendWeights(Transparency, Opacity);
  TZVAccessScope readSource(Source, 1), readAlpha(plane, 1), writeDest(Dest, 3);
  const size_t count = size_t(w);
  auto alphaRow = [&](Int64 R) { return static_cast<const Byte*>(plane->GetScanline(Integer(ys + R))) + xs; };
  // Only the pixels between a row's first and last visible one are read and written: drawn
  // layers leave most of their rows clear. The alpha rows are fetched furthest ahead, as their
  // spans decide which colours and destination pixels are fetched next.
  std::array<TSpan, kAhead + 1> spans{};
  auto prepare = [&](Int64 R) {
    TSpan& span = spans[size_t(R % (kAhead + 1))];
    const Byte* a = alphaRow(R);
    span = a ? NonZeroSpan(a, count) : TSpan{};
    if (span.Last == span.First) return;
    const size_t n = span.Last - span.First;
    FetchAhead(static_cast<const Byte*>(Dest->GetScanline(Integer(yd + R))) + (xd + Int64(span.First)) * 3, n * 3);
    FetchAhead(static_cast<const Byte*>(Source->GetScanline(Integer(ys + R))) + (xs + Int64(span.First)) * 3, n * 3);
  };
  for (Int64 r = 0; r < std::min<Int64>(h, kAhead); ++r) prepare(r);
  for (Int64 r = kAhead; r < std::min<Int64>(h, 2 * kAhead); ++r) FetchAhead(alphaRow(r), count);
  for (Int64 r = 0; r < h; ++r) {
    if (r + 2 * kAhead < h) FetchAhead(alphaRow(r + 2 * kAhead), count);
    if (r + kAhead < h) prepare(r + kAhead);
    const TSpan span = spans[size_t(r % (kAhead + 1))];
    if (span.Last == span.First) continue;
    auto* d = static_cast<Byte*>(Dest->GetScanline(Integer(yd + r)));
    const auto* p = static_cast<const Byte*>(Source->GetScanline(Integer(ys + r)));
    const Byte* a = alphaRow(r);
    const size_t f = span.First;
    if (d && p && a) ZVBlendSpan24(p + (xs + Int64(f)) * 3, a + f, span.Last - f, weight, d + (xd + Int64(f)) * 3);
  }
  Dest->Changed();
  return true;
}

namespace {

#if defined(__SSE2__)
// The truncated mean of each pair of bytes: (a + b) / 2 = (a AND b) + (a XOR b) / 2, exactly.
inline __m128i MeanBytes(__m128i A, __m128i B) {
  return _mm_add_epi8(_mm_and_si128(A, B), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(A, B), 1), _mm_set1_epi8(0x7F)));
}
#endif

// One output row of C-byte pixels from two source rows: the truncated mean of each pixel pair
// in both rows, then of the two.
template <int C>
void HalveRow(const Byte* S0, const Byte* S1, Integer Width, Byte* Out) {
  Integer x = 0;
#if defined(__SSE2__)
  if constexpr (C == 3) {
    // Three output pixels from the 18 bytes of three pairs; 16-byte loads at 6x and 6x + 3 stay
    // inside the row while a fourth pair follows.
    const __m128i first = _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i second = _mm_slli_si128(first, 3), third = _mm_slli_si128(first, 6);
    for (; x + 4 <= Width; x += 3) {
      const Byte* a = S0 + size_t(x) * 6;
      const Byte* b = S1 + size_t(x) * 6;
      auto load = [](const Byte* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
      const __m128i v = MeanBytes(MeanBytes(load(a), load(a + 3)), MeanBytes(load(b), load(b + 3)));
      const __m128i r = _mm_or_si128(_mm_and_si128(v, first), _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 3), second),
                                                                           _mm_and_si128(_mm_srli_si128(v, 6), third)));
      Byte* o = Out + size_t(x) * 3;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), r);
      o[8] = Byte(_mm_extract_epi16(r, 4));
    }
  } else if constexpr (C == 4) {
    // Four output pixels from two 16-byte loads: the even and the odd pixels gathered, then met.
    auto load = [](const Byte* P) { return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P))); };
    auto pairs = [&](const Byte* P) {
      const __m128 lo = load(P), hi = load(P + 16);
      const __m128i even = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
      const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
      return MeanBytes(even, odd);
    };
    for (; x + 4 <= Width; x += 4) {
      const size_t o = size_t(x) * 8;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + size_t(x) * 4), MeanBytes(pairs(S0 + o), pairs(S1 + o)));
    }
  } else if constexpr (C == 1) {
    const __m128i even = _mm_set1_epi16(0x00FF);
    for (; x + 8 <= Width; x += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S0 + size_t(x) * 2));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S1 + size_t(x) * 2));
      const __m128i v = MeanBytes(MeanBytes(a, _mm_srli_si128(a, 1)), MeanBytes(b, _mm_srli_si128(b, 1)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + x), _mm_packus_epi16(_mm_and_si128(v, even), even));
    }
  }
#endif
  for (; x < Width; ++x) {
    const Byte* a = S0 + size_t(x) * 2 * C;
    const Byte* b = S1 + size_t(x) * 2 * C;
    for (int c = 0; c < C; ++c) {
      const unsigned top = (unsigned(a[c]) + a[C + c]) >> 1, bottom = (unsigned(b[c]) + b[C + c]) >> 1;
      Out[size_t(x) * C + c] = Byte((top + bottom) >> 1);
    }
  }
}

template <int C>
void HalvePlane(TZVBitmap* Source, TZVBitmap* Out, Integer Width, Integer Height) {
  TZVAccessScope read(Source, 1), write(Out, 3);
  for (Integer y = 0; y < Height; ++y) {
    if (y + kAhead < Height) {
      FetchAhead(Source->GetScanline(2 * (y + kAhead)), size_t(Width) * 2 * C);
      FetchAhead(Source->GetScanline(2 * (y + kAhead) + 1), size_t(Width) * 2 * C);
      FetchAhead(Out->GetScanline(y + kAhead), size_t(Width) * C);
    }
    const auto* s0 = static_cast<const Byte*>(Source->GetScanline(2 * y));
    const auto* s1 = static_cast<const Byte*>(Source->GetScanline(2 * y + 1));
    auto* o = static_cast<Byte*>(Out->GetScanline(y));
    if (s0 && s1 && o) HalveRow<C>(s0, s1, Width, o);
  }
}

}  // namespace

void HalveRow32(const Byte* S0, const Byte* S1, Integer Width, Byte* Out) { HalveRow<4>(S0, S1, Width, Out); }

bool HalveForDrawing(TZVBitmap* Source, TZVBitmap& Out, Integer Width, Integer Height, bool EnableAlpha) {
  if (!InMemory(Source) || Source->GetPixelFormat() != zv24RGB || Width <= 0 || Height <= 0) return false;
  if (Source->GetWidth() != 2 * Int64(Width) || Source->GetHeight() != 2 * Int64(Height)) return false;
  TZVBitmap* plane = EnableAlpha ? Source->GetAlphaChannelOrNil() : nullptr;
  if (plane && (!InMemory(plane) || plane->GetPixelFormat() != zv8g)) return false;
  Out.FileStorageThreshold = Source->FileStorageThreshold;
  if (!Out.Allocate(Width, Height, zv24RGB) || !InMemory(&Out)) return false;
  HalvePlane<3>(Source, &Out, Width, Height);
  if (plane) {
    TZVBitmap* outPlane = Out.GetAlphaChannel();
    HalvePlane<1>(plane, outPlane, Width, Height);
    outPlane->Full = plane->Full;
  }
  Out.DisplayRangeMin = Source->DisplayRangeMin;
  Out.DisplayRangeMax = Source->DisplayRangeMax;
  std::copy(std::begin(Source->ChannelOffset), std::end(Source->ChannelOffset), Out.ChannelOffset);
  Out.AnyChannelOffset = Source->AnyChannelOffset;
  Out.Contrast = Source->Contrast;
  return true;
}

}  // namespace zvlayerblend
