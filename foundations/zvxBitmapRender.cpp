// Drawing a TZVBitmap onto another image, a platform bitmap or a canvas: the stretch painter
// with its maps and clipping, the per-format renderers, the display settings they apply, the
// canvas entry points and the alpha blend of one image over another.
#include <algorithm>
#include <cmath>
#include <string>
#include "zvxBitmapHooks.h"
#include "zvxBitmaps.h"

void TZVBitmap::SetChannelOffset(Integer Index, Integer Value) {
  if (Index >= 0 && Index < 4) ChannelOffset[Index] = Value;
  AnyChannelOffset = std::any_of(std::begin(ChannelOffset), std::end(ChannelOffset), [](Integer v) { return v != 0; });
  Changed();
}
