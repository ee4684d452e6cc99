// Decoding and encoding a 6000 x 4000 photograph-like JP2 beside OpenJPEG's own opj_decompress and
// opj_compress on the same file (the same library underneath: the goal is within 1.1x, their
// figure includes process start and file reading), and reading the merged image of a layered PSD
// (two full-size layers) beside Pillow's PSD reader (goal: faster). Counters: opj_ms and vs_tool
// (our time / the tool's), pil_ms and vs_pil as in the other codec benchmarks.
#include "pil_peer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "Classes.h"
#include "zvioparams.h"
#include "zvjp2.h"
#include "zvpsd.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {
using namespace pilpeer;

void WriteJP2(const TZVBitmap& B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;  // rate 0.95 of the raw size
  TZVProgressRecord pr;
  WriteJPEG2000Stream(&f, B, &p, kJP2FormatJP2, pr);
}

void ReadJP2(const std::string& Path, TZVBitmap& B) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  TZVProgressRecord pr;
  ReadJPEG2000Stream(&f, &B, &p, false, pr);
  benchmark::DoNotOptimize(B.GetScanline(0));
}

double ToolMilliseconds(const std::string& Command) {
  double best = -1;
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((Command + " >/dev/null 2>&1").c_str()) != 0) return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

void ReportTool(benchmark::State& State, double ToolMs) {
  if (ToolMs <= 0) {
    State.SetLabel("OpenJPEG tools not installed: no comparison");
    return;
  }
  State.counters["opj_ms"] = ToolMs;
  State.counters["vs_tool"] = benchmark::Counter(ToolMs / 1000.0 * State.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void WritePPM(const TZVBitmap& B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  const std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  f.WriteBuffer(head.data(), Int64(head.size()));
  std::vector<Byte> row(size_t(kWidth) * 3);
  for (Integer y = 0; y < kHeight; ++y) {
    const TRGB* px = static_cast<const TRGB*>(B.constScanLine(y));
    for (Integer x = 0; x < kWidth; ++x) row[size_t(x) * 3] = px[x].r, row[size_t(x) * 3 + 1] = px[x].g, row[size_t(x) * 3 + 2] = px[x].b;
    f.WriteBuffer(row.data(), Int64(row.size()));
  }
}

void BM_DecodeJP2(benchmark::State& State) {
  const std::string path = TempPath("decode.jp2"), out = TempPath("decode.ppm");
  WriteJP2(*MakePhotoImage(), path);
  TZVBitmap b;
  for (auto _ : State) ReadJP2(path, b);
  ReportTool(State, ToolMilliseconds("/usr/bin/opj_decompress -i " + path + " -o " + out));
  std::remove(path.c_str()), std::remove(out.c_str());
}

void BM_EncodeJP2(benchmark::State& State) {
  auto b = MakePhotoImage();
  const std::string path = TempPath("encode.jp2"), ppm = TempPath("encode.ppm");
  for (auto _ : State) WriteJP2(*b, path);
  WritePPM(*b, ppm);
  // The same coding: one layer at 1 / 0.95 compression, reversible wavelet, component transform.
  ReportTool(State, ToolMilliseconds("/usr/bin/opj_compress -i " + ppm + " -o " + path + " -r 1.0526"));
  std::remove(path.c_str()), std::remove(ppm.c_str());
}

void BM_ReadLayeredPSD(benchmark::State& State) {
  auto merged = MakePhotoImage();
  TZVImageLayer bottom(nullptr, merged.get(), false), top(nullptr, merged.get(), false);
  bottom.Bitmap()->Assign(merged.get());
  top.Bitmap()->Assign(merged.get());
  const std::string path = TempPath("layered.psd");
  {
    TFileStream f(path, fmCreate);
    TIOParams p;
    TZVProgressRecord pr;
    WritePSDStream(&f, &p, pr, {&bottom, &top}, merged.get());
  }
  TZVBitmap b;
  for (auto _ : State) {
    TFileStream f(path, fmOpenRead);
    TIOParams p;
    TZVProgressRecord pr;
    ReadPSDStream(&f, &b, &p, nullptr, false, pr);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
  Report(State, PilMilliseconds("read", path, "psd"));
  std::remove(path.c_str());
}
}  // namespace

BENCHMARK(BM_DecodeJP2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EncodeJP2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ReadLayeredPSD)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
