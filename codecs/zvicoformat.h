// The byte layout of icon and cursor files, shared by the icon reader and writer: the directory
// header, its 16-byte entries and the 40-byte information header of a BMP-style image.
#pragma once
#include <algorithm>
#include "SysTypes.h"
#include "zvbinary.h"

inline constexpr const char* kICO = "ICO";
inline constexpr Integer kIconDirHeaderSize = 6, kIconEntrySize = 16, kBmpInfoHeaderSize = 40;

struct TIconDirHeader {
  Word Reserved = 0, Type = 1, Count = 0;
  void Parse(const Byte* B) { Reserved = ZVLoadLE16(B), Type = ZVLoadLE16(B + 2), Count = ZVLoadLE16(B + 4); }
  void Write(Byte* B) const { ZVStoreLE16(B, Reserved), ZVStoreLE16(B + 2, Type), ZVStoreLE16(B + 4, Count); }
};

// One directory entry. For cursors Planes and BitCount hold the hot spot.
struct TIconDirEntry {
  Integer WidthByte = 0, HeightByte = 0, ColourCount = 0, Reserved = 0, Planes = 0, BitCount = 0;
  DWord Size = 0, Offset = 0;
  void Parse(const Byte* B) {
    WidthByte = B[0], HeightByte = B[1], ColourCount = B[2], Reserved = B[3];
    Planes = ZVLoadLE16(B + 4), BitCount = ZVLoadLE16(B + 6);
    Size = ZVLoadLE32(B + 8), Offset = ZVLoadLE32(B + 12);
  }
  void Write(Byte* B) const {
    B[0] = Byte(WidthByte), B[1] = Byte(HeightByte), B[2] = Byte(ColourCount), B[3] = Byte(Reserved);
    ZVStoreLE16(B + 4, Planes), ZVStoreLE16(B + 6, BitCount);
    ZVStoreLE32(B + 8, Size), ZVStoreLE32(B + 12, Offset);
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
    Size = Integer(ZVLoadLE32(B)), Width = Integer(ZVLoadLE32(B + 4)), Height = Integer(ZVLoadLE32(B + 8));
    Planes = ZVLoadLE16(B + 12), BitCount = ZVLoadLE16(B + 14);
    Compression = ZVLoadLE32(B + 16), ImageSize = ZVLoadLE32(B + 20);
    XPelsPerMeter = Integer(ZVLoadLE32(B + 24)), YPelsPerMeter = Integer(ZVLoadLE32(B + 28));
    ColoursUsed = ZVLoadLE32(B + 32), ColoursImportant = ZVLoadLE32(B + 36);
  }
  void Write(Byte* B) const {
    ZVStoreLE32(B, DWord(Size)), ZVStoreLE32(B + 4, DWord(Width)), ZVStoreLE32(B + 8, DWord(Height));
    ZVStoreLE16(B + 12, Planes), ZVStoreLE16(B + 14, BitCount);
    ZVStoreLE32(B + 16, Compression), ZVStoreLE32(B + 20, ImageSize);
    ZVStoreLE32(B + 24, DWord(XPelsPerMeter)), ZVStoreLE32(B + 28, DWord(YPelsPerMeter));
    ZVStoreLE32(B + 32, ColoursUsed), ZVStoreLE32(B + 36, ColoursImportant);
  }
};

// Rows of an icon image, padded to 4 bytes: colour (XOR) rows and 1-bit transparency (AND) rows.
inline Integer IconXorRowLength(Integer Width, Integer Bits) {
  return Integer((Int64(std::max(Width, 0)) * Bits + 31) / 32 * 4);
}
inline Integer IconAndRowLength(Integer Width) { return Integer((Int64(std::max(Width, 0)) + 31) / 32 * 4); }
