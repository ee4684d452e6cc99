// Feeds arbitrary bytes to the BMP reader (as a file and as a headerless bitmap) and writes back
// what it read: every input must end in an image or in the library's error.
#include <cstdint>
#include <memory>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvbmp.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (int headerless = 0; headerless < 2; ++headerless) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = (Size & 1) != 0;
    std::unique_ptr<TZVMask> alpha;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    try {
      ReadBMPStream(&in, &bitmap, 0, false, alpha, headerless != 0, false, progress, &params);
    } catch (const Exception&) {
      continue;
    }
    if (bitmap.IsEmpty() || abort) continue;
    TMemoryStream out;
    try {
      WriteBMPStream(&out, bitmap, &params, true, progress);
    } catch (const EZVException&) {
      // A layout the writer cannot produce from this image is refused with the library's error.
    }
  }
  return 0;
}
