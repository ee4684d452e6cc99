// The clipboard of the image library: the working image, the selection and the selected layers
// copied as a packed DIB (for every program) and in the library's two private formats, and
// pasted back from those, PNG or an enhanced metafile. Everything read from the clipboard is
// outside input: a block that does not decode is a failed paste.
#pragma once
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvpixels.h"
#include "radudizproc_dib.h"

class TZVBitmap;
class TZVMask;
class TBitmap;

// The private formats' names.
inline constexpr const char* kRawClipboardFormatName = "RADUDIZ RAW FORMAT";
inline constexpr const char* kLayerClipboardFormatName = "RADUDIZ LAYER FORMAT";

// Registers the private formats and builds the 1-bit expansion table; once, at start-up (later
// calls do nothing).
void InitImageProcessing();
Cardinal RawClipboardFormat();
Cardinal LayerClipboardFormat();

// Puts Bitmap on the clipboard as a DIB (with Mask: the mask's box filled with Background and
// the selected pixels copied in) and, with AlsoPrivate, as a raw stream (with Mask, the selected
// pixels of the box). With OpenClipboard the clipboard is opened (and emptied) and closed here.
// False for a bitmap 1 pixel wide or high, a clipboard that stays locked or a refused DIB.
bool CopyBitmapToClipboard(TZVBitmap* Bitmap, bool OpenClipboard, bool AlsoPrivate, Integer DpiX, Integer DpiY,
                           TColor Background, TZVMask* Mask);
TZVPackedDIB CopyMaskedToDIB(TZVBitmap* Bitmap, Integer DpiX, Integer DpiY, TColor Background, TZVMask* Mask);
// Row of Bitmap as 24-bit pixels in Buffer (3 x width bytes): zv1g, zv8p, zv8g and zv16g (through
// the display range when it is set) are converted; a zv24RGB row is returned itself (copied into
// Buffer with CopyFor24); other formats leave Buffer untouched. Returns the 24-bit pixels.
Byte* ConvertRowToRGB24(TZVBitmap* Bitmap, Integer Row, Byte* Buffer, bool CopyFor24);
// Dest becomes a 24-bit platform bitmap of Source's size (a 1-bit one), set bits white.
void Convert1BitVclBitmapTo24Bit(TBitmap* Source, TBitmap* Dest, TZVProgressRecord& Progress);
