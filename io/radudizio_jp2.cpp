// The input/output component's JPEG 2000 methods: JP2 files (13) and code streams (14).
#include "Classes.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvioparams.h"

// Sends each JPEG 2000 load and save to shared routines, with the format constant telling JP2 and
// J2K apart. A file save hands over two member pointers, the public method and the one that writes
// the stream.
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
  // The first lambda re-enters this public method and holds its own copy of Stream, while the
  // second, which does the writing, refers to the parameter itself.
  TIOOperation::RunFormat(this, [this, Stream] { SaveJP2Stream(Stream); }, [&] { DoSaveJP2(Stream); });
}
void TRadudizIO::SaveJ2KStream(TStream* Stream) {
  TIOOperation::RunFormat(this, [this, Stream] { SaveJ2KStream(Stream); }, [&] { DoSaveJ2K(Stream); });
}
