// What the container needs of the libraries above it to draw, to load and save files and to
// carry image parameters. Each library installs its part at start-up (InstallProcessingHooks,
// InstallImageParamsHooks, the input/output component's install); a missing hook raises
// EZVException when it is needed.
#pragma once
#include <vector>
#include "hyzvdefs.h"
#include "zvpixels.h"

class TZVBitmap;
class TIOParams;
class TStream;
class TCanvas;

// The resampling and packed-DIB kernels of the processing library that the renderers call.
struct TZVRenderKernels {
  // Source into Dest (sized by the caller) by Filter; Rect limits the destination area.
  void (*ResampleEx)(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TResampleFilter Filter,
                     const TRect* Rect) = nullptr;
  // zv1g into zv1g (projection filters) or zv24RGB.
  void (*Resample1BitEx)(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter) = nullptr;
  void (*ResampleGray8)(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter, const TRect* Rect) = nullptr;
  // Box share of the set bits of the inclusive source rectangle into the whole zv24RGB Dest.
  void (*Shrink1BitToRGB24)(TZVBitmap* Source, Integer Left, Integer Top, TZVBitmap* Dest, Integer Bottom,
                            Integer Right) = nullptr;
  // Nearest pixel, both in Source's format.
  void (*StretchNearest)(TZVBitmap* Source, TZVBitmap* Dest) = nullptr;
  // Pixels and alpha plane resampled into Dest, sized by the caller.
  void (*ResampleBitmapTo)(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter) = nullptr;
  // A packed DIB of the rectangle x1..x2-1 x y1..y2-1 (0 = to the edge); empty when it cannot be had.
  std::vector<Byte> (*CopyBitmapToDIB)(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2,
                                       Integer DpiX, Integer DpiY) = nullptr;
  void (*GammaCorrectPackedDIB)(std::vector<Byte>& Dib, double Gamma) = nullptr;
  // The pixels of a packed DIB as a zv24RGB image (raises for a block that does not hold one).
  void (*PackedDIBToBitmap)(const std::vector<Byte>& Dib, TZVBitmap* Dest) = nullptr;
};
TZVRenderKernels& GetRenderKernels();

// File transfer through a temporary input/output component attached to the container, with
// Params (may be nil) handed in and, after a load, assigned back. False when aborted.
struct TZVBitmapIOHooks {
  bool (*LoadFromStream)(TZVBitmap* Bitmap, TStream* Stream, Integer FileType, TIOParams* Params) = nullptr;
  bool (*SaveToStream)(TZVBitmap* Bitmap, TStream* Stream, Integer FileType, TIOParams* Params) = nullptr;
};
TZVBitmapIOHooks& GetBitmapIOHooks();

// A parameter object owned by Bitmap; installed by the image-parameters library.
extern TIOParams* (*ZVCreateIOParams)(TZVBitmap* Owner);

// Sets the resolution of a parameter object (a value below 1 leaves that side as it is);
// installed by the image-parameters library.
extern void (*ZVSetIOParamsDpi)(TIOParams* Params, Integer DpiX, Integer DpiY);
