// Rotation of a TZVBitmap by any angle in degrees, counter-clockwise as the picture is seen (row
// 0 at the top): nearest sampling for every format, three-shear rotation with sub-pixel
// blending, one-bit and grey-plane rotations, and bilinear and bicubic interpolation. The
// kernels without To replace the bitmap's pixels and size; uncovered pixels take the
// background. None of them rotates the alpha plane: TZVBitmap::RotateEx does that alongside.
#pragma once
#include <string>
#include "Colors.h"
#include "hyzvdefs.h"
#include "zvpixels.h"
#include "zvwordtable.h"
#include "zvxCopy.h"

class TObject;
class TZVBitmap;

enum TZVRotateQuality : uint8_t { zvrqFast = 0, zvrqAntialias = 1, zvrqBilinear = 2, zvrqBicubic = 3 };

// Pixel Index of a one-bit row, most significant bit first: 0 when clear, else the bit's mask.
inline Byte GetRowBit(const void* Row, Integer Index) {
  return static_cast<const Byte*>(Row)[Index >> 3] & Byte(128u >> (Index & 7));
}
inline void SetRowBit(void* Row, Integer Index, Integer Value) {
  Byte& b = static_cast<Byte*>(Row)[Index >> 3];
  if (Value != 0) b |= Byte(128u >> (Index & 7));
  else b &= Byte(~(128u >> (Index & 7)));
}

// Nearest sampling, every format; whole multiples of 90 degrees are exact moves.
void RotateFast(TZVBitmap* Bitmap, TColor Background, TObject* Sender, const TZVProgressEvent& OnProgress,
                double Angle);
// Three-shear rotation of a zv24RGB picture (one-bit pictures go to RotateMono, with the
// outside set when every channel of Background is non-zero).
void RotateShearRGB(TZVBitmap* Bitmap, bool Antialias, TObject* Sender, const TZVProgressEvent& OnProgress,
                    const TRGB& Background, double Angle);
// The same for one-byte pixels (zv8g, zv8p, alpha planes).
void RotateShearGray8(TZVBitmap* Bitmap, bool Antialias, Byte Background, TObject* Sender,
                      const TZVProgressEvent& OnProgress, double Angle);
void RotateMono(TZVBitmap* Bitmap, bool FillSet, TZVProgressRecord& Progress, double Angle);
void RotateNearestGray8(TZVBitmap* Bitmap, Byte Background, double Angle);
// Bilinear (Quality 2) or bicubic (3) interpolation into a zv24RGB destination (grey sources
// through the grey variant, other formats converted to zv24RGB first).
void RotateInterpolatedTo(TZVBitmap* Source, TZVBitmap* Dest, TColor Background, TZVRotateQuality Quality,
                          TObject* Sender, const TZVProgressEvent& OnProgress, double Angle);
void RotateInterpolated(TZVBitmap* Bitmap, TColor Background, TZVRotateQuality Quality, TObject* Sender,
                        const TZVProgressEvent& OnProgress, double Angle);
void RotateInterpolatedGray8To(TZVBitmap* Source, TZVBitmap* Dest, Byte Background, TZVRotateQuality Quality,
                               double Angle);
void RotateInterpolatedGray8(TZVBitmap* Bitmap, Byte Background, TZVRotateQuality Quality, double Angle);
// Quarter turns into Dest (allocated H x W in Source's format).
void RotateQuarterCW24(TZVBitmap* Source, TZVBitmap* Dest);
void RotateQuarterCCW24(TZVBitmap* Source, TZVBitmap* Dest);
void RotateQuarterCW8(TZVBitmap* Source, TZVBitmap* Dest);
void RotateQuarterCCW8(TZVBitmap* Source, TZVBitmap* Dest);

// Runs the kernel that TZVBitmap::RotateEx chose (the container's rotation hook).
void RunRotateKernel(TZVBitmap* Bitmap, TZVRotateKernel Kernel, double Angle, Integer Quality, TColor Background,
                     TZVProgressRecord& Progress);

// An undo caption of a rotation: the word followed by " %d°" of the angle negated into
// -180..180.
std::string RotationCaption(TZVWordId Word, double Angle);
