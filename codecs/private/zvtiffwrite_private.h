// What the TIFF writer's page layout hands to its strip encoder.
#pragma once
#include <functional>
#include <memory>
#include <vector>
#include "SysTypes.h"
#include "zvlzw.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TZVTIFFIFDWriter;
class TIOParams;

namespace tiffwrite {

struct TTIFFWriterContext {
  TZVTIFFLZWCompressProc LZWCompress = nullptr;
  Integer Compression = 1;
  bool TwoDimensional = false;
  Integer FillOrder = 1;
  Byte Photometric = 2;
  Integer Predictor = 1;
  std::vector<TRGB> ColorMap;  // palette pages
  Integer BitsPerSample = 8;
  Integer JPEGQuality = 80;
  Byte JPEGColorSpace = 2;
  TIOParams* Params = nullptr;  // not owned
  bool WriteAlpha = false;      // set by PlanAlpha
  // Nearest colour map index of a colour (palette pages of zv24RGB images).
  std::function<Integer(const TRGB&)> ColorIndex;
};

// The writes of one page: every short write or stop request lands in Abort.
struct TTIFFOutput {
  TStream* Stream;
  TZVAbortFlag& Abort;
  void Put(const void* Data, Int64 Length);
};

void WriteTIFFStrips(TTIFFOutput& Out, const TZVBitmap& Bitmap, TZVTIFFIFDWriter& Writer,
                     TZVProgressRecord& Progress, TTIFFWriterContext& Context);
void WriteTIFFOldJPEG(TTIFFOutput& Out, const TZVBitmap& Bitmap, TZVTIFFIFDWriter& Writer,
                      TZVProgressRecord& Progress, TTIFFWriterContext& Context);
// Whether the page carries the source's alpha as an extra sample (C.WriteAlpha): a lossless
// compression and a layout that has room for it. Alpha that would be lost raises instead.
void PlanAlpha(const TZVBitmap& Source, const TZVBitmap& Working, TTIFFWriterContext& C, TZVProgressRecord& Progress);
// The bits of each written sample (alpha included) by the working bitmap's format. The asked depth
// shapes only single-sample rows (palette, or grey made from colour); the other layouts have the
// fixed depth of their format whatever was asked, also when the page became CMYK after the layout
// rules ran.
Integer WrittenSampleBits(const TZVBitmap& B, const TTIFFWriterContext& C);
// The samples per pixel of the page's rows (without alpha) by photometric.
Integer SamplesOfPhotometric(Byte Photometric);

}  // namespace tiffwrite
