// Feeds arbitrary bytes to the raw pixel reader in every pixel format, data form, arrangement and
// alignment the last bytes choose: every input must fill the bitmap, or end in the library's error.
#include <cstdint>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvraw.h"
#include "zvxBitmaps.h"

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const Byte a = Data[Size - 1], b = Data[Size - 2], c = Data[Size - 3];
  static const TZVPixelFormat kFormats[] = {zv1g, zv8p, zv8g, zv16g, zv24RGB, zv32f, zvCMYK, zvRGB48, zvCIELab};
  TZVBitmap bitmap(1 + b % 37, 1 + c % 23, kFormats[a % 9]);
  TIOParams params;
  params.BMPRAW_DataFormat = Byte((a >> 4) % 3);
  params.BMPRAW_Planes = (a >> 6) & 1;
  params.BMPRAW_ChannelOrder = a >> 7;
  static const Integer kAligns[] = {8, 16, 32, 64, 12};
  params.BMPRAW_RowAlign = kAligns[(b >> 5) % 5];
  params.BMPRAW_HeaderSize = c % 8;
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size - 3));
  in.SetPosition(0);
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  try {
    ReadRawBitmapStream(&in, &bitmap, &params, progress);
  } catch (const Exception&) {
  }
  return 0;
}
