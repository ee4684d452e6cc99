// Pixel and position rules of the view's layer stack that stand apart from the view object:
// where a layer lands when its rotation is baked in or when two layers are merged, how a mask
// layer's grey values are mapped onto the layer it masks, and the shadings the composition puts
// around layers.
#pragma once
#include "SysTypes.h"

class TZVBitmap;

// The smallest x and y of the corners (0, 0), (W, 0), (W, H), (0, H) turned by Angle degrees
// (as layers turn) about (Trunc(W x CenterX), Trunc(H x CenterY)), each corner rounded: a layer
// whose rotation is baked into its bitmap moves by this much.
TPoint RotatedCornersOrigin(Integer W, Integer H, double Angle, double CenterX, double CenterY);

// One coordinate of a merged layer: the lower layer's when the merge lands on the background and
// the upper layer is cropped to it, else the smaller of both.
Integer MergedLayerPos(bool TargetIsBackground, bool UpperCropped, Integer LowerPos, Integer UpperPos);

// A layer's box in background pixels and its bitmap's size, as the mask mapping reads them.
struct TZVMaskGeometry {
  Integer PosX = 0, PosY = 0, Width = 1, Height = 1;
  Integer BitmapWidth = 0, BitmapHeight = 0;
};

// How the translucent outside style limits a layer outside layer 0's bitmap.
struct TZVOutsideLimit {
  Integer BackgroundWidth = 0, BackgroundHeight = 0;
  Integer Amount = 0;
};

// Result (zv8g, Alpha's size) := min(Alpha, mask value), where column j of the layer's bitmap
// reads mask column Round(sx j / mx - M.PosX / mx + L.PosX / mx) with sx, mx the layers' widths
// over their bitmaps' widths (rows alike), and the mask value is 0 where the mapped row or column
// lies outside the mask. Alpha nil reads as opaque; Mask is zv8g. With Outside, rows and columns
// whose background position lies outside layer 0's bitmap take Outside->Amount as mask value.
// False, Result untouched, when either geometry has an empty bitmap (nothing to map).
bool CombineAlphaWithMask(const TZVBitmap* Alpha, const TZVBitmap& Mask, const TZVMaskGeometry& L,
                          const TZVMaskGeometry& M, const TZVOutsideLimit* Outside, TZVBitmap& Result);

// The outside-background styles drawn after all layers into a zv24RGB bitmap around layer 0's
// drawn rectangle X, Y, W, H: 2 a grey 128 checker on pixels outside (the right and bottom edge
// lines count as inside) whose row + column is even; 3 every channel outside (edge lines outside)
// raised by Amount, clamped to 0..255. Other styles draw nothing.
void DrawOutsideBackgroundStyle(TZVBitmap* Dest, Integer Style, Integer X, Integer Y, Integer W, Integer H,
                                Integer Amount);

// Grey 97 on every pixel outside the rectangle X, Y, W, H (right and bottom edges inclusive)
// whose row and column are both even or both odd.
void ShadeOutsideRect(TZVBitmap* Dest, Integer X, Integer Y, Integer W, Integer H);
