// The cost of the undo step that a converting operation saves, on a 6000 x 4000 picture in each
// pixel format that the operation converts: black and white (Monochrome, which works on 24-bit
// colour) with AutoUndo on, beside, in the same run, the same operation with AutoUndo off and the
// same operation with a step saved after the conversion to 24 bits (a step that could not give the
// picture back), and the undo that gives the picture back. The step holds the picture in its own
// format: "step MB" is its size, against 72 MB for a 24-bit copy. The undo fails the benchmark
// unless it gives back the picture, its format and every pixel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "radudizproc.h"
#include "radudizproc_hooks.h"
#include "radudizproc_undo.h"
#include "zvxBitmaps.h"

namespace {

constexpr Integer kWidth = 6000, kHeight = 4000;

// Smooth gradients with a little noise in every byte of the rows, a palette that is not grey.
std::unique_ptr<TZVBitmap> Picture(TZVPixelFormat Format) {
  auto b = std::make_unique<TZVBitmap>(kWidth, kHeight, Format);
  if (b->IsEmpty()) return nullptr;
  if (Format == zv8p)
    for (Integer i = 0; i < 256; ++i) b->SetPaletteEntry(i, MakeRGB(Byte(i * 7), Byte(255 - i), Byte(i * 13)));
  const size_t bytes = size_t((Int64(kWidth) * b->BitCount() + 7) / 8);
  uint32_t seed = 12345;
  for (Integer y = 0; y < kHeight; ++y) {
    auto* row = static_cast<Byte*>(b->GetScanline(y));
    for (size_t i = 0; i < bytes; ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = Byte(i * 255 / bytes + size_t(y) * 255 / kHeight + (seed >> 29));
    }
  }
  return b;
}

double StepMegabytes(TObject* Step) {
  auto* b = dynamic_cast<TZVBitmap*>(Step);
  return b ? double(b->RowLen()) * b->Height() / 1e6 : 0;
}

// Mode 0: the operation alone; 1: the operation with its step; 2: the undo after it; 3: the
// operation with a step of the picture converted to 24 bits.
void Run(benchmark::State& State, TZVPixelFormat Format, int Mode) {
  InstallProcessingHooks();
  const auto picture = Picture(Format);
  if (!picture) {
    State.SkipWithError("the picture could not be allocated");
    return;
  }
  TRadudizProc proc(nullptr);
  proc.SetAutoUndo(Mode == 1 || Mode == 2);
  double step = 0;
  for (auto _ : State) {
    State.PauseTiming();
    proc.ClearUndoStore();
    proc.ClearRedoStore();
    proc.GetBitmap()->AssignFrom(picture.get(), true);
    const uint64_t pushes = proc.UndoPushCount();
    if (Mode == 2) {
      proc.Monochrome();
      step = StepMegabytes(proc.PushedSince(pushes));
    }
    State.ResumeTiming();
    if (Mode == 2) {
      proc.Undo(true);
    } else {
      if (Mode == 3) {
        proc.PrepareBitmap({zv24RGB}, true);
        proc.SaveUndoCaptioned("Monochrome", zvuImage, true, 32);
      }
      proc.Monochrome();
      if (Mode != 0) step = StepMegabytes(proc.PushedSince(pushes));
    }
  }
  if (Mode != 0) State.counters["step MB"] = step;
  // The undo timed is the one that gives the picture back: its format and every pixel.
  if (Mode == 2 && (proc.GetBitmap()->PixelFormat() != Format || !ZVSamePixels(proc.GetBitmap(), picture.get())))
    State.SkipWithError("the undo did not give the picture back");
}

// Every mode in every format: 16-bit grey, RGB48, palette, one bit, and 24-bit colour (which
// needs no conversion).
const bool kRegistered = [] {
  const char* const modes[] = {"BM_MonochromeAlone", "BM_MonochromeWithStep", "BM_UndoMonochrome",
                               "BM_MonochromeWith24BitStep"};
  const struct {
    const char* Name;
    TZVPixelFormat Format;
  } formats[] = {{"grey16", zv16g}, {"rgb48", zvRGB48}, {"palette", zv8p}, {"onebit", zv1g}, {"rgb24", zv24RGB}};
  for (int mode = 0; mode < 4; ++mode)
    for (const auto& f : formats)
      benchmark::RegisterBenchmark((std::string(modes[mode]) + "/" + f.Name).c_str(), Run, f.Format, mode)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(1);
  return true;
}();

}  // namespace
