// Walking and filling every row of a 6000 x 4000 zv24RGB image in each storage kind, beside a
// plain memset of the same bytes. Goals: memory within 1.5x of memset, file storage within 4x.
// Steady state: every block is touched once before timing, and each case runs for at least two
// seconds. The cost of touching fresh memory (page faults) is measured apart: a new container
// filled once per iteration beside a new heap block filled once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {

constexpr Integer kWidth = 6000, kHeight = 4000;

void WalkAndFill(benchmark::State& State, TZVBitmap& B) {
  const Int64 rowLen = B.RowLen();
  Byte v = 0;
  B.Access = 2;  // rows are written whole: file rows need not be read first
  for (Integer y = 0; y < kHeight; ++y) std::memset(B.GetScanline(y), v, static_cast<size_t>(rowLen));
  B.ReleaseMappedViews();
  for (auto _ : State) {
    ++v;
    for (Integer y = 0; y < kHeight; ++y) std::memset(B.GetScanline(y), v, static_cast<size_t>(rowLen));
    B.ReleaseMappedViews();
    benchmark::ClobberMemory();
  }
  B.Access = 3;
  State.SetBytesProcessed(State.iterations() * rowLen * kHeight);
}

void BM_PlainMemset(benchmark::State& State) {
  const size_t bytes = static_cast<size_t>(ZVRowLength64(kWidth, 24, 32)) * kHeight;
  std::vector<Byte> block(bytes);  // zero-filled, so already touched
  Byte v = 0;
  for (auto _ : State) {
    std::memset(block.data(), ++v, bytes);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * static_cast<Int64>(bytes));
}

void BM_MemoryBlock(benchmark::State& State) {
  TZVBitmap b(kWidth, kHeight, zv24RGB);
  if (b.Location() != zvMemory || b.SegmentCount() != 0) {
    State.SkipWithError("no single memory block");
    return;
  }
  WalkAndFill(State, b);
}

void BM_MemorySegments(benchmark::State& State) {
  const Int64 saved = ZVLargestMemoryBlock;
  ZVLargestMemoryBlock = 32 << 20;  // the 72 MB image no longer fits one block
  TZVBitmap b(kWidth, kHeight, zv24RGB);
  ZVLargestMemoryBlock = saved;
  if (b.SegmentCount() == 0) {
    State.SkipWithError("no segments");
    return;
  }
  WalkAndFill(State, b);
}

void BM_FileStorage(benchmark::State& State) {
  auto* s = GetGlobalSettings();
  const Int64 saved = s->MinFileSize;
  s->MinFileSize = 0;
  TZVBitmap b(kWidth, kHeight, zv24RGB);
  s->MinFileSize = saved;
  if (!b.HasFileStorage()) {
    State.SkipWithError("no temporary file");
    return;
  }
  WalkAndFill(State, b);
}

// First touch: allocating and filling fresh memory, the page faults included.
void BM_FirstTouchHeap(benchmark::State& State) {
  const size_t bytes = static_cast<size_t>(ZVRowLength64(kWidth, 24, 32)) * kHeight;
  for (auto _ : State) {
    std::unique_ptr<Byte[]> block(new Byte[bytes]);
    std::memset(block.get(), 1, bytes);
    benchmark::DoNotOptimize(block.get());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * static_cast<Int64>(bytes));
}

void BM_FirstTouchContainer(benchmark::State& State) {
  Int64 bytes = 0;
  for (auto _ : State) {
    TZVBitmap b(kWidth, kHeight, zv24RGB);
    const Int64 rowLen = b.RowLen();
    for (Integer y = 0; y < kHeight; ++y) std::memset(b.GetScanline(y), 1, static_cast<size_t>(rowLen));
    benchmark::ClobberMemory();
    bytes = rowLen * kHeight;
  }
  State.SetBytesProcessed(State.iterations() * bytes);
}

}  // namespace

BENCHMARK(BM_PlainMemset)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_MemoryBlock)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_MemorySegments)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FileStorage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FirstTouchHeap)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FirstTouchContainer)->Unit(benchmark::kMillisecond)->MinTime(2);
