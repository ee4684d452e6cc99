// Feeds arbitrary bytes to the "VIRTUALIMAGELIST" stream: every input must end in a list (whose
// entries then lend without reading past their bytes), false or the library's error, without a
// crash, a hang or a large allocation. A list that held an image before must still hold it after
// an error.
#include <cstdint>
#include <cstdlib>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvvirtlist.h"
#include "zvxBitmaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  in.SetPosition(0);
  TZVVirtualImageList list("FUZZ", false);
  TZVBitmap keep(2, 2, zv24RGB);
  list.AddImage(&keep);
  try {
    if (list.LoadFromStream(&in)) {
      for (Integer i = 0; i < list.Count(); ++i) {
        TZVBitmap* b = list.AcquireBitmap(list.GetEntry(i));
        if (b) list.ReleaseBitmap(b, false);
      }
    }
  } catch (const EZVException&) {
    if (list.Count() != 1) std::abort();
  }
  return 0;
}
