// Drawing vector layers into a composition: 1,000 shape, line, polyline and angle layers of
// 200 x 200 on a 4000 x 3000 background, composed at 100 % with every render cache dropped first,
// so that each layer is drawn again (first argument 1), or composed again as a repaint does (0).
// The second argument composes once before timing, so that the caches are already allocated. Beside it QPainter draws the same outlines, lines and arcs,
// antialiased, straight onto a 4000 x 3000 QImage. Goal: within 1.3x of QPainter. Counters:
// qpainter_ms (the peer's time per composition) and vs_qpainter (our time / the peer's).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>
#include <mutex>

#include "Forms.h"
#include "radudizview.h"
#include "zvlayerdraw.h"
#include "zvshapes.h"
#include "zvstartup.h"
#include "zvbenchview.h"

namespace {

constexpr Integer kW = 4000, kH = 3000, kCount = 1000, kSide = 200;

TPoint PlaceOf(Integer I) { return TPoint{(I * 397) % (kW - kSide), (I * 211) % (kH - kSide)}; }

void BM_DrawVectorLayers(benchmark::State& State) {
  ZVBenchStartLibrary();
  TForm form(nullptr);
  form.SetClientSize(800, 600);
  auto* view = new TRadudizView(&form);
  view->SetParent(&form);
  view->SetBounds(0, 0, 800, 600);
  view->HandleNeeded();
  view->ImageBitmap()->AllocateFilled(kW, kH, clWhite, 255);
  const TZVLayerKind kinds[4] = {zvlkShape, zvlkLine, zvlkPolyline, zvlkAngle};
  for (Integer i = 0; i < kCount; ++i) {
    const TPoint at = PlaceOf(i);
    const Integer index = view->AppendLayer(kinds[i % 4], at.X, at.Y, kSide, kSide, nullptr, false, false, false, false);
    TZVLayer* l = view->GetLayer(index);
    if (auto* s = dynamic_cast<TZVShapeLayer*>(l)) {
      s->SetShape(Byte(i % 8 == 0 ? zvshEllipse : zvsh5PointStar));
    } else if (auto* line = dynamic_cast<TZVLineLayer*>(l)) {
      line->SetAutoSize(false);
      line->SetRect(TRect{at.X, at.Y, at.X + kSide, at.Y + kSide});
      line->SetRotate(45);
    } else if (auto* p = dynamic_cast<TZVPolylineLayer*>(l)) {
      p->SetPointsD({{double(at.X), double(at.Y)}, {at.X + 200.0, at.Y + 60.0}, {at.X + 120.0, at.Y + 200.0}},
                    zvpbBitmap, 3);
      p->SetPolylineClosed(true);
    } else if (auto* a = dynamic_cast<TZVAngleLayer*>(l)) {
      a->SetLabelText("");
    }
  }
  view->SetZoom(100);
  TZVBitmap dest(kW, kH, zv24RGB);
  if (State.range(1) != 0) view->ComposeLayers(&dest, nullptr, true, false);
  for (auto _ : State) {
    if (State.range(0) != 0)
      for (Integer i = 1; i <= kCount; ++i) view->GetLayer(i)->InvalidateCache();
    view->ComposeLayers(&dest, nullptr, true, false);
    benchmark::DoNotOptimize(dest.GetScanline(0));
  }

  // The peer: the same figures drawn antialiased onto a QImage.
  QImage target(kW, kH, QImage::Format_RGB32);
  auto peer = [&] {
    target.fill(Qt::white);
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (Integer i = 0; i < kCount; ++i) {
      const TPoint at = PlaceOf(i);
      p.setPen(QPen(Qt::black, 1));
      switch (i % 4) {
        case 0: {
          p.setBrush(Qt::red);
          if (i % 8 == 0) {
            p.drawEllipse(QRectF(at.X, at.Y, kSide - 1, kSide - 1));
          } else {
            TZVShapePoints pts;
            Integer n = 0;
            GetShapePolygon(pts, n, zvsh5PointStar, at.X, at.Y, kSide, kSide, 0, false, 0, 1);
            QPolygonF poly;
            for (Integer k = 0; k < n; ++k) poly << QPointF(pts[size_t(k)].X, pts[size_t(k)].Y);
            p.drawPolygon(poly);
          }
          break;
        }
        case 1: p.drawLine(QPointF(at.X, at.Y + kSide), QPointF(at.X + kSide, at.Y)); break;
        case 2: {
          p.setBrush(Qt::white);
          const QPointF tri[3] = {{double(at.X), double(at.Y)}, {at.X + 200.0, at.Y + 60.0}, {at.X + 120.0, at.Y + 200.0}};
          p.drawPolygon(tri, 3);
          break;
        }
        default: {
          p.setBrush(Qt::NoBrush);
          const QPointF arm[3] = {{double(at.X), double(at.Y)}, {double(at.X), at.Y + 100.0}, {at.X + 100.0, at.Y + 100.0}};
          p.drawPolyline(arm, 3);
          p.drawArc(QRectF(at.X - 25, at.Y + 75, 50, 50), 0, 90 * 16);
        }
      }
    }
  };
  peer();
  const Integer runs = 5;
  const auto t0 = std::chrono::steady_clock::now();
  for (Integer i = 0; i < runs; ++i) peer();
  const double peerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
  State.counters["qpainter_ms"] = peerMs;
  State.counters["vs_qpainter"] = benchmark::Counter(peerMs / 1000.0 * State.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.counters["layers_per_s"] = benchmark::Counter(double(State.iterations()) * kCount, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DrawVectorLayers)->Args({1, 0})->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

namespace {

// One layer of each kind drawn alone into its own 200 x 200 bitmap with alpha (no composition).
void BM_DrawOneLayer(benchmark::State& State) {
  ZVBenchStartLibrary();
  const TZVLayerKind kind = TZVLayerKind(State.range(0));
  std::unique_ptr<TZVLayer> l = CreateLayerOfKind(kind, nullptr);
  l->SetRect(TRect{0, 0, kSide, kSide});
  if (auto* p = dynamic_cast<TZVPolylineLayer*>(l.get())) {
    p->SetPointsD({{0, 0}, {200, 60}, {120, 200}}, zvpbBitmap, 3);
    p->SetPolylineClosed(true);
  }
  std::unique_ptr<TZVBitmap> b;
  for (auto _ : State) {
    l->InvalidateCache();
    l->DrawToBitmap(b, kSide, kSide, false, true, false, 0);
    benchmark::DoNotOptimize(b.get());
  }
}

}  // namespace

BENCHMARK(BM_DrawOneLayer)->Arg(zvlkShape)->Arg(zvlkLine)->Arg(zvlkPolyline)->Arg(zvlkAngle)->Unit(benchmark::kMicrosecond);
