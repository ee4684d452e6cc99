// What the editor's interactive benchmarks share: processor time of the process, the steps of a
// drag timed as a user meets them (the first moved frame counted from the press, the second step,
// the worst and the median of the later ones), and a drag of an object by its body with the
// pointer walking, the button held as a real window reports it and each step painting only what
// it invalidated.
#pragma once
#include <benchmark/benchmark.h>
#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>
#include "Controls.h"
#include "Messages.h"
#include "zvvect.h"

namespace vectsteps {

constexpr double kFrameBudgetMs = 16.7;
constexpr double kFirstFrameBudgetMs = 33;

// Milliseconds of processor time of the whole process (the painter's helper threads included):
// on a loaded machine it moves far less than the wall clock.
inline double CpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

inline double MedianOf(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

inline double WorstOf(const std::vector<double>& V) { return V.empty() ? 0 : *std::max_element(V.begin(), V.end()); }

// The window's pending paint, as the event loop would process it: the invalidated rectangles
// only (the editor's own Update would mark the whole view for composition).
inline void PaintPending(TRadudizVect* V) { V->TWinControl::Update(); }

// Step times of one or more drags: First holds each drag's first moved frame (from the press),
// Second each drag's second step, Later every step after the first.
struct TDragTimes {
  std::vector<double> First, Second, Later, Release;
  void Report(benchmark::State& State) const {
    State.counters["first_ms"] = WorstOf(First);
    State.counters["second_ms"] = WorstOf(Second);
    State.counters["worst_ms"] = WorstOf(Later);
    State.counters["median_ms"] = MedianOf(Later);
    if (!Release.empty()) State.counters["release_ms"] = WorstOf(Release);
    State.counters["budget_first_ms"] = kFirstFrameBudgetMs;
    State.counters["budget_ms"] = kFrameBudgetMs;
  }
};

// Times steps that are not a drag (keys, freehand vertices): each is a "later" step.
inline void ReportSteps(benchmark::State& State, const std::vector<double>& Steps) {
  State.counters["worst_ms"] = WorstOf(Steps);
  State.counters["median_ms"] = MedianOf(Steps);
  State.counters["budget_ms"] = kFrameBudgetMs;
}

// One drag with the left button: Press at From, then Steps moves to At(i) (i = 1..Steps), each
// followed by the paint of what it invalidated, then the release and the fast-drawing timer's
// tick with its paint. The button reads as held from the press to the release.
inline void Drag(TRadudizVect* V, TPoint From, Integer Steps, const std::function<TPoint(Integer)>& At,
                 TDragTimes& Times) {
  bool (*saved)() = ZVVectPrimaryButtonDown;
  ZVVectPrimaryButtonDown = [] { return true; };
  double c0 = CpuMilliseconds();
  InjectMouse(V, WM_LBUTTONDOWN, ssLeft, From.X, From.Y);
  PaintPending(V);
  TPoint last = From;
  for (Integer i = 1; i <= Steps; ++i) {
    last = At(i);
    InjectMouse(V, WM_MOUSEMOVE, ssLeft, last.X, last.Y);
    PaintPending(V);
    const double c1 = CpuMilliseconds();
    if (i == 1) Times.First.push_back(c1 - c0);
    else Times.Later.push_back(c1 - c0);
    if (i == 2) Times.Second.push_back(c1 - c0);
    c0 = c1;
  }
  InjectMouse(V, WM_LBUTTONUP, TShiftState(), last.X, last.Y);
  ZVVectPrimaryButtonDown = [] { return false; };
  const double r0 = CpuMilliseconds();
  PaintPending(V);
  V->FastDrawingTick();
  PaintPending(V);
  Times.Release.push_back(CpuMilliseconds() - r0);
  ZVVectPrimaryButtonDown = saved;
}

// A point on the object's body that no grip covers: on its top edge, a quarter of the way in (an
// unfilled box is picked on its outline). The object is wide enough for that to lie clear of
// the corner and middle grips.
inline TPoint BodyPoint(const TZVVObjectRecord& R) { return TPoint{R.Left + (R.Right - R.Left) / 4, R.Top}; }

// One drag of object H by its body, the pointer walking Steps steps of (3, 2) pixels, down and
// right on even drags (Drag counts them), back up and left on odd ones.
inline void DragBodyWalking(TRadudizVect* V, Integer H, Integer Steps, Integer& Drags, TDragTimes& Times) {
  const TPoint from = BodyPoint(*V->GetObjectRecord(H));
  const Integer dir = Drags++ % 2 ? -1 : 1;
  Drag(
      V, from, Steps, [&](Integer i) { return TPoint{from.X + dir * 3 * i, from.Y + dir * 2 * i}; }, Times);
}

// The handle of the first box from position Start of the drawing order down that is at least
// MinWidth wide.
inline Integer WideObject(TRadudizVect* V, Integer Start, Integer MinWidth) {
  for (Integer i = std::min(Start, V->ObjectsCount() - 1); i >= 0; --i) {
    const Integer h = V->GetObjectHandleAt(i);
    const TZVVObjectRecord* r = V->GetObjectRecord(h);
    if (r->Kind == zvokBox && r->Right - r->Left >= MinWidth) return h;
  }
  return V->GetObjectHandleAt(V->ObjectsCount() - 1);
}

}  // namespace vectsteps
