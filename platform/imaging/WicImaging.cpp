/*
 * Moves pixels between decoders, converters, scalers and encoders through row-oriented CopyPixels
 * calls, and keeps the list of codecs that the factory picks from. A reader chains sources: a
 * decoded frame feeds a format converter or a scaler, which pulls rows from it only when its own
 * CopyPixels is called. A writer runs the other way: an encoder hands out frames, each is
 * initialized, described, filled top to bottom and committed, and the encoder's Commit then turns
 * them into bytes in a stream. Frames, converters and scalers share one rectangle and buffer
 * check, and calls made out of order return WINCODEC_ERR_WRONGSTATE. The codec registry is
 * process-wide and guarded by a mutex.
 */
#include "WicImaging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "Classes.h"
#include "HugePages.h"
#include "WicCodecs.h"
#include "zvlazylib.h"

// ---------------------------------------------------------------------------------------------
// Pixel formats

uint32_t WICBitsPerPixel(TWICPixelFormat Format) {
  // The table is indexed by the format's enum value, so a new format needs its entry at exactly
  // that position; an entry left off the end would silently read as 0 bits.
  static constexpr uint8_t kBits[WICPixelFormatCount] = {0, 1, 8, 1, 8, 16, 24, 24, 32, 32, 48, 64, 32};
  return Format < WICPixelFormatCount ? kBits[Format] : 0;
}

// Rounds up to whole bytes, so 9 pixels of 1 bit take (9 + 7) / 8 = 2 bytes. The product is formed
// in 64 bits because a 32-bit width times 64 bits per pixel does not fit in 32. Rows have no
// further padding.
uint64_t WICRowBytes(TWICPixelFormat Format, uint32_t Width) {
  return (uint64_t(Width) * WICBitsPerPixel(Format) + 7) / 8;
}

// ---------------------------------------------------------------------------------------------
// Palette

HRESULT IWICPalette::InitializeCustom(const uint32_t* Colors, uint32_t Count) {
  // Null is accepted with a count of zero, which empties the palette; 256 is as many entries as an
  // 8-bit index can address.
  if (Count > 256 || (Count && !Colors)) return E_INVALIDARG;
  FColors.assign(Colors, Colors + Count);
  return S_OK;
}

HRESULT IWICPalette::GetColorCount(uint32_t* Count) const {
  if (!Count) return E_INVALIDARG;
  *Count = uint32_t(FColors.size());
  return S_OK;
}

// Copies the smaller of the room offered and the entries held, and reports that number in Actual,
// so a short buffer yields a partial palette and still S_OK.
HRESULT IWICPalette::GetColors(uint32_t Count, uint32_t* Colors, uint32_t* Actual) const {
  if (!Colors || !Actual) return E_INVALIDARG;
  *Actual = std::min<uint32_t>(Count, uint32_t(FColors.size()));
  std::copy_n(FColors.begin(), *Actual, Colors);
  return S_OK;
}

// Entries carry alpha in the top byte, and one entry below 0xFF is enough. An empty palette counts
// as having no alpha.
HRESULT IWICPalette::HasAlpha(bool* Result) const {
  if (!Result) return E_INVALIDARG;
  *Result = std::any_of(FColors.begin(), FColors.end(), [](uint32_t C) { return (C >> 24) != 0xFF; });
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Decoded frames

// AddressSanitizer checks the bounds of heap blocks only, not of a mapping: in its builds (the
// tests and the fuzz targets) large frames come from the heap too, so that a decoder writing
// past the end of a large frame is caught.
#if defined(__SANITIZE_ADDRESS__)
#define ZV_WIC_CHECKED_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_WIC_CHECKED_FRAMES 1
#endif
#endif
#if defined(ZV_WIC_CHECKED_FRAMES)
constexpr bool kLargeFramesOnHugePages = false;
#else
constexpr bool kLargeFramesOnHugePages = true;
#endif

// Allocates a frame that owns its pixels. Without Cleared the contents are undefined when the
// memory comes from malloc, so a decoder that may leave gaps has to ask for clearing.
IWICBitmapFrameDecode::IWICBitmapFrameDecode(uint32_t Width, uint32_t Height, TWICPixelFormat Format, bool Cleared)
    : FWidth(Width), FHeight(Height), FFormat(Format), FStride(WICRowBytes(Format, Width)) {
  // The limits are checked before the byte size is computed and anything is allocated. Bad sizes
  // are reported as bad_alloc, which callers such as the factory turn into E_OUTOFMEMORY.
  if (!WICFrameWithinLimits(Width, Height)) throw std::bad_alloc();
  const size_t size = size_t(FStride * Height);
  // Large frames sit on huge pages where the kernel grants them: faulting in a big image page by
  // page costs more than decoding it. Their mapping comes zero-filled.
  if (kLargeFramesOnHugePages && size >= kHugePageSize) {
    // The mapping's length is filled in by AllocHugePages and stored in the deleter, because the
    // release call needs that length and not the size asked for.
    size_t length = 0;
    if (void* p = AllocHugePages(size, &length)) {
      FPixels = std::unique_ptr<Byte[], TPixelsFree>(static_cast<Byte*>(p), TPixelsFree{length});
      FRows = FPixels.get();
      return;
    }
  }
  // Also the fallback when no mapping was granted. At least one byte is requested because
  // malloc(0) may return null, which would be mistaken for running out of memory.
  FPixels.reset(static_cast<Byte*>(std::malloc(std::max<size_t>(size, 1))));
  if (!FPixels) throw std::bad_alloc();
  if (Cleared) std::memset(FPixels.get(), 0, size);
  FRows = FPixels.get();
}

// Wraps pixels that live elsewhere without copying them. Owner is held for as long as the frame
// exists and must keep that memory alive; rows must lie WICRowBytes apart, as the stride is not
// passed in.
IWICBitmapFrameDecode::IWICBitmapFrameDecode(uint32_t Width, uint32_t Height, TWICPixelFormat Format, Byte* Pixels,
                                             std::shared_ptr<void> Owner)
    : FWidth(Width), FHeight(Height), FFormat(Format), FStride(WICRowBytes(Format, Width)), FOwner(std::move(Owner)),
      FRows(Pixels) {
  if (!WICFrameWithinLimits(Width, Height)) throw std::bad_alloc();
}

// Makes rows on request instead of storing the image: only one row buffer is allocated, whatever
// the height. An empty Make is refused here so that MadeRow can call it unchecked.
IWICBitmapFrameDecode::IWICBitmapFrameDecode(uint32_t Width, uint32_t Height, TWICPixelFormat Format, TRowMaker Make)
    : FWidth(Width), FHeight(Height), FFormat(Format), FStride(WICRowBytes(Format, Width)), FMakeRow(std::move(Make)) {
  if (!WICFrameWithinLimits(Width, Height) || !FMakeRow) throw std::bad_alloc();
  FMadeRow.resize(size_t(FStride));
}

// The row is produced anew at each call into the single shared buffer, so the returned pointer
// holds row Y only until the next call. Callers must finish with one row before asking for
// another, and two threads cannot read such a frame at once.
Byte* IWICBitmapFrameDecode::MadeRow(uint32_t Y) {
  FMakeRow(Y, FMadeRow.data());
  return FMadeRow.data();
}

// A non-zero HugeLength marks a block that came from AllocHugePages; other blocks came from
// malloc. Mixing up the two releases would corrupt the heap or leak the mapping.
void IWICBitmapFrameDecode::TPixelsFree::operator()(Byte* P) const {
  if (HugeLength) FreeHugePages(P, HugeLength);
  else std::free(P);
}

HRESULT IWICBitmapFrameDecode::GetSize(uint32_t* Width, uint32_t* Height) {
  if (!Width || !Height) return E_INVALIDARG;
  *Width = FWidth, *Height = FHeight;
  return S_OK;
}

HRESULT IWICBitmapFrameDecode::GetPixelFormat(TWICPixelFormat* Format) {
  if (!Format) return E_INVALIDARG;
  *Format = FFormat;
  return S_OK;
}

HRESULT IWICBitmapFrameDecode::GetResolution(double* DpiX, double* DpiY) {
  if (!DpiX || !DpiY) return E_INVALIDARG;
  *DpiX = FDpiX, *DpiY = FDpiY;
  return S_OK;
}

HRESULT IWICBitmapFrameDecode::CopyPalette(IWICPalette* Palette) {
  if (!Palette) return E_INVALIDARG;
  // Only indexed formats have a palette to give; for others the caller gets a distinct error
  // rather than an empty palette.
  if (FFormat != GUID_WICPixelFormat1bppIndexed && FFormat != GUID_WICPixelFormat8bppIndexed)
    return WINCODEC_ERR_PALETTEUNAVAILABLE;
  return Palette->InitializeCustom(FPalette.data(), uint32_t(FPalette.size()));
}

namespace {

// The rectangle a copy asks for, checked against the image and the buffer.
HRESULT WicCheckCopy(const WICRect* Rect, uint32_t Width, uint32_t Height, TWICPixelFormat Format, uint32_t Stride,
                     uint32_t BufferSize, const Byte* Buffer, WICRect& Out) {
  // A null rectangle stands for the whole image. Out is filled in before the checks, so it means
  // something only when S_OK is returned.
  Out = Rect ? *Rect : WICRect{0, 0, int32_t(Width), int32_t(Height)};
  if (!Buffer || Out.X < 0 || Out.Y < 0 || Out.Width < 0 || Out.Height < 0 || uint64_t(Out.X) + Out.Width > Width ||
      uint64_t(Out.Y) + Out.Height > Height)
    return E_INVALIDARG;
  // Negative values have been refused by now, so the casts to unsigned keep the value.
  const uint64_t row = WICRowBytes(Format, uint32_t(Out.Width));
  if (Stride < row) return E_INVALIDARG;
  // The last row needs only its own bytes, not a full stride: 4 rows of 30 bytes at stride 32 need
  // 32 * 3 + 30 = 126 bytes. A rectangle of zero height needs no buffer space.
  if (Out.Height > 0 && uint64_t(Stride) * (Out.Height - 1) + row > BufferSize) return E_INVALIDARG;
  return S_OK;
}

// Bits [X, X + Width) of a packed row to the start of Out (most significant bit first).
void WicCopyBits(const Byte* Row, uint32_t X, uint32_t Width, Byte* Out) {
  // On a byte boundary whole bytes can be copied. Bits after Width in the last byte then come
  // along from the source, whereas the bitwise path below leaves them zero.
  if (X % 8 == 0) {
    std::memcpy(Out, Row + X / 8, (Width + 7) / 8);
    return;
  }
  // The loop only sets bits, so the output must start at zero. With X = 3 and Width = 2, source
  // masks 0x10 and 0x08 land on 0x80 and 0x40 of the first output byte.
  std::memset(Out, 0, (Width + 7) / 8);
  for (uint32_t i = 0; i < Width; ++i)
    if (Row[(X + i) / 8] & (0x80 >> ((X + i) % 8))) Out[i / 8] |= Byte(0x80 >> (i % 8));
}

}  // namespace

// Copies row by row in the frame's own format, with no conversion. One-bit rows go through
// WicCopyBits since the rectangle may start inside a byte; the other formats here have whole-byte
// pixels, so X * bits / 8 is exact.
HRESULT IWICBitmapFrameDecode::CopyPixels(const WICRect* Rect, uint32_t Stride, uint32_t BufferSize, Byte* Buffer) {
  WICRect r;
  if (HRESULT hr = WicCheckCopy(Rect, FWidth, FHeight, FFormat, Stride, BufferSize, Buffer, r); Failed(hr)) return hr;
  const uint32_t bits = WICBitsPerPixel(FFormat);
  for (int32_t y = 0; y < r.Height; ++y) {
    // Fetched inside the loop and used up at once, since a frame that makes its rows reuses one
    // buffer for them.
    const Byte* src = Row(uint32_t(r.Y + y));
    Byte* dst = Buffer + uint64_t(Stride) * y;
    if (bits == 1)
      WicCopyBits(src, uint32_t(r.X), uint32_t(r.Width), dst);
    else
      std::memcpy(dst, src + uint64_t(r.X) * bits / 8, uint64_t(r.Width) * bits / 8);
  }
  return S_OK;
}

// Produces the thumbnail on the first request and keeps it, so frames whose thumbnail is never
// asked for do not pay for it. When there is none, the output is set to null along with the error
// code.
HRESULT IWICBitmapFrameDecode::GetThumbnail(TWICSource* Thumbnail) {
  if (!Thumbnail) return E_INVALIDARG;
  if (FMakeThumbnail) {
    // The maker is taken out of its field before it runs, so it runs at most once, even if it
    // returns null or throws.
    FThumbnail = std::exchange(FMakeThumbnail, nullptr)();
  }
  *Thumbnail = FThumbnail;
  return FThumbnail ? S_OK : WINCODEC_ERR_CODECNOTHUMBNAIL;
}

HRESULT IWICBitmapDecoder::GetDecoderInfo(TWICComponentInfo* Info) const {
  if (!Info) return E_INVALIDARG;
  *Info = FInfo;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Encoder options and frames

void IPropertyBag2::Declare(const std::string& Name, TWICOption Default) { FItems.emplace_back(Name, Default); }

// Sets only options the encoder has declared; an unknown name is reported instead of being added.
HRESULT IPropertyBag2::Write(const std::string& Name, const TWICOption& Value) {
  for (auto& item : FItems)
    if (item.first == Name) {
      // The declared default fixes the kind of the option. A value of another kind is refused, so
      // an encoder reading the option finds the kind it declared.
      if (item.second.Kind != Value.Kind) return E_INVALIDARG;
      item.second.Value = Value.Value;
      return S_OK;
    }
  return WINCODEC_ERR_PROPERTYNOTSUPPORTED;
}

// Returns the declared default when the option was never written. Value is left untouched when the
// name is unknown.
bool IPropertyBag2::Read(const std::string& Name, TWICOption& Value) const {
  for (const auto& item : FItems)
    if (item.first == Name) {
      Value = item.second;
      return true;
    }
  return false;
}

// Has to be the first call on a frame and succeeds once. The options are copied, so writes to the
// caller's bag after this point have no effect on the frame.
HRESULT IWICBitmapFrameEncode::Initialize(IPropertyBag2* Options) {
  if (FInitialized) return WINCODEC_ERR_WRONGSTATE;
  if (Options) FOptions = *Options;
  FInitialized = true;
  return S_OK;
}

HRESULT IWICBitmapFrameEncode::SetSize(uint32_t Width, uint32_t Height) {
  // The size is frozen once rows are stored, because they are packed by a row length that depends
  // on the width.
  if (!FInitialized || FRowsWritten) return WINCODEC_ERR_WRONGSTATE;
  if (!ZVImageSizeWithinLimits(Width, Height)) return E_INVALIDARG;
  FWidth = Width, FHeight = Height;
  return S_OK;
}

HRESULT IWICBitmapFrameEncode::SetResolution(double DpiX, double DpiY) {
  if (!FInitialized) return WINCODEC_ERR_WRONGSTATE;
  // Written as a negated comparison so that NaN is refused too; DpiX <= 0 would let it pass.
  if (!(DpiX > 0) || !(DpiY > 0)) return E_INVALIDARG;
  FDpiX = DpiX, FDpiY = DpiY;
  return S_OK;
}

// Format is both input and output: a format that cannot be used is replaced by 32bppBGRA and the
// call still succeeds. Callers must read the value back and supply their rows in the format it
// names.
HRESULT IWICBitmapFrameEncode::SetPixelFormat(TWICPixelFormat* Format) {
  if (!Format) return E_INVALIDARG;
  if (!FInitialized || FRowsWritten) return WINCODEC_ERR_WRONGSTATE;
  if (*Format == GUID_WICPixelFormatDontCare || *Format >= WICPixelFormatCount ||
      !IWICFormatConverter::CanConvert(*Format, GUID_WICPixelFormat32bppBGRA))
    *Format = GUID_WICPixelFormat32bppBGRA;
  FFormat = *Format;
  return S_OK;
}

// Appends LineCount rows below those already written, so an image can arrive in several calls but
// only from top to bottom. Size and format must be set first. The caller's stride is dropped: rows
// are stored tightly packed.
HRESULT IWICBitmapFrameEncode::WritePixels(uint32_t LineCount, uint32_t Stride, uint32_t BufferSize,
                                           const Byte* Pixels) {
  if (!FInitialized || FCommitted || FWidth == 0 || FFormat == GUID_WICPixelFormatDontCare)
    return WINCODEC_ERR_WRONGSTATE;
  const uint64_t row = WICRowBytes(FFormat, FWidth);
  if (!Pixels || Stride < row || uint64_t(FRowsWritten) + LineCount > FHeight) return E_INVALIDARG;
  // As in a copy out, the final row needs only its pixels and not the whole stride.
  if (LineCount && uint64_t(Stride) * (LineCount - 1) + row > BufferSize) return E_INVALIDARG;
  // The whole image is allocated at the first write, when size and format are known; later calls
  // fill in the following rows.
  if (FPixels.empty()) FPixels.resize(row * FHeight);
  for (uint32_t i = 0; i < LineCount; ++i)
    std::memcpy(FPixels.data() + row * (FRowsWritten + i), Pixels + uint64_t(Stride) * i, row);
  FRowsWritten += LineCount;
  return S_OK;
}

HRESULT IWICBitmapFrameEncode::Commit() {
  // A frame is complete only when exactly FHeight rows have arrived. After this WritePixels
  // refuses further rows.
  if (!FInitialized || FCommitted || FWidth == 0 || FRowsWritten != FHeight) return WINCODEC_ERR_WRONGSTATE;
  FCommitted = true;
  return S_OK;
}

// Gives an encoder the stored pixels in the format it wants, tightly packed. The rows are put into
// a temporary frame and run through the format converter, so both directions share one set of
// conversion rules. Failure is thrown, and the encoder's Commit turns it into E_FAIL.
std::vector<Byte> IWICBitmapFrameEncode::PixelsAs(TWICPixelFormat Format) const {
  auto source = std::make_shared<IWICBitmapFrameDecode>(FWidth, FHeight, FFormat);
  const uint64_t row = WICRowBytes(FFormat, FWidth);
  for (uint32_t y = 0; y < FHeight; ++y) std::memcpy(source->Row(y), FPixels.data() + row * y, row);
  IWICFormatConverter converter;
  if (Failed(converter.Initialize(source, Format))) throw std::runtime_error("unsupported pixel conversion");
  const uint64_t out = WICRowBytes(Format, FWidth);
  std::vector<Byte> pixels(out * FHeight);
  // BufferSize is a 32-bit parameter. A larger result is capped here, the copy then finds the
  // buffer too small and the exception below follows.
  if (Failed(converter.CopyPixels(nullptr, uint32_t(out), uint32_t(std::min<uint64_t>(pixels.size(), UINT32_MAX)),
                                  pixels.data())))
    throw std::runtime_error("pixel conversion failed");
  return pixels;
}

HRESULT IWICBitmapEncoder::Initialize(TStream* Stream) {
  if (!Stream) return E_INVALIDARG;
  // The pointer is kept, not owned: the stream must stay alive until Commit has written to it.
  FStream = Stream;
  return S_OK;
}

// Hands out a frame that the encoder also keeps, so the caller fills it in and the encoder finds
// the result at Commit. The option bag, when asked for, comes with the encoder's defaults declared
// and takes effect only if it is passed to the frame's Initialize.
HRESULT IWICBitmapEncoder::CreateNewFrame(TWICFrameEncode* Frame, std::shared_ptr<IPropertyBag2>* Options) {
  if (!Frame) return E_INVALIDARG;
  if (!FStream || FCommitted) return WINCODEC_ERR_WRONGSTATE;
  *Frame = std::make_shared<IWICBitmapFrameEncode>();
  FFrames.push_back(*Frame);
  if (Options) {
    *Options = std::make_shared<IPropertyBag2>();
    DeclareOptions(**Options);
  }
  return S_OK;
}

HRESULT IWICBitmapEncoder::Commit() {
  if (!FStream || FCommitted) return WINCODEC_ERR_WRONGSTATE;
  // Set before any work, so an encoder gets one attempt: after a failure a new encoder is needed.
  FCommitted = true;
  std::vector<TWICFrameEncode> frames;
  // Frames left uncommitted are skipped without an error; they may lack size or rows.
  for (const auto& f : FFrames)
    if (f->Committed()) frames.push_back(f);
  if (frames.empty()) return WINCODEC_ERR_FRAMEMISSING;
  try {
    std::vector<Byte> out;
    // The complete output is built in memory and written only after encoding has succeeded, so
    // this function writes nothing to the stream for an image that failed to encode. Empty output
    // counts as a failure.
    if (!Encode(frames, out) || out.empty()) return E_FAIL;
    FStream->WriteBuffer(out.data(), Int64(out.size()));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT IWICBitmapEncoder::GetEncoderInfo(TWICComponentInfo* Info) const {
  if (!Info) return E_INVALIDARG;
  *Info = FInfo;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Format conversion: every pair through 16-bit RGBA, with direct paths for the common ones.

namespace {

bool WicIsIndexed(TWICPixelFormat F) {
  return F == GUID_WICPixelFormat1bppIndexed || F == GUID_WICPixelFormat8bppIndexed;
}

// Multiplying by 257 repeats the byte in both halves, so 0 stays 0, 128 becomes 32896 and 255
// becomes exactly 65535.
uint16_t Wic8To16(uint32_t V) { return uint16_t(V * 257); }
// Rounds to the nearest byte value and exactly undoes Wic8To16: 32896 gives (32896 * 255 + 32767)
// / 65535 = 128. An 8-bit image therefore passes through the 16-bit path without loss.
Byte Wic16To8(uint32_t V) { return Byte((V * 255 + 32767) / 65535); }

// Palette entries are packed as 0xAARRGGBB; the output order is R, G, B, A.
void WicPaletteEntryTo16(uint32_t C, uint16_t* Out) {
  Out[0] = Wic8To16((C >> 16) & 0xFF);
  Out[1] = Wic8To16((C >> 8) & 0xFF);
  Out[2] = Wic8To16(C & 0xFF);
  Out[3] = Wic8To16(C >> 24);
}

// One row of Width pixels to R, G, B, A samples of 16 bits.
void WicRowToRGBA16(TWICPixelFormat F, const Byte* S, uint32_t Width, const std::vector<uint32_t>& Palette,
                    uint16_t* O) {
  for (uint32_t x = 0; x < Width; ++x, O += 4) {
    switch (F) {
      case GUID_WICPixelFormat1bppIndexed:
      case GUID_WICPixelFormat8bppIndexed: {
        // One-bit pixels are stored with the leftmost in the highest bit: pixel 10 is read from
        // byte 1 shifted right by 5.
        const uint32_t i = F == GUID_WICPixelFormat8bppIndexed ? S[x] : (S[x / 8] >> (7 - x % 8)) & 1;
        // An index past the end of the palette becomes opaque black, which also covers a source
        // that supplied no palette at all.
        WicPaletteEntryTo16(i < Palette.size() ? Palette[i] : 0xFF000000u, O);
        break;
      }
      case GUID_WICPixelFormatBlackWhite: {
        const uint16_t v = (S[x / 8] >> (7 - x % 8)) & 1 ? 65535 : 0;
        O[0] = O[1] = O[2] = v, O[3] = 65535;
        break;
      }
      case GUID_WICPixelFormat8bppGray: O[0] = O[1] = O[2] = Wic8To16(S[x]), O[3] = 65535; break;
      case GUID_WICPixelFormat16bppGray: O[0] = O[1] = O[2] = ZVLoadLE16(S + 2 * x), O[3] = 65535; break;
      case GUID_WICPixelFormat24bppBGR:
        O[0] = Wic8To16(S[3 * x + 2]), O[1] = Wic8To16(S[3 * x + 1]), O[2] = Wic8To16(S[3 * x]), O[3] = 65535;
        break;
      case GUID_WICPixelFormat24bppRGB:
        O[0] = Wic8To16(S[3 * x]), O[1] = Wic8To16(S[3 * x + 1]), O[2] = Wic8To16(S[3 * x + 2]), O[3] = 65535;
        break;
      case GUID_WICPixelFormat32bppBGRA:
        O[0] = Wic8To16(S[4 * x + 2]), O[1] = Wic8To16(S[4 * x + 1]), O[2] = Wic8To16(S[4 * x]);
        O[3] = Wic8To16(S[4 * x + 3]);
        break;
      case GUID_WICPixelFormat32bppRGBA:
        for (int c = 0; c < 4; ++c) O[c] = Wic8To16(S[4 * x + c]);
        break;
      case GUID_WICPixelFormat48bppRGB:
        for (int c = 0; c < 3; ++c) O[c] = ZVLoadLE16(S + 6 * x + 2 * c);
        O[3] = 65535;
        break;
      case GUID_WICPixelFormat64bppRGBA:
        for (int c = 0; c < 4; ++c) O[c] = ZVLoadLE16(S + 8 * x + 2 * c);
        break;
      case GUID_WICPixelFormat32bppCMYK: {
        // Turned into the light that the black ink lets through. Each colour is then (255 - ink) *
        // k / 255, so ink 127 with K 127 gives 128 * 128 / 255 = 64.
        const uint32_t k = 255 - S[4 * x + 3];
        for (int c = 0; c < 3; ++c) O[c] = Wic8To16((255 - S[4 * x + c]) * k / 255);
        O[3] = 65535;
        break;
      }
      default: O[0] = O[1] = O[2] = 0, O[3] = 65535; break;
    }
  }
}

// The three weights add up to 65536, so grey keeps its value exactly. White gives 65535 * 65536 +
// 32768, which still fits in 32 unsigned bits; larger weights would overflow.
uint32_t WicLuma16(const uint16_t* P) { return (P[0] * 19595u + P[1] * 38470u + P[2] * 7471u + 32768u) >> 16; }

// R, G, B, A samples of 16 bits to one row of a non-indexed format.
void WicRowFromRGBA16(TWICPixelFormat F, const uint16_t* I, uint32_t Width, Byte* D) {
  // Pixels are written by setting bits only, so the row has to be cleared first. Targets without
  // an alpha channel simply drop alpha; nothing is blended against a background.
  if (F == GUID_WICPixelFormatBlackWhite) std::memset(D, 0, (Width + 7) / 8);
  for (uint32_t x = 0; x < Width; ++x, I += 4) {
    switch (F) {
      case GUID_WICPixelFormatBlackWhite:
        // The threshold is half of full scale: an 8-bit grey of 128 becomes 32896 and turns white,
        // while 127 becomes 32639 and stays black.
        if (WicLuma16(I) >= 32768) D[x / 8] |= Byte(0x80 >> (x % 8));
        break;
      case GUID_WICPixelFormat8bppGray: D[x] = Wic16To8(WicLuma16(I)); break;
      case GUID_WICPixelFormat16bppGray: ZVStoreLE16(D + 2 * x, uint16_t(WicLuma16(I))); break;
      case GUID_WICPixelFormat24bppBGR:
        D[3 * x] = Wic16To8(I[2]), D[3 * x + 1] = Wic16To8(I[1]), D[3 * x + 2] = Wic16To8(I[0]);
        break;
      case GUID_WICPixelFormat24bppRGB:
        for (int c = 0; c < 3; ++c) D[3 * x + c] = Wic16To8(I[c]);
        break;
      case GUID_WICPixelFormat32bppBGRA:
        D[4 * x] = Wic16To8(I[2]), D[4 * x + 1] = Wic16To8(I[1]), D[4 * x + 2] = Wic16To8(I[0]);
        D[4 * x + 3] = Wic16To8(I[3]);
        break;
      case GUID_WICPixelFormat32bppRGBA:
        for (int c = 0; c < 4; ++c) D[4 * x + c] = Wic16To8(I[c]);
        break;
      case GUID_WICPixelFormat48bppRGB:
        for (int c = 0; c < 3; ++c) ZVStoreLE16(D + 6 * x + 2 * c, I[c]);
        break;
      case GUID_WICPixelFormat64bppRGBA:
        for (int c = 0; c < 4; ++c) ZVStoreLE16(D + 8 * x + 2 * c, I[c]);
        break;
      case GUID_WICPixelFormat32bppCMYK: {
        const uint32_t r = Wic16To8(I[0]), g = Wic16To8(I[1]), b = Wic16To8(I[2]);
        const uint32_t mx = std::max({r, g, b});
        // Black takes up whatever the brightest channel lacks, and the other inks are scaled
        // relative to that channel. For R, G, B = 128, 64, 0 this gives K = 127, C = 0, M = 64 *
        // 255 / 128 = 127 and Y = 255. Pure black has mx = 0, hence the test before each division.
        const uint32_t k = 255 - mx;
        D[4 * x] = Byte(mx ? (mx - r) * 255 / mx : 0);
        D[4 * x + 1] = Byte(mx ? (mx - g) * 255 / mx : 0);
        D[4 * x + 2] = Byte(mx ? (mx - b) * 255 / mx : 0);
        D[4 * x + 3] = Byte(k);
        break;
      }
      default: break;
    }
  }
}

// A direct row conversion for the pairs that need no 16-bit detour; false when there is none.
bool WicDirectRow(TWICPixelFormat From, TWICPixelFormat To, const Byte* S, uint32_t Width, Byte* D) {
  // Equal formats are a plain copy. This is also the only route for 8-bit indexed to itself, since
  // WicRowFromRGBA16 cannot write indexed rows.
  if (From == To) {
    std::memcpy(D, S, WICRowBytes(From, Width));
    return true;
  }
  if (From == GUID_WICPixelFormat32bppBGRA && To == GUID_WICPixelFormat24bppBGR) {
    // Four bytes moved at a time, the fourth overwritten by the next pixel; the last pixel alone.
    for (uint32_t x = 1; x < Width; ++x, S += 4, D += 3) std::memcpy(D, S, 4);
    // The last pixel is written as exactly three bytes, because a fourth would land past the end
    // of a tightly packed row. A width of zero has no last pixel.
    if (Width) D[0] = S[0], D[1] = S[1], D[2] = S[2];
    return true;
  }
  if (From == GUID_WICPixelFormat48bppRGB && To == GUID_WICPixelFormat24bppBGR) {
    // A 16-bit camera or HDR picture read as 8 bits: the detour's rounding, without the detour.
    for (uint32_t x = 0; x < Width; ++x, S += 6, D += 3)
      D[0] = Wic16To8(ZVLoadLE16(S + 4)), D[1] = Wic16To8(ZVLoadLE16(S + 2)), D[2] = Wic16To8(ZVLoadLE16(S));
    return true;
  }
  if (From == GUID_WICPixelFormat32bppRGBA && To == GUID_WICPixelFormat32bppBGRA) {
    for (uint32_t x = 0; x < Width; ++x, S += 4, D += 4) D[0] = S[2], D[1] = S[1], D[2] = S[0], D[3] = S[3];
    return true;
  }
  // Swapping the first and third byte is its own inverse, so one loop serves both directions.
  if ((From == GUID_WICPixelFormat24bppRGB && To == GUID_WICPixelFormat24bppBGR) ||
      (From == GUID_WICPixelFormat24bppBGR && To == GUID_WICPixelFormat24bppRGB)) {
    for (uint32_t x = 0; x < Width; ++x, S += 3, D += 3) D[0] = S[2], D[1] = S[1], D[2] = S[0];
    return true;
  }
  if (From == GUID_WICPixelFormat24bppBGR && To == GUID_WICPixelFormat32bppBGRA) {
    for (uint32_t x = 0; x < Width; ++x, S += 3, D += 4) D[0] = S[0], D[1] = S[1], D[2] = S[2], D[3] = 255;
    return true;
  }
  // Indices are widened but not renumbered, so the source's palette stays valid for the result.
  if (From == GUID_WICPixelFormat1bppIndexed && To == GUID_WICPixelFormat8bppIndexed) {
    for (uint32_t x = 0; x < Width; ++x) D[x] = (S[x / 8] >> (7 - x % 8)) & 1;
    return true;
  }
  return false;
}

}  // namespace

// Decides what Initialize accepts, so it must stay in step with the row functions: a pair allowed
// here has to be handled by WicDirectRow or by the 16-bit path.
bool IWICFormatConverter::CanConvert(TWICPixelFormat From, TWICPixelFormat To) {
  if (From == GUID_WICPixelFormatDontCare || To == GUID_WICPixelFormatDontCare || From >= WICPixelFormatCount ||
      To >= WICPixelFormatCount)
    return false;
  // Colours are never matched to a palette, so an indexed target can only come from data that
  // already holds indices.
  if (WicIsIndexed(To)) return From == To || (From == GUID_WICPixelFormat1bppIndexed && To == GUID_WICPixelFormat8bppIndexed);
  return true;
}

// Only records the source and the two formats; pixels are converted at CopyPixels. The unnamed
// parameters (an integer mode, palette, threshold and palette type) are accepted but have no
// effect. On failure an earlier source stays in place.
HRESULT IWICFormatConverter::Initialize(TWICSource Source, TWICPixelFormat Target, int, IWICPalette*, double, int) {
  if (!Source) return E_INVALIDARG;
  TWICPixelFormat from = GUID_WICPixelFormatDontCare;
  if (HRESULT hr = Source->GetPixelFormat(&from); Failed(hr)) return hr;
  if (!CanConvert(from, Target)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  FSource = std::move(Source);
  FFrom = from, FTo = Target;
  return S_OK;
}

HRESULT IWICFormatConverter::GetSize(uint32_t* Width, uint32_t* Height) {
  return FSource ? FSource->GetSize(Width, Height) : WINCODEC_ERR_WRONGSTATE;
}

HRESULT IWICFormatConverter::GetPixelFormat(TWICPixelFormat* Format) {
  if (!Format) return E_INVALIDARG;
  if (!FSource) return WINCODEC_ERR_WRONGSTATE;
  *Format = FTo;
  return S_OK;
}

HRESULT IWICFormatConverter::GetResolution(double* DpiX, double* DpiY) {
  return FSource ? FSource->GetResolution(DpiX, DpiY) : WINCODEC_ERR_WRONGSTATE;
}

HRESULT IWICFormatConverter::CopyPalette(IWICPalette* Palette) {
  if (!FSource) return WINCODEC_ERR_WRONGSTATE;
  // An indexed target keeps the source's indices, so the source's palette is the right one to
  // return.
  return WicIsIndexed(FTo) ? FSource->CopyPalette(Palette) : WINCODEC_ERR_PALETTEUNAVAILABLE;
}

// Converts just the requested rectangle, one row at a time, straight into the caller's buffer.
// Each row tries WicDirectRow first and takes the 16-bit path only when that has no match. An
// error in the middle leaves the rows before it already written.
HRESULT IWICFormatConverter::CopyPixels(const WICRect* Rect, uint32_t Stride, uint32_t BufferSize, Byte* Buffer) {
  if (!FSource) return WINCODEC_ERR_WRONGSTATE;
  uint32_t w = 0, h = 0;
  if (HRESULT hr = FSource->GetSize(&w, &h); Failed(hr)) return hr;
  WICRect r;
  // Stride and buffer are checked against the target format, since that is what the caller
  // receives.
  if (HRESULT hr = WicCheckCopy(Rect, w, h, FTo, Stride, BufferSize, Buffer, r); Failed(hr)) return hr;
  std::vector<uint32_t> palette;
  if (WicIsIndexed(FFrom)) {
    IWICPalette p;
    // A failure here is tolerated: the palette stays empty and its indices then come out as opaque
    // black.
    if (Succeeded(FSource->CopyPalette(&p))) palette = p.Colors();
  }
  const uint32_t width = uint32_t(r.Width);
  const uint64_t srcRow = WICRowBytes(FFrom, width);
  // A decoded frame's rows are read in place; other sources are copied row by row first.
  auto* frame = dynamic_cast<IWICBitmapFrameDecode*>(FSource.get());
  const uint32_t fromBits = WICBitsPerPixel(FFrom);
  // Formats under 8 bits are excluded because the rectangle may start in the middle of a byte.
  // Going through the source's CopyPixels shifts the row so that its first pixel is at bit 0,
  // which the row functions expect.
  const bool inPlace = frame && fromBits % 8 == 0;
  std::vector<Byte> src(inPlace ? 0 : srcRow);
  std::vector<uint16_t> wide;
  for (int32_t y = 0; y < r.Height; ++y) {
    const Byte* row = src.data();
    if (inPlace) {
      row = frame->Row(uint32_t(r.Y + y)) + uint64_t(r.X) * (fromBits / 8);
    } else {
      const WICRect line{r.X, r.Y + y, r.Width, 1};
      if (HRESULT hr = FSource->CopyPixels(&line, uint32_t(srcRow), uint32_t(srcRow), src.data()); Failed(hr))
        return hr;
    }
    Byte* dst = Buffer + uint64_t(Stride) * y;
    if (WicDirectRow(FFrom, FTo, row, width, dst)) continue;
    // Sized only when the 16-bit path is really taken; after the first such row this does nothing.
    wide.resize(size_t(width) * 4);
    WicRowToRGBA16(FFrom, row, width, palette, wide.data());
    WicRowFromRGBA16(FTo, wide.data(), width, dst);
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Scaling: per axis a list of source taps and fixed-point weights (14 bits), applied across
// then down.

namespace {

// Weights are integers where 16384 stands for 1.0, which keeps a weighted 16-bit sample inside 32
// signed bits.
constexpr int kWicWeightBits = 14;
constexpr int32_t kWicOne = 1 << kWicWeightBits;

// The taps along one axis, for columns or rows alike. The weights of output position o start at o
// * Span and apply to source indices First[o], First[o] + 1 and so on. First may be negative or
// reach past the end, so users clamp each index.
struct TWicAxisTaps {
  std::vector<int32_t> First;    // per output position: the first source index
  std::vector<int32_t> Weights;  // per output position: Span weights (taps past the edge are clamped)
  int32_t Span = 1;
};

// Weight by distance from the sample point: 1 at distance 0, 0.5625 at 0.5, -0.0625 at 1.5 and 0
// from 2 on. The negative lobes sharpen edges and can push results out of range, which is why
// WicConvolve clamps.
double WicCubicWeight(double T) {  // Catmull-Rom
  T = std::fabs(T);
  if (T < 1) return 1.5 * T * T * T - 2.5 * T * T + 1;
  if (T < 2) return -0.5 * T * T * T + 2.5 * T * T - 4 * T + 2;
  return 0;
}

// Weights of one output position quantised so that they sum to exactly one.
void WicQuantise(const std::vector<double>& W, int32_t* Out) {
  // The sum is divided out, so weights need not be normalised beforehand; Fant passes plain
  // overlap lengths.
  double sum = 0;
  for (double v : W) sum += v;
  if (sum == 0) sum = 1;
  int32_t total = 0;
  size_t big = 0;
  for (size_t i = 0; i < W.size(); ++i) {
    Out[i] = int32_t(std::lround(W[i] / sum * kWicOne));
    total += Out[i];
    if (std::fabs(W[i]) > std::fabs(W[big])) big = i;
  }
  // Rounding can leave the total slightly off, and the largest weight absorbs the difference,
  // where it matters least. Three equal weights round to 5461 each, 16383 together, so the first
  // becomes 5462. Without this, flat areas would shift in brightness.
  Out[big] += kWicOne - total;
}

// Builds the tap list for scaling In pixels to Out pixels. Linear and cubic keep 2 and 4 taps
// whatever the factor; only Fant widens with it, averaging 10 source pixels when 1000 shrink to
// 100. In and Out must be non-zero, which the scaler's Initialize ensures.
TWicAxisTaps WicMakeTaps(uint32_t In, uint32_t Out, WICBitmapInterpolationMode Mode) {
  TWicAxisTaps t;
  const double scale = double(In) / Out;
  switch (Mode) {
    case WICBitmapInterpolationModeLinear: t.Span = 2; break;
    case WICBitmapInterpolationModeCubic: t.Span = 4; break;
    case WICBitmapInterpolationModeFant:
      // A whole-number factor puts every footprint on pixel edges: no partly covered pixel.
      t.Span = scale == std::floor(scale) ? int32_t(scale) : int32_t(std::ceil(scale)) + 1;
      break;
    default: t.Span = 1; break;
  }
  t.First.resize(Out);
  t.Weights.resize(size_t(Out) * t.Span);
  std::vector<double> w(t.Span);
  for (uint32_t o = 0; o < Out; ++o) {
    // Maps the centre of the output pixel to source coordinates in which pixel i has its centre at
    // i. Going from 2 to 4 pixels, output 0 lies at 0.5 * 0.5 - 0.5 = -0.25.
    const double centre = (o + 0.5) * scale - 0.5;
    std::fill(w.begin(), w.end(), 0.0);
    int32_t first = 0;
    switch (Mode) {
      case WICBitmapInterpolationModeLinear: {
        // Uses floor rather than a cast so that negative positions round down: -0.25 gives first =
        // -1 and weights 0.25 and 0.75. Index -1 is later clamped to 0, repeating the edge pixel.
        first = int32_t(std::floor(centre));
        const double f = centre - first;
        w[0] = 1 - f, w[1] = f;
        break;
      }
      case WICBitmapInterpolationModeCubic: {
        const int32_t base = int32_t(std::floor(centre));
        // The four taps run from one pixel before base to two after it, so two lie on each side of
        // the centre.
        first = base - 1;
        for (int k = 0; k < 4; ++k) w[k] = WicCubicWeight(centre - (first + k));
        break;
      }
      case WICBitmapInterpolationModeFant: {
        // The share of each source pixel in the output pixel's footprint [o x scale, (o+1) x scale).
        const double a = o * scale, b = (o + 1) * scale;
        // Going from 3 to 2 pixels the scale is 1.5 and Span is 3. Output 0 covers [0, 1.5) with
        // overlaps 1, 0.5 and 0, quantised to 10923, 5461 and 0. Output 1 starts at pixel 1 with
        // overlaps 0.5, 1 and 0.
        first = int32_t(std::floor(a));
        for (int32_t k = 0; k < t.Span; ++k) {
          const double lo = std::max(a, double(first + k)), hi = std::min(b, double(first + k + 1));
          w[k] = hi > lo ? hi - lo : 0;
        }
        break;
      }
      default:
        // Takes the source pixel under the output pixel's centre: from 4 to 2 these are pixels 1
        // and 3. The minimum guards the last index against rounding up to In, as WicNearest uses
        // First without clamping.
        first = std::min<int32_t>(int32_t((o + 0.5) * scale), int32_t(In) - 1);
        w[0] = 1;
        break;
    }
    t.First[o] = first;
    WicQuantise(w, &t.Weights[size_t(o) * t.Span]);
  }
  return t;
}

int32_t WicClampIndex(int32_t I, uint32_t N) { return I < 0 ? 0 : I >= int32_t(N) ? int32_t(N) - 1 : I; }

// Source rows read on demand, the last Keep of them kept: the taps of neighbouring output rows
// overlap, and no copy of the whole source is made.
class TWicRowCache {
 public:
  // UINT32_MAX marks a slot that holds no row yet. Keep must be at least 1, since Row divides by
  // the number of slots.
  TWicRowCache(IWICBitmapSource& Source, uint32_t Width, uint64_t RowBytes, uint32_t Keep)
      : FSource(Source), FWidth(Width), FRowBytes(RowBytes), FRows(RowBytes * Keep), FIndex(Keep, UINT32_MAX) {}
  // Row Y, or null when the source fails.
  const Byte* Row(uint32_t Y) {
    // Rows share slots by remainder, so any Keep neighbouring rows are held together: with 5
    // slots, rows 7 to 10 use slots 2, 3, 4 and 0. A returned pointer is good until another row
    // lands in the same slot.
    const size_t slot = Y % FIndex.size();
    Byte* at = FRows.data() + FRowBytes * slot;
    if (FIndex[slot] != Y) {
      const WICRect line{0, int32_t(Y), int32_t(FWidth), 1};
      if (Failed(FSource.CopyPixels(&line, uint32_t(FRowBytes), uint32_t(FRowBytes), at))) return nullptr;
      FIndex[slot] = Y;
    }
    return at;
  }

 private:
  // Held by reference, so the cache must not outlive the source; Scale uses it only within its own
  // call.
  IWICBitmapSource& FSource;
  uint32_t FWidth;
  uint64_t FRowBytes;
  std::vector<Byte> FRows;
  // The number of the source row that each slot of FRows currently holds.
  std::vector<uint32_t> FIndex;
};

// Separable convolution of Channels samples of type T per pixel: per output row the source rows
// of its taps down, then across.
template <typename T>
HRESULT WicConvolve(TWicRowCache& Rows, uint32_t InW, uint32_t InH, Byte* Dst, uint64_t DstStride, uint32_t OutW,
                    uint32_t OutH, int Channels, WICBitmapInterpolationMode Mode) {
  // Horizontal and vertical taps are independent, so each output pixel costs the sum of the two
  // spans rather than their product.
  const TWicAxisTaps hx = WicMakeTaps(InW, OutW, Mode), vy = WicMakeTaps(InH, OutH, Mode);
  constexpr int32_t kMax = int32_t((uint64_t(1) << (8 * sizeof(T))) - 1);
  const size_t inLen = size_t(InW) * Channels;
  // Sums of the taps down: the positive weights add up to at most about 1.3 in 14 bits, so
  // even 16-bit samples stay within 31 bits.
  std::vector<int32_t> down(inLen);
  std::vector<int32_t> column(inLen);
  // Horizontal sample positions are clamped and multiplied by Channels once here, so that the
  // inner loop needs neither bounds tests nor multiplications.
  std::vector<int32_t> offsets(size_t(OutW) * hx.Span);
  for (uint32_t o = 0; o < OutW; ++o)
    for (int32_t k = 0; k < hx.Span; ++k)
      offsets[size_t(o) * hx.Span + k] = WicClampIndex(hx.First[o] + k, InW) * Channels;
  // The vertical pass leaves 10 fraction bits and the horizontal weights add 14, so the final
  // shift is 24.
  constexpr int shift = kWicWeightBits + kWicWeightBits - 4;
  for (uint32_t o = 0; o < OutH; ++o) {
    std::fill(down.begin(), down.end(), 0);
    for (int32_t k = 0; k < vy.Span; ++k) {
      const int32_t wt = vy.Weights[size_t(o) * vy.Span + k];
      // Skipping a zero weight saves the sum and also the read of a source row that would
      // contribute nothing.
      if (wt == 0) continue;
      const Byte* raw = Rows.Row(uint32_t(WicClampIndex(vy.First[o] + k, InH)));
      if (!raw) return E_FAIL;
      const T* in = reinterpret_cast<const T*>(raw);
      for (size_t i = 0; i < inLen; ++i) down[i] += wt * int32_t(in[i]);
    }
    // A flat 8-bit value of 200 gives 200 * 16384 = 3276800 after the vertical pass and 204800
    // here. Multiplied by horizontal weights that sum to 16384 and shifted by 24, it comes back as
    // 200.
    for (size_t i = 0; i < inLen; ++i) column[i] = down[i] >> 4;  // 10 fraction bits kept
    T* out = reinterpret_cast<T*>(Dst + DstStride * o);
    for (uint32_t x = 0; x < OutW; ++x) {
      const int32_t* wt = &hx.Weights[size_t(x) * hx.Span];
      const int32_t* off = &offsets[size_t(x) * hx.Span];
      for (int c = 0; c < Channels; ++c) {
        // The accumulator needs 64 bits: even the 8-bit value 200 reaches 3355443200 at this
        // point, beyond a signed 32-bit integer.
        int64_t acc = 0;
        for (int32_t k = 0; k < hx.Span; ++k) acc += int64_t(wt[k]) * column[off[k] + c];
        // Adding half of the divisor rounds to nearest instead of down.
        const int64_t v = (acc + (int64_t(1) << (shift - 1))) >> shift;
        // Cubic weights can overshoot next to sharp edges, below 0 or above kMax; without the
        // clamp the cast would wrap dark to bright.
        out[size_t(x) * Channels + c] = T(v < 0 ? 0 : v > kMax ? kMax : v);
      }
    }
  }
  return S_OK;
}

// Nearest-neighbour sampling of whole pixels (any format of at least 8 bits per pixel) or of bits.
HRESULT WicNearest(TWicRowCache& Rows, uint32_t InW, uint32_t InH, Byte* Dst, uint64_t DstStride, uint32_t OutW,
                   uint32_t OutH, uint32_t Bits) {
  // Both axes use one tap per output pixel, so pixels are copied and never mixed. That keeps
  // palette indices valid.
  const TWicAxisTaps hx = WicMakeTaps(InW, OutW, WICBitmapInterpolationModeNearestNeighbor);
  const TWicAxisTaps vy = WicMakeTaps(InH, OutH, WICBitmapInterpolationModeNearestNeighbor);
  const uint32_t bytes = Bits / 8;
  for (uint32_t o = 0; o < OutH; ++o) {
    const Byte* in = Rows.Row(uint32_t(vy.First[o]));
    if (!in) return E_FAIL;
    Byte* out = Dst + DstStride * o;
    if (Bits == 1) {
      // Bits are only ever set below, so the output row starts at zero.
      std::memset(out, 0, (OutW + 7) / 8);
      for (uint32_t x = 0; x < OutW; ++x) {
        const uint32_t sx = uint32_t(hx.First[x]);
        if (in[sx / 8] & (0x80 >> (sx % 8))) out[x / 8] |= Byte(0x80 >> (x % 8));
      }
      continue;
    }
    // A separate loop for three bytes with fixed-size assignments; the general loop below does the
    // same with a size known only at run time.
    if (bytes == 3) {
      for (uint32_t x = 0; x < OutW; ++x) {
        const Byte* p = in + size_t(hx.First[x]) * 3;
        out[3 * size_t(x)] = p[0], out[3 * size_t(x) + 1] = p[1], out[3 * size_t(x) + 2] = p[2];
      }
      continue;
    }
    for (uint32_t x = 0; x < OutW; ++x) std::memcpy(out + size_t(x) * bytes, in + size_t(hx.First[x]) * bytes, bytes);
  }
  return S_OK;
}

}  // namespace

// Checks everything before storing, so a failed call leaves the earlier setup intact. Scaling
// itself waits for the first CopyPixels.
HRESULT IWICBitmapScaler::Initialize(TWICSource Source, uint32_t Width, uint32_t Height,
                                     WICBitmapInterpolationMode Mode) {
  if (!Source || !ZVImageSizeWithinLimits(Width, Height) || Mode > 3) return E_INVALIDARG;
  TWICPixelFormat f = GUID_WICPixelFormatDontCare;
  if (HRESULT hr = Source->GetPixelFormat(&f); Failed(hr)) return hr;
  if (f == GUID_WICPixelFormatDontCare || f >= WICPixelFormatCount) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  uint32_t w = 0, h = 0;
  if (HRESULT hr = Source->GetSize(&w, &h); Failed(hr)) return hr;
  if (w == 0 || h == 0) return E_INVALIDARG;
  FSource = std::move(Source);
  FWidth = Width, FHeight = Height, FMode = Mode, FFormat = f;
  // A scaler may be initialized again, so the previous result is discarded and will be computed
  // afresh.
  FDone = false;
  FOut.clear();
  return S_OK;
}

HRESULT IWICBitmapScaler::GetSize(uint32_t* Width, uint32_t* Height) {
  if (!Width || !Height) return E_INVALIDARG;
  if (!FSource) return WINCODEC_ERR_WRONGSTATE;
  *Width = FWidth, *Height = FHeight;
  return S_OK;
}

HRESULT IWICBitmapScaler::GetPixelFormat(TWICPixelFormat* Format) {
  if (!Format) return E_INVALIDARG;
  if (!FSource) return WINCODEC_ERR_WRONGSTATE;
  *Format = FFormat;
  return S_OK;
}

HRESULT IWICBitmapScaler::GetResolution(double* DpiX, double* DpiY) {
  return FSource ? FSource->GetResolution(DpiX, DpiY) : WINCODEC_ERR_WRONGSTATE;
}

HRESULT IWICBitmapScaler::CopyPalette(IWICPalette* Palette) {
  // Valid for the scaled image as well, because indexed formats are sampled and their indices stay
  // as they were.
  return FSource ? FSource->CopyPalette(Palette) : WINCODEC_ERR_WRONGSTATE;
}

// Computes the complete scaled image into FOut, whatever rectangle was asked for. FSource must be
// set, which CopyPixels checks before calling.
HRESULT IWICBitmapScaler::Scale() {
  uint32_t inW = 0, inH = 0;
  if (HRESULT hr = FSource->GetSize(&inW, &inH); Failed(hr)) return hr;
  const uint64_t inRow = WICRowBytes(FFormat, inW), outRow = WICRowBytes(FFormat, FWidth);
  // Row lengths are handed to the source as 32-bit strides, and the output is held to 4 GB in
  // total.
  if (inRow > UINT32_MAX || outRow * FHeight > UINT32_MAX) return E_OUTOFMEMORY;
  FOut.assign(outRow * FHeight, 0);
  const uint32_t bits = WICBitsPerPixel(FFormat);
  // Indices and bits cannot be blended: those formats are sampled.
  const bool sampled = FMode == WICBitmapInterpolationModeNearestNeighbor || WicIsIndexed(FFormat) ||
                       FFormat == GUID_WICPixelFormatBlackWhite;
  // Sampling looks at one source row at a time. Blending needs Span neighbouring rows per output
  // row; keeping them in the cache lets the next output row reuse the overlap instead of reading
  // it from the source again.
  const uint32_t keep = sampled ? 1 : uint32_t(WicMakeTaps(inH, FHeight, FMode).Span) + 1;
  TWicRowCache rows(*FSource, inW, inRow, keep);
  HRESULT hr;
  if (sampled)
    hr = WicNearest(rows, inW, inH, FOut.data(), outRow, FWidth, FHeight, bits);
  else if (FFormat == GUID_WICPixelFormat16bppGray || FFormat == GUID_WICPixelFormat48bppRGB ||
           FFormat == GUID_WICPixelFormat64bppRGBA)
    hr = WicConvolve<uint16_t>(rows, inW, inH, FOut.data(), outRow, FWidth, FHeight, int(bits / 16), FMode);
  else
    hr = WicConvolve<uint8_t>(rows, inW, inH, FOut.data(), outRow, FWidth, FHeight, int(bits / 8), FMode);
  if (Failed(hr)) return hr;
  // Set only on success, so after a failure the next CopyPixels tries again.
  FDone = true;
  return S_OK;
}

// Serves rectangles from the scaled image, which is computed once and then kept: several small
// copies cost one scaling, and later changes in the source are not seen.
HRESULT IWICBitmapScaler::CopyPixels(const WICRect* Rect, uint32_t Stride, uint32_t BufferSize, Byte* Buffer) {
  if (!FSource) return WINCODEC_ERR_WRONGSTATE;
  WICRect r;
  // Checked ahead of scaling, so a bad rectangle or buffer is refused without doing the work.
  if (HRESULT hr = WicCheckCopy(Rect, FWidth, FHeight, FFormat, Stride, BufferSize, Buffer, r); Failed(hr)) return hr;
  if (!FDone) {
    try {
      if (HRESULT hr = Scale(); Failed(hr)) return hr;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  const uint32_t bits = WICBitsPerPixel(FFormat);
  const uint64_t outRow = WICRowBytes(FFormat, FWidth);
  for (int32_t y = 0; y < r.Height; ++y) {
    const Byte* src = FOut.data() + outRow * uint32_t(r.Y + y);
    Byte* dst = Buffer + uint64_t(Stride) * y;
    if (bits == 1)
      WicCopyBits(src, uint32_t(r.X), uint32_t(r.Width), dst);
    else
      std::memcpy(dst, src + uint64_t(r.X) * bits / 8, uint64_t(r.Width) * bits / 8);
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Factory and registry

namespace {

// Lock guards both lists once WicRegistry has filled them. List order matters: decoders are tried,
// and encoders picked, from front to back.
struct TWicRegistry {
  std::mutex Lock;
  std::vector<TWICDecoderEntry> Decoders;
  std::vector<TWICEncoderEntry> Encoders;
};

TWicRegistry& WicRegistry() {
  static TWicRegistry registry;
  static std::once_flag once;
  // Built-in codecs are added exactly once, before any caller sees the registry, so this needs no
  // lock. The functions called here must add to the lists they are given: going through
  // WICRegisterDecoder would re-enter this call_once.
  std::call_once(once, [] {
    WICRegisterHeifCodecs(registry.Decoders, registry.Encoders);
    WICRegisterWebPCodecs(registry.Decoders, registry.Encoders);
    WICRegisterJxrCodecs(registry.Decoders, registry.Encoders);
    WICRegisterRawCodecs(registry.Decoders, registry.Encoders);
  });
  return registry;
}

template <typename E>
void WicAddEntry(std::vector<E>& List, const E& Entry) {
  // An entry with the same CLSID is replaced where it stands, keeping its place in the order; a
  // new one goes to the end and is tried last.
  for (E& e : List)
    if (e.Info.CLSID == Entry.Info.CLSID) {
      e = Entry;
      return;
    }
  List.push_back(Entry);
}

// The largest encoded file the factory reads into memory.
constexpr Int64 kWicMaxData = Int64(1) << 31;

}  // namespace

void WICRegisterDecoder(const TWICDecoderEntry& Entry) {
  TWicRegistry& r = WicRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  WicAddEntry(r.Decoders, Entry);
}

void WICRegisterEncoder(const TWICEncoderEntry& Entry) {
  TWicRegistry& r = WicRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  WicAddEntry(r.Encoders, Entry);
}

std::shared_ptr<IWICImagingFactory> WICCreateImagingFactory() {
  // Fills the registry before the factory is handed out, so the built-in codecs are set up here
  // and not during the first decode.
  WicRegistry();
  return std::make_shared<IWICImagingFactory>();
}

// Picks decoders by the stream's leading bytes and tries them in order until one accepts the data.
// Data no decoder recognises gives COMPONENTNOTFOUND, recognised but undecodable data gives
// BADIMAGE, and the kept reason tells why. A missing library is the one failure that leaves as an
// exception.
HRESULT IWICImagingFactory::CreateDecoderFromStream(TStream* Stream, TWICDecoder* Decoder) {
  ZVClearReason();
  if (!Stream || !Decoder) return E_INVALIDARG;
  Decoder->reset();
  std::vector<TWICDecoderEntry> decoders;
  {
    TWicRegistry& r = WicRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    // A copy is taken so that the lock is not held while decoding, which may be slow. The pointers
    // in matching refer to this copy and stay valid throughout the function.
    decoders = r.Decoders;
  }
  try {
    const Int64 start = Stream->Position();
    // Decoding starts at the stream's current position, so an image embedded further on in a
    // stream can be read.
    const Int64 left = Stream->Size() - start;
    if (left <= 0 || left > kWicMaxData) return WINCODEC_ERR_COMPONENTNOTFOUND;
    Byte head[64] = {};
    const Int64 got = Stream->Read(head, std::min<Int64>(left, sizeof head));
    // The position is put back after peeking, because the full read below must begin at the same
    // byte.
    Stream->SetPosition(start);
    if (got <= 0) return WINCODEC_ERR_COMPONENTNOTFOUND;
    // Decoders whose leading bytes match are tried in turn (a plain TIFF starts like a camera
    // file): the first that takes the data decodes it.
    std::vector<const TWICDecoderEntry*> matching;
    for (const TWICDecoderEntry& e : decoders)
      if (e.Matches && e.Create && e.Matches(head, size_t(got))) matching.push_back(&e);
    if (matching.empty()) return WINCODEC_ERR_COMPONENTNOTFOUND;
    // A decoder that reads files itself is given the file when the stream is the whole of one.
    const auto* file = dynamic_cast<TFileStream*>(Stream);
    // The path is used only when the stream stands at the start of the file; from any other
    // position the file's contents would not be the data asked for.
    const std::string path = file && start == 0 ? file->FileName() : std::string();
    std::vector<Byte> data;
    bool read = false;
    std::unique_ptr<ELibraryNotAvailable> missing;
    for (size_t i = 0; i < matching.size(); ++i) {
      TWICDecoder d;
      const bool fromFile = !path.empty() && matching[i]->CreateFromFile;
      // The stream is read into memory only when a candidate needs the bytes, and once at most.
      // Decoders that open the file themselves never cause it.
      if (!fromFile && !read) {
        data.resize(static_cast<size_t>(left));
        Stream->ReadBuffer(data.data(), left);
        Stream->SetPosition(start);
        read = true;
      }
      try {
        // The last candidate takes the data itself; earlier ones a copy.
        d = fromFile                    ? matching[i]->CreateFromFile(path)
            : i + 1 < matching.size() ? matching[i]->Create(data)
                                      : matching[i]->Create(std::move(data));
      } catch (const std::bad_alloc&) {
        // Running out of memory ends the search, as trying further decoders would not help; the
        // outer handler returns E_OUTOFMEMORY.
        throw;
      } catch (const ELibraryNotAvailable& e) {
        // The first missing library is remembered, not thrown at once, since a later candidate may
        // still manage the data.
        if (!missing) missing = std::make_unique<ELibraryNotAvailable>(e);
        ZVKeepReason(e.what());
        d = nullptr;
      } catch (const std::exception& e) {
        ZVKeepReason(e.what());  // the caller reads it when no other decoder takes the data
        d = nullptr;
      }
      if (!d) continue;
      // Reasons left by candidates that failed earlier no longer apply once one has succeeded.
      ZVClearReason();
      d->SetInfo(matching[i]->Info);
      *Decoder = std::move(d);
      return S_OK;
    }
    // No other decoder took it and the format's library is missing: that is the reason.
    if (missing) throw ELibraryNotAvailable(*missing);
    return WINCODEC_ERR_BADIMAGE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const ELibraryNotAvailable&) {
    // Passed on so that the caller can tell a missing library from a damaged image, which an
    // HRESULT of BADIMAGE would hide.
    throw;
  } catch (const std::exception& e) {
    ZVKeepReason(e.what());
    return WINCODEC_ERR_BADIMAGE;
  }
  return WINCODEC_ERR_COMPONENTNOTFOUND;
}

// The first registered encoder for the container wins. Its Create runs while the registry is
// locked, so it must not register codecs itself: the mutex is not recursive and the thread would
// block on it.
HRESULT IWICImagingFactory::CreateEncoder(TWICContainerFormat Container, TWICEncoder* Encoder) {
  if (!Encoder) return E_INVALIDARG;
  Encoder->reset();
  TWicRegistry& r = WicRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (const TWICEncoderEntry& e : r.Encoders)
    if (e.Info.Container == Container && e.Create) {
      *Encoder = e.Create();
      if (!*Encoder) return E_FAIL;
      (*Encoder)->SetInfo(e.Info);
      return S_OK;
    }
  return WINCODEC_ERR_COMPONENTNOTFOUND;
}

HRESULT IWICImagingFactory::CreateFormatConverter(std::shared_ptr<IWICFormatConverter>* Converter) {
  if (!Converter) return E_INVALIDARG;
  *Converter = std::make_shared<IWICFormatConverter>();
  return S_OK;
}

HRESULT IWICImagingFactory::CreateBitmapScaler(std::shared_ptr<IWICBitmapScaler>* Scaler) {
  if (!Scaler) return E_INVALIDARG;
  *Scaler = std::make_shared<IWICBitmapScaler>();
  return S_OK;
}

HRESULT IWICImagingFactory::CreatePalette(std::shared_ptr<IWICPalette>* Palette) {
  if (!Palette) return E_INVALIDARG;
  *Palette = std::make_shared<IWICPalette>();
  return S_OK;
}
