// Colour reduction: two-colour detection for the image writers and the threshold kernel of
// the container's conversion to one bit.
#pragma once
#include <memory>
#include "hyzvdefs.h"
#include "zvpixels.h"

class TZVBitmap;

// A new zv1g image of Bitmap's size when Bitmap holds exactly two colours (any pixel format):
// the darker colour (by rounded grey level) is Color0 and 0 bits, the other Color1 and set
// bits. nullptr for one colour or more than two.
std::unique_ptr<TZVBitmap> ExtractTwoColorBitmap(const TZVBitmap* Bitmap, TRGB& Color0, TRGB& Color1);

// True when every pixel of Bitmap (any pixel format, read as RGB) has one colour, returned in
// Color; the scan ends at the first pixel that differs.
bool SingleColorOf(const TZVBitmap* Bitmap, TRGB& Color);

// Fills Dest (zv1g, Source's size) from Source: a pixel is white when its grey level reaches the
// threshold. Threshold 0..255 is fixed, -2 the maximum-entropy threshold of the grey histogram,
// -1 the automatic level: the exact mean of the pixels' greys, rounded up, so that the darker part
// of a picture turns black and its lighter part white (a picture of one grey level keeps the nearer
// of black and white: 0..127 black, 128..255 white). A zv1g source is copied. Installed as the container's
// threshold hook by InstallProcessingHooks.
void ThresholdTo1Bit(const TZVBitmap* Source, TZVBitmap* Dest, Integer Threshold, TZVProgressRecord& Progress);

// Counts of the grey levels of every pixel.
void GreyHistogram(const TZVBitmap* Bitmap, Int64 (&Counts)[256]);
// The average colour: row sums divided by the width, summed and divided by the height.
TRGB AverageColor(const TZVBitmap* Bitmap);

class TZVQuantizer;

// The palette index nearest to Color by squared RGB distance; the first minimum wins.
Integer FindNearestPaletteIndex(const TRGB* Palette, Integer Count, const TRGB& Color);

// zv24RGB only: the content becomes a zv1g image by the 8 x 8 ordered dither; pixels whose
// channels are all 251 or more are always white.
void ConvertTo1BitOrderedDither(TZVBitmap* Bitmap, TZVProgressRecord& Progress);
// zv24RGB only: the content becomes the zv1g image ThresholdTo1Bit makes of it.
void ConvertTo1BitThreshold(TZVBitmap* Bitmap, Integer Threshold, TZVProgressRecord& Progress);

// zv24RGB only: every pixel becomes its colour in a palette of NumColors (1..256) built over
// the image. Palette (when given) receives the palette and is grown to hold it.
void QuantizeInPlace(TZVBitmap* Bitmap, Integer NumColors, TZVArrayOfTRGB* Palette, TObject* Sender,
                     const TZVProgressEvent& Progress);
// Dest becomes a zv8p image of Source's (zv24RGB) size with NumColors (1..256) palette entries,
// the colours spread by Floyd-Steinberg error diffusion.
void DitherToPalette(TZVBitmap* Source, TZVBitmap* Dest, Integer NumColors);

// Converts Count pixels of one row between bit depths for the image writers; packed
// destinations must be zeroed by the caller. Returns the destination bytes of the row, 0 for a
// pair of depths it does not convert.
Integer QuantizeRowToIndices(const Byte* Source, Byte* Dest, Integer SourceBits, TZVQuantizer* Quantizer,
                             const TRGB* Palette, Integer Count, Integer DestBits);
