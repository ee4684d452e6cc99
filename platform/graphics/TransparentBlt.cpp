#include "TransparentBlt.h"

#include <cstdlib>

#include "Graphics.h"

namespace {
constexpr TCopyMode kDstAndNotSrc = 0x00220326;
}

bool TransparentStretchBlt(TCanvas* Dest, Integer DstX, Integer DstY, Integer DstW, Integer DstH, TCanvas* Source,
                           Integer SrcX, Integer SrcY, Integer SrcW, Integer SrcH, TCanvas* Mask, Integer MaskX,
                           Integer MaskY) {
  if (!Dest || !Source || !Mask || !Dest->Target() || !Source->Target() || !Mask->Target()) return false;
  Integer w = std::abs(SrcW), h = std::abs(SrcH);
  if (w == 0 || h == 0 || DstW == 0 || DstH == 0) return true;
  // The mask in colour: 0 bits black, 1 bits white.
  TBitmap maskc(w, h, pf24bit);
  maskc.Canvas()->BitBlt(0, 0, w, h, Mask, MaskX, MaskY, SRCCOPY);
  // The source with black where the mask keeps the destination.
  TBitmap src(w, h, pf24bit);
  src.Canvas()->BitBlt(0, 0, w, h, Source, SrcX, SrcY, SRCCOPY);
  src.Canvas()->BitBlt(0, 0, w, h, maskc.Canvas(), 0, 0, kDstAndNotSrc);
  // Flip by the signs of the source extent as the platform's stretch does.
  Integer sx = SrcW < 0 ? w : 0, sy = SrcH < 0 ? h : 0;
  Integer sw = SrcW < 0 ? -w : w, sh = SrcH < 0 ? -h : h;
  Dest->StretchBlt(DstX, DstY, DstW, DstH, maskc.Canvas(), sx, sy, sw, sh, SRCAND);
  Dest->StretchBlt(DstX, DstY, DstW, DstH, src.Canvas(), sx, sy, sw, sh, SRCPAINT);
  return true;
}
