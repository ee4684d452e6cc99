// The input/output component's JPEG 2000 methods: JP2 files (13) and code streams (14).
#include "Classes.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvioparams.h"
#include "zvjp2.h"

// Formats other than zv1g, zv8g, zv16g and zv24RGB are converted by the writer on its own copy,
// so that saving never changes the user's image.
void TRadudizIO::DoSaveJPEG2000(TStream* Stream, Integer Format) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  WriteJPEG2000Stream(Stream, *FWork, GetParams(), Format, progress);
}

bool TRadudizIO::LoadJP2File(const WideString& FileName) { return LoadCodecFile(FileName, zvfJP2); }
bool TRadudizIO::LoadJ2KFile(const WideString& FileName) { return LoadCodecFile(FileName, zvfJ2K); }
bool TRadudizIO::LoadJP2Stream(TStream* Stream) { return LoadCodecStream(Stream, zvfJP2); }
bool TRadudizIO::LoadJ2KStream(TStream* Stream) { return LoadCodecStream(Stream, zvfJ2K); }
void TRadudizIO::SaveJP2File(const WideString& FileName) {
  SaveFormatFile(FileName, zvfJP2, &TRadudizIO::SaveJP2File, &TRadudizIO::DoSaveJP2);
}
void TRadudizIO::SaveJ2KFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfJ2K, &TRadudizIO::SaveJ2KFile, &TRadudizIO::DoSaveJ2K);
}
void TRadudizIO::SaveJP2Stream(TStream* Stream) {
  TIOOperation::RunFormat(this, [this, Stream] { SaveJP2Stream(Stream); }, [&] { DoSaveJP2(Stream); });
}
void TRadudizIO::SaveJ2KStream(TStream* Stream) {
  TIOOperation::RunFormat(this, [this, Stream] { SaveJ2KStream(Stream); }, [&] { DoSaveJ2K(Stream); });
}
