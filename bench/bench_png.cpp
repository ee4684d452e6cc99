// Reading and writing a 6000 x 4000 24-bit photograph-like PNG file, beside Python PIL reading and
// writing the same file (when installed), both at zlib level 6 (PIL's default). Goal: within 1.2x
// of PIL. The PIL figures and our ratio to them are reported as counters (pil_ms: PIL's time per
// operation; vs_pil: our time / PIL's). Each benchmark runs for a minimum time, so that the figure
// is the steady state; reading into a new bitmap each time reports the first touch of its memory
// apart.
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
  WritePNGStream(&f, *B, &p, nullptr, pr);
}

void BM_WritePNG(benchmark::State& State) {
  auto b = MakePhotoImage();
  const std::string path = TempPath("write.png");
  for (auto _ : State) WriteFile(b.get(), path);
  WriteFile(b.get(), path);
  Report(State, PilMilliseconds("write", path, "png", "compress_level=6"));
  std::remove(path.c_str());
}

void ReadFile(const std::string& Path, TZVBitmap& B) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  TZVProgressRecord pr;
  ReadPNGStream(&f, &B, &p, false, pr);
  benchmark::DoNotOptimize(B.GetScanline(0));
}

// The same bitmap each time: its memory is touched once, before the timing.
void BM_ReadPNG(benchmark::State& State) {
  const std::string path = TempPath("read.png");
  WriteFile(MakePhotoImage().get(), path);
  TZVBitmap b;
  ReadFile(path, b);
  for (auto _ : State) ReadFile(path, b);
  Report(State, PilMilliseconds("read", path, "png"));
  std::remove(path.c_str());
}

// A new bitmap each time, as a program opening files sees it: decoding plus the first touch.
void BM_ReadPNGIntoNewBitmap(benchmark::State& State) {
  const std::string path = TempPath("read-new.png");
  WriteFile(MakePhotoImage().get(), path);
  for (auto _ : State) {
    TZVBitmap b;
    ReadFile(path, b);
  }
  Report(State, PilMilliseconds("read", path, "png"));
  std::remove(path.c_str());
}
}  // namespace

BENCHMARK(BM_WritePNG)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_ReadPNG)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ReadPNGIntoNewBitmap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
