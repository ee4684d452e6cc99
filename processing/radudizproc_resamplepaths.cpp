// Nearest, fast-linear, high-quality area, projection and one-bit resampling paths.
#include "radudizproc_resamplepaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "radudizproc_rows.h"
#include "zvxBitmaps.h"
#include "zvprocbitmaps.h"
#include "zvscopeexit.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace zvresample;

namespace {

using zvprocbitmaps::MakeFormat;
using zvprocbitmaps::Sized;



// Round half to even (the default rounding mode) of a value well inside the 32-bit range.
inline Integer RoundI(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  // std::rint follows the current rounding mode just as the SSE2 conversion does, so both branches
  // agree on ties: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<Integer>(std::rint(v));
#endif
}

// ---- nearest ----

void CopyNearestRow(const Byte* s, Byte* d, const std::vector<Integer>& col, Integer Bytes) {
  // col holds one source column per destination pixel and is not range-checked here, so the caller
  // has to clamp it. Bytes is the bit count divided by 8, which is why one-bit rows arrive as 0.
  const size_t n = col.size();
  switch (Bytes) {
    case 0:  // one bit, most significant first
      for (size_t x = 0; x < n; ++x) SetBitMsbFirst(d, Int64(x), GetBitMsbFirst(s, col[x]));
      break;
    case 1:
      for (size_t x = 0; x < n; ++x) d[x] = s[col[x]];
      break;
    case 3:
      for (size_t x = 0; x < n; ++x) std::memcpy(d + 3 * x, s + 3 * Int64(col[x]), 3);
      break;
    default:
      for (size_t x = 0; x < n; ++x) std::memcpy(d + Int64(Bytes) * Int64(x), s + Int64(Bytes) * col[x], size_t(Bytes));
      break;
  }
}

// ---- fast linear ----

// Per destination column (or row): enlarging interpolates between Lo and Hi = Lo + 1 (the
// last pixel standing in beyond the edge) at Frac; shrinking averages Lo .. Hi, the boxes
// tiling the source without overlap.
struct TLinearMap {
  // Chosen once for the whole map and decides how Lo and Hi are read: as two samples to blend, or
  // as the inclusive ends of a box.
  bool Enlarge;
  std::vector<Integer> Lo, Hi;
  // Weight of Hi when enlarging; stays 0 when shrinking, where it is not read.
  std::vector<double> Frac;
};

// S and D must be positive. Enlarging 4 to 8 gives scale 2, so i = 3 lands at u = 1.5: Lo 1, Hi 2,
// Frac 0.5. At i = 7, u is 3.5 and both Lo and Hi are 3, so the last pixel blends with itself.
// Equal sizes take the shrinking branch with boxes of one pixel.
TLinearMap BuildLinearMap(Integer S, Integer D) {
  TLinearMap m;
  const double scale = double(D) / S;
  m.Enlarge = scale > 1;
  m.Lo.resize(size_t(D));
  m.Hi.resize(size_t(D));
  m.Frac.assign(size_t(D), 0);
  if (m.Enlarge) {
    for (Integer i = 0; i < D; ++i) {
      const double u = i / scale;
      const Integer lo = std::min(Integer(Trunc(u)), S - 1);
      m.Lo[size_t(i)] = lo;
      m.Hi[size_t(i)] = std::min(lo + 1, S - 1);
      m.Frac[size_t(i)] = u - lo;
    }
  } else {
    // First source pixel of box i. Shrinking 10 to 3 gives starts 0, 3 and 7, hence the boxes
    // 0..2, 3..6 and 7..9.
    auto start = [&](Integer i) { return std::min(Integer(Round(i / scale)), S - 1); };
    for (Integer i = 0; i < D; ++i) {
      const Integer lo = start(i);
      m.Lo[size_t(i)] = lo;
      // Each box ends just before the next one starts, and the last runs to the source's end so
      // that no trailing pixel is lost. The max keeps at least one pixel in a box, so the divisor
      // hi - lo + 1 used later cannot be zero.
      m.Hi[size_t(i)] = i == D - 1 ? S - 1 : std::max(lo, start(i + 1) - 1);
    }
  }
  return m;
}

// Resamples columns L to R of one source row. The result is packed from out[0], so out's first
// pixel is destination column L, not column 0.
template <typename T, int C>
void HorizontalLinearRow(const T* s, T* out, const TLinearMap& m, Integer L, Integer R) {
  for (Integer x = L; x <= R; ++x) {
    T* o = out + size_t(x - L) * C;
    const Integer lo = m.Lo[size_t(x)], hi = m.Hi[size_t(x)];
    if (m.Enlarge) {
      const double f = m.Frac[size_t(x)];
      for (int c = 0; c < C; ++c) {
        const double a = s[size_t(lo) * C + c], b = s[size_t(hi) * C + c];
        // No clamp is needed: f lies in [0, 1) whenever a and b differ, so the result stays
        // between two valid samples.
        o[c] = static_cast<T>(RoundI(a + (b - a) * f));
      }
    } else if (hi == lo + 1) {
      // Two pixels, the case of a near-halving: their truncated mean without a division.
      for (int c = 0; c < C; ++c)
        o[c] = static_cast<T>((Int64(s[size_t(lo) * C + c]) + s[size_t(hi) * C + c]) >> 1);
    } else {
      // General box: the sum is 64-bit, and the division truncates, so 10, 11 and 13 give 34 / 3 =
      // 11. The two-pixel shortcut above truncates the same way, and the two have to stay in step.
      for (int c = 0; c < C; ++c) {
        Int64 sum = 0;
        for (Integer k = lo; k <= hi; ++k) sum += s[size_t(k) * C + c];
        o[c] = static_cast<T>(sum / (hi - lo + 1));
      }
    }
  }
}

// Round(a + (b - a) x f) of byte rows, the same double arithmetic two lanes at a time; returns
// how many were done (a multiple of 8).
size_t InterpolateBytes(const Byte* a, const Byte* b, double f, Byte* d, size_t n) {
#if defined(__SSE2__)
  // Unpacking against zero widens unsigned bytes to 16 and then 32 bits without sign extension,
  // the form the conversion to double needs.
  const __m128i zero = _mm_setzero_si128();
  const __m128d vf = _mm_set1_pd(f);
  size_t i = 0;
  // Each pass loads and stores exactly 8 bytes, so stopping at i + 8 <= n keeps it inside the
  // rows; the caller finishes the remainder.
  for (; i + 8 <= n; i += 8) {
    const __m128i wa = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), zero);
    const __m128i wb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)), zero);
    __m128i q[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i ia = h ? _mm_unpackhi_epi16(wa, zero) : _mm_unpacklo_epi16(wa, zero);
      const __m128i ib = h ? _mm_unpackhi_epi16(wb, zero) : _mm_unpacklo_epi16(wb, zero);
      const __m128d a0 = _mm_cvtepi32_pd(ia), a1 = _mm_cvtepi32_pd(_mm_srli_si128(ia, 8));
      const __m128d b0 = _mm_cvtepi32_pd(ib), b1 = _mm_cvtepi32_pd(_mm_srli_si128(ib, 8));
      // cvtpd rounds in the current mode: to nearest, ties to even.
      const __m128i r0 = _mm_cvtpd_epi32(_mm_add_pd(a0, _mm_mul_pd(_mm_sub_pd(b0, a0), vf)));
      const __m128i r1 = _mm_cvtpd_epi32(_mm_add_pd(a1, _mm_mul_pd(_mm_sub_pd(b1, a1), vf)));
      q[h] = _mm_unpacklo_epi64(r0, r1);
    }
    // The packs saturate, but the interpolated values already lie within 0..255, so they only
    // narrow the eight results back to bytes.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), bytes);
  }
  return i;
#else
  // Without SSE2 nothing is done here, and the caller's scalar loop takes the whole row from
  // element 0.
  return 0;
#endif
}

// Two-stage resampler for C interleaved channels of type T. Source rows are first resampled along
// x into a small ring, then ring rows are blended or averaged into each destination row. Rounding
// or truncation happens after each stage, so swapping the stages could change results by a level.
template <typename T, int C>
void FastLinear(TZVBitmap* Source, TZVBitmap* Dest, const TRect* Rect, TProgressReporter* Progress) {
  if (!Sized(Source) || !Sized(Dest)) return;
  const Integer SW = Source->Width(), SH = Source->Height(), DW = Dest->Width(), DH = Dest->Height();
  // With equal sizes the whole picture is assigned, whatever Rect says, and no progress is
  // reported.
  if (double(DW) / SW == 1 && double(DH) / SH == 1) {
    Dest->Assign(Source);
    return;
  }
  Integer L = 0, Tp = 0, R = DW - 1, B = DH - 1;
  // Rect is inclusive on all four sides, and 0, 0, -1, -1 stands for the whole picture. After
  // clamping, an inverted rectangle leaves Dest untouched.
  if (Rect && !(Rect->Left == 0 && Rect->Top == 0 && Rect->Right == -1 && Rect->Bottom == -1)) {
    L = std::clamp(Rect->Left, 0, DW - 1);
    R = std::clamp(Rect->Right, 0, DW - 1);
    Tp = std::clamp(Rect->Top, 0, DH - 1);
    B = std::clamp(Rect->Bottom, 0, DH - 1);
    if (L > R || Tp > B) return;
  }
  // The maps cover the full picture even when Rect is small, so a pixel gets the same value in a
  // partial repaint as in a complete one.
  const TLinearMap cols = BuildLinearMap(SW, DW), rows = BuildLinearMap(SH, DH);
  // Only the source rows that the destination area needs pass the horizontal stage.
  const Integer r0 = rows.Lo[size_t(Tp)];
  // Counted in elements of T, not in pixels or bytes; ring rows hold only columns L to R.
  const size_t width = size_t(R - L + 1) * C;
  // The horizontal stage runs just ahead of the vertical one: a destination row reads source rows
  // Lo .. Hi, both rising with the row, so a ring of the tallest span's rows holds all it reads
  // (a few rows, where a whole-height buffer of a large picture took megabytes for every paint).
  Integer span = 1;
  // Enlarging normally needs 2 rows. Shrinking 10 rows to 3 has boxes of 3, 4 and 3 rows, so the
  // ring gets 4.
  for (Integer y = Tp; y <= B; ++y) span = std::max(span, rows.Hi[size_t(y)] - rows.Lo[size_t(y)] + 1);
  // The ring is kept between calls (layers composed one after another resample the same sizes);
  // every element read is written first. A call made from a progress report gets its own.
  thread_local std::vector<T> kept;
  // Marks kept as in use on this thread. A progress handler that starts another resampling would
  // otherwise overwrite, or by resizing move, the ring the outer call is still reading.
  thread_local bool keptBusy = false;
  std::vector<T> own;
  const bool useKept = !keptBusy;
  std::vector<T>& buffer = useKept ? kept : own;
  const size_t need = width * size_t(span);
  // The buffer only grows here, and old contents may remain in it. That does no harm because the
  // horizontal stage fills a slot before the vertical stage reads it.
  if (buffer.size() < need) buffer.resize(need);
  T* const ring = buffer.data();
  // The flag has to drop on each way out, exceptions included; left raised, later calls on this
  // thread would each allocate their own ring. kept and keptBusy have thread storage, so the
  // lambda needs no capture for them.
  const auto release = ZVOnScopeExit([useKept] {
    if (!useKept) return;
    keptBusy = false;
    // Above 1 MiB the memory is given back. The swap with an empty vector is what frees it, since
    // clear() would keep the capacity.
    if (kept.size() * sizeof(T) > (size_t(1) << 20)) std::vector<T>().swap(kept);  // not kept that large
  });
  if (useKept) keptBusy = true;
  // Source row k lives in slot (k - r0) % span. With span 4 and r0 = 0, row 4 takes over the slot
  // of row 0. No box is taller than span, so the rows Lo to Hi of one destination row never share
  // a slot.
  auto row = [&](Integer k) { return ring + width * size_t((k - r0) % span); };
  // Both stages count toward the total, and the extra 0.5 keeps the figure below 100. For 100
  // source and 50 destination rows the last report is (100 + 49) * 100 / 150.5, truncated to 99.
  const double p = 100.0 / (SH + DH + 0.5);
  const Int64 maxv = sizeof(T) == 1 ? 255 : 65535;
  TRowReader src(Source);
  std::vector<Byte> scratch;
  Integer next = r0;  // the next source row for the horizontal stage
  // Needed only for averaging rows, so it stays empty when enlarging vertically.
  std::vector<Int64> sums(rows.Enlarge ? 0 : width);
  TZVAccessScope ds(Dest, 3);
  for (Integer y = Tp; y <= B; ++y) {
    const Integer lo = rows.Lo[size_t(y)], hi = rows.Hi[size_t(y)];
    // Runs the horizontal stage up to row hi and no further. next never goes back, so each source
    // row is resampled once even when several destination rows share it; running past hi could
    // overwrite a slot this row still needs.
    for (; next <= hi; ++next) {
      const T* s = reinterpret_cast<const T*>(src.Row(next, scratch));
      HorizontalLinearRow<T, C>(s, row(next), cols, L, R);
    }
    // Shifted by L pixels to line up with the ring rows, whose element 0 is column L.
    T* d = reinterpret_cast<T*>(Dest->GetScanline(y)) + size_t(L) * C;
    const T* a = row(lo);
    if (rows.Enlarge) {
      const T* b = row(hi);
      const double f = rows.Frac[size_t(y)];
      size_t i = 0;
      // The vector part returns a multiple of 8 and the scalar loop goes on from there: a width of
      // 30 elements splits into 24 and 6. Sixteen-bit samples go through the scalar loop alone.
      // Both parts must round alike, or a seam would show at the switch.
      if constexpr (sizeof(T) == 1) i = InterpolateBytes(a, b, f, d, width);
      for (; i < width; ++i) {
        const double va = a[i];
        const Int64 v = RoundI(va + (double(b[i]) - va) * f);
        d[i] = static_cast<T>(std::clamp<Int64>(v, 0, maxv));
      }
    } else if (hi == lo + 1) {
      // Two rows: their truncated mean, as below, without the sums and divisions.
      const T* b = row(hi);
      for (size_t i = 0; i < width; ++i) d[i] = static_cast<T>((Int64(a[i]) + b[i]) >> 1);
    } else {
      // Average over n rows of values the horizontal stage has already truncated. sums outlives
      // the row loop, so it has to be cleared for each destination row.
      const Int64 n = hi - lo + 1;
      std::fill(sums.begin(), sums.end(), Int64(0));
      for (Integer k = lo; k <= hi; ++k) {
        const T* s = row(k);
        for (size_t i = 0; i < width; ++i) sums[i] += s[i];
      }
      for (size_t i = 0; i < width; ++i) d[i] = static_cast<T>(std::clamp<Int64>(sums[i] / n, 0, maxv));
    }
    // Both stages' rows done so far, of the whole picture's.
    if (Progress) Progress->Report(Integer(Trunc((next + y) * p)));
  }
}

// ---- high-quality area resampling ----

// One stretch between consecutive boundaries of the source and destination grids.
struct TPiece {
  // Src is the source pixel the stretch lies in, Dst the destination pixel it contributes to.
  Integer Src, Dst;
  double Len;   // width of the stretch
  // From 0 to 1. Value uses it as the interpolation position, so a stretch is sampled at its end
  // rather than at its middle.
  double Frac;  // end position within the source pixel
};

// Walks both grids along one axis in source units and cuts at each boundary. For S = 3 and D = 2,
// r is 1.5 and the pieces (Src, Dst, Len) are (0, 0, 1), (1, 0, 0.5), (1, 1, 0.5) and (2, 1, 1).
// The lengths belonging to one destination pixel add up to r, and the pieces come out ordered by
// Dst.
std::vector<TPiece> BuildPieces(Integer S, Integer D) {
  const double r = double(S) / D;
  std::vector<TPiece> pieces;
  pieces.reserve(size_t(S) + size_t(D));
  double pos = 0, db = r, sb = 1;
  Integer sx = 0, dx = 0;
  while (dx < D) {
    const Integer src = std::min(sx, S - 1);
    // A destination boundary up to 1e-4 past the source boundary counts as the same one, so
    // rounding error does not cut off a sliver. Once the source is used up, what remains is
    // charged to the last pixel.
    if (db <= sb + 1e-4 || sx >= S) {
      pieces.push_back({src, dx, db - pos, std::clamp(db - src, 0.0, 1.0)});
      pos = db;
      // When both boundaries coincide the source advances too; otherwise the next piece would
      // start on a pixel that is already finished.
      if (db >= sb) sb = ++sx + 1;
      // Computed afresh from the index rather than by adding r, so rounding errors do not build up
      // across a wide picture.
      db = r * (++dx + 1);
    } else {
      pieces.push_back({src, dx, sb - pos, 1.0});
      pos = sb;
      sb = ++sx + 1;
    }
  }
  return pieces;
}

// Area resampler for C channels of type T. Run crosses the vertical pieces with the horizontal
// ones, asks Value for the colour of each small rectangle, and gathers colour times area in one
// row of accumulators. LoadRows must have run for the current source row before Value is called,
// because Value reads only the four cached rows.
template <typename T, int C>
class TSmoothResampler {
 public:
  TSmoothResampler(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* Alpha, bool Bicubic, double Max)
      : FSource(Source), FDest(Dest), FBicubic(Bicubic), FMax(Max), FSW(Source->Width()), FSH(Source->Height()) {
    // The alpha plane is taken only when it is 8-bit grey, has the source's size and accompanies
    // 24-bit colour. Anything else is ignored without an error and FAlpha stays null.
    if (Alpha && Alpha->PixelFormat() == zv8g && Alpha->Width() == FSW && Alpha->Height() == FSH && C == 3 &&
        sizeof(T) == 1)
      FAlpha = Alpha;
  }

  void Run(TProgressReporter& Progress) {
    const Integer DW = FDest->Width(), DH = FDest->Height();
    const double rx = double(FSW) / DW, ry = double(FSH) / DH;
    // Each axis is decided on its own, so a picture made wider but lower interpolates along x and
    // averages along y.
    FInterpX = rx < 1;
    FInterpY = ry < 1;
    const std::vector<TPiece> px = BuildPieces(FSW, DW), py = BuildPieces(FSH, DH);
    std::vector<double> acc(size_t(DW) * C, 0.0);
    // A destination pixel covers rx * ry source pixels, and its pieces' areas add up to that, so
    // this factor turns the sum into a weighted mean.
    const double inv = 1 / (rx * ry);
    TRowReader src(FSource);
    std::unique_ptr<TRowReader> alpha;
    if (FAlpha) alpha = std::make_unique<TRowReader>(FAlpha);
    TZVAccessScope ds(FDest, 3);
    for (size_t j = 0; j < py.size(); ++j) {
      const TPiece& yp = py[j];
      LoadRows(src, alpha.get(), yp.Src);
      for (const TPiece& xp : px) {
        double v[C];
        Value(xp.Src, xp.Frac, yp.Frac, v);
        // Len is in source pixels: a piece 0.5 wide and 1 high adds its colour with weight 0.5.
        const double area = xp.Len * yp.Len;
        double* a = acc.data() + size_t(xp.Dst) * C;
        for (int c = 0; c < C; ++c) a[c] += v[c] * area;
      }
      // Pieces sharing a Dst are adjacent, so a destination row is complete at the last of them.
      // Until then the accumulators carry on over further source rows.
      if (j + 1 < py.size() && py[j + 1].Dst == yp.Dst) continue;
      T* d = reinterpret_cast<T*>(FDest->GetScanline(yp.Dst));
      for (size_t i = 0; i < acc.size(); ++i) {
        d[i] = static_cast<T>(std::clamp<Int64>(Round(acc[i] * inv), 0, Int64(FMax)));
        // The accumulators serve the next destination row and must start again from zero.
        acc[i] = 0;
      }
      Progress.Report(Integer(Trunc(double(yp.Dst + 1) / DH * 100)));
    }
  }

 private:
  // Rows sy - 1 .. sy + 2, the edge row standing in beyond the borders.
  void LoadRows(TRowReader& Src, TRowReader* Alpha, Integer sy) {
    // When enlarging, successive pieces often fall in the same source row, and the cached pointers
    // then remain valid.
    if (sy == FLoaded) return;
    FLoaded = sy;
    // Four rows are in use at once, so each slot passes its own scratch buffer; with a shared one,
    // a later row could overwrite an earlier one.
    for (int k = 0; k < 4; ++k) {
      const Integer r = std::clamp(sy - 1 + k, 0, FSH - 1);
      FRows[k] = reinterpret_cast<const T*>(Src.Row(r, FScratch[k]));
      if (Alpha) FAlphaRows[k] = Alpha->Row(r, FAlphaScratch[k]);
    }
  }
  // Clamping x lets the callers ask for x - 1 or x + 2 at the borders and get the edge pixel
  // again. Slot 1 is the current source row, slot 0 the one above it.
  double P(int RowSlot, Integer x, int c) const { return FRows[RowSlot][size_t(std::clamp(x, 0, FSW - 1)) * C + c]; }
  // Scaled to 0..1, or 1 everywhere without an alpha plane.
  double AlphaWeight(int RowSlot, Integer x) const {
    return FAlpha ? FAlphaRows[RowSlot][std::clamp(x, 0, FSW - 1)] / 255.0 : 1.0;
  }
  double Cubic(double a, double b, double c, double d, double t) const {
    return CubicConvolution4(a, b, c, d, FMax, 0, t);
  }
  // Along x at row slot k.
  double AlongX(int k, Integer x, int c, double t) const {
    // Samples x - 1 to x + 2, with t between the middle two. The cubic result is clamped to the
    // sample range but not rounded here, so rounding happens once, after the last pass in Value.
    if (FBicubic) return Cubic(P(k, x - 1, c), P(k, x, c), P(k, x + 1, c), P(k, x + 2, c), t);
    const double a = P(k, x, c);
    return a + (P(k, x + 1, c) - a) * t;
  }

  // Colour of source column x in the loaded row, at offset tx, ty. An axis that shrinks is not
  // interpolated: the plain pixel is used and the area weights do the averaging. Bicubic values
  // are rounded to whole levels before weighting, bilinear ones are not.
  void Value(Integer x, double tx, double ty, double* v) const {
    if (!FInterpX && !FInterpY) {
      for (int c = 0; c < C; ++c) v[c] = P(1, x, c);
    } else if (FInterpX && !FInterpY) {
      for (int c = 0; c < C; ++c) v[c] = FBicubic ? double(Round(AlongX(1, x, c, tx))) : AlongX(1, x, c, tx);
    } else if (!FInterpX) {
      for (int c = 0; c < C; ++c) {
        if (FBicubic) {
          v[c] = double(Round(Cubic(P(0, x, c), P(1, x, c), P(2, x, c), P(3, x, c), ty)));
        } else {
          const double a = P(1, x, c);
          v[c] = a + (P(2, x, c) - a) * ty;
        }
      }
    } else if (FBicubic) {
      // Each of the four rows is resampled along x first, then the four results along y.
      for (int c = 0; c < C; ++c)
        v[c] = double(
            Round(Cubic(AlongX(0, x, c, tx), AlongX(1, x, c, tx), AlongX(2, x, c, tx), AlongX(3, x, c, tx), ty)));
    } else {
      BilinearBoth(x, tx, ty, v);
    }
  }

  // The four pixels around the position; where their alpha differs, the colour of the last
  // one whose alpha exceeds another's stands for all four.
  void BilinearBoth(Integer x, double tx, double ty, double* v) const {
    // Order of the four: upper left, upper right, lower left, lower right. A column x + 1 past the
    // edge is clamped by P and AlphaWeight.
    const int slot[4] = {1, 1, 2, 2};
    const Integer col[4] = {x, x + 1, x, x + 1};
    if (FAlpha) {
      double w[4];
      for (int k = 0; k < 4; ++k) w[k] = AlphaWeight(slot[k], col[k]);
      if (!(w[0] == w[1] && w[1] == w[2] && w[2] == w[3])) {
        // The weights are not all equal, so at least one exceeds another and pick cannot stay -1.
        // With weights 0, 1, 1, 0 both middle pixels qualify and the later one, lower left, wins.
        // Its colour is used unblended, so colours from pixels of lower alpha do not bleed in.
        int pick = -1;
        for (int k = 0; k < 4; ++k)
          for (int o = 0; o < 4; ++o)
            if (o != k && w[k] > w[o]) pick = k;
        for (int c = 0; c < C; ++c) v[c] = P(slot[pick], col[pick], c);
        return;
      }
    }
    for (int c = 0; c < C; ++c) {
      const double top = P(1, x, c) + (P(1, x + 1, c) - P(1, x, c)) * tx;
      const double bottom = P(2, x, c) + (P(2, x + 1, c) - P(2, x, c)) * tx;
      v[c] = top + (bottom - top) * ty;
    }
  }

  // Borrowed from the caller, like FDest and FAlpha; the class frees none of them.
  TZVBitmap* FSource;
  TZVBitmap* FDest;
  TZVBitmap* FAlpha = nullptr;
  bool FBicubic;
  // Largest sample value, 255 or 65535; it bounds both the cubic results and the final store.
  double FMax;
  Integer FSW, FSH;
  bool FInterpX = false, FInterpY = false;
  // Source row now in slot 1. It starts at -1, which no piece refers to, so the first LoadRows
  // call does read.
  Integer FLoaded = -1;
  const T* FRows[4] = {};
  const Byte* FAlphaRows[4] = {};
  std::vector<Byte> FScratch[4], FAlphaScratch[4];
};

template <typename T, int C>
void Smooth(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* Alpha, bool Bicubic, double Max,
            TProgressReporter& Progress) {
  TSmoothResampler<T, C>(Source, Dest, Alpha, Bicubic, Max).Run(Progress);
}

// Weight of a sample at distance d. At the midpoint the distances 1.5, 0.5, 0.5 and 1.5 give
// -0.125, 0.625, 0.625 and -0.125, which add up to 1. There is no zero branch beyond distance 2,
// so callers must stay within it.
double CubicWeight(double d) {
  const double a = std::fabs(d);
  if (a <= 1) return a * a * a - 2 * a * a + 1;
  return -a * a * a + 5 * a * a - 8 * a + 4;
}

// ---- one bit ----

// Grey levels 0 / 255 of a one-bit row.
void ExpandBits(const Byte* s, Integer Width, Byte* Out) {
  for (Integer x = 0; x < Width; ++x) Out[x] = GetBitMsbFirst(s, x) ? 255 : 0;
}

// Grey goes into all three bytes of a pixel, so the channel order does not matter.
void WriteGreyRow(Byte* d, const Byte* Grey, Integer Width) {
  for (Integer x = 0; x < Width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = Grey[x];
}

// Projection of a source read through Hit(row, column) into one-bit Dest.
template <typename HitTest>
void Project(TZVBitmap* Source, TZVBitmap* Dest, bool KeepWhite, TProgressReporter* Progress, HitTest&& Hit) {
  const Integer SW = Source->Width(), SH = Source->Height(), DW = Dest->Width(), DH = Dest->Height();
  // Dest keeps its size and only changes format. If it is empty afterwards there is nothing to
  // write into.
  if (Dest->PixelFormat() != zv1g) Dest->Allocate(DW, DH, zv1g);
  if (Dest->IsEmpty()) return;
  std::vector<Integer> col(static_cast<size_t>(DW)), row(static_cast<size_t>(DH));
  // The product is formed in 64 bits because x * SW can exceed 32 bits on large pictures. For SW =
  // 10 and DW = 4 the positions are 0, 2, 5 and 7.
  for (Integer x = 0; x < DW; ++x) col[size_t(x)] = Integer(Int64(x) * SW / DW);
  for (Integer y = 0; y < DH; ++y) row[size_t(y)] = Integer(Int64(y) * SH / DH);
  std::vector<Byte> out(size_t(ZVRowLength64(DW, 1, 8)));
  std::vector<bool> hit(static_cast<size_t>(DW));
  TRowReader src(Source);
  std::vector<Byte> scratch;
  TZVAccessScope ds(Dest, 3);
  for (Integer y = 0; y < DH; ++y) {
    std::fill(hit.begin(), hit.end(), false);
    // The box runs from the previous pixel's position to this one's, both included, so
    // neighbouring boxes share an edge. With the positions 0, 2, 5, 7, column 2 of the result
    // looks at source columns 2 to 5.
    const Integer rlo = row[size_t(y == 0 ? 0 : y - 1)], rhi = row[size_t(y)];
    for (Integer r = rlo; r <= rhi; ++r) {
      const Byte* s = src.Row(r, scratch);
      for (Integer x = 0; x < DW; ++x) {
        // A hit from an earlier row of the box settles the pixel, so it is not searched again.
        if (hit[size_t(x)]) continue;
        for (Integer c = col[size_t(x == 0 ? 0 : x - 1)]; c <= col[size_t(x)]; ++c)
          if (Hit(s, c)) {
            hit[size_t(x)] = true;
            break;
          }
      }
    }
    std::fill(out.begin(), out.end(), Byte(0));
    // A hit sets the bit when white is kept and clears it when black is kept; without a hit the
    // pixel takes the opposite colour. Bits past DW stay 0 from the fill.
    for (Integer x = 0; x < DW; ++x) SetBitMsbFirst(out.data(), x, KeepWhite == hit[size_t(x)]);
    std::memcpy(Dest->GetScanline(y), out.data(), out.size());
    if (Progress) Progress->Report(Integer(Trunc(y * 100 / (DH + 0.5))));
  }
}

}  // namespace

void StretchNearest(TZVBitmap* Source, TZVBitmap* Dest, TObject* Sender, const TZVProgressEvent& OnProgress) {
  // Missing or empty bitmaps end the call quietly, while unequal formats raise an exception,
  // because the row copy moves raw pixel bytes without converting them.
  if (!Source || !Dest || Dest->Width() <= 0 || Dest->Height() <= 0 || !Sized(Source)) return;
  if (Source->PixelFormat() != Dest->PixelFormat())
    throw EZVException("Nearest stretching needs equal pixel formats, not " + std::to_string(Source->PixelFormat()) +
                       " and " + std::to_string(Dest->PixelFormat()));
  const Integer SW = Source->Width(), SH = Source->Height(), DW = Dest->Width(), DH = Dest->Height();
  const double rx = double(SW) / DW, ry = double(SH) / DH;
  std::vector<Integer> col(static_cast<size_t>(DW));
  // With SW = 4 and DW = 10, x = 7 maps to 2.8 and so to column 2. The min catches a product that
  // rounds up to SW.
  for (Integer x = 0; x < DW; ++x) col[size_t(x)] = std::min(SW - 1, Integer(Trunc(x * rx)));
  const Integer bytes = Source->BitCount() / 8;
  TProgressReporter progress{OnProgress, Sender};
  {
    TRowReader src(Source);
    TZVAccessScope ds(Dest, 3);
    std::vector<Byte> scratch;
    for (Integer y = 0; y < DH; ++y) {
      const Byte* s = src.Row(std::min(SH - 1, Integer(Trunc(y * ry))), scratch);
      CopyNearestRow(s, static_cast<Byte*>(Dest->GetScanline(y)), col, bytes);
      progress.Report(Integer(Trunc(y * 100 / (DH + 0.5))));
    }
  }
  // Pixels of a palette picture are only indices, so Dest needs the same palette for the copied
  // bytes to mean the same colours.
  if (Source->PixelFormat() == zv8p) {
    Source->CopyPaletteTo(Dest);
    Dest->SyncPaletteToTBitmap();
  }
}

void ResampleFastLinearRGB24(TZVBitmap* Source, TZVBitmap* Dest, TObject* Sender, const TRect* Rect,
                             const TZVProgressEvent& OnProgress) {
  // A wrong format or an empty bitmap leaves Dest unchanged without an error, so callers have to
  // prepare the format first.
  if (!Sized(Source) || Source->PixelFormat() != zv24RGB || !Sized(Dest) || Dest->PixelFormat() != zv24RGB) return;
  TProgressReporter progress{OnProgress, Sender};
  FastLinear<Byte, 3>(Source, Dest, Rect, &progress);
}

void ResampleFastLinearGray8(TZVBitmap* Source, TZVBitmap* Dest, const TRect* Rect) {
  if (!Sized(Source) || Source->PixelFormat() != zv8g || !Sized(Dest) || Dest->PixelFormat() != zv8g) return;
  FastLinear<Byte, 1>(Source, Dest, Rect, nullptr);
}

void ResampleFastLinearGray16(TZVBitmap* Source, TZVBitmap* Dest) {
  if (!Sized(Source) || Source->PixelFormat() != zv16g || !Sized(Dest) || Dest->PixelFormat() != zv16g) return;
  FastLinear<Word, 1>(Source, Dest, nullptr, nullptr);
}

void ResampleSmooth8(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TObject* Sender,
                     const TZVProgressEvent& OnProgress, bool Bicubic) {
  if (!Sized(Source) || !Sized(Dest) || Source->PixelFormat() != Dest->PixelFormat()) return;
  TProgressReporter progress{OnProgress, Sender};
  // Only the 24-bit path gets the alpha plane. Other formats, even if equal, fall through and Dest
  // is not written.
  if (Source->PixelFormat() == zv24RGB) Smooth<Byte, 3>(Source, Dest, SourceAlpha, Bicubic, 255, progress);
  else if (Source->PixelFormat() == zv8g) Smooth<Byte, 1>(Source, Dest, nullptr, Bicubic, 255, progress);
}

void ResampleSmooth16(TZVBitmap* Source, TZVBitmap* Dest, bool Bicubic, TObject* Sender,
                      const TZVProgressEvent& OnProgress) {
  if (!Sized(Source) || !Sized(Dest) || Source->PixelFormat() != Dest->PixelFormat()) return;
  TProgressReporter progress{OnProgress, Sender};
  // Sixteen-bit samples use the same resampler with 65535 as the upper bound and no alpha
  // steering.
  if (Source->PixelFormat() == zvRGB48) Smooth<Word, 3>(Source, Dest, nullptr, Bicubic, 65535, progress);
  else if (Source->PixelFormat() == zv16g) Smooth<Word, 1>(Source, Dest, nullptr, Bicubic, 65535, progress);
}

// Max comes before Min in the parameter list, and Min must not exceed Max. The negative outer
// weights can overshoot: 0, 255, 255, 0 at T = 0.5 gives 318.75, which is clamped to 255.
double CubicConvolution4(double Pm1, double P0, double P1, double P2, double Max, double Min, double T) {
  const double v = Pm1 * CubicWeight(T + 1) + P0 * CubicWeight(T) + P1 * CubicWeight(T - 1) + P2 * CubicWeight(T - 2);
  return std::clamp(v, Min, Max);
}

void ProjectRGB24To1Bit(TZVBitmap* Source, TZVBitmap* Dest, bool KeepWhite, TObject* Sender,
                        const TZVProgressEvent& OnProgress) {
  if (!Sized(Source) || !Sized(Dest) || Source->PixelFormat() != zv24RGB) return;
  TProgressReporter progress{OnProgress, Sender};
  // Both comparisons are strict and need all three channels, so a pixel with a channel at exactly
  // 128 counts neither as white nor as black.
  if (KeepWhite)
    Project(Source, Dest, true, &progress, [](const Byte* s, Integer c) {
      const Byte* p = s + 3 * Int64(c);
      return p[0] > 128 && p[1] > 128 && p[2] > 128;
    });
  else
    Project(Source, Dest, false, &progress, [](const Byte* s, Integer c) {
      const Byte* p = s + 3 * Int64(c);
      return p[0] < 128 && p[1] < 128 && p[2] < 128;
    });
}

void Project1BitTo1Bit(TZVBitmap* Source, TZVBitmap* Dest, bool KeepWhite) {
  if (!Sized(Source) || !Sized(Dest) || Source->PixelFormat() != zv1g) return;
  // The hit test looks for the bit value to be kept: set bits for white, clear bits for black.
  Project(Source, Dest, KeepWhite, nullptr,
          [KeepWhite](const Byte* s, Integer c) { return GetBitMsbFirst(s, c) == KeepWhite; });
}

void Resample1BitFast(TZVBitmap* Source, TZVBitmap* Dest) {
  if (!Sized(Source) || !Sized(Dest) || Source->PixelFormat() != zv1g) return;
  const Integer SW = Source->Width(), SH = Source->Height(), DW = Dest->Width(), DH = Dest->Height();
  const double xs = double(DW) / SW, ys = double(DH) / SH;
  // Equal sizes return before the conversion to 24 bits; Dest is simply assigned from Source.
  if (xs == 1 && ys == 1) {
    Dest->Assign(Source);
    return;
  }
  MakeFormat(Dest, zv24RGB);
  if (Dest->IsEmpty()) return;
  // Only when both sides shrink is the box share used; if just one does, the linear path handles
  // both axes. The call names the whole source, with Bottom before Right.
  if (xs < 1 && ys < 1) {
    Shrink1BitToRGB24(Source, 0, 0, Dest, SH - 1, SW - 1);
    return;
  }
  // 17-bit fixed-point positions.
  auto fixed = [](Integer i, double scale, Integer n, Integer& lo, Integer& hi, Integer& f) {
    const double u = i / scale;
    lo = std::min(Integer(Trunc(u)), n - 1);
    hi = std::min(lo + 1, n - 1);
    // The fraction is scaled by 131072, that is 2 to the 17th: u = 0.5 gives 65536. It stays below
    // 131072, so its product with a difference of at most 255 fits in 32 bits.
    f = Integer(Trunc((u - Trunc(u)) * 131072));
  };
  std::vector<Integer> x0(static_cast<size_t>(DW)), x1(static_cast<size_t>(DW)), fx(static_cast<size_t>(DW));
  for (Integer x = 0; x < DW; ++x) fixed(x, xs, SW, x0[size_t(x)], x1[size_t(x)], fx[size_t(x)]);
  // Holds the entire horizontal result, DW bytes for each source row, so the vertical pass can
  // pick any two rows.
  std::vector<Byte> inter(size_t(DW) * size_t(SH)), bits(static_cast<size_t>(SW));
  {
    TRowReader src(Source);
    std::vector<Byte> scratch;
    for (Integer r = 0; r < SH; ++r) {
      ExpandBits(src.Row(r, scratch), SW, bits.data());
      Byte* o = inter.data() + size_t(r) * size_t(DW);
      for (size_t x = 0; x < size_t(DW); ++x) {
        const Integer a = bits[size_t(x0[x])], b = bits[size_t(x1[x])];
        // The right shift rounds toward the lower value: halfway between 255 and 0 the offset is
        // -128 and the result 127, the same as halfway up from 0.
        o[x] = static_cast<Byte>(a + (((b - a) * fx[x]) >> 17));
      }
    }
  }
  std::vector<Byte> grey(static_cast<size_t>(DW));
  TZVAccessScope ds(Dest, 2);
  for (Integer y = 0; y < DH; ++y) {
    Integer r0, r1, f;
    fixed(y, ys, SH, r0, r1, f);
    const Byte* a = inter.data() + size_t(r0) * size_t(DW);
    const Byte* b = inter.data() + size_t(r1) * size_t(DW);
    for (size_t x = 0; x < size_t(DW); ++x) grey[x] = static_cast<Byte>(a[x] + (((b[x] - a[x]) * f) >> 17));
    WriteGreyRow(static_cast<Byte*>(Dest->GetScanline(y)), grey.data(), DW);
  }
}

// The rectangle is inclusive and scaled to all of Dest. Note the parameter order, with Bottom
// before Right after Dest.
void Shrink1BitToRGB24(TZVBitmap* Source, Integer Left, Integer Top, TZVBitmap* Dest, Integer Bottom, Integer Right) {
  if (!Sized(Source) || !Sized(Dest) || Source->PixelFormat() != zv1g || Dest->PixelFormat() != zv24RGB) return;
  const Integer SW = Source->Width(), SH = Source->Height(), DW = Dest->Width(), DH = Dest->Height();
  const Integer w = Right - Left + 1, h = Bottom - Top + 1;
  if (w <= 0 || h <= 0) return;
  const double xr = double(w) / DW, yr = double(h) / DH;
  std::vector<Integer> clo(static_cast<size_t>(DW)), chi(static_cast<size_t>(DW));
  for (Integer x = 0; x < DW; ++x) {
    // The box is centred on x * xr and reaches half a step to each side, both ends included. With
    // w = 8, DW = 2 and Left = 0, column 1 covers source columns 2 to 6. Clamping keeps the
    // indices within the source row.
    clo[size_t(x)] = std::clamp(Integer(Left + Trunc(x * xr - xr / 2)), 0, SW - 1);
    chi[size_t(x)] = std::clamp(Integer(Left + Trunc(xr / 2 + x * xr)), 0, SW - 1);
  }
  // One entry more than there are columns: after the running sums, count[c] is the number of set
  // bits in columns before c, and count[0] stays 0.
  std::vector<Integer> count(size_t(SW) + 1);
  std::vector<Byte> bits(static_cast<size_t>(SW)), grey(static_cast<size_t>(DW));
  TRowReader src(Source);
  std::vector<Byte> scratch;
  TZVAccessScope ds(Dest, 2);
  for (Integer y = 0; y < DH; ++y) {
    // The rows of the box count from the rectangle's top, as its columns count from its left.
    const Integer rlo = std::clamp(Integer(Top + Trunc(y * yr - yr / 2)), 0, SH - 1);
    const Integer rhi = std::clamp(Integer(Top + Trunc(Trunc(yr) / 2.0 + y * yr)), 0, SH - 1);
    // Set bits per column over the box rows, then running sums across the columns.
    std::fill(count.begin(), count.end(), 0);
    // Column counts are gathered once per destination row, so boxes that overlap horizontally need
    // not read their bits again.
    for (Integer r = rlo; r <= rhi; ++r) {
      ExpandBits(src.Row(r, scratch), SW, bits.data());
      for (Integer c = 0; c < SW; ++c) count[size_t(c) + 1] += bits[size_t(c)] != 0;
    }
    for (Integer c = 0; c < SW; ++c) count[size_t(c) + 1] += count[size_t(c)];
    for (Integer x = 0; x < DW; ++x) {
      const Int64 boxBits = Int64(rhi - rlo + 1) * (chi[size_t(x)] - clo[size_t(x)] + 1);
      // An inclusive range is the difference of two running sums, whatever the box's width. The
      // box count above uses the clamped limits, so set cannot exceed it and the grey level cannot
      // pass 255: 3 set bits of 9 give 85.
      const Int64 set = count[size_t(chi[size_t(x)]) + 1] - count[size_t(clo[size_t(x)])];
      grey[size_t(x)] = boxBits > 0 ? static_cast<Byte>(255 * set / boxBits) : 0;
    }
    WriteGreyRow(static_cast<Byte*>(Dest->GetScanline(y)), grey.data(), DW);
  }
}
