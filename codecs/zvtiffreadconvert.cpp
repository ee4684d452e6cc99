// TIFF sample conversion: decoded rows of one strip or tile into the page's bitmap in the pixel
// format the reader chose, alpha into the reader's mask. Rows arrive from the row decoder with
// 16- and 32-bit samples in the machine's order and sub-byte samples one per byte.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "zvbinary.h"
#include "zvcms.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvtiff.h"
#include "zvtiffread_private.h"
#include "zvxBitmaps.h"

namespace zvtiff {
namespace {

using TRowConv = std::function<void(const Byte* In, Byte* Out, Byte* Alpha)>;

// Source kinds of the row converter.
constexpr Integer kKindRGB = 0, kKindCMYK = 2, kKindLab = 4, kKindGrey = 5, kKindRGB16 = 7, kKindYCbCr = 9;

void Hook(const TTIFFReaderContext& C, const void* Source, Integer Kind, void* Dest, Integer Count) {
  ConvertPixelRowHookInUse()(Source, Kind, Dest, C.Params, Count, 1);
}

Word W16(const Byte* P, Int64 K) {
  Word v;
  std::memcpy(&v, P + 2 * K, 2);
  return v;
}
void PutW16(Byte* P, Int64 K, Word V) { std::memcpy(P + 2 * K, &V, 2); }

// Premultiplied colour back to plain colour, held to 8 bits.
Byte Unpremultiply(Byte Colour, Byte Alpha) {
  if (Alpha == 0) return Colour == 0 ? 0 : 255;
  return static_cast<Byte>(std::min(255, Colour * 255 / Alpha));
}

Word Unpremultiply16(Word Colour, Word Alpha) {
  if (Alpha == 0) return Colour == 0 ? 0 : 65535;
  return static_cast<Word>(std::min<DWord>(65535, DWord(Colour) * 65535 / Alpha));
}

TRGB MapEntry(const TTIFFReaderContext& C, Integer Index) {
  return Index >= 0 && static_cast<size_t>(Index) < C.ColorMap.size() ? C.ColorMap[static_cast<size_t>(Index)]
                                                                      : TRGB{0, 0, 0};
}

void PutBGR(Byte* Out, Integer X, Byte R, Byte G, Byte B) {
  Out[3 * X] = B;
  Out[3 * X + 1] = G;
  Out[3 * X + 2] = R;
}

// Where rows are collected in the target's format and copied into the bitmap and mask, clipped.
// A row that covers a whole row of the bitmap is converted straight into the bitmap.
class TRowSink {
 public:
  // The rows are the page's buffers (one sink at a time), made ready when first used: a strip
  // converted straight into the bitmap needs no row of its own.
  TRowSink(TTIFFReaderContext& C, const TTIFFTarget& T, Integer Width)
      : FC(C), FT(T), FWidth(Width), FRow(C.SinkRow), FAlpha(C.SinkAlpha) {
    FFormat = T.Bitmap->PixelFormat();
    FWhole = FFormat != zv1g && T.ColumnOffset == 0 && Width == T.Bitmap->Width();
  }
  // Where row R of the strip or tile is converted to.
  Byte* Row(Integer R) {
    const Integer y = FT.FirstRow + R;
    FDirect = FWhole && y >= 0 && y < FT.Bitmap->Height() ? static_cast<Byte*>(FT.Bitmap->GetScanline(y)) : nullptr;
    if (FDirect) return FDirect;
    if (!FRowReady) FRow.assign(static_cast<size_t>(ZVRowLength64(FWidth, PixelFormatBits(FFormat), 8)) + 8, 0);
    FRowReady = true;
    return FRow.data();
  }
  // Alpha samples of a row, opaque until a row's conversion writes them.
  Byte* Alpha() {
    if (!FAlphaReady) FAlpha.assign(static_cast<size_t>(FWidth), 255);
    FAlphaReady = true;
    return FAlpha.data();
  }
  TZVPixelFormat Format() const { return FFormat; }
  void Put(Integer R, bool WithAlpha);

 private:
  TTIFFReaderContext& FC;
  TTIFFTarget FT;
  Integer FWidth;
  TZVPixelFormat FFormat;
  bool FWhole = false;
  Byte* FDirect = nullptr;  // the bitmap row the last Row gave
  bool FRowReady = false, FAlphaReady = false;
  std::vector<Byte>& FRow;
  std::vector<Byte>& FAlpha;
};

void TRowSink::Put(Integer R, bool WithAlpha) {
  TZVBitmap* b = FT.Bitmap;
  const Integer y = FT.FirstRow + R, x0 = FT.ColumnOffset;
  const Integer n = std::min(FWidth, b->Width() - x0);
  if (y < 0 || y >= b->Height() || n <= 0) return;
  if (!FDirect) {
    Byte* dst = static_cast<Byte*>(b->GetScanline(y));
    if (FFormat == zv1g) {
      if (x0 % 8 == 0 && n % 8 == 0) {
        std::memcpy(dst + x0 / 8, FRow.data(), static_cast<size_t>(n / 8));
      } else {
        for (Integer x = 0; x < n; ++x) {
          const Integer bit = (FRow[x / 8] >> (7 - x % 8)) & 1, at = x0 + x;
          dst[at / 8] = static_cast<Byte>((dst[at / 8] & ~(0x80 >> (at % 8))) | (bit << (7 - at % 8)));
        }
      }
    } else {
      const Integer bpp = PixelFormatBits(FFormat) / 8;
      std::memcpy(dst + Int64(x0) * bpp, FRow.data(), static_cast<size_t>(Int64(n) * bpp));
    }
  }
  FDirect = nullptr;
  if (FC.AlphaMask) {
    // The mask starts transparent (undecoded pixels): a row without alpha samples is opaque.
    Byte* a = FC.AlphaMask->GetScanline(y);
    if (a && x0 + n <= FC.AlphaMask->Width()) {
      if (WithAlpha) std::memcpy(a + x0, Alpha(), static_cast<size_t>(n));
      else std::memset(a + x0, 255, static_cast<size_t>(n));
    }
  }
}

bool MaskInUse(const TTIFFReaderContext& C) { return !C.IgnoreAlpha && C.AlphaMask != nullptr; }

// ---- chunky conversions, by photometric interpretation ----

TRowConv RGB8(TTIFFReaderContext& C, Integer W, bool& UseAlpha) {
  const Integer spp = C.SamplesPerPixel;
  const bool assoc = C.AssociatedAlpha();
  if (spp == 3) return [&C, W](const Byte* In, Byte* Out, Byte*) { Hook(C, In, kKindRGB, Out, W); };
  if (spp == 4) {
    UseAlpha = C.FirstExtraSample >= 1 && MaskInUse(C);
    const bool alpha = UseAlpha;
    return [W, alpha, assoc](const Byte* In, Byte* Out, Byte* A) {
      for (Integer x = 0; x < W; ++x) {
        const Byte* p = In + 4 * x;
        Byte r = p[0], g = p[1], b = p[2];
        if (alpha) {
          A[x] = p[3];
          if (assoc) r = Unpremultiply(r, p[3]), g = Unpremultiply(g, p[3]), b = Unpremultiply(b, p[3]);
        }
        PutBGR(Out, x, r, g, b);
      }
    };
  }
  if (C.ExtraSampleCount < 1) return nullptr;
  bool any = false;
  for (Integer e = 0; e < C.ExtraSampleCount; ++e) any = any || C.ExtraSamples[e] == 1 || C.ExtraSamples[e] == 2;
  UseAlpha = any && MaskInUse(C);
  const bool alpha = UseAlpha;
  return [&C, W, spp, alpha](const Byte* In, Byte* Out, Byte* A) {
    for (Integer x = 0; x < W; ++x) {
      const Byte* p = In + Int64(spp) * x;
      Byte r = p[0], g = p[1], b = p[2];
      for (Integer e = 0; alpha && e < C.ExtraSampleCount && 3 + e < spp; ++e) {
        const Byte a = p[3 + e];
        if (C.ExtraSamples[e] == 1) {
          A[x] = a;
          r = Unpremultiply(r, a), g = Unpremultiply(g, a), b = Unpremultiply(b, a);
        } else if (C.ExtraSamples[e] == 2) {
          A[x] = a;
        }
      }
      PutBGR(Out, x, r, g, b);
    }
  };
}

TRowConv RGB16(TTIFFReaderContext& C, Integer W, TZVPixelFormat T, bool& UseAlpha) {
  const Integer spp = C.SamplesPerPixel;
  if (spp == 1) {
    const bool bigEndian = !C.IntelByteOrder;  // the packed 5-5-5 value is in the file's byte order
    return [W, bigEndian](const Byte* In, Byte* Out, Byte*) {
      for (Integer x = 0; x < W; ++x) {
        const Word v = ZVLoad16(In + 2 * x, bigEndian);
        PutBGR(Out, x, static_cast<Byte>(((v >> 10) & 31) * 8), static_cast<Byte>(((v >> 5) & 31) * 8),
               static_cast<Byte>((v & 31) * 8));
      }
    };
  }
  if (spp < 3) return nullptr;
  // The first extra sample is the alpha when it says so, as for 8-bit samples; premultiplied
  // colours are divided back.
  UseAlpha = spp >= 4 && C.FirstExtraSample >= 1 && MaskInUse(C);
  const bool alpha = UseAlpha, assoc = C.AssociatedAlpha();
  return [&C, W, spp, T, alpha, assoc](const Byte* In, Byte* Out, Byte* A) {
    std::vector<Byte> rgb(static_cast<size_t>(W) * 6);
    for (Integer x = 0; x < W; ++x) {
      const Word a = alpha ? W16(In, Int64(x) * spp + 3) : Word(65535);
      for (Integer k = 0; k < 3; ++k) {
        const Word c = W16(In, Int64(x) * spp + k);
        PutW16(rgb.data(), Int64(x) * 3 + k, alpha && assoc ? Unpremultiply16(c, a) : c);
      }
      if (alpha) A[x] = static_cast<Byte>(a >> 8);
    }
    if (T == zvRGB48) std::memcpy(Out, rgb.data(), rgb.size());
    else Hook(C, rgb.data(), kKindRGB16, Out, W);
  };
}

TRowConv Palette(TTIFFReaderContext& C, Integer W, TZVPixelFormat T, bool& UseAlpha) {
  const Integer bps = C.BitsPerSample, spp = C.SamplesPerPixel;
  if (bps == 1 && spp == 1)
    return [&C, W, T](const Byte* In, Byte* Out, Byte*) {
      for (Integer x = 0; x < W; ++x) {
        const Integer i = (In[x / 8] >> (7 - x % 8)) & 1;
        if (T == zv8p) Out[x] = static_cast<Byte>(i);
        else reinterpret_cast<TRGB*>(Out)[x] = MapEntry(C, i);
      }
    };
  if (bps == 8 && spp == 2) {
    UseAlpha = MaskInUse(C);
    // A sample the directory calls alpha is the opacity as stored; one it does not describe is
    // read as transparency (255 clear), as files without the description have always been read.
    const bool opacity = C.FirstExtraSample == 1 || C.FirstExtraSample == 2;
    return [&C, W, opacity](const Byte* In, Byte* Out, Byte* A) {
      for (Integer x = 0; x < W; ++x) {
        reinterpret_cast<TRGB*>(Out)[x] = MapEntry(C, In[2 * x]);
        A[x] = opacity ? In[2 * x + 1] : static_cast<Byte>(255 - In[2 * x + 1]);
      }
    };
  }
  if (bps > 8 || spp != 1) return nullptr;
  return [&C, W, T](const Byte* In, Byte* Out, Byte*) {
    for (Integer x = 0; x < W; ++x) {
      if (T == zv8p) Out[x] = In[x];
      else reinterpret_cast<TRGB*>(Out)[x] = MapEntry(C, In[x]);
    }
  };
}

TRowConv Grey16(TTIFFReaderContext& C, Integer W, TZVPixelFormat T, bool& UseAlpha) {
  const bool white0 = C.Photometric == 0, signedSamples = C.SampleFormat == 2;
  const Integer spp = std::max(C.SamplesPerPixel, 1);
  const Integer shift = C.Software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
  // A second sample said to be alpha is kept (premultiplied grey divided back), as for RGB.
  UseAlpha = spp >= 2 && (C.FirstExtraSample == 1 || C.FirstExtraSample == 2) && MaskInUse(C);
  const bool alpha = UseAlpha, assoc = C.AssociatedAlpha();
  if (T == zv16g && spp == 1 && !white0 && !signedSamples)  // the samples as they are
    return [W](const Byte* In, Byte* Out, Byte*) { std::memcpy(Out, In, static_cast<size_t>(W) * 2); };
  return [W, T, white0, signedSamples, spp, shift, alpha, assoc](const Byte* In, Byte* Out, Byte* A) {
    for (Integer x = 0; x < W; ++x) {
      Word v = W16(In, Int64(x) * spp);
      if (alpha) {
        const Word a = W16(In, Int64(x) * spp + 1);
        if (assoc) v = Unpremultiply16(v, a);
        A[x] = static_cast<Byte>(a >> 8);
      }
      if (white0) v = static_cast<Word>(~v);
      else if (signedSamples) v = static_cast<Word>(v - 0x8000);
      if (T == zv16g) PutW16(Out, x, v);
      else {
        const Byte g = static_cast<Byte>(std::min(255, v >> shift));
        PutBGR(Out, x, g, g, g);
      }
    }
  };
}

TRowConv Grey12(TTIFFReaderContext& C, Integer W, TZVPixelFormat T) {
  const bool white0 = C.Photometric == 0;
  return [W, T, white0](const Byte* In, Byte* Out, Byte*) {
    for (Integer x = 0; x < W; ++x) {
      const Byte* p = In + Int64(x / 2) * 3;
      Integer v = x % 2 == 0 ? (p[0] << 4 | p[1] >> 4) : ((p[1] & 15) << 8 | p[2]);
      if (white0) v = 4095 - v;
      if (T == zv16g) PutW16(Out, x, static_cast<Word>(v << 4));
      else PutBGR(Out, x, static_cast<Byte>(v >> 4), static_cast<Byte>(v >> 4), static_cast<Byte>(v >> 4));
    }
  };
}

TRowConv Grey8WithAlpha(TTIFFReaderContext& C, Integer W, bool& UseAlpha) {
  const Integer spp = C.SamplesPerPixel;
  UseAlpha = MaskInUse(C);
  const bool alpha = UseAlpha, white0 = C.Photometric == 0, assoc = C.AssociatedAlpha();
  return [&C, W, spp, alpha, white0, assoc](const Byte* In, Byte* Out, Byte* A) {
    std::vector<Byte> grey(static_cast<size_t>(W));
    for (Integer x = 0; x < W; ++x) {
      const Byte* p = In + Int64(spp) * x;
      Byte g = p[0];
      if (alpha) {
        A[x] = p[1];
        if (assoc) g = Unpremultiply(g, p[1]);
      }
      grey[static_cast<size_t>(x)] = white0 ? static_cast<Byte>(255 - g) : g;
    }
    if (white0) {
      for (Integer x = 0; x < W; ++x) PutBGR(Out, x, grey[x], grey[x], grey[x]);
    } else {
      Hook(C, grey.data(), kKindGrey, Out, W);
    }
  };
}

TRowConv Grey(TTIFFReaderContext& C, Integer W, TZVPixelFormat T, bool& UseAlpha) {
  const Integer bps = C.BitsPerSample, spp = C.SamplesPerPixel;
  const bool white0 = C.Photometric == 0;
  if (bps >= 2 && bps <= 8 && spp == 1)
    return [W, T, white0](const Byte* In, Byte* Out, Byte*) {
      for (Integer x = 0; x < W; ++x) {
        const Byte g = white0 ? static_cast<Byte>(255 - In[x]) : In[x];
        if (T == zv8g) Out[x] = g;
        else PutBGR(Out, x, g, g, g);
      }
    };
  if (bps == 8 && spp >= 2) return Grey8WithAlpha(C, W, UseAlpha);
  if (bps == 16) return Grey16(C, W, T, UseAlpha);
  if (bps == 12 && spp == 1) return Grey12(C, W, T);
  if (bps == 32 && spp == 1 && C.SampleFormat == 3 && T == zv32f && !white0)
    return [W](const Byte* In, Byte* Out, Byte*) { std::memcpy(Out, In, static_cast<size_t>(W) * 4); };
  return nullptr;
}

TRowConv CMYK(TTIFFReaderContext& C, Integer W, TZVPixelFormat T, bool& UseAlpha) {
  const Integer bps = C.BitsPerSample, spp = C.SamplesPerPixel;
  if (spp < 4 || (bps == 16 && spp != 4) || (bps != 8 && bps != 16)) return nullptr;
  if (bps == 8 && spp >= 5) UseAlpha = C.FirstExtraSample >= 1 && MaskInUse(C);
  const bool alpha = UseAlpha, assoc = C.AssociatedAlpha();
  return [&C, W, T, bps, spp, alpha, assoc](const Byte* In, Byte* Out, Byte* A) {
    std::vector<Byte> inks(T == zvCMYK ? 0 : static_cast<size_t>(W) * 4);
    Byte* dst = T == zvCMYK ? Out : inks.data();
    for (Integer x = 0; x < W; ++x) {
      for (Integer k = 0; k < 4; ++k) {
        Byte v = bps == 8 ? In[Int64(x) * spp + k] : static_cast<Byte>(W16(In, Int64(x) * 4 + k) >> 8);
        if (alpha && assoc) v = Unpremultiply(v, In[Int64(x) * spp + 4]);
        dst[4 * x + k] = static_cast<Byte>(255 - v);
      }
      if (alpha) A[x] = In[Int64(x) * spp + 4];
    }
    if (T != zvCMYK) Hook(C, inks.data(), kKindCMYK, Out, W);
  };
}

TRowConv YCbCr(TTIFFReaderContext& C, Integer W) {
  if (C.BitsPerSample != 8 || C.SamplesPerPixel != 3 || C.YCbCrSubsamplingH != 2 || C.YCbCrSubsamplingV != 1)
    return nullptr;
  return [&C, W](const Byte* In, Byte* Out, Byte*) {
    std::vector<Byte> triples(static_cast<size_t>(W) * 3);
    for (Integer x = 0; x < W; ++x) {
      const Byte* p = In + Int64(x / 2) * 4;
      triples[3 * x] = p[x % 2];
      triples[3 * x + 1] = p[2];
      triples[3 * x + 2] = p[3];
    }
    Hook(C, triples.data(), kKindYCbCr, Out, W);
  };
}

// CIELab with extra samples: the first three through the hook; an alpha first extra sample into
// the mask (premultiplied samples divided back first).
TRowConv Lab8WithExtra(TTIFFReaderContext& C, Integer W, bool& UseAlpha) {
  const Integer spp = C.SamplesPerPixel;
  UseAlpha = (C.FirstExtraSample == 1 || C.FirstExtraSample == 2) && MaskInUse(C);
  const bool alpha = UseAlpha, assoc = C.FirstExtraSample == 1;
  return [&C, W, spp, alpha, assoc](const Byte* In, Byte* Out, Byte* A) {
    std::vector<Byte> lab(static_cast<size_t>(W) * 3);
    for (Integer x = 0; x < W; ++x) {
      const Byte* p = In + Int64(spp) * x;
      Byte* q = lab.data() + 3 * x;
      std::memcpy(q, p, 3);
      if (!alpha) continue;
      const Byte a = p[3];
      A[x] = a;
      if (assoc) {
        const auto back = [a](Integer v, Integer lo, Integer hi) {
          return a == 0 ? 0 : std::clamp(v * 255 / a, lo, hi);
        };
        q[0] = static_cast<Byte>(back(p[0], 0, 255));
        q[1] = static_cast<Byte>(back(static_cast<ShortInt>(p[1]), -128, 127));
        q[2] = static_cast<Byte>(back(static_cast<ShortInt>(p[2]), -128, 127));
      }
    }
    Hook(C, lab.data(), kKindLab, Out, W);
  };
}

TRowConv ChooseChunky(TTIFFReaderContext& C, Integer W, TZVPixelFormat T, bool& UseAlpha) {
  UseAlpha = false;
  const Integer bps = C.BitsPerSample, spp = C.SamplesPerPixel;
  switch (C.Photometric) {
    case 2:
      if (bps == 8 && spp >= 3) return RGB8(C, W, UseAlpha);
      if (bps == 16) return RGB16(C, W, T, UseAlpha);
      return nullptr;
    case 3: return Palette(C, W, T, UseAlpha);
    case 0:
    case 1:
      if (bps == 1) return nullptr;  // bilevel rows have their own loop
      return Grey(C, W, T, UseAlpha);
    case 5: return CMYK(C, W, T, UseAlpha);
    case 8:
      if (bps == 8 && spp == 3) return [&C, W](const Byte* In, Byte* Out, Byte*) { Hook(C, In, kKindLab, Out, W); };
      if (bps == 8 && spp >= 4) return Lab8WithExtra(C, W, UseAlpha);
      return nullptr;
    case 6: return YCbCr(C, W);
    default: return nullptr;
  }
}

// zv1g holds 1 for white. Uncompressed and LZW-type rows hold 0 for white when white is zero;
// the fax decoders deliver 1 for white, which black-is-zero pages must turn round.
void ConvertBilevel(TTIFFReaderContext& C, TRowDecoder& D, TRowSink& S, Integer Rows) {
  const Word comp = C.Compression;
  const bool fax = comp >= tiffcomp::CCITTHuffman && comp <= tiffcomp::Group4;
  const bool invert = (C.Photometric == 0 && !fax) || (C.Photometric == 1 && fax);
  const Int64 n = (D.RowBytes());
  for (Integer r = 0; r < Rows && !C.Aborted(); ++r) {
    if (D.Exhausted()) break;
    const Byte* in = D.Next();
    if (!in) break;
    Byte* out = S.Row(r);
    for (Int64 k = 0; k < n; ++k) out[k] = invert ? static_cast<Byte>(~in[k]) : in[k];
    S.Put(r, false);
    C.RowDone();
  }
}
}  // namespace

namespace {
// A JPEG page with samples beyond its colours (an alpha): the JPEG stream cannot say what they
// are (libjpeg would take RGB and alpha for CMYK), the page does. Its components are read as
// stored and converted as uncompressed samples of the page's layout.
bool JPEGSamplesAsStored(const TTIFFReaderContext& C) {
  if (C.BitsPerSample != 8) return false;
  switch (C.Photometric) {
    case 0: case 1: return C.SamplesPerPixel > 1;
    case 2: return C.SamplesPerPixel > 3;
    case 5: return C.SamplesPerPixel > 4;
    default: return false;
  }
}

const char* PhotometricName(Word Photometric) {
  switch (Photometric) {
    case 0: return "white-is-zero grey";
    case 1: return "grey";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "transparency mask";
    case 5: return "CMYK";
    case 6: return "YCbCr";
    case 8: return "CIELab";
    case 9: return "ICC Lab";
    case 10: return "ITU Lab";
    case 32803: return "colour filter array";
    case 32844: return "LogL";
    case 32845: return "LogLuv";
    case 34892: return "linear raw";
    default: return nullptr;
  }
}

const char* SampleFormatName(Word Format) {
  switch (Format) {
    case 2: return "signed integer";
    case 3: return "floating-point";
    case 4: return "untyped";
    default: return "integer";
  }
}

// The planar layouts the separate-plane conversion knows.
bool PlanarKnown(const TTIFFReaderContext& C) {
  const Integer bps = C.BitsPerSample, spp = C.SamplesPerPixel;
  const Word pi = C.Photometric;
  return (pi == 2 && (bps == 8 || bps == 16) && spp == 3) || (pi == 5 && bps == 8 && spp >= 4);
}
}  // namespace

std::string DescribeSampleLayout(const TTIFFReaderContext& C) {
  const char* pi = PhotometricName(C.Photometric);
  std::string s = std::to_string(C.BitsPerSample) + "-bit " + SampleFormatName(C.SampleFormat) + " " +
                  (pi ? pi : "photometric " + std::to_string(C.Photometric)) + ", " +
                  std::to_string(C.SamplesPerPixel) + (C.SamplesPerPixel == 1 ? " sample" : " samples") + " per pixel";
  if (C.Photometric == 6) s += ", subsampling " + std::to_string(C.YCbCrSubsamplingH) + " x " +
                               std::to_string(C.YCbCrSubsamplingV);
  if (C.PlanarConfig == 2 && C.SamplesPerPixel > 1) s += ", in separate planes";
  return s;
}

std::string UnsupportedSampleLayout(const TTIFFReaderContext& C, TZVPixelFormat Target) {
  const bool tiled = C.TileWidth > 0 || C.TileLength > 0;
  const bool planar = C.PlanarConfig == 2 && C.SamplesPerPixel > 1;
  const bool greyFloat = C.BitsPerSample == 32 && C.SamplesPerPixel == 1 && C.Photometric == 1;
  if (C.SampleFormat == 3 && !greyFloat) return DescribeSampleLayout(C);
  if (C.Compression == tiffcomp::JPEG) {
    bool alpha = false;
    const bool unknown = JPEGSamplesAsStored(C) && !ChooseChunky(const_cast<TTIFFReaderContext&>(C), 1, Target, alpha);
    return planar || unknown ? DescribeSampleLayout(C) + " with JPEG compression" : "";
  }
  const bool predicted = C.Compression == tiffcomp::LZW || C.Compression == tiffcomp::AdobeDeflate ||
                         C.Compression == tiffcomp::Deflate;
  if (predicted && C.Predictor != 1 && !(C.Predictor == 2 && (C.BitsPerSample == 8 || C.BitsPerSample == 16)))
    return DescribeSampleLayout(C) + " with predictor " + std::to_string(C.Predictor);
  if (planar) return tiled || !PlanarKnown(C) ? DescribeSampleLayout(C) + (tiled ? " in tiles" : "") : "";
  const bool fax = C.Compression >= tiffcomp::CCITTHuffman && C.Compression <= tiffcomp::Group4;
  const bool bilevel = C.BitsPerSample == 1 && C.SamplesPerPixel == 1 && (C.Photometric == 0 || C.Photometric == 1);
  if (bilevel && Target == zv1g) return "";
  if (fax) return DescribeSampleLayout(C) + " with fax compression";
  bool alpha = false;
  return ChooseChunky(const_cast<TTIFFReaderContext&>(C), 1, Target, alpha) ? "" : DescribeSampleLayout(C);
}

namespace {
// Where a Deflate strip may be inflated straight into the bitmap: the rows it covers, full width,
// one after the other in memory (top-down, or bottom-up as the bitmap keeps them), each exactly as
// long as a row of samples, so that converting a row overwrites only rows already handed out.
// Returns the lowest address of those rows (null when the layout does not allow it); BottomUp
// tells the order.
Byte* InflateTarget(const TTIFFReaderContext& C, const TTIFFTarget& Target, Integer Width, Integer Rows,
                    Int64 RowBytes, bool& BottomUp) {
  TZVBitmap* b = Target.Bitmap;
  if ((C.Compression != tiffcomp::Deflate && C.Compression != tiffcomp::AdobeDeflate) || Rows <= 0 ||
      Target.ColumnOffset != 0 || Width != b->Width() || b->PixelFormat() == zv1g || b->Location() != zvMemory ||
      b->RowLen() != RowBytes || Target.FirstRow < 0 || Rows > b->Height() - Target.FirstRow)
    return nullptr;
  Byte* first = static_cast<Byte*>(b->GetScanline(Target.FirstRow));
  BottomUp = Rows > 1 && static_cast<Byte*>(b->GetScanline(Target.FirstRow + 1)) == first - RowBytes;
  const Int64 step = BottomUp ? -RowBytes : RowBytes;
  for (Integer r = 1; r < Rows; ++r)
    if (static_cast<Byte*>(b->GetScanline(Target.FirstRow + r)) != first + r * step) return nullptr;
  return BottomUp ? first - Int64(Rows - 1) * RowBytes : first;
}

// The rows of a strip inflated bottom-up into the bitmap (row r's samples where row Rows-1-r goes),
// converted in pairs from both ends: each pair's samples are taken out before either is written.
// Returns the pairs converted.
Integer ConvertPairs(TTIFFReaderContext& C, TRowDecoder& Decoder, TRowSink& Sink, const TRowConv& Conv,
                     Integer Rows, bool UseAlpha) {
  std::vector<Byte> top(static_cast<size_t>(Decoder.RowBytes()) + 8);
  Integer k = 0;
  for (; k < Rows - 1 - k && !C.Aborted(); ++k) {
    const Integer a = k, b = Rows - 1 - k;
    const Byte* in = Decoder.RowAt(a);
    if (!in) break;
    std::memcpy(top.data(), in, static_cast<size_t>(Decoder.RowBytes()));
    // Row b goes where row a's samples were, row a where row b's were.
    in = Decoder.RowAt(b);
    if (!in) break;
    Conv(in, Sink.Row(b), Sink.Alpha());
    Sink.Put(b, UseAlpha);
    Conv(top.data(), Sink.Row(a), Sink.Alpha());
    Sink.Put(a, UseAlpha);
    C.RowDone();
    C.RowDone();
  }
  if (k == Rows - 1 - k && !C.Aborted()) {  // the middle row of an odd count
    if (const Byte* in = Decoder.RowAt(k)) {
      Conv(in, Sink.Row(k), Sink.Alpha());
      Sink.Put(k, UseAlpha);
      C.RowDone();
      ++k;
    }
  }
  return k;
}
}  // namespace

namespace {
void ConvertJPEGSamples(TTIFFReaderContext& C, const TTIFFTarget& Target, const Byte* Data, Int64 DataSize,
                        Integer Width, Integer Rows) {
  std::vector<Byte> samples;
  const Integer rows = DecodeJPEGStripSamples(C, Data, DataSize, Width, Rows, samples);
  TRowSink sink(C, Target, Width);
  bool useAlpha = false;
  const TRowConv conv = ChooseChunky(C, Width, sink.Format(), useAlpha);
  if (!conv) return;
  if (useAlpha) C.AlphaMask->Full = false;
  const size_t rowBytes = static_cast<size_t>(Width) * static_cast<size_t>(C.SamplesPerPixel);
  for (Integer r = 0; r < rows && r < Rows; ++r) {
    conv(samples.data() + rowBytes * static_cast<size_t>(r), sink.Row(r), sink.Alpha());
    sink.Put(r, useAlpha);
  }
}
}  // namespace

// ---- YCbCr of old-style JPEG pages ----

TTIFFYCbCrToRGB::TTIFFYCbCrToRGB(const TIOParams& P) {
  float luma[3] = {0.299f, 0.587f, 0.114f};
  float ref[6] = {0, 255, 128, 255, 128, 255};
  if (std::all_of(P.EXIF_YCbCrCoefficients.begin(), P.EXIF_YCbCrCoefficients.end(),
                  [](double V) { return V > 0 && V <= 1; }))
    for (Integer k = 0; k < 3; ++k) luma[k] = static_cast<float>(P.EXIF_YCbCrCoefficients[size_t(k)]);
  // Values outside what a sample can name (or unset, -1) leave the defaults.
  if (std::all_of(P.EXIF_ReferenceBlackWhite.begin(), P.EXIF_ReferenceBlackWhite.end(),
                  [](double V) { return V >= 0 && V <= 65535; }))
    for (Integer k = 0; k < 6; ++k) ref[k] = static_cast<float>(P.EXIF_ReferenceBlackWhite[size_t(k)]);
  auto fix = [](float V) {  // held to 0..2, a division by a vanishing coefficient (NaN) to 0
    return static_cast<int32_t>((!(V > 0) ? 0.f : V > 2 ? 2.f : V) * float(1 << kShift) + 0.5f);
  };
  const float f1 = 2 - 2 * luma[0], f3 = 2 - 2 * luma[2];
  const int32_t d1 = fix(f1), d2 = -fix(luma[0] * f1 / luma[1]), d3 = fix(f3), d4 = -fix(luma[2] * f3 / luma[1]);
  auto code = [](float C, float Black, float White, float Range) {
    const float span = White - Black != 0 ? White - Black : 1;
    const float v = (C - float(static_cast<int32_t>(Black))) * Range / span;
    return static_cast<int32_t>(!(v >= -128.f * 32) ? -128.f * 32 : v > 128.f * 32 ? 128.f * 32 : v);
  };
  for (Integer i = 0; i < 256; ++i) {
    const float x = float(i - 128);
    const int32_t cr = code(x, ref[4] - 128, ref[5] - 128, 127), cb = code(x, ref[2] - 128, ref[3] - 128, 127);
    FCrR[i] = (d1 * cr + kHalf) >> kShift;
    FCbB[i] = (d3 * cb + kHalf) >> kShift;
    FCrG[i] = d2 * cr;
    FCbG[i] = d4 * cb + kHalf;
    FY[i] = code(float(i), ref[0], ref[1], 255);
  }
}

void TTIFFYCbCrToRGB::Row(Byte* P, Integer Width) const {
  auto clamp = [](int32_t V) { return static_cast<Byte>(std::clamp(V, 0, 255)); };
  for (Integer x = 0; x < Width; ++x, P += 3) {
    const int32_t y = FY[P[0]], cb = P[1], cr = P[2];
    const Byte r = clamp(y + FCrR[cr]), g = clamp(y + ((FCbG[cb] + FCrG[cr]) >> kShift)), b = clamp(y + FCbB[cb]);
    TRGB& px = *reinterpret_cast<TRGB*>(P);
    px.r = r;
    px.g = g;
    px.b = b;
  }
}

void ConvertSamples(TTIFFReaderContext& C, const TTIFFTarget& Target, const Byte* Data, Int64 DataSize, Integer Width,
                    Integer Rows) {
  if (C.Compression == tiffcomp::JPEG && JPEGSamplesAsStored(C)) return ConvertJPEGSamples(C, Target, Data, DataSize, Width, Rows);
  if (C.Compression == tiffcomp::JPEG) return DecodeJPEGStrip(C, Target, Data, DataSize, Width, Rows);
  TRowDecoder decoder(C, Data, DataSize, Width, C.SamplesPerPixel, Rows, &C.Inflated);
  TRowSink sink(C, Target, Width);
  if (sink.Format() == zv1g && C.BitsPerSample == 1 && C.SamplesPerPixel == 1 &&
      (C.Photometric == 0 || C.Photometric == 1))
    return ConvertBilevel(C, decoder, sink, Rows);
  bool useAlpha = false;
  const TRowConv conv = ChooseChunky(C, Width, sink.Format(), useAlpha);
  if (!conv) return;
  if (useAlpha) C.AlphaMask->Full = false;
  bool bottomUp = false;
  Byte* inPlace = InflateTarget(C, Target, Width, Rows, decoder.RowBytes(), bottomUp);
  if (inPlace) decoder.InflateInto(inPlace);
  if (inPlace && bottomUp) {
    const Integer pairs = ConvertPairs(C, decoder, sink, conv, Rows, useAlpha);
    // The rows between the pairs converted hold inflated samples, not pixels: they are cleared.
    if (Rows - 2 * pairs > 0 && decoder.Inflated())
      std::memset(inPlace + Int64(pairs) * decoder.RowBytes(), 0,
                  static_cast<size_t>(Int64(Rows - 2 * pairs) * decoder.RowBytes()));
    return;
  }
  Integer r = 0;
  for (; r < Rows && !C.Aborted(); ++r) {
    // Rows past the end of the strip's data are not decoded (they would repeat the last one).
    if (decoder.Exhausted()) break;
    const Byte* in = decoder.Next();
    if (!in) break;
    conv(in, sink.Row(r), sink.Alpha());
    sink.Put(r, useAlpha);
    C.RowDone();
  }
  // Rows left unconverted hold inflated samples, not pixels: they are cleared.
  if (inPlace && r < Rows && decoder.Inflated())
    std::memset(inPlace + Int64(r) * decoder.RowBytes(), 0, static_cast<size_t>(Int64(Rows - r) * decoder.RowBytes()));
}

void ConvertPlanarSamples(TTIFFReaderContext& C, const TTIFFTarget& Target,
                          const std::vector<std::vector<Byte>>& Planes, Integer Width, Integer Rows) {
  const Integer bps = C.BitsPerSample, spp = C.SamplesPerPixel, pi = C.Photometric;
  if (C.Compression == tiffcomp::JPEG || spp > kMaxPlanes || static_cast<Integer>(Planes.size()) < spp) return;
  TRowSink sink(C, Target, Width);
  const TZVPixelFormat t = sink.Format();
  const bool known = (pi == 2 && bps == 8 && spp == 3) || (pi == 2 && bps == 16 && spp == 3) ||
                     (pi == 5 && bps == 8 && spp >= 4) || (pi == 3 && bps == 8 && spp == 1);
  if (!known) return;
  std::vector<std::unique_ptr<TRowDecoder>> dec;
  for (Integer p = 0; p < spp; ++p) {
    const auto& plane = Planes[static_cast<size_t>(p)];
    dec.push_back(std::make_unique<TRowDecoder>(C, plane.data(), static_cast<Int64>(plane.size()), Width, 1, Rows));
  }
  std::vector<const Byte*> in(static_cast<size_t>(spp));
  std::vector<Byte> buf(static_cast<size_t>(Width) * 6);
  for (Integer r = 0; r < Rows && !C.Aborted(); ++r) {
    for (Integer p = 0; p < spp; ++p)
      if (dec[static_cast<size_t>(p)]->Exhausted() || !(in[static_cast<size_t>(p)] = dec[static_cast<size_t>(p)]->Next()))
        return;
    Byte* out = sink.Row(r);
    for (Integer x = 0; x < Width; ++x) {
      if (pi == 3) {
        if (t == zv8p) out[x] = in[0][x];
        else reinterpret_cast<TRGB*>(out)[x] = MapEntry(C, in[0][x]);
      } else if (pi == 2 && bps == 8) {
        PutBGR(out, x, in[0][x], in[1][x], in[2][x]);
      } else if (pi == 2) {
        for (Integer k = 0; k < 3; ++k) PutW16(buf.data(), Int64(x) * 3 + k, W16(in[static_cast<size_t>(k)], x));
      } else {
        Byte* d = t == zvCMYK ? out : buf.data();
        for (Integer k = 0; k < 4; ++k) d[4 * x + k] = static_cast<Byte>(255 - in[static_cast<size_t>(k)][x]);
      }
    }
    if (pi == 2 && bps == 16) {
      if (t == zvRGB48) std::memcpy(out, buf.data(), static_cast<size_t>(Width) * 6);
      else Hook(C, buf.data(), kKindRGB16, out, Width);
    } else if (pi == 5 && t != zvCMYK) {
      Hook(C, buf.data(), kKindCMYK, out, Width);
    }
    sink.Put(r, false);
    C.RowDone();
  }
}

}  // namespace zvtiff
