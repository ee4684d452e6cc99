// PNG through libpng: reading into a TZVBitmap with its TIOParams, writing from them, and the
// content test.
#pragma once
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TZVMask;
class TIOParams;

// Reads the PNG at the stream position. ParamsOnly fills Params and leaves Bitmap alone. A bad or
// incomplete image fails by the readers' rule (zvcodecframe.h), with libpng's message or why the
// stream failed.
void ReadPNGStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress);
// True when the stream position starts with 89 50 4E 47; the position is kept.
bool IsPNGStream(TStream* Stream);
// Writes Bitmap at the stream position with the choices of Params (BitsPerSample is normalised in
// place). AlphaMask (8 bits, 255 opaque) gives transparency when its Full flag is false. A short
// write sets the abort flag; libpng errors and layouts that cannot be written raise EZVException
// (and set the abort flag). The image is only read: conversions go into the writer's own copies.
void WritePNGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVMask* AlphaMask,
                    TZVProgressRecord& Progress);
// The same with the transparency of Bitmap's own alpha plane (when it is not Full), read row by
// row where it stands rather than copied into a mask first.
void WritePNGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);
// Whether WritePNGStream takes images of Format as they are (zv1g, zv8p, zv8g, zv16g, zv24RGB);
// callers convert the others first.
bool PNGWriterTakes(TZVPixelFormat Format);

// True when, with Params' choices, the writer reads a zv24RGB image and its alpha plane only row
// after row from the top (once per interlace pass), and each row once before the next: the
// colour layouts. An image whose rows are made as they are read can then be written as it is.
bool PNGWritesRowsInOrder(const TIOParams& Params);

// The registry's PNG codec: reading and writing with alpha through the bitmap's alpha plane,
// recognised by IsPNGStream.
extern const TZVCodecEntry kPNGCodec;
