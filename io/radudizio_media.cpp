// Media files (MPEG, WMV and whatever else the video graph plays) of the input/output component:
// opening one for its frame count, reading frames by seeking and grabbing, closing it, loading one
// by name; and the attached view's video graph.
#include "Messages.h"
#include "StrUtils.h"
#include "radudizio_private.h"
#include "zvdirectshow.h"
#include "zvioparams.h"
#include "zvmediafoundation.h"
#include "zvview.h"
#include "zvxBitmaps.h"

Integer TRadudizIO::OpenMediaFile(const WideString& FileName) {
  CloseMediaFile();
  SetAbortFlag(true);
  FMediaFile = std::make_unique<TZVDirectShow>();
  TZVDirectShow& graph = *FMediaFile;
  graph.InputFileName = Utf16ToUtf8(FileName);
  graph.GrabFrames = true;
  graph.Connect();
  graph.Pause();
  graph.SetTimeFormat(kZVTimeFormatMediaTime);
  const Int64 d = graph.GetDuration();
  if (d == 0) {
    SetLastError("Video: \"" + Utf16ToUtf8(FileName) + "\" cannot be played");
    return 0;
  }
  graph.SetTimeFormat(kZVTimeFormatFrame);
  const Int64 f = graph.GetDuration();
  const Int64 t = graph.GetFrameTime();
  Int64 n = f;
  FFrameStep = 1;
  if (f == d && t != 0) {  // the graph cannot count frames: the duration in frame times
    n = d / t;
    FFrameStep = Integer(t);
  }
  // No frames give no frame duration (instead of a division by zero).
  FFrameDuration = n != 0 ? double(d) / 10000000.0 / double(n) * 1000.0 : 0;
  SetAbortFlag(false);
  // The frames read from it describe this file alone.
  BeginNewPicture();
  TIOParams* params = GetParams();
  params->SetFrameCount(Integer(n));
  params->FileType = zvfUnknown;
  ClearModified(false);
  params->FileName = FileName;
  std::string name;
  Integer w = 0, h = 0;
  graph.GetVideoSize(w, h, name);
  params->Width = params->FileWidth = w;
  params->Height = params->FileHeight = h;
  return Integer(n);
}

bool TRadudizIO::ReadMediaFrame(Integer Index) {
  CheckHasBitmap();
  if (!FMediaFile) return false;
  GetParams()->SetFrameIndex(Index);
  FMediaFile->SetPosition(Int64(Index) * FFrameStep);
  // A frame that could not be had is a failure, not a bitmap left unfilled.
  if (!FMediaFile->GrabFrame(FWork, false)) {
    SetAbortFlag(true);
    SetLastError("Video: frame " + std::to_string(Index) + " cannot be read");
    return false;
  }
  GetParams()->MEDIAFILE_FrameDelayTime = FFrameDuration;
  UpdateAttachedView();
  ClearModified(false);
  return true;
}

void TRadudizIO::CloseMediaFile() { FMediaFile.reset(); }

bool TRadudizIO::IsMediaFileOpen() const { return FMediaFile != nullptr; }

bool TRadudizIO::LoadMediaByName(const WideString& FileName, TZVFileFormat FileType) {
  // In asynchronous mode the open, read and close run as one call on the worker.
  if (ShouldRunAsync()) {
    StartWorker([this, FileName, FileType] { LoadFromFileOfType(FileName, FileType); });
    return true;
  }
  OpenMediaFile(FileName);
  if (Aborting()) {
    CloseMediaFile();
    return false;
  }
  const bool read = ReadMediaFrame(GetParams()->ImageIndex);
  CloseMediaFile();
  GetParams()->FileName = FileName;
  GetParams()->FileType = FileType;
  return read;
}

TZVDirectShow* TRadudizIO::GetDirectShow() {
  if (!FCaptureGraph) {
    FCaptureGraph = std::make_unique<TZVDirectShow>();
    if (FAttachedView)
      FCaptureGraph->SetNotifyWindow(FAttachedView->Handle(), Integer(ZVM_DSHOWNEWFRAME), Integer(ZVM_DSHOWEVENT));
  }
  return FCaptureGraph.get();
}

void TRadudizIO::RebindVideoNotifications() {
  if (!FAttachedView) return;
  const HWND window = FAttachedView->HandleValue();
  if (FCaptureGraph && FCaptureGraph->NotifyWindow() != window)
    FCaptureGraph->SetNotifyWindow(window, Integer(ZVM_DSHOWNEWFRAME), Integer(ZVM_DSHOWEVENT));
  if (FMediaReader) {
    FMediaReader->ClearReceivers();
    FMediaReader->AddReceiver(
        std::make_shared<TZVMediaFoundationReaderWindowNotifyReceiver>(window, Integer(ZVM_MFNOTIFY)));
  }
}

void TRadudizIO::SetMediaFoundationReader(std::unique_ptr<TZVMediaFoundationReader> Reader) {
  FMediaReader = std::move(Reader);
}
