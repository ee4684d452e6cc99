// The magic wand: the 4-connected region of similar colour around a point (into a selection
// mask or as an outline polygon), every similar pixel of the image, and the region fills.
// Similar: red, green and blue each within Tolerance (0..255) of the picked colour, which is the
// clicked pixel's colour, or with SampleSize 2 or more the average of the box of side
// SampleSize div 2 x 2 + 1 around it (inside its ellipse).
#pragma once
#include <vector>
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvpixels.h"

class TZVBitmap;
class TZVMask;

// Marks the region around (X, Y) in Mask with MaskValue; with Dilate each region pixel marks its
// 3 x 3 neighbourhood (inside the image). Nothing when (X, Y) lies outside the bitmap.
void MagicWandRegion(TZVBitmap* Bitmap, Integer X, Integer Y, Integer SampleSize, Integer MaskValue, TZVMask* Mask,
                     Integer Tolerance, bool Dilate);
// Marks every pixel similar to the colour picked at (X, Y), connected or not.
void MagicWandGlobal(TZVBitmap* Bitmap, Integer X, Integer Y, Integer SampleSize, Integer MaskValue, TZVMask* Mask,
                     Integer Tolerance);
// The outline of the region around (X, Y) as image points, traced around the region's pixel
// edges from the corner nearest the top-left; empty outside the image or for an empty region.
void MagicWandOutline(TZVBitmap* Bitmap, Integer X, Integer Y, std::vector<TPoint>& Points, Integer SampleSize,
                      Integer Tolerance, bool Dilate);
// zv24RGB: the region becomes Color. Filled (when given) gets the region's bounds, right and
// bottom exclusive (empty when nothing was filled): no pixel outside them changed.
void FloodFillColor(TZVBitmap* Bitmap, Integer X, Integer Y, const TRGB& Color, Integer Tolerance,
                    Integer SampleSize, bool Dilate, TZVProgressRecord& Progress, TRect* Filled = nullptr);
// zv24RGB: the alpha plane (created opaque when missing) gets Alpha over the region; Filled as
// above.
void FloodFillAlpha(TZVBitmap* Bitmap, Integer X, Integer Y, Integer Alpha, Integer Tolerance, Integer SampleSize,
                    bool Dilate, TZVProgressRecord& Progress, TRect* Filled = nullptr);
