// Loading and saving a 6000 x 4000 24-bit picture through the input/output component, beside the
// codec's own read and write of the same file. Goal: the component within 1.05x of the codec.
// Each iteration runs both, one after the other; the reported time is the component's, and the
// counters give both figures per operation (codec_ms, io_ms) and their ratio (io_vs_codec).
#include "pil_peer.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizproc_hooks.h"
#include "zvbmp.h"
#include "zvcodecs.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvpng.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;
using Clock = std::chrono::steady_clock;

void StartUp() {
  static const bool done = [] {
    InstallImageParamsHooks();
    InstallProcessingHooks();
    InstallBuiltInCodecs();
    InitializeFileFormats();
    InstallIOHooks();
    return true;
  }();
  (void)done;
}

void Compare(benchmark::State& State, const std::function<void()>& Codec, const std::function<void()>& IO) {
  Codec();
  IO();
  double codec = 0, io = 0;
  for (auto _ : State) {
    const auto t0 = Clock::now();
    Codec();
    const auto t1 = Clock::now();
    IO();
    const auto t2 = Clock::now();
    codec += std::chrono::duration<double>(t1 - t0).count();
    io += std::chrono::duration<double>(t2 - t1).count();
    State.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double n = double(State.iterations());
  State.counters["codec_ms"] = codec / n * 1000;
  State.counters["io_ms"] = io / n * 1000;
  State.counters["io_vs_codec"] = io / codec;
  State.SetItemsProcessed(State.iterations() * int64_t(kWidth) * kHeight);
}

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

void BM_Save(benchmark::State& State, TZVFileFormat Format) {
  StartUp();
  auto b = MakePhotoImage();
  const std::string ext = Format == zvfBMP ? ".bmp" : ".png";
  const std::string codecPath = TempPath("codec-save" + ext), ioPath = TempPath("io-save" + ext);
  TRadudizIO io(nullptr);
  io.AttachBitmap(b.get());
  const WideString name = Utf8ToUtf16(ioPath);
  Compare(State, [&] { CodecWrite(*b, codecPath, Format); }, [&] { io.SaveToFile(name); });
  std::remove(codecPath.c_str());
  std::remove(ioPath.c_str());
}

void BM_Load(benchmark::State& State, TZVFileFormat Format) {
  StartUp();
  const std::string ext = Format == zvfBMP ? ".bmp" : ".png";
  const std::string path = TempPath("load" + ext);
  CodecWrite(*MakePhotoImage(), path, Format);
  TZVBitmap codecTarget, ioTarget;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&ioTarget);
  const WideString name = Utf8ToUtf16(path);
  Compare(State, [&] { CodecRead(codecTarget, path, Format); }, [&] { io.LoadFromFile(name); });
  std::remove(path.c_str());
}

BENCHMARK_CAPTURE(BM_Load, BMP, zvfBMP)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Save, BMP, zvfBMP)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Load, PNG, zvfPNG)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);
BENCHMARK_CAPTURE(BM_Save, PNG, zvfPNG)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);
}  // namespace
