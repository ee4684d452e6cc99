// Load, save and probe dispatch, the per-format methods and the page and resolution services.
#include <cmath>
#include <cstring>
#include <utility>
#include "Classes.h"
#include "CompilerWarnings.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "radudizproc_resample.h"
#include "radudizproc_resamplepaths.h"
#include "radudizproc_view.h"
#include "hyzvutils.h"
#include "zvbmp.h"
#include "zvbufstream.h"
#include "zvcodecframe.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvpng.h"
#include "zvsettings.h"
#include "zvsquarepixels.h"
#include "zvtexthelpers.h"
#include "zvview.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"
#include "zvscopeexit.h"

namespace {

// Routes loads, saves and probes of pictures to whatever handles the format. An entry method
// settles the format from the given id, the extension or the content, and then chooses between the
// format's io slot, the platform imaging component and the registry entry. Failure travels in the
// abort flag and the last error: a path that opens a file raises the flag first, so a failed
// opening leaves it raised, and the flag is cleared once reading or writing can start. In
// asynchronous mode a method hands itself to a worker and returns, so success then means only that
// the work has started. Codec loads begin with BeginLoad and end with AfterLoad; their saves begin
// with BeginSave.
std::string Utf8(const WideString& Name) { return Utf16ToUtf8(Name); }

// "The format of "<file>" is not recognised: <why>". Detected says the content detection just ran
// on this thread (its reason, when it kept one, says why it found nothing).
std::string UnrecognisedFileText(const WideString& FileName, bool Detected) {
  // The kept reason is read only when the detection has just run here; otherwise it could belong
  // to an earlier operation and be quoted for this file.
  std::string why = Detected ? ZVLastReason() : std::string("its extension names no known format");
  if (why.empty()) why = "its content matches no known format";
  return "The format of \"" + Utf8(FileName) + "\" is not recognised: " + why;
}

std::string LowerExt(const WideString& Name) { return GetLowerFileExt(Utf8(Name), false); }

TColor BackgroundFromRGB(const TRGB& C) { return TColorFromRGB(C.r, C.g, C.b); }

}  // namespace

// The io slots of the built-in formats. A slot without load methods loads through its row's codec. PDF's own id
// writes (its reading is the registry entry's, which has none); the reading plug-ins' ids read
// through their entries, the newer one also writes.
const TZVIOSlot TRadudizIO::kIOSlots[] = {
    {.FileType = zvfTIFF, .LoadFile = &TRadudizIO::LoadTIFFFileForDispatch,
     .LoadStream = &TRadudizIO::LoadTIFFStreamForDispatch, .SaveFile = &TRadudizIO::SaveTIFFFile,
     .SaveStream = &TRadudizIO::SaveTIFFStream},
    {.FileType = zvfGIF, .LoadFile = &TRadudizIO::LoadGIFFileForDispatch,
     .LoadStream = &TRadudizIO::LoadGIFStreamForDispatch, .SaveFile = &TRadudizIO::SaveGIFFile,
     .SaveStream = &TRadudizIO::SaveGIFStream},
    {.FileType = zvfJPEG, .LoadFile = &TRadudizIO::LoadJPEGFile, .LoadStream = &TRadudizIO::LoadJPEGStream,
     .SaveFile = &TRadudizIO::SaveJPEGFile, .SaveStream = &TRadudizIO::SaveJPEGStream,
     .LoadsFastThroughWIC = [](const TIOParams& P) { return P.JPEG_Scale == 1; }},
    {.FileType = zvfPCX, .LoadFile = &TRadudizIO::LoadPCXFile, .LoadStream = &TRadudizIO::LoadPCXStream,
     .SaveFile = &TRadudizIO::SavePCXFile, .SaveStream = &TRadudizIO::SavePCXStream},
    {.FileType = zvfBMP, .LoadFile = &TRadudizIO::LoadBMPFile, .LoadStream = &TRadudizIO::LoadBMPStream,
     .SaveFile = &TRadudizIO::SaveBMPFile, .SaveStream = &TRadudizIO::SaveBMPStream, .Probe = &TRadudizIO::ProbeBMP},
    {.FileType = zvfICO, .SaveFile = &TRadudizIO::SaveICOFile, .SaveStream = &TRadudizIO::SaveICOStream,
     .LoadsThroughCodec = true},
    {.FileType = zvfCUR, .LoadsThroughCodec = true},
    {.FileType = zvfPNG, .LoadFile = &TRadudizIO::LoadPNGFile, .LoadStream = &TRadudizIO::LoadPNGStream,
     .SaveFile = &TRadudizIO::SavePNGFile, .SaveStream = &TRadudizIO::SavePNGStream, .Probe = &TRadudizIO::ProbePNG,
     .LoadsFastThroughWIC = [](const TIOParams&) { return true; }},
    {.FileType = zvfWMF, .LoadFile = &TRadudizIO::ImportMetafileFileForDispatch,
     .LoadStream = &TRadudizIO::ImportMetafileStreamForDispatch, .Probe = &TRadudizIO::ProbeMetafileRow},
    {.FileType = zvfEMF, .LoadFile = &TRadudizIO::ImportMetafileFileForDispatch,
     .LoadStream = &TRadudizIO::ImportMetafileStreamForDispatch, .Probe = &TRadudizIO::ProbeMetafileRow},
    {.FileType = zvfTGA, .SaveFile = &TRadudizIO::SaveTGAFile, .SaveStream = &TRadudizIO::SaveTGAStream,
     .LoadsThroughCodec = true},
    {.FileType = zvfPXM, .SaveFile = &TRadudizIO::SavePXMFile, .SaveStream = &TRadudizIO::SavePXMStream,
     .LoadsThroughCodec = true},
    {.FileType = zvfJP2, .SaveFile = &TRadudizIO::SaveJP2File, .SaveStream = &TRadudizIO::SaveJP2Stream,
     .LoadsThroughCodec = true},
    {.FileType = zvfJ2K, .SaveFile = &TRadudizIO::SaveJ2KFile, .SaveStream = &TRadudizIO::SaveJ2KStream,
     .LoadsThroughCodec = true},
    {.FileType = zvfWBMP, .SaveFile = &TRadudizIO::SaveWBMPFile, .SaveStream = &TRadudizIO::SaveWBMPStream,
     .LoadsThroughCodec = true, .SquarePixels = false},
    {.FileType = zvfPS, .SaveFile = &TRadudizIO::SavePSFile, .SaveStream = &TRadudizIO::SavePSStream,
     .NoStreamLoad = true},
    {.FileType = zvfPDF, .SaveFile = &TRadudizIO::SavePDFFile, .SaveStream = &TRadudizIO::SavePDFStream,
     .SavesWithoutBitmap = true, .NoStreamLoad = true},
    {.FileType = zvfDCX, .SaveFile = &TRadudizIO::SaveDCXFile, .SaveStream = &TRadudizIO::SaveDCXStream,
     .LoadsThroughCodec = true},
    {.FileType = zvfBMPRAW, .LoadStream = &TRadudizIO::LoadRawBitmapStream, .LoadsThroughCodec = true,
     .DpiDefaults = false, .SquarePixels = false},
    {.FileType = zvfPSD, .LoadFile = &TRadudizIO::LoadPSDFile, .LoadStream = &TRadudizIO::LoadPSDStream,
     .SaveFile = &TRadudizIO::SavePSDFile, .SaveStream = &TRadudizIO::SavePSDStream},
    {.FileType = zvfDUZ, .LoadFile = &TRadudizIO::LoadDUZFile, .LoadStream = &TRadudizIO::LoadDUZStream,
     .SaveFile = &TRadudizIO::SaveDUZFile, .SaveStream = &TRadudizIO::SaveDUZStream, .SaveFileNeedsView = true},
    {.FileType = zvfRUZ, .LoadFile = &TRadudizIO::LoadLayersFileAsStored,
     .LoadStream = &TRadudizIO::DoLoadLayersAsStored, .SaveFile = &TRadudizIO::SaveLayersFile,
     .SaveStream = &TRadudizIO::SaveLayersStream, .Probe = &TRadudizIO::ProbeLayersRow,
     .LoadsWithoutBitmap = true, .SavesWithoutBitmap = true},
    {.FileType = zvfALL, .LoadFile = &TRadudizIO::LoadALLFile, .LoadStream = &TRadudizIO::LoadALLStream,
     .SaveFile = &TRadudizIO::SaveALLFile, .SaveStream = &TRadudizIO::SaveALLStream, .SaveFileNeedsView = true},
    {.FileType = zvfDICOM, .SaveFile = &TRadudizIO::SaveDICOMFile, .SaveStream = &TRadudizIO::SaveDICOMStream,
     .LoadsThroughCodec = true, .DpiDefaults = false, .SquarePixels = false},
    {.FileType = zvfSVG, .SaveFile = &TRadudizIO::SaveSVGFile, .SaveStream = &TRadudizIO::SaveSVGStream,
     .SavesWithoutBitmap = true, .NoStreamLoad = true, .ReadByPlugIns = {TZVFileFormat(8214), TZVFileFormat(4118)}},
    {.FileType = zvfOlderPDFReaderPlugIn, .LoadFile = &TRadudizIO::LoadPDFFileAsStored,
     .LoadStream = &TRadudizIO::LoadPDFStreamAsStored},
    {.FileType = zvfPDFReaderPlugIn, .LoadFile = &TRadudizIO::LoadPDFFileAsStored,
     .LoadStream = &TRadudizIO::LoadPDFStreamAsStored, .SaveFile = &TRadudizIO::SavePDFFile,
     .SaveStream = &TRadudizIO::SavePDFStream},
    {.FileType = zvfHDP, .SavesThroughWIC = true},
    {.FileType = zvfDDS, .SavesThroughWIC = true},
    {.FileType = zvfAVI, .LoadUnregisteredFile = &TRadudizIO::LoadAVIByName},
};

// The formats whose slots say so go to the platform imaging component when asked.
bool TRadudizIO::UsesWicFastLoading(TZVFileFormat FileType) const {
  const TZVIOSlot* slot = IOSlot(FileType);
  // The slot's predicate sees the current parameters, so the answer can change between loads: a
  // JPEG with JPEG_Scale 1 may take the fast path, while one with JPEG_Scale 2 stays with its own
  // reader.
  return FWicFastLoading && slot && slot->LoadsFastThroughWIC && slot->LoadsFastThroughWIC(*GetParams());
}

// Null stands both for an id without a format row and for a row without a slot, so each caller
// tests the result before using it.
const TZVIOSlot* TRadudizIO::IOSlot(TZVFileFormat FileType) {
  const TZVFormatRow* row = FindFormatRow(FileType);
  return row ? row->IO : nullptr;
}

void InstallIOSlots() {
  // The slots are handed over by address, which works because the table is static and is not
  // rebuilt while the program runs.
  for (const TZVIOSlot& slot : TRadudizIO::kIOSlots) InstallIOSlot(slot.FileType, &slot);
}

TZVFileFormat FileTypeForSaving(const std::string& FileName, bool AllowAVI) {
  const std::string ext = GetLowerFileExt(FileName, true);
  if (ext.empty()) return zvfUnknown;
  const std::string& extra = GetGlobalSettings()->WICExtensions;
  // The configured extensions win over the registry: one that is listed there is saved as zvfWIC
  // even if a built-in format has a matching save pattern.
  if (!extra.empty() && ExtensionInList(ext, extra)) return zvfWIC;
  // The registry's table holds each id's save patterns; no two ids share one, so their order
  // does not matter. PDF's go to its reading plug-in when PDF itself is not registered.
  for (const TZVFileFormat f : kZVFileFormats) {
    const AnsiString patterns = GetFileFormatSavePatterns(f);
    if (patterns.empty() || !ExtensionInList(ext, patterns)) continue;
    // For "x.pdf" this gives PDF's own id if it is registered, else the reading plug-in's id if
    // that one is. With neither registered the loop simply goes on, and the name is treated like
    // one with an unknown extension.
    if (f != zvfPDF || FindFileFormatInfo(zvfPDF)) return f;
    if (FindFileFormatInfo(zvfPDFReaderPlugIn)) return zvfPDFReaderPlugIn;
  }
  // AVI is tried last and only on request; SaveToFile passes false, so an .avi name does not
  // become an AVI save there.
  if (AllowAVI && ExtensionInList(ext, "*.AVI")) return zvfAVI;
  return zvfUnknown;
}

// ---------------------------------------------------------------------------------------------
// Loading by name

bool TRadudizIO::LoadFromFile(const WideString& FileName, bool RetryByContent) {
  return TIOOperation::Run(this, [&]() -> bool {
    SetAbortFlag(true);
    Succeeded();
    if (GetURLKind(FileName) != 0) return DownloadAndLoad(FileName);
    // The avi extension is decided here and not by the registry lookup, because the AVI slot loads
    // through LoadUnregisteredFile and needs no registry entry.
    const TZVFileFormat type = LowerExt(FileName) == "avi" ? zvfAVI : FileFormatFromFileName(Utf8(FileName));
    bool result = false;
    std::exception_ptr first;
    if (type != zvfUnknown) {
      // With RetryByContent an error from the reader chosen by extension is held back, as the
      // content may turn out to be another format. Take a PNG file named "a.jpg": the JPEG load
      // raises, the detection finds PNG, and the second load decides the result. Without
      // RetryByContent the error goes straight to the caller.
      if (RetryByContent) {
        try {
          result = LoadFromFileOfType(FileName, type);
        } catch (const std::exception&) {
          first = std::current_exception();
        }
      } else {
        result = LoadFromFileOfType(FileName, type);
      }
    }
    TZVFileFormat detected = zvfUnknown;
    if (!result && RetryByContent) {
      detected = DetectFileFormat(FileName, 0);
      // A detected type equal to the one already tried would only fail again, so it is not loaded
      // twice. In that case, or when nothing is detected, the held exception is thrown below.
      if (detected != zvfUnknown && detected != type) {
        // From here the second attempt alone counts, so both the held exception and the message of
        // the first attempt are dropped before it starts.
        first = nullptr;
        SetLastError(std::string());
        result = LoadFromFileOfType(FileName, detected);
      }
    }
    if (first) std::rethrow_exception(first);
    // This text is only for the case in which no reader was tried at all. When one was tried and
    // returned false, its own message stays in place.
    if (type == zvfUnknown && (!RetryByContent || detected == zvfUnknown)) {
      Fail(UnrecognisedFileText(FileName, RetryByContent));
      return false;
    }
    return result;
  });
}

bool TRadudizIO::LoadFromFileByContent(const WideString& FileName) {
  return TIOOperation::Run(this, [&]() -> bool {
    // In asynchronous mode the detection reads the file on the worker too: the caller (the
    // thumbnail view's starter, holding its lock) returns at once and never waits on the file.
    if (FWork && !FileName.empty() && GetURLKind(FileName) == 0 && ShouldRunAsync()) {
      StartWorker([this, FileName] { LoadFromFileByContent(FileName); });
      return true;
    }
    // Besides the synchronous case, a null bitmap, an empty name and a URL also arrive here.
    // LoadFromFileOfType answers those three at its top, before the detected type matters.
    return LoadFromFileOfType(FileName, DetectFileFormat(FileName, 2));
  });
}

bool TRadudizIO::LoadFromFileTyped(const WideString& FileName, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&] {
    // Raised before the type is checked, so the return for an unknown type leaves the flag set. A
    // load that goes on has it cleared by the path that does the reading.
    SetAbortFlag(true);
    if (FileType == zvfUnknown) {
      SetLastError("No file format given");
      return false;
    }
    return LoadFromFileOfType(FileName, FileType);
  });
}

// Tries the routes in a fixed order, and the first that applies decides: download of a URL, the
// slot's load for an unregistered format, fast loading through the imaging component, and last the
// registry entry through DispatchFileLoad. FileType is the method's own copy, so a detected or
// substituted id holds for the rest of the call only.
bool TRadudizIO::LoadFromFileOfType(const WideString& FileName, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&]() -> bool {
    if (!FWork) {
      SetLastError("Active layer does not contain bitmap");
      return false;
    }
    Succeeded();
    if (FileName.empty()) {
      Fail("No file name given");
      return false;
    }
    if (GetURLKind(FileName) != 0) return DownloadAndLoad(FileName);
    if (FileType == zvfUnknown) FileType = DetectFileFormat(FileName, 0);
    if (FileType == zvfUnknown) {
      Fail(UnrecognisedFileText(FileName, true));
      return false;
    }
    if (const TZVIOSlot* row = IOSlot(FileType); !row || !row->LoadsWithoutBitmap) CheckHasBitmap();
    // This must come before the registry lookup: a format of this kind may have no entry, and the
    // lookup would then end in the "no such format is registered" failure.
    if (const TZVIOSlot* row = IOSlot(FileType); row && row->LoadUnregisteredFile)
      return (this->*row->LoadUnregisteredFile)(FileName);
    if (UsesWicFastLoading(FileType))
      return LoadWICFile(FileName, FileType);
    // The first registered plug-in in the slot's list takes over, so the list order is the order
    // of preference. Replacing FileType makes the entry lookup, the dispatch and the failure texts
    // below all refer to the plug-in's id. If none is registered, the original id is kept.
    if (const TZVIOSlot* row = IOSlot(FileType))
      for (TZVFileFormat plugIn : row->ReadByPlugIns)
        if (plugIn != zvfUnknown && FindFileFormatInfo(plugIn)) {
          FileType = plugIn;
          break;
        }
    TZVFileFormatInfo* entry = FindFileFormatInfo(FileType);
    if (!entry) {
      // The video extensions get their chance only when the id has no registry entry, so a
      // registered format is never overridden by the file's extension. Of the four, wmv is loaded
      // as zvfWMV and the other three as zvfMPEG.
      const std::string ext = LowerExt(FileName);
      if (ext == "mpe" || ext == "mpg" || ext == "mpeg" || ext == "wmv")
        return LoadMediaByName(FileName, ext == "wmv" ? zvfWMV : zvfMPEG);
      Fail(FormatName(FileType) + ": no such format is registered");
      return false;
    }
    try {
      return DispatchFileLoad(FileName, FileType, entry);
    } catch (const std::exception& e) {
      // A reader's error rarely knows the file: LastError names it beside the reason.
      SetLastError(ReadFailureText(FileType, FileName, e.what()));
      // The exception still goes on after the message is set, which is what lets LoadFromFile hold
      // it and try the detected format.
      throw;
    }
  });
}

bool TRadudizIO::DispatchFileLoad(const WideString& FileName, TZVFileFormat FileType, TZVFileFormatInfo* Entry) {
  // The formats that need the platform imaging component load through it.
  if (const TZVFormatRow* format = FindFormatRow(FileType); format && format->NeedsWIC)
    return LoadWICFile(FileName, FileType);
  // The slot's methods serve only an entry marked as internal. If the entry registered under the
  // same id is not, its own ReadProc is used, even though the id has a slot.
  if (const TZVIOSlot* row = IOSlot(FileType); row && Entry->InternalFormat) {
    if (row->LoadFile) return (this->*row->LoadFile)(FileName);
    // A row without load methods loads through its codec; raw pixels (a stream method only) have
    // no file load of their own.
    if (row->LoadsThroughCodec && !row->LoadStream) return LoadCodecFile(FileName, FileType);
  }
  // Every other format reads through its registry entry (built-in formats whose codec is not
  // installed have no reader there and fail cleanly).
  return RegistryLoadFile(FileName, Entry);
}

bool TRadudizIO::RegistryLoadFile(const WideString& FileName, TZVFileFormatInfo* Entry) {
  SetAbortFlag(true);
  BeginNewPicture();
  // Name and type are blanked before the first check that can fail. A load that stops before the
  // file is open therefore does not leave the previous picture's name beside parameters that are
  // already cleared.
  GetParams()->FileName.clear();
  GetParams()->FileType = zvfUnknown;
  if (!Entry->ReadProc) {
    Fail(FormatName(Entry->FileType) + ": no reader is available for this format (\"" + Utf8(FileName) + "\")");
    return false;
  }
  if (ShouldRunAsync()) {
    // Only the id is captured, not the entry pointer. The worker comes back through
    // LoadFromFileOfType and looks the entry up again.
    const TZVFileFormat type = Entry->FileType;
    StartWorker([this, FileName, type] { LoadFromFileOfType(FileName, type); });
    return true;
  }
  TZVProgressRecord progress;
  InitProgress(progress);
  if (!EnsurePixelFormats({})) return false;
  // Raised across the opening, so an exception from it leaves the load marked as aborted. It has
  // to be cleared before ReadProc runs, because the result of this method is read from the flag
  // afterwards.
  SetAbortFlag(true);
  TFileStream file(Utf8(FileName), fmOpenRead | fmShareDenyWrite);
  SetAbortFlag(false);
  GetParams()->FileName = FileName;
  GetParams()->FileType = Entry->FileType;
  Entry->ReadProc(&file, FWork, GetParams(), false, progress);
  // The adjustment replaces the image and may change its size, so it has to come before the view
  // is updated.
  if (FAutoAdjustDPI) AdjustDpiAspect();
  UpdateAttachedView();
  ClearModified(false);
  const std::string why = ZVTakeReason();
  if (Aborting()) SetLastError(ReadFailureText(Entry->FileType, FileName, why));
  return !Aborting();
}

// ---------------------------------------------------------------------------------------------
// Loading from streams and memory

bool TRadudizIO::LoadFromStreamTyped(TStream* Stream, TZVFileFormat FileType) {
  return LoadFromStream(Stream, FileType);
}

bool TRadudizIO::LoadFromStream(TStream* Stream, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&]() -> bool {
    Succeeded();
    if (FileType == zvfUnknown) FileType = DetectStreamFormat(Stream);
    // A format without a slot counts as one that needs the bitmap; only a slot with
    // LoadsWithoutBitmap set skips the check.
    if (const TZVIOSlot* row = IOSlot(FileType); !row || !row->LoadsWithoutBitmap) CheckHasBitmap();
    if (UsesWicFastLoading(FileType))
      return LoadWICStream(Stream, FileType);
    TZVFileFormatInfo* entry = FindFileFormatInfo(FileType);
    if (!entry) {
      // The detection above ran on this thread when no type was given.
      const std::string& why = ZVLastReason();
      Fail(FileType == zvfUnknown
               ? "The format of the stream is not recognised: " + (why.empty() ? std::string("its content matches no known format") : why)
               : FormatName(FileType) + ": no such format can be read from a stream");
      return false;
    }
    if (const TZVFormatRow* format = FindFormatRow(FileType); format && format->NeedsWIC)
      return LoadWICStream(Stream, FileType);
    if (const TZVIOSlot* row = IOSlot(FileType); row && entry->InternalFormat) {
      // The slot's stream method wins over the codec: raw bitmaps have both and go through
      // LoadRawBitmapStream. ICO has only the codec flag and goes through LoadCodecStream. PS, PDF
      // and SVG are refused by NoStreamLoad, so that an internal entry of theirs does not fall
      // through to the registry reader.
      if (row->LoadStream) return (this->*row->LoadStream)(Stream);
      if (row->LoadsThroughCodec) return LoadCodecStream(Stream, FileType);
      if (row->NoStreamLoad) {
        SetLastError(FormatName(FileType) + ": cannot be read from a stream");
        return false;
      }
    }
    return RegistryLoadStream(Stream, entry);
  });
}

bool TRadudizIO::RegistryLoadStream(TStream* Stream, TZVFileFormatInfo* Entry) {
  // The hand-off comes before anything is reset, so the parameters are cleared on the worker and
  // not on the calling thread.
  if (ShouldRunAsync()) {
    const TZVFileFormat type = Entry->FileType;
    // Only the pointer is captured. The caller has to keep the stream alive, and leave its
    // position alone, until the worker has ended.
    StartWorker([this, Stream, type] { LoadFromStream(Stream, type); });
    return true;
  }
  BeginNewPicture();
  GetParams()->FileName.clear();
  GetParams()->FileType = zvfUnknown;
  if (!Entry->ReadProc) {
    Fail(FormatName(Entry->FileType) + ": no reader is available for this format");
    return false;
  }
  SetAbortFlag(false);
  TZVProgressRecord progress;
  InitProgress(progress);
  if (!EnsurePixelFormats({})) return false;
  GetParams()->FileType = Entry->FileType;
  Entry->ReadProc(Stream, FWork, GetParams(), false, progress);
  if (FAutoAdjustDPI) AdjustDpiAspect();
  // The outcome is fixed before the view is updated, so a change of the abort flag during that
  // update does not alter what is returned.
  const bool result = !Aborting();
  UpdateAttachedView();
  ClearModified(false);
  const std::string why = ZVTakeReason();
  if (!result) SetLastError(ReadFailureText(Entry->FileType, WideString(), why));
  return result;
}

bool TRadudizIO::LoadFromMemory(const void* Buffer, Integer Size, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&]() -> bool {
    if (!Buffer || Size <= 0) {
      Fail("No data to load");
      return false;
    }
    if (ShouldRunAsync()) {
      // The worker outlives this call: it reads its own copy of the block.
      auto copy = std::make_shared<std::vector<Byte>>(static_cast<const Byte*>(Buffer),
                                                      static_cast<const Byte*>(Buffer) + Size);
      // The shared pointer keeps the copied block alive for as long as the closure exists. The
      // stream is built inside the worker, over the copy, and lives until LoadFromStream returns.
      StartWorker([this, copy, FileType] {
        TZVMemStream stream(copy->data(), Int64(copy->size()));
        LoadFromStream(&stream, FileType);
      });
      return true;
    }
    TZVMemStream stream(Buffer, Size);
    return LoadFromStream(&stream, FileType);
  });
}

// ---------------------------------------------------------------------------------------------
// Saving

// The frame every built-in format's load and save body starts with: the abort flag cleared, the
// progress record set up, the pixel-format hooks in place; a load also clears the metadata and the
// working bitmap's alpha plane.
bool TRadudizIO::BeginLoad(TZVProgressRecord& Progress) {
  SetAbortFlag(false);
  InitProgress(Progress);
  // This is checked before anything is cleared, so a failure here leaves the earlier metadata and
  // the alpha plane as they were.
  if (!EnsurePixelFormats({})) return false;
  BeginNewPicture();
  FWork->RemoveAlphaChannel(false, 0);
  return true;
}

// The part of the reset that touches the parameters alone. Probing calls it directly, and so
// leaves the background and the place of the layer as they are.
void TRadudizIO::ClearParamsForRead() {
  TIOParams* p = GetParams();
  p->BeginRead();
  p->ClearMetadata(0);
}

void TRadudizIO::BeginNewPicture() {
  ClearParamsForRead();
  // Only without an attached view does the background return to the component's own; with one,
  // FBackground keeps its value.
  if (!FAttachedView) FBackground = FOwnBackground;
  // The layer goes back only while it stands where the frame put it: a place given to it since is
  // the user's.
  const TRawFramePlace raw = std::exchange(FRawFramePlace, TRawFramePlace{});
  // A negative Layer means that no place is remembered. The exchange above has already emptied the
  // record, so a layer is put back at most once, and each early return below gives up the
  // restoring for good.
  if (raw.Layer < 0) return;
  auto* view = dynamic_cast<IZVLayerView*>(FAttachedView);
  // The remembered layer must still be the current one and stand exactly where it was put. If
  // layer 2 was moved from 10,5 to 40,20 it goes back to 10,5; if it now stands at 41,20 it stays
  // there.
  if (!view || view->GetCurrentLayerIndex() != raw.Layer) return;
  TZVLayer* layer = view->GetLayer(raw.Layer);
  if (!layer || layer->PosX() != raw.Place.X || layer->PosY() != raw.Place.Y) return;
  layer->SetPosXD(raw.FormerX);
  layer->SetPosYD(raw.FormerY);
}

// Unlike BeginLoad this leaves the metadata and the bitmap alone, as they are what the writer is
// about to store. On false the caller must return without writing.
bool TRadudizIO::BeginSave(TZVProgressRecord& Progress) {
  SetAbortFlag(false);
  InitProgress(Progress);
  return EnsurePixelFormats({});
}

// The result may refer to the bitmap held by Copy, so the caller's Copy has to stay in scope until
// the writer has returned. Keep is true when the writer takes the pixel format of Work as it is.
const TZVBitmap& WriterImage(TZVBitmap* Work, bool Keep, std::unique_ptr<TZVBitmap>& Copy) {
  return ZVWriterImage(*Work, Keep, Copy);
}

void TRadudizIO::SaveToFile(const WideString& FileName, TZVFileFormat FileType) {
  TIOOperation::Run(this, [&] {
    // An empty name ends the call without a save and without recording an error.
    if (FileName.empty()) return;
    Succeeded();
    // A given type wins over the extension: saving "a.png" with zvfBMP writes BMP data under that
    // name. Only without a given type does the extension decide.
    const TZVFileFormat type = FileType > 0 ? FileType : FileTypeForSaving(Utf8(FileName), false);
    const TZVIOSlot* row = IOSlot(type);
    if (!row || !row->SavesWithoutBitmap) CheckHasBitmap();
    // The slots with SaveFileNeedsView, DUZ and ALL, use their own method only while a view is
    // attached. Without one they go on to the registry writer below.
    if (row && row->SaveFile && (FAttachedView || !row->SaveFileNeedsView)) {
      (this->*row->SaveFile)(FileName);
      return;
    }
    if (row && row->SavesThroughWIC) return SaveWICFile(FileName, type);
    // The type derived from the extension is not passed on. Without a given type, RegistrySaveFile
    // receives zvfUnknown and finds its entry by the extension itself.
    RegistrySaveFile(FileName, FileType > 0 ? FileType : zvfUnknown);
  });
}

void TRadudizIO::RegistrySaveFile(const WideString& FileName, TZVFileFormat FileType) {
  TZVFileFormatInfo* entry =
      FileType > 0 ? FindFileFormatInfo(FileType) : FindFileFormatInfoByExtension(LowerExt(FileName));
  // The writer is looked up before the hand-off to a worker, so a missing one is reported during
  // the caller's own call and no thread is started for it.
  if (!entry || !entry->WriteProc) {
    ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
    Fail((entry ? FormatName(entry->FileType) : FileType > 0 ? FormatName(FileType) : "." + LowerExt(FileName)) +
         ": no writer is available for this format (\"" + Utf8(FileName) + "\")");
    ZV_GCC_WARNING_ON
    return;
  }
  if (ShouldRunAsync()) {
    StartWorker([this, FileName, FileType] { SaveToFile(FileName, FileType); });
    return;
  }
  SetAbortFlag(true);
  TZVProgressRecord progress;
  InitProgress(progress);
  if (!EnsurePixelFormats({})) return;
  std::unique_ptr<TZVBitmap> copy;
  // The image may be a converted copy owned by the local pointer, which therefore has to live
  // until WriteProc has returned.
  const TZVBitmap& image = WriterImage24(FWork, copy);
  TReplacingFileStream file(Utf8(FileName));
  SetAbortFlag(false);
  GetParams()->FileName = FileName;
  GetParams()->FileType = entry->FileType;
  entry->WriteProc(&file, image, GetParams(), progress);
  // Commit is reached only if the writer neither raised nor set the abort flag. The failure text
  // is built while the stream still exists, because the stream may hold the only reason.
  if (Aborting()) {
    SetLastError(WriteFailureText(FormatName(entry->FileType), FileName, &file));
    return;
  }
  file.Commit();
  // WriteProc is handed the parameters and could change them, so the name and type are set again
  // after it.
  GetParams()->FileName = FileName;
  GetParams()->FileType = entry->FileType;
}

void TRadudizIO::SaveToStream(TStream* Stream, TZVFileFormat FileType) {
  TIOOperation::Run(this, [&] {
    Succeeded();
    // Without a given type the picture is saved in the format the parameters hold, such as that of
    // the last load. If they hold none either, it is saved as JPEG.
    if (FileType == zvfUnknown) FileType = GetParams()->FileType;
    if (FileType == zvfUnknown) FileType = zvfJPEG;
    const TZVIOSlot* row = IOSlot(FileType);
    if (!row || !row->SavesWithoutBitmap) CheckHasBitmap();
    if (row && row->SavesThroughWIC) return SaveWICStream(Stream, FileType);
    if (row && row->SaveStream) {
      (this->*row->SaveStream)(Stream);
      // A writer that stops by the abort flag says why only through the kept reason. A save handed
      // to a worker has not ended: the flag is the worker's.
      if (!TIOOperation::HandedOff(this) && Aborting() && LastError().empty())
        SetLastError(WriteFailureText(FormatName(FileType), WideString(), Stream));
      return;
    }
    RegistrySaveStream(Stream, FileType);
  });
}

void TRadudizIO::RegistrySaveStream(TStream* Stream, TZVFileFormat FileType) {
  if (ShouldRunAsync()) {
    // When the call comes from SaveToStream the type is already settled, so the worker does not
    // depend on what the parameters say by then. The stream is captured as a pointer and must
    // outlive the worker.
    StartWorker([this, Stream, FileType] { SaveToStream(Stream, FileType); });
    return;
  }
  TZVFileFormatInfo* entry = FindFileFormatInfo(FileType);
  if (!entry || !entry->WriteProc) {
    Fail(FormatName(FileType) + ": no writer is available for this format");
    return;
  }
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  std::unique_ptr<TZVBitmap> copy;
  const TZVBitmap& image = WriterImage24(FWork, copy);
  GetParams()->FileType = entry->FileType;
  entry->WriteProc(Stream, image, GetParams(), progress);
  if (Aborting()) SetLastError(WriteFailureText(FormatName(entry->FileType), WideString(), Stream));
}

void TRadudizIO::SaveVectorFile(const WideString& FileName, TZVFileFormat FileType) {
  auto* editor = dynamic_cast<IZVProcVectEditor*>(FAttachedView);
  // The editor is checked before the file stream is created, so without one the target is not
  // touched. The error is recorded with the file name, and the exception then ends the save.
  if (!editor) {
    Fail("The attached view is not a vector-object editor: cannot save \"" + Utf8(FileName) + "\"");
    throw EZVException("The attached view is not a vector-object editor");
  }
  SetAbortFlag(true);
  TReplacingFileStream file(Utf8(FileName));
  SetAbortFlag(false);
  // zvfALL stores the layers together with the objects; any other type that comes here stores the
  // objects alone.
  if (FileType == zvfALL)
    editor->SaveLayersAndObjectsToStream(&file, -1);
  else
    editor->SaveObjectsToStream(&file, -3);
  file.Commit();
}

void TRadudizIO::SaveVectorStream(TStream* Stream, TZVFileFormat FileType) {
  auto* editor = dynamic_cast<IZVProcVectEditor*>(FAttachedView);
  // Unlike the file save, a missing editor is no error here: the registry writer for the type gets
  // the stream.
  if (!editor) return RegistrySaveStream(Stream, FileType);
  // The flag stays raised while the editor writes and is cleared only on a normal return. An
  // exception therefore leaves the save marked as aborted.
  SetAbortFlag(true);
  if (FileType == zvfALL)
    editor->SaveLayersAndObjectsToStream(Stream, -1);
  else
    editor->SaveObjectsToStream(Stream, -3);
  SetAbortFlag(false);
}

// ---------------------------------------------------------------------------------------------
// BMP and PNG

bool TRadudizIO::LoadFileThrough(const WideString& FileName, bool (TRadudizIO::*DoLoad)(TStream*, const WideString&)) {
  // Raised for the opening, so a file that cannot be opened leaves the load marked as aborted. The
  // BMP and PNG bodies clear it again through BeginLoad.
  SetAbortFlag(true);
  // Others may read the file meanwhile but not write to it. The stream ends with this method, so
  // DoLoad must not keep the pointer.
  TFileStream file(Utf8(FileName), fmOpenRead | fmShareDenyWrite);
  return (this->*DoLoad)(&file, FileName);
}

// The formats whose load is their codec's reader and nothing more share one load; their rows say
// what follows it (the pixels the file leaves without a resolution, the square-pixel adjustment).
bool TRadudizIO::DoLoadWithCodec(TStream* Stream, const WideString& FileName, TZVFileFormat FileType) {
  const TZVIOSlot* slot = IOSlot(FileType);
  const TZVFormatRow* row = FindFormatRow(FileType);
  // The slot has to be tested first: IOSlot finds it through the same format row, so a slot that
  // is not null also proves that row can be dereferenced.
  if (!slot || !row->Codec.ReadProc) {
    Fail(FormatName(FileType) + ": no reader is available for this format");
    return false;
  }
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  row->Codec.ReadProc(Stream, FWork, GetParams(), false, progress);
  // The slot decides what is done after the reading. WBMP gets the default resolution but no
  // square-pixel adjustment, and DICOM gets neither.
  AfterLoad(FileName, FileType, slot->DpiDefaults, slot->SquarePixels);
  return !Aborting();
}

void TRadudizIO::DoSaveWithCodec(TStream* Stream, TZVFileFormat FileType, bool As24) {
  const TZVFormatRow* row = FindFormatRow(FileType);
  if (!row || !row->Codec.WriteProc) {
    Fail(FormatName(FileType) + ": no writer is available for this format");
    return;
  }
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  std::unique_ptr<TZVBitmap> copy;
  // With As24 the writer gets what WriterImage24 returns, and copy keeps a conversion alive
  // through the call; without it the writer gets the working bitmap directly.
  row->Codec.WriteProc(Stream, As24 ? WriterImage24(FWork, copy) : *FWork, GetParams(), progress);
}

// Gives RunFormat two actions. The one for the worker outlives this call, so it captures the name
// and type by value; the direct one finishes before the return and may refer to the locals.
bool TRadudizIO::LoadCodecFile(const WideString& FileName, TZVFileFormat FileType) {
  return TIOOperation::RunFormat(
      this, [this, FileName, FileType] { LoadCodecFile(FileName, FileType); }, [&] {
        SetAbortFlag(true);
        TFileStream file(Utf8(FileName), fmOpenRead | fmShareDenyWrite);
        return DoLoadWithCodec(&file, FileName, FileType);
      });
}

// A stream has no name, so an empty one is passed on. AfterLoad then leaves FileName empty in the
// parameters, and a failure text speaks of "the stream".
bool TRadudizIO::LoadCodecStream(TStream* Stream, TZVFileFormat FileType) {
  return TIOOperation::RunFormat(
      this, [this, Stream, FileType] { LoadCodecStream(Stream, FileType); },
      [&] { return DoLoadWithCodec(Stream, WideString(), FileType); });
}

// A family's file load and file save: handed to a worker in asynchronous mode (Self runs there),
// else through the file.
bool TRadudizIO::LoadFormatFile(const WideString& FileName, bool (TRadudizIO::*Self)(const WideString&),
                                bool (TRadudizIO::*DoLoad)(TStream*, const WideString&)) {
  // Self has to be the method that makes the call, as LoadBMPFile does by passing its own address:
  // the worker runs the same method again, and there it takes the direct branch.
  return TIOOperation::RunFormat(
      this, [this, FileName, Self] { (this->*Self)(FileName); }, [&] { return LoadFileThrough(FileName, DoLoad); });
}

void TRadudizIO::SaveFormatFile(const WideString& FileName, TZVFileFormat FileType,
                                void (TRadudizIO::*Self)(const WideString&), void (TRadudizIO::*DoSave)(TStream*)) {
  TIOOperation::RunFormat(
      this, [this, FileName, Self] { (this->*Self)(FileName); }, [&] { SaveFileThrough(FileName, FileType, DoSave); });
}

void TRadudizIO::SaveFileThrough(const WideString& FileName, TZVFileFormat FileType,
                                 void (TRadudizIO::*DoSave)(TStream*)) {
  SetAbortFlag(true);
  TReplacingFileStream file(Utf8(FileName));
  (this->*DoSave)(&file);
  // An aborted save returns before Commit, and the name and type in the parameters are not changed
  // here. They are to describe the saved file only once the save has succeeded.
  if (Aborting()) {
    SetLastError(WriteFailureText(FormatName(FileType), FileName, &file));
    return;
  }
  file.Commit();
  GetParams()->FileName = FileName;
  GetParams()->FileType = FileType;
}

void TRadudizIO::AfterLoad(const WideString& FileName, TZVFileFormat FileType, bool DpiDefaults, bool SquarePixels) {
  // The default resolution must be in place before the adjustment, which works from the resolution
  // in the parameters.
  if (DpiDefaults) ApplyDefaultDPI();
  if (FAutoAdjustDPI && SquarePixels) AdjustDpiAspect();
  // The name and type are set for an aborted load as well, since this runs whatever the reader's
  // outcome was; callers learn of a failure from the abort flag.
  GetParams()->FileName = FileName;
  GetParams()->FileType = FileType;
  UpdateAttachedView();
  ClearModified(false);
  // The reason a reader that reports by the abort flag kept goes with the general text.
  const std::string why = ZVTakeReason();
  if (Aborting()) SetLastError(ReadFailureText(FileType, FileName, why));
}

namespace {

// "<format>: reading|writing "<file>" (or the stream) failed or was stopped (<why>)".
std::string FailureText(const std::string& FormatName, const char* Doing, const WideString& FileName,
                        const std::string& Why) {
  std::string text = FormatName + ": " + Doing + " ";
  if (FileName.empty()) {
    text += "the stream";
  } else {
    text += '"';
    text += Utf8(FileName);
    text += '"';
  }
  text += " failed or was stopped";
  if (!Why.empty()) text += " (" + Why + ")";
  return text;
}

}  // namespace

// Target may be null; then only the reason kept by the writer can be added to the text.
std::string WriteFailureText(const std::string& FormatName, const WideString& FileName, const TStream* Target) {
  // A writer that stops by the abort flag keeps why (a failing or short write of the target);
  // one that keeps nothing leaves the target's own reason (a full disk).
  std::string why = ZVTakeReason();
  if (why.empty() && Target) why = Target->FailureReason();
  return FailureText(FormatName, "writing", FileName, why);
}

// The reason is passed in and not fetched here, because it can be the text of a caught exception
// as well as one that a reader kept.
std::string TRadudizIO::ReadFailureText(TZVFileFormat FileType, const WideString& FileName,
                                        const std::string& Why) const {
  return FailureText(FormatName(FileType), "reading", FileName, Why);
}

bool TRadudizIO::DoLoadBMP(TStream* Stream, const WideString& FileName) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  std::unique_ptr<TZVMask> mask;
  // The size counts from the current position, so a BMP may follow other data: a stream of 1000
  // bytes standing at 200 gives 800.
  const Int64 size = Stream->Size() - Stream->Position();
  ReadBMPStream(Stream, FWork, size, !GetParams()->BMP_HandleTransparency, mask, false, false, progress, GetParams());
  // The mask must become the alpha plane before AfterLoad. The square-pixel adjustment done there
  // rescales the bitmap's alpha plane, but knows nothing of a separate mask.
  if (mask) ZVMaskToAlphaPlane(*mask, *FWork);
  AfterLoad(FileName, zvfBMP, true);
  return !Aborting();
}

bool TRadudizIO::DoLoadPNG(TStream* Stream, const WideString& FileName) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  // The background is read after BeginLoad, as that call may reset it. It goes to the reader in
  // PNG_Background and is taken back from there after the reading, so a value the reader leaves
  // alone comes back as the current background.
  GetParams()->PNG_Background = ColorToRGBRecord(Background());
  ReadPNGStream(Stream, FWork, GetParams(), false, progress);
  SetLoadedBackground(BackgroundFromRGB(GetParams()->PNG_Background));
  AfterLoad(FileName, zvfPNG, true);
  return !Aborting();
}

// The formats these writers do not hold go to them as a 24-bit copy with the alpha plane, as
// the other saves convert.
void TRadudizIO::DoSaveBMP(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  std::unique_ptr<TZVBitmap> copy;
  // If the writer takes the format, the working bitmap itself is written; otherwise copy owns the
  // converted image and has to live until the writing ends.
  const TZVBitmap& image = WriterImage(FWork, BMPWriterTakes(FWork->PixelFormat()), copy);
  WriteBMPStream(Stream, image, GetParams(), GetParams()->BMP_HandleTransparency, progress);
}

void TRadudizIO::DoSavePNG(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  std::unique_ptr<TZVBitmap> copy;
  WritePNGStream(Stream, WriterImage(FWork, PNGWriterTakes(FWork->PixelFormat()), copy), GetParams(), progress);
}

bool TRadudizIO::LoadBMPFile(const WideString& FileName) {
  return LoadFormatFile(FileName, &TRadudizIO::LoadBMPFile, &TRadudizIO::DoLoadBMP);
}

bool TRadudizIO::LoadBMPStream(TStream* Stream) {
  return TIOOperation::RunFormat(
      this, [this, Stream] { LoadBMPStream(Stream); }, [&] { return DoLoadBMP(Stream, WideString()); });
}

void TRadudizIO::SaveBMPFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfBMP, &TRadudizIO::SaveBMPFile, &TRadudizIO::DoSaveBMP);
}

// As with every stream save here, the worker gets only the pointer, so the caller must keep the
// stream until the worker has ended.
void TRadudizIO::SaveBMPStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SaveBMPStream(Stream); }, [&] { DoSaveBMP(Stream); });
}

bool TRadudizIO::LoadPNGFile(const WideString& FileName) {
  return LoadFormatFile(FileName, &TRadudizIO::LoadPNGFile, &TRadudizIO::DoLoadPNG);
}

bool TRadudizIO::LoadPNGStream(TStream* Stream) {
  return TIOOperation::RunFormat(
      this, [this, Stream] { LoadPNGStream(Stream); }, [&] { return DoLoadPNG(Stream, WideString()); });
}

void TRadudizIO::SavePNGFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfPNG, &TRadudizIO::SavePNGFile, &TRadudizIO::DoSavePNG);
}

void TRadudizIO::SavePNGStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SavePNGStream(Stream); }, [&] { DoSavePNG(Stream); });
}

// ---------------------------------------------------------------------------------------------
// Probing

void TRadudizIO::ProbeBMP(TZVBufferedReadStream* Stream, TZVBitmap* Bitmap, TZVProgressRecord& Progress) {
  // A probe is after the parameters alone, so a mask that the reader hands back is dropped with
  // this pointer and does not become an alpha plane.
  std::unique_ptr<TZVMask> mask;
  ReadBMPStream(Stream, Bitmap, Stream->Size() - Stream->Position(), true, mask, false, true, Progress, GetParams());
}

void TRadudizIO::ProbePNG(TZVBufferedReadStream* Stream, TZVBitmap* Bitmap, TZVProgressRecord& Progress) {
  ReadPNGStream(Stream, Bitmap, GetParams(), true, Progress);
}

// The bitmap and progress arguments are there only to fit the signature that the slot table asks
// for. The same holds for ProbeLayersRow.
void TRadudizIO::ProbeMetafileRow(TZVBufferedReadStream* Stream, TZVBitmap*, TZVProgressRecord&) {
  ProbeMetafile(Stream);
}

void TRadudizIO::ProbeLayersRow(TZVBufferedReadStream* Stream, TZVBitmap*, TZVProgressRecord&) {
  ProbeLayersStream(Stream, false);
}

bool TRadudizIO::ProbeSource(const WideString* FileName, TStream* Stream, TZVFileFormat FileType) {
  Succeeded();
  if (FileType == zvfUnknown) {
    try {
      // The caller must give a stream or a name, as the name is dereferenced whenever Stream is
      // null. An exception during detection is treated as an unknown format, so it reaches the
      // caller as a false result.
      FileType = Stream ? DetectStreamFormat(Stream) : DetectFileFormat(*FileName, 2);
    } catch (const std::exception&) {
      FileType = zvfUnknown;
    }
  }
  if (FileType == zvfUnknown) {
    GetParams()->FileType = zvfUnknown;
    Fail("The format is not recognised");
    return false;
  }
  GetParams()->FileType = FileType;
  ClearParamsForRead();
  SetAbortFlag(true);
  TZVProgressRecord progress;
  // The record is given the component's own abort flag, so a reader that stops through it is
  // noticed by the check after the reading.
  InitProgressWithoutCallback(&FAborting, false, progress);
  bool result = true;
  try {
    std::unique_ptr<TFileStream> file;
    if (FileName) file = std::make_unique<TFileStream>(Utf8(*FileName), fmOpenRead | fmShareDenyWrite);
    TStream* source = file ? file.get() : Stream;
    // Declared after the file stream, and so destroyed before the stream it reads from.
    TZVBufferedReadStream buffered(source, GetGlobalSettings()->StreamRelativeOrigin, 8192);
    SetAbortFlag(false);
    TZVBitmap scratch;
    // A probe works without a working bitmap too: the scratch one then takes its place and is
    // discarded at the end.
    TZVBitmap* bitmap = FWork ? FWork : &scratch;
    TZVFileFormatInfo* entry = FindFileFormatInfo(FileType);
    // The slot's probe goes first, and the registry reader serves the formats without one. That
    // reader gets true where loads pass false.
    if (const TZVIOSlot* row = IOSlot(FileType); row && row->Probe) {
      (this->*row->Probe)(&buffered, bitmap, progress);
    } else if (entry && entry->ReadProc) {
      entry->ReadProc(&buffered, bitmap, GetParams(), true, progress);
    } else {
      Fail(FormatName(FileType) + ": no reader is available for this format");
      result = false;
    }
  } catch (const std::exception& e) {
    // An exception ends here and becomes a false result with its text as the error. The type is
    // set back to unknown, so the parameters do not claim a format that could not be read.
    GetParams()->FileType = zvfUnknown;
    Fail(e.what());
    result = false;
  }
  if (Aborting()) {
    GetParams()->FileType = zvfUnknown;
    result = false;
    // A reader that reports by the abort flag gives its reason as a raising one does.
    const std::string why = ZVTakeReason();
    // A message that is already there, such as the text of the exception caught above, is more
    // exact than the general one and is kept.
    if (LastError().empty())
      SetLastError(why.empty() ? FormatName(FileType) + ": the parameters cannot be read" : why);
  }
  // The name is recorded even when the reading failed, so FileName alone does not show that the
  // probe succeeded.
  if (FileName) GetParams()->FileName = *FileName;
  return result;
}

bool TRadudizIO::ProbeFile(const WideString& FileName, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&] { return ProbeSource(&FileName, nullptr, FileType); });
}

bool TRadudizIO::ProbeFileOfType(const WideString& FileName, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&] { return ProbeSource(&FileName, nullptr, FileType); });
}

bool TRadudizIO::ProbeFileByExtension(const WideString& FileName, bool UseExtension) {
  return TIOOperation::Run(this, [&] {
    // An extension that names no known format has the same effect as UseExtension false:
    // ProbeSource gets zvfUnknown and detects the format from the content.
    const TZVFileFormat type = UseExtension ? FileFormatFromFileName(Utf8(FileName)) : zvfUnknown;
    return ProbeSource(&FileName, nullptr, type);
  });
}

bool TRadudizIO::ProbeStream(TStream* Stream, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&] { return ProbeSource(nullptr, Stream, FileType); });
}

bool TRadudizIO::ProbeStreamOfType(TStream* Stream, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&] { return ProbeSource(nullptr, Stream, FileType); });
}

bool TRadudizIO::ProbeMemory(const void* Buffer, Integer Size, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&] {
    if (!Buffer || Size <= 0) {
      Fail("No data to probe");
      return false;
    }
    // The caller's block is read in place, without the copy LoadFromMemory makes for its worker,
    // because the probe ends before this call returns.
    TZVMemStream stream(Buffer, Size);
    return ProbeSource(nullptr, &stream, FileType);
  });
}

// ---------------------------------------------------------------------------------------------
// Pages and resolution

Integer TRadudizIO::GoToPage(Byte Kind, const WideString& FileName) {
  const Integer index = GetParams()->ImageIndex, count = GetParams()->ImageCount;
  Integer target = 0;
  // Kind 1 is the previous page, 2 the next and 3 the last; any other value is the first. Results
  // stay within the pages: with 5 pages and index 4, the next is min(4, 5) = 4. With a count of 0
  // the next would be min(-1, index + 1) = -1, which is raised to 0.
  switch (Kind) {
    case 1: target = std::max(0, index - 1); break;
    case 2: target = std::max(0, std::min(count - 1, index + 1)); break;
    case 3: target = std::max(0, count - 1); break;
    default: target = 0;
  }
  const WideString name = FileName.empty() ? GetParams()->FileName : FileName;
  // Staying on the same page of the current file needs no load. If a name was given, the load is
  // made even for an equal index, since the file may be another one.
  if (FileName.empty() && target == index) return target;
  // Set before the load, because the reader takes the page to read from the parameters.
  GetParams()->SetFrameIndex(target);
  bool loaded = false;
  {
    // Covers a load that raises: the former index is put back while the exception passes on. A
    // load that returns false does not trigger it and is dealt with below.
    const auto onFailure = ZVOnFailure([&] { GetParams()->SetFrameIndex(index); });
    loaded = LoadFromFile(name, true);
  }
  if (!loaded) {
    // A failed load leaves the page the caller was on.
    GetParams()->SetFrameIndex(index);
    return -1;
  }
  return target;
}

void TRadudizIO::ApplyDefaultDPI() {
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  // A resolution of 0 or 1 counts as not given. Each axis is judged by itself, so 300 by 0 keeps
  // the 300 and takes only the vertical default.
  if (GetParams()->DpiX < 2) GetParams()->SetHorizontalDpi(s->DefaultDpiX);
  if (GetParams()->DpiY < 2) GetParams()->SetVerticalDpi(s->DefaultDpiY);
}

void TRadudizIO::AdjustDpiAspect() {
  if (!EnsurePixelFormats({})) return;
  Integer newW = 0, newH = 0;
  // False means that no resize is wanted, and the bitmap and its alpha plane have not been touched
  // yet.
  if (!SquarePixelsSize(FWork, GetParams(), newW, newH)) return;
  // An adjustment that would leave the library's image limits is not made.
  if (!ZVImageSizeWithinLimits(newW, newH)) return;
  // The alpha plane is taken off before the image is resized and is scaled by itself below.
  // Nothing may return between here and the end without putting it back, or the picture would lose
  // its transparency.
  std::unique_ptr<TZVBitmap> alpha = FWork->DetachAlphaChannel(false);
  // The leading :: is needed: inside this method the plain name would find the member and not the
  // free function.
  std::unique_ptr<TZVBitmap> target = ::AdjustDpiAspect(FWork, GetParams(), FFilteredAdjustDPI);
  // The content of the bitmap is replaced and not the object, so pointers to FWork held elsewhere
  // stay valid.
  FWork->AssignImage(target.get());
  FWork->RemoveAlphaChannel(false, 0);
  if (alpha) {
    auto plane = TZVBitmap::CreateAlphaPlane(newW, newH, zvMemory);
    // Nearest-pixel scaling only repeats alpha values that are already there, so a plane of 0 and
    // 255 gains no half-transparent edge. The flag is updated after this, once the plane has its
    // final values.
    StretchNearest(alpha.get(), plane.get(), this, nullptr);
    plane->UpdateFullFlag();
    FWork->ReplaceAlphaChannel(std::move(plane));
  }
}
