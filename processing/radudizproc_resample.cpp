// The resampling engine: kernels, contributor lists, the banded two-pass kernel resample and
// the dispatcher.
#include "radudizproc_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>
#include "radudizproc_resamplepaths.h"
#include "radudizproc_rows.h"
#include "zvsettings.h"
#include "zvworkbmp.h"
#include "zvxBitmaps.h"
#include "zvprocbitmaps.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace zvresample;

// ---- kernels ----

double SincValue(double x) {
  // sin(px) / px is 0 / 0 at the centre, which would put a NaN into the weights; 1 is the limit
  // there.
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double TriangleKernel(double x) {
  const double a = std::fabs(x);
  return a < 1 ? 1 - a : 0;
}

// A cubic with zero slope at distance 0 and at distance 1: it passes through 1, 0.5 at distance
// 0.5, and 0, so the blend between two pixels is S-shaped rather than straight.
double HermiteKernel(double x) {
  const double a = std::fabs(x);
  return a < 1 ? 2 * a * a * a - 3 * a * a + 1 : 0;
}

// Two parabola pieces that meet at distance 0.5, where both give 0.5, and reach 0 at 1.5, the
// support listed in kKernels.
double BellKernel(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - x * x;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0;
}

// The pieces meet at distance 1, where both give 1/6. The centre is only 2/3, so even a pixel that
// lands exactly on a source pixel mixes in its neighbours (1/6 + 2/3 + 1/6) and the result is
// softened.
double BSplineKernel(double x) {
  const double a = std::fabs(x);
  if (a < 1) return a * a * a / 2 - x * x + 2.0 / 3.0;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}

// A sinc faded out by a wider sinc that reaches 0 at distance 3. It goes negative between
// distances 1 and 2 (about -0.135 at 1.5), so weighted sums can leave the sample range and the
// passes have to clamp them.
double Lanczos3Kernel(double x) {
  const double a = std::fabs(x);
  return a < 3 ? SincValue(a) * SincValue(a / 3) : 0;
}

// Both pieces give 1/18 at distance 1. The outer one dips slightly below 0, about -0.035 at 1.5,
// so this kernel also needs the clamping in the passes.
double MitchellKernel(double x) {
  const double a = std::fabs(x);
  if (a < 1) return (7 * a * a * a - 12 * x * x + 16.0 / 3.0) / 6;
  if (a < 2) return (-7.0 / 3.0 * a * a * a + 12 * x * x - 20 * a + 32.0 / 3.0) / 6;
  return 0;
}

// The interval is open on one side so that a tie goes to one pixel: at a position midway between
// two source pixels, x is 0.5 for the lower index and -0.5 for the higher, and the lower one wins.
// The table's support of 1.0 is wider than the kernel; the extra candidates get weight 0 and are
// dropped in BuildContributors.
double BoxKernel(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }

double LinearKernel(double x) {
  if (x >= -1 && x < 0) return x + 1;
  if (x >= 0 && x < 1) return 1 - x;
  return 0;
}

void (*ZVWICResampleBitmap)(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TObject* Proc,
                            const TZVProgressEvent& OnProgress, TResampleFilter Filter) = nullptr;

namespace {

using zvprocbitmaps::MakeFormat;
using zvprocbitmaps::Sized;

// Indexed by filter value; only rfTriangle .. rfLinear have a kernel.
constexpr TResampleKernel kKernels[] = {
    {nullptr, 0},           // rfNone
    {TriangleKernel, 1.0},  // rfTriangle
    {HermiteKernel, 1.0},   // rfHermite
    {BellKernel, 1.5},      // rfBell
    {BSplineKernel, 2.0},   // rfBSpline
    {Lanczos3Kernel, 3.0},  // rfLanczos3
    {MitchellKernel, 2.0},  // rfMitchell
    {BoxKernel, 1.0},       // rfNearest
    {LinearKernel, 1.0},    // rfLinear
};
// GetResampleKernel indexes the table directly with the filter value, so a filter added up to
// rfLinear needs its entry here. The check covers the number of entries, not their order.
static_assert(std::size(kKernels) == rfLinear + 1, "one kernel entry per kernel filter");

// Both tests rely on the order of the enumerators: the kernel filters and the platform filters
// must each stay one unbroken range.
bool IsKernelFilter(TResampleFilter F) { return F >= rfTriangle && F <= rfLinear; }
bool IsWICFilter(TResampleFilter F) { return F >= rfWICNearestNeighbor && F <= rfWICFant; }

// The platform scaler without alpha or progress (the grey and one-bit entries).
void WICResamplePlain(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter) {
  if (ZVWICResampleBitmap) ZVWICResampleBitmap(Source, Dest, nullptr, nullptr, nullptr, Filter);
}

}  // namespace

TResampleKernel GetResampleKernel(TResampleFilter Filter) {
  return IsKernelFilter(Filter) ? kKernels[Filter] : TResampleKernel{nullptr, 0};
}

// Entry i occupies the pairs Start[i] up to Start[i + 1], so Start has one element more than there
// are entries. Without a kernel, or with a size of 0 or less, the list comes back with Start = {0}
// and no entries; Count must not be called on it.
TContributorList BuildContributors(Integer Source, Integer Dest, TResampleFilter Filter) {
  TContributorList list;
  const TResampleKernel k = GetResampleKernel(Filter);
  list.Start.assign(1, 0);
  if (!k.Kernel || Source <= 0 || Dest <= 0) return list;
  // Corner-aligned: the first and last destination pixels sit on the first and last source ones.
  const double scale = Source == 1 || Dest == 1 ? double(Dest) / Source : double(Dest - 1) / (Source - 1);
  // When enlarging, the kernel keeps its width in source pixels. When shrinking, it is widened by
  // 1 / scale so that the source pixels between two destination positions contribute too: 9 to 5
  // gives scale 4 / 8 = 0.5, and a support of 1 becomes 2.
  const double support = scale >= 1 ? k.Support : k.Support / scale;
  list.Index.reserve(size_t(Dest) * size_t(2 * support + 1));
  list.Weight.reserve(list.Index.capacity());
  for (Integer i = 0; i < Dest; ++i) {
    const double c = i / scale;
    // Rounding outwards may include pixels beyond the support; their kernel value is 0, so the
    // weight test below drops them.
    const Int64 first = Int64(std::floor(c - support)), last = Int64(std::ceil(c + support));
    for (Int64 j = first; j <= last; ++j) {
      // 256 stands for 1.0. When shrinking, the extra factor scale makes up for the wider kernel:
      // with the triangle, scale 0.5 and c = 2, pixels 1, 2 and 3 get 64, 128 and 64, together
      // 256. Rounding can move a sum off 256, which is why the passes divide by the actual total
      // instead of shifting by 8.
      const Int64 w = scale >= 1 ? Round(k.Kernel(c - j) * 256) : Round(k.Kernel((c - j) * scale) * 256 * scale);
      if (w == 0) continue;
      // Positions outside the source are folded back in: with 5 source pixels, -1 reads pixel 1,
      // while 5 reads pixel 4 and 6 reads pixel 3. The clamp below catches reaches longer than the
      // source itself. One entry can therefore list the same source index more than once; the
      // passes simply add the weights.
      Int64 idx = j < 0 ? -j : j >= Source ? 2 * Int64(Source) - 1 - j : j;
      idx = std::clamp<Int64>(idx, 0, Source - 1);
      list.Index.push_back(Integer(idx));
      list.Weight.push_back(Integer(w));
    }
    // Shrunk by more than 512 times every 8.8 weight rounds to 0, which would give black:
    // the nearest source pixel stands in.
    if (Integer(list.Index.size()) == list.Start.back()) {
      // With this, no entry is left without a contributor. The single weight of 256 is also the
      // total, so the division gives back the pixel unchanged.
      list.Index.push_back(Integer(std::clamp<Int64>(Round(c), 0, Source - 1)));
      list.Weight.push_back(256);
    }
    // Closes entry i and at the same time marks the start of entry i + 1.
    list.Start.push_back(Integer(list.Index.size()));
  }
  return list;
}

void FillFromSinglePixel(TZVBitmap* Source, TZVBitmap* Dest) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  const TRGB p = Source->GetPixelAsRGB(0, 0);
  // TColor is packed with red in the lowest byte: r = 0x10, g = 0x20, b = 0x30 becomes 0x302010.
  const TColor c = TColor(p.r) | TColor(p.g) << 8 | TColor(p.b) << 16;
  Dest->Fill(double(c));
}

// ---- 24-bit two-pass kernel resample ----

// Columns of the horizontal pass in the form its inner loop wants: byte offsets and weights in
// pairs (an odd list padded with a zero weight), and the weight total of each column.
struct THorizPlan {
  std::vector<Integer> Start;    // first pair of column i
  std::vector<Integer> Offset;   // 3 x source index, two per pair
  std::vector<int32_t> Weights;  // two 16-bit weights per pair, low one first
  std::vector<Integer> Total;    // weight total; 0 counts as 256
};

// Every horizontal job takes its own copy of this struct, but the pointers in it lead to locals of
// KernelResample24. They stay valid because that function waits for the pool before the locals go
// out of scope.
struct TResampleHorizParams {
  Integer ThreadCount = 1;
  Integer DestWidth = 0;
  const THorizPlan* Plan = nullptr;
  TRowReader* Source = nullptr;
  Integer SourceWidth = 0;
  TZVWorkBitmap* Work = nullptr;
  // Percent per finished row, with the rows of both passes counted together.
  double ProgressFactor = 0;
  TZVProgressEvent OnProgress;
  TObject* Sender = nullptr;
  // The reporter of the calling thread, which band 0 shares.
  zvresample::TProgressReporter* Progress = nullptr;
};

namespace {

// Regroups the contributors two by two, because one multiply-add instruction handles two source
// pixels. Three contributors become two pairs, the second with a weight of 0 in its upper half.
THorizPlan BuildHorizPlan(const TContributorList& L, Integer DW) {
  THorizPlan p;
  p.Start.reserve(size_t(DW) + 1);
  p.Total.reserve(size_t(DW));
  p.Start.push_back(0);
  for (Integer i = 0; i < DW; ++i) {
    const Integer s = L.Start[size_t(i)], n = L.Count(i);
    Integer total = 0;
    for (Integer k = 0; k < n; k += 2) {
      // In an odd list the missing partner repeats the offset of the last contributor, so the load
      // in HorizontalRow stays inside the row even though its weight is 0.
      const Integer a = s + k, b = k + 1 < n ? s + k + 1 : s + k;
      const Integer wa = L.Weight[size_t(a)], wb = k + 1 < n ? L.Weight[size_t(b)] : 0;
      p.Offset.push_back(3 * L.Index[size_t(a)]);
      p.Offset.push_back(3 * L.Index[size_t(b)]);
      // The casts through uint16_t keep the sign bits of a negative low weight out of the high
      // half: -1 and 2 pack to 0x0002FFFF. The weights fit 16 bits because the kernels peak at
      // 1.0, which is 256.
      p.Weights.push_back(int32_t(uint32_t(uint16_t(int16_t(wa))) | uint32_t(uint16_t(int16_t(wb))) << 16));
      total += wa + wb;
    }
    p.Total.push_back(total == 0 ? 256 : total);
    // Start counts pairs. Offset holds two values per pair, so its readers multiply Start by 2.
    p.Start.push_back(Integer(p.Weights.size()));
  }
  return p;
}

// ClampByte(S div T) of three sums, into Out[0..2].
inline void StoreDivided(const int32_t* S, Integer T, Byte* Out) {
  // The integer division truncates towards zero and comes before the clamp; the SSE2 path uses a
  // truncating conversion to get the same result.
  for (int c = 0; c < 3; ++c) Out[c] = ClampByte(S[c] / T);
}

// One row of the horizontal pass. Row holds the source pixels and at least one byte more.
void HorizontalRow(const Byte* Row, Byte* Out, const THorizPlan& P, Integer DW) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (Integer i = 0; i < DW; ++i) {
    __m128i acc = zero;
    const Integer* off = P.Offset.data() + 2 * size_t(P.Start[size_t(i)]);
    const int32_t* w = P.Weights.data() + P.Start[size_t(i)];
    const Integer pairs = P.Start[size_t(i) + 1] - P.Start[size_t(i)];
    for (Integer k = 0; k < pairs; ++k) {
      int32_t a, b;
      // Four bytes are loaded for a three-byte pixel. For the last source pixel that is one byte
      // past the row, which is why Execute passes a padded copy.
      std::memcpy(&a, Row + off[2 * k], 4);
      std::memcpy(&b, Row + off[2 * k + 1], 4);
      __m128i px = _mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
      // The bytes of the two pixels now alternate by channel (a0 b0 a1 b1 ...) and are widened to
      // 16 bits, the layout in which the multiply-add forms wa * a + wb * b for one channel in
      // each 32-bit lane.
      px = _mm_unpacklo_epi8(px, zero);
      acc = _mm_add_epi32(acc, _mm_madd_epi16(px, _mm_set1_epi32(w[k])));
    }
    const Integer t = P.Total[size_t(i)];
    Byte* o = Out + 3 * size_t(i);
    if (t > 0 && t < 65536) {
      // Exact: every sum that is not clamped away is below 2^24.
      const __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(acc), _mm_set1_ps(float(t))));
      // The two saturating packs do the clamping: -3 ends as 0 and 300 as 255.
      const __m128i b = _mm_packus_epi16(_mm_packs_epi32(q, q), zero);
      const int32_t v = _mm_cvtsi128_si32(b);
      // Three bytes only: the fourth lane summed the bytes that follow the pixels, not a colour
      // channel.
      std::memcpy(o, &v, 3);
    } else {
      alignas(16) int32_t s[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(s), acc);
      StoreDivided(s, t, o);
    }
  }
#else
  for (Integer i = 0; i < DW; ++i) {
    int32_t s[3] = {0, 0, 0};
    const Integer* off = P.Offset.data() + 2 * size_t(P.Start[size_t(i)]);
    const int32_t* w = P.Weights.data() + P.Start[size_t(i)];
    const Integer pairs = P.Start[size_t(i) + 1] - P.Start[size_t(i)];
    for (Integer k = 0; k < pairs; ++k) {
      // Undoes the packing of BuildHorizPlan; the int16_t conversions bring back the sign of
      // negative weights.
      const int32_t wa = int16_t(w[k] & 0xFFFF), wb = int16_t(uint32_t(w[k]) >> 16);
      for (int c = 0; c < 3; ++c) s[c] += wa * Row[off[2 * k] + c] + wb * Row[off[2 * k + 1] + c];
    }
    StoreDivided(s, P.Total[size_t(i)], Out + 3 * size_t(i));
  }
#endif
}

// Row of the vertical pass: Acc[i] = sum of weight x intermediate byte over the rows.
void AccumulateRows(const Byte* const* Rows, const Integer* Weights, Integer Count, size_t N, int32_t* Acc) {
  std::fill(Acc, Acc + N, 0);
  Integer k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Whole blocks of 16 columns go through SSE2 and the scalar loop below finishes the rest: for N
  // = 50, columns 0 to 47 and then 48 and 49.
  const size_t blocks = N / 16 * 16;
  for (; k + 1 < Count; k += 2) {
    const Byte* a = Rows[k];
    const Byte* b = Rows[k + 1];
    const __m128i w = _mm_set1_epi32(
        int32_t(uint32_t(uint16_t(int16_t(Weights[k]))) | uint32_t(uint16_t(int16_t(Weights[k + 1]))) << 16));
    for (size_t i = 0; i < blocks; i += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      // Interleaving the two rows puts the bytes of the same column side by side, so one
      // multiply-add weights both rows at once.
      const __m128i lo = _mm_unpacklo_epi8(va, vb), hi = _mm_unpackhi_epi8(va, vb);
      // These are aligned accesses, so Acc must start on a 16-byte boundary; VerticalBand sees to
      // that. Four vectors hold the sums of the 16 columns.
      __m128i* acc = reinterpret_cast<__m128i*>(Acc + i);
      acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
      acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
      acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
      acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
    }
    for (size_t i = blocks; i < N; ++i) Acc[i] += Weights[k] * a[i] + Weights[k + 1] * b[i];
  }
#endif
  // With SSE2 this handles the last row of an odd count; without it, k is still 0 and all rows
  // pass through here.
  for (; k < Count; ++k) {
    const Byte* a = Rows[k];
    const int32_t w = Weights[k];
    for (size_t i = 0; i < N; ++i) Acc[i] += w * a[i];
  }
}

// ClampByte(S div T), or with a weight total of 0 the signed sum shifted by 8 and clamped.
void DivideRow(const int32_t* Acc, size_t N, Integer T, Byte* Out) {
  size_t i = 0;
  // A total of 0 cannot be divided by; the shift treats it as 256, much as BuildHorizPlan does for
  // its columns.
  if (T == 0) {
    for (; i < N; ++i) Out[i] = ClampByte(Acc[i] >> 8);
    return;
  }
#if defined(__SSE2__)
  if (T > 0 && T < 65536) {
    const __m128 t = _mm_set1_ps(float(T));
    auto q = [&](size_t j) {
      return _mm_cvttps_epi32(
          _mm_div_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(Acc + j))), t));
    };
    for (; i + 16 <= N; i += 16) {
      // Saturating packs clamp here as in HorizontalRow, 16 sums to 16 bytes.
      const __m128i a = _mm_packs_epi32(q(i), q(i + 4)), b = _mm_packs_epi32(q(i + 8), q(i + 12));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_packus_epi16(a, b));
    }
  }
#endif
  // Finishes the columns left over from the blocks, and does the whole row when the total is
  // outside the range of the float path or SSE2 is missing.
  for (; i < N; ++i) Out[i] = ClampByte(Acc[i] / T);
}

// Bytes of a padded intermediate row: the SIMD loops read whole 16-byte blocks.
size_t PaddedRow(size_t Bytes) { return (Bytes + 15) / 16 * 16 + 16; }

// Runs Body(first row, row count, reports) over Rows rows in N bands: bands 1 .. N-1 on
// workers, band 0 on the calling thread (the only one that reports progress).
class TBandExecutor : public TZVExecutor {
 public:
  TBandExecutor(bool UseThread, std::function<void()> Body) : TZVExecutor(UseThread), FBody(std::move(Body)) {}
  void Execute() override { FBody(); }

 private:
  std::function<void()> FBody;
};

void RunInBands(Integer Rows, Integer N, const std::function<void(Integer, Integer, bool)>& Body) {
  const Integer band = Rows / N;
  TZVThreadPool pool;
  for (Integer t = 1; t < N; ++t) {
    // The last band takes the remainder: 10 rows in 3 bands give rows 3 to 5 and 6 to 9 to workers
    // and rows 0 to 2 to the caller. The jobs hold Body by reference, so WaitAll must come before
    // the return.
    const Integer first = t * band, count = t == N - 1 ? Rows - first : band;
    pool.Add(std::make_unique<TBandExecutor>(true, [&Body, first, count] { Body(first, count, false); }));
  }
  // Added last, so that the workers already have their bands when the calling thread computes its
  // own.
  pool.Add(std::make_unique<TBandExecutor>(false, [&Body, N, band, Rows] { Body(0, N == 1 ? Rows : band, true); }));
  pool.WaitAll();
}

// Destination rows of one band of the vertical pass.
void VerticalBand(TZVWorkBitmap& Work, const TContributorList& Rows, Integer DW, Integer First, Integer Count,
                  const std::function<Byte*(Integer)>& DestRow, const std::function<void(Integer)>& Reported) {
  const size_t bytes = size_t(DW) * 3;
  // The four spare elements leave room for moving the start forward by up to three to reach the
  // 16-byte boundary that the SSE2 loads and stores need.
  std::vector<int32_t> accStore(PaddedRow(bytes) + 4);
  int32_t* acc = accStore.data();
  while (reinterpret_cast<uintptr_t>(acc) % 16) ++acc;  // 16-byte aligned
  std::vector<Byte> out(PaddedRow(bytes));
  std::vector<const Byte*> rowPtrs;
  for (Integer y = First; y < First + Count; ++y) {
    const Integer s = Rows.Start[size_t(y)], count = Rows.Count(y);
    rowPtrs.resize(size_t(count));
    Integer total = 0;
    for (Integer k = 0; k < count; ++k) {
      // The intermediate is complete by now and is only read here, so several bands may use the
      // same rows at once.
      rowPtrs[size_t(k)] = Work.GetScanline(Rows.Index[size_t(s + k)]);
      total += Rows.Weight[size_t(s + k)];
    }
    AccumulateRows(rowPtrs.data(), Rows.Weight.data() + s, count, bytes, acc);
    DivideRow(acc, bytes, total, out.data());
    std::memcpy(DestRow(y), out.data(), bytes);
    if (Reported) Reported(y - First);
  }
}

void KernelResample24(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter, const TZVProgressEvent& OnProgress,
                      TObject* Sender) {
  const Integer SW = Source->Width(), SH = Source->Height(), DW = Dest->Width(), DH = Dest->Height();
  // Percent per row over SH source rows and DH destination rows. The extra 0.5 keeps the last
  // report below 100: for 100 + 100 rows, 200 * 100 / 200.5 is 99.75, reported as 99.
  const double p = 100.0 / (SH + DH + 0.5);
  TProgressReporter progress{OnProgress, Sender};
  TRowReader src(Source);
  const size_t stride = PaddedRow(size_t(DW) * 3);
  // The intermediate is already DW pixels wide but still has all SH source rows; its width is
  // given in bytes, padded for the SIMD loops.
  TZVWorkBitmap work(Integer(stride), SH, 8);
  {
    const THorizPlan plan = BuildHorizPlan(BuildContributors(SW, DW, Filter), DW);
    // A source that cannot lend stable rows is read in one band on the calling thread.
    const Integer n = src.Stable() ? GetThreadCountForSize(SW, SH) : 1;
    TResampleHorizParams params;
    params.ThreadCount = n;
    params.DestWidth = DW;
    params.Plan = &plan;
    params.Source = &src;
    params.SourceWidth = SW;
    params.Work = &work;
    params.ProgressFactor = p;
    params.OnProgress = OnProgress;
    params.Sender = Sender;
    params.Progress = &progress;
    const Integer band = SH / n;
    TZVThreadPool pool;
    // Bands 1 .. N-1 start on workers; band 0 then runs on this thread, so its progress
    // reports reach the caller on the caller's own thread.
    for (Integer t = 1; t < n; ++t) {
      const Integer first = t * band, count = t == n - 1 ? SH - first : band;
      pool.Add(std::make_unique<TResampleHorizThread>(true, first, count, params, t));
    }
    pool.Add(std::make_unique<TResampleHorizThread>(false, 0, n == 1 ? SH : band, params, 0));
    // All bands must be done before the block ends: plan is destroyed there, and the vertical pass
    // may read any row of the intermediate.
    pool.WaitAll();
  }
  // The destination rows depend on the intermediate only, so they too are computed in bands
  // when the destination lends stable rows.
  const TContributorList rows = BuildContributors(SH, DH, Filter);
  TZVAccessScope ds(Dest, 2);
  const bool stable = RowsAreStable(Dest);
  std::vector<Byte*> destRows;
  if (stable)
    for (Integer y = 0; y < DH; ++y) destRows.push_back(static_cast<Byte*>(Dest->GetScanline(y)));
  const Integer n = stable ? GetThreadCountForSize(DW, DH) : 1;
  // With stable rows, the workers use pointers fetched beforehand and do not call GetScanline on
  // the destination; otherwise there is a single band and rows are fetched one at a time.
  const std::function<Byte*(Integer)> destRow = [&](Integer y) {
    return stable ? destRows[size_t(y)] : static_cast<Byte*>(Dest->GetScanline(y));
  };
  const std::function<void(Integer)> report = [&](Integer i) {
    // Band 0 speaks for all n bands, assuming they advance equally: with 4 bands, its row index 10
    // counts as 40 finished rows on top of the SH rows of the first pass.
    progress.Report(Integer(Trunc((SH + Int64(n) * i + 1) * p)));
  };
  RunInBands(DH, n, [&](Integer First, Integer Count, bool Reports) {
    VerticalBand(work, rows, DW, First, Count, destRow, Reports && OnProgress ? report : nullptr);
  });
  progress.Report(Integer(Trunc((SH + DH) * p)));
}

// ---- one-channel two-pass kernel resample (grey, 16-bit grey, one bit) ----

template <typename T>
T ClampSample(Int64 v) {
  return sizeof(T) == 1 ? T(ClampByte(v)) : T(ClampWord(v));
}

// The rule of DivideRow for samples of 8 or 16 bits: truncating division by the weight total, a
// shift by 8 when that total is 0, then a clamp to the range of T.
template <typename T>
T Divide(Int64 S, Int64 Total) {
  return Total != 0 ? ClampSample<T>(S / Total) : ClampSample<T>(S >> 8);
}

// ReadRow(r, out) delivers source row r as SW samples; WriteRow(y, values) takes DW samples.
template <typename T, typename ReadRow, typename WriteRow>
void KernelResamplePlane(Integer SW, Integer SH, Integer DW, Integer DH, TResampleFilter Filter, ReadRow&& Read,
                         WriteRow&& Write) {
  const TContributorList cols = BuildContributors(SW, DW, Filter);
  // The horizontal results of the whole source are kept here, DW samples for each of SH rows. Read
  // is called once per source row in ascending order, and Write once per destination row after all
  // reads, so callers may reuse one scratch buffer.
  std::vector<T> inter(size_t(DW) * size_t(SH)), line(static_cast<size_t>(SW));
  for (Integer r = 0; r < SH; ++r) {
    Read(r, line.data());
    T* o = inter.data() + size_t(r) * size_t(DW);
    for (Integer x = 0; x < DW; ++x) {
      Int64 s = 0, t = 0;
      for (Integer k = cols.Start[size_t(x)]; k < cols.Start[size_t(x) + 1]; ++k) {
        s += Int64(cols.Weight[size_t(k)]) * line[size_t(cols.Index[size_t(k)])];
        t += cols.Weight[size_t(k)];
      }
      o[x] = Divide<T>(s, t);
    }
  }
  const TContributorList rows = BuildContributors(SH, DH, Filter);
  std::vector<Int64> acc(static_cast<size_t>(DW));
  std::vector<T> out(static_cast<size_t>(DW));
  for (Integer y = 0; y < DH; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    Int64 t = 0;
    for (Integer k = rows.Start[size_t(y)]; k < rows.Start[size_t(y) + 1]; ++k) {
      const Int64 w = rows.Weight[size_t(k)];
      const T* a = inter.data() + size_t(rows.Index[size_t(k)]) * size_t(DW);
      for (size_t x = 0; x < size_t(DW); ++x) acc[x] += w * a[x];
      t += w;
    }
    for (size_t x = 0; x < size_t(DW); ++x) out[x] = Divide<T>(acc[x], t);
    Write(y, out.data());
  }
}

// The kernel branch of a same-format one-channel pair.
template <typename T>
void KernelPlaneSameFormat(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter) {
  // Rows are copied as raw samples, so both bitmaps must store one T per pixel; the grey entry
  // points check the formats before they come here.
  TRowReader src(Source);
  std::vector<Byte> scratch;
  TZVAccessScope ds(Dest, 2);
  KernelResamplePlane<T>(
      Source->Width(), Source->Height(), Dest->Width(), Dest->Height(), Filter,
      [&](Integer r, T* out) { std::memcpy(out, src.Row(r, scratch), size_t(Source->Width()) * sizeof(T)); },
      [&](Integer y, const T* v) { std::memcpy(Dest->GetScanline(y), v, size_t(Dest->Width()) * sizeof(T)); });
}



}  // namespace

TResampleHorizThread::TResampleHorizThread(bool UseThread, Integer FirstRow, Integer RowCount,
                                           const TResampleHorizParams& Params, Integer ThreadIndex)
    : TZVExecutor(UseThread), FParams(std::make_unique<TResampleHorizParams>(Params)), FFirstRow(FirstRow),
      FRowCount(RowCount), FThreadIndex(ThreadIndex) {}

// Defined here because TResampleHorizParams is incomplete in the header, and the unique_ptr needs
// the full type to delete it.
TResampleHorizThread::~TResampleHorizThread() = default;

void TResampleHorizThread::Execute() {
  const TResampleHorizParams& p = *FParams;
  // Only band 0 reports, and only on the calling thread (it never gets a worker).
  const bool reports = FThreadIndex == 0 && GetThread() == nullptr && p.OnProgress && p.Progress;
  const size_t rowBytes = size_t(p.SourceWidth) * 3;
  // The spare bytes cover the four-byte loads of HorizontalRow, which may not run past the end of
  // the source's own row. Both buffers are local, so bands share neither.
  std::vector<Byte> padded(rowBytes + 4), scratch;
  for (Integer r = FFirstRow; r < FFirstRow + FRowCount; ++r) {
    const Byte* row = p.Source->Stable() ? p.Source->StableRow(r) : p.Source->Row(r, scratch);
    std::memcpy(padded.data(), row, rowBytes);
    HorizontalRow(padded.data(), p.Work->GetScanline(r), *p.Plan, p.DestWidth);
    // Multiplying by the thread count turns the rows of band 0 into an estimate for all bands.
    if (reports) p.Progress->Report(Integer(Trunc((p.ThreadCount * Int64(r - FFirstRow) + 1) * p.ProgressFactor)));
  }
}

// ---- entry points ----

void ResampleGray8(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter, const TRect* Rect) {
  if (!Source || !Dest || Source->PixelFormat() != zv8g || Dest->PixelFormat() != zv8g) return;
  if (Filter == rfBilinear || Filter == rfBicubic) {
    // This does not loop: for a zv8g pair _ResampleEx hands both filters straight to
    // ResampleSmooth8, before the branch that would call this function.
    _ResampleEx(Source, Dest, Source->GetAlphaChannelOrNil(), Filter, nullptr, nullptr, nullptr);
  } else if (Filter == rfFastLinear || Filter == rfProjectBW || Filter == rfProjectWB) {
    ResampleFastLinearGray8(Source, Dest, Rect);
  } else if (IsWICFilter(Filter)) {
    WICResamplePlain(Source, Dest, Filter);
  } else if (!IsKernelFilter(Filter)) {
    StretchNearest(Source, Dest, nullptr, nullptr);
  } else if (Sized(Source) && Sized(Dest)) {
    if (Source->Width() == 1 && Source->Height() == 1) FillFromSinglePixel(Source, Dest);
    else KernelPlaneSameFormat<Byte>(Source, Dest, Filter);
  }
}

void ResampleGray16(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter) {
  if (!Source || !Dest || Source->PixelFormat() != zv16g || Dest->PixelFormat() != zv16g) return;
  if (Filter == rfBilinear || Filter == rfBicubic) {
    // As with 8-bit grey, _ResampleEx settles these filters itself, here through ResampleSmooth16,
    // and does not come back.
    _ResampleEx(Source, Dest, Source->GetAlphaChannelOrNil(), Filter, nullptr, nullptr, nullptr);
  } else if (Filter == rfFastLinear || Filter == rfProjectBW || Filter == rfProjectWB) {
    ResampleFastLinearGray16(Source, Dest);
  } else if (IsWICFilter(Filter)) {
    WICResamplePlain(Source, Dest, Filter);
  } else if (!IsKernelFilter(Filter)) {
    StretchNearest(Source, Dest, nullptr, nullptr);
  } else if (Sized(Source) && Sized(Dest)) {
    if (Source->Width() == 1 && Source->Height() == 1) FillFromSinglePixel(Source, Dest);
    else KernelPlaneSameFormat<Word>(Source, Dest, Filter);
  }
}

void _Resample1BitEx(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter) {
  if (!Source || !Dest || Source->PixelFormat() != zv1g) return;
  if (Filter == rfFastLinear || Filter == rfBilinear || Filter == rfBicubic) {
    Resample1BitFast(Source, Dest);
  } else if (Filter == rfProjectBW || Filter == rfProjectWB) {
    Project1BitTo1Bit(Source, Dest, Filter == rfProjectWB);
  } else if (IsWICFilter(Filter)) {
    WICResamplePlain(Source, Dest, Filter);
  } else if (!IsKernelFilter(Filter)) {
    // With a filter that has no kernel, a Dest in another format than zv1g is left as it is.
    if (Dest->PixelFormat() == zv1g) StretchNearest(Source, Dest, nullptr, nullptr);
  } else if (Sized(Source) && Sized(Dest)) {
    // The kernels blend black and white into grey levels that one bit cannot hold, so Dest is made
    // 24-bit before any row is written.
    MakeFormat(Dest, zv24RGB);
    if (Dest->IsEmpty()) return;
    if (Source->Width() == 1 && Source->Height() == 1) {
      FillFromSinglePixel(Source, Dest);
      return;
    }
    TRowReader src(Source);
    std::vector<Byte> scratch;
    TZVAccessScope ds(Dest, 2);
    const Integer SW = Source->Width();
    KernelResamplePlane<Byte>(
        SW, Source->Height(), Dest->Width(), Dest->Height(), Filter,
        [&](Integer r, Byte* out) {
          const Byte* s = src.Row(r, scratch);
          // Bits become full-range samples, so black and white in equal parts give 255 * 128 /
          // 256, truncated to 127.
          for (Integer x = 0; x < SW; ++x) out[x] = GetBitMsbFirst(s, x) ? 255 : 0;
        },
        [&](Integer y, const Byte* v) {
          Byte* d = static_cast<Byte*>(Dest->GetScanline(y));
          for (Integer x = 0; x < Dest->Width(); ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v[x];
        });
  }
}

// The order of the tests matters: a single pixel needs no filter, the smooth and platform filters
// get the bitmaps in their own formats, matching grey pairs keep their format, and what remains is
// worked out in 24-bit RGB.
void _ResampleEx(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TResampleFilter Filter,
                 const TZVProgressEvent& OnProgress, TObject* Sender, const TRect* Rect) {
  if (!Sized(Source) || !Sized(Dest)) return;
  if (Source->Width() == 1 && Source->Height() == 1) {
    FillFromSinglePixel(Source, Dest);
    return;
  }
  const TZVPixelFormat sf = Source->PixelFormat(), df = Dest->PixelFormat();
  if (Filter == rfBilinear || Filter == rfBicubic) {
    // SourceAlpha is used on this path and by the platform scaler; the 16-bit and kernel paths
    // take no alpha.
    if ((sf == zv24RGB || sf == zv8g) && df == sf) {
      ResampleSmooth8(Source, Dest, SourceAlpha, Sender, OnProgress, Filter == rfBicubic);
      return;
    }
    if ((sf == zvRGB48 || sf == zv16g) && df == sf) {
      ResampleSmooth16(Source, Dest, Filter == rfBicubic, Sender, OnProgress);
      return;
    }
    // Reached when the two formats differ or have no smooth path, such as zv8g into zv24RGB. The
    // configured default filter then takes over for the rest of the function.
    Filter = GetGlobalSettings()->DefaultResampleFilter;
    // A default that is itself a high-quality filter would come back here.
    if (Filter == rfBilinear || Filter == rfBicubic) Filter = rfFastLinear;
  }
  if (IsWICFilter(Filter)) {
    if (ZVWICResampleBitmap) ZVWICResampleBitmap(Source, Dest, SourceAlpha, Sender, OnProgress, Filter);
    return;
  }
  if (sf == zv8g && df == zv8g) {
    ResampleGray8(Source, Dest, Filter, nullptr);
    return;
  }
  if (sf == zv16g && df == zv16g) {
    ResampleGray16(Source, Dest, Filter);
    return;
  }
  std::unique_ptr<TZVBitmap> converted;
  TZVBitmap* work = Source;
  // The source is not changed; a 24-bit copy stands in for it and lives until the function
  // returns. A zv8g source with a zv24RGB destination comes this way too, because the grey
  // branches need both formats equal.
  if (sf != zv24RGB) {
    converted = std::make_unique<TZVBitmap>(Source->Width(), Source->Height(), zv24RGB);
    if (converted->IsEmpty()) return;
    converted->CopyConvertFrom(Source);
    work = converted.get();
  }
  if (df != zv24RGB) Dest->SetPixelFormat(zv24RGB);
  // Tested again after the format change, since the paths below write three bytes per pixel into
  // Dest.
  if (Dest->PixelFormat() != zv24RGB || Dest->IsEmpty()) return;
  if (Filter == rfFastLinear) {
    ResampleFastLinearRGB24(work, Dest, Sender, Rect, OnProgress);
  } else if (Filter == rfProjectBW || Filter == rfProjectWB) {
    ProjectRGB24To1Bit(work, Dest, Filter == rfProjectWB, Sender, OnProgress);
  } else if (IsKernelFilter(Filter)) {
    KernelResample24(work, Dest, Filter, OnProgress, Sender);
  } else {
    StretchNearest(work, Dest, Sender, OnProgress);  // rfNone never takes the kernel path
  }
}
