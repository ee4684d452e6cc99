// Editing layers on the view: a 3000 x 2000 background under 20 shape and line layers in a
// 1600 x 1000 view at the fit zoom. Each step is timed from the injected input to the painted
// window; the figure is the median step (median_ms, goal at most 16 ms each):
// - a drag step of the layer create tool dragging out a shape layer;
// - a drag step of the layer points tool moving a polyline's point;
// - the last move steps of a freehand polyline grown to 2000 vertices (each adds a vertex);
// - a keystroke in the in-place editor of an AutoSize text layer, single-line and rich (the
//   editor's relayout, the layer's new size and the repaint).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>
#include "Forms.h"
#include "Messages.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvbenchview.h"
#include "zvedit.h"
#include "zvrichedit.h"

namespace {

constexpr Integer kW = 3000, kH = 2000, kViewW = 1600, kViewH = 1000;
using TLayerToolsClock = std::chrono::steady_clock;

struct TLayerToolsFixture : TZVBenchView {
  TLayerToolsFixture() : TZVBenchView(kViewW, kViewH) { View->ProcComponent()->SetAutoUndo(false); }
  // The background and the 20 layers, nothing else.
  void Reset(TZVMouseInteractLayers Modes) {
    View->SetMouseInteractLayers(TZVMouseInteractLayers{});
    while (View->GetLayerCount() > 1) View->RemoveLayerWithOptions(View->GetLayerCount() - 1, {});
    TZVBitmap* b = View->ImageBitmap();
    b->Allocate(kW, kH, zv24RGB);
    for (Integer y = 0; y < kH; ++y) {
      auto* row = static_cast<Byte*>(b->GetScanline(y));
      for (Integer x = 0; x < kW; ++x) {
        row[3 * x] = Byte(x / 12);
        row[3 * x + 1] = Byte(y / 8);
        row[3 * x + 2] = Byte((x ^ y) & 0xFF);
      }
    }
    for (Integer i = 0; i < 20; ++i) {
      const Integer x = 100 + (i % 5) * 550, y = 100 + (i / 5) * 450;
      View->AppendLayer(i % 2 ? zvlkLine : zvlkShape, x, y, 300, 200, nullptr, false, false, true, true);
    }
    View->Update();
    View->ZoomToFit(true);
    View->SetMouseInteractLayers(Modes);
    View->PaintNow();
  }
};

TLayerToolsFixture& LayerToolsFixture() {
  static TLayerToolsFixture f;
  return f;
}

double LayerToolsMs(TLayerToolsClock::time_point T0) {
  return std::chrono::duration<double, std::milli>(TLayerToolsClock::now() - T0).count();
}

double LayerToolsMedian(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// Paints what the last input invalidated (the window's own paint of its dirty region).
void LayerToolsPaint(TRadudizView* V) { V->TWinControl::Update(); }

double TimedMove(TRadudizView* V, Integer X, Integer Y) {
  const auto t0 = TLayerToolsClock::now();
  InjectMouse(V, WM_MOUSEMOVE, ssLeft, X, Y);
  LayerToolsPaint(V);
  return LayerToolsMs(t0);
}

void BM_LayerCreateDragStep(benchmark::State& State) {
  TLayerToolsFixture& f = LayerToolsFixture();
  f.Reset(TZVMouseInteractLayers{mlCreateShapeLayers});
  TRadudizView* v = f.View;
  std::vector<double> steps;
  for (auto _ : State) {
    // Pressed on the background between the layers, dragged out in 50 steps.
    InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), 40, 40);
    for (Integer i = 1; i <= 50; ++i) steps.push_back(TimedMove(v, 40 + i * 8, 40 + i * 5));
    InjectMouse(v, WM_LBUTTONUP, TShiftState(), 440, 290);
    State.PauseTiming();
    v->RemoveLayerWithOptions(v->GetLayerCount() - 1, {});
    LayerToolsPaint(v);
    State.ResumeTiming();
  }
  State.counters["median_ms"] = LayerToolsMedian(steps);
  State.counters["layers"] = v->GetLayerCount() - 1;
}
BENCHMARK(BM_LayerCreateDragStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_LayerPointEditStep(benchmark::State& State) {
  TLayerToolsFixture& f = LayerToolsFixture();
  f.Reset(TZVMouseInteractLayers{mlEditLayerPoints});
  TRadudizView* v = f.View;
  const Integer i = v->AppendLayer(zvlkPolyline, 0, 0, 10, 10, nullptr, false, false, true, true);
  auto* p = dynamic_cast<TZVPolylineLayer*>(v->GetLayer(i));
  const std::vector<TPoint> points{{400, 300}, {1400, 350}, {1500, 1200}, {500, 1100}};
  p->SetPoints(points, zvpbBitmap);
  p->UpdateBounds();
  p->SetPoints(points, zvpbBitmap);
  v->Update();
  v->PaintNow();
  std::vector<double> steps;
  for (auto _ : State) {
    // The second point, grabbed and dragged in 50 steps.
    const TZVDPoint d = p->GetPointD(1, zvpbBitmap);
    const Integer x = v->BitmapToClientX(Integer(d.X)), y = v->BitmapToClientY(Integer(d.Y));
    InjectMouse(v, WM_MOUSEMOVE, TShiftState(), x, y);
    InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), x, y);
    const Integer sign = State.iterations() % 2 ? -1 : 1;
    for (Integer k = 1; k <= 50; ++k) steps.push_back(TimedMove(v, x + sign * k * 3, y + sign * k * 2));
    InjectMouse(v, WM_LBUTTONUP, TShiftState(), x + sign * 150, y + sign * 100);
  }
  State.counters["median_ms"] = LayerToolsMedian(steps);
}
BENCHMARK(BM_LayerPointEditStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_FreehandPolylineAt2000Vertices(benchmark::State& State) {
  TLayerToolsFixture& f = LayerToolsFixture();
  f.Reset(TZVMouseInteractLayers{mlDrawCreatePolylineLayers});
  TRadudizView* v = f.View;
  // Back and forth across the view, 3 pixels a step each way: every move adds a vertex.
  Integer n = 0;
  auto at = [&](Integer K, Integer& X, Integer& Y) {
    const Integer span = 400, leg = K / span, pos = K % span;
    X = 100 + (leg % 2 ? span - pos : pos) * 3;
    Y = 100 + (K % 2) * 3 + (leg % 100) * 8;
  };
  Integer x, y;
  at(0, x, y);
  InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), x, y);
  for (n = 1; n < 2000; ++n) {
    at(n, x, y);
    InjectMouse(v, WM_MOUSEMOVE, ssLeft, x, y);
  }
  LayerToolsPaint(v);
  auto* poly = dynamic_cast<TZVPolylineLayer*>(v->GetLayer(v->GetLayerCount() - 1));
  std::vector<double> steps;
  for (auto _ : State) {
    at(n++, x, y);
    steps.push_back(TimedMove(v, x, y));
  }
  State.counters["vertices"] = poly ? poly->GetPointCount() : 0;
  State.counters["median_ms"] = LayerToolsMedian(steps);
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), x, y);
}
BENCHMARK(BM_FreehandPolylineAt2000Vertices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

void Typing(benchmark::State& State, bool Rich) {
  TLayerToolsFixture& f = LayerToolsFixture();
  f.Reset(TZVMouseInteractLayers{});
  TRadudizView* v = f.View;
  v->SetZoom(100);
  const Integer i = v->AppendLayer(zvlkText, 200, 150, 200, 60, nullptr, false, false, true, true);
  auto* t = dynamic_cast<TZVTextLayer*>(v->GetLayer(i));
  t->SetEnableFormatting(Rich);
  t->SetAutoSize(true);
  t->SetText("Typed");
  v->Update();
  v->PaintNow();
  v->StartTextLayerEditing(i);
  TWinControl* editor = v->TextEditorControl();
  LayerToolsPaint(v);
  std::vector<double> steps;
  Integer typed = 0;
  for (auto _ : State) {
    if (++typed % 60 == 0) {
      // A fresh line now and then, so that every keystroke works on a text of a few words.
      State.PauseTiming();
      if (Rich) v->RichTextEditor()->SetText("Typed");
      else v->LineTextEditor()->SetText("Typed");
      LayerToolsPaint(v);
      State.ResumeTiming();
    }
    const char c = "abcdefgh ijklmnop"[typed % 17];
    const auto t0 = TLayerToolsClock::now();
    InjectKey(editor, Word(c == ' ' ? VK_SPACE : std::toupper(c)), TShiftState(), true, char16_t(c));
    InjectKey(editor, Word(c == ' ' ? VK_SPACE : std::toupper(c)), TShiftState(), false);
    LayerToolsPaint(v);
    editor->Repaint();
    steps.push_back(LayerToolsMs(t0));
  }
  v->DeactivateTextEditor(false);
  State.counters["median_ms"] = LayerToolsMedian(steps);
}
void BM_TextEditorKeystrokeSingleLine(benchmark::State& State) { Typing(State, false); }
void BM_TextEditorKeystrokeRich(benchmark::State& State) { Typing(State, true); }
BENCHMARK(BM_TextEditorKeystrokeSingleLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_TextEditorKeystrokeRich)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace
