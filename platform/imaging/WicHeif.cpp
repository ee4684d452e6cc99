// HEIF and AVIF through libheif: one frame per top-level image, its first thumbnail, and the
// HEVC encoder with "ImageQuality" and "Lossless".
#include <libheif/heif.h>
#include <libheif/heif_version.h>

#include <algorithm>
#include <cstring>
#include <string>
#include "SysUtils.h"
#include "WicCodecs.h"
#include "zvlazylib.h"
#include "zvsonames.h"

namespace {

// libheif, with its HEVC, AV1 and other codec libraries behind it, is opened on first use.
#define ZV_HEIF_FUNCTIONS(X)                                                                        \
  X(heif_check_filetype) X(heif_context_alloc) X(heif_context_encode_image) X(heif_context_free)    \
  X(heif_context_get_encoder_for_format) X(heif_context_get_image_handle)                           \
  X(heif_context_get_list_of_top_level_image_IDs) X(heif_context_get_number_of_top_level_images)    \
  X(heif_context_read_from_memory_without_copy) X(heif_context_write) X(heif_decode_image)          \
  X(heif_encoder_release) X(heif_encoder_set_lossless) X(heif_encoder_set_lossy_quality)            \
  X(heif_have_encoder_for_format) X(heif_image_add_plane) X(heif_image_create)                      \
  X(heif_image_get_bits_per_pixel_range) X(heif_image_get_height) X(heif_image_get_plane)           \
  X(heif_image_get_plane_readonly) X(heif_image_get_width) X(heif_image_handle_get_height)           \
  X(heif_image_handle_get_list_of_thumbnail_IDs) X(heif_image_handle_get_luma_bits_per_pixel)       \
  X(heif_image_handle_get_thumbnail) X(heif_image_handle_get_width)                                 \
  X(heif_image_handle_has_alpha_channel) X(heif_image_handle_release) X(heif_image_release)

// The function list above drives both the slots here and the bindings in HeifLibrary, so a libheif
// function has to be added to that list before it can be called through Heif().
struct THeifApi {
  ZV_HEIF_FUNCTIONS(ZV_LAZY_SLOT)
};

// Hands out the loader itself, because HeifMatches asks it with Get() and handles a null answer,
// while the rest of the code goes through Heif() and uses the result untested.
TZVLazyApi<THeifApi>& HeifLibrary() {
  static TZVLazyApi<THeifApi> api(ZV_SONAME_HEIF, "HEIF/AVIF",
                                  [](TZVSymbols& S, THeifApi& A) { ZV_HEIF_FUNCTIONS(ZV_LAZY_BIND) });
  return api;
}
const THeifApi& Heif() { return HeifLibrary().Require(); }

// Frees a libheif object when the scope ends.
template <typename T, void (*Free)(T*)>
struct THeifHeld {
  // Public because libheif's calls fill it through &P; it stays null until then, and the
  // destructor skips a null.
  T* P = nullptr;
  THeifHeld() = default;
  // A copy would release the same libheif object a second time.
  THeifHeld(const THeifHeld&) = delete;
  THeifHeld& operator=(const THeifHeld&) = delete;
  ~THeifHeld() {
    if (P) Free(P);
  }
};
// The release functions' addresses are known only once the library is open, but a template
// argument must be fixed at compile time, hence these small wrappers.
void HeifFreeHandle(heif_image_handle* H) { Heif().heif_image_handle_release(H); }
void HeifFreeImage(heif_image* I) { Heif().heif_image_release(I); }
using THeifHandle = THeifHeld<heif_image_handle, HeifFreeHandle>;
using THeifImage = THeifHeld<heif_image, HeifFreeImage>;
void HeifFreeContext(heif_context* C) { Heif().heif_context_free(C); }
void HeifFreeEncoder(heif_encoder* E) { Heif().heif_encoder_release(E); }
using THeifContext = THeifHeld<heif_context, HeifFreeContext>;
using THeifEncoder = THeifHeld<heif_encoder, HeifFreeEncoder>;

// Raises EReadError with libheif's words for a failed call.
void HeifCheck(const heif_error& E) {
  // Code 2 with subcode 100 ends the text with "(libheif error 2.100)"; a null or empty message is
  // replaced by a general one.
  if (E.code != heif_error_Ok)
    throw EReadError(std::string("HEIF: ") + (E.message && *E.message ? E.message : "libheif error") +
                     " (libheif error " + std::to_string(int(E.code)) + "." + std::to_string(int(E.subcode)) + ")");
}

// The pixels of a decoded handle as a frame: 24bppBGR or 32bppRGBA for 8 bits, 48bppRGB or
// 64bppRGBA (scaled to 16 bits) for deeper images. Raises EReadError saying what is wrong.
TWICFrame HeifFrameOf(const heif_image_handle* Handle) {
  const int w = Heif().heif_image_handle_get_width(Handle), h = Heif().heif_image_handle_get_height(Handle);
  // Tested on the declared size, before heif_decode_image spends memory on the pixels.
  if (!ZVImageSizeWithinLimits(w, h))
    throw EReadError("HEIF picture " + std::to_string(w) + " x " + std::to_string(h) + " exceeds the pixel limit");
  const bool alpha = Heif().heif_image_handle_has_alpha_channel(Handle);
  const int bits = Heif().heif_image_handle_get_luma_bits_per_pixel(Handle);
  // A 10-bit picture takes the two-byte path; 8 bits or fewer, or a negative answer, takes the
  // one-byte path.
  const bool deep = bits > 8;
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  THeifImage image;
  HeifCheck(Heif().heif_decode_image(Handle, &image.P, heif_colorspace_RGB, chroma, nullptr));
  // Rows may be padded, so they are stepped by libheif's stride and not by the width times the
  // pixel size.
  int stride = 0;
  const uint8_t* plane = Heif().heif_image_get_plane_readonly(image.P, heif_channel_interleaved, &stride);
  // The copy loops below run over the declared w x h, so a smaller plane would be read past its
  // end. A larger one passes, and its top left w x h is used.
  if (!plane || Heif().heif_image_get_width(image.P, heif_channel_interleaved) < w ||
      Heif().heif_image_get_height(image.P, heif_channel_interleaved) < h)
    throw EReadError("HEIF: the decoded picture is smaller than its declared " + std::to_string(w) + " x " +
                     std::to_string(h));
  const TWICPixelFormat format = deep ? (alpha ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat48bppRGB)
                                      : (alpha ? GUID_WICPixelFormat32bppRGBA : GUID_WICPixelFormat24bppBGR);
  auto f = std::make_shared<IWICBitmapFrameDecode>(uint32_t(w), uint32_t(h), format);
  // The number of bits that carry the value, such as 10, not the 16 bits each deep sample
  // occupies. The scaling below depends on it.
  const int depth = deep ? Heif().heif_image_get_bits_per_pixel_range(image.P, heif_channel_interleaved) : 8;
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = plane + size_t(stride) * y;
    Byte* out = f->Row(uint32_t(y));
    // The one case that needs red and blue exchanged: libheif delivers RGB and the frame's format
    // is BGR.
    if (!deep && !alpha) {
      for (int x = 0; x < w; ++x) out[3 * x] = in[3 * x + 2], out[3 * x + 1] = in[3 * x + 1], out[3 * x + 2] = in[3 * x];
    } else if (!deep) {
      // Both sides are RGBA here. The length is the pixels' own, without the padding that stride
      // may include.
      std::memcpy(out, in, size_t(w) * 4);
    } else {
      // Counts samples, not pixels: three or four per pixel, each two bytes with the low byte
      // first.
      for (int i = 0; i < w * channels; ++i) {
        const uint32_t v = uint32_t(in[2 * i] | (in[2 * i + 1] << 8));
        // Up to 16 bits by repeating the top bits into the bottom.
        const uint32_t wide = depth >= 16 ? v : (v << (16 - depth)) | (v >> (2 * depth - 16 > 0 ? 2 * depth - 16 : 0));
        // At depth 10 the sample 1023 has become (1023 << 6) | (1023 >> 4) = 65472 | 63 = 65535
        // and 0 has stayed 0, so full white and black are kept exactly.
        out[2 * i] = Byte(wide), out[2 * i + 1] = Byte(wide >> 8);
      }
    }
  }
  return f;
}

// Open must succeed before GetFrame is used, which HeifCreate sees to. Frames are decoded anew at
// each GetFrame call; just the container and its image IDs are kept between calls.
class THeifDecoder : public IWICBitmapDecoder {
 public:
  explicit THeifDecoder(std::vector<Byte> Data) : FData(std::move(Data)) {}

  // Raises EReadError saying what is wrong when the data is no readable HEIF file.
  void Open() {
    FContext.P = Heif().heif_context_alloc();
    if (!FContext.P) throw std::bad_alloc();
    // From here on FData must be neither changed nor resized, since the context points into it.
    HeifCheck(Heif().heif_context_read_from_memory_without_copy(FContext.P, FData.data(), FData.size(), nullptr));
    const int n = Heif().heif_context_get_number_of_top_level_images(FContext.P);
    if (n > 0) {
      FIds.resize(size_t(n));
      // The list is first made large enough for n IDs, then cut to the number libheif really
      // wrote; a negative result counts as 0 and leads to the error below.
      FIds.resize(size_t(std::max(0, Heif().heif_context_get_list_of_top_level_image_IDs(FContext.P, FIds.data(), n))));
    }
    if (FIds.empty()) throw EReadError("HEIF: the file holds no image");
  }

  HRESULT GetFrameCount(uint32_t* Count) override {
    if (!Count) return E_INVALIDARG;
    *Count = uint32_t(FIds.size());
    return S_OK;
  }

  // Turns exceptions into result codes: the text goes to ZVKeepReason and the frame is reset, so a
  // failure leaves no half-made frame with the caller.
  HRESULT GetFrame(uint32_t Index, TWICFrame* Frame) override {
    if (!Frame) return E_INVALIDARG;
    // A wrong argument returns before the try block, so *Frame keeps its former value and no
    // reason is recorded.
    if (Index >= FIds.size()) return E_INVALIDARG;
    try {
      THeifHandle handle;
      HeifCheck(Heif().heif_context_get_image_handle(FContext.P, FIds[Index], &handle.P));
      *Frame = HeifFrameOf(handle.P);
      heif_item_id thumb = 0;
      // With room for one ID the call returns 1 or 0, so further thumbnails are ignored.
      if (Heif().heif_image_handle_get_list_of_thumbnail_IDs(handle.P, &thumb, 1) == 1) {
        THeifHandle th;
        if (Heif().heif_image_handle_get_thumbnail(handle.P, thumb, &th.P).code == heif_error_Ok) {
          // Just EReadError is absorbed here. Running out of memory on the thumbnail reaches the
          // outer handler and fails the whole frame.
          try {
            (*Frame)->SetThumbnail(HeifFrameOf(th.P));
          } catch (const EReadError&) {
            // A damaged thumbnail is no failure of the frame: the frame has none.
          }
        }
      }
    } catch (const std::bad_alloc&) {
      // This handler has to stand before the one for std::exception, the base of bad_alloc, or
      // lack of memory would be reported as a bad image.
      Frame->reset();
      ZVKeepReason("HEIF: not enough memory for the picture");
      return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
      Frame->reset();
      ZVKeepReason(e.what());
      return WINCODEC_ERR_BADIMAGE;
    }
    return S_OK;
  }

 private:
  std::vector<Byte> FData;  // libheif reads from it without a copy: it outlives the context
  // Members are destroyed in reverse order, so this must stay declared after FData for the context
  // to be freed while its bytes still exist.
  THeifContext FContext;
  // GetFrame's Index is a position in this list; the values are libheif's own item IDs, which need
  // not be consecutive.
  std::vector<heif_item_id> FIds;
};

// Called back by heif_context_write with the pointer Encode gave it, the output vector. It
// appends, so data arriving in several blocks is joined in order.
heif_error HeifCollect(heif_context*, const void* Data, size_t Size, void* Out) {
  auto* out = static_cast<std::vector<Byte>*>(Out);
  const Byte* p = static_cast<const Byte*>(Data);
  out->insert(out->end(), p, p + Size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

class THeifEncoderWic : public IWICBitmapEncoder {
 protected:
  // These defaults are what Encode reads when the caller sets nothing: quality 90 and not
  // lossless.
  void DeclareOptions(IPropertyBag2& Options) override {
    Options.Declare("ImageQuality", {TWICOption::okFloat, 0.9});
    Options.Declare("Lossless", {TWICOption::okBool, 0});
  }

  // Any failed libheif call ends the encoding with false, without the HeifCheck exception the
  // decoder uses; the holders free what was made so far.
  bool Encode(const std::vector<TWICFrameEncode>& Frames, std::vector<Byte>& Out) override {
    THeifContext ctx;
    ctx.P = Heif().heif_context_alloc();
    if (!ctx.P) return false;
    THeifEncoder encoder;
    if (Heif().heif_context_get_encoder_for_format(ctx.P, heif_compression_HEVC, &encoder.P).code != heif_error_Ok)
      return false;
    for (const TWICFrameEncode& frame : Frames) {
      const IWICBitmapFrameEncode& f = *frame;
      TWICOption quality, lossless;
      f.Options().Read("ImageQuality", quality);
      f.Options().Read("Lossless", lossless);
      // One encoder serves all frames and keeps its settings, so both are set again for each
      // frame.
      if (Heif().heif_encoder_set_lossless(encoder.P, lossless.Value != 0).code != heif_error_Ok) return false;
      // Adding 0.5 rounds to the nearest whole number: 0.856 gives 86.1 and so 86. Values outside
      // 0 to 1 are clamped first, so 1.7 gives 100.
      if (Heif().heif_encoder_set_lossy_quality(encoder.P, int(std::clamp(quality.Value, 0.0, 1.0) * 100 + 0.5)).code !=
          heif_error_Ok)
        return false;
      // Alpha is not written: every frame is reduced to three bytes per pixel, in rows without
      // padding.
      const std::vector<Byte> bgr = f.PixelsAs(GUID_WICPixelFormat24bppBGR);
      THeifImage image;
      if (Heif().heif_image_create(int(f.Width()), int(f.Height()), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                            &image.P)
              .code != heif_error_Ok)
        return false;
      // heif_image_create reserves no pixel memory; the plane must be added before its address and
      // stride can be asked for.
      if (Heif().heif_image_add_plane(image.P, heif_channel_interleaved, int(f.Width()), int(f.Height()), 8).code !=
          heif_error_Ok)
        return false;
      int stride = 0;
      uint8_t* plane = Heif().heif_image_get_plane(image.P, heif_channel_interleaved, &stride);
      if (!plane) return false;
      for (uint32_t y = 0; y < f.Height(); ++y) {
        const Byte* in = bgr.data() + size_t(y) * f.Width() * 3;
        uint8_t* out = plane + size_t(stride) * y;
        // Exchanges red and blue, the reverse of the step in HeifFrameOf.
        for (uint32_t x = 0; x < f.Width(); ++x)
          out[3 * x] = in[3 * x + 2], out[3 * x + 1] = in[3 * x + 1], out[3 * x + 2] = in[3 * x];
      }
      // Adds the picture to the shared context, so each frame becomes an image of the same file;
      // the pixel image can be released after this call.
      if (Heif().heif_context_encode_image(ctx.P, image.P, encoder.P, nullptr, nullptr).code != heif_error_Ok) return false;
    }
    // Written once, after the loop, when the context holds all the frames. The 1 is the version of
    // the writer structure.
    heif_writer writer{1, HeifCollect};
    return Heif().heif_context_write(ctx.P, &writer, &Out).code == heif_error_Ok;
  }
};

bool HeifMatches(const Byte* Head, size_t Length) {
  // Bytes 4 to 7 must be "ftyp" and bytes 8 to 11 hold the major brand, so fewer than 12 bytes
  // cannot be judged.
  if (Length < 12 || std::memcmp(Head + 4, "ftyp", 4) != 0) return false;
  // Without the library the major brand decides, so that the read fails with "not available".
  const THeifApi* heif = HeifLibrary().Get();
  if (!heif) {
    static const char* const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"};
    return std::any_of(std::begin(kBrands), std::end(kBrands),
                       [&](const char* B) { return std::memcmp(Head + 8, B, 4) == 0; });
  }
  // A "maybe" is accepted because Open settles the matter by parsing the file; a kind libheif
  // knows but cannot decode is refused.
  const heif_filetype_result r = heif->heif_check_filetype(Head, int(Length));
  return r == heif_filetype_yes_supported || r == heif_filetype_maybe;
}

// Open's EReadError passes to the caller, so a returned decoder has at least one image.
TWICDecoder HeifCreate(std::vector<Byte> Data) {
  auto d = std::make_shared<THeifDecoder>(std::move(Data));
  d->Open();
  return d;
}

}  // namespace

// One info record is filled for the decoder and reused for the encoder, which changes just the
// name and CLSID; author, version, extensions and container carry over.
void WICRegisterHeifCodecs(std::vector<TWICDecoderEntry>& Decoders, std::vector<TWICEncoderEntry>& Encoders) {
  TWICComponentInfo info;
  info.Author = u"struktur AG";
  // The version the layer was built against: asking the library would open it at start-up.
  const std::string v = LIBHEIF_VERSION;
  // Widens character by character, which suits a version made of ASCII digits and dots.
  info.Version = std::u16string(v.begin(), v.end());
  info.FileExtensions = u".heic,.heif,.hif,.avif";
  info.Container = GUID_ContainerFormatHeif;
  info.FriendlyName = u"HEIF Decoder";
  info.CLSID = u"{E9A4A80A-44FE-4DE4-8971-7150B10A5199}";
  Decoders.push_back({info, HeifMatches, HeifCreate});
  // Whether libheif has an HEVC encoder is asked when one is wanted, not at registration.
  info.FriendlyName = u"HEIF Encoder";
  info.CLSID = u"{0DBECEC1-9EB3-4860-9C6F-DDBE86634575}";
  Encoders.push_back({info, []() -> TWICEncoder {
    // A null result means this libheif has no HEVC encoder, so the caller must test for it.
    if (!Heif().heif_have_encoder_for_format(heif_compression_HEVC)) return nullptr;
    return std::make_shared<THeifEncoderWic>();
  }});
}
