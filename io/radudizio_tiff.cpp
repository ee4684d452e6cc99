// The input/output component's TIFF methods: loads through a buffered stream, block headers,
// the page count as result and the alpha mask into the alpha plane.
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvbufstream.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvlastreason.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvtiff.h"

namespace {
constexpr Integer kTIFFReadBuffer = 8192;
}

// Offsets count from the image's start, also behind a block header, as the writer writes them.
bool TRadudizIO::DoLoadTIFFAs(TStream* Stream, const WideString& FileName, bool WithHeader, Integer& Pages) {
  Pages = -1;
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  Int64 blockEnd = -1;
  if (WithHeader) {
    const Int64 length = ReadStreamBlockHeader(Stream, "TIFF");
    if (length < 0) {
      SetAbortFlag(true);
      SetLastError("TIFF: the stream does not start with a \"TIFF\" block header");
      return false;
    }
    blockEnd = Stream->Position() + length;
  }
  std::unique_ptr<TZVMask> mask;
  {
    TZVBufferedReadStream buffered(Stream, GetGlobalSettings()->StreamRelativeOrigin, kTIFFReadBuffer);
    ReadTIFFStream(FWork, &buffered, Pages, GetParams(), progress, mask);
  }
  if (mask && !Aborting()) ZVMaskToAlphaPlane(*mask, *FWork);
  if (blockEnd >= 0) Stream->SetPosition(blockEnd);
  // A page past the file's last one: the reader leaves the bitmap as it was and only counts the
  // pages; here that is a failed load that says why (and the old picture is not adjusted again).
  std::string missing;
  if (!Aborting() && Pages >= 0) missing = MissingPageReason("page", GetParams()->TIFF_ImageIndex, Pages);
  if (!missing.empty()) {
    GetParams()->SetFrameCount(Pages);
    SetAbortFlag(true);
    ZVKeepReason(missing);
  }
  AfterLoad(FileName, zvfTIFF, true, missing.empty());
  return !Aborting();
}

Integer TRadudizIO::LoadTIFFFile(const WideString& FileName) {
  return TIOOperation::Run(this, [&]() -> Integer {
    CheckHasBitmap();
    if (ShouldRunAsync()) {
      StartWorker([this, FileName] { LoadTIFFFile(FileName); });
      return -1;
    }
    SetAbortFlag(true);
    TFileStream file(Utf16ToUtf8(FileName), fmOpenRead | fmShareDenyWrite);
    Integer pages = -1;
    DoLoadTIFFAs(&file, FileName, false, pages);
    return Aborting() ? -1 : pages;
  });
}

Integer TRadudizIO::LoadTIFFStream(TStream* Stream) {
  return TIOOperation::Run(this, [&]() -> Integer {
    CheckHasBitmap();
    if (ShouldRunAsync()) {
      StartWorker([this, Stream] { LoadTIFFStream(Stream); });
      return -1;
    }
    Integer pages = -1;
    DoLoadTIFFAs(Stream, WideString(), FStreamHeaders, pages);
    return Aborting() ? -1 : pages;
  });
}

// A load handed to a worker has not ended: the flag is the worker's, and the dispatch reports the
// hand-over as the other formats' loads do.
bool TRadudizIO::LoadTIFFFileForDispatch(const WideString& FileName) {
  LoadTIFFFile(FileName);
  return TIOOperation::HandedOff(this) || !Aborting();
}

bool TRadudizIO::LoadTIFFStreamForDispatch(TStream* Stream) {
  LoadTIFFStream(Stream);
  return TIOOperation::HandedOff(this) || !Aborting();
}

// The image is written as it is (the writer converts what TIFF cannot hold on its own copy);
// with a block header its length is patched in once the page is written.
void TRadudizIO::DoSaveTIFFAs(TStream* Stream, bool WithHeader) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  const Int64 start = Stream->Position();
  if (WithHeader) WriteStreamBlockHeader(Stream, "TIFF", 0);
  WriteTIFFStream(Stream, false, FWork, progress, GetParams());
  if (!WithHeader) return;
  const Int64 end = Stream->Position();
  Stream->SetPosition(start);
  WriteStreamBlockHeader(Stream, "TIFF", end - start - kStreamBlockHeaderSize);
  Stream->SetPosition(end);
}

void TRadudizIO::DoSaveTIFF(TStream* Stream) { DoSaveTIFFAs(Stream, false); }

void TRadudizIO::SaveTIFFFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfTIFF, &TRadudizIO::SaveTIFFFile, &TRadudizIO::DoSaveTIFF);
}

void TRadudizIO::SaveTIFFStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SaveTIFFStream(Stream); }, [&] { DoSaveTIFFAs(Stream, FStreamHeaders); });
}
