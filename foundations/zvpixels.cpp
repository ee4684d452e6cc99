/*
 * Answers questions about pixel layout with small stateless functions: depths and channels come
 * from tables indexed by format, row lengths from rounding bits up to an alignment. Bit reversal
 * uses a table worked out at compile time, which the inline helpers of the header share. The
 * progress functions fill a caller's record that points to, but does not own, the abort flag. The
 * row swap works on raw bytes and is the one routine here that depends on the machine's byte
 * order.
 */
#include "zvpixels.h"
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include "SysUtils.h"

namespace {
// Both tables are indexed by TZVPixelFormat, so their order must follow the enum, and a new format
// needs an entry in each.
constexpr Integer kBits[kZVPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
constexpr Integer kChannels[kZVPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

// Bit i moves to bit 7 - i: 0x16 (00010110) becomes 0x68 (01101000).
constexpr Byte ReverseByte(unsigned v) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1u) << (7 - i);
  return static_cast<Byte>(r);
}
template <size_t... I>
constexpr std::array<Byte, 256> MakeReverseTable(std::index_sequence<I...>) {
  return {ReverseByte(I)...};
}
constexpr auto kReverse = MakeReverseTable(std::make_index_sequence<256>{});
}  // namespace

const Byte kBitMaskMsbFirst[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
// A plain array, as the header declares it, filled from constants by the macros. It needs no code
// at start-up, so other static initialisers can use it.
const Byte kReverseBitsTable[256] = {
#define R(i) kReverse[i]
#define R4(i) R(i), R(i + 1), R(i + 2), R(i + 3)
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
#define R64(i) R16(i), R16(i + 16), R16(i + 32), R16(i + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
#undef R
};

Integer PixelFormatBits(TZVPixelFormat f) { return f < kZVPixelFormatCount ? kBits[f] : 0; }
Integer PixelFormatChannels(TZVPixelFormat f) { return f < kZVPixelFormatCount ? kChannels[f] : 0; }

// Rounds the bits up to whole alignment units, then converts to bytes: 5 pixels of 24 bits are 120
// bits, 4 units of 32, so 16 bytes. AlignmentBits should be a multiple of 8, because align / 8
// drops any remainder.
Int64 ZVRowLength64(Integer Width, Integer BitsPerPixel, Integer AlignmentBits) {
  if (Width < 0 || BitsPerPixel < 0 || AlignmentBits <= 0) return -1;
  const Int64 align = AlignmentBits;
  const Int64 bits = Int64(Width) * BitsPerPixel;
  return (bits + align - 1) / align * (align / 8);
}

Int64 RowLengthInBytes(Integer Width, Integer BitsPerPixel, Integer AlignmentBits) {
  if (AlignmentBits == 32) {
    // Shifts replace the division by 32 and the multiplication by 4. The product wraps at 32 bits:
    // 178956971 pixels of 24 bits leave 8, and the result is 4.
    uint32_t bits = static_cast<uint32_t>(Width) * static_cast<uint32_t>(BitsPerPixel) + 31u;
    return static_cast<Int64>((bits >> 5) << 2);
  }
  if (AlignmentBits <= 0) return 0;
  // Kept in signed 32 bits, wrapping on overflow as this routine always has (ZVRowLength64 is
  // the overflow-free form); the product is formed unsigned so that the wrap is defined.
  int32_t prod = static_cast<int32_t>(static_cast<uint32_t>(Width) * static_cast<uint32_t>(BitsPerPixel) +
                                      static_cast<uint32_t>(AlignmentBits - 1));
  return static_cast<Int64>((prod / AlignmentBits) * (AlignmentBits / 8));
}

Integer VclPixelFormatBits(TPixelFormat f) {
  switch (f) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

TZVPixelFormat PixelFormatFromVcl(TPixelFormat f) {
  if (f == pf1bit) return zv1g;
  // There is no 4-bit format in the enum, so such bitmaps share the 8-bit palette format, and the
  // returned format's depth is then not the source's.
  if (f == pf4bit || f == pf8bit) return zv8p;
  return zv24RGB;
}

Int64 VclRowLengthInBytes(Integer Width, TPixelFormat f) { return RowLengthInBytes(Width, VclPixelFormatBits(f), 32); }

void PixelFormatToSampleLayout(TZVPixelFormat f, Integer& bps, Integer& spp) {
  switch (f) {
    case zv1g: bps = 1; spp = 1; break;
    case zv8p:
    case zv8g: bps = 8; spp = 1; break;
    case zv16g: bps = 16; spp = 1; break;
    default: bps = 8; spp = 3; break;
  }
}

void BitCountToSampleLayout(Integer BitCount, bool HasAlpha, Integer& bps, Integer& spp) {
  switch (BitCount) {
    case 1: bps = 1; spp = 1; break;
    case 4: bps = 4; spp = 1; break;
    case 8: bps = 8; spp = 1; break;
    case 15: bps = 5; spp = 3; break;
    // Without alpha the fourth byte is not counted as a sample, so the layout describes 24 of the
    // 32 bits.
    case 32: bps = 8; spp = HasAlpha ? 4 : 3; break;
    default: bps = 8; spp = 3; break;
  }
}

// The counters val, per1 and per2 are left as they are, and so is the abort flag; a reused record
// carries its old counters on. The flag must outlive the record.
void InitIOProgressRecord(TObject* Sender, TZVAbortFlag* AbortFlag, TZVProgressRecord& R,
                          std::function<void(TObject*, Integer)> Event) {
  R.fOnProgress = std::move(Event);
  R.Sender = Sender;
  R.Aborting = AbortFlag;
}
void InitProcProgressRecord(TObject* Sender, TZVAbortFlag* AbortFlag, TZVProgressRecord& R,
                            std::function<void(TObject*, Integer)> Event) {
  InitIOProgressRecord(Sender, AbortFlag, R, std::move(Event));
}
void InitProgressWithoutCallback(TZVAbortFlag* AbortFlag, bool ResetFlag, TZVProgressRecord& R) {
  R.fOnProgress = nullptr;
  R.Sender = nullptr;
  R.Aborting = AbortFlag;
  // Pass false for a step inside a longer operation, or an abort already requested would be lost.
  if (ResetFlag && AbortFlag) *AbortFlag = false;
}
void InitProgressWithoutCallbackChecked(TZVAbortFlag* AbortFlag, bool ResetFlag, TZVProgressRecord& R) {
  InitProgressWithoutCallback(AbortFlag, ResetFlag, R);
}

void ReverseBitsInDWord(DWord& v) {
  DWord r = 0;
  // Each byte is reversed by the table and moved to the opposite end, so 0x00000001 becomes
  // 0x80000000.
  for (int i = 0; i < 4; ++i) r |= DWord(kReverseBitsTable[(v >> (8 * i)) & 0xFF]) << (8 * (3 - i));
  v = r;
}

Integer MaskBitWidth(DWord Mask) {
  // Without this test the loop below would not end for an empty mask.
  if (Mask == 0) return 0;
  while ((Mask & 1u) == 0) Mask >>= 1;
  // Counts the lowest unbroken run of ones: 0x7E0 gives 6, and 0xF0F gives 4 because of the gap.
  Integer n = 0;
  while (Mask & 1u) { ++n; Mask >>= 1; }
  return n;
}

// Positions count from 1, which leaves 0 for no bit set. For 0xF800 the result is 12, so the shift
// for that mask is one less, 11.
Integer LowestSetBitPosition(DWord Value) {
  if (Value == 0) return 0;
  Integer p = 1;
  while ((Value & 1u) == 0) { Value >>= 1; ++p; }
  return p;
}

// The smallest b with 2^b >= N: 1 gives 0, 256 gives 8, 257 gives 9. The shift is 64-bit because
// the largest N needs 2^31, which a signed 32-bit value cannot hold.
Integer BitsForCount(Integer N) {
  if (N <= 0) return -1;
  Integer b = 0;
  while ((Int64(1) << b) < N) ++b;
  return b;
}

TRGB ColorToRGBRecord(TColor Color) {
  DWord c = static_cast<DWord>(ColorToRGB(Color));
  // A TColor holds red in its lowest byte and blue in the third.
  return MakeRGB(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

DWord ColorToBGRValue(TColor Color) {
  DWord c = static_cast<DWord>(ColorToRGB(Color));
  // Unlike SwapRedBlue in the header, this keeps the top byte.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF) | (c & 0xFF000000u);
}

TRGB RandomColor(bool Pastel) {
  // Random(150) yields 0 to 149, so pastel channels lie in 105 to 254.
  if (Pastel) return MakeRGB(105 + Random(150), 105 + Random(150), 105 + Random(150));
  return MakeRGB(Random(255), Random(255), Random(255));
}

// Four pixels at a time in three words, each stored on its own: gathered and copied as 12 bytes
// they were read back across two stores, which stalls the store forwarding on every four pixels.
void ZVSwapRedBlueRow(const Byte* Src, Byte* Out, Integer Count) {
  Integer x = 0;
  // The shifts below assume that the first byte in memory is the lowest of the word; on other
  // machines the loop at the end does the whole row.
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= Count; x += 4, Src += 12, Out += 12) {
      uint32_t a, b, c;  // R0 G0 B0 R1 | G1 B1 R2 G2 | B2 R3 G3 B3
      // All 12 bytes are read before any is written, which is what allows Out to equal Src.
      // Copying with memcpy also lets rows start at any address.
      std::memcpy(&a, Src, 4);
      std::memcpy(&b, Src + 4, 4);
      std::memcpy(&c, Src + 8, 4);
      const uint32_t o0 = ((a >> 16) & 0xFF) | (a & 0xFF00) | ((a & 0xFF) << 16) | (((b >> 8) & 0xFF) << 24);
      const uint32_t o1 = (b & 0xFF) | ((a >> 24) << 8) | ((c & 0xFF) << 16) | (b & 0xFF000000u);
      const uint32_t o2 = ((b >> 16) & 0xFF) | ((c >> 24) << 8) | (c & 0xFF0000) | (((c >> 8) & 0xFF) << 24);
      std::memcpy(Out, &o0, 4);
      std::memcpy(Out + 4, &o1, 4);
      std::memcpy(Out + 8, &o2, 4);
    }
  }
  // Handles the pixels left over from the blocks of four: of 10, the last 2. The first byte is
  // saved because an in-place swap overwrites it.
  for (; x < Count; ++x, Src += 3, Out += 3) {
    const Byte r = Src[0];
    Out[0] = Src[2], Out[1] = Src[1], Out[2] = r;
  }
}
