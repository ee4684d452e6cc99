// Reading and writing a 6000 x 4000 24-bit PCX (run-length lines, as every PCX writer makes them)
// and a run-length Targa, beside Python PIL reading and writing the same files (when installed).
// Goal: faster than PIL. pil_ms is PIL's time per operation, vs_pil our time / PIL's.
#include "pil_peer.h"

#include <cstdio>
#include <memory>
#include <string>
#include "Classes.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvpcx.h"
#include "zvtga.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;

// The stream is a local, so the file is closed before this returns: a timed write covers creating,
// filling and closing it, and the next reader finds a finished file.
void WritePcx(TZVBitmap* B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  TZVProgressRecord pr;
  WritePCXStream(&f, *B, &p, pr);
}

void WriteTga(TZVBitmap* B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  // Asks for run-length packets, to match the tga_rle option PIL is given in BM_WriteTGA.
  p.TGA_Compressed = true;
  TZVProgressRecord pr;
  WriteTGAStream(&f, *B, &p, nullptr, pr);
}

void BM_WritePCX(benchmark::State& State) {
  auto b = MakePhotoImage();
  const std::string path = TempPath("write.pcx");
  for (auto _ : State) WritePcx(b.get(), path);
  // Must come before the remove below, as PIL is handed this same path.
  Report(State, PilMilliseconds("write", path, "pcx"));
  std::remove(path.c_str());
}

void BM_ReadPCX(benchmark::State& State) {
  const std::string path = TempPath("read.pcx");
  // The temporary image lives until the end of this full statement, so the raw pointer stays valid
  // for the whole write, which is untimed.
  WritePcx(MakePhotoImage().get(), path);
  TZVBitmap b;
  for (auto _ : State) {
    // Opened anew each pass so that reading starts at the first byte; opening and closing are
    // therefore timed too.
    TFileStream f(path, fmOpenRead);
    TIOParams p;
    TZVProgressRecord pr;
    ReadPCXStream(&f, &b, &p, false, pr, 0);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
  Report(State, PilMilliseconds("read", path, "pcx"));
  std::remove(path.c_str());
}

void BM_WriteTGA(benchmark::State& State) {
  auto b = MakePhotoImage();
  const std::string path = TempPath("write.tga");
  for (auto _ : State) WriteTga(b.get(), path);
  Report(State, PilMilliseconds("write", path, "tga", "compression='tga_rle'"));
  std::remove(path.c_str());
}

void BM_ReadTGA(benchmark::State& State) {
  const std::string path = TempPath("read.tga");
  WriteTga(MakePhotoImage().get(), path);
  TZVBitmap b;
  for (auto _ : State) {
    TFileStream f(path, fmOpenRead);
    TIOParams p;
    // Passed by reference, and fresh each pass, so a mask left by one read is freed before the
    // next.
    std::unique_ptr<TZVMask> mask;
    TZVProgressRecord pr;
    ReadTGAStream(&f, &b, &p, false, mask, false, pr);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
  Report(State, PilMilliseconds("read", path, "tga"));
  std::remove(path.c_str());
}
}  // namespace

// Wall time, unlike CPU time, includes waits on the disk; at 50 ms a write, 2 seconds means about
// 40 passes.
BENCHMARK(BM_WritePCX)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadPCX)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriteTGA)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadTGA)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
