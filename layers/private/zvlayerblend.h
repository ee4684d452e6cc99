// The composition's everyday cases of a layer's rendering, done here without the general
// stretch painter: a rendering blended at its own size, and a rendering made at twice the size
// halved by the fast linear filter. Both give exactly the pixels of the general paths.
#pragma once
#include "zvxBitmaps.h"

namespace zvlayerblend {

// Asks for the memory of Bytes bytes at P ahead of its use (nothing for nil): rows of layer
// renderings and of the composition lie far apart, and each first touch would wait on memory.
// Each cache line is asked for by an instruction of its own: the compiler's builtin was dropped.
inline void FetchAhead(const void* P, size_t Bytes) {
  if (!P || Bytes == 0) return;
  const auto* b = static_cast<const Byte*>(P);
  auto line = [](const Byte* L) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*L));
#else
    __builtin_prefetch(L);
#endif
  };
  for (size_t o = 0; o < Bytes; o += 64) line(b + o);
  line(b + Bytes - 1);
}

// Blends the SrcW x SrcH rectangle at (SrcX, SrcY) of Source into Dest at (DestX, DestY) through
// Source's alpha plane, as TZVBitmap::StretchDrawToEx does at its own size. False, with nothing
// drawn, when the case is not one of these: 24-bit memory pixels on both sides, a partly
// transparent alpha plane in use, an opacity from 0 to 1, no blend operation or display
// settings, the sizes equal, and the source rectangle inside Source once Dest's edges cut it.
bool BlendAtOwnSize(TZVBitmap* Source, TZVBitmap* Dest, Integer DestX, Integer DestY, Integer DestW, Integer DestH,
                    Integer SrcX, Integer SrcY, Integer SrcW, Integer SrcH, bool EnableAlpha, Integer Transparency,
                    double Opacity, TZVBlendOperation Operation);

// One row of Width 32-bit pixels from two rows of twice as many: each byte the truncated mean of
// the truncated means of its pair in both rows, as the halving of colours and alpha apart makes it.
void HalveRow32(const Byte* S0, const Byte* S1, Integer Width, Byte* Out);

// Out becomes Source halved in both directions, as TZVBitmap::ResampleForDrawing makes it with
// the fast linear filter (each pixel the truncated mean of two truncated means). False unless
// Source is a 24-bit memory image of exactly twice Width x Height and Out could be had in memory;
// Out may then have been allocated, and is to be made by the general path.
bool HalveForDrawing(TZVBitmap* Source, TZVBitmap& Out, Integer Width, Integer Height, bool EnableAlpha);

}  // namespace zvlayerblend
