/*
 * Reads and writes pictures through the platform's imaging component, and translates its pixel
 * layouts, alpha and errors to those of TZVBitmap and TIOParams. A read runs from a registry entry
 * through ReadWICStream to a TZVWICReader, whose Open picks a decoder and whose ReadFrame converts
 * one frame with ConvertWICSourceToBitmap and then fills the parameters. A write runs through
 * WriteWICStream to a TZVWICWriter in the order Open, WriteFrame, Close; the file is not finished
 * until Close commits it. One table ties file types to containers and extensions for both
 * directions. While a frame is read, failures travel as exceptions, which ReadFrame turns into
 * false, a set abort flag and a kept reason.
 */
#include "zvwic.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include "Classes.h"
#include "StrUtils.h"
#include "zvcodecframe.h"
#include "zvexif.h"
#include "zvioparams.h"
#include "zvlazylib.h"
#include "zvsettings.h"
#include "zvtiff.h"
#include "zvtiffhandler.h"
#include "zvxBitmaps.h"
#include "zvscopeexit.h"

namespace {

// Why, when a decoder said what was wrong; else the platform's bare failure.
[[noreturn]] void WicFailure(const std::string& Why = std::string()) {
  throw EZVException(Why.empty() ? std::string("WIC Failure") : Why);
}

struct TWicFileTypeRow {
  TZVFileFormat FileType;
  TWICContainerFormat Container;
  const char16_t* Extension;
};
// Each file type appears once, so the order of the rows does not matter. A type without a row,
// such as zvfWIC, has no container to write to and no extension to test against.
constexpr TWicFileTypeRow kWicFileTypes[] = {
    {zvfTIFF, GUID_ContainerFormatTiff, u".TIFF"}, {zvfGIF, GUID_ContainerFormatGif, u".GIF"},
    {zvfJPEG, GUID_ContainerFormatJpeg, u".JPEG"}, {zvfBMP, GUID_ContainerFormatBmp, u".BMP"},
    {zvfICO, GUID_ContainerFormatIco, u".ICO"},    {zvfPNG, GUID_ContainerFormatPng, u".PNG"},
    {zvfHDP, GUID_ContainerFormatWmp, u".WMP"},    {zvfDDS, GUID_ContainerFormatDds, u".DDS"},
    {zvfHEIF, GUID_ContainerFormatHeif, u".HEIC"}, {zvfWEBP, GUID_ContainerFormatWebp, u".WEBP"},
};

const TWicFileTypeRow* WicRowOf(TZVFileFormat FileType) {
  for (const TWicFileTypeRow& r : kWicFileTypes)
    if (r.FileType == FileType) return &r;
  return nullptr;
}

// Changes ASCII letters only, by their fixed distance of 32 ('h' 104 becomes 'H' 72); other
// characters pass as they are and no locale is involved.
std::u16string WicUpper(std::u16string S) {
  for (char16_t& c : S)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return S;
}

// Target format and result of the reading conversion.
struct TWicTarget {
  TWICPixelFormat Format;
  TZVPixelFormat Result;
};

// Picks the layout the converter must deliver together with the bitmap format that stores it, so
// the two must always agree in row layout. Mapped is used only for formats that MapWICPixelFormat
// knows, so its zvNone never becomes a result.
TWicTarget WicReadTarget(TWICPixelFormat Source, TZVPixelFormat Mapped, bool Native) {
  switch (Source) {
    case GUID_WICPixelFormat32bppRGBA:
      return {GUID_WICPixelFormat32bppBGRA, zv32RGBA};
    case GUID_WICPixelFormat32bppBGRA:
      return Native ? TWicTarget{GUID_WICPixelFormat32bppBGRA, zv32RGBA} : TWicTarget{GUID_WICPixelFormat24bppBGR, zv24RGB};
    // Read natively, one-bit indices widen to 8-bit ones so that the two colours stay in a
    // palette; MapWICPixelFormat's answer for this format, zv1g, is not used here.
    case GUID_WICPixelFormat1bppIndexed:
      return Native ? TWicTarget{GUID_WICPixelFormat8bppIndexed, zv8p} : TWicTarget{GUID_WICPixelFormat24bppBGR, zv24RGB};
    case GUID_WICPixelFormatBlackWhite: return {GUID_WICPixelFormatBlackWhite, zv1g};
    case GUID_WICPixelFormat8bppGray:
    case GUID_WICPixelFormat16bppGray:
    case GUID_WICPixelFormat24bppBGR:
    case GUID_WICPixelFormat48bppRGB:
    case GUID_WICPixelFormat32bppCMYK:
      return Native ? TWicTarget{Source, Mapped} : TWicTarget{GUID_WICPixelFormat24bppBGR, zv24RGB};
    // Everything else becomes 24-bit colour whatever Native says. This includes 8-bit indexed
    // sources, whose palette alpha is fetched separately by WicCopySourceAlpha.
    default: return {GUID_WICPixelFormat24bppBGR, zv24RGB};
  }
}

// The fourth byte of each pixel of a 32-bit source, or the palette alpha of an 8-bit indexed
// one, into the bitmap's alpha plane.
void WicCopySourceAlpha(IWICBitmapSource& Source, TWICPixelFormat Format, TZVBitmap* Bitmap) {
  const uint32_t w = uint32_t(Bitmap->Width()), h = uint32_t(Bitmap->Height());
  TZVBitmap* plane = Bitmap->GetAlphaChannel();
  std::vector<uint32_t> palette;
  if (Format == GUID_WICPixelFormat8bppIndexed) {
    IWICPalette p;
    if (Failed(Source.CopyPalette(&p))) WicFailure();
    palette = p.Colors();
  }
  const uint32_t bytes = Format == GUID_WICPixelFormat8bppIndexed ? 1 : 4;
  // A decoded frame's rows are read in place.
  auto* frame = dynamic_cast<IWICBitmapFrameDecode*>(&Source);
  std::vector<Byte> row(frame ? 0 : size_t(w) * bytes);
  for (uint32_t y = 0; y < h; ++y) {
    const Byte* s = row.data();
    // The buffer stays empty for a decoded frame; s then points into the frame's own row and must
    // not be written through.
    if (frame) {
      s = frame->Row(y);
    } else {
      const WICRect line{0, int32_t(y), int32_t(w), 1};
      if (Failed(Source.CopyPixels(&line, uint32_t(row.size()), uint32_t(row.size()), row.data()))) WicFailure();
    }
    Byte* a = static_cast<Byte*>(plane->Scanline(Integer(y)));
    if (bytes == 4) {
      for (uint32_t x = 0; x < w; ++x) a[x] = s[4 * x + 3];
    } else {
      // The palette holds alpha in its top byte: an entry 0x80FF0000 gives 0x80, or 128. An index
      // past the end of the palette counts as opaque instead of reading beyond it.
      for (uint32_t x = 0; x < w; ++x) a[x] = s[x] < palette.size() ? Byte(palette[s[x]] >> 24) : 255;
    }
  }
}

// Whether the stream holds a TIFF structure at its position ("II"/"MM" with 42, or the JPEG XR
// marker); the position is kept.
bool WicIsTIFFStructure(TStream* Stream) {
  const Int64 at = Stream->Position();
  Byte h[4] = {};
  const Int64 got = Stream->Read(h, 4);
  // Restored before any result is decided, so a short read leaves the stream where it was too.
  Stream->SetPosition(at);
  if (got != 4) return false;
  if (h[0] == 'I' && h[1] == 'I') return (h[2] == 42 && h[3] == 0) || (h[2] == 0xBC && h[3] == 1);
  return h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42;
}

}  // namespace

// Alpha tells whether the source carries alpha of its own, apart from the returned format:
// 32bppBGRA maps to zv24RGB with Alpha set, because its fourth byte goes to a separate plane. For
// an indexed source the answer comes from the palette; without one it stays false.
TZVPixelFormat MapWICPixelFormat(TWICPixelFormat Format, bool& Alpha, const IWICPalette* Palette) {
  Alpha = false;
  switch (Format) {
    case GUID_WICPixelFormat1bppIndexed: return zv1g;
    case GUID_WICPixelFormat8bppIndexed:
      if (Palette) Palette->HasAlpha(&Alpha);
      return zv8p;
    case GUID_WICPixelFormatBlackWhite: return zv1g;
    case GUID_WICPixelFormat8bppGray: return zv8g;
    case GUID_WICPixelFormat16bppGray: return zv16g;
    case GUID_WICPixelFormat24bppBGR: return zv24RGB;
    case GUID_WICPixelFormat32bppBGRA: Alpha = true; return zv24RGB;
    case GUID_WICPixelFormat32bppRGBA: Alpha = true; return zv32RGBA;
    case GUID_WICPixelFormat48bppRGB: return zvRGB48;
    case GUID_WICPixelFormat32bppCMYK: return zvCMYK;
    default: return zvNone;
  }
}

TWICContainerFormat WICContainerOfFileType(TZVFileFormat FileType) {
  const TWicFileTypeRow* r = WicRowOf(FileType);
  return r ? r->Container : GUID_ContainerFormatNone;
}

std::u16string WICExtensionOfFileType(TZVFileFormat FileType) {
  const TWicFileTypeRow* r = WicRowOf(FileType);
  return r ? std::u16string(r->Extension) : std::u16string();
}

// Converts the whole source row by row straight into the bitmap, then adds the palette and the
// alpha where there are any. Raises on failure, at which point the bitmap may already have been
// reallocated and partly filled.
void ConvertWICSourceToBitmap(IWICImagingFactory* Factory, const TWICSource& Source, TZVBitmap* Bitmap, bool Native) {
  TWICPixelFormat sf = GUID_WICPixelFormatDontCare;
  if (!Factory || !Source || Failed(Source->GetPixelFormat(&sf))) WicFailure();
  IWICPalette sourcePalette;
  // The palette is fetched up front because only its entries can tell whether an 8-bit indexed
  // source has alpha.
  const bool indexed = sf == GUID_WICPixelFormat8bppIndexed;
  if (indexed && Failed(Source->CopyPalette(&sourcePalette))) WicFailure();
  bool alpha = false;
  const TZVPixelFormat mapped = MapWICPixelFormat(sf, alpha, indexed ? &sourcePalette : nullptr);
  const TWicTarget target = WicReadTarget(sf, mapped, Native);
  std::shared_ptr<IWICFormatConverter> converter;
  if (Failed(Factory->CreateFormatConverter(&converter)) || Failed(converter->Initialize(Source, target.Format)))
    WicFailure();
  uint32_t w = 0, h = 0;
  if (Failed(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX))
    WicFailure();
  // The old alpha plane goes first; otherwise a source without alpha, which returns early below,
  // would leave the previous picture's plane on the new one.
  Bitmap->RemoveAlphaChannel(false, 0);
  if (!Bitmap->Allocate(Integer(w), Integer(h), target.Result) || Bitmap->IsEmpty()) WicFailure();
  const Int64 rowLen = Bitmap->RowLen();
  // The platform takes the stride and the buffer size as 32-bit numbers, so a longer row would be
  // cut by the casts below.
  if (rowLen <= 0 || rowLen > INT32_MAX) WicFailure();
  TZVUndecodedRows undecoded(*Bitmap);
  ZVDecodeRows(undecoded, [&] {
    for (uint32_t y = 0; y < h; ++y) {
      Byte* row = static_cast<Byte*>(Bitmap->Scanline(Integer(y)));
      const WICRect line{0, int32_t(y), int32_t(w), 1};
      if (Failed(converter->CopyPixels(&line, uint32_t(rowLen), uint32_t(rowLen), row))) WicFailure();
      // The platform counts 0 as no ink and the bitmap 255, so each sample is mirrored: 0 becomes
      // 255 and 200 becomes 55. WriteFrame does the reverse.
      if (target.Result == zvCMYK)
        for (Int64 i = 0; i < Int64(w) * 4; ++i) row[i] = Byte(255 - row[i]);
      // Comes after the ink is mirrored, so that a row is counted only once its bytes are final.
      undecoded.Done();
    }
  });
  // Reached only for a one-bit indexed source read natively, the one case that WicReadTarget
  // answers with zv8p. The palette is that of the converter, since the indices stored are the
  // converter's and not the source's.
  if (target.Result == zv8p) {
    IWICPalette p;
    if (Failed(converter->CopyPalette(&p))) WicFailure();
    const auto& colors = p.Colors();
    Bitmap->SetPaletteUsed(Integer(colors.size()));
    // Entries are packed with blue lowest: 0xFF112233 is handed over as 0x33, 0x22, 0x11. The top
    // byte, alpha, is dropped here.
    for (size_t i = 0; i < colors.size(); ++i)
      Bitmap->SetPaletteEntry(Integer(i), TRGB{Byte(colors[i]), Byte(colors[i] >> 8), Byte(colors[i] >> 16)});
  }
  if (!alpha) return;
  if (sf == GUID_WICPixelFormat32bppBGRA || sf == GUID_WICPixelFormat32bppRGBA || indexed) {
    // An RGBA source read without Native has its alpha in the bitmap's own pixels already, so the
    // plane is taken from there. In the other cases the source is read a second time for its
    // alpha.
    if (target.Result == zv32RGBA && !Native) {
      Bitmap->SyncAlphaWithRGBA(true, true);
    } else {
      // The platform gives the fourth byte in BGRA order whatever the source's order was; a
      // BGRA source is read as it is.
      auto bgra = std::make_shared<IWICFormatConverter>();
      const bool direct = indexed || sf == GUID_WICPixelFormat32bppBGRA;
      if (!direct && Failed(bgra->Initialize(Source, GUID_WICPixelFormat32bppBGRA))) WicFailure();
      WicCopySourceAlpha(direct ? *Source : static_cast<IWICBitmapSource&>(*bgra),
                         indexed ? sf : GUID_WICPixelFormat32bppBGRA, Bitmap);
    }
  }
  // The flag has to follow the plane's new contents: WriteFrame skips the alpha of a plane marked
  // Full.
  if (TZVBitmap* plane = Bitmap->GetAlphaChannelOrNil()) plane->UpdateFullFlag();
}

// ---------------------------------------------------------------------------------------------
// Availability

bool IsWICAvailable() {
  // Starting the component is tried once and the answer holds for the life of the process, across
  // threads. A failure is therefore not retried, and its reason is kept only by the call that made
  // the attempt.
  static bool available = false;
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      available = WICCreateImagingFactory() != nullptr;
    } catch (const std::exception& e) {
      // Asked from tests of content that answer only yes or no: the reason goes with the read.
      available = false;
      ZVKeepReason(std::string("the imaging component cannot start (") + e.what() + ")");
    }
  });
  return available;
}

// ---------------------------------------------------------------------------------------------
// Reader

TZVWICReader::TZVWICReader()
    : FDpiX(GetGlobalSettings()->DefaultDpiX), FDpiY(GetGlobalSettings()->DefaultDpiY) {
  try {
    FFactory = WICCreateImagingFactory();
  } catch (const std::exception& e) {
    // Not ready (IsReady); the read that follows reports the kept reason.
    FFactory.reset();
    ZVKeepReason(std::string("the imaging component cannot start (") + e.what() + ")");
  }
}

TZVWICReader::~TZVWICReader() { Close(); }

bool TZVWICReader::IsReady() const { return FFactory && IsWICAvailable(); }

// The file type is ignored: the decoder is chosen from the stream's content. The stream is
// borrowed and must stay alive while frames are read, because ReadFrameBody goes back to FStart in
// it to look for tags.
bool TZVWICReader::Open(TStream* Stream, TZVFileFormat) {
  Close();
  if (!IsReady() || !Stream) return false;
  FStream = Stream;
  FStart = Stream->Position();
  return Succeeded(FFactory->CreateDecoderFromStream(Stream, &FDecoder)) && FDecoder;
}

// Tests with a decoder of its own, so a file already open in this reader is not disturbed.
bool TZVWICReader::TestStream(TStream* Stream, TZVFileFormat FileType) {
  if (!IsReady() || !Stream) return false;
  const Int64 at = Stream->Position();
  bool yes = false;
  TWICDecoder decoder;
  TWICComponentInfo info;
  HRESULT found = WINCODEC_ERR_COMPONENTNOTFOUND;
  try {
    found = FFactory->CreateDecoderFromStream(Stream, &decoder);
  } catch (const ELibraryNotAvailable&) {
    // A test of the content answers; the read says the library is missing.
  }
  if (Succeeded(found) && decoder && Succeeded(decoder->GetDecoderInfo(&info))) {
    // A whole entry of the list: ".HEIC" does not match ".XHEIC".
    const std::u16string ext = WICExtensionOfFileType(FileType);
    // Commas around both sides make the search match whole entries: the list ".heic,.heif" becomes
    // ",.HEIC,.HEIF,", in which ",.HEIC," is found. A file type without an extension in the table
    // accepts whatever decoder took the stream.
    yes = ext.empty() || (u"," + WicUpper(info.FileExtensions) + u",").find(u"," + ext + u",") != std::u16string::npos;
  }
  Stream->SetPosition(at);
  return yes;
}

Integer TZVWICReader::GetFrameCount() {
  uint32_t n = 0;
  if (!IsReady() || !FDecoder || Failed(FDecoder->GetFrameCount(&n))) return 0;
  return Integer(std::min<uint32_t>(n, INT32_MAX));
}

// The size is that of the frame last fetched by ReadFrameBody, 0 before that. It is the full
// frame's size even if a thumbnail was delivered.
Integer TZVWICReader::GetFrameWidth() {
  uint32_t w = 0, h = 0;
  return FFrame && Succeeded(FFrame->GetSize(&w, &h)) ? Integer(w) : 0;
}

Integer TZVWICReader::GetFrameHeight() {
  uint32_t w = 0, h = 0;
  return FFrame && Succeeded(FFrame->GetSize(&w, &h)) ? Integer(h) : 0;
}

// On false the output strings are left as they were.
bool TZVWICReader::GetDecoderInfo(WideString& FriendlyName, WideString& CLSID, WideString& FileExtensions,
                                  WideString& Version, WideString& Author) {
  TWICComponentInfo info;
  if (!FDecoder || Failed(FDecoder->GetDecoderInfo(&info))) return false;
  FriendlyName = info.FriendlyName, CLSID = info.CLSID, FileExtensions = info.FileExtensions;
  Version = info.Version, Author = info.Author;
  return true;
}

// Keeps the factory, so the reader can be opened again; Open itself starts with this call.
void TZVWICReader::Close() {
  FFrame.reset();
  FDecoder.reset();
}

// Does the work of ReadFrame and reports failure by raising. FDecoder and Bitmap must be set,
// which ReadFrame checks beforehand.
void TZVWICReader::ReadFrameBody(Integer Index, TZVBitmap* Bitmap, TIOParams* Params) {
  ZVClearReason();  // a reason left from before is not this frame's
  if (Index < 0 || Failed(FDecoder->GetFrame(uint32_t(Index), &FFrame)) || !FFrame) WicFailure(ZVLastReason());
  FFrame->GetResolution(&FDpiX, &FDpiY);
  // Without parameters the source's own format is kept where WicReadTarget has a counterpart for
  // it.
  const bool native = !Params || Params->NativePixelFormat;
  TWICSource source;
  bool preview = false;
  if (Params && Params->GetThumbnail) {
    // The results of these two calls are not checked: if no source comes back, the full frame is
    // read instead.
    FFrame->GetThumbnail(&source);
  } else if (Params && Params->RAW_GetEmbeddedPreview) {
    FDecoder->GetPreview(&source);
    preview = true;
  }
  // A preview smaller than either configured minimum is dropped in favour of the full frame; one
  // exactly at the minimum is kept. Thumbnails are not held to these limits.
  if (source && preview) {
    uint32_t w = 0, h = 0;
    const TZVRadudizGlobalSettings* s = GetGlobalSettings();
    if (Failed(source->GetSize(&w, &h)) || Int64(w) < s->PreviewMinWidth ||
        Int64(h) < s->PreviewMinHeight)
      source.reset();
  }
  ConvertWICSourceToBitmap(FFactory.get(), source ? source : TWICSource(FFrame), Bitmap, native);
  if (!Params) return;
  // Reading tags moves the stream, so its position is saved here and put back afterwards.
  const Int64 was = FStream->Position();
  FStream->SetPosition(FStart);
  // Only a TIFF structure (JPEG XR) carries tags to read.
  if (Params->ReadMetadata && WicIsTIFFStructure(FStream)) {
    ReadTiffTagsIntoParams(FStream, Params);
    Params->RAW_Camera = Trim(Params->EXIF_Model);
  }
  FStream->SetPosition(was);
  // At least one channel, so the division below cannot be by zero. A 48-bit picture with 3
  // channels gives 16 bits per sample.
  const Integer channels = std::max<Integer>(1, Bitmap->ChannelCount());
  Params->BitsPerSample = Bitmap->BitCount() / channels;
  Params->SamplesPerPixel = channels;
  // The file's size is that of the frame and the plain size that of the bitmap; they can differ
  // when a thumbnail or preview was read.
  Params->FileWidth = GetFrameWidth();
  Params->FileHeight = GetFrameHeight();
  Params->Width = Bitmap->Width();
  Params->Height = Bitmap->Height();
  // Limited to a range that fits a 32-bit integer, since converting a larger floating-point value
  // would be undefined.
  Params->SetHorizontalDpi(Integer(std::clamp(FDpiX, -2e9, 2e9)));
  Params->SetVerticalDpi(Integer(std::clamp(FDpiY, -2e9, 2e9)));
  WideString name, clsid, exts, version, author;
  if (GetDecoderInfo(name, clsid, exts, version, author)) Params->WIC_CodecInfo = {name, author, version};
}

// The boundary where exceptions stop: standard ones become false, a set abort flag and a kept
// reason for the caller to report.
bool TZVWICReader::ReadFrame(Integer Index, TZVBitmap* Bitmap, TZVAbortFlag* AbortFlag, TIOParams* Params) {
  if (!IsReady() || !FDecoder || !Bitmap) {
    if (AbortFlag) *AbortFlag = true;
    return false;
  }
  try {
    ReadFrameBody(Index, Bitmap, Params);
  } catch (const std::exception& e) {
    if (AbortFlag) *AbortFlag = true;
    ZVKeepReason(e.what());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writer

TZVWICWriter::TZVWICWriter()
    : FDpiX(GetGlobalSettings()->DefaultDpiX), FDpiY(GetGlobalSettings()->DefaultDpiY) {
  try {
    FFactory = WICCreateImagingFactory();
  } catch (const std::exception& e) {
    // Not ready (IsReady); the write that follows reports the kept reason.
    FFactory.reset();
    ZVKeepReason(std::string("the imaging component cannot start (") + e.what() + ")");
  }
}

TZVWICWriter::~TZVWICWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise; callers that care close first and see the error.
    ZVKeepBoundaryFailure("TZVWICWriter: closing on release");
  }
}

bool TZVWICWriter::IsReady() const { return FFactory != nullptr; }

// A file type without a container in the table is refused. If the encoder cannot be initialized it
// is dropped, so that WriteFrame and Close also refuse.
bool TZVWICWriter::Open(TStream* Stream, TZVFileFormat FileType) {
  if (!IsReady() || !Stream) return false;
  FStream = Stream;
  FStart = Stream->Position();
  const TWICContainerFormat container = WICContainerOfFileType(FileType);
  if (container == GUID_ContainerFormatNone) return false;
  if (Failed(FFactory->CreateEncoder(container, &FEncoder)) || !FEncoder) return false;
  // Decides whether WriteFrame sends the alpha plane along; for other containers just the colours
  // are written.
  FKeepsAlpha = container == GUID_ContainerFormatDds || container == GUID_ContainerFormatWmp;
  if (Failed(FEncoder->Initialize(Stream))) {
    FEncoder.reset();
    return false;
  }
  return true;
}

namespace {

// DontCare marks a format that needs conversion first, such as zv8p or zv32RGBA; WriteFrame then
// writes a 24-bit copy.
TWICPixelFormat WicWriteFormat(TZVPixelFormat F) {
  switch (F) {
    case zv1g: return GUID_WICPixelFormatBlackWhite;
    case zv8g: return GUID_WICPixelFormat8bppGray;
    case zv16g: return GUID_WICPixelFormat16bppGray;
    case zv24RGB: return GUID_WICPixelFormat24bppBGR;
    case zvCMYK: return GUID_WICPixelFormat32bppCMYK;
    case zvRGB48: return GUID_WICPixelFormat48bppRGB;
    default: return GUID_WICPixelFormatDontCare;
  }
}

// An option the encoder does not know is no failure; any other refusal is.
bool WicOptionOk(HRESULT R) { return Succeeded(R) || R == WINCODEC_ERR_PROPERTYNOTSUPPORTED; }

// The layout that carries a written format together with an alpha plane: 8-bit samples as blue,
// green, red, alpha; 16-bit ones as red, green, blue, alpha of 16 bits, so that their depth
// reaches the encoder. DontCare: none (CMYK).
TWICPixelFormat WicWithAlphaFormat(TWICPixelFormat Format) {
  switch (Format) {
    case GUID_WICPixelFormatBlackWhite:
    case GUID_WICPixelFormat8bppGray:
    case GUID_WICPixelFormat24bppBGR: return GUID_WICPixelFormat32bppBGRA;
    case GUID_WICPixelFormat16bppGray:
    case GUID_WICPixelFormat48bppRGB: return GUID_WICPixelFormat64bppRGBA;
    default: return GUID_WICPixelFormatDontCare;
  }
}

// One row of Width pixels of Format (a row of the bitmap) with its alpha row, in the layout of
// WicWithAlphaFormat.
void WicRowWithAlpha(TWICPixelFormat Format, const Byte* Line, const Byte* Alpha, uint32_t Width, Byte* Out) {
  for (uint32_t x = 0; x < Width; ++x) {
    switch (Format) {
      case GUID_WICPixelFormatBlackWhite:
        // The leftmost pixel sits in the highest bit: pixel 10 is in byte 1, shifted right by 5. A
        // set bit gives 255 in blue, green and red.
        std::memset(Out + 4 * x, (Line[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0, 3);
        Out[4 * x + 3] = Alpha[x];
        break;
      case GUID_WICPixelFormat8bppGray:
        std::memset(Out + 4 * x, Line[x], 3);
        Out[4 * x + 3] = Alpha[x];
        break;
      case GUID_WICPixelFormat24bppBGR:
        std::memcpy(Out + 4 * x, Line + 3 * x, 3);
        Out[4 * x + 3] = Alpha[x];
        break;
      case GUID_WICPixelFormat16bppGray:
        // The grey sample is repeated for red, green and blue at offsets 0, 2 and 4; alpha takes
        // the last two of the 8 bytes.
        for (int c = 0; c < 3; ++c) std::memcpy(Out + 8 * x + 2 * c, Line + 2 * x, 2);
        // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and 128
        // becomes 32896.
        ZVStoreLE16(Out + 8 * x + 6, uint16_t(Alpha[x] * 257));
        break;
      // Can only be 48bppRGB, because WriteFrame calls this just for formats to which
      // WicWithAlphaFormat gives a layout.
      default:  // 48bppRGB
        std::memcpy(Out + 8 * x, Line + 6 * x, 6);
        ZVStoreLE16(Out + 8 * x + 6, uint16_t(Alpha[x] * 257));
        break;
    }
  }
}

}  // namespace

// Adds one frame to the open encoder. False means the frame was refused at some step; the file
// itself is still unfinished after true and needs Close.
bool TZVWICWriter::WriteFrame(const TZVBitmap& Bitmap, TIOParams* Params) {
  if (!FEncoder || Bitmap.IsEmpty()) return false;
  TWICFrameEncode frame;
  std::shared_ptr<IPropertyBag2> bag;
  if (Failed(FEncoder->CreateNewFrame(&frame, &bag)) || !frame || !bag) return false;
  // The values stay in the writer, so a later frame written without parameters uses them again.
  if (Params) {
    FDpiX = Params->DpiX, FDpiY = Params->DpiY;
    FImageQuality = Params->HDP_ImageQuality;
    FLossless = Params->HDP_Lossless;
  }
  bool ok = true;
  // A negative quality is not sent, which leaves the choice to the encoder.
  if (FImageQuality >= 0) ok &= WicOptionOk(bag->Write("ImageQuality", {TWICOption::okFloat, FImageQuality}));
  // The same options go to every container, and WicOptionOk lets pass those an encoder does not
  // know. They must be in the bag before the frame is initialized with it below.
  ok &= WicOptionOk(bag->Write("Lossless", {TWICOption::okBool, FLossless ? 1.0 : 0.0}));
  ok &= WicOptionOk(bag->Write("HorizontalTileSlices", {TWICOption::okUInt16, 0}));
  ok &= WicOptionOk(bag->Write("VerticalTileSlices", {TWICOption::okUInt16, 0}));
  ok &= WicOptionOk(bag->Write("FrequencyOrder", {TWICOption::okBool, 1}));
  ok &= WicOptionOk(bag->Write("TiffCompressionMethod", {TWICOption::okUInt8, 1}));
  if (!ok) return false;
  // Formats without a platform counterpart are written from a converted copy.
  const TZVBitmap* image = &Bitmap;
  // Owns the converted picture; image points into it, so it has to live until the last row is
  // written.
  std::unique_ptr<TZVBitmap> copy;
  TWICPixelFormat format = WicWriteFormat(Bitmap.PixelFormat());
  if (format == GUID_WICPixelFormatDontCare) {
    TZVProgressRecord none;
    copy = ZVConvertedCopy(Bitmap, zv24RGB, none, "WIC");
    image = copy.get();
    format = GUID_WICPixelFormat24bppBGR;
  }
  // A picture with alpha goes to a container that holds it with its alpha, in a layout that keeps
  // both (a grey picture too: no container here has grey with alpha).
  const TZVBitmap* alpha = image->GetAlphaChannelOrNil();
  // From here on, colour describes the rows of the bitmap and format the rows handed to the
  // encoder; they differ only when alpha is merged in.
  const TWICPixelFormat colour = format;
  // Alpha is left out if the container cannot hold it, the format has no layout with it, the plane
  // is missing or marked Full, or its size differs from the picture's. The size check also keeps
  // the row loop from reading past the plane.
  if (!FKeepsAlpha || WicWithAlphaFormat(colour) == GUID_WICPixelFormatDontCare || !alpha || alpha->Full ||
      alpha->Width() != image->Width() || alpha->Height() != image->Height())
    alpha = nullptr;
  else format = WicWithAlphaFormat(colour);
  const uint32_t w = uint32_t(image->Width()), h = uint32_t(image->Height());
  // A resolution that is zero or negative is replaced by 96.
  if (Failed(frame->Initialize(bag.get())) || Failed(frame->SetSize(w, h)) ||
      Failed(frame->SetResolution(FDpiX > 0 ? FDpiX : 96, FDpiY > 0 ? FDpiY : 96)))
    return false;
  // The platform may answer with a nearer format it supports instead of failing. The rows below
  // are laid out for the requested one, so any change ends the write.
  TWICPixelFormat asked = format;
  if (Failed(frame->SetPixelFormat(&asked)) || asked != format) return false;
  const uint64_t row = WICRowBytes(format, w);
  std::vector<Byte> ink;
  for (uint32_t y = 0; y < h; ++y) {
    const Byte* line = static_cast<const Byte*>(image->constScanLine(Integer(y)));
    if (alpha) {
      ink.resize(row);
      WicRowWithAlpha(colour, line, static_cast<const Byte*>(alpha->constScanLine(Integer(y))), w, ink.data());
      line = ink.data();
    } else if (format == GUID_WICPixelFormat32bppCMYK) {
      // The bitmap keeps 255 as no ink, the platform 0.
      ink.assign(line, line + row);
      for (Byte& b : ink) b = Byte(255 - b);
      line = ink.data();
    }
    if (Failed(frame->WritePixels(1, uint32_t(row), uint32_t(row), line))) return false;
  }
  if (Failed(frame->Commit())) return false;
  if (Params) {
    WideString name, clsid, exts, version, author;
    if (GetWICEncoderInfo(*this, name, clsid, exts, version, author)) Params->WIC_CodecInfo = {name, author, version};
  }
  return true;
}

// Commits the whole file and drops the encoder whatever the result, so a second call returns false
// and does nothing. Callers must check the result, since an error in finishing the file shows up
// here.
bool TZVWICWriter::Close() {
  if (!FEncoder) return false;
  const bool ok = Succeeded(FEncoder->Commit());
  FEncoder.reset();
  return ok;
}

// Works only between Open and Close, because Close drops the encoder that is asked. WriteFrame
// therefore calls it right after committing the frame.
bool GetWICEncoderInfo(TZVWICWriter& Writer, WideString& FriendlyName, WideString& CLSID, WideString& FileExtensions,
                       WideString& Version, WideString& Author) {
  TWICComponentInfo info;
  if (!Writer.FEncoder || Failed(Writer.FEncoder->GetEncoderInfo(&info))) return false;
  FriendlyName = info.FriendlyName, CLSID = info.CLSID, FileExtensions = info.FileExtensions;
  Version = info.Version, Author = info.Author;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Entry points

namespace {

void WicReport(TZVProgressRecord& Progress, Integer Percent) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Percent);
}

void WicAbort(TZVProgressRecord& Progress) {
  if (Progress.Aborting) *Progress.Aborting = true;
}

}  // namespace

// Failures are not raised for a stream that cannot be opened or a frame that cannot be read: the
// abort flag is set and the reason kept. The unnamed flag is ignored, so the pixels are decoded in
// either case.
void ReadWICStream(TStream* Stream, TZVFileFormat FileType, TZVBitmap* Bitmap, bool, TZVProgressRecord& Progress,
                   TIOParams* Params) {
  WicReport(Progress, 0);
  // The report calls the caller's progress event, which may raise: it runs outside a destructor.
  ZVFinally(
      [&] {
        // Covers an exception leaving this block, so that the abort flag is set on that path as
        // well.
        const auto stopped = ZVOnFailure([&] { WicAbort(Progress); });
        TZVWICReader reader;
        if (!reader.Open(Stream, FileType)) {
          WicAbort(Progress);
          // A more exact reason left by the decoder takes precedence over this general one.
          if (ZVLastReason().empty()) ZVKeepReason("no installed decoder takes the data");
        } else if (reader.ReadFrame(Params ? Integer(Params->ImageIndex) : 0, Bitmap, Progress.Aborting, Params) == false)
          WicAbort(Progress);
        // Set after a failed read too; the count is 0 if no decoder was opened.
        if (Params) Params->SetFrameCount(reader.GetFrameCount());
      },
      [&] { WicReport(Progress, 0); });
}

void WriteWICStream(TStream* Stream, TZVFileFormat FileType, const TZVBitmap& Bitmap, TZVProgressRecord& Progress,
                    TIOParams* Params) {
  if (!IsWICAvailable()) {
    WicAbort(Progress);
    return;
  }
  WicReport(Progress, 0);
  bool ok = false;
  // The place where the file begins, needed after encoding to look at its first bytes.
  const Int64 start = Stream->Position();
  {
    // The inner block ends the writer's life before the tags are edited, so the encoder no longer
    // works on the stream by then. Close is called even after a failed write, since it stands
    // first in its condition.
    TZVWICWriter writer;
    try {
      ok = writer.Open(Stream, FileType) && writer.WriteFrame(Bitmap, Params);
    } catch (const std::exception&) {
      ok = false;
    }
    // The encoder writes the file when it is committed: a failed commit is a failed save.
    ok = writer.Close() && ok;
  }
  // The parameters' descriptive and EXIF tags go into TIFF-structured output. The tag editor
  // reads offsets from the stream's start, so only a file written there is edited.
  Stream->SetPosition(start);
  if (ok && Params && start == 0 && WicIsTIFFStructure(Stream)) {
    try {
      // The stream is both input and output, so the tags are edited in place. An exception here
      // makes the whole save count as failed, although the picture was already encoded.
      InjectTIFFTags(Stream, Stream, std::string(), Params, 0, std::string());
    } catch (const std::exception&) {
      ok = false;
    }
  }
  if (!ok) WicAbort(Progress);
  WicReport(Progress, 0);
}

// Gives 0 for every failure, be it a missing component, a file that cannot be opened or content
// that no decoder takes.
Integer GetWICFileFrameCount(const std::string& FileName, TZVFileFormat FileType) {
  if (!IsWICAvailable()) return 0;
  try {
    // Declared before the reader so that it is destroyed after it: the decoder may still refer to
    // the stream.
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    TZVWICReader reader;
    return reader.Open(&f, FileType) ? reader.GetFrameCount() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Leaves the stream position as it was, through TestStream.
bool IsWICFormatStream(TStream* Stream, TZVFileFormat FileType) {
  if (!IsWICAvailable()) return false;
  TZVWICReader reader;
  return reader.TestStream(Stream, FileType);
}

// ---------------------------------------------------------------------------------------------
// Registry entries

namespace {

// Fixes the file type at compile time, so that each format gets a plain function of the registry's
// signature, which has no file type argument; it also reorders the arguments.
template <TZVFileFormat Type>
void WicRegistryRead(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  ReadWICStream(Stream, Type, Bitmap, ParamsOnly, Progress, Params);
}


template <TZVFileFormat Type>
void WicRegistryWrite(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  WriteWICStream(Stream, Type, Bitmap, Progress, Params);
}

}  // namespace

const TZVCodecEntry kHDPCodec = {.FileType = zvfHDP, .ReadProc = WicRegistryRead<zvfHDP>,
                                 .WriteProc = WicRegistryWrite<zvfHDP>};
const TZVCodecEntry kDDSCodec = {.FileType = zvfDDS, .ReadProc = WicRegistryRead<zvfDDS>,
                                 .WriteProc = WicRegistryWrite<zvfDDS>};
// No WriteProc is given here or in the entries below: these formats are only read through this
// component.
const TZVCodecEntry kHEIFCodec = {.FileType = zvfHEIF, .ReadProc = WicRegistryRead<zvfHEIF>};
const TZVCodecEntry kWEBPCodec = {.FileType = zvfWEBP, .ReadProc = WicRegistryRead<zvfWEBP>};
// The general entry: zvfWIC names no container, and since Open ignores the type, it reads whatever
// an installed decoder accepts.
const TZVCodecEntry kWICCodec = {.FileType = zvfWIC, .ReadProc = WicRegistryRead<zvfWIC>};
