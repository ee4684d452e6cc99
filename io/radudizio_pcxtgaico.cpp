// The input/output component's PCX, DCX, Targa, icon, cursor and raw-pixel methods.
#include <cstring>
#include "Classes.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvico.h"
#include "zvmask.h"
#include "zvpcx.h"
#include "zvtga.h"
#include "zvscopeexit.h"

// ---------------------------------------------------------------------------------------------
// PCX

// With a block header the data are the block ("PCX2") or the rest of the stream after the older
// four letters ("PCX"); a stream that starts otherwise is refused. Without one, the whole stream
// (held to what is left of it).
bool TRadudizIO::DoLoadPCXAs(TStream* Stream, const WideString& FileName, bool WithHeader) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  Int64 size = Stream->Size(), blockEnd = -1;
  if (WithHeader) {
    const Int64 start = Stream->Position();
    char tag[4] = {};
    const Int64 got = Stream->Read(tag, 4);
    Stream->SetPosition(start);
    if (got < 3 || std::memcmp(tag, "PCX", 3) != 0) {
      Fail(FormatName(zvfPCX) + ": the stream has no PCX block header");
      return false;
    }
    if (got == 4 && tag[3] == '2') {
      size = ReadStreamBlockHeader(Stream, "PCX2");
      if (size < 0) {
        Fail(FormatName(zvfPCX) + ": the PCX block header is damaged");
        return false;
      }
      blockEnd = Stream->Position() + size;
    } else {
      Stream->SetPosition(start + 4);
      size = Stream->Size() - Stream->Position();
    }
  }
  ReadPCXStream(Stream, FWork, GetParams(), false, progress, size);
  if (blockEnd >= 0) Stream->SetPosition(blockEnd);
  AfterLoad(FileName, zvfPCX, true);
  return !Aborting();
}

bool TRadudizIO::DoLoadPCX(TStream* Stream, const WideString& FileName) { return DoLoadPCXAs(Stream, FileName, false); }

void TRadudizIO::DoSavePCXAs(TStream* Stream, bool WithHeader) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  std::unique_ptr<TZVBitmap> copy;
  const TZVBitmap& image = WriterImage24(FWork, copy);
  const Int64 start = Stream->Position();
  if (WithHeader) WriteStreamBlockHeader(Stream, "PCX2", 0);
  WritePCXStream(Stream, image, GetParams(), progress);
  if (!WithHeader || Aborting()) return;
  const Int64 end = Stream->Position();
  Stream->SetPosition(start);
  WriteStreamBlockHeader(Stream, "PCX2", end - start - kStreamBlockHeaderSize);
  Stream->SetPosition(end);
}

void TRadudizIO::DoSavePCX(TStream* Stream) { DoSavePCXAs(Stream, false); }

bool TRadudizIO::LoadPCXFile(const WideString& FileName) {
  return LoadFormatFile(FileName, &TRadudizIO::LoadPCXFile, &TRadudizIO::DoLoadPCX);
}

bool TRadudizIO::LoadPCXStream(TStream* Stream) {
  return TIOOperation::RunFormat(
      this, [this, Stream] { LoadPCXStream(Stream); },
      [&] { return DoLoadPCXAs(Stream, WideString(), FStreamHeaders); });
}

void TRadudizIO::SavePCXFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfPCX, &TRadudizIO::SavePCXFile, &TRadudizIO::DoSavePCX);
}

void TRadudizIO::SavePCXStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SavePCXStream(Stream); }, [&] { DoSavePCXAs(Stream, FStreamHeaders); });
}

// ---------------------------------------------------------------------------------------------
// DCX

// Inserts the image as page DCX_ImageIndex into the DCX the stream holds from its position.
void TRadudizIO::DoSaveDCX(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  WriteDCXStream(Stream, *FWork, GetParams(), progress);
}

bool TRadudizIO::LoadDCXFile(const WideString& FileName) { return LoadCodecFile(FileName, zvfDCX); }

bool TRadudizIO::LoadDCXStream(TStream* Stream) { return LoadCodecStream(Stream, zvfDCX); }

// A new DCX holds the image as its one page, whatever page index the parameters kept from the
// last read (an index past the pages would add none and leave a DCX without pages).
void TRadudizIO::DoSaveNewDCX(TStream* Stream) {
  TIOParams* p = GetParams();
  const auto kept = ZVOnScopeExit([p, index = p->DCX_ImageIndex] { p->DCX_ImageIndex = index; });
  p->DCX_ImageIndex = 0;
  DoSaveDCX(Stream);
}

void TRadudizIO::SaveDCXFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfDCX, &TRadudizIO::SaveDCXFile, &TRadudizIO::DoSaveNewDCX);
}

// A one-page DCX written at the stream's position: it is built apart and then written, so that
// nothing the caller's stream holds before that position, or past the new file, is lost.
void TRadudizIO::SaveDCXStream(TStream* Stream) {
  TIOOperation::RunFormat(this, [this, Stream] { SaveDCXStream(Stream); }, [&] {
    TMemoryStream page;
    DoSaveNewDCX(&page);
    if (Aborting()) return;
    TZVProgressRecord progress;
    InitProgress(progress);
    StreamWriteWithErrorFlag(Stream, FAborting, page.Memory(), page.Size());
  });
}

// ---------------------------------------------------------------------------------------------
// Targa

void TRadudizIO::DoSaveTGA(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  std::unique_ptr<TZVBitmap> copy;
  const TZVBitmap& image = WriterImage24(FWork, copy);
  std::unique_ptr<TZVMask> mask = ZVAlphaPlaneToMask(*FWork);
  WriteTGAStream(Stream, image, GetParams(), mask.get(), progress);
}

bool TRadudizIO::LoadTGAFile(const WideString& FileName) { return LoadCodecFile(FileName, zvfTGA); }

bool TRadudizIO::LoadTGAStream(TStream* Stream) { return LoadCodecStream(Stream, zvfTGA); }

void TRadudizIO::SaveTGAFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfTGA, &TRadudizIO::SaveTGAFile, &TRadudizIO::DoSaveTGA);
}

void TRadudizIO::SaveTGAStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SaveTGAStream(Stream); }, [&] { DoSaveTGA(Stream); });
}

// ---------------------------------------------------------------------------------------------
// Icons and cursors

bool TRadudizIO::LoadICOFile(const WideString& FileName) { return LoadCodecFile(FileName, zvfICO); }

bool TRadudizIO::LoadICOStream(TStream* Stream) { return LoadCodecStream(Stream, zvfICO); }

void TRadudizIO::SaveICOFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfICO, &TRadudizIO::SaveICOFile, &TRadudizIO::DoSaveICO);
}

void TRadudizIO::SaveICOStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SaveICOStream(Stream); }, [&] { DoSaveICO(Stream); });
}

bool TRadudizIO::LoadCURFile(const WideString& FileName) { return LoadCodecFile(FileName, zvfCUR); }

bool TRadudizIO::LoadCURStream(TStream* Stream) { return LoadCodecStream(Stream, zvfCUR); }

// ---------------------------------------------------------------------------------------------
// Raw pixels

// The working bitmap, allocated by the caller, is filled as the parameters describe the data.
bool TRadudizIO::LoadRawBitmapStream(TStream* Stream) { return LoadCodecStream(Stream, zvfBMPRAW); }
