// The view's pixel tools on a 6000 x 4000 picture shown at the fit zoom in a 1600 x 1000 view:
// - 200 injected moves of a 40 x 40 solid brush and of a noise brush across the picture, each
//   timed from the injected message to the painted window (the dabs, the invalidation and the
//   paint with the stroke's preview): median_ms, goal at most 16 ms;
// - the merge of a stroke that spans 3000 picture pixels, timed from the injected release to the
//   painted window: merge_ms, goal at most 100 ms;
// - the clone brush with CloneSize 100, per move as the brush: median_ms, goal at most 16 ms;
// - the rotate tool's timer rendering at quality 0 beside the processing component's Rotate
//   alone on the same picture (ratio = tool / component, goal at most 1.1).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>
#include "Forms.h"
#include "Messages.h"
#include "radudizview.h"
#include "zvbenchview.h"
#include "zvstartup.h"
#include "bench_timing.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"

namespace {

using benchtiming::Median;

constexpr Integer kW = 6000, kH = 4000, kViewW = 1600, kViewH = 1000;
using TClock = std::chrono::steady_clock;

void FillPicture(TZVBitmap* B) {
  B->Allocate(kW, kH, zv24RGB);
  for (Integer y = 0; y < kH; ++y) {
    auto* row = static_cast<Byte*>(B->GetScanline(y));
    for (Integer x = 0; x < kW; ++x) {
      row[3 * x] = Byte(x / 24);
      row[3 * x + 1] = Byte(y / 16);
      row[3 * x + 2] = Byte((x ^ y) & 0xFF);
    }
  }
}

struct TFixture : TZVBenchView {
  TFixture() : TZVBenchView(kViewW, kViewH) {
    // The tools' undo entries would copy the picture each stroke: measured apart from them.
    View->ProcComponent()->SetAutoUndo(false);
  }
  void Reset(TZVMouseInteractItem Mode) {
    FillPicture(View->ImageBitmap());
    View->Update();
    View->ZoomToFit(true);
    View->SetMouseInteractGeneral(TZVMouseInteract{Mode});
    View->PaintNow();
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

double Ms(TClock::time_point T0) { return std::chrono::duration<double, std::milli>(TClock::now() - T0).count(); }

// Paints what the last input invalidated (the window's own paint of its dirty region).
void PaintPending(TRadudizView* V) { V->TWinControl::Update(); }

// 200 moves across the picture, each from the injected message to the painted window.
void Moves(benchmark::State& State, TRadudizView* V) {
  std::vector<double> steps;
  for (auto _ : State) {
    InjectMouse(V, WM_LBUTTONDOWN, TShiftState(), 100, 400);
    PaintPending(V);
    for (Integer i = 1; i <= 200; ++i) {
      const Integer x = 100 + i * 7, y = 400 + (i % 20) * 3;
      const auto t0 = TClock::now();
      InjectMouse(V, WM_MOUSEMOVE, ssLeft, x, y);
      PaintPending(V);
      steps.push_back(Ms(t0));
    }
    InjectMouse(V, WM_LBUTTONUP, TShiftState(), 1500, 400);
    PaintPending(V);
  }
  State.counters["median_ms"] = Median(steps);
  State.counters["max_ms"] = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
}

void BM_BrushSolidMoves(benchmark::State& State) {
  TRadudizView* v = Fixture().View;
  Fixture().Reset(miBrushTool);
  TZVBrushToolInteraction* b = v->BrushTool();
  b->BrushKind = zvbkSolid;
  b->TipSize = TSize{40, 40};
  Moves(State, v);
}

void BM_BrushNoiseMoves(benchmark::State& State) {
  TRadudizView* v = Fixture().View;
  Fixture().Reset(miBrushTool);
  TZVBrushToolInteraction* b = v->BrushTool();
  b->BrushKind = zvbkNoise;
  b->TipSize = TSize{40, 40};
  Moves(State, v);
  b->BrushKind = zvbkSolid;
}

void BM_BrushMerge3000(benchmark::State& State) {
  TRadudizView* v = Fixture().View;
  Fixture().Reset(miBrushTool);
  TZVBrushToolInteraction* b = v->BrushTool();
  b->BrushKind = zvbkSolid;
  b->TipSize = TSize{40, 40};
  const Integer x1 = v->BitmapToClientX(1000), x2 = v->BitmapToClientX(4000), y = v->BitmapToClientY(2000);
  std::vector<double> merges, releases;
  for (auto _ : State) {
    InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), x1, y);
    for (Integer x = x1; x <= x2; x += 20) InjectMouse(v, WM_MOUSEMOVE, ssLeft, x, y + (x / 20) % 5);
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, x2, y);
    PaintPending(v);
    const auto t0 = TClock::now();
    InjectMouse(v, WM_LBUTTONUP, TShiftState(), x2, y);
    releases.push_back(Ms(t0));
    PaintPending(v);
    const double ms = Ms(t0);
    merges.push_back(ms);
    State.SetIterationTime(ms / 1000);
  }
  State.counters["merge_ms"] = Median(merges);
  State.counters["release_ms"] = Median(releases);
}

void BM_CloneMoves(benchmark::State& State) {
  TRadudizView* v = Fixture().View;
  Fixture().Reset(miCloneTool);
  TZVCloneToolInteraction* c = v->CloneTool();
  c->CloneSize = 100;
  // The source above the strokes.
  InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), 100, 150);
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), 100, 150);
  Moves(State, v);
  c->Cancel();
}

void BM_RotateToolTimerRendering(benchmark::State& State) {
  TRadudizView* v = Fixture().View;
  Fixture().Reset(miRotateTool);
  TZVRotateToolInteraction* r = v->RotateTool();
  auto peerImage = std::make_unique<TZVBitmap>();
  double tool = 0, peer = 0, copy = 0, attached = 0;
  Integer angle = 10;
  for (auto _ : State) {
    r->RotateAngle = angle;
    auto t0 = TClock::now();
    r->TimerFired();
    const double toolMs = Ms(t0);
    peerImage->Assign(r->SavedImage());
    auto proc = TRadudizProc::CreateForBitmap(peerImage.get());
    proc->SetBackground(v->Background());
    t0 = TClock::now();
    proc->Rotate(angle, zvrqFast, -1);
    const double peerMs = Ms(t0);
    tool += toolMs;
    peer += peerMs;
    t0 = TClock::now();
    v->ImageBitmap()->Assign(r->SavedImage());
    copy += Ms(t0);
    t0 = TClock::now();
    v->ProcComponent()->Rotate(angle, zvrqFast, -1);
    attached += Ms(t0);
    State.SetIterationTime(toolMs / 1000);
    angle += 7;
  }
  const double n = double(State.iterations());
  State.counters["tool_ms"] = tool / n;
  State.counters["rotate_ms"] = peer / n;
  State.counters["ratio"] = peer > 0 ? tool / peer : 0;
  State.counters["copy_ms"] = copy / n;
  State.counters["attached_ms"] = attached / n;
  r->Reset();
}

}  // namespace

BENCHMARK(BM_BrushSolidMoves)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BrushNoiseMoves)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BrushMerge3000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CloneMoves)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RotateToolTimerRendering)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
