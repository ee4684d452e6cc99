// Feeds arbitrary bytes to ReadWICStream for each format behind the platform imaging component
// (DDS, HEIF/AVIF, WebP, the catch-all, JPEG XR and camera RAW), with the first byte choosing the
// type and the read options: every input must end in an image or the abort flag, never a crash or a hang.
#include <cstdint>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvwic.h"
#include "zvxBitmaps.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  static const TZVFileFormat kTypes[] = {zvfDDS, zvfHEIF, zvfWEBP, zvfWIC, zvfHDP, zvfRAW, zvfWIC, zvfRAW};
  TMemoryStream in;
  in.WriteBuffer(Data + 1, static_cast<Int64>(Size - 1));
  in.SetPosition(0);
  TZVBitmap bitmap;
  TIOParams params;
  const TZVFileFormat type = kTypes[(Data[0] & 3) | ((Data[0] & 0x40) >> 4)];
  params.NativePixelFormat = (Data[0] & 4) != 0;
  params.GetThumbnail = (Data[0] & 8) != 0;
  params.ImageIndex = (Data[0] >> 4) & 3;
  params.RAW_GetEmbeddedPreview = (Data[0] & 0x80) != 0;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  try {
    ReadWICStream(&in, type, &bitmap, false, progress, &params);
    in.SetPosition(0);
    IsWICFormatStream(&in, type);
  } catch (const EZVException&) {
  }
  return 0;
}
