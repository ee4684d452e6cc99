// The input/output component's PNM (PBM, PGM, PPM) and wireless-bitmap methods.
#include "zvpnm.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvioparams.h"
#include "StrUtils.h"
#include "zvtexthelpers.h"

// Files keep 24-bit, bilevel, 16-bit grey and 48-bit images as they are; streams write 24 bits
// (48-bit images too), as the stream family always has, but keep 16-bit grey grey.
void TRadudizIO::DoSavePXMAs(TStream* Stream, bool ToFile, bool AskGrey) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  const TZVPixelFormat pf = FWork->PixelFormat();
  const bool keep = pf == zv24RGB || pf == zv1g || pf == zv16g || (ToFile && pf == zvRGB48);
  std::unique_ptr<TZVBitmap> copy;
  WritePXMStreamAs(Stream, WriterImage(FWork, keep, copy), GetParams(), progress, AskGrey);
}

void TRadudizIO::DoSavePXMFile(TStream* Stream) { DoSavePXMAs(Stream, true); }

void TRadudizIO::DoSavePGMFile(TStream* Stream) { DoSavePXMAs(Stream, true, true); }

bool TRadudizIO::LoadPXMFile(const WideString& FileName) { return LoadCodecFile(FileName, zvfPXM); }

bool TRadudizIO::LoadPXMStream(TStream* Stream) { return LoadCodecStream(Stream, zvfPXM); }

void TRadudizIO::SavePXMFile(const WideString& FileName) {
  // A graymap's name asks for grey; the other names leave the choice to the picture and the params.
  const bool grey = GetLowerFileExt(Utf16ToUtf8(FileName), true) == ".pgm";
  SaveFormatFile(FileName, zvfPXM, &TRadudizIO::SavePXMFile, grey ? &TRadudizIO::DoSavePGMFile : &TRadudizIO::DoSavePXMFile);
}

void TRadudizIO::SavePXMStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SavePXMStream(Stream); }, [&] { DoSavePXMAs(Stream, false); });
}

bool TRadudizIO::LoadWBMPFile(const WideString& FileName) { return LoadCodecFile(FileName, zvfWBMP); }

bool TRadudizIO::LoadWBMPStream(TStream* Stream) { return LoadCodecStream(Stream, zvfWBMP); }

void TRadudizIO::SaveWBMPFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfWBMP, &TRadudizIO::SaveWBMPFile, &TRadudizIO::DoSaveWBMP);
}

void TRadudizIO::SaveWBMPStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SaveWBMPStream(Stream); }, [&] { DoSaveWBMP(Stream); });
}
