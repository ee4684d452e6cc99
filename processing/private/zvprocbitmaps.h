// Small bitmap checks shared by the resampling and resizing units.
#pragma once

#include "zvxBitmaps.h"

namespace zvprocbitmaps {

inline bool Sized(TZVBitmap* B) { return B && B->Width() > 0 && B->Height() > 0; }

// Allocates Dest in Format at its own size unless it has it already; the alpha plane stays.
inline void MakeFormat(TZVBitmap* Dest, TZVPixelFormat Format) {
  if (Dest->PixelFormat() == Format) return;
  auto plane = Dest->DetachAlphaChannel(false);
  const Integer w = Dest->Width(), h = Dest->Height();
  Dest->Allocate(w, h, Format);
  if (plane && !Dest->IsEmpty()) Dest->ReplaceAlphaChannel(std::move(plane));
}

}  // namespace zvprocbitmaps
