// The vector-object editor's presses and releases with object undo on (the own list at its
// default limit of 1), among 1,000 and 10,000 objects (lines, boxes, ellipses, 10-point
// polylines and one-line texts in turn) over a 1600 x 1000 view at 100 %: each press takes the
// undo snapshot, and each release decides whether the press changed any object, keeping its step
// or withdrawing it. Gestures: a click on a grip of the selected box (moves nothing), a grip
// dragged by one pixel, the box dragged by its body, a click while measuring an area, a click with
// no mouse mode, and a box placed by a click. Each step is one mouse message and the paint of what
// it invalidated; the release also the full-quality redraw the fast-drawing timer then asks for.
// Reported in processor time of the process: press_ms, release_ms and whole_ms (press, moves and
// release) as the worst of the gestures, press_med_ms and release_med_ms their medians, move_ms
// the worst move and first_move_ms the worst of the drags' first moves. A gesture fails the benchmark unless what it dragged moved by the pointer's
// distance and the undo list kept a step exactly when objects changed. BM_VectUndoSaveAll beside
// them is one save of every object, which each press's snapshot costs, in the same run.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include "Controls.h"
#include "Messages.h"
#include "vect_steps.h"
#include "zvvect.h"

namespace {

using namespace vectsteps;

constexpr Integer kViewW = 1600, kViewH = 1000;

struct TFixture : TEditorHost {
  Integer Box = -1;  // a box the gestures work on, on top of the others
  explicit TFixture(Integer Count) : TEditorHost(kViewW, kViewH) {
    uint32_t state = 12345;
    const auto next = [&](Integer N) {
      state = state * 1664525u + 1013904223u;
      return Integer((state >> 8) % uint32_t(N));
    };
    static const TZVVObjectKind kinds[] = {zvokLine, zvokBox, zvokEllipse, zvokPolyline, zvokText};
    const TZVVObjectRecord& t = *View->GetObjectRecord(hobjTemplate);
    for (Integer i = 0; i < Count; ++i) {
      TZVVObjectRecord r;
      r.Kind = kinds[i % 5];
      r.Left = next(kViewW - 60), r.Top = next(kViewH - 40);
      r.Right = r.Left + 10 + next(50), r.Bottom = r.Top + 8 + next(30);
      r.Color = TColor(next(0xFFFFFF)), r.BrushColor = r.Color ^ 0xFFFFFF, r.BrushStyle = bsSolid;
      r.Font = t.Font;
      r.Font->lfHeight = -12;
      if (r.Kind == zvokText) r.Text = u"Ombrix text";
      const Integer h = View->AddObjectFromRecord(r);
      if (r.Kind == zvokPolyline) {
        TZVVObjectRecord& p = *View->GetObjectRecord(h);
        p.Left = p.Top = 1000000, p.Right = p.Bottom = -1000000;
        for (Integer k = 0; k < 10; ++k) View->AddPolylinePoint(h, r.Left + next(50), r.Top + next(30));
      }
    }
    TZVVObjectRecord box;
    box.Kind = zvokBox, box.Left = 700, box.Top = 400, box.Right = 800, box.Bottom = 470;
    box.Color = 0x2040C0, box.BrushStyle = bsClear, box.PenWidth = 2;
    Box = View->AddObjectFromRecord(box);
    View->ObjAutoUndo = true;
    View->Update();
    View->PaintNow();
  }
};

TFixture& Fixture(Integer Count) {
  static std::map<Integer, std::unique_ptr<TFixture>> fixtures;
  std::unique_ptr<TFixture>& f = fixtures[Count];
  if (!f) f = std::make_unique<TFixture>(Count);
  return *f;
}

struct TGestureTimes {
  std::vector<double> Press, FirstMove, Move, Release, Whole;
  void Report(benchmark::State& State) const {
    State.counters["press_ms"] = WorstOf(Press);
    State.counters["release_ms"] = WorstOf(Release);
    State.counters["whole_ms"] = WorstOf(Whole);
    State.counters["press_med_ms"] = MedianOf(Press);
    State.counters["release_med_ms"] = MedianOf(Release);
    if (!Move.empty()) State.counters["move_ms"] = WorstOf(Move);
    if (!FirstMove.empty()) State.counters["first_move_ms"] = WorstOf(FirstMove);
  }
};

// A press at From, moves through Path (each with the paint of what it invalidated), the release
// where the pointer is last; the button reads as held from the press to the release.
void Gesture(TRadudizVect* V, TPoint From, const std::vector<TPoint>& Path, TGestureTimes& Times) {
  bool (*saved)() = ZVVectPrimaryButtonDown;
  ZVVectPrimaryButtonDown = [] { return true; };
  const double start = CpuMilliseconds();
  InjectMouse(V, WM_LBUTTONDOWN, ssLeft, From.X, From.Y);
  PaintPending(V);
  double c0 = CpuMilliseconds();
  Times.Press.push_back(c0 - start);
  TPoint last = From;
  for (const TPoint& p : Path) {
    last = p;
    InjectMouse(V, WM_MOUSEMOVE, ssLeft, p.X, p.Y);
    PaintPending(V);
    const double c1 = CpuMilliseconds();
    // The first step with an offset is where a drag begins its change.
    if (&p == &Path.front()) Times.FirstMove.push_back(c1 - c0);
    Times.Move.push_back(c1 - c0);
    c0 = c1;
  }
  InjectMouse(V, WM_LBUTTONUP, TShiftState(), last.X, last.Y);
  ZVVectPrimaryButtonDown = [] { return false; };
  PaintPending(V);
  V->FastDrawingTick();
  PaintPending(V);
  const double end = CpuMilliseconds();
  Times.Release.push_back(end - c0);
  Times.Whole.push_back(end - start);
  ZVVectPrimaryButtonDown = saved;
}

// The newest step of the own list (0 none).
uint64_t NewestStep(TRadudizVect* V) {
  const Integer n = V->ObjectsUndoCount();
  return n > 0 ? V->ObjectsUndoSerial(n - 1) : 0;
}

TRect BoxOf(TRadudizVect* V, Integer H) {
  const TZVVObjectRecord& r = *V->GetObjectRecord(H);
  return TRect{r.Left, r.Top, r.Right, r.Bottom};
}

// One gesture a benchmark iteration: Setup before it (untimed), then the gesture Make returns
// (From and Path) for the iteration's index, then Check, which names what went wrong.
struct TCase {
  TZVMouseInteractVt Mode;
  bool SelectBox = true;
  std::function<void(TRadudizVect*, Integer Box, Integer Drag, TPoint& From, std::vector<TPoint>& Path)> Make;
  // Whether the gesture changes objects: a step is kept exactly then.
  bool Changes = false;
  std::function<const char*(TRadudizVect*, Integer Box, Integer Drag, const TRect& Before)> Check = {};
  std::function<void(TRadudizVect*)> After = {};
};

void RunCase(benchmark::State& State, const TCase& C) {
  TFixture& f = Fixture(Integer(State.range(0)));
  TRadudizVect* v = f.View;
  v->SetMouseInteractVt(C.Mode);
  v->ClearObjectsUndo();
  TGestureTimes times;
  Integer drag = 0;
  for (auto _ : State) {
    State.PauseTiming();
    v->ClearSelection();
    if (C.SelectBox) v->SelectVectorObject(f.Box, false);
    v->Update();
    PaintPending(v);
    const TRect before = BoxOf(v, f.Box);
    const uint64_t step = NewestStep(v);
    const Integer count = v->ObjectsCount();
    TPoint from{};
    std::vector<TPoint> path;
    C.Make(v, f.Box, drag, from, path);
    State.ResumeTiming();
    Gesture(v, from, path, times);
    State.PauseTiming();
    const char* error = C.Check ? C.Check(v, f.Box, drag, before) : nullptr;
    if (!error && !C.Changes && (BoxOf(v, f.Box) != before || v->ObjectsCount() != count))
      error = "a gesture that changes nothing changed the objects";
    if (!error && (NewestStep(v) != step) != C.Changes)
      error = C.Changes ? "a change kept no undo step" : "a step was kept for a gesture that changed nothing";
    if (C.After) C.After(v);
    ++drag;
    State.ResumeTiming();
    if (error) {
      State.SkipWithError(error);
      break;
    }
  }
  times.Report(State);
  v->ClearSelection();
  v->SetMouseInteractVt(TZVMouseInteractVt{});
  v->ClearObjectsUndo();
  v->Update();
  PaintPending(v);
}

// The box's bottom-right corner grip.
TPoint Corner(TRadudizVect* V, Integer Box) {
  const TRect r = BoxOf(V, Box);
  return TPoint{r.Right, r.Bottom};
}

const char* Unmoved(TRadudizVect* V, Integer Box, Integer, const TRect& Before) {
  return BoxOf(V, Box) == Before ? nullptr : "the box moved";
}

void BM_VectUndoGripClick(benchmark::State& State) {
  RunCase(State, {.Mode = TZVMouseInteractVt{miObjectSelect},
                  .Make = [](TRadudizVect* V, Integer Box, Integer, TPoint& From,
                             std::vector<TPoint>&) { From = Corner(V, Box); },
                  .Check = Unmoved});
}

// Out by a pixel on even drags, back on odd ones.
void BM_VectUndoGripDragOnePixel(benchmark::State& State) {
  RunCase(State, {.Mode = TZVMouseInteractVt{miObjectSelect},
                  .Make =
                      [](TRadudizVect* V, Integer Box, Integer Drag, TPoint& From, std::vector<TPoint>& Path) {
                        From = Corner(V, Box);
                        const Integer d = Drag % 2 ? -1 : 1;
                        Path = {TPoint{From.X + d, From.Y + d}};
                      },
                  .Changes = true,
                  .Check = [](TRadudizVect* V, Integer Box, Integer Drag, const TRect& Before) -> const char* {
                    const Integer d = Drag % 2 ? -1 : 1;
                    const TRect now = BoxOf(V, Box);
                    const TRect want{Before.Left, Before.Top, Before.Right + d, Before.Bottom + d};
                    return now == want ? nullptr : "the grip did not move by the pointer's distance";
                  }});
}

// By its top edge, 40 pixels right and 20 down in 10 steps, and back on odd drags.
void BM_VectUndoBodyDrag(benchmark::State& State) {
  RunCase(State,
          {.Mode = TZVMouseInteractVt{miObjectSelect},
           .Make =
               [](TRadudizVect* V, Integer Box, Integer Drag, TPoint& From, std::vector<TPoint>& Path) {
                 const TRect r = BoxOf(V, Box);
                 From = TPoint{r.Left + (r.Right - r.Left) / 4, r.Top};
                 const Integer d = Drag % 2 ? -1 : 1;
                 for (Integer i = 1; i <= 10; ++i) Path.push_back(TPoint{From.X + d * 4 * i, From.Y + d * 2 * i});
               },
           .Changes = true,
           .Check = [](TRadudizVect* V, Integer Box, Integer Drag, const TRect& Before) -> const char* {
             const Integer d = Drag % 2 ? -1 : 1;
             const TRect now = BoxOf(V, Box);
             const TRect want{Before.Left + 40 * d, Before.Top + 20 * d, Before.Right + 40 * d, Before.Bottom + 20 * d};
             return now == want ? nullptr : "the box did not move by the pointer's distance";
           }});
}

void BM_VectUndoAreaClick(benchmark::State& State) {
  RunCase(State, {.Mode = TZVMouseInteractVt{miArea},
                  .SelectBox = false,
                  .Make = [](TRadudizVect* V, Integer Box, Integer, TPoint& From,
                             std::vector<TPoint>&) { From = Corner(V, Box); },
                  .Check = Unmoved});
}

void BM_VectUndoNoModeClick(benchmark::State& State) {
  RunCase(State, {.Mode = TZVMouseInteractVt{},
                  .SelectBox = false,
                  .Make = [](TRadudizVect* V, Integer Box, Integer, TPoint& From,
                             std::vector<TPoint>&) { From = Corner(V, Box); },
                  .Check = Unmoved});
}

// A box of the template's size placed by a click, taken away again after the check (untimed).
void BM_VectUndoPlaceBox(benchmark::State& State) {
  static Integer count = 0;
  RunCase(State, {.Mode = TZVMouseInteractVt{miPutBox},
                  .SelectBox = false,
                  .Make =
                      [](TRadudizVect* V, Integer, Integer, TPoint& From, std::vector<TPoint>&) {
                        count = V->ObjectsCount();
                        From = TPoint{300, 300};
                      },
                  .Changes = true,
                  .Check = [](TRadudizVect* V, Integer, Integer, const TRect&) -> const char* {
                    return V->ObjectsCount() == count + 1 ? nullptr : "no box was placed";
                  },
                  .After =
                      [](TRadudizVect* V) {
                        V->ObjAutoUndo = false;
                        V->RemoveVectorObject(V->GetObjectHandleAt(V->ObjectsCount() - 1));
                        V->ObjAutoUndo = true;
                      }});
}

// One save of every object into a memory stream: what the press's snapshot costs.
void BM_VectUndoSaveAll(benchmark::State& State) {
  TRadudizVect* v = Fixture(Integer(State.range(0))).View;
  std::vector<double> saves;
  for (auto _ : State) {
    const double c0 = CpuMilliseconds();
    TMemoryStream s;
    v->SaveObjectsToStream(&s, hobjAll);
    saves.push_back(CpuMilliseconds() - c0);
  }
  State.counters["save_med_ms"] = MedianOf(saves);
}

// Among 1,000 and 10,000 objects, in processor time of the process.
void AmongObjects(benchmark::internal::Benchmark* B) {
  B->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

}  // namespace

BENCHMARK(BM_VectUndoSaveAll)->Apply(AmongObjects)->Iterations(8);
BENCHMARK(BM_VectUndoGripClick)->Apply(AmongObjects)->Iterations(12);
BENCHMARK(BM_VectUndoGripDragOnePixel)->Apply(AmongObjects)->Iterations(12);
BENCHMARK(BM_VectUndoBodyDrag)->Apply(AmongObjects)->Iterations(8);
BENCHMARK(BM_VectUndoAreaClick)->Apply(AmongObjects)->Iterations(12);
BENCHMARK(BM_VectUndoNoModeClick)->Apply(AmongObjects)->Iterations(12);
BENCHMARK(BM_VectUndoPlaceBox)->Apply(AmongObjects)->Iterations(12);
