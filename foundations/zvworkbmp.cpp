/*
 * Gives access to pixels in two ways: views that borrow another image's pixels, and rasters that
 * hold their own. The rotated view precomputes the column and row parts of the source position,
 * and its OnGetPixel callback adds them up for one pixel at a time. The clipped view adds its
 * rectangle's corner to each row and column request and passes it on to the source, copying only
 * 1-bit rows that start inside a byte. Both views keep a plain pointer to the source, which
 * therefore has to stay alive while they are used. The rasters check sizes for overflow and
 * against the available memory before they allocate, and report an empty size after being freed.
 */
#include "zvworkbmp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "Graphics.h"
#include "SysUtils.h"
#include "zvfilebuf.h"
#include "zvtexthelpers.h"
#include "zvsettings.h"

// ---- rotated view ----

TZVVirtualRotatedBitmap::TZVVirtualRotatedBitmap(TZVBitmap* Source, double Angle, TColor Background,
                                                 bool OwnsSource)
    : FSource(Source), FAngle(Angle) {
  if (!Source) throw EZVException("TZVVirtualRotatedBitmap needs a source image");
  // From here on the source is deleted with the view, even if a later step of this constructor
  // throws, because the member is already built.
  if (OwnsSource) FOwnedSource.reset(Source);
  FSourceWidth = Source->GetWidth();
  FSourceHeight = Source->GetHeight();
  FSourceFormat = Source->GetPixelFormat();
  FRadians = M_PI / 180 * Angle;
  const double c = std::cos(FRadians), s = std::sin(FRadians);
  const double w = FSourceWidth, h = FSourceHeight;
  // The view is the bounding box of the turned image. A 4 x 2 source turned by 90 degrees has c
  // near 0 and s = 1, which gives nw = 2 and nh = 4.
  const Integer nw = static_cast<Integer>(Round(std::fabs(c * w) + std::fabs(s * h)));
  const Integer nh = static_cast<Integer>(Round(std::fabs(s * w) + std::fabs(c * h)));
  // An alpha plane stays one byte per pixel. Any other source is delivered as 24-bit RGB, whatever
  // its own format, so GetRotatedPixel has just two output sizes to write.
  const TZVPixelFormat fmt = Source->IsAlphaPlane() ? zv8g : zv24RGB;
  SetSizeValues(nw, nh);
  SetPixelFormatValue(fmt);
  SetBitCount(PixelFormatBits(fmt));
  SetChannelCount(PixelFormatChannels(fmt));
  SetRowLen(ZVRowLength64(nw, PixelFormatBits(fmt), 8));
  FBackground = ColorToRGBRecord(Background);
  FBackgroundGrey = static_cast<Byte>(Background & 0xFF);
  // These settings are copied once; a later change on the source does not reach the view.
  Contrast = Source->Contrast;
  std::copy(std::begin(Source->ChannelOffset), std::end(Source->ChannelOffset), ChannelOffset);
  AnyChannelOffset = Source->AnyChannelOffset;
  DisplayRangeMin = Source->DisplayRangeMin;
  DisplayRangeMax = Source->DisplayRangeMax;

  // Both images turn about the centre between their first and last pixel, hence n - 1. With the 4
  // x 2 source at 90 degrees, view pixel (0, 0) gets row 0.5 - 0.5 + 0 = 0 and column 1.5 + 0 +
  // 1.5 = 3, the source's top right pixel.
  const double cw = (nw - 1) / 2.0, ch = (nh - 1) / 2.0;
  FCx.resize(static_cast<size_t>(std::max(nw, 0)));
  FSx.resize(FCx.size());
  for (Integer x = 0; x < nw; ++x) {
    FCx[size_t(x)] = (w - 1) / 2 + c * (x - cw);
    FSx[size_t(x)] = (h - 1) / 2 + s * (x - cw);
  }
  FCy.resize(static_cast<size_t>(std::max(nh, 0)));
  FSy.resize(FCy.size());
  for (Integer y = 0; y < nh; ++y) {
    FCy[size_t(y)] = s * (y - ch);
    FSy[size_t(y)] = c * (y - ch);
  }
  // The callback holds the address of this object, so it is valid only while the view lives at
  // that address.
  OnGetPixel = [this](TObject*, Integer X, Integer Y, void* Pixel) { GetRotatedPixel(X, Y, Pixel); };
}

TZVVirtualRotatedBitmap::~TZVVirtualRotatedBitmap() = default;

void TZVVirtualRotatedBitmap::GetRotatedPixel(Integer X, Integer Y, void* Pixel) {
  const bool grey = GetPixelFormat() == zv8g;
  // A position outside the view leaves the caller's buffer untouched, so the caller cannot count
  // on a background value there.
  if (X < 0 || Y < 0 || X >= static_cast<Integer>(FCx.size()) || Y >= static_cast<Integer>(FCy.size())) return;
  const Int64 r = Round(FSx[size_t(X)] + FSy[size_t(Y)]);
  const Int64 c = Round(FCx[size_t(X)] - FCy[size_t(Y)]);
  // The corners of the bounding box fall outside the source unless the turn is a multiple of 90
  // degrees, and they show the background.
  if (r < 0 || c < 0 || r >= FSourceHeight || c >= FSourceWidth) {
    if (grey) *static_cast<Byte*>(Pixel) = FBackgroundGrey;
    else std::memcpy(Pixel, &FBackground, 3);
    return;
  }
  // The format was read at construction. A 24-bit source already has the output layout, so its
  // three bytes are copied without conversion. Mind the argument order: GetPixelAddress takes row
  // then column, the GetPixel calls take column then row.
  if (FSourceFormat == zv24RGB) {
    std::memcpy(Pixel, FSource->GetPixelAddress(Integer(r), Integer(c), 1), 3);
  } else if (grey) {
    *static_cast<Byte*>(Pixel) = FSource->GetPixel8(Integer(c), Integer(r));
  } else {
    const TRGB p = FSource->GetPixelAsRGB(Integer(c), Integer(r));
    std::memcpy(Pixel, &p, 3);
  }
}

// ---- clipped view ----

TZVVirtualClippedBitmap::TZVVirtualClippedBitmap(TZVBitmap* Source, const TRect& Rect)
    : FSource(Source), FRect(Rect) {
  if (!Source) throw EZVException("TZVVirtualClippedBitmap needs a source image");
  // Right and Bottom belong to the rectangle, so they have to be below the width and height, and
  // Right == Left is a valid view one pixel wide.
  if (Rect.Left < 0 || Rect.Top < 0 || Rect.Right < Rect.Left || Rect.Bottom < Rect.Top ||
      Rect.Right >= Source->GetWidth() || Rect.Bottom >= Source->GetHeight())
    throw EZVException("Clip rectangle (" + std::to_string(Rect.Left) + ", " + std::to_string(Rect.Top) + ")-(" +
                       std::to_string(Rect.Right) + ", " + std::to_string(Rect.Bottom) +
                       ") is not inside the source image");
  // Both edges count: Left 2 and Right 5 give a width of 4.
  const Integer w = Rect.Right - Rect.Left + 1, h = Rect.Bottom - Rect.Top + 1;
  SetSizeValues(w, h);
  SetPixelFormatValue(Source->GetPixelFormat());
  SetIsAlphaPlane(Source->IsAlphaPlane());
  SetBitCount(Source->GetBitCount());
  SetChannelCount(Source->ChannelCount());
  // This is the length of a row of the view's own width. Rows handed out still lie in the source
  // at the source's distance, so step from row to row with GetScanline and not by adding RowLen.
  SetRowLen(ZVRowLength64(w, Source->GetBitCount(), Source->RowAlignment()));
  Contrast = Source->Contrast;
  std::copy(std::begin(Source->ChannelOffset), std::end(Source->ChannelOffset), ChannelOffset);
  AnyChannelOffset = Source->AnyChannelOffset;
  DisplayRangeMin = Source->DisplayRangeMin;
  DisplayRangeMax = Source->DisplayRangeMax;
  // Being virtual keeps the storage code away from the shared rows. The callback reads the
  // source pixel, so per-pixel reads of the view give the right value too.
  OnGetPixel = [this](TObject*, Integer X, Integer Y, void* Pixel) {
    const Integer bpp = GetBitCount() / 8;
    if (bpp > 0) std::memcpy(Pixel, FSource->constPixelAddress(Y + FRect.Top, X + FRect.Left, 1), size_t(bpp));
  };
}

TZVVirtualClippedBitmap::~TZVVirtualClippedBitmap() = default;

// Returns a 1-bit row whose first pixel is the top bit of the first byte. With Left on a byte
// boundary it points into the source row; otherwise it fills FShifted, which the next shifted row
// overwrites, so a caller may hold one such row at a time.
void* TZVVirtualClippedBitmap::ShiftedRow(const Byte* SourceRow) const {
  if (!SourceRow) return nullptr;
  const Integer left = FRect.Left;
  if (left % 8 == 0) return const_cast<Byte*>(SourceRow) + left / 8;
  const Int64 len = GetRowLen();
  FShifted.assign(static_cast<size_t>(len), 0);
  const Integer w = GetWidth();
  const Integer shift = left % 8;
  const Byte* src = SourceRow + left / 8;
  // For Left 3 and width 10 the view touches source bits 3 to 12, so srcBytes is 2. Byte 0 becomes
  // src[0] << 3 | src[1] >> 5, and byte 1 becomes src[1] << 3 with zeros shifted in, as there is
  // no third byte to read.
  const Int64 srcBytes = ZVRowLength64(left + w, 1, 8) - left / 8;  // bytes of the source that hold the view
  for (Int64 i = 0; i < len && i < ZVRowLength64(w, 1, 8); ++i) {
    const Byte hi = src[i];
    const Byte lo = i + 1 < srcBytes ? src[i + 1] : 0;
    FShifted[size_t(i)] = static_cast<Byte>((hi << shift) | (lo >> (8 - shift)));
  }
  // Bits past the view's width are padding: clear them.
  if (w % 8 != 0) FShifted[size_t((w - 1) / 8)] &= static_cast<Byte>(0xFF << (8 - w % 8));
  return FShifted.data();
}

void* TZVVirtualClippedBitmap::GetScanline(Integer Row) {
  auto* row = static_cast<Byte*>(FSource->GetScanline(Row + FRect.Top));
  if (!row) return nullptr;
  if (GetPixelFormat() == zv1g) return ShiftedRow(row);
  // The pixels start Left whole pixels into the source row: 15 bytes for a 24-bit image with Left
  // 5.
  return row + Int64(GetBitCount() / 8) * FRect.Left;
}

const void* TZVVirtualClippedBitmap::constScanLine(Integer Row) const {
  const auto* row = static_cast<const Byte*>(FSource->constScanLine(Row + FRect.Top));
  if (!row) return nullptr;
  if (GetPixelFormat() == zv1g) return ShiftedRow(row);
  return row + Int64(GetBitCount() / 8) * FRect.Left;
}

void* TZVVirtualClippedBitmap::GetPixelAddress(Integer Row, Integer Col, Integer Count) {
  if (GetPixelFormat() == zv1g) return GetScanline(Row);  // the row start, as for stored 1-bit rows
  return FSource->GetPixelAddress(Row + FRect.Top, Col + FRect.Left, Count);
}

const void* TZVVirtualClippedBitmap::constPixelAddress(Integer Row, Integer Col, Integer Count) const {
  if (GetPixelFormat() == zv1g) return constScanLine(Row);
  return FSource->constPixelAddress(Row + FRect.Top, Col + FRect.Left, Count);
}

// The source row is locked even when a shifted copy is returned, so each successful lock needs
// UnlockScanline with the same view row.
void* TZVVirtualClippedBitmap::LockScanline(Integer Row) {
  auto* row = static_cast<Byte*>(FSource->LockScanline(Row + FRect.Top));
  if (!row) return nullptr;
  if (GetPixelFormat() == zv1g) return ShiftedRow(row);
  return row + Int64(GetBitCount() / 8) * FRect.Left;
}

void TZVVirtualClippedBitmap::UnlockScanline(Integer Row) { FSource->UnlockScanline(Row + FRect.Top); }

TZVBitmap* TZVVirtualClippedBitmap::GetAlphaChannel() {
  // The plane's view is built on first request and then kept. A missing plane is not remembered,
  // so a later call asks the source again. The rectangle has to fit the plane too, or the
  // constructor throws.
  if (!FAlphaView) {
    TZVBitmap* plane = FSource->GetAlphaChannel();
    if (!plane) return nullptr;
    FAlphaView = std::make_unique<TZVVirtualClippedBitmap>(plane, FRect);
  }
  return FAlphaView.get();
}

TZVBitmap* TZVVirtualClippedBitmap::AlphaPlaneOrNil() const { return FAlphaView.get(); }

// ---- DIB raster ----

TZVDibbitmap::TZVDibbitmap() = default;
TZVDibbitmap::~TZVDibbitmap() = default;

bool TZVDibbitmap::AllocateBits(Integer Width, Integer Height, Integer BitCount) {
  if (Width <= 0 || Height <= 0 || (BitCount != 1 && BitCount != 24)) return false;
  // Bad arguments leave the current raster alone, but from here on a failure leaves it empty.
  FreeBits();
  const Int64 rowLen = ZVRowLength64(Width, BitCount, 32);
  Int64 size = 0;
  if (rowLen <= 0 || __builtin_mul_overflow(rowLen, Int64(Height), &size)) return false;
  // The memory query is an optional hook; without it, or when it reports 0, no limit is applied.
  const Int64 avail = ZVAvailablePhysicalMemory ? ZVAvailablePhysicalMemory() : 0;
  if (avail > 0 && size > avail) return false;
  try {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(BitCount == 1 ? pf1bit : pf24bit);
    if (BitCount == 1) {
      // Entry 0 is black and entry 1 white, so a set bit is a white pixel.
      const TRGBQuad table[2] = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
      b->SetDIBColorTable(0, 2, table);
    }
    b->SetSize(Width, Height);
    // The bitmap is taken over only after SetSize succeeded, and the size fields follow it, so a
    // failed allocation never reports a size.
    FBitmap = std::move(b);
  } catch (const std::exception&) {
    return false;
  }
  FWidth = Width;
  FHeight = Height;
  FBitCount = BitCount;
  FRowLen = rowLen;
  return true;
}

void TZVDibbitmap::FreeBits() {
  FBitmap.reset();
  FWidth = FHeight = FBitCount = 0;
  FRowLen = 0;
}

void* TZVDibbitmap::GetScanline(Integer Row) {
  if (!FBitmap || Row < 0 || Row >= FHeight) return nullptr;
  return FBitmap->ScanLine(Row);
}

TCanvas* TZVDibbitmap::DC() { return FBitmap ? FBitmap->Canvas() : nullptr; }

Byte* TZVDibbitmap::Bits() { return FBitmap ? FBitmap->Bits() : nullptr; }

void TZVDibbitmap::SetWidth(Integer) { throw EZVException("Cannot resize TZVDibBitmap"); }
void TZVDibbitmap::SetHeight(Integer) { throw EZVException("Cannot resize TZVDibBitmap"); }

const void* TZVDibbitmap::constScanLine(Integer Row) const {
  if (!FBitmap || Row < 0 || Row >= FHeight) return nullptr;
  return FBitmap->ScanLine(Row);
}

TZVPixelFormat TZVDibbitmap::GetPixelFormat() const {
  return FBitCount == 1 ? zv1g : FBitCount == 24 ? zv24RGB : zvNone;
}

bool TZVDibbitmap::Allocate(Integer Width, Integer Height, TZVPixelFormat PixelFormat) {
  if (PixelFormat == zv1g) return AllocateBits(Width, Height, 1);
  if (PixelFormat == zv24RGB) return AllocateBits(Width, Height, 24);
  return false;
}

void TZVDibbitmap::AllocateFilled(Integer, Integer, TColor, Integer) {
  throw EZVException("TZVDibbitmap cannot allocate filled");
}

void TZVDibbitmap::Assign(TObject* Source) {
  auto* src = dynamic_cast<TZVDibbitmap*>(Source);
  // Assigning to itself has to stop here, because AllocateBits frees the old pixels before the
  // copy would read them.
  if (!src || src == this) return;
  if (!src->FBitmap) {
    FreeBits();
    return;
  }
  // Equal width and depth give equal row lengths, so the whole raster is copied as one run. If the
  // allocation fails, this raster stays empty.
  if (AllocateBits(src->FWidth, src->FHeight, src->FBitCount))
    std::memcpy(Bits(), src->Bits(), static_cast<size_t>(FRowLen * FHeight));
}

// ---- work raster ----

TZVWorkBitmap::TZVWorkBitmap(Integer Width, Integer Height, Integer BitsPerPixel) {
  // A zero or negative size gives an empty raster here, whereas Allocate throws for it.
  if (Width > 0 && Height > 0) Allocate(Width, Height, BitsPerPixel);
}

void TZVWorkBitmap::Allocate(Integer Width, Integer Height, Integer BitsPerPixel) {
  // A request for the same shape keeps the storage together with its old pixels, so callers cannot
  // expect cleared rows.
  if (Width == FWidth && Height == FHeight && BitsPerPixel == FBitsPerPixel && (FBlock || !FSegments.empty()))
    return;
  FreeBits();
  const Int64 rowLen = ZVRowLength64(Width, BitsPerPixel, 32);
  Int64 size = 0;
  if (Width <= 0 || Height <= 0 || rowLen <= 0 || __builtin_mul_overflow(rowLen, Int64(Height), &size))
    throw EOutOfMemory("Out of memory: work raster of " + std::to_string(Width) + " x " + std::to_string(Height));
  FWidth = Width;
  FHeight = Height;
  FBitsPerPixel = BitsPerPixel;
  FRowLen = rowLen;
  // Linux grants more than it has: ask only for what the machine can give.
  const Int64 avail = ZVAvailablePhysicalMemory ? ZVAvailablePhysicalMemory() : 0;
  const bool fits = avail <= 0 || size <= avail;
  // One block is tried only within both limits, where a limit of 0 or less means none. Segments
  // are the fallback, but not for a size above the available memory: that goes straight to the
  // exception.
  if (fits && (ZVLargestMemoryBlock <= 0 || size <= ZVLargestMemoryBlock)) FBlock = AllocLargeBlock(false, size);
  if (!FBlock && !(fits && AllocateSegments())) {
    FreeBits();
    throw EOutOfMemory("Out of memory: work raster of " + std::to_string(Width) + " x " + std::to_string(Height));
  }
}

// Fills the segment list together with FRowsPerSegment, by which GetScanline divides to find a
// row's segment.
bool TZVWorkBitmap::AllocateSegments() { return ZVAllocateSegments(FHeight, FRowLen, FSegments, FRowsPerSegment); }

void TZVWorkBitmap::FreeSegments() { ZVFreeSegments(FSegments, FRowsPerSegment); }

// Serves the destructor, a change of shape and a failed Allocate. GetScanline has no checks of its
// own and needs a successful Allocate first.
void TZVWorkBitmap::FreeBits() {
  FreeLargeBlock(FBlock);
  FreeSegments();
  FWidth = FHeight = FBitsPerPixel = 0;
  FRowLen = 0;
}
