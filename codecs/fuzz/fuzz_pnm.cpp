// Feeds arbitrary bytes to the PNM and WBMP readers (8-bit and native samples) and writes back
// what they read: every input must end in an image, the abort flag or the library's error.
#include <cstdint>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvpnm.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (int codec = 0; codec < 2; ++codec) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = (Size & 1) != 0;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    try {
      if (codec == 0) ReadPXMStream(&in, &bitmap, &params, false, progress);
      else ReadWBMPStream(&in, &bitmap, &params, false, progress);
      if (bitmap.IsEmpty() || abort) continue;
      TMemoryStream out;
      if (codec == 0) WritePXMStream(&out, bitmap, &params, progress);
      else WriteWBMPStream(&out, bitmap, progress);
    } catch (const Exception&) {
    }
  }
  return 0;
}
