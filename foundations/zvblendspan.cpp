#include "zvblendspan.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "SysUtils.h"

namespace {

// 0: all 16 alpha bytes at A are 0; 2: all 255; 1: mixed.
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

// 16 opaque pixels copied in three 16-byte moves (the compiler's copy of 48 bytes was a slow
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

}  // namespace

std::array<Integer, 256> ZVBlendWeights(Integer Transparency, double Opacity) {
  std::array<Integer, 256> w;
  for (Integer v = 0; v < 256; ++v) w[size_t(v)] = Integer(Trunc(Opacity * std::min(Transparency, v)));
  return w;
}

void ZVBlendSpan24(const Byte* P, const Byte* A, size_t Count, const std::array<Integer, 256>& Weight, Byte* D) {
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
