// Loading and saving a 6000 x 4000 24-bit picture through the input/output component, beside the
// codec's own read and write of the same file. Goal: the component within 1.05x of the codec.
// Each pair runs the codec first, then the component on the same file; the component's line
// reports its time over the codec's as io_vs_codec. Saves through the component write a
// temporary file and rename it over the target, which on ext4 costs what truncating the target
// in place costs (both make the file system start writing the new data back).
#include "pil_peer.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "zvbmp.h"
#include "zvcodecs.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvpng.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;

void StartUp() {
  static const bool done = [] {
    InstallLibraries();
    LibraryStaticInit();
    return true;
  }();
  (void)done;
}

// The codec's seconds per operation, by benchmark pair.
std::map<std::string, double>& CodecSeconds() {
  static std::map<std::string, double> m;
  return m;
}

std::string PathFor(TZVFileFormat Format, const char* Op) {
  return TempPath(std::string(Op) + (Format == zvfBMP ? ".bmp" : ".png"));
}

// The benchmark functions run several times each: the files go when the program ends.
struct TCleanUp {
  ~TCleanUp() {
    for (TZVFileFormat f : {zvfBMP, zvfPNG})
      for (const char* op : {"save", "load"}) std::remove(PathFor(f, op).c_str());
  }
} gCleanUp;

void CodecWrite(TZVBitmap& B, const std::string& Path, TZVFileFormat Format) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  TZVProgressRecord pr;
  if (Format == zvfBMP)
    WriteBMPStream(&f, B, &p, false, pr);
  else
    WritePNGStream(&f, B, &p, nullptr, pr);
}

void CodecRead(TZVBitmap& B, const std::string& Path, TZVFileFormat Format) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  TZVProgressRecord pr;
  if (Format == zvfBMP) {
    std::unique_ptr<TZVMask> mask;
    ReadBMPStream(&f, &B, f.Size(), true, mask, false, false, pr, &p);
  } else {
    ReadPNGStream(&f, &B, &p, false, pr);
  }
  benchmark::DoNotOptimize(B.GetScanline(0));
}

template <class F>
void Timed(benchmark::State& State, const std::string& Key, bool IsCodec, F Body) {
  Body();  // first touch outside the timing
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : State) Body();
  const double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                     double(State.iterations());
  if (IsCodec) {
    CodecSeconds()[Key] = per;
  } else if (CodecSeconds().count(Key)) {
    State.counters["codec_ms"] = CodecSeconds()[Key] * 1000;
    State.counters["io_vs_codec"] = per / CodecSeconds()[Key];
  }
  State.SetItemsProcessed(State.iterations() * int64_t(kWidth) * kHeight);
}

void BM_CodecWrite(benchmark::State& State, TZVFileFormat Format) {
  auto b = MakePhotoImage();
  const std::string path = PathFor(Format, "save");
  Timed(State, "save" + std::to_string(Format), true, [&] { CodecWrite(*b, path, Format); });
}

void BM_IOSaveToFile(benchmark::State& State, TZVFileFormat Format) {
  StartUp();
  auto b = MakePhotoImage();
  TRadudizIO io(nullptr);
  io.AttachBitmap(b.get());
  const WideString name = Utf8ToUtf16(PathFor(Format, "save"));
  Timed(State, "save" + std::to_string(Format), false, [&] { io.SaveToFile(name); });
}

void BM_CodecRead(benchmark::State& State, TZVFileFormat Format) {
  const std::string path = PathFor(Format, "load");
  CodecWrite(*MakePhotoImage(), path, Format);
  TZVBitmap target;
  Timed(State, "load" + std::to_string(Format), true, [&] { CodecRead(target, path, Format); });
}

void BM_IOLoadFromFile(benchmark::State& State, TZVFileFormat Format) {
  StartUp();
  TZVBitmap target;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&target);
  const WideString name = Utf8ToUtf16(PathFor(Format, "load"));
  Timed(State, "load" + std::to_string(Format), false, [&] { io.LoadFromFile(name); });
}

BENCHMARK_CAPTURE(BM_CodecRead, BMP, zvfBMP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_IOLoadFromFile, BMP, zvfBMP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_CodecWrite, BMP, zvfBMP)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_IOSaveToFile, BMP, zvfBMP)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_CodecRead, PNG, zvfPNG)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK_CAPTURE(BM_IOLoadFromFile, PNG, zvfPNG)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK_CAPTURE(BM_CodecWrite, PNG, zvfPNG)->Unit(benchmark::kMillisecond)->MinTime(6.0);
BENCHMARK_CAPTURE(BM_IOSaveToFile, PNG, zvfPNG)->Unit(benchmark::kMillisecond)->MinTime(6.0);
}  // namespace
