// Feeds arbitrary bytes to the DICOM reader with pixel decoding (frame 0, or frame 1 and the
// window mapping on odd sizes) and writes small images back: every input must end in an image,
// the abort flag or the library's error.
#include <cstdint>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvdicom.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"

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
  params.ImageIndex = Integer(Size & 1);
  params.DICOM_Range = (Size & 1) ? zvdrWindow : zvdrKeepValues;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  ReadDICOMStream(&in, &params, &bitmap, false, progress);
  if (abort || bitmap.IsEmpty() || Int64(bitmap.GetWidth()) * bitmap.GetHeight() > 4096) return 0;
  try {
    TMemoryStream out;
    params.DICOM_Range = zvdrWindow;
    const TZVPixelFormat f = bitmap.PixelFormat();
    if (f != zv1g && f != zv8g && f != zv16g && f != zv24RGB) return 0;
    params.SetSampleFormat(f);
    params.Width = bitmap.GetWidth(), params.Height = bitmap.GetHeight();
    TZVDicomWriteContextPtr w = BeginDICOMWrite(&out, &params, 1, progress);
    WriteDICOMFrame(w.get(), bitmap);
    EndDICOMWrite(std::move(w));
  } catch (const Exception&) {
  }
  return 0;
}
