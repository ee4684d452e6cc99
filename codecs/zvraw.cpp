#include "zvraw.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvsyshelpers.h"
#include "zvxBitmaps.h"

namespace {

constexpr const char* kRaw = "Raw";


enum class TSampleKind { Byte8, Word16, Real32 };

struct TRawLayout {
  TSampleKind Kind = TSampleKind::Byte8;
  Integer Channels = 1;
  Integer Align = 8;
  Byte DataFormat = 0;  // 0 raw bytes, 1 decimal text, 2 hexadecimal text
};

// The next number of the text: digits (upper-case hexadecimal letters too for Hex) after any
// other bytes, at most 34 of them; the byte that ends them is taken. False at the end.
bool NextNumber(TZVBinaryReader& In, bool Hex, std::string& Digits) {
  const auto digit = [Hex](Byte B) { return (B >= '0' && B <= '9') || (Hex && B >= 'A' && B <= 'F'); };
  Byte b = 0;
  do {
    if (!In.Next(b)) return false;
  } while (!digit(b));
  Digits.assign(1, char(b));
  while (Digits.size() < 34 && In.Next(b)) {
    if (!digit(b)) return true;
    Digits.push_back(char(b));
  }
  return true;
}

// The integer of the digits; 0 when it does not fit 32 bits.
Int64 IntegerOf(const std::string& Digits, bool Hex) {
  if (Digits.size() > (Hex ? 8u : 10u)) return 0;
  const Int64 v = std::stoll(Digits, nullptr, Hex ? 16 : 10);
  return Hex || v <= 0x7FFFFFFF ? v : 0;
}

// Count samples of the layout's kind into Out from text; false when the text ended first.
bool ReadTextSamples(TZVBinaryReader& In, const TRawLayout& L, Int64 Count, Byte* Out, TZVProgressRecord& Progress) {
  const bool hex = L.DataFormat == 2;
  if (hex && L.Kind == TSampleKind::Real32) ZVCodecFail(Progress, kRaw, "samples", "Format unsupported");
  std::string digits;
  for (Int64 i = 0; i < Count; ++i) {
    if (!NextNumber(In, hex, digits)) return false;
    switch (L.Kind) {
      case TSampleKind::Byte8: Out[i] = Byte(IntegerOf(digits, hex)); break;
      case TSampleKind::Word16: {
        const Word w = Word(IntegerOf(digits, hex));
        std::memcpy(Out + 2 * i, &w, 2);
        break;
      }
      case TSampleKind::Real32: {
        const float f = float(TextToFloatAnySeparator(digits, 0));
        std::memcpy(Out + 4 * i, &f, 4);
        break;
      }
    }
  }
  return true;
}

Integer SampleBytes(TSampleKind K) { return K == TSampleKind::Byte8 ? 1 : K == TSampleKind::Word16 ? 2 : 4; }

// One stored row of Samples samples of Bits bits into Out (OutBytes long); false at the end of
// the data. Raw rows take their aligned length from the data; text rows a number per sample.
bool ReadRow(TZVBinaryReader& In, const TRawLayout& L, Integer Width, Integer Bits, Byte* Out, Int64 OutBytes,
             std::vector<Byte>& Text, TZVProgressRecord& Progress) {
  if (L.DataFormat == 0) {
    const Int64 stored = ZVRowLength64(Width, Bits, L.Align);
    const Int64 take = std::min(stored, OutBytes);
    if (In.TakeUpTo(Out, take) < take) return false;
    return In.TakeUpTo(nullptr, stored - take) == stored - take;
  }
  if (Bits == 1) {  // text into a bilevel row: a number per pixel, set when it is not 0
    Text.resize(size_t(Width));
    TRawLayout bytes = L;
    bytes.Kind = TSampleKind::Byte8;
    const bool whole = ReadTextSamples(In, bytes, Width, Text.data(), Progress);
    std::memset(Out, 0, size_t(OutBytes));
    for (Integer x = 0; x < Width; ++x) SetBitMsbFirst(Out, x, Text[size_t(x)] != 0);
    return whole;
  }
  const Int64 samples = Int64(Bits) / (8 * SampleBytes(L.Kind)) * Width;
  return ReadTextSamples(In, L, samples, Out, Progress);
}

class TRawReader {
 public:
  TRawReader(TZVBinaryReader& In, const TRawLayout& L, TZVBitmap& Bitmap, TZVProgressRecord& Progress)
      : FIn(In), FL(L), FBitmap(Bitmap), FProgress(Progress) {}

  void Rows() {
    const Integer h = FBitmap.GetHeight();
    for (Integer y = 0; y < h && !ZVAborted(FProgress); ++y) {
      if (!ReadRow(FIn, FL, FBitmap.GetWidth(), FBitmap.BitCount(), static_cast<Byte*>(FBitmap.Scanline(y)),
                   FBitmap.RowLen(), FText, FProgress))
        return;
      Report(Integer(Trunc(double(y) * 100 / h)));
    }
  }

  // Plane K of Planes: one sample of every pixel, rows from the top.
  bool Plane(Integer K, Integer Planes) {
    const Integer w = FBitmap.GetWidth(), h = FBitmap.GetHeight();
    const Integer sample = SampleBytes(FL.Kind);
    std::vector<Byte> buf(size_t(w) * size_t(sample));
    for (Integer y = 0; y < h; ++y) {
      if (!ReadRow(FIn, FL, w, 8 * sample, buf.data(), Int64(buf.size()), FText, FProgress)) return false;
      auto* row = static_cast<Byte*>(FBitmap.Scanline(y));
      for (Integer x = 0; x < w; ++x)
        std::memcpy(row + (size_t(x) * size_t(Planes) + size_t(K)) * size_t(sample), buf.data() + size_t(x) * size_t(sample),
                    size_t(sample));
    }
    return true;
  }

  void Planes(Integer Count) {
    for (Integer k = 0; k < Count && !ZVAborted(FProgress); ++k) {
      Report(Integer(Trunc(double(k) * 100 / Count)));
      if (!Plane(k, Count)) return;
    }
  }

  void Report(Integer Percent) {
    if (Percent == FLast || !FProgress.fOnProgress) return;
    FLast = Percent;
    FProgress.fOnProgress(FProgress.Sender, Percent);
  }

 private:
  TZVBinaryReader& FIn;
  const TRawLayout& FL;
  TZVBitmap& FBitmap;
  TZVProgressRecord& FProgress;
  std::vector<Byte> FText;
  Integer FLast = -1;
};

// Red and blue change places in every pixel (the data held red, green, blue; the bitmap keeps
// 24-bit pixels as blue, green, red).
void SwapRedBlue(TZVBitmap& B) {
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    auto* px = static_cast<TRGB*>(B.Scanline(y));
    for (Integer x = 0; x < B.GetWidth(); ++x) std::swap(px[x].r, px[x].b);
  }
}

void SwapRedBlue48(TZVBitmap& B) {
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    auto* px = static_cast<TRGB48*>(B.Scanline(y));
    for (Integer x = 0; x < B.GetWidth(); ++x) std::swap(px[x].r, px[x].b);
  }
}

}  // namespace

void ReadRawBitmapStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  const char* step = "layout";
  if (Bitmap->IsEmpty()) ZVCodecFail(Progress, kRaw, step, "the bitmap is not allocated");
  const Integer align = Params->BMPRAW_RowAlign;
  if (align != 8 && align != 16 && align != 32 && align != 64)
    ZVCodecFail(Progress, kRaw, step, "row alignment " + Num(align) + " is not 8, 16, 32 or 64");
  if (Params->BMPRAW_HeaderSize < 0)
    ZVCodecFail(Progress, kRaw, step, "header size " + Num(Params->BMPRAW_HeaderSize) + " is negative");
  if (Params->BMPRAW_DataFormat > 2)
    ZVCodecFail(Progress, kRaw, step, "data format " + Num(Params->BMPRAW_DataFormat) + " is unknown");
  const TZVPixelFormat pf = Bitmap->GetPixelFormat();
  TRawLayout l;
  l.Align = align, l.DataFormat = Params->BMPRAW_DataFormat;
  l.Channels = PixelFormatChannels(pf);
  switch (pf) {
    case zv1g: case zv8p: case zv8g: case zv24RGB: case zvCMYK: break;
    case zv16g: case zvRGB48: l.Kind = TSampleKind::Word16; break;
    case zv32f: l.Kind = TSampleKind::Real32; break;
    default: ZVCodecFail(Progress, kRaw, step, "pixel format " + Num(pf) + " has no raw layout");
  }
  if (l.DataFormat == 2 && pf == zv32f) ZVCodecFail(Progress, kRaw, "samples", "Format unsupported");
  TZVBinaryReader in(Stream, 8192);
  in.TakeUpTo(nullptr, Params->BMPRAW_HeaderSize);
  TRawReader reader(in, l, *Bitmap, Progress);
  const bool planar = Params->BMPRAW_Planes == 1 && (pf == zv24RGB || pf == zvCMYK || pf == zvRGB48);
  if (planar) {
    reader.Planes(pf == zvCMYK ? 4 : 3);
  } else {
    reader.Rows();
  }
  reader.Report(100);
  // Order 0 means the data held red first; 1 blue first.
  if (pf == zv24RGB && Params->BMPRAW_ChannelOrder == 0) SwapRedBlue(*Bitmap);
  if (pf == zvRGB48 && Params->BMPRAW_ChannelOrder == 1) SwapRedBlue48(*Bitmap);
}

namespace {
void RegistryReadRaw(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  if (!ParamsOnly) ReadRawBitmapStream(Stream, Bitmap, Params, Progress);
}
}  // namespace

const TZVCodecEntry kRawBitmapCodec = {.FileType = zvfBMPRAW, .ReadProc = RegistryReadRaw};
