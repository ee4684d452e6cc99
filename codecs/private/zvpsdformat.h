// The byte layout shared by the Photoshop reader and writer: the 26-byte header, the sizes that
// differ between PSD and PSB, and numbers of either width.
#pragma once
#include <cstring>
#include "SysTypes.h"
#include "zvbinary.h"

namespace zvpsd {

constexpr Integer kHeaderSize = 26;
constexpr const char* kPSD = "PSD";
// The largest width and height of each version.
constexpr Int64 kMaxSidePSD = 30000, kMaxSidePSB = 300000;
// PackBits turns two bytes into at most 128.
constexpr Int64 kPackBitsExpansion = 64;

enum TMode : Integer { kBitmap = 0, kGrey = 1, kIndexed = 2, kRGB = 3, kCMYK = 4, kMultichannel = 7, kDuotone = 8, kLab = 9 };

// A big-endian number of 1, 2, 4 or 8 bytes: lengths and row counts are wider in PSB.
inline UInt64 LoadNumber(const Byte* P, Integer Bytes) {
  switch (Bytes) {
    case 1: return P[0];
    case 2: return ZVLoadBE16(P);
    case 4: return ZVLoadBE32(P);
    default: return ZVLoadBE64(P);
  }
}
inline void StoreNumber(Byte* P, UInt64 V, Integer Bytes) {
  switch (Bytes) {
    case 1: P[0] = Byte(V); break;
    case 2: ZVStoreBE16(P, Word(V)); break;
    case 4: ZVStoreBE32(P, DWord(V)); break;
    default: ZVStoreBE64(P, V); break;
  }
}

struct THeader {
  char Signature[4] = {'8', 'B', 'P', 'S'};
  Integer Version = 1, Channels = 0;
  Int64 Height = 0, Width = 0;  // signed in the file: negative values are refused
  Integer Depth = 8, Mode = kRGB;

  void Parse(const Byte* B) {
    std::memcpy(Signature, B, 4);
    Version = Integer(ZVLoadBE16(B + 4));
    Channels = Integer(ZVLoadBE16(B + 12));
    Height = Int64(Integer(ZVLoadBE32(B + 14)));
    Width = Int64(Integer(ZVLoadBE32(B + 18)));
    Depth = Integer(ZVLoadBE16(B + 22));
    Mode = Integer(ZVLoadBE16(B + 24));
  }
  void Write(Byte* B) const {
    std::memcpy(B, Signature, 4);
    ZVStoreBE16(B + 4, Word(Version));
    std::memset(B + 6, 0, 6);
    ZVStoreBE16(B + 12, Word(Channels));
    ZVStoreBE32(B + 14, DWord(Height));
    ZVStoreBE32(B + 18, DWord(Width));
    ZVStoreBE16(B + 22, Word(Depth));
    ZVStoreBE16(B + 24, Word(Mode));
  }
  bool Valid() const {
    return std::memcmp(Signature, "8BPS", 4) == 0 && (Version == 1 || Version == 2) && Channels >= 1 && Channels <= 24 &&
           Depth >= 1 && Depth <= 16 && Mode < 10;
  }
  bool Large() const { return Version == 2; }
  // Bytes of section and channel lengths, and of a row-table entry.
  Integer LengthBytes() const { return Large() ? 8 : 4; }
  Integer RowCountBytes() const { return Large() ? 4 : 2; }
  Int64 MaxSide() const { return Large() ? kMaxSidePSB : kMaxSidePSD; }
};

}  // namespace zvpsd
