// The size-changing routines behind the processing component's canvas resize, resample and
// flip: final sizes of a resample request, resampling with a filter (alpha plane included),
// mirroring in every pixel format, and painting fully transparent pixels.
#pragma once
#include "hyzvdefs.h"

class TZVBitmap;

enum TZVFlipDirection : uint8_t { zvfdHorizontal = 0, zvfdVertical = 1 };
enum TZVHAlign : uint8_t { zvhaLeft = 0, zvhaCenter = 1, zvhaRight = 2 };
enum TZVVAlign : uint8_t { zvvaTop = 0, zvvaCenter = 1, zvvaBottom = 2 };

// Turns a requested size into the final one: 0 keeps the source side, -1 follows the other side
// in proportion, another negative value counts by its magnitude, every side at least 1; with Fit
// (only when both sides are at least 1) the source is fitted into the box keeping its aspect.
// Both sides negative are returned unchanged.
void ComputeResampleSize(Integer& Width, Integer& Height, Integer SourceWidth, Integer SourceHeight, bool Fit);

// Resamples Source into Dest, whose size the caller has set; Dest's pixel format may change
// (zv24RGB for filters that work in 24 bits, zv1g for projections of one-bit sources). The
// alpha plane follows with the same filter.
void ResampleBitmapTo(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter, const TZVProgressEvent& OnProgress,
                      TObject* Sender);
void ResampleBitmapInPlace(TZVBitmap* Bitmap, TResampleFilter Filter, Integer NewWidth, Integer NewHeight,
                           const TZVProgressEvent& OnProgress, TObject* Sender);

// Mirrors the pixels (palette and attributes stay), then the alpha plane. Raises EZVException
// for a direction other than the two.
void FlipBitmap(TZVBitmap* Bitmap, TZVFlipDirection Direction);

// zv24RGB only: every pixel with alpha 0 takes Colour.
void FillTransparentPixels(TZVBitmap* Bitmap, TRGB Colour);
