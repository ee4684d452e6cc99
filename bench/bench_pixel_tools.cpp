// The view's pixel tools on a 6000 x 4000 picture shown at the fit zoom in a 1600 x 1000 view:
// - 200 injected moves of a 40 x 40 solid brush and of a noise brush across the picture, each
//   timed from the injected message to the painted window (the dabs, the invalidation and the
//   paint with the stroke's preview): median_ms, goal at most 16 ms;
// - the merge of a stroke that spans 3000 picture pixels, timed from the injected release to the
//   painted window: merge_ms, goal at most 100 ms;
// - the clone brush with CloneSize 100, per move as the brush: median_ms, goal at most 16 ms;
// - the rotate tool's timer rendering at quality 0 beside the processing component's Rotate
//   alone on the same picture (ratio = tool / component, goal at most 1.1);
// - the end of a stroke with undo on (its step saved at the press) beside the same end with undo
//   off, in turn in the same rounds (ratio, goal at most 1.05), see BM_StrokeEndWithUndo.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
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

// The end of a stroke that keeps an undo step: the check that the stroke changed something (so
// that one which changed nothing keeps no step and the redo) must cost next to nothing beside
// the stroke's own merge and paint, whatever the stroke changed. On the 6000 x 4000 picture, a
// stroke along row 3700 from x 1000 to 4000 (a 40 x 40 square tip), each round once with undo on
// (ours: the step saved at the press, untimed) and once with undo off (the budget: the same
// merge and paint, no step), the order turning each round; timed from the injected release to
// the painted window, with the process's CPU time beside. Arg:
//   0 a brush stroke that changes the pixels (the colour alternates stroke by stroke);
//   1 a brush stroke over one of its own colour, that changes nothing (a redo entry is kept);
//   2 a clone stroke that changes the pixels (the source alternates between two rows);
//   3 a clone stroke within a band of one colour, that changes nothing;
//   4 a rotate drag turned back to 0 and released, its timer's rendering (the first, which saves
//     the step of a rotation) included;
//   5 a colour fill of a band of one colour (3800 x 200) with another colour (two in turn);
//   6 the same fill with the band's own colour, that changes nothing.
// For 4 to 6 the budget also holds one undo step of the picture saved alone in the same round,
// as ours saves one in the timed part.
// Counters (medians over the rounds): ours_ms, budget_ms, ratio (ours / budget, goal at most
// 1.05), their CPU (cpu_ratio), worst_ms (ours). A round whose undo store or redo does not end as
// the stroke must leave it (a step for a change, none and the redo kept for no change) fails.
// Where nothing changes, ours also frees the step it took back, which a stroke kept before until
// a later one pushed it out of the store: drop_ms is that alone (a step of the picture saved,
// untimed, and taken back), measured in the same rounds, and ratio_with_drop = ours / (budget +
// drop_ms).
void BM_StrokeEndWithUndo(benchmark::State& State) {
  const Integer kind = Integer(State.range(0));
  TRadudizView* v = Fixture().View;
  TRadudizProc* proc = v->ProcComponent();
  const bool rotate = kind == 4, clone = kind == 2 || kind == 3, fill = kind == 5 || kind == 6;
  const bool changes = kind == 0 || kind == 2 || kind == 5;
  const TZVMouseInteractItem mode = rotate ? miRotateTool : clone ? miCloneTool : fill ? miColorFill : miBrushTool;
  Fixture().Reset(mode);
  proc->SetUndoLimit(4);
  TZVBrushToolInteraction* b = v->BrushTool();
  TZVCloneToolInteraction* c = v->CloneTool();
  TZVRotateToolInteraction* r = v->RotateTool();
  constexpr Integer kY = 3700, kX1 = 1000, kX2 = 4000;
  constexpr TColor kBand = 0x3080C0;
  const Integer y = v->BitmapToClientY(kY), x1 = v->BitmapToClientX(kX1), x2 = v->BitmapToClientX(kX2);
  const auto drag = [&](Integer From, Integer To, Integer Y) {
    InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), From, Y);
    for (Integer x = From; x <= To; x += 20) InjectMouse(v, WM_MOUSEMOVE, ssLeft, x, Y);
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, To, Y);
  };
  const auto brushStroke = [&](TColor Colour, TSize Tip, Integer From, Integer To) {
    b->BrushKind = zvbkSolid;
    b->TipShape = zvcsRectangle;
    b->TipSize = Tip;
    b->BrushColor = Colour;
    drag(From, To, y);
  };
  if (kind == 1 || kind == 3 || fill) {
    // A band of one colour under the strokes, painted once with undo off.
    proc->SetAutoUndo(false);
    v->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
    brushStroke(kBand, TSize{200, 200}, v->BitmapToClientX(600), v->BitmapToClientX(4400));
    InjectMouse(v, WM_LBUTTONUP, TShiftState(), v->BitmapToClientX(4400), y);
    v->SetMouseInteractGeneral(TZVMouseInteract{mode});
  }
  if (kind == 1) {
    // A redo entry that the strokes changing nothing must keep.
    proc->SetAutoUndo(true);
    brushStroke(0x0000FF, TSize{40, 40}, v->BitmapToClientX(1000), v->BitmapToClientX(1200));
    InjectMouse(v, WM_LBUTTONUP, TShiftState(), v->BitmapToClientX(1200), y);
    proc->Undo(true);
  }
  const Integer redo = proc->GetRedoCount();
  Integer strokes = 0;
  // Everything up to the release, untimed.
  const auto start = [&] {
    ++strokes;
    if (rotate) {
      r->Reset();
      const Integer ry = v->ClientHeight() - 100;
      InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), 100, ry);
      InjectMouse(v, WM_MOUSEMOVE, ssLeft, 140, ry);
      InjectMouse(v, WM_MOUSEMOVE, ssLeft, 100, ry);
    } else if (clone) {
      c->Cancel();
      c->CloneSize = 40;
      // The source: rows above the stroke, two in turn (a change); within the band (none).
      const Integer sy = changes ? v->BitmapToClientY(kY - (strokes % 2 ? 600 : 1200)) : y;
      const Integer sx = changes ? x1 : v->BitmapToClientX(kX1 - 300);
      InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), sx, sy);
      InjectMouse(v, WM_LBUTTONUP, TShiftState(), sx, sy);
      drag(x1, x2, y);
    } else if (fill) {
      v->FillTool()->FillColor = kind == 6 ? kBand : strokes % 2 ? 0x0000FF : 0xFF0000;
      InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), x1, y);
    } else {
      brushStroke(kind == 1 ? kBand : strokes % 2 ? 0x0000FF : 0xFF0000, TSize{40, 40}, x1, x2);
    }
    PaintPending(v);
  };
  const auto end = [&] {
    if (rotate) {
      InjectMouse(v, WM_LBUTTONUP, TShiftState(), 100, v->ClientHeight() - 100);
      r->TimerFired();
    } else {
      InjectMouse(v, WM_LBUTTONUP, TShiftState(), fill ? x1 : x2, y);
    }
    PaintPending(v);
  };
  using benchtiming::ClockMs;
  std::vector<double> ours, budget, oursCpu, budgetCpu, drops;
  bool oursFirst = true;
  std::string fault;
  for (auto _ : State) {
    for (Integer side = 0; side < 2 && fault.empty(); ++side) {
      const bool undo = (side == 0) == oursFirst;
      proc->SetAutoUndo(undo);
      proc->ClearUndoStore();
      start();
      double c0 = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
      auto t0 = TClock::now();
      end();
      double wall = Ms(t0), cpu = ClockMs(CLOCK_PROCESS_CPUTIME_ID) - c0;
      if (undo) {
        if (proc->GetUndoCount() != (changes ? 1 : 0) || proc->GetRedoCount() != (changes ? 0 : redo))
          fault = "the stroke left " + std::to_string(proc->GetUndoCount()) + " undo and " +
                  std::to_string(proc->GetRedoCount()) + " redo entries";
        ours.push_back(wall), oursCpu.push_back(cpu);
        continue;
      }
      if (rotate || fill) {
        // The step ours saves in the timed part.
        c0 = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
        t0 = TClock::now();
        proc->SaveUndoCaptioned("Rotate", zvuImage, false, 84);
        wall += Ms(t0), cpu += ClockMs(CLOCK_PROCESS_CPUTIME_ID) - c0;
      }
      budget.push_back(wall), budgetCpu.push_back(cpu);
    }
    if (!changes && fault.empty()) {
      const uint64_t pushes = proc->UndoPushCount();
      proc->SaveUndoCaptioned("Step", zvuImage, false, 127);
      TObject* step = proc->PushedSince(pushes);
      const auto t0 = TClock::now();
      proc->DropNewestUndo(step);
      drops.push_back(Ms(t0));
    }
    oursFirst = !oursFirst;
    if (!fault.empty()) {
      State.SkipWithError(fault.c_str());
      break;
    }
    State.SetIterationTime(ours.back() / 1000);
  }
  proc->ClearUndoStore();
  proc->ClearRedoStore();
  proc->SetAutoUndo(false);
  if (rotate) r->Reset();
  if (clone) c->Cancel();
  if (!fault.empty()) return;
  State.counters["ours_ms"] = Median(ours);
  State.counters["budget_ms"] = Median(budget);
  State.counters["ratio"] = Median(ours) / Median(budget);
  State.counters["ours_cpu_ms"] = Median(oursCpu);
  State.counters["budget_cpu_ms"] = Median(budgetCpu);
  State.counters["cpu_ratio"] = Median(oursCpu) / Median(budgetCpu);
  State.counters["worst_ms"] = *std::max_element(ours.begin(), ours.end());
  if (!drops.empty()) {
    State.counters["drop_ms"] = Median(drops);
    State.counters["ratio_with_drop"] = Median(ours) / (Median(budget) + Median(drops));
  }
}

}  // namespace

BENCHMARK(BM_BrushSolidMoves)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BrushNoiseMoves)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BrushMerge3000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CloneMoves)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RotateToolTimerRendering)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_StrokeEndWithUndo)
    ->ArgName("kind")
    ->DenseRange(0, 6)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);
