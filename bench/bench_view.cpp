// The image view composing a 6000 x 4000 picture into its 1600 x 1000 back buffer and blitting
// it to its window, at the fit zoom and at 250 %, beside Qt's QPainter::drawImage scaling the
// same picture (nearest pixel, as the view without a zoom filter) into a 1600 x 1000 image.
// Goal: within 1.5x of the peer. Figures per output pixel; the peer's time is a counter
// (qt_ms, milliseconds per frame; vs_qt: our time / theirs).
#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <memory>
#include "Forms.h"
#include "radudizview.h"
#include "zvbenchview.h"
#include "zvstartup.h"

namespace {

constexpr Integer kW = 6000, kH = 4000, kViewW = 1600, kViewH = 1000;

struct TFixture : TZVBenchView {
  QImage Source;
  TFixture() : TZVBenchView(kViewW, kViewH) {
    TZVBitmap* b = View->ImageBitmap();
    b->Allocate(kW, kH, zv24RGB);
    Source = QImage(kW, kH, QImage::Format_RGB888);
    for (Integer y = 0; y < kH; ++y) {
      auto* row = static_cast<Byte*>(b->GetScanline(y));
      uchar* q = Source.scanLine(y);
      for (Integer x = 0; x < kW; ++x) {
        const Byte r = Byte(x * 7 + y), g = Byte(y * 5 + x), bl = Byte((x ^ y) * 3);
        row[3 * x] = bl, row[3 * x + 1] = g, row[3 * x + 2] = r;
        q[3 * x] = r, q[3 * x + 1] = g, q[3 * x + 2] = bl;
      }
    }
    View->Update();
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

// Milliseconds per frame of QPainter drawing Src of the source into Dst of a 1600 x 1000 image.
double QtMilliseconds(const QRect& Src, const QRect& Dst) {
  QImage target(kViewW, kViewH, QImage::Format_RGB32);
  const QImage& source = Fixture().Source;
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(Dst, source, Src);
    p.end();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void Frame(benchmark::State& State, bool Fit) {
  TFixture& f = Fixture();
  TRadudizView* v = f.View;
  if (Fit) {
    v->ZoomToFit(true);
  } else {
    v->SetZoom(250);
    v->SetViewXY(4000, 3000);
  }
  v->PaintNow();
  double ours = 0;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    v->SetBackBufferDirty();
    v->PaintNow();
    ours += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  ours /= double(State.iterations());
  // The same scaling by the peer: the visible part of the picture into the covered rectangle.
  const QRect src(v->VisibleBitmapX(), v->VisibleBitmapY(), v->VisibleBitmapWidth(), v->VisibleBitmapHeight());
  const QRect dst(v->OffsetX(), v->OffsetY(), v->CoveredWidth(), v->CoveredHeight());
  const double qt = QtMilliseconds(src, dst);
  State.counters["qt_ms"] = qt;
  State.counters["zoom"] = v->Zoom();
  State.counters["vs_qt"] = ours / qt;
  State.SetItemsProcessed(State.iterations() * Int64(kViewW) * kViewH);
}

// The two halves of a frame at the fit zoom: composing alone, and painting a clean back buffer
// (the paint message and the one blit) alone.
void BM_ViewComposeOnlyFit(benchmark::State& State) {
  TFixture& f = Fixture();
  f.View->ZoomToFit(true);
  f.View->PaintNow();
  for (auto _ : State) f.View->ComposeLayers(f.View->BackBuffer(), nullptr, true, true);
}
BENCHMARK(BM_ViewComposeOnlyFit)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ViewBlitOnly(benchmark::State& State) {
  TFixture& f = Fixture();
  f.View->PaintNow();
  for (auto _ : State) f.View->PaintNow();
}
BENCHMARK(BM_ViewBlitOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ViewComposeAndBlitFit(benchmark::State& State) { Frame(State, true); }
void BM_ViewComposeAndBlit250(benchmark::State& State) { Frame(State, false); }

}  // namespace

BENCHMARK(BM_ViewComposeAndBlitFit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewComposeAndBlit250)->Unit(benchmark::kMillisecond)->UseRealTime();
