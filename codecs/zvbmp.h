// BMP: Windows and OS/2 bitmap files and headerless device-independent bitmaps.
#pragma once
#include <memory>
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TZVMask;
class TIOParams;

// Reads the bitmap at the stream position into Bitmap and Params. BlockSize is the byte size of
// the whole BMP data when known (0: unknown). Unless IgnoreAlpha, the alpha of a 32-bit file comes
// back in AlphaMask (created when null; reset when every alpha is 255 or every alpha is 0).
// Headerless (or Params->IsResource) means the stream starts at the information header.
// Damaged or unsupported data fails by the readers' rule (zvcodecframe.h).
void ReadBMPStream(TStream* Stream, TZVBitmap* Bitmap, Int64 BlockSize, bool IgnoreAlpha,
                   std::unique_ptr<TZVMask>& AlphaMask, bool Headerless, bool ParamsOnly,
                   TZVProgressRecord& Progress, TIOParams* Params);

// Writes Bitmap (zv1g, zv8p, zv8g or zv24RGB, with or without an alpha plane) as a BMP file at the
// stream position, taking every choice from Params. A short write sets the progress abort flag and
// stops; a layout the writer cannot produce raises EZVException. The image is only read: alpha
// flattening and conversions go into working copies of the writer's own.
void WriteBMPStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, bool KeepAlpha,
                    TZVProgressRecord& Progress);
// Whether WriteBMPStream takes images of Format as they are; callers convert the others first.
bool BMPWriterTakes(TZVPixelFormat Format);

// The registry's BMP codec: reading and writing with alpha through the bitmap's alpha plane when
// BMP_HandleTransparency is set; no content test of its own (detection checks for "BM" itself).
extern const TZVCodecEntry kBMPCodec;

// Run-length decoders of one compressed block into an allocated bitmap: the index forms write
// palette indexes into zv8p, the RGB forms colour-map entries into zv24RGB. TopDown puts the first
// stored row at the top. A pixel index past the colour map raises EZVException.
void DecodeRLE8ToIndex(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                       TZVProgressRecord& Progress, Integer ColorMapCount);
void DecodeRLE8ToRGB(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                     TZVProgressRecord& Progress, const TRGB* ColorMap, Integer ColorMapCount);
void DecodeRLE4ToIndex(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                       TZVProgressRecord& Progress, Integer ColorMapCount);
void DecodeRLE4ToRGB(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                     TZVProgressRecord& Progress, const TRGB* ColorMap, Integer ColorMapCount);

// Encode one row of Count indexes (one byte per pixel) into Output, which holds at least
// 10 bytes per pixel (and 2 for an empty row); return the encoded byte count.
Integer EncodeRLE8Row(const Byte* Row, Integer Count, Byte* Output);
Integer EncodeRLE4Row(const Byte* Row, Integer Count, Byte* Output);
