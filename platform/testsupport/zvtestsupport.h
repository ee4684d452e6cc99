// Helpers shared by the tests of every library that draws or runs a message loop: waiting on
// the user-interface thread, and where the ink of a drawing landed. Header-only; link the
// `zv_testsupport` target to reach it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "Forms.h"
#include "Graphics.h"
#include "SysUtils.h"

namespace zvtest {

// Runs the message loop until Done or TimeoutMs passed; false on the timeout.
template <typename F>
bool PumpUntil(F Done, DWord TimeoutMs = 2000) {
  DWord start = GetTickCount();
  while (!Done()) {
    Application->ProcessMessages();
    if (GetTickCount() - start > TimeoutMs) return false;
    std::this_thread::yield();
  }
  return true;
}

// The smallest rectangle (right and bottom exclusive) holding every pixel for which Take
// holds; Left > Right when there is none.
template <typename P>
TRect PixelBounds(const TBitmap& B, P Take) {
  TRect r{1 << 30, 1 << 30, -1, -1};
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x)
      if (Take(B.GetPixelColor(x, y))) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

// Where the pixels of one colour are.
inline TRect BoundsOfColor(const TBitmap& B, TColor Color) {
  return PixelBounds(B, [Color](TColor c) { return c == Color; });
}

// Where anything but the background was drawn.
inline TRect BoundsOfInk(const TBitmap& B, TColor Background = clWhite) {
  return PixelBounds(B, [Background](TColor c) { return c != Background; });
}

// Two colours whose red, green and blue differ by at most Tolerance each.
inline bool ColorsNear(TColor A, TColor B, int Tolerance) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((A >> s) & 0xFF) - int((B >> s) & 0xFF)) > Tolerance) return false;
  return true;
}

}  // namespace zvtest
