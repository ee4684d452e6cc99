// Feeds arbitrary bytes to the CIFF metadata walker of camera RAW files: every input must leave
// the parameters filled as far as the heap goes, never a crash, a hang or an unbounded read.
#include <cstdint>
#include "Classes.h"
#include "zvcameraraw.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  TIOParams params;
  ReadCIFFMetadata(&in, &params);
  return 0;
}
