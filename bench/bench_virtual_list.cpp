// The virtual image list with temporary-file storage: 1,000 one-megapixel images (zv8g, 1 MiB of
// pixels each) added, then lent and returned in random order, beside copying the same bytes into
// and out of a memory stream. Goals: resident memory stays near (mapping limit + 1) entries, not
// the whole set (the VmRSS counter, in MiB, is read after the lending pass); throughput within 2x
// of the memory stream. Also the time of one parameter-stream save and one load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvcodecsstartup.h"
#include "zvdict.h"
#include "zvioparams.h"
#include "zvvirtlist.h"
#include "zvxBitmaps.h"

namespace {

constexpr Integer kImages = 1000, kSide = 1024;
constexpr Int64 kImageBytes = Int64(kSide) * kSide;

double ResidentMiB(const char* Field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(Field, 0) == 0) return std::stod(line.substr(std::strlen(Field))) / 1024.0;
  return 0;
}

std::vector<Integer> RandomOrder() {
  std::vector<Integer> order(kImages);
  for (Integer i = 0; i < kImages; ++i) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(1234));
  return order;
}

void BM_VirtualListAddThenLendRandomly(benchmark::State& State) {
  TZVBitmap image(kSide, kSide, zv8g);
  image.SetLocation(zvMemory);
  image.Fill(7);
  const std::vector<Integer> order = RandomOrder();
  double rss = 0;
  for (auto _ : State) {
    TZVVirtualImageList list("BENCH", true);
    for (Integer i = 0; i < kImages; ++i) list.AddImageByWriting(&image);
    for (Integer i : order) {
      TZVBitmap* b = list.AcquireBitmap(list.GetEntry(i));
      benchmark::DoNotOptimize(b->Scanline(0));
      list.ReleaseBitmap(b, false);
    }
    rss = ResidentMiB("VmRSS:");
    if (list.MappedCount() > list.MappingLimit + 1) State.SkipWithError("more views than the limit + 1");
  }
  State.counters["VmRSS_MiB"] = rss;
  State.counters["entries_MiB"] = double(kImages) * double(kImageBytes) / (1024.0 * 1024.0);
  State.SetBytesProcessed(State.iterations() * 2 * kImages * kImageBytes);
}
BENCHMARK(BM_VirtualListAddThenLendRandomly)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The peer: the same bytes written into a memory stream and read back out in the same order.
void BM_MemoryStreamCopySameBytes(benchmark::State& State) {
  std::vector<Byte> pixels(static_cast<size_t>(kImageBytes), 7);
  std::vector<Byte> back(static_cast<size_t>(kImageBytes));
  const std::vector<Integer> order = RandomOrder();
  for (auto _ : State) {
    TMemoryStream s;
    for (Integer i = 0; i < kImages; ++i) s.WriteBuffer(pixels.data(), kImageBytes);
    for (Integer i : order) {
      s.SetPosition(Int64(i) * kImageBytes);
      s.ReadBuffer(back.data(), kImageBytes);
      benchmark::DoNotOptimize(back.data());
    }
  }
  State.counters["VmRSS_MiB"] = ResidentMiB("VmRSS:");
  State.SetBytesProcessed(State.iterations() * 2 * kImages * kImageBytes);
}
BENCHMARK(BM_MemoryStreamCopySameBytes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void FillParams(TIOParams& P) {
  P.FileName = u"/pictures/holiday.tif";
  P.FileType = zvfTIFF;
  P.Width = 4000;
  P.Height = 3000;
  P.DpiX = P.DpiY = 300;
  P.ColorMap.resize(256);
  P.EXIF_Make = "Maker";
  P.Dict->SetStringValue(u"key", u"value");
}

void BM_ParamsStreamSave(benchmark::State& State) {
  static const bool started = (CodecsStaticInit(), true);
  (void)started;
  TIOParams p;
  FillParams(p);
  for (auto _ : State) {
    TMemoryStream s;
    p.SaveToStream(&s);
    benchmark::DoNotOptimize(s.Memory());
  }
}
BENCHMARK(BM_ParamsStreamSave)->Unit(benchmark::kMicrosecond);

void BM_ParamsStreamLoad(benchmark::State& State) {
  static const bool started = (CodecsStaticInit(), true);
  (void)started;
  TIOParams p;
  FillParams(p);
  TMemoryStream s;
  p.SaveToStream(&s);
  for (auto _ : State) {
    s.SetPosition(0);
    TIOParams q;
    q.LoadFromStream(&s);
    benchmark::DoNotOptimize(q.Width);
  }
}
BENCHMARK(BM_ParamsStreamLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
