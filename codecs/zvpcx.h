// PCX (PaintBrush: 1, 4, 8 and 24 bits, 16-colour planes, run-length rows) and DCX (a table of
// page offsets followed by PCX pages).
#pragma once
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TIOParams;

// Reads the PCX image at the stream position. DataSize is the byte size of the PCX data from
// there (0 or less, or more than the stream holds: to the end of the stream). A bad header, a
// layout the reader does not decode or pixels the data cannot hold fail by the readers' rule
// (zvcodecframe.h); the stream is left behind the PCX data.
void ReadPCXStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress, Int64 DataSize);
// Writes Bitmap as PCX with the layout of Params (BitsPerSample x SamplesPerPixel: 1, 4, 8 or 24
// bits; other counts are written as 8 or 24 bits and stored back). The image is only read.
void WritePCXStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);
// Run-length codes Count source bytes taken Stride bytes apart into Output (room for 2 x Count + 1
// bytes); an odd Count gets one 0 byte added. Returns the bytes written.
Integer EncodePCXRLE(const Byte* Source, Integer Count, Integer Stride, Byte* Output);

// A DCX starts at the stream position; its page offsets count from there.
// True when the stream starts with the DCX magic and every table offset lies inside the stream;
// the position is restored.
bool IsDCXStream(TStream* Stream);
// The number of table entries before the first 0 (at most 1024); 0 when the stream is no DCX.
// The position is restored.
Integer GetDCXPageCount(TStream* Stream);
// Reads page DCX_ImageIndex (limited to the pages there are) and sets the frame index and count.
void ReadDCXStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress);
// Inserts Bitmap as page DCX_ImageIndex into the DCX the stream holds from its position (nothing
// there: a new one-page DCX); an index past the pages adds none. The new file is built apart and
// replaces the old one only when it is complete.
void WriteDCXStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);

// The registry's codecs.
extern const TZVCodecEntry kPCXCodec;
extern const TZVCodecEntry kDCXCodec;
