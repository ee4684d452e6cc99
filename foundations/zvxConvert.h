// Pixel-format conversion of TZVBitmap: a table of row routines, one per ordered pair of pixel
// formats, and the whole-image conversions built on it (copy-convert, grey test, float range
// normalisation, copies from platform bitmaps and work rasters).
#pragma once
#include <functional>
#include <vector>
#include "zvpixels.h"

class TZVBitmap;
class TZVDibbitmap;
class TZVQuantizer;
class TBitmap;

// What a row routine needs besides the two rows.
struct TZVConvertContext {
  const TRGB* SourcePalette = nullptr;  // zv8p sources: 256 entries
  TRGB* DestPalette = nullptr;          // zv8p targets: 256 entries, written by the routine
  Integer WeightR = 21, WeightG = 71, WeightB = 8;  // luminance weights, percent
  // zv1g targets: 0 ordered dither; any other value writes nothing (the threshold runs on the
  // whole image, see ZVThresholdTo1BitHook).
  Byte OneBitConversion = 0;
  // zv8g and zv16g sources into colour: the grey stretched from the display range.
  bool UseDisplayRange = false;
  double RangeMin = 0, RangeMax = 0;
  TZVQuantizer* Quantizer = nullptr;  // zv8p targets from colour

  // Fills the luminance weights from the global settings.
  void LoadWeights();
  // Precomputed stretch of the display range (filled by PrepareDisplayRange).
  std::vector<Byte> RangeLut;
  void PrepareDisplayRange(double Min, double Max);
};

// Converts Width pixels of row Row (the row number matters to the dither) from Source to Dest.
using TZVConvertRowProc = void (*)(const TZVConvertContext& Ctx, const void* Source, void* Dest, Integer Width,
                                   Integer Row);

// The routine for one ordered pair (a plain copy for equal formats); nullptr when either is
// zvNone.
TZVConvertRowProc ZVConvertRowProcFor(TZVPixelFormat From, TZVPixelFormat To);
// True for the pairs whose rule goes through 24-bit colour first.
bool ZVConvertsVia24(TZVPixelFormat From, TZVPixelFormat To);

// The 8 x 8 ordered-dither matrix, indexed [x mod 8][y mod 8]; a pixel of level 0..63 becomes
// white when the entry is below its level.
extern const Byte ZVDitherMatrix[8][8];

// Threshold conversion to one bit (grey of the image's average colour when Threshold is -1),
// installed by the processing library; set at start-up only. Until then a threshold conversion
// raises EZVException.
using TZVThresholdTo1BitProc = void (*)(const TZVBitmap* Source, TZVBitmap* Dest, Integer Threshold,
                                        TZVProgressRecord& Progress);
extern TZVThresholdTo1BitProc ZVThresholdTo1BitHook;

// Fills Dest (allocated in its target format with Source's size) from Source, converting
// every pixel; Source is never changed. Nothing for different sizes or a source without a
// format. The alpha plane is copied; for a zv8p target the palette is built. Dest's display
// range is used (and then reset) or else Source's.
void ZVCopyConvert(const TZVBitmap* Source, TZVBitmap* Dest);
// Converts a memory or file container in place; the alpha plane and display settings stay.
void ZVConvertInPlace(TZVBitmap* Bitmap, TZVPixelFormat Format);
// The format EnsurePixelFormatIn picks for Current among the allowed ones (bit i of Allowed
// allows format i); Current when Allowed is empty or holds it, zvNone when nothing fits.
TZVPixelFormat ZVPreferredPixelFormat(TZVPixelFormat Current, unsigned Allowed);

bool ZVHasOnlyGrayPixels(const TZVBitmap* Bitmap);
// zv32f only: stretches the values to 0..1 (only the selected pixels when the container has a
// selection mask).
void ZVNormalizeFloatRange(TZVBitmap* Bitmap);

// Fills a memory or file container from a platform bitmap of any pixel format.
void ZVCopyFromTBitmap(TZVBitmap* Dest, TBitmap* Bitmap);
// Dest becomes an 8-bit grey platform bitmap of Source's size (Source read as 24 bits).
void ZVConvertTBitmapToGray(TBitmap* Source, TBitmap* Dest);
// Fills a memory or file container from a work raster of 1, 8 or 24 bits (other depths keep
// the storage and copy rows into it).
void ZVCopyFromDibbitmap(TZVBitmap* Dest, TZVDibbitmap* Source);
