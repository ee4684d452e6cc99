// TZVMask: a selection of one bit or one byte per pixel, with its bounding box.
#pragma once
#include <climits>
#include <vector>
#include "Classes.h"
#include "Colors.h"
#include "SysTypes.h"

class TZVBitmap;
class TCanvas;
class TBitmap;

// The two pixel operations through which codecs written in C reach a mask.
class IZVMaskPixels {
 public:
  virtual ~IZVMaskPixels() = default;
  virtual void SetPixel(Integer X, Integer Y, Integer Value) = 0;
  virtual Integer GetPixel(Integer X, Integer Y) = 0;
};

// Rows are padded to 32 bits and stored bottom-up; in a 1-bit row pixel x is bit
// 7 - (x mod 8) of byte x div 8. The bits are allocated, zero-filled, when a pixel is first
// touched, so an untouched mask of any size costs nothing. The box is inclusive; an empty
// box has Left = Top = MaxInt and Right = Bottom = 0.
class TZVMask : public TObject, public IZVMaskPixels {
 public:
  static constexpr Integer kPolygonBreak = 0xFFFFF;  // X of the point that separates polygons

  TZVMask() = default;
  ~TZVMask() override;
  TZVMask(const TZVMask&) = delete;
  TZVMask& operator=(const TZVMask&) = delete;

  void Allocate(Integer Width, Integer Height, Integer BitsPerPixel);
  void Resize(Integer Width, Integer Height);
  void FreeBits();
  void EnsureBits();
  Byte* GetBits();
  Byte* GetScanline(Integer Row);
  bool HasBits() const { return !FBits.empty(); }

  void SetPixel(Integer X, Integer Y, Integer Value) override;
  Integer GetPixel(Integer X, Integer Y) override;
  bool IsSelected(Integer X, Integer Y);
  Integer FillSpan(Integer Value, Integer X1, Integer Y, Integer X2);
  bool Fill(Integer Value);
  void Clear();
  bool IsEmpty() const { return Left == INT_MAX; }
  void EmptyBox() {
    Left = Top = INT_MAX;
    Right = Bottom = 0;
  }
  void RecomputeBounds();
  void UpdateFullFlag();
  void FillPolygons(Integer Value, const Integer* Values, Integer Count, const TPoint* Points);
  void FillPolygon(Integer Value, const TPoint* Points, Integer Count);
  void Translate(Integer& DX, Integer& DY, bool AllowClip);
  void IntersectWithGrayBitmap(TZVBitmap* Bitmap, Integer X, Integer Y, bool RecomputeBox);
  void CopyThroughMask(TZVBitmap* Dest, TZVBitmap* Source, bool DestAtBox, bool SourceAtBox, bool WithAlpha);
  void CopyAlphaThroughMask(TZVBitmap* Dest, TZVBitmap* Source, bool DestAtBox, bool SourceAtBox);

  // ---- drawing (rectangles of mask pixels have exclusive right and bottom edges) ----
  // Flips the canvas colours under the selected pixels of Source (a 1-bit mask only),
  // stretched to Dest.
  void DrawXorToCanvas(TCanvas* Canvas, const TRect& Dest, const TRect& Source);
  // Fills the zoom cache: Source (mask pixels) scaled to ZoomedWidth x ZoomedHeight with
  // 14-bit fixed-point steps; rebuilt only when the geometry changed.
  void StretchMaskRows(Integer ZoomedWidth, Integer ZoomedHeight, const TRect& Source);
  // Plots the border of the selection (a selected zoomed pixel with an unselected neighbour)
  // with the zoomed Source placed at (DestX, DestY): Colour1 where ((x + y + Phase) and 4) is
  // non-zero, else Colour2. Returns the rectangle touched (empty when nothing was drawn).
  TRect DrawSelectionOutline(TCanvas* Canvas, Integer DestX, Integer DestY, const TRect& Source,
                             Integer ZoomedWidth, Integer ZoomedHeight, TColor Colour1, TColor Colour2,
                             Integer Phase);
  // Marks the unselected area of a 24-bit Bitmap with the zoomed Source placed at (X, Y):
  // Opacity -1 turns a checker pattern grey (97, 97, 97), else each channel becomes
  // Trunc(o x colour + (1 - o) x old) with o = Opacity / 255.
  void DrawOverlayToTBitmap(TBitmap* Bitmap, Integer X, Integer Y, const TRect& Source, Integer ZoomedWidth,
                            Integer ZoomedHeight, TColor Colour, Integer Opacity);
  // A zoomed pixel of the cache (row 0 at the top); 0 when unselected or outside.
  Byte ZoomedPixel(Integer X, Integer Y) const {
    if (X < 0 || Y < 0 || X >= FZoomWidth || Y >= FZoomHeight) return 0;
    return FZoom[size_t(Int64(FZoomHeight - 1 - Y) * FZoomWidth + X)];
  }

  Integer Width() const { return FWidth; }
  Integer Height() const { return FHeight; }
  Integer BitsPerPixel() const { return FBitsPerPixel; }
  Int64 RowLen() const { return FRowLen; }

  Integer Left = INT_MAX, Top = INT_MAX, Right = 0, Bottom = 0;
  bool Full = false;

 private:
  void GrowBox(Integer X, Integer Y);
  void ClampBox();

  Integer FWidth = 0, FHeight = 0;
  Integer FBitsPerPixel = 0;
  Int64 FRowLen = 0;
  std::vector<Byte> FBits;
  // Zoom cache: one byte per zoomed pixel (non-zero when selected), rows bottom-up.
  std::vector<Byte> FZoom;
  Integer FZoomWidth = 0, FZoomHeight = 0;
  TRect FZoomSource;
  bool FZoomValid = false;
};
