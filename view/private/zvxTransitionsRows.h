// Row arithmetic of the transition effects on 24-bit pictures: block copies, bilinear strip
// scaling in fixed point, constant-opacity fills and the perspective and parallelogram maps of
// the cubes, page flips and twists. Everything runs on the calling thread and touches only the
// destination pixels it draws; nothing converts a whole picture.
#pragma once
#include <cstddef>

#include "Canvas.h"
#include "Graphics.h"

// A 24-bit picture reached by its rows (blue, green, red), top row first.
struct TRows24 {
  Byte* Bits = nullptr;
  ptrdiff_t Stride = 0;
  Integer W = 0, H = 0;
  bool Valid() const { return Bits && W > 0 && H > 0; }
  Byte* Row(Integer Y) const { return Bits + ptrdiff_t(Y) * Stride; }
};

// A table per channel (blue, green, red) that every byte a routine writes goes through: the
// shading of a face drawn in the same pass.
struct TByteTables {
  Byte T[3][256];
  // Toward one colour at a weight of 0..1024: (colour x (1024 - w) + v x w) >> 10.
  static TByteTables Toward(Byte B, Byte G, Byte R, Integer W);
  void Apply(Byte* D, Integer Count) const {
    for (Integer x = 0; x < Count; ++x, D += 3) D[0] = T[0][D[0]], D[1] = T[1][D[1]], D[2] = T[2][D[2]];
  }
};

// The rows of a 24-bit bitmap; not valid for any other format or an empty one.
TRows24 Rows24(TBitmap* Bitmap);
// The rows behind a canvas whose logical pixels are its bitmap's pixels, without a clipping
// region; not valid otherwise (the caller then draws through the canvas).
TRows24 PlainRows(TCanvas* Canvas);

// Copies the W x H block at (SX, SY) of Src to (X, Y) of Dst, clipped to both; Src may be Dst
// (overlapping blocks move as a whole).
void CopyRows(const TRows24& Dst, Integer X, Integer Y, Integer W, Integer H, const TRows24& Src, Integer SX,
              Integer SY);
// Scales the SW x SH block at (SX, SY) of Src into the W x H block at (X, Y) of Dst, bilinear
// with 8-bit weights at pixel centres; the source is clamped to the block's part inside Src, and
// destination pixels whose centre maps outside it are left alone. FlipX and FlipY mirror.
// Src must not be Dst. Shade, when given, maps every byte written.
void StretchRows(const TRows24& Dst, Integer X, Integer Y, Integer W, Integer H, const TRows24& Src, Integer SX,
                 Integer SY, Integer SW, Integer SH, bool FlipX = false, bool FlipY = false,
                 const TByteTables* Shade = nullptr);
// Blends the colour (B, G, R) over the rectangle at a constant opacity of 0..255, as a constant-
// alpha blend rounds: (s x k + d x (255 - k) + 127) / 255.
void AlphaFillRows(const TRows24& Dst, const TRect& Rect, Byte B, Byte G, Byte R, Integer Opacity);
// Blends Src over Dst (both as large as Dst, or larger) at a constant opacity of 0..255, as a
// constant-alpha blend rounds: (s x k + d x (255 - k) + 127) / 255.
void AlphaBlendRows(const TRows24& Dst, const TRows24& Src, Integer Opacity);
// Fills every row with one colour.
void FillRows(const TRows24& Dst, Byte B, Byte G, Byte R);

// Maps Src (nearest pixel) onto the quadrilateral (x1, y1) top-left, (x2, y2) top-right,
// (x3, y3) bottom-right, (x4, y4) bottom-left of Dst, replacing the pixels, as a perspective map
// of the unit square whose (u, v) picks the source pixel trunc(u x width + 0.5). Only
// quadrilaterals with two vertical sides (x1 = x4, x2 = x3) or two horizontal ones (y1 = y2,
// y3 = y4) are drawn here: false for any other, which the caller then maps another way. Shade,
// when given, maps every byte written.
bool ProjectRowsToTrapezoid(const TRows24& Src, const TRows24& Dst, Integer x1, Integer y1, Integer x2, Integer y2,
                            Integer x3, Integer y3, Integer x4, Integer y4, const TByteTables* Shade = nullptr);

// Maps the W x H block at (SX, SY) of Src onto the parallelogram with the corners P[0] (the
// block's top-left), P[1] (top-right) and P[2] (bottom-left) of Dst, bilinear at pixel centres
// when Smooth is set, else the nearest pixel; pixels whose centre lies outside it stay.
void ParallelogramRows(const TRows24& Dst, const TPoint* P, const TRows24& Src, Integer SX, Integer SY, Integer W,
                       Integer H, bool Smooth);
