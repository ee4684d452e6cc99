// Feeds arbitrary bytes to the TIFF reader (first or second page, native or 24-bit formats, one
// tile or all, turned upright or not, with alpha) and to the EXIF block parser and metadata scan:
// every input must end in an image, the abort flag or the library's error.
#include <cstdint>
#include <memory>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvexif.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

// The input's size picks what runs, so one input costs one page read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  {
    const int page = (Size & 8) ? 1 : 0;
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    TIOParams params;
    params.TIFF_ImageIndex = page;
    params.NativePixelFormat = (Size & 1) != 0;
    params.TIFF_GetTile = (Size & 6) == 6 ? 1 : -1;
    params.TIFF_AutoOrientation = (Size & 16) != 0;
    std::unique_ptr<TZVMask> mask;
    Integer pages = 0;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    try {
      ReadTIFFStream(&bitmap, &in, pages, &params, progress, mask);
    } catch (const Exception&) {
    }
  }
  if (Size % 5 != 0) return 0;
  try {
    TIOParams params;
    ParseExifBlock(Data, static_cast<Integer>(Size), &params, false);
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    FindExifInStream(&in);
  } catch (const Exception&) {
  }
  return 0;
}
