// Formatted text: a ~100 KB RTF document (written by pandoc from a long text with mixed
// formatting) parsed by our reader, laid out at 2000 pixels and rendered into a 2000-pixel-wide
// bitmap, beside Qt's own rich-text import and rendering of the same document as HTML (pandoc's
// HTML output). Goal: within 1.5x of the peer. Counters: qt_ms (the peer's time per document) and
// vs_qt (our time / the peer's). Second: 500 formatted text layers drawn and blended onto one
// background beside 500 plain ones (report only).
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "Graphics.h"
#include "radudizproc_hooks.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"
#include "zvrtf.h"

namespace {

constexpr Integer kWidth = 2000;

void StartLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { InstallProcessingHooks(); });
}

std::string Run(const std::string& Command) {
  std::string out;
  if (FILE* f = popen(Command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// A long text with mixed formatting, as pandoc's RTF and HTML.
const std::pair<std::string, std::string>& Documents() {
  static std::pair<std::string, std::string> docs;
  static std::once_flag once;
  std::call_once(once, [] {
    std::ostringstream md;
    for (int i = 0; docs.first.size() < 100000 && i < 100; ++i) {
      md.str("");
      for (int p = 0; p < 60 * (i + 1); ++p)
        md << "Paragraph " << p << " has **bold words**, *italic words*, plain text, `code`, and "
           << "a [link](http://example.com/" << p << ") with caf\xC3\xA9 and \xE2\x82\xAC signs.\n\n"
           << (p % 7 == 0 ? "- a bullet item\n- another item\n\n" : "");
      const std::string path = "/tmp/zv_bench_richtext.md";
      std::ofstream(path) << md.str();
      docs.first = Run("pandoc -s -f markdown -t rtf " + path);
      docs.second = Run("pandoc -s -f markdown -t html " + path);
    }
  });
  return docs;
}

void BM_RichTextDocument(benchmark::State& State) {
  StartLibrary();
  const auto& [rtf, html] = Documents();
  if (rtf.empty() || html.empty()) {
    State.SkipWithError("pandoc is missing");
    return;
  }
  TBitmap target;
  target.SetPixelFormat(pf32bit);
  double parseMs = 0, layoutMs = 0, paintMs = 0;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point A, Clock::time_point B) {
    return std::chrono::duration<double, std::milli>(B - A).count();
  };
  for (auto _ : State) {
    const auto t0 = Clock::now();
    TRichTextDocument d;
    ReadRTF(rtf, d);
    const auto t1 = Clock::now();
    TRichTextLayout layout(d, kWidth);
    target.SetSize(kWidth, Integer(layout.UsedHeight()) + 1);
    const auto t2 = Clock::now();
    target.Canvas()->Brush()->SetColor(clWhite);
    target.Canvas()->FillRect(TRect{0, 0, target.Width(), target.Height()});
    layout.Paint(target.Canvas(), 0, 0, TRect{0, 0, target.Width(), target.Height()}, 1, 1);
    benchmark::DoNotOptimize(target.Height());
    const auto t3 = Clock::now();
    parseMs += ms(t0, t1);
    layoutMs += ms(t1, t2);
    paintMs += ms(t2, t3);
  }
  const double n = double(State.iterations());
  State.counters["height_px"] = target.Height();
  State.counters["parse_ms"] = parseMs / n;
  State.counters["layout_ms"] = layoutMs / n;
  State.counters["paint_ms"] = paintMs / n;
  // The peer: Qt's HTML import, layout at the same width and rendering into an image.
  double peerHeight = 0;
  auto peer = [&] {
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
    doc.setTextWidth(kWidth);
    peerHeight = doc.size().height();
    QImage img(kWidth, int(peerHeight) + 1, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    doc.drawContents(&p);
  };
  peer();
  const Integer runs = 3;
  const auto t0 = std::chrono::steady_clock::now();
  for (Integer i = 0; i < runs; ++i) peer();
  const double peerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
  State.counters["rtf_kb"] = double(rtf.size()) / 1024;
  State.counters["qt_ms"] = peerMs;
  State.counters["qt_height_px"] = peerHeight;
  State.counters["vs_qt"] = benchmark::Counter(peerMs / 1000.0 * State.iterations(),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RichTextDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// 500 text layers of 300 x 80, formatted (range 1) or plain (0), each drawn into its bitmap with
// alpha and blended onto a 3000 x 2000 background at its place.
void BM_TextLayers(benchmark::State& State) {
  StartLibrary();
  const bool formatted = State.range(0) != 0;
  std::vector<std::unique_ptr<TZVTextLayer>> layers;
  for (Integer i = 0; i < 500; ++i) {
    auto t = std::make_unique<TZVTextLayer>(nullptr);
    t->SetRect(TRect{(i * 397) % 2700, (i * 211) % 1920, (i * 397) % 2700 + 300, (i * 211) % 1920 + 80});
    if (formatted) {
      t->SetRichText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs28 Layer " + std::to_string(i) +
                     " with {\\b bold} and {\\i italic}\\par second line}");
      t->SetEnableFormatting(true);
    } else {
      t->SetText("Layer " + std::to_string(i) + " with bold and italic\r\nsecond line");
    }
    layers.push_back(std::move(t));
  }
  TZVBitmap dest(3000, 2000, zv24RGB);
  std::unique_ptr<TZVBitmap> b;
  for (auto _ : State) {
    for (auto& t : layers) {
      t->DrawToBitmap(b, 0, 0, false, true, false, 0);
      b->StretchDrawTo(&dest, t->PosX(), t->PosY(), b->GetWidth(), b->GetHeight(), 0, 0, b->GetWidth(),
                       b->GetHeight(), true, 255, rfNone, zvboNormal, 1);
    }
    benchmark::DoNotOptimize(dest.GetScanline(0));
  }
  State.counters["layers_per_s"] = benchmark::Counter(double(State.iterations()) * 500, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TextLayers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
