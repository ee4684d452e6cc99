// PNM (portable bitmap, graymap and pixmap, plain and raw, 8 and 16 bits) and WBMP (the
// wireless bitmap: 1 bit behind a header of multi-byte integers).
#pragma once
#include <string>
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TIOParams;

// The next PNM header token: a run of ASCII digits and letters (the byte that ends it is
// consumed), or "#" and a comment line, whatever bytes it holds, without its surrounding blanks
// and control characters. Empty at the end, and where a byte that is no digit, letter, blank or
// comment comes first.
std::string ReadPNMToken(TStream* Stream);
// Whether the stream starts with a PNM header of positive size within its first 501 tokens
// (comments included); the position is restored.
bool IsPXMStream(TStream* Stream);
// Reads a PNM file (P1 to P6) into Bitmap and Params (comments into PXM_Comments); the header is
// read whole, however many comments make it long. A header without positive size, an unknown
// magic, a maximum value outside 1..65535, pixels the file cannot hold, or header or plain-sample
// text that holds a byte other than digits, letters, blanks and comments (a zero byte of a cut
// file outside a comment), a blank run past a megabyte, or comments past 64 MB in all (every line
// counted, empty or not), fail by the readers' rule (zvcodecframe.h). What it reads, the writer
// saves so that it reads back.
void ReadPXMStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress);
// Writes Bitmap as P4 (zv1g), P5 (grey) or P6 (8 or 16 bits), as the picture and the params ask.
// A depth of one sample that the application set asks for grey (8 or 16 bits: P5) or a bitmap
// (1 bit: P4, thresholded); one that the last read left follows the picture, so that a palette
// picture saved as PNM keeps its colours: P4 for black and white at one bit, P5 for greys, P6
// otherwise. AskGrey (a ".pgm" name) asks for grey whatever the params hold. A case it cannot
// write sets the abort flag and raises.
void WritePXMStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);
void WritePXMStreamAs(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress,
                      bool AskGrey);

// A WBMP multi-byte integer (big-endian 7-bit groups, at most four bytes); -1 when the stream
// ends inside it or it runs past four bytes.
Int64 ReadWBMPMultiByte(TStream* Stream);
// Reads a type-0 WBMP of any size into a zv1g Bitmap (1 = white).
void ReadWBMPStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                    TZVProgressRecord& Progress);
// Writes Bitmap (thresholded to 1 bit in a copy when it is not zv1g) at its full size.
void WriteWBMPStream(TStream* Stream, const TZVBitmap& Bitmap, TZVProgressRecord& Progress);

// The registry's codecs.
extern const TZVCodecEntry kPXMCodec;
extern const TZVCodecEntry kWBMPCodec;
