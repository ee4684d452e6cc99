#include "zvformats.h"
#include <algorithm>
#include <iterator>
#include "StrUtils.h"
#include "zvsettings.h"

bool (*ZVIsWICAvailable)() = nullptr;

namespace {
struct TBuiltInFormat {
  TZVFileFormat FileType;
  const char* Description;
  const char* Extensions;
  const char* DefaultExtension;
  TZVDialogPages Pages;
  bool NeedsWIC;  // registered only when the platform imaging component is available
  // The patterns saving by name maps to the id (FileTypeForSaving): the save table's own list,
  // which is not always Extensions (Targa saves "*.WIN" and reads ".PIX", TIFF saves no "*.XIF",
  // PDF saves "*.PDFA" and "*.EPDF" too); "" when saving by name never picks the id.
  const char* SavePatterns;
};

constexpr TZVDialogPages P(TZVDialogPage Page) { return DialogPageBit(Page); }

// In registry order: earlier entries win every walk.
constexpr TBuiltInFormat kBuiltInFormats[] = {
    {zvfTIFF, "TIFF Image", "TIF;TIFF;FAX;G3N;G3F;XIF", "tiff", P(zvppTIFF), false, "*.TIF;*.TIFF;*.FAX;*.G3F;*.G3N"},
    {zvfGIF, "GIF Image", "GIF", "gif", P(zvppGIF), false, "*.GIF"},
    {zvfJPEG, "JPEG Image", "JPG;JPEG;JPE;JIF", "jpeg", P(zvppJPEG), false, "*.JPG;*.JPEG;*.JPE;*.JIF"},
    {zvfPCX, "PaintBrush", "PCX", "pcx", P(zvppPCX), false, "*.PCX"},
    {zvfBMP, "Windows Bitmap", "BMP;DIB;RLE", "bmp", P(zvppBMP), false, "*.BMP;*.DIB;*.RLE"},
    {zvfBMPRAW, "Raw Bitmap", "", "", 0, false, ""},
    {zvfICO, "Windows Icon", "ICO", "ico", 0, false, "*.ICO"},
    {zvfCUR, "Windows Cursor", "CUR", "cur", 0, false, "*.CUR"},
    {zvfPNG, "Portable Network Graphics", "PNG", "png", P(zvppPNG), false, "*.PNG"},
    {zvfDICOM, "DICOM Medical Image", "DCM;DIC;DICOM;V2", "dicom", 0, false, "*.DCM;*.DIC;*.DICOM;*.V2"},
    {zvfWMF, "Windows Metafile", "WMF", "wmf", 0, false, "*.WMF"},
    {zvfEMF, "Enhanced Windows Metafile", "EMF", "emf", 0, false, "*.EMF"},
    {zvfTGA, "Targa Image", "TGA;TARGA;VDA;ICB;VST;PIX", "targa", P(zvppTGA), false, "*.TGA;*.TARGA;*.VDA;*.ICB;*.VST;*.WIN"},
    {zvfPXM, "Portable Pixmap, Graymap, Bitmap", "PXM;PPM;PGM;PBM", "pxm", 0, false, "*.PXM;*.PBM;*.PGM;*.PPM"},
    {zvfWBMP, "Wireless Bitmap", "WBMP", "wbmp", 0, false, "*.WBMP"},
    {zvfJP2, "JPEG2000", "JP2", "jp2", P(zvppJ2000), false, "*.JP2"},
    {zvfJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", "j2k", P(zvppJ2000), false, "*.J2K;*.JPC;*.J2C"},
    {zvfPS, "PostScript", "PS;EPS", "eps", 0, false, "*.PS;*.EPS"},
    {zvfPDF, "Adobe PDF", "PDF", "pdf", 0, false, "*.PDF;*.PDFA;*.EPDF"},
    {zvfDCX, "Multipage PCX", "DCX", "dcx", 0, false, "*.DCX"},
    {zvfRAW, "Camera Raw Image",
     "CRW;CR2;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;CS1;DC2;DCS;"
     "FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW",
     "raw", 0, false, "*.CRW;*.CR2;*.DNG;*.NEF;*.RAW;*.RAF;*.X3F;*.ORF;*.SRF;*.MRW;*.DCR;*.BAY;*.PEF;*.SR2;*.ARW;*.KDC;*.MEF;"
     "*.3FR;*.K25;*.ERF;*.CAM;*.CS1;*.DC2;*.DCS;*.FFF;*.MDC;*.MOS;*.NRW;*.PTX;*.PXN;*.RDC;*.RW2;*.RWL;*.IIQ;*.SRW"},
    {zvfPSD, "Photoshop PSD", "PSD;PSB", "psd", 0, false, "*.PSD;*.PSB"},
    {zvfDUZ, "Vectorial Objects", "DUZ", "duz", 0, false, "*.DUZ"},
    {zvfALL, "Layers and Objects", "ALL", "all", 0, false, "*.ALL"},
    {zvfRUZ, "Radudiz Layers", "RUZ;RADUDIZ;LYR", "ruz", 0, false, "*.RUZ;*.RADUDIZ;*.LYR"},
    {zvfHDP, "Microsoft HD Photo", "WDP;HDP;JXR", "wdp", 0, true, "*.WDP;*.JXR;*.HDP"},
    {zvfSVG, "Scalable Vector Graphics", "SVG", "svg", 0, false, "*.SVG"},
    {zvfDDS, "DirectDraw Surface", "DDS", "dds", 0, true, "*.DDS"},
    {zvfHEIF, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS", "heif", 0, true, "*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS"},
    {zvfWEBP, "WebP", "WEBP", "webp", 0, true, "*.WEBP"},
    {zvfWIC, "Other Windows Images", "", "wic", 0, true, ""},
};

template <typename List>
constexpr bool Contains(const List& Ids, TZVFileFormat Id) {
  for (TZVFileFormat i : Ids)
    if (i == Id) return true;
  return false;
}

// Every id of the enumeration is either a built-in entry (exactly once) or one of the ids
// without an entry, and the table holds nothing else.
constexpr bool BuiltInTableMatchesTheIds() {
  for (TZVFileFormat id : kZVFileFormats) {
    size_t n = 0;
    for (const TBuiltInFormat& f : kBuiltInFormats) n += f.FileType == id ? 1 : 0;
    if (n != (Contains(kZVUnregisteredFileFormats, id) ? 0u : 1u)) return false;
  }
  for (const TBuiltInFormat& f : kBuiltInFormats)
    if (!Contains(kZVFileFormats, f.FileType)) return false;
  return true;
}
static_assert(std::size(kBuiltInFormats) == std::size(kZVFileFormats) - std::size(kZVUnregisteredFileFormats),
              "one built-in entry per registered format id");
static_assert(BuiltInTableMatchesTheIds(), "the built-in table and TZVFileFormat disagree");

// The registry's entries and the codecs installed at start-up. The registry is built and
// changed at start-up and read afterwards; a lookup never changes it.
struct TRegistry {
  std::vector<std::unique_ptr<TZVFileFormatInfo>> Entries;
  std::vector<TZVCodecEntry> Codecs;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

std::vector<AnsiString> SplitExtensions(const AnsiString& List) {
  std::vector<AnsiString> out;
  size_t start = 0;
  while (start <= List.size()) {
    const size_t semi = List.find(';', start);
    const size_t end = semi == AnsiString::npos ? List.size() : semi;
    if (end > start) out.push_back(List.substr(start, end - start));
    if (semi == AnsiString::npos) break;
    start = semi + 1;
  }
  return out;
}

void ApplyCodec(TZVFileFormatInfo& Info, const TZVCodecEntry& Codec) {
  Info.ReadProc = Codec.ReadProc;
  Info.WriteProc = Codec.WriteProc;
  Info.TestProc = Codec.TestProc;
}

const TZVCodecEntry* InstalledCodec(TZVFileFormat FileType) {
  for (const TZVCodecEntry& c : Registry().Codecs)
    if (c.FileType == FileType) return &c;
  return nullptr;
}
}  // namespace

void DummyReadProc(TStream*, TZVBitmap*, TIOParams*, bool, TZVProgressRecord&) {}
void DummyWriteProc(TStream*, const TZVBitmap&, TIOParams*, TZVProgressRecord&) {}
bool DummyTestProc(TStream*, TZVFileFormat) { return false; }

TZVFileFormatInfo* TZVFileFormatInfo::Register(std::unique_ptr<TZVFileFormatInfo> Info) {
  if (!Info) return nullptr;
  if (Info->DefaultExtension.empty()) Info->DefaultExtension = Info->Extensions.substr(0, Info->Extensions.find(';'));
  Registry().Entries.push_back(std::move(Info));
  return Registry().Entries.back().get();
}

void InstallCodec(const TZVCodecEntry& Codec) {
  auto& codecs = Registry().Codecs;
  auto it = std::find_if(codecs.begin(), codecs.end(), [&](const TZVCodecEntry& c) { return c.FileType == Codec.FileType; });
  if (it != codecs.end()) *it = Codec;
  else codecs.push_back(Codec);
  for (auto& info : Registry().Entries)
    if (info->FileType == Codec.FileType && info->InternalFormat) ApplyCodec(*info, Codec);
}

void UninstallCodecs() { Registry().Codecs.clear(); }

void InitializeFileFormats() {
  FreeFileFormats();
  const bool wic = ZVIsWICAvailable != nullptr && ZVIsWICAvailable();
  for (const auto& f : kBuiltInFormats) {
    if (f.NeedsWIC && !wic) continue;
    auto info = std::make_unique<TZVFileFormatInfo>();
    info->FileType = f.FileType;
    info->Description = f.Description;
    info->Extensions = f.FileType == zvfWIC ? GetWICExtensionList() : AnsiString(f.Extensions);
    info->DefaultExtension = f.DefaultExtension;
    info->InternalFormat = true;
    info->DialogPages = f.Pages;
    if (const TZVCodecEntry* codec = InstalledCodec(f.FileType)) ApplyCodec(*info, *codec);
    TZVFileFormatInfo::Register(std::move(info));
  }
}

void FreeFileFormats() { Registry().Entries.clear(); }

void UnregisterFileFormat(TZVFileFormat FileType) {
  auto& list = Registry().Entries;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i->FileType == FileType; });
  if (it != list.end()) list.erase(it);
}

Integer GetFileFormatCount() { return static_cast<Integer>(Registry().Entries.size()); }

TZVFileFormatInfo* GetFileFormatInfo(Integer Index) {
  const auto& list = Registry().Entries;
  return Index >= 0 && Index < static_cast<Integer>(list.size()) ? list[static_cast<size_t>(Index)].get() : nullptr;
}

TZVFileFormatInfo* FindFileFormatInfo(TZVFileFormat FileType) {
  if (FileType == zvfUnknown) return nullptr;
  for (const auto& info : Registry().Entries)
    if (info->FileType == FileType) return info.get();
  return nullptr;
}

TZVFileFormatInfo* FindFileFormatInfoByExtension(const AnsiString& Extension) {
  AnsiString ext = LowerCase(Extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (const auto& info : Registry().Entries)
    for (const AnsiString& e : SplitExtensions(info->Extensions))
      if (LowerCase(e) == ext) return info.get();
  return nullptr;
}

Integer GetFileFormatExtensionCount(TZVFileFormat FileType) {
  TZVFileFormatInfo* info = FindFileFormatInfo(FileType);
  return info ? static_cast<Integer>(SplitExtensions(info->Extensions).size()) : 0;
}

AnsiString GetFileFormatExtension(TZVFileFormat FileType, Integer Index) {
  TZVFileFormatInfo* info = FindFileFormatInfo(FileType);
  if (info == nullptr || Index < 0) return {};
  const auto exts = SplitExtensions(info->Extensions);
  return Index < static_cast<Integer>(exts.size()) ? exts[static_cast<size_t>(Index)] : AnsiString{};
}

AnsiString GetFileFormatSavePatterns(TZVFileFormat FileType) {
  for (const TBuiltInFormat& f : kBuiltInFormats)
    if (f.FileType == FileType) return f.SavePatterns;
  return {};
}

AnsiString GetWICExtensionList() {
  AnsiString out;
  for (char c : GetGlobalSettings()->WICExtensions)
    if (c != '*' && c != '.') out.push_back(c);
  return UpperCase(out);
}

void SetWICExtensionSetting(const AnsiString& Patterns) {
  GetGlobalSettings()->WICExtensions = Patterns;
  for (auto& info : Registry().Entries)
    if (info->FileType == zvfWIC) info->Extensions = GetWICExtensionList();
}

void UpdateGifFormatHooks() {
  TZVFileFormatInfo* info = FindFileFormatInfo(zvfGIF);
  if (info == nullptr) return;
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  if (gs->GIFLZWDecompress == nullptr) info->ReadProc = nullptr;
  else if (info->ReadProc == nullptr) info->ReadProc = DummyReadProc;
  if (gs->GIFLZWCompress == nullptr) info->WriteProc = nullptr;
  else if (info->WriteProc == nullptr) info->WriteProc = DummyWriteProc;
}
