#include "zvbmp.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvioparams.h"
#include "radudizproc_reduce.h"
#include "zvfilebuf.h"
#include "zvformats.h"
#include "zvmask.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {
// ---- Byte layout of the headers (little-endian) ----
constexpr Integer kFileHeaderSize = 14;    // "BM", file size, 2 reserved words, pixel offset
constexpr Integer kCoreHeaderSize = 12;    // OS/2: size, width u16, height u16, planes, bits
constexpr Integer kInfoHeaderSize = 40;    // size, width, height, planes, bits, compression, image size,
                                           // ppm x, ppm y, colours used, colours important
constexpr Integer kOS2V2HeaderSize = 64;
constexpr Integer kV4HeaderSize = 108;     // + red, green, blue, alpha masks at 40..55
constexpr Integer kV5HeaderSize = 124;
constexpr Word kBMType = 0x4D42;           // "BM"
constexpr DWord BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
// Images wider than this are not believed (no real bitmap comes near it).
constexpr Int64 kMaxDimension = 1 << 24;

inline Word GetU16(const Byte* p) { return static_cast<Word>(p[0] | (p[1] << 8)); }
inline DWord GetU32(const Byte* p) { return DWord(p[0]) | (DWord(p[1]) << 8) | (DWord(p[2]) << 16) | (DWord(p[3]) << 24); }
inline Integer GetI32(const Byte* p) { return static_cast<Integer>(GetU32(p)); }

[[noreturn]] void Fail(TZVProgressRecord& Progress, const std::string& Message) {
  if (Progress.Aborting) *Progress.Aborting = true;
  throw EZVException("BMP: " + Message);
}

bool Aborted(const TZVProgressRecord& Progress) { return Progress.Aborting && *Progress.Aborting; }

void ReadExact(TStream* Stream, void* Buffer, Int64 Count, TZVProgressRecord& Progress, const char* What) {
  if (Count <= 0) return;
  if (Stream->Read(Buffer, Count) != Count) Fail(Progress, std::string("the file ends inside the ") + What);
}

// Reports the rounded-down percentage when it changes.
class TRowProgress {
 public:
  TRowProgress(TZVProgressRecord& Progress, Integer Rows) : FProgress(Progress) {
    FProgress.per1 = Rows > 0 ? 100.0 / Rows : 0;
    FProgress.val = 0;
  }
  void Step() {
    ++FProgress.val;
    if (!FProgress.fOnProgress) return;
    const Integer pct = static_cast<Integer>(Trunc(FProgress.val * FProgress.per1));
    if (pct != FLast) {
      FLast = pct;
      FProgress.fOnProgress(FProgress.Sender, pct);
    }
  }

 private:
  TZVProgressRecord& FProgress;
  Integer FLast = -1;
};

// Shifts right by S bits, or left for a negative S, keeping the low byte.
inline Byte ShiftToByte(DWord V, Integer S) {
  if (S >= 32 || S <= -32) return 0;
  return static_cast<Byte>(S >= 0 ? V >> S : V << -S);
}

template <bool Four, bool ToRGB>
void DecodeRLE(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown, TZVProgressRecord& Progress,
               const TRGB* ColorMap, Integer ColorMapCount) {
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  if (w <= 0 || h <= 0) return;
  TRowProgress progress(Progress, h);
  Integer x = 0, y = 0;
  Byte* row = static_cast<Byte*>(Bitmap->GetScanline(TopDown ? 0 : h - 1));
  auto gotoRow = [&](Integer NewY) {
    y = NewY;
    if (y < h) row = static_cast<Byte*>(Bitmap->GetScanline(TopDown ? y : h - 1 - y));
  };
  auto put = [&](Byte Index) {
    if (Index >= ColorMapCount)
      Fail(Progress, "pixel index " + std::to_string(Index) + " past the " + std::to_string(ColorMapCount) +
                         "-entry colour table");
    Integer px = x++;
    if (px >= w) {
      if (Four) return;  // past the right edge: not drawn
      px = w - 1;        // RLE8: lands on the row's last pixel
    }
    if (ToRGB) reinterpret_cast<TRGB*>(row)[px] = ColorMap[Index];
    else row[px] = Index;
  };
  Int64 i = 0;
  while (y < h) {
    if (i + 2 > Length) {
      if (y >= h - 1) return;  // the last row may end without its escape
      Fail(Progress, "the run-length data ends early");
    }
    const Byte n = Data[i], v = Data[i + 1];
    i += 2;
    if (n > 0) {
      for (Integer k = 0; k < n; ++k) put(Four ? Byte((k & 1) ? (v & 0x0F) : (v >> 4)) : v);
      continue;
    }
    if (v == 0) {  // end of line
      progress.Step();
      if (Aborted(Progress)) return;
      x = 0;
      gotoRow(y + 1);
    } else if (v == 1) {  // end of bitmap
      return;
    } else if (v == 2) {  // delta: move right and down
      if (i + 2 > Length) Fail(Progress, "the run-length data ends inside a delta");
      const Integer dx = Data[i], dy = Data[i + 1];
      i += 2;
      x += dx;
      if (dy > 0) gotoRow(y + dy);
      if (x >= w) x = w;  // later pixels of this row fall outside
    } else {  // literal run
      const Int64 bytes = Four ? (v + 1) / 2 : v;
      const Int64 padded = bytes + (bytes & 1);
      if (i + bytes > Length) Fail(Progress, "the run-length data ends inside a literal run");
      for (Integer k = 0; k < v; ++k) {
        const Byte b = Data[i + (Four ? k / 2 : k)];
        put(Four ? Byte((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
      }
      i = std::min(i + padded, Length);
    }
  }
}

// Flushes Count pending pixels from P, at most 255 at a time.
template <bool Four>
Integer FlushLiteral(const Byte* P, Integer Count, Byte* Out) {
  Integer o = 0;
  while (Count > 0) {
    const Integer k = std::min(Count, 255);
    if (k == 1) {
      Out[o++] = 1;
      Out[o++] = Four ? Byte(P[0] << 4) : P[0];
    } else if (k == 2) {
      if (Four) {
        Out[o++] = 2;
        Out[o++] = Byte((P[0] << 4) | (P[1] & 0x0F));
      } else {
        Out[o++] = 1;
        Out[o++] = P[0];
        Out[o++] = 1;
        Out[o++] = P[1];
      }
    } else {
      Out[o++] = 0;
      Out[o++] = static_cast<Byte>(k);
      Integer bytes = 0;
      if (Four) {
        for (Integer j = 0; j < k; j += 2) {
          Byte b = Byte(P[j] << 4);
          if (j + 1 < k) b |= P[j + 1] & 0x0F;
          Out[o++] = b;
          ++bytes;
        }
      } else {
        std::memcpy(Out + o, P, static_cast<size_t>(k));
        o += k;
        bytes = k;
      }
      if (bytes & 1) Out[o++] = 0;
    }
    P += k;
    Count -= k;
  }
  return o;
}

template <bool Four>
Integer EncodeRow(const Byte* Row, Integer Count, Byte* Out) {
  Integer o = 0, p = 0, s = 0;
  while (p < Count) {
    if (p - s > 255) {
      o += FlushLiteral<Four>(Row + s, p - s, Out + o);
      s = p;
    }
    // The pixel after the row counts as different: the row's own bytes decide the coding.
    if (p + 1 >= Count || Row[p] != Row[p + 1]) {
      ++p;
    } else {
      o += FlushLiteral<Four>(Row + s, p - s, Out + o);
      Integer r = 1;
      while (p + r < Count && r < 255 && Row[p + r] == Row[p]) ++r;
      Out[o++] = static_cast<Byte>(r);
      Out[o++] = Four ? Byte((Row[p] << 4) | (Row[p] & 0x0F)) : Row[p];
      p += r;
      s = p;
    }
  }
  o += FlushLiteral<Four>(Row + s, p - s, Out + o);
  Out[o++] = 0;
  Out[o++] = 0;
  return o;
}
}  // namespace

void DecodeRLE8ToIndex(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                       TZVProgressRecord& Progress, Integer ColorMapCount) {
  DecodeRLE<false, false>(Data, Length, Bitmap, TopDown, Progress, nullptr, ColorMapCount);
}
void DecodeRLE8ToRGB(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                     TZVProgressRecord& Progress, const TRGB* ColorMap, Integer ColorMapCount) {
  DecodeRLE<false, true>(Data, Length, Bitmap, TopDown, Progress, ColorMap, ColorMapCount);
}
void DecodeRLE4ToIndex(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                       TZVProgressRecord& Progress, Integer ColorMapCount) {
  DecodeRLE<true, false>(Data, Length, Bitmap, TopDown, Progress, nullptr, ColorMapCount);
}
void DecodeRLE4ToRGB(const Byte* Data, Int64 Length, TZVBitmap* Bitmap, bool TopDown,
                     TZVProgressRecord& Progress, const TRGB* ColorMap, Integer ColorMapCount) {
  DecodeRLE<true, true>(Data, Length, Bitmap, TopDown, Progress, ColorMap, ColorMapCount);
}

Integer EncodeRLE8Row(const Byte* Row, Integer Count, Byte* Output) { return EncodeRow<false>(Row, Count, Output); }
Integer EncodeRLE4Row(const Byte* Row, Integer Count, Byte* Output) { return EncodeRow<true>(Row, Count, Output); }

void ReadBMPStream(TStream* Stream, TZVBitmap* Bitmap, Int64 BlockSize, bool IgnoreAlpha,
                   std::unique_ptr<TZVMask>& AlphaMask, bool Headerless, bool ParamsOnly,
                   TZVProgressRecord& Progress, TIOParams* Params) {
  std::unique_ptr<TIOParams> ownParams;
  if (Params == nullptr) {
    ownParams = std::make_unique<TIOParams>();
    Params = ownParams.get();
  }
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const Int64 p0 = Stream->Position();
  const Int64 streamSize = Stream->Size();

  // 1-2. File header.
  Word type = kBMType;
  Int64 fileSize = streamSize;
  Int64 pixelOffset = 0;
  if (!(Params->IsResource || Headerless)) {
    Byte fh[kFileHeaderSize];
    ReadExact(Stream, fh, kFileHeaderSize, Progress, "file header");
    type = GetU16(fh);
    fileSize = GetU32(fh + 2);
    pixelOffset = GetU32(fh + 10);
  }
  if (BlockSize < 1 && fileSize != 0) BlockSize = fileSize;
  if (type != kBMType) Fail(Progress, "not a bitmap file (no \"BM\" signature)");

  // 3. Information header, colour table and masks.
  Byte sizeBytes[4];
  ReadExact(Stream, sizeBytes, 4, Progress, "information header");
  Stream->Seek(-4, soCurrent);
  const DWord headerSize = GetU32(sizeBytes);
  Params->FreeColorMap();
  Int64 width = 0, height = 0;
  Integer bits = 0;
  DWord compression = BI_RGB, imageSize = 0, colorsUsed = 0;
  Integer ppmX = 0, ppmY = 0;
  bool hasResolution = true;
  DWord masks[4] = {0, 0, 0, 0};
  bool masksGiven = false;
  auto readColorTable = [&](Integer Count, Integer EntrySize) {
    if (Count <= 0) return;
    if (Stream->Position() + Int64(Count) * EntrySize > streamSize) Fail(Progress, "the file ends inside the colour table");
    std::vector<Byte> raw(static_cast<size_t>(Count) * EntrySize);
    ReadExact(Stream, raw.data(), static_cast<Int64>(raw.size()), Progress, "colour table");
    Params->ColorMap.resize(static_cast<size_t>(Count));
    for (Integer i = 0; i < Count; ++i) {
      const Byte* e = raw.data() + static_cast<size_t>(i) * EntrySize;
      Params->ColorMap[i] = TRGB{e[0], e[1], e[2]};
    }
  };
  auto tableCount = [&]() -> Integer {
    if (colorsUsed >= 1 && colorsUsed <= 256) return static_cast<Integer>(colorsUsed);
    if (bits <= 8) return 1 << bits;
    return 0;
  };

  if (headerSize == kCoreHeaderSize) {
    Byte h[kCoreHeaderSize];
    ReadExact(Stream, h, kCoreHeaderSize, Progress, "information header");
    Params->BMP_Version = 2;
    width = GetU16(h + 4);
    height = GetU16(h + 6);
    bits = GetU16(h + 10);
    hasResolution = false;
    if (bits <= 8) readColorTable(1 << bits, 3);
  } else if (headerSize < 16) {
    Fail(Progress, "information header of " + std::to_string(headerSize) + " bytes is too small");
  } else {
    const bool v45 = headerSize == kV4HeaderSize || headerSize == kV5HeaderSize;
    Byte h[kV5HeaderSize] = {};
    const Integer take = v45 ? static_cast<Integer>(headerSize) : static_cast<Integer>(std::min<DWord>(headerSize, kOS2V2HeaderSize));
    ReadExact(Stream, h, take, Progress, "information header");
    if (!v45 && headerSize > kOS2V2HeaderSize) {
      if (Stream->Position() + (Int64(headerSize) - kOS2V2HeaderSize) > streamSize)
        Fail(Progress, "information header of " + std::to_string(headerSize) + " bytes runs past the end of the file");
      Stream->Seek(Int64(headerSize) - kOS2V2HeaderSize, soCurrent);
    }
    Params->BMP_Version = headerSize == kV4HeaderSize ? 4 : headerSize == kV5HeaderSize ? 5
                        : headerSize == kOS2V2HeaderSize ? 3 : headerSize == kInfoHeaderSize ? 1 : 0;
    width = GetI32(h + 4);
    height = GetI32(h + 8);
    bits = GetU16(h + 14);
    compression = GetU32(h + 16);
    imageSize = GetU32(h + 20);
    ppmX = GetI32(h + 24);
    ppmY = GetI32(h + 28);
    colorsUsed = GetU32(h + 32);
    if (bits <= 8) readColorTable(tableCount(), 4);
    if (compression == BI_BITFIELDS) {
      if (v45) {
        for (int k = 0; k < 4; ++k) masks[k] = GetU32(h + 40 + 4 * k);
        masksGiven = true;
      } else if (headerSize == 52 || headerSize == 56) {
        // The 52- and 56-byte headers hold the colour masks themselves (the alpha mask only in
        // the 56-byte one); what follows them is already pixel data.
        for (int k = 0; k < (headerSize == 56 ? 4 : 3); ++k) masks[k] = GetU32(h + 40 + 4 * k);
        masksGiven = true;
      } else if (bits == 16 || bits == 32) {
        Byte m[16] = {};
        ReadExact(Stream, m, bits == 16 ? 12 : 16, Progress, "colour masks");
        for (int k = 0; k < 4; ++k) masks[k] = GetU32(m + 4 * k);
        masksGiven = true;
      }
    }
  }

  const bool topDown = height < 0;
  if (width < 0 || width > kMaxDimension) Fail(Progress, "width " + std::to_string(width) + " is invalid");
  height = height < 0 ? -height : height;
  if (height > kMaxDimension) Fail(Progress, "height " + std::to_string(height) + " is invalid");
  Params->Width = Params->FileWidth = static_cast<Integer>(width);
  Params->Height = Params->FileHeight = static_cast<Integer>(height);
  auto toDpi = [](Integer Ppm, Integer Default) {
    const Integer dpi = static_cast<Integer>(Round(Ppm / 100.0 * 2.54));
    return dpi == 0 ? Default : dpi;
  };
  Params->SetHorizontalDpi(hasResolution ? toDpi(ppmX, gs->DefaultDpiX) : gs->DefaultDpiX);
  Params->SetVerticalDpi(hasResolution ? toDpi(ppmY, gs->DefaultDpiY) : gs->DefaultDpiY);
  Params->BitsPerSample = bits == 16 ? 5 : bits == 24 || bits == 32 ? 8 : bits;
  Params->SamplesPerPixel = bits == 16 || bits == 24 ? 3 : bits == 32 ? 4 : 1;

  // 4-5.
  Params->SetFrameCount(1);
  if (compression == BI_RGB || compression == BI_BITFIELDS) Params->BMP_Compression = 0;
  else if (compression == BI_RLE8 || compression == BI_RLE4) Params->BMP_Compression = 1;
  if (pixelOffset != 0) {
    if (p0 + pixelOffset > streamSize) Fail(Progress, "pixel data offset " + std::to_string(pixelOffset) + " is past the end of the file");
    Stream->SetPosition(p0 + pixelOffset);
  }
  const Int64 dataStart = Stream->Position();
  const Int64 available = streamSize - dataStart;
  Int64 compressedSize = BlockSize > 0 ? BlockSize - (dataStart - p0) : static_cast<Int64>(imageSize);
  if (compressedSize <= 0 || compressedSize > available) compressedSize = available;

  // 6. Nothing more for an empty image or a parameters-only read.
  if (width == 0 || height == 0 || ParamsOnly) return;
  const bool native = Params->NativePixelFormat;
  const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  const bool supported = (compression == BI_RGB && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                         (compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4) ||
                         (compression == BI_BITFIELDS && (bits == 16 || bits == 24 || bits == 32));
  if (!supported)
    Fail(Progress, "compression " + std::to_string(compression) + " with " + std::to_string(bits) + " bits per pixel is not supported");
  const Int64 fileRowLen = ((width * bits + 31) / 32) * 4;
  if (!rle && fileRowLen * height > available)
    Fail(Progress, "the file holds " + std::to_string(available) + " bytes of pixels, " +
                       std::to_string(fileRowLen * height) + " needed");
  // Run-length data cannot cover an image much larger than the data itself.
  if (rle && width * height > compressedSize * 1024 + (Int64(1) << 20))
    Fail(Progress, std::to_string(width) + " x " + std::to_string(height) + " pixels from " +
                       std::to_string(compressedSize) + " bytes of run-length data is not believable");
  if (bits <= 8 && Params->ColorMapCount() == 0 && bits != 1)
    Fail(Progress, "a " + std::to_string(bits) + "-bit image has no colour table");

  DWord rMask = 0x7C00, gMask = 0x03E0, bMask = 0x001F, aMask = 0;
  if (bits == 32) {
    rMask = 0xFF0000;
    gMask = 0xFF00;
    bMask = 0xFF;
    aMask = 0xFF000000;
  }
  if (masksGiven && (bits == 16 || bits == 32)) {
    rMask = masks[0];
    gMask = masks[1];
    bMask = masks[2];
    aMask = bits == 32 ? masks[3] : 0;
  }
  const Integer wR = MaskBitWidth(rMask), wG = MaskBitWidth(gMask), wB = MaskBitWidth(bMask);
  const bool grey16 = bits == 16 && (wR == 32 || wG == 32 || wB == 32);

  TZVPixelFormat pf = zv24RGB;
  if (bits == 1) pf = zv1g;
  else if ((bits == 4 || bits == 8) && native) pf = zv8p;
  else if (grey16 && native) pf = zv16g;
  if (!Bitmap->Allocate(static_cast<Integer>(width), static_cast<Integer>(height), pf))
    Fail(Progress, "cannot allocate " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  const Integer w = static_cast<Integer>(width), h = static_cast<Integer>(height);
  const TRGB* cmap = Params->ColorMap.data();
  const Integer cmapCount = Params->ColorMapCount();
  if (pf == zv8p) {
    for (Integer i = 0; i < cmapCount && i < Bitmap->GetPaletteLength(); ++i) Bitmap->SetPaletteEntry(i, cmap[i]);
    Bitmap->SetPaletteUsed(bits == 4 ? 16 : 256);
  }

  if (rle) {
    // Pixels that the runs skip (deltas, early ends of lines and of the bitmap) are index 0 or
    // black, never whatever the allocation held.
    for (Integer y = 0; y < h; ++y) std::memset(Bitmap->GetScanline(y), 0, static_cast<size_t>(Bitmap->GetRowLen()));
    std::vector<Byte> data(static_cast<size_t>(compressedSize));
    ReadExact(Stream, data.data(), compressedSize, Progress, "run-length data");
    if (bits == 8) {
      if (pf == zv8p) DecodeRLE8ToIndex(data.data(), compressedSize, Bitmap, topDown, Progress, cmapCount);
      else DecodeRLE8ToRGB(data.data(), compressedSize, Bitmap, topDown, Progress, cmap, cmapCount);
    } else {
      if (pf == zv8p) DecodeRLE4ToIndex(data.data(), compressedSize, Bitmap, topDown, Progress, cmapCount);
      else DecodeRLE4ToRGB(data.data(), compressedSize, Bitmap, topDown, Progress, cmap, cmapCount);
    }
    return;
  }

  // 7-8. Uncompressed rows.
  TZVMask* mask = nullptr;
  if (bits == 32 && !IgnoreAlpha) {
    if (!AlphaMask) AlphaMask = std::make_unique<TZVMask>();
    mask = AlphaMask.get();
    mask->Allocate(w, h, 8);
    mask->Fill(255);
    mask->Full = false;
  }
  bool allOpaque = true, allClear = true;
  auto checkIndex = [&](Integer Index) {
    if (Index >= cmapCount)
      Fail(Progress, "pixel index " + std::to_string(Index) + " past the " + std::to_string(cmapCount) +
                         "-entry colour table");
  };
  const Integer rShift = LowestSetBitPosition(rMask) - 1, gShift = LowestSetBitPosition(gMask) - 1,
                bShift = LowestSetBitPosition(bMask) - 1, aShift = LowestSetBitPosition(aMask) - 1;
  TRowProgress progress(Progress, h);
  std::vector<Byte> buf(static_cast<size_t>(fileRowLen));
  for (Integer k = 0; k < h; ++k) {
    const Integer y = topDown ? k : h - 1 - k;
    ReadExact(Stream, buf.data(), fileRowLen, Progress, "pixel data");
    Byte* dst = static_cast<Byte*>(Bitmap->GetScanline(y));
    const Byte* src = buf.data();
    switch (bits) {
      case 1:
        std::memcpy(dst, src, static_cast<size_t>((w + 7) / 8));
        break;
      case 4:
        for (Integer x = 0; x < w; ++x) {
          const Byte idx = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
          checkIndex(idx);
          if (pf == zv8p) dst[x] = idx;
          else reinterpret_cast<TRGB*>(dst)[x] = cmap[idx];
        }
        break;
      case 8:
        for (Integer x = 0; x < w; ++x) {
          checkIndex(src[x]);
          if (pf == zv8p) dst[x] = src[x];
          else reinterpret_cast<TRGB*>(dst)[x] = cmap[src[x]];
        }
        break;
      case 16:
        for (Integer x = 0; x < w; ++x) {
          const Word v = GetU16(src + 2 * x);
          if (grey16) {
            if (pf == zv16g) reinterpret_cast<Word*>(dst)[x] = v;
            else {
              const Byte g = static_cast<Byte>(v >> 8);
              reinterpret_cast<TRGB*>(dst)[x] = TRGB{g, g, g};
            }
          } else {
            TRGB& px = reinterpret_cast<TRGB*>(dst)[x];
            px.r = ShiftToByte(v & rMask, wR + wG + wB - 8);
            px.g = ShiftToByte(v & gMask, wG + wB - 8);
            px.b = ShiftToByte((v & 0xFF) & (bMask & 0xFF), -(8 - wB));
          }
        }
        break;
      case 24:
        std::memcpy(dst, src, static_cast<size_t>(w) * 3);
        break;
      case 32: {
        Byte* arow = mask ? mask->GetScanline(y) : nullptr;
        for (Integer x = 0; x < w; ++x) {
          const DWord v = GetU32(src + 4 * x);
          TRGB& px = reinterpret_cast<TRGB*>(dst)[x];
          px.r = ShiftToByte(v & rMask, rShift);
          px.g = ShiftToByte(v & gMask, gShift);
          px.b = ShiftToByte(v & bMask, bShift);
          if (arow) {
            const Byte a = ShiftToByte(v & aMask, aShift);
            arow[x] = a;
            allOpaque = allOpaque && a == 255;
            allClear = allClear && a == 0;
          }
        }
        break;
      }
      default:
        break;
    }
    progress.Step();
    if (Aborted(Progress)) return;
  }

  if (bits == 1 && cmapCount == 2 && cmap[0] == MakeRGB(255, 255, 255) && cmap[1] == MakeRGB(0, 0, 0)) {
    // zv1g shows a set bit as white.
    const Int64 n = (w + 7) / 8;
    for (Integer y = 0; y < h; ++y) {
      Byte* r = static_cast<Byte*>(Bitmap->GetScanline(y));
      for (Int64 i = 0; i < n; ++i) r[i] = static_cast<Byte>(~r[i]);
    }
  }
  if (mask) {
    if (allOpaque || allClear) AlphaMask.reset();
    else mask->Full = false;
  }
}

namespace {
// Restores a bitmap whose alpha the writer flattened, however the writer ends.
class TStateGuard {
 public:
  explicit TStateGuard(TZVBitmap* Bitmap) : FBitmap(Bitmap) { FBitmap->PushState(); }
  ~TStateGuard() { FBitmap->PopState(); }
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

 private:
  TZVBitmap* FBitmap;
};

// One source row as blue, green, red triples, whatever the source's format.
const Byte* RowAsBGR(TZVBitmap* Bitmap, const Byte* Src, Integer Width, std::vector<Byte>& Buffer) {
  const TZVPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf == zv24RGB) return Src;
  Buffer.resize(static_cast<size_t>(Width) * 3);
  for (Integer x = 0; x < Width; ++x) {
    TRGB c;
    if (pf == zv1g) {
      const Byte v = (Src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      c = TRGB{v, v, v};
    } else if (pf == zv8g) {
      c = TRGB{Src[x], Src[x], Src[x]};
    } else {
      Bitmap->GetPaletteEntry(Src[x], c);
    }
    Buffer[3 * x] = c.b;
    Buffer[3 * x + 1] = c.g;
    Buffer[3 * x + 2] = c.r;
  }
  return Buffer.data();
}

// A copy of Source in another pixel format, for the rows the writer cannot take as they are.
std::unique_ptr<TZVBitmap> ConvertedCopy(TZVBitmap* Source, TZVPixelFormat Format, TZVProgressRecord& Progress) {
  auto copy = std::make_unique<TZVBitmap>(Source->GetWidth(), Source->GetHeight(), Format);
  if (copy->IsEmpty())
    Fail(Progress, "cannot allocate a " + std::to_string(Source->GetWidth()) + " x " +
                       std::to_string(Source->GetHeight()) + " working copy");
  copy->CopyConvertFrom(Source);
  return copy;
}

bool AnyIndexAbove(TZVBitmap* Bitmap, Byte Limit) {
  for (Integer y = 0; y < Bitmap->GetHeight(); ++y) {
    const Byte* r = static_cast<const Byte*>(Bitmap->GetScanline(y));
    for (Integer x = 0; x < Bitmap->GetWidth(); ++x)
      if (r[x] > Limit) return true;
  }
  return false;
}

void PutLE(Byte* P, DWord V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) P[i] = static_cast<Byte>(V >> (8 * i));
}
}  // namespace

void WriteBMPStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool KeepAlpha,
                    TZVProgressRecord& Progress) {
  bool localFlag = false;
  bool& abort = Progress.Aborting ? *Progress.Aborting : localFlag;
  const TZVPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != zv1g && pf != zv8p && pf != zv8g && pf != zv24RGB)
    Fail(Progress, "cannot write pixel format " + std::to_string(int(pf)) + "; convert the image first");
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  if (w <= 0 || h <= 0) Fail(Progress, "cannot write an empty image");

  // 1. Without KeepAlpha the alpha plane is flattened onto white for the write only.
  std::unique_ptr<TStateGuard> guard;
  if (Bitmap->HasAlphaChannel() && !KeepAlpha) {
    guard = std::make_unique<TStateGuard>(Bitmap);
    Bitmap->RemoveAlphaChannel(true, 0xFFFFFF);
  }

  // 2. Bits per pixel.
  Integer bits;
  if (Params->BitsPerSample == 1 || Params->BitsPerSample == 4) bits = Params->BitsPerSample;
  else if (Params->SamplesPerPixel == 1) bits = 8;
  else if (Bitmap->HasAlphaChannel()) bits = 32;
  else bits = 24;

  // The source of the rows and the palette, which also becomes the parameters' colour
  // map: 1 bit from the image's two colours or a black and white conversion; 4 and 8 bits
  // through the quantizer.
  std::unique_ptr<TZVBitmap> work;
  TZVBitmap* src = Bitmap;
  TZVArrayOfTRGB pal;
  std::unique_ptr<TZVQuantizer> quantizer;
  if (bits == 1) {
    pal = {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)};
    if (pf != zv1g) {
      TRGB c0{}, c1{};
      work = ExtractTwoColorBitmap(Bitmap, c0, c1);
      if (work) {
        pal = {c0, c1};
      } else {
        work = ConvertedCopy(Bitmap, zv1g, Progress);
      }
      src = work.get();
    }
  } else if (bits <= 8) {
    // A palette image with indexes past 15 cannot keep them in 4 bits: its colours are reduced
    // like those of any colour image.
    if (pf == zv1g || (bits == 4 && pf == zv8p && AnyIndexAbove(Bitmap, 15))) {
      work = ConvertedCopy(Bitmap, zv24RGB, Progress);
      src = work.get();
    }
    pal.resize(size_t(1) << bits);
    quantizer = std::make_unique<TZVQuantizer>(src, pal, 1 << bits);
    pal.resize(size_t(1) << bits);
  }
  const TZVPixelFormat srcFormat = src->GetPixelFormat();
  const bool copyIndexes = srcFormat == zv8p || (bits == 8 && srcFormat == zv8g);

  const Byte version = Params->BMP_Version;
  const bool core = version == 2;
  const Integer headerSize = core ? kCoreHeaderSize : version == 3 ? kOS2V2HeaderSize : kInfoHeaderSize;
  if (core && (w > 0xFFFF || h > 0xFFFF))
    Fail(Progress, std::to_string(w) + " x " + std::to_string(h) + " is too large for the 12-byte header");
  const bool rle = Params->BMP_Compression == 1 && (bits == 4 || bits == 8);
  const bool rleRows = rle && !core;
  DWord compression = BI_RGB;
  if (rle) compression = bits == 4 ? BI_RLE4 : BI_RLE8;

  auto write = [&](const void* Data, Int64 Count) { StreamWriteWithErrorFlag(Stream, abort, Data, Count); };

  // 3-4. Headers; the sizes are filled in at the end.
  const Int64 start = Stream->Position();
  Byte fh[kFileHeaderSize] = {'B', 'M'};
  write(fh, kFileHeaderSize);
  const Int64 infoPos = Stream->Position();
  std::vector<Byte> ih(static_cast<size_t>(headerSize), 0);
  PutLE(ih.data(), static_cast<DWord>(headerSize), 4);
  if (core) {
    PutLE(&ih[4], static_cast<DWord>(w), 2);
    PutLE(&ih[6], static_cast<DWord>(h), 2);
    PutLE(&ih[8], 1, 2);
    PutLE(&ih[10], static_cast<DWord>(bits), 2);
  } else {
    PutLE(&ih[4], static_cast<DWord>(w), 4);
    PutLE(&ih[8], static_cast<DWord>(h), 4);
    PutLE(&ih[12], 1, 2);
    PutLE(&ih[14], static_cast<DWord>(bits), 2);
    PutLE(&ih[16], compression, 4);
    PutLE(&ih[24], static_cast<DWord>(Round(Params->DpiX / 2.54 * 100)), 4);
    PutLE(&ih[28], static_cast<DWord>(Round(Params->DpiY / 2.54 * 100)), 4);
    PutLE(&ih[32], bits <= 8 ? DWord(1) << bits : 0, 4);
    PutLE(&ih[36], DWord(1) << (bits % 32), 4);
  }
  write(ih.data(), headerSize);

  if (bits <= 8) {
    Params->ColorMap = pal;
    std::vector<Byte> table;
    table.reserve(pal.size() * 4);
    for (const TRGB& c : pal) {
      table.push_back(c.b);
      table.push_back(c.g);
      table.push_back(c.r);
      if (!core) table.push_back(0);
    }
    write(table.data(), static_cast<Int64>(table.size()));
  }

  // Rows, bottom row first.
  const Int64 rowsStart = Stream->Position();
  const Int64 rowLen = ((Int64(w) * bits + 31) / 32) * 4;
  std::vector<Byte> row(static_cast<size_t>(rowLen), 0);
  std::vector<Byte> indexes(bits == 4 || bits == 8 ? static_cast<size_t>(w) : 0);
  const Byte maxIndex = static_cast<Byte>(bits <= 8 ? (1 << bits) - 1 : 0);
  std::vector<Byte> encoded(rleRows ? static_cast<size_t>(w) * 10 + 2 : 0);
  TZVBitmap* alpha = bits == 32 ? Bitmap->GetAlphaChannelOrNil() : nullptr;
  std::vector<Byte> bgr;
  // Rows go out in chunks of about a megabyte: one write per row costs more than the rows.
  constexpr size_t kWriteChunk = 1 << 20;
  std::vector<Byte> rowsOut;
  rowsOut.reserve(kWriteChunk + static_cast<size_t>(std::max<Int64>(rowLen, encoded.size())));
  TRowProgress progress(Progress, h);
  for (Integer y = h - 1; y >= 0 && !abort; --y) {
    const Byte* in = static_cast<const Byte*>(src->GetScanline(y));
    const Byte* out = row.data();
    // 4 and 8 bits: one index per pixel.
    if (bits == 4 || bits == 8) {
      if (copyIndexes) {
        std::memcpy(indexes.data(), in, static_cast<size_t>(w));
      } else {
        const TRGB* c = reinterpret_cast<const TRGB*>(RowAsBGR(src, in, w, bgr));
        for (Integer x = 0; x < w; ++x)
          indexes[x] = static_cast<Byte>(std::clamp<Integer>(quantizer->ColorIndex(c[x]), 0, maxIndex));
      }
    }
    Int64 outLen = rowLen;
    switch (bits) {
      case 1:
        std::memcpy(row.data(), in, static_cast<size_t>((w + 7) / 8));
        break;
      case 4:
        std::memset(row.data(), 0, row.size());
        for (Integer x = 0; x < w; ++x) row[x / 2] |= (x & 1) ? indexes[x] : Byte(indexes[x] << 4);
        if (rleRows) {
          outLen = EncodeRLE4Row(indexes.data(), w, encoded.data());
          out = encoded.data();
        }
        break;
      case 8:
        std::memcpy(row.data(), indexes.data(), static_cast<size_t>(w));
        if (rleRows) {
          outLen = EncodeRLE8Row(indexes.data(), w, encoded.data());
          out = encoded.data();
        }
        break;
      case 24: {
        // Straight into the output chunk, padding zeroed.
        const size_t at = rowsOut.size();
        rowsOut.resize(at + static_cast<size_t>(rowLen));
        std::memcpy(rowsOut.data() + at, RowAsBGR(src, in, w, bgr), static_cast<size_t>(w) * 3);
        std::memset(rowsOut.data() + at + static_cast<size_t>(w) * 3, 0, static_cast<size_t>(rowLen - Int64(w) * 3));
        outLen = 0;
        break;
      }
      case 32: {
        const Byte* c = RowAsBGR(src, in, w, bgr);
        const Byte* a = alpha ? static_cast<const Byte*>(alpha->GetScanline(y)) : nullptr;
        for (Integer x = 0; x < w; ++x) {
          row[4 * x] = c[3 * x];
          row[4 * x + 1] = c[3 * x + 1];
          row[4 * x + 2] = c[3 * x + 2];
          row[4 * x + 3] = (a && KeepAlpha) ? a[x] : 255;
        }
        break;
      }
    }
    if (outLen > 0) rowsOut.insert(rowsOut.end(), out, out + outLen);
    if (rowsOut.size() >= kWriteChunk) {
      write(rowsOut.data(), static_cast<Int64>(rowsOut.size()));
      rowsOut.clear();
    }
    progress.Step();
  }
  if (!rowsOut.empty()) write(rowsOut.data(), static_cast<Int64>(rowsOut.size()));
  // 6. End of bitmap after run-length rows.
  if (rle) {
    const Byte eob[2] = {0, 1};
    write(eob, 2);
  }
  if (abort) return;

  // 10. Patch the sizes.
  const Int64 end = Stream->Position();
  PutLE(fh + 2, static_cast<DWord>(end - start), 4);
  PutLE(fh + 10, static_cast<DWord>(rowsStart - start), 4);
  Stream->SetPosition(start);
  write(fh, kFileHeaderSize);
  if (!core) {
    PutLE(&ih[20], static_cast<DWord>(end - rowsStart), 4);
    Stream->SetPosition(infoPos);
    write(ih.data(), headerSize);
  }
  Stream->SetPosition(end);
}

namespace {
void RegistryReadBMP(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  std::unique_ptr<TZVMask> alpha;
  ReadBMPStream(Stream, Bitmap, 0, !Params->BMP_HandleTransparency, alpha, false, ParamsOnly, Progress, Params);
  if (!alpha || ParamsOnly || Bitmap->IsEmpty()) return;
  TZVBitmap* plane = Bitmap->GetAlphaChannel();
  for (Integer y = 0; y < Bitmap->GetHeight(); ++y)
    std::memcpy(plane->GetScanline(y), alpha->GetScanline(y), static_cast<size_t>(Bitmap->GetWidth()));
  plane->Full = false;
}

void RegistryWriteBMP(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  WriteBMPStream(Stream, Bitmap, Params, Params->BMP_HandleTransparency, Progress);
}
}  // namespace

const TZVCodecEntry kBMPCodec = {.FileType = zvfBMP, .ReadProc = RegistryReadBMP, .WriteProc = RegistryWriteBMP};
