// The thumbnail view worked by the user, with 1,000 images whose thumbnails are cached: one
// wheel notch that scrolls a row on a 1600 x 1000 client, with the repaint it causes (the back
// buffer painted and copied to the canvas), and one mouse move of a region sweep that selects
// all 1,000 images. Goals: under 16 ms each.
#include <benchmark/benchmark.h>
#include <memory>
#include "Forms.h"
#include "Graphics.h"
#include "Messages.h"
#include "zvmview.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {

struct BenchMViewInteract {
  std::unique_ptr<TForm> Form;
  TRadudizMView* View;
  BenchMViewInteract(Integer Thumb) {
    static bool started = [] {
      InstallLibraries();
      LibraryStaticInit();
      return true;
    }();
    (void)started;
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(1650, 1050);
    View = new TRadudizMView(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 1600 + 17, 1000);
    View->SetThumbWidth(Thumb);
    View->SetThumbHeight(Thumb);
    View->HandleNeeded();
    View->BeginImagesUpdate();
    for (Integer i = 0; i < 1000; ++i) View->InsertImage(i, 0);
    // Ending the update lays the view out fully, which drops every thumbnail: they are cached
    // after it.
    View->EndImagesUpdate();
    TZVBitmap t;
    t.Allocate(Thumb, Thumb * 3 / 4, zv24RGB);
    for (Integer i = 0; i < 1000; ++i) {
      for (Integer y = 0; y < t.Height(); ++y)
        for (Integer x = 0; x < t.Width(); ++x)
          *t.GetPixel24Address(x, y) = TRGB{Byte(x + i), Byte(y * 3), Byte(i * 7)};
      View->GetMultiBitmap()->GetImageInfo(i)->Thumbnail = View->ThumbnailStore()->AddImage(&t);
    }
  }
};

void BM_MViewWheelNotchRepaint(benchmark::State& State) {
  BenchMViewInteract b(100);
  TBitmap target(b.View->ClientWidth(), b.View->ClientHeight(), pf24bit);
  b.View->PaintToCanvas(target.Canvas());
  const Integer pitch = b.View->GetCellSize(zvmcCellPitch).cy;
  Integer delta = -120;
  for (auto _ : State) {
    // Down a row, then up again, so that every notch scrolls.
    b.View->Perform(WM_MOUSEWHEEL, MakeWParam(0, Word(delta)), PointToLParam(100, 100));
    b.View->PaintToCanvas(target.Canvas());
    delta = -delta;
  }
  if (b.View->ViewY() != 0 && b.View->ViewY() != pitch) State.SkipWithError("the wheel did not scroll a row");
}
BENCHMARK(BM_MViewWheelNotchRepaint)->Unit(benchmark::kMillisecond);

// The repaint alone, for comparison: the same client painted at the same place.
void BM_MViewRepaintOnly(benchmark::State& State) {
  BenchMViewInteract b(100);
  TBitmap target(b.View->ClientWidth(), b.View->ClientHeight(), pf24bit);
  for (auto _ : State) b.View->PaintToCanvas(target.Canvas());
}
BENCHMARK(BM_MViewRepaintOnly)->Unit(benchmark::kMillisecond);

void BM_MViewRegionSweepMoveSelectingAll(benchmark::State& State) {
  BenchMViewInteract b(30);
  b.View->SetEnableMultiSelect(true);
  b.View->SetMultiSelectionOptions(zvmoRegion | zvmoHideSelectionRect);
  b.View->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(10, 10));
  const Integer last = b.View->GetImageCount() - 1;
  const TSize box = b.View->GetCellSize(zvmcThumbnailBox);
  const Integer farX = b.View->ClientWidth() - 2, farY = b.View->GetImageY(last) + box.cy / 2;
  bool far = true;
  for (auto _ : State) {
    // To the last image (all 1,000 selected) and back near the press (a few).
    if (far) b.View->Perform(WM_MOUSEMOVE, MK_LBUTTON, PointToLParam(farX, farY));
    else b.View->Perform(WM_MOUSEMOVE, MK_LBUTTON, PointToLParam(60, 60));
    far = !far;
  }
  b.View->Perform(WM_MOUSEMOVE, MK_LBUTTON, PointToLParam(farX, farY));
  if (b.View->SelectedCount() != 1000) State.SkipWithError("the sweep did not select every image");
  b.View->Perform(WM_LBUTTONUP, 0, PointToLParam(farX, farY));
}
BENCHMARK(BM_MViewRegionSweepMoveSelectingAll)->Unit(benchmark::kMillisecond);

}  // namespace
