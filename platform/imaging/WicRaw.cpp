// Camera RAW through libraw: dcraw-style processing to 16-bit RGB, and the embedded thumbnail,
// which also serves as the decoder's preview. There is no RAW encoder.
#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include "Classes.h"
#include "WicCodecs.h"
#include "zvlazylib.h"
#include "zvsonames.h"

namespace {

// libraw (with its OpenMP runtime and colour libraries) is opened on first use.
#define ZV_RAW_FUNCTIONS(X)                                                                          \
  X(libraw_close) X(libraw_dcraw_clear_mem) X(libraw_dcraw_make_mem_image) X(libraw_dcraw_make_mem_thumb) \
  X(libraw_dcraw_process) X(libraw_init) X(libraw_open_buffer) X(libraw_open_file) X(libraw_unpack)   \
  X(libraw_unpack_thumb)

// Two calls of libraw's C++ class that its C interface lacks: the processed image's shape, and
// its copy into memory the caller gives. The C interface only hands out a fresh block, and for a
// large picture the page faults of that block cost more than the whole copy. They are looked up
// by their Itanium names, as fixed as the C names for the soname opened; a member function takes
// its object as the first argument. Where either is missing, libraw's own block serves as before.
using TRawGetMemImageFormat = void (*)(const void* Self, int* Width, int* Height, int* Colors, int* Bps);
using TRawCopyMemImage = int (*)(void* Self, void* Scan0, int Stride, int Bgr);

struct TRawApi {
  ZV_RAW_FUNCTIONS(ZV_LAZY_SLOT)
  TRawGetMemImageFormat GetMemImageFormat = nullptr;
  TRawCopyMemImage CopyMemImage = nullptr;
};

const TRawApi& Raw() {
  static TZVLazyApi<TRawApi> api(ZV_SONAME_RAW_R, "Camera RAW", [](TZVSymbols& S, TRawApi& A) {
    ZV_RAW_FUNCTIONS(ZV_LAZY_BIND)
    A.GetMemImageFormat =
        reinterpret_cast<TRawGetMemImageFormat>(S.FindOptional("_ZNK6LibRaw20get_mem_image_formatEPiS0_S0_S0_"));
    A.CopyMemImage = reinterpret_cast<TRawCopyMemImage>(S.FindOptional("_ZN6LibRaw14copy_mem_imageEPvii"));
  });
  return api.Require();
}

// One libraw handle, closed however the decode ends.
class TRawHandle {
 public:
  TRawHandle() : FData(Raw().libraw_init(0)) {}
  ~TRawHandle() {
    if (FData) Raw().libraw_close(FData);
  }
  TRawHandle(const TRawHandle&) = delete;
  TRawHandle& operator=(const TRawHandle&) = delete;
  libraw_data_t* operator->() const { return FData; }
  libraw_data_t* get() const { return FData; }

 private:
  libraw_data_t* FData;
};

// libraw's own result image, freed with its own call.
struct TRawImageFree {
  void operator()(libraw_processed_image_t* I) const { Raw().libraw_dcraw_clear_mem(I); }
};
using TRawImage = std::unique_ptr<libraw_processed_image_t, TRawImageFree>;

// Where a decoder reads: the file itself when the source is one (libraw reads its own file with
// less work than from our buffer), else the bytes in memory.
struct TRawSource {
  std::string Path;
  std::vector<Byte> Data;
};

// Opens the source for frame Index; false when libraw does not take it or the image is too big.
bool RawOpen(const TRawHandle& H, const TRawSource& Source, uint32_t Index) {
  if (!H.get()) return false;
  H->params.shot_select = Index;
  // libraw only reads the buffer it is given, though its declaration does not say so.
  void* data = const_cast<Byte*>(Source.Data.data());
  const int opened = Source.Path.empty() ? Raw().libraw_open_buffer(H.get(), data, Source.Data.size())
                                         : Raw().libraw_open_file(H.get(), Source.Path.c_str());
  if (opened != LIBRAW_SUCCESS) return false;
  const uint64_t w = H->sizes.width, h = H->sizes.height;
  return ZVImageSizeWithinLimits(Int64(w), Int64(h));
}

// A bitmap from libraw's RGB result (8 or 16 bits, 3 channels, rows from the top). The frame
// takes the result's rows as they are (their layout is the frame's) and keeps the result.
TWICFrame RawFrameOf(TRawImage Image) {
  if (!Image) return nullptr;
  const libraw_processed_image_t& I = *Image;
  if (I.type != LIBRAW_IMAGE_BITMAP || I.colors != 3 || (I.bits != 8 && I.bits != 16) || I.width == 0 ||
      I.height == 0)
    return nullptr;
  const uint64_t row = uint64_t(I.width) * 3 * (I.bits / 8);
  if (row * I.height > I.data_size) return nullptr;
  const TWICPixelFormat f = I.bits == 16 ? GUID_WICPixelFormat48bppRGB : GUID_WICPixelFormat24bppRGB;
  Byte* pixels = Image->data;
  return std::make_shared<IWICBitmapFrameDecode>(I.width, I.height, f, pixels, std::shared_ptr<void>(std::move(Image)));
}

// The processed image's rows (3 samples of 16 bits) made on request from libraw's own picture
// and tone curve, so that no image-sized block is filled on the way to the caller's bitmap.
// libraw's copy routine, run once with a stride of 0 into a single row, leaves in the handle the
// curve it applies; each row is then that routine's: curve[image[i][c]] for red, green and blue,
// i walking the picture turned as its flip says. Null when the calls are missing or the picture
// has another shape (shrunk, or other than 3 colours), for the caller to take libraw's own block.
TWICFrame RawFrameOfRows(const std::shared_ptr<TRawHandle>& H) {
  const TRawApi& api = Raw();
  const libraw_data_t& d = *H->get();
  if (!api.GetMemImageFormat || !api.CopyMemImage || !d.parent_class || !d.image) return nullptr;
  int w = 0, h = 0, colors = 0, bps = 0;
  api.GetMemImageFormat(d.parent_class, &w, &h, &colors, &bps);
  const int flip = d.sizes.flip;
  const int iw = d.sizes.width, ih = d.sizes.height;  // the picture as libraw keeps it
  if (colors != 3 || bps != 16 || flip < 0 || flip > 7 || iw != d.sizes.iwidth || ih != d.sizes.iheight ||
      w != (flip & 4 ? ih : iw) || h != (flip & 4 ? iw : ih) || w <= 0 || h <= 0 ||
      !WICFrameWithinLimits(uint64_t(w), uint64_t(h)))
    return nullptr;
  std::vector<Byte> one(size_t(w) * 6);
  if (api.CopyMemImage(d.parent_class, one.data(), 0, 0) != LIBRAW_SUCCESS) return nullptr;
  // Where output pixel (Row, Col) is kept: turned first, then mirrored.
  auto at = [flip, iw, ih](int64_t Row, int64_t Col) {
    if (flip & 4) std::swap(Row, Col);
    if (flip & 2) Row = ih - 1 - Row;
    if (flip & 1) Col = iw - 1 - Col;
    return Row * iw + Col;
  };
  const int64_t step = at(0, 1) - at(0, 0);
  return std::make_shared<IWICBitmapFrameDecode>(
      uint32_t(w), uint32_t(h), GUID_WICPixelFormat48bppRGB, [H, at, step, w](uint32_t Y, Byte* Out) {
        const libraw_data_t& d = *H->get();
        int64_t i = at(Y, 0);
        for (int x = 0; x < w; ++x, i += step, Out += 6) {
          const uint16_t rgb[3] = {d.color.curve[d.image[i][0]], d.color.curve[d.image[i][1]],
                                   d.color.curve[d.image[i][2]]};
          std::memcpy(Out, rgb, 6);  // libraw's samples in the machine's order, as its own copy gives
        }
      });
}

// The embedded thumbnail: a bitmap as it is, a JPEG through whatever decoder the factory has
// for it.
HRESULT RawPreview(const TRawSource& Source, TWICSource* Preview) {
  Preview->reset();
  try {
    TRawHandle h;
    if (!RawOpen(h, Source, 0) || Raw().libraw_unpack_thumb(h.get()) != LIBRAW_SUCCESS)
      return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    int err = 0;
    TRawImage thumb(Raw().libraw_dcraw_make_mem_thumb(h.get(), &err));
    if (!thumb || err != LIBRAW_SUCCESS) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    if (thumb->type == LIBRAW_IMAGE_BITMAP) {
      *Preview = RawFrameOf(std::move(thumb));
    } else if (thumb->type == LIBRAW_IMAGE_JPEG) {
      TMemoryStream s;
      s.WriteBuffer(thumb->data, Int64(thumb->data_size));
      s.SetPosition(0);
      TWICDecoder jpeg;
      TWICFrame f;
      if (Succeeded(WICCreateImagingFactory()->CreateDecoderFromStream(&s, &jpeg)) && jpeg &&
          Succeeded(jpeg->GetFrame(0, &f)))
        *Preview = f;
    }
  } catch (const std::exception&) {
    Preview->reset();
  }
  return *Preview ? S_OK : WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

class TRawDecoder : public IWICBitmapDecoder {
 public:
  explicit TRawDecoder(TRawSource Source) : FSource(std::make_shared<TRawSource>(std::move(Source))) {}

  bool Open() {
    TRawHandle h;
    if (!RawOpen(h, *FSource, 0)) return false;
    FFrames = std::max<uint32_t>(1, h->idata.raw_count);
    return true;
  }

  HRESULT GetFrameCount(uint32_t* Count) override {
    if (!Count) return E_INVALIDARG;
    *Count = FFrames;
    return S_OK;
  }

  HRESULT GetFrame(uint32_t Index, TWICFrame* Frame) override {
    if (!Frame) return E_INVALIDARG;
    if (Index >= FFrames) return E_INVALIDARG;
    try {
      // Shared with the frame, whose rows are made from it.
      auto held = std::make_shared<TRawHandle>();
      const TRawHandle& h = *held;
      if (!RawOpen(h, *FSource, Index)) return WINCODEC_ERR_BADIMAGE;
      h->params.output_bps = 16;
      h->params.use_camera_wb = 1;
      if (Raw().libraw_unpack(h.get()) != LIBRAW_SUCCESS || Raw().libraw_dcraw_process(h.get()) != LIBRAW_SUCCESS)
        return WINCODEC_ERR_BADIMAGE;
      TWICFrame f = RawFrameOfRows(held);
      if (!f) {
        int err = 0;
        TRawImage image(Raw().libraw_dcraw_make_mem_image(h.get(), &err));
        if (!image || err != LIBRAW_SUCCESS) return WINCODEC_ERR_BADIMAGE;
        f = RawFrameOf(std::move(image));
      }
      if (!f) return WINCODEC_ERR_BADIMAGE;
      const double dpi = 72;  // camera files state no resolution of their sensor image
      f->SetResolution(dpi, dpi);
      // The embedded preview is read only when the frame's thumbnail is asked for.
      f->SetThumbnailMaker([Source = FSource] {
        TWICSource thumbnail;
        RawPreview(*Source, &thumbnail);
        return thumbnail;
      });
      *Frame = std::move(f);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT GetPreview(TWICSource* Preview) override {
    if (!Preview) return E_INVALIDARG;
    return RawPreview(*FSource, Preview);
  }

 private:
  // Shared with the frames, whose thumbnails read it later.
  std::shared_ptr<const TRawSource> FSource;
  uint32_t FFrames = 0;
};

// The leading bytes of the camera files libraw reads: TIFF-based ones (DNG, NEF, CR2, ARW, PEF,
// ...), Canon CRW heaps, Olympus, Panasonic, Fuji, Minolta, Sigma and Canon CR3.
bool RawMatches(const Byte* H, size_t L) {
  if (L < 12) return false;
  const bool ii = H[0] == 'I' && H[1] == 'I', mm = H[0] == 'M' && H[1] == 'M';
  if (ii && ((H[2] == 42 && H[3] == 0) || (H[2] == 'R' && (H[3] == 'O' || H[3] == 'S')) || (H[2] == 'U' && H[3] == 0)))
    return true;
  if (mm && ((H[2] == 0 && H[3] == 42) || (H[2] == 'O' && H[3] == 'R'))) return true;
  if ((ii || mm) && L >= 14 && std::memcmp(H + 6, "HEAPCCDR", 8) == 0) return true;
  return std::memcmp(H, "FUJIFILM", 8) == 0 || std::memcmp(H, "\0MRM", 4) == 0 || std::memcmp(H, "FOVb", 4) == 0 ||
         std::memcmp(H + 4, "ftypcrx ", 8) == 0;
}

TWICDecoder RawCreate(std::vector<Byte> Data) {
  auto d = std::make_shared<TRawDecoder>(TRawSource{.Path = {}, .Data = std::move(Data)});
  return d->Open() ? d : nullptr;
}

TWICDecoder RawCreateFromFile(const std::string& Path) {
  auto d = std::make_shared<TRawDecoder>(TRawSource{.Path = Path, .Data = {}});
  return d->Open() ? d : nullptr;
}

}  // namespace

void WICRegisterRawCodecs(std::vector<TWICDecoderEntry>& Decoders, std::vector<TWICEncoderEntry>&) {
  TWICComponentInfo info;
  info.FriendlyName = u"Camera Raw Decoder (libraw)";
  info.Author = u"LibRaw LLC";
  // The version the layer was built against: asking the library would open it at start-up.
  const std::string v = LIBRAW_VERSION_STR;
  info.Version = std::u16string(v.begin(), v.end());
  info.FileExtensions = u".dng,.crw,.cr2,.cr3,.nef,.nrw,.arw,.sr2,.srf,.orf,.rw2,.raf,.pef,.mrw,.x3f,.erf,.kdc,.dcr,"
                        u".mef,.mos,.3fr,.iiq,.srw,.raw";
  info.Container = GUID_ContainerFormatRaw;
  info.CLSID = u"{41945702-8302-44A6-9445-AC98E8AFA086}";
  Decoders.push_back({info, RawMatches, RawCreate, RawCreateFromFile});
}
