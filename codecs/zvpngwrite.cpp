// The PNG writer: source preparation, header, chunks and rows through libpng.
#include "zvpng.h"
#include <png.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "radudizproc_reduce.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvpngglue.h"

using namespace zvpng;

namespace {
void PngWriteData(png_structp Png, png_bytep Data, size_t Length) {
  auto* s = static_cast<TPngState*>(Libpng().png_get_io_ptr(Png));
  if (s->Abort && *s->Abort) return;
  bool ok = false;
  try {
    ok = s->Stream->Write(Data, static_cast<Int64>(Length)) == static_cast<Int64>(Length);
    if (!ok) ZVKeepShortWrite(*s->Stream);
  } catch (...) {
    ok = false;
    ZVKeepStreamFailure("writing");
  }
  // A short write ends the file quietly: the caller sees the abort flag and takes the reason
  // (ZVLastReason).
  if (!ok && s->Abort) *s->Abort = true;
}

void PngFlush(png_structp) {}

// ---- Writing ----

// The colour type and sample layout of the written rows.
enum class TPNGOut { Grey1, Palette1, Grey, GreyAlpha, Palette, RGB, RGBA };

// The transparency's rows (8 bits, 255 opaque): a mask of the caller's, or the image's own alpha
// plane read where it stands, so that a large picture is not copied for its alpha.
struct TPNGAlphaRows {
  TZVMask* Mask = nullptr;
  const TZVBitmap* Plane = nullptr;
  explicit operator bool() const { return Mask != nullptr || Plane != nullptr; }
  const Byte* Row(Integer Y) const {
    if (Mask) return Mask->GetScanline(Y);
    return Plane ? static_cast<const Byte*>(Plane->constScanLine(Y)) : nullptr;
  }
};

// Everything the writer writes from: the rows' source (the caller's image, or a working copy of
// the writer's own), its transparency, the layout and the palette.
struct TPNGSource {
  const TZVBitmap* Image = nullptr;
  std::unique_ptr<TZVBitmap> Work;
  TRGB Bit0 = TRGB{0, 0, 0}, Bit1 = TRGB{255, 255, 255};  // what the bits of a zv1g source show
  bool OtherColours = false;  // a zv1g working copy of two colours other than black and white
  TPNGAlphaRows Alpha;           // the transparency to write, or none
  TPNGOut Out = TPNGOut::RGB;
  Integer Depth = 8;
  std::vector<png_color> Palette;
  std::vector<png_byte> Trans;  // tRNS alpha of the first palette entries
  std::unique_ptr<TZVBitmap> Visible;  // the colours the quantizer sees (declared before it: it outlives it)
  std::unique_ptr<TZVQuantizer> Quantizer;
  bool ZeroTransparent = false;  // palette entry 0 is the transparent one
  // Palette output of a picture with alpha levels: each colour with its alpha (AlphaKey) has an
  // entry of its own, the index of its key.
  std::unordered_map<DWord, Byte> AlphaEntries;
};

// A pixel's colour with its alpha as one key: every clear pixel is one key, whatever its colour.
DWord AlphaKey(const TRGB& C, Byte A) { return A == 0 ? 0 : DWord(A) << 24 | DWord(C.r) << 16 | DWord(C.g) << 8 | C.b; }

// What the one-sample layouts need to know of a picture: the keys of its colours with their
// alpha (up to Limit and one more), whether its opaque pixels are grey, whether some pixel is not
// opaque and whether some is neither clear nor opaque.
struct TPNGColours {
  std::vector<DWord> Keys;
  size_t Opaque = 0;  // keys of opaque colours
  bool Grey = true, Transparent = false, Partial = false;
};

bool AllGrey(const TZVBitmap& B) {
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    const TRGB* r = static_cast<const TRGB*>(B.constScanLine(y));
    for (Integer x = 0; x < B.GetWidth(); ++x)
      if (r[x].r != r[x].g || r[x].g != r[x].b) return false;
  }
  return true;
}

// Whether a one-sample layout of the image (not a palette image) is grey, with its alpha as a
// grey-alpha image: grey formats, and colour whose every pixel (clear ones too) is grey.
bool GreyLayout(const TZVBitmap& B) {
  const TZVPixelFormat pf = B.GetPixelFormat();
  return pf == zv8g || pf == zv16g || pf == zv1g || (pf == zv24RGB && AllGrey(B));
}

TPNGColours ColoursOf(const TZVBitmap& Image, const TPNGAlphaRows& Alpha, size_t Limit) {
  TPNGColours c;
  std::unordered_set<DWord> seen;
  std::vector<Byte> buffer;
  DWord last = 0xFFFFFFFF;
  for (Integer y = 0; y < Image.GetHeight(); ++y) {
    const TRGB* row = reinterpret_cast<const TRGB*>(ZVRowAsBGR(Image, y, buffer));
    const Byte* a = Alpha.Row(y);
    for (Integer x = 0; x < Image.GetWidth(); ++x) {
      const Byte alpha = a ? a[x] : 255;
      const DWord key = AlphaKey(row[x], alpha);
      if (key == last) continue;
      last = key;
      if (alpha != 255) c.Transparent = true;
      if (alpha != 255 && alpha != 0) c.Partial = true;
      if (alpha == 255 && (row[x].r != row[x].g || row[x].g != row[x].b)) c.Grey = false;
      if (c.Keys.size() <= Limit && seen.insert(key).second) {
        c.Keys.push_back(key);
        if (alpha == 255) ++c.Opaque;
      }
    }
  }
  return c;
}

bool HasTransparency(const TPNGAlphaRows& Alpha, Integer W, Integer H) {
  if (TZVMask* mask = Alpha.Mask) {
    if (mask->Full || mask->BitsPerPixel() != 8) return false;
    if (mask->Width() < W || mask->Height() < H) return false;
  } else if (const TZVBitmap* plane = Alpha.Plane) {
    if (plane->Full || plane->GetPixelFormat() != zv8g) return false;
    if (plane->GetWidth() < W || plane->GetHeight() < H) return false;
  } else {
    return false;
  }
  for (Integer y = 0; y < H; ++y) {
    const Byte* r = Alpha.Row(y);
    if (r == nullptr) return false;
    for (Integer x = 0; x < W; ++x)
      if (r[x] < 255) return true;
  }
  return false;
}

// The alpha of the 0 bits and of the 1 bits of a zv1g image, when every pixel of each has the
// same alpha; false otherwise.
bool AlphaPerBit(const TZVBitmap* Bits, const TPNGAlphaRows& Mask, Byte (&Alpha)[2]) {
  bool seen[2] = {false, false};
  Alpha[0] = Alpha[1] = 255;
  for (Integer y = 0; y < Bits->GetHeight(); ++y) {
    const Byte* b = static_cast<const Byte*>(Bits->constScanLine(y));
    const Byte* a = Mask.Row(y);
    for (Integer x = 0; x < Bits->GetWidth(); ++x) {
      const int bit = (b[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
      if (seen[bit] && Alpha[bit] != a[x]) return false;
      seen[bit] = true;
      Alpha[bit] = a[x];
    }
  }
  return true;
}

// A 1-bit request: the image's bits as they are (zv1g), the bits of its one or two colours, or a
// black and white copy. Any other request takes the image as it is.
void PrepareImage(TPNGSource& S, const TZVBitmap& Bitmap, Integer Bits, TZVProgressRecord& Progress) {
  S.Image = &Bitmap;
  if (Bits != 1 || Bitmap.GetPixelFormat() == zv1g) return;
  TZVOneBitPage page = ZVOneBitPage(Bitmap, Progress, kPNGCodecName);
  S.Bit0 = page.Colour0;
  S.Bit1 = page.Colour1;
  S.OtherColours = !page.BlackAndWhite();
  S.Work = std::move(page.Own);
  S.Image = S.Work.get();
}

// The palette of a picture with alpha levels: one entry per colour and alpha (clear pixels share
// one, of the colour the background gives), clear and partly transparent entries first so that
// the transparency table ends at the last of them. False when no level lies between clear and
// opaque (entry 0 serves them all), or when more than 256 entries are needed.
bool AlphaPalette(TPNGSource& S, TRGB Background) {
  TPNGColours c = ColoursOf(*S.Image, S.Alpha, 256);
  if (!c.Partial || c.Keys.size() > 256) return false;
  const auto rank = [](DWord Key) { return Key == 0 ? 0 : (Key >> 24) == 255 ? 2 : 1; };
  std::stable_sort(c.Keys.begin(), c.Keys.end(), [&](DWord A, DWord B) { return rank(A) < rank(B); });
  for (size_t i = 0; i < c.Keys.size(); ++i) {
    const DWord k = c.Keys[i];
    S.AlphaEntries.emplace(k, Byte(i));
    if ((k >> 24) != 255) S.Trans.push_back(Byte(k >> 24));
    const TRGB colour = k == 0 ? Background : TRGB{Byte(k), Byte(k >> 8), Byte(k >> 16)};
    S.Palette.push_back(png_color{colour.r, colour.g, colour.b});
  }
  // Pillow takes a table of one clear entry among opaque ones, ending in a byte of 10 (a line
  // feed to its pattern), for one clear entry alone: the next entry's opacity follows it.
  if (S.Trans.back() == 10 && S.Trans.size() < S.Palette.size()) S.Trans.push_back(255);
  return true;
}

// One sample per pixel: grey, palette or, for two colours other than black and white, a 1-bit
// palette (with their transparency when each colour has one alpha, else RGBA).
void ChooseSingleSampleLayout(TPNGSource& S, Integer Bits, TRGB Background) {
  const TZVPixelFormat pf = S.Image->GetPixelFormat();
  const bool transparent = static_cast<bool>(S.Alpha);
  Byte bitAlpha[2];
  if (pf == zv1g && S.OtherColours) {
    const bool perBit = !transparent || AlphaPerBit(S.Image, S.Alpha, bitAlpha);
    S.Out = perBit ? TPNGOut::Palette1 : TPNGOut::RGBA;
    S.Depth = perBit ? 1 : 8;
    S.Palette = {{S.Bit0.r, S.Bit0.g, S.Bit0.b}, {S.Bit1.r, S.Bit1.g, S.Bit1.b}};
    if (perBit && transparent) S.Trans = {bitAlpha[0], bitAlpha[1]};
    return;
  }
  // One-bit grey has no room for alpha: with transparency the bits go out as 8-bit grey with alpha.
  if (pf == zv1g && Bits == 1 && !transparent) {
    S.Out = TPNGOut::Grey1;
    S.Depth = 1;
    return;
  }
  S.Depth = Bits == 16 ? 16 : 8;
  if (pf == zv8p) {
    // A palette image keeps its own palette; with transparency it goes out as RGBA, since a mask
    // need not follow the palette entries.
    S.Out = transparent ? TPNGOut::RGBA : TPNGOut::Palette;
    if (transparent) S.Depth = 8;
  } else if (GreyLayout(*S.Image)) {
    // Grey images stay grey, with their alpha as a grey-alpha image.
    S.Out = transparent ? TPNGOut::GreyAlpha : TPNGOut::Grey;
  } else {
    // Colour through the quantizer; with transparency entry 0 is the transparent one. Alpha
    // levels between clear and opaque keep an entry per colour and level where 256 hold them.
    S.Out = TPNGOut::Palette;
    if (transparent) S.Depth = 8;
    if (transparent && AlphaPalette(S, Background)) return;
    S.ZeroTransparent = transparent;
  }
}

// The palette of palette output: the image's own, or the quantizer's colours (after the
// background as transparent entry 0).
void BuildPalette(TPNGSource& S, const TIOParams* Params, Integer Bits, TZVProgressRecord& Progress) {
  if (S.Out != TPNGOut::Palette || !S.AlphaEntries.empty()) return;
  if (S.Image->GetPixelFormat() == zv8p) {
    for (Integer i = 0; i < 256; ++i) {
      TRGB c{};
      if (i < S.Image->GetPaletteLength()) S.Image->GetPaletteEntry(i, c);
      S.Palette.push_back(png_color{c.r, c.g, c.b});
    }
    return;
  }
  TZVArrayOfTRGB colours(256);
  if (S.ZeroTransparent) {
    // The entries hold the colours that are seen: a transparent pixel's colour takes none.
    const TPNGAlphaRows alpha = S.Alpha;
    S.Visible = ZVVisibleColoursCopy(*S.Image, [alpha](Integer Y) { return alpha.Row(Y); }, Progress, kPNGCodecName);
    S.Quantizer = std::make_unique<TZVQuantizer>(S.Visible ? S.Visible.get() : S.Image, colours,
                                                 std::min(1 << std::min(Bits, 16), 255));
    const TRGB bg = Params->PNG_Background;
    S.Palette.push_back(png_color{bg.r, bg.g, bg.b});
    S.Trans = {0};
    for (Integer i = 0; i < 255; ++i) S.Palette.push_back(png_color{colours[i].r, colours[i].g, colours[i].b});
  } else {
    S.Quantizer = std::make_unique<TZVQuantizer>(S.Image, colours, 256);
    for (Integer i = 0; i < 256; ++i) S.Palette.push_back(png_color{colours[i].r, colours[i].g, colours[i].b});
  }
}

// BitsPerSample normalised in place: above 8 is 16; one sample of another depth than 1, 8 or 16 is 8.
Integer NormaliseDepth(TIOParams* Params) {
  Integer bits = Params->BitsPerSample;
  if (bits > 8) bits = 16;
  if (Params->SamplesPerPixel == 1 && bits != 1 && bits != 8 && bits != 16) bits = 8;
  Params->BitsPerSample = bits;
  return bits;
}

// Whether a one-sample layout of Bits (1, 8 or 16) keeps the picture: two colours at one bit;
// at 16 bits the grey layout; at 8 a palette picture, the grey layout, or colours the palette
// holds (255 beside clear pixels, each colour and level where some pixel is partly transparent).
// A picture whose opaque pixels are grey goes out grey only where its other pixels are too.
bool FitsOneSample(const TZVBitmap& Bitmap, const TPNGAlphaRows& Alpha, Integer Bits) {
  const TPNGColours c = ColoursOf(Bitmap, Alpha, 256);
  if (Bits == 1) return c.Opaque <= 2 && c.Keys.size() <= 2;
  const bool grey = c.Grey && GreyLayout(Bitmap);
  if (Bits == 16) return grey;
  if (Bitmap.GetPixelFormat() == zv8p || grey) return true;
  if (!c.Transparent) return c.Keys.size() <= 256;
  return c.Partial ? c.Keys.size() <= 256 : c.Opaque <= 255;
}

TPNGSource PreparePNGSource(const TZVBitmap& Bitmap, TIOParams* Params, const TPNGAlphaRows& Alpha,
                         TZVProgressRecord& Progress) {
  // A one-sample depth of a file holds while the picture fits it.
  if (Params->SamplesPerPixel == 1) {
    const Integer asked = Params->BitsPerSample > 8 ? 16 : Params->BitsPerSample == 1 ? 1 : 8;
    ZVBoundFileDepth(*Params, [&] {
      return FitsOneSample(Bitmap, HasTransparency(Alpha, Bitmap.GetWidth(), Bitmap.GetHeight()) ? Alpha : TPNGAlphaRows{}, asked);
    });
  }
  const Integer bits = NormaliseDepth(Params);
  TPNGSource s;
  PrepareImage(s, Bitmap, bits, Progress);
  if (HasTransparency(Alpha, Bitmap.GetWidth(), Bitmap.GetHeight())) s.Alpha = Alpha;
  if (Params->SamplesPerPixel == 1) {
    ChooseSingleSampleLayout(s, bits, Params->PNG_Background);
  } else {
    s.Out = s.Alpha ? TPNGOut::RGBA : TPNGOut::RGB;
    s.Depth = 8;
  }
  BuildPalette(s, Params, bits, Progress);
  return s;
}

int ColorType(TPNGOut Out) {
  switch (Out) {
    case TPNGOut::Grey1:
    case TPNGOut::Grey: return PNG_COLOR_TYPE_GRAY;
    case TPNGOut::GreyAlpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case TPNGOut::Palette1:
    case TPNGOut::Palette: return PNG_COLOR_TYPE_PALETTE;
    case TPNGOut::RGBA: return PNG_COLOR_TYPE_RGB_ALPHA;
    default: return PNG_COLOR_TYPE_RGB;
  }
}

// The background record: the nearest palette entry for palette output, else the colour itself.
png_color_16 Background(const TPNGSource& S, TRGB Colour) {
  png_color_16 bk{};
  if (S.Out == TPNGOut::Palette || S.Out == TPNGOut::Palette1) {
    Int64 bestDist = -1;
    for (size_t i = 0; i < S.Palette.size(); ++i) {
      const png_color& p = S.Palette[i];
      const Int64 d = Int64(p.red - Colour.r) * (p.red - Colour.r) + Int64(p.green - Colour.g) * (p.green - Colour.g) +
                      Int64(p.blue - Colour.b) * (p.blue - Colour.b);
      if (bestDist < 0 || d < bestDist) {
        bestDist = d;
        bk.index = static_cast<png_byte>(i);
      }
    }
    return bk;
  }
  const Word scale = S.Depth == 16 ? 257 : 1;
  bk.red = Word(Colour.r * scale);
  bk.green = Word(Colour.g * scale);
  bk.blue = Word(Colour.b * scale);
  bk.gray = S.Depth == 1 ? (Colour.r > 127 ? 1 : 0) : Word(Colour.r * scale);
  return bk;
}

// The text chunks: tEXt in Latin-1, or, for a text with characters beyond Latin-1, an
// uncompressed iTXt chunk in UTF-8; as many as there are key and value pairs.
struct TPNGTexts {
  std::vector<png_text> Records;
  std::vector<std::string> Keys, Values;

  explicit TPNGTexts(const TIOParams* Params) {
    const Integer count = std::min(Params->PNG_TextKeys.Count(), Params->PNG_TextValues.Count());
    Records.resize(static_cast<size_t>(count));
    Keys.resize(static_cast<size_t>(count));
    Values.resize(static_cast<size_t>(count));
    for (Integer i = 0; i < count; ++i) {
      Keys[i] = Utf8ToCodePage(Params->PNG_TextKeys.Strings(i), kLatin1CodePage);
      const std::string& value = Params->PNG_TextValues.Strings(i);
      const bool latin1 = Utf8ToLatin1(value, Values[i]);
      if (!latin1) Values[i] = value;
      png_text& t = Records[i];
      t.compression = latin1 ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
      t.key = Keys[i].data();
      t.text = Values[i].data();
      if (latin1) t.text_length = Values[i].size();
      else t.itxt_length = Values[i].size();
    }
  }
};

int FilterMask(Integer Filter) {
  switch (Filter) {
    case 0: return PNG_FILTER_NONE;
    case 1: return PNG_FILTER_SUB;
    case 2: return PNG_FILTER_PAETH;
    case 3: return PNG_FILTER_UP;
    case 4: return PNG_FILTER_AVG;
    case 5: return PNG_ALL_FILTERS;
    default: return -1;  // libpng's default
  }
}

// Pixels per metre of a resolution, within what a pHYs chunk holds (the DPI may come from any file).
png_uint_32 DpiToPpm(Integer Dpi) {
  return static_cast<png_uint_32>(std::clamp<Int64>(Round(Dpi * 100.0 / 2.54), 0, PNG_UINT_31_MAX));
}

// The chunks before the image data; returns the number of passes.
int WriteHeader(const TWriteHandles& H, const TPngState& State, const TPNGSource& S, const TIOParams* Params,
                TZVProgressRecord& Progress) {
  TPNGHeader header;
  header.Width = static_cast<png_uint_32>(S.Image->GetWidth());
  header.Height = static_cast<png_uint_32>(S.Image->GetHeight());
  header.Depth = S.Depth;
  header.ColorType = ColorType(S.Out);
  header.Interlace = Params->PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  TPNGTexts texts(Params);
  const png_color_16 background = Background(S, Params->PNG_Background);
  const int filters = FilterMask(Params->PNG_Filter);
  const png_uint_32 ppmX = DpiToPpm(Params->DpiX), ppmY = DpiToPpm(Params->DpiY);
  const bool bgr = S.Out == TPNGOut::RGB || S.Out == TPNGOut::RGBA;
  int passes = 1;
  PngStep(H.Png, State, Progress, "header", [&] {
    header.Write(H.Png, H.Info);
    if (!S.Palette.empty()) Libpng().png_set_PLTE(H.Png, H.Info, S.Palette.data(), static_cast<int>(S.Palette.size()));
    if (!S.Trans.empty()) Libpng().png_set_tRNS(H.Png, H.Info, S.Trans.data(), static_cast<int>(S.Trans.size()), nullptr);
    Libpng().png_set_pHYs(H.Png, H.Info, ppmX, ppmY, PNG_RESOLUTION_METER);
    if (filters >= 0) Libpng().png_set_filter(H.Png, PNG_FILTER_TYPE_BASE, filters);
    Libpng().png_set_bKGD(H.Png, H.Info, &background);
    Libpng().png_set_compression_level(H.Png, Params->PNG_Compression);
    if (!texts.Records.empty())
      Libpng().png_set_text(H.Png, H.Info, texts.Records.data(), static_cast<int>(texts.Records.size()));
    Libpng().png_write_info(H.Png, H.Info);
    if (bgr) Libpng().png_set_bgr(H.Png);
    passes = Libpng().png_set_interlace_handling(H.Png);
  });
  return passes;
}

// Builds each written row in the writer's own buffer.
class TPNGRowEncoder {
 public:
  explicit TPNGRowEncoder(const TPNGSource& S) : FSource(S), FWidth(S.Image->GetWidth()) {
    const Int64 w = FWidth;
    switch (S.Out) {
      case TPNGOut::Grey1:
      case TPNGOut::Palette1: FRow.resize(static_cast<size_t>(ZVRowLength64(FWidth, 1, 8))); break;
      case TPNGOut::Grey: FRow.resize(static_cast<size_t>(w * (S.Depth / 8))); break;
      case TPNGOut::GreyAlpha: FRow.resize(static_cast<size_t>(w * 2 * (S.Depth / 8))); break;
      case TPNGOut::Palette: FRow.resize(static_cast<size_t>(w)); break;
      case TPNGOut::RGB: FRow.resize(static_cast<size_t>(w * 3)); break;
      case TPNGOut::RGBA: FRow.resize(static_cast<size_t>(w * 4)); break;
    }
  }
  Byte* Encode(Integer Y) {
    const Byte* src = static_cast<const Byte*>(FSource.Image->constScanLine(Y));
    const Byte* a = FSource.Alpha.Row(Y);
    switch (FSource.Out) {
      case TPNGOut::Grey1:
      case TPNGOut::Palette1:
        std::memcpy(FRow.data(), src, FRow.size());
        ZVClearBitsPastWidth(FRow.data(), FWidth);
        break;
      case TPNGOut::Palette: Indexes(src, a); break;
      case TPNGOut::Grey:
      case TPNGOut::GreyAlpha: Grey(src, a); break;
      case TPNGOut::RGB: std::memcpy(FRow.data(), Colours(Y), FRow.size()); break;
      case TPNGOut::RGBA: {
        const Byte* c = Colours(Y);
        for (Integer x = 0; x < FWidth; ++x) {
          std::memcpy(&FRow[4 * x], c + 3 * x, 3);
          FRow[4 * x + 3] = a ? a[x] : 255;
        }
        break;
      }
    }
    return FRow.data();
  }

 private:
  const Byte* Colours(Integer Y) { return ZVRowAsBGR(*FSource.Image, Y, FBGR, FSource.Bit0, FSource.Bit1); }
  // A palette image's indexes, or the quantizer's (plus one after the transparent entry 0).
  void Indexes(const Byte* Src, const Byte* A) {
    if (!FSource.AlphaEntries.empty()) {
      const TRGB* c = reinterpret_cast<const TRGB*>(Src);
      for (Integer x = 0; x < FWidth; ++x) FRow[x] = FSource.AlphaEntries.at(AlphaKey(c[x], A[x]));
      return;
    }
    if (!FSource.Quantizer) {
      std::memcpy(FRow.data(), Src, static_cast<size_t>(FWidth));
      return;
    }
    const TRGB* c = reinterpret_cast<const TRGB*>(Src);
    for (Integer x = 0; x < FWidth; ++x) {
      const Integer i = FSource.Quantizer->ColorIndex(c[x]);
      if (FSource.ZeroTransparent) FRow[x] = A[x] < 255 ? 0 : Byte(std::clamp<Integer>(i, 0, 254) + 1);
      else FRow[x] = Byte(std::clamp<Integer>(i, 0, 255));
    }
  }
  // The pixel as a sample of the output depth.
  Word GreyOf(const Byte* Src, Integer X) const {
    const bool wide = FSource.Depth == 16;
    switch (FSource.Image->GetPixelFormat()) {
      case zv16g: {
        Word v;
        std::memcpy(&v, Src + 2 * X, 2);
        return wide ? v : Word(v >> 8);
      }
      case zv1g: return (Src[X >> 3] & (0x80 >> (X & 7))) ? (wide ? 65535 : 255) : 0;
      case zv24RGB: return wide ? Word(Src[3 * X] * 257) : Src[3 * X];
      default: return wide ? Word(Src[X] * 257) : Src[X];
    }
  }
  // Grey samples (big-endian at 16 bits), each followed by its alpha for grey-alpha output.
  void Grey(const Byte* Src, const Byte* A) {
    const Integer step = FSource.Out == TPNGOut::GreyAlpha ? 2 : 1;
    Byte* o = FRow.data();
    for (Integer x = 0; x < FWidth; ++x) {
      const Word v = GreyOf(Src, x);
      if (FSource.Depth == 16) {
        o[2 * step * x] = Byte(v >> 8);
        o[2 * step * x + 1] = Byte(v);
        if (step == 2) o[4 * x + 2] = o[4 * x + 3] = A[x];
      } else {
        o[step * x] = Byte(v);
        if (step == 2) o[2 * x + 1] = A[x];
      }
    }
  }

  const TPNGSource& FSource;
  Integer FWidth;
  std::vector<Byte> FRow, FBGR;
};

// The rows of every pass; a short write (Abort) stops them.
void WriteRows(const TWriteHandles& H, const TPngState& State, const TPNGSource& S, int Passes, const TZVAbortFlag& Abort,
               TZVProgressRecord& Progress) {
  TPNGRowEncoder encoder(S);
  const Integer height = S.Image->GetHeight();
  TZVRowProgress progress(Progress, Int64(height) * Passes, false);
  for (int pass = 0; pass < Passes && !Abort; ++pass) {
    progress.NewPass();
    for (Integer y = 0; y < height && !Abort; ++y) {
      Byte* row = encoder.Encode(y);
      PngStep(H.Png, State, Progress, "pixel data", [&] { Libpng().png_write_row(H.Png, row); });
      progress.Step();
    }
  }
}

void WritePNGImage(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, const TPNGAlphaRows& Alpha,
                   TZVProgressRecord& Progress) {
  TZVAbortFlag localAbort{false};
  TZVAbortFlag* abort = Progress.Aborting ? Progress.Aborting : &localAbort;
  *abort = false;
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0)
    ZVCodecFail(Progress, kPNGCodecName, "image", "cannot write an empty image");
  if (!PNGWriterTakes(pf))
    ZVCodecFail(Progress, kPNGCodecName, "image",
                "cannot write pixel format " + std::to_string(int(pf)) + "; convert the image first");
  const TPNGSource source = PreparePNGSource(Bitmap, Params, Alpha, Progress);

  TPngState state;
  state.Stream = Stream;
  state.Abort = abort;
  if (std::string why; !LibpngReady(why)) ZVCodecFail(Progress, kPNGCodecName, "library", why);
  TWriteHandles h;
  h.Png = Libpng().png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (h.Png) h.Info = Libpng().png_create_info_struct(h.Png);
  if (!h.Png || !h.Info) ZVCodecFail(Progress, kPNGCodecName, "encoder", "cannot create the libpng encoder");
  Libpng().png_set_write_fn(h.Png, &state, PngWriteData, PngFlush);
  const int passes = WriteHeader(h, state, source, Params, Progress);
  WriteRows(h, state, source, passes, *abort, Progress);
  if (!*abort) PngStep(h.Png, state, Progress, "end", [&] { Libpng().png_write_end(h.Png, h.Info); });
}
}  // namespace

bool PNGWriterTakes(TZVPixelFormat Format) {
  return Format == zv1g || Format == zv8p || Format == zv8g || Format == zv16g || Format == zv24RGB;
}

bool PNGWritesRowsInOrder(const TIOParams& Params) {
  // One sample per pixel goes through a grey test or a quantizer, and 1 bit through a
  // two-colour copy; the colour layouts take each row as it comes.
  return Params.SamplesPerPixel != 1 && Params.BitsPerSample != 1;
}

void WritePNGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVMask* AlphaMask,
                    TZVProgressRecord& Progress) {
  TPNGAlphaRows alpha;
  alpha.Mask = AlphaMask;
  WritePNGImage(Stream, Bitmap, Params, alpha, Progress);
}

void WritePNGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  TPNGAlphaRows alpha;
  alpha.Plane = Bitmap.GetAlphaChannelOrNil();
  WritePNGImage(Stream, Bitmap, Params, alpha, Progress);
}
