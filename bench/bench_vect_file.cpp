// The editor's file format and its text control: saving and loading 10,000 mixed objects with
// 100 shared 256 x 256 pictures as a "DUZ" stream (goal for loading: under 100 ms), and a
// character typed at the end of a 10,000-character memo, laid out and painted (goal: under
// 16 ms, the per-character metrics cached).
#include <benchmark/benchmark.h>
#include <memory>
#include "zvstartup.h"
#include "zvtextctrl.h"
#include "zvvect.h"

namespace {

struct TStarted {
  TStarted() {
    InstallLibraries();
    LibraryStaticInit();
  }
};

void FillEditor(TRadudizVect& V) {
  static TStarted started;
  std::vector<std::unique_ptr<TZVBitmap>> pictures;
  for (Integer i = 0; i < 100; ++i) {
    pictures.push_back(std::make_unique<TZVBitmap>(256, 256, zv24RGB));
    for (Integer y = 0; y < 256; ++y)
      for (Integer x = 0; x < 256; ++x)
        pictures.back()->SetPixel24(x, y, TRGB{Byte(x + i), Byte(y * i), Byte(x ^ y)});
  }
  const TZVVObjectKind kinds[] = {zvokLine, zvokBox, zvokEllipse, zvokText, zvokPolyline, zvokBitmap};
  for (Integer i = 0; i < 10000; ++i) {
    const Integer h = V.AddObjectFromTemplate(false);
    const TZVVObjectKind k = kinds[i % 6];
    V.SetObjectKind(h, k);
    TZVVObjectRecord& r = *V.GetObjectRecord(h);
    r.Left = i % 1500, r.Top = i % 900, r.Right = r.Left + 40, r.Bottom = r.Top + 30;
    if (k == zvokText) V.SetObjectText(h, u"Ombrix text");
    if (k == zvokPolyline)
      for (Integer p = 0; p < 10; ++p) V.AddPolylinePoint(h, r.Left + p * 4, r.Top + (p % 3) * 7);
    if (k == zvokBitmap) V.SetObjectBitmap(h, pictures[size_t(i % 100)].get());
  }
}

struct TFileFixture {
  TRadudizVect V{nullptr};
  TMemoryStream Saved;
  TFileFixture() {
    FillEditor(V);
    V.SaveObjectsToStream(&Saved, hobjAll);
  }
};

TFileFixture& FileFixture() {
  static TFileFixture f;
  return f;
}

void BM_VectSave10000(benchmark::State& State) {
  TFileFixture& f = FileFixture();
  for (auto _ : State) {
    TMemoryStream s;
    f.V.SaveObjectsToStream(&s, hobjAll);
  }
  State.counters["bytes"] = double(f.Saved.Size());
}

void BM_VectLoad10000(benchmark::State& State) {
  TFileFixture& f = FileFixture();
  TRadudizVect v(nullptr);
  for (auto _ : State) {
    f.Saved.SetPosition(0);
    v.LoadObjectsFromStream(&f.Saved, false);
  }
  State.counters["objects"] = v.ObjectsCount();
  // The goal, beside the CPU figure of the same run (one core).
  State.counters["budget_ms"] = 100;
}

// One character typed at the end of a 10,000-character memo, then the layout and the paint.
void BM_MemoTypeAtEnd10000(benchmark::State& State) {
  static TStarted started;
  TZVTextControl c(nullptr);
  c.Font->SetName("Arial");
  c.Font->SetHeight(-12);
  std::u16string text;
  for (Integer i = 0; i < 10000; ++i) text.push_back(i % 60 == 59 ? u'\n' : i % 7 == 6 ? u' ' : char16_t(u'a' + i % 26));
  *c.Text = text;
  c.ResetText();
  c.CaretPos = c.Count();
  TZVBitmap dest(800, 2400, zv24RGB);
  TZVCanvas canvas(dest.GetCanvas(), false, false);
  c.PaintText(&canvas, 0, 0, 800, 2400);
  for (auto _ : State) {
    char16_t k = u'x';
    c.KeyPress(k);
    c.PaintText(&canvas, 0, 0, 800, 2400);
    State.PauseTiming();
    c.DeleteChar(c.Count() - 1);
    c.CaretPos = c.Count();
    State.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_VectSave10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VectLoad10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MemoTypeAtEnd10000)->Unit(benchmark::kMillisecond)->UseRealTime();
