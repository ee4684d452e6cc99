// The clipboard of the image library: the working image, the selection and the selected layers
// copied as a packed DIB (for every program) and in the library's two private formats, and
// pasted back from those, PNG or an enhanced metafile. Everything read from the clipboard is
// outside input: a block that does not decode is a failed paste.
#pragma once
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvpixels.h"
#include "radudizproc_dib.h"
#include "radudizproc_rowconvert.h"

class TZVBitmap;
class TZVMask;
class TBitmap;

// The private formats' names; each is registered with the clipboard at its first use.
inline constexpr const char* kRawClipboardFormatName = "RADUDIZ RAW FORMAT";
inline constexpr const char* kLayerClipboardFormatName = "RADUDIZ LAYER FORMAT";

Cardinal RawClipboardFormat();
Cardinal LayerClipboardFormat();

// Puts Bitmap on the clipboard as a DIB (with Mask: the mask's box filled with Background and
// the selected pixels copied in) and, with AlsoPrivate, as a raw stream (with Mask, the selected
// pixels of the box). With OpenClipboard the clipboard is opened (and emptied) and closed here.
// False for a bitmap 1 pixel wide or high, a clipboard that stays locked or a refused DIB.
bool CopyBitmapToClipboard(TZVBitmap* Bitmap, bool OpenClipboard, bool AlsoPrivate, Integer DpiX, Integer DpiY,
                           TColor Background, TZVMask* Mask);
TZVPackedDIB CopyMaskedToDIB(TZVBitmap* Bitmap, Integer DpiX, Integer DpiY, TColor Background, TZVMask* Mask);
