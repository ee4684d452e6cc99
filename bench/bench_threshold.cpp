// Black and white at the automatic threshold of a 6000 x 4000 picture, in megapixels per
// second: a photo-like picture (the check for a single colour stops in its first row) and a
// picture of one colour (the check reads it whole, in place of the average colour), each beside
// its budget measured in the same run: the average colour followed by the threshold at that level,
// which is the work the automatic level always did. Goal: within 5% of the budget.
#include <benchmark/benchmark.h>

#include <cstring>
#include "radudizproc_reduce.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {

constexpr Integer kWidth = 6000, kHeight = 4000;
constexpr double kPixels = double(kWidth) * kHeight;

void Rate(benchmark::State& State) {
  State.counters["MP/s"] = benchmark::Counter(kPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Smooth gradients with a little noise, or one colour throughout.
void FillPicture(TZVBitmap& B, bool OneColour) {
  uint32_t seed = 12345;
  for (Integer y = 0; y < B.Height(); ++y) {
    auto* row = static_cast<Byte*>(B.GetScanline(y));
    for (Integer x = 0; x < B.Width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const Byte n = Byte(seed >> 28);
      const Byte c[3] = {Byte(x * 255 / kWidth + n), Byte(y * 255 / kHeight + n), Byte((x + y) / 40 + n)};
      const Byte one[3] = {40, 40, 40};
      std::memcpy(row + Int64(x) * 3, OneColour ? one : c, 3);
    }
  }
}

void Threshold(benchmark::State& State, bool OneColour, bool Budget) {
  TZVBitmap src(kWidth, kHeight, zv24RGB);
  TZVBitmap dst(kWidth, kHeight, zv1g);
  if (src.IsEmpty() || dst.IsEmpty()) {
    State.SkipWithError("the images could not be allocated");
    return;
  }
  FillPicture(src, OneColour);
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  TZVProgressRecord progress;
  ThresholdTo1Bit(&src, &dst, -1, progress);  // the destination's pages are touched before timing
  for (auto _ : State) {
    if (Budget) {
      const TRGB a = AverageColor(&src);
      ThresholdTo1Bit(&src, &dst, (s->GrayWeightR * a.r + s->GrayWeightG * a.g + s->GrayWeightB * a.b) / 100, progress);
    } else {
      ThresholdTo1Bit(&src, &dst, -1, progress);
    }
    benchmark::ClobberMemory();
  }
  Rate(State);
}
void BM_AutomaticPhoto(benchmark::State& State) { Threshold(State, false, false); }
void BM_AutomaticPhotoBudget(benchmark::State& State) { Threshold(State, false, true); }
void BM_AutomaticOneColour(benchmark::State& State) { Threshold(State, true, false); }
void BM_AutomaticOneColourBudget(benchmark::State& State) { Threshold(State, true, true); }

}  // namespace

BENCHMARK(BM_AutomaticPhoto)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_AutomaticPhotoBudget)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_AutomaticOneColour)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_AutomaticOneColourBudget)->Unit(benchmark::kMillisecond)->MinTime(2);
