// Reading and writing a 6000 x 4000 24-bit PNG file, beside Python PIL reading and writing the
// same file (when installed), both at zlib level 6 (PIL's default). Goal: within 1.2x of PIL.
// The PIL figures and our ratio to them are reported as counters (pil_ms: PIL's time per
// operation; vs_pil: our time / PIL's).
#include "pil_peer.h"

#include <cstdio>
#include <string>
#include "Classes.h"
#include "zvioparams.h"
#include "zvpng.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;

void WriteFile(TZVBitmap* B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.PNG_Compression = 6;
  TZVProgressRecord pr;
  WritePNGStream(&f, B, &p, nullptr, pr);
}

void BM_WritePNG(benchmark::State& State) {
  auto b = MakeImage();
  const std::string path = TempPath("write.png");
  for (auto _ : State) WriteFile(b.get(), path);
  WriteFile(b.get(), path);
  Report(State, PilMilliseconds("write", path, "png", "compress_level=6"));
  std::remove(path.c_str());
}

void BM_ReadPNG(benchmark::State& State) {
  const std::string path = TempPath("read.png");
  WriteFile(MakeImage().get(), path);
  TZVBitmap b;
  for (auto _ : State) {
    TFileStream f(path, fmOpenRead);
    TIOParams p;
    TZVProgressRecord pr;
    ReadPNGStream(&f, &b, &p, false, pr);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
  Report(State, PilMilliseconds("read", path, "png"));
  std::remove(path.c_str());
}
}  // namespace

BENCHMARK(BM_WritePNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
