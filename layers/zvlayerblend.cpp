// The composition's everyday cases of a layer's rendering: blending at its own size and halving a
// rendering made at twice the size. A repaint of many layers waits on memory more than it
// computes: the rows a few rows ahead are asked for before they are used, runs of clear and
// opaque pixels are passed over or copied whole, and the pixels are the general paths' to the bit.
#include "zvlayerblend.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zvlayerblend {

namespace {

// How many rows ahead the rows of source, alpha and destination are fetched.
constexpr Integer kAhead = 3;

bool InMemory(const TZVBitmap* B) { return B && !B->IsVirtual() && B->Location() != zvFile && !B->IsEmpty(); }

// 0: all N alpha bytes at A are 0; 2: all 255; 1: mixed (N = 16).
int ClassOf16(const Byte* A) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF) return 0;
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xFF)))) == 0xFFFF) return 2;
  return 1;
#else
  bool clear = true, opaque = true;
  for (int i = 0; i < 16; ++i) {
    clear = clear && A[i] == 0;
    opaque = opaque && A[i] == 255;
  }
  return clear ? 0 : opaque ? 2 : 1;
#endif
}

// The blend of one pixel, as the general painter does it: a clear weight leaves the
// destination, a full one copies the source, others move the destination towards the source.
inline void BlendPixel(const Byte* P, Integer G, Byte* D) {
  if (G == 0) return;
  if (G >= 255) {
    D[0] = P[0];
    D[1] = P[1];
    D[2] = P[2];
    return;
  }
  for (int c = 0; c < 3; ++c) D[c] = Byte(D[c] + ((Integer(P[c]) - D[c]) * G >> 8));
}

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

// 16 opaque pixels copied: in three 16-byte moves (the compiler's copy of 48 bytes was a slow
// string instruction).
inline void Copy48(const Byte* P, Byte* D) {
#if defined(__SSE2__)
  for (int k = 0; k < 3; ++k)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 16 * k),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16 * k)));
#else
  std::memcpy(D, P, 48);
#endif
}

#if defined(__SSE2__)
bool AllEqual16(const Byte* A) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(A[0])))) == 0xFFFF;
}

// BlendPixel of 16 pixels with the one weight G (0 < G < 255): each byte D + (P - D) * G >> 8,
// the product's shift floored as the scalar one is.
inline void Blend48(const Byte* P, Integer G, Byte* D) {
  const __m128i zero = _mm_setzero_si128(), g = _mm_set1_epi16(short(G));
  auto half = [&](__m128i Pw, __m128i Dw) {
    const __m128i diff = _mm_sub_epi16(Pw, Dw);
    const __m128i lo = _mm_mullo_epi16(diff, g), hi = _mm_mulhi_epi16(diff, g);
    return _mm_add_epi16(Dw, _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8)));
  };
  for (int k = 0; k < 3; ++k) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16 * k));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + 16 * k));
    const __m128i l = half(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i h = half(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 16 * k), _mm_packus_epi16(l, h));
  }
}
#endif

void BlendRun(const Byte* P, const Byte* A, size_t Count, const std::array<Integer, 256>& Weight, Byte* D) {
  const bool opaqueCopies = Weight[255] >= 255;
  size_t i = 0;
  for (; i + 16 <= Count; i += 16) {
    const int k = ClassOf16(A + i);
    if (k == 0) continue;  // Weight[0] is always 0
    if (k == 2 && opaqueCopies) {
      Copy48(P + i * 3, D + i * 3);
      continue;
    }
#if defined(__SSE2__)
    // 16 pixels of one alpha (a fill of partial opacity): all 48 bytes move by the same weight.
    if (const Integer g = Weight[A[i]]; g > 0 && g < 255 && AllEqual16(A + i)) {
      Blend48(P + i * 3, g, D + i * 3);
      continue;
    }
#endif
    for (size_t j = i; j < i + 16; ++j) BlendPixel(P + j * 3, Weight[A[j]], D + j * 3);
  }
  for (; i < Count; ++i) BlendPixel(P + i * 3, Weight[A[i]], D + i * 3);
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

  std::array<Integer, 256> weight;
  for (Integer v = 0; v < 256; ++v) weight[size_t(v)] = Integer(Trunc(Opacity * std::min(Transparency, v)));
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
    if (d && p && a) BlendRun(p + (xs + Int64(f)) * 3, a + f, span.Last - f, weight, d + (xd + Int64(f)) * 3);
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
