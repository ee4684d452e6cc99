// The file-format registry: one entry per format id with its names, extensions, abilities and
// the procedures that read, write and recognise it.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"

class TStream;
class TZVBitmap;
class TIOParams;
struct TZVProgressRecord;

// Format ids shared by the registry, the input/output component and the dialogs. The underlying
// type is the integer id, so formats registered from outside use ids of their own.
enum TZVFileFormat : Integer {
  zvfUnknown = 0, zvfTIFF = 1, zvfGIF = 2, zvfJPEG = 3, zvfPCX = 4, zvfBMP = 5, zvfICO = 6, zvfCUR = 7,
  zvfPNG = 8, zvfWMF = 9, zvfEMF = 10, zvfTGA = 11, zvfPXM = 12, zvfJP2 = 13, zvfJ2K = 14, zvfAVI = 15,
  zvfWBMP = 16, zvfPS = 17, zvfPDF = 18, zvfDCX = 19, zvfRAW = 20, zvfBMPRAW = 21, zvfWMV = 22,
  zvfMPEG = 23, zvfPSD = 24, zvfDUZ = 25, zvfRUZ = 26, zvfALL = 27, zvfDICOM = 28, zvfHDP = 29,
  zvfSVG = 31, zvfDDS = 32, zvfHEIF = 33, zvfWEBP = 34, zvfWIC = 99,
  // Entries that a program registers from outside and the library asks for by id: a PDF reader
  // (it takes a password) and the older PDF entry read through ImageMagick.
  zvfOlderPDFReaderPlugIn = 8196, zvfPDFReaderPlugIn = 8222
};
// Every built-in value of TZVFileFormat; the built-in table is checked against it at compile time.
inline constexpr TZVFileFormat kZVFileFormats[] = {
    zvfUnknown, zvfTIFF, zvfGIF, zvfJPEG, zvfPCX, zvfBMP, zvfICO, zvfCUR, zvfPNG, zvfWMF, zvfEMF, zvfTGA,
    zvfPXM, zvfJP2, zvfJ2K, zvfAVI, zvfWBMP, zvfPS, zvfPDF, zvfDCX, zvfRAW, zvfBMPRAW, zvfWMV, zvfMPEG,
    zvfPSD, zvfDUZ, zvfRUZ, zvfALL, zvfDICOM, zvfHDP, zvfSVG, zvfDDS, zvfHEIF, zvfWEBP, zvfWIC};
// The ids that are not registry entries: the unknown format and the video formats.
inline constexpr TZVFileFormat kZVUnregisteredFileFormats[] = {zvfUnknown, zvfAVI, zvfWMV, zvfMPEG};

// Pages of the save-options dialog, as bit numbers of TZVFileFormatInfo::DialogPages.
enum TZVDialogPage : uint8_t {
  zvppJPEG = 2, zvppTIFF = 3, zvppGIF = 4, zvppBMP = 5, zvppPCX = 6, zvppPNG = 7, zvppTGA = 8, zvppJ2000 = 9
};
using TZVDialogPages = Word;
constexpr TZVDialogPages DialogPageBit(TZVDialogPage Page) { return static_cast<TZVDialogPages>(1u << Page); }

using TZVReadProc = void (*)(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                             TZVProgressRecord& Progress);
// Writers take the image read-only.
using TZVWriteProc = void (*)(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params,
                              TZVProgressRecord& Progress);
using TZVTestProc = bool (*)(TStream* Stream, TZVFileFormat FileType);

// One registry entry. Built-in entries get their procedures from the codecs installed at
// start-up (InstallCodec); a format without an installed codec keeps ReadProc and WriteProc null,
// so it reports itself as neither readable nor writable, and has no content test.
class TZVFileFormatInfo {
 public:
  TZVFileFormat FileType = zvfUnknown;
  AnsiString Description;
  AnsiString Extensions;        // upper case, without dots, separated by ";"
  AnsiString DefaultExtension;  // lower case, without dot
  bool InternalFormat = false;
  TZVDialogPages DialogPages = 0;
  TZVReadProc ReadProc = nullptr;
  TZVWriteProc WriteProc = nullptr;
  TZVTestProc TestProc = nullptr;

  // Gives an empty DefaultExtension the first of Extensions, then appends the entry to the
  // registry, which owns it from then on. Returns the registered entry.
  static TZVFileFormatInfo* Register(std::unique_ptr<TZVFileFormatInfo> Info);
};

// What one codec gives the registry: its format id and its procedures (null where the codec
// cannot do that step; a null content test leaves recognition to format detection's own rules).
struct TZVCodecEntry {
  TZVFileFormat FileType = zvfUnknown;
  TZVReadProc ReadProc = nullptr;
  TZVWriteProc WriteProc = nullptr;
  TZVTestProc TestProc = nullptr;
};

// Records Codec for its format id (replacing an earlier one) and gives its procedures to the
// entry of that id, now and whenever the registry is rebuilt. Called at start-up only.
void InstallCodec(const TZVCodecEntry& Codec);
// Forgets every installed codec; registry entries built afterwards have no procedures.
void UninstallCodecs();

// Placeholders of internally handled formats: reading and writing do nothing, the test says no.
void DummyReadProc(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress);
void DummyWriteProc(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);
bool DummyTestProc(TStream* Stream, TZVFileFormat FileType);

// Builds the registry with the built-in entries (a second call rebuilds it).
void InitializeFileFormats();
// Frees every entry.
void FreeFileFormats();
void UnregisterFileFormat(TZVFileFormat FileType);

// The entries in registry order (earlier entries win every walk).
Integer GetFileFormatCount();
TZVFileFormatInfo* GetFileFormatInfo(Integer Index);

TZVFileFormatInfo* FindFileFormatInfo(TZVFileFormat FileType);
TZVFileFormatInfo* FindFileFormatInfoByExtension(const AnsiString& Extension);
Integer GetFileFormatExtensionCount(TZVFileFormat FileType);
AnsiString GetFileFormatExtension(TZVFileFormat FileType, Integer Index);
AnsiString GetWICExtensionList();
// The extension patterns ("*.JPG;*.JPEG;...") with which saving by name picks a built-in id,
// whether or not the id is registered now; "" for other ids. No two ids share a pattern but PDF's
// reading plug-in (zvfPDFReaderPlugIn), which saving takes when zvfPDF is not registered.
AnsiString GetFileFormatSavePatterns(TZVFileFormat FileType);
// Changes the global platform-imaging extension setting and, with it, the extensions of the
// catch-all platform imaging entry. Lookups only read the registry, so the setting is changed here.
void SetWICExtensionSetting(const AnsiString& Patterns);
void UpdateGifFormatHooks();

// Whether the platform imaging component can be used; set by its codec at start-up only. While
// it is unset the formats that only that component reads are not registered.
extern bool (*ZVIsWICAvailable)();
