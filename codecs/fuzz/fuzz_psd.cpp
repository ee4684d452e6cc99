// Feeds arbitrary bytes to the Photoshop reader (layers asked for on odd sizes) and writes what it
// read back, layers included: every input must end in an image, the abort flag or the library's
// error.
#include <cstdint>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvpsd.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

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
  TZVPSDLayerList layers;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  try {
    ReadPSDStream(&in, &bitmap, &params, &layers, (Size & 1) != 0, progress);
    if (abort || bitmap.IsEmpty() || Int64(bitmap.GetWidth()) * bitmap.GetHeight() > 65536) return 0;
    std::vector<TZVLayer*> list;
    for (auto& l : layers) list.push_back(l.get());
    TMemoryStream out;
    WritePSDStream(&out, &params, progress, list, &bitmap);
  } catch (const Exception&) {
  }
  return 0;
}
