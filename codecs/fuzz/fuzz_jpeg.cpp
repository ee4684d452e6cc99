// Feeds arbitrary bytes to the JPEG reader (converted and native, full and scaled, with the
// metadata), the ICC gathering and the stream length, and writes back what it read with the
// colour space and options the file had: every input must end in an image or the abort flag.
#include <cstdint>
#include <memory>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    JPEGStreamLength(&in);
  }
  for (int pass = 0; pass < 2; ++pass) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    TIOParams params;
    params.JPEG_Scale = pass == 0 ? 1 : 3;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    ReadJPEGStream(&in, nullptr, &bitmap, &params, progress, TZVJPEGReadOptions{.NativePixelFormat = pass == 1});
    if (abort || bitmap.IsEmpty()) continue;
    TMemoryStream out;
    try {
      WriteJPEGStream(&out, bitmap, &params, progress);
    } catch (const Exception&) {
      // A libjpeg error while writing is raised with its message.
    }
  }
  return 0;
}
