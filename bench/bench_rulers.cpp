// The rulers' cost: one scroll step of a 6000 x 4000 image at 100 % in a 1920 x 1080 view with
// and without rulers (their share is the difference, goal at most 2 ms), the rulers' own work of
// a step (update, strip repaint and blit) alone, and a pointer move over the image with rulers
// shown (goal at most 1 ms, with only the ruler areas invalidated: the invalidated area is
// reported beside the rulers' area).
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include "Forms.h"
#include "radudizview.h"
#include "zvbenchview.h"
#include "zvstartup.h"

namespace {

constexpr Integer kW = 6000, kH = 4000, kViewW = 1920, kViewH = 1080;

struct TFixture : TZVBenchView {
  TFixture() : TZVBenchView(kViewW, kViewH) {
    TZVBitmap* b = View->ImageBitmap();
    b->Allocate(kW, kH, zv24RGB);
    for (Integer y = 0; y < kH; ++y) {
      auto* row = static_cast<Byte*>(b->GetScanline(y));
      for (Integer x = 0; x < kW; ++x) row[3 * x] = Byte(x), row[3 * x + 1] = Byte(y), row[3 * x + 2] = Byte(x ^ y);
    }
    View->SetZoom(100);
    View->Update();
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void SetRulers(bool On) {
  TRadudizView* v = Fixture().View;
  v->SetShowRulers(On ? TRulerDirs{rdHorizontal, rdVertical} : TRulerDirs{});
  v->SetViewXY(1000, 1000);
  v->PaintNow();
}

// A whole scroll step (scroll, compose, paint), rulers off (0) and on (1).
void BM_ScrollStep(benchmark::State& State) {
  SetRulers(State.range(0) != 0);
  TRadudizView* v = Fixture().View;
  Integer dir = 8;
  for (auto _ : State) {
    v->SetViewX(v->ViewX() + dir);
    dir = -dir;
    v->PaintNow();
  }
  State.counters["rulers"] = double(State.range(0));
}
BENCHMARK(BM_ScrollStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rulers' share of a scroll step alone: their update after the view moved, the strips'
// repaint and their blit onto the window's canvas. Goal: at most 2 ms.
void BM_RulersScrollShare(benchmark::State& State) {
  SetRulers(true);
  TRadudizView* v = Fixture().View;
  TBitmap target(kViewW, kViewH, pf24bit);
  double worst = 0;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    v->Rulers()->Update(true);
    v->Rulers()->Paint(target.Canvas());
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  State.counters["worst_ms"] = worst;
  State.counters["goal_ms"] = 2;
}
BENCHMARK(BM_RulersScrollShare)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pointer move over the image: the rulers' work (markers moved, strips' grip bands redrawn,
// their areas invalidated), then the paint of what was invalidated. The invalidated area is
// counted in the paint and compared with the rulers' area. Goal: at most 1 ms of ruler work.
void BM_RulersPointerMove(benchmark::State& State) {
  SetRulers(true);
  TRadudizView* v = Fixture().View;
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

