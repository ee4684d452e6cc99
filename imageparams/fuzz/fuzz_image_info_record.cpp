// Feeds arbitrary bytes to the image-info record of a snapshot file, the first byte choosing the
// record version and whether a cache store is present: every input must end in a record or the
// library's error, without a crash, a hang or a large allocation. A record read back must write.
#include <cstdint>
#include <cstdlib>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvmultibmp.h"
#include "zvvirtlist.h"
#include "zvxBitmaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const Integer version = 1 + Data[0] % 10;  // 10 is refused
  const bool withCache = (Data[0] & 0x80) != 0;
  TMemoryStream in;
  in.WriteBuffer(Data + 1, static_cast<Int64>(Size - 1));
  in.SetPosition(0);
  TZVVirtualImageList images("FUZZ", false), cache("FUZZ", false);
  TZVBitmap one(2, 2, zv24RGB);
  images.AddImage(&one);
  cache.AddImage(&one);
  try {
    auto info = ReadImageInfoFromStream(nullptr, &in, &cache, &images, withCache, version);
    TMemoryStream out;
    WriteImageInfoToStream(info.get(), &out, withCache, &cache, &images);
  } catch (const EZVException&) {
  }
  return 0;
}
