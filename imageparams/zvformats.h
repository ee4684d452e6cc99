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

// Integer format ids shared by the registry, the input/output component and the dialogs.
using TZVFileFormat = Integer;
constexpr TZVFileFormat zvfUnknown = 0, zvfTIFF = 1, zvfGIF = 2, zvfJPEG = 3, zvfPCX = 4, zvfBMP = 5,
                        zvfICO = 6, zvfCUR = 7, zvfPNG = 8, zvfWMF = 9, zvfEMF = 10, zvfTGA = 11,
                        zvfPXM = 12, zvfJP2 = 13, zvfJ2K = 14, zvfAVI = 15, zvfWBMP = 16, zvfPS = 17,
                        zvfPDF = 18, zvfDCX = 19, zvfRAW = 20, zvfBMPRAW = 21, zvfWMV = 22, zvfMPEG = 23,
                        zvfPSD = 24, zvfDUZ = 25, zvfRUZ = 26, zvfALL = 27, zvfDICOM = 28, zvfHDP = 29,
                        zvfSVG = 31, zvfDDS = 32, zvfHEIF = 33, zvfWEBP = 34, zvfWIC = 99;

// Pages of the save-options dialog, as bit numbers of TZVFileFormatInfo::DialogPages.
enum TZVDialogPage : uint8_t {
  zvppJPEG = 2, zvppTIFF = 3, zvppGIF = 4, zvppBMP = 5, zvppPCX = 6, zvppPNG = 7, zvppTGA = 8, zvppJ2000 = 9
};
using TZVDialogPages = Word;
constexpr TZVDialogPages DialogPageBit(TZVDialogPage Page) { return static_cast<TZVDialogPages>(1u << Page); }

using TZVReadProc = void (*)(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                             TZVProgressRecord& Progress);
using TZVWriteProc = void (*)(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params,
                              TZVProgressRecord& Progress);
using TZVTestProc = bool (*)(TStream* Stream, TZVFileFormat FileType);

// One registry entry. The codecs install their procedures into the built-in entries at start-up;
// until a format's codec is installed its ReadProc/WriteProc stay null, so it reports itself as
// neither readable nor writable.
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

// Placeholders of internally handled formats: reading and writing do nothing, the test says no.
void DummyReadProc(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress);
void DummyWriteProc(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, TZVProgressRecord& Progress);
bool DummyTestProc(TStream* Stream, TZVFileFormat FileType);

// Builds the registry list in the global settings with the built-in entries (once; a second
// call rebuilds it).
void InitializeFileFormats();
// Frees every entry and the list.
void FreeFileFormats();
void UnregisterFileFormat(TZVFileFormat FileType);

TZVFileFormatInfo* FindFileFormatInfo(TZVFileFormat FileType);
TZVFileFormatInfo* FindFileFormatInfoByExtension(const AnsiString& Extension);
Integer GetFileFormatExtensionCount(TZVFileFormat FileType);
AnsiString GetFileFormatExtension(TZVFileFormat FileType, Integer Index);
AnsiString GetWICExtensionList();
void UpdateGifFormatHooks();

// Whether the platform imaging component can be used; set by its codec at start-up. While it is
// unset the formats that only that component reads are not registered.
extern bool (*ZVIsWICAvailable)();
