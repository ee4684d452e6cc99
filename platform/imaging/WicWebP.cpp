// WebP through libwebp: stills with WebPDecode, animations composed by the animation decoder,
// and the encoder with "ImageQuality" and "Lossless".
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include "SysUtils.h"
#include "WicCodecs.h"
#include "zvlazylib.h"
#include "zvsonames.h"

namespace {

// libwebp and its demuxer are opened on first use. The headers' inline helpers call the
// libraries' versioned entry points, which are the ones looked up here.
#define ZV_WEBP_FUNCTIONS(X)                                                                      \
  X(WebPConfigInitInternal) X(WebPDecode) X(WebPEncode) X(WebPGetFeaturesInternal)                \
  X(WebPInitDecoderConfigInternal) X(WebPPictureFree) X(WebPPictureImportBGRA)                    \
  X(WebPPictureImportBGRX) X(WebPPictureInitInternal)
// Each list is expanded twice, once into the slots of its struct and once into the lookups that
// fill them, so a function added here gets both and they cannot drift apart.
#define ZV_WEBP_DEMUX_FUNCTIONS(X)                                                                  \
  X(WebPAnimDecoderDelete) X(WebPAnimDecoderGetNext) X(WebPAnimDecoderHasMoreFrames)                \
  X(WebPAnimDecoderNewInternal) X(WebPAnimDecoderOptionsInitInternal) X(WebPDemuxDelete)            \
  X(WebPDemuxGetI) X(WebPDemuxInternal)

struct TWebPApi {
  ZV_WEBP_FUNCTIONS(ZV_LAZY_SLOT)
};
// Kept apart from the table above because the demuxer is a library of its own: stills and encoding
// go through WebP() alone, and only animations reach this one.
struct TWebPDemuxApi {
  ZV_WEBP_DEMUX_FUNCTIONS(ZV_LAZY_SLOT)
};

// The static is built by the first call and shared by later ones; C++ makes that first
// construction safe between threads.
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

// What libwebp's status says was wrong.
std::string WebPStatusText(VP8StatusCode Status) {
  switch (Status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "libwebp ran out of memory";
    case VP8_STATUS_INVALID_PARAM: return "libwebp refused a parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "the data is damaged (libwebp: bitstream error)";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "the file uses a feature libwebp does not support";
    // Both statuses mean that the input ended before the picture did, so they share one text.
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the data is cut short (libwebp: not enough data)";
    case VP8_STATUS_USER_ABORT: return "libwebp stopped";
    default: return "libwebp status " + std::to_string(int(Status));
  }
}

// Being noreturn, it lets callers use a pointer or status after the check without an else branch.
[[noreturn]] void WebPBad(const std::string& Why) { throw EReadError("WebP: " + Why); }

// Lets a unique_ptr own the animation decoder, so that it is deleted also when WebPBad throws
// halfway through a frame.
struct TWebPAnimDecoderFree {
  void operator()(WebPAnimDecoder* D) const { WebPDemuxLib().WebPAnimDecoderDelete(D); }
};

void WebPCheckSize(const char* What, Int64 Width, Int64 Height) {
  if (!ZVImageSizeWithinLimits(Width, Height))
    throw EReadError(std::string("WebP ") + What + " " + std::to_string(Width) + " x " + std::to_string(Height) +
                     " exceeds the pixel limit");
}

class TWebPDecoder : public IWICBitmapDecoder {
 public:
  explicit TWebPDecoder(std::vector<Byte> Data) : FData(std::move(Data)) {}

  // Raises EReadError saying what is wrong when the data is no readable WebP file.
  void Open() {
    // Only the header is parsed here. The features it fills decide the frame count, the pixel
    // format and the size of later decodes, so Open has to succeed before GetFrame is of use.
    const VP8StatusCode status =
        WebP().WebPGetFeaturesInternal(FData.data(), FData.size(), &FFeatures, WEBP_DECODER_ABI_VERSION);
    if (status != VP8_STATUS_OK) WebPBad(WebPStatusText(status));
    // Checked before any pixel memory is asked for, since the dimensions come straight from the
    // file.
    WebPCheckSize("picture", FFeatures.width, FFeatures.height);
    FFrameCount = 1;
    if (FFeatures.has_animation) {
      WebPData d{FData.data(), FData.size()};
      // The plain demux call, with no state pointer, takes complete files only: a truncated
      // animation gives null here instead of a partial frame list.
      WebPDemuxer* demux = WebPDemuxLib().WebPDemuxInternal(&d, 0, nullptr, WEBP_DEMUX_ABI_VERSION);
      if (!demux) WebPBad("the animation's chunks are damaged or cut short (libwebp demux)");
      FFrameCount = WebPDemuxLib().WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
      FCanvasW = WebPDemuxLib().WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
      FCanvasH = WebPDemuxLib().WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
      // The three numbers are plain values, so the demuxer can go at once. It must go before the
      // checks below, which throw and would otherwise leak it.
      WebPDemuxLib().WebPDemuxDelete(demux);
      if (FFrameCount == 0) WebPBad("the animation holds no frame");
      WebPCheckSize("canvas", FCanvasW, FCanvasH);
    }
  }

  HRESULT GetFrameCount(uint32_t* Count) override {
    if (!Count) return E_INVALIDARG;
    *Count = FFrameCount;
    return S_OK;
  }

  HRESULT GetFrame(uint32_t Index, TWICFrame* Frame) override {
    if (!Frame) return E_INVALIDARG;
    // Before Open the count is 0, so every index is turned away here.
    if (Index >= FFrameCount) return E_INVALIDARG;
    try {
      *Frame = FFeatures.has_animation ? AnimatedFrame(Index) : StillFrame();
    } catch (const std::bad_alloc&) {
      ZVKeepReason("WebP: not enough memory for the picture");
      return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
      ZVKeepReason(e.what());
      return WINCODEC_ERR_BADIMAGE;
    }
    return S_OK;
  }

 private:
  TWICFrame StillFrame() {
    const bool alpha = FFeatures.has_alpha;
    // The decoder writes every pixel or fails (and the frame goes): no pass to clear it first.
    auto f = std::make_shared<IWICBitmapFrameDecode>(uint32_t(FFeatures.width), uint32_t(FFeatures.height),
                                                     alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR,
                                                     false);
    WebPDecoderConfig config;
    if (!WebP().WebPInitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION))
      WebPBad("libwebp is not the version built against");
    // Must agree with the frame's format chosen above: 4 bytes a pixel with alpha, 3 without. A
    // mismatch would scramble the rows.
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    // libwebp writes straight into the frame's own rows instead of a buffer of its own, so there
    // is no copy afterwards and no output buffer to free.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = f->Row(0);
    config.output.u.RGBA.stride = int(f->Stride());
    // Widened to size_t before multiplying, so a large picture does not overflow 32 bits. libwebp
    // checks this size against the stride and height before it writes.
    config.output.u.RGBA.size = size_t(f->Stride()) * uint32_t(FFeatures.height);
    const VP8StatusCode status = WebP().WebPDecode(FData.data(), FData.size(), &config);
    if (status != VP8_STATUS_OK) WebPBad(WebPStatusText(status));
    return f;
  }

  // The composed canvas after frame Index.
  TWICFrame AnimatedFrame(uint32_t Index) {
    WebPAnimDecoderOptions options;
    if (!WebPDemuxLib().WebPAnimDecoderOptionsInitInternal(&options, WEBP_DEMUX_ABI_VERSION))
      WebPBad("libwebp's animation decoder is not the version built against");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    // Only points at FData; the bytes must stay in place while the decoder lives, which they do as
    // it is local to this call.
    WebPData d{FData.data(), FData.size()};
    const std::unique_ptr<WebPAnimDecoder, TWebPAnimDecoderFree> dec(
        WebPDemuxLib().WebPAnimDecoderNewInternal(&d, &options, WEBP_DEMUX_ABI_VERSION));
    if (!dec) WebPBad("libwebp's animation decoder refuses the data");
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    uint32_t decoded = 0;
    // A frame may cover just part of the canvas and build on those before it, so each request
    // composes from the first frame on. For Index 2 the loop runs three times and ends with
    // decoded at 3.
    while (decoded <= Index && WebPDemuxLib().WebPAnimDecoderHasMoreFrames(dec.get()) &&
           WebPDemuxLib().WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp))
      ++decoded;
    // Reached with too few frames when one fails. If Index is 2 and the second frame fails,
    // decoded is 1 and the text names frame 2, counting from 1.
    if (decoded <= Index || !canvas)
      WebPBad("animation frame " + std::to_string(decoded + 1) + " is damaged or cut short (libwebp)");
    auto f = std::make_shared<IWICBitmapFrameDecode>(FCanvasW, FCanvasH, GUID_WICPixelFormat32bppBGRA);
    // The canvas belongs to the decoder and dies with it on return, hence the copy. Its rows are
    // packed at 4 bytes a pixel: with a width of 500, row 3 starts at byte 6000. The frame's rows
    // are found through Row, whatever its stride.
    for (uint32_t y = 0; y < FCanvasH; ++y)
      std::memcpy(f->Row(y), canvas + size_t(y) * FCanvasW * 4, size_t(FCanvasW) * 4);
    return f;
  }

  // Kept for the decoder's whole life, because each GetFrame decodes from these bytes anew.
  std::vector<Byte> FData;
  WebPBitstreamFeatures FFeatures{};
  // The canvas size is set for animations only; stills use the size in FFeatures.
  uint32_t FFrameCount = 0, FCanvasW = 0, FCanvasH = 0;
};

// libwebp calls this repeatedly while encoding, with successive pieces of the file, so it appends.
// Returning 0 would abort the encode.
int WebPCollect(const uint8_t* Data, size_t Size, const WebPPicture* Picture) {
  auto* out = static_cast<std::vector<Byte>*>(Picture->custom_ptr);
  out->insert(out->end(), Data, Data + Size);
  return 1;
}

class TWebPEncoder : public IWICBitmapEncoder {
 protected:
  void DeclareOptions(IPropertyBag2& Options) override {
    // The scale is 0 to 1, and Encode turns it into libwebp's 0 to 100: the default 0.9 becomes
    // 90.
    Options.Declare("ImageQuality", {TWICOption::okFloat, 0.9});
    Options.Declare("Lossless", {TWICOption::okBool, 0});
  }

  // One frame: the first committed one (the container holds a still image).
  bool Encode(const std::vector<TWICFrameEncode>& Frames, std::vector<Byte>& Out) override {
    // Frames must hold at least one entry; front() on an empty vector is undefined.
    const IWICBitmapFrameEncode& f = *Frames.front();
    TWICOption quality, lossless;
    f.Options().Read("ImageQuality", quality);
    f.Options().Read("Lossless", lossless);
    WebPConfig config;
    if (!WebP().WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION)) return false;
    // Replaces the 75 given to the preset. Values outside the range are clamped, so 1.5 encodes as
    // 100.
    config.quality = float(std::clamp(quality.Value, 0.0, 1.0) * 100);
    config.lossless = lossless.Value != 0;
    // Without exact, libwebp may alter the colours under fully transparent pixels, and the result
    // would not be lossless for them.
    if (config.lossless) config.exact = 1;
    WebPPicture picture;
    if (!WebP().WebPPictureInitInternal(&picture, WEBP_ENCODER_ABI_VERSION)) return false;
    picture.width = int(f.Width());
    picture.height = int(f.Height());
    // Has to be set before the import, which otherwise converts to subsampled YUV and loses colour
    // even in lossless mode.
    picture.use_argb = 1;
    const std::vector<Byte> bgra = f.PixelsAs(GUID_WICPixelFormat32bppBGRA);
    bool opaque = true;
    // Looks at the alpha bytes, at offsets 3, 7, 11 and so on, and stops at the first that is not
    // 255. A fully opaque picture is then imported without alpha.
    for (size_t i = 3; i < bgra.size() && opaque; i += 4) opaque = bgra[i] == 255;
    int ok = opaque ? WebP().WebPPictureImportBGRX(&picture, bgra.data(), int(f.Width()) * 4)
                    : WebP().WebPPictureImportBGRA(&picture, bgra.data(), int(f.Width()) * 4);
    if (ok) {
      picture.writer = WebPCollect;
      picture.custom_ptr = &Out;
      ok = WebP().WebPEncode(&config, &picture);
    }
    // Runs whether or not the import and encode succeeded, as the import allocates the picture's
    // pixels.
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
  // Bytes 4 to 7 hold the RIFF size, which differs between files and is skipped. The length test
  // comes first so that short input is not read past its end.
  return Length >= 12 && std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "WEBP", 4) == 0;
}

TWICDecoder WebPCreate(std::vector<Byte> Data) {
  auto d = std::make_shared<TWebPDecoder>(std::move(Data));
  // A failure leaves as an exception with its reason, so a decoder that is returned has been
  // opened.
  d->Open();
  return d;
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
  // The same info serves the encoder: author, extensions and container stay, while the name and
  // CLSID are replaced.
  info.FriendlyName = u"WebP Encoder";
  info.Version = WebPVersionText();
  info.CLSID = u"{C4B1B9A2-0F6B-4F5A-9E0B-3C5C8E1D4A10}";
  Encoders.push_back({info, []() -> TWICEncoder { return std::make_shared<TWebPEncoder>(); }});
}
