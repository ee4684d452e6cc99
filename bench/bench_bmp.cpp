// Reading and writing a 6000 x 4000 24-bit BMP file, beside Python PIL reading and writing the
// same file (when installed). Goal: faster than PIL. The PIL figures and our ratio to them are
// reported as counters (pil_ms: PIL's time per operation; vs_pil: our time / PIL's).
#include "pil_peer.h"

#include <cstdio>
#include <string>
#include "Classes.h"
#include "zvioparams.h"
#include "zvbmp.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;

void WriteFile(TZVBitmap* B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  TZVProgressRecord pr;
  WriteBMPStream(&f, *B, &p, false, pr);
}

void BM_WriteBMP(benchmark::State& State) {
  auto b = MakeImage();
  const std::string path = TempPath("write.bmp");
  for (auto _ : State) WriteFile(b.get(), path);
  WriteFile(b.get(), path);
  Report(State, PilMilliseconds("write", path, "bmp"));
  std::remove(path.c_str());
}

void BM_ReadBMP(benchmark::State& State) {
  const std::string path = TempPath("read.bmp");
  WriteFile(MakeImage().get(), path);
  TZVBitmap b;
  for (auto _ : State) {
    TFileStream f(path, fmOpenRead);
    TIOParams p;
    std::unique_ptr<TZVMask> alpha;
    TZVProgressRecord pr;
    ReadBMPStream(&f, &b, 0, true, alpha, false, false, pr, &p);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
  Report(State, PilMilliseconds("read", path, "bmp"));
  std::remove(path.c_str());
}
}  // namespace

BENCHMARK(BM_WriteBMP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadBMP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
