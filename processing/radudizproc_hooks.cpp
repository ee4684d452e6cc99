/*
 * Connects the container's hooks to this library's kernels, so that the container can call them
 * without depending on the library above it. InstallProcessingHooks fills the shared table of
 * render kernels, then sets the single hook variables and ends with InitImageProcessing. Kernels
 * whose signature fits are assigned as they are; the others go through small adapters that check,
 * reorder or fill in arguments.
 */
#include "radudizproc_hooks.h"
#include "radudizproc_rowconvert.h"

#include <string>
#include "radudizproc_dib.h"
#include "radudizproc_reduce.h"
#include "radudizproc_resample.h"
#include "radudizproc_resamplepaths.h"
#include "radudizproc_resize.h"
#include "radudizproc_rotate.h"
#include "zvxBitmapHooks.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"
#include "zvxCopy.h"

namespace {

// The direction arrives as a plain integer, so it is checked before the cast: a value outside the
// two directions throws instead of reaching FlipBitmap as an enumerator that does not exist.
void Flip(TZVBitmap* Bitmap, Integer Direction) {
  if (Direction != zvfdHorizontal && Direction != zvfdVertical)
    throw EZVException("Flip direction " + std::to_string(Direction) + " is neither 0 nor 1");
  FlipBitmap(Bitmap, TZVFlipDirection(Direction));
}

// Any aspect mode other than 0 fits the source into the requested box.
void ResampleSize(TZVBitmap* Bitmap, Integer NewWidth, Integer NewHeight, Integer AspectMode, Integer& FinalWidth,
                  Integer& FinalHeight) {
  // ComputeResampleSize works in place: the final size goes in as the requested box and comes out
  // adjusted, so it must be set first.
  FinalWidth = NewWidth;
  FinalHeight = NewHeight;
  ComputeResampleSize(FinalWidth, FinalHeight, Bitmap->Width(), Bitmap->Height(), AspectMode != 0);
}

void Resample(TZVBitmap* Bitmap, Integer Width, Integer Height, TResampleFilter Filter, TZVProgressRecord& Progress) {
  ResampleBitmapInPlace(Bitmap, Filter, Width, Height, Progress.fOnProgress, Progress.Sender);
}

void InstallRenderKernels() {
  TZVRenderKernels& k = GetRenderKernels();
  k.ResampleEx = [](TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TResampleFilter Filter,
                    const TRect* Rect) { _ResampleEx(Source, Dest, SourceAlpha, Filter, nullptr, nullptr, Rect); };
  k.Resample1BitEx = _Resample1BitEx;
  k.ResampleGray8 = ResampleGray8;
  k.Shrink1BitToRGB24 = Shrink1BitToRGB24;
  k.StretchNearest = [](TZVBitmap* Source, TZVBitmap* Dest) { StretchNearest(Source, Dest, nullptr, nullptr); };
  k.ResampleBitmapTo = [](TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter) {
    ResampleBitmapTo(Source, Dest, Filter, nullptr, nullptr);
  };
  k.CopyBitmapToDIB = _CopyBitmaptoDIBEx;
  k.GammaCorrectPackedDIB = GammaCorrectPackedDIB;
  k.PackedDIBToBitmap = [](const std::vector<Byte>& Dib, TZVBitmap* Dest) {
    CopyPackedDIBToBitmap(Dib.data(), Int64(Dib.size()), Dest);
    // Packed DIBs come in several depths; the renderer gets 24-bit pixels whichever one was
    // unpacked.
    if (Dest->GetPixelFormat() != zv24RGB) Dest->SetPixelFormat(zv24RGB);
  };
}

}  // namespace

void InstallProcessingHooks() {
  InstallRenderKernels();
  ZVThresholdTo1BitHook = ThresholdTo1Bit;
  ZVFlipHook = Flip;
  ZVResampleSizeHook = ResampleSize;
  ZVResampleHook = Resample;
  ZVRotateHook = RunRotateKernel;
  InitImageProcessing();
}
