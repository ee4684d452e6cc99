// The byte layout shared by the Photoshop reader and writer: the 26-byte header, the sizes that
// differ between PSD and PSB, and the big-endian helpers.
#pragma once
#include <cstring>
#include "SysTypes.h"

namespace zvpsd {

constexpr Integer kHeaderSize = 26;
constexpr const char* kPSD = "PSD";
// The largest width and height of each version.
constexpr Int64 kMaxSidePSD = 30000, kMaxSidePSB = 300000;
// PackBits turns two bytes into at most 128.
constexpr Int64 kPackBitsExpansion = 64;

enum TMode : Integer { kBitmap = 0, kGrey = 1, kIndexed = 2, kRGB = 3, kCMYK = 4, kMultichannel = 7, kDuotone = 8, kLab = 9 };

inline Cardinal GetBE(const Byte* P, Integer Bytes) {
  Cardinal v = 0;
  for (Integer i = 0; i < Bytes; ++i) v = (v << 8) | P[i];
  return v;
}
inline void PutBE(Byte* P, UInt64 V, Integer Bytes) {
  for (Integer i = Bytes - 1; i >= 0; --i, V >>= 8) P[i] = Byte(V & 0xFF);
}

struct THeader {
  char Signature[4] = {'8', 'B', 'P', 'S'};
  Integer Version = 1, Channels = 0;
  Int64 Height = 0, Width = 0;  // signed in the file: negative values are refused
  Integer Depth = 8, Mode = kRGB;

  void Parse(const Byte* B) {
    std::memcpy(Signature, B, 4);
    Version = Integer(GetBE(B + 4, 2));
    Channels = Integer(GetBE(B + 12, 2));
    Height = Int64(Integer(GetBE(B + 14, 4)));
    Width = Int64(Integer(GetBE(B + 18, 4)));
    Depth = Integer(GetBE(B + 22, 2));
    Mode = Integer(GetBE(B + 24, 2));
  }
  void Write(Byte* B) const {
    std::memcpy(B, Signature, 4);
    PutBE(B + 4, UInt64(Version), 2);
    std::memset(B + 6, 0, 6);
    PutBE(B + 12, UInt64(Channels), 2);
    PutBE(B + 14, UInt64(Height), 4);
    PutBE(B + 18, UInt64(Width), 4);
    PutBE(B + 22, UInt64(Depth), 2);
    PutBE(B + 24, UInt64(Mode), 2);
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
