// Copying and geometry of TZVBitmap: whole-image and rectangle copies, alpha combination,
// selections, canvas resize, margins, crops and region shifts; and the hooks through which
// the processing library supplies the flip, rotation and resampling kernels.
#pragma once
#include "Colors.h"
#include "hyzvdefs.h"
#include "zvpixels.h"

class TZVBitmap;
class TZVMask;

// Dest takes Source's size, format, pixels, palette and colour profile; Dest's alpha plane is
// kept and follows the new size (new parts opaque); its display settings stay.
void ZVAssignImage(TZVBitmap* Dest, TZVBitmap* Source);

// Copies a rectangle of Source into Dest at (DstX, DstY). A negative destination start moves
// the source start; a negative source start is raised to 0; the rectangle is cut to both
// images, and one that lies wholly outside either copies nothing. Pairs: equal formats, 1-bit
// into 1-bit, 1-bit into 24-bit, and a virtual source with a pixel event into 24-bit; other
// pairs copy nothing. With Ellipse only the chord of the inscribed ellipse is copied per row.
void ZVCopyRectToEx(TZVBitmap* Source, TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX, Integer DstY,
                    Integer Width, Integer Height, bool CopyAlpha, bool Ellipse);
// Combines Source's alpha plane into Dest's over a rectangle: 0 max, 1 min, 2 add, 3 subtract
// (Factor x source), 4 replace where the source is not 0.
void ZVCombineAlphaRectTo(TZVBitmap* Source, TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX,
                          Integer DstY, Integer Width, Integer Height, Integer Operation, double Factor);
void ZVCopySelectionTo(TZVBitmap* Source, TZVBitmap* Dest, TZVMask* Mask);
void ZVPasteSelectionTo(TZVBitmap* Source, TZVBitmap* Dest, TZVMask* Mask);

// Canvas size with alignment (0 left/top, 1 centre, 2 right/bottom); fill values go to FillRect.
void ZVResize(TZVBitmap* Bitmap, Integer NewWidth, Integer NewHeight, double Background, double AlphaFill,
              Integer HorizAlign, Integer VertAlign);
void ZVAddMargins(TZVBitmap* Bitmap, Integer Left, Integer Top, Integer Right, Integer Bottom, double Background,
                  double AlphaFill);
// Corners inclusive, may lie outside the image; Background clNone leaves the outside undefined.
void ZVCrop(TZVBitmap* Bitmap, Integer Left, Integer Top, Integer Right, Integer Bottom, TColor Background);
// The smallest rectangle of non-zero alpha (the whole image without alpha plane); false when
// every pixel is transparent.
bool ZVOpaqueBounds(TZVBitmap* Bitmap, TRect& Bounds);
bool ZVCropToOpaque(TZVBitmap* Bitmap);
void ZVShiftRegion(TZVBitmap* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2, Integer DestX, Integer DestY,
                   double Background, bool FillSource);

// ---- kernels of the processing library ----
// Each hook is installed by the processing library and set at start-up only (worker threads
// read them without a lock); calling an operation whose hook is missing raises EZVException.

// Mirrors in place: 0 left to right, 1 top to bottom.
using TZVFlipProc = void (*)(TZVBitmap* Bitmap, Integer Direction);
extern TZVFlipProc ZVFlipHook;

// The rotation kernels that RotateEx chooses between.
enum TZVRotateKernel : uint8_t {
  zvrkNearest,           // nearest sample, any format
  zvrkInterpolated,      // interpolated with a quality mode, 24-bit
  zvrkShearAntialiased,  // shear rotation with antialiasing, 24-bit and 1-bit
  zvrkNearestGrey,       // nearest sample of a grey plane
  zvrkShearPlane         // antialiased shear rotation of an 8-bit plane
};
using TZVRotateProc = void (*)(TZVBitmap* Bitmap, TZVRotateKernel Kernel, double Angle, Integer Quality,
                               TColor Background, TZVProgressRecord& Progress);
extern TZVRotateProc ZVRotateHook;

// The final size of a resample request (AspectMode; -1 for a side keeps the proportion).
using TZVResampleSizeProc = void (*)(TZVBitmap* Bitmap, Integer NewWidth, Integer NewHeight, Integer AspectMode,
                                     Integer& FinalWidth, Integer& FinalHeight);
extern TZVResampleSizeProc ZVResampleSizeHook;
// Resamples pixels and alpha plane in place to the given size.
using TZVResampleProc = void (*)(TZVBitmap* Bitmap, Integer Width, Integer Height, TResampleFilter Filter,
                                 TZVProgressRecord& Progress);
extern TZVResampleProc ZVResampleHook;

void ZVFlip(TZVBitmap* Bitmap, Integer Direction);
void ZVRotateEx(TZVBitmap* Bitmap, double Angle, Integer Quality, TColor Background, TZVProgressEvent Progress,
                TObject* Sender);
void ZVResample(TZVBitmap* Bitmap, Integer NewWidth, Integer NewHeight, TResampleFilter Filter, Integer AspectMode,
                bool ShrinkOnly);
void ZVResampleByFactor(TZVBitmap* Bitmap, double Factor, TResampleFilter Filter);
