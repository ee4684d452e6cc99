// The icon and cursor readers.
#include "zvico.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "zvbinary.h"
#include "zvbmp.h"
#include "zvcodecframe.h"
#include "zvicoformat.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvpng.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {

constexpr const char* kCUR = "CUR";
constexpr Byte kPNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};


bool IsDirectory(TStream* Stream, Word Type) {
  const Int64 start = Stream->Position();
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  bool ok = in.Remaining() > 22;
  Byte b[kIconEntrySize];
  TIconDirHeader h;
  if (ok) ok = in.Take(b, kIconDirHeaderSize);
  if (ok) {
    h.Parse(b);
    ok = h.Reserved == 0 && h.Type == Type && h.Count != 0;
  }
  for (Integer i = 0; ok && i < h.Count; ++i) {
    TIconDirEntry e;
    ok = in.Take(b, kIconEntrySize);
    if (ok) e.Parse(b);
    ok = ok && e.Reserved == 0 && e.Size != 0 && Int64(e.Offset) >= in.Position();
  }
  Stream->SetPosition(start);
  return ok;
}

// The directory at Start (header already parsed): its entries, checked against the stream.
std::vector<TIconDirEntry> ReadDirectory(TZVBinaryReader& In, const TIconDirHeader& H, TZVProgressRecord& Progress,
                                         const char* Codec) {
  std::vector<TIconDirEntry> entries;
  ZVAllocateChecked(entries, H.Count, Progress, Codec, "directory", In.Remaining() / kIconEntrySize);
  Byte b[kIconEntrySize];
  for (auto& e : entries) {
    In.Take(b, kIconEntrySize);
    In.Require("the icon directory");
    e.Parse(b);
  }
  return entries;
}

// The bit count an entry gives: its own, else that of its colour count, else 24.
Integer EntryBits(const TIconDirEntry& E) {
  return E.BitCount != 0 ? E.BitCount : E.ColourCount != 0 ? BitsForCount(E.ColourCount) : 24;
}

void SetResolution(const TBmpInfoHeader& H, TIOParams* P) {
  const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const auto dpi = [](Integer Ppm, Integer Default) {
    return Ppm > 0 ? Integer(Round(double(Ppm) / 100 * 2.54)) : Default;
  };
  P->SetHorizontalDpi(dpi(H.XPelsPerMeter, gs->DefaultDpiX));
  P->SetVerticalDpi(dpi(H.YPelsPerMeter, gs->DefaultDpiY));
}

// What the pixel decoder needs to know of one BMP-style image.
struct TDibLayout {
  Integer Width = 0, Height = 0, Bits = 0;
  bool Native = false;   // palette images kept as indexes
  TRGB Background{255, 255, 255};
  bool InvertOnWhite = true;  // 1 bit: transparent pixels flip on a white background
  const char* Codec = kICO;
};

// The image of a 32-bit read that is a smaller icon in the top-left corner of a 256 x 256 frame.
struct TAlphaScan {
  Integer FirstOpaqueRow = -1;  // from the top: the row of the first non-zero alpha met bottom-up
};

// Reads the colour rows and the transparency rows (bottom row first) into Bitmap and Mask.
class TDibDecoder {
 public:
  TDibDecoder(TZVBinaryReader& In, const TDibLayout& L, const std::vector<TRGB>& Palette, TZVBitmap& Bitmap,
              TZVMask* Mask, TZVProgressRecord& Progress)
      : FIn(In), FL(L), FPal(Palette), FBitmap(Bitmap), FMask(Mask), FProgress(Progress),
        FXorLen(IconXorRowLength(L.Width, L.Bits)), FAndLen(IconAndRowLength(L.Width)) {}

  void Run(TAlphaScan& Scan) {
    const Integer h = FL.Height;
    FXor.resize(size_t(FXorLen) * size_t(h));
    if (!FIn.Take(FXor.data(), Int64(FXor.size())))
      ZVCodecFail(FProgress, FL.Codec, "pixels", "the colour rows pass the end of the file");
    const Int64 andBytes = Int64(FAndLen) * h;
    const bool hasAnd = FIn.Remaining() >= andBytes;
    FAnd.assign(size_t(andBytes), 0);
    if (hasAnd) {
      FIn.Take(FAnd.data(), andBytes);
      FIn.Require("the transparency rows");
    }
    bool anyAlpha = false;
    for (Integer y = h - 1; y >= 0; --y) anyAlpha |= ColourRow(y, Scan);  // stored order: bottom row first
    // 32-bit images whose alpha bytes are all 0 take their transparency from the mask rows.
    const bool useAnd = FL.Bits != 32 || !anyAlpha;
    if (FMask && useAnd && (hasAnd || FL.Bits <= 16))
      for (Integer y = 0; y < h; ++y) AndRow(y);
  }

 private:
  // Stored row I (bottom first) is bitmap row Height - 1 - I.
  const Byte* XorRow(Integer Y) const { return FXor.data() + size_t(FXorLen) * size_t(FL.Height - 1 - Y); }
  const Byte* AndBits(Integer Y) const { return FAnd.data() + size_t(FAndLen) * size_t(FL.Height - 1 - Y); }

  bool ColourRow(Integer Y, TAlphaScan& Scan) {
    const Integer w = FL.Width;
    const Byte* src = XorRow(Y);
    auto* row = static_cast<Byte*>(FBitmap.Scanline(Y));
    bool anyAlpha = false;
    switch (FL.Bits) {
      case 1: std::memcpy(row, src, size_t(w + 7) / 8); break;
      case 4:
      case 8: {
        FIdx.resize(size_t(w));
        ZVUnpackIndexes(src, FL.Bits, w, FIdx.data());
        if (FL.Native) {
          std::memcpy(row, FIdx.data(), size_t(w));
        } else {
          auto* px = reinterpret_cast<TRGB*>(row);
          const Byte* andRow = AndBits(Y);
          for (Integer x = 0; x < w; ++x) px[x] = GetBitMsbFirst(andRow, x) ? FL.Background : FPal[FIdx[size_t(x)]];
        }
        break;
      }
      case 16:
        for (Integer x = 0; x < w; ++x) {
          const Integer v = ZVLoadLE16(src + 2 * x);
          row[3 * x] = Byte((v & 31) << 3), row[3 * x + 1] = Byte(((v >> 5) & 31) << 3);
          row[3 * x + 2] = Byte(((v >> 10) & 31) << 3);
        }
        break;
      case 24: std::memcpy(row, src, size_t(w) * 3); break;
      default: {
        Byte* alpha = FMask ? FMask->GetScanline(Y) : nullptr;
        for (Integer x = 0; x < w; ++x) {
          std::memcpy(row + 3 * x, src + 4 * x, 3);
          const Byte a = src[4 * x + 3];
          if (alpha) alpha[x] = a;
          anyAlpha |= a != 0;
        }
        if (anyAlpha && Scan.FirstOpaqueRow < 0) Scan.FirstOpaqueRow = Y;
      }
    }
    return anyAlpha;
  }

  void AndRow(Integer Y) {
    const Byte* andRow = AndBits(Y);
    Byte* alpha = FMask->GetScanline(Y);
    auto* row = static_cast<Byte*>(FBitmap.Scanline(Y));
    for (Integer x = 0; x < FL.Width; ++x) {
      const bool transparent = GetBitMsbFirst(andRow, x);
      alpha[x] = transparent ? 0 : 255;
      // A transparent 1-bit pixel shows the background: on white its bit flips.
      if (transparent && FL.Bits == 1 && FL.InvertOnWhite) SetBitMsbFirst(row, x, !GetBitMsbFirst(row, x));
    }
  }

  TZVBinaryReader& FIn;
  const TDibLayout& FL;
  const std::vector<TRGB>& FPal;
  TZVBitmap& FBitmap;
  TZVMask* FMask;
  TZVProgressRecord& FProgress;
  Integer FXorLen, FAndLen;
  std::vector<Byte> FXor, FAnd, FIdx;
};

void CheckDibSize(const TZVBinaryReader& In, const TDibLayout& L, TZVProgressRecord& Progress) {
  if (L.Bits != 1 && L.Bits != 4 && L.Bits != 8 && L.Bits != 16 && L.Bits != 24 && L.Bits != 32)
    ZVCodecFail(Progress, L.Codec, "header", Num(L.Bits) + " bits per pixel cannot be decoded");
  ZVCheckImageSize(
      L.Codec,
      TZVImageSize{.Width = L.Width,
                   .Height = L.Height,
                   .BitsPerPixel = L.Bits,
                   .BytesNeeded = (std::min<Int64>(std::max(L.Width, 0), kZVMaxImageDimension + 1) * L.Bits + 31) / 32 *
                                  4 * std::min<Int64>(std::max(L.Height, 0), kZVMaxImageDimension + 1),
                   .BytesPresent = In.Remaining()},
      Progress);
}

// The palette of 2^bits entries (Count of them in the file, the rest black).
std::vector<TRGB> ReadPalette(TZVBinaryReader& In, Integer Bits, Integer Count, TZVProgressRecord& Progress,
                              const char* Codec) {
  std::vector<TRGB> pal;
  if (Bits > 8) return pal;
  pal.assign(size_t(1) << Bits, TRGB{});
  Count = std::min<Integer>(Count, Integer(pal.size()));
  std::vector<Byte> raw(size_t(Count) * 4);
  if (!In.Take(raw.data(), Int64(raw.size())))
    ZVCodecFail(Progress, Codec, "palette", "the colour table passes the end of the file");
  for (Integer i = 0; i < Count; ++i) pal[size_t(i)] = TRGB{raw[4 * size_t(i)], raw[4 * size_t(i) + 1], raw[4 * size_t(i) + 2]};
  return pal;
}

void AllocateFor(TZVBitmap* Bitmap, const TDibLayout& L, const std::vector<TRGB>& Pal, TZVProgressRecord& Progress) {
  TZVPixelFormat pf = L.Bits == 1 ? zv1g : zv24RGB;
  if (L.Native && (L.Bits == 4 || L.Bits == 8)) pf = zv8p;
  ZVAllocateImage(*Bitmap, L.Width, L.Height, pf, Progress, L.Codec, "pixels");
  if (pf == zv8p) {
    for (Integer i = 0; i < Integer(Pal.size()); ++i) Bitmap->SetPaletteEntry(i, Pal[size_t(i)]);
    Bitmap->SetPaletteUsed(Integer(Pal.size()));
  }
}

std::unique_ptr<TZVMask>& PrepareMask(std::unique_ptr<TZVMask>& Mask, bool NoAlpha, const TDibLayout& L) {
  if (NoAlpha) return Mask;
  if (!Mask) Mask = std::make_unique<TZVMask>();
  Mask->Allocate(L.Width, L.Height, 8);
  Mask->Fill(255);
  Mask->Full = false;
  return Mask;
}

void ReadIconDib(TZVBinaryReader& In, const TBmpInfoHeader& Info, const TIconDirEntry& Entry, bool AnyWidthByte,
                 TZVBitmap* Bitmap, TIOParams* P, bool ParamsOnly, TZVProgressRecord& Progress,
                 std::unique_ptr<TZVMask>& Mask, bool NoAlpha, TZVIcon256Mode Mode256) {
  SetResolution(Info, P);
  Integer bits = Info.BitCount != 0 ? Info.BitCount : Entry.BitCount;
  if (bits == 0) bits = Entry.ColourCount != 0 ? BitsForCount(Entry.ColourCount) : 0;
  if (bits <= 0) ZVCodecFail(Progress, kICO, "header", "the image has no bit count");
  P->BitsPerSample = bits > 8 ? 8 : bits;
  P->SamplesPerPixel = bits == 32 ? 4 : bits > 8 ? 3 : 1;
  // The size is the header's, which describes the rows that follow; the directory's bytes (often
  // written carelessly) only stand in for a header without a usable size.
  Integer w = Entry.WidthByte, h = Entry.HeightByte;
  if (Info.Width > 0 && Info.Height > 1) w = Info.Width, h = Info.Height / 2;
  if (Info.Compression != 0)
    ZVCodecFail(Progress, kICO, "header", "compression " + Num(Info.Compression) + " is not supported in icons");
  TDibLayout l{.Width = w, .Height = h, .Bits = bits, .Native = P->NativePixelFormat, .Background = P->ICO_Background,
               .InvertOnWhite = P->ICO_Background == TRGB{255, 255, 255}, .Codec = kICO};
  if (l.Native && bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    ZVCodecFail(Progress, kICO, "pixels", "Unsupported pixel format");
  P->FreeColorMap();
  const std::vector<TRGB> pal = ReadPalette(In, bits, bits <= 8 ? 1 << bits : 0, Progress, kICO);
  P->ColorMap.assign(pal.begin(), pal.end());
  P->Width = P->FileWidth = w;
  P->Height = P->FileHeight = h;
  if (ParamsOnly) return;
  CheckDibSize(In, l, Progress);
  AllocateFor(Bitmap, l, pal, Progress);
  TZVMask* mask = PrepareMask(Mask, NoAlpha, l).get();
  TAlphaScan scan;
  TDibDecoder(In, l, pal, *Bitmap, NoAlpha ? nullptr : mask, Progress).Run(scan);
  if (!NoAlpha) {
    Mask->UpdateFullFlag();
    if (Mask->Full) Mask.reset();  // an opaque icon has no alpha
  }
  const bool invalid256 = bits == 32 && !AnyWidthByte && h == 256 && scan.FirstOpaqueRow >= 0 && scan.FirstOpaqueRow < 66;
  if (!invalid256 || Mode256 == zvi256None) return;
  if (Mode256 == zvi256Reject) ZVCodecFail(Progress, kICO, "pixels", "Not valid 256x256 Icon");
  if (Mask) {
    Bitmap->GetAlphaChannel()->SetFromMask(Mask.get());
    Bitmap->CropToOpaque();
    Mask.reset();  // the cropped image carries its alpha itself
  }
}

}  // namespace

bool IsICOStream(TStream* Stream) { return IsDirectory(Stream, 1); }
bool IsCURStream(TStream* Stream) { return IsDirectory(Stream, 2); }

Integer GetICOImageCount(TStream* Stream) {
  const Int64 start = Stream->Position();
  Byte b[kIconDirHeaderSize] = {};
  TZVBinaryReader::InPlace(Stream).TakeUpTo(b, kIconDirHeaderSize);
  Stream->SetPosition(start);
  return ZVLoadLE16(b + 4);
}

void ReadICOStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress, std::unique_ptr<TZVMask>& Mask, bool NoAlpha,
                   TZVIcon256Mode Mode256) {
  const Int64 start = Stream->Position();
  // In place, positions from the start: the stream stands behind the bytes taken, and is put
  // back where a PNG or BMP reader takes over.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  TIconDirEntry entry;
  bool anyWidthByte = true;
  Integer count = 1;
  if (!Params->IsResource) {
    Byte b[kIconDirHeaderSize];
    if (!in.Take(b, kIconDirHeaderSize)) ZVCodecFail(Progress, kICO, "header", "fewer than 6 bytes");
    if (b[0] == 'B' && b[1] == 'M') {  // a BMP file named as an icon
      Stream->SetPosition(start);
      ReadBMPStream(Stream, Bitmap, Stream->Size() - start, NoAlpha, Mask, false, ParamsOnly, Progress, Params);
      ZVRaiseEmbeddedFailure(Progress, kICO, "BMP file");
      return;
    }
    TIconDirHeader h;
    h.Parse(b);
    count = h.Count;
    const Integer index = Params->ICO_ImageIndex;
    if (index < 0 || index >= count)
      ZVCodecFail(Progress, kICO, "directory", "image " + Num(index) + " is not among the " + Num(count) + " images");
    const std::vector<TIconDirEntry> entries = ReadDirectory(in, h, Progress, kICO);
    Params->SetFrameCount(count);
    Params->ICO_Sizes.fill(TSize{});
    Params->ICO_BitCount.fill(0);
    anyWidthByte = false;
    for (Integer i = 0; i < count; ++i) {
      const TIconDirEntry& e = entries[size_t(i)];
      anyWidthByte |= e.WidthByte != 0;
      if (i >= 16) continue;
      Params->ICO_Sizes[size_t(i)] = TSize{e.Width(), e.Height()};
      Params->ICO_BitCount[size_t(i)] = EntryBits(e);
    }
    entry = entries[size_t(index)];
    if (Stream->Size() - start <= Int64(entry.Offset) + 40)
      ZVCodecFail(Progress, kICO, "directory", "image " + Num(index) + " lies past the end of the file");
    in.SeekTo(entry.Offset);
  }
  const Int64 at = in.Position();
  Byte raw[kBmpInfoHeaderSize];
  if (!in.Take(raw, kBmpInfoHeaderSize))
    ZVCodecFail(Progress, kICO, "header", "the image header passes the end of the file");
  if (std::memcmp(raw, kPNGSignature, 8) == 0) {
    Stream->SetPosition(start + at);
    // The PNG reader fills the parameters as for a file of its own (an image count of 1, the PNG's
    // size and samples) before it may fail: a failed image leaves the icon's as its directory gives
    // them.
    auto directorys = ZVOnScopeExit([&, sizes = Params->ICO_Sizes, bitCounts = Params->ICO_BitCount] {
      Params->SetFrameCount(count);
      Params->ICO_Sizes = sizes;
      Params->ICO_BitCount = bitCounts;
      if (Params->IsResource) return;  // no directory: nothing it gives
      Params->Width = Params->FileWidth = entry.Width();
      Params->Height = Params->FileHeight = entry.Height();
      const Integer bits = EntryBits(entry);
      Params->BitsPerSample = bits > 8 ? 8 : bits;
      Params->SamplesPerPixel = bits == 32 ? 4 : bits > 8 ? 3 : 1;
    });
    ReadPNGStream(Stream, Bitmap, Params, false, Progress);
    ZVRaiseEmbeddedFailure(Progress, kICO, "PNG image");
    directorys.Dismiss();
    Params->SetFrameCount(count);
    Params->ICO_Format = 1;
    return;
  }
  Params->ICO_Format = 0;
  TBmpInfoHeader info;
  info.Parse(raw);
  if (Params->IsResource) {
    Params->SetFrameIndex(0);
    entry.WidthByte = Integer(std::clamp<Integer>(info.Width, 0, 255));
    entry.HeightByte = Integer(std::clamp<Integer>(info.Height / 2, 0, 255));
    Params->ICO_Sizes[0] = TSize{info.Width, Integer(DWord(info.Height) / 2)};
  }
  ReadIconDib(in, info, entry, anyWidthByte, Bitmap, Params, ParamsOnly, Progress, Mask, NoAlpha, Mode256);
}

void ReadCURStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress, std::unique_ptr<TZVMask>& Mask, bool NoAlpha) {
  // In place, positions from the stream's position: the stream stands behind the bytes taken.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  TIconDirEntry entry;
  Integer w = 256, h = 256;
  Byte raw[kBmpInfoHeaderSize];
  TBmpInfoHeader info;
  const auto readHeader = [&] {
    if (!in.Take(raw, kBmpInfoHeaderSize))
      ZVCodecFail(Progress, kCUR, "header", "the image header passes the end of the file");
    info.Parse(raw);
  };
  if (Params->IsResource) {
    Byte hot[4];
    if (!in.Take(hot, 4)) ZVCodecFail(Progress, kCUR, "header", "no hot spot");
    Params->CUR_XHotSpot = ZVLoadLE16(hot), Params->CUR_YHotSpot = ZVLoadLE16(hot + 2);
    readHeader();
    w = info.Width, h = info.Height / 2;
  } else {
    Byte b[kIconDirHeaderSize];
    if (!in.Take(b, kIconDirHeaderSize)) ZVCodecFail(Progress, kCUR, "header", "fewer than 6 bytes");
    TIconDirHeader dir;
    dir.Parse(b);
    const Integer index = Params->CUR_ImageIndex;
    if (index < 0 || index >= dir.Count)
      ZVCodecFail(Progress, kCUR, "directory", "image " + Num(index) + " is not among the " + Num(dir.Count) + " images");
    const std::vector<TIconDirEntry> entries = ReadDirectory(in, dir, Progress, kCUR);
    Params->SetFrameCount(dir.Count);
    entry = entries[size_t(index)];
    w = entry.Width(), h = entry.Height();
    Params->CUR_XHotSpot = entry.Planes, Params->CUR_YHotSpot = entry.BitCount;  // the hot spot in a cursor entry
    in.SeekTo(entry.Offset);
    readHeader();
  }
  Params->Width = Params->FileWidth = w;
  Params->Height = Params->FileHeight = h;
  SetResolution(info, Params);
  Integer bits = info.BitCount;
  if (bits == 0) bits = entry.ColourCount != 0 ? BitsForCount(entry.ColourCount == 255 ? 256 : entry.ColourCount) : 0;
  if (bits <= 0) ZVCodecFail(Progress, kCUR, "header", "the image has no bit count");
  Params->SamplesPerPixel = 1;
  Params->BitsPerSample = bits;
  if (info.Compression != 0)
    ZVCodecFail(Progress, kCUR, "header", "compression " + Num(info.Compression) + " is not supported in cursors");
  // The colour count of the entry says how many palette entries the file holds; the palette is
  // always full (missing entries black), so that every index has a colour.
  const Integer stored = entry.ColourCount != 0 ? (entry.ColourCount == 255 ? 256 : entry.ColourCount) : 1 << std::min(bits, 8);
  Params->FreeColorMap();
  const std::vector<TRGB> pal = ReadPalette(in, bits, stored, Progress, kCUR);
  Params->ColorMap.assign(pal.begin(), pal.end());
  if (ParamsOnly) return;
  TDibLayout l{.Width = w, .Height = h, .Bits = bits, .Native = false, .Background = Params->CUR_Background,
               .InvertOnWhite = Params->CUR_Background == TRGB{255, 255, 255}, .Codec = kCUR};
  CheckDibSize(in, l, Progress);
  AllocateFor(Bitmap, l, pal, Progress);
  TZVMask* mask = PrepareMask(Mask, NoAlpha, l).get();
  TAlphaScan scan;
  TDibDecoder(in, l, pal, *Bitmap, NoAlpha ? nullptr : mask, Progress).Run(scan);
  if (!NoAlpha) Mask->UpdateFullFlag();  // an opaque cursor keeps its mask of 255
}

namespace {
bool TestICO(TStream* Stream, TZVFileFormat) { return IsICOStream(Stream); }
bool TestCUR(TStream* Stream, TZVFileFormat) { return IsCURStream(Stream); }
void RegistryReadICO(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  std::unique_ptr<TZVMask> mask;
  if (!ParamsOnly) Bitmap->RemoveAlphaChannel(false, 0);
  ReadICOStream(Stream, Bitmap, Params, ParamsOnly, Progress, mask, ParamsOnly);
  if (mask && !ParamsOnly && !Bitmap->IsEmpty()) ZVMaskToAlphaPlane(*mask, *Bitmap);
}
void RegistryReadCUR(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  std::unique_ptr<TZVMask> mask;
  if (!ParamsOnly) Bitmap->RemoveAlphaChannel(false, 0);
  ReadCURStream(Stream, Bitmap, Params, ParamsOnly, Progress, mask, ParamsOnly);
  if (mask && !ParamsOnly && !Bitmap->IsEmpty()) ZVMaskToAlphaPlane(*mask, *Bitmap);
}
void RegistryWriteICO(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  std::vector<TSize> sizes;
  std::vector<Integer> bits;
  const Integer own = Bitmap.HasAlphaChannel() ? 32 : Bitmap.GetPixelFormat() == zv1g ? 1 : 24;
  // Bit counts a read left (or a writer stored) describe that file: each holds while the picture
  // fits it, else the picture's own is written. The application's are written as asked, and so
  // are the default's beside sizes of its own. A file's counts that are those of the default (one
  // image of 8 bits) stayed nobody's: the file's sizes tell them.
  const TZVParamOwner whose = Params->Whose(&TIOParamsFields::ICO_BitCount);
  const bool files =
      whose == TZVParamOwner::File ||
      (whose == TZVParamOwner::None && Params->Whose(&TIOParamsFields::ICO_Sizes) == TZVParamOwner::File);
  const TZVIconSizes& asked = Params->ICO_Sizes;
  const TZVIconBitCounts& counts = Params->ICO_BitCount;
  std::map<Integer, bool> holds;  // by bit count: the picture is scanned once for each
  const auto held = [&](Integer Count) {
    const auto [at, added] = holds.try_emplace(Count, false);
    if (added) at->second = ICOImageHolds(Bitmap, Count);
    return at->second;
  };
  for (size_t i = 0; i < asked.size() && asked[i].cx > 0; ++i) {
    sizes.push_back(asked[i]);
    bits.push_back(files && counts[i] != 0 && !held(counts[i]) ? own : counts[i]);
  }
  // No sizes: the writer takes the bitmap's own size, fitted into what an entry holds.
  if (sizes.empty()) bits.push_back(own);
  WriteICOStream(Stream, Bitmap, Params, Progress, sizes, bits);
}
}  // namespace

const TZVCodecEntry kICOCodec = {.FileType = zvfICO,
                                 .ReadProc = RegistryReadICO,
                                 .WriteProc = RegistryWriteICO,
                                 .TestProc = TestICO,
                                 .CountFrames = GetICOImageCount};
const TZVCodecEntry kCURCodec = {.FileType = zvfCUR, .ReadProc = RegistryReadCUR, .TestProc = TestCUR};
