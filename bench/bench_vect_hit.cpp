// The vector-object editor's pointer work among 10,000 boxes over a 1600 x 1000 view at 100 %:
// FindNearestObject at one pointer position (goal: under 1 ms), dragging a selected box by its
// outline with the button held (so with fast drawing) and the pointer walking to a new place at
// every step, each step painting what it invalidated (goals, in processor time of the process:
// the press and the first moved frame within 33 ms, every later step within 16.7 ms; counters as
// vect_steps.h says), and the area and length of a polygon selection of 100,000 points
// (reported).
#include <benchmark/benchmark.h>
#include <cmath>
#include "Controls.h"
#include "Messages.h"
#include "vect_steps.h"
#include "zvvect.h"

namespace {

constexpr Integer kW = 1600, kH = 1000;

struct TFixture : vectsteps::TEditorHost {
  TFixture() : vectsteps::TEditorHost(kW, kH) {
    uint32_t s = 12345;
    auto next = [&](Integer n) {
      s = s * 1664525u + 1013904223u;
      return Integer((s >> 8) % uint32_t(n));
    };
    for (Integer i = 0; i < 10000; ++i) {
      TZVVObjectRecord r;
      r.Kind = zvokBox;
      r.Left = next(kW - 60), r.Top = next(kH - 40);
      r.Right = r.Left + 10 + next(50), r.Bottom = r.Top + 8 + next(30);
      r.Color = 0, r.BrushStyle = bsClear;
      View->AddObjectFromRecord(r);
    }
    View->Update();
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_FindNearestObject(benchmark::State& State) {
  TRadudizVect* v = Fixture().View;
  Integer x = 0;
  for (auto _ : State) {
    double d;
    benchmark::DoNotOptimize(v->FindNearestObject(100 + (x++ % 1000), 500, false, d));
  }
}
BENCHMARK(BM_FindNearestObject)->Unit(benchmark::kMicrosecond);

void BM_DragOneSelectedObject(benchmark::State& State) {
  using namespace vectsteps;
  TRadudizVect* v = Fixture().View;
  v->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  const Integer h = WideObject(v, v->ObjectsCount() / 2, 40);
  v->SelectVectorObject(h, false);
  PaintPending(v);
  TDragTimes times;
  Integer drag = 0;
  for (auto _ : State) {
    const char* error = nullptr;
    if (!DragBodyWalking(v, h, 30, drag, times, error)) {
      State.SkipWithError(error);
      break;
    }
  }
  times.Report(State);
  v->ClearSelection();
  v->Update();
  PaintPending(v);
}
BENCHMARK(BM_DragOneSelectedObject)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(4);

void BM_MeasurePolygonSelection(benchmark::State& State) {
  TRadudizVect* v = Fixture().View;
  // Built with painting locked: each added point would repaint the view.
  v->BeginPaintLock();
  for (Integer i = 0; i < 100000; ++i) {
    const double a = 6.283185307179586 * i / 100000;
    v->AddSelectionPoint(800 + Integer(400 * std::cos(a)), 500 + Integer(400 * std::sin(a)));
  }
  v->EndPaintLockQuietly();
  for (auto _ : State) {
    benchmark::DoNotOptimize(v->MeasureSelectionArea());
    benchmark::DoNotOptimize(v->MeasureSelectionLength());
  }
}
BENCHMARK(BM_MeasurePolygonSelection)->Unit(benchmark::kMillisecond);

}  // namespace
