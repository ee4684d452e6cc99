// The thumbnail view: a full relayout of 100,000 images (positions and scroll bars), and saving
// and loading a snapshot of 1,000 entries with 1,000 thumbnails of 100 x 75, plain and
// compressed (the sizes are reported as counters; loading the compressed form has a budget of
// 100 ms of CPU). Each thumbnail has its own texture.
#include <benchmark/benchmark.h>
#include <memory>
#include "Classes.h"
#include "Forms.h"
#include "zvmview.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {

struct BenchMView {
  std::unique_ptr<TForm> Form;
  TRadudizMView* View;
  explicit BenchMView(Integer Count) {
    static bool started = [] {
      InstallLibraries();
      LibraryStaticInit();
      return true;
    }();
    (void)started;
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(1024, 768);
    View = new TRadudizMView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 1000, 700);
    View->HandleNeeded();
    View->BeginImagesUpdate();
    for (Integer i = 0; i < Count; ++i) View->InsertImage(i, 0);
    View->EndImagesUpdateQuietly();
  }
};

void BM_MViewRelayout100k(benchmark::State& State) {
  BenchMView b(100000);
  for (auto _ : State) b.View->Relayout(false, false);
  State.SetItemsProcessed(State.iterations() * 100000);
}
BENCHMARK(BM_MViewRelayout100k)->Unit(benchmark::kMillisecond);

BenchMView& SnapshotSource() {
  static BenchMView b(1000);
  static bool filled = [] {
    // Thumbnails with a texture of their own each, so that compression has real work.
    TZVBitmap t;
    t.Allocate(100, 75, zv24RGB);
    for (Integer i = 0; i < 1000; ++i) {
      for (Integer y = 0; y < 75; ++y)
        for (Integer x = 0; x < 100; ++x) {
          TRGB* p = t.GetPixel24Address(x, y);
          *p = TRGB{Byte(x * 3 + i), Byte(y * 5 + (x ^ i)), Byte((x * y + i * 7) >> 2)};
        }
      b.View->SetImageFileName(i, u"/photos/image" + std::u16string(1, char16_t(u'a' + i % 26)) + u".jpg");
      b.View->GetMultiBitmap()->GetImageInfo(i)->Thumbnail = b.View->ThumbnailStore()->AddImage(&t);
    }
    return true;
  }();
  (void)filled;
  return b;
}

void BM_MViewSnapshotSave(benchmark::State& State) {
  BenchMView& b = SnapshotSource();
  const bool compress = State.range(0) != 0;
  Int64 size = 0;
  for (auto _ : State) {
    TMemoryStream m;
    b.View->SaveSnapshotToStream(&m, true, false, compress);
    size = m.Size();
  }
  State.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_MViewSnapshotSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MViewSnapshotLoad(benchmark::State& State) {
  BenchMView& b = SnapshotSource();
  TMemoryStream m;
  b.View->SaveSnapshotToStream(&m, true, false, State.range(0) != 0);
  BenchMView target(0);
  for (auto _ : State) {
    m.SetPosition(0);
    benchmark::DoNotOptimize(target.View->LoadSnapshotFromStream(&m));
  }
  State.counters["bytes"] = static_cast<double>(m.Size());
  // The goal for the compressed form, beside the CPU figure of the same run (one core).
  if (State.range(0) != 0) State.counters["budget_ms"] = 100;
}
BENCHMARK(BM_MViewSnapshotLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
