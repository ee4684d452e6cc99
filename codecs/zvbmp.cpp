#include "zvbmp.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "radudizproc_reduce.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {
constexpr const char* kBMPCodecName = "BMP";
constexpr Word kBMType = 0x4D42;  // "BM"
constexpr DWord BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// The 14-byte file header: "BM", file size, two reserved words, offset of the pixel data.
struct TBMPFileHeader {
  static constexpr Integer kSize = 14;
  static constexpr Integer kType = 0, kFileSize = 2, kPixelOffset = 10;
  Word Type = kBMType;
  DWord FileSize = 0;
  DWord PixelOffset = 0;

  void Parse(const Byte* P) {
    Type = ZVLoadLE16(P + kType);
    FileSize = ZVLoadLE32(P + kFileSize);
    PixelOffset = ZVLoadLE32(P + kPixelOffset);
  }
  void Write(Byte* P) const {
    std::memset(P, 0, kSize);
    ZVStoreLE16(P + kType, static_cast<Word>(Type));
    ZVStoreLE32(P + kFileSize, FileSize);
    ZVStoreLE32(P + kPixelOffset, PixelOffset);
  }
};

// The information header: the 12-byte OS/2 core header, or the Windows form of 40 bytes and its
// longer versions (52 and 56 bytes add masks, 64 is OS/2 version 2, 108 and 124 are versions 4
// and 5 with the masks at 40).
struct TBMPInfoHeader {
  static constexpr DWord kCoreSize = 12, kInfoSize = 40, kOS2V2Size = 64, kV4Size = 108, kV5Size = 124;
  // Core header fields.
  static constexpr Integer kCoreWidth = 4, kCoreHeight = 6, kCorePlanes = 8, kCoreBits = 10;
  // Windows header fields.
  static constexpr Integer kWidth = 4, kHeight = 8, kPlanes = 12, kBits = 14, kCompression = 16,
                           kImageSize = 20, kPpmX = 24, kPpmY = 28, kColorsUsed = 32, kColorsImportant = 36,
                           kMasks = 40;
  DWord Size = kInfoSize;
  Int64 Width = 0, Height = 0;
  Integer Bits = 0;
  DWord Compression = BI_RGB, ImageSize = 0, ColorsUsed = 0, ColorsImportant = 0;
  Integer PpmX = 0, PpmY = 0;
  DWord Masks[4] = {0, 0, 0, 0};
  Integer MasksInHeader = 0;  // how many of Masks the header itself holds

  bool IsCore() const { return Size == kCoreSize; }
  bool IsV4OrV5() const { return Size == kV4Size || Size == kV5Size; }
  // The bytes of a header of this size that are read: all of a core, v4 or v5 header, at most 64
  // of any other (the rest is skipped).
  Integer ReadLength() const {
    if (IsCore() || IsV4OrV5()) return static_cast<Integer>(Size);
    return static_cast<Integer>(std::min<DWord>(Size, kOS2V2Size));
  }
  // The version the parameters report for this header size.
  Byte Version() const {
    switch (Size) {
      case kCoreSize: return 2;
      case kInfoSize: return 1;
      case kOS2V2Size: return 3;
      case kV4Size: return 4;
      case kV5Size: return 5;
      default: return 0;
    }
  }
  // P holds ReadLength() bytes, zero-filled up to kV5Size.
  void Parse(const Byte* P) {
    if (IsCore()) {
      Width = ZVLoadLE16(P + kCoreWidth);
      Height = ZVLoadLE16(P + kCoreHeight);
      Bits = ZVLoadLE16(P + kCoreBits);
      return;
    }
    Width = static_cast<Integer>(ZVLoadLE32(P + kWidth));
    Height = static_cast<Integer>(ZVLoadLE32(P + kHeight));
    Bits = ZVLoadLE16(P + kBits);
    Compression = ZVLoadLE32(P + kCompression);
    ImageSize = ZVLoadLE32(P + kImageSize);
    PpmX = static_cast<Integer>(ZVLoadLE32(P + kPpmX));
    PpmY = static_cast<Integer>(ZVLoadLE32(P + kPpmY));
    ColorsUsed = ZVLoadLE32(P + kColorsUsed);
    ColorsImportant = ZVLoadLE32(P + kColorsImportant);
    // The 52- and 56-byte headers hold the colour masks (the alpha mask only the 56-byte one).
    MasksInHeader = IsV4OrV5() || Size == 56 ? 4 : Size == 52 ? 3 : 0;
    for (Integer k = 0; k < MasksInHeader; ++k) Masks[k] = ZVLoadLE32(P + kMasks + 4 * k);
  }
  // Writes Size bytes: the fields, zeros past them.
  void Write(Byte* P) const {
    std::memset(P, 0, Size);
    ZVStoreLE32(P, Size);
    if (IsCore()) {
      ZVStoreLE16(P + kCoreWidth, static_cast<Word>(Width));
      ZVStoreLE16(P + kCoreHeight, static_cast<Word>(Height));
      ZVStoreLE16(P + kCorePlanes, 1);
      ZVStoreLE16(P + kCoreBits, static_cast<Word>(Bits));
      return;
    }
    ZVStoreLE32(P + kWidth, static_cast<DWord>(Width));
    ZVStoreLE32(P + kHeight, static_cast<DWord>(Height));
    ZVStoreLE16(P + kPlanes, 1);
    ZVStoreLE16(P + kBits, static_cast<Word>(Bits));
    ZVStoreLE32(P + kCompression, Compression);
    ZVStoreLE32(P + kImageSize, ImageSize);
    ZVStoreLE32(P + kPpmX, static_cast<DWord>(PpmX));
    ZVStoreLE32(P + kPpmY, static_cast<DWord>(PpmY));
    ZVStoreLE32(P + kColorsUsed, ColorsUsed);
    ZVStoreLE32(P + kColorsImportant, ColorsImportant);
  }
};

[[noreturn]] void Fail(TZVProgressRecord& Progress, const char* Step, const std::string& Problem) {
  ZVCodecFail(Progress, kBMPCodecName, Step, Problem);
}

void ReadExact(TStream* Stream, void* Buffer, Int64 Count, TZVProgressRecord& Progress, const char* Step) {
  if (Count <= 0) return;
  const Int64 got = Stream->Read(Buffer, Count);
  if (got != Count)
    Fail(Progress, Step, "the file ends after " + std::to_string(got) + " of " + std::to_string(Count) + " bytes");
}

// ---- Reading ----

// Shifts right by S bits, or left for a negative S, keeping the low byte.
inline Byte ShiftToByte(DWord V, Integer S) {
  if (S >= 32 || S <= -32) return 0;
  return static_cast<Byte>(S >= 0 ? V >> S : V << -S);
}

// One read: the stream, where it started, and what the headers said.
struct TBMPRead {
  TBMPRead(TStream* S, TZVProgressRecord& P, TIOParams* Prm) : Stream(S), Progress(P), Params(Prm) {}
  TStream* Stream;
  TZVProgressRecord& Progress;
  TIOParams* Params;
  Int64 Start = 0, StreamSize = 0;
  TBMPFileHeader File;
  Int64 FileSize = 0;  // the file header's, or the stream size without one
  TBMPInfoHeader Info;
  bool TopDown = false;
  bool MasksGiven = false;
  Int64 DataStart = 0, CompressedSize = 0;
};

bool IsBitFields(DWord Compression) { return Compression == BI_BITFIELDS || Compression == BI_ALPHABITFIELDS; }

// The file header, or the stand-in of a headerless bitmap: type "BM", the stream's size, the
// pixels right after the colour table.
void ReadFileHeader(TBMPRead& R, bool Headerless) {
  R.FileSize = R.StreamSize;
  if (Headerless || R.Params->IsResource) return;
  Byte b[TBMPFileHeader::kSize];
  ReadExact(R.Stream, b, TBMPFileHeader::kSize, R.Progress, "file header");
  R.File.Parse(b);
  R.FileSize = R.File.FileSize;
}

void ReadInfoHeader(TBMPRead& R) {
  const char* step = "information header";
  Byte b[TBMPInfoHeader::kV5Size] = {};
  ReadExact(R.Stream, b, 4, R.Progress, step);
  R.Stream->Seek(-4, soCurrent);
  R.Info.Size = ZVLoadLE32(b);
  if (!R.Info.IsCore() && R.Info.Size < 16)
    Fail(R.Progress, step, std::to_string(R.Info.Size) + " bytes is too small");
  const Integer take = R.Info.ReadLength();
  ReadExact(R.Stream, b, take, R.Progress, step);
  if (R.Info.Size > static_cast<DWord>(take)) {  // the part past the 64 bytes that are read
    const Int64 skip = Int64(R.Info.Size) - take;
    if (R.Stream->Position() + skip > R.StreamSize)
      Fail(R.Progress, step, std::to_string(R.Info.Size) + " bytes run past the end of the file");
    R.Stream->Seek(skip, soCurrent);
  }
  R.Info.Parse(b);
}

// The colour table: 3-byte entries after a core header, else 4-byte entries, as many as the
// colours used (1..256) or 2^bits.
void ReadColorTable(TBMPRead& R) {
  const TBMPInfoHeader& h = R.Info;
  Integer count = 0;
  if (h.IsCore()) count = h.Bits <= 8 ? 1 << h.Bits : 0;
  else if (h.ColorsUsed >= 1 && h.ColorsUsed <= 256) count = static_cast<Integer>(h.ColorsUsed);
  else if (h.Bits <= 8) count = 1 << h.Bits;
  if (h.Bits > 8 || count <= 0) return;
  const Integer entry = h.IsCore() ? 3 : 4;
  const char* step = "colour table";
  if (R.Stream->Position() + Int64(count) * entry > R.StreamSize)
    Fail(R.Progress, step, std::to_string(count) + " entries run past the end of the file");
  std::vector<Byte> raw(static_cast<size_t>(count) * entry);
  ReadExact(R.Stream, raw.data(), static_cast<Int64>(raw.size()), R.Progress, step);
  R.Params->ColorMap.resize(static_cast<size_t>(count));
  for (Integer i = 0; i < count; ++i) {
    const Byte* e = raw.data() + static_cast<size_t>(i) * entry;
    R.Params->ColorMap[static_cast<size_t>(i)] = TRGB{e[0], e[1], e[2]};
  }
}

// Bit-field masks that follow a header without them: red, green and blue, and alpha only for
// the alpha bit-field compression.
void ReadMasks(TBMPRead& R) {
  TBMPInfoHeader& h = R.Info;
  if (h.IsCore() || !IsBitFields(h.Compression)) return;
  R.MasksGiven = h.MasksInHeader > 0;
  if (R.MasksGiven || (h.Bits != 16 && h.Bits != 32)) return;
  const Integer count = h.Compression == BI_ALPHABITFIELDS ? 4 : 3;
  Byte m[16] = {};
  ReadExact(R.Stream, m, 4 * count, R.Progress, "colour masks");
  for (Integer k = 0; k < count; ++k) h.Masks[k] = ZVLoadLE32(m + 4 * k);
  R.MasksGiven = true;
}

// Size, resolution, samples and the header's version into the parameters.
void StoreParams(TBMPRead& R) {
  const TBMPInfoHeader& h = R.Info;
  TIOParams* p = R.Params;
  R.TopDown = h.Height < 0;
  const Int64 height = h.Height < 0 ? -h.Height : h.Height;
  if (h.Width < 0 || h.Width > kZVMaxImageDimension)
    Fail(R.Progress, "information header", "width " + std::to_string(h.Width) + " is invalid");
  if (height > kZVMaxImageDimension)
    Fail(R.Progress, "information header", "height " + std::to_string(height) + " is invalid");
  p->Width = p->FileWidth = static_cast<Integer>(h.Width);
  p->Height = p->FileHeight = static_cast<Integer>(height);
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  auto toDpi = [&](Integer Ppm, Integer Default) {
    const Integer dpi = h.IsCore() ? 0 : static_cast<Integer>(Round(Ppm / 100.0 * 2.54));
    return dpi == 0 ? Default : dpi;
  };
  p->SetHorizontalDpi(toDpi(h.PpmX, gs->DefaultDpiX));
  p->SetVerticalDpi(toDpi(h.PpmY, gs->DefaultDpiY));
  p->BitsPerSample = h.Bits == 16 ? 5 : h.Bits == 24 || h.Bits == 32 ? 8 : h.Bits;
  p->SamplesPerPixel = h.Bits == 16 || h.Bits == 24 ? 3 : h.Bits == 32 ? 4 : 1;
  p->BMP_Version = h.Version();
  p->SetFrameCount(1);
  if (h.Compression == BI_RGB || IsBitFields(h.Compression)) p->BMP_Compression = 0;
  else if (h.Compression == BI_RLE8 || h.Compression == BI_RLE4) p->BMP_Compression = 1;
}

// Moves to the pixel data and works out how many bytes of run-length data there are.
void LocatePixels(TBMPRead& R, Int64 BlockSize) {
  if (BlockSize < 1 && R.FileSize != 0) BlockSize = R.FileSize;
  if (R.File.PixelOffset != 0) {
    if (R.Start + R.File.PixelOffset > R.StreamSize)
      Fail(R.Progress, "file header",
           "pixel data offset " + std::to_string(R.File.PixelOffset) + " is past the end of the file");
    R.Stream->SetPosition(R.Start + R.File.PixelOffset);
  }
  R.DataStart = R.Stream->Position();
  const Int64 available = R.StreamSize - R.DataStart;
  R.CompressedSize = BlockSize > 0 ? BlockSize - (R.DataStart - R.Start) : static_cast<Int64>(R.Info.ImageSize);
  if (R.CompressedSize <= 0 || R.CompressedSize > available) R.CompressedSize = available;
}

bool IsRunLength(const TBMPInfoHeader& H) { return H.Compression == BI_RLE8 || H.Compression == BI_RLE4; }

void CheckSupported(const TBMPRead& R) {
  const Integer b = R.Info.Bits;
  const DWord c = R.Info.Compression;
  const bool supported = (c == BI_RGB && (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32)) ||
                         (c == BI_RLE8 && b == 8) || (c == BI_RLE4 && b == 4) ||
                         (IsBitFields(c) && (b == 16 || b == 24 || b == 32));
  if (!supported)
    Fail(R.Progress, "information header",
         "compression " + std::to_string(c) + " with " + std::to_string(b) + " bits per pixel is not supported");
  if (b <= 8 && b != 1 && R.Params->ColorMapCount() == 0)
    Fail(R.Progress, "colour table", "a " + std::to_string(b) + "-bit image has no colour table");
}

// The shared size check: stored rows against the bytes present, run-length data against the
// largest image it can plausibly cover, and the library's pixel limit.
void CheckSize(const TBMPRead& R) {
  const Int64 w = R.Params->Width, h = R.Params->Height;
  const bool rle = IsRunLength(R.Info);
  ZVCheckImageSize(kBMPCodecName,
                   {.Width = w,
                    .Height = h,
                    .BitsPerPixel = R.Info.Bits,
                    .BytesNeeded = ZVRowLength64(R.Params->Width, R.Info.Bits, 32) * h,
                    .BytesPresent = rle ? R.CompressedSize : R.StreamSize - R.DataStart,
                    .MaxExpansion = rle ? 1024 : 1},
                   R.Progress);
}

// One channel of a bit-field pixel. Channels wider than 8 bits keep their top 8 bits; narrower
// ones follow the format's rule: the bits of ByteMask shifted right by Shift (left when
// negative), low byte kept.
struct TBitField {
  DWord Mask = 0, ByteMask = 0;
  Integer Low = 0, Width = 0, Shift = 0;
  Byte Of(DWord V) const {
    if (Width > 8) return static_cast<Byte>((V & Mask) >> (Low + Width - 8));
    return ShiftToByte(V & ByteMask, Shift);
  }
  // Alpha wherever its mask lies: wide fields keep their top 8 bits, narrow ones are stretched
  // to 0..255 (a 1-bit or 2-bit opaque alpha is 255).
  Byte Alpha(DWord V) const {
    if (Width == 0) return 0;
    if (Width >= 8) return static_cast<Byte>((V & Mask) >> (Low + Width - 8));
    const DWord top = (DWord(1) << Width) - 1;
    return static_cast<Byte>(((V & Mask) >> Low) * 255 / top);
  }
};

struct TBitFields {
  TBitField R, G, B, A;
  bool Grey16 = false;  // 16 bits with a mask of all 32 bits: 16-bit grey words
};

TBitField MakeField(DWord Mask, DWord ByteMask, Integer Shift) {
  return {.Mask = Mask, .ByteMask = ByteMask, .Low = LowestSetBitPosition(Mask) - 1, .Width = MaskBitWidth(Mask),
          .Shift = Shift};
}

// The masks of the file (or the defaults of plain 16- and 32-bit rows) as channel extractors.
TBitFields MakeBitFields(const TBMPRead& R) {
  DWord m[4] = {0x7C00, 0x03E0, 0x001F, 0};
  if (R.Info.Bits == 32) {
    m[0] = 0xFF0000;
    m[1] = 0xFF00;
    m[2] = 0xFF;
    m[3] = 0xFF000000;
  }
  if (R.MasksGiven)
    for (int k = 0; k < 4; ++k) m[k] = R.Info.Masks[k];
  TBitFields f;
  if (R.Info.Bits == 16) {
    // The red and green shifts count from the top of the three channels; blue is shifted up.
    const Integer wr = MaskBitWidth(m[0]), wg = MaskBitWidth(m[1]), wb = MaskBitWidth(m[2]);
    f.R = MakeField(m[0], m[0], wr + wg + wb - 8);
    f.G = MakeField(m[1], m[1], wg + wb - 8);
    f.B = MakeField(m[2], m[2] & 0xFF, wb - 8);
    f.A = MakeField(m[3] & 0xFFFF, 0, 0);
    f.Grey16 = wr == 32 || wg == 32 || wb == 32;
  } else {
    f.R = MakeField(m[0], m[0], LowestSetBitPosition(m[0]) - 1);
    f.G = MakeField(m[1], m[1], LowestSetBitPosition(m[1]) - 1);
    f.B = MakeField(m[2], m[2], LowestSetBitPosition(m[2]) - 1);
    f.A = MakeField(m[3], m[3], LowestSetBitPosition(m[3]) - 1);
  }
  return f;
}

bool IsBlack(const TRGB& C) { return C == MakeRGB(0, 0, 0); }
bool IsWhite(const TRGB& C) { return C == MakeRGB(255, 255, 255); }

// A 1-bit file whose table is black and white (either order), or absent, reads as zv1g; any other
// table keeps its colours in a palette image.
bool IsBlackAndWhite(const TIOParams* P) {
  const auto& m = P->ColorMap;
  return m.empty() || (m.size() == 2 && ((IsBlack(m[0]) && IsWhite(m[1])) || (IsWhite(m[0]) && IsBlack(m[1]))));
}

TZVPixelFormat ChooseFormat(const TBMPRead& R, const TBitFields& Fields) {
  const bool native = R.Params->NativePixelFormat;
  switch (R.Info.Bits) {
    case 1: return IsBlackAndWhite(R.Params) ? zv1g : zv8p;
    case 4:
    case 8: return native ? zv8p : zv24RGB;
    case 16: return Fields.Grey16 && native ? zv16g : zv24RGB;
    default: return zv24RGB;
  }
}

void AllocateBitmap(const TBMPRead& R, TZVBitmap* Bitmap, TZVPixelFormat Format) {
  const Integer w = R.Params->Width, h = R.Params->Height;
  ZVAllocateImage(*Bitmap, w, h, Format, R.Progress, kBMPCodecName, "allocation");
  if (Format != zv8p) return;
  const Integer count = R.Params->ColorMapCount();
  for (Integer i = 0; i < count && i < Bitmap->GetPaletteLength(); ++i)
    Bitmap->SetPaletteEntry(i, R.Params->ColorMap[static_cast<size_t>(i)]);
  Bitmap->SetPaletteUsed(R.Info.Bits == 1 ? count : R.Info.Bits == 4 ? 16 : 256);
}

// Run-length data: one block of the compressed size decoded in memory.
void ReadRunLength(const TBMPRead& R, TZVBitmap* Bitmap) {
  // Pixels that the runs skip (deltas, early ends of lines and of the bitmap) are index 0 or
  // black, never whatever the allocation held.
  for (Integer y = 0; y < Bitmap->GetHeight(); ++y)
    std::memset(Bitmap->GetScanline(y), 0, static_cast<size_t>(Bitmap->GetRowLen()));
  std::vector<Byte> data(static_cast<size_t>(R.CompressedSize));
  ReadExact(R.Stream, data.data(), R.CompressedSize, R.Progress, "run-length data");
  const bool index = Bitmap->GetPixelFormat() == zv8p;
  const TRGB* map = R.Params->ColorMap.data();
  const Integer count = R.Params->ColorMapCount();
  const Int64 n = R.CompressedSize;
  if (R.Info.Bits == 8) {
    if (index) DecodeRLE8ToIndex(data.data(), n, Bitmap, R.TopDown, R.Progress, count);
    else DecodeRLE8ToRGB(data.data(), n, Bitmap, R.TopDown, R.Progress, map, count);
  } else {
    if (index) DecodeRLE4ToIndex(data.data(), n, Bitmap, R.TopDown, R.Progress, count);
    else DecodeRLE4ToRGB(data.data(), n, Bitmap, R.TopDown, R.Progress, map, count);
  }
}

// The alpha of a 32-bit file, kept only when it says something (not all 255, not all 0).
struct TBMPAlphaRows {
  TZVMask* Mask = nullptr;
  bool AllOpaque = true, AllClear = true;
  void Take(Byte* Row, Integer X, Byte A) {
    Row[X] = A;
    AllOpaque = AllOpaque && A == 255;
    AllClear = AllClear && A == 0;
  }
};

// Decodes one stored row into the bitmap's row Dst (and the alpha row).
class TRowDecoder {
 public:
  TRowDecoder(const TBMPRead& R, TZVBitmap* Bitmap)
      : FRead(R), FFormat(Bitmap->GetPixelFormat()), FWidth(Bitmap->GetWidth()), FFields(MakeBitFields(R)),
        FIndexes(static_cast<size_t>(FWidth)) {
    const auto& m = R.Params->ColorMap;
    FComplement = R.Info.Bits == 1 && m.size() == 2 && IsWhite(m[0]) && IsBlack(m[1]);
  }
  void Decode(const Byte* Src, Byte* Dst, Byte* AlphaRow, TBMPAlphaRows& Alpha) {
    switch (FRead.Info.Bits) {
      case 1:
      case 4:
      case 8: Indexed(Src, Dst); break;
      case 16: BitFields16(Src, Dst, AlphaRow, Alpha); break;
      case 24: std::memcpy(Dst, Src, static_cast<size_t>(FWidth) * 3); break;
      case 32: BitFields32(Src, Dst, AlphaRow, Alpha); break;
      default: break;
    }
  }

 private:
  // 1, 4 and 8 bits: indexes into a palette image, or their colours.
  void Indexed(const Byte* Src, Byte* Dst) {
    if (FFormat == zv1g) {  // black and white: the bits as they are, a set bit white
      const size_t n = static_cast<size_t>(ZVRowLength64(FWidth, 1, 8));
      for (size_t i = 0; i < n; ++i) Dst[i] = FComplement ? static_cast<Byte>(~Src[i]) : Src[i];
      return;
    }
    const Integer count = FRead.Params->ColorMapCount();
    ZVUnpackIndexes(Src, FRead.Info.Bits, FWidth, FIndexes.data());
    if (FFormat == zv8p) {
      ZVCheckIndexes(FIndexes.data(), FWidth, count, FRead.Progress, kBMPCodecName, "pixel data");
      std::memcpy(Dst, FIndexes.data(), static_cast<size_t>(FWidth));
    } else {
      ZVMapIndexes(FIndexes.data(), FWidth, FRead.Params->ColorMap.data(), count, reinterpret_cast<TRGB*>(Dst),
                   FRead.Progress, kBMPCodecName, "pixel data");
    }
  }
  void BitFields16(const Byte* Src, Byte* Dst, Byte* AlphaRow, TBMPAlphaRows& Alpha) {
    for (Integer x = 0; x < FWidth; ++x) {
      const Word v = ZVLoadLE16(Src + 2 * x);
      if (AlphaRow) Alpha.Take(AlphaRow, x, FFields.A.Alpha(v));
      if (FFields.Grey16 && FFormat == zv16g) {
        reinterpret_cast<Word*>(Dst)[x] = v;
      } else if (FFields.Grey16) {
        const Byte g = static_cast<Byte>(v >> 8);
        reinterpret_cast<TRGB*>(Dst)[x] = TRGB{g, g, g};
      } else {
        reinterpret_cast<TRGB*>(Dst)[x] = TRGB{FFields.B.Of(v), FFields.G.Of(v), FFields.R.Of(v)};
      }
    }
  }
  void BitFields32(const Byte* Src, Byte* Dst, Byte* AlphaRow, TBMPAlphaRows& Alpha) {
    for (Integer x = 0; x < FWidth; ++x) {
      const DWord v = ZVLoadLE32(Src + 4 * x);
      reinterpret_cast<TRGB*>(Dst)[x] = TRGB{FFields.B.Of(v), FFields.G.Of(v), FFields.R.Of(v)};
      if (AlphaRow) Alpha.Take(AlphaRow, x, FFields.A.Alpha(v));
    }
  }

  const TBMPRead& FRead;
  TZVPixelFormat FFormat;
  Integer FWidth;
  TBitFields FFields;
  std::vector<Byte> FIndexes;
  bool FComplement = false;
};

// Uncompressed and bit-field rows, the first stored row at the bottom unless the file is top-down.
void ReadRows(const TBMPRead& R, TZVBitmap* Bitmap, bool IgnoreAlpha, std::unique_ptr<TZVMask>& AlphaMask) {
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  TBMPAlphaRows alpha;
  // 32-bit rows always have an alpha field (by default the top byte); 16-bit rows when the masks
  // give one.
  const bool alphaField = R.Info.Bits == 32 || (R.Info.Bits == 16 && MakeBitFields(R).A.Mask != 0);
  if (alphaField && !IgnoreAlpha) {
    if (!AlphaMask) AlphaMask = std::make_unique<TZVMask>();
    alpha.Mask = AlphaMask.get();
    alpha.Mask->Allocate(w, h, 8);
    alpha.Mask->Fill(255);
    alpha.Mask->Full = false;
  }
  TRowDecoder decoder(R, Bitmap);
  TZVRowProgress progress(R.Progress, h, true);
  const Int64 rowLen = ZVRowLength64(w, R.Info.Bits, 32);
  std::vector<Byte> row(static_cast<size_t>(rowLen));
  TZVUndecodedRows undecoded(*Bitmap, !R.TopDown, alpha.Mask);
  ZVDecodeRows(undecoded, [&] {
    for (Integer k = 0; k < h; ++k) {
      const Integer y = R.TopDown ? k : h - 1 - k;
      ReadExact(R.Stream, row.data(), rowLen, R.Progress, "pixel data");
      Byte* a = alpha.Mask ? alpha.Mask->GetScanline(y) : nullptr;
      decoder.Decode(row.data(), static_cast<Byte*>(Bitmap->GetScanline(y)), a, alpha);
      undecoded.Done();
      progress.Step();
      if (progress.Aborted()) return;
    }
  });
  if (progress.Aborted()) return;
  if (alpha.Mask && (alpha.AllOpaque || alpha.AllClear)) AlphaMask.reset();
}
}  // namespace

namespace {
void ReadBMPImage(TStream* Stream, TZVBitmap* Bitmap, Int64 BlockSize, bool IgnoreAlpha,
                  std::unique_ptr<TZVMask>& AlphaMask, bool Headerless, bool ParamsOnly, TZVProgressRecord& Progress,
                  TIOParams* Params) {
  std::unique_ptr<TIOParams> ownParams;
  if (Params == nullptr) {
    ownParams = std::make_unique<TIOParams>();
    Params = ownParams.get();
  }
  TBMPRead r(Stream, Progress, Params);
  r.Start = Stream->Position();
  r.StreamSize = Stream->Size();
  // Headers, colour table and masks, then the parameters.
  ReadFileHeader(r, Headerless);
  if (r.File.Type != kBMType) Fail(Progress, "file header", "not a bitmap file (no \"BM\" signature)");
  ReadInfoHeader(r);
  Params->FreeColorMap();
  ReadColorTable(r);
  ReadMasks(r);
  StoreParams(r);
  // The parameters keep what such a header says; there is no picture to give.
  if (Params->Width == 0) Fail(Progress, "information header", "width 0 holds no picture");
  if (Params->Height == 0) Fail(Progress, "information header", "height 0 holds no picture");
  LocatePixels(r, BlockSize);
  if (ParamsOnly) return;
  CheckSupported(r);
  CheckSize(r);
  AllocateBitmap(r, Bitmap, ChooseFormat(r, MakeBitFields(r)));
  if (IsRunLength(r.Info)) ReadRunLength(r, Bitmap);
  else ReadRows(r, Bitmap, IgnoreAlpha, AlphaMask);
}
}  // namespace

// The reader reports by the abort flag: a failure of the frame stops it there, its text kept as
// the reason.
void ReadBMPStream(TStream* Stream, TZVBitmap* Bitmap, Int64 BlockSize, bool IgnoreAlpha,
                   std::unique_ptr<TZVMask>& AlphaMask, bool Headerless, bool ParamsOnly, TZVProgressRecord& Progress,
                   TIOParams* Params) {
  ZVReadWithinBoundary(Progress, [&] {
    ReadBMPImage(Stream, Bitmap, BlockSize, IgnoreAlpha, AlphaMask, Headerless, ParamsOnly, Progress, Params);
  });
}

namespace {
// ---- Writing ----

// What the writer writes from: the bit count, the rows' source (the caller's image, or a working
// copy of the writer's own), the palette and its quantizer, and the alpha plane of 32-bit rows.
struct TBMPSource {
  Integer Bits = 24;
  const TZVBitmap* Image = nullptr;
  std::unique_ptr<TZVBitmap> Work;
  TZVArrayOfTRGB Palette;
  std::unique_ptr<TZVQuantizer> Quantizer;
  const TZVBitmap* Alpha = nullptr;
  void UseWork(std::unique_ptr<TZVBitmap> Copy) {
    Work = std::move(Copy);
    Image = Work.get();
  }
};

bool AnyIndexAbove(const TZVBitmap& Bitmap, Byte Limit) {
  for (Integer y = 0; y < Bitmap.GetHeight(); ++y) {
    const Byte* r = static_cast<const Byte*>(Bitmap.constScanLine(y));
    for (Integer x = 0; x < Bitmap.GetWidth(); ++x)
      if (r[x] > Limit) return true;
  }
  return false;
}

// 1 bit: a zv1g image as it is with the palette black, white; an image of one or two colours as
// bits with those colours (the darker first); anything else converted to black and white.
void PrepareOneBit(TBMPSource& S, TZVProgressRecord& Progress) {
  TZVOneBitPage page = ZVOneBitPage(*S.Image, Progress, kBMPCodecName);
  S.Palette = {page.Colour0, page.Colour1};
  if (page.Own) S.UseWork(std::move(page.Own));
}

// 4 and 8 bits: the palette from the quantizer. A zv1g image, and a palette image with indexes
// past 15 at 4 bits, are reduced from a colour copy like any colour image.
void PreparePalette(TBMPSource& S, TZVProgressRecord& Progress) {
  const TZVPixelFormat pf = S.Image->GetPixelFormat();
  if (pf == zv1g || (S.Bits == 4 && pf == zv8p && AnyIndexAbove(*S.Image, 15)))
    S.UseWork(ZVConvertedCopy(*S.Image, zv24RGB, Progress, kBMPCodecName));
  S.Palette.resize(size_t(1) << S.Bits);
  S.Quantizer = std::make_unique<TZVQuantizer>(S.Image, S.Palette, 1 << S.Bits);
  S.Palette.resize(size_t(1) << S.Bits);
}

// The bit count and the rows' source. Without KeepAlpha a colour image's alpha is flattened onto
// white in a working copy; the caller's image is never changed.
TBMPSource PrepareBMPSource(const TZVBitmap& Bitmap, const TIOParams* Params, bool KeepAlpha,
                         TZVProgressRecord& Progress) {
  TBMPSource s;
  s.Image = &Bitmap;
  const bool alpha = Bitmap.HasAlphaChannel();
  if (alpha && !KeepAlpha && Bitmap.GetPixelFormat() == zv24RGB)
    s.UseWork(ZVFlattenedCopy(Bitmap, 0xFFFFFF, Progress, kBMPCodecName));
  if (const Integer bits = ZVPaletteBits(*Params); bits == 1 || bits == 4) s.Bits = bits;
  else if (Params->SamplesPerPixel == 1) s.Bits = 8;
  else s.Bits = 24;
  // A table of a file's depth holds while the picture's colours fit it (every pixel's: a table
  // holds no transparency); else the colours are written as a component that read nothing writes
  // them.
  if (s.Bits <= 8 && !ZVDepthIsApplications(*Params) &&
      ZVPictureColours(*s.Image, 1 << s.Bits, TZVShownPixels::All).Colours > (1 << s.Bits))
    s.Bits = 24;
  if (s.Bits == 24 && alpha && KeepAlpha) s.Bits = 32;
  if (s.Bits == 1) PrepareOneBit(s, Progress);
  else if (s.Bits <= 8) PreparePalette(s, Progress);
  if (s.Bits == 32) s.Alpha = Bitmap.GetAlphaChannelOrNil();
  return s;
}

TBMPInfoHeader MakeInfoHeader(const TBMPSource& S, const TIOParams* Params, bool RunLength) {
  TBMPInfoHeader h;
  h.Size = Params->BMP_Version == 2   ? TBMPInfoHeader::kCoreSize
           : Params->BMP_Version == 3 ? TBMPInfoHeader::kOS2V2Size
                                      : TBMPInfoHeader::kInfoSize;
  h.Width = S.Image->GetWidth();
  h.Height = S.Image->GetHeight();
  h.Bits = S.Bits;
  h.Compression = RunLength ? (S.Bits == 4 ? BI_RLE4 : BI_RLE8) : BI_RGB;
  h.PpmX = static_cast<Integer>(Round(Params->DpiX / 2.54 * 100));
  h.PpmY = static_cast<Integer>(Round(Params->DpiY / 2.54 * 100));
  h.ColorsUsed = S.Bits <= 8 ? DWord(1) << S.Bits : 0;
  h.ColorsImportant = DWord(1) << (S.Bits % 32);
  return h;
}

// Builds the stored form of each row, bottom row first, into the writer's own buffers.
class TRowEncoder {
 public:
  TRowEncoder(const TBMPSource& S, bool RunLength, bool KeepAlpha)
      : FSource(S), FWidth(S.Image->GetWidth()), FRunLength(RunLength), FKeepAlpha(KeepAlpha),
        FRowLen(ZVRowLength64(FWidth, S.Bits, 32)), FRow(static_cast<size_t>(FRowLen)),
        FIndexes(static_cast<size_t>(FWidth)), FEncoded(RunLength ? static_cast<size_t>(FWidth) * 10 + 2 : 0) {
    const TZVPixelFormat pf = S.Image->GetPixelFormat();
    FCopyIndexes = pf == zv8p || (S.Bits == 8 && pf == zv8g);
  }
  // Appends row Y in its stored form to Out.
  void Encode(Integer Y, std::vector<Byte>& Out) {
    const Byte* stored = FRow.data();
    Int64 len = FRowLen;
    switch (FSource.Bits) {
      case 1:
        std::memcpy(FRow.data(), FSource.Image->constScanLine(Y), static_cast<size_t>(ZVRowLength64(FWidth, 1, 8)));
        ZVClearBitsPastWidth(FRow.data(), FWidth);
        break;
      case 4:
      case 8:
        stored = Indexed(Y, len);
        break;
      case 24: std::memcpy(FRow.data(), ZVRowAsBGR(*FSource.Image, Y, FBGR), static_cast<size_t>(FWidth) * 3); break;
      case 32: WithAlpha(Y); break;
      default: break;
    }
    Out.insert(Out.end(), stored, stored + len);
  }

 private:
  // One index per pixel (copied, or from the quantizer), packed or run-length encoded.
  const Byte* Indexed(Integer Y, Int64& Length) {
    if (FCopyIndexes) {
      std::memcpy(FIndexes.data(), FSource.Image->constScanLine(Y), static_cast<size_t>(FWidth));
    } else {
      const TRGB* c = reinterpret_cast<const TRGB*>(ZVRowAsBGR(*FSource.Image, Y, FBGR));
      const Integer top = (1 << FSource.Bits) - 1;
      for (Integer x = 0; x < FWidth; ++x)
        FIndexes[x] = static_cast<Byte>(std::clamp<Integer>(FSource.Quantizer->ColorIndex(c[x]), 0, top));
    }
    if (FRunLength) {
      Length = FSource.Bits == 4 ? EncodeRLE4Row(FIndexes.data(), FWidth, FEncoded.data())
                                 : EncodeRLE8Row(FIndexes.data(), FWidth, FEncoded.data());
      return FEncoded.data();
    }
    if (FSource.Bits == 8) {
      std::memcpy(FRow.data(), FIndexes.data(), static_cast<size_t>(FWidth));
    } else {
      std::fill(FRow.begin(), FRow.end(), Byte(0));
      for (Integer x = 0; x < FWidth; ++x) FRow[x / 2] |= (x & 1) ? FIndexes[x] : Byte(FIndexes[x] << 4);
    }
    return FRow.data();
  }
  // Blue, green, red and the alpha plane's value (255 without KeepAlpha).
  void WithAlpha(Integer Y) {
    const Byte* c = ZVRowAsBGR(*FSource.Image, Y, FBGR);
    const Byte* a = FSource.Alpha && FKeepAlpha ? static_cast<const Byte*>(FSource.Alpha->constScanLine(Y)) : nullptr;
    for (Integer x = 0; x < FWidth; ++x) {
      std::memcpy(&FRow[4 * x], c + 3 * x, 3);
      FRow[4 * x + 3] = a ? a[x] : 255;
    }
  }

  const TBMPSource& FSource;
  Integer FWidth;
  bool FRunLength, FKeepAlpha, FCopyIndexes = false;
  Int64 FRowLen;
  std::vector<Byte> FRow, FIndexes, FEncoded, FBGR;
};

// The palette after the information header: blue, green, red (and a zero byte unless core).
std::vector<Byte> PaletteBytes(const TZVArrayOfTRGB& Palette, bool Core) {
  std::vector<Byte> table;
  table.reserve(Palette.size() * 4);
  for (const TRGB& c : Palette) {
    table.insert(table.end(), {c.b, c.g, c.r});
    if (!Core) table.push_back(0);
  }
  return table;
}

// Rows go out in chunks of about a megabyte: one write per row costs more than the rows.
void WriteRows(TStream* Stream, TZVAbortFlag& Abort, TRowEncoder& Encoder, Integer Height, TZVProgressRecord& Progress) {
  constexpr size_t kWriteChunk = 1 << 20;
  std::vector<Byte> chunk;
  chunk.reserve(kWriteChunk * 2);
  TZVRowProgress progress(Progress, Height, true);
  for (Integer y = Height - 1; y >= 0 && !Abort; --y) {
    Encoder.Encode(y, chunk);
    if (chunk.size() >= kWriteChunk) {
      StreamWriteWithErrorFlag(Stream, Abort, chunk.data(), static_cast<Int64>(chunk.size()));
      chunk.clear();
    }
    progress.Step();
  }
  if (!chunk.empty()) StreamWriteWithErrorFlag(Stream, Abort, chunk.data(), static_cast<Int64>(chunk.size()));
}
}  // namespace

bool BMPWriterTakes(TZVPixelFormat Format) {
  return Format == zv1g || Format == zv8p || Format == zv8g || Format == zv24RGB;
}

void WriteBMPStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, bool KeepAlpha,
                    TZVProgressRecord& Progress) {
  TZVAbortFlag localFlag{false};
  TZVAbortFlag& abort = Progress.Aborting ? *Progress.Aborting : localFlag;
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  if (!BMPWriterTakes(pf))
    Fail(Progress, "image", "cannot write pixel format " + std::to_string(int(pf)) + "; convert the image first");
  const Integer w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  if (w <= 0 || h <= 0) Fail(Progress, "image", "cannot write an empty image");
  if (Params->BMP_Version == 2 && (w > 0xFFFF || h > 0xFFFF))
    Fail(Progress, "information header",
         std::to_string(w) + " x " + std::to_string(h) + " is too large for the 12-byte header");

  TBMPSource source = PrepareBMPSource(Bitmap, Params, KeepAlpha, Progress);
  // Run-length rows need the compression field, which the 12-byte header lacks; the end mark
  // follows the rows all the same.
  const bool rle = Params->BMP_Compression == 1 && (source.Bits == 4 || source.Bits == 8);
  TBMPInfoHeader info = MakeInfoHeader(source, Params, rle && Params->BMP_Version != 2);
  const bool core = info.IsCore();

  // Headers with their sizes still zero, the palette, the rows, the end mark.
  const Int64 start = Stream->Position();
  TBMPFileHeader file;
  Byte fileBytes[TBMPFileHeader::kSize];
  file.Write(fileBytes);
  StreamWriteWithErrorFlag(Stream, abort, fileBytes, TBMPFileHeader::kSize);
  const Int64 infoPos = Stream->Position();
  std::vector<Byte> infoBytes(info.Size);
  info.Write(infoBytes.data());
  StreamWriteWithErrorFlag(Stream, abort, infoBytes.data(), info.Size);
  if (source.Bits <= 8) {
    Params->ColorMap = source.Palette;
    const auto table = PaletteBytes(source.Palette, core);
    StreamWriteWithErrorFlag(Stream, abort, table.data(), static_cast<Int64>(table.size()));
  }
  const Int64 rowsStart = Stream->Position();
  TRowEncoder encoder(source, info.Compression != BI_RGB, KeepAlpha);
  WriteRows(Stream, abort, encoder, h, Progress);
  if (rle) {
    const Byte endOfBitmap[2] = {0, 1};
    StreamWriteWithErrorFlag(Stream, abort, endOfBitmap, 2);
  }
  if (abort) return;

  // The sizes, now that they are known.
  const Int64 end = Stream->Position();
  file.FileSize = static_cast<DWord>(end - start);
  file.PixelOffset = static_cast<DWord>(rowsStart - start);
  file.Write(fileBytes);
  Stream->SetPosition(start);
  StreamWriteWithErrorFlag(Stream, abort, fileBytes, TBMPFileHeader::kSize);
  if (!core) {
    info.ImageSize = static_cast<DWord>(end - rowsStart);
    info.Write(infoBytes.data());
    Stream->SetPosition(infoPos);
    StreamWriteWithErrorFlag(Stream, abort, infoBytes.data(), info.Size);
  }
  Stream->SetPosition(end);
}

namespace {
void RegistryReadBMP(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  std::unique_ptr<TZVMask> alpha;
  ReadBMPStream(Stream, Bitmap, 0, !Params->BMP_HandleTransparency, alpha, false, ParamsOnly, Progress, Params);
  if (alpha && !ParamsOnly && !Bitmap->IsEmpty()) ZVMaskToAlphaPlane(*alpha, *Bitmap);
}

void RegistryWriteBMP(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  WriteBMPStream(Stream, Bitmap, Params, Params->BMP_HandleTransparency, Progress);
}
}  // namespace

const TZVCodecEntry kBMPCodec = {.FileType = zvfBMP, .ReadProc = RegistryReadBMP, .WriteProc = RegistryWriteBMP};
