// Chroma key: proposing the backdrop colour of an image, and keying the pixels whose chroma lies
// near it (into a selection mask, or to transparency with spill removal, feathering and a kFill
// smoothing of the alpha plane).
#pragma once
#include "hyzvdefs.h"
#include "zvpixels.h"

class TZVBitmap;
class TZVMask;

// The chroma of a packed RGB colour: BT.601 full-range colour differences scaled by 1/255,
// around 0.5.
void RGBToChroma(DWord RGB, double& Cb, double& Cr);
// The average colour of the most uniform of nine sample boxes (3 x 3 cells); with
// ComputeTolerance the tolerance that takes in every pixel of that box, else 210.
void GuessChromaKeyColor(TZVBitmap* Bitmap, TRGB& KeyColor, bool ComputeTolerance, double& Tolerance);
// 3 x the largest chroma distance from KeyColor over the rectangle (x2, y2 exclusive), only the
// selected pixels with a non-empty Mask (mask coordinates offset by its box). 0 unless zv24RGB.
double ChromaTolerance(TZVBitmap* Bitmap, TZVMask* Mask, Integer x1, Integer y1, Integer x2, Integer y2,
                       const TRGB& KeyColor);
// zv24RGB only. A pixel matches when its chroma distance is at most Tolerance / 3 and its
// saturation (0..99) at least MinSaturation (ignored for a white key). With Mask: pixels where
// (match xor Invert) get MaskValue, the image is unchanged. Without: matching pixels become
// transparent black; with SpillType > 0 the others lose saturation by their nearness in hue to
// the key and become opaque; FeatherWidth > 0 feathers the alpha edges. Smooth runs the kFill
// smoothing over the alpha plane.
void ApplyChromaKey(TZVBitmap* Bitmap, TZVMask* Mask, Integer MinSaturation, TObject* Sender,
                    const TZVProgressEvent& Progress, bool Invert, Integer MaskValue, bool Smooth, Integer SpillType,
                    Integer FeatherWidth, double Tolerance, const TRGB& KeyColor);
// The kFill noise filter of a two-level plane (zv8g: above 128 is on; zv1g), windows up to
// MaxWindow (3..6) pixels, at most MaxPasses passes. The plane's frame pixels keep their values.
void KFillSmooth(TZVBitmap* Plane, Integer MaxWindow, Integer MaxPasses);
