// Crops: the opaque bounds of a picture, the largest upright rectangle inside a turned
// picture, and the perspective mapping of a picture onto a quadrilateral. The crop operations
// themselves are methods of TRadudizProc.
#pragma once
#include "hyzvdefs.h"
#include "SysTypes.h"

class TZVBitmap;

// Left, Top, Right, Bottom (inclusive) of the pixels whose alpha is not 0; the whole picture
// without an alpha plane; (width, height, -1, -1) when every pixel is transparent.
void GetOpaqueBounds(TZVBitmap* Bitmap, TRect& Rect);

// The size of the centred upright rectangle that RotateAndCrop keeps of a W x H picture turned
// by Angle degrees (see TRadudizProc::RotateAndCrop for CropMode and AspectRatio).
void RotatedInnerSize(Integer W, Integer H, double Angle, Byte CropMode, double AspectRatio, Integer& InnerW,
                      Integer& InnerH);

// Maps Source (zv24RGB with an alpha plane) onto the quadrilateral (x1, y1) .. (x4, y4) of Dest
// (zv24RGB): top-left, top-right, bottom-right, bottom-left. MinAlpha and MaxAlpha (both above
// -1) add a vertical fade and limit the alpha; Blend mixes into Dest's pixels, else they are
// replaced and Dest's alpha plane takes the alpha; Opacity 0..255.
void ProjectBitmapToQuad(TZVBitmap* Source, TZVBitmap* Dest, Integer x1, Integer y1, Integer x2, Integer y2,
                         Integer x3, Integer y3, Integer x4, Integer y4, Integer MinAlpha, Integer MaxAlpha,
                         bool Blend, Integer Opacity);
