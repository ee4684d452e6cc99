// Small helpers shared by the TIFF structure code and the codecs: byte-order-aware reads and
// swaps, a choice between two values, word alignment of an output stream, text lines, TIFF field
// type sizes and turning an image upright by its EXIF orientation.
#pragma once
#include "SysTypes.h"
#include "zvbinary.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;

inline Integer ChooseInt(bool Condition, Integer WhenTrue, Integer WhenFalse) {
  return Condition ? WhenTrue : WhenFalse;
}
inline double ChooseReal(bool Condition, double WhenTrue, double WhenFalse) {
  return Condition ? WhenTrue : WhenFalse;
}

inline Word SwapWordIf(Word Value, bool Swap) { return Swap ? ZVByteSwap16(Value) : Value; }
inline DWord SwapLongIf(DWord Value, bool Swap) { return Swap ? ZVByteSwap32(Value) : Value; }
// The 64-bit value of the two halves, all 8 bytes reversed when Swap is set.
inline UInt64 SwapInt64If(bool Swap, DWord Low, DWord High) {
  const UInt64 v = (static_cast<UInt64>(High) << 32) | Low;
  return Swap ? ZVByteSwap64(v) : v;
}

// Read 2, 4 or 8 bytes, reversed when Swap is set; a short read raises EReadError naming the value.
Word ReadWordOrdered(TStream* Stream, bool Swap);
DWord ReadLongOrdered(TStream* Stream, bool Swap);
UInt64 ReadInt64Ordered(TStream* Stream, bool Swap);
// Count bytes at Pos of Stream through the bounded reader in place (the stream stands behind
// them); a stream that gives fewer than its size promised raises EReadError naming What.
void ReadStreamAt(TStream* Stream, Int64 Pos, void* Out, Int64 Count, const char* What);

// At an odd position writes one zero byte (ErrorFlag set on a short write); returns the even position.
Int64 WordAlignStream(TStream* Stream, bool& ErrorFlag);
// The text's bytes, then CR LF.
void WriteTextLine(TStream* Stream, const AnsiString& Text);
// Bytes of one value of TIFF field type 1..18; 0 for other types.
Word GetTIFFTypeSize(Integer FieldType);

// The image operations that ApplyExifOrientation needs; the processing library provides them and
// the library start-up installs them.
struct TZVOrientationOps {
  // Direction 0 mirrors left-right, 1 top-bottom; when none is set, the container's flip serves.
  void (*FlipBitmap)(TZVBitmap* Bitmap, Integer Direction) = nullptr;
  // Turns a 24-bit image; positive angles counter-clockwise.
  void (*RotateShearRGB)(TZVBitmap* Bitmap, bool Antialias, TRGB Background, double Angle) = nullptr;
};
TZVOrientationOps& GetOrientationOps();

// Brings an image stored with EXIF orientation 2..8 upright; other values leave it unchanged.
// Raises EZVException when a needed operation is not installed.
void ApplyExifOrientation(TZVBitmap* Bitmap, Integer Orientation);
