// The vector-object editor drawing 10,000 opaque objects (lines, boxes, ellipses, 10-point
// polylines, one-line texts) over a 1600 x 1000 view at 100 %: one full-quality redraw
// (DrawObjectsOnView into the back buffer), beside QPainter drawing the same primitives into a
// QImage with antialiasing (a text object with a brush and a pen is a framed box with its text).
// Each iteration runs the peer once and ours once, and both medians are reported (counters
// ours_ms and qt_ms; vs_qt is our median over the peer's; the _cpu counters the same in
// processor time of the process). Goal: under 16 ms and within 1.5x of
// the peer. Also reported: the same redraw in fast-drawing mode, 1,000 half-transparent shadowed
// objects (the work-bitmap path), and StampAllObjects of the 10,000 objects into a 6000 x 4000
// image.
// Interaction among the 10,000 objects, each step one pointer move or key and the paint of what
// it invalidated, in processor time of the process (cpu_ms, median) beside the frame budget
// (budget_ms, 16): resizing one object by a grip, dragging a point of a selected 50-point
// polyline, a freehand polyline step once it has 2,000 vertices, and a keystroke into a memo of
// 10,000 characters edited in place.
#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include "Forms.h"
#include "Messages.h"
#include "zvtextctrl.h"
#include "zvstartup.h"
#include "zvvect.h"

namespace {

constexpr Integer kViewW = 1600, kViewH = 1000;

struct TLcg {
  uint32_t S = 12345;
  Integer Next(Integer N) {
    S = S * 1664525u + 1013904223u;
    return Integer((S >> 8) % uint32_t(N));
  }
};

struct TSpec {
  TZVVObjectKind Kind;
  Integer L, T, R, B;
  TColor Color;
  std::vector<TPoint> Points;
};

std::vector<TSpec> MakeSpecs(Integer Count, Integer W, Integer H) {
  TLcg g;
  std::vector<TSpec> s;
  const TZVVObjectKind kinds[5] = {zvokLine, zvokBox, zvokEllipse, zvokPolyline, zvokText};
  for (Integer i = 0; i < Count; ++i) {
    TSpec o{kinds[i % 5], g.Next(W - 60), g.Next(H - 40), 0, 0, TColor(g.Next(0xFFFFFF)), {}};
    o.R = o.L + 10 + g.Next(50), o.B = o.T + 8 + g.Next(30);
    if (o.Kind == zvokPolyline)
      for (Integer k = 0; k < 10; ++k) o.Points.push_back(TPoint{o.L + g.Next(50), o.T + g.Next(30)});
    s.push_back(o);
  }
  return s;
}

struct TFixture {
  std::unique_ptr<TForm> Form;
  TRadudizVect* View = nullptr;
  std::vector<TSpec> Specs;
  TFixture() {
    InstallLibraries();
    LibraryStaticInit();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(kViewW, kViewH);
    View = new TRadudizVect(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, kViewW, kViewH);
    View->SetDisplayOptions(TZVDisplayOptions{zvdoPaintWhenOffScreen});
    View->HandleNeeded();
    View->ImageBitmap()->Allocate(kViewW, kViewH, zv24RGB);
    View->ImageBitmap()->Fill(0xFFFFFF);
    View->ObjectsOnLayers = false;
    Specs = MakeSpecs(10000, kViewW, kViewH);
    Fill(View, Specs, 255, false);
    View->Update();
    View->PaintNow();
  }
  static void Fill(TRadudizVect* V, const std::vector<TSpec>& Specs, Integer Transparency, bool Shadow) {
    const TZVVObjectRecord& t = *V->GetObjectRecord(hobjTemplate);
    for (const TSpec& s : Specs) {
      TZVVObjectRecord r;
      r.Kind = s.Kind, r.Left = s.L, r.Top = s.T, r.Right = s.R, r.Bottom = s.B;
      r.Color = s.Color, r.BrushColor = s.Color ^ 0xFFFFFF, r.BrushStyle = bsSolid, r.PenStyle = psSolid;
      r.Transparency = Transparency;
      r.SoftShadow = std::make_unique<TZVVSoftShadow>();
      r.SoftShadow->Enabled = Shadow;
      r.Font = t.Font;
      r.Font->lfHeight = -12;
      if (s.Kind == zvokText) r.Text = u"Ombrix text";
      const Integer h = V->AddObjectFromRecord(r);
      if (s.Kind == zvokPolyline) {
        TZVVObjectRecord& p = *V->GetObjectRecord(h);
        p.Left = p.Top = 1000000, p.Right = p.Bottom = -1000000;
        for (const TPoint& q : s.Points) V->AddPolylinePoint(h, q.X, q.Y);
      }
    }
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

// Milliseconds of processor time of the whole process (the painter's helper threads included):
// on a loaded machine it moves far less than the wall clock.
double CpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// Milliseconds of QPainter drawing the same primitives (antialiased) into a 1600 x 1000 image.
double QtMilliseconds(const std::vector<TSpec>& Specs, QImage& Target) {
  static const QFont font = [] {
    QFont f("Arial");
    f.setPixelSize(12);
    return f;
  }();
  const auto t0 = std::chrono::steady_clock::now();
  QPainter p(&Target);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setFont(font);
  for (const TSpec& s : Specs) {
    const QColor c(s.Color & 0xFF, (s.Color >> 8) & 0xFF, (s.Color >> 16) & 0xFF);
    p.setPen(QPen(c, 1));
    p.setBrush(QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()));
    const QRect r(s.L, s.T, s.R - s.L + 1, s.B - s.T + 1);
    switch (s.Kind) {
      case zvokLine: p.drawLine(s.L, s.T, s.R, s.B); break;
      case zvokBox: p.drawRect(r); break;
      case zvokEllipse: p.drawEllipse(r); break;
      case zvokPolyline: {
        QPolygon poly;
        for (const TPoint& q : s.Points) poly << QPoint(q.X, q.Y);
        p.drawPolyline(poly);
        break;
      }
      default:
        p.drawRect(r);
        p.drawText(r, QStringLiteral("Ombrix text"));
        break;
    }
  }
  p.end();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double MedianOf(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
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
  QImage target(kViewW, kViewH, QImage::Format_RGB888);
  std::vector<double> ours, qt, oursCpu, qtCpu;
  for (auto _ : State) {
    target.fill(Qt::white);
    const double c0 = CpuMilliseconds();
    qt.push_back(QtMilliseconds(f.Specs, target));
    const double c1 = CpuMilliseconds();
    const auto t0 = std::chrono::steady_clock::now();
    v->DrawObjectsOnView(v->BackBuffer());
    ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    const double c2 = CpuMilliseconds();
    qtCpu.push_back(c1 - c0), oursCpu.push_back(c2 - c1);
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

// The window's pending paint, as the event loop would process it (the editor's own Update would
// mark the whole view for composition).
void PaintPending(TRadudizVect* V) { V->TWinControl::Update(); }

constexpr double kFrameBudgetMs = 16;

// Runs Step once per iteration and reports the median processor time of a step.
template <class F>
void TimeSteps(benchmark::State& State, F&& Step) {
  std::vector<double> cpu;
  Integer i = 0;
  for (auto _ : State) {
    const double c0 = CpuMilliseconds();
    Step(i++);
    cpu.push_back(CpuMilliseconds() - c0);
  }
  State.counters["cpu_ms"] = MedianOf(cpu);
  State.counters["budget_ms"] = kFrameBudgetMs;
}

// Resizing one object (among the others) by its bottom-right grip.
void BM_VectResizeOneObject(benchmark::State& State) {
  TRadudizVect* v = Fixture().View;
  v->SetMouseInteractVt(TZVMouseInteractVt{miObjectSelect});
  const Integer h = v->GetObjectHandleAt(v->ObjectsCount() / 2);
  v->SelectVectorObject(h, false);
  PaintPending(v);
  const TZVVObjectRecord& o = *v->GetObjectRecord(h);
  const TRect r{o.Left, o.Top, o.Right, o.Bottom};
  InjectMouse(v, WM_LBUTTONDOWN, ssLeft, r.Right, r.Bottom);
  TimeSteps(State, [&](Integer i) {
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, r.Right + 1 + i % 2, r.Bottom + 1);
    PaintPending(v);
  });
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), r.Right, r.Bottom);
  TZVVObjectRecord& back = *v->GetObjectRecord(h);
  back.Left = r.Left, back.Top = r.Top, back.Right = r.Right, back.Bottom = r.Bottom;
  v->ClearSelection();
  v->Update();
  PaintPending(v);
}

// Dragging one point of a selected polyline of 50 points.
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
  const TPoint p = v->GetPolylinePoint(h, 10);
  InjectMouse(v, WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
  TimeSteps(State, [&](Integer i) {
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, p.X + 1 + i % 3, p.Y + 1);
    PaintPending(v);
  });
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), p.X, p.Y);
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
  InjectMouse(v, WM_LBUTTONDOWN, ssLeft, 200, 200);
  const Integer h = v->DrawingPolyline();
  auto at = [](Integer k) {
    return TPoint{200 + (k % 400) * 3 / 2, 200 + Integer(300 + 250 * std::sin(k * 0.05)) + (k / 400) * 5};
  };
  for (Integer k = 1; k < 2000; ++k) v->AddPolylinePoint(h, at(k).X, at(k).Y);
  PaintPending(v);
  TimeSteps(State, [&](Integer i) {
    const TPoint q = at(2000 + i);
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, q.X, q.Y);
    PaintPending(v);
  });
  State.counters["vertices"] = v->GetPolylinePointCount(h);
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), at(2000).X, at(2000).Y);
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
  TimeSteps(State, [&](Integer i) {
    if (i % 2 == 0) {
      char16_t ch = u'x';
      c->KeyPress(ch);
    } else {
      Word key = VK_BACK;
      c->KeyDown(key, TShiftState());
    }
    c->TWinControl::Update();
    PaintPending(v);
  });
  v->CancelInteraction();
  v->RemoveVectorObject(h);
  PaintPending(v);
}

}  // namespace

BENCHMARK(BM_VectRedraw10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);
BENCHMARK(BM_VectRedraw10000Fast)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_VectTransparentShadowed1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VectStampAll10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VectResizeOneObject)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(30);
BENCHMARK(BM_VectPointEditStep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(30);
BENCHMARK(BM_VectFreehandStep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(30);
BENCHMARK(BM_VectMemoKeystroke)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(30);
