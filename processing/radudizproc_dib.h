// Packed DIBs (a 40-byte header, a colour table or bit masks, the rows bottom-up, each padded to
// 4 bytes) to and from images, their drawing onto a canvas, a gamma table over a 24-bit DIB,
// and the small bit, byte-order and palette routines these share.
#pragma once
#include <memory>
#include <vector>
#include "hyzvdefs.h"
#include "zvpixels.h"

class TZVBitmap;
class TZVBaseBitmap;
class TZVDibbitmap;
class TBitmap;
class TCanvas;

// A packed DIB block; the owner frees it with itself.
using TZVPackedDIB = std::vector<Byte>;

// The rectangle x1..x2-1 x y1..y2-1 (x2, y2 of 0 mean the image's edge, the rectangle is cut to
// the image) as a packed DIB at the given resolution: zv1g as 1 bit, zv8p and zv8g as 8 bits with
// their table, zv24RGB as 24 bits, every other format converted to 24 bits first. Empty when
// the block cannot be had.
TZVPackedDIB _CopyBitmaptoDIBEx(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, Integer DpiX,
                                Integer DpiY);

// Fills Bitmap (zv1g for 1-bit DIBs, zv24RGB otherwise) from the DIB of DibSize bytes and
// returns its bit count. Bits, when not nil, holds the pixel data (BitsSize bytes) in place of
// the data after the header; the YUV layouts take theirs from it. A block whose header, sizes,
// colour count, masks or pixel data do not fit raises EZVException before anything is allocated.
Integer CopyPackedDIBToBitmap(const Byte* Dib, Int64 DibSize, TZVBaseBitmap* Bitmap, const Byte* Bits = nullptr,
                              Int64 BitsSize = 0);
// The same into a DIB raster: 1 bit for 1-bit DIBs, else 24 bits.
Integer DrawPackedDIBToDibBitmap(const Byte* Dib, Int64 DibSize, TZVDibbitmap* Target, const Byte* Bits = nullptr,
                                 Int64 BitsSize = 0);
// Every colour byte of an uncompressed 24-bit DIB through Round((i / 255)^(1 / Gamma) x 255).
// Raises EZVException for a gamma of 0 or below.
void GammaCorrectPackedDIB(TZVPackedDIB& Dib, double Gamma);

// The drawing context of the DIB-drawing wrappers over our own canvas.
class TZVDrawDibContext {
 public:
  bool Open = true;
};
std::unique_ptr<TZVDrawDibContext> OpenDrawDibContext();
// Draws the DIB described by Header (a 40-byte header with its table or masks, HeaderSize
// bytes) and Bits (nil: the pixels follow the header) from the source rectangle, stretched to
// the destination rectangle (nearest pixel) of DC. A negative destination size takes the source
// size. False when there is nothing to draw onto or the DIB is refused.
bool DrawDibToDC(TZVDrawDibContext* Context, TCanvas* DC, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                 const Byte* Header, Int64 HeaderSize, const Byte* Bits, Int64 BitsSize, Integer xSrc, Integer ySrc,
                 Integer dxSrc, Integer dySrc, Cardinal Flags);
bool CloseDrawDibContext(std::unique_ptr<TZVDrawDibContext>& Context);
// Our canvases are true colour: there is no palette to realise (0 entries changed).
Integer RealizeDrawDibPalette(TZVDrawDibContext* Context, TCanvas* DC, bool Background);

void CopyVclBitmap(TBitmap* Source, TBitmap* Dest);
std::unique_ptr<TBitmap> CloneVclBitmap(TBitmap* Source);

// Bits counted from the most significant bit of each byte.
void CopyBitRun(Byte* Dest, const Byte* Source, Integer DestBitOffset, Integer SourceBitOffset, Integer BitCount,
                Integer SourceLength);
void CopyBitsOneByOne(Byte* Dest, const Byte* Source, Integer DestIndex, Integer SourceIndex, Integer BitCount);

void CopyRGBSwapped(void* Dest, const void* Source, Integer Count);
void SwapRBInRow(void* Buffer, Integer Count);
void SwapRB48InRow(void* Buffer, Integer Count);
void SwapRBInTriples(void* Buffer, Integer Unused, Integer Count);

// (R wr + G wg + B wb) div 100 of a 0x00RRGGBB colour with the global grey weights.
Integer RGBToGrayLevel(Integer Colour);
// The first entry with the smallest sum of absolute differences; 0 for an empty palette. (The
// squared-distance search is FindNearestPaletteIndex of the colour reduction.)
Integer FindNearestPaletteIndexL1(const TRGB* Palette, Integer Count, const TRGB& Colour);
