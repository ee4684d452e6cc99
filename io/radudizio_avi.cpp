// AVI frames of the input/output component: opening a file, reading one frame into the working
// bitmap, closing it, and loading an AVI file by name.
#include <exception>
#include "StrUtils.h"
#include "radudizio_private.h"
#include "radudizproc_dib.h"
#include "zvavifile.h"
#include "zvioparams.h"
#include "zvpixels.h"
#include "zvsettings.h"
#include "zvworkbmp.h"
#include "zvxBitmaps.h"

namespace {

// 1000 / (rate / scale) ms; 0 for a rate or scale of 0 (no frame time can be had from them).
double AVIFrameDelay(const TZVAVIStreamInfo& Info) {
  if (Info.Rate == 0 || Info.Scale == 0) return 0;
  return 1000.0 / (double(Info.Rate) / double(Info.Scale));
}

}  // namespace

Integer TRadudizIO::OpenAVIFile(const WideString& FileName) {
  SetAbortFlag(false);
  if (FAVIFile) CloseAVIFile();
  // The frames read from it describe this file alone.
  BeginNewPicture();
  TIOParams* params = GetParams();
  params->SetFrameCount(0);
  params->FileName = FileName;
  params->FileType = zvfUnknown;
  auto file = std::make_unique<TZVAVIFile>();
  if (!file->Open(Utf16ToUtf8(FileName))) {
    SetAbortFlag(true);
    SetLastError(file->Error() + " (\"" + Utf16ToUtf8(FileName) + "\")");
    return 0;
  }
  FAVIFile = std::move(file);
  const TZVAVIStreamInfo& info = FAVIFile->Info();
  params->SetFrameCount(Integer(info.Length));
  params->AVI_FrameDelayTime = AVIFrameDelay(info);
  return Integer(info.Length);
}

bool TRadudizIO::ReadAVIFrame(Cardinal Index) {
  return TIOOperation::Run(this, [&]() -> bool {
    CheckHasBitmap();
    if (ShouldRunAsync()) {
      StartWorker([this, Index] { ReadAVIFrame(Index); });
      return false;
    }
    SetAbortFlag(false);
    if (!EnsurePixelFormats({})) return false;
    if (!FAVIFile || Index >= FAVIFile->Info().Length) return false;
    TZVPackedDIB dib;
    const bool got = FAVIFile->GetFrame(Integer(Index), dib);
    TIOParams* params = GetParams();
    params->SetFrameCount(Integer(FAVIFile->Info().Length));
    params->AVI_FrameDelayTime = AVIFrameDelay(FAVIFile->Info());
    if (!got) {
      SetAbortFlag(true);
      SetLastError(FAVIFile->Error().empty() ? "AVI: frame " + std::to_string(Index) + " cannot be read"
                                             : FAVIFile->Error());
      return false;
    }
    TZVDibbitmap temp;
    Integer bitCount = 0;
    try {
      bitCount = DrawPackedDIBToDibBitmap(dib.data(), Int64(dib.size()), &temp);
    } catch (const std::exception& e) {
      SetAbortFlag(true);
      SetLastError(std::string("AVI: frame ") + std::to_string(Index) + ": " + e.what());
      return false;
    }
    FWork->CopyFromDibbitmap(&temp);
    Integer bits = 0, samples = 0;
    BitCountToSampleLayout(bitCount, false, bits, samples);
    params->BitsPerSample = bits, params->SamplesPerPixel = samples;
    params->DpiX = GetGlobalSettings()->DefaultDpiX;
    params->DpiY = GetGlobalSettings()->DefaultDpiY;
    params->Width = params->FileWidth = temp.GetWidth();
    params->Height = params->FileHeight = temp.GetHeight();
    params->ColorMap.clear();
    UpdateAttachedView();
    const bool result = !Aborting();
    ClearModified(false);
    return result;
  });
}

void TRadudizIO::CloseAVIFile() {
  if (!FAVIFile) return;
  // A frame read handed to a worker must end before its file goes.
  if (!IsInWorkerThread()) WaitForThreads(false);
  FAVIFile.reset();
}

bool TRadudizIO::LoadAVIByName(const WideString& FileName) {
  // In asynchronous mode the whole open, read and close runs on the worker, so the frame is
  // never read from a file closed behind it.
  if (ShouldRunAsync()) {
    StartWorker([this, FileName] { LoadFromFileOfType(FileName, zvfAVI); });
    return true;
  }
  OpenAVIFile(FileName);
  if (Aborting()) return false;
  const bool read = ReadAVIFrame(Cardinal(GetParams()->ImageIndex));
  CloseAVIFile();
  GetParams()->FileName = FileName;
  GetParams()->FileType = zvfAVI;
  // A frame that could not be read is a failed load.
  if (!read || Aborting()) {
    SetAbortFlag(true);
    if (LastError().empty())
      SetLastError("AVI: frame " + std::to_string(GetParams()->ImageIndex) + " of \"" + Utf16ToUtf8(FileName) +
                   "\" cannot be read");
    return false;
  }
  return true;
}
