// The platform imaging component on Linux: an imaging factory with a registry of decoders and
// encoders, decoded frames, a pixel-format converter, a palette, a bitmap scaler and encoders
// with named options. It has the shape of the Windows Imaging Component that the image codecs
// call; behind it are Debian's codec libraries (HEIF/AVIF, WebP) and whatever decoders the image
// library registers at start-up. No codec library header appears here.
//
// Ownership: objects are held by std::shared_ptr (the reference counting of the original); a
// source handed to a converter or scaler is kept alive by it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "SysTypes.h"
#include "zvbinary.h"
#include "zvlastreason.h"

class TStream;

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT WINCODEC_ERR_WRONGSTATE = HRESULT(0x88982F04u);
constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = HRESULT(0x88982F05u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = HRESULT(0x88982F81u);
constexpr HRESULT WINCODEC_ERR_PALETTEUNAVAILABLE = HRESULT(0x88982F45u);
constexpr HRESULT WINCODEC_ERR_CODECNOTHUMBNAIL = HRESULT(0x88982F44u);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = HRESULT(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = HRESULT(0x88982F60u);
constexpr HRESULT WINCODEC_ERR_FRAMEMISSING = HRESULT(0x88982F62u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = HRESULT(0x88982F80u);
constexpr HRESULT WINCODEC_ERR_PROPERTYNOTSUPPORTED = HRESULT(0x88982F42u);
inline bool Succeeded(HRESULT R) { return R >= 0; }
inline bool Failed(HRESULT R) { return R < 0; }

// Pixel formats, by the names of their platform GUIDs. Bytes are in the named order; 16-bit
// samples are little-endian.
enum TWICPixelFormat : uint8_t {
  GUID_WICPixelFormatDontCare,
  GUID_WICPixelFormat1bppIndexed,
  GUID_WICPixelFormat8bppIndexed,
  GUID_WICPixelFormatBlackWhite,
  GUID_WICPixelFormat8bppGray,
  GUID_WICPixelFormat16bppGray,
  GUID_WICPixelFormat24bppBGR,
  GUID_WICPixelFormat24bppRGB,
  GUID_WICPixelFormat32bppBGRA,
  GUID_WICPixelFormat32bppRGBA,
  GUID_WICPixelFormat48bppRGB,
  GUID_WICPixelFormat64bppRGBA,
  GUID_WICPixelFormat32bppCMYK,  // 0 means no ink
  WICPixelFormatCount
};
// Bits per pixel of a format (0 for DontCare).
uint32_t WICBitsPerPixel(TWICPixelFormat Format);
// The row length of Width pixels, in bytes, without padding.
uint64_t WICRowBytes(TWICPixelFormat Format, uint32_t Width);

enum TWICContainerFormat : uint8_t {
  GUID_ContainerFormatNone,
  GUID_ContainerFormatTiff,
  GUID_ContainerFormatGif,
  GUID_ContainerFormatJpeg,
  GUID_ContainerFormatBmp,
  GUID_ContainerFormatIco,
  GUID_ContainerFormatPng,
  GUID_ContainerFormatWmp,
  GUID_ContainerFormatDds,
  GUID_ContainerFormatHeif,
  GUID_ContainerFormatWebp,
  GUID_ContainerFormatRaw
};

enum WICBitmapInterpolationMode : uint8_t {
  WICBitmapInterpolationModeNearestNeighbor = 0,
  WICBitmapInterpolationModeLinear = 1,
  WICBitmapInterpolationModeCubic = 2,
  WICBitmapInterpolationModeFant = 3
};

struct WICRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// A colour table of 0xAARRGGBB entries.
class IWICPalette {
 public:
  HRESULT InitializeCustom(const uint32_t* Colors, uint32_t Count);
  HRESULT GetColorCount(uint32_t* Count) const;
  // Up to Count entries into Colors; Actual receives how many.
  HRESULT GetColors(uint32_t Count, uint32_t* Colors, uint32_t* Actual) const;
  // Whether an entry is not fully opaque.
  HRESULT HasAlpha(bool* Result) const;
  const std::vector<uint32_t>& Colors() const { return FColors; }

 private:
  std::vector<uint32_t> FColors;
};

class IWICBitmapSource {
 public:
  virtual ~IWICBitmapSource() = default;
  virtual HRESULT GetSize(uint32_t* Width, uint32_t* Height) = 0;
  virtual HRESULT GetPixelFormat(TWICPixelFormat* Format) = 0;
  virtual HRESULT GetResolution(double* DpiX, double* DpiY) = 0;
  virtual HRESULT CopyPalette(IWICPalette* Palette) = 0;
  // Rows of Rect (null: the whole image) into Buffer, Stride bytes apart; BufferSize must hold them.
  virtual HRESULT CopyPixels(const WICRect* Rect, uint32_t Stride, uint32_t BufferSize, Byte* Buffer) = 0;
};
using TWICSource = std::shared_ptr<IWICBitmapSource>;

// A decoded frame: pixels in memory, with an optional palette and thumbnail.
class IWICBitmapFrameDecode : public IWICBitmapSource {
 public:
  // Allocates Height rows of the format's row length (raises std::bad_alloc when too big). The
  // rows are zero-filled unless Cleared is false, which a decoder that writes every byte of every
  // row may ask for to spare a pass over a large image.
  IWICBitmapFrameDecode(uint32_t Width, uint32_t Height, TWICPixelFormat Format, bool Cleared = true);
  // Takes a decoder library's own result without a copy: Pixels holds Height rows one after
  // another, each of the format's row length, and lives as long as Owner.
  IWICBitmapFrameDecode(uint32_t Width, uint32_t Height, TWICPixelFormat Format, Byte* Pixels,
                        std::shared_ptr<void> Owner);
  // Rows made one at a time on request, for a decoder whose library keeps the picture in a form
  // of its own: Make(Y, Out) writes row Y, of the format's row length, to Out. No block of the
  // frame's size is ever filled (touching a large fresh block costs more than making its rows).
  using TRowMaker = std::function<void(uint32_t Y, Byte* Out)>;
  IWICBitmapFrameDecode(uint32_t Width, uint32_t Height, TWICPixelFormat Format, TRowMaker Make);
  HRESULT GetSize(uint32_t* Width, uint32_t* Height) override;
  HRESULT GetPixelFormat(TWICPixelFormat* Format) override;
  HRESULT GetResolution(double* DpiX, double* DpiY) override;
  HRESULT CopyPalette(IWICPalette* Palette) override;
  HRESULT CopyPixels(const WICRect* Rect, uint32_t Stride, uint32_t BufferSize, Byte* Buffer) override;
  HRESULT GetThumbnail(TWICSource* Thumbnail);

  // Row Y in place; a frame of made rows makes it into a buffer kept until the next call.
  Byte* Row(uint32_t Y) { return FRows ? FRows + uint64_t(Y) * FStride : MadeRow(Y); }
  uint64_t Stride() const { return FStride; }
  void SetResolution(double DpiX, double DpiY) { FDpiX = DpiX, FDpiY = DpiY; }
  void SetPalette(std::vector<uint32_t> Colors) { FPalette = std::move(Colors); }
  void SetThumbnail(TWICSource Thumbnail) { FThumbnail = std::move(Thumbnail); }
  // A thumbnail made on its first request (null: none), for a decoder whose thumbnail costs a
  // read of its own that a decode of the frame alone should not pay.
  void SetThumbnailMaker(std::function<TWICSource()> Make) { FMakeThumbnail = std::move(Make); }

 private:
  uint32_t FWidth, FHeight;
  TWICPixelFormat FFormat;
  uint64_t FStride;
  struct TPixelsFree {
    // The mapping's length for pixels on huge pages, 0 for the heap (a value-initialised
    // deleter). No member initialiser: it would keep the deleter from being default
    // constructible inside the unfinished class.
    size_t HugeLength;
    void operator()(Byte* P) const;
  };
  std::unique_ptr<Byte[], TPixelsFree> FPixels;
  std::shared_ptr<void> FOwner;  // of pixels taken from a library
  Byte* FRows = nullptr;         // FPixels, or the taken pixels
  std::vector<uint32_t> FPalette;
  double FDpiX = 96, FDpiY = 96;
  TWICSource FThumbnail;
  std::function<TWICSource()> FMakeThumbnail;
  TRowMaker FMakeRow;
  std::vector<Byte> FMadeRow;
  Byte* MadeRow(uint32_t Y);
};
using TWICFrame = std::shared_ptr<IWICBitmapFrameDecode>;

// What the factory knows of a decoder or an encoder.
struct TWICComponentInfo {
  std::u16string FriendlyName, Author, Version;
  std::u16string FileExtensions;  // ".heic,.heif": lower case, "," between entries
  std::u16string CLSID;
  TWICContainerFormat Container = GUID_ContainerFormatNone;
};

class IWICBitmapDecoder {
 public:
  virtual ~IWICBitmapDecoder() = default;
  virtual HRESULT GetFrameCount(uint32_t* Count) = 0;
  virtual HRESULT GetFrame(uint32_t Index, TWICFrame* Frame) = 0;
  virtual HRESULT GetPreview(TWICSource* Preview) {
    (void)Preview;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT GetDecoderInfo(TWICComponentInfo* Info) const;
  void SetInfo(const TWICComponentInfo& Info) { FInfo = Info; }

 private:
  TWICComponentInfo FInfo;
};
using TWICDecoder = std::shared_ptr<IWICBitmapDecoder>;

// Named encoder options; each encoder knows its own names.
struct TWICOption {
  enum TKind : uint8_t { okFloat, okBool, okUInt8, okUInt16 } Kind = okFloat;
  double Value = 0;
};
class IPropertyBag2 {
 public:
  // Unknown names give WINCODEC_ERR_PROPERTYNOTSUPPORTED, a wrong kind E_INVALIDARG.
  HRESULT Write(const std::string& Name, const TWICOption& Value);
  bool Read(const std::string& Name, TWICOption& Value) const;
  void Declare(const std::string& Name, TWICOption Default);

 private:
  std::vector<std::pair<std::string, TWICOption>> FItems;
};

// A frame being encoded: size, resolution, pixel format and rows, handed to its encoder on Commit.
class IWICBitmapFrameEncode {
 public:
  HRESULT Initialize(IPropertyBag2* Options);
  HRESULT SetSize(uint32_t Width, uint32_t Height);
  HRESULT SetResolution(double DpiX, double DpiY);
  // Any format the converter reads is taken; the encoder converts at commit.
  HRESULT SetPixelFormat(TWICPixelFormat* Format);
  HRESULT WritePixels(uint32_t LineCount, uint32_t Stride, uint32_t BufferSize, const Byte* Pixels);
  HRESULT Commit();

  // For encoders.
  uint32_t Width() const { return FWidth; }
  uint32_t Height() const { return FHeight; }
  double DpiX() const { return FDpiX; }
  double DpiY() const { return FDpiY; }
  TWICPixelFormat Format() const { return FFormat; }
  const IPropertyBag2& Options() const { return FOptions; }
  // The frame's pixels converted to Format (BGR, BGRA or a grey format).
  std::vector<Byte> PixelsAs(TWICPixelFormat Format) const;
  bool Committed() const { return FCommitted; }

 private:
  friend class IWICBitmapEncoder;
  IPropertyBag2 FOptions;
  uint32_t FWidth = 0, FHeight = 0, FRowsWritten = 0;
  double FDpiX = 96, FDpiY = 96;
  TWICPixelFormat FFormat = GUID_WICPixelFormatDontCare;
  std::vector<Byte> FPixels;
  bool FInitialized = false, FCommitted = false;
};
using TWICFrameEncode = std::shared_ptr<IWICBitmapFrameEncode>;

class IWICBitmapEncoder {
 public:
  virtual ~IWICBitmapEncoder() = default;
  HRESULT Initialize(TStream* Stream);
  HRESULT CreateNewFrame(TWICFrameEncode* Frame, std::shared_ptr<IPropertyBag2>* Options);
  // Encodes the committed frames into the stream.
  HRESULT Commit();
  HRESULT GetEncoderInfo(TWICComponentInfo* Info) const;
  void SetInfo(const TWICComponentInfo& Info) { FInfo = Info; }

 protected:
  virtual void DeclareOptions(IPropertyBag2& Options) = 0;
  // The file bytes of the frames; raises or returns false on failure.
  virtual bool Encode(const std::vector<TWICFrameEncode>& Frames, std::vector<Byte>& Out) = 0;

 private:
  TWICComponentInfo FInfo;
  TStream* FStream = nullptr;
  std::vector<TWICFrameEncode> FFrames;
  bool FCommitted = false;
};
using TWICEncoder = std::shared_ptr<IWICBitmapEncoder>;

// Reads a source converted to another pixel format, row by row.
class IWICFormatConverter : public IWICBitmapSource {
 public:
  // Dither, palette, alpha threshold and palette type are accepted as the platform takes them;
  // only plain conversion without a palette is done. Indexed targets are reached only from
  // indexed sources (the palette is kept).
  HRESULT Initialize(TWICSource Source, TWICPixelFormat Target, int Dither = 0, IWICPalette* Palette = nullptr,
                     double AlphaThreshold = 0, int PaletteType = 0);
  static bool CanConvert(TWICPixelFormat From, TWICPixelFormat To);
  HRESULT GetSize(uint32_t* Width, uint32_t* Height) override;
  HRESULT GetPixelFormat(TWICPixelFormat* Format) override;
  HRESULT GetResolution(double* DpiX, double* DpiY) override;
  HRESULT CopyPalette(IWICPalette* Palette) override;
  HRESULT CopyPixels(const WICRect* Rect, uint32_t Stride, uint32_t BufferSize, Byte* Buffer) override;

 private:
  TWICSource FSource;
  TWICPixelFormat FFrom = GUID_WICPixelFormatDontCare, FTo = GUID_WICPixelFormatDontCare;
};

// Scales a source to a new size with one of four kernels: nearest neighbour, linear
// interpolation, cubic interpolation (Catmull-Rom) and Fant (area average). Indexed and
// black-and-white sources keep their format and are always sampled by nearest neighbour.
class IWICBitmapScaler : public IWICBitmapSource {
 public:
  HRESULT Initialize(TWICSource Source, uint32_t Width, uint32_t Height, WICBitmapInterpolationMode Mode);
  HRESULT GetSize(uint32_t* Width, uint32_t* Height) override;
  HRESULT GetPixelFormat(TWICPixelFormat* Format) override;
  HRESULT GetResolution(double* DpiX, double* DpiY) override;
  HRESULT CopyPalette(IWICPalette* Palette) override;
  HRESULT CopyPixels(const WICRect* Rect, uint32_t Stride, uint32_t BufferSize, Byte* Buffer) override;

 private:
  HRESULT Scale();
  TWICSource FSource;
  uint32_t FWidth = 0, FHeight = 0;
  WICBitmapInterpolationMode FMode = WICBitmapInterpolationModeNearestNeighbor;
  TWICPixelFormat FFormat = GUID_WICPixelFormatDontCare;
  std::vector<Byte> FOut;  // the scaled rows, made at the first copy
  bool FDone = false;
};

// A decoder of the registry: a test on the first bytes and the constructor over the whole data.
struct TWICDecoderEntry {
  TWICComponentInfo Info;
  bool (*Matches)(const Byte* Head, size_t Length) = nullptr;
  // Null or raises when the data cannot be decoded.
  TWICDecoder (*Create)(std::vector<Byte> Data) = nullptr;
  // Optional: a decoder reading the named file itself, used when the stream is that whole file
  // (null or raises as Create).
  TWICDecoder (*CreateFromFile)(const std::string& Path) = nullptr;
};
struct TWICEncoderEntry {
  TWICComponentInfo Info;
  TWICEncoder (*Create)() = nullptr;
};

class IWICImagingFactory {
 public:
  // A decoder for the stream's content from its position to its end (the data is read into
  // memory, or read by the decoder from the file itself); WINCODEC_ERR_COMPONENTNOTFOUND when no
  // registered decoder takes it. Raises ELibraryNotAvailable when the data is of a format whose
  // library is missing and no other decoder takes it.
  HRESULT CreateDecoderFromStream(TStream* Stream, TWICDecoder* Decoder);
  HRESULT CreateEncoder(TWICContainerFormat Container, TWICEncoder* Encoder);
  HRESULT CreateFormatConverter(std::shared_ptr<IWICFormatConverter>* Converter);
  HRESULT CreateBitmapScaler(std::shared_ptr<IWICBitmapScaler>* Scaler);
  HRESULT CreatePalette(std::shared_ptr<IWICPalette>* Palette);
};

// The process-wide factory (the platform's CoCreateInstance of the imaging factory); never null.
std::shared_ptr<IWICImagingFactory> WICCreateImagingFactory();
// Adds a decoder or encoder to the registry (a later entry with the same CLSID replaces it).
// The HEIF/AVIF, WebP and JPEG XR codecs are registered by the layer itself; call at start-up only.
void WICRegisterDecoder(const TWICDecoderEntry& Entry);
// CreateDecoderFromStream clears the thread's last reason (ZVLastReason, zvlastreason.h) and, when
// it finds no decoder, leaves there the text of the last matching decoder that refused the data
// ("" when none matched). A decoder whose GetFrame fails keeps there what was wrong with the data
// (the codec library's own words where it gives them).
void WICRegisterEncoder(const TWICEncoderEntry& Entry);
// Whether a frame of Width x Height lies within the library's one pixel limit (an empty frame
// holds nothing and does).
inline bool WICFrameWithinLimits(uint64_t Width, uint64_t Height) {
  return Width == 0 || Height == 0 || ZVImageSizeWithinLimits(Int64(Width), Int64(Height));
}
