// The colour-reduction operations of the processing component.
#include <algorithm>
#include <cstdio>
#include "radudizproc.h"
#include "radudizproc_reduce.h"
#include "radudizproc_wand.h"

namespace {
std::string ColoursCaption(Integer NumColors) {
  const std::string format = UndoCaption(205);
  // The word holds one %d; a translation without it is taken as it stands.
  if (format.find("%d") == std::string::npos) return format;
  std::string out = format;
  out.replace(out.find("%d"), 2, std::to_string(NumColors));
  return out;
}

// More than 1024 colours is no reduction at all: such a call changes nothing and, decided before
// anything is converted or saved, leaves no undo entry.
constexpr Integer kMostColours = 1024;
}  // namespace

void TRadudizProc::ConvertToColors(Integer NumColors, Integer Mode) {
  if (NumColors > kMostColours) {
    CheckHasBitmap();
    return;
  }
  if (!SaveStepAndPrepare({zv24RGB}, ColoursCaption(NumColors), 26)) return;
  TZVProgressRecord progress{OnProgress, this};
  if (NumColors < 3) {
    if (Mode != 0) ConvertTo1BitThreshold(FBitmap, -1, progress);
    else ConvertTo1BitOrderedDither(FBitmap, progress);
  } else if (Mode == 2 && NumColors <= 256) {
    TZVBitmap dest;
    DitherToPalette(FBitmap, &dest, NumColors);
    if (FBitmap->Location() == zvTBitmap) dest.SetPixelFormat(zv24RGB);
    FBitmap->AssignImage(&dest);
  } else {
    QuantizeInPlace(FBitmap, NumColors, nullptr, this, OnProgress);
  }
  ImageChanged();
  NotifyFinishWork();
}

void TRadudizProc::ConvertToPalette(Integer NumColors, TZVArrayOfTRGB& Palette, Integer Mode) {
  if (NumColors > kMostColours) {
    CheckHasBitmap();
    return;
  }
  if (NumColors == 0 || !SaveStepAndPrepare({zv24RGB}, UndoCaption(172), 35)) return;
  TZVProgressRecord progress{OnProgress, this};
  if (NumColors < 3) {
    if (Mode != 0) ConvertTo1BitThreshold(FBitmap, -1, progress);
    else ConvertTo1BitOrderedDither(FBitmap, progress);
    // The caller's container is grown rather than written past.
    if (Palette.size() < 2) Palette.resize(2);
    Palette[0] = MakeRGB(0, 0, 0);
    Palette[1] = MakeRGB(255, 255, 255);
  } else {
    QuantizeInPlace(FBitmap, NumColors, &Palette, this, OnProgress);
  }
  ImageChanged();
  NotifyFinishWork();
}

void TRadudizProc::Monochrome() {
  if (!SaveStepAndPrepare({zv24RGB}, UndoCaption(191), 32)) return;
  TZVProgressRecord progress{OnProgress, this};
  ConvertTo1BitOrderedDither(FBitmap, progress);
  ImageChanged();
  NotifyFinishWork();
}

void TRadudizProc::FloodFill(Integer X, Integer Y, const TRGB& Color, Integer Tolerance) {
  FFilledIn = nullptr;
  RunOperation({zv24RGB}, 166, 17, [&](TZVBitmap* b, Integer, Integer, Integer, Integer) {
    TZVProgressRecord progress{OnProgress, this};
    TRect filled{0, 0, 0, 0};
    FloodFillColor(b, X, Y, Color, Tolerance, FFillSampleSize, FFillDilation, progress, &filled);
    KeepFilled(b, filled);
  });
}

void TRadudizProc::AlphaFill(Integer X, Integer Y, Integer Alpha, Integer Tolerance) {
  FFilledIn = nullptr;
  RunOperation({zv24RGB}, 165, 16, [&](TZVBitmap* b, Integer, Integer, Integer, Integer) {
    TZVProgressRecord progress{OnProgress, this};
    TRect filled{0, 0, 0, 0};
    FloodFillAlpha(b, X, Y, Alpha, Tolerance, FFillSampleSize, FFillDilation, progress, &filled);
    KeepFilled(b, filled);
  });
}

void TRadudizProc::KeepFilled(const TZVBitmap* Work, const TRect& Filled) {
  // A selection copy is written back through its mask: where that lands is not kept.
  if (Work != FBitmap) return;
  FFilled = Filled;
  FFilledIn = Work;
}
