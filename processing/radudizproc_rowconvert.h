// Rows of any grey or palette format as 24-bit pixels, and one-bit platform bitmaps widened to
// 24 bits.
#pragma once
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvpixels.h"

class TZVBitmap;
class TBitmap;

// Builds the 1-bit expansion table; once, at start-up (later calls do nothing).
void InitImageProcessing();
// Row of Bitmap as 24-bit pixels in Buffer (3 x width bytes): zv1g, zv8p, zv8g and zv16g (through
// the display range when it is set) are converted; a zv24RGB row is returned itself (copied into
// Buffer with CopyFor24); other formats leave Buffer untouched. Returns the 24-bit pixels.
Byte* ConvertRowToRGB24(TZVBitmap* Bitmap, Integer Row, Byte* Buffer, bool CopyFor24);
// Dest becomes a 24-bit platform bitmap of Source's size (a 1-bit one), set bits white.
void Convert1BitVclBitmapTo24Bit(TBitmap* Source, TBitmap* Dest, TZVProgressRecord& Progress);
