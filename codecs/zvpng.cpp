#include "zvpng.h"
#include <png.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvioparams.h"
#include "StrUtils.h"
#include "radudizproc_reduce.h"
#include "zvformats.h"
#include "zvmask.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

// libpng reports errors by long-jumping out of its own frames. Every call into libpng runs inside
// PngGuarded, whose setjmp frame holds nothing with a destructor; callbacks turn C++ failures into
// libpng errors before they could cross C frames. Failures become EZVException only out here.

namespace {
struct TPngState {
  TStream* Stream = nullptr;
  bool* Abort = nullptr;
  bool Tolerated = false;  // the last error was "Extra compressed data"
  char Message[200] = {};
};

void SetMessage(TPngState* S, const char* Text) { std::snprintf(S->Message, sizeof S->Message, "%s", Text); }

[[noreturn]] void PngError(png_structp Png, png_const_charp Message) {
  auto* s = static_cast<TPngState*>(png_get_error_ptr(Png));
  SetMessage(s, Message ? Message : "libpng error");
  s->Tolerated = Message != nullptr && std::strcmp(Message, "Extra compressed data") == 0;
  png_longjmp(Png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp Png, png_bytep Data, size_t Length) {
  auto* s = static_cast<TPngState*>(png_get_io_ptr(Png));
  bool ok = false;
  try {
    ok = s->Stream->Read(Data, static_cast<Int64>(Length)) == static_cast<Int64>(Length);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    s->Tolerated = false;
    SetMessage(s, "the file ends early");
    png_longjmp(Png, 1);
  }
}

void PngWriteData(png_structp Png, png_bytep Data, size_t Length) {
  auto* s = static_cast<TPngState*>(png_get_io_ptr(Png));
  if (s->Abort && *s->Abort) return;
  bool ok = false;
  try {
    ok = s->Stream->Write(Data, static_cast<Int64>(Length)) == static_cast<Int64>(Length);
  } catch (...) {
    ok = false;
  }
  // A short write ends the file quietly: the caller sees the abort flag.
  if (!ok && s->Abort) *s->Abort = true;
}

void PngFlush(png_structp) {}

// Runs Fn (which only calls libpng) and tells whether libpng raised an error.
template <typename F>
bool PngGuarded(png_structp Png, F&& Fn) {
  if (setjmp(png_jmpbuf(Png))) return false;
  Fn();
  return true;
}

struct TReadHandles {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TReadHandles() {
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
};

struct TWriteHandles {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TWriteHandles() {
    if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
};

// Text chunks: keywords and tEXt/zTXt texts are Latin-1, iTXt texts UTF-8; the parameters hold UTF-8.
constexpr Integer kLatin1CodePage = 28591;

// The Latin-1 form of a UTF-8 text; false when some character lies beyond Latin-1.
bool Utf8ToLatin1(const std::string& Utf8, std::string& Latin1) {
  Latin1.clear();
  for (char16_t c : Utf8ToUtf16(Utf8)) {
    if (c > 0xFF) return false;
    Latin1.push_back(static_cast<char>(c));
  }
  return true;
}

[[noreturn]] void Fail(bool* Abort, const std::string& Message) {
  if (Abort) *Abort = true;
  throw EZVException("PNG: " + Message);
}

// Reports Trunc(counter x increment) when it changes within a pass.
class TPassProgress {
 public:
  TPassProgress(TZVProgressRecord& Progress, Int64 RowsTotal, bool OnlyOnChange)
      : FProgress(Progress), FOnlyOnChange(OnlyOnChange) {
    FProgress.per1 = RowsTotal > 0 ? 100.0 / static_cast<double>(RowsTotal) : 0;
    FProgress.val = 0;
  }
  void NewPass() { FLast = -1; }
  void Step() {
    ++FProgress.val;
    if (!FProgress.fOnProgress) return;
    const Integer pct = static_cast<Integer>(Trunc(FProgress.val * FProgress.per1));
    if (FOnlyOnChange && pct == FLast) return;
    FLast = pct;
    FProgress.fOnProgress(FProgress.Sender, pct);
  }

 private:
  TZVProgressRecord& FProgress;
  bool FOnlyOnChange;
  Integer FLast = -1;
};

// The deflate format cannot expand a byte into more than about 1032 bytes.
constexpr Int64 kMaxInflateRatio = 1032;
}  // namespace

bool IsPNGStream(TStream* Stream) {
  const Int64 pos = Stream->Position();
  Byte sig[8] = {};
  const Int64 got = Stream->Read(sig, 8);
  Stream->SetPosition(pos);
  return got >= 4 && sig[0] == 0x89 && sig[1] == 0x50 && sig[2] == 0x4E && sig[3] == 0x47;
}

void ReadPNGStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress) {
  bool localAbort = false;
  bool* abort = Progress.Aborting ? Progress.Aborting : &localAbort;
  TPngState state;
  state.Stream = Stream;
  state.Abort = abort;

  TReadHandles h;
  h.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (h.Png) h.Info = png_create_info_struct(h.Png);
  if (!h.Png || !h.Info) Fail(abort, "cannot create the decoder");
  png_set_read_fn(h.Png, &state, PngReadData);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Fuzzing reaches the decoder only when mutated chunks keep passing their checksums.
  png_set_crc_action(h.Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(h.Png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  const Int64 start = Stream->Position();
  const Int64 available = Stream->Size() - start;
  if (!PngGuarded(h.Png, [&] { png_read_info(h.Png, h.Info); })) Fail(abort, state.Message);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(h.Png, h.Info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  const int fileChannels = png_get_channels(h.Png, h.Info);
  const Int64 rawSize = Int64(height) * ((Int64(width) * depth * fileChannels + 7) / 8 + 1);
  if (rawSize > available * kMaxInflateRatio + 4096)
    Fail(abort, std::to_string(width) + " x " + std::to_string(height) + " pixels cannot come from " +
                    std::to_string(available) + " bytes");

  // Text chunks before the image data.
  Params->PNG_TextKeys.Clear();
  Params->PNG_TextValues.Clear();
  png_textp text = nullptr;
  int textCount = 0;
  png_get_text(h.Png, h.Info, &text, &textCount);
  for (int i = 0; i < textCount; ++i) {
    const bool international = text[i].compression >= PNG_ITXT_COMPRESSION_NONE;
    // libpng gives an iTXt text's length in itxt_length and leaves text_length 0.
    const std::string value = text[i].text ? std::string(text[i].text, international ? text[i].itxt_length : text[i].text_length)
                                           : std::string();
    Params->PNG_TextKeys.Add(CodePageToUtf8(text[i].key ? text[i].key : "", kLatin1CodePage));
    Params->PNG_TextValues.Add(international ? value : CodePageToUtf8(value, kLatin1CodePage));
  }
  png_color_16p background = nullptr;
  if (png_get_bKGD(h.Png, h.Info, &background) && background)
    Params->PNG_Background = MakeRGB(Byte(background->red), Byte(background->green), Byte(background->blue));

  const bool grey = colorType == PNG_COLOR_TYPE_GRAY, palette = colorType == PNG_COLOR_TYPE_PALETTE;
  const bool native = Params->NativePixelFormat && (depth == 8 || depth == 16) && (grey || palette);
  // Palette images of 2 to 8 bits come from libpng as indexes, one per byte, and are mapped to
  // their colours and tRNS alpha here: libpng would show an index past the palette as black.
  const bool mapPalette = !native && palette && depth >= 2;
  if (!native) {
    if (grey && (depth == 2 || depth == 4)) png_set_expand_gray_1_2_4_to_8(h.Png);
    if (depth == 16) png_set_strip_16(h.Png);
    if (depth == 2 || depth == 4) png_set_packing(h.Png);
    if ((grey || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) && depth > 1) png_set_gray_to_rgb(h.Png);
    if (depth > 1 && !palette) {
      png_set_bgr(h.Png);
      png_set_tRNS_to_alpha(h.Png);
    }
  } else if (depth == 16) {
    png_set_swap(h.Png);
  }
  int passes = 1;
  if (!PngGuarded(h.Png, [&] {
        passes = png_set_interlace_handling(h.Png);
        png_read_update_info(h.Png, h.Info);
      }))
    Fail(abort, state.Message);
  const int channels = png_get_channels(h.Png, h.Info);

  Params->SetFrameCount(1);
  Params->Width = Params->FileWidth = static_cast<Integer>(width);
  Params->Height = Params->FileHeight = static_cast<Integer>(height);
  Params->BitsPerSample = palette ? 8 : depth;
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB: Params->SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: Params->SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: Params->SamplesPerPixel = 4; break;
    default: Params->SamplesPerPixel = 1; break;
  }
  png_uint_32 ppmX = 0, ppmY = 0;
  int unit = 0;
  if (!png_get_pHYs(h.Png, h.Info, &ppmX, &ppmY, &unit) || unit != PNG_RESOLUTION_METER) ppmX = ppmY = 0;
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const Integer dpiX = static_cast<Integer>(Round(ppmX / 100.0 * 2.54));
  const Integer dpiY = static_cast<Integer>(Round(ppmY / 100.0 * 2.54));
  Params->SetHorizontalDpi(dpiX == 0 ? gs->DefaultDpiX : dpiX);
  Params->SetVerticalDpi(dpiY == 0 ? gs->DefaultDpiY : dpiY);
  Params->FreeColorMap();
  png_colorp pal = nullptr;
  int palCount = 0;
  if (palette && png_get_PLTE(h.Png, h.Info, &pal, &palCount))
    for (int i = 0; i < palCount; ++i) Params->ColorMap.push_back(MakeRGB(pal[i].red, pal[i].green, pal[i].blue));
  Params->PNG_Interlaced = interlace != PNG_INTERLACE_NONE;
  if (ParamsOnly) return;

  // Pixel format.
  const Integer w = static_cast<Integer>(width), hgt = static_cast<Integer>(height);
  TZVPixelFormat pf = zv24RGB;
  if (depth == 1 && !palette) pf = zv1g;
  else if (native && palette) pf = zv8p;
  else if (native && depth == 8) pf = zv8g;
  else if (native) pf = zv16g;
  const bool onePalette = depth == 1 && palette;
  png_bytep trans = nullptr;
  int transCount = 0;
  if (palette && (!png_get_tRNS(h.Png, h.Info, &trans, &transCount, nullptr) || trans == nullptr)) transCount = 0;
  const bool alpha = (channels == 4 && !native) || (mapPalette && transCount > 0);
  if (!native && pf == zv24RGB && !onePalette && !mapPalette && channels != 3 && channels != 4)
    Fail(abort, "unexpected sample layout");
  if (mapPalette && channels != 1) Fail(abort, "unexpected sample layout");
  auto badIndex = [&](Integer Index) {
    Fail(abort, "pixel index " + std::to_string(Index) + " past the " + std::to_string(palCount) + "-entry palette");
  };
  if (!Bitmap->Allocate(w, hgt, pf)) Fail(abort, "cannot allocate " + std::to_string(w) + " x " + std::to_string(hgt) + " pixels");
  if (pf == zv8p) {
    for (int i = 0; i < palCount && i < Bitmap->GetPaletteLength(); ++i) Bitmap->SetPaletteEntry(i, Params->ColorMap[i]);
    Bitmap->SetPaletteUsed(256);
  }
  TZVBitmap* alphaPlane = nullptr;
  if (alpha) {
    alphaPlane = Bitmap->GetAlphaChannel();
    alphaPlane->Full = false;
  }

  const bool interlaced = passes > 1;
  const Int64 bufRow = mapPalette ? Int64(w) : alpha ? Int64(w) * 4 : onePalette ? (w + 7) / 8 + 1 : 0;
  std::vector<Byte> buffer(static_cast<size_t>(bufRow * (interlaced ? hgt : 1)), 0);
  const TRGB c0 = Params->ColorMapCount() > 0 ? Params->ColorMap[0] : TRGB{};
  const TRGB c1 = Params->ColorMapCount() > 1 ? Params->ColorMap[1] : c0;
  TPassProgress progress(Progress, Int64(hgt) * passes, true);
  bool failed = false;
  for (int pass = 0; pass < passes && !*abort && !failed; ++pass) {
    progress.NewPass();
    for (Integer y = 0; y < hgt && !*abort; ++y) {
      Byte* dst = static_cast<Byte*>(Bitmap->GetScanline(y));
      Byte* into = bufRow > 0 ? buffer.data() + (interlaced ? Int64(y) * bufRow : 0) : dst;
      if (!PngGuarded(h.Png, [&] { png_read_row(h.Png, into, nullptr); }) && !state.Tolerated) {
        failed = true;
        break;
      }
      if (mapPalette) {
        TRGB* px = reinterpret_cast<TRGB*>(dst);
        Byte* a = alpha ? static_cast<Byte*>(alphaPlane->GetScanline(y)) : nullptr;
        for (Integer x = 0; x < w; ++x) {
          const Byte idx = into[x];
          if (idx >= palCount) badIndex(idx);
          px[x] = Params->ColorMap[idx];
          if (a) a[x] = idx < transCount ? trans[idx] : 255;
        }
      } else if (alpha) {
        Byte* a = static_cast<Byte*>(alphaPlane->GetScanline(y));
        for (Integer x = 0; x < w; ++x) {
          dst[3 * x] = into[4 * x];
          dst[3 * x + 1] = into[4 * x + 1];
          dst[3 * x + 2] = into[4 * x + 2];
          a[x] = into[4 * x + 3];
        }
      } else if (onePalette) {
        TRGB* px = reinterpret_cast<TRGB*>(dst);
        for (Integer x = 0; x < w; ++x) {
          const bool set = (into[x >> 3] & (0x80 >> (x & 7))) != 0;
          if (set && palCount < 2) badIndex(1);
          px[x] = set ? c1 : c0;
        }
      }
      progress.Step();
    }
  }
  if (failed) Fail(abort, state.Message);
  if (!*abort && !PngGuarded(h.Png, [&] { png_read_end(h.Png, nullptr); }) && !state.Tolerated)
    Fail(abort, state.Message);
  // Indexes of a palette image read as it is are checked once every pass has filled its rows.
  if (pf == zv8p && !*abort)
    for (Integer y = 0; y < hgt; ++y) {
      const Byte* idx = static_cast<const Byte*>(Bitmap->GetScanline(y));
      for (Integer x = 0; x < w; ++x)
        if (idx[x] >= palCount) badIndex(idx[x]);
    }

  // Transparent palette entries of a palette image read as it is.
  if (pf == zv8p && transCount > 0) {
    TZVBitmap* a = Bitmap->GetAlphaChannel();
    a->Full = false;
    for (Integer y = 0; y < hgt; ++y) {
      const Byte* idx = static_cast<const Byte*>(Bitmap->GetScanline(y));
      Byte* ar = static_cast<Byte*>(a->GetScanline(y));
      for (Integer x = 0; x < w; ++x) ar[x] = idx[x] < transCount ? trans[idx[x]] : 255;
    }
  }
}

namespace {
// One source row as blue, green, red triples; the bits of a zv1g row show Bit0 and Bit1.
const Byte* RowBGR(TZVBitmap* B, const Byte* Src, Integer W, std::vector<Byte>& Buf,
                   TRGB Bit0 = TRGB{0, 0, 0}, TRGB Bit1 = TRGB{255, 255, 255}) {
  const TZVPixelFormat pf = B->GetPixelFormat();
  if (pf == zv24RGB) return Src;
  Buf.resize(static_cast<size_t>(W) * 3);
  for (Integer x = 0; x < W; ++x) {
    TRGB c;
    switch (pf) {
      case zv1g: c = (Src[x >> 3] & (0x80 >> (x & 7))) ? Bit1 : Bit0; break;
      case zv8g: c = TRGB{Src[x], Src[x], Src[x]}; break;
      case zv16g: {
        Word v;
        std::memcpy(&v, Src + 2 * x, 2);
        c = TRGB{Byte(v >> 8), Byte(v >> 8), Byte(v >> 8)};
        break;
      }
      default: B->GetPaletteEntry(Src[x], c); break;
    }
    Buf[3 * x] = c.b;
    Buf[3 * x + 1] = c.g;
    Buf[3 * x + 2] = c.r;
  }
  return Buf.data();
}

bool AllGrey(TZVBitmap* B) {
  for (Integer y = 0; y < B->GetHeight(); ++y) {
    const TRGB* r = static_cast<const TRGB*>(B->GetScanline(y));
    for (Integer x = 0; x < B->GetWidth(); ++x)
      if (r[x].r != r[x].g || r[x].g != r[x].b) return false;
  }
  return true;
}

bool HasTransparency(TZVMask* Mask, Integer W, Integer H) {
  if (Mask == nullptr || Mask->Full || Mask->BitsPerPixel() != 8) return false;
  if (Mask->Width() < W || Mask->Height() < H) return false;
  for (Integer y = 0; y < H; ++y) {
    const Byte* r = Mask->GetScanline(y);
    if (r == nullptr) return false;
    for (Integer x = 0; x < W; ++x)
      if (r[x] < 255) return true;
  }
  return false;
}
}  // namespace

void WritePNGStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, TZVMask* AlphaMask,
                    TZVProgressRecord& Progress) {
  bool localAbort = false;
  bool* abort = Progress.Aborting ? Progress.Aborting : &localAbort;
  *abort = false;
  const Integer w = Bitmap->GetWidth(), hgt = Bitmap->GetHeight();
  if (w <= 0 || hgt <= 0) throw EZVException("PNG: cannot write an empty image");

  // Normalised depth, written back for the caller.
  Integer bits = Params->BitsPerSample;
  if (bits > 8) bits = 16;
  if (Params->SamplesPerPixel == 1 && bits != 1 && bits != 8 && bits != 16) bits = 8;
  Params->BitsPerSample = bits;

  if (const TZVPixelFormat f = Bitmap->GetPixelFormat(); f != zv1g && f != zv8p && f != zv8g && f != zv16g && f != zv24RGB)
    throw EZVException("PNG: cannot write pixel format " + std::to_string(int(f)) + "; convert the image first");
  // The working image: at 1 bit, the image's two colours as bits, or a black and white copy.
  std::unique_ptr<TZVBitmap> work;
  TZVBitmap* img = Bitmap;
  // The colours of the working image's bits where they go out as colour samples.
  TRGB bit0 = MakeRGB(0, 0, 0), bit1 = MakeRGB(255, 255, 255);
  if (bits == 1 && Bitmap->GetPixelFormat() != zv1g) {
    TRGB c0{}, c1{};
    work = ExtractTwoColorBitmap(Bitmap, c0, c1);
    if (work) {
      bit0 = c0;
      bit1 = c1;
    } else {
      work = std::make_unique<TZVBitmap>(w, hgt, zv1g);
      if (work->IsEmpty())
        throw EZVException("PNG: cannot allocate a " + std::to_string(w) + " x " + std::to_string(hgt) + " working copy");
      work->CopyConvertFrom(Bitmap);
    }
    img = work.get();
  }
  const TZVPixelFormat pf = img->GetPixelFormat();
  const bool transparent = HasTransparency(AlphaMask, w, hgt);

  // Colour type and depth.
  enum TOut { oGrey1, oGrey, oGreyAlpha, oPalette, oRGB, oRGBA } out;
  Integer depth = 8;
  if (Params->SamplesPerPixel == 1 && pf == zv1g && bits == 1) {
    out = oGrey1;
    depth = 1;
  } else if (Params->SamplesPerPixel == 1) {
    depth = bits == 16 ? 16 : 8;
    if (pf == zv8p) {
      // A palette image keeps its own palette; with transparency it goes out as RGBA, since
      // a mask need not follow the palette entries.
      out = transparent ? oRGBA : oPalette;
      if (out == oRGBA) depth = 8;
    } else if (pf == zv8g || pf == zv16g || pf == zv1g || AllGrey(img)) {
      // Grey images stay grey, with their alpha as a grey-alpha image.
      out = transparent ? oGreyAlpha : oGrey;
    } else {
      // Colour through the quantizer; with transparency entry 0 is the transparent one.
      out = oPalette;
      if (transparent) depth = 8;
    }
  } else {
    out = transparent ? oRGBA : oRGB;
  }

  TPngState state;
  state.Stream = Stream;
  state.Abort = abort;
  TWriteHandles h;
  h.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (h.Png) h.Info = png_create_info_struct(h.Png);
  if (!h.Png || !h.Info) throw EZVException("PNG: Error on creating PNG");
  png_set_write_fn(h.Png, &state, PngWriteData, PngFlush);

  int colorType = PNG_COLOR_TYPE_RGB;
  switch (out) {
    case oGrey1: case oGrey: colorType = PNG_COLOR_TYPE_GRAY; break;
    case oGreyAlpha: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case oPalette: colorType = PNG_COLOR_TYPE_PALETTE; break;
    case oRGB: colorType = PNG_COLOR_TYPE_RGB; break;
    case oRGBA: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
  }
  std::vector<png_color> palette;
  std::unique_ptr<TZVQuantizer> quantizer;
  const bool zeroTransparent = out == oPalette && pf != zv8p && transparent;
  const png_byte trnsZero = 0;
  if (out == oPalette && pf == zv8p) {
    for (Integer i = 0; i < 256; ++i) {
      TRGB c{};
      if (i < img->GetPaletteLength()) img->GetPaletteEntry(i, c);
      palette.push_back(png_color{c.r, c.g, c.b});
    }
  } else if (out == oPalette) {
    TZVArrayOfTRGB colours(256);
    if (zeroTransparent) {
      quantizer = std::make_unique<TZVQuantizer>(img, colours, std::min(1 << std::min(bits, 16), 255));
      palette.push_back(png_color{Params->PNG_Background.r, Params->PNG_Background.g, Params->PNG_Background.b});
      for (Integer i = 0; i < 255; ++i) palette.push_back(png_color{colours[i].r, colours[i].g, colours[i].b});
    } else {
      quantizer = std::make_unique<TZVQuantizer>(img, colours, 256);
      for (Integer i = 0; i < 256; ++i) palette.push_back(png_color{colours[i].r, colours[i].g, colours[i].b});
    }
  }
  // Background: the nearest palette entry, or the colour itself.
  png_color_16 bk{};
  const TRGB bg = Params->PNG_Background;
  if (out == oPalette) {
    Integer best = 0;
    Int64 bestDist = -1;
    for (Integer i = 0; i < 256; ++i) {
      const Int64 d = Int64(palette[i].red - bg.r) * (palette[i].red - bg.r) +
                      Int64(palette[i].green - bg.g) * (palette[i].green - bg.g) +
                      Int64(palette[i].blue - bg.b) * (palette[i].blue - bg.b);
      if (bestDist < 0 || d < bestDist) {
        bestDist = d;
        best = i;
      }
    }
    bk.index = static_cast<png_byte>(best);
  } else {
    const Word scale = depth == 16 ? 257 : 1;
    bk.red = Word(bg.r * scale);
    bk.green = Word(bg.g * scale);
    bk.blue = Word(bg.b * scale);
    bk.gray = depth == 1 ? (bg.r > 127 ? 1 : 0) : Word(bg.r * scale);
  }
  // Text chunks: as many as there are key and value pairs.
  const Integer textCount = std::min(Params->PNG_TextKeys.Count(), Params->PNG_TextValues.Count());
  // Texts go out as tEXt in Latin-1; a text with characters beyond Latin-1 goes out whole as an
  // uncompressed iTXt chunk in UTF-8.
  std::vector<png_text> texts(static_cast<size_t>(textCount));
  std::vector<std::string> keys(static_cast<size_t>(textCount)), values(static_cast<size_t>(textCount));
  for (Integer i = 0; i < textCount; ++i) {
    keys[i] = Utf8ToCodePage(Params->PNG_TextKeys.Strings(i), kLatin1CodePage);
    const std::string& value = Params->PNG_TextValues.Strings(i);
    const bool latin1 = Utf8ToLatin1(value, values[i]);
    if (!latin1) values[i] = value;
    texts[i].compression = latin1 ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
    texts[i].key = keys[i].data();
    texts[i].text = values[i].data();
    if (latin1) texts[i].text_length = values[i].size();
    else texts[i].itxt_length = values[i].size();
  }
  int filters = -1;
  switch (Params->PNG_Filter) {
    case 0: filters = PNG_FILTER_NONE; break;
    case 1: filters = PNG_FILTER_SUB; break;
    case 2: filters = PNG_FILTER_PAETH; break;
    case 3: filters = PNG_FILTER_UP; break;
    case 4: filters = PNG_FILTER_AVG; break;
    case 5: filters = PNG_ALL_FILTERS; break;
    default: break;
  }
  const png_uint_32 ppmX = static_cast<png_uint_32>(Round(Params->DpiX * 100 / 2.54));
  const png_uint_32 ppmY = static_cast<png_uint_32>(Round(Params->DpiY * 100 / 2.54));
  int passes = 1;
  const bool headerOk = PngGuarded(h.Png, [&] {
    png_set_IHDR(h.Png, h.Info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(hgt), depth, colorType,
                 Params->PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(h.Png, h.Info, palette.data(), static_cast<int>(palette.size()));
    if (zeroTransparent) png_set_tRNS(h.Png, h.Info, &trnsZero, 1, nullptr);
    png_set_pHYs(h.Png, h.Info, ppmX, ppmY, PNG_RESOLUTION_METER);
    if (filters >= 0) png_set_filter(h.Png, PNG_FILTER_TYPE_BASE, filters);
    png_set_bKGD(h.Png, h.Info, &bk);
    png_set_compression_level(h.Png, Params->PNG_Compression);
    if (textCount > 0) png_set_text(h.Png, h.Info, texts.data(), textCount);
    png_write_info(h.Png, h.Info);
    if (out == oRGB || out == oRGBA) png_set_bgr(h.Png);
    passes = png_set_interlace_handling(h.Png);
  });
  if (!headerOk) throw EZVException(std::string("PNG: Error on creating PNG: ") + state.Message);

  Int64 rowBytes = 0;
  switch (out) {
    case oGrey1: rowBytes = (w + 7) / 8; break;
    case oGrey: rowBytes = Int64(w) * (depth / 8); break;
    case oGreyAlpha: rowBytes = Int64(w) * 2 * (depth / 8); break;
    case oPalette: rowBytes = w; break;
    case oRGB: rowBytes = Int64(w) * 3; break;
    case oRGBA: rowBytes = Int64(w) * 4; break;
  }
  std::vector<Byte> row(static_cast<size_t>(rowBytes)), bgr;
  TPassProgress progress(Progress, Int64(hgt) * passes, false);
  for (int pass = 0; pass < passes && !*abort; ++pass) {
    progress.NewPass();
    for (Integer y = 0; y < hgt && !*abort; ++y) {
      const Byte* src = static_cast<const Byte*>(img->GetScanline(y));
      const Byte* a = transparent ? AlphaMask->GetScanline(y) : nullptr;
      Byte* o = row.data();
      auto greyOf = [&](Integer x) -> Word {  // the pixel as a sample of the output depth
        switch (pf) {
          case zv16g: {
            Word v;
            std::memcpy(&v, src + 2 * x, 2);
            return depth == 16 ? v : Word(v >> 8);
          }
          case zv1g: return (src[x >> 3] & (0x80 >> (x & 7))) ? (depth == 16 ? 65535 : 255) : 0;
          case zv24RGB: return depth == 16 ? Word(src[3 * x] * 257) : src[3 * x];
          default: return depth == 16 ? Word(src[x] * 257) : src[x];
        }
      };
      switch (out) {
        case oGrey1: std::memcpy(o, src, static_cast<size_t>(rowBytes)); break;
        case oPalette:
          if (!quantizer) {
            std::memcpy(o, src, static_cast<size_t>(w));
            break;
          }
          for (Integer x = 0; x < w; ++x) {
            const TRGB c = reinterpret_cast<const TRGB*>(src)[x];
            if (zeroTransparent)
              o[x] = a[x] < 255 ? 0 : Byte(std::clamp<Integer>(quantizer->ColorIndex(c), 0, 254) + 1);
            else
              o[x] = Byte(std::clamp<Integer>(quantizer->ColorIndex(c), 0, 255));
          }
          break;
        case oGrey:
        case oGreyAlpha: {
          const Integer step = out == oGreyAlpha ? 2 : 1;
          for (Integer x = 0; x < w; ++x) {
            const Word v = greyOf(x);
            if (depth == 16) {
              o[2 * step * x] = Byte(v >> 8);
              o[2 * step * x + 1] = Byte(v);
              if (step == 2) o[4 * x + 2] = o[4 * x + 3] = a[x];
            } else {
              o[step * x] = Byte(v);
              if (step == 2) o[2 * x + 1] = a[x];
            }
          }
          break;
        }
        case oRGB: std::memcpy(o, RowBGR(img, src, w, bgr, bit0, bit1), static_cast<size_t>(rowBytes)); break;
        case oRGBA: {
          const Byte* p = RowBGR(img, src, w, bgr, bit0, bit1);
          for (Integer x = 0; x < w; ++x) {
            o[4 * x] = p[3 * x];
            o[4 * x + 1] = p[3 * x + 1];
            o[4 * x + 2] = p[3 * x + 2];
            o[4 * x + 3] = a[x];
          }
          break;
        }
      }
      if (!PngGuarded(h.Png, [&] { png_write_row(h.Png, row.data()); }))
        throw EZVException(std::string("PNG: Error on creating PNG: ") + state.Message);
      progress.Step();
    }
  }
  if (!*abort && !PngGuarded(h.Png, [&] { png_write_end(h.Png, h.Info); }))
    throw EZVException(std::string("PNG: Error on creating PNG: ") + state.Message);
}

namespace {
void RegistryReadPNG(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  ReadPNGStream(Stream, Bitmap, Params, ParamsOnly, Progress);
}

void RegistryWritePNG(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  TZVBitmap* plane = Bitmap->GetAlphaChannelOrNil();
  if (plane == nullptr || plane->Full) {
    WritePNGStream(Stream, Bitmap, Params, nullptr, Progress);
    return;
  }
  TZVMask mask;
  mask.Allocate(Bitmap->GetWidth(), Bitmap->GetHeight(), 8);
  for (Integer y = 0; y < Bitmap->GetHeight(); ++y)
    std::memcpy(mask.GetScanline(y), plane->GetScanline(y), static_cast<size_t>(Bitmap->GetWidth()));
  mask.Full = false;
  WritePNGStream(Stream, Bitmap, Params, &mask, Progress);
}
}  // namespace

const TZVCodecEntry kPNGCodec = {.FileType = zvfPNG,
                                 .ReadProc = RegistryReadPNG,
                                 .WriteProc = RegistryWritePNG,
                                 .TestProc = [](TStream* Stream, TZVFileFormat) { return IsPNGStream(Stream); }};
