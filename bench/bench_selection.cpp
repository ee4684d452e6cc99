// The view's selection and drag costs on a 6000 x 4000 photograph-like picture in a 1600 x 1000
// view:
// - the marching outline of a committed magic-wand region (a ragged outline): the time the mask
//   outline of one timer tick takes (outline_ms, the t of the animation-load rule; goal at most
//   42 ms at the fit zoom, so the default load of -20 keeps the 210 ms interval), at the fit zoom
//   and at 100 %;
// - from an injected mouse move to the painted window: one step of a rectangle-selection drag and
//   one step of moving a 3000 x 2000 layer with delayed fast drawing (median_ms; goal at most
//   16 ms each).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>
#include "Forms.h"
#include "Messages.h"
#include "radudizview.h"
#include "zvbenchview.h"
#include "zvmask.h"
#include "zvstartup.h"
#include "bench_timing.h"

namespace {

using benchtiming::Median;

constexpr Integer kW = 6000, kH = 4000, kViewW = 1600, kViewH = 1000;

// Smooth value noise over a few octaves with a little grain: regions of similar colour with
// ragged borders, as in a photograph.
void FillPhotoLike(TZVBitmap* B) {
  B->Allocate(kW, kH, zv24RGB);
  auto lattice = [](Integer X, Integer Y, Integer Seed) {
    uint32_t h = uint32_t(X) * 374761393u + uint32_t(Y) * 668265263u + uint32_t(Seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
  };
  auto noise = [&](double X, double Y, Integer Seed) {
    const Integer x0 = Integer(std::floor(X)), y0 = Integer(std::floor(Y));
    const double fx = X - x0, fy = Y - y0, sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = lattice(x0, y0, Seed), b = lattice(x0 + 1, y0, Seed);
    const double c = lattice(x0, y0 + 1, Seed), d = lattice(x0 + 1, y0 + 1, Seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
  };
  for (Integer y = 0; y < kH; ++y) {
    auto* row = static_cast<Byte*>(B->GetScanline(y));
    for (Integer x = 0; x < kW; ++x) {
      double v = 0, amp = 1, f = 1.0 / 600;
      for (Integer o = 0; o < 5; ++o, amp /= 2, f *= 2) v += amp * noise(x * f, y * f, o);
      v /= 1.9375;
      const double grain = lattice(x, y, 99) * 6 - 3;
      row[3 * x] = Byte(std::clamp(v * 200 + 20 + grain, 0.0, 255.0));
      row[3 * x + 1] = Byte(std::clamp(v * 230 + 10 + grain, 0.0, 255.0));
      row[3 * x + 2] = Byte(std::clamp(v * 250 + grain, 0.0, 255.0));
    }
  }
}

struct TFixture : TZVBenchView {
  TFixture() : TZVBenchView(kViewW, kViewH) {
    FillPhotoLike(View->ImageBitmap());
    View->Update();
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void OutlineTick(benchmark::State& State, bool Fit) {
  TRadudizView* v = Fixture().View;
  v->RemoveAllLayers(false);
  if (Fit) v->ZoomToFit(true);
  else v->SetZoom(100);
  v->SetSelectionBase(zvsbBitmap);
  v->MagicWandMode = 1;
  v->MagicWandTolerance = 20;
  v->SelectMagicWand(kW / 2, kH / 2, zvselReplace);
  v->PaintNow();
  double total = 0;
  for (auto _ : State) {
    v->SelectionTimerFired();
    total += v->LastOutlineMilliseconds();
  }
  State.counters["outline_ms"] = total / double(State.iterations());
  State.counters["zoom"] = v->Zoom();
  State.counters["interval_ms"] = double(v->SelectionTimer()->Interval());
  Integer selected = 0;
  for (Integer y = 0; y < kH; y += 10)
    for (Integer x = 0; x < kW; x += 10) selected += v->Mask()->IsSelected(x, y);
  State.counters["selected_share"] = double(selected) / (kW / 10 * (kH / 10));
  v->Deselect();
}

// Moves alternating between two points, each timed from the injected message to the painted
// window.
void DragSteps(benchmark::State& State, TRadudizView* V, TPoint A, TPoint B) {
  std::vector<double> steps;
  bool toB = true;
  for (auto _ : State) {
    const TPoint p = toB ? B : A;
    toB = !toB;
    const auto t0 = std::chrono::steady_clock::now();
    InjectMouse(V, WM_MOUSEMOVE, ssLeft, p.X, p.Y);
    V->PaintNow();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    steps.push_back(ms);
    State.SetIterationTime(ms / 1000);
  }
  State.counters["median_ms"] = Median(steps);
}

void BM_OutlineTickFit(benchmark::State& State) { OutlineTick(State, true); }
void BM_OutlineTick100(benchmark::State& State) { OutlineTick(State, false); }

void BM_RectangleDragStep(benchmark::State& State) {
  TRadudizView* v = Fixture().View;
  v->RemoveAllLayers(false);
  v->ZoomToFit(true);
  v->SetMouseInteractLayers(TZVMouseInteractLayers());
  v->SetMouseInteractGeneral(TZVMouseInteract{miSelect});
  v->PaintNow();
  InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), 300, 200);
  DragSteps(State, v, TPoint{900, 600}, TPoint{1000, 700});
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), 1000, 700);
  v->Deselect();
}

void BM_LayerMoveStep(benchmark::State& State) {
  TRadudizView* v = Fixture().View;
  v->RemoveAllLayers(false);
  v->ZoomToFit(true);
  v->LayersFastDrawing = zvfDelayed;
  auto layer = std::make_unique<TZVBitmap>();
  layer->Allocate(3000, 2000, zv24RGB);
  layer->Fill(double(0x336699));
  const Integer i = v->AppendLayer(zvlkImage, 1000, 1000, 3000, 2000, layer.get(), true, false, false, true);
  v->SetMouseInteractGeneral(TZVMouseInteract());
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
  v->PaintNow();
  const TRect r = v->GetLayer(i)->ClientRect();
  const TPoint c{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), c.X, c.Y);
  DragSteps(State, v, c, TPoint{c.X + 40, c.Y + 25});
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), c.X, c.Y);
  v->SetMouseInteractLayers(TZVMouseInteractLayers());
  v->RemoveAllLayers(false);
}

}  // namespace

BENCHMARK(BM_OutlineTickFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_OutlineTick100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_RectangleDragStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(BM_LayerMoveStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
