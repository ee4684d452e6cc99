// The input/output component's JPEG 2000 methods: JP2 files (13) and code streams (14).
#include "Classes.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvioparams.h"
#include "zvjp2.h"

bool TRadudizIO::DoLoadJPEG2000(TStream* Stream, const WideString& FileName, TZVFileFormat FileType) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  ReadJPEG2000Stream(Stream, FWork, GetParams(), false, progress);
  AfterLoad(FileName, FileType, true);
  return !Aborting();
}

// Formats other than zv1g, zv8g, zv16g and zv24RGB are converted by the writer on its own copy,
// so that saving never changes the user's image.
void TRadudizIO::DoSaveJPEG2000(TStream* Stream, Integer Format) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  WriteJPEG2000Stream(Stream, *FWork, GetParams(), Format, progress);
}

bool TRadudizIO::LoadJP2File(const WideString& FileName) {
  return LoadFormatFile(FileName, &TRadudizIO::LoadJP2File, &TRadudizIO::DoLoadJP2);
}
bool TRadudizIO::LoadJ2KFile(const WideString& FileName) {
  return LoadFormatFile(FileName, &TRadudizIO::LoadJ2KFile, &TRadudizIO::DoLoadJ2K);
}
bool TRadudizIO::LoadJP2Stream(TStream* Stream) {
  return TIOOperation::RunFormat(
      this, [this, Stream] { LoadJP2Stream(Stream); }, [&] { return DoLoadJPEG2000(Stream, WideString(), zvfJP2); });
}
bool TRadudizIO::LoadJ2KStream(TStream* Stream) {
  return TIOOperation::RunFormat(
      this, [this, Stream] { LoadJ2KStream(Stream); }, [&] { return DoLoadJPEG2000(Stream, WideString(), zvfJ2K); });
}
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
