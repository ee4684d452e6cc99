// Platform bitmap storage of TZVBitmap (Location zvTBitmap).
#include <algorithm>
#include <string>
#include "Canvas.h"
#include "Graphics.h"
#include "zvbufstream.h"
#include "zvxBitmaps.h"
#include "zverrortext.h"

namespace {

// Keeps the pixels of a TZVBitmap in a platform TBitmap and mirrors its size, format, row
// addresses and palette in the container's fields. The bitmap is made by AllocateVclStorage or
// ResizeVcl, or handed in through AttachTBitmap, and FVclBitmapNotOwned tells FreeVclBitmap
// whether to delete it. Rows are reached through FScanlineTable, so RebuildScanlineTable has to
// follow a change of size, format or pixel memory. Since a holder may change the bitmap directly,
// SyncFromTBitmap brings such changes back into the container, while SyncPaletteToTBitmap sends
// the palette the other way.
TZVPixelFormat FormatOfVcl(TBitmap* B, bool IsAlphaPlane) {
  switch (B->PixelFormat()) {
    case pf1bit: return zv1g;
    // An alpha plane counts as gray whatever palette its bitmap carries.
    case pf8bit: return IsAlphaPlane || IsTBitmapGrayPalette(B) ? zv8g : zv8p;
    case pf32bit: return zv32RGBA;
    default: return zv24RGB;
  }
}

const char* kNotAllowedSuffix =
    " pixel format not allowed when Location=zvTBitmap (Ensure TRadudizView.LegacyBitmap=false and "
    "TRadudizView.Bitmap is not used).";

}  // namespace

// Gives null for segments and file storage, because FAlignedBlock is set just for one-block
// memory.
void* TZVBitmap::GetPixelBlockBase() {
  if (FLocation == zvTBitmap && FVclBitmap) return FVclBitmap->Bits();
  return FAlignedBlock;
}

// An empty table stands for "no rows": it results from a missing bitmap or a zero size, and
// StoredRow then answers null.
void TZVBitmap::RebuildScanlineTable() const {
  FScanlineTable.clear();
  if (!FVclBitmap) return;
  const Integer h = FVclBitmap->Height();
  if (FVclBitmap->Width() <= 0 || h <= 0) return;
  FScanlineTable.resize(static_cast<size_t>(h));
  for (Integer y = 0; y < h; ++y) FScanlineTable[size_t(y)] = FVclBitmap->ScanLine(y);
}

// A caller's bitmap is merely let go. The flag is reset so that a bitmap made later counts as
// owned, and the table is cleared because its addresses belong to the old bitmap.
void TZVBitmap::FreeVclBitmap() {
  if (FVclBitmap && !FVclBitmapNotOwned) delete FVclBitmap;
  FVclBitmap = nullptr;
  FVclBitmapNotOwned = false;
  FScanlineTable.clear();
}

bool TZVBitmap::VclGeometryChanged() const {
  if (!FVclBitmap) return false;
  if (FVclBitmap->Width() != FWidth || FVclBitmap->Height() != FHeight) return true;
  if (FVclBitmap->BitCount() != FBitCount) return true;
  // Size and depth can stay the same while the pixel memory moves; the address of row 0 stands for
  // the whole table.
  if (FHeight > 0 && (FScanlineTable.empty() || FScanlineTable[0] != FVclBitmap->ScanLine(0))) return true;
  return false;
}

// Expects FWidth, FHeight and FPixelFormat to be set, as AllocateStorage does before calling it.
bool TZVBitmap::AllocateVclStorage() {
  try {
    const Int64 total = ZVTotalPhysicalMemory ? ZVTotalPhysicalMemory() : 0;
    // Platform bitmaps keep 32-bit aligned rows whatever the container's alignment.
    FRowLen = ZVRowLength64(FWidth, FBitCount, 32);
    // A total of 0 means the machine's memory is unknown, and the limit is then skipped.
    if (total > 0 && FRowLen * FHeight > total) return false;
    TPixelFormat pf;
    switch (FPixelFormat) {
      case zv1g: pf = pf1bit; break;
      case zv8p:
      case zv8g: pf = pf8bit; break;
      case zv16g:
        pf = pf8bit;
        // The container itself changes format here, which is why bit count and row length are
        // computed again below: at width 101 a row goes from 204 bytes to 104.
        FPixelFormat = zv8g;
        break;
      case zv24RGB: pf = pf24bit; break;
      case zv32RGBA: pf = pf32bit; break;
      // The throws for unsupported formats do not leave this method. The catch below turns them
      // into false, and SetLocation then puts the image back where it was.
      case zv32f: throw EZVException(std::string("zv32f") + kNotAllowedSuffix);
      case zvCMYK: throw EZVException(std::string("zvCMYK") + kNotAllowedSuffix);
      case zvRGB48: throw EZVException(std::string("zvRGB48") + kNotAllowedSuffix);
      case zvCIELab: throw EZVException(std::string("zvCIELab") + kNotAllowedSuffix);
      default: return false;
    }
    FBitCount = PixelFormatBits(FPixelFormat);
    FChannelCount = PixelFormatChannels(FPixelFormat);
    FRowLen = ZVRowLength64(FWidth, FBitCount, 32);
    // An attached bitmap is reshaped in place and stays the caller's.
    if (!FVclBitmapNotOwned || !FVclBitmap) {
      if (!FVclBitmap) FVclBitmap = new TBitmap();
      FVclBitmapNotOwned = false;
    }
    // At 1 x 1 the format changes have a single pixel to convert instead of the whole old picture.
    FVclBitmap->SetSize(1, 1);
    FVclBitmap->SetPixelFormat(pfDevice);
    FVclBitmap->SetPixelFormat(pf);
    FVclBitmap->SetSize(FWidth, FHeight);
    // FormatOfVcl tells zv8g from zv8p by this palette; without it the next sync would turn an
    // ordinary gray image into a palette image.
    if (FPixelFormat == zv8g) SetTBitmapGrayPalette(FVclBitmap);
    RebuildScanlineTable();
    return static_cast<Integer>(FScanlineTable.size()) == FHeight;
  } catch (...) {
    // The allocation answers only false; why goes to the debug log.
    ZVKeepBoundaryFailure("TZVBitmap: platform bitmap storage");
    return false;
  }
}

void TZVBitmap::ResizeVcl(Integer NewWidth, Integer NewHeight) {
  if (!FVclBitmap) {
    FVclBitmap = new TBitmap();
    FVclBitmapNotOwned = false;
  }
  try {
    FVclBitmap->SetSize(std::max(NewWidth, 0), std::max(NewHeight, 0));
  } catch (const Exception&) {
    // A failed resize leaves the container empty, alpha plane included, not at its old size.
    FreeStorage(true);
    return;
  }
  FWidth = FVclBitmap->Width();
  FHeight = FVclBitmap->Height();
  FRowLen = ZVRowLength64(FWidth, FBitCount, 32);
  RebuildScanlineTable();
  Full = false;
}

void TZVBitmap::AttachTBitmap(TBitmap* Bitmap, bool FreeFirst) {
  if (FreeFirst) FreeStorage(true);
  if (!Bitmap) return;
  // The same bitmap with unchanged size and format is already in use, so storage and palette stay
  // as they are.
  if (Bitmap == FVclBitmap && Bitmap->Width() == FWidth && Bitmap->Height() == FHeight &&
      PixelFormatFromVcl(Bitmap->PixelFormat()) == FPixelFormat)
    return;
  if (!FreeFirst) FreeStorage(false);  // never keep other storage beside the bitmap
  FVclBitmap = Bitmap;
  FVclBitmapNotOwned = true;
  FWidth = Bitmap->Width();
  FHeight = Bitmap->Height();
  switch (Bitmap->PixelFormat()) {
    case pf1bit: FPixelFormat = zv1g; break;
    case pf8bit:
      // Taken as a palette image at first; the next SyncFromTBitmap makes it zv8g if the palette
      // proves gray.
      FPixelFormat = zv8p;
      CopyPaletteFromTBitmap(Bitmap, 256);
      break;
    case pf24bit: FPixelFormat = zv24RGB; break;
    case pf32bit: FPixelFormat = zv32RGBA; break;
    default: break;
  }
  FBitCount = PixelFormatBits(FPixelFormat);
  FChannelCount = PixelFormatChannels(FPixelFormat);
  FRowLen = ZVRowLength64(FWidth, FBitCount, 32);
  FLocation = zvTBitmap;
  // Lets a later Allocate with the same size and format keep this bitmap.
  FMustReallocate = false;
  FreeDrawingCanvas();
  RebuildScanlineTable();
  // The alpha plane always has the image's size.
  if (FAlphaChannel && (FAlphaChannel->FWidth != FWidth || FAlphaChannel->FHeight != FHeight))
    FAlphaChannel.reset();
}

TBitmap* TZVBitmap::GetTBitmap() {
  SetLocation(zvTBitmap);
  ApplyRowOrderTransform();
  return FLocation == zvTBitmap ? FVclBitmap : nullptr;
}

TCanvas* TZVBitmap::GetCanvas() {
  // AllocateStorage refuses zvNone, so a format must be set before the move.
  if ((FLocation == zvMemory || FLocation == zvFile) && FPixelFormat == zvNone) FPixelFormat = zv24RGB;
  SetLocation(zvTBitmap);
  ApplyRowOrderTransform();
  return FLocation == zvTBitmap && FVclBitmap ? FVclBitmap->Canvas() : nullptr;
}

void TZVBitmap::ApplyRowOrderTransform() {
  if (FLocation != zvTBitmap || !FVclBitmap) return;
  TCanvas* c = FVclBitmap->Canvas();
  if (FRowOrder == 1) {
    c->SetGraphicsMode(GM_ADVANCED);
    TXForm x;
    x.eM22 = -1;
    // Maps y to FHeight - 1 - y, as MirrorRow does for rows: with height 100, y 0 goes to 99 and y
    // 99 to 0.
    x.eDy = FHeight - 1;
    c->SetWorldTransform(x);
  } else if (c->GraphicsMode() == GM_ADVANCED) {
    c->ResetWorldTransform();
  }
  // Reached whenever there is a platform bitmap, so GetTBitmap and GetCanvas mark the container
  // modified before the caller has drawn anything.
  Changed();
}

void TZVBitmap::SyncFromTBitmap() const {
  if (FLocation != zvTBitmap || IsVirtual() || !FVclBitmap || FSyncing) return;
  // The getters call this method through SyncIfVcl; the flag stops them from entering it again.
  FSyncing = true;
  const TZVPixelFormat fmt = FormatOfVcl(FVclBitmap, FIsAlphaPlane);
  const Integer w = FVclBitmap->Width(), h = FVclBitmap->Height();
  if (w != FWidth || h != FHeight || fmt != FPixelFormat) {
    FWidth = w;
    FHeight = h;
    FPixelFormat = fmt;
    FBitCount = PixelFormatBits(fmt);
    FChannelCount = PixelFormatChannels(fmt);
    FRowLen = ZVRowLength64(w, FBitCount, 32);
    if (FAlphaChannel && (FAlphaChannel->FWidth != w || FAlphaChannel->FHeight != h)) {
      if (w > 0 && h > 0) FAlphaChannel->Allocate(w, h, zv8g);
      else FAlphaChannel.reset();
    }
    RebuildScanlineTable();
  }
  if (FHeight > 0 && (FScanlineTable.empty() || FScanlineTable[0] != FVclBitmap->ScanLine(0)))
    RebuildScanlineTable();
  // Copied on each sync, because a palette edit shows in neither size nor format.
  if (FPixelFormat == zv8p) {
    FPalette.resize(256);
    const std::vector<TRGBQuad>& table = FVclBitmap->ColorTable();
    for (size_t i = 0; i < table.size() && i < 256; ++i)
      FPalette[i] = MakeRGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
  }
  FSyncing = false;
}

void TZVBitmap::SyncPaletteToTBitmap() {
  if (FLocation != zvTBitmap || !FVclBitmap) return;
  if (!FPalette.empty()) {
    const Integer n = static_cast<Integer>(std::min<size_t>(FPalette.size(), 256));
    std::vector<TPaletteEntry> logical(static_cast<size_t>(n));
    std::vector<TRGBQuad> table(static_cast<size_t>(n));
    for (Integer i = 0; i < n; ++i) {
      const TRGB& c = FPalette[size_t(i)];
      logical[size_t(i)] = TPaletteEntry{c.r, c.g, c.b, 0};
      // The colour table wants blue first, the logical palette above red first.
      table[size_t(i)] = TRGBQuad{c.b, c.g, c.r, 0};
    }
    FVclBitmap->SetPaletteEntries(0, n, logical.data());
    FVclBitmap->SetDIBColorTable(0, n, table.data());
  }
  Changed();
}

void TZVBitmap::CopyPaletteFromTBitmap(TBitmap* Bitmap, Integer Count) {
  FPalette.resize(256);
  if (Bitmap && Count > 0) {
    std::vector<TPaletteEntry> entries(static_cast<size_t>(std::min(Count, 256)));
    const Integer n = Bitmap->GetPaletteEntries(0, static_cast<Integer>(entries.size()), entries.data());
    // Entries from n on are not written: with 16 entries delivered, 16 to 255 stay as resize left
    // them.
    for (Integer i = 0; i < n; ++i) FPalette[size_t(i)] = MakeRGB(entries[size_t(i)].peRed, entries[size_t(i)].peGreen, entries[size_t(i)].peBlue);
  }
  Changed();
}
