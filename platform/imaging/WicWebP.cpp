// WebP through libwebp: stills with WebPDecode, animations composed by the animation decoder,
// and the encoder with "ImageQuality" and "Lossless".
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include "WicCodecs.h"
#include "zvlazylib.h"
#include "zvsonames.h"

namespace {

// libwebp and its demuxer are opened on first use. The headers' inline helpers call the
// libraries' versioned entry points, which are the ones looked up here.
#define ZV_WEBP_FUNCTIONS(X)                                                                      \
  X(WebPConfigInitInternal) X(WebPDecodeBGRAInto) X(WebPDecodeBGRInto) X(WebPEncode)              \
  X(WebPGetFeaturesInternal) X(WebPPictureFree) X(WebPPictureImportBGRA) X(WebPPictureImportBGRX) \
  X(WebPPictureInitInternal)
#define ZV_WEBP_DEMUX_FUNCTIONS(X)                                                                  \
  X(WebPAnimDecoderDelete) X(WebPAnimDecoderGetNext) X(WebPAnimDecoderHasMoreFrames)                \
  X(WebPAnimDecoderNewInternal) X(WebPAnimDecoderOptionsInitInternal) X(WebPDemuxDelete)            \
  X(WebPDemuxGetI) X(WebPDemuxInternal)

struct TWebPApi {
  ZV_WEBP_FUNCTIONS(ZV_LAZY_SLOT)
};
struct TWebPDemuxApi {
  ZV_WEBP_DEMUX_FUNCTIONS(ZV_LAZY_SLOT)
};

const TWebPApi& WebP() {
  static TZVLazyApi<TWebPApi> api(ZV_SONAME_WEBP, "WebP",
                                  [](TZVSymbols& S, TWebPApi& A) { ZV_WEBP_FUNCTIONS(ZV_LAZY_BIND) });
  return api.Require();
}
const TWebPDemuxApi& WebPDemuxLib() {
  static TZVLazyApi<TWebPDemuxApi> api(ZV_SONAME_WEBPDEMUX, "WebP animation",
                                       [](TZVSymbols& S, TWebPDemuxApi& A) { ZV_WEBP_DEMUX_FUNCTIONS(ZV_LAZY_BIND) });
  return api.Require();
}

class TWebPDecoder : public IWICBitmapDecoder {
 public:
  explicit TWebPDecoder(std::vector<Byte> Data) : FData(std::move(Data)) {}

  bool Open() {
    if (WebP().WebPGetFeaturesInternal(FData.data(), FData.size(), &FFeatures, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) return false;
    if (!ZVImageSizeWithinLimits(FFeatures.width, FFeatures.height)) return false;
    FFrameCount = 1;
    if (FFeatures.has_animation) {
      WebPData d{FData.data(), FData.size()};
      WebPDemuxer* demux = WebPDemuxLib().WebPDemuxInternal(&d, 0, nullptr, WEBP_DEMUX_ABI_VERSION);
      if (!demux) return false;
      FFrameCount = WebPDemuxLib().WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
      FCanvasW = WebPDemuxLib().WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
      FCanvasH = WebPDemuxLib().WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
      WebPDemuxLib().WebPDemuxDelete(demux);
      if (FFrameCount == 0 || !ZVImageSizeWithinLimits(FCanvasW, FCanvasH))
        return false;
    }
    return true;
  }

  HRESULT GetFrameCount(uint32_t* Count) override {
    if (!Count) return E_INVALIDARG;
    *Count = FFrameCount;
    return S_OK;
  }

  HRESULT GetFrame(uint32_t Index, TWICFrame* Frame) override {
    if (!Frame) return E_INVALIDARG;
    if (Index >= FFrameCount) return E_INVALIDARG;
    try {
      *Frame = FFeatures.has_animation ? AnimatedFrame(Index) : StillFrame();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return *Frame ? S_OK : WINCODEC_ERR_BADIMAGE;
  }

 private:
  TWICFrame StillFrame() {
    const bool alpha = FFeatures.has_alpha;
    auto f = std::make_shared<IWICBitmapFrameDecode>(uint32_t(FFeatures.width), uint32_t(FFeatures.height),
                                                     alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR);
    const size_t size = size_t(f->Stride()) * uint32_t(FFeatures.height);
    const uint8_t* ok = alpha ? WebP().WebPDecodeBGRAInto(FData.data(), FData.size(), f->Row(0), size, int(f->Stride()))
                              : WebP().WebPDecodeBGRInto(FData.data(), FData.size(), f->Row(0), size, int(f->Stride()));
    return ok ? f : nullptr;
  }

  // The composed canvas after frame Index.
  TWICFrame AnimatedFrame(uint32_t Index) {
    WebPAnimDecoderOptions options;
    if (!WebPDemuxLib().WebPAnimDecoderOptionsInitInternal(&options, WEBP_DEMUX_ABI_VERSION)) return nullptr;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    WebPData d{FData.data(), FData.size()};
    WebPAnimDecoder* dec = WebPDemuxLib().WebPAnimDecoderNewInternal(&d, &options, WEBP_DEMUX_ABI_VERSION);
    if (!dec) return nullptr;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    bool ok = true;
    for (uint32_t i = 0; ok && i <= Index; ++i)
      ok = WebPDemuxLib().WebPAnimDecoderHasMoreFrames(dec) && WebPDemuxLib().WebPAnimDecoderGetNext(dec, &canvas, &timestamp);
    TWICFrame f;
    if (ok && canvas) {
      f = std::make_shared<IWICBitmapFrameDecode>(FCanvasW, FCanvasH, GUID_WICPixelFormat32bppBGRA);
      for (uint32_t y = 0; y < FCanvasH; ++y) std::memcpy(f->Row(y), canvas + size_t(y) * FCanvasW * 4, size_t(FCanvasW) * 4);
    }
    WebPDemuxLib().WebPAnimDecoderDelete(dec);
    return f;
  }

  std::vector<Byte> FData;
  WebPBitstreamFeatures FFeatures{};
  uint32_t FFrameCount = 0, FCanvasW = 0, FCanvasH = 0;
};

int WebPCollect(const uint8_t* Data, size_t Size, const WebPPicture* Picture) {
  auto* out = static_cast<std::vector<Byte>*>(Picture->custom_ptr);
  out->insert(out->end(), Data, Data + Size);
  return 1;
}

class TWebPEncoder : public IWICBitmapEncoder {
 protected:
  void DeclareOptions(IPropertyBag2& Options) override {
    Options.Declare("ImageQuality", {TWICOption::okFloat, 0.9});
    Options.Declare("Lossless", {TWICOption::okBool, 0});
  }

  // One frame: the first committed one (the container holds a still image).
  bool Encode(const std::vector<TWICFrameEncode>& Frames, std::vector<Byte>& Out) override {
    const IWICBitmapFrameEncode& f = *Frames.front();
    TWICOption quality, lossless;
    f.Options().Read("ImageQuality", quality);
    f.Options().Read("Lossless", lossless);
    WebPConfig config;
    if (!WebP().WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION)) return false;
    config.quality = float(std::clamp(quality.Value, 0.0, 1.0) * 100);
    config.lossless = lossless.Value != 0;
    if (config.lossless) config.exact = 1;
    WebPPicture picture;
    if (!WebP().WebPPictureInitInternal(&picture, WEBP_ENCODER_ABI_VERSION)) return false;
    picture.width = int(f.Width());
    picture.height = int(f.Height());
    picture.use_argb = 1;
    const std::vector<Byte> bgra = f.PixelsAs(GUID_WICPixelFormat32bppBGRA);
    bool opaque = true;
    for (size_t i = 3; i < bgra.size() && opaque; i += 4) opaque = bgra[i] == 255;
    int ok = opaque ? WebP().WebPPictureImportBGRX(&picture, bgra.data(), int(f.Width()) * 4)
                    : WebP().WebPPictureImportBGRA(&picture, bgra.data(), int(f.Width()) * 4);
    if (ok) {
      picture.writer = WebPCollect;
      picture.custom_ptr = &Out;
      ok = WebP().WebPEncode(&config, &picture);
    }
    WebP().WebPPictureFree(&picture);
    return ok != 0;
  }
};

// The version the layer was built against: asking the library would open it at start-up.
std::u16string WebPVersionText() {
  const std::string s = ZV_WEBP_VERSION;
  return std::u16string(s.begin(), s.end());
}

bool WebPMatches(const Byte* Head, size_t Length) {
  return Length >= 12 && std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "WEBP", 4) == 0;
}

TWICDecoder WebPCreate(std::vector<Byte> Data) {
  auto d = std::make_shared<TWebPDecoder>(std::move(Data));
  return d->Open() ? d : nullptr;
}

}  // namespace

void WICRegisterWebPCodecs(std::vector<TWICDecoderEntry>& Decoders, std::vector<TWICEncoderEntry>& Encoders) {
  TWICComponentInfo info;
  info.Author = u"The WebP Project";
  info.Version = WebPVersionText();
  info.FileExtensions = u".webp";
  info.Container = GUID_ContainerFormatWebp;
  info.FriendlyName = u"WebP Decoder";
  info.CLSID = u"{7693E886-51C9-4070-8419-9F70738EC8FA}";
  Decoders.push_back({info, WebPMatches, WebPCreate});
  info.FriendlyName = u"WebP Encoder";
  info.Version = WebPVersionText();
  info.CLSID = u"{C4B1B9A2-0F6B-4F5A-9E0B-3C5C8E1D4A10}";
  Encoders.push_back({info, []() -> TWICEncoder { return std::make_shared<TWebPEncoder>(); }});
}
