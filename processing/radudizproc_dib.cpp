/*
 * Converts between pictures and packed DIBs, which are a header, an optional colour table or bit
 * masks, and pixel rows in one block. Reading goes through ParseDib, which checks the block and
 * fills a TDibLayout whose pointers lead into the caller's memory; an RGB or YUV decoder then
 * fills a bitmap allocated from that layout. Writing builds a bottom-up block from a rectangle of
 * a picture. Gamma correction and drawing onto a canvas reuse the same parser, so a malformed
 * block raises EZVException before pixels are touched. The rest are helpers for platform bitmaps,
 * bit runs, channel order, grey levels and palette search.
 */
#include "radudizproc_dib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include "Canvas.h"
#include "Graphics.h"
#include "zvcolors.h"
#include "zvlibrary.h"
#include "zvpixels.h"
#include "zvsettings.h"
#include "zvworkbmp.h"
#include "zvxBitmapHooks.h"
#include "zvxBitmaps.h"
#include "zvbinary.h"

namespace {

constexpr Integer kHeaderSize = 40;

[[noreturn]] void Refuse(const std::string& Problem) { throw EZVException("Packed DIB: " + Problem); }

// The header fields and where the pixels are, all checked against the block.
struct TDibLayout {
  Integer HeaderSize = 0, Width = 0, Height = 0, Bits = 0, Compression = 0;
  Integer PixelsPerMeterX = 0, PixelsPerMeterY = 0;
  Integer Rows = 0;           // |Height|
  bool BottomUp = true;       // positive height
  // Table, Masks and Data point into the caller's buffers and own nothing, so the layout must not
  // outlive them.
  const Byte* Table = nullptr;
  Integer TableEntries = 0;
  const Byte* Masks = nullptr;  // the three bit-field masks, or nil
  const Byte* Data = nullptr;
  Int64 DataSize = 0;
  // Compression 0 is plain RGB and 3 is RGB with masks; ParseDib refuses 1 and 2, so in a parsed
  // layout any other value is taken as a four-character YUV code.
  bool Yuv() const { return Compression != 0 && Compression != 3; }
};

Int64 YuvDataSize(const TDibLayout& L);

// Fields are read only after the block is known to hold 40 bytes, and each later section is
// checked before its pointer is kept. The decoders rely on these checks and do not test their RGB
// reads again. A non-null Bits supplies the pixels from a separate buffer.
TDibLayout ParseDib(const Byte* Dib, Int64 DibSize, const Byte* Bits, Int64 BitsSize) {
  TDibLayout l;
  if (DibSize < kHeaderSize) Refuse("block of " + std::to_string(DibSize) + " bytes holds no header");
  l.HeaderSize = ZVLoadLE32(Dib);
  if (l.HeaderSize < kHeaderSize || l.HeaderSize > DibSize)
    Refuse("header size " + std::to_string(l.HeaderSize) + " in a block of " + std::to_string(DibSize));
  l.Width = ZVLoadLE32(Dib + 4);
  l.Height = ZVLoadLE32(Dib + 8);
  l.Bits = ZVLoadLE16(Dib + 14);
  l.Compression = ZVLoadLE32(Dib + 16);
  l.PixelsPerMeterX = ZVLoadLE32(Dib + 24);
  l.PixelsPerMeterY = ZVLoadLE32(Dib + 28);
  const Int64 used = static_cast<uint32_t>(ZVLoadLE32(Dib + 32));
  // The height is widened before it is negated, because the lowest 32-bit value has no positive
  // 32-bit counterpart.
  const Int64 rows = l.Height < 0 ? -Int64(l.Height) : l.Height;
  if (!ZVImageSizeWithinLimits(l.Width, rows))
    Refuse("size " + std::to_string(l.Width) + " x " + std::to_string(l.Height) + " out of range");
  l.Rows = Integer(rows);
  l.BottomUp = l.Height > 0;
  if (l.Compression == 1 || l.Compression == 2) Refuse("run-length compressed DIBs are not supported");
  // Tracks where the pixels start when they follow the header in the same block; a colour table or
  // masks push it further, while YUV data starts right at the header's end.
  Int64 offset = l.HeaderSize;
  if (!l.Yuv()) {
    if (l.Bits <= 8 && l.Bits > 0) {
      const Int64 full = Int64(1) << l.Bits;
      if (used > full) Refuse(std::to_string(used) + " colours used, at most " + std::to_string(full));
      // A count of 0 means a full table: 4 bits per pixel gives 16 entries, or 64 bytes, so with a
      // 40-byte header the pixels start at 104.
      l.TableEntries = Integer(used ? used : full);
      if (offset + 4 * Int64(l.TableEntries) > DibSize) Refuse("colour table past the end of the block");
      l.Table = Dib + offset;
      offset += 4 * Int64(l.TableEntries);
    } else if (l.Compression == 3 && (l.Bits == 16 || l.Bits == 32)) {
      if (offset + 12 > DibSize) Refuse("bit masks past the end of the block");
      l.Masks = Dib + offset;
      offset += 12;
    }
  }
  if (Bits) {
    l.Data = Bits;
    l.DataSize = BitsSize;
  } else {
    l.Data = Dib + offset;
    l.DataSize = DibSize - offset;
  }
  if (!l.Yuv() && (l.Bits == 1 || l.Bits == 4 || l.Bits == 8 || l.Bits == 16 || l.Bits == 24 || l.Bits == 32)) {
    // Rows are padded to 32 bits: 10 pixels of 24 bits take 30 bytes and occupy 32. A depth
    // outside this list is not sized here, and DecodeRgbRows returns without reading pixels for
    // it.
    const Int64 need = ZVRowLength64(l.Width, l.Bits, 32) * l.Rows;
    if (need > l.DataSize)
      Refuse("pixel data needs " + std::to_string(need) + " bytes, " + std::to_string(l.DataSize) + " present");
  }
  if (l.Yuv()) {
    // An unknown code needs 0 bytes and so passes; DecodeYuv then reads nothing.
    const Int64 need = YuvDataSize(l);
    if (need > l.DataSize)
      Refuse("frame needs " + std::to_string(need) + " bytes, " + std::to_string(l.DataSize) + " present");
  }
  return l;
}

// The image row that DIB row I goes to.
Integer ImageRow(const TDibLayout& L, Integer I) { return L.BottomUp ? L.Rows - 1 - I : I; }

// A mask's channel scaled to 8 bits; a zero mask gives 0 and a wide one keeps its top bits.
struct TMaskChannel {
  uint32_t Mask = 0;
  Integer Low = 0, Width = 0;
  // Low is the mask's lowest set bit and Width the length of the run from there. The early return
  // matters because the first loop would never find a set bit in a zero mask.
  explicit TMaskChannel(uint32_t M) : Mask(M) {
    if (!M) return;
    while (!((M >> Low) & 1)) ++Low;
    while (Low + Width < 32 && ((M >> (Low + Width)) & 1)) ++Width;
  }
  // For mask 0x7C00, Low is 10 and Width 5, so the pixel 0x7FFF gives 31, shifted left by 3 to
  // 248. A 10-bit channel is shifted right by 2 instead.
  Byte Of(uint32_t P) const {
    if (!Mask) return 0;
    const uint32_t v = (P & Mask) >> Low;
    return Width >= 8 ? Byte(v >> (Width - 8)) : Byte(v << (8 - Width));
  }
};

// Table entries are 4 bytes with blue, green and red first, the order of our 24-bit pixels, so
// three bytes are copied and the fourth is skipped.
void PutTableColour(const TDibLayout& L, Integer Index, Byte* D) {
  if (Index < L.TableEntries) std::memcpy(D, L.Table + 4 * Index, 3);
  else std::memset(D, 0, 3);  // an index past the table is black
}

void DecodeRgbRows(const TDibLayout& L, TZVBaseBitmap* B) {
  const Int64 rowLen = ZVRowLength64(L.Width, L.Bits, 32);
  // Without masks a 16-bit pixel is read as 5-5-5, with red in the high bits and blue in the low
  // ones.
  const TMaskChannel r(L.Masks ? uint32_t(ZVLoadLE32(L.Masks)) : 0x7C00), g(L.Masks ? uint32_t(ZVLoadLE32(L.Masks + 4)) : 0x03E0),
      b(L.Masks ? uint32_t(ZVLoadLE32(L.Masks + 8)) : 0x001F);
  if (L.Bits == 24 && L.Compression != 0) return;
  for (Integer i = 0; i < L.Rows; ++i) {
    const Byte* s = L.Data + rowLen * i;
    auto* d = static_cast<Byte*>(B->GetScanline(ImageRow(L, i)));
    if (!d) continue;
    switch (L.Bits) {
      case 1:
        // The shorter of the two row lengths is copied, so a difference in padding cannot overrun
        // either row.
        std::memcpy(d, s, size_t(std::min(rowLen, B->GetRowLen())));
        break;
      case 4:
        // The high half of each byte is the left pixel: x = 0 takes s[0] >> 4 and x = 1 takes s[0]
        // & 15.
        for (Integer x = 0; x < L.Width; ++x)
          PutTableColour(L, x & 1 ? s[x >> 1] & 15 : s[x >> 1] >> 4, d + Int64(x) * 3);
        break;
      case 8:
        for (Integer x = 0; x < L.Width; ++x) PutTableColour(L, s[x], d + Int64(x) * 3);
        break;
      case 16:
        for (Integer x = 0; x < L.Width; ++x) {
          const uint32_t p = uint32_t(ZVLoadLE16(s + Int64(x) * 2));
          Byte* o = d + Int64(x) * 3;
          o[0] = b.Of(p), o[1] = g.Of(p), o[2] = r.Of(p);
        }
        break;
      case 24:
        std::memcpy(d, s, size_t(L.Width) * 3);
        break;
      case 32:
        for (Integer x = 0; x < L.Width; ++x) std::memcpy(d + Int64(x) * 3, s + Int64(x) * 4, 3);
        break;
      default:
        return;
    }
  }
  // A table whose first entry is white stores white as 0: our one-bit images keep 1 for white.
  if (L.Bits == 1 && L.TableEntries > 0 && L.Table[2] == 255) {
    // This runs over whole image rows after they are filled, padding bits included. The test above
    // looks at the red byte of entry 0 alone; the table's colours are not kept.
    for (Integer y = 0; y < L.Rows; ++y) {
      auto* d = static_cast<Byte*>(B->GetScanline(y));
      for (Int64 k = 0; d && k < B->GetRowLen(); ++k) d[k] = Byte(~d[k]);
    }
  }
}

// ---- YUV layouts ----

// A packed layout: a group of bytes giving Pixels pixels, with each pixel's Y, U and V byte.
struct TPackedYuv {
  char Code[5];
  // Y, U and V hold byte offsets inside a group, one per pixel. In UYVY, pixel 1 takes its luma
  // from byte 3 and shares chroma bytes 0 and 2 with pixel 0.
  Integer GroupBytes, Pixels;
  bool Bottom, IntegerYuy2;
  Byte Y[8], U[8], V[8];
};

// YuvDataSize and DecodeYuv both search this table, so a new packed layout added here is sized and
// decoded without further code. GroupBytes must exceed every offset in its row.
constexpr TPackedYuv kPackedYuv[] = {
    {"IYU1", 6, 4, false, false, {1, 2, 4, 5}, {0, 0, 0, 0}, {3, 3, 3, 3}},
    {"IYU2", 3, 1, false, false, {1}, {0}, {2}},
    {"UYVY", 4, 2, false, false, {1, 3}, {0, 0}, {2, 2}},
    {"UYNV", 4, 2, false, false, {1, 3}, {0, 0}, {2, 2}},
    {"cyuv", 4, 2, true, false, {1, 3}, {0, 0}, {2, 2}},
    {"YVYU", 4, 2, false, false, {0, 2}, {3, 3}, {1, 1}},
    {"YUY2", 4, 2, false, true, {0, 2}, {1, 1}, {3, 3}},
    {"YUNV", 4, 2, false, true, {0, 2}, {1, 1}, {3, 3}},
    {"Y41P", 12, 8, true, false, {1, 3, 5, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 4, 4, 4, 4}, {2, 2, 2, 2, 6, 6, 6, 6}},
    {"Y211", 4, 4, false, false, {0, 0, 2, 2}, {1, 1, 1, 1}, {3, 3, 3, 3}},
};

// Fixed-point conversion with factors scaled by 256, where 128 rounds to nearest. Y 235 with
// neutral chroma 128 gives (298 * 219 + 128) / 256 = 255, and Y 16 gives 0; the clamp catches
// combinations outside 0..255. D receives blue, green, red.
void Yuy2ToRGB(Integer Y, Integer U, Integer V, Byte* D) {
  const Integer c = Y - 16, d = U - 128, e = V - 128;
  D[2] = Byte(std::clamp((298 * c + 409 * e + 128) / 256, 0, 255));
  D[1] = Byte(std::clamp((298 * c - 100 * d - 208 * e + 128) / 256, 0, 255));
  D[0] = Byte(std::clamp((298 * c + 516 * d + 128) / 256, 0, 255));
}

void NeedData(const TDibLayout& L, Int64 Need) {
  if (Need > L.DataSize)
    Refuse("frame needs " + std::to_string(Need) + " bytes, " + std::to_string(L.DataSize) + " present");
}

// "top": data row 0 is image row 0 for a positive height; "bottom" the reverse.
Integer YuvRow(const TDibLayout& L, bool Bottom, Integer I) {
  // With four rows and a positive height, data row 0 of UYVY goes to image row 0, while row 0 of
  // cyuv goes to image row 3.
  const bool up = Bottom == L.BottomUp;
  return up ? L.Rows - 1 - I : I;
}

void DecodePacked(const TDibLayout& L, const TPackedYuv& F, TZVBaseBitmap* B) {
  // Rows are made of whole groups with no padding. A width of 5 in a two-pixel layout gives 2
  // groups, so the fifth pixel is not written. The size must agree with YuvDataSize.
  const Integer groups = L.Width / F.Pixels;
  const Int64 rowBytes = Int64(groups) * F.GroupBytes;
  NeedData(L, rowBytes * L.Rows);
  for (Integer i = 0; i < L.Rows; ++i) {
    const Byte* s = L.Data + rowBytes * i;
    auto* d = static_cast<Byte*>(B->GetScanline(YuvRow(L, F.Bottom, i)));
    if (!d) continue;
    for (Integer g = 0; g < groups; ++g, s += F.GroupBytes)
      for (Integer p = 0; p < F.Pixels; ++p) {
        Byte* o = d + (Int64(g) * F.Pixels + p) * 3;
        if (F.IntegerYuy2) Yuy2ToRGB(s[F.Y[p]], s[F.U[p]], s[F.V[p]], o);
        else VideoYCbCrToRGB(s[F.Y[p]], s[F.U[p]], s[F.V[p]], o);
      }
  }
}

// One 32-bit word per four pixels: V bits 0-5, U 6-11, then four 5-bit lumas. The fields are
// scaled to 8 bits before conversion (they would otherwise all read as nearly black).
void DecodeCLJR(const TDibLayout& L, TZVBaseBitmap* B) {
  const Integer groups = L.Width / 4;
  const Int64 rowBytes = Int64(groups) * 4;
  NeedData(L, rowBytes * L.Rows);
  // Repeats the top bits in the freed low bits, so the full range is reached: a 5-bit 31 becomes
  // 255 and 16 becomes 132. It suits widths of 4 to 8 bits, where both shifts stay non-negative.
  auto scale = [](uint32_t v, int bits) { return Integer((v << (8 - bits)) | (v >> (2 * bits - 8))); };
  for (Integer i = 0; i < L.Rows; ++i) {
    auto* d = static_cast<Byte*>(B->GetScanline(YuvRow(L, false, i)));
    if (!d) continue;
    for (Integer g = 0; g < groups; ++g) {
      const uint32_t w = uint32_t(ZVLoadLE32(L.Data + rowBytes * i + Int64(g) * 4));
      const Integer v = scale(w & 63, 6), u = scale((w >> 6) & 63, 6);
      // The leftmost pixel has the lowest luma field: pixel 0 uses bits 12-16 and pixel 3 bits
      // 27-31.
      for (int p = 0; p < 4; ++p)
        VideoYCbCrToRGB(scale((w >> (12 + 5 * p)) & 31, 5), u, v, d + (Int64(g) * 4 + p) * 3);
    }
  }
}

// Planar: the Y plane, then two chroma planes of (height div F) x (width div F).
void DecodePlanar(const TDibLayout& L, Integer F, bool VFirst, TZVBaseBitmap* B) {
  const Int64 w = L.Width, h = L.Rows, cw = w / F, ch = h / F;
  // A chroma plane without rows or columns is refused, since the clamps below would otherwise
  // produce index -1.
  if (cw == 0 || ch == 0) Refuse("frame of " + std::to_string(w) + " x " + std::to_string(h) + " too small");
  NeedData(L, w * h + 2 * cw * ch);
  const Byte* yp = L.Data;
  const Byte* first = yp + w * h;
  const Byte* second = first + cw * ch;
  const Byte* up = VFirst ? second : first;
  const Byte* vp = VFirst ? first : second;
  for (Integer i = 0; i < L.Rows; ++i) {
    auto* d = static_cast<Byte*>(B->GetScanline(YuvRow(L, false, i)));
    if (!d) continue;
    // Chroma sizes round down, so the last odd row or column reuses the nearest sample. In a 5 x 5
    // frame with F = 2 the planes are 2 x 2, and x = 4 gives 2, cut to 1.
    const Int64 cy = std::min<Int64>(i / F, ch - 1);
    for (Integer x = 0; x < L.Width; ++x) {
      const Int64 c = cy * cw + std::min<Int64>(x / F, cw - 1);
      VideoYCbCrToRGB(yp[Int64(i) * w + x], up[c], vp[c], d + Int64(x) * 3);
    }
  }
}

// The bytes a YUV frame needs (0 for a layout that is not known: nothing is read).
Int64 YuvDataSize(const TDibLayout& L) {
  // Lets ParseDib reject a short frame before a bitmap is allocated. The codes and formulas must
  // stay in step with DecodeYuv and the decoders it calls.
  const Cardinal c = Cardinal(L.Compression);
  for (const TPackedYuv& f : kPackedYuv)
    if (c == ZVFourCC(f.Code)) return Int64(L.Width / f.Pixels) * f.GroupBytes * L.Rows;
  if (c == ZVFourCC("CLJR")) return Int64(L.Width / 4) * 4 * L.Rows;
  Integer f = 0;
  if (c == ZVFourCC("YVU9")) f = 4;
  if (c == ZVFourCC("YV12") || c == ZVFourCC("I420") || c == ZVFourCC("IYUV")) f = 2;
  if (f == 0) return 0;
  const Int64 cw = L.Width / f, ch = L.Rows / f;
  if (cw == 0 || ch == 0)
    Refuse("frame of " + std::to_string(L.Width) + " x " + std::to_string(L.Rows) + " too small");
  return Int64(L.Width) * L.Rows + 2 * cw * ch;
}

// YVU9 has one chroma sample per 4 x 4 pixels and the other planar codes one per 2 x 2. YVU9 and
// YV12 store V before U; I420 and IYUV store U first.
void DecodeYuv(const TDibLayout& L, TZVBaseBitmap* B) {
  const Cardinal c = Cardinal(L.Compression);
  for (const TPackedYuv& f : kPackedYuv)
    if (c == ZVFourCC(f.Code)) return DecodePacked(L, f, B);
  if (c == ZVFourCC("CLJR")) return DecodeCLJR(L, B);
  if (c == ZVFourCC("YVU9")) return DecodePlanar(L, 4, true, B);
  if (c == ZVFourCC("YV12")) return DecodePlanar(L, 2, true, B);
  if (c == ZVFourCC("I420") || c == ZVFourCC("IYUV")) return DecodePlanar(L, 2, false, B);
  // Any other layout: the image stays allocated and unfilled.
}

}  // namespace

// ---- image to DIB ----

TZVPackedDIB _CopyBitmaptoDIBEx(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, Integer DpiX,
                                Integer DpiY) {
  WriteDebugLog("_CopyBitmaptoDIBEx: begin");
  if (!Bitmap) return {};
  const TZVPixelFormat f = Bitmap->GetPixelFormat();
  // Other formats are converted in a private copy, so the caller's picture keeps its format. The
  // copy is then zv24RGB, which ends the recursion after one step.
  if (!Bitmap->IsEmpty() && f != zv1g && f != zv8p && f != zv8g && f != zv24RGB) {
    WriteDebugLog("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
    TZVBitmap copy;
    copy.AssignFrom(Bitmap, false);
    copy.SetPixelFormat(zv24RGB);
    return _CopyBitmaptoDIBEx(&copy, x1, y1, x2, y2, DpiX, DpiY);
  }
  const Integer W = Bitmap->IsEmpty() ? 0 : Bitmap->GetWidth(), H = Bitmap->IsEmpty() ? 0 : Bitmap->GetHeight();
  // The rectangle is cut to the image.
  if (x2 == 0) x2 = W;
  if (y2 == 0) y2 = H;
  // The left and top edges are limited first because they become the lower bounds for the right
  // and bottom. With a width of 100, x1 = 120 becomes 100, x2 follows, and the result has width 0.
  x1 = std::clamp(x1, 0, W);
  y1 = std::clamp(y1, 0, H);
  x2 = std::clamp(x2, x1, W);
  y2 = std::clamp(y2, y1, H);
  const Integer w = x2 - x1, h = y2 - y1;
  const Integer bits = W == 0 ? 24 : f == zv1g ? 1 : f == zv24RGB ? 24 : 8;
  const Int64 row = ZVRowLength64(w, bits, 32);
  const Int64 table = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
  // A 10 x 2 crop in 24 bits takes 44 + 0 + 2 * 32 = 108 bytes. Rows start at 40 plus the table,
  // so the last 4 bytes stay 0.
  const Int64 size = 44 + table + row * h;
  WriteDebugLog("_CopyBitmaptoDIBEx: allocate " + std::to_string(size) + " bytes");
  TZVPackedDIB dib;
  try {
    // The zero fill also sets the header fields not stored below: compression 0 means plain RGB,
    // and a colour count of 0 means a full table, which is what ParseDib expects. Row padding
    // stays 0 too.
    dib.assign(size_t(size), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  Byte* p = dib.data();
  ZVStoreLE32(p, kHeaderSize);
  ZVStoreLE32(p + 4, w);
  ZVStoreLE32(p + 8, h);
  ZVStoreLE16(p + 12, 1);
  ZVStoreLE16(p + 14, bits);
  // Dots per inch become pixels per metre, cut to a whole number: 96 gives 3779.
  ZVStoreLE32(p + 24, Integer(Trunc(DpiX * 39.3700787)));
  ZVStoreLE32(p + 28, Integer(Trunc(DpiY * 39.3700787)));
  if (w == 0 || h == 0) return dib;
  Byte* t = p + kHeaderSize;
  Byte* rows = t + table;
  TZVAccessScope read(Bitmap, 1);
  if (f == zv1g) {
    WriteDebugLog("_CopyBitmaptoDIBEx: zv1g");
    // Entry 0 stays black and entry 1 becomes white, matching one-bit images where 1 is white, so
    // the bits are copied without inversion.
    std::memset(t + 4, 0xFF, 4);
  } else if (f == zv8p || f == zv8g) {
    WriteDebugLog("_CopyBitmaptoDIBEx: zv8g or zv8p");
    for (Integer i = 0; i < 256; ++i) {
      TRGB e{Byte(i), Byte(i), Byte(i)};
      if (f == zv8p) Bitmap->GetPaletteEntry(i, e);
      t[4 * i] = e.b, t[4 * i + 1] = e.g, t[4 * i + 2] = e.r;
    }
  } else {
    WriteDebugLog("_CopyBitmaptoDIBEx: zv24RGB");
  }
  const Integer srcLen = Integer(std::min<Int64>(Bitmap->GetRowLen(), INT32_MAX));
  // The positive height in the header promises bottom-up rows, so the last image row of the crop
  // is written first.
  for (Integer y = y2 - 1, i = 0; y >= y1; --y, ++i) {
    const auto* s = static_cast<const Byte*>(Bitmap->GetScanline(y));
    Byte* d = rows + row * i;
    if (!s) continue;
    // The left edge of a one-bit crop may fall inside a byte, so the row is shifted into place bit
    // by bit when needed.
    if (f == zv1g) CopyBitRun(d, s, 0, x1, w, srcLen);
    else if (f == zv24RGB) std::memcpy(d, s + Int64(x1) * 3, size_t(w) * 3);
    else std::memcpy(d, s + x1, size_t(w));
  }
  return dib;
}

// ---- DIB to image ----

Integer CopyPackedDIBToBitmap(const Byte* Dib, Int64 DibSize, TZVBaseBitmap* Bitmap, const Byte* Bits, Int64 BitsSize) {
  if (!Dib || !Bitmap) return 0;
  // Parsing comes first, so a refused block throws before Bitmap is changed.
  const TDibLayout l = ParseDib(Dib, DibSize, Bits, BitsSize);
  if (auto* zb = dynamic_cast<TZVBitmap*>(Bitmap); zb && zb->HasParams() && ZVSetIOParamsDpi) {
    // Rounding restores what the writer cut off: 3779 per metre gives 95.99, so 96. Zero or
    // negative densities are passed on as 0.
    auto dpi = [](Integer ppm) { return ppm > 0 ? Integer(Round(ppm / 100.0 * 2.54)) : 0; };
    ZVSetIOParamsDpi(zb->GetParams(), dpi(l.PixelsPerMeterX), dpi(l.PixelsPerMeterY));
  }
  // One-bit RGB data keeps its depth, and everything else is expanded to 24 bits. The return value
  // is the DIB's own depth, not the bitmap's.
  if (!Bitmap->Allocate(l.Width, l.Rows, l.Bits == 1 && !l.Yuv() ? zv1g : zv24RGB))
    throw EZVException("Packed DIB: cannot allocate " + std::to_string(l.Width) + " x " + std::to_string(l.Rows));
  if (l.Yuv()) DecodeYuv(l, Bitmap);
  else DecodeRgbRows(l, Bitmap);
  return l.Bits;
}

Integer DrawPackedDIBToDibBitmap(const Byte* Dib, Int64 DibSize, TZVDibbitmap* Target, const Byte* Bits,
                                 Int64 BitsSize) {
  if (!Dib || !Target) return 0;
  return CopyPackedDIBToBitmap(Dib, DibSize, Target, Bits, BitsSize);
}

void GammaCorrectPackedDIB(TZVPackedDIB& Dib, double Gamma) {
  // Written as a negated test so that NaN is refused along with zero and negative values.
  if (!(Gamma > 0)) throw EZVException("Gamma " + std::to_string(Gamma) + " must be above 0");
  const TDibLayout l = ParseDib(Dib.data(), Int64(Dib.size()), nullptr, 0);
  if (l.Bits != 24 || l.Compression != 0) return;
  Byte table[256];
  // With Gamma 2, level 64 becomes 128: the square root of 64 / 255 is about 0.501, times 255 and
  // rounded. Values above 1 brighten the middle tones; 0 and 255 stay.
  for (int i = 0; i < 256; ++i)
    table[i] = Byte(std::clamp<double>(Round(std::pow(i / 255.0, 1 / Gamma) * 255), 0, 255));
  const Int64 row = ZVRowLength64(l.Width, 24, 32);
  Byte* data = Dib.data() + l.HeaderSize;
  // Only the colour bytes are changed; row padding is skipped. The data begins right after the
  // header because a 24-bit DIB is parsed without table or masks.
  for (Integer y = 0; y < l.Rows; ++y)
    for (Int64 i = 0; i < Int64(l.Width) * 3; ++i) data[row * y + i] = table[data[row * y + i]];
}

// ---- drawing a DIB over our canvas ----

std::unique_ptr<TZVDrawDibContext> OpenDrawDibContext() { return std::make_unique<TZVDrawDibContext>(); }

// The result tells whether there was a context to close, so a second call on the same pointer
// returns false.
bool CloseDrawDibContext(std::unique_ptr<TZVDrawDibContext>& Context) {
  const bool had = Context != nullptr;
  Context.reset();
  return had;
}

Integer RealizeDrawDibPalette(TZVDrawDibContext*, TCanvas*, bool) { return 0; }

// Decodes the whole DIB into a temporary picture, then stretches the source rectangle onto the
// canvas. A refused DIB is logged and gives false instead of an exception.
bool DrawDibToDC(TZVDrawDibContext* Context, TCanvas* DC, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                 const Byte* Header, Int64 HeaderSize, const Byte* Bits, Int64 BitsSize, Integer xSrc, Integer ySrc,
                 Integer dxSrc, Integer dySrc, Cardinal Flags) {
  (void)Flags;
  if (!Context || !DC || !Header) return false;
  TZVBitmap pixels;
  try {
    CopyPackedDIBToBitmap(Header, HeaderSize, &pixels, Bits, BitsSize);
  } catch (const EZVException& e) {
    WriteDebugLog(std::string("DrawDibToDC: ") + e.what());
    return false;
  }
  if (pixels.GetPixelFormat() != zv24RGB) pixels.SetPixelFormat(zv24RGB);
  TBitmap* bmp = pixels.GetTBitmap();
  if (!bmp) return false;
  // A negative target size means unscaled: the source size is used.
  if (dxDst < 0) dxDst = dxSrc;
  if (dyDst < 0) dyDst = dySrc;
  // The canvas belongs to the caller, so its stretch mode is put back after the drawing.
  const Integer mode = DC->StretchBltMode();
  DC->SetStretchBltMode(COLORONCOLOR);
  DC->StretchBlt(xDst, yDst, dxDst, dyDst, bmp->Canvas(), xSrc, ySrc, dxSrc, dySrc, SRCCOPY);
  DC->SetStretchBltMode(mode);
  return true;
}

// ---- platform bitmaps ----

void CopyVclBitmap(TBitmap* Source, TBitmap* Dest) {
  if (!Source || !Dest) return;
  // An empty source leaves Dest as a 1 x 1 bitmap in the source's format, not with size 0.
  if (Source->Width() == 0 || Source->Height() == 0) {
    Dest->SetPixelFormat(Source->PixelFormat());
    Dest->SetSize(1, 1);
    return;
  }
  if (Dest->Width() != Source->Width() || Dest->Height() != Source->Height() ||
      Dest->PixelFormat() != Source->PixelFormat()) {
    // Shrinking first means the format change has a single pixel to convert rather than the old
    // picture, whose contents are about to be replaced.
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(Source->PixelFormat());
    Dest->SetSize(Source->Width(), Source->Height());
  }
  const Int64 bytes = Int64(std::min(Dest->RowBytes(), Source->RowBytes())) * Source->Height();
  if (Dest->Bits() && Source->Bits()) std::memcpy(Dest->Bits(), Source->Bits(), size_t(bytes));
}

// The result is never null: a null Source yields a newly constructed bitmap.
std::unique_ptr<TBitmap> CloneVclBitmap(TBitmap* Source) {
  auto b = std::make_unique<TBitmap>();
  CopyVclBitmap(Source, b.get());
  return b;
}

// ---- bits, bytes, palettes ----

void CopyBitRun(Byte* Dest, const Byte* Source, Integer DestBitOffset, Integer SourceBitOffset, Integer BitCount,
                Integer SourceLength) {
  if (BitCount < 1 || DestBitOffset < 0 || SourceBitOffset < 0) return;
  if (BitCount % 8 == 0 && DestBitOffset % 8 == 0 && SourceBitOffset % 8 == 0) {
    const Int64 first = SourceBitOffset / 8, n = BitCount / 8;
    // Limits the copy to bytes the source has. With SourceLength 3, source offset 16 and 24 bits,
    // first is 2 and n is 3, so one byte is copied and two are zeroed.
    const Int64 have = std::clamp<Int64>(Int64(SourceLength) - first, 0, n);
    std::memcpy(Dest + DestBitOffset / 8, Source + first, size_t(have));
    std::memset(Dest + DestBitOffset / 8 + have, 0, size_t(n - have));
    return;
  }
  // Bits past the source's length read as 0; the destination's other bits stay.
  for (Int64 i = 0; i < BitCount; ++i) {
    const Int64 s = Int64(SourceBitOffset) + i, d = Int64(DestBitOffset) + i;
    // The length test must come before the read. Bit 0 is the highest bit of a byte, hence 7 - s %
    // 8 here and 0x80 in the mask.
    const bool bit = s / 8 < SourceLength && ((Source[s / 8] >> (7 - s % 8)) & 1);
    const Byte mask = Byte(0x80 >> (d % 8));
    if (bit) Dest[d / 8] |= mask;
    else Dest[d / 8] &= Byte(~mask);
  }
}

// Unlike CopyBitRun there is no source length, so the caller must ensure that both buffers cover
// the range and that the indexes are not negative.
void CopyBitsOneByOne(Byte* Dest, const Byte* Source, Integer DestIndex, Integer SourceIndex, Integer BitCount) {
  for (Integer i = 0; i < BitCount; ++i, ++DestIndex, ++SourceIndex) {
    const Byte mask = Byte(0x80 >> (DestIndex % 8));
    if (Source[SourceIndex / 8] & (0x80 >> (SourceIndex % 8))) Dest[DestIndex / 8] |= mask;
    else Dest[DestIndex / 8] &= Byte(~mask);
  }
}

void SwapRBInRow(void* Buffer, Integer Count) {
  auto* p = static_cast<Byte*>(Buffer);
  for (Integer i = 0; i < Count; ++i) std::swap(p[3 * Int64(i)], p[3 * Int64(i) + 2]);
}

void CopyRGBSwapped(void* Dest, const void* Source, Integer Count) {
  if (Count <= 0) return;
  // memmove allows overlapping buffers, including Dest equal to Source; the swap then works on the
  // copy in Dest.
  std::memmove(Dest, Source, size_t(Count) * 3);
  SwapRBInRow(Dest, Count);
}

void SwapRBInTriples(void* Buffer, Integer, Integer Count) { SwapRBInRow(Buffer, Count); }

void SwapRB48InRow(void* Buffer, Integer Count) {
  auto* p = static_cast<Byte*>(Buffer);
  for (Integer i = 0; i < Count; ++i) {
    // Swaps the first and third 16-bit samples byte by byte, which needs no word alignment; bytes
    // 2 and 3, the middle sample, stay.
    Byte* q = p + 6 * Int64(i);
    std::swap(q[0], q[4]);
    std::swap(q[1], q[5]);
  }
}

Integer RGBToGrayLevel(Integer Colour) {
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  const Integer r = (Colour >> 16) & 255, g = (Colour >> 8) & 255, b = Colour & 255;
  // The weights act as percentages and the division cuts off. With weights 30, 59 and 11, pure red
  // gives 7650 / 100 = 76; a sum above 100 could exceed 255.
  return (r * s->GrayWeightR + g * s->GrayWeightG + b * s->GrayWeightB) / 100;
}

namespace {
template <class TDistance>
Integer Nearest(const TRGB* Palette, Integer Count, const TRGB& C, Integer Limit, TDistance Distance) {
  // Limit drops to the best distance so far, and the strict comparison keeps the first entry on
  // ties. Index 0 is also the answer when Count is 0 or nothing lies below the starting Limit.
  Integer best = 0;
  for (Integer i = 0; i < Count; ++i) {
    const TRGB& p = Palette[i];
    const Integer d = Distance(p.r - C.r) + Distance(p.g - C.g) + Distance(p.b - C.b);
    if (d < Limit) {
      Limit = d;
      best = i;
    }
  }
  return best;
}
}  // namespace

Integer FindNearestPaletteIndexL1(const TRGB* Palette, Integer Count, const TRGB& Colour) {
  // The largest possible distance is 3 * 255 = 765, so a limit of 1000 lets every palette entry
  // compete.
  return Nearest(Palette, Count, Colour, 1000, [](Integer v) { return v < 0 ? -v : v; });
}
