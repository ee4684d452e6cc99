// Feeds arbitrary bytes to the icon and cursor readers (several images, native palettes, the
// 256 x 256 modes) and writes what they read back as an icon: every input must end in an image,
// the abort flag or the library's error.
#include <cstdint>
#include <memory>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvico.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const Byte mode = Size > 0 ? Data[Size - 1] : 0;
  for (int codec = 0; codec < 2; ++codec) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    TIOParams params;
    params.ICO_ImageIndex = params.CUR_ImageIndex = mode & 3;
    params.NativePixelFormat = (mode & 4) != 0;
    params.IsResource = (mode & 8) != 0 && (mode & 16) != 0;
    std::unique_ptr<TZVMask> mask;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    try {
      IsICOStream(&in);
      IsCURStream(&in);
      if (codec == 0) ReadICOStream(&in, &bitmap, &params, false, progress, mask, false, TZVIcon256Mode((mode >> 5) % 3));
      else ReadCURStream(&in, &bitmap, &params, false, progress, mask, false);
      if (bitmap.IsEmpty() || abort || bitmap.GetWidth() > 300 || bitmap.GetHeight() > 300) continue;
      TMemoryStream out;
      WriteICOStream(&out, bitmap, &params, progress, {{bitmap.GetWidth(), bitmap.GetHeight()}, {5, 3}},
                     {Integer(mode & 32 ? 8 : 32), 4});
    } catch (const Exception&) {
    }
  }
  return 0;
}
