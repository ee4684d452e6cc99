// Feeds arbitrary bytes to the PCX and DCX readers and writes back what they read (PCX at the
// depth the file had, DCX by inserting a page into the input): every input must end in an image,
// the abort flag or the library's error.
#include <cstdint>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvpcx.h"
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
    params.DCX_ImageIndex = Size > 0 ? Data[Size - 1] % 4 : 0;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    try {
      if (codec == 0) ReadPCXStream(&in, &bitmap, &params, false, progress, static_cast<Int64>(Size) - (Size & 7));
      else ReadDCXStream(&in, &bitmap, &params, false, progress);
      if (bitmap.IsEmpty() || abort) continue;
      TMemoryStream out;
      if (codec == 0) {
        WritePCXStream(&out, bitmap, &params, progress);
      } else {
        in.SetPosition(0);
        WriteDCXStream(&in, bitmap, &params, progress);
      }
    } catch (const Exception&) {
    }
  }
  return 0;
}
