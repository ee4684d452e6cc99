// Feeds arbitrary bytes to the GIF reader (first and second frame, with and without the native
// palette format) and writes back what it read: every input must end in an image, the abort flag
// or the library's error.
#include <cstdint>
#include <memory>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvgif.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LibraryStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (int frame = 0; frame < 2; ++frame) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    TIOParams params;
    params.GIF_ImageIndex = frame;
    params.NativePixelFormat = (Size & 1) != 0;
    std::unique_ptr<TZVMask> mask;
    Integer frames = 0;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    try {
      ReadGIFStream(&in, &bitmap, frames, false, mask, false, progress, &params);
    } catch (const Exception&) {
      continue;
    }
    if (bitmap.IsEmpty() || abort) continue;
    TMemoryStream out;
    WriteGIFStream(&out, bitmap, &params, progress);
  }
  return 0;
}
