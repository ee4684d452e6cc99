// Zooming in on a photograph with a drawn layer: a 1000 x 720 view on a 4000 x 3000 photograph,
// one layer the size of the picture added with AddNewLayer (shape, line, polyline, angle, text),
// at zoom 100, 300, 800, 1600 % and the view's largest, beside the same picture with no layer.
// Per case: the peak memory of the view with its layer, the paint of a zoom step (three steps
// onto the zoom: from the table's zoom before it, then away and back) and the paint of a scroll
// (small scrolls, then a view's width and a view's height), each the worst of its steps; a step
// is the change of zoom or place (the view paints at once) and the paint that follows, its time
// the middle one of three runs of its sequence.
// Goal: peak memory under 1 GB at every zoom and every kind, and the worst paint of a zoom step
// or a scroll within 3 times the picture-only paint of the same step.
//
// Each case runs in a process of its own (this program started again with
// --layer-zoom-case=KIND,ZOOM): its peak memory is that process's high-water mark of resident
// memory, which nothing of another case can raise. The picture-only case of each zoom runs the
// same way in the same run. Counters: peak_mb, zoom_ms and scroll_ms (the worst paints),
// picture_* the same without the layer, zoom_x and scroll_x the ratios, goal 1 when met.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "photo_pixels.h"
#include "radudizview.h"
#include "zvbenchview.h"

extern char** environ;

namespace {

constexpr Integer kW = 4000, kH = 3000, kViewW = 1000, kViewH = 720;
constexpr double kZooms[] = {100, 300, 800, 1600, 1e9};  // the last: the view's largest
const char* const kKinds[] = {"none", "shape", "line", "polyline", "angle", "text"};

struct TResult {
  double PeakMb = 0, ZoomMs = 0, ScrollMs = 0, Zoom = 0;
  bool Ok = false;
};

double PaintMs(TRadudizView* V) {
  const auto t0 = std::chrono::steady_clock::now();
  V->SetBackBufferDirty();
  V->PaintNow();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void AddLayer(TRadudizView* V, const std::string& Kind) {
  if (Kind == "none") return;
  const TZVLayerKind kind = Kind == "shape"      ? zvlkShape
                            : Kind == "line"     ? zvlkLine
                            : Kind == "polyline" ? zvlkPolyline
                            : Kind == "angle"    ? zvlkAngle
                                                 : zvlkText;
  const Integer i = V->AddNewLayer(kind, 0, 0, kW, kH);
  TZVLayer* l = V->GetLayer(i);
  switch (kind) {
    case zvlkLine: static_cast<TZVLineLayer*>(l)->SetLinePoints(false, true, 0, 0, kW, kH); break;
    case zvlkPolyline:
      static_cast<TZVPolylineLayer*>(l)->SetPointsD({{0, 0}, {kW / 2.0, kH}, {kW / 2.0, 0}, {kW, kH}}, zvpbBitmap,
                                                    4);
      break;
    case zvlkAngle: {
      auto* a = static_cast<TZVAngleLayer*>(l);
      a->SetPoint(0, 0, 0, zvpbBitmap, false);
      a->SetPoint(1, kW / 2.0, kH / 2.0, zvpbBitmap, false);
      a->SetPoint(2, kW, kH / 2.0, zvpbBitmap, false);
      break;
    }
    case zvlkText: {
      auto* t = static_cast<TZVTextLayer*>(l);
      t->SetRect(TRect{0, 0, kW, kH});
      t->Font()->SetSize(120);
      t->SetText("A text layer over the whole photograph, in words large enough to wrap");
      t->SetTextLayout(2);
      t->SetTextAlignment(2);
      t->SetBorderColor(clBlue);
      t->SetFillColor(clYellow);
      t->SetFillOpacity(0.3);
      break;
    }
    default: l->SetRect(TRect{0, 0, kW, kH}); break;
  }
}

// The view's middle shows the picture's middle.
void Centre(TRadudizView* V) {
  V->SetViewXY(Integer(Round(kW * V->Zoom() / 200)) - kViewW / 2, Integer(Round(kH * V->Zoom() / 200)) - kViewH / 2);
}

// One case, in this process: prints "case PEAK_MB ZOOM_MS SCROLL_MS ZOOM".
int RunCase(const std::string& Kind, double Zoom) {
  TZVBenchView bench(kViewW, kViewH);
  TRadudizView* v = bench.View;
  TZVBitmap* b = v->ImageBitmap();
  b->Allocate(kW, kH, zv24RGB);
  photopixels::FillPhoto(kW, kH, [&](int Y) { return static_cast<uint8_t*>(b->GetScanline(Y)); });
  v->Update();
  AddLayer(v, Kind);
  // The table's zoom before this one (or the fit zoom) is where the steps start.
  double before = 0;
  for (double z : kZooms)
    if (z < Zoom) before = z;
  if (before > 0) v->SetZoom(before);
  else v->ZoomToFit(true);
  Centre(v);
  PaintMs(v);
  // Each sequence of steps runs kRepeats times from its start; a step's time is the middle of
  // its times, so that one stall of the machine does not stand for the step.
  constexpr int kRepeats = 3;
  auto middle = [](std::vector<double> T) {
    std::sort(T.begin(), T.end());
    return T[T.size() / 2];
  };
  const double zooms[] = {Zoom, Zoom / 1.25, Zoom};
  std::vector<std::vector<double>> zoomTimes(std::size(zooms));
  for (int r = 0; r < kRepeats; ++r) {
    if (r > 0) {
      if (before > 0) v->SetZoom(before);
      else v->ZoomToFit(true);
      Centre(v);
      PaintMs(v);
    }
    // The view paints as soon as its zoom or place changes: a step is the change and the paint.
    for (size_t i = 0; i < std::size(zooms); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      v->SetZoom(zooms[i]);
      Centre(v);
      PaintMs(v);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (std::getenv("ZV_STEPS")) std::fprintf(stderr, "zoom %g: %.2f ms\n", zooms[i], ms);
      zoomTimes[i].push_back(ms);
    }
  }
  double zoomMs = 0, scrollMs = 0;
  for (const auto& t : zoomTimes) zoomMs = std::max(zoomMs, middle(t));
  const double zoom = v->Zoom();
  const Integer steps[][2] = {{kViewW / 10, 0}, {kViewW / 10, 0}, {0, kViewH / 10}, {kViewW, 0}, {0, kViewH},
                              {-kViewW / 10, -kViewH / 10}};
  std::vector<std::vector<double>> scrollTimes(std::size(steps));
  for (int r = 0; r < kRepeats; ++r) {
    if (r > 0) {
      Centre(v);
      PaintMs(v);
    }
    for (size_t i = 0; i < std::size(steps); ++i) {
      const Integer* s = steps[i];
      const auto t0 = std::chrono::steady_clock::now();
      const Integer x0 = v->ViewX(), y0 = v->ViewY();
      v->SetViewXY(x0 + s[0], y0 + s[1]);
      PaintMs(v);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (std::getenv("ZV_STEPS")) std::fprintf(stderr, "scroll %d,%d: %.2f ms\n", s[0], s[1], ms);
      scrollTimes[i].push_back(ms);
      // A scroll that the view's edge stopped would time a paint of nothing new.
      if (v->ViewX() != x0 + s[0] || v->ViewY() != y0 + s[1]) {
        std::fprintf(stderr, "scroll %d,%d from %d,%d moved the view to %d,%d\n", s[0], s[1], x0, y0, v->ViewX(),
                     v->ViewY());
        return 1;
      }
    }
  }
  for (const auto& t : scrollTimes) scrollMs = std::max(scrollMs, middle(t));
  if (std::getenv("ZV_STEPS")) {
    TRGB c;
    v->BackBuffer()->GetPixel24(kViewW / 2, kViewH / 2, c);
    TZVLayer* l = v->GetLayerCount() > 1 ? v->GetLayer(1) : nullptr;
    std::fprintf(stderr, "centre %d %d %d; cache %d x %d\n", c.r, c.g, c.b,
                 l && l->RenderCache() ? l->RenderCache()->GetWidth() : 0,
                 l && l->RenderCache() ? l->RenderCache()->GetHeight() : 0);
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("case %.1f %.3f %.3f %.1f\n", double(u.ru_maxrss) / 1024, zoomMs, scrollMs, zoom);
  std::fflush(stdout);
  return 0;
}

std::string SelfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

TResult RunChild(const std::string& Kind, double Zoom) {
  TResult r;
  const std::string cmd = "'" + SelfPath() + "' --layer-zoom-case=" + Kind + "," + std::to_string(Zoom);
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p))
      if (std::sscanf(line, "case %lf %lf %lf %lf", &r.PeakMb, &r.ZoomMs, &r.ScrollMs, &r.Zoom) == 4) r.Ok = true;
    r.Ok = pclose(p) == 0 && r.Ok;
  }
  return r;
}

// The picture alone at each zoom, once per run.
const TResult& PictureOnly(double Zoom) {
  static std::map<double, TResult> kept;
  auto it = kept.find(Zoom);
  if (it == kept.end()) it = kept.emplace(Zoom, RunChild("none", Zoom)).first;
  return it->second;
}

void BM_LayerZoom(benchmark::State& State) {
  const std::string kind = kKinds[State.range(0)];
  const double zoom = kZooms[State.range(1)];
  TResult ours, picture;
  for (auto _ : State) {
    ours = RunChild(kind, zoom);
    picture = PictureOnly(zoom);
  }
  if (!ours.Ok || !picture.Ok) {
    State.SkipWithError("a case's process failed");
    return;
  }
  State.SetLabel(kind + " at " + std::to_string(Integer(Round(ours.Zoom))) + " %");
  State.counters["peak_mb"] = ours.PeakMb;
  State.counters["zoom_ms"] = ours.ZoomMs;
  State.counters["scroll_ms"] = ours.ScrollMs;
  State.counters["picture_peak_mb"] = picture.PeakMb;
  State.counters["picture_zoom_ms"] = picture.ZoomMs;
  State.counters["picture_scroll_ms"] = picture.ScrollMs;
  const double zx = ours.ZoomMs / std::max(picture.ZoomMs, 1e-3), sx = ours.ScrollMs / std::max(picture.ScrollMs, 1e-3);
  State.counters["zoom_x"] = zx;
  State.counters["scroll_x"] = sx;
  State.counters["goal"] = ours.PeakMb < 1024 && zx <= 3 && sx <= 3 ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_LayerZoom)
    ->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  const std::string flag = "--layer-zoom-case=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) {
      const std::string caseArg = argv[i] + flag.size();
      const size_t comma = caseArg.find(',');
      return RunCase(caseArg.substr(0, comma), std::stod(caseArg.substr(comma + 1)));
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
