// Playing and seeking an animated GIF through the input/output component beside Pillow: a
// 100-frame 640 x 480 animation of about 32 MB (made by bench/gif_playback_peer.py), loaded by
// name as a viewer does. Goals: a jump to frame 9 or 99 (open, compose up to the frame) within
// 1.5x of Pillow's open + seek(k) + load; a whole playback (frame 0, then the next page 99 times)
// faster than Pillow's seek(k) + load for every frame. Counters: ours_ms (per jump or playback),
// pil_ms (Pillow's median over a few runs, measured right after ours) and vs_pil (ours / Pillow's;
// below 1 is faster). The jump is measured twice: with the file's frame index already found by an
// earlier load (warm, as in a viewer that has counted the frames) and with the file touched before
// every load, so that the index is found again (cold).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {
using Clock = std::chrono::steady_clock;

const char* Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::string Peer() { return std::string(ZV_SOURCE_DIR) + "/bench/gif_playback_peer.py"; }

// The animation, made once per run; empty when Pillow cannot make it.
const std::string& Animation() {
  static const std::string path = [] {
    const std::string p = "/tmp/zv-bench-" + std::to_string(getpid()) + "-playback.gif";
    const std::string cmd = std::string(Python()) + " " + Peer() + " make " + p + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return std::string();
    static const std::string removed = p;
    std::atexit([] { std::remove(removed.c_str()); });
    return p;
  }();
  return path;
}

void StartUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallLibraries();
    LibraryStaticInit();
  });
}

double PillowMs(const std::string& Args) {
  const std::string cmd = std::string(Python()) + " " + Peer() + " " + Args + " 2>/dev/null";
  double ms = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
    pclose(p);
  }
  return ms;
}

void Report(benchmark::State& State, double OursMs, double PilMs) {
  State.counters["ours_ms"] = OursMs;
  if (PilMs > 0) {
    State.counters["pil_ms"] = PilMs;
    State.counters["vs_pil"] = OursMs / PilMs;
  } else {
    State.SetLabel("Pillow not installed: no comparison");
  }
}

Integer LoadFrame(const std::string& Path, Integer Frame) {
  TZVBitmap bitmap;
  auto io = TRadudizIO::CreateForBitmap(&bitmap);
  io->GetParams()->GIF_ImageIndex = Frame;
  const Integer frames = io->LoadGIFFile(Utf8ToUtf16(Path));
  benchmark::DoNotOptimize(bitmap.Scanline(0));
  return frames;
}

// A jump: a new component opens the file and composes frames 0 .. k.
void BM_GifJump(benchmark::State& State, bool Cold) {
  StartUp();
  const std::string& path = Animation();
  if (path.empty()) {
    State.SkipWithError("Pillow cannot make the animation");
    return;
  }
  const Integer k = Integer(State.range(0));
  LoadFrame(path, 0);
  Clock::duration spent{};
  for (auto _ : State) {
    if (Cold) utimensat(AT_FDCWD, path.c_str(), nullptr, 0);  // a new modification time: found again
    const auto t = Clock::now();
    if (LoadFrame(path, k) != 100) State.SkipWithError("the animation did not load");
    spent += Clock::now() - t;
  }
  const double ours = std::chrono::duration<double, std::milli>(spent).count() / double(State.iterations());
  Report(State, ours, PillowMs("jump " + path + " " + std::to_string(k) + " 5"));
}

// A playback: frame 0 by name, then the next page until the last, as the view's frame timer does.
void BM_GifPlayback(benchmark::State& State) {
  StartUp();
  const std::string& path = Animation();
  if (path.empty()) {
    State.SkipWithError("Pillow cannot make the animation");
    return;
  }
  LoadFrame(path, 0);
  const auto t = Clock::now();
  for (auto _ : State) {
    TZVBitmap bitmap;
    auto io = TRadudizIO::CreateForBitmap(&bitmap);
    io->GetParams()->GIF_ImageIndex = 0;
    if (!io->LoadFromFile(Utf8ToUtf16(path))) State.SkipWithError("the animation did not load");
    for (Integer k = 1; k < 100; ++k)
      if (io->GoToPage(2, WideString()) != k) State.SkipWithError("a frame did not load");
    benchmark::DoNotOptimize(bitmap.Scanline(0));
  }
  const double ours = std::chrono::duration<double, std::milli>(Clock::now() - t).count() / double(State.iterations());
  Report(State, ours, PillowMs("play " + path + " 3"));
}

}  // namespace

BENCHMARK_CAPTURE(BM_GifJump, warm, false)->Arg(9)->Arg(99)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifJump, cold, true)->Arg(9)->Arg(99)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifPlayback)->Unit(benchmark::kMillisecond)->Iterations(3);
