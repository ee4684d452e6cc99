// Pixel formats, pixel records, row lengths, bit helpers, colour packing and clamps.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>
#include "Colors.h"
#include "PixelFormats.h"
#include "SysTypes.h"

enum TZVPixelFormat : uint8_t {
  zvNone = 0, zv1g = 1, zv8p = 2, zv8g = 3, zv16g = 4, zv24RGB = 5, zv32f = 6, zvCMYK = 7,
  zvRGB48 = 8, zvCIELab = 9, zv32RGBA = 10
};
constexpr int kZVPixelFormatCount = 11;

#pragma pack(push, 1)
// One 24-bit pixel or palette entry: bytes blue, green, red.
struct TRGB {
  Byte b = 0, g = 0, r = 0;
  bool operator==(const TRGB&) const = default;
};
// Three 16-bit words red, green, blue (in this order, unlike TRGB).
struct TRGB48 {
  Word r = 0, g = 0, b = 0;
  bool operator==(const TRGB48&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGB48) == 6);

using TZVArrayOfTRGB = std::vector<TRGB>;

class TObject;
// The abort flag of a long operation: a user-interface thread sets it while a worker polls it.
using TZVAbortFlag = std::atomic<bool>;

// Progress callback record handed to every long-running loop.
struct TZVProgressRecord {
  std::function<void(TObject* Sender, Integer Percent)> fOnProgress;
  TObject* Sender = nullptr;
  Integer val = 0;          // running counter of multi-stage loops
  double per1 = 0;          // percentage per unit of work
  double per2 = 0;          // percentage per unit of a second loop level
  TZVAbortFlag* Aborting = nullptr;  // caller's abort flag, or none
};

Integer PixelFormatBits(TZVPixelFormat PixelFormat);
Integer PixelFormatChannels(TZVPixelFormat PixelFormat);
// The row length of the library: bytes per row of Width pixels of BitsPerPixel, padded to
// AlignmentBits (8 gives the packed length), in 64 bits; -1 when an argument is negative or
// the alignment is not positive. Every row length is computed here.
Int64 ZVRowLength64(Integer Width, Integer BitsPerPixel, Integer AlignmentBits);
// The published 32-bit form of the same rule: AlignmentBits 32 uses unsigned 32-bit arithmetic,
// others signed 32-bit, wrapping as that form defines; kept for callers of that form only.
Int64 RowLengthInBytes(Integer Width, Integer BitsPerPixel, Integer AlignmentBits);
Integer VclPixelFormatBits(TPixelFormat Format);
TZVPixelFormat PixelFormatFromVcl(TPixelFormat Format);
Int64 VclRowLengthInBytes(Integer Width, TPixelFormat Format);

void PixelFormatToSampleLayout(TZVPixelFormat PixelFormat, Integer& BitsPerSample, Integer& SamplesPerPixel);
void BitCountToSampleLayout(Integer BitCount, bool HasAlpha, Integer& BitsPerSample, Integer& SamplesPerPixel);

void InitIOProgressRecord(TObject* Sender, TZVAbortFlag* AbortFlag, TZVProgressRecord& Record,
                          std::function<void(TObject*, Integer)> Event);
void InitProcProgressRecord(TObject* Sender, TZVAbortFlag* AbortFlag, TZVProgressRecord& Record,
                            std::function<void(TObject*, Integer)> Event);
void InitProgressWithoutCallback(TZVAbortFlag* AbortFlag, bool ResetFlag, TZVProgressRecord& Record);
void InitProgressWithoutCallbackChecked(TZVAbortFlag* AbortFlag, bool ResetFlag, TZVProgressRecord& Record);

extern const Byte kBitMaskMsbFirst[8];
inline bool GetBitMsbFirst(const void* Buffer, Int64 Index) {
  return (static_cast<const Byte*>(Buffer)[Index >> 3] & kBitMaskMsbFirst[Index & 7]) != 0;
}
inline void SetBitMsbFirst(void* Buffer, Int64 Index, bool Value) {
  Byte& b = static_cast<Byte*>(Buffer)[Index >> 3];
  if (Value) b |= kBitMaskMsbFirst[Index & 7];
  else b &= static_cast<Byte>(~kBitMaskMsbFirst[Index & 7]);
}
extern const Byte kReverseBitsTable[256];
inline void ReverseBitsInByte(Byte& B) { B = kReverseBitsTable[B]; }
void ReverseBitsInDWord(DWord& Value);
Integer MaskBitWidth(DWord Mask);
Integer LowestSetBitPosition(DWord Value);
Integer BitsForCount(Integer N);

inline TRGB MakeRGB(Byte Red, Byte Green, Byte Blue) { return TRGB{Blue, Green, Red}; }
inline TRGB48 MakeRGB48(Word Red, Word Green, Word Blue) { return TRGB48{Red, Green, Blue}; }
inline DWord PackRGBA(Byte Red, Byte Green, Byte Blue, Byte Alpha) {
  return DWord(Blue) | (DWord(Green) << 8) | (DWord(Red) << 16) | (DWord(Alpha) << 24);
}
inline TColor PackRGB(Byte Red, Byte Green, Byte Blue) { return TColorFromRGB(Red, Green, Blue); }
inline DWord SwapRedBlue(DWord Value) {
  return ((Value & 0xFF) << 16) | (Value & 0xFF00) | ((Value >> 16) & 0xFF);
}
// Count 3-byte pixels with their first and third bytes swapped (blue, green, red to red, green,
// blue and back); Out may be Src.
void ZVSwapRedBlueRow(const Byte* Src, Byte* Out, Integer Count);
// A colour with system colours resolved; other values, the top byte included, pass unchanged.
inline TColor ResolveColor(TColor Color) { return ColorToRGB(Color); }
TRGB ColorToRGBRecord(TColor Color);
DWord ColorToBGRValue(TColor Color);
inline bool SameRGB(DWord A, DWord B) { return (A & 0xFFFFFF) == (B & 0xFFFFFF); }
TRGB RandomColor(bool Pastel);

inline double MinDouble(double A, double B) { return A <= B ? A : B; }
inline double MaxDouble(double A, double B) { return B > A ? B : A; }
inline Integer MinInt32(Integer A, Integer B) { return A <= B ? A : B; }
inline Integer MaxInt32(Integer A, Integer B) { return B > A ? B : A; }
inline Int64 MinInt64(Int64 A, Int64 B) { return A <= B ? A : B; }
inline Int64 MaxInt64(Int64 A, Int64 B) { return B > A ? B : A; }
inline UInt64 MinUInt64(UInt64 A, UInt64 B) { return A <= B ? A : B; }
inline Integer ClampInt(Integer Value, Integer Low, Integer High) {
  if (Value <= Low) return Low;
  if (Value >= High) return High;
  return Value;
}
inline Byte ClampByte(Int64 Value) { return Value < 0 ? 0 : Value > 255 ? 255 : static_cast<Byte>(Value); }
inline Word ClampWord(Int64 Value) { return Value < 0 ? 0 : Value > 65535 ? 65535 : static_cast<Word>(Value); }
inline void ExchangeIntegers(Integer& A, Integer& B) { Integer t = A; A = B; B = t; }
inline void ExchangeBytes(Byte& A, Byte& B) { Byte t = A; A = B; B = t; }
inline void OrderCorners(Integer& X1, Integer& Y1, Integer& X2, Integer& Y2) {
  if (X2 < X1) ExchangeIntegers(X1, X2);
  if (Y2 < Y1) ExchangeIntegers(Y1, Y2);
}
