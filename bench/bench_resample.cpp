// Resampling a 24-bit picture: Lanczos3 6000 x 4000 -> 1500 x 1000 and 1500 x 1000 ->
// 6000 x 4000, and the fast-linear zoom 1500 x 1000 -> 6000 x 4000, each with 1, 2 and 8
// bands, beside Python PIL's Image.resize (LANCZOS, or BILINEAR for the zoom) and libvips
// (`vips resize`) on the same pixels, when installed. Goal for Lanczos3: faster than PIL with 2
// bands; with 8, at least 3x faster than PIL and faster than libvips. The peers' figures are
// counters (pil_ms, vips_ms: milliseconds per resize; vs_pil, vs_vips: our time / theirs).
#include "pil_peer.h"

#include <cstdio>
#include <string>
#include "Classes.h"
#include "radudizproc_resample.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;

// The picture as a binary PPM (rows top first, red green blue), which both peers read.
void WritePPM(TZVBitmap* B, const std::string& Path) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", B->Width(), B->Height());
  std::string row(size_t(B->Width()) * 3, '\0');
  for (Integer y = 0; y < B->Height(); ++y) {
    const Byte* s = static_cast<const Byte*>(B->GetScanline(y));
    for (Integer x = 0; x < B->Width(); ++x) {
      row[3 * size_t(x)] = char(s[3 * x + 2]);
      row[3 * size_t(x) + 1] = char(s[3 * x + 1]);
      row[3 * size_t(x) + 2] = char(s[3 * x]);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

// Milliseconds of one command's output (a number), or -1.
double CommandMilliseconds(const std::string& Cmd) {
  double ms = -1;
  if (FILE* p = popen((Cmd + " 2>/dev/null").c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
    pclose(p);
  }
  return ms;
}

// PIL resizing the loaded picture, best of three runs.
double PilResizeMilliseconds(const std::string& Path, Integer W, Integer H, const std::string& Filter) {
  const std::string script = TempPath("resize.py");
  if (FILE* s = std::fopen(script.c_str(), "w")) {
    std::fputs(
        "import time,sys\n"
        "try:\n from PIL import Image\nexcept ImportError:\n print(-1); sys.exit(0)\n"
        "im=Image.open(sys.argv[1]); im.load()\n"
        "f=getattr(Image,'Resampling',Image)\n"
        "flt=getattr(f,sys.argv[4])\n"
        "best=1e9\n"
        "for i in range(3):\n"
        " t=time.perf_counter(); im.resize((int(sys.argv[2]),int(sys.argv[3])),flt)\n"
        " best=min(best,time.perf_counter()-t)\n"
        "print(best*1000)\n",
        s);
    std::fclose(s);
  }
  const double ms = CommandMilliseconds(std::string(pilpeer::Python()) + " " + script + " " + Path + " " + std::to_string(W) +
                                        " " + std::to_string(H) + " " + Filter);
  std::remove(script.c_str());
  return ms;
}

// libvips resizing by the same factor with its Lanczos3 kernel (its default), on Threads
// threads, best of three; the timed run includes vips reading the PPM, which is measured
// apart and taken off.
double VipsResizeMilliseconds(const std::string& Path, double Scale, Integer Threads) {
  if (access("/usr/bin/vips", X_OK) != 0) return -1;
  const std::string out = TempPath("vips-out.v"), copy = TempPath("vips-copy.v");
  const std::string env = "VIPS_CONCURRENCY=" + std::to_string(Threads) + " ";
  auto best = [&](const std::string& Cmd) {
    double b = 1e18;
    for (int i = 0; i < 3; ++i) {
      const double ms = CommandMilliseconds("s=$(date +%s%N); " + env + Cmd +
                                            " >/dev/null && e=$(date +%s%N) && echo $(( (e - s) / 1000 ))");
      if (ms < 0) return -1.0;
      b = std::min(b, ms / 1000);
    }
    return b;
  };
  const double all = best("vips resize " + Path + " " + out + " " + std::to_string(Scale));
  const double load = best("vips copy " + Path + " " + copy);
  std::remove(out.c_str());
  std::remove(copy.c_str());
  return all < 0 || load < 0 ? -1 : std::max(all - load, 0.0);
}

void SetBands(Integer N) {
  auto* s = GetGlobalSettings();
  s->MaxThreads = N;
  s->ProcessorCoreCount = -1;
  if (GetProcessorCoreCount() < N) s->ProcessorCoreCount = N;  // ask for N even on fewer cores
}

std::unique_ptr<TZVBitmap> Scaled(TZVBitmap* Source, Integer W, Integer H) {
  auto d = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  _ResampleEx(Source, d.get(), nullptr, rfTriangle, nullptr, nullptr, nullptr);
  return d;
}

void Run(benchmark::State& State, Integer SW, Integer SH, Integer DW, Integer DH, TResampleFilter Filter,
         const char* PilFilter) {
  const Integer bands = Integer(State.range(0));
  auto full = MakeImage();
  std::unique_ptr<TZVBitmap> small;
  TZVBitmap* source = full.get();
  if (SW != kWidth) {
    small = Scaled(full.get(), SW, SH);
    source = small.get();
  }
  SetBands(bands);
  TZVBitmap dest(DW, DH, zv24RGB);
  for (auto _ : State) {
    _ResampleEx(source, &dest, nullptr, Filter, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(dest.GetScanline(0));
  }
  State.counters["Mpix_s"] =
      benchmark::Counter(double(DW) * DH * State.iterations() / 1e6, benchmark::Counter::kIsRate);
  const std::string ppm = TempPath("resample.ppm");
  WritePPM(source, ppm);
  auto ratio = [&](const char* Name, double PeerMs) {
    if (PeerMs <= 0) return;
    State.counters[std::string(Name) + "_ms"] = PeerMs;
    State.counters[std::string("vs_") + Name] = benchmark::Counter(
        PeerMs / 1000.0 * State.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  };
  const double pil = PilResizeMilliseconds(ppm, DW, DH, PilFilter);
  ratio("pil", pil);
  const double vips = Filter == rfLanczos3 ? VipsResizeMilliseconds(ppm, double(DW) / SW, bands) : -1;
  ratio("vips", vips);
  if (pil <= 0) State.SetLabel("PIL not installed: no comparison");
  std::remove(ppm.c_str());
}

void BM_Lanczos3Shrink(benchmark::State& State) { Run(State, 6000, 4000, 1500, 1000, rfLanczos3, "LANCZOS"); }
void BM_Lanczos3Enlarge(benchmark::State& State) { Run(State, 1500, 1000, 6000, 4000, rfLanczos3, "LANCZOS"); }
void BM_FastLinearZoom(benchmark::State& State) { Run(State, 1500, 1000, 6000, 4000, rfFastLinear, "BILINEAR"); }

}  // namespace

BENCHMARK(BM_Lanczos3Shrink)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lanczos3Enlarge)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastLinearZoom)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
