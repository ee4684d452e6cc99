// The PNG reader: header, plan, transformations, size check and rows through libpng.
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
#include "zvpngglue.h"

using namespace zvpng;

namespace {
// The reader's allocator: no block larger than what the rest of the stream can still deliver
// (inflated at most kZVMaxInflateRatio times, plus working room), so that a chunk claiming
// gigabytes in a small file is refused before it is allocated and zero-filled.
png_voidp PngLimitedAlloc(png_structp Png, png_alloc_size_t Size) {
  auto* s = static_cast<TPngState*>(Libpng().png_get_mem_ptr(Png));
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
  auto* s = static_cast<TPngState*>(Libpng().png_get_io_ptr(Png));
  bool ok = false, raised = false;
  try {
    ok = s->Stream->Read(Data, static_cast<Int64>(Length)) == static_cast<Int64>(Length);
  } catch (...) {
    raised = true;
    // Copied into the state here: nothing with a destructor may live when png_longjmp leaves.
    SetMessage(s, ("reading the stream failed (" + ZVCurrentExceptionText() + ")").c_str());
  }
  if (!ok) {
    if (!raised) SetMessage(s, "the file ends early");
    s->Tolerated = false;
    Libpng().png_longjmp(Png, 1);
  }
}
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
  if (std::string why; !LibpngReady(why)) ZVCodecFail(Progress, kPNGCodecName, "library", why);
  H.Png = Libpng().png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &State, PngError, PngWarning, &State, PngLimitedAlloc,
                                   PngFree);
  if (H.Png) H.Info = Libpng().png_create_info_struct(H.Png);
  if (!H.Png || !H.Info) ZVCodecFail(Progress, kPNGCodecName, "decoder", "cannot create the libpng decoder");
  Libpng().png_set_read_fn(H.Png, &State, PngReadData);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Fuzzing reaches the decoder only when mutated chunks keep passing their checksums.
  Libpng().png_set_crc_action(H.Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  Libpng().png_set_option(H.Png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
}

// The text chunks before the image data, keys and values index-aligned, and the background.
void ReadTextsAndBackground(const TReadHandles& H, TIOParams* Params) {
  Params->PNG_TextKeys.Clear();
  Params->PNG_TextValues.Clear();
  png_textp text = nullptr;
  int count = 0;
  Libpng().png_get_text(H.Png, H.Info, &text, &count);
  for (int i = 0; i < count; ++i) {
    const bool international = text[i].compression >= PNG_ITXT_COMPRESSION_NONE;
    // libpng gives an iTXt text's length in itxt_length and leaves text_length 0.
    const size_t length = international ? text[i].itxt_length : text[i].text_length;
    const std::string value = text[i].text ? std::string(text[i].text, length) : std::string();
    Params->PNG_TextKeys.Add(CodePageToUtf8(text[i].key ? text[i].key : "", kLatin1CodePage));
    Params->PNG_TextValues.Add(international ? value : CodePageToUtf8(value, kLatin1CodePage));
  }
  png_color_16p background = nullptr;
  if (Libpng().png_get_bKGD(H.Png, H.Info, &background) && background)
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
  Libpng().png_get_PLTE(H.Png, H.Info, &p.Palette, &p.PaletteCount);
  png_bytep trans = nullptr;
  int transCount = 0;
  png_color_16p transColor = nullptr;
  if (Libpng().png_get_tRNS(H.Png, H.Info, &trans, &transCount, &transColor)) {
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
    if (depth == 16) Libpng().png_set_swap(H.Png);
    return;
  }
  if (grey && (depth == 2 || depth == 4)) Libpng().png_set_expand_gray_1_2_4_to_8(H.Png);
  if (depth == 16) Libpng().png_set_strip_16(H.Png);
  if (depth == 2 || depth == 4 || (palette && depth == 1)) Libpng().png_set_packing(H.Png);
  if ((grey || Header.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) && depth > 1) Libpng().png_set_gray_to_rgb(H.Png);
  if (depth > 1 && !palette) {
    Libpng().png_set_bgr(H.Png);
    Libpng().png_set_tRNS_to_alpha(H.Png);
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
  if (!Libpng().png_get_pHYs(H.Png, H.Info, &ppmX, &ppmY, &unit) || unit != PNG_RESOLUTION_METER) ppmX = ppmY = 0;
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
  ZVCheckImageSize(kPNGCodecName,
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
  ZVAllocateImage(*Bitmap, w, h, Plan.Format, Progress, kPNGCodecName, "allocation");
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
  // Whether libpng writes into the bitmap's rows itself.
  bool Direct() const { return FRowBytes == 0; }
  TZVBitmap* AlphaPlane() const { return FAlpha; }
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
      ZVMapIndexes(in, FWidth, FColours.data(), FPlan.PaletteCount, reinterpret_cast<TRGB*>(dst), FProgress, kPNGCodecName,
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
  TPNGRowReader rows(Bitmap, Plan, Libpng().png_get_channels(H.Png, H.Info), Progress);
  const Integer height = Bitmap->GetHeight();
  TZVRowProgress progress(Progress, Int64(height) * Plan.Passes, true);
  // Interlaced rows libpng writes itself get only the pixels of each pass: they start cleared.
  // Every other row is written whole (from a cleared buffer, when interlaced) by the first pass.
  if (Plan.Passes > 1 && rows.Direct()) ZVClearRows(*Bitmap, 0, height);
  TZVUndecodedRows undecoded(*Bitmap, false, nullptr, rows.AlphaPlane());
  ZVDecodeRows(undecoded, [&] {
    for (int pass = 0; pass < Plan.Passes && !progress.Aborted(); ++pass) {
      progress.NewPass();
      for (Integer y = 0; y < height && !progress.Aborted(); ++y) {
        Byte* into = rows.Target(y);
        // "Extra compressed data" inside the rows is passed over.
        PngStep(H.Png, State, Progress, "pixel data", [&] { Libpng().png_read_row(H.Png, into, nullptr); }, true);
        rows.Finish(y);
        if (pass == 0) undecoded.Done();
        progress.Step();
      }
    }
  });
}

// Images read as they are, once every pass has filled them: palette indexes are checked and
// take the tRNS alpha of their entries; grey samples equal to the tRNS grey become transparent.
void FinishKeptSamples(TZVBitmap* Bitmap, const TPNGPlan& Plan, TZVProgressRecord& Progress) {
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  const bool indexes = Plan.Format == zv8p, grey = Plan.Native && !indexes && Plan.TransColor != nullptr;
  if (indexes)
    for (Integer y = 0; y < h; ++y)
      ZVCheckIndexes(static_cast<const Byte*>(Bitmap->GetScanline(y)), w, Plan.PaletteCount, Progress, kPNGCodecName,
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

namespace {
void ReadPNGImage(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly, TZVProgressRecord& Progress) {
  TPngState state;
  state.Stream = Stream;
  TReadHandles h;
  CreateReader(h, state, Progress);
  const Int64 available = Stream->Size() - Stream->Position();
  // The chunks before the image data: header, texts, background, palette, transparency.
  PngStep(h.Png, state, Progress, "header", [&] { Libpng().png_read_info(h.Png, h.Info); });
  TPNGHeader header;
  header.Parse(h.Png, h.Info);
  const Integer fileChannels = Libpng().png_get_channels(h.Png, h.Info);
  ReadTextsAndBackground(h, Params);
  TPNGPlan plan = MakePlan(h, header, Params);
  SetTransforms(h, header, plan);
  PngStep(h.Png, state, Progress, "transformations", [&] {
    plan.Passes = Libpng().png_set_interlace_handling(h.Png);
    Libpng().png_read_update_info(h.Png, h.Info);
  });
  StoreParams(h, header, plan, Params);
  if (ParamsOnly) return;

  CheckSize(header, fileChannels, available, Progress);
  AllocateBitmap(Bitmap, header, plan, Params, Progress);
  ReadRows(h, state, Bitmap, plan, Progress);
  if (ZVAborted(Progress)) return;
  // The chunks after the image data; extra compressed data at the end is passed over.
  PngStep(h.Png, state, Progress, "end", [&] { Libpng().png_read_end(h.Png, nullptr); }, true);
  FinishKeptSamples(Bitmap, plan, Progress);
}
}  // namespace

// The reader reports by the abort flag: libpng's errors, a stream that ends early or a size
// refused stop it there, with their text kept as the reason.
void ReadPNGStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress) {
  ZVReadWithinBoundary(Progress, [&] { ReadPNGImage(Stream, Bitmap, Params, ParamsOnly, Progress); });
}
