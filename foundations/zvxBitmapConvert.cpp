// Pixel-format conversion members of TZVBitmap; the row routines live in zvxConvert.
#include <algorithm>
#include <cstring>
#include <memory>
#include "Graphics.h"
#include "zvbufstream.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvworkbmp.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"

namespace {

}  // namespace

void TZVBitmap::SetPixelFormat(TZVPixelFormat Format) {
  if (Format == GetPixelFormat()) return;
  if (IsVirtual()) {
    // For a virtual image only the reported format changes; no pixel is read or converted here.
    FPixelFormat = Format;
    return;
  }
  ConvertPixelFormat(Format);
}

void TZVBitmap::ConvertPixelFormat(TZVPixelFormat Format) {
  // Nothing to convert; the conversion routines would re-allocate and copy nothing back.
  if (Format == GetPixelFormat() && !IsEmpty()) return;
  if (FLocation == zvTBitmap) {
    ConvertVclPixelFormat(Format);
    return;
  }
  ZVConvertInPlace(this, Format);
}

// A platform bitmap holds 1, 8, 24 and 32 bits: only the pairs it can hold change it; the
// container's format then follows the bitmap.
void TZVBitmap::ConvertVclPixelFormat(TZVPixelFormat Format) {
  // The platform bitmap is created on first need, and the flag marks it as owned by this
  // container.
  if (!FVclBitmap) {
    FVclBitmap = new TBitmap();
    FVclBitmapNotOwned = false;
  }
  TBitmap* bmp = FVclBitmap;
  // Without pixels there is nothing to convert, so only the bitmap's depth is set, for 1-bit and
  // 24-bit requests; other formats leave it as it is.
  if (bmp->Width() <= 0 || bmp->Height() <= 0) {
    if (Format == zv1g) bmp->SetPixelFormat(pf1bit);
    else if (Format == zv24RGB) bmp->SetPixelFormat(pf24bit);
  } else {
    const TPixelFormat pf = bmp->PixelFormat();
    // A pair not listed below keeps to == pf. An 8-bit bitmap asked for zv1g, for example, is not
    // converted, and the final SyncFromTBitmap sets the container by the bitmap it still has.
    TPixelFormat to = pf;
    if (pf == pf1bit && (Format == zv8g || Format == zv24RGB)) to = Format == zv8g ? pf8bit : pf24bit;
    else if (pf == pf8bit && Format == zv24RGB) to = pf24bit;
    else if (pf == pf24bit && (Format == zv1g || Format == zv8g || Format == zv32RGBA))
      to = Format == zv1g ? pf1bit : Format == zv8g ? pf8bit : pf32bit;
    else if (pf == pf32bit && Format == zv24RGB) to = pf24bit;
    if (to != pf) {
      // Through memory containers: the conversion rules are the table's.
      SyncFromTBitmap();
      // The old rows and palette are saved and converted in memory first, because changing the
      // bitmap's depth replaces the storage they are read from.
      TZVBitmap from(FWidth, FHeight, FPixelFormat);
      TZVBitmap into(FWidth, FHeight, Format);
      // If either helper has no storage, the bitmap keeps its old depth and pixels.
      if (from.IsEmpty() || into.IsEmpty()) return;
      ZVCopyRows(this, &from);
      CopyPaletteTo(&from);
      into.OneBitConversion = OneBitConversion;
      ZVCopyConvert(&from, &into);
      bmp->SetPixelFormat(pfDevice);
      bmp->SetPixelFormat(to);
      // Pixels of an 8-bit platform bitmap are palette indexes, so grey values need a grey palette
      // to show as grey.
      if (Format == zv8g) SetTBitmapGrayPalette(bmp);
      // The container has to describe the bitmap's new rows before the converted pixels are copied
      // into them.
      SyncFromTBitmap();
      ZVCopyRows(&into, this);
    }
  }
  SyncFromTBitmap();
  // The bitmap's rows may have moved, so row addresses taken before this call are no longer valid.
  RebuildScanlineTable();
  Changed();
}

void TZVBitmap::CopyConvertFrom(const TZVBitmap* Source) {
  ZVCopyConvert(Source, this);
  // The conversion fills the container's palette; the platform bitmap has its own, which has to
  // follow.
  if (GetPixelFormat() == zv8p) SyncPaletteToTBitmap();
}

bool TZVBitmap::EnsurePixelFormatIn(TZVPixelFormatSet Allowed, bool Convert) {
  const TZVPixelFormat current = GetPixelFormat();
  // An empty set means no restriction. False is returned only for a format outside the set with
  // Convert off, and the image is then unchanged.
  if (Allowed.Empty() || Allowed.Contains(current)) return true;
  if (!Convert) return false;
  SetPixelFormat(ZVPreferredPixelFormat(current, Allowed.Mask()));
  return true;
}

void TZVBitmap::CopyFromTBitmap(TBitmap* Bitmap) {
  if (!Bitmap) return;
  if (FLocation != zvTBitmap) {
    ZVCopyFromTBitmap(this, Bitmap);
    return;
  }
  // The caller's bitmap is never changed: other formats are switched on a copy.
  TBitmap copy;
  const TBitmap* src = Bitmap;
  const TPixelFormat pf = Bitmap->PixelFormat();
  // 1, 24 and 32 bits are taken as they are. Any other depth, such as 8-bit with a palette,
  // arrives as 24-bit.
  if (pf != pf1bit && pf != pf24bit && pf != pf32bit) {
    copy.Assign(Bitmap);
    copy.SetPixelFormat(pf24bit);
    src = &copy;
  }
  if (!FVclBitmap) {
    FVclBitmap = new TBitmap();
    FVclBitmapNotOwned = false;
  }
  // The caller may pass the very bitmap this container holds; then only the description below is
  // refreshed.
  if (src != FVclBitmap) FVclBitmap->Assign(src);
  FMustReallocate = false;
  SyncFromTBitmap();
  RebuildScanlineTable();
  Full = false;
  Changed();
}

void TZVBitmap::CopyFromDibbitmap(TZVDibbitmap* Source) {
  if (!Source || FLocation != zvTBitmap) {
    ZVCopyFromDibbitmap(this, Source);
    return;
  }
  const Integer bits = Source->GetBitCount();
  if (bits == 1 || bits == 24) {
    if (!FVclBitmap) {
      FVclBitmap = new TBitmap();
      FVclBitmapNotOwned = false;
    }
    // Format and size are set on the bitmap first, and the container then reads both back, so the
    // row copy below works with matching row lengths.
    FVclBitmap->SetPixelFormat(bits == 1 ? pf1bit : pf24bit);
    FVclBitmap->SetSize(Source->GetWidth(), Source->GetHeight());
    SyncFromTBitmap();
    RebuildScanlineTable();
  }
  // Other depths keep the current storage; rows are copied into it as they are.
  const Int64 n = std::min(GetRowLen(), Source->GetRowLen());
  const Integer h = std::min(GetHeight(), Source->GetHeight());
  for (Integer y = 0; y < h; ++y) {
    const void* s = Source->GetScanline(y);
    void* d = GetScanline(y);
    if (s && d && n > 0) std::memcpy(d, s, size_t(n));
  }
  Changed();
}

void TZVBitmap::ConvertTBitmapToGray(TBitmap* Source, TBitmap* Dest) { ZVConvertTBitmapToGray(Source, Dest); }

void TZVBitmap::SetFromMask(TZVMask* Mask) {
  // No mask counts as everything selected, so the present pixels are set to 255 and the size
  // stays.
  if (!Mask) {
    Fill(255);
  } else {
    const TZVPixelFormat f = Mask->BitsPerPixel() == 1 ? zv1g : zv8g;
    Allocate(Mask->Width(), Mask->Height(), f);
    if (!IsEmpty()) {
      TZVAccessScope s(this, 2);
      const Int64 n = std::min(GetRowLen(), Mask->RowLen());
      for (Integer y = 0; y < GetHeight(); ++y) {
        void* d = GetScanline(y);
        if (!d) continue;
        // A mask without bits gives rows of zeros.
        const Byte* m = Mask->HasBits() ? Mask->GetScanline(y) : nullptr;
        if (m) std::memcpy(d, m, size_t(n));
        else std::memset(d, 0, size_t(GetRowLen()));
      }
    }
    Full = Mask->Full;
  }
  if (FIsAlphaPlane && GetPixelFormat() == zv1g) ZVConvertInPlace(this, zv8g);  // 1-bit rows become 0 and 255
  Changed();
}

void TZVBitmap::CopyToMask(TZVMask* Mask) {
  if (!Mask) return;
  const TZVPixelFormat f = GetPixelFormat();
  // Other formats return before the mask is touched, so it keeps its old content.
  if (f != zv1g && f != zv8g && f != zv24RGB) return;
  // The mask takes the image's size before the empty check, so its former content is gone even
  // when no row follows.
  Mask->Allocate(GetWidth(), GetHeight(), f == zv1g ? 1 : 8);
  if (IsEmpty()) return;
  TZVAccessScope s(this, 1);
  TZVConvertContext ctx;
  ctx.LoadWeights();
  const Int64 n = std::min(GetRowLen(), Mask->RowLen());
  for (Integer y = 0; y < GetHeight(); ++y) {
    const void* src = GetScanline(y);
    Byte* m = Mask->GetScanline(y);
    if (!src || !m) continue;
    if (f == zv24RGB) {
      const auto* p = static_cast<const TRGB*>(src);
      // Each pixel becomes a weighted sum divided by 100 and then by 4. White stays 255 when the
      // weights add up to 400: 255 * 400 / 100 = 1020, and 1020 >> 2 = 255.
      for (Integer x = 0; x < GetWidth(); ++x)
        m[x] = Byte(((p[x].r * ctx.WeightR + p[x].g * ctx.WeightG + p[x].b * ctx.WeightB) / 100) >> 2);
    } else {
      std::memcpy(m, src, size_t(n));
    }
  }
  // Full describes mask values, so it is carried over for copied rows but not for greys computed
  // from colours.
  if (f != zv24RGB) Mask->Full = Full;
  Mask->RecomputeBounds();  // the box follows the copied pixels
}

bool TZVBitmap::HasOnlyGrayPixels() { return ZVHasOnlyGrayPixels(this); }

void TZVBitmap::NormalizeFloatRange() { ZVNormalizeFloatRange(this); }
