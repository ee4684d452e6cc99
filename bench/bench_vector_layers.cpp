// 1,000 shape, line, polyline and angle layers of 200 x 200 on a 4000 x 3000 white background,
// composed at 100 % into the view's 24-bit destination, each case beside the QPainter work that
// matches it, one thread against one, in interleaved rounds timed in CPU time (the machine may be
// shared):
// - Repaint: the layers composed again from their render caches, against QPainter blending the
//   same 1,000 images (our caches, or the halved copies that the anti-aliased shapes blend, made
//   ARGB32_Premultiplied as a QPainter user keeps them) over the same background image into an
//   RGB32 QImage. Ours composes into 24-bit pixels, QPainter into 32-bit ones: vs_qpainter_shown
//   also counts the one conversion of our result to RGB32 that showing it would take.
//   peer_max_diff is the largest channel difference between the two compositions (the blends
//   round differently), showing that both did the same work.
// - Draw: every render cache dropped first, so each layer is drawn again, against QPainter
//   drawing the same figures (outlines, fills, lines and arcs, antialiased, the same pen widths)
//   onto a white RGB32 QImage. Our shapes are drawn at twice their size and halved, as asked for
//   smooth shapes; QPainter draws them antialiased at their size.
// - FirstCompose: the first composition of a new view, which also makes every cache, against the
//   same QPainter drawing.
// Goals: the repaint within 1.3x of QPainter's blending, drawing within 4x of QPainter's drawing.
// Each round runs ours and the peer once, which goes first alternating; every image either side
// draws into has its pages touched before the timing.
// Counters: ours_ms and qpainter_*_ms (medians of the rounds' CPU times), vs_qpainter (their
// ratio), ours_max_ms (the slowest round); the label holds a hash of the composed pixels.
// With ZV_PEER_IMAGES naming a file, the repaint writes the peer's images there, for
// `peer_alone qt-repaint FILE` to time the same blending in a process of its own.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "radudizview.h"
#include "zvbenchview.h"
#include "zvlayerdraw.h"
#include "zvshapes.h"

namespace {

constexpr Integer kW = 4000, kH = 3000, kCount = 1000, kSide = 200;

TPoint PlaceOf(Integer I) { return TPoint{(I * 397) % (kW - kSide), (I * 211) % (kH - kSide)}; }

// CPU time of the process, in milliseconds: what any worker thread (ours or Qt's) spends counts.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double CpuMs(const std::function<void()>& Fn) {
  const double t0 = ProcessCpuMs();
  Fn();
  return ProcessCpuMs() - t0;
}

// The view with its 1,000 layers over a white 4000 x 3000 background, at 100 %.
struct TScene {
  TZVBenchView Bench{kW, kH};
  TRadudizView* View = Bench.View;
  TZVBitmap Dest{kW, kH, zv24RGB};

  TScene() {
    View->ImageBitmap()->AllocateFilled(kW, kH, clWhite, 255);
    const TZVLayerKind kinds[4] = {zvlkShape, zvlkLine, zvlkPolyline, zvlkAngle};
    for (Integer i = 0; i < kCount; ++i) {
      const TPoint at = PlaceOf(i);
      const Integer index =
          View->AppendLayer(kinds[i % 4], at.X, at.Y, kSide, kSide, nullptr, false, false, false, false);
      TZVLayer* l = View->GetLayer(index);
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
    View->SetZoom(100);
  }

  void Compose() { View->ComposeLayers(&Dest, nullptr, true, false); }
  void DropCaches() {
    for (Integer i = 1; i <= kCount; ++i) View->GetLayer(i)->InvalidateCache();
  }
};

std::string HashOf(TZVBitmap& B) {
  uint64_t h = 1469598103934665603ull;
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    const auto* row = static_cast<const Byte*>(B.GetScanline(y));
    for (Integer x = 0; x < B.GetWidth() * 3; ++x) h = (h ^ row[x]) * 1099511628211ull;
  }
  char text[32];
  std::snprintf(text, sizeof text, "hash=%016llx", static_cast<unsigned long long>(h));
  return text;
}

// What the drawing cases cannot give their peer alike.
constexpr const char* kDrawNote = " our smoothed shapes drawn at twice the size and halved, QPainter's at their size";

// QPainter drawing the same figures, antialiased, onto a white RGB32 image.
void DrawFiguresWithQPainter(QImage& Target) {
  Target.fill(Qt::white);
  QPainter p(&Target);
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
        const QPointF tri[3] = {
            {double(at.X), double(at.Y)}, {at.X + 200.0, at.Y + 60.0}, {at.X + 120.0, at.Y + 200.0}};
        p.drawPolygon(tri, 3);
        break;
      }
      default: {
        p.setBrush(Qt::NoBrush);
        const QPointF arm[3] = {
            {double(at.X), double(at.Y)}, {double(at.X), at.Y + 100.0}, {at.X + 100.0, at.Y + 100.0}};
        p.drawPolyline(arm, 3);
        p.drawArc(QRectF(at.X - 25, at.Y + 75, 50, 50), 0, 90 * 16);
      }
    }
  }
}

// The image a layer blends in a repaint: its cache, or the smoothly halved copy of a cache drawn
// at twice the size; as ARGB32_Premultiplied, with where it goes.
struct TPeerImage {
  QImage Image;
  QPoint At;
};

TPeerImage PeerImageOf(TZVLayer* L) {
  const TRect& r = L->ClientRect();
  const Integer w = r.Right - r.Left, h = r.Bottom - r.Top;
  TZVBitmap* cache = L->RenderCache();
  TZVBitmap halved;
  TZVBitmap* shown = cache;
  if (cache->GetWidth() != w || cache->GetHeight() != h) {
    cache->ResampleForDrawing(halved, w, h, rfFastLinear, true);
    shown = &halved;
  }
  QImage straight(w, h, QImage::Format_ARGB32);
  TZVBitmap* plane = shown->GetAlphaChannelOrNil();
  for (Integer y = 0; y < h; ++y) {
    const auto* c = static_cast<const TRGB*>(shown->GetScanline(y));
    const auto* a = plane ? static_cast<const Byte*>(plane->GetScanline(y)) : nullptr;
    auto* out = reinterpret_cast<QRgb*>(straight.scanLine(y));
    for (Integer x = 0; x < w; ++x) out[x] = qRgba(c[x].r, c[x].g, c[x].b, a ? a[x] : 255);
  }
  return TPeerImage{straight.convertToFormat(QImage::Format_ARGB32_Premultiplied), QPoint(r.Left, r.Top)};
}

// The peer's images into a file, for peer_alone to blend them in a process of its own: each image
// as its place, width and height (32-bit integers) and its premultiplied pixels, row by row.
void WritePeerImages(const std::vector<TPeerImage>& Images, const char* Path) {
  FILE* f = std::fopen(Path, "wb");
  if (!f) return;
  for (const TPeerImage& i : Images) {
    const int32_t head[4] = {i.At.x(), i.At.y(), i.Image.width(), i.Image.height()};
    std::fwrite(head, sizeof head, 1, f);
    for (int y = 0; y < i.Image.height(); ++y) std::fwrite(i.Image.constScanLine(y), 4, size_t(i.Image.width()), f);
  }
  std::fclose(f);
}

// The largest channel difference between our 24-bit composition and QPainter's RGB32 one.
Integer MaxDifference(TZVBitmap& Ours, const QImage& Theirs) {
  Integer worst = 0;
  for (Integer y = 0; y < kH; ++y) {
    const auto* c = static_cast<const TRGB*>(Ours.GetScanline(y));
    const auto* q = reinterpret_cast<const QRgb*>(Theirs.constScanLine(y));
    for (Integer x = 0; x < kW; ++x)
      worst = std::max(
          {worst, std::abs(c[x].r - qRed(q[x])), std::abs(c[x].g - qGreen(q[x])), std::abs(c[x].b - qBlue(q[x]))});
  }
  return worst;
}

// Medians of the rounds' CPU times: a round the machine disturbed moves neither side's figure.
struct TRounds {
  std::vector<double> Ours, Peer;
  void Add(double O, double P) {
    Ours.push_back(O);
    Peer.push_back(P);
  }
  void Report(benchmark::State& State, const char* PeerName) const {
    if (Ours.empty()) return;
    State.counters["ours_ms"] = benchtiming::Median(Ours);
    State.counters[PeerName] = benchtiming::Median(Peer);
    State.counters["vs_qpainter"] = benchtiming::Median(Ours) / benchtiming::Median(Peer);
    State.counters["ours_max_ms"] = *std::max_element(Ours.begin(), Ours.end());
  }
};

// One round of ours and the peer, alternating which goes first, so that neither always meets the
// caches and memory state the other leaves.
void Round(TRounds& Rounds, bool& OursFirst, const std::function<void()>& Ours, const std::function<void()>& Peer,
           benchmark::State& State) {
  double ours = 0, theirs = 0;
  if (OursFirst) ours = CpuMs(Ours), theirs = CpuMs(Peer);
  else theirs = CpuMs(Peer), ours = CpuMs(Ours);
  OursFirst = !OursFirst;
  Rounds.Add(ours, theirs);
  State.SetIterationTime(ours / 1000);
}

// The peer's images are made and their every page touched before the timing, as ours are: the
// first touch of a fresh 4000 x 3000 image costs more than a whole repaint.
void BM_LayersRepaint(benchmark::State& State) {
  TScene scene;
  // Every cache drawn; the first composition also settles what the layers measure of themselves.
  scene.Compose();
  scene.Compose();
  std::vector<TPeerImage> images;
  for (Integer i = 1; i <= kCount; ++i) images.push_back(PeerImageOf(scene.View->GetLayer(i)));
  if (const char* path = std::getenv("ZV_PEER_IMAGES")) WritePeerImages(images, path);
  QImage background(kW, kH, QImage::Format_RGB32);
  background.fill(Qt::white);
  QImage target(kW, kH, QImage::Format_RGB32);
  auto peer = [&] {
    QPainter p(&target);
    p.drawImage(0, 0, background);
    for (const TPeerImage& i : images) p.drawImage(i.At, i.Image);
  };
  // Showing our 24-bit result takes one conversion to the screen's 32-bit pixels.
  QImage shown(kW, kH, QImage::Format_RGB32);
  auto convert = [&] {
    for (Integer y = 0; y < kH; ++y) {
      const auto* c = static_cast<const TRGB*>(scene.Dest.GetScanline(y));
      auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
      for (Integer x = 0; x < kW; ++x) out[x] = 0xFF000000u | QRgb(c[x].r) << 16 | QRgb(c[x].g) << 8 | c[x].b;
    }
  };
  peer();
  convert();
  TRounds rounds;
  std::vector<double> conversion;
  bool oursFirst = false;
  for (auto _ : State) {
    Round(
        rounds, oursFirst, [&] { scene.Compose(); }, peer, State);
    conversion.push_back(CpuMs(convert));
  }
  rounds.Report(State, "qpainter_blend_ms");
  if (!conversion.empty())
    State.counters["vs_qpainter_shown"] =
        (benchtiming::Median(rounds.Ours) + benchtiming::Median(conversion)) / benchtiming::Median(rounds.Peer);
  State.counters["peer_max_diff"] = double(MaxDifference(scene.Dest, target));
  State.SetLabel(HashOf(scene.Dest) +
                 " ours into 24-bit, QPainter into RGB32 (vs_qpainter_shown counts the conversion)");
}

void BM_LayersDraw(benchmark::State& State) {
  TScene scene;
  scene.Compose();
  QImage target(kW, kH, QImage::Format_RGB32);
  DrawFiguresWithQPainter(target);
  TRounds rounds;
  bool oursFirst = false;
  for (auto _ : State)
    Round(
        rounds, oursFirst,
        [&] {
          scene.DropCaches();
          scene.Compose();
        },
        [&] { DrawFiguresWithQPainter(target); }, State);
  rounds.Report(State, "qpainter_draw_ms");
  State.SetLabel(HashOf(scene.Dest) + kDrawNote);
}

void BM_LayersFirstCompose(benchmark::State& State) {
  QImage target(kW, kH, QImage::Format_RGB32);
  DrawFiguresWithQPainter(target);
  TRounds rounds;
  std::string hash;
  bool oursFirst = false;
  for (auto _ : State) {
    State.PauseTiming();
    auto scene = std::make_unique<TScene>();
    State.ResumeTiming();
    Round(
        rounds, oursFirst, [&] { scene->Compose(); }, [&] { DrawFiguresWithQPainter(target); }, State);
    State.PauseTiming();
    hash = HashOf(scene->Dest);
    scene.reset();
    State.ResumeTiming();
  }
  rounds.Report(State, "qpainter_draw_ms");
  State.SetLabel(hash + kDrawNote);
}

}  // namespace

BENCHMARK(BM_LayersRepaint)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_LayersDraw)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_LayersFirstCompose)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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

BENCHMARK(BM_DrawOneLayer)
    ->Arg(zvlkShape)
    ->Arg(zvlkLine)
    ->Arg(zvlkPolyline)
    ->Arg(zvlkAngle)
    ->Unit(benchmark::kMicrosecond);
