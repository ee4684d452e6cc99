// Feeds arbitrary bytes to the parameter stream with the library started, so that the EXIF block
// each stream carries is parsed by the TIFF reader (the stream's own fuzz target runs without the
// codecs, which skips the block): every input must end in parameters or the library's error.
#include <cstdint>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  in.SetPosition(0);
  TIOParams params;
  // Odd sizes read into an object that asks for a later frame, as a loaded image's parameters may.
  if (Size & 1) params.ImageIndex = 1;
  try {
    params.LoadFromStream(&in, false);
  } catch (const EZVException&) {
  }
  return 0;
}
