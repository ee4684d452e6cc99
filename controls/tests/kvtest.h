// Small helpers of the controls' tests: bitmaps as pictures of characters.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "Graphics.h"

namespace kvtest {

// A 24-bit bitmap filled with one colour.
inline std::unique_ptr<TBitmap> Filled(Integer w, Integer h, TColor c = clWhite) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  b->Canvas()->Brush()->SetColor(c);
  b->Canvas()->FillRect(TRect{0, 0, w, h});
  return b;
}

// The bitmap's rows with one character per pixel from Keys; '?' for any other colour.
inline std::string Picture(const TBitmap& b, const std::map<TColor, char>& Keys) {
  std::string s;
  for (Integer y = 0; y < b.Height(); ++y) {
    for (Integer x = 0; x < b.Width(); ++x) {
      auto it = Keys.find(b.GetPixelColor(x, y));
      s += it == Keys.end() ? '?' : it->second;
    }
    s += '\n';
  }
  return s;
}

inline TColor Px(const TBitmap& b, Integer x, Integer y) { return b.GetPixelColor(x, y); }

}  // namespace kvtest
