// The save-options dialog's live preview of a 3000 x 2000 photograph and the first showing of
// the layer properties dialog.
// - JPEG at quality 75: one computation (encode, decode, labels, result view) beside the codec's
//   own encode and decode of the same image. Goal: within 1.2x (counter vs_codec).
// - PNG and TIFF-LZW at 256 colours: one computation (size-only write, copy, palette reduction)
//   beside the writer into a null stream plus ConvertToPalette alone. Goal: within 1.2x.
// - The layer properties dialog shown on a text layer and closed (localisation, 100 shape items,
//   loading the controls). Goal: at most 300 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "Classes.h"
#include "FormControls.h"
#include "Forms.h"
#include "WinApi.h"
#include "hyzvutils.h"
#include "radudizio.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvioparams.h"
#include "zviopreviews.h"
#include "zvlayerprops.h"
#include "zvlzw.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {

constexpr Integer kW = 3000, kH = 2000;

// A photograph-like picture: smooth gradients with a little grain.
std::unique_ptr<TZVBitmap> MakePhoto() {
  // The seed is fixed, so every call builds the same picture and runs can be compared.
  auto b = std::make_unique<TZVBitmap>();
  b->Allocate(kW, kH, zv24RGB);
  uint32_t seed = 12345;
  for (Integer y = 0; y < kH; ++y) {
    auto* row = static_cast<Byte*>(b->GetScanline(y));
    for (Integer x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top three bits give 0 to 7, so the grain runs from -4 to 3. With it the first channel
      // stays within 16 (120 - 100 - 4) and 223 (120 + 100 + 3).
      const int grain = int(seed >> 29) - 4;
      const double fx = double(x) / kW, fy = double(y) / kH;
      row[3 * x] = Byte(std::clamp(int(120 + 100 * std::sin(fx * 6.0 + fy * 2.0)) + grain, 0, 255));
      row[3 * x + 1] = Byte(std::clamp(int(128 + 90 * std::cos(fy * 5.0)) + grain, 0, 255));
      row[3 * x + 2] = Byte(std::clamp(int(100 + 120 * fx * fy) + grain, 0, 255));
    }
  }
  return b;
}

// The initialiser of the local static runs on the first call only, so each benchmark can call this
// without setting the library up again.
void EnsureLibrary() {
  static bool done = [] {
    InstallLibraries();
    LibraryStaticInit();
    InstallLZWHooks();
    Application->Initialize();
    return true;
  }();
  (void)done;
}

// Form keeps a pointer to Params, so Params is declared first: members are destroyed in reverse
// order and Form goes before the parameters it points to.
struct TPreviewFixture {
  TIOParams Params;
  std::unique_ptr<TZVBitmap> Photo = MakePhoto();
  std::unique_ptr<TfIOPreviews> Form;
  explicit TPreviewFixture(TZVFileFormat Type) {
    EnsureLibrary();
    Params.FileType = Type;
    Params.JPEG_Quality = 75;
    // One sample of 8 bits allows 2^8 = 256 colours, the count LosslessPreview passes to
    // ConvertToPalette.
    Params.BitsPerSample = 8;
    Params.SamplesPerPixel = 1;
    Params.TIFF_Compression = 5;
    Params.TIFF_PhotometInterpret = 3;
    Params.TIFF_LZWCompress = GetGlobalSettings()->TIFFLZWCompress;
    Form = std::make_unique<TfIOPreviews>(nullptr);
    Form->Params = &Params;
    Form->SetSimplifiedLayout(false);
    Form->ruzSource->Assign(Photo.get());
    Form->SetPageSelection(PreviewPageBit(zvpgByFileType));
    Form->Activate();
  }
};

// The time includes destroying F's own locals, such as the streams the peers create inside their
// lambdas.
double Seconds(const std::function<void()>& F) {
  const auto t0 = std::chrono::steady_clock::now();
  F();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PreviewJpeg75(benchmark::State& State) {
  TPreviewFixture f(zvfJPEG);
  double ours = 0, codec = 0;
  Integer n = 0;
  for (auto _ : State) {
    ours += Seconds([&] { f.Form->ComputePreview(); });
    // The peer's work is kept out of the time the benchmark reports; Seconds measures it
    // separately.
    State.PauseTiming();
    // A new copy per iteration keeps the decode away from Photo, so each encode starts from the
    // same pixels.
    auto copy = std::make_unique<TZVBitmap>();
    copy->Assign(f.Photo.get());
    auto io = TRadudizIO::CreateForBitmap(copy.get());
    io->GetParams()->JPEG_Quality = 75;
    codec += Seconds([&] {
      TMemoryStream mem;
      io->SaveJPEGStream(&mem);
      // Saving leaves the position at the end of the data, so the stream is rewound before it is
      // read back.
      mem.SetPosition(0);
      io->LoadJPEGStream(&mem);
    });
    ++n;
    State.ResumeTiming();
  }
  State.counters["codec_ms"] = 1000 * codec / n;
  // A ratio of totals, so the iteration count cancels out: 0.6 s against 0.5 s gives 1.2.
  State.counters["vs_codec"] = ours / codec;
}
BENCHMARK(BM_PreviewJpeg75)->Unit(benchmark::kMillisecond)->Iterations(5);

void LosslessPreview(benchmark::State& State, TZVFileFormat Type) {
  TPreviewFixture f(Type);
  double ours = 0, peer = 0;
  Integer n = 0;
  for (auto _ : State) {
    ours += Seconds([&] { f.Form->ComputePreview(); });
    State.PauseTiming();
    auto copy = std::make_unique<TZVBitmap>();
    copy->Assign(f.Photo.get());
    auto io = TRadudizIO::CreateForBitmap(copy.get());
    io->GetParams()->Assign(&f.Params);
    TRadudizProc proc(nullptr);
    proc.AttachBitmap(copy.get());
    peer += Seconds([&] {
      TNulStream nul;
      // The writer runs before ConvertToPalette changes the copy, so it is given the full 24-bit
      // picture.
      if (Type == zvfPNG) io->SavePNGStream(&nul);
      else io->SaveTIFFStream(&nul);
      TZVArrayOfTRGB pal(256);
      proc.ConvertToPalette(256, pal, 1);
    });
    ++n;
    State.ResumeTiming();
  }
  State.counters["peer_ms"] = 1000 * peer / n;
  State.counters["vs_peer"] = ours / peer;
}
void BM_PreviewPng256(benchmark::State& State) { LosslessPreview(State, zvfPNG); }
void BM_PreviewTiffLzw256(benchmark::State& State) { LosslessPreview(State, zvfTIFF); }
BENCHMARK(BM_PreviewPng256)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PreviewTiffLzw256)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LayerPropertiesFirstShow(benchmark::State& State) {
  EnsureLibrary();
  TForm host(nullptr);
  auto* view = new TRadudizView(&host);
  view->SetParent(&host);
  view->SetBounds(0, 0, 400, 300);
  view->ImageBitmap()->Allocate(400, 300, zv24RGB);
  const Integer layer = view->AddNewLayer(zvlkText, 10, 10, 200, 80);
  // The maximum is kept rather than the mean, so a costly first showing is not averaged away by
  // the later ones.
  double worst = 0;
  for (auto _ : State) {
    HWND w = 0;
    // Closes the dialog from inside its own message loop. The handler captures w by reference
    // because it needs the handle to post to itself again; w is set before the first WM_USER is
    // posted.
    w = AllocateHWnd([&](TMessage& m) {
      if (m.Msg != WM_USER) return;
      TZVLayerProperties* f = nullptr;
      for (Integer i = Screen->FormCount() - 1; i >= 0 && !f; --i)
        f = dynamic_cast<TZVLayerProperties*>(Screen->Forms(i));
      // Until the dialog exists and its snapshot has entries, the message is posted again, which
      // lets other queued messages be handled between tries.
      if (!f || f->Snapshot()->Count() == 0) {
        PostMessage(w, WM_USER, 0, 0);
        return;
      }
      f->btnOK->Click();
    });
    // Posted before the dialog opens, because ShowLayerPropertiesDialog does not return until the
    // dialog is closed.
    PostMessage(w, WM_USER, 0, 0);
    worst = std::max(worst, Seconds([&] { view->ShowLayerPropertiesDialog(layer); }));
    DeallocateHWnd(w);
  }
  State.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_LayerPropertiesFirstShow)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Defines main(), which a program may have only once; the benchmarks have registered themselves
// through static objects by the time it runs.
BENCHMARK_MAIN();
