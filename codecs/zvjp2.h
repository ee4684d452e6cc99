// JPEG 2000: JP2 files and raw code streams, read and written through OpenJPEG.
#pragma once
#include <array>
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TIOParams;

// Whether the stream position holds a JP2 signature box (00 00 00 0C "jP  " 0D 0A 87 0A), or the
// start of a code stream (FF4F FF51). The position is restored.
bool IsJP2Stream(TStream* Stream);
bool IsJ2KStream(TStream* Stream);

// The chroma tables of YCbCr-to-RGB conversion, indexed by a chroma byte: red from Cr, blue from
// Cb and the two green terms. Built once, on first use of the codec.
struct TZVJP2YCbCrTables {
  std::array<Integer, 256> CrToRed, CbToBlue, CrToGreen, CbToGreen;
};
const TZVJP2YCbCrTables& InitJPEG2000Codec();
// Nothing of OpenJPEG outlives a call; kept so the library's shut-down has its counterpart.
void FinalizeJPEG2000Codec();

// Format ids of the writer.
inline constexpr Integer kJP2FormatJP2 = 0, kJP2FormatCodeStream = 1;

// Reads the JP2 file or code stream at the stream position: grey, RGB and YCbCr images (chroma
// may be subsampled or offset), 1 to 16 bits per component, signed or not; opacity reaches the
// alpha plane. A stream that is neither kind, that does not decode or whose components cannot be
// read sets the abort flag and raises EZVException; the bitmap is then untouched.
void ReadJPEG2000Stream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                        TZVProgressRecord& Progress);
// Writes Bitmap as a JP2 file (kJP2FormatJP2) or a code stream (kJP2FormatCodeStream) with the
// colour space, rate and progression order of Params. Grey (zv1g, zv8g, zv16g) images keep their
// depth; other formats are written from a zv24RGB copy; an alpha plane that is not all opaque
// becomes one more component marked as opacity (the second of grey, the fourth of colour; bilevel
// grey with alpha is then written at 8 bits).
void WriteJPEG2000Stream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, Integer FormatId,
                         TZVProgressRecord& Progress);

extern const TZVCodecEntry kJP2Codec;
extern const TZVCodecEntry kJ2KCodec;
