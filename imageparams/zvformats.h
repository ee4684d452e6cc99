// The file-format registry: one entry per format id with its names, extensions, abilities and
// the procedures that read, write and recognise it.
#pragma once
#include <memory>
#include <span>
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

// The page set of the save-options dialog, a Word of these bit numbers: all pages, the page of
// the file type, then one bit per page. Each format's row names its page; stored page sets hold
// these values.
enum TZVPreviewPage : uint8_t {
  zvpgAll = 0, zvpgByFileType = 1, zvpgJPEG = 2, zvpgTIFF = 3, zvpgGIF = 4, zvpgBMP = 5, zvpgPCX = 6,
  zvpgPNG = 7, zvpgTGA = 8, zvpgJPEG2000 = 9
};
using TZVPreviewPages = Word;
constexpr TZVPreviewPages PreviewPageBit(TZVPreviewPage Page) { return static_cast<TZVPreviewPages>(1u << Page); }

using TZVReadProc = void (*)(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                             TZVProgressRecord& Progress);
// Writers take the image read-only.
using TZVWriteProc = void (*)(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params,
                              TZVProgressRecord& Progress);
using TZVTestProc = bool (*)(TStream* Stream, TZVFileFormat FileType);
// The pages or frames a file of the format holds, counted from its stream.
using TZVFrameCountProc = Integer (*)(TStream* Stream);

// What one codec gives its format's row: its format id and its procedures (null where the codec
// cannot do that step; a null content test leaves recognition to format detection's own rules).
struct TZVCodecEntry {
  TZVFileFormat FileType = zvfUnknown;
  TZVReadProc ReadProc = nullptr;
  TZVWriteProc WriteProc = nullptr;
  TZVTestProc TestProc = nullptr;
  // Counts the pages of a file from its stream where the reader's parameters do not (DCX, ICO).
  TZVFrameCountProc CountFrames = nullptr;
  // Counts the frames of a file by its name, where counting reads the whole file (GIF raises
  // when it cannot; DICOM answers 0).
  Integer (*CountFileFrames)(const std::string& FileName) = nullptr;
  // Where the format's data starts in a stream that does not begin with it (a JPEG behind other
  // bytes), scanning from the position; negative when not found. Detection asks it after every
  // content test.
  Int64 (*FindStart)(TStream* Stream) = nullptr;
};

// How the open dialog previews a file of the format: one picture, or a strip of its frames.
enum TZVFramePreview : uint8_t {
  zvfpPicture,                // one picture
  zvfpFrames,                 // always the frames (videos, multipage PCX)
  zvfpFramesWhenSeveral,      // the frames when the file holds more than one
  zvfpFramesWhenSeveralRead,  // the same, while the registry entry has a reader (GIF follows the LZW hook)
};

// The input/output component's part of a format row (its load, save and probe methods and its
// dispatch rules), declared by that component, which fills the slot at its start-up.
struct TZVIOSlot;

// One row per format id: everything the registry, the input/output component, the dialogs and
// the save-options pages know of a format. The description is built in; the codec and io slots
// are filled at start-up by the libraries above (InstallCodec, InstallIOSlot), so this library
// names nothing of theirs.
struct TZVFormatRow {
  TZVFileFormat FileType = zvfUnknown;
  const char* Description = "";  // the registry entry's name; "" for ids only a program registers
  const char* Extensions = "";   // upper case, without dots, separated by ";"
  const char* DefaultExtension = "";
  // The patterns saving by name maps to the id (FileTypeForSaving), which are not always
  // Extensions (Targa saves "*.WIN" and reads ".PIX", TIFF saves no "*.XIF", PDF saves "*.PDFA"
  // and "*.EPDF" too); "" when saving by name never picks the id.
  const char* SavePatterns = "";
  TZVPreviewPages Pages = 0;  // the save-options page of the format
  bool InRegistry = true;     // the library registers an entry (not the videos or the plug-in ids)
  bool NeedsWIC = false;      // registered only when the platform imaging component is available
  bool IsVideo = false;       // its frames are read through the media reader (AVI, WMV, MPEG)
  bool MultiImage = false;    // files hold several images
  // The dialog filter: the format leads the list (JPEG); its place among the layer formats
  // (0: not one); the shorter text shown instead of the patterns (camera RAW).
  bool LeadsFilter = false;
  Byte LayerFormatPlace = 0;
  const char* FilterDisplay = nullptr;
  TZVFramePreview FramePreview = zvfpPicture;
  // The place of the format's content test in detection's fixed order (1 is asked first; the
  // order decides every tie); 0: not asked there. Asked only when more than ContentTestMinSize
  // bytes follow the start. ContentTest is detection's own test of the format (it restores the
  // position); null: the installed codec's.
  Byte ContentTestRank = 0;
  Int64 ContentTestMinSize = 0;
  bool (*ContentTest)(TStream* Stream) = nullptr;
  // The variant named after the format in the information line ("Interlaced", a compression);
  // null or "" for none.
  std::string (*VariantText)(const TIOParams& Params) = nullptr;
  // The delay of one frame in milliseconds, from the parameters; null: 0.
  Int64 (*FrameDelay)(TIOParams& Params) = nullptr;
  // The frames a load found, from the parameters; null: the codec's CountFrames, else one.
  Integer (*LoadedFrames)(const TIOParams& Params) = nullptr;
  // The frames or pages of a file of the format, counted from the file; null: one.
  Integer (*FileFrameCount)(const std::string& FileName, TZVFileFormat Format) = nullptr;
  // Filled at start-up.
  TZVCodecEntry Codec = {};       // FileType zvfUnknown until a codec is installed
  const TZVIOSlot* IO = nullptr;  // null until the input/output component is started
};

// The row of FileType, nullptr for an id without one.
const TZVFormatRow* FindFormatRow(TZVFileFormat FileType);
// Every row: the registry's built-in entries in registry order, then the ids without one.
std::span<const TZVFormatRow> GetFormatRows();
// Fills the io slot of FileType's row (an id without a row is ignored). Called at start-up only.
void InstallIOSlot(TZVFileFormat FileType, const TZVIOSlot* Slot);

// One registry entry, built from its format's row. Built-in entries get their procedures from
// the codecs installed at start-up (InstallCodec); a format without an installed codec keeps ReadProc and WriteProc null,
// so it reports itself as neither readable nor writable, and has no content test.
class TZVFileFormatInfo {
 public:
  TZVFileFormat FileType = zvfUnknown;
  AnsiString Description;
  AnsiString Extensions;        // upper case, without dots, separated by ";"
  AnsiString DefaultExtension;  // lower case, without dot
  bool InternalFormat = false;
  TZVPreviewPages DialogPages = 0;
  TZVReadProc ReadProc = nullptr;
  TZVWriteProc WriteProc = nullptr;
  TZVTestProc TestProc = nullptr;

  // Gives an empty DefaultExtension the first of Extensions, then appends the entry to the
  // registry, which owns it from then on. Returns the registered entry.
  static TZVFileFormatInfo* Register(std::unique_ptr<TZVFileFormatInfo> Info);
};

// Fills the codec slot of Codec's format row (replacing an earlier codec; an id without a row is
// ignored) and gives its procedures to the entry of that id, now and whenever the registry is
// rebuilt. Called at start-up only.
void InstallCodec(const TZVCodecEntry& Codec);
// Empties every codec slot; registry entries built afterwards have no procedures.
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
