// One transition step at 1920 x 1080 for every effect: the composition of the frame and its copy
// to a target canvas (what the view's paint does), on a fake clock, median over 50 steps spread
// over the progress. Goal: at most 16 ms a step on one core, 8 ms for the pixel effects (blends,
// fades, soft wipes, pushes). Counters: median_ms, goal_ms, within_goal (1 or 0).
// BM_RealWindowFrames runs a default 1000 ms cross fade on a real window (QT_QPA_PLATFORM=xcb,
// under xvfb-run) with the real clock and timer and counts the frames painted (about 50 expected).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "MonotonicClock.h"
#include "radudizview.h"
#include "zvstartup.h"
#include "zvxTransitions.h"

namespace {

constexpr Integer kW = 1920, kH = 1080, kSteps = 50;

uint64_t gNow = 0;
uint64_t FakeNow() { return gNow; }

void FillPicture(TBitmap* B, Integer Seed) {
  for (Integer y = 0; y < B->Height(); ++y) {
    Byte* r = static_cast<Byte*>(B->ScanLine(y));
    for (Integer x = 0; x < B->Width(); ++x) {
      r[x * 3] = Byte(x * 3 + y + Seed * 80);
      r[x * 3 + 1] = Byte(x + y * 5 + Seed * 40);
      r[x * 3 + 2] = Byte((x ^ y) + Seed * 120);
    }
  }
}

bool PixelEffect(Integer E) {
  return (E >= 1 && E <= 4) || (E >= 17 && E <= 24) || (E >= 219 && E <= 222) || (E >= 151 && E <= 158);
}

struct TFixture {
  std::unique_ptr<TZVTransitionEffects> Engine;
  std::unique_ptr<TZVBitmap> PanZoom;
  TBitmap Target{kW, kH, pf24bit};
  TFixture() {
    InstallLibraries();
    LibraryStaticInit();
    Engine = std::make_unique<TZVTransitionEffects>(nullptr);
    PanZoom = std::make_unique<TZVBitmap>();
    PanZoom->Allocate(3000, 2000, zv24RGB);
    Engine->PanZoomImage = PanZoom.get();
    Engine->PanZoomStartRect = TRect{0, 0, 1920, 1080};
    Engine->PanZoomEndRect = TRect{900, 600, 2700, 1600};
    Engine->OnTransitionPaint = [this](TObject*, TBitmap* B, TObject*, Integer) {
      Target.Canvas()->BitBlt(0, 0, kW, kH, B->Canvas(), 0, 0, cmSrcCopy);
    };
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_TransitionStep(benchmark::State& State) {
  const Integer effect = Integer(State.range(0));
  TFixture& f = Fixture();
  TZVTransitionEffects* e = f.Engine.get();
  SetTickCount64Source(&FakeNow);
  std::vector<double> ms;
  for (auto _ : State) {
    e->PrepareBitmaps(kW, kH);
    FillPicture(e->FromBitmap(), 0);
    FillPicture(e->ToBitmap(), 1);
    e->Effect = TZVTransitionType(effect);
    e->DurationMs = 1024 * 4;
    gNow = 1000000;
    e->Start(false);
    e->Timer()->SetEnabled(false);
    ms.clear();
    for (Integer i = 0; i < kSteps && e->Running(); ++i) {
      // Each step paints the progress measured by the step before: i x 1024 / 50.
      gNow = 1000000 + uint64_t((i + 1) * 4096 / (kSteps + 1));
      const auto t0 = std::chrono::steady_clock::now();
      e->TimerTick();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    e->Stop();
    std::sort(ms.begin(), ms.end());
    const double median = ms.empty() ? 0 : ms[ms.size() / 2];
    State.SetIterationTime(median / 1000);
    const double goal = PixelEffect(effect) ? 8 : 16;
    State.counters["median_ms"] = median;
    State.counters["goal_ms"] = goal;
    State.counters["within_goal"] = median <= goal ? 1 : 0;
  }
  SetTickCount64Source(nullptr);
  State.SetLabel(effect <= 249 ? TransitionEffectList[size_t(effect - 1)].Name : "Pan Zoom");
}
BENCHMARK(BM_TransitionStep)->DenseRange(1, 250)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RealWindowFrames(benchmark::State& State) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") {
    State.SkipWithError("needs a real window: run under xvfb-run with QT_QPA_PLATFORM=xcb");
    for (auto _ : State) {
    }
    return;
  }
  InstallLibraries();
  LibraryStaticInit();
  Application->Initialize();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 800, 600);
  auto* view = new TRadudizView(&form);
  view->SetBorderStyle(bsNone);
  view->SetParent(&form);
  view->SetBounds(0, 0, 800, 600);
  form.Show();
  Integer frames = 0;
  bool stopped = false;
  view->SetOnTransitionStop([&](TObject*) { stopped = true; });
  view->SetOnTransitionPaint([&](TObject*, TBitmap*, TObject*, Integer) { ++frames; });
  TZVTransitionEffects* e = view->TransitionEffects();
  for (auto _ : State) {
    frames = 0;
    stopped = false;
    e->PrepareBitmaps(800, 600);
    FillPicture(e->FromBitmap(), 0);
    FillPicture(e->ToBitmap(), 1);
    e->Effect = zvttCrossDissolve;
    e->Start(true);
    while (!stopped) Application->ProcessMessages();
  }
  State.counters["frames_painted"] = frames;
}
BENCHMARK(BM_RealWindowFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
