// The input/output component's PostScript methods: one-page documents, and the end of a document
// that a subclass keeps open.
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvioparams.h"
#include "zvps.h"

// The writer takes bilevel and 24-bit images as they are and converts others on its own copy.
void TRadudizIO::DoSavePS(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  WritePSStream(Stream, *FWork, GetParams(), progress);
}

void TRadudizIO::SavePSFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfPS, &TRadudizIO::SavePSFile, &TRadudizIO::DoSavePS);
}

void TRadudizIO::SavePSStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SavePSStream(Stream); }, [&] { DoSavePS(Stream); });
}

void TRadudizIO::ClosePSFile() {
  if (FPSState && FPSStream) EndPSWrite(FPSState, FPSStream.get());
  FPSState.reset();
  FPSStream.reset();
}
