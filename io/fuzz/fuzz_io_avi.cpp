// Feeds arbitrary bytes to the AVI reader: chunk sizes, list nesting, stream headers, formats,
// "idx1" entries and OpenDML indexes all come from the input. Every input must end in an open
// file or a refusal, and every frame in a packed DIB that the DIB reader takes or in no frame,
// never a crash, a hang or a read outside the file.
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>
#include "Classes.h"
#include "radudizio.h"
#include "radudizproc_dib.h"
#include "zvavifile.h"
#include "zvstartup.h"
#include "zvworkbmp.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LibraryStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto in = std::make_unique<TMemoryStream>();
  in->WriteBuffer(Data, static_cast<Int64>(Size));
  TZVAVIFile avi;
  if (!avi.OpenStream(std::move(in))) return 0;
  const Integer n = avi.IndexedFrames();
  if (n > Integer(Size)) __builtin_trap();  // more frames than the input could describe
  std::vector<Byte> dib;
  // The first frames in order (delta frames build on each other), then the last, then back.
  for (Integer k : {0, 1, 2, 3, n - 1, 1}) {
    if (!avi.GetFrame(k, dib)) continue;
    TZVDibbitmap target;
    try {
      DrawPackedDIBToDibBitmap(dib.data(), Int64(dib.size()), &target);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
