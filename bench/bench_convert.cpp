// Pixel-format conversion of a 6000 x 4000 image, in megapixels per second, beside a plain
// copy of the source's bytes. Goal: 24-bit to 32-bit RGBA, 24-bit to grey and 48-bit to 24-bit
// within 3x of the plain copy. Steady state: both images are touched before timing and each case
// runs for at least two seconds; the first conversion into fresh memory is reported apart.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>
#include "zvxBitmaps.h"
#include "zvxConvert.h"

namespace {

constexpr Integer kWidth = 6000, kHeight = 4000;
constexpr double kPixels = double(kWidth) * kHeight;

void Rate(benchmark::State& State) {
  State.counters["MP/s"] = benchmark::Counter(kPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A photo-like picture: smooth gradients with a little noise, far more than 256 colours.
void FillPicture(TZVBitmap& B) {
  uint32_t seed = 12345;
  for (Integer y = 0; y < B.Height(); ++y) {
    auto* row = static_cast<Byte*>(B.GetScanline(y));
    const Integer bytes = B.PixelFormat() == zvRGB48 ? 6 : 3;
    for (Integer x = 0; x < B.Width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const Byte n = Byte(seed >> 28);
      const Byte c[3] = {Byte(x * 255 / kWidth + n), Byte(y * 255 / kHeight + n), Byte((x + y) / 40 + n)};
      Byte* p = row + Int64(x) * bytes;
      if (bytes == 3) {
        std::memcpy(p, c, 3);
      } else {
        const Word w[3] = {Word(c[0] * 257 + n), Word(c[1] * 257 + n), Word(c[2] * 257 + n)};
        std::memcpy(p, w, 6);
      }
    }
  }
}

void PlainCopy(benchmark::State& State, Integer Bits) {
  const size_t bytes = size_t(ZVRowLength64(kWidth, Bits, 32)) * kHeight;
  std::vector<Byte> a(bytes, 1), b(bytes);
  for (auto _ : State) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  Rate(State);
  State.SetBytesProcessed(State.iterations() * Int64(bytes));
}
void BM_PlainCopy24(benchmark::State& State) { PlainCopy(State, 24); }
void BM_PlainCopy48(benchmark::State& State) { PlainCopy(State, 48); }

void Convert(benchmark::State& State, TZVPixelFormat From, TZVPixelFormat To) {
  TZVBitmap src(kWidth, kHeight, From);
  TZVBitmap dst(kWidth, kHeight, To);
  if (src.IsEmpty() || dst.IsEmpty()) {
    State.SkipWithError("the images could not be allocated");
    return;
  }
  FillPicture(src);
  for (Integer y = 0; y < kHeight; ++y)  // the destination's pages are touched before timing
    std::memset(dst.GetScanline(y), 0, static_cast<size_t>(dst.RowLen()));
  for (auto _ : State) {
    ZVCopyConvert(&src, &dst);
    benchmark::ClobberMemory();
  }
  Rate(State);
}

// The first conversion into a fresh destination, its page faults included.
void BM_24RGBTo32RGBAFirstTouch(benchmark::State& State) {
  TZVBitmap src(kWidth, kHeight, zv24RGB);
  FillPicture(src);
  for (auto _ : State) {
    TZVBitmap dst(kWidth, kHeight, zv32RGBA);
    ZVCopyConvert(&src, &dst);
    benchmark::ClobberMemory();
  }
  Rate(State);
}
void BM_24RGBTo32RGBA(benchmark::State& State) { Convert(State, zv24RGB, zv32RGBA); }
void BM_24RGBTo8g(benchmark::State& State) { Convert(State, zv24RGB, zv8g); }
void BM_RGB48To24RGB(benchmark::State& State) { Convert(State, zvRGB48, zv24RGB); }
void BM_24RGBTo8pQuantized(benchmark::State& State) { Convert(State, zv24RGB, zv8p); }

}  // namespace

BENCHMARK(BM_PlainCopy24)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PlainCopy48)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_24RGBTo32RGBA)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_24RGBTo8g)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RGB48To24RGB)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_24RGBTo8pQuantized)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_24RGBTo32RGBAFirstTouch)->Unit(benchmark::kMillisecond)->MinTime(2);
