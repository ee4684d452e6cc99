// Feeds arbitrary bytes to the input/output component's metafile import at small asked sizes (with
// the key-colour alpha and without; the stored size of a hostile header would only measure the
// allocator): every input must end in a picture or a failed import, never a crash or a hang.
#include <cstdint>
#include "Classes.h"
#include "radudizio.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LibraryStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (const Integer side : {32, 48}) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    auto io = TRadudizIO::CreateForBitmap(&bitmap);
    try {
      io->ImportMetafileStream(&in, side, side, side == 32);
    } catch (const Exception&) {
    }
  }
  return 0;
}
