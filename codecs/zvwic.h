// Reading and writing through the platform imaging component (HD Photo / JPEG XR, DDS, HEIF,
// WebP and any other format it decodes), its bitmap source over a TZVBitmap, and the scaler
// behind the rfWIC* resampling filters.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include "WicImaging.h"
#include "hyzvdefs.h"
#include "zvformats.h"

class TIOParams;
class TZVBitmap;
class TStream;

// The library's pixel format of a platform pixel format, and whether the source carries alpha
// (for 8bppIndexed: whether Palette, when given, has a colour that is not opaque).
TZVPixelFormat MapWICPixelFormat(TWICPixelFormat Format, bool& Alpha, const IWICPalette* Palette = nullptr);
// The container the encoder of FileType writes; GUID_ContainerFormatNone for others.
TWICContainerFormat WICContainerOfFileType(TZVFileFormat FileType);
// The extension the content test looks for in a decoder's list (".HEIC"); empty for others.
std::u16string WICExtensionOfFileType(TZVFileFormat FileType);

// Converts Source into Bitmap by the conversion table (native form: NativePixelFormat set or no
// params). Raises EZVException "WIC Failure" when the converter or a row copy fails.
void ConvertWICSourceToBitmap(IWICImagingFactory* Factory, const TWICSource& Source, TZVBitmap* Bitmap, bool Native);

class TZVWICReader {
 public:
  TZVWICReader();
  ~TZVWICReader();
  TZVWICReader(const TZVWICReader&) = delete;
  TZVWICReader& operator=(const TZVWICReader&) = delete;

  bool IsReady() const;
  bool Open(TStream* Stream, TZVFileFormat FileType);
  // Whether a decoder takes the stream and, for a type with an extension, lists that extension.
  bool TestStream(TStream* Stream, TZVFileFormat FileType);
  Integer GetFrameCount();
  // Sets the abort flag and answers false on any failure.
  bool ReadFrame(Integer Index, TZVBitmap* Bitmap, TZVAbortFlag* AbortFlag, TIOParams* Params);
  Integer GetFrameWidth();
  Integer GetFrameHeight();
  bool GetDecoderInfo(WideString& FriendlyName, WideString& CLSID, WideString& FileExtensions, WideString& Version,
                      WideString& Author);
  void Close();

 private:
  void ReadFrameBody(Integer Index, TZVBitmap* Bitmap, TIOParams* Params);
  std::shared_ptr<IWICImagingFactory> FFactory;
  TWICDecoder FDecoder;
  TWICFrame FFrame;
  double FDpiX, FDpiY;
  TStream* FStream = nullptr;
  Int64 FStart = 0;
  bool FKeepsAlpha = false;  // the container holds an alpha channel that the encoder writes
};

class TZVWICWriter {
 public:
  TZVWICWriter();
  ~TZVWICWriter();
  TZVWICWriter(const TZVWICWriter&) = delete;
  TZVWICWriter& operator=(const TZVWICWriter&) = delete;

  bool IsReady() const;
  bool Open(TStream* Stream, TZVFileFormat FileType);
  // Writes Bitmap (never changed: other formats go through a converted copy) as one frame;
  // false when any encoder call fails.
  bool WriteFrame(const TZVBitmap& Bitmap, TIOParams* Params);
  // Commits the encoder; false when that fails (also when nothing was written).
  bool Close();

 private:
  friend bool GetWICEncoderInfo(TZVWICWriter& Writer, WideString& FriendlyName, WideString& CLSID,
                                WideString& FileExtensions, WideString& Version, WideString& Author);
  std::shared_ptr<IWICImagingFactory> FFactory;
  TWICEncoder FEncoder;
  double FDpiX, FDpiY;
  double FImageQuality = -1;
  bool FLossless = false;
  TStream* FStream = nullptr;
  Int64 FStart = 0;
  bool FKeepsAlpha = false;  // the container holds an alpha channel that the encoder writes
};
bool GetWICEncoderInfo(TZVWICWriter& Writer, WideString& FriendlyName, WideString& CLSID, WideString& FileExtensions,
                       WideString& Version, WideString& Author);

void ReadWICStream(TStream* Stream, TZVFileFormat FileType, TZVBitmap* Bitmap, bool ParamsOnly,
                   TZVProgressRecord& Progress, TIOParams* Params);
void WriteWICStream(TStream* Stream, TZVFileFormat FileType, const TZVBitmap& Bitmap, TZVProgressRecord& Progress,
                    TIOParams* Params);
Integer GetWICFileFrameCount(const std::string& FileName, TZVFileFormat FileType);
bool IsWICFormatStream(TStream* Stream, TZVFileFormat FileType);
bool IsWICAvailable();
// Puts the library's own TIFF, GIF, JPEG, BMP, ICO and PNG readers behind the platform imaging
// component, after its own decoders (start-up only).
void RegisterWICContainerDecoders();

// The registry entries read and written through the component (29, 32, 33, 34 and 99).
extern const TZVCodecEntry kHDPCodec, kDDSCodec, kHEIFCodec, kWEBPCodec, kWICCodec;

// ---------------------------------------------------------------------------------------------
// Bitmap source and scaler

// A TZVBitmap (with an optional alpha plane of its size) as a platform bitmap source; it owns
// neither bitmap.
class TZVWICBitmapWrapper : public IWICBitmapSource {
 public:
  TZVWICBitmapWrapper(TZVBitmap* Bitmap, TZVBitmap* AlphaPlane);
  HRESULT GetSize(uint32_t* Width, uint32_t* Height) override;
  HRESULT GetPixelFormat(TWICPixelFormat* Format) override;
  HRESULT GetResolution(double* DpiX, double* DpiY) override;
  HRESULT CopyPalette(IWICPalette* Palette) override;
  HRESULT CopyPixels(const WICRect* Rect, uint32_t Stride, uint32_t BufferSize, Byte* Buffer) override;

 private:
  TZVBitmap* FBitmap;
  TZVBitmap* FAlpha;
};

class TZVWICBaseFunctionality {
 public:
  TZVWICBaseFunctionality();
  virtual ~TZVWICBaseFunctionality();
  // Scales Source (with SourceAlpha) to Width x Height with Mode into Dest; false (Dest
  // unchanged) when the scaler cannot take the source.
  bool Run(TZVBitmap* Source, TZVBitmap* SourceAlpha, TObject* Proc, const TZVProgressEvent& OnProgress, Integer Mode,
           Integer Height, Integer Width, TZVBitmap* AlphaTarget, TZVBitmap* Dest);

 protected:
  std::shared_ptr<IWICImagingFactory> FFactory;
};
class TZVWICBitmapScaler : public TZVWICBaseFunctionality {};

// Copies Source in its own pixel format into Bitmap, with progress once per distinct percentage.
void CopyWICSourceToBitmap(IWICImagingFactory* Factory, const TWICSource& Source, TZVBitmap* Bitmap, TObject* Proc,
                           const TZVProgressEvent& OnProgress, TZVBitmap* AlphaTarget);
// Resizes Source into Dest (whose size the caller set) with the platform scaler; only the
// colour channels reach Dest.
void WICResampleBitmap(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TObject* Proc,
                       const TZVProgressEvent& OnProgress, TResampleFilter Filter);
