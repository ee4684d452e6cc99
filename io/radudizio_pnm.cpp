// The input/output component's PNM (PBM, PGM, PPM) and wireless-bitmap methods.
#include "zvpnm.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvioparams.h"

bool TRadudizIO::DoLoadPXM(TStream* Stream, const WideString& FileName) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  ReadPXMStream(Stream, FWork, GetParams(), false, progress);
  AfterLoad(FileName, zvfPXM, true);
  return !Aborting();
}

bool TRadudizIO::DoLoadWBMP(TStream* Stream, const WideString& FileName) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  ReadWBMPStream(Stream, FWork, GetParams(), false, progress);
  // The default resolution, but the pixels are taken as they are.
  AfterLoad(FileName, zvfWBMP, true, false);
  return !Aborting();
}

// Files keep 24-bit, bilevel, 16-bit grey and 48-bit images as they are; streams write 24 bits
// (48-bit images too), as the stream family always has, but keep 16-bit grey grey.
void TRadudizIO::DoSavePXMAs(TStream* Stream, bool ToFile) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  const TZVPixelFormat pf = FWork->PixelFormat();
  const bool keep = pf == zv24RGB || pf == zv1g || pf == zv16g || (ToFile && pf == zvRGB48);
  std::unique_ptr<TZVBitmap> copy;
  WritePXMStream(Stream, WriterImage(FWork, keep, copy), GetParams(), progress);
}

void TRadudizIO::DoSavePXMFile(TStream* Stream) { DoSavePXMAs(Stream, true); }

void TRadudizIO::DoSaveWBMP(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  std::unique_ptr<TZVBitmap> copy;
  WriteWBMPStream(Stream, WriterImage24(FWork, copy), progress);
}

bool TRadudizIO::LoadPXMFile(const WideString& FileName) {
  return LoadFormatFile(FileName, &TRadudizIO::LoadPXMFile, &TRadudizIO::DoLoadPXM);
}

bool TRadudizIO::LoadPXMStream(TStream* Stream) {
  return TIOOperation::RunFormat(
      this, [this, Stream] { LoadPXMStream(Stream); }, [&] { return DoLoadPXM(Stream, WideString()); });
}

void TRadudizIO::SavePXMFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfPXM, &TRadudizIO::SavePXMFile, &TRadudizIO::DoSavePXMFile);
}

void TRadudizIO::SavePXMStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SavePXMStream(Stream); }, [&] { DoSavePXMAs(Stream, false); });
}

bool TRadudizIO::LoadWBMPFile(const WideString& FileName) {
  return LoadFormatFile(FileName, &TRadudizIO::LoadWBMPFile, &TRadudizIO::DoLoadWBMP);
}

bool TRadudizIO::LoadWBMPStream(TStream* Stream) {
  return TIOOperation::RunFormat(
      this, [this, Stream] { LoadWBMPStream(Stream); }, [&] { return DoLoadWBMP(Stream, WideString()); });
}

void TRadudizIO::SaveWBMPFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfWBMP, &TRadudizIO::SaveWBMPFile, &TRadudizIO::DoSaveWBMP);
}

void TRadudizIO::SaveWBMPStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SaveWBMPStream(Stream); }, [&] { DoSaveWBMP(Stream); });
}
