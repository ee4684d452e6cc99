// Windows icons and cursors: the directory of images, BMP-style images (colour rows and a 1-bit
// transparency mask) and PNG images; the icon writer; platform icons and shell icons as bitmaps.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TZVMask;
class TIOParams;
struct TPlatformIcon;

// Content tests: a directory of icon (cursor) entries that all point behind themselves; the
// position is restored.
bool IsICOStream(TStream* Stream);
bool IsCURStream(TStream* Stream);
// The count word of the header, unchecked; the position is restored.
Integer GetICOImageCount(TStream* Stream);

// How the icon reader treats a 256 x 256 image that only holds a smaller icon in its top rows.
enum TZVIcon256Mode : Integer { zvi256None = 0, zvi256Reject = 1, zvi256Repair = 2 };

// Reads icon image ICO_ImageIndex. Transparency comes back in Mask (created when null; null when
// the image is opaque, or when NoAlpha). A file starting with "BM" is read as a BMP file, a PNG
// image through the PNG reader (its alpha in the bitmap's alpha plane). A damaged icon, an index
// outside the directory or a layout the reader cannot decode set the abort flag and raise
// EZVException; so does a damaged PNG image or BMP file, with the reason its reader found.
void ReadICOStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress, std::unique_ptr<TZVMask>& Mask, bool NoAlpha,
                   TZVIcon256Mode Mode256 = zvi256None);
// Reads cursor image CUR_ImageIndex with its hot spot; the mask always comes back (unless NoAlpha).
void ReadCURStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress, std::unique_ptr<TZVMask>& Mask, bool NoAlpha);

// The most pixels an icon image has on a side: the directory holds each side in one byte.
constexpr Integer kICOMaxSide = 256;
// Width x Height fitted into kICOMaxSide x kICOMaxSide, keeping the aspect (each side rounded, at
// least 1); a size that fits is kept.
TSize ICOFittedSize(Integer Width, Integer Height);

// Writes one icon image per entry of Sizes (an empty list: one at the bitmap's own size, fitted by
// ICOFittedSize), each at the bit count of the same entry of BitCounts (0 or missing: the layout of
// Params). An entry above kICOMaxSide on a side is refused. Directory offsets count from the stream
// position where the icon starts.
void WriteICOStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress,
                    const std::vector<TSize>& Sizes, const std::vector<Integer>& BitCounts);

// Whether an icon image of BitCount bits keeps Picture: 32 bits every colour and level of
// transparency; the others clear or opaque pixels only (their mask), 24 bits every colour, 8 and 4
// bits the 255 and 15 colours their table holds beside the black of clear pixels, 1 bit black and
// white.
bool ICOImageHolds(const TZVBitmap& Picture, Integer BitCount);

// Fills Bitmap (with alpha) from a platform icon; false, with Bitmap left alone, when the icon is
// empty or cannot be read.
bool ConvertIconToBitmap(const TPlatformIcon& Icon, TZVBitmap* Bitmap, TZVIcon256Mode Mode256);

// The registry's codecs: alpha through the bitmap's alpha plane.
extern const TZVCodecEntry kICOCodec;
extern const TZVCodecEntry kCURCodec;
