// Resampling an image whose horizontal and vertical resolutions differ so that its pixels
// become square.
#pragma once
#include <memory>
#include "SysTypes.h"

class TZVBitmap;
class TIOParams;

// The size Bitmap takes to get square pixels, from the parameters' Width and Height and their
// resolutions: the height changes when it is the smaller side, else the width. False when nothing
// is to be done (equal resolutions, one of them below 1, an empty bitmap or an empty stored size,
// or a new size below one pixel).
bool SquarePixelsSize(const TZVBitmap* Bitmap, const TIOParams* Params, Integer& NewWidth, Integer& NewHeight);

// The bitmap resampled to square pixels, its parameters' resolution and stored size set to match.
// Null when nothing is to be done (Bitmap and Params are then untouched); the caller owns the new
// bitmap otherwise. Filtered resamples in 24-bit colour with the settings' resampling filter and
// converts Bitmap to 24-bit colour first; else the new bitmap keeps Bitmap's pixel format and
// takes the nearest pixels. The alpha plane is not carried over.
std::unique_ptr<TZVBitmap> AdjustDpiAspect(TZVBitmap* Bitmap, TIOParams* Params, bool Filtered);
