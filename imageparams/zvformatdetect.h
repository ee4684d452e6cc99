// Finding a file's format from its name or its leading bytes, and counting its frames.
#pragma once
#include <string>
#include "SysTypes.h"
#include "zvformats.h"

class TStream;

// The format whose leading bytes the stream holds; the position is restored. 0 when unknown.
// The built-in tests are asked in a fixed order (which decides every tie), then the content tests
// of formats registered from outside. Never raises.
TZVFileFormat DetectStreamFormat(TStream* Stream);
// DetectStreamFormat, DetectFileFormat and GetGifFrameCount clear the thread's last reason at
// their start (ZVLastReason, zvlastreason.h) and keep there why they failed (a test raised, the
// stream could not be positioned, the file is missing, a folder, no regular file, empty or cannot
// be opened), with the exception's text; it stays empty when they did not fail.
// Mode 0: the content only; 1: the content, only when it agrees with the extension; 2: the
// content, else the extension's format. 0 when unknown or when the file cannot be read; 0 in
// every mode for a name that leads to no regular file (a pipe, a socket, a device), never read.
TZVFileFormat DetectFileFormat(const WideString& FileName, Integer Mode);
// The registry's format of an extension (leading dot ignored, any case); MPE, MPG and MPEG give
// the MPEG video id, WMV the WMV id; else 0. Whole extensions only.
TZVFileFormat FileFormatFromExtension(const std::string& Extension);
// FileFormatFromExtension of the name's extension.
TZVFileFormat FileFormatFromFileName(const std::string& FileName);
// VideoAnswer for video extensions; else whether the extension's format can be read.
bool IsReadableFileName(const std::string& FileName, bool VideoAnswer);

// Content tests on bytes alone; each restores the stream position.
bool IsAVIStream(TStream* Stream);
bool IsCameraRawTIFFMarkers(TStream* Stream);
// A classic or BigTIFF header whose first directory holds a width and a height.
bool IsTIFFStream(TStream* Stream);
// A TIFF structure of a camera raw file (DNG version, colour filter array or linear raw
// photometric, or a small preview with sub-directories and the TIFF/EP identifier).
bool IsTIFFRawStream(TStream* Stream);
bool IsHDPhotoStream(TStream* Stream);
// The number of directories of the TIFF at the stream position (0 when it is no TIFF).
Integer GetTIFFPageCount(TStream* Stream);

// Hooks the libraries above supply at start-up that belong to no one codec's entry (null: that
// format counts as 1 frame, or is not recognised that way). The per-format ones are the codec
// entries' (TZVCodecEntry::CountFrames, CountFileFrames, FindStart).
struct TZVFrameCountHooks {
  // Content tests of the metafiles (restoring the position), asked in the place of their entries'.
  // Their registry entries get a reader from the input/output library, which installs their
  // codec entries, while a program that starts only the codecs must still recognise them.
  bool (*IsWMFStream)(TStream* Stream) = nullptr;
  bool (*IsEMFStream)(TStream* Stream) = nullptr;
  // The frames of a video file (the input/output library opens it as a media file); 0 when it
  // does not play.
  Integer (*VideoFrameCount)(const std::string& FileName) = nullptr;
  // The camera RAW content test of the add-on's engines (restoring the position); raises when
  // the add-on is needed and missing.
  bool (*IsCameraRawStream)(TStream* Stream) = nullptr;
  // The platform imaging component's content test (restoring the position) and frame count.
  bool (*IsWICFormatStream)(TStream* Stream, TZVFileFormat FileType) = nullptr;
  Integer (*WICFileFrameCount)(const std::string& FileName, TZVFileFormat FileType) = nullptr;
  // The pages of a document through ImageMagick's identify (the plug-in PDF entry 8196).
  Integer (*ImageMagickPageCount)(TStream* Stream) = nullptr;
};
TZVFrameCountHooks& GetFrameCountHooks();

Integer GetTiffPageCount(const std::string& FileName);
Integer GetGifFrameCount(const std::string& FileName);
Integer GetDcxPageCount(const std::string& FileName);
Integer GetIcoImageCount(const std::string& FileName);
// The pages of a PDF document: through a PDF reader registered from outside (id 8222, which gets
// Password) when there is one, else through ImageMagick when the plug-in entry 8196 exists, else
// by scanning for the root page tree's "/Count". 0 when none is
// found. The stream position is restored.
Integer GetPDFPageCount(TStream* Stream, const std::string& Password);
Integer GetPDFFilePageCount(const std::string& FileName, const std::string& Password);
// The frames or pages of a file, by its detected format (mode 2); 1 for single-image formats.
// Video files (and files of no known format) are counted through the video hook (0 without it).
Integer GetFileFrameCount(const std::string& FileName);
