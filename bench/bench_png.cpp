// Reading and writing a 6000 x 4000 24-bit PNG file, beside Python PIL reading and writing the
// same file (when installed), both at zlib level 6 (PIL's default). Goal: within 1.2x of PIL.
// The PIL figures and our ratio to them are reported as counters (pil_ms: PIL's time per
// operation; vs_pil: our time / PIL's).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "Classes.h"
#include "iexparams.h"
#include "zvpng.h"
#include "zvxBitmaps.h"

namespace {
constexpr Integer kWidth = 6000, kHeight = 4000;

std::string TempPath(const char* Name) { return "/tmp/zv-bench-png-" + std::to_string(getpid()) + "-" + Name; }

std::unique_ptr<TZVBitmap> MakeImage() {
  auto b = std::make_unique<TZVBitmap>(kWidth, kHeight, zv24RGB);
  for (Integer y = 0; y < kHeight; ++y) {
    Byte* row = static_cast<Byte*>(b->GetScanline(y));
    for (Integer x = 0; x < kWidth * 3; ++x) row[x] = static_cast<Byte>(x * 7 + y * 3);
  }
  return b;
}

void WriteFile(TZVBitmap* B, const std::string& Path) {
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.PNG_Compression = 6;
  TZVProgressRecord pr;
  WritePNGStream(&f, B, &p, nullptr, pr);
}

// Milliseconds per operation that PIL needs, or a negative value when PIL is missing.
double PilMilliseconds(const std::string& Op, const std::string& Path) {
  const std::string script =
      "import time,sys\n"
      "try:\n from PIL import Image\nexcept ImportError:\n print(-1); sys.exit(0)\n"
      "p=sys.argv[2]\n"
      "im=Image.open(p); im.load()\n"
      "n=3; t=time.perf_counter()\n"
      "for i in range(n):\n"
      " if sys.argv[1]=='read':\n  a=Image.open(p); a.load()\n"
      " else:\n  im.save(p+'.pil.png',compress_level=6)\n"
      "print((time.perf_counter()-t)*1000/n)\n";
  const std::string scriptPath = TempPath("pil.py");
  if (FILE* s = std::fopen(scriptPath.c_str(), "w")) {
    std::fputs(script.c_str(), s);
    std::fclose(s);
  }
  // Debian's interpreter first: its PIL is the one the packages install.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const std::string cmd = std::string(python) + " " + scriptPath + " " + Op + " " + Path + " 2>/dev/null";
  double ms = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
    pclose(p);
  }
  std::remove(scriptPath.c_str());
  std::remove((Path + ".pil.png").c_str());
  return ms;
}

void Report(benchmark::State& State, double PilMs) {
  State.SetBytesProcessed(State.iterations() * Int64(kWidth) * kHeight * 3);
  if (PilMs > 0) {
    State.counters["pil_ms"] = PilMs;
    State.counters["vs_pil"] = benchmark::Counter(PilMs / 1000.0 * State.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  } else {
    State.SetLabel("PIL not installed: no comparison");
  }
}

void BM_WritePNG(benchmark::State& State) {
  auto b = MakeImage();
  const std::string path = TempPath("write.png");
  for (auto _ : State) WriteFile(b.get(), path);
  WriteFile(b.get(), path);
  Report(State, PilMilliseconds("write", path));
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
  Report(State, PilMilliseconds("read", path));
  std::remove(path.c_str());
}
}  // namespace

BENCHMARK(BM_WritePNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
