#include "zvpng.h"
#include <png.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// libpng reports errors by long-jumping out of its own frames. Every call into libpng runs inside
// PngGuarded, whose setjmp frame holds nothing with a destructor; callbacks turn C++ failures into
// libpng errors before they could cross C frames. Failures become EZVException only out here.

namespace {
constexpr const char* kCodec = "PNG";

struct TPngState {
  TStream* Stream = nullptr;
  TZVAbortFlag* Abort = nullptr;  // the writer's short-write flag
  bool Tolerated = false;  // the last error was "Extra compressed data"
  Int64 Refused = 0;       // a block the allocator refused, in bytes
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

// The reader's allocator: no block larger than what the rest of the stream can still deliver
// (inflated at most kZVMaxInflateRatio times, plus working room), so that a chunk claiming
// gigabytes in a small file is refused before it is allocated and zero-filled.
png_voidp PngLimitedAlloc(png_structp Png, png_alloc_size_t Size) {
  auto* s = static_cast<TPngState*>(png_get_mem_ptr(Png));
  if (s != nullptr && s->Stream != nullptr) {
    const Int64 left = std::max<Int64>(0, s->Stream->Size() - s->Stream->Position());
    if (static_cast<Int64>(std::min<png_alloc_size_t>(Size, INT64_MAX)) > left * kZVMaxInflateRatio + (Int64(1) << 20)) {
      s->Refused = static_cast<Int64>(Size);
      return nullptr;
    }
  }
  return std::malloc(Size);
}

void PngFree(png_structp, png_voidp Block) { std::free(Block); }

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

// Raises the libpng failure of Step through the codec frame.
[[noreturn]] void FailLibpng(TZVProgressRecord& Progress, const TPngState& State, const char* Step) {
  if (State.Refused > 0)
    ZVCodecFail(Progress, kCodec, Step,
                "a block of " + std::to_string(State.Refused) + " bytes is more than the file can still deliver");
  ZVCodecFail(Progress, kCodec, Step, State.Message[0] ? State.Message : "libpng error");
}

// Runs Fn through PngGuarded and raises when libpng failed (a tolerated error passes when
// Tolerate is set).
template <typename F>
void PngStep(png_structp Png, const TPngState& State, TZVProgressRecord& Progress, const char* Step, F&& Fn,
             bool Tolerate = false) {
  if (!PngGuarded(Png, std::forward<F>(Fn)) && !(Tolerate && State.Tolerated)) FailLibpng(Progress, State, Step);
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

// The image header (IHDR): one parse and one write routine through libpng.
struct TPNGHeader {
  png_uint_32 Width = 0, Height = 0;
  int Depth = 0, ColorType = PNG_COLOR_TYPE_RGB, Interlace = PNG_INTERLACE_NONE;

  void Parse(png_structp Png, png_infop Info) {
    png_get_IHDR(Png, Info, &Width, &Height, &Depth, &ColorType, &Interlace, nullptr, nullptr);
  }
  void Write(png_structp Png, png_infop Info) const {
    png_set_IHDR(Png, Info, Width, Height, Depth, ColorType, Interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
  }
  bool IsGrey() const { return ColorType == PNG_COLOR_TYPE_GRAY; }
  bool IsPalette() const { return ColorType == PNG_COLOR_TYPE_PALETTE; }
  Integer Samples() const {
    switch (ColorType) {
      case PNG_COLOR_TYPE_RGB: return 3;
      case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
      case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
      default: return 1;
    }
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
}  // namespace

bool IsPNGStream(TStream* Stream) {
  const Int64 pos = Stream->Position();
  Byte sig[8] = {};
  const Int64 got = Stream->Read(sig, 8);
  Stream->SetPosition(pos);
  return got >= 4 && sig[0] == 0x89 && sig[1] == 0x50 && sig[2] == 0x4E && sig[3] == 0x47;
}

namespace {
// ---- Reading ----

// How the rows of one file reach the bitmap.
struct TPNGPlan {
  bool Native = false;       // grey or palette samples of 8 or 16 bits kept as they are
  bool KeepIndexes = false;  // palette indexes kept in a palette image (native, or a 1-bit palette)
  bool MapPalette = false;   // palette indexes mapped to their colours (and tRNS alpha) here
  TZVPixelFormat Format = zv24RGB;
  int Passes = 1;
  png_colorp Palette = nullptr;
  int PaletteCount = 0;
  png_bytep Trans = nullptr;  // tRNS alpha of the palette entries
  int TransCount = 0;
  png_color_16p TransColor = nullptr;  // tRNS sample value of a grey or colour image
};

void CreateReader(TReadHandles& H, TPngState& State, TZVProgressRecord& Progress) {
  H.Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &State, PngError, PngWarning, &State, PngLimitedAlloc,
                                   PngFree);
  if (H.Png) H.Info = png_create_info_struct(H.Png);
  if (!H.Png || !H.Info) ZVCodecFail(Progress, kCodec, "decoder", "cannot create the libpng decoder");
  png_set_read_fn(H.Png, &State, PngReadData);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Fuzzing reaches the decoder only when mutated chunks keep passing their checksums.
  png_set_crc_action(H.Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(H.Png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
}

// The text chunks before the image data, keys and values index-aligned, and the background.
void ReadTextsAndBackground(const TReadHandles& H, TIOParams* Params) {
  Params->PNG_TextKeys.Clear();
  Params->PNG_TextValues.Clear();
  png_textp text = nullptr;
  int count = 0;
  png_get_text(H.Png, H.Info, &text, &count);
  for (int i = 0; i < count; ++i) {
    const bool international = text[i].compression >= PNG_ITXT_COMPRESSION_NONE;
    // libpng gives an iTXt text's length in itxt_length and leaves text_length 0.
    const size_t length = international ? text[i].itxt_length : text[i].text_length;
    const std::string value = text[i].text ? std::string(text[i].text, length) : std::string();
    Params->PNG_TextKeys.Add(CodePageToUtf8(text[i].key ? text[i].key : "", kLatin1CodePage));
    Params->PNG_TextValues.Add(international ? value : CodePageToUtf8(value, kLatin1CodePage));
  }
  png_color_16p background = nullptr;
  if (png_get_bKGD(H.Png, H.Info, &background) && background)
    Params->PNG_Background = MakeRGB(Byte(background->red), Byte(background->green), Byte(background->blue));
}

bool IsBlackAndWhite(const png_color& A, const png_color& B) {
  const bool aBlack = A.red == 0 && A.green == 0 && A.blue == 0, bBlack = B.red == 0 && B.green == 0 && B.blue == 0;
  const bool aWhite = A.red == 255 && A.green == 255 && A.blue == 255,
             bWhite = B.red == 255 && B.green == 255 && B.blue == 255;
  return (aBlack && bWhite) || (aWhite && bBlack);
}

// The pixel format and the way the rows take: palette and transparency first.
TPNGPlan MakePlan(const TReadHandles& H, const TPNGHeader& Header, const TIOParams* Params) {
  TPNGPlan p;
  const bool grey = Header.IsGrey(), palette = Header.IsPalette();
  png_get_PLTE(H.Png, H.Info, &p.Palette, &p.PaletteCount);
  png_bytep trans = nullptr;
  int transCount = 0;
  png_color_16p transColor = nullptr;
  if (png_get_tRNS(H.Png, H.Info, &trans, &transCount, &transColor)) {
    if (palette && trans != nullptr) {
      p.Trans = trans;
      p.TransCount = transCount;
    } else if (!palette) {
      p.TransColor = transColor;
    }
  }
  p.Native = Params->NativePixelFormat && (Header.Depth == 8 || Header.Depth == 16) && (grey || palette);
  // A 1-bit palette keeps its two colours (and their transparency) in a palette image; a black
  // and white one without transparency reads as colours.
  const bool twoEntries = palette && Header.Depth == 1 &&
                          !(p.TransCount == 0 && p.PaletteCount == 2 && IsBlackAndWhite(p.Palette[0], p.Palette[1]));
  p.KeepIndexes = (p.Native && palette) || twoEntries;
  // libpng would show an index past the palette as black: other palette images are mapped here.
  p.MapPalette = palette && !p.KeepIndexes;
  if (Header.Depth == 1 && !palette) p.Format = zv1g;
  else if (p.KeepIndexes) p.Format = zv8p;
  else if (p.Native) p.Format = Header.Depth == 8 ? zv8g : zv16g;
  return p;
}

// The libpng transformations that turn the file's samples into the plan's rows.
void SetTransforms(const TReadHandles& H, const TPNGHeader& Header, const TPNGPlan& Plan) {
  const int depth = Header.Depth;
  const bool grey = Header.IsGrey(), palette = Header.IsPalette();
  if (Plan.Native) {
    if (depth == 16) png_set_swap(H.Png);
    return;
  }
  if (grey && (depth == 2 || depth == 4)) png_set_expand_gray_1_2_4_to_8(H.Png);
  if (depth == 16) png_set_strip_16(H.Png);
  if (depth == 2 || depth == 4 || (palette && depth == 1)) png_set_packing(H.Png);
  if ((grey || Header.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) && depth > 1) png_set_gray_to_rgb(H.Png);
  if (depth > 1 && !palette) {
    png_set_bgr(H.Png);
    png_set_tRNS_to_alpha(H.Png);
  }
}

void StoreParams(const TReadHandles& H, const TPNGHeader& Header, const TPNGPlan& Plan, TIOParams* Params) {
  Params->SetFrameCount(1);
  Params->Width = Params->FileWidth = static_cast<Integer>(Header.Width);
  Params->Height = Params->FileHeight = static_cast<Integer>(Header.Height);
  Params->BitsPerSample = Header.IsPalette() ? 8 : Header.Depth;
  Params->SamplesPerPixel = Header.Samples();
  png_uint_32 ppmX = 0, ppmY = 0;
  int unit = 0;
  if (!png_get_pHYs(H.Png, H.Info, &ppmX, &ppmY, &unit) || unit != PNG_RESOLUTION_METER) ppmX = ppmY = 0;
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const Integer dpiX = static_cast<Integer>(Round(ppmX / 100.0 * 2.54));
  const Integer dpiY = static_cast<Integer>(Round(ppmY / 100.0 * 2.54));
  Params->SetHorizontalDpi(dpiX == 0 ? gs->DefaultDpiX : dpiX);
  Params->SetVerticalDpi(dpiY == 0 ? gs->DefaultDpiY : dpiY);
  Params->FreeColorMap();
  for (int i = 0; i < Plan.PaletteCount; ++i)
    Params->ColorMap.push_back(MakeRGB(Plan.Palette[i].red, Plan.Palette[i].green, Plan.Palette[i].blue));
  Params->PNG_Interlaced = Header.Interlace != PNG_INTERLACE_NONE;
}

// The shared size check: the stored rows against what deflate can make of the bytes present,
// and the library's pixel limit.
void CheckSize(const TPNGHeader& Header, Integer FileChannels, Int64 Available, TZVProgressRecord& Progress) {
  const Int64 w = Header.Width, h = Header.Height;
  const Integer bits = Header.Depth * FileChannels;
  ZVCheckImageSize(kCodec,
                   {.Width = w,
                    .Height = h,
                    .BitsPerPixel = bits,
                    .BytesNeeded = h * (ZVRowLength64(static_cast<Integer>(w), bits, 8) + 1),
                    .BytesPresent = Available,
                    .MaxExpansion = kZVMaxInflateRatio},
                   Progress);
}

void AllocateBitmap(TZVBitmap* Bitmap, const TPNGHeader& Header, const TPNGPlan& Plan, TIOParams* Params,
                    TZVProgressRecord& Progress) {
  const Integer w = static_cast<Integer>(Header.Width), h = static_cast<Integer>(Header.Height);
  if (!Bitmap->Allocate(w, h, Plan.Format))
    ZVCodecFail(Progress, kCodec, "allocation",
                "cannot allocate " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
  if (Plan.Format != zv8p) return;
  for (int i = 0; i < Plan.PaletteCount && i < Bitmap->GetPaletteLength(); ++i)
    Bitmap->SetPaletteEntry(i, Params->ColorMap[static_cast<size_t>(i)]);
  Bitmap->SetPaletteUsed(Header.Depth == 1 ? Plan.PaletteCount : 256);
}

// Takes the rows libpng delivers into the bitmap. Rows that need converting are read into a
// buffer of the reader's own: one row, or the whole image for interlaced files, whose passes
// refine the rows the previous ones left.
class TPNGRowReader {
 public:
  TPNGRowReader(TZVBitmap* Bitmap, const TPNGPlan& Plan, Integer Channels, TZVProgressRecord& Progress)
      : FBitmap(Bitmap), FPlan(Plan), FProgress(Progress), FWidth(Bitmap->GetWidth()) {
    FSplitAlpha = Channels == 4 && !Plan.Native;
    if (FSplitAlpha || (Plan.MapPalette && Plan.TransCount > 0)) {
      FAlpha = Bitmap->GetAlphaChannel();
      FAlpha->Full = false;
    }
    FRowBytes = FSplitAlpha ? Int64(FWidth) * 4 : Plan.MapPalette ? FWidth : 0;
    const Int64 rows = Plan.Passes > 1 ? Bitmap->GetHeight() : 1;
    FBuffer.assign(static_cast<size_t>(FRowBytes * rows), 0);
    for (int i = 0; i < Plan.PaletteCount; ++i)
      FColours.push_back(MakeRGB(Plan.Palette[i].red, Plan.Palette[i].green, Plan.Palette[i].blue));
  }
  // Where libpng puts row Y.
  Byte* Target(Integer Y) {
    if (FRowBytes == 0) return static_cast<Byte*>(FBitmap->GetScanline(Y));
    return FBuffer.data() + (FPlan.Passes > 1 ? Int64(Y) * FRowBytes : 0);
  }
  // Moves row Y from the buffer into the bitmap and its alpha plane.
  void Finish(Integer Y) {
    if (FRowBytes == 0) return;
    const Byte* in = Target(Y);
    Byte* dst = static_cast<Byte*>(FBitmap->GetScanline(Y));
    Byte* a = FAlpha ? static_cast<Byte*>(FAlpha->GetScanline(Y)) : nullptr;
    if (FPlan.MapPalette) {
      ZVMapIndexes(in, FWidth, FColours.data(), FPlan.PaletteCount, reinterpret_cast<TRGB*>(dst), FProgress, kCodec,
                   "pixel data");
      if (a) ZVMapIndexAlpha(in, FWidth, FPlan.Trans, FPlan.TransCount, a);
      return;
    }
    for (Integer x = 0; x < FWidth; ++x) {  // blue, green, red, alpha
      std::memcpy(dst + 3 * x, in + 4 * x, 3);
      a[x] = in[4 * x + 3];
    }
  }

 private:
  TZVBitmap* FBitmap;
  const TPNGPlan& FPlan;
  TZVProgressRecord& FProgress;
  Integer FWidth;
  bool FSplitAlpha = false;
  TZVBitmap* FAlpha = nullptr;
  Int64 FRowBytes = 0;
  std::vector<Byte> FBuffer;
  std::vector<TRGB> FColours;
};

void ReadRows(const TReadHandles& H, const TPngState& State, TZVBitmap* Bitmap, const TPNGPlan& Plan,
              TZVProgressRecord& Progress) {
  TPNGRowReader rows(Bitmap, Plan, png_get_channels(H.Png, H.Info), Progress);
  const Integer height = Bitmap->GetHeight();
  TZVRowProgress progress(Progress, Int64(height) * Plan.Passes, true);
  for (int pass = 0; pass < Plan.Passes && !progress.Aborted(); ++pass) {
    progress.NewPass();
    for (Integer y = 0; y < height && !progress.Aborted(); ++y) {
      Byte* into = rows.Target(y);
      // "Extra compressed data" inside the rows is passed over.
      PngStep(H.Png, State, Progress, "pixel data", [&] { png_read_row(H.Png, into, nullptr); }, true);
      rows.Finish(y);
      progress.Step();
    }
  }
}

// Images read as they are, once every pass has filled them: palette indexes are checked and
// take the tRNS alpha of their entries; grey samples equal to the tRNS grey become transparent.
void FinishKeptSamples(TZVBitmap* Bitmap, const TPNGPlan& Plan, TZVProgressRecord& Progress) {
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  const bool indexes = Plan.Format == zv8p, grey = Plan.Native && !indexes && Plan.TransColor != nullptr;
  if (indexes)
    for (Integer y = 0; y < h; ++y)
      ZVCheckIndexes(static_cast<const Byte*>(Bitmap->GetScanline(y)), w, Plan.PaletteCount, Progress, kCodec,
                     "pixel data");
  if (!(indexes && Plan.TransCount > 0) && !grey) return;
  TZVBitmap* alpha = Bitmap->GetAlphaChannel();
  alpha->Full = false;
  for (Integer y = 0; y < h; ++y) {
    const Byte* row = static_cast<const Byte*>(Bitmap->GetScanline(y));
    Byte* a = static_cast<Byte*>(alpha->GetScanline(y));
    if (indexes) {
      ZVMapIndexAlpha(row, w, Plan.Trans, Plan.TransCount, a);
    } else if (Plan.Format == zv16g) {
      const Word* g = reinterpret_cast<const Word*>(row);
      for (Integer x = 0; x < w; ++x) a[x] = g[x] == Plan.TransColor->gray ? 0 : 255;
    } else {
      for (Integer x = 0; x < w; ++x) a[x] = row[x] == Plan.TransColor->gray ? 0 : 255;
    }
  }
}
}  // namespace

void ReadPNGStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress) {
  TPngState state;
  state.Stream = Stream;
  TReadHandles h;
  CreateReader(h, state, Progress);
  const Int64 available = Stream->Size() - Stream->Position();
  // The chunks before the image data: header, texts, background, palette, transparency.
  PngStep(h.Png, state, Progress, "header", [&] { png_read_info(h.Png, h.Info); });
  TPNGHeader header;
  header.Parse(h.Png, h.Info);
  const Integer fileChannels = png_get_channels(h.Png, h.Info);
  ReadTextsAndBackground(h, Params);
  TPNGPlan plan = MakePlan(h, header, Params);
  SetTransforms(h, header, plan);
  PngStep(h.Png, state, Progress, "transformations", [&] {
    plan.Passes = png_set_interlace_handling(h.Png);
    png_read_update_info(h.Png, h.Info);
  });
  StoreParams(h, header, plan, Params);
  if (ParamsOnly) return;

  CheckSize(header, fileChannels, available, Progress);
  AllocateBitmap(Bitmap, header, plan, Params, Progress);
  ReadRows(h, state, Bitmap, plan, Progress);
  if (ZVAborted(Progress)) return;
  // The chunks after the image data; extra compressed data at the end is passed over.
  PngStep(h.Png, state, Progress, "end", [&] { png_read_end(h.Png, nullptr); }, true);
  FinishKeptSamples(Bitmap, plan, Progress);
}

namespace {
// ---- Writing ----

// The colour type and sample layout of the written rows.
enum class TPNGOut { Grey1, Palette1, Grey, GreyAlpha, Palette, RGB, RGBA };

// Everything the writer writes from: the rows' source (the caller's image, or a working copy of
// the writer's own), its transparency, the layout and the palette.
struct TPNGSource {
  const TZVBitmap* Image = nullptr;
  std::unique_ptr<TZVBitmap> Work;
  TRGB Bit0 = TRGB{0, 0, 0}, Bit1 = TRGB{255, 255, 255};  // what the bits of a zv1g source show
  bool OtherColours = false;  // a zv1g working copy of two colours other than black and white
  TZVMask* Alpha = nullptr;   // the transparency to write, or null
  TPNGOut Out = TPNGOut::RGB;
  Integer Depth = 8;
  std::vector<png_color> Palette;
  std::vector<png_byte> Trans;  // tRNS alpha of the first palette entries
  std::unique_ptr<TZVQuantizer> Quantizer;
  bool ZeroTransparent = false;  // palette entry 0 is the transparent one
};

bool AllGrey(const TZVBitmap& B) {
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    const TRGB* r = static_cast<const TRGB*>(B.constScanLine(y));
    for (Integer x = 0; x < B.GetWidth(); ++x)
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

// The alpha of the 0 bits and of the 1 bits of a zv1g image, when every pixel of each has the
// same alpha; false otherwise.
bool AlphaPerBit(const TZVBitmap* Bits, TZVMask* Mask, Byte (&Alpha)[2]) {
  bool seen[2] = {false, false};
  Alpha[0] = Alpha[1] = 255;
  for (Integer y = 0; y < Bits->GetHeight(); ++y) {
    const Byte* b = static_cast<const Byte*>(Bits->constScanLine(y));
    const Byte* a = Mask->GetScanline(y);
    for (Integer x = 0; x < Bits->GetWidth(); ++x) {
      const int bit = (b[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
      if (seen[bit] && Alpha[bit] != a[x]) return false;
      seen[bit] = true;
      Alpha[bit] = a[x];
    }
  }
  return true;
}

// A 1-bit request: the image's bits as they are (zv1g), the bits of its two colours, or a black
// and white copy. Any other request takes the image as it is.
void PrepareImage(TPNGSource& S, const TZVBitmap& Bitmap, Integer Bits, TZVProgressRecord& Progress) {
  S.Image = &Bitmap;
  if (Bits != 1 || Bitmap.GetPixelFormat() == zv1g) return;
  TRGB c0{}, c1{};
  S.Work = ExtractTwoColorBitmap(ZVReadOnlySource(Bitmap), c0, c1);
  if (S.Work) {
    S.Bit0 = c0;
    S.Bit1 = c1;
    S.OtherColours = !(c0 == MakeRGB(0, 0, 0) && c1 == MakeRGB(255, 255, 255));
  } else {
    S.Work = ZVConvertedCopy(Bitmap, zv1g, Progress, kCodec);
  }
  S.Image = S.Work.get();
}

// One sample per pixel: grey, palette or, for two colours other than black and white, a 1-bit
// palette (with their transparency when each colour has one alpha, else RGBA).
void ChooseSingleSampleLayout(TPNGSource& S, Integer Bits) {
  const TZVPixelFormat pf = S.Image->GetPixelFormat();
  const bool transparent = S.Alpha != nullptr;
  Byte bitAlpha[2];
  if (pf == zv1g && S.OtherColours) {
    const bool perBit = !transparent || AlphaPerBit(S.Image, S.Alpha, bitAlpha);
    S.Out = perBit ? TPNGOut::Palette1 : TPNGOut::RGBA;
    S.Depth = perBit ? 1 : 8;
    S.Palette = {{S.Bit0.r, S.Bit0.g, S.Bit0.b}, {S.Bit1.r, S.Bit1.g, S.Bit1.b}};
    if (perBit && transparent) S.Trans = {bitAlpha[0], bitAlpha[1]};
    return;
  }
  if (pf == zv1g && Bits == 1) {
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
  } else if (pf == zv8g || pf == zv16g || pf == zv1g || AllGrey(*S.Image)) {
    // Grey images stay grey, with their alpha as a grey-alpha image.
    S.Out = transparent ? TPNGOut::GreyAlpha : TPNGOut::Grey;
  } else {
    // Colour through the quantizer; with transparency entry 0 is the transparent one.
    S.Out = TPNGOut::Palette;
    S.ZeroTransparent = transparent;
    if (transparent) S.Depth = 8;
  }
}

// The palette of palette output: the image's own, or the quantizer's colours (after the
// background as transparent entry 0).
void BuildPalette(TPNGSource& S, const TIOParams* Params, Integer Bits) {
  if (S.Out != TPNGOut::Palette) return;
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
    S.Quantizer = std::make_unique<TZVQuantizer>(ZVReadOnlySource(*S.Image), colours, std::min(1 << std::min(Bits, 16), 255));
    const TRGB bg = Params->PNG_Background;
    S.Palette.push_back(png_color{bg.r, bg.g, bg.b});
    S.Trans = {0};
    for (Integer i = 0; i < 255; ++i) S.Palette.push_back(png_color{colours[i].r, colours[i].g, colours[i].b});
  } else {
    S.Quantizer = std::make_unique<TZVQuantizer>(ZVReadOnlySource(*S.Image), colours, 256);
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

TPNGSource PrepareSource(const TZVBitmap& Bitmap, TIOParams* Params, TZVMask* AlphaMask,
                         TZVProgressRecord& Progress) {
  const Integer bits = NormaliseDepth(Params);
  TPNGSource s;
  PrepareImage(s, Bitmap, bits, Progress);
  if (HasTransparency(AlphaMask, Bitmap.GetWidth(), Bitmap.GetHeight())) s.Alpha = AlphaMask;
  if (Params->SamplesPerPixel == 1) {
    ChooseSingleSampleLayout(s, bits);
  } else {
    s.Out = s.Alpha ? TPNGOut::RGBA : TPNGOut::RGB;
    s.Depth = 8;
  }
  BuildPalette(s, Params, bits);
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
    if (!S.Palette.empty()) png_set_PLTE(H.Png, H.Info, S.Palette.data(), static_cast<int>(S.Palette.size()));
    if (!S.Trans.empty()) png_set_tRNS(H.Png, H.Info, S.Trans.data(), static_cast<int>(S.Trans.size()), nullptr);
    png_set_pHYs(H.Png, H.Info, ppmX, ppmY, PNG_RESOLUTION_METER);
    if (filters >= 0) png_set_filter(H.Png, PNG_FILTER_TYPE_BASE, filters);
    png_set_bKGD(H.Png, H.Info, &background);
    png_set_compression_level(H.Png, Params->PNG_Compression);
    if (!texts.Records.empty())
      png_set_text(H.Png, H.Info, texts.Records.data(), static_cast<int>(texts.Records.size()));
    png_write_info(H.Png, H.Info);
    if (bgr) png_set_bgr(H.Png);
    passes = png_set_interlace_handling(H.Png);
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
    const Byte* a = FSource.Alpha ? FSource.Alpha->GetScanline(Y) : nullptr;
    switch (FSource.Out) {
      case TPNGOut::Grey1:
      case TPNGOut::Palette1: std::memcpy(FRow.data(), src, FRow.size()); break;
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
      PngStep(H.Png, State, Progress, "pixel data", [&] { png_write_row(H.Png, row); });
      progress.Step();
    }
  }
}
}  // namespace

void WritePNGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVMask* AlphaMask,
                    TZVProgressRecord& Progress) {
  TZVAbortFlag localAbort{false};
  TZVAbortFlag* abort = Progress.Aborting ? Progress.Aborting : &localAbort;
  *abort = false;
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0)
    ZVCodecFail(Progress, kCodec, "image", "cannot write an empty image");
  if (pf != zv1g && pf != zv8p && pf != zv8g && pf != zv16g && pf != zv24RGB)
    ZVCodecFail(Progress, kCodec, "image",
                "cannot write pixel format " + std::to_string(int(pf)) + "; convert the image first");
  const TPNGSource source = PrepareSource(Bitmap, Params, AlphaMask, Progress);

  TPngState state;
  state.Stream = Stream;
  state.Abort = abort;
  TWriteHandles h;
  h.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (h.Png) h.Info = png_create_info_struct(h.Png);
  if (!h.Png || !h.Info) ZVCodecFail(Progress, kCodec, "encoder", "cannot create the libpng encoder");
  png_set_write_fn(h.Png, &state, PngWriteData, PngFlush);
  const int passes = WriteHeader(h, state, source, Params, Progress);
  WriteRows(h, state, source, passes, *abort, Progress);
  if (!*abort) PngStep(h.Png, state, Progress, "end", [&] { png_write_end(h.Png, h.Info); });
}

namespace {
void RegistryReadPNG(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  ReadPNGStream(Stream, Bitmap, Params, ParamsOnly, Progress);
}

void RegistryWritePNG(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  const std::unique_ptr<TZVMask> alpha = ZVAlphaPlaneToMask(Bitmap);
  WritePNGStream(Stream, Bitmap, Params, alpha.get(), Progress);
}
}  // namespace

const TZVCodecEntry kPNGCodec = {.FileType = zvfPNG,
                                 .ReadProc = RegistryReadPNG,
                                 .WriteProc = RegistryWritePNG,
                                 .TestProc = [](TStream* Stream, TZVFileFormat) { return IsPNGStream(Stream); }};
