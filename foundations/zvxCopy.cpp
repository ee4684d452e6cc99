// Copying and geometry of TZVBitmap over its public interface.
#include "zvxCopy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include "SysUtils.h"
#include "zvicc.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

// Copies, combines, moves and resizes pixel rectangles, and passes flipping, rotation and
// resampling to functions plugged in through the four pointers below. Rectangle copies are clipped
// in 64 bits and then run row by row; region shifts, crops and selection copies build on that one
// path. Canvas resizing slides the kept pixels before the size changes and fills or re-centres
// them afterwards. The alpha plane is handled as a second bitmap beside the image, so operations
// here often do the same work twice, once per bitmap. The pointers start out null, and the
// operations that need them raise an exception until they are set.
TZVFlipProc ZVFlipHook = nullptr;
TZVRotateProc ZVRotateHook = nullptr;
TZVResampleSizeProc ZVResampleSizeHook = nullptr;
TZVResampleProc ZVResampleHook = nullptr;

namespace {

// Never returns. The callers test their hook and call this before they detach or change anything,
// so a missing kernel leaves the bitmap as it was.
[[noreturn]] void MissingKernel(const char* What) {
  throw EZVException(std::string(What) + " is not available: the processing library is not linked");
}

// The rectangle after clipping, or false when nothing is left.
struct Clip {
  // Filled by position in ClipRect and its callers, so the order of the fields matters.
  Integer SrcX, SrcY, DstX, DstY, Width, Height;
};
// C is both input and result, and is written only when true is returned. With DstX -3, SrcX 0 and
// Width 10, the source start becomes 3, the width 7 and the destination start 0.
bool ClipRect(TZVBitmap* Source, TZVBitmap* Dest, Clip& C) {
  // In 64 bits: callers may pass any 32-bit values.
  Int64 sx = C.SrcX, sy = C.SrcY, dx = C.DstX, dy = C.DstY, w = C.Width, h = C.Height;
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  // A rectangle wholly beyond either image copies nothing (rather than its edge column/row).
  if (dx >= Dest->Width() || dy >= Dest->Height()) return false;
  // Tested after the shift above, which can push the start past the source: DstX -50 from column 0
  // of a 40-pixel source gives sx 50 and copies nothing.
  if (sx >= Source->Width() || sy >= Source->Height()) return false;
  // Raising a negative source start neither narrows the rectangle nor moves the destination. A
  // caller that wants the gap kept must pass it as a destination offset, as ZVCrop does.
  sx = std::max<Int64>(sx, 0);
  sy = std::max<Int64>(sy, 0);
  w = std::min({w, Source->Width() - sx, Dest->Width() - dx});
  h = std::min({h, Source->Height() - sy, Dest->Height() - dy});
  if (w <= 0 || h <= 0) return false;
  // Narrowing back to 32 bits loses nothing here, because every value now lies within the two
  // images.
  C = Clip{Integer(sx), Integer(sy), Integer(dx), Integer(dy), Integer(w), Integer(h)};
  return true;
}

// The chord of row I of N rows of the ellipse inscribed in a rectangle Width wide.
void Chord(Integer I, Integer N, Integer Width, Integer& Start, Integer& Count) {
  // Rows are measured against N + 1, so the first and last still get a chord. For N 3 and Width
  // 100, row 0 has x = -1 and q = 0.75, giving Count 87 and Start 6; row 1 has q = 1 and takes the
  // full 100.
  const long double n1 = N + 1;
  const long double x = I + 1 - n1 / 2;
  const long double q = 1 - 4 * x * x / (n1 * n1);
  Count = q > 0 ? Integer(Round(std::sqrt(q) * Width)) : 0;
  Count = std::clamp(Count, 0, Width);
  Start = (Width - Count) / 2;
}

// Expects a rectangle already cut by ClipRect, since no coordinate is checked again. A row whose
// address comes back null is skipped and the others are still copied.
void CopyRectPixels(TZVBitmap* Source, TZVBitmap* Dest, const Clip& C, bool Ellipse) {
  const TZVPixelFormat sf = Source->PixelFormat(), df = Dest->PixelFormat();
  // The event writes its three bytes straight into the destination row. This case comes before the
  // format comparison because such a source need not be 24-bit itself.
  if (Source->OnGetPixel && df == zv24RGB) {
    TZVAccessScope d(Dest, 3);
    for (Integer i = 0; i < C.Height; ++i) {
      auto* row = static_cast<Byte*>(Dest->GetScanline(C.DstY + i));
      if (!row) continue;
      for (Integer j = 0; j < C.Width; ++j) Source->OnGetPixel(Source, C.SrcX + j, C.SrcY + i, row + Int64(C.DstX + j) * 3);
    }
    return;
  }
  const bool bits = sf == zv1g && df == zv1g;
  const bool bitsToRGB = sf == zv1g && df == zv24RGB;
  if (!bits && !bitsToRGB && sf != df) return;
  if (sf == zvNone) return;
  // This is 0 for one-bit images, so only the whole-byte branch may use it.
  const Integer bpp = Source->BitCount() / 8;
  std::vector<Byte> buffer;  // one source row when both ends are the same container
  const bool same = Dest == Source;
  // One container gets a single scope, opened with the mode used for writing; two containers get
  // one scope each.
  TZVAccessScope s(Source, same ? 3 : 1);
  std::unique_ptr<TZVAccessScope> d;
  if (!same) d = std::make_unique<TZVAccessScope>(Dest, 3);
  // Within one image, rows moving down are copied from the bottom up.
  const bool upward = same && C.DstY > C.SrcY;
  for (Integer k = 0; k < C.Height; ++k) {
    const Integer i = upward ? C.Height - 1 - k : k;
    Integer start = 0, count = C.Width;
    if (Ellipse) Chord(i, C.Height, C.Width, start, count);
    if (count <= 0) continue;
    const Byte* src;
    // One-bit pixels have no byte address of their own, so src is the start of the whole row and
    // SrcX is added for each bit. In the other branch src already points at the first pixel of the
    // chord.
    if (bits || bitsToRGB) src = static_cast<const Byte*>(Source->GetScanline(C.SrcY + i));
    else src = static_cast<const Byte*>(Source->GetPixelAddress(C.SrcY + i, C.SrcX + start, count));
    if (!src) continue;
    const Int64 srcBytes = bits || bitsToRGB ? ZVRowLength64(Source->Width(), 1, 8) : Int64(count) * bpp;
    // Within one image the source and destination columns may overlap in the same row. Without
    // this copy, moving bits one column to the right would read bits that the loop has just
    // written.
    if (same) {
      buffer.assign(src, src + srcBytes);
      src = buffer.data();
    }
    auto* dst = static_cast<Byte*>(Dest->GetScanline(C.DstY + i));
    if (!dst) continue;
    if (bits) {
      for (Integer j = start; j < start + count; ++j) SetBitMsbFirst(dst, C.DstX + j, GetBitMsbFirst(src, C.SrcX + j));
    } else if (bitsToRGB) {
      for (Integer j = start; j < start + count; ++j) {
        // A set bit becomes 255 in all three channels, a clear bit 0.
        const Byte v = GetBitMsbFirst(src, C.SrcX + j) ? 255 : 0;
        std::memset(dst + Int64(C.DstX + j) * 3, v, 3);
      }
    } else {
      std::memmove(dst + Int64(C.DstX + start) * bpp, src, size_t(Int64(count) * bpp));
    }
  }
}

// A plane resized to Width x Height keeping its top-left content; new parts opaque.
void FitPlane(TZVBitmap* Plane, Integer Width, Integer Height) {
  // The old size must be read before the setters run, as it marks where the new area begins. Going
  // from 4 x 4 to 6 x 5 fills columns 4 to 5 over all five rows, then row 4 over all six columns.
  const Integer ow = Plane->Width(), oh = Plane->Height();
  if (ow == Width && oh == Height) return;
  Plane->SetWidth(Width);
  Plane->SetHeight(Height);
  if (Width > ow) Plane->FillRect(ow, 0, Width - 1, Height - 1, 255);
  if (Height > oh) Plane->FillRect(0, oh, Width - 1, Height - 1, 255);
  Plane->UpdateFullFlag();
}

}  // namespace

// Does nothing for an empty Source, so it cannot be used to clear Dest. Source's alpha plane is
// not copied; ZVCrop carries the plane over with a second call.
void ZVAssignImage(TZVBitmap* Dest, TZVBitmap* Source) {
  if (!Dest || !Source || Dest == Source || Source->IsEmpty()) return;
  // Taken off first so that freeing and reallocating the pixels leaves the plane alone. If the
  // allocation yields an empty image, the plane is released with this pointer.
  std::unique_ptr<TZVBitmap> plane = Dest->IsAlphaPlane() ? nullptr : Dest->DetachAlphaChannel(false);
  // A platform bitmap (perhaps the caller's) is reallocated in place rather than dropped.
  if (Dest->Location() != zvTBitmap) Dest->FreeStorage(false);
  Dest->Allocate(Source->Width(), Source->Height(), Source->PixelFormat());
  Dest->Full = false;
  if (!Dest->IsEmpty()) ZVCopyRows(Source, Dest);
  Source->CopyPaletteTo(Dest);
  Dest->ICCProfile()->Assign(Source->ICCProfile());
  // The alpha plane always has the image's size.
  if (plane && !Dest->IsEmpty()) {
    FitPlane(plane.get(), Dest->Width(), Dest->Height());
    Dest->ReplaceAlphaChannel(std::move(plane));
  }
  Dest->Changed();
}

void ZVCopyRectToEx(TZVBitmap* Source, TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX, Integer DstY,
                    Integer Width, Integer Height, bool CopyAlpha, bool Ellipse) {
  if (!Source || !Dest) return;
  // The planes go through the same function with CopyAlpha false, so the recursion is one level
  // deep.
  if (CopyAlpha && Source->HasAlphaChannel() && !Source->IsAlphaPlane() && !Dest->IsAlphaPlane()) {
    TZVBitmap* sp = Source->GetAlphaChannelOrNil();
    TZVBitmap* dp = Dest->GetAlphaChannel();
    // Opaque values copied into an opaque plane keep it opaque. In any other case the flag is
    // cleared without scanning the result.
    const bool full = sp->Full && dp->Full;
    ZVCopyRectToEx(sp, dp, SrcX, SrcY, DstX, DstY, Width, Height, false, Ellipse);
    dp->Full = full;
  }
  Clip c{SrcX, SrcY, DstX, DstY, Width, Height};
  if (ClipRect(Source, Dest, c)) CopyRectPixels(Source, Dest, c, Ellipse);
  Dest->Changed();
}

// Works on the planes themselves: either argument may be an alpha plane or an image that owns one.
// The rectangle is clipped against the planes, and both must be zv8g.
void ZVCombineAlphaRectTo(TZVBitmap* Source, TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX,
                          Integer DstY, Integer Width, Integer Height, Integer Operation, double Factor) {
  if (!Source || !Dest) return;
  TZVBitmap* sp = Source->IsAlphaPlane() ? Source : Source->GetAlphaChannel();
  TZVBitmap* dp = Dest->IsAlphaPlane() ? Dest : Dest->GetAlphaChannel();
  if (!sp || !dp || sp->PixelFormat() != zv8g || dp->PixelFormat() != zv8g) return;
  Clip c{SrcX, SrcY, DstX, DstY, Width, Height};
  if (ClipRect(sp, dp, c)) {
    std::vector<Byte> srcRow(size_t(c.Width));
    TZVAccessScope s(sp, 1);
    TZVAccessScope d(dp, 3);
    for (Integer i = 0; i < c.Height; ++i) {
      const auto* a = static_cast<const Byte*>(sp->GetScanline(c.SrcY + i));
      if (!a) continue;
      // The source row is copied out first because both arguments may share one plane, where
      // writing b could change source pixels still to be read.
      std::memcpy(srcRow.data(), a + c.SrcX, srcRow.size());
      auto* b = static_cast<Byte*>(dp->GetScanline(c.DstY + i));
      if (!b) continue;
      b += c.DstX;
      for (Integer j = 0; j < c.Width; ++j) {
        const Integer sv = srcRow[size_t(j)], dv = b[j];
        Integer v = dv;
        // With Factor 0.5, a source of 200 counts as 100: added to 180 it stops at 255, subtracted
        // from 60 it stops at 0. An unknown operation writes the old value back.
        switch (Operation) {
          case 0: v = std::max(sv, dv); break;
          case 1: v = std::min(sv, dv); break;
          case 2: v = Integer(std::min<Int64>(255, Round(Factor * sv) + dv)); break;
          case 3: v = Integer(std::max<Int64>(0, dv - Round(Factor * sv))); break;
          case 4: v = sv != 0 ? Integer(Round(Factor * sv)) : dv; break;
          default: break;
        }
        b[j] = ClampByte(v);
      }
    }
  }
  dp->Full = false;
  Dest->Changed();
}

// The mask's corners are inclusive, so Left 10 and Right 19 give a Dest 10 pixels wide. The whole
// bounding rectangle is copied first, and the mask is applied over it.
void ZVCopySelectionTo(TZVBitmap* Source, TZVBitmap* Dest, TZVMask* Mask) {
  if (!Source || !Dest || !Mask || Mask->IsEmpty()) return;
  const Integer w = Mask->Right - Mask->Left + 1, h = Mask->Bottom - Mask->Top + 1;
  Dest->Allocate(w, h, Source->PixelFormat());
  ZVCopyRectToEx(Source, Dest, Mask->Left, Mask->Top, 0, 0, w, h, false, false);
  Mask->CopyThroughMask(Dest, Source, true, false, true);
}

// The image and then its alpha plane go through the mask with the same arguments. Dest's plane is
// touched only when Source has one.
void ZVPasteSelectionTo(TZVBitmap* Source, TZVBitmap* Dest, TZVMask* Mask) {
  if (!Source || !Dest || !Mask || Mask->IsEmpty()) return;
  Mask->CopyThroughMask(Dest, Source, false, true, false);
  if (TZVBitmap* sp = Source->GetAlphaChannelOrNil()) {
    TZVBitmap* dp = Dest->GetAlphaChannel();
    if (dp) {
      Mask->CopyThroughMask(dp, sp, false, true, false);
      dp->Full = false;
    }
  }
}

// ---- geometry ----

void ZVShiftRegion(TZVBitmap* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2, Integer DestX, Integer DestY,
                   double Background, bool FillSource) {
  // Corners are inclusive. The 64-bit test rejects spans whose size, after adding 1, would not fit
  // in 32 bits.
  if (!Bitmap || X2 < X1 || Y2 < Y1) return;
  if (Int64(X2) - X1 >= INT32_MAX || Int64(Y2) - Y1 >= INT32_MAX) return;
  const Integer w = X2 - X1 + 1, h = Y2 - Y1 + 1;
  TZVBitmap temp(w, h, Bitmap->PixelFormat());
  if (temp.IsEmpty()) return;
  ZVCopyRectToEx(Bitmap, &temp, X1, Y1, 0, 0, w, h, false, false);
  // Must come after the copy into temp and before the copy back. That way the moved pixels win
  // where the target overlaps the old place, and only the vacated part shows Background.
  if (FillSource) Bitmap->FillRect(X1, Y1, X2, Y2, Background);
  ZVCopyRectToEx(&temp, Bitmap, 0, 0, DestX, DestY, w, h, false, false);
}

namespace {

// Runs while the bitmap still has its old size, since setting a smaller size cuts at the right and
// bottom. From width 10 to 6, centring moves columns 2 to 7 to column 0 and right alignment moves
// columns 4 to 9; left alignment needs no move.
void ShrinkStep(TZVBitmap* B, Integer NewWidth, Integer NewHeight, double Fill, Integer HorizAlign,
                Integer VertAlign) {
  const Integer w = B->Width(), h = B->Height();
  if (NewWidth < w && NewWidth > 0) {
    if (HorizAlign == 1) {
      const Integer x = (w - NewWidth) / 2;
      ZVShiftRegion(B, x, 0, x + NewWidth - 1, h - 1, 0, 0, Fill, true);
    } else if (HorizAlign == 2) {
      ZVShiftRegion(B, w - NewWidth, 0, w - 1, h - 1, 0, 0, Fill, true);
    }
  }
  if (NewHeight < h && NewHeight > 0) {
    if (VertAlign == 1) {
      const Integer y = (h - NewHeight) / 2;
      ZVShiftRegion(B, 0, y, w - 1, y + NewHeight - 1, 0, 0, Fill, true);
    } else if (VertAlign == 2) {
      ZVShiftRegion(B, 0, h - NewHeight, w - 1, h - 1, 0, 0, Fill, true);
    }
  }
}

// Runs after the size is set, with the old content at the top left. From width 6 to 10, centring
// fills columns 6 to 9, then moves columns 0 to 5 to column 2; the shift fills the vacated columns
// 0 and 1.
void GrowStep(TZVBitmap* B, Integer OldWidth, Integer OldHeight, double Fill, Integer HorizAlign,
              Integer VertAlign) {
  const Integer w = B->Width(), h = B->Height();
  if (B->IsEmpty()) return;
  if (OldWidth < w) {
    B->FillRect(OldWidth, 0, w - 1, h - 1, Fill);
    const Integer d = HorizAlign == 1 ? (w - OldWidth) / 2 : HorizAlign == 2 ? w - OldWidth : 0;
    // The height may have shrunk in the same resize, so only rows that still exist are moved.
    if (d > 0 && OldWidth > 0) ZVShiftRegion(B, 0, 0, OldWidth - 1, std::min(OldHeight, h) - 1, d, 0, Fill, true);
  }
  if (OldHeight < h) {
    B->FillRect(0, OldHeight, w - 1, h - 1, Fill);
    const Integer d = VertAlign == 1 ? (h - OldHeight) / 2 : VertAlign == 2 ? h - OldHeight : 0;
    // Moves rows across the full new width, because the columns were already placed by the step
    // above.
    if (d > 0 && OldHeight > 0) ZVShiftRegion(B, 0, 0, w - 1, OldHeight - 1, 0, d, Fill, true);
  }
}

}  // namespace

// Each axis is handled separately, so one call may shrink the width and grow the height. A virtual
// bitmap has only its size set.
void ZVResize(TZVBitmap* Bitmap, Integer NewWidth, Integer NewHeight, double Background, double AlphaFill,
              Integer HorizAlign, Integer VertAlign) {
  if (!Bitmap) return;
  if (Bitmap->IsVirtual()) {
    Bitmap->SetWidth(NewWidth);
    Bitmap->SetHeight(NewHeight);
    return;
  }
  const Integer ow = Bitmap->Width(), oh = Bitmap->Height();
  if (ow == NewWidth && oh == NewHeight) return;
  ShrinkStep(Bitmap, NewWidth, NewHeight, Background, HorizAlign, VertAlign);
  if (TZVBitmap* plane = Bitmap->GetAlphaChannelOrNil())
    ShrinkStep(plane, NewWidth, NewHeight, AlphaFill, HorizAlign, VertAlign);
  Bitmap->SetWidth(std::max(NewWidth, 0));
  Bitmap->SetHeight(std::max(NewHeight, 0));
  GrowStep(Bitmap, ow, oh, Background, HorizAlign, VertAlign);
  // Nothing here sizes the plane directly: this step counts on the setters above having taken it
  // along to the new size.
  if (TZVBitmap* plane = Bitmap->GetAlphaChannelOrNil()) {
    GrowStep(plane, ow, oh, AlphaFill, HorizAlign, VertAlign);
    plane->UpdateFullFlag();
  }
  Bitmap->Changed();
}

void ZVAddMargins(TZVBitmap* Bitmap, Integer Left, Integer Top, Integer Right, Integer Bottom, double Background,
                  double AlphaFill) {
  if (!Bitmap) return;
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  // One alignment cannot place unequal margins, so there are two resizes. For width 100, Left 10
  // and Right 5, the first goes to 110 aligned right, putting old column 0 at 10, and the second
  // to 115 aligned left. Negative margins cut.
  if (-Left < w && -Top < h) {
    if (Left != 0 || Top != 0) ZVResize(Bitmap, w + Left, h + Top, Background, AlphaFill, 2, 2);
    if (Right != 0 || Bottom != 0)
      ZVResize(Bitmap, Bitmap->Width() + Right, Bitmap->Height() + Bottom, Background, AlphaFill, 0, 0);
  } else {
    // Left or Top cuts away the whole image, so no old pixel may survive. The sizes were read
    // beforehand, because the final size still counts from them.
    Bitmap->MakeEmpty();
    ZVResize(Bitmap, Left + w + Right, Top + h + Bottom, Background, AlphaFill, 0, 0);
  }
}

void ZVCrop(TZVBitmap* Bitmap, Integer Left, Integer Top, Integer Right, Integer Bottom, TColor Background) {
  if (!Bitmap) return;
  if (Left == 0 && Top == 0 && Right == Bitmap->Width() - 1 && Bottom == Bitmap->Height() - 1) return;
  if (Right < Left || Bottom < Top) return;
  const Int64 w64 = Int64(Right) - Left + 1, h64 = Int64(Bottom) - Top + 1;
  if (w64 > INT32_MAX || h64 > INT32_MAX) return;
  const Integer w = Integer(w64), h = Integer(h64);
  TZVBitmap temp(w, h, Bitmap->PixelFormat());
  if (temp.IsEmpty()) return;
  if (Background != clNone) temp.Fill(Background);
  // A negative corner becomes a destination offset: Left -5 copies from source column 0 to column
  // 5 of temp. Passing the full w and h is fine, as ClipRect trims them.
  ZVCopyRectToEx(Bitmap, &temp, std::max(Left, 0), std::max(Top, 0), std::max(-Left, 0), std::max(-Top, 0), w, h,
                 false, false);
  // ZVAssignImage below copies temp's palette back, so temp must carry the right one by then.
  if (Bitmap->PixelFormat() == zv8p) Bitmap->CopyPaletteTo(&temp);
  TZVBitmap* plane = Bitmap->GetAlphaChannelOrNil();
  std::unique_ptr<TZVBitmap> tempPlane;
  // The plane has to be cropped before ZVAssignImage, which refits the old plane by its top-left
  // corner instead of by the crop rectangle.
  if (plane) {
    tempPlane = TZVBitmap::CreateAlphaPlane(w, h, zvMemory);  // opaque outside the image
    ZVCopyRectToEx(plane, tempPlane.get(), std::max(Left, 0), std::max(Top, 0), std::max(-Left, 0),
                   std::max(-Top, 0), w, h, false, false);
  }
  ZVAssignImage(Bitmap, &temp);
  if (tempPlane) {
    ZVAssignImage(Bitmap->GetAlphaChannel(), tempPlane.get());
    Bitmap->GetAlphaChannel()->UpdateFullFlag();
  }
}

// Corners are inclusive. When every pixel is transparent, Bounds still holds the whole image
// although the result is false.
bool ZVOpaqueBounds(TZVBitmap* Bitmap, TRect& Bounds) {
  Bounds = TRect{0, 0, Bitmap->Width() - 1, Bitmap->Height() - 1};
  TZVBitmap* plane = Bitmap->GetAlphaChannelOrNil();
  if (!plane) return !Bitmap->IsEmpty();
  Integer l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
  TZVAccessScope s(plane, 1);
  for (Integer y = 0; y < plane->Height(); ++y) {
    const auto* row = static_cast<const Byte*>(plane->GetScanline(y));
    if (!row) continue;
    for (Integer x = 0; x < plane->Width(); ++x)
      if (row[x] != 0) {
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        // Rows are visited from the top down, so the last assignment is the lowest row and needs
        // no max.
        b = y;
      }
  }
  if (r < 0) return false;
  Bounds = TRect{l, t, r, b};
  return true;
}

// Without an alpha plane the bounds are the whole image, so ZVCrop returns at once and the result
// is still true. The bounds never reach outside the image, so clNone leaves no undefined pixels.
bool ZVCropToOpaque(TZVBitmap* Bitmap) {
  TRect r;
  if (!Bitmap || !ZVOpaqueBounds(Bitmap, r)) return false;
  ZVCrop(Bitmap, r.Left, r.Top, r.Right, r.Bottom, clNone);
  return true;
}

// ---- processing kernels ----

void ZVFlip(TZVBitmap* Bitmap, Integer Direction) {
  if (!ZVFlipHook) MissingKernel("Flipping");
  ZVFlipHook(Bitmap, Direction);
  Bitmap->Changed();
}

// Image and plane are rotated in separate calls with the same angle and quality, then joined
// again. An angle of 0 returns before the hook is looked at.
void ZVRotateEx(TZVBitmap* Bitmap, double Angle, Integer Quality, TColor Background, TZVProgressEvent Progress,
                TObject* Sender) {
  if (!Bitmap || Angle == 0) return;
  if (!ZVRotateHook) MissingKernel("Rotation");
  TZVProgressRecord rec;
  rec.fOnProgress = Progress;
  rec.Sender = Sender;
  const TZVPixelFormat pf = Bitmap->PixelFormat();
  std::unique_ptr<TZVBitmap> plane = Bitmap->DetachAlphaChannel(false);
  TZVRotateKernel image, alpha;
  // At quality 2, a 24-bit image turned by 30 degrees is interpolated, while by 90 it takes the
  // shear kernel, as quality 1 does at any angle. A one-bit image uses the shear kernel with a
  // nearest-sample plane. Other formats use nearest for both.
  if (Quality == 0 || (pf != zv24RGB && pf != zv1g)) {
    image = alpha = zvrkNearest;
  } else if (std::fmod(Angle, 90.0) != 0 && Quality != 1 && pf == zv24RGB) {
    image = alpha = zvrkInterpolated;
  } else {
    image = zvrkShearAntialiased;
    alpha = pf == zv1g ? zvrkNearestGrey : zvrkShearPlane;
  }
  ZVRotateHook(Bitmap, image, Angle, Quality, Background, rec);
  if (plane) {
    // A record without a handler, so the caller gets progress for the image only.
    TZVProgressRecord quiet;
    ZVRotateHook(plane.get(), alpha, Angle, Quality, 0, quiet);  // background transparent
    Bitmap->ReplaceAlphaChannel(std::move(plane));
  }
  Bitmap->Changed();
}

void ZVResample(TZVBitmap* Bitmap, Integer NewWidth, Integer NewHeight, TResampleFilter Filter, Integer AspectMode,
                bool ShrinkOnly) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  // Compares the requested size, before the size hook has worked out any side given as -1.
  if (NewWidth == Bitmap->Width() && NewHeight == Bitmap->Height()) return;
  if (!ZVResampleSizeHook || !ZVResampleHook) MissingKernel("Resampling");
  Integer w = NewWidth, h = NewHeight;
  ZVResampleSizeHook(Bitmap, NewWidth, NewHeight, AspectMode, w, h);
  // Both sides must get smaller: 800 x 600 to 400 x 600 is left alone because the height does not
  // shrink.
  if (ShrinkOnly && (w >= Bitmap->Width() || h >= Bitmap->Height())) {
    Bitmap->Changed();
    return;
  }
  TZVProgressRecord rec;
  rec.fOnProgress = Bitmap->OnProgress;
  rec.Sender = Bitmap;
  ZVResampleHook(Bitmap, w, h, Filter, rec);
  Bitmap->Changed();
}

// A factor of 0.5 turns 100 x 60 into a request for 50 x 30, with aspect mode 0 and enlarging
// allowed.
void ZVResampleByFactor(TZVBitmap* Bitmap, double Factor, TResampleFilter Filter) {
  if (!Bitmap || Bitmap->IsEmpty() || Factor == 0) return;
  ZVResample(Bitmap, Integer(Round(Factor * Bitmap->Width())), Integer(Round(Factor * Bitmap->Height())), Filter, 0,
             false);
}
