// Pictures the toolkit draws or keeps for the library: the widget style's check box and the
// program's embedded images, handed over as plain 32-bit pixels.
#pragma once
#include <string>
#include <vector>
#include "SysTypes.h"

// A picture with straight alpha: a pixel is 0xAARRGGBB, rows run from the top. Empty: no picture.
struct TArgbPicture {
  Integer Width = 0, Height = 0;
  std::vector<DWord> Pixels;
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

// The widget style's check-box indicator, checked or not, at the style's indicator size; empty
// without a widget application (no style to ask).
TArgbPicture StyleCheckBoxPicture(bool Checked);
// The image kept in the program's embedded resources under Path (":/folder/name.png"); empty
// when there is none or it does not decode.
TArgbPicture ResourcePicture(const std::string& Path);
