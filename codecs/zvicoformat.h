// The byte layout of icon and cursor files, shared by the icon reader and writer: the directory
// header, its 16-byte entries and the 40-byte information header of a BMP-style image.
#pragma once
#include <algorithm>
#include "SysTypes.h"

inline constexpr Integer kIconDirHeaderSize = 6, kIconEntrySize = 16, kBmpInfoHeaderSize = 40;

namespace zvicoformat {
inline Word GetWord(const Byte* P) { return Word(P[0] | (P[1] << 8)); }
inline DWord GetDWord(const Byte* P) { return DWord(GetWord(P)) | DWord(GetWord(P + 2)) << 16; }
inline void PutWord(Byte* P, Integer V) {
  P[0] = Byte(V & 255);
  P[1] = Byte((V >> 8) & 255);
}
inline void PutDWord(Byte* P, DWord V) {
  PutWord(P, Integer(V & 0xFFFF));
  PutWord(P + 2, Integer(V >> 16));
}
}  // namespace zvicoformat

struct TIconDirHeader {
  Word Reserved = 0, Type = 1, Count = 0;
  void Parse(const Byte* B) {
    Reserved = zvicoformat::GetWord(B), Type = zvicoformat::GetWord(B + 2), Count = zvicoformat::GetWord(B + 4);
  }
  void Write(Byte* B) const {
    zvicoformat::PutWord(B, Reserved), zvicoformat::PutWord(B + 2, Type), zvicoformat::PutWord(B + 4, Count);
  }
};

// One directory entry. For cursors Planes and BitCount hold the hot spot.
struct TIconDirEntry {
  Integer WidthByte = 0, HeightByte = 0, ColourCount = 0, Reserved = 0, Planes = 0, BitCount = 0;
  DWord Size = 0, Offset = 0;
  void Parse(const Byte* B) {
    WidthByte = B[0], HeightByte = B[1], ColourCount = B[2], Reserved = B[3];
    Planes = zvicoformat::GetWord(B + 4), BitCount = zvicoformat::GetWord(B + 6);
    Size = zvicoformat::GetDWord(B + 8), Offset = zvicoformat::GetDWord(B + 12);
  }
  void Write(Byte* B) const {
    B[0] = Byte(WidthByte), B[1] = Byte(HeightByte), B[2] = Byte(ColourCount), B[3] = Byte(Reserved);
    zvicoformat::PutWord(B + 4, Planes), zvicoformat::PutWord(B + 6, BitCount);
    zvicoformat::PutDWord(B + 8, Size), zvicoformat::PutDWord(B + 12, Offset);
  }
  // A width or height byte of 0 means 256.
  Integer Width() const { return WidthByte == 0 ? 256 : WidthByte; }
  Integer Height() const { return HeightByte == 0 ? 256 : HeightByte; }
};

// The 40-byte information header; an icon image's height counts its colour and mask rows.
struct TBmpInfoHeader {
  Integer Size = 40, Width = 0, Height = 0, Planes = 1, BitCount = 0;
  DWord Compression = 0, ImageSize = 0;
  Integer XPelsPerMeter = 0, YPelsPerMeter = 0;
  DWord ColoursUsed = 0, ColoursImportant = 0;
  void Parse(const Byte* B) {
    using namespace zvicoformat;
    Size = Integer(GetDWord(B)), Width = Integer(GetDWord(B + 4)), Height = Integer(GetDWord(B + 8));
    Planes = GetWord(B + 12), BitCount = GetWord(B + 14), Compression = GetDWord(B + 16), ImageSize = GetDWord(B + 20);
    XPelsPerMeter = Integer(GetDWord(B + 24)), YPelsPerMeter = Integer(GetDWord(B + 28));
    ColoursUsed = GetDWord(B + 32), ColoursImportant = GetDWord(B + 36);
  }
  void Write(Byte* B) const {
    using namespace zvicoformat;
    PutDWord(B, DWord(Size)), PutDWord(B + 4, DWord(Width)), PutDWord(B + 8, DWord(Height));
    PutWord(B + 12, Planes), PutWord(B + 14, BitCount), PutDWord(B + 16, Compression), PutDWord(B + 20, ImageSize);
    PutDWord(B + 24, DWord(XPelsPerMeter)), PutDWord(B + 28, DWord(YPelsPerMeter));
    PutDWord(B + 32, ColoursUsed), PutDWord(B + 36, ColoursImportant);
  }
};

// Rows of an icon image, padded to 4 bytes: colour (XOR) rows and 1-bit transparency (AND) rows.
inline Integer IconXorRowLength(Integer Width, Integer Bits) {
  return Integer((Int64(std::max(Width, 0)) * Bits + 31) / 32 * 4);
}
inline Integer IconAndRowLength(Integer Width) { return Integer((Int64(std::max(Width, 0)) + 31) / 32 * 4); }
