// What the editor's interactive benchmarks share: processor time of the process, the steps of a
// drag timed as a user meets them (the first moved frame counted from the press, the second step,
// the worst and the median of the later ones; the first and the worst also in wall time), and a
// drag of an object by its body with the pointer walking, the button held as a real window
// reports it and each step painting only what it invalidated: the press lands where the object
// is topmost, and the drag counts only when the object moved by the pointer's distance.
#pragma once
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>
#include "Controls.h"
#include "Forms.h"
#include "Messages.h"
#include "zvbenchview.h"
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

// Milliseconds of the wall clock: beside the processor time, what a user waits for.
inline double WallMilliseconds() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double MedianOf(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

inline double WorstOf(const std::vector<double>& V) { return V.empty() ? 0 : *std::max_element(V.begin(), V.end()); }

// An editor filling a borderless form of the given client size, over a white picture of that
// size that it draws on even off screen, its objects on the picture (no layers): what each of the
// editor's benchmarks starts from.
struct TEditorHost {
  std::unique_ptr<TForm> Form;
  TRadudizVect* View = nullptr;
  TEditorHost(Integer Width, Integer Height) {
    ZVBenchStartLibrary();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(Width, Height);
    View = new TRadudizVect(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, Width, Height);
    View->SetDisplayOptions(TZVDisplayOptions{zvdoPaintWhenOffScreen});
    View->HandleNeeded();
    View->ImageBitmap()->Allocate(Width, Height, zv24RGB);
    View->ImageBitmap()->Fill(0xFFFFFF);
    View->ObjectsOnLayers = false;
  }
};

// The window's pending paint, as the event loop would process it: the invalidated rectangles
// only (the editor's own Update would mark the whole view for composition).
inline void PaintPending(TRadudizVect* V) { V->TWinControl::Update(); }

// Step times of one or more drags: First holds each drag's first moved frame (from the press),
// Second each drag's second step, Later every step after the first; processor time, and the wall
// time of the first and later steps in FirstWall and LaterWall.
struct TDragTimes {
  std::vector<double> First, Second, Later, Release, FirstWall, LaterWall;
  void Report(benchmark::State& State) const {
    State.counters["first_ms"] = WorstOf(First);
    State.counters["first_wall_ms"] = WorstOf(FirstWall);
    State.counters["second_ms"] = WorstOf(Second);
    State.counters["worst_ms"] = WorstOf(Later);
    State.counters["worst_wall_ms"] = WorstOf(LaterWall);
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
  double c0 = CpuMilliseconds(), w0 = WallMilliseconds();
  InjectMouse(V, WM_LBUTTONDOWN, ssLeft, From.X, From.Y);
  PaintPending(V);
  TPoint last = From;
  for (Integer i = 1; i <= Steps; ++i) {
    last = At(i);
    InjectMouse(V, WM_MOUSEMOVE, ssLeft, last.X, last.Y);
    PaintPending(V);
    const double c1 = CpuMilliseconds(), w1 = WallMilliseconds();
    if (i == 1) Times.First.push_back(c1 - c0), Times.FirstWall.push_back(w1 - w0);
    else Times.Later.push_back(c1 - c0), Times.LaterWall.push_back(w1 - w0);
    if (i == 2) Times.Second.push_back(c1 - c0);
    c0 = c1, w0 = w1;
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

// A point of object H's body where a press takes it: H is the topmost object there (the one a
// press picks) and no sizing grip of the selection lies under it (an unfilled box is picked on
// its outline). Tried first on its top edge a quarter of the way in, then along its outline, then
// across its box; false when H is covered everywhere. The point found for an object at a place is
// tried first when it is there again (the search, outside the timing, is slow among many objects).
inline bool BodyPoint(TRadudizVect* V, Integer H, TPoint& At) {
  static std::map<std::tuple<TRadudizVect*, Integer, Integer, Integer>, TPoint> found;
  const TZVVObjectRecord& r = *V->GetObjectRecord(H);
  const auto key = std::make_tuple(V, H, r.Left, r.Top);
  const auto takes = [&](Integer X, Integer Y) {
    double distance = 0;
    Integer grip = 0;
    if (V->FindNearestObject(X, Y, true, distance) != H || distance != 0) return false;
    if (V->FindGripAt(X, Y, grip) >= 0 && grip != 3) return false;  // 3: the body, which moves it
    At = TPoint{X, Y};
    found[key] = At;
    return true;
  };
  if (const auto f = found.find(key); f != found.end() && takes(f->second.X, f->second.Y)) return true;
  if (takes(r.Left + (r.Right - r.Left) / 4, r.Top)) return true;
  for (Integer x = r.Left; x <= r.Right; ++x)
    if (takes(x, r.Top) || takes(x, r.Bottom)) return true;
  for (Integer y = r.Top; y <= r.Bottom; ++y)
    if (takes(r.Left, y) || takes(r.Right, y)) return true;
  for (Integer y = r.Top + 1; y < r.Bottom; ++y)
    for (Integer x = r.Left + 1; x < r.Right; ++x)
      if (takes(x, y)) return true;
  return false;
}

// One drag of object H by its body, the pointer walking Steps steps of (3, 2) pixels, down and
// right on even drags (Drags counts them), back up and left on odd ones. False, with the reason in
// Error, when no press could take H or H did not move by the pointer's distance (the drag then
// moved something else, or nothing).
inline bool DragBodyWalking(TRadudizVect* V, Integer H, Integer Steps, Integer& Drags, TDragTimes& Times,
                            const char*& Error) {
  TPoint from{};
  if (!BodyPoint(V, H, from)) {
    Error = "the dragged object is covered wherever it could be pressed";
    return false;
  }
  const TZVVObjectRecord& r = *V->GetObjectRecord(H);
  const TPoint before{r.Left, r.Top};
  const Integer dir = Drags++ % 2 ? -1 : 1;
  Drag(
      V, from, Steps,
      [&](Integer i) {
        return TPoint{from.X + dir * 3 * i, from.Y + dir * 2 * i};
      },
      Times);
  const TZVVObjectRecord& after = *V->GetObjectRecord(H);
  if (after.Left != before.X + dir * 3 * Steps || after.Top != before.Y + dir * 2 * Steps) {
    Error = "the dragged object did not move by the pointer's distance";
    return false;
  }
  return true;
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
