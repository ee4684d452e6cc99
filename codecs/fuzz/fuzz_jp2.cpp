// Feeds arbitrary bytes to the JPEG 2000 reader (header only on odd sizes) and writes small
// images back as a code stream: every input must end in an image, the abort flag or the library's
// error.
#include <cstdint>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvjp2.h"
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
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  try {
    ReadJPEG2000Stream(&in, &bitmap, &params, (Size & 1) != 0, progress);
    if (bitmap.IsEmpty() || abort || Int64(bitmap.GetWidth()) * bitmap.GetHeight() > 4096) return 0;
    TMemoryStream out;
    WriteJPEG2000Stream(&out, bitmap, &params, kJP2FormatCodeStream, progress);
  } catch (const Exception&) {
  }
  return 0;
}
