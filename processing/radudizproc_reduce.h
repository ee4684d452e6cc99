// Colour reduction: two-colour detection for the image writers and the threshold kernel of
// the container's conversion to one bit.
#pragma once
#include <memory>
#include "zvpixels.h"

class TZVBitmap;

// A new zv1g image of Bitmap's size when Bitmap holds exactly two colours (any pixel format):
// the darker colour (by rounded grey level) is Color0 and 0 bits, the other Color1 and set
// bits. nullptr for one colour or more than two.
std::unique_ptr<TZVBitmap> ExtractTwoColorBitmap(TZVBitmap* Bitmap, TRGB& Color0, TRGB& Color1);

// Fills Dest (zv1g, Source's size) from Source: a pixel is white when its grey level reaches the
// threshold. Threshold 0..255 is fixed, -1 the grey of the average colour, -2 the maximum-entropy
// threshold of the grey histogram. A zv1g source is copied. Installed as the container's
// threshold hook by InstallProcessingHooks.
void ThresholdTo1Bit(TZVBitmap* Source, TZVBitmap* Dest, Integer Threshold, TZVProgressRecord& Progress);

// Counts of the grey levels of every pixel.
void GreyHistogram(TZVBitmap* Bitmap, Int64 (&Counts)[256]);
// The average colour: row sums divided by the width, summed and divided by the height.
TRGB AverageColor(TZVBitmap* Bitmap);
