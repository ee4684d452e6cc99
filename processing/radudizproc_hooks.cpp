#include "radudizproc_hooks.h"

#include <string>
#include "radudizproc_reduce.h"
#include "radudizproc_resize.h"
#include "radudizproc_rotate.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"
#include "zvxCopy.h"

namespace {

void Flip(TZVBitmap* Bitmap, Integer Direction) {
  if (Direction != zvfdHorizontal && Direction != zvfdVertical)
    throw EZVException("Flip direction " + std::to_string(Direction) + " is neither 0 nor 1");
  FlipBitmap(Bitmap, TZVFlipDirection(Direction));
}

// Any aspect mode other than 0 fits the source into the requested box.
void ResampleSize(TZVBitmap* Bitmap, Integer NewWidth, Integer NewHeight, Integer AspectMode, Integer& FinalWidth,
                  Integer& FinalHeight) {
  FinalWidth = NewWidth;
  FinalHeight = NewHeight;
  ComputeResampleSize(FinalWidth, FinalHeight, Bitmap->Width(), Bitmap->Height(), AspectMode != 0);
}

void Resample(TZVBitmap* Bitmap, Integer Width, Integer Height, TResampleFilter Filter, TZVProgressRecord& Progress) {
  ResampleBitmapInPlace(Bitmap, Filter, Width, Height, Progress.fOnProgress, Progress.Sender);
}

}  // namespace

void InstallProcessingHooks() {
  ZVThresholdTo1BitHook = ThresholdTo1Bit;
  ZVFlipHook = Flip;
  ZVResampleSizeHook = ResampleSize;
  ZVResampleHook = Resample;
  ZVRotateHook = RunRotateKernel;
}
