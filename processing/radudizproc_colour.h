// Per-pixel colour kernels of the processing component and two region statistics.
// Rectangles are x1, y1, x2, y2 with x2 and y2 exclusive; x2 and y2 are clipped to the image.
// Colours are packed RGB values (blue in bits 0-7, green 8-15, red 16-23). Kernels given a
// pixel format they do not handle change nothing. Progress goes to Progress with Sender after
// each row, never past 100.
#pragma once
#include <string>
#include "hyzvdefs.h"
#include "zvpixels.h"

class TZVBitmap;
class TZVMask;

// The grey level of a colour with weights in percent (the global GrayWeightR/G/B).
inline Byte GreyOf(Byte R, Byte G, Byte B, Integer wR, Integer wG, Integer wB) {
  return static_cast<Byte>((wR * R + wG * G + wB * B) / 100);
}

// zv24RGB only: every pixel becomes its grey level with the global weights.
void GrayRect24(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, const TZVProgressEvent& Progress,
                TObject* Sender);
// The colour negative in every pixel format (zv8p: the palette; alpha bytes untouched).
void ApplyNegative(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, const TZVProgressEvent& Progress,
                   TObject* Sender);
void FillRectColor(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, DWord Color,
                   const TZVProgressEvent& Progress, TObject* Sender);
// Fills the selected pixels of Bitmap with Value (in Bitmap's format terms).
void FillSelectionWithValue(TZVBitmap* Bitmap, TZVMask* Mask, double Value);
// Pixels whose channels lie from MinColor to MaxColor (inclusive) get Alpha in the alpha
// plane (zv24RGB, zv32RGBA); for zv1g the pixels of MinColor's class (black when its red byte
// is 0, else white).
void SetAlphaInColorRange(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, DWord MinColor,
                          DWord MaxColor, Integer Alpha, const TZVProgressEvent& Progress, TObject* Sender);
// Order: three characters choosing the new blue, green and red: "B", "G", "R" an old channel,
// "0" zero (case ignored). zv24RGB and zvRGB48.
void ReorderChannels(TZVBitmap* Bitmap, const std::string& Order, TObject* Sender, const TZVProgressEvent& Progress);
// The average colour of the rectangle (zv24RGB), over the mask's selected pixels when Mask is
// given and not empty (Bitmap then being a copy of the mask's box). Black when nothing counts.
TRGB AverageColorInRect(TZVBitmap* Bitmap, TZVMask* Mask, Integer x1, Integer y1, Integer x2, Integer y2);
// The average of a grid of samples over the box (inside the ellipse when Elliptic) and the
// range of their hues. False when the box is empty.
bool SampleRegionColor(TZVBitmap* Bitmap, TZVMask* Mask, Integer x1, Integer y1, Integer x2, Integer y2,
                       bool Elliptic, Integer SampleCount, TRGB& Average, Integer& HueRange);
// Same size, same presence of alpha, same row bytes and alpha bytes.
bool SameBitmapContent(TZVBitmap* A, TZVBitmap* B);
void InvertBytes(void* Buffer, Int64 Length);
// Every byte of every row.
void InvertBitmapBits(TZVBitmap* Bitmap);
