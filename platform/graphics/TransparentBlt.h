// Drawing a picture through a monochrome mask, as the class library's TransparentStretchBlt does.
#pragma once
#include "Canvas.h"

// Stretches the source rectangle of Source into the destination rectangle of Dest; where the
// mask (a 1-bit bitmap on Mask, read from MaskX, MaskY over the source's extent) has a 1 bit
// the destination is left as it is, where it has a 0 bit the source pixel is drawn. Returns false
// when a canvas has no bitmap.
bool TransparentStretchBlt(TCanvas* Dest, Integer DstX, Integer DstY, Integer DstW, Integer DstH, TCanvas* Source,
                           Integer SrcX, Integer SrcY, Integer SrcW, Integer SrcH, TCanvas* Mask, Integer MaskX,
                           Integer MaskY);
