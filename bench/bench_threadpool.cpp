// Band-parallel row work on the executor pool against one thread, on a large 24-bit image.
// The kernel is a horizontal 7-tap weighted filter per channel, the shape of the resampler's
// horizontal pass. Compare bytes_per_second of threads:1 with the other rows; the std::async
// peer runs the same bands without the pool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <vector>

#include "zvsettings.h"
#include "zvthreads.h"

namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 3072;
constexpr int kRowBytes = kWidth * 3;

struct TImage {
  std::vector<uint8_t> Src, Dst;
  TImage() : Src(size_t(kRowBytes) * kHeight), Dst(Src.size()) {
    uint32_t x = 12345;
    for (auto& b : Src) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
  }
};

TImage& Image() {
  static TImage img;
  return img;
}

void FilterRows(const uint8_t* src, uint8_t* dst, int y0, int y1) {
  static constexpr int kW[7] = {1, 6, 15, 20, 15, 6, 1};  // sum 64
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = src + size_t(y) * kRowBytes;
    uint8_t* d = dst + size_t(y) * kRowBytes;
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        int acc = 0;
        for (int k = -3; k <= 3; ++k) {
          int xx = std::clamp(x + k, 0, kWidth - 1);
          acc += kW[k + 3] * s[xx * 3 + c];
        }
        d[x * 3 + c] = static_cast<uint8_t>((acc + 32) >> 6);
      }
    }
  }
}

class TFilterBand : public TZVExecutor {
 public:
  TFilterBand(bool UseThread, int Y0, int Y1) : TZVExecutor(UseThread), FY0(Y0), FY1(Y1) {}
  void Execute() override { FilterRows(Image().Src.data(), Image().Dst.data(), FY0, FY1); }

 private:
  int FY0, FY1;
};

// Runs the filter over the whole image in n bands as the resampler forms them.
void RunBands(int n) {
  TZVThreadPool pool;
  const int rows = kHeight / n;
  for (int b = 0; b < n; ++b) {
    int y0 = b * rows;
    int y1 = b == n - 1 ? kHeight : y0 + rows;
    pool.Add(new TFilterBand(n > 1, y0, y1));
  }
  pool.WaitAll();
}

void BM_FilterBands(benchmark::State& state) {
  Image();  // setup outside the timed loop
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    RunBands(n);
    benchmark::DoNotOptimize(Image().Dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kRowBytes) * kHeight);
  state.counters["pixels_per_second"] =
      benchmark::Counter(double(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
}

// The band count the library itself picks for this image (MaxThreads raised to all cores).
void BM_FilterLibraryBands(benchmark::State& state) {
  Image();
  auto* s = GetGlobalSettings();
  const Integer oldMax = s->MaxThreads;
  s->MaxThreads = GetProcessorCoreCount();
  const int n = GetThreadCountForSize(kWidth, kHeight);
  s->MaxThreads = oldMax;
  for (auto _ : state) {
    RunBands(n);
    benchmark::DoNotOptimize(Image().Dst.data());
    benchmark::ClobberMemory();
  }
  state.counters["bands"] = n;
  state.SetBytesProcessed(state.iterations() * int64_t(kRowBytes) * kHeight);
}

// Peer: the same bands on std::async, for the overhead of the pool's own threads.
void BM_FilterStdAsyncPeer(benchmark::State& state) {
  Image();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::future<void>> jobs;
    const int rows = kHeight / n;
    for (int b = 0; b < n; ++b) {
      int y0 = b * rows;
      int y1 = b == n - 1 ? kHeight : y0 + rows;
      jobs.push_back(std::async(std::launch::async, [y0, y1] { FilterRows(Image().Src.data(), Image().Dst.data(), y0, y1); }));
    }
    for (auto& j : jobs) j.get();
    benchmark::DoNotOptimize(Image().Dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kRowBytes) * kHeight);
}

}  // namespace

BENCHMARK(BM_FilterBands)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterLibraryBands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterStdAsyncPeer)->ArgName("threads")->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
