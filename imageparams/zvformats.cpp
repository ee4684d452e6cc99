/*
 * Keeps one constant table of picture formats, a writable copy of it for what start-up installs,
 * and a registry of entries that name lookups and detection walk. InstallCodec puts a codec's
 * functions into the writable row and into matching built-in entries, while InitializeFileFormats
 * builds those entries from the rows, so the two may run in either order. Frame counting and the
 * information line go through functions named in the rows, and some of these call back into
 * detection's counting functions and hooks. Pointers to entries last until the entry is removed or
 * the registry is rebuilt; pointers to rows last as long as the program.
 */
#include "zvformats.h"
#include <algorithm>
#include <array>
#include <iterator>
#include "StrUtils.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"

// InitializeFileFormats reads this once per call, and null counts as not available. It therefore
// has to be set before that call, or the rows marked NeedsWIC get no registry entry.
bool (*ZVIsWICAvailable)() = nullptr;

// Stored page sets hold these values.
static_assert(PreviewPageBit(zvpgAll) == 1 && PreviewPageBit(zvpgByFileType) == 2 && PreviewPageBit(zvpgJPEG) == 4 &&
              PreviewPageBit(zvpgJPEG2000) == 512);

namespace {
constexpr TZVPreviewPages P(TZVPreviewPage Page) { return PreviewPageBit(Page); }

// Index may come straight from a loaded file, so anything outside the table gives an empty text
// instead of a read past its end. The sign is tested before the cast, because -1 as size_t would
// be a huge number.
std::string Pick(std::span<const char* const> Table, Integer Index) {
  return Index >= 0 && size_t(Index) < Table.size() ? Table[size_t(Index)] : "";
}

// The variant texts of the information line.
std::string TIFFVariant(const TIOParams& p) {
  // The position is the value of TIFF_Compression, so the order must not change: 0 gives
  // "Uncompressed", 5 gives "LZW", and 11 lies past the eleven names and gives an empty text.
  static const char* const kNames[] = {"Uncompressed", "Huffman",      "Group 3 Fax", "Group 3 Fax 2D",
                                       "Group 4 Fax",  "LZW",          "Jpeg v5",     "Jpeg",
                                       "PackBits RLE", "ZIP",          "Deflate"};
  return Pick(kNames, p.TIFF_Compression);
}
std::string GIFVariant(const TIOParams& p) { return p.GIF_Interlaced ? "Interlaced" : ""; }
std::string JPEGVariant(const TIOParams& p) {
  // Value 0 has an empty name, so it shows the same as a value outside the table, while 1 gives
  // "Gray Scale".
  static const char* const kNames[] = {"", "Gray Scale", "YCbCr", "CMYK", "YCbCrK"};
  return Pick(kNames, p.JPEG_ColorSpace);
}
// Just the value 0 is worth a word; any other compression leaves the variant empty.
std::string PCXVariant(const TIOParams& p) { return p.PCX_Compression == 0 ? "Uncompressed" : ""; }
std::string BMPVariant(const TIOParams& p) {
  static const char* const kNames[] = {"v1", "v3", "OS/2 v1", "OS/2 v2", "v4", "v5"};
  return Pick(kNames, p.BMP_Version);
}
std::string PNGVariant(const TIOParams& p) { return p.PNG_Interlaced ? "Interlaced" : ""; }
std::string TGAVariant(const TIOParams& p) { return p.TGA_Compressed ? "Compressed" : "Uncompressed"; }
std::string J2000Variant(const TIOParams& p) {
  static const char* const kNames[] = {"Gray Scale", "RGB", "YCbCr"};
  return Pick(kNames, p.J2000_ColorSpace);
}
std::string RAWVariant(const TIOParams& p) {
  // A camera name longer than 15 characters after trimming is dropped whole, not shortened: 15
  // characters are shown, 16 give an empty text.
  std::string cam = TrimText(p.RAW_Camera);
  return cam.size() <= 15 ? cam : "";
}

// Frame delays in milliseconds.
Int64 GIFDelay(TIOParams& p) { return static_cast<Int64>(p.GIF_DelayTime) * 10; }
// The parameter already counts milliseconds and is merely rounded to a whole number. The GIF delay
// above is held in hundredths of a second, hence its factor: 5 becomes 50.
Int64 AVIDelay(TIOParams& p) { return Round(p.AVI_FrameDelayTime); }
Int64 MediaDelay(TIOParams& p) { return Round(p.MEDIAFILE_FrameDelayTime); }
Int64 DICOMDelay(TIOParams& p) { return Round(p.GetDicomFrameTime()); }

// The frames a load found.
Integer TIFFFrames(const TIOParams& p) { return std::max(p.TIFF_ImageCount, p.ImageCount); }
// The count can stand in either field, and the larger one is taken, so a field left at 0 does not
// hide the other: 0 and 7 give 7.
Integer GIFFrames(const TIOParams& p) { return std::max(p.GIF_ImageCount, p.ImageCount); }
Integer AVIFrames(const TIOParams& p) { return p.AVI_FrameCount; }
Integer ImageCountFrames(const TIOParams& p) { return p.ImageCount; }

// Frames counted from a file.
Integer TIFFFileFrames(const std::string& Name, TZVFileFormat) { return GetTiffPageCount(Name); }
Integer GIFFileFrames(const std::string& Name, TZVFileFormat) { return GetGifFrameCount(Name); }
Integer ICOFileFrames(const std::string& Name, TZVFileFormat) { return GetIcoImageCount(Name); }
Integer DCXFileFrames(const std::string& Name, TZVFileFormat) { return GetDcxPageCount(Name); }
// The row's function type has no place for a password, so the count is asked with an empty one,
// and GetPDFPageCount then sets no password parameter.
Integer PDFFileFrames(const std::string& Name, TZVFileFormat) { return GetPDFFilePageCount(Name, std::string()); }
// The codec is looked up at the time of the call because it is installed into the row at start-up,
// after the table was built. Without a codec that counts files the answer is 0.
Integer DICOMFileFrames(const std::string& Name, TZVFileFormat) {
  const TZVFormatRow* row = FindFormatRow(zvfDICOM);
  return row && row->Codec.CountFileFrames ? row->Codec.CountFileFrames(Name) : 0;
}
Integer VideoFileFrames(const std::string& Name, TZVFileFormat) {
  const auto& count = GetFrameCountHooks().VideoFrameCount;
  return count ? count(Name) : 0;
}
// Format is handed on because the HDP, DDS, HEIF, WEBP and WIC rows share this one function, and
// the hook needs to know which of them was detected.
Integer WICFileFrames(const std::string& Name, TZVFileFormat Format) {
  const auto& count = GetFrameCountHooks().WICFileFrameCount;
  return count ? count(Name, Format) : 0;
}

// SplitExtensions cuts this at the semicolons. The two literals are joined by the language, so the
// semicolon after DCS has to stay: without it the list would hold one extension DCSFFF in place of
// two.
constexpr const char* kRawExtensions =
    "CRW;CR2;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;CS1;DC2;DCS;"
    "FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW";
// The same extensions as kRawExtensions, in the same order, as file patterns. No check compares
// the two lists, so a new extension has to be added to both.
constexpr const char* kRawSavePatterns =
    "*.CRW;*.CR2;*.DNG;*.NEF;*.RAW;*.RAF;*.X3F;*.ORF;*.SRF;*.MRW;*.DCR;*.BAY;*.PEF;*.SR2;*.ARW;*.KDC;*.MEF;"
    "*.3FR;*.K25;*.ERF;*.CAM;*.CS1;*.DC2;*.DCS;*.FFF;*.MDC;*.MOS;*.NRW;*.PTX;*.PXN;*.RDC;*.RW2;*.RWL;*.IIQ;*.SRW";

// The built-in entries in registry order (earlier entries win every walk), then the ids that the
// library does not register: the videos and the plug-in entries a program registers.
constexpr TZVFormatRow kBuiltInRows[] = {
    {.FileType = zvfTIFF, .Description = "TIFF Image", .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF",
     .DefaultExtension = "tiff", .SavePatterns = "*.TIF;*.TIFF;*.FAX;*.G3F;*.G3N", .Pages = P(zvpgTIFF),
     .MultiImage = true, .FramePreview = zvfpFramesWhenSeveral, .VariantText = TIFFVariant, .LoadedFrames = TIFFFrames,
     .FileFrameCount = TIFFFileFrames},
    {.FileType = zvfGIF, .Description = "GIF Image", .Extensions = "GIF", .DefaultExtension = "gif",
     .SavePatterns = "*.GIF", .Pages = P(zvpgGIF), .MultiImage = true, .FramePreview = zvfpFramesWhenSeveralRead,
     .VariantText = GIFVariant, .FrameDelay = GIFDelay, .LoadedFrames = GIFFrames, .FileFrameCount = GIFFileFrames},
    {.FileType = zvfJPEG, .Description = "JPEG Image", .Extensions = "JPG;JPEG;JPE;JIF", .DefaultExtension = "jpeg",
     .SavePatterns = "*.JPG;*.JPEG;*.JPE;*.JIF", .Pages = P(zvpgJPEG), .LeadsFilter = true, .VariantText = JPEGVariant},
    {.FileType = zvfPCX, .Description = "PaintBrush", .Extensions = "PCX", .DefaultExtension = "pcx",
     .SavePatterns = "*.PCX", .Pages = P(zvpgPCX), .VariantText = PCXVariant},
    {.FileType = zvfBMP, .Description = "Windows Bitmap", .Extensions = "BMP;DIB;RLE", .DefaultExtension = "bmp",
     .SavePatterns = "*.BMP;*.DIB;*.RLE", .Pages = P(zvpgBMP), .VariantText = BMPVariant},
    {.FileType = zvfBMPRAW, .Description = "Raw Bitmap"},
    {.FileType = zvfICO, .Description = "Windows Icon", .Extensions = "ICO", .DefaultExtension = "ico",
     .SavePatterns = "*.ICO", .MultiImage = true, .ContentTestRank = 3, .LoadedFrames = ImageCountFrames,
     .FileFrameCount = ICOFileFrames},
    {.FileType = zvfCUR, .Description = "Windows Cursor", .Extensions = "CUR", .DefaultExtension = "cur",
     .SavePatterns = "*.CUR", .ContentTestRank = 4},
    {.FileType = zvfPNG, .Description = "Portable Network Graphics", .Extensions = "PNG", .DefaultExtension = "png",
     .SavePatterns = "*.PNG", .Pages = P(zvpgPNG), .ContentTestRank = 1, .ContentTestMinSize = 8,
     .VariantText = PNGVariant},
    {.FileType = zvfDICOM, .Description = "DICOM Medical Image", .Extensions = "DCM;DIC;DICOM;V2",
     .DefaultExtension = "dicom", .SavePatterns = "*.DCM;*.DIC;*.DICOM;*.V2", .MultiImage = true,
     .FramePreview = zvfpFramesWhenSeveral, .ContentTestRank = 2, .FrameDelay = DICOMDelay,
     .LoadedFrames = ImageCountFrames,
     .FileFrameCount = DICOMFileFrames},
    {.FileType = zvfWMF, .Description = "Windows Metafile", .Extensions = "WMF", .DefaultExtension = "wmf",
     .SavePatterns = "*.WMF", .ContentTestRank = 11},
    {.FileType = zvfEMF, .Description = "Enhanced Windows Metafile", .Extensions = "EMF", .DefaultExtension = "emf",
     .SavePatterns = "*.EMF", .ContentTestRank = 12},
    {.FileType = zvfTGA, .Description = "Targa Image", .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX",
     .DefaultExtension = "targa", .SavePatterns = "*.TGA;*.TARGA;*.VDA;*.ICB;*.VST;*.WIN", .Pages = P(zvpgTGA),
     .ContentTestRank = 5, .VariantText = TGAVariant},
    {.FileType = zvfPXM, .Description = "Portable Pixmap, Graymap, Bitmap", .Extensions = "PXM;PPM;PGM;PBM",
     .DefaultExtension = "pxm", .SavePatterns = "*.PXM;*.PBM;*.PGM;*.PPM", .ContentTestRank = 6},
    {.FileType = zvfWBMP, .Description = "Wireless Bitmap", .Extensions = "WBMP", .DefaultExtension = "wbmp",
     .SavePatterns = "*.WBMP"},
    {.FileType = zvfJP2, .Description = "JPEG2000", .Extensions = "JP2", .DefaultExtension = "jp2",
     .SavePatterns = "*.JP2", .Pages = P(zvpgJPEG2000), .ContentTestRank = 7, .VariantText = J2000Variant},
    {.FileType = zvfJ2K, .Description = "JPEG2000 Code Stream", .Extensions = "J2K;JPC;J2C", .DefaultExtension = "j2k",
     .SavePatterns = "*.J2K;*.JPC;*.J2C", .Pages = P(zvpgJPEG2000), .ContentTestRank = 8, .VariantText = J2000Variant},
    {.FileType = zvfPS, .Description = "PostScript", .Extensions = "PS;EPS", .DefaultExtension = "eps",
     .SavePatterns = "*.PS;*.EPS", .MultiImage = true},
    {.FileType = zvfPDF, .Description = "Adobe PDF", .Extensions = "PDF", .DefaultExtension = "pdf",
     .SavePatterns = "*.PDF;*.PDFA;*.EPDF", .MultiImage = true, .LayerFormatPlace = 4, .FileFrameCount = PDFFileFrames},
    {.FileType = zvfDCX, .Description = "Multipage PCX", .Extensions = "DCX", .DefaultExtension = "dcx",
     .SavePatterns = "*.DCX", .MultiImage = true, .FramePreview = zvfpFrames, .ContentTestRank = 10,
     .FileFrameCount = DCXFileFrames},
    {.FileType = zvfRAW, .Description = "Camera Raw Image", .Extensions = kRawExtensions, .DefaultExtension = "raw",
     .SavePatterns = kRawSavePatterns, .FilterDisplay = "*.cr2;*.crw;*.dng;*.nef;*.raw;*.orf;*.nrw...",
     .VariantText = RAWVariant},
    {.FileType = zvfPSD, .Description = "Photoshop PSD", .Extensions = "PSD;PSB", .DefaultExtension = "psd",
     .SavePatterns = "*.PSD;*.PSB", .LayerFormatPlace = 2, .ContentTestRank = 13},
    {.FileType = zvfDUZ, .Description = "Vectorial Objects", .Extensions = "DUZ", .DefaultExtension = "duz",
     .SavePatterns = "*.DUZ", .ContentTestRank = 14},
    {.FileType = zvfALL, .Description = "Layers and Objects", .Extensions = "ALL", .DefaultExtension = "all",
     .SavePatterns = "*.ALL", .ContentTestRank = 16},
    {.FileType = zvfRUZ, .Description = "Radudiz Layers", .Extensions = "RUZ;RADUDIZ;LYR", .DefaultExtension = "ruz",
     .SavePatterns = "*.RUZ;*.RADUDIZ;*.LYR", .LayerFormatPlace = 1, .ContentTestRank = 15},
    {.FileType = zvfHDP, .Description = "Microsoft HD Photo", .Extensions = "WDP;HDP;JXR", .DefaultExtension = "wdp",
     .SavePatterns = "*.WDP;*.JXR;*.HDP", .NeedsWIC = true, .FramePreview = zvfpFramesWhenSeveral,
     .LoadedFrames = ImageCountFrames, .FileFrameCount = WICFileFrames},
    {.FileType = zvfSVG, .Description = "Scalable Vector Graphics", .Extensions = "SVG", .DefaultExtension = "svg",
     .SavePatterns = "*.SVG", .LayerFormatPlace = 3},
    {.FileType = zvfDDS, .Description = "DirectDraw Surface", .Extensions = "DDS", .DefaultExtension = "dds",
     .SavePatterns = "*.DDS", .NeedsWIC = true, .FramePreview = zvfpFramesWhenSeveral,
     .LoadedFrames = ImageCountFrames, .FileFrameCount = WICFileFrames},
    {.FileType = zvfHEIF, .Description = "High Efficiency Image File", .Extensions = "HEIC;HEIF;HEICS;AVCS;HEIFS",
     .DefaultExtension = "heif", .SavePatterns = "*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS", .NeedsWIC = true,
     .FramePreview = zvfpFramesWhenSeveral, .LoadedFrames = ImageCountFrames, .FileFrameCount = WICFileFrames},
    {.FileType = zvfWEBP, .Description = "WebP", .Extensions = "WEBP", .DefaultExtension = "webp",
     .SavePatterns = "*.WEBP", .NeedsWIC = true, .FramePreview = zvfpFramesWhenSeveral,
     .LoadedFrames = ImageCountFrames, .FileFrameCount = WICFileFrames},
    {.FileType = zvfWIC, .Description = "Other Windows Images", .DefaultExtension = "wic", .NeedsWIC = true,
     .FramePreview = zvfpFramesWhenSeveral, .LoadedFrames = ImageCountFrames, .FileFrameCount = WICFileFrames},
    // Not registered by the library.
    {.FileType = zvfAVI, .Description = "AVI", .InRegistry = false, .IsVideo = true, .MultiImage = true,
     .FramePreview = zvfpFrames,
     .ContentTestRank = 9, .ContentTest = IsAVIStream, .FrameDelay = AVIDelay, .LoadedFrames = AVIFrames,
     .FileFrameCount = VideoFileFrames},
    {.FileType = zvfWMV, .Description = "WMV", .InRegistry = false, .IsVideo = true, .FrameDelay = MediaDelay},
    {.FileType = zvfMPEG, .Description = "MPEG", .InRegistry = false, .IsVideo = true, .FrameDelay = MediaDelay},
    {.FileType = zvfOlderPDFReaderPlugIn, .InRegistry = false, .FileFrameCount = PDFFileFrames},
    {.FileType = zvfPDFReaderPlugIn, .InRegistry = false, .MultiImage = true, .FileFrameCount = PDFFileFrames},
};

// A template, so that it accepts id lists of different lengths, and constexpr, so that the check
// below can call it while compiling.
template <typename List>
constexpr bool Contains(const List& Ids, TZVFileFormat Id) {
  for (TZVFileFormat i : Ids)
    if (i == Id) return true;
  return false;
}

// Every id of the enumeration has exactly one row; the rows in the registry are the ids with an
// entry, those outside it the ids without one (and the plug-in ids).
constexpr bool RowsMatchTheIds() {
  // This direction goes from the ids to the rows. A row kept out of the registry, such as that of
  // zvfAVI, gives n = 1 and registered = 0, which passes only because the id is listed in
  // kZVUnregisteredFileFormats. zvfUnknown must have no row at all, so looking it up gives null.
  for (TZVFileFormat id : kZVFileFormats) {
    size_t n = 0, registered = 0;
    for (const TZVFormatRow& r : kBuiltInRows) {
      n += r.FileType == id ? 1 : 0;
      registered += r.FileType == id && r.InRegistry ? 1 : 0;
    }
    if (n != (id == zvfUnknown ? 0u : 1u)) return false;
    if (registered != (Contains(kZVUnregisteredFileFormats, id) ? 0u : 1u)) return false;
  }
  // The other direction, from the rows to the ids, finds a row whose id is missing from the lists,
  // which the first loop cannot see. The two plug-in ids are excepted by name. The order test
  // leaves out the first row, since it has no row before it to compare with.
  for (const TZVFormatRow& r : kBuiltInRows) {
    if (r.InRegistry ? !Contains(kZVFileFormats, r.FileType)
                     : r.FileType != zvfOlderPDFReaderPlugIn && r.FileType != zvfPDFReaderPlugIn &&
                           !Contains(kZVUnregisteredFileFormats, r.FileType))
      return false;
    // The registry walks put its entries first, in their order.
    if (&r != kBuiltInRows && r.InRegistry && !(&r - 1)->InRegistry) return false;
  }
  return true;
}
// A new id without a row, or a row added twice, thus stops the build instead of showing up as a
// failed lookup at run time.
static_assert(RowsMatchTheIds(), "the format rows and TZVFileFormat disagree");

// Detection's content-test order has one row in each place, 1 up to the number of ranked rows.
constexpr bool ContentTestRanksArePlaces() {
  // Ranks 1, 2, 2 make ranked 3 and fail at place 2 with n = 2; ranks 1, 3 make ranked 2 and fail
  // at place 2 with n = 0. Uniqueness matters because detection orders the rows with std::sort,
  // which does not keep equal ranks in table order, so a shared rank would leave the winner of a
  // tie open.
  size_t ranked = 0;
  for (const TZVFormatRow& r : kBuiltInRows) ranked += r.ContentTestRank != 0 ? 1 : 0;
  for (size_t place = 1; place <= ranked; ++place) {
    size_t n = 0;
    for (const TZVFormatRow& r : kBuiltInRows) n += r.ContentTestRank == place ? 1 : 0;
    if (n != 1) return false;
  }
  return true;
}
static_assert(ContentTestRanksArePlaces(), "two rows share a content-test place, or a place is missing");

// The rows with their slots, which start-up fills; read-only afterwards.
template <size_t N>
constexpr std::array<TZVFormatRow, N> RowsWithSlots(const TZVFormatRow (&Rows)[N]) {
  std::array<TZVFormatRow, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = Rows[i];
  return out;
}
// A writable copy, as kBuiltInRows is constexpr and cannot take codecs. Code that needs a codec or
// an IO slot must read gRows. constinit has the rows in place before any dynamic initialisation
// runs, so InstallCodec finds them even when it is called from another file's static initialiser.
constinit std::array<TZVFormatRow, std::size(kBuiltInRows)> gRows = RowsWithSlots(kBuiltInRows);

// A walk from the front; RowsMatchTheIds assures that an id of the enumeration has at most one
// row, so the first match is the only one. Null for zvfUnknown and for ids that have no row, which
// callers have to test.
TZVFormatRow* MutableRow(TZVFileFormat FileType) {
  for (TZVFormatRow& r : gRows)
    if (r.FileType == FileType) return &r;
  return nullptr;
}

// The registry's entries. The registry is built and changed at start-up and read afterwards; a
// lookup never changes it.
struct TRegistry {
  // Entries are held by pointer so that their addresses stay the same when the vector grows; the
  // pointers handed out by Register and the Find functions depend on it. Erasing an entry ends its
  // pointers.
  std::vector<std::unique_ptr<TZVFileFormatInfo>> Entries;
};

// Built at the first call, so a registration made during static initialisation finds it ready
// whatever the order of the files.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// Empty pieces are left out, so no lookup can match an empty extension. "A;B;" starts pieces at 0,
// 2 and 4: the first two give A and B, and the third is empty and ends the loop. The test is <= so
// that a start equal to the length, after a closing semicolon, is still handled.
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

// Copies just these three functions, null ones included, so an entry whose codec is not installed
// has no reader and IsReadableFileName refuses its extensions. The codec's frame counting and
// FindStart stay in the row and are read there.
void ApplyCodec(TZVFileFormatInfo& Info, const TZVCodecEntry& Codec) {
  Info.ReadProc = Codec.ReadProc;
  Info.WriteProc = Codec.WriteProc;
  Info.TestProc = Codec.TestProc;
}

}  // namespace

// Does nothing and leaves the bitmap as it was. Its use is to make ReadProc non-null, which is
// what callers test to see whether a format can be read.
void DummyReadProc(TStream*, TZVBitmap*, TIOParams*, bool, TZVProgressRecord&) {}
void DummyWriteProc(TStream*, const TZVBitmap&, TIOParams*, TZVProgressRecord&) {}
// Claims no stream, so detection moves on to the next test.
bool DummyTestProc(TStream*, TZVFileFormat) { return false; }

// Takes ownership and returns a plain pointer for the caller to use, or null for a null Info. The
// id is not compared with the entries already there: a second entry with the same id or extension
// is added at the end, and the lookups, which stop at the first match, go on returning the earlier
// one.
TZVFileFormatInfo* TZVFileFormatInfo::Register(std::unique_ptr<TZVFileFormatInfo> Info) {
  if (!Info) return nullptr;
  // The first extension serves as the default: "TIF;TIFF" gives "TIF". With no semicolon find
  // returns npos, and substr then takes the whole list.
  if (Info->DefaultExtension.empty()) Info->DefaultExtension = Info->Extensions.substr(0, Info->Extensions.find(';'));
  Registry().Entries.push_back(std::move(Info));
  return Registry().Entries.back().get();
}

const TZVFormatRow* FindFormatRow(TZVFileFormat FileType) { return MutableRow(FileType); }

// Covers the rows outside the registry too, such as the videos, so a caller that wants registered
// formats has to look at InRegistry or walk the entries.
std::span<const TZVFormatRow> GetFormatRows() { return gRows; }

// Keeps the pointer, not a copy, so the slot must live as long as the row may be used. An id
// without a row is ignored.
void InstallIOSlot(TZVFileFormat FileType, const TZVIOSlot* Slot) {
  if (TZVFormatRow* row = MutableRow(FileType)) row->IO = Slot;
}

void InstallCodec(const TZVCodecEntry& Codec) {
  TZVFormatRow* row = MutableRow(Codec.FileType);
  if (!row) return;
  // Kept in the row as well, so that a later InitializeFileFormats gives the entry it builds the
  // same functions.
  row->Codec = Codec;
  // Entries that exist already are brought up to date here. One registered from outside under the
  // same id has InternalFormat false and keeps its own functions.
  for (auto& info : Registry().Entries)
    if (info->FileType == Codec.FileType && info->InternalFormat) ApplyCodec(*info, Codec);
}

// Empties the codecs in the rows and leaves the IO slots. Registry entries hold their own copies
// of the functions and keep them until they are freed or InitializeFileFormats builds them anew.
void UninstallCodecs() {
  for (TZVFormatRow& r : gRows) r.Codec = TZVCodecEntry{};
}

void InitializeFileFormats() {
  // Clearing first keeps a second call from doubling the entries. It also drops formats registered
  // from outside and ends every entry pointer handed out so far, so such formats have to be
  // registered after this call.
  FreeFileFormats();
  const bool wic = ZVIsWICAvailable != nullptr && ZVIsWICAvailable();
  for (const TZVFormatRow& f : gRows) {
    if (!f.InRegistry || (f.NeedsWIC && !wic)) continue;
    auto info = std::make_unique<TZVFileFormatInfo>();
    info->FileType = f.FileType;
    info->Description = f.Description;
    // The WIC row has no extensions of its own; they come from the user's setting, which must
    // therefore be loaded before this runs or be passed later through SetWICExtensionSetting.
    info->Extensions = f.FileType == zvfWIC ? GetWICExtensionList() : AnsiString(f.Extensions);
    info->DefaultExtension = f.DefaultExtension;
    // Marks the entry as one InstallCodec may update, and makes detection leave it out of its
    // later walk over the formats registered from outside.
    info->InternalFormat = true;
    info->DialogPages = f.Pages;
    ApplyCodec(*info, f.Codec);
    TZVFileFormatInfo::Register(std::move(info));
  }
}

// The rows keep their codecs, so InitializeFileFormats can build the registry again without
// another InstallCodec.
void FreeFileFormats() { Registry().Entries.clear(); }

// Removes the first entry with this id; if another was registered under it, that one is found from
// now on. The row stays, so FindFormatRow still answers for the format. Positions used with
// GetFileFormatInfo move down by one behind the removed entry.
void UnregisterFileFormat(TZVFileFormat FileType) {
  auto& list = Registry().Entries;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i->FileType == FileType; });
  if (it != list.end()) list.erase(it);
}

Integer GetFileFormatCount() { return static_cast<Integer>(Registry().Entries.size()); }

// Null for an index outside the list, negative ones included. The pointer still belongs to the
// registry.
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

// Compares whole extensions in any case, with one leading dot dropped: ".TIF" becomes "tif" and
// matches TIF, but not TIFF. Where two entries list the same extension, the one registered earlier
// wins.
TZVFileFormatInfo* FindFileFormatInfoByExtension(const AnsiString& Extension) {
  AnsiString ext = LowerCase(Extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (const auto& info : Registry().Entries)
    for (const AnsiString& e : SplitExtensions(info->Extensions))
      if (LowerCase(e) == ext) return info.get();
  return nullptr;
}

// Counts what the registry entry holds, not the row, so the WIC count follows the setting, and a
// format that is not registered gives 0.
Integer GetFileFormatExtensionCount(TZVFileFormat FileType) {
  TZVFileFormatInfo* info = FindFileFormatInfo(FileType);
  return info ? static_cast<Integer>(SplitExtensions(info->Extensions).size()) : 0;
}

// Index starts at 0 and runs to GetFileFormatExtensionCount - 1; outside that the text is empty.
// With the built-in TIFF entry 0 gives TIF, 5 gives XIF and 6 gives nothing.
AnsiString GetFileFormatExtension(TZVFileFormat FileType, Integer Index) {
  TZVFileFormatInfo* info = FindFileFormatInfo(FileType);
  if (info == nullptr || Index < 0) return {};
  const auto exts = SplitExtensions(info->Extensions);
  return Index < static_cast<Integer>(exts.size()) ? exts[static_cast<size_t>(Index)] : AnsiString{};
}

// Read from the row, so it answers for formats that are not registered too, unlike the extension
// functions above.
AnsiString GetFileFormatSavePatterns(TZVFileFormat FileType) {
  const TZVFormatRow* row = FindFormatRow(FileType);
  return row ? row->SavePatterns : "";
}

// Turns the setting's file patterns into the registry's form by dropping stars and dots while
// keeping the semicolons that separate them: "*.abc;*.de" becomes "ABC;DE".
AnsiString GetWICExtensionList() {
  AnsiString out;
  for (char c : GetGlobalSettings()->WICExtensions)
    if (c != '*' && c != '.') out.push_back(c);
  return UpperCase(out);
}

void SetWICExtensionSetting(const AnsiString& Patterns) {
  // Stored first, because GetWICExtensionList builds its text from the setting. With no WIC entry
  // registered the setting alone changes, and InitializeFileFormats picks it up later.
  GetGlobalSettings()->WICExtensions = Patterns;
  for (auto& info : Registry().Entries)
    if (info->FileType == zvfWIC) info->Extensions = GetWICExtensionList();
}

// Makes the GIF entry's reader and writer null or non-null according to the two LZW functions in
// the global settings. It acts on the entry as it stands, so it has to be called after the
// registry is built and again when one of those functions changes; without a GIF entry it does
// nothing.
void UpdateGifFormatHooks() {
  TZVFileFormatInfo* info = FindFileFormatInfo(zvfGIF);
  if (info == nullptr) return;
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  if (gs->GIFLZWDecompress == nullptr) info->ReadProc = nullptr;
  else if (info->ReadProc == nullptr) info->ReadProc = DummyReadProc;
  // The same rule for writing, decided on its own, so GIF can be readable without being writable.
  if (gs->GIFLZWCompress == nullptr) info->WriteProc = nullptr;
  else if (info->WriteProc == nullptr) info->WriteProc = DummyWriteProc;
}
