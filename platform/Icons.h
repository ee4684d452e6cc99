// The platform's icons: 32-bit ARGB colour pixels with a 1-bit AND mask, as an icon handle holds
// them, and the desktop's icon for a file.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"

// An icon as the platform hands it over. Rows run from the top; a colour pixel is
// 0xAARRGGBB; the AND mask has rows of (Width + 31) / 32 x 4 bytes, the first pixel in the high
// bit, and a set bit marks a transparent pixel. An empty icon (no pixels) stands for no icon.
struct TPlatformIcon {
  Integer Width = 0, Height = 0;
  std::vector<DWord> Colour;
  std::vector<Byte> AndMask;

  bool Empty() const { return Width <= 0 || Height <= 0 || Colour.size() != size_t(Width) * size_t(Height); }
  Integer AndRowLength() const { return (Width + 31) / 32 * 4; }
  // Allocates a fully transparent icon of the given size.
  void Allocate(Integer AWidth, Integer AHeight);
};

// The desktop's icon for the file FileName (by its content type, through the icon theme) at
// Size x Size pixels; null when the desktop has none.
std::unique_ptr<TPlatformIcon> GetShellFileIconHandle(const std::string& FileName, Integer Size = 32);
