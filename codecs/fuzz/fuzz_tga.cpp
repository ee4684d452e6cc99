// Feeds arbitrary bytes to the Targa reader (alpha kept or ignored) and writes back what it read
// at the depth and compression the file had: every input must end in an image, the abort flag or
// the library's error.
#include <cstdint>
#include <memory>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvtga.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  in.SetPosition(0);
  TZVBitmap bitmap;
  TIOParams params;
  std::unique_ptr<TZVMask> mask;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  try {
    IsTGAStream(&in);
    ReadTGAStream(&in, &bitmap, &params, (Size & 1) != 0, mask, false, progress);
    if (bitmap.IsEmpty() || abort) return 0;
    TMemoryStream out;
    WriteTGAStream(&out, bitmap, &params, mask.get(), progress);
  } catch (const Exception&) {
  }
  return 0;
}
