// Headerless pixel data: samples as raw bytes or as decimal or hexadecimal text, channels
// interleaved or in planes, rows padded to an alignment, a leading block skipped, red-green-blue
// or blue-green-red order. Nothing in the data describes it: the caller allocates the bitmap.
#pragma once
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TIOParams;

// Fills the allocated Bitmap from the stream position with the layout of the BMPRAW_ fields of
// Params. A stream that ends early leaves the rest of the bitmap as it was. An empty bitmap, a
// pixel format without a raw layout, a row alignment other than 8, 16, 32 or 64, a negative
// header size, or hexadecimal text into zv32f ("Format unsupported") set the abort flag and raise
// EZVException.
void ReadRawBitmapStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, TZVProgressRecord& Progress);

// The registry's reader (it has no writer and no content test).
extern const TZVCodecEntry kRawBitmapCodec;
