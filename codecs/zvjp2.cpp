#include "zvjp2.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "private/zvjp2glue.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvxBitmaps.h"

namespace {

constexpr const char* kJ2 = "JPEG 2000";

enum class TModel { Grey, RGB, YCbCr };

// Which components make the picture, chosen from the image OpenJPEG describes.
struct TPlan {
  TModel Model = TModel::Grey;
  std::vector<Integer> Colour;  // component indexes: grey, or red/Y, green/Cb, blue/Cr
  Integer Opacity = -1;         // the component marked as opacity, or -1
};

TModel ModelOf(const opj_image_t& Image, TZVProgressRecord& Progress) {
  switch (Image.color_space) {
    case OPJ_CLRSPC_GRAY: return TModel::Grey;
    case OPJ_CLRSPC_SRGB: return TModel::RGB;
    case OPJ_CLRSPC_SYCC: return TModel::YCbCr;
    case OPJ_CLRSPC_UNSPECIFIED:
    case OPJ_CLRSPC_UNKNOWN: {
      // A code stream names no colour space: one or two components are grey; three whose chroma
      // is subsampled are YCbCr; more are RGB.
      const opj_image_comp_t* c = Image.comps;
      if (Image.numcomps < 3) return TModel::Grey;
      if (Image.numcomps == 3 && c[0].dx == 1 && c[0].dy == 1 && (c[1].dx != 1 || c[1].dy != 1)) return TModel::YCbCr;
      return TModel::RGB;
    }
    default: break;
  }
  ZVCodecFail(Progress, kJ2, "colour space", "colour space " + Num(Image.color_space) + " is not handled");
}

TPlan PlanOf(const opj_image_t& Image, bool Decoded, TZVProgressRecord& Progress) {
  TPlan p;
  p.Model = ModelOf(Image, Progress);
  std::vector<Integer> colours;
  for (Integer i = 0; i < Integer(Image.numcomps); ++i) {
    if (Image.comps[i].alpha != 0 && p.Opacity < 0)
      p.Opacity = i;
    else if (Image.comps[i].alpha == 0)
      colours.push_back(i);
  }
  const size_t wanted = p.Model == TModel::Grey ? 1 : 3;
  // Two grey or four colour components and none marked as opacity (a code stream has no box to
  // mark it): the last is the opacity, as OpenJPEG's tools, Pillow and ImageMagick read it.
  if (p.Opacity < 0 && colours.size() == wanted + 1) {
    p.Opacity = colours.back();
    colours.pop_back();
  }
  // A component of each type, else the one at that position.
  for (size_t k = 0; k < wanted; ++k) {
    if (k < colours.size())
      p.Colour.push_back(colours[k]);
    else if (k < Image.numcomps)
      p.Colour.push_back(Integer(k));
  }
  // A palette box gives the colour components only when decoding.
  if (Decoded && p.Colour.size() < wanted)
    ZVCodecFail(Progress, kJ2, "components",
                Num(Image.numcomps) + " components are too few for a " + (wanted == 3 ? "colour" : "grey") + " image");
  for (Integer i : p.Colour) {
    const OPJ_UINT32 prec = Image.comps[i].prec;
    if (prec < 1 || prec > 16)
      ZVCodecFail(Progress, kJ2, "components", "component " + Num(i) + " has " + Num(prec) + " bits, 1 to 16 are handled");
  }
  if (p.Opacity >= 0 && (Image.comps[p.Opacity].prec < 1 || Image.comps[p.Opacity].prec > 16)) p.Opacity = -1;
  return p;
}

void SetParams(const opj_image_t& Image, const TPlan& Plan, TIOParams* P) {
  const Integer w = Integer(Image.x1 - Image.x0), h = Integer(Image.y1 - Image.y0);
  P->SetFrameCount(1);
  P->BitsPerSample = Plan.Colour.empty() ? 8 : Integer(Image.comps[Plan.Colour[0]].prec);
  P->SamplesPerPixel = Plan.Model == TModel::Grey ? 1 : 3;
  P->J2000_ColorSpace = Plan.Model == TModel::Grey ? 0 : Plan.Model == TModel::YCbCr ? 2 : 1;
  const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  P->SetHorizontalDpi(gs->DefaultDpiX);
  P->SetVerticalDpi(gs->DefaultDpiY);
  P->FreeColorMap();
  P->Width = P->FileWidth = w;
  P->Height = P->FileHeight = h;
}

TZVPixelFormat FormatFor(const TPlan& Plan, Integer Bits, TZVLocation Location) {
  if (Location == zvTBitmap) return Plan.Model == TModel::Grey && Bits == 1 ? zv1g : zv24RGB;
  if (Plan.Model != TModel::Grey) return zv24RGB;
  return Bits == 1 ? zv1g : Bits == 8 ? zv8g : Bits > 8 ? zv16g : zv24RGB;
}

// One component as the rows and columns of the image: its samples (sign removed) and, for each
// image row and column, the component's row and column.
struct TJP2Component {
  const OPJ_INT32* Data = nullptr;
  Integer Width = 0, Height = 0, Bits = 8;
  Integer Offset = 0;  // added to a sample: half the range for signed components
  Integer Max = 255;
  std::vector<Integer> Rows, Cols;

  Int64 Value(Integer Y, Integer X) const {
    return std::clamp<Int64>(Int64(Data[Int64(Rows[size_t(Y)]) * Width + Cols[size_t(X)]]) + Offset, 0, Max);
  }
  // The sample's top 8 (or 16) bits, as a word of 32 bits whose top holds the sample.
  Cardinal Sample(Integer Y, Integer X) const { return Cardinal(Value(Y, X)) << (32 - Bits); }
  // Fewer than 8 bits span the whole range, as OpenJPEG's tools and ImageMagick read them: a
  // sample v of p bits is 255 v / (2^p - 1), rounded (white is 255, not the top bits' 192).
  Byte Byte8(Integer Y, Integer X) const {
    if (Bits >= 8) return Byte(Sample(Y, X) >> 24);
    return Byte((Value(Y, X) * 510 + Max) / (2 * Int64(Max)));
  }
  Word Word16(Integer Y, Integer X) const { return Word(Sample(Y, X) >> 16); }
};

// Maps image positions 0..Count-1 to the component's: (origin + i - component origin) div step;
// positions outside the component take 0.
std::vector<Integer> IndexTable(Integer Count, OPJ_UINT32 ImageOrigin, OPJ_UINT32 CompOrigin, OPJ_UINT32 Step,
                                Integer CompCount) {
  std::vector<Integer> t(static_cast<size_t>(Count));
  for (Integer i = 0; i < Count; ++i) {
    const Int64 v = (Int64(ImageOrigin) + i - Int64(CompOrigin) * Step) / Int64(Step);
    t[size_t(i)] = v < 0 || v >= CompCount ? 0 : Integer(v);
  }
  return t;
}

TJP2Component ComponentOf(const opj_image_t& Image, Integer Index, Integer W, Integer H, TZVProgressRecord& Progress) {
  const opj_image_comp_t& c = Image.comps[Index];
  if (c.data == nullptr || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0)
    ZVCodecFail(Progress, kJ2, "decoding", "component " + Num(Index) + " has no samples");
  TJP2Component k;
  k.Data = c.data;
  k.Width = Integer(c.w), k.Height = Integer(c.h), k.Bits = Integer(c.prec);
  k.Max = Integer((Int64(1) << c.prec) - 1);
  k.Offset = c.sgnd ? Integer(Int64(1) << (c.prec - 1)) : 0;
  k.Rows = IndexTable(H, Image.y0, c.y0, c.dy, k.Height);
  k.Cols = IndexTable(W, Image.x0, c.x0, c.dx, k.Width);
  return k;
}

void DecodeRow(const TPlan& Plan, const std::vector<TJP2Component>& C, TZVPixelFormat Format, Integer Y, Integer W,
               Byte* Row) {
  if (Plan.Model != TModel::Grey) {
    auto* px = reinterpret_cast<TRGB*>(Row);
    if (Plan.Model == TModel::RGB) {
      for (Integer x = 0; x < W; ++x) px[x] = TRGB{C[2].Byte8(Y, x), C[1].Byte8(Y, x), C[0].Byte8(Y, x)};
      return;
    }
    const TZVJP2YCbCrTables& t = InitJPEG2000Codec();
    const auto clamp = [](Integer v) { return Byte(std::clamp(v, 0, 255)); };
    for (Integer x = 0; x < W; ++x) {
      const Integer y = C[0].Byte8(Y, x), cb = C[1].Byte8(Y, x), cr = C[2].Byte8(Y, x);
      px[x] = TRGB{clamp(y + t.CbToBlue[size_t(cb)]), clamp(y + t.CbToGreen[size_t(cb)] + t.CrToGreen[size_t(cr)]),
                   clamp(y + t.CrToRed[size_t(cr)])};
    }
    return;
  }
  const TJP2Component& g = C[0];
  switch (Format) {
    case zv1g:
      std::memset(Row, 0, size_t(W + 7) / 8);
      for (Integer x = 0; x < W; ++x)
        if (g.Byte8(Y, x) != 0) Row[x >> 3] |= Byte(0x80 >> (x & 7));
      break;
    case zv8g:
      for (Integer x = 0; x < W; ++x) Row[x] = g.Byte8(Y, x);
      break;
    case zv16g:
      for (Integer x = 0; x < W; ++x) reinterpret_cast<Word*>(Row)[x] = g.Word16(Y, x);
      break;
    default:
      for (Integer x = 0; x < W; ++x) {
        const Byte v = g.Byte8(Y, x);
        reinterpret_cast<TRGB*>(Row)[x] = TRGB{v, v, v};
      }
      break;
  }
}

// Reads the header (and, unless HeaderOnly, the whole image) into Image.
zvjp2::TImagePtr Decode(TStream* Stream, bool HeaderOnly, TZVProgressRecord& Progress) {
  InitJPEG2000Codec();
  ZVClearReason();  // what an earlier call left is not this read's
  OPJ_CODEC_FORMAT kind = OPJ_CODEC_UNKNOWN;
  if (IsJP2Stream(Stream))
    kind = OPJ_CODEC_JP2;
  else if (IsJ2KStream(Stream))
    kind = OPJ_CODEC_J2K;
  else
    ZVCodecFail(Progress, kJ2, "header", zvjp2::FailureText({}, "the stream is neither a JP2 file nor a code stream"));
  zvjp2::TMessages messages;
  zvjp2::TCodecPtr codec(zvjp2::Opj().opj_create_decompress(kind));
  zvjp2::TStreamPtr stream = zvjp2::OpenReadStream(Stream);
  if (!codec || !stream) ZVCodecFail(Progress, kJ2, "start", "no decoder");
  zvjp2::AttachMessages(codec.get(), messages);
  opj_dparameters_t params;
  zvjp2::Opj().opj_set_default_decoder_parameters(&params);
  opj_image_t* raw = nullptr;
  const bool headerOk = zvjp2::Opj().opj_setup_decoder(codec.get(), &params) && zvjp2::Opj().opj_read_header(stream.get(), codec.get(), &raw);
  zvjp2::TImagePtr image(raw);
  if (!headerOk || !image) ZVCodecFail(Progress, kJ2, "header", zvjp2::FailureText(messages, "unreadable"));
  if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0)
    ZVCodecFail(Progress, kJ2, "header", "the image has no pixels");
  if (HeaderOnly) return image;
  ZVCheckImageSize(kJ2, TZVImageSize{.Width = Int64(image->x1 - image->x0), .Height = Int64(image->y1 - image->y0),
                                     .BitsPerPixel = 8},
                   Progress);
  // OpenJPEG keeps 32 bits per sample of every component.
  Int64 samples = 0;
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
    samples += Int64(image->comps[i].w) * image->comps[i].h;
  if (samples > 4 * kZVMaxImagePixels)
    ZVCodecFail(Progress, kJ2, "size check",
                Num(image->numcomps) + " components of " + Num(samples) + " samples are more than the library's limit");
  if (!zvjp2::Opj().opj_decode(codec.get(), stream.get(), image.get()) || !zvjp2::Opj().opj_end_decompress(codec.get(), stream.get()))
    ZVCodecFail(Progress, kJ2, "decoding", zvjp2::FailureText(messages, "the data does not decode"));
  return image;
}

}  // namespace

void ReadJPEG2000Stream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                        TZVProgressRecord& Progress) {
  if (std::string why; !zvjp2::OpjReady(why)) ZVCodecFail(Progress, kJ2, "library", why);
  zvjp2::TImagePtr image = Decode(Stream, ParamsOnly, Progress);
  const TPlan plan = PlanOf(*image, !ParamsOnly, Progress);
  SetParams(*image, plan, Params);
  if (ParamsOnly) return;
  const Integer w = Params->Width, h = Params->Height;
  std::vector<TJP2Component> comps;
  for (Integer i : plan.Colour) comps.push_back(ComponentOf(*image, i, w, h, Progress));
  const TZVPixelFormat format = FormatFor(plan, comps[0].Bits, Bitmap->Location());
  ZVAllocateImage(*Bitmap, w, h, format, Progress, kJ2, "pixels");
  Bitmap->RemoveAlphaChannel(false, 0);
  TJP2Component alpha;
  TZVBitmap* plane = nullptr;
  if (plan.Opacity >= 0 && format != zv1g) {
    alpha = ComponentOf(*image, plan.Opacity, w, h, Progress);
    plane = Bitmap->GetAlphaChannel();
  }
  TZVRowProgress progress(Progress, h, false);
  TZVUndecodedRows undecoded(*Bitmap, false, nullptr, plane);
  ZVDecodeRows(undecoded, [&] {
    for (Integer y = 0; y < h && !progress.Aborted(); ++y) {
      DecodeRow(plan, comps, format, y, w, static_cast<Byte*>(Bitmap->Scanline(y)));
      if (plane) {
        auto* a = static_cast<Byte*>(plane->Scanline(y));
        for (Integer x = 0; x < w; ++x) a[x] = alpha.Byte8(y, x);
      }
      undecoded.Done();
      progress.Step();
    }
  });
  if (plane) plane->UpdateFullFlag();
}

namespace {

// The writer's view of the bitmap: its own pixels in a format the rows below read.
struct TJP2Source {
  std::unique_ptr<TZVBitmap> Copy;
  const TZVBitmap* Pixels = nullptr;
  const TZVBitmap* Alpha = nullptr;  // an alpha plane that is not all opaque
  // The components: the colours (one grey or three), then the opacity when there is alpha.
  OPJ_UINT32 Colours() const { return OPJ_UINT32(Grey ? 1 : 3); }
  OPJ_UINT32 Count() const { return Colours() + (Alpha ? 1 : 0); }
  bool Grey = false;
};

bool AllOpaque(const TZVBitmap& Plane) {
  for (Integer y = 0; y < Plane.GetHeight(); ++y) {
    const auto* a = static_cast<const Byte*>(Plane.constScanLine(y));
    for (Integer x = 0; x < Plane.GetWidth(); ++x)
      if (a[x] != 255) return false;
  }
  return true;
}

TJP2Source PrepareJP2Source(const TZVBitmap& Bitmap, TIOParams* P, TZVProgressRecord& Progress) {
  TJP2Source s;
  const TZVPixelFormat f = Bitmap.GetPixelFormat();
  // Grey formats are written at their own depth: a black-and-white picture as one bit, so that
  // it reads back 1-bit. The precision of colours is the application's to ask for. A depth a
  // read or a writer left describes another file (a palette's index bits, the 5 bits of a 16-bit
  // BMP), and colours written in few bits at the default rate are lost: 8 bits.
  if (f == zv1g || f == zv8g || f == zv16g) {
    P->BitsPerSample = f == zv1g ? 1 : f == zv8g ? 8 : 16;
    P->J2000_ColorSpace = 0;
  } else if (!P->SetByApplication(&TIOParamsFields::BitsPerSample)) {
    P->BitsPerSample = 8;
  }
  if (f == zv1g || f == zv8g || f == zv16g || f == zv24RGB) {
    s.Pixels = &Bitmap;
  } else {
    s.Copy = ZVConvertedCopy(Bitmap, zv24RGB, Progress, kJ2);
    s.Pixels = s.Copy.get();
  }
  // Grey that a file's read left (or a writer stored) holds while the picture is grey (where it
  // is not clear: every level of alpha is kept).
  if (P->J2000_ColorSpace == 0 && s.Pixels->GetPixelFormat() == zv24RGB &&
      !P->SetByApplication(&TIOParamsFields::J2000_ColorSpace) &&
      !ZVPictureColours(*s.Pixels, 0, TZVShownPixels::NotClear).Grey)
    P->J2000_ColorSpace = 1;
  s.Grey = P->J2000_ColorSpace == 0;
  // Grey as well as colour keeps its transparency: a second component marked as opacity.
  const TZVBitmap* plane = Bitmap.GetAlphaChannelOrNil();
  if (plane && !plane->Full && !AllOpaque(*plane)) s.Alpha = plane;
  // One bit would hold only fully transparent or opaque: bilevel grey with alpha is written at 8
  // bits (0 and 255) so that its opacity keeps every level.
  if (s.Alpha && s.Grey && f == zv1g) P->BitsPerSample = 8;
  if (P->BitsPerSample < 1 || P->BitsPerSample > 16)
    ZVCodecRefuseOptions(Progress, kJ2, "writing",
                         Num(P->BitsPerSample) + " bits per sample; choose 1 to 16 bits per sample");
  return s;
}

zvjp2::TImagePtr CreateImage(const TJP2Source& S, const TIOParams* P, TZVProgressRecord& Progress) {
  const Integer w = S.Pixels->GetWidth(), h = S.Pixels->GetHeight();
  const OPJ_UINT32 count = S.Count();
  opj_image_cmptparm_t parms[4] = {};
  for (OPJ_UINT32 i = 0; i < count; ++i) {
    parms[i].dx = parms[i].dy = 1;
    parms[i].w = OPJ_UINT32(w), parms[i].h = OPJ_UINT32(h);
    parms[i].prec = OPJ_UINT32(P->BitsPerSample);
    parms[i].sgnd = 0;
  }
  zvjp2::TImagePtr image(zvjp2::Opj().opj_image_create(count, parms, S.Grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) ZVCodecFail(Progress, kJ2, "writing", "cannot allocate " + Num(w) + " x " + Num(h) + " samples");
  image->x0 = image->y0 = 0;
  image->x1 = OPJ_UINT32(w), image->y1 = OPJ_UINT32(h);
  // OpenJPEG writes a JP2 file's channel definition box from this mark.
  if (S.Alpha) image->comps[S.Colours()].alpha = 1;
  return image;
}

// Row Y of the source into the image's components.
void FillRow(const TJP2Source& S, const TIOParams* P, opj_image_t& Image, Integer Y) {
  const Integer w = S.Pixels->GetWidth();
  const Int64 at = Int64(Y) * w;
  const Integer maxval = Integer((1 << P->BitsPerSample) - 1);
  const auto* row = static_cast<const Byte*>(S.Pixels->constScanLine(Y));
  const TZVPixelFormat f = S.Pixels->GetPixelFormat();
  const double k = double(maxval) / 255;
  if (S.Alpha) {
    const auto* a = static_cast<const Byte*>(S.Alpha->constScanLine(Y));
    OPJ_INT32* opacity = Image.comps[S.Colours()].data + at;
    for (Integer x = 0; x < w; ++x) opacity[x] = OPJ_INT32(Trunc(k * a[x]));
  }
  if (S.Grey) {
    OPJ_INT32* g = Image.comps[0].data + at;
    const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
    for (Integer x = 0; x < w; ++x) {
      if (f == zv1g) {
        g[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) * maxval;
      } else if (f == zv8g) {
        g[x] = row[x];
      } else if (f == zv16g) {
        g[x] = reinterpret_cast<const Word*>(row)[x];
      } else {
        const TRGB& c = reinterpret_cast<const TRGB*>(row)[x];
        const Integer grey = (c.r * gs->GrayWeightR + c.g * gs->GrayWeightG + c.b * gs->GrayWeightB) / 100;
        g[x] = OPJ_INT32(Trunc(double(grey) / 255 * maxval));
      }
    }
    return;
  }
  std::vector<Byte> buffer;
  const auto* px = reinterpret_cast<const TRGB*>(ZVRowAsBGR(*S.Pixels, Y, buffer));
  for (Integer x = 0; x < w; ++x) {
    Image.comps[0].data[at + x] = OPJ_INT32(Trunc(k * px[x].r));
    Image.comps[1].data[at + x] = OPJ_INT32(Trunc(k * px[x].g));
    Image.comps[2].data[at + x] = OPJ_INT32(Trunc(k * px[x].b));
  }
}

// The coding parameters: one quality layer at the given fraction of the raw size (OpenJPEG takes
// its inverse as a compression ratio; 1 and above is lossless), the reversible 5/3 wavelet, the
// component transform for colour images and the progression order.
opj_cparameters_t CodingParameters(const TIOParams* P, const opj_image_t& Image, TZVProgressRecord& Progress) {
  opj_cparameters_t c;
  zvjp2::Opj().opj_set_default_encoder_parameters(&c);
  const double rate = P->J2000_Rate;
  if (!(rate > 0))
    ZVCodecRefuseOptions(Progress, kJ2, "writing",
                         "rate " + FormatWithDotDecimal("%g", rate) +
                             " is not above 0; choose a rate above 0 (1 or more keeps every detail)",
                         {.AlphaCures = false, .Option = "J2000_Rate", .Value = rate});
  c.tcp_numlayers = 1;
  c.tcp_rates[0] = rate >= 1 ? 0.0f : float(1.0 / rate);
  c.cp_disto_alloc = 1;
  c.irreversible = 0;
  c.tcp_mct = Image.numcomps >= 3 ? 1 : 0;
  if (P->J2000_ScalableBy == 0) c.prog_order = OPJ_LRCP;
  if (P->J2000_ScalableBy == 1) c.prog_order = OPJ_RLCP;
  // Each resolution level halves the image: small images get fewer than the usual six.
  Int64 side = std::min(Image.x1, Image.y1);
  Integer levels = 1;
  while (levels < 6 && side >= 2) side /= 2, ++levels;
  c.numresolution = levels;
  return c;
}

// Encodes the image into Stream; false, with why, when the encoder refuses it.
bool TryEncode(TStream* Stream, opj_image_t& Image, opj_cparameters_t& C, Integer FormatId, TZVProgressRecord& Progress,
               std::string& Why) {
  zvjp2::TMessages messages;
  ZVClearReason();
  zvjp2::TCodecPtr codec(zvjp2::Opj().opj_create_compress(FormatId == kJP2FormatCodeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  zvjp2::TStreamPtr stream = zvjp2::OpenWriteStream(Stream);
  if (!codec || !stream) ZVCodecFail(Progress, kJ2, "start", "no encoder");
  zvjp2::AttachMessages(codec.get(), messages);
  const bool ok = zvjp2::Opj().opj_setup_encoder(codec.get(), &C, &Image) && zvjp2::Opj().opj_start_compress(codec.get(), &Image, stream.get()) &&
                  zvjp2::Opj().opj_encode(codec.get(), stream.get()) && zvjp2::Opj().opj_end_compress(codec.get(), stream.get());
  if (!ok) Why = zvjp2::FailureText(messages, "the encoder failed");
  return ok;
}

void Encode(TStream* Stream, opj_image_t& Image, opj_cparameters_t& C, Integer FormatId, TZVProgressRecord& Progress) {
  if (std::string why; !TryEncode(Stream, Image, C, FormatId, Progress, why))
    ZVCodecFail(Progress, kJ2, "writing", why);
}

// The encoder keeps for the code of a tile 1.4 bits for every bit of its samples (and 500 bytes):
// samples of few bits dense in detail (noise, a dither, a speckled page: one-bit samples take
// about 1.7 bits losslessly) can need more, and their tile is refused ("Cannot encode tile"). A
// nominal tile taller than the picture, which stays one tile, gives the code the room of 8-bit
// samples (at least twice its own); the stream differs only in the tile size it names.
opj_cparameters_t WithRoom(const opj_cparameters_t& C, const opj_image_t& Image, Integer Bits) {
  opj_cparameters_t c = C;
  const UInt64 times = UInt64(8 + Bits - 1) / UInt64(Bits);
  c.tile_size_on = OPJ_TRUE;
  c.cp_tx0 = c.cp_ty0 = 0;
  c.cp_tdx = Integer(Image.x1);
  c.cp_tdy = Integer(std::min<UInt64>(UInt64(Image.y1) * times, UInt64(INT32_MAX)));
  return c;
}

}  // namespace

void WriteJPEG2000Stream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, Integer FormatId,
                         TZVProgressRecord& Progress) {
  InitJPEG2000Codec();
  if (Progress.Aborting) *Progress.Aborting = false;
  if (Bitmap.IsEmpty()) ZVCodecFail(Progress, kJ2, "writing", "the image is empty");
  if (std::string why; !zvjp2::OpjReady(why)) ZVCodecFail(Progress, kJ2, "library", why);
  const TJP2Source s = PrepareJP2Source(Bitmap, Params, Progress);
  zvjp2::TImagePtr image = CreateImage(s, Params, Progress);
  opj_cparameters_t c = CodingParameters(Params, *image, Progress);
  const Integer h = s.Pixels->GetHeight();
  TZVRowProgress progress(Progress, h, false);
  // An abort ends the rows; what was filled is still written.
  Integer filled = 0;
  for (; filled < h && !progress.Aborted(); ++filled) {
    FillRow(s, Params, *image, filled);
    progress.Step();
  }
  // Samples of one bit: what the encoder leaves out at a rate below 1 flips whole pixels, also
  // where the budget holds every pass (the edges of a black-and-white page moved). The lossless
  // stream is written when it fits the rate's share of the raw size. One the encoder has no room
  // for is larger than that share (its room exceeds the raw size).
  const bool lossless = c.tcp_rates[0] == 0;
  const auto refill = [&] {
    // The encoder took the samples it coded: the rows again for the next stream.
    image = CreateImage(s, Params, Progress);
    for (Integer y = 0; y < filled; ++y) FillRow(s, Params, *image, y);
  };
  if (Params->BitsPerSample == 1 && !lossless && !progress.Aborted()) {
    const double budget = Params->J2000_Rate * double(image->x1) * image->y1 * image->numcomps / 8;
    opj_cparameters_t whole = c;
    whole.tcp_rates[0] = 0;
    TMemoryStream m;
    if (std::string why; TryEncode(&m, *image, whole, FormatId, Progress, why) && double(m.Size()) <= budget) {
      Stream->WriteBuffer(m.Memory(), m.Size());
      return;
    }
    refill();
  }
  // A lossless stream of few bits the encoder has no room for is written with room (WithRoom);
  // it goes to memory first, as the failed one leaves bytes behind.
  if (lossless && Params->BitsPerSample < 8) {
    TMemoryStream m;
    if (std::string why; !TryEncode(&m, *image, c, FormatId, Progress, why)) {
      refill();
      m.Clear();
      opj_cparameters_t roomy = WithRoom(c, *image, Params->BitsPerSample);
      if (!TryEncode(&m, *image, roomy, FormatId, Progress, why)) ZVCodecFail(Progress, kJ2, "writing", why);
    }
    Stream->WriteBuffer(m.Memory(), m.Size());
    return;
  }
  Encode(Stream, *image, c, FormatId, Progress);
}

namespace {
bool TestJP2(TStream* Stream, TZVFileFormat) { return IsJP2Stream(Stream); }
bool TestJ2K(TStream* Stream, TZVFileFormat) { return IsJ2KStream(Stream); }
void RegistryRead(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly, TZVProgressRecord& Progress) {
  ReadJPEG2000Stream(Stream, Bitmap, Params, ParamsOnly, Progress);
}
void RegistryWriteJP2(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  WriteJPEG2000Stream(Stream, Bitmap, Params, kJP2FormatJP2, Progress);
}
void RegistryWriteJ2K(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  WriteJPEG2000Stream(Stream, Bitmap, Params, kJP2FormatCodeStream, Progress);
}
}  // namespace

const TZVCodecEntry kJP2Codec = {
    .FileType = zvfJP2, .ReadProc = RegistryRead, .WriteProc = RegistryWriteJP2, .TestProc = TestJP2};
const TZVCodecEntry kJ2KCodec = {
    .FileType = zvfJ2K, .ReadProc = RegistryRead, .WriteProc = RegistryWriteJ2K, .TestProc = TestJ2K};
