// Composing a view's layers into its back buffer: a 3000 x 2000 background and two layers of that
// size with alpha (the upper one through a mask layer) into a 1600 x 1000 back buffer at the fit
// zoom, beside QPainter (through the platform canvas) drawing the same three pictures source-over
// at the same scale, the mask already multiplied into the upper picture's alpha. Goal: within 2x
// of QPainter. The peer's figure and our ratio to it are counters (qpainter_ms: its time per
// composition; vs_qpainter: our time / its).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "Forms.h"
#include "Graphics.h"
#include "radudizview.h"
#include "zvstartup.h"
#include "zvbenchview.h"

namespace {

constexpr Integer kW = 3000, kH = 2000, kViewW = 1600, kViewH = 1000;

// Smooth gradients with some texture, and an alpha ramp, as photographs with a fade have.
std::unique_ptr<TZVBitmap> Picture(Integer Seed, bool Alpha) {
  auto b = std::make_unique<TZVBitmap>(kW, kH, zv24RGB);
  for (Integer y = 0; y < kH; ++y) {
    Byte* p = static_cast<Byte*>(b->GetScanline(y));
    for (Integer x = 0; x < kW; ++x, p += 3) {
      p[0] = Byte(x / 12 + Seed * 40 + (x ^ y) % 7);
      p[1] = Byte(y / 8 + Seed * 20);
      p[2] = Byte((x + y) / 20 + Seed * 60);
    }
  }
  if (Alpha) {
    TZVBitmap* a = b->GetAlphaChannel();
    for (Integer y = 0; y < kH; ++y) {
      Byte* p = static_cast<Byte*>(a->GetScanline(y));
      for (Integer x = 0; x < kW; ++x) p[x] = Byte(255 - (y * 255 / kH) / (Seed + 1));
    }
    a->Full = false;
  }
  return b;
}

std::unique_ptr<TZVBitmap> MaskPicture() {
  auto m = std::make_unique<TZVBitmap>(kW, kH, zv8g);
  for (Integer y = 0; y < kH; ++y) {
    Byte* p = static_cast<Byte*>(m->GetScanline(y));
    for (Integer x = 0; x < kW; ++x) p[x] = Byte(x * 255 / kW);
  }
  return m;
}

// The same picture as a premultiplied 32-bit platform bitmap, alpha times the optional mask.
std::unique_ptr<TBitmap> Premultiplied(TZVBitmap* B, TZVBitmap* Mask) {
  auto t = std::make_unique<TBitmap>(kW, kH, pf32bit);
  t->SetAlphaFormat(afPremultiplied);
  TZVBitmap* a = B->GetAlphaChannelOrNil();
  for (Integer y = 0; y < kH; ++y) {
    const Byte* s = static_cast<const Byte*>(B->constScanLine(y));
    const Byte* as = a ? static_cast<const Byte*>(a->constScanLine(y)) : nullptr;
    const Byte* ms = Mask ? static_cast<const Byte*>(Mask->constScanLine(y)) : nullptr;
    Byte* d = static_cast<Byte*>(t->ScanLine(y));
    for (Integer x = 0; x < kW; ++x, s += 3, d += 4) {
      Integer alpha = as ? as[x] : 255;
      if (ms) alpha = std::min<Integer>(alpha, ms[x]);
      d[0] = Byte(s[0] * alpha / 255), d[1] = Byte(s[1] * alpha / 255), d[2] = Byte(s[2] * alpha / 255);
      d[3] = Byte(alpha);
    }
  }
  t->Changed();
  return t;
}

void BM_ComposeThreeLayers(benchmark::State& State) {
  ZVBenchStartLibrary();
  TForm form(nullptr);
  form.SetClientSize(kViewW, kViewH);
  auto* view = new TRadudizView(&form);
  view->SetBorderStyle(bsNone);
  view->SetParent(&form);
  view->SetBounds(0, 0, kViewW, kViewH);
  view->HandleNeeded();
  view->ImageBitmap()->Assign(Picture(0, false).get());
  view->InsertLayer(1, zvlkImage, 0, 0, 0, 0, Picture(1, true).release(), false, false, false, false);
  view->InsertLayer(2, zvlkImage, 0, 0, 0, 0, Picture(2, true).release(), false, false, false, false);
  view->InsertLayer(3, zvlkImage, 0, 0, 0, 0, MaskPicture().release(), false, false, false, false);
  view->GetLayer(3)->SetIsMask(true);
  view->GetLayer(3)->SetVisible(false);
  view->SetCurrentLayer(0);
  view->ZoomToFit(false);
  view->Update();
  TZVBitmap dest(kViewW, kViewH, zv24RGB);
  view->ComposeLayers(&dest, nullptr, true, false);  // the mask's combination is made once
  for (auto _ : State) {
    view->ComposeLayers(&dest, nullptr, true, false);
    benchmark::DoNotOptimize(dest.GetScanline(0));
  }

  // The peer: the same pictures, the same place and scale, source-over.
  const Integer ox = view->OffsetX(), oy = view->OffsetY();
  const Integer w = view->ExtentWidth(), h = view->ExtentHeight();
  auto bg = Picture(0, false);
  auto l1 = Picture(1, true), l2 = Picture(2, true);
  auto mask = MaskPicture();
  TBitmap background(kW, kH, pf24bit);
  for (Integer y = 0; y < kH; ++y) std::memcpy(background.ScanLine(y), bg->constScanLine(y), size_t(kW) * 3);
  background.Changed();
  auto p1 = Premultiplied(l1.get(), nullptr), p2 = Premultiplied(l2.get(), mask.get());
  TBitmap target(kViewW, kViewH, pf24bit);
  const TRect r{ox, oy, ox + w, oy + h};
  auto peer = [&] {
    target.Canvas()->StretchDraw(r, &background);
    target.Canvas()->StretchDraw(r, p1.get());
    target.Canvas()->StretchDraw(r, p2.get());
  };
  peer();
  const Integer runs = 10;
  const auto t0 = std::chrono::steady_clock::now();
  for (Integer i = 0; i < runs; ++i) peer();
  const double peerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
  State.counters["qpainter_ms"] = peerMs;
  // kIsRate divides by the elapsed time and kInvert turns it over: our time per run / the peer's.
  State.counters["vs_qpainter"] = benchmark::Counter(peerMs / 1000.0 * State.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.counters["megapixels_per_s"] =
      benchmark::Counter(double(State.iterations()) * 3 * kW * kH / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ComposeThreeLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
