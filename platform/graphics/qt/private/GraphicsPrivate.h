// Internal to the toolkit's graphics engine (platform_graphics_qt) and the window library: the
// bridge between our bitmaps, fonts and regions and the toolkit's painter. Nothing outside
// platform/ includes it; the toolkit's types are only forward-declared here.
#pragma once
#include <memory>
#include "Canvas.h"
#include "Graphics.h"

class QImage;
class QFont;
class QRegion;
class QTransform;
class QString;

namespace zvgfx {

// A toolkit image over a bitmap's rows for the time of one drawing operation. Formats that the
// painter can draw on are wrapped in place; the palette formats are converted to 32 bits and
// the changed pixels written back (as the nearest colour-table entry) when the lock ends.
// With Alpha a 32-bit bitmap's fourth byte is treated as alpha (premultiplied colours when its
// AlphaFormat is afPremultiplied); otherwise the fourth byte is unused and drawn pixels become
// opaque.
class TSurfaceLock {
 public:
  TSurfaceLock(TBitmap* Bitmap, bool Alpha);
  ~TSurfaceLock();
  TSurfaceLock(const TSurfaceLock&) = delete;
  TSurfaceLock& operator=(const TSurfaceLock&) = delete;
  QImage& Image();
 private:
  struct Data;
  std::unique_ptr<Data> D;
};

// Keeps the raster engine's fills on the calling thread while it lives (when Enable): small
// shapes cost less to fill than to hand to the toolkit's thread pool and wait for. Nests.
class TCallingThreadFills {
 public:
  explicit TCallingThreadFills(bool Enable = true);
  ~TCallingThreadFills();
  TCallingThreadFills(const TCallingThreadFills&) = delete;
  TCallingThreadFills& operator=(const TCallingThreadFills&) = delete;
  static bool Active();
 private:
  bool FEnabled;
};

// True for a paint whose device bounds are small enough to stay on the calling thread.
bool IsSmallPaint(double Width, double Height);

// A 32-bit (ARGB32, or premultiplied) copy of a bitmap for drawing it as a source.
// UseAlpha: a 32-bit bitmap's fourth byte becomes alpha; otherwise every pixel is opaque.
QImage BitmapToImage(const TBitmap& Bitmap, bool UseAlpha);

// The toolkit font for a logical font (name resolved through the project's substitutions,
// pixel size from Height). Orientation is not part of it.
QFont MakeQFont(const TFont& Font);
QString ToQString(const std::string& Utf8);
QString ToQString(const std::u16string& Utf16);

// The region as a toolkit region.
QRegion ToQRegion(const TRegion& Region);

// The mapping from logical coordinates of a canvas to its device pixels, for the painter
// (pixel centres at half-integers).
QTransform CanvasDeviceTransform(const TCanvas& Canvas);

}  // namespace zvgfx
