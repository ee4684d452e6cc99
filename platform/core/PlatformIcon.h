// The platform's icon as plain data: what the codecs convert to and from without the window
// library.
#pragma once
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
  // Allocates a fully transparent icon of the given size. Inline: the icon is plain data, which
  // the codecs convert without the window library.
  void Allocate(Integer AWidth, Integer AHeight) {
    Width = AWidth, Height = AHeight;
    Colour.assign(size_t(Width) * size_t(Height), 0);
    AndMask.assign(size_t(AndRowLength()) * size_t(Height), 0xFF);
  }
};
