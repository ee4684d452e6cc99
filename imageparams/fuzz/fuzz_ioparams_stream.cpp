// Feeds arbitrary bytes to the parameter stream, with and without the magic: every input must
// end in parameters or the library's error, without a crash, a hang or a large allocation.
#include <cstdint>
#include <cstdlib>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvioparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (const bool checkMagic : {true, false}) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TIOParams params;
    try {
      params.LoadFromStream(&in, checkMagic);
    } catch (const EZVException&) {
    }
  }
  return 0;
}
