// The input/output component's DICOM methods (format 28).
#include "Classes.h"
#include "hyzvdefs.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvdicom.h"
#include "zvioparams.h"

// Moves single pictures between the working bitmap and DICOM data. Loads use the shared codec
// path, while saves have their own body: once BeginSave succeeds, the sample format and size go
// into the parameters, and then the begin, frame and end calls must run in that order.
void TRadudizIO::DoSaveDICOM(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  const TZVPixelFormat f = FWork->PixelFormat();
  // Any other layout raises here, before the write context exists, so nothing has reached the
  // stream yet.
  if (f != zv1g && f != zv8g && f != zv16g && f != zv24RGB)
    throw EZVException("DICOM saving: unsupported pixel format");
  TIOParams* p = GetParams();
  p->SetSampleFormat(f);
  p->Width = FWork->GetWidth();
  p->Height = FWork->GetHeight();
  TZVDicomWriteContextPtr w = BeginDICOMWrite(Stream, p, 1, progress);
  WriteDICOMFrame(w.get(), *FWork);
  EndDICOMWrite(std::move(w));
}

bool TRadudizIO::LoadDICOMFile(const WideString& FileName) { return LoadCodecFile(FileName, zvfDICOM); }
bool TRadudizIO::LoadDICOMStream(TStream* Stream) { return LoadCodecStream(Stream, zvfDICOM); }
void TRadudizIO::SaveDICOMFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfDICOM, &TRadudizIO::SaveDICOMFile, &TRadudizIO::DoSaveDICOM);
}
void TRadudizIO::SaveDICOMStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SaveDICOMStream(Stream); }, [&] { DoSaveDICOM(Stream); });
}
