// The vector-object editor drawing 10,000 opaque objects (lines, boxes, ellipses, 10-point
// polylines, one-line texts) over a 1600 x 1000 view at 100 %: one full-quality redraw
// (DrawObjectsOnView into the back buffer), beside QPainter drawing the same figures with
// antialiasing at the same pixel centres into a QImage of the format it renders natively
// (Format_RGB32, as a QPainter user would for an opaque view; a text object with a brush and a
// pen is a framed box with its text). Each iteration runs the peer once and ours once, which goes
// first alternating, and both medians are reported (counters ours_ms and qt_ms in wall time;
// vs_qt is our median over the peer's; the _cpu counters the same in processor time of the
// process). Goal: within 1.3x of the peer in processor time. Also reported: the same redraw in
// fast-drawing mode, 1,000 half-transparent shadowed objects (the work-bitmap path), and
// StampAllObjects of the 10,000 objects into a 6000 x 4000 image.
// Interaction among the 10,000 objects, in processor time of the process, each step one pointer
// move or key and the paint of what it invalidated (vect_steps.h): dragging an object by its
// body (selected before, and grabbed unselected), resizing one by a grip, dragging a point of a
// selected 50-point polyline, each with the pointer walking to a new place at every step; a
// freehand polyline step once it has 2,000 vertices, and a keystroke into a memo of 10,000
// characters edited in place. Reported: first_ms (the press and the first moved frame), second_ms,
// worst_ms and median_ms of the steps after the first, beside the budgets (33 ms for the first
// frame, 16.7 ms for each later step), first_wall_ms and worst_wall_ms (the first and the worst
// step in wall time), and release_ms (the release and the full-quality redraw the fast-drawing
// timer then asks for). A body drag presses where its object is topmost; each drag fails the
// benchmark unless its object (or grip, or point) moved by the pointer's distance.
#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include "Forms.h"
#include "Messages.h"
#include "zvtextctrl.h"
#include "vect_qt_peer.h"
#include "vect_steps.h"
#include "zvvect.h"

namespace {

using namespace vectsteps;

constexpr Integer kViewW = 1600, kViewH = 1000;

using vectqtpeer::MakeSpecs;
using vectqtpeer::QtMilliseconds;
using vectqtpeer::TSpec;

// Our kind of each of the figures' kinds.
TZVVObjectKind KindOf(vectqtpeer::TKind K) {
  constexpr TZVVObjectKind kinds[5] = {zvokLine, zvokBox, zvokEllipse, zvokPolyline, zvokText};
  return kinds[size_t(K)];
}

struct TFixture : TEditorHost {
  std::vector<TSpec> Specs;
  TFixture() : TEditorHost(kViewW, kViewH) {
    Specs = MakeSpecs(10000, kViewW, kViewH);
    Fill(View, Specs, 255, false);
    View->Update();
    View->PaintNow();
  }
  static void Fill(TRadudizVect* V, const std::vector<TSpec>& Specs, Integer Transparency, bool Shadow) {
    const TZVVObjectRecord& t = *V->GetObjectRecord(hobjTemplate);
    for (const TSpec& s : Specs) {
      TZVVObjectRecord r;
      r.Kind = KindOf(s.Kind), r.Left = s.L, r.Top = s.T, r.Right = s.R, r.Bottom = s.B;
      r.Color = s.Color, r.BrushColor = s.Color ^ 0xFFFFFF, r.BrushStyle = bsSolid, r.PenStyle = psSolid;
      r.Transparency = Transparency;
      r.SoftShadow = std::make_unique<TZVVSoftShadow>();
      r.SoftShadow->Enabled = Shadow;
      r.Font = t.Font;
      r.Font->lfHeight = -12;
      if (r.Kind == zvokText) r.Text = u"Ombrix text";
      const Integer h = V->AddObjectFromRecord(r);
      if (r.Kind == zvokPolyline) {
        TZVVObjectRecord& p = *V->GetObjectRecord(h);
        p.Left = p.Top = 1000000, p.Right = p.Bottom = -1000000;
        for (const QPoint& q : s.Points) V->AddPolylinePoint(h, q.x(), q.y());
      }
    }
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void Redraw(benchmark::State& State, bool Fast) {
  TFixture& f = Fixture();
  TRadudizVect* v = f.View;
  bool (*saved)() = ZVVectPrimaryButtonDown;
  if (Fast) {
    // Fast drawing starts at a paint with the button held.
    ZVVectPrimaryButtonDown = [] { return true; };
    v->SetBackBufferDirty();
    v->PaintNow();
  }
  QImage target(kViewW, kViewH, QImage::Format_RGB32);
  std::vector<double> ours, qt, oursCpu, qtCpu;
  const auto peer = [&] {
    target.fill(Qt::white);
    const double c0 = CpuMilliseconds();
    qt.push_back(QtMilliseconds(f.Specs, target, !Fast));
    qtCpu.push_back(CpuMilliseconds() - c0);
  };
  const auto draw = [&] {
    const double c0 = CpuMilliseconds();
    const auto t0 = std::chrono::steady_clock::now();
    v->DrawObjectsOnView(v->BackBuffer());
    ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    oursCpu.push_back(CpuMilliseconds() - c0);
  };
  // The order alternates, so that a busy machine weighs on both alike.
  bool oursFirst = false;
  for (auto _ : State) {
    if (oursFirst) draw(), peer();
    else peer(), draw();
    oursFirst = !oursFirst;
    State.SetIterationTime(ours.back() / 1000);
  }
  State.counters["ours_ms"] = MedianOf(ours);
  State.counters["qt_ms"] = MedianOf(qt);
  State.counters["vs_qt"] = MedianOf(ours) / MedianOf(qt);
  State.counters["ours_cpu_ms"] = MedianOf(oursCpu);
  State.counters["qt_cpu_ms"] = MedianOf(qtCpu);
  State.counters["cpu_vs_qt"] = MedianOf(oursCpu) / MedianOf(qtCpu);
  State.counters["fast"] = v->FastDrawing();
  ZVVectPrimaryButtonDown = [] { return false; };
  v->FastDrawingTick();
  ZVVectPrimaryButtonDown = saved;
}

void BM_VectRedraw10000(benchmark::State& State) { Redraw(State, false); }
void BM_VectRedraw10000Fast(benchmark::State& State) { Redraw(State, true); }

// 1,000 half-transparent, shadowed objects: each goes through the work bitmap.
void BM_VectTransparentShadowed1000(benchmark::State& State) {
  TFixture& f = Fixture();
  TRadudizVect v(f.Form.get());
  v.SetParent(f.Form.get());
  v.SetBounds(0, 0, kViewW, kViewH);
  v.ObjectsOnLayers = false;
  TFixture::Fill(&v, MakeSpecs(1000, kViewW, kViewH), 128, true);
  TZVBitmap dest(kViewW, kViewH, zv24RGB);
  dest.Fill(0xFFFFFF);
  for (auto _ : State) v.DrawObjects(true, &dest, false, -1, hobjAll, true);
}

// StampAllObjects of the 10,000 objects into a 6000 x 4000 image.
void BM_VectStampAll10000(benchmark::State& State) {
  TFixture& f = Fixture();
  TRadudizVect v(nullptr);
  v.ObjectsOnLayers = false;
  v.ImageBitmap()->Allocate(6000, 4000, zv24RGB);
  v.ImageBitmap()->Fill(0xFFFFFF);
  std::vector<TSpec> specs = MakeSpecs(10000, 6000, 4000);
  TFixture::Fill(&v, specs, 255, false);
  for (auto _ : State) v.StampAllObjects(false, true);
  (void)f;
}

// Drags of one object by its body from its place, Steps steps a drag, the pointer walking 3
// pixels right and 2 down each step, then back the next drag (so that the object keeps its
// place). With Selected it is selected (and the view painted) before each press, else the press
// selects it (and the selection it replaces goes).
void DragBody(benchmark::State& State, bool Selected) {
  TRadudizVect* v = Fixture().View;
  v->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  const Integer h = WideObject(v, v->ObjectsCount() / 2, 40);
  const Integer other = WideObject(v, v->ObjectsCount() / 3, 40);
  constexpr Integer kSteps = 30;
  TDragTimes times;
  Integer drag = 0;
  for (auto _ : State) {
    if (Selected) v->SelectVectorObject(h, false);
    else v->SelectVectorObject(other, false);
    PaintPending(v);
    const char* error = nullptr;
    if (!DragBodyWalking(v, h, kSteps, drag, times, error)) {
      State.SkipWithError(error);
      break;
    }
  }
  times.Report(State);
  v->ClearSelection();
  v->Update();
  PaintPending(v);
}

void BM_VectDragSelectedObject(benchmark::State& State) { DragBody(State, true); }
void BM_VectGrabAndDragObject(benchmark::State& State) { DragBody(State, false); }

// Resizing one object (among the others) by its bottom-right grip, the pointer walking out and
// back in on alternate drags.
void BM_VectResizeOneObject(benchmark::State& State) {
  TRadudizVect* v = Fixture().View;
  v->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  const Integer h = v->GetObjectHandleAt(v->ObjectsCount() / 2);
  const TZVVObjectRecord& o = *v->GetObjectRecord(h);
  const TRect r{o.Left, o.Top, o.Right, o.Bottom};
  TDragTimes times;
  Integer drag = 0;
  for (auto _ : State) {
    v->SelectVectorObject(h, false);
    PaintPending(v);
    const TZVVObjectRecord& now = *v->GetObjectRecord(h);
    const TPoint from{now.Right, now.Bottom};
    const Integer dir = drag++ % 2 ? -1 : 1;
    Drag(
        v, from, 20,
        [&](Integer i) {
          return TPoint{from.X + dir * 2 * i, from.Y + dir * i};
        },
        times);
    const TZVVObjectRecord& after = *v->GetObjectRecord(h);
    if (after.Right != from.X + dir * 40 || after.Bottom != from.Y + dir * 20 || after.Left != r.Left ||
        after.Top != r.Top) {
      State.SkipWithError("the grip did not move by the pointer's distance");
      break;
    }
  }
  times.Report(State);
  TZVVObjectRecord& back = *v->GetObjectRecord(h);
  back.Left = r.Left, back.Top = r.Top, back.Right = r.Right, back.Bottom = r.Bottom;
  v->ClearSelection();
  v->Update();
  PaintPending(v);
}

// Dragging one point of a selected polyline of 50 points, out and back on alternate drags.
void BM_VectPointEditStep(benchmark::State& State) {
  TRadudizVect* v = Fixture().View;
  TZVVObjectRecord r;
  r.Kind = zvokPolyline, r.Color = 0x2040C0, r.PenWidth = 2;
  r.Left = r.Top = 1000000, r.Right = r.Bottom = -1000000;
  const Integer h = v->AddObjectFromRecord(r);
  for (Integer k = 0; k < 50; ++k) v->AddPolylinePoint(h, 300 + 20 * k, 400 + (k % 2) * 60);
  v->SetMouseInteractVt(TZVMouseInteractVt{miEditPolyline});
  v->SelectVectorObject(h, false);
  PaintPending(v);
  TDragTimes times;
  Integer drag = 0;
  for (auto _ : State) {
    const TPoint p = v->GetPolylinePoint(h, 10);
    const Integer dir = drag++ % 2 ? -1 : 1;
    Drag(
        v, p, 20,
        [&](Integer i) {
          return TPoint{p.X + dir * 2 * i, p.Y + dir * 3 * i};
        },
        times);
    const TPoint now = v->GetPolylinePoint(h, 10);
    if (now.X != p.X + dir * 40 || now.Y != p.Y + dir * 60) {
      State.SkipWithError("the point did not move by the pointer's distance");
      break;
    }
  }
  times.Report(State);
  v->SetMouseInteractVt(TZVMouseInteractVt{});
  v->RemoveVectorObject(h);
  PaintPending(v);
}

// Freehand: the pointer held down in the polyline tool adds a vertex at each move; the steps are
// timed once the polyline has 2,000 vertices.
void BM_VectFreehandStep(benchmark::State& State) {
  TRadudizVect* v = Fixture().View;
  v->SetMouseInteractVt(TZVMouseInteractVt{miPutPolyLine});
  v->PolylineFinish = 2;
  bool (*saved)() = ZVVectPrimaryButtonDown;
  ZVVectPrimaryButtonDown = [] { return true; };
  InjectMouse(v, WM_LBUTTONDOWN, ssLeft, 200, 200);
  const Integer h = v->DrawingPolyline();
  auto at = [](Integer k) {
    return TPoint{200 + (k % 400) * 3 / 2, 200 + Integer(300 + 250 * std::sin(k * 0.05)) + (k / 400) * 5};
  };
  for (Integer k = 1; k < 2000; ++k) v->AddPolylinePoint(h, at(k).X, at(k).Y);
  PaintPending(v);
  std::vector<double> steps;
  Integer i = 0;
  for (auto _ : State) {
    const double c0 = CpuMilliseconds();
    const TPoint q = at(2000 + i++);
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, q.X, q.Y);
    PaintPending(v);
    steps.push_back(CpuMilliseconds() - c0);
  }
  ReportSteps(State, steps);
  State.counters["vertices"] = v->GetPolylinePointCount(h);
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), at(2000).X, at(2000).Y);
  ZVVectPrimaryButtonDown = [] { return false; };
  v->FastDrawingTick();
  ZVVectPrimaryButtonDown = saved;
  v->SetMouseInteractVt(TZVMouseInteractVt{});
  v->PolylineFinish = 0;
  v->RemoveVectorObject(h);
  PaintPending(v);
}

// A keystroke (a character, then a backspace) in a memo of 10,000 characters edited in place.
void BM_VectMemoKeystroke(benchmark::State& State) {
  TRadudizVect* v = Fixture().View;
  TZVVObjectRecord r;
  r.Font = v->GetObjectRecord(hobjTemplate)->Font;
  r.Kind = zvokMemo, r.Left = 100, r.Top = 100, r.Right = 1300, r.Bottom = 900;
  r.Color = 0, r.BrushColor = 0xFFFFFF, r.BrushStyle = bsSolid;
  std::u16string text;
  for (Integer k = 0; text.size() < 10000; ++k) text += k % 12 == 11 ? u"line ends.\n" : u"Some words of memo text ";
  text.resize(10000);
  r.Text = text;
  const Integer h = v->AddObjectFromRecord(r);
  v->StartTextEdit(h);
  TZVTextControl* c = v->TextControl();
  c->TWinControl::Update();
  PaintPending(v);
  c->CaretPos = 5000;
  std::vector<double> steps;
  Integer i = 0;
  for (auto _ : State) {
    const double c0 = CpuMilliseconds();
    if (i++ % 2 == 0) {
      char16_t ch = u'x';
      c->KeyPress(ch);
    } else {
      Word key = VK_BACK;
      c->KeyDown(key, TShiftState());
    }
    c->TWinControl::Update();
    PaintPending(v);
    steps.push_back(CpuMilliseconds() - c0);
  }
  ReportSteps(State, steps);
  v->CancelInteraction();
  v->RemoveVectorObject(h);
  PaintPending(v);
}

}  // namespace

BENCHMARK(BM_VectRedraw10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);
BENCHMARK(BM_VectRedraw10000Fast)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_VectTransparentShadowed1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VectStampAll10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VectDragSelectedObject)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(4);
BENCHMARK(BM_VectGrabAndDragObject)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(4);
BENCHMARK(BM_VectResizeOneObject)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(4);
BENCHMARK(BM_VectPointEditStep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(4);
BENCHMARK(BM_VectFreehandStep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(30);
BENCHMARK(BM_VectMemoKeystroke)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(30);
