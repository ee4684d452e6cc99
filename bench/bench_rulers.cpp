// The rulers' cost: one scroll step of a 6000 x 4000 image at 100 % in a 1920 x 1080 view with
// both rulers shown, beside the same step in a view without rulers (goal: at most 1.2 times as
// long), and a pointer move over the image with rulers shown (goal at most 1 ms, with only the
// ruler areas invalidated: the invalidated area is reported beside the rulers' area).
#include <benchmark/benchmark.h>
#include <time.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>
#include "Forms.h"
#include "radudizview.h"
#include "zvbenchview.h"
#include "zvstartup.h"

namespace {

constexpr Integer kW = 6000, kH = 4000, kViewW = 1920, kViewH = 1080;

struct TFixture : TZVBenchView {
  explicit TFixture(bool Rulers) : TZVBenchView(kViewW, kViewH) {
    TZVBitmap* b = View->ImageBitmap();
    b->Allocate(kW, kH, zv24RGB);
    for (Integer y = 0; y < kH; ++y) {
      auto* row = static_cast<Byte*>(b->GetScanline(y));
      for (Integer x = 0; x < kW; ++x) row[3 * x] = Byte(x), row[3 * x + 1] = Byte(y), row[3 * x + 2] = Byte(x ^ y);
    }
    View->SetZoom(100);
    View->SetShowRulers(Rulers ? TRulerDirs{rdHorizontal, rdVertical} : TRulerDirs{});
    View->Update();
    View->SetViewXY(1000, 1000);
    View->PaintNow();
  }
};

TFixture& Fixture(bool Rulers) {
  static TFixture off(false), on(true);
  return Rulers ? on : off;
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct TStepTime {
  double Wall = 0, Cpu = 0;
};

// One scroll step as the user makes it: the view moves (and paints at once), then the window
// paints what is still invalid (the ruler strips, when they changed), as the event loop would.
TStepTime Step(TRadudizView* V, bool Horizontal, Integer By) {
  const double c0 = ProcessCpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  if (Horizontal) V->SetViewX(V->ViewX() + By);
  else V->SetViewY(V->ViewY() + By);
  V->TWinControl::Update();
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
          ProcessCpuMs() - c0};
}

double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// The same scroll steps in a view with both rulers and in one without, interleaved in one run
// (which goes first alternates), so that the machine's load falls on both alike. Steps run 8
// pixels at a time, 40 steps one way, then 40 back, horizontally and vertically in turn. The
// ratio is that of the median process CPU times (wall times beside); the worst step of each and
// the first steps of a scroll that starts are reported too. Goal: ratio at most 1.2.
void BM_ScrollStepRulersVsNone(benchmark::State& State) {
  TRadudizView* off = Fixture(false).View;
  TRadudizView* on = Fixture(true).View;
  std::vector<double> offCpu, onCpu, offWall, onWall;
  double firstOff = -1, firstOn = -1;
  Int64 i = 0;
  for (auto _ : State) {
    const Int64 phase = i / 40;
    const bool horizontal = (phase / 2) % 2 == 0;
    const Integer by = phase % 2 == 0 ? 8 : -8;
    TStepTime a, b;
    if (i % 2 == 0) {
      a = Step(off, horizontal, by);
      b = Step(on, horizontal, by);
    } else {
      b = Step(on, horizontal, by);
      a = Step(off, horizontal, by);
    }
    if (i == 0) firstOff = a.Wall, firstOn = b.Wall;
    offCpu.push_back(a.Cpu), offWall.push_back(a.Wall);
    onCpu.push_back(b.Cpu), onWall.push_back(b.Wall);
    ++i;
  }
  const double offMed = Median(offCpu), onMed = Median(onCpu);
  State.counters["none_cpu_ms"] = offMed;
  State.counters["rulers_cpu_ms"] = onMed;
  State.counters["none_wall_ms"] = Median(offWall);
  State.counters["rulers_wall_ms"] = Median(onWall);
  State.counters["none_worst_ms"] = offWall.empty() ? 0 : *std::max_element(offWall.begin(), offWall.end());
  State.counters["rulers_worst_ms"] = onWall.empty() ? 0 : *std::max_element(onWall.begin(), onWall.end());
  State.counters["none_first_ms"] = firstOff;
  State.counters["rulers_first_ms"] = firstOn;
  State.counters["ratio"] = offMed > 0 ? onMed / offMed : 0;
  State.counters["goal_ratio"] = 1.2;
}
BENCHMARK(BM_ScrollStepRulersVsNone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(320);

// A pointer move over the image: the rulers' work (markers moved, strips' grip bands redrawn,
// their areas invalidated), then the paint of what was invalidated. The invalidated area is
// counted in the paint and compared with the rulers' area. Goal: at most 1 ms of ruler work.
void BM_RulersPointerMove(benchmark::State& State) {
  TRadudizView* v = Fixture(true).View;
  double painted = 0;
  v->OnPaint = [&](TObject*) {
    // The pixels of the paint's region, piece by piece (not its bounding box).
    TRegion rgn;
    if (!v->Canvas()->GetClipRgn(rgn)) {
      const TRect c = v->Canvas()->ClipRect();
      painted = double(c.Width()) * c.Height();
      return;
    }
    for (const TRect& r : rgn.Rects()) painted += double(r.Width()) * r.Height();
  };
  const TRect h = v->Rulers()->HorizontalRect(), r = v->Rulers()->VerticalRect();
  const double rulerArea = double(h.Width()) * h.Height() + double(r.Width()) * r.Height();
  double rulerMs = 0, invalidArea = 0, paintMs = 0;
  Integer x = 500;
  for (auto _ : State) {
    x = x == 500 ? 501 : 500;
    const auto t0 = std::chrono::steady_clock::now();
    v->Rulers()->MouseMove(TShiftState(), x, 400);
    rulerMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    painted = 0;
    const auto t1 = std::chrono::steady_clock::now();
    v->TWinControl::Update();
    paintMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
    invalidArea += painted;
  }
  v->OnPaint = nullptr;
  State.counters["ruler_ms"] = rulerMs / double(State.iterations());
  State.counters["goal_ms"] = 1;
  // The paint that follows (the strips' pieces of the view, blitted).
  State.counters["paint_ms"] = paintMs / double(State.iterations());
  State.counters["invalid_px"] = invalidArea / double(State.iterations());
  State.counters["ruler_px"] = rulerArea;
  State.counters["view_px"] = double(kViewW) * kViewH;
}
BENCHMARK(BM_RulersPointerMove)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

