// Decoding and encoding a 6000 x 4000 photograph-like JPEG at quality 90 (4:2:0, accurate integer
// transform), beside libjpeg-turbo's own djpeg and cjpeg on the same file and Python PIL, in the
// same run (when installed). Goal: within 1.1x of djpeg/cjpeg. Counters: djpeg_ms or cjpeg_ms
// (the tool's best of three runs, process start and its file reading included) and vs_tool (our
// time / the tool's), pil_ms and vs_pil as in the other codec benchmarks.
#include "pil_peer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "Classes.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;

void WriteFile(const TZVBitmap& B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.JPEG_Quality = 90;
  TZVProgressRecord pr;
  WriteJPEGStream(&f, B, &p, pr);
}

void ReadFile(const std::string& Path, TZVBitmap& B) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  TZVProgressRecord pr;
  ReadJPEGStream(&f, nullptr, &B, &p, pr, TZVJPEGReadOptions{});
  benchmark::DoNotOptimize(B.GetScanline(0));
}

// Best wall time of three runs of a shell command, or a negative value when it fails.
double ToolMilliseconds(const std::string& Command) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((Command + " 2>/dev/null").c_str()) != 0) return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

void ReportTool(benchmark::State& State, const char* Name, double ToolMs) {
  if (ToolMs <= 0) {
    State.SetLabel(std::string(Name) + " not installed: no comparison");
    return;
  }
  State.counters[std::string(Name) + "_ms"] = ToolMs;
  State.counters["vs_tool"] = benchmark::Counter(ToolMs / 1000.0 * State.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same bitmap each time: its memory is touched once, before the timing.
void BM_DecodeJPEG(benchmark::State& State) {
  const std::string path = TempPath("decode.jpg");
  WriteFile(*MakePhotoImage(), path);
  TZVBitmap b;
  ReadFile(path, b);
  for (auto _ : State) ReadFile(path, b);
  Report(State, PilMilliseconds("read", path, "jpg"));
  ReportTool(State, "djpeg", ToolMilliseconds("/usr/bin/djpeg -dct int -outfile /dev/null " + path));
  std::remove(path.c_str());
}

void BM_EncodeJPEG(benchmark::State& State) {
  auto b = MakePhotoImage();
  const std::string path = TempPath("encode.jpg"), ppm = TempPath("encode.ppm");
  for (auto _ : State) WriteFile(*b, path);
  Report(State, PilMilliseconds("write", path, "jpg", "quality=90"));
  // cjpeg reads the same pixels from a PPM file.
  {
    TFileStream f(ppm, fmCreate);
    const std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    f.WriteBuffer(head.data(), Int64(head.size()));
    std::vector<Byte> row(size_t(kWidth) * 3);
    for (Integer y = 0; y < kHeight; ++y) {
      const TRGB* px = static_cast<const TRGB*>(b->constScanLine(y));
      for (Integer x = 0; x < kWidth; ++x) {
        row[size_t(x) * 3] = px[x].r;
        row[size_t(x) * 3 + 1] = px[x].g;
        row[size_t(x) * 3 + 2] = px[x].b;
      }
      f.WriteBuffer(row.data(), Int64(row.size()));
    }
  }
  ReportTool(State, "cjpeg", ToolMilliseconds("/usr/bin/cjpeg -quality 90 -dct int -outfile /dev/null " + ppm));
  std::remove(path.c_str());
  std::remove(ppm.c_str());
}
}  // namespace

BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_EncodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
