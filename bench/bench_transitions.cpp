// One transition step at 1920 x 1080 for every effect: the composition of the frame and its copy
// to a target canvas (what the view's paint does), on a fake clock, median over 50 steps spread
// over the progress. Goal: every effect within a frame at 60 frames a second (16.7 ms a step) on
// one core (run it pinned, e.g. taskset -c 2). Counters: median_ms, goal_ms, within_goal (1 or 0).
// At the end the run prints every effect's median step time and the ten slowest.
// BM_RealWindowFrames runs a default 1000 ms cross fade on a real window (QT_QPA_PLATFORM=xcb,
// under xvfb-run) with the real clock and timer and counts the frames painted (about 50 expected).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

constexpr double kGoalMs = 1000.0 / 60;

// The calling thread's processor time in ms: what a step costs on a machine others share too.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

std::string EffectName(Integer E) { return E <= 249 ? TransitionEffectList[size_t(E - 1)].Name : "Pan Zoom"; }

// The medians of the effects run (wall clock and the thread's processor time), printed when the
// program ends.
struct TMedian {
  Integer Effect;
  double Wall, Cpu;
};
struct TSummary {
  std::vector<TMedian> Medians;
  ~TSummary() {
    if (Medians.empty()) return;
    std::vector<TMedian> m = Medians;
    std::sort(m.begin(), m.end(), [](const TMedian& a, const TMedian& b) { return a.Effect < b.Effect; });
    std::printf("\nMedian step time per effect at 1920 x 1080 (ms, wall clock and processor time):\n");
    for (const TMedian& e : m) std::printf("%4d  %8.2f  %8.2f  %s\n", int(e.Effect), e.Wall, e.Cpu, EffectName(e.Effect).c_str());
    std::sort(m.begin(), m.end(), [](const TMedian& a, const TMedian& b) { return a.Wall > b.Wall; });
    std::printf("\nThe ten slowest by wall clock (goal %.1f ms):\n", kGoalMs);
    for (size_t i = 0; i < m.size() && i < 10; ++i)
      std::printf("%4d  %8.2f  %8.2f  %s\n", int(m[i].Effect), m[i].Wall, m[i].Cpu, EffectName(m[i].Effect).c_str());
    const auto over = std::count_if(m.begin(), m.end(), [](const TMedian& e) { return e.Wall > kGoalMs; });
    std::printf("%d of %d effects over the goal by wall clock\n", int(over), int(m.size()));
  }
};
TSummary gSummary;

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
  std::vector<double> ms, cpu;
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
    cpu.clear();
    for (Integer i = 0; i < kSteps && e->Running(); ++i) {
      // Each step paints the progress measured by the step before: i x 1024 / 50.
      gNow = 1000000 + uint64_t((i + 1) * 4096 / (kSteps + 1));
      const double c0 = ThreadCpuMs();
      const auto t0 = std::chrono::steady_clock::now();
      e->TimerTick();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      cpu.push_back(ThreadCpuMs() - c0);
    }
    e->Stop();
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    const double median = ms.empty() ? 0 : ms[ms.size() / 2];
    const double cpuMedian = cpu.empty() ? 0 : cpu[cpu.size() / 2];
    State.SetIterationTime(median / 1000);
    State.counters["median_ms"] = median;
    State.counters["cpu_median_ms"] = cpuMedian;
    State.counters["goal_ms"] = kGoalMs;
    State.counters["within_goal"] = median <= kGoalMs ? 1 : 0;
    gSummary.Medians.push_back(TMedian{effect, median, cpuMedian});
  }
  SetTickCount64Source(nullptr);
  State.SetLabel(EffectName(effect));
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
