// The dedicated resampling routines: nearest-neighbour stretching in every pixel format, the
// fast-linear resamplers (linear when enlarging, box average when shrinking), the
// high-quality area resamplers behind rfBilinear and rfBicubic, the projections that keep thin
// black or white lines, and the one-bit fast paths. Every routine writes into a destination
// whose width and height the caller has set.
#pragma once
#include "hyzvdefs.h"

class TZVBitmap;

// Destination pixel (x, y) = source pixel (min(SW-1, Trunc(x SW/DW)), min(SH-1, Trunc(y SH/DH))),
// copied byte for byte; Source and Dest share the pixel format. A zv8p palette is copied.
void StretchNearest(TZVBitmap* Source, TZVBitmap* Dest, TObject* Sender, const TZVProgressEvent& OnProgress);

// Linear interpolation between the two neighbouring source pixels when enlarging, the average
// of each destination pixel's own box of source pixels when shrinking. Rect (inclusive, or
// nullptr, or 0,0,-1,-1 for all) limits the destination area computed.
void ResampleFastLinearRGB24(TZVBitmap* Source, TZVBitmap* Dest, TObject* Sender, const TRect* Rect,
                             const TZVProgressEvent& OnProgress);
void ResampleFastLinearGray8(TZVBitmap* Source, TZVBitmap* Dest, const TRect* Rect);
void ResampleFastLinearGray16(TZVBitmap* Source, TZVBitmap* Dest);

// Area resampling over the exact overlap of source and destination pixels, interpolating
// (bilinear or bicubic) in the directions that enlarge. zv8g or zv24RGB (ResampleSmooth8),
// zv16g or zvRGB48 (ResampleSmooth16); Dest in Source's format. SourceAlpha (zv8g, Source's
// size) steers the bilinear four-pixel blend of 24-bit pictures.
void ResampleSmooth8(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TObject* Sender,
                     const TZVProgressEvent& OnProgress, bool Bicubic);
void ResampleSmooth16(TZVBitmap* Source, TZVBitmap* Dest, bool Bicubic, TObject* Sender,
                      const TZVProgressEvent& OnProgress);

// Cubic convolution (a = -1) of four samples at T in [0, 1] between P0 and P1, clamped to
// [Min, Max].
double CubicConvolution4(double Pm1, double P0, double P1, double P2, double Max, double Min, double T);

// One-bit results that keep a colour whenever any pixel of the destination pixel's box has it:
// white (KeepWhite) or black. Dest becomes zv1g.
void ProjectRGB24To1Bit(TZVBitmap* Source, TZVBitmap* Dest, bool KeepWhite, TObject* Sender,
                        const TZVProgressEvent& OnProgress);
void Project1BitTo1Bit(TZVBitmap* Source, TZVBitmap* Dest, bool KeepWhite);

// zv1g into a zv24RGB destination as grey: linear in 17-bit fixed point, or the box share of
// set bits when both sides shrink.
void Resample1BitFast(TZVBitmap* Source, TZVBitmap* Dest);
// Box share of set bits of the inclusive source rectangle, into the whole zv24RGB Dest.
void Shrink1BitToRGB24(TZVBitmap* Source, Integer Left, Integer Top, TZVBitmap* Dest, Integer Bottom, Integer Right);
