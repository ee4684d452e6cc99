// Feeds arbitrary bytes to the input/output component's GIF load, which composes every frame up
// to the one asked for over the frames' disposals and positions: every input must end in a
// picture or a failed load, never a crash, a hang or an oversized canvas.
#include <cstdint>
#include "Classes.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallIOHooks();
  LibraryStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (const Integer frame : {0, 3}) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    auto io = TRadudizIO::CreateForBitmap(&bitmap);
    io->GetParams()->GIF_ImageIndex = frame;
    io->GetParams()->GIF_RAWLoad = (Size & 1) != 0 && frame == 0;
    try {
      io->LoadGIFStream(&in);
    } catch (const Exception&) {
    }
  }
  return 0;
}
