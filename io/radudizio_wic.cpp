// The input/output component's platform imaging family: HD Photo / JPEG XR, DDS, HEIF, WebP and
// the catch-all type, and the fast loading of JPEG and PNG.
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvcodecframe.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvstreamhelpers.h"
#include "zvwic.h"
#include "zvxBitmaps.h"

// Loads and saves images through the platform's imaging codecs, with files and streams sharing one
// load and one save routine. A load settles the format, gathers metadata for TIFF and JPEG with
// the library's own reader, decodes the pixels into the working bitmap, turns them upright if
// asked and then runs the common steps after a load. The public methods add the file handling and
// the choice between running at once and on a worker thread.
bool TRadudizIO::DoLoadWIC(TStream* Stream, const WideString& FileName, TZVFileFormat FileType) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  // The detected type steers the rest: the metadata probe, the orientation step and the type
  // reported after the load.
  if (FileType == zvfUnknown) FileType = DetectStreamFormat(Stream);
  if (FileType == zvfTIFF || FileType == zvfJPEG) {
    // Metadata from the library's own reader, pixels from the platform.
    const Int64 at = Stream->Position();
    ProbeSource(nullptr, Stream, FileType);
    // The probe consumes stream data, so the decoder has to be put back to the image's start. The
    // abort flag and the progress are reset too, so that nothing from the probe carries over into
    // the real load.
    Stream->SetPosition(at);
    SetAbortFlag(false);
    InitProgress(progress);
  }
  ReadWICStream(Stream, FileType, FWork, false, progress, GetParams());
  if (FWork->IsEmpty()) {
    const std::string why = ZVTakeReason();
    throw EZVException(why.empty() ? std::string("WIC Loading Error") : "WIC Loading Error (" + why + ")");
  }
  TIOParams* p = GetParams();
  if ((FileType == zvfJPEG && p->JPEG_AutoOrientation) || (FileType == zvfTIFF && p->TIFF_AutoOrientation)) {
    ApplyExifOrientation(FWork, p->EXIF_Orientation);
    // Orientation 1 means upright in EXIF. Once the pixels are turned, keeping the old value, say
    // 6, would make a later reader turn them again.
    p->SetExifOrientation(1);
  }
  AfterLoad(FileName, FileType == zvfUnknown ? zvfWIC : FileType, true);
  return !Aborting();
}

void TRadudizIO::DoSaveWIC(TStream* Stream, TZVFileFormat FileType) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  WriteWICStream(Stream, FileType, *FWork, progress, GetParams());
}

bool TRadudizIO::LoadWICFile(const WideString& FileName, TZVFileFormat FileType) {
  return TIOOperation::RunFormat(
      this, [this, FileName, FileType] { LoadWICFile(FileName, FileType); },
      [&] {
        // Raised before the file is opened, so that an open that throws leaves the load marked as
        // aborted.
        SetAbortFlag(true);
        TFileStream file(Utf16ToUtf8(FileName), fmOpenRead | fmShareDenyWrite);
        return DoLoadWIC(&file, FileName, FileType);
      });
}

bool TRadudizIO::LoadWICStream(TStream* Stream, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&] {
    if (ShouldRunAsync()) {
      StartWorker([this, Stream, FileType] { LoadWICStream(Stream, FileType); });
      // True here means that the load was handed over, not that it succeeded. The worker holds
      // only the pointer, so the stream must stay alive until it ends.
      return true;
    }
    return DoLoadWIC(Stream, WideString(), FileType);
  });
}

void TRadudizIO::SaveWICFile(const WideString& FileName, TZVFileFormat FileType) {
  TIOOperation::RunFormat(
      this, [this, FileName, FileType] { SaveWICFile(FileName, FileType); },
      [&] {
        SetAbortFlag(true);
        TReplacingFileStream file(Utf16ToUtf8(FileName));
        DoSaveWIC(&file, FileType);
        // An aborted save returns before Commit and leaves the file name and type in the
        // parameters unchanged; they are updated only after a commit.
        if (Aborting()) {
          SetLastError(WriteFailureText(FormatName(FileType), FileName, &file));
          return;
        }
        file.Commit();
        GetParams()->FileName = FileName;
        GetParams()->FileType = FileType;
      });
}

void TRadudizIO::SaveWICStream(TStream* Stream, TZVFileFormat FileType) {
  TIOOperation::RunFormat(
      this, [this, Stream, FileType] { SaveWICStream(Stream, FileType); }, [&] { DoSaveWIC(Stream, FileType); });
}

bool TRadudizIO::LoadHDPhotoFile(const WideString& FileName) { return LoadWICFile(FileName, zvfHDP); }
bool TRadudizIO::LoadHDPhotoStream(TStream* Stream) { return LoadWICStream(Stream, zvfHDP); }
void TRadudizIO::SaveHDPhotoFile(const WideString& FileName) { SaveWICFile(FileName, zvfHDP); }
void TRadudizIO::SaveHDPhotoStream(TStream* Stream) { SaveWICStream(Stream, zvfHDP); }
