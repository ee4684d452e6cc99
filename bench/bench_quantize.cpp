// Reducing a 6000 x 4000 photograph-like image to 256 colours in place, beside Pillow's
// quantize(256) (its default method and FASTOCTREE, its fastest) and ImageMagick's `-colors 256`
// on the same pixels (each when installed). Reported: our time per operation, each peer's time
// (pil_ms, pil_fastoctree_ms, im_ms) and the error of every result against the source (rmse,
// pil_rmse, pil_fastoctree_rmse, im_rmse: root mean square over all channels). Goal: an error
// within 1.2x of the best peer's, faster than each peer.
#include "pil_peer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include "radudizproc_reduce.h"
#include "zvquant.h"
#include "zvxBitmaps.h"

namespace {
using namespace pilpeer;

void WritePPM(TZVBitmap* B, const std::string& Path) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", B->Width(), B->Height());
  std::vector<Byte> rgb(size_t(B->Width()) * 3);
  for (Integer y = 0; y < B->Height(); ++y) {
    const Byte* row = static_cast<const Byte*>(B->GetScanline(y));
    for (Integer x = 0; x < B->Width(); ++x) {
      rgb[size_t(x) * 3] = row[x * 3 + 2];
      rgb[size_t(x) * 3 + 1] = row[x * 3 + 1];
      rgb[size_t(x) * 3 + 2] = row[x * 3];
    }
    std::fwrite(rgb.data(), 1, rgb.size(), f);
  }
  std::fclose(f);
}

// The error of a binary PPM of the source's size against the source; negative when unreadable.
double PPMError(TZVBitmap* Source, const std::string& Path) {
  FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) return -1;
  int w = 0, h = 0, maxv = 0;
  const bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxv) == 3 && w == Source->Width() &&
                  h == Source->Height() && maxv == 255 && std::fgetc(f) != EOF;
  double sum = 0;
  std::vector<Byte> rgb(size_t(w > 0 ? w : 0) * 3);
  for (Integer y = 0; ok && y < h; ++y) {
    if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) {
      std::fclose(f);
      return -1;
    }
    const Byte* row = static_cast<const Byte*>(Source->GetScanline(y));
    for (Integer x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(rgb[size_t(x) * 3 + c]) - row[x * 3 + 2 - c];
        sum += d * d;
      }
  }
  std::fclose(f);
  return ok ? std::sqrt(sum / (3.0 * w * h)) : -1;
}

double Error(TZVBitmap* A, TZVBitmap* B) {
  double sum = 0;
  for (Integer y = 0; y < A->Height(); ++y) {
    const Byte* a = static_cast<const Byte*>(A->GetScanline(y));
    const Byte* b = static_cast<const Byte*>(B->GetScanline(y));
    for (Integer i = 0; i < A->Width() * 3; ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
  }
  return std::sqrt(sum / (3.0 * A->Width() * A->Height()));
}

std::string RunText(const std::string& Cmd) {
  std::string out;
  if (FILE* p = popen(Cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Pillow: milliseconds of quantize(256) on the image (best of three), by its default method or
// Method (2: FASTOCTREE); the result is written to Out. Negative without Pillow.
double PilQuantizeMs(const std::string& In, const std::string& Out, const std::string& Method = "") {
  if (access("/usr/bin/python3", X_OK) != 0) return -1;
  const std::string script =
      "import time,sys\n"
      "try:\n from PIL import Image\nexcept ImportError:\n print(-1); sys.exit(0)\n"
      "im=Image.open(sys.argv[1]); im.load()\n"
      "best=1e9\n"
      "for i in range(3):\n"
      " t=time.perf_counter(); q=im.quantize(256" + (Method.empty() ? "" : ", method=" + Method) + "); best=min(best,time.perf_counter()-t)\n"
      "q.convert('RGB').save(sys.argv[2])\n"
      "print(best*1000)\n";
  const std::string sp = TempPath("quant.py");
  if (FILE* s = std::fopen(sp.c_str(), "w")) {
    std::fputs(script.c_str(), s);
    std::fclose(s);
  }
  double ms = -1;
  if (std::sscanf(RunText("/usr/bin/python3 " + sp + " " + In + " " + Out + " 2>/dev/null").c_str(), "%lf", &ms) != 1)
    ms = -1;
  std::remove(sp.c_str());
  return ms;
}

double Seconds(const std::string& Cmd) {
  const auto t = std::chrono::steady_clock::now();
  if (std::system(Cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// ImageMagick (Debian's, called by its full path): the time of `-colors 256` less the time of the
// same read and write without it (best of three each). Negative when it is not installed.
double MagickQuantizeMs(const std::string& In, const std::string& Out) {
  const char* im = "/usr/bin/convert-im6.q16";
  if (access(im, X_OK) != 0) return -1;
  const std::string base = std::string(im) + " " + In;
  double plain = 1e9, reduced = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double p = Seconds(base + " " + Out + ".plain.ppm 2>/dev/null");
    const double r = Seconds(base + " -colors 256 " + Out + " 2>/dev/null");
    if (p < 0 || r < 0) return -1;
    plain = std::min(plain, p);
    reduced = std::min(reduced, r);
  }
  std::remove((Out + ".plain.ppm").c_str());
  return std::max(0.0, reduced - plain) * 1000;
}

void BM_Quantize256(benchmark::State& State) {
  auto source = MakePhotoImage();
  TZVBitmap work;
  for (auto _ : State) {
    State.PauseTiming();
    work.Assign(source.get());
    State.ResumeTiming();
    QuantizeInPlace(&work, 256, nullptr, nullptr, nullptr);
  }
  State.counters["rmse"] = Error(source.get(), &work);
  State.SetItemsProcessed(State.iterations() * Int64(kWidth) * kHeight);
  const std::string in = TempPath("quant-in.ppm"), pilOut = TempPath("quant-pil.ppm"),
                    imOut = TempPath("quant-im.ppm");
  WritePPM(source.get(), in);
  const double pilMs = PilQuantizeMs(in, pilOut);
  const std::string fastOut = TempPath("quant-pil-fast.ppm");
  const double fastMs = PilQuantizeMs(in, fastOut, "2");
  if (fastMs > 0) {
    State.counters["pil_fastoctree_ms"] = fastMs;
    State.counters["pil_fastoctree_rmse"] = PPMError(source.get(), fastOut);
  }
  std::remove(fastOut.c_str());
  const double imMs = MagickQuantizeMs(in, imOut);
  std::string label;
  if (pilMs > 0) {
    State.counters["pil_ms"] = pilMs;
    State.counters["pil_rmse"] = PPMError(source.get(), pilOut);
  } else {
    label += "Pillow not installed: no comparison. ";
  }
  if (imMs >= 0) {
    State.counters["im_ms"] = imMs;
    State.counters["im_rmse"] = PPMError(source.get(), imOut);
  } else {
    label += "ImageMagick not installed: no comparison.";
  }
  if (!label.empty()) State.SetLabel(label);
  for (const std::string& p : {in, pilOut, imOut}) std::remove(p.c_str());
}
// The palette alone (learning), without mapping the pixels.
void BM_Palette256(benchmark::State& State) {
  auto source = MakePhotoImage();
  for (auto _ : State) {
    TZVArrayOfTRGB pal;
    TZVQuantizer q(source.get(), pal, 256);
    benchmark::DoNotOptimize(pal.data());
  }
}
}  // namespace

BENCHMARK(BM_Palette256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Quantize256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
