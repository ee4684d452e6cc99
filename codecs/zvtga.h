// Truevision Targa: colour-mapped, true-colour and grey images, plain and run-length coded, with
// the extension area (author, date, job name, key colour, aspect ratio, gamma) and footer.
#pragma once
#include <memory>
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TZVMask;
class TIOParams;

// Whether the 18 bytes at the stream position look like a Targa header; the position is restored.
bool IsTGAStream(TStream* Stream);
// Reads the Targa image at the stream position into a zv1g or zv24RGB Bitmap. Unless IgnoreAlpha,
// alpha (32-bit pixels or a 32-bit colour map) comes back in Mask (created when null; null
// afterwards when every alpha is 0). A bad header, a colour map or pixels the stream cannot hold
// fail by the readers' rule (zvcodecframe.h).
void ReadTGAStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool IgnoreAlpha,
                   std::unique_ptr<TZVMask>& Mask, bool ParamsOnly, TZVProgressRecord& Progress);
// Writes Bitmap with the layout of Params: 1 bit, 8-bit colour-mapped (16 or 256 colours) or grey,
// 24 bits, or 32 bits with Mask as alpha. Other pixel formats are written from a 24-bit copy.
void WriteTGAStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, const TZVMask* Mask,
                    TZVProgressRecord& Progress);

// The registry's codec: alpha through the bitmap's alpha plane, recognised by IsTGAStream.
extern const TZVCodecEntry kTGACodec;
