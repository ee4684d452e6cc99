// The library's own TIFF, GIF, JPEG, BMP, ICO and PNG readers behind the platform imaging
// component: each frame is read in its native pixel format and handed out in the platform format
// that the file holds (a 1-bit palette PNG is 1bppIndexed, a CMYK JPEG 32bppCMYK).
#include <algorithm>
#include <cstring>
#include "Classes.h"
#include "SysUtils.h"
#include "WicImaging.h"
#include "zvbmp.h"
#include "zvcodecframe.h"
#include "zvformatdetect.h"
#include "zvgif.h"
#include "zvico.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvpng.h"
#include "zvtiff.h"
#include "zvwic.h"
#include "zvxBitmaps.h"

namespace {

// Serves six file formats to the platform imaging component from the library's own codecs.
// Registration hands over one row per format, with a header test and a create function. The create
// function puts the file's bytes into a decoder and gives it out only if Open succeeds, because
// the frame count set there bounds GetFrame. GetFrame runs the codec afresh on each call and
// passes the bitmap to WicOwnFrameOf. That picks the platform format and, except for 1-bit
// indexes, takes the pixels through TZVWICBitmapWrapper.
struct TWicOwnCodec {
  TZVFileFormat FileType;
  const TZVCodecEntry* Codec;
};

// A frame of Bitmap (and its alpha plane) in the platform format the pixels are in.
TWICFrame WicOwnFrameOf(TZVBitmap& Bitmap, const TIOParams& Params, bool OneBitIndexes) {
  TZVBitmap* image = &Bitmap;
  TZVBitmap* alpha = Bitmap.GetAlphaChannelOrNil();
  // The copy must live as long as image points at it, until the pixels are in the frame. Bitmap
  // itself stays as read, and the 1-bit branch relies on that.
  std::unique_ptr<TZVBitmap> converted;
  auto toRGB = [&] {
    TZVProgressRecord none;
    converted = ZVConvertedCopy(Bitmap, zv24RGB, none, "WIC");
    image = converted.get();
  };
  const TZVPixelFormat pf = Bitmap.PixelFormat();
  // These seven are the formats that TZVWICBitmapWrapper can name. With another one its
  // GetPixelFormat fails and no frame would come out, so such a bitmap is converted first. Keep
  // the list in step with that switch.
  if (pf != zv1g && pf != zv8p && pf != zv8g && pf != zv16g && pf != zv24RGB && pf != zvCMYK && pf != zvRGB48) toRGB();
  std::vector<uint32_t> palette;
  if (image->PixelFormat() == zv8p) {
    // Transparency of a paletted file belongs to its entries; an index seen with two alpha
    // values cannot be told by the palette, and the frame goes out as BGRA.
    TZVWICBitmapWrapper w(image, nullptr);
    IWICPalette p;
    if (Failed(w.CopyPalette(&p))) return nullptr;
    palette = p.Colors();
    // The wrapper builds its colours with a zero top byte, which read as alpha would be fully
    // transparent, so entries start opaque.
    for (uint32_t& c : palette) c |= 0xFF000000u;
    if (alpha) {
      std::vector<int> seen(palette.size(), -1);
      bool byEntry = true;
      for (Integer y = 0; y < image->Height() && byEntry; ++y) {
        const Byte* row = static_cast<const Byte*>(image->constScanLine(y));
        const Byte* a = static_cast<const Byte*>(alpha->constScanLine(y));
        for (Integer x = 0; x < image->Width(); ++x) {
          // The range test comes first because the index is then used on seen. If entry 5 appears
          // with alpha 255 and later with 0, the search ends.
          if (row[x] >= palette.size() || (seen[row[x]] >= 0 && seen[row[x]] != a[x])) {
            byEntry = false;
            break;
          }
          seen[row[x]] = a[x];
        }
      }
      if (byEntry) {
        // 0xFF102030 seen with alpha 128 becomes 0x80102030; an entry that no pixel uses keeps -1
        // in seen and stays opaque.
        for (size_t i = 0; i < palette.size(); ++i)
          if (seen[i] >= 0) palette[i] = (palette[i] & 0xFFFFFFu) | uint32_t(seen[i]) << 24;
      } else {
        toRGB();
        palette.clear();
      }
    }
  }
  // A 1-bit file with a colour table holds indexes, whatever form the reader gave its pixels.
  if (OneBitIndexes && Params.ColorMapCount() >= 1 && Params.ColorMapCount() <= 2 && !alpha) {
    const uint32_t w = uint32_t(Bitmap.Width()), h = uint32_t(Bitmap.Height());
    auto frame = std::make_shared<IWICBitmapFrameDecode>(w, h, GUID_WICPixelFormat1bppIndexed);
    const bool two = Params.ColorMapCount() == 2;
    const TRGB one = Params.ColorMap.back();
    for (uint32_t y = 0; y < h; ++y) {
      const Byte* row = static_cast<const Byte*>(Bitmap.constScanLine(Integer(y)));
      Byte* out = frame->Row(y);
      for (uint32_t x = 0; x < w; ++x) {
        // The bit comes from the index or the packed bit where the reader kept one; otherwise a
        // pixel is set when its colour equals the second table entry. With a single entry there is
        // no second colour, so such pixels stay 0.
        const bool set = Bitmap.PixelFormat() == zv8p  ? (row[x] & 1) != 0
                         : Bitmap.PixelFormat() == zv1g ? (row[x / 8] & (0x80 >> (x % 8))) != 0
                                                        : two && Bitmap.GetPixelAsRGB(Integer(x), Integer(y)) == one;
        // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1. Bits are only switched
        // on here, so the frame's rows have to start zeroed.
        if (set) out[x / 8] |= Byte(0x80 >> (x % 8));
      }
    }
    std::vector<uint32_t> colors;
    for (const TRGB& c : Params.ColorMap) colors.push_back(0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
    frame->SetPalette(std::move(colors));
    frame->SetResolution(Params.DpiX > 0 ? Integer(Params.DpiX) : 96, Params.DpiY > 0 ? Integer(Params.DpiY) : 96);
    return frame;
  }
  // Only the 24-bit format has a variant with alpha in the wrapper. A palette image that is still
  // indexed here already has its alpha in the entries.
  TZVWICBitmapWrapper source(image, image->PixelFormat() == zv24RGB ? alpha : nullptr);
  TWICPixelFormat format = GUID_WICPixelFormatDontCare;
  uint32_t w = 0, h = 0;
  if (Failed(source.GetPixelFormat(&format)) || Failed(source.GetSize(&w, &h)) || w == 0 || h == 0) return nullptr;
  if (format == GUID_WICPixelFormat8bppIndexed && palette.empty()) return nullptr;
  auto frame = std::make_shared<IWICBitmapFrameDecode>(w, h, format, false);
  for (uint32_t y = 0; y < h; ++y) {
    const WICRect line{0, int32_t(y), int32_t(w), 1};
    if (Failed(source.CopyPixels(&line, uint32_t(frame->Stride()), uint32_t(frame->Stride()), frame->Row(y))))
      return nullptr;
  }
  if (!palette.empty()) frame->SetPalette(std::move(palette));
  frame->SetResolution(Params.DpiX > 0 ? Integer(Params.DpiX) : 96, Params.DpiY > 0 ? Integer(Params.DpiY) : 96);
  return frame;
}

class TWicOwnDecoder : public IWICBitmapDecoder {
 public:
  TWicOwnDecoder(TWicOwnCodec Codec, std::vector<Byte> Data) : FCodec(Codec) {
    // The stream holds its own copy of the bytes, so frames can be read after Data is gone.
    FStream.WriteBuffer(Data.data(), Int64(Data.size()));
  }

  // The frame count, and whether the first frame's parameters read. Camera files built on a
  // TIFF structure are the camera RAW decoder's, as detection has them.
  bool Open() {
    FStream.SetPosition(0);
    if (FCodec.FileType == zvfTIFF && IsTIFFRawStream(&FStream)) return false;
    TIOParams p;
    TZVBitmap b;
    // Only the parameters are read to accept a file; for a GIF they also bring the image count
    // used below.
    if (!Read(0, b, p, true)) return false;
    FFrames = 1;
    FStream.SetPosition(0);
    if (FCodec.FileType == zvfTIFF) FFrames = GetTIFFPageCount(&FStream);
    else if (FCodec.FileType == zvfGIF) FFrames = p.GIF_ImageCount;
    else if (FCodec.Codec->CountFrames) FFrames = FCodec.Codec->CountFrames(&FStream);
    // A count of zero or less becomes 1, since the first frame's parameters have just been read.
    FFrames = std::max<Integer>(FFrames, 1);
    return true;
  }

  HRESULT GetFrameCount(uint32_t* Count) override {
    if (!Count) return E_INVALIDARG;
    *Count = uint32_t(FFrames);
    return S_OK;
  }

  HRESULT GetFrame(uint32_t Index, TWICFrame* Frame) override {
    if (!Frame) return E_INVALIDARG;
    if (Index >= uint32_t(FFrames)) return E_INVALIDARG;
    // Exceptions end here as result codes. bad_alloc is itself a std::exception, so its handler
    // has to stand first for a memory shortage to be told from a bad image.
    try {
      TIOParams p;
      TZVBitmap b;
      if (!Read(Integer(Index), b, p, false) || b.IsEmpty()) return WINCODEC_ERR_BADIMAGE;
      // The PNG reader counts a palette image as 8 bits: its header tells a 1-bit one.
      const Byte* head = static_cast<const Byte*>(FStream.Memory());
      // The signature and chunk head take 16 bytes and the two sizes 8, which puts the bit depth
      // at offset 24 and the colour type at 25, where 3 means palette. The size test keeps both
      // reads inside the stream.
      const bool pngOneBit = FCodec.FileType == zvfPNG && FStream.Size() > 25 && head[24] == 1 && head[25] == 3;
      const bool oneBit = pngOneBit || (p.BitsPerSample == 1 && p.SamplesPerPixel == 1);
      TWICFrame f = WicOwnFrameOf(b, p, oneBit);
      if (!f) return WINCODEC_ERR_BADIMAGE;
      *Frame = std::move(f);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const std::exception&) {
      return WINCODEC_ERR_BADIMAGE;
    }
    return S_OK;
  }

 private:
  // Runs the codec from the start of the stream. The index goes into each format's own field, so
  // the same call serves all six codecs. A codec can fail by a library exception or by setting the
  // abort flag, and both end as false.
  bool Read(Integer Index, TZVBitmap& B, TIOParams& P, bool ParamsOnly) {
    P.NativePixelFormat = true;
    P.ImageIndex = Index;
    P.TIFF_ImageIndex = Index;
    P.GIF_ImageIndex = Index;
    P.ICO_ImageIndex = Index;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    FStream.SetPosition(0);
    try {
      FCodec.Codec->ReadProc(&FStream, &B, &P, ParamsOnly, progress);
    } catch (const Exception&) {
      return false;
    }
    return !abort;
  }

  TWicOwnCodec FCodec;
  TMemoryStream FStream;
  Integer FFrames = 0;
};

// The format is a template argument so that each instance has the plain signature that the
// registration table stores as a function pointer. Null means that Open refused the data.
template <TZVFileFormat Type>
TWICDecoder WicOwnCreate(std::vector<Byte> Data) {
  static const TWicOwnCodec codecs[] = {{zvfTIFF, &kTIFFCodec}, {zvfGIF, &kGIFCodec}, {zvfJPEG, &kJPEGCodec},
                                        {zvfBMP, &kBMPCodec},   {zvfICO, &kICOCodec}, {zvfPNG, &kPNGCodec}};
  for (const TWicOwnCodec& c : codecs)
    if (c.FileType == Type) {
      auto d = std::make_shared<TWicOwnDecoder>(c, std::move(Data));
      return d->Open() ? d : nullptr;
    }
  return nullptr;
}

// The byte order mark decides how 42 is stored: low byte first after II, high byte first after MM.
// BigTIFF has 43 there and does not match.
bool WicOwnIsTiff(const Byte* H, size_t L) {
  return L >= 4 && ((H[0] == 'I' && H[1] == 'I' && H[2] == 42 && H[3] == 0) ||
                    (H[0] == 'M' && H[1] == 'M' && H[2] == 0 && H[3] == 42));
}
bool WicOwnIsGif(const Byte* H, size_t L) { return L >= 6 && (!std::memcmp(H, "GIF87a", 6) || !std::memcmp(H, "GIF89a", 6)); }
bool WicOwnIsJpeg(const Byte* H, size_t L) { return L >= 3 && H[0] == 0xFF && H[1] == 0xD8 && H[2] == 0xFF; }
bool WicOwnIsBmp(const Byte* H, size_t L) { return L >= 14 && H[0] == 'B' && H[1] == 'M'; }
// Type 1 is an icon; a cursor file has 2 in the same place and is not matched.
bool WicOwnIsIco(const Byte* H, size_t L) { return L >= 6 && H[0] == 0 && H[1] == 0 && H[2] == 1 && H[3] == 0; }
bool WicOwnIsPng(const Byte* H, size_t L) { return L >= 8 && !std::memcmp(H, "\x89PNG\r\n\x1a\n", 8); }

}  // namespace

void RegisterWICContainerDecoders() {
  struct TRow {
    const char16_t *Name, *Extensions, *CLSID;
    TWICContainerFormat Container;
    bool (*Matches)(const Byte*, size_t);
    TWICDecoder (*Create)(std::vector<Byte>);
  };
  // A further format needs a row here and an entry in the table of WicOwnCreate; without that
  // entry its create function returns null.
  static const TRow rows[] = {
      {u"TIFF Decoder", u".tiff,.tif", u"{B54E85D9-FE23-499F-8B88-6ACEA713752B}", GUID_ContainerFormatTiff,
       WicOwnIsTiff, WicOwnCreate<zvfTIFF>},
      {u"GIF Decoder", u".gif", u"{381DDA3C-9CE9-4834-A23E-1F98F8FC52BE}", GUID_ContainerFormatGif, WicOwnIsGif,
       WicOwnCreate<zvfGIF>},
      {u"JPEG Decoder", u".jpeg,.jpe,.jpg,.jfif,.exif", u"{9456A480-E88B-43EA-9E73-0B2D9B71B1CA}",
       GUID_ContainerFormatJpeg, WicOwnIsJpeg, WicOwnCreate<zvfJPEG>},
      {u"BMP Decoder", u".bmp,.dib,.rle", u"{6B462062-7CBF-400D-9FDB-813DD10F2778}", GUID_ContainerFormatBmp,
       WicOwnIsBmp, WicOwnCreate<zvfBMP>},
      {u"ICO Decoder", u".ico,.icon", u"{C61BFCDF-2E0F-4AAD-A8D7-E06BAFEBCDFE}", GUID_ContainerFormatIco, WicOwnIsIco,
       WicOwnCreate<zvfICO>},
      {u"PNG Decoder", u".png", u"{389EA17B-5078-4CDE-B6EF-25C15175C751}", GUID_ContainerFormatPng, WicOwnIsPng,
       WicOwnCreate<zvfPNG>},
  };
  for (const TRow& r : rows) {
    TWICComponentInfo info;
    info.FriendlyName = r.Name;
    info.Author = u"Ombrix";
    info.Version = u"1.0";
    info.FileExtensions = r.Extensions;
    info.Container = r.Container;
    info.CLSID = r.CLSID;
    WICRegisterDecoder({info, r.Matches, r.Create});
  }
}
