// DirectDraw surfaces behind the platform imaging component: our own decoder (BC1 to BC5, BC7 and
// the uncompressed layouts, legacy and DX10 headers; the first surface of the first mip level) and
// an uncompressed 32-bit encoder.
#include "zvdds.h"

#include <algorithm>
#include <cstring>
#include "hyzvdefs.h"
#include "private/zvddsbc7.h"
#include "zvbinary.h"

namespace {

// File layout: "DDS ", then the 124-byte header, then for the DX10 four-cc a 20-byte extension.
constexpr size_t kDdsMagicSize = 4, kDdsHeaderSize = 124, kDdsDx10Size = 20;
// Offsets count from the start of the file, magic included, so each is 4 more than the field's
// place in the header: the height, at 8 in the header, is at 12 here.
constexpr size_t kDdsHeight = 12, kDdsWidth = 16, kDdsPitch = 20, kDdsMipCount = 28;
constexpr size_t kDdsPfFlags = 80, kDdsFourCC = 84, kDdsBitCount = 88, kDdsRMask = 92, kDdsGMask = 96,
                 kDdsBMask = 100, kDdsAMask = 104, kDdsCaps = 108;
constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCC = 0x4, kDdpfRGB = 0x40,
                   kDdpfLuminance = 0x20000;

// The order matters: DdsCompressed takes everything up to BC7 as block-compressed, so a new block
// format goes before Masks and a new plain layout after BC7.
enum class TDdsKind { BC1, BC2, BC3, BC4, BC5, BC7, Masks, RGBA8, BGRA8, BGRX8, R8, A8 };

// What DdsParse hands to the decoders. BitCount and the masks are filled only for the Masks kind;
// DataOffset counts from the start of the file to the first pixel byte.
struct TDdsHeader {
  uint32_t Width = 0, Height = 0;
  TDdsKind Kind = TDdsKind::Masks;
  uint32_t BitCount = 0, RMask = 0, GMask = 0, BMask = 0, AMask = 0;
  bool Luminance = false;
  size_t DataOffset = 0;
};

[[noreturn]] void DdsBad(const std::string& Why) { throw EZVException("DDS: " + Why); }

// The kind of a DX10 format; raises for the formats not decoded here.
TDdsKind DdsKindOfDxgi(uint32_t F) {
  // Typeless, linear and sRGB variants of a layout share a kind, because the stored values are
  // passed on without colour conversion. The signed BC4 and BC5 formats (81 and 84) are not listed
  // and so are refused.
  switch (F) {
    case 70: case 71: case 72: return TDdsKind::BC1;
    case 73: case 74: case 75: return TDdsKind::BC2;
    case 76: case 77: case 78: return TDdsKind::BC3;
    case 79: case 80: return TDdsKind::BC4;
    case 82: case 83: return TDdsKind::BC5;
    case 97: case 98: case 99: return TDdsKind::BC7;
    case 27: case 28: case 29: return TDdsKind::RGBA8;
    case 87: case 91: return TDdsKind::BGRA8;
    case 88: case 93: return TDdsKind::BGRX8;
    case 61: return TDdsKind::R8;
    case 65: return TDdsKind::A8;
    default: DdsBad("DXGI format " + std::to_string(F) + " is not supported");
  }
}

// A luminance surface keeps its grey in the red mask and its alpha in the alpha mask. Writers
// leave the masks out at times: the plain layouts then stand (L8, L16, A8L8 with grey in the low
// byte). Some give an 8-bit surface the mask of one byte of a 32-bit word (0xFF000000), which
// Pillow and ImageMagick read as grey: the pixel's one byte is that byte. Any other grey mask
// outside the pixel's bits would read as black: refused.
void DdsLuminanceMasks(TDdsHeader& H, bool Alpha) {
  // Computed in 64 bits because BitCount may still be 32 here, and shifting a 32-bit one by 32 is
  // undefined.
  const uint64_t bits = (uint64_t(1) << H.BitCount) - 1;
  if (H.BitCount > 16) DdsBad("luminance with " + std::to_string(H.BitCount) + " bits per pixel");
  // A 16-bit surface without alpha is grey across the whole word; L8 and A8L8 keep grey in the low
  // byte.
  if (!H.RMask) H.RMask = H.BitCount == 16 && !Alpha ? 0xFFFF : 0xFF;
  if (H.BitCount == 8 && !H.AMask && (H.RMask == 0xFF00 || H.RMask == 0xFF0000 || H.RMask == 0xFF000000))
    H.RMask = 0xFF;
  if (Alpha && !H.AMask && H.BitCount == 16) H.AMask = 0xFF00;
  // Both masks must lie within the pixel and must not overlap. In 16 bits, grey 0xFF with alpha
  // 0xFF00 passes; in 8 bits, grey 0xFF with alpha 0xF0 is refused.
  if ((H.RMask & ~bits) || (H.AMask & ~bits) || (H.RMask & H.AMask))
    DdsBad("luminance masks " + std::to_string(H.RMask) + " and " + std::to_string(H.AMask) + " do not fit " +
           std::to_string(H.BitCount) + " bits per pixel");
}

TDdsHeader DdsParse(const std::vector<Byte>& D) {
  // This length check covers the fixed header offsets read below; only the DX10 extension needs a
  // check of its own.
  if (D.size() < kDdsMagicSize + kDdsHeaderSize || std::memcmp(D.data(), "DDS ", 4) != 0) DdsBad("no DDS header");
  if (ZVLoadLE32(D.data() + 4) != kDdsHeaderSize) DdsBad("header size " + std::to_string(ZVLoadLE32(D.data() + 4)));
  TDdsHeader h;
  h.Height = ZVLoadLE32(D.data() + kDdsHeight);
  h.Width = ZVLoadLE32(D.data() + kDdsWidth);
  if (!ZVImageSizeWithinLimits(h.Width, h.Height))
    DdsBad("size " + std::to_string(h.Width) + " x " + std::to_string(h.Height));
  const uint32_t flags = ZVLoadLE32(D.data() + kDdsPfFlags);
  const uint32_t fourcc = ZVLoadLE32(D.data() + kDdsFourCC);
  h.DataOffset = kDdsMagicSize + kDdsHeaderSize;
  // The four-cc flag wins over the mask flags: such a surface returns from this branch with
  // BitCount and the masks still 0.
  if (flags & kDdpfFourCC) {
    if (fourcc == ZVFourCC("DX10")) {
      // The extension ends at byte 148 (4 + 124 + 20), and the pixels then start there instead of
      // at 128.
      if (D.size() < h.DataOffset + kDdsDx10Size) DdsBad("DX10 header cut");
      h.Kind = DdsKindOfDxgi(ZVLoadLE32(D.data() + h.DataOffset));
      h.DataOffset += kDdsDx10Size;
    } else if (fourcc == ZVFourCC("DXT1")) {
      h.Kind = TDdsKind::BC1;
    } else if (fourcc == ZVFourCC("DXT2") || fourcc == ZVFourCC("DXT3")) {
      h.Kind = TDdsKind::BC2;
    } else if (fourcc == ZVFourCC("DXT4") || fourcc == ZVFourCC("DXT5")) {
      h.Kind = TDdsKind::BC3;
    } else if (fourcc == ZVFourCC("ATI1") || fourcc == ZVFourCC("BC4U")) {
      h.Kind = TDdsKind::BC4;
    } else if (fourcc == ZVFourCC("ATI2") || fourcc == ZVFourCC("BC5U")) {
      h.Kind = TDdsKind::BC5;
    } else {
      DdsBad("four-cc " + std::to_string(fourcc) + " is not supported");
    }
    return h;
  }
  if (!(flags & (kDdpfRGB | kDdpfLuminance | kDdpfAlpha))) DdsBad("pixel format flags " + std::to_string(flags));
  h.BitCount = ZVLoadLE32(D.data() + kDdsBitCount);
  // Whole bytes only, since the decoders take BitCount / 8 as the size of a stored pixel.
  if (h.BitCount != 8 && h.BitCount != 16 && h.BitCount != 24 && h.BitCount != 32)
    DdsBad("bit count " + std::to_string(h.BitCount));
  h.RMask = ZVLoadLE32(D.data() + kDdsRMask);
  h.GMask = ZVLoadLE32(D.data() + kDdsGMask);
  h.BMask = ZVLoadLE32(D.data() + kDdsBMask);
  // The alpha mask counts only when a flag announces it. Left at 0, it makes DdsFrameFormat choose
  // a frame without alpha.
  h.AMask = (flags & (kDdpfAlphaPixels | kDdpfAlpha)) ? ZVLoadLE32(D.data() + kDdsAMask) : 0;
  h.Luminance = (flags & kDdpfLuminance) != 0;
  h.Kind = TDdsKind::Masks;
  if (h.Luminance) DdsLuminanceMasks(h, (flags & kDdpfAlphaPixels) != 0);
  return h;
}

uint32_t DdsBlockBytes(TDdsKind K) { return K == TDdsKind::BC1 || K == TDdsKind::BC4 ? 8 : 16; }
bool DdsCompressed(TDdsKind K) { return K <= TDdsKind::BC7; }

// One masked channel scaled to 8 bits.
Byte DdsMaskChannel(uint32_t Pixel, uint32_t Mask) {
  // An absent channel reads as 0; without this test __builtin_ctz would get 0, for which its
  // result is undefined, and the division below would be by zero.
  if (!Mask) return 0;
  const int shift = __builtin_ctz(Mask);
  // With mask 0xF800 the shift is 11 and max is 31, so a stored 16 becomes 16 * 255 / 31 = 131.
  const uint32_t max = Mask >> shift;
  return Byte(((Pixel & Mask) >> shift) * 255 / max);
}

void DdsColour565(uint16_t C, int* Out) {
  Out[0] = ((C >> 11) & 31) * 255 / 31;  // red
  Out[1] = ((C >> 5) & 63) * 255 / 63;
  Out[2] = (C & 31) * 255 / 31;
}

// The 16 BGRA pixels of a BC1 colour block; Opaque forces the four-colour mode (BC2, BC3).
void DdsDecodeColourBlock(const Byte* B, bool Opaque, Byte Out[16][4]) {
  const uint16_t c0 = ZVLoadLE16(B), c1 = ZVLoadLE16(B + 2);
  int p[4][4];
  DdsColour565(c0, p[0]);
  DdsColour565(c1, p[1]);
  p[0][3] = p[1][3] = p[2][3] = 255;
  // The raw 16-bit values are compared, not the expanded colours. Equal endpoints therefore select
  // the three-colour mode, unless Opaque is set.
  const bool four = Opaque || c0 > c1;
  for (int c = 0; c < 3; ++c) {
    if (four) {
      // The two inner colours lie a third of the way from either end, rounded: from 255 and 0 come
      // 511 / 3 = 170 and 256 / 3 = 85.
      p[2][c] = (2 * p[0][c] + p[1][c] + 1) / 3;
      p[3][c] = (p[0][c] + 2 * p[1][c] + 1) / 3;
    } else {
      p[2][c] = (p[0][c] + p[1][c]) / 2;
      p[3][c] = 0;
    }
  }
  // In the three-colour mode the fourth entry is transparent black: its colours were set to 0
  // above and its alpha is 0 here.
  p[3][3] = four ? 255 : 0;
  Byte bgra[4][4];
  for (int k = 0; k < 4; ++k)
    bgra[k][0] = Byte(p[k][2]), bgra[k][1] = Byte(p[k][1]), bgra[k][2] = Byte(p[k][0]), bgra[k][3] = Byte(p[k][3]);
  const uint32_t bits = ZVLoadLE32(B + 4);
  // Two bits per pixel, lowest first and row by row: pixel 5, the second of the second row, takes
  // bits 10 and 11.
  for (int i = 0; i < 16; ++i) std::memcpy(Out[i], bgra[(bits >> (2 * i)) & 3], 4);
}

// The 16 values of a BC4 block (also BC3's alpha and BC5's channels).
void DdsDecodeBC4Block(const Byte* B, Byte Out[16]) {
  int v[8];
  v[0] = B[0], v[1] = B[1];
  // The order of the two end values chooses the table: a larger first value gives six steps
  // between them; otherwise there are four steps, plus a fixed 0 and 255.
  if (v[0] > v[1]) {
    // For ends 255 and 0, v[2] is (6 * 255 + 0 + 3) / 7 = 219. In the other table, ends 0 and 255
    // give v[2] = (0 + 255 + 2) / 5 = 51.
    for (int i = 1; i < 7; ++i) v[i + 1] = ((7 - i) * v[0] + i * v[1] + 3) / 7;
  } else {
    for (int i = 1; i < 5; ++i) v[i + 1] = ((5 - i) * v[0] + i * v[1] + 2) / 5;
    v[6] = 0, v[7] = 255;
  }
  // The 48 index bits are joined first because a 3-bit index can straddle two bytes: pixel 2 uses
  // bits 6 to 8.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(B[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) Out[i] = Byte(v[(bits >> (3 * i)) & 7]);
}

// A 4 x 4 block as BGRA pixels.
void DdsDecodeBlock(TDdsKind K, const Byte* B, Byte Out[16][4]) {
  Byte a[16], g[16];
  switch (K) {
    case TDdsKind::BC1: DdsDecodeColourBlock(B, false, Out); break;
    case TDdsKind::BC2:
      // The colour half goes first because it writes 255 into every alpha byte; the real alpha
      // then replaces it. BC3 needs the same order.
      DdsDecodeColourBlock(B + 8, true, Out);
      // Four-bit alpha, low half of the byte first; times 17 spreads 0 to 15 over 0 to 255, so 8
      // becomes 136.
      for (int i = 0; i < 16; ++i) Out[i][3] = Byte(((B[i / 2] >> (4 * (i % 2))) & 15) * 17);
      break;
    case TDdsKind::BC3:
      DdsDecodeColourBlock(B + 8, true, Out);
      DdsDecodeBC4Block(B, a);
      for (int i = 0; i < 16; ++i) Out[i][3] = a[i];
      break;
    case TDdsKind::BC4:
      DdsDecodeBC4Block(B, a);
      // Grey fills all three colours, so the one-byte frame can take its value from byte 0.
      for (int i = 0; i < 16; ++i) Out[i][0] = Out[i][1] = Out[i][2] = a[i], Out[i][3] = 255;
      break;
    case TDdsKind::BC7: DdsDecodeBC7Block(B, Out); break;
    default:  // BC5: red and green
      DdsDecodeBC4Block(B, a);
      DdsDecodeBC4Block(B + 8, g);
      for (int i = 0; i < 16; ++i) Out[i][0] = 0, Out[i][1] = g[i], Out[i][2] = a[i], Out[i][3] = 255;
      break;
  }
}

// The frame format fixes how many leading bytes of each BGRA pixel the decoders keep: 1 for grey,
// 3 without alpha, 4 with it. That works because blue comes first and alpha last.
TWICPixelFormat DdsFrameFormat(const TDdsHeader& H) {
  switch (H.Kind) {
    case TDdsKind::BC4:
    case TDdsKind::R8: return GUID_WICPixelFormat8bppGray;
    case TDdsKind::BC5:
    case TDdsKind::BGRX8: return GUID_WICPixelFormat24bppBGR;
    case TDdsKind::Masks:
      if (H.Luminance && !H.AMask) return GUID_WICPixelFormat8bppGray;
      return H.AMask ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    default: return GUID_WICPixelFormat32bppBGRA;
  }
}

void DdsDecodeCompressed(const TDdsHeader& H, const Byte* Data, IWICBitmapFrameDecode& F, TWICPixelFormat Format) {
  // Sizes round up to whole blocks: a width of 5 needs two blocks across.
  const uint32_t bw = (H.Width + 3) / 4, bh = (H.Height + 3) / 4, bytes = DdsBlockBytes(H.Kind);
  const uint32_t px = WICBitsPerPixel(Format) / 8;
  Byte block[16][4];
  const Byte* b = Data;
  // Each block goes straight into its rows; blocks on the right and bottom edges are cut.
  for (uint32_t by = 0; by < bh; ++by) {
    // The last block row may be partial: at height 6, the second one has min(4, 6 - 4) = 2 rows.
    // Only rows inside the frame are asked for and written.
    const uint32_t rows = std::min<uint32_t>(4, H.Height - by * 4);
    Byte* out[4] = {};
    for (uint32_t r = 0; r < rows; ++r) out[r] = F.Row(by * 4 + r);
    for (uint32_t bx = 0; bx < bw; ++bx, b += bytes) {
      DdsDecodeBlock(H.Kind, b, block);
      const uint32_t cols = std::min<uint32_t>(4, H.Width - bx * 4);
      for (uint32_t r = 0; r < rows; ++r) {
        Byte* o = out[r] + uint64_t(bx) * 4 * px;
        // The block is stored row by row, four pixels each, so row r starts at pixel 4 * r.
        const Byte(*src)[4] = block + 4 * r;
        if (px == 4) {
          std::memcpy(o, src, size_t(cols) * 4);
        } else {
          for (uint32_t c = 0; c < cols; ++c, o += px) {
            if (px == 1) o[0] = src[c][0];
            else std::memcpy(o, src[c], px);
          }
        }
      }
    }
  }
}

void DdsDecodeUncompressed(const TDdsHeader& H, const Byte* Data, uint64_t Pitch, IWICBitmapFrameDecode& F,
                           TWICPixelFormat Format) {
  const uint32_t px = WICBitsPerPixel(Format) / 8;
  // Bytes per pixel in the file, which may differ from px, the bytes per pixel in the frame. It
  // must agree with the same expression in DdsDecode, which sizes the pitch and the length check.
  const uint32_t in = H.Kind == TDdsKind::Masks ? H.BitCount / 8 : (H.Kind == TDdsKind::R8 || H.Kind == TDdsKind::A8 ? 1 : 4);
  for (uint32_t y = 0; y < H.Height; ++y) {
    const Byte* s = Data + Pitch * y;
    Byte* out = F.Row(y);
    for (uint32_t x = 0; x < H.Width; ++x, s += in, out += px) {
      uint32_t v = 0;
      // The bytes join lowest first, as the masks expect: a 24-bit pixel stored blue, green, red
      // becomes 0xRRGGBB, and red mask 0xFF0000 finds the third byte.
      for (uint32_t b = 0; b < in; ++b) v |= uint32_t(s[b]) << (8 * b);
      Byte bgra[4];
      switch (H.Kind) {
        case TDdsKind::RGBA8: bgra[0] = s[2], bgra[1] = s[1], bgra[2] = s[0], bgra[3] = s[3]; break;
        case TDdsKind::BGRA8:
        case TDdsKind::BGRX8: std::memcpy(bgra, s, 4); break;
        // Byte 0 is enough, because R8 has a one-byte frame and the copy below takes no more.
        case TDdsKind::R8: bgra[0] = s[0]; break;
        case TDdsKind::A8: bgra[0] = bgra[1] = bgra[2] = 0, bgra[3] = s[0]; break;
        default:
          if (H.Luminance) {
            bgra[0] = bgra[1] = bgra[2] = DdsMaskChannel(v, H.RMask);
          } else {
            bgra[0] = DdsMaskChannel(v, H.BMask), bgra[1] = DdsMaskChannel(v, H.GMask);
            bgra[2] = DdsMaskChannel(v, H.RMask);
          }
          bgra[3] = H.AMask ? DdsMaskChannel(v, H.AMask) : 255;
          break;
      }
      std::memcpy(out, bgra, px);
    }
  }
}

TWICFrame DdsDecode(const std::vector<Byte>& D) {
  const TDdsHeader h = DdsParse(D);
  const TWICPixelFormat format = DdsFrameFormat(h);
  const Byte* data = D.data() + h.DataOffset;
  // Cannot wrap: DdsParse has already checked that the file reaches DataOffset.
  const uint64_t left = D.size() - h.DataOffset;
  // The data is checked before the pixels are allocated.
  const uint32_t in = h.Kind == TDdsKind::Masks ? h.BitCount / 8 : (h.Kind == TDdsKind::R8 || h.Kind == TDdsKind::A8 ? 1 : 4);
  const uint64_t pitch = uint64_t(h.Width) * in;  // uncompressed rows are packed
  // A 5 x 6 BC1 surface needs 2 * 2 blocks of 8 bytes, 32 in all. Data beyond the need, such as
  // smaller mip levels, is allowed and left unread.
  const uint64_t need = DdsCompressed(h.Kind)
                            ? uint64_t((h.Width + 3) / 4) * ((h.Height + 3) / 4) * DdsBlockBytes(h.Kind)
                            : pitch * h.Height;
  if (need > left) DdsBad("pixel data cut: " + std::to_string(left) + " of " + std::to_string(need) + " bytes");
  // Every byte of every row is written below: the frame is not cleared first.
  auto frame = std::make_shared<IWICBitmapFrameDecode>(h.Width, h.Height, format, false);
  if (DdsCompressed(h.Kind)) DdsDecodeCompressed(h, data, *frame, format);
  else DdsDecodeUncompressed(h, data, pitch, *frame, format);
  return frame;
}

// Holds one frame that was decoded before construction, so a damaged file raises when the decoder
// is created and not in GetFrame. Repeated GetFrame calls hand out that same frame.
class TDdsDecoder : public IWICBitmapDecoder {
 public:
  explicit TDdsDecoder(TWICFrame Frame) : FFrame(std::move(Frame)) {}
  HRESULT GetFrameCount(uint32_t* Count) override {
    if (!Count) return E_INVALIDARG;
    *Count = 1;
    return S_OK;
  }
  HRESULT GetFrame(uint32_t Index, TWICFrame* Frame) override {
    if (!Frame || Index != 0) return E_INVALIDARG;
    *Frame = FFrame;
    return S_OK;
  }

 private:
  TWICFrame FFrame;
};

class TDdsEncoder : public IWICBitmapEncoder {
 protected:
  void DeclareOptions(IPropertyBag2&) override {}
  bool Encode(const std::vector<TWICFrameEncode>& Frames, std::vector<Byte>& Out) override {
    // Only the first frame is written, and the list must not be empty, since front() on an empty
    // vector is undefined.
    const IWICBitmapFrameEncode& f = *Frames.front();
    const std::vector<Byte> bgra = f.PixelsAs(GUID_WICPixelFormat32bppBGRA);
    // Zeroing all 128 bytes leaves the fields not set below, the four-cc among them, at 0.
    Out.assign(kDdsMagicSize + kDdsHeaderSize, 0);
    Byte* h = Out.data();
    std::memcpy(h, "DDS ", 4);
    ZVStoreLE32(h + 4, kDdsHeaderSize);
    ZVStoreLE32(h + 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
    ZVStoreLE32(h + kDdsHeight, f.Height());
    ZVStoreLE32(h + kDdsWidth, f.Width());
    ZVStoreLE32(h + kDdsPitch, f.Width() * 4);
    ZVStoreLE32(h + kDdsMipCount, 1);
    ZVStoreLE32(h + 76, 32);
    // With no four-cc flag, DdsParse takes the mask path when it reads this file back.
    ZVStoreLE32(h + kDdsPfFlags, kDdpfRGB | kDdpfAlphaPixels);
    ZVStoreLE32(h + kDdsBitCount, 32);
    // The masks describe BGRA bytes read as a little-endian word: blue is byte 0 and alpha byte 3,
    // so the pixels are written as they are.
    ZVStoreLE32(h + kDdsRMask, 0x00FF0000u);
    ZVStoreLE32(h + kDdsGMask, 0x0000FF00u);
    ZVStoreLE32(h + kDdsBMask, 0x000000FFu);
    ZVStoreLE32(h + kDdsAMask, 0xFF000000u);
    ZVStoreLE32(h + kDdsCaps, 0x1000);  // texture
    Out.insert(Out.end(), bgra.begin(), bgra.end());
    return true;
  }
};

}  // namespace

TWICFrame DecodeDDS(const std::vector<Byte>& Data) { return DdsDecode(Data); }

// Registers both directions from one info record; the container, extensions, author and version
// set for the decoder serve the encoder too.
void RegisterDDSCodec() {
  TWICComponentInfo info;
  info.FriendlyName = u"DDS Decoder";
  info.Author = u"Ombrix";
  info.Version = u"1.0";
  info.FileExtensions = u".dds";
  info.Container = GUID_ContainerFormatDds;
  info.CLSID = u"{9967CACB-1B2C-47AE-B8FD-C1D5D0B1F2A3}";
  // The length is tested first so that the comparison never reads past a short header.
  WICRegisterDecoder({info, [](const Byte* H, size_t L) { return L >= 4 && std::memcmp(H, "DDS ", 4) == 0; },
                      [](std::vector<Byte> Data) -> TWICDecoder {
                        return std::make_shared<TDdsDecoder>(DdsDecode(Data));
                      }});
  // The name and the class id are the two fields that differ for the encoder.
  info.FriendlyName = u"DDS Encoder";
  info.CLSID = u"{A61DDE94-66CE-4AC1-881B-71680EE4E7B4}";
  WICRegisterEncoder({info, []() -> TWICEncoder { return std::make_shared<TDdsEncoder>(); }});
}
