// The reflection tool recomposing after an option change on a 24-megapixel photograph (6000 x
// 4000, 24-bit): the one pass in bands on all cores that the window runs, beside the step
// routines (copy, resize, flip, grey, wave, fade and flatten one after the other on one thread),
// timed in turn in the same iterations. Goal: 0.5 s wall for a change. Counters: steps_ms (the
// step routines' time for the same change) and vs_steps (our time / theirs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "Forms.h"
#include "UnitOmbrix.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvbenchview.h"

namespace {

constexpr Integer kW = 6000, kH = 4000;

struct TFixture {
  std::unique_ptr<TRadudiz> Source, Bands, Steps;
  TFixture() {
    ZVBenchStartLibrary();
    Application->Initialize();
    Source = std::make_unique<TRadudiz>(nullptr);
    TZVBitmap* b = Source->GetImageBitmap();
    b->Allocate(kW, kH, zv24RGB);
    // Smooth gradients with some texture, as a photograph has.
    for (Integer y = 0; y < kH; ++y) {
      auto* row = static_cast<TRGB*>(b->GetScanline(y));
      for (Integer x = 0; x < kW; ++x)
        row[x] = TRGB{Byte(x / 24 + (x * y) % 7), Byte(y / 16 + (x ^ y) % 5), Byte((x + y) / 40)};
    }
    Bands = Result();
    Steps = Result();
  }
  static std::unique_ptr<TRadudiz> Result() {
    auto v = std::make_unique<TRadudiz>(nullptr);
    v->GetProcComponent()->SetAutoUndo(false);
    v->ClearImage();
    RemoveReflectionLayers(v.get());
    AddReflectionLayer(v.get());
    return v;
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

// Arg: 0 the colour-to-grey switch (the reflection's steps), 1 a position button (everything),
// 2 removing the alpha channel with the wave on (canvas and reflection, flattened).
void BM_ReflectionOptionChange(benchmark::State& State) {
  TFixture& f = Fixture();
  TComposeSteps steps = ComposeSteps({4, 5, 6, 7, 9});
  TReflectionSettings s;
  if (State.range(0) == 1) steps = ComposeSteps({1, 2, 3, 4, 5, 6, 7, 8, 9});
  if (State.range(0) == 2) {
    steps = ComposeSteps({1, 2, 4, 5, 6, 7, 8, 9});
    s.WaveEnabled = true;
  }
  RunReflectionSteps(f.Bands.get(), f.Source.get(), s, 1, ComposeSteps({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  RunReflectionSteps(f.Steps.get(), f.Source.get(), s, 1, ComposeSteps({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  double ours = 0, theirs = 0;
  Integer n = 0;
  for (auto _ : State) {
    if (State.range(0) == 0) s.ColorMode = 1 - s.ColorMode;
    if (State.range(0) == 1) s.Position = s.Position == 4 ? 3 : 4;
    if (State.range(0) == 2) s.KeepAlpha = !s.KeepAlpha;
    auto t0 = std::chrono::steady_clock::now();
    ComposeReflectionBands(f.Bands.get(), f.Source.get(), s, 1, steps, nullptr, nullptr);
    const double a = Seconds(t0);
    State.SetIterationTime(a);
    ours += a;
    t0 = std::chrono::steady_clock::now();
    RunReflectionSteps(f.Steps.get(), f.Source.get(), s, 1, steps);
    theirs += Seconds(t0);
    ++n;
  }
  State.counters["steps_ms"] = 1000 * theirs / n;
  State.counters["vs_steps"] = ours / theirs;
  State.counters["Mpix_per_s"] = double(kW) * kH * n / ours / 1e6;
}
BENCHMARK(BM_ReflectionOptionChange)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(6)->Unit(
    benchmark::kMillisecond);

}  // namespace
