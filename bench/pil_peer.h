// What the codec benchmarks share: a large test image, temporary paths, and Python PIL timing
// the same read or write as a peer (when installed), reported beside our figure.
#pragma once
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>
#include "photo_pixels.h"
#include "zvxBitmaps.h"

namespace pilpeer {
// Debian's interpreter first: its PIL is the one the packages install.
inline const char* Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

constexpr Integer kWidth = 6000, kHeight = 4000;

inline std::string TempPath(const std::string& Name) {
  return "/tmp/zv-bench-" + std::to_string(getpid()) + "-" + Name;
}

// A 24-bit image with varied rows, so that compressors cannot take shortcuts.
inline std::unique_ptr<TZVBitmap> MakeImage() {
  auto b = std::make_unique<TZVBitmap>(kWidth, kHeight, zv24RGB);
  for (Integer y = 0; y < kHeight; ++y) {
    Byte* row = static_cast<Byte*>(b->GetScanline(y));
    for (Integer x = 0; x < kWidth * 3; ++x) row[x] = static_cast<Byte>(x * 7 + y * 3);
  }
  return b;
}

// A photograph-like 24-bit image (photo_pixels.h).
inline std::unique_ptr<TZVBitmap> MakePhotoImage(Integer Width = kWidth, Integer Height = kHeight) {
  auto b = std::make_unique<TZVBitmap>(Width, Height, zv24RGB);
  photopixels::FillPhoto(Width, Height, [&](int Y) { return static_cast<uint8_t*>(b->GetScanline(Y)); });
  return b;
}

// Milliseconds per operation ("read" or "write") that PIL needs on the file at Path, or a
// negative value when PIL is missing. SaveArgs are the keyword arguments of PIL's save.
inline double PilMilliseconds(const std::string& Op, const std::string& Path, const std::string& Ext,
                              const std::string& SaveArgs = "") {
  const std::string script =
      "import time,sys\n"
      "try:\n from PIL import Image\nexcept ImportError:\n print(-1); sys.exit(0)\n"
      "p=sys.argv[2]\n"
      "im=Image.open(p); im.load()\n"
      "n=3; t=time.perf_counter()\n"
      "for i in range(n):\n"
      " if sys.argv[1]=='read':\n  a=Image.open(p); a.load()\n"
      " else:\n  im.save(p+'.pil." + Ext + "'" + (SaveArgs.empty() ? "" : "," + SaveArgs) + ")\n"
      "print((time.perf_counter()-t)*1000/n)\n";
  const std::string scriptPath = TempPath("pil.py");
  if (FILE* s = std::fopen(scriptPath.c_str(), "w")) {
    std::fputs(script.c_str(), s);
    std::fclose(s);
  }
  const std::string cmd = std::string(Python()) + " " + scriptPath + " " + Op + " " + Path + " 2>/dev/null";
  double ms = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
    pclose(p);
  }
  std::remove(scriptPath.c_str());
  std::remove((Path + ".pil." + Ext).c_str());
  return ms;
}

// Bytes per second of ours, PIL's milliseconds and the ratio ours / PIL's.
inline void Report(benchmark::State& State, double PilMs) {
  State.SetBytesProcessed(State.iterations() * Int64(kWidth) * kHeight * 3);
  if (PilMs > 0) {
    State.counters["pil_ms"] = PilMs;
    State.counters["vs_pil"] = benchmark::Counter(PilMs / 1000.0 * State.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  } else {
    State.SetLabel("PIL not installed: no comparison");
  }
}
}  // namespace pilpeer
