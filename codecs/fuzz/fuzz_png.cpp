// Feeds arbitrary bytes to the PNG reader (converted and native) and writes back what it read:
// every input must end in an image or in the library's error.
#include <cstdint>
#include <memory>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvpng.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (int native = 0; native < 2; ++native) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = native != 0;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    try {
      ReadPNGStream(&in, &bitmap, &params, false, progress);
    } catch (const Exception&) {
      continue;
    }
    if (bitmap.IsEmpty()) continue;
    TMemoryStream out;
    try {
      WritePNGStream(&out, bitmap, &params, nullptr, progress);
    } catch (const EZVException&) {
      // A layout the writer cannot produce from this image is refused with the library's error.
    }
  }
  return 0;
}
