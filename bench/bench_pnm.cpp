// Reading and writing a 6000 x 4000 24-bit PPM file, beside Python PIL reading and writing the
// same file (when installed). Goal: faster than PIL. The PIL figures and our ratio to them are
// reported as counters (pil_ms: PIL's time per operation; vs_pil: our time / PIL's).
#include "pil_peer.h"

#include <cstdio>
#include <string>
#include "Classes.h"
#include "zvioparams.h"
#include "zvpnm.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;

void WriteFile(TZVBitmap* B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.BitsPerSample = 8, p.SamplesPerPixel = 3;
  TZVProgressRecord pr;
  WritePXMStream(&f, *B, &p, pr);
}

void BM_WritePPM(benchmark::State& State) {
  auto b = MakeImage();
  const std::string path = TempPath("write.ppm");
  for (auto _ : State) WriteFile(b.get(), path);
  WriteFile(b.get(), path);
  Report(State, PilMilliseconds("write", path, "ppm"));
  std::remove(path.c_str());
}

void BM_ReadPPM(benchmark::State& State) {
  const std::string path = TempPath("read.ppm");
  WriteFile(MakeImage().get(), path);
  TZVBitmap b;
  for (auto _ : State) {
    TFileStream f(path, fmOpenRead);
    TIOParams p;
    TZVProgressRecord pr;
    ReadPXMStream(&f, &b, &p, false, pr);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
  Report(State, PilMilliseconds("read", path, "ppm"));
  std::remove(path.c_str());
}
}  // namespace

BENCHMARK(BM_WritePPM)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadPPM)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
