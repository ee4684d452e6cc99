// Images beside TZVBitmap: a rotated and a clipped virtual view of another image, a 1-bit or
// 24-bit DIB-style raster, and the plain scratch raster of the resampling kernels.
#pragma once
#include <memory>
#include <vector>
#include "zvxBitmaps.h"

class TBitmap;
class TCanvas;

// Shows Source turned by Angle degrees without computing the turned pixels in advance: every
// pixel is looked up (nearest sample) when it is read. Pixels outside the source are the
// background. Source must outlive the view unless the view owns it.
class TZVVirtualRotatedBitmap : public TZVBitmap {
 public:
  TZVVirtualRotatedBitmap(TZVBitmap* Source, double Angle, TColor Background, bool OwnsSource);
  ~TZVVirtualRotatedBitmap() override;

  TZVBitmap* Source() const { return FSource; }
  double Angle() const { return FAngle; }
  // The per-pixel source of the view: one byte (zv8g) or one TRGB (zv24RGB).
  void GetRotatedPixel(Integer X, Integer Y, void* Pixel);

 private:
  TZVBitmap* FSource;
  std::unique_ptr<TZVBitmap> FOwnedSource;
  Integer FSourceWidth, FSourceHeight;
  TZVPixelFormat FSourceFormat;
  double FAngle, FRadians;
  TRGB FBackground;
  Byte FBackgroundGrey;
  // Per-column and per-row parts of the source position; summed before rounding, so that
  // halves of the two parts cannot round apart (a turn by 0 must be the identity).
  std::vector<double> FCx, FSx, FCy, FSy;
};

// A window onto the inclusive rectangle of Source that shares its rows. Rows of a 1-bit source
// whose rectangle does not start on a byte boundary are delivered shifted into a row of the
// view's own; writes to such rows do not reach the source.
class TZVVirtualClippedBitmap : public TZVBitmap {
 public:
  // Raises EZVException when the rectangle is empty or not inside Source.
  TZVVirtualClippedBitmap(TZVBitmap* Source, const TRect& Rect);
  ~TZVVirtualClippedBitmap() override;

  void* GetScanline(Integer Row) override;
  const void* constScanLine(Integer Row) const override;
  void* GetPixelAddress(Integer Row, Integer Col, Integer Count) override;
  const void* constPixelAddress(Integer Row, Integer Col, Integer Count) const override;
  void* LockScanline(Integer Row) override;
  void UnlockScanline(Integer Row) override;
  TRGB* GetPaletteBuffer() override { return FSource->GetPaletteBuffer(); }
  void GetPaletteEntry(Integer Index, TRGB& Entry) const override { FSource->GetPaletteEntry(Index, Entry); }
  Integer GetPaletteLength() const override { return FSource->GetPaletteLength(); }
  Integer GetPaletteUsed() const override { return FSource->GetPaletteUsed(); }
  TZVBitmap* GetAlphaChannel() override;

  TZVBitmap* Source() const { return FSource; }
  const TRect& ClipRect() const { return FRect; }

 protected:
  // The view of the source's plane once GetAlphaChannel made it.
  TZVBitmap* AlphaPlaneOrNil() const override;

 private:
  void* ShiftedRow(const Byte* SourceRow) const;

  TZVBitmap* FSource;
  TRect FRect;
  std::unique_ptr<TZVVirtualClippedBitmap> FAlphaView;
  // The shifted 1-bit row lent to readers, const ones too.
  mutable std::vector<Byte> FShifted;
};

// A 1-bit (black and white) or 24-bit raster held in a platform bitmap, so that platform
// drawing can write into it through its canvas (DC). Rows are padded to 32 bits. It cannot be
// resized in place.
class TZVDibbitmap : public TZVBaseBitmap {
 public:
  TZVDibbitmap();
  ~TZVDibbitmap() override;
  TZVDibbitmap(const TZVDibbitmap&) = delete;
  TZVDibbitmap& operator=(const TZVDibbitmap&) = delete;

  // False for a size of 0, another bit count, or when the memory cannot be had.
  bool AllocateBits(Integer Width, Integer Height, Integer BitCount);
  void FreeBits();

  void* GetScanline(Integer Row) override;
  const void* constScanLine(Integer Row) const override;
  Integer GetBitCount() const override { return FBitCount; }
  Integer GetHeight() const override { return FHeight; }
  Integer GetWidth() const override { return FWidth; }
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;
  TZVPixelFormat GetPixelFormat() const override;
  Int64 GetRowLen() const override { return FRowLen; }
  TRGB* GetPaletteBuffer() override { return nullptr; }
  void GetPaletteEntry(Integer Index, TRGB& Entry) const override { Entry = TRGB{}; }
  void SetPaletteEntry(Integer Index, const TRGB& Entry) override {}
  Integer GetPaletteLength() const override { return 0; }
  Integer GetPaletteUsed() const override { return 0; }
  void SetPaletteUsed(Integer Count) override {}
  bool Allocate(Integer Width, Integer Height, TZVPixelFormat PixelFormat) override;
  // Not offered by this raster: raises EZVException.
  void AllocateFilled(Integer Width, Integer Height, TColor Color, Integer Alpha) override;
  void CopyPaletteTo(TZVBaseBitmap* Dest) override {}
  // Copies another DIB raster; any other source is ignored.
  void Assign(TObject* Source) override;
  void AssignImage(TZVBaseBitmap* Source) override { Assign(Source); }

  // The drawing surface over the pixels; nil before AllocateBits.
  TCanvas* DC();
  // The lowest address of the pixels; rows run top-down from here, RowLen bytes apart (wrap
  // them in a TZVBitmap with AttachMemory and RowOrder 1).
  Byte* Bits();

 private:
  Integer FWidth = 0, FHeight = 0, FBitCount = 0;
  Int64 FRowLen = 0;
  std::unique_ptr<TBitmap> FBitmap;
};

// A plain scratch raster: one block (rows bottom-up) or, when no block can be had, segments
// of at least 10 MiB (rows top-down within each).
class TZVWorkBitmap {
 public:
  TZVWorkBitmap() = default;
  TZVWorkBitmap(Integer Width, Integer Height, Integer BitsPerPixel);
  ~TZVWorkBitmap() { FreeBits(); }
  TZVWorkBitmap(const TZVWorkBitmap&) = delete;
  TZVWorkBitmap& operator=(const TZVWorkBitmap&) = delete;

  // Raises EOutOfMemory when neither a block nor segments can be had.
  void Allocate(Integer Width, Integer Height, Integer BitsPerPixel);
  Byte* GetScanline(Integer Row) {
    if (FBlock) return static_cast<Byte*>(FBlock) + FRowLen * (Int64(FHeight) - Row - 1);
    return static_cast<Byte*>(FSegments[static_cast<size_t>(Row / FRowsPerSegment)]) +
           Int64(Row % FRowsPerSegment) * FRowLen;
  }
  void FreeBits();
  void FreeSegments();

  Integer Width() const { return FWidth; }
  Integer Height() const { return FHeight; }
  Integer BitsPerPixel() const { return FBitsPerPixel; }
  Int64 RowLen() const { return FRowLen; }
  Integer SegmentCount() const { return static_cast<Integer>(FSegments.size()); }

 private:
  bool AllocateSegments();

  Integer FWidth = 0, FHeight = 0, FBitsPerPixel = 0;
  Int64 FRowLen = 0;
  void* FBlock = nullptr;
  Integer FRowsPerSegment = 0;
  std::vector<void*> FSegments;
};
