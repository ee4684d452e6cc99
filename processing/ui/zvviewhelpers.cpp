/*
 * Sets scroll bars, paints shadows and shading around an image, and builds rotated cursors. The
 * two crop shadows share CropShadowStrip: each passes a function that maps strip offsets to
 * pixels, and TShadowTarget writes those pixels to the bitmap or the canvas. For a cursor,
 * LoadRotatedCursor fetches the resource, RotateCursorMasks checks and splits it, and
 * RotateMonoPlane turns each mask before the platform cursor is made. The functions keep no state
 * of their own between calls.
 */
#include "zvviewhelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include "Canvas.h"
#include "Graphics.h"
#include "Resources.h"
#include "SysUtils.h"
#include "hyzvutils.h"
#include "radudizproc_filters.h"
#include "radudizproc_rotate.h"
#include "zvbinary.h"
#include "zvgdiplus.h"
#include "zvgeometry.h"
#include "zvpens.h"
#include "zvxBitmaps.h"

// ---- parameter objects ----

void TZVMouseWheelParams::Assign(const TPersistent* Source) {
  // The cast gives null for a source of another class, which then goes to the inherited Assign. A
  // property added to the class has to be copied here too.
  if (const auto* s = dynamic_cast<const TZVMouseWheelParams*>(Source)) {
    FInvertDirection = s->FInvertDirection;
    FAction = s->FAction;
    FVariation = s->FVariation;
    FValue = s->FValue;
    FZoomPosition = s->FZoomPosition;
    return;
  }
  TPersistent::Assign(Source);
}

// ---- scroll bars ----

void SetScrollBarRangeAndPosition(HWND Window, Integer Bar, Integer Min, Integer Max, Integer Page,
                                  Integer Position, bool Redraw) {
  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = Min;
  si.nMax = Max;
  // The page field is unsigned: a page of -1 would become 4294967295, so negative values are
  // raised to 0.
  si.nPage = UINT(std::max(Page, 0));
  si.nPos = Position;
  SetScrollInfo(Window, Bar, si, Redraw);
}

void SetScrollBarPosition(HWND Window, Integer Bar, Integer Position, bool Redraw) {
  TScrollInfo si;
  // Only the position is flagged as valid, so the range and the page of the bar stay as they were.
  si.fMask = SIF_POS;
  si.nPos = Position;
  SetScrollInfo(Window, Bar, si, Redraw);
}

Integer CallSetScrollInfo(HWND Window, Integer Bar, const TScrollInfo& Info, bool Redraw) {
  return SetScrollInfo(Window, Bar, Info, Redraw);
}
bool CallEnableScrollBar(HWND Window, UINT Bar, UINT Arrows) { return EnableScrollBar(Window, Bar, Arrows); }
bool CallShowScrollBar(HWND Window, Integer Bar, bool Show) { return ShowScrollBar(Window, Bar, Show); }

// ---- shadows ----

namespace {

// Pixels of a view's back buffer: straight into the bitmap's rows where it has them (24 or 32
// bits), else through the canvas.
class TShadowTarget {
 public:
  // A bitmap of any other depth is dropped, which sends both pixel methods to the canvas.
  TShadowTarget(TCanvas* Canvas, TBitmap* Bitmap) : FCanvas(Canvas), FBitmap(Bitmap) {
    if (FBitmap && FBitmap->PixelFormat() == pf24bit) FBytes = 3;
    else if (FBitmap && FBitmap->PixelFormat() == pf32bit) FBytes = 4;
    else FBitmap = nullptr;
  }
  bool InBitmap(Integer x, Integer y) const {
    return FBitmap && x >= 0 && y >= 0 && x < FBitmap->Width() && y < FBitmap->Height();
  }
  // Each channel multiplied by F (truncated).
  void Darken(Integer x, Integer y, double F) {
    if (InBitmap(x, y)) {
      Byte* p = static_cast<Byte*>(FBitmap->ScanLine(y)) + size_t(x) * size_t(FBytes);
      // Only the three colour bytes are scaled; the fourth byte of a 32-bit pixel keeps its value.
      // A channel of 201 times 0.5 gives 100.
      for (Integer c = 0; c < 3; ++c) p[c] = Byte(Trunc(p[c] * F));
    } else if (FCanvas) {
      const TColor col = FCanvas->Pixels(x, y);
      // The canvas has no colour to give for this pixel, for example outside its clipping region,
      // so there is nothing to darken.
      if (col == TColor(CLR_INVALID)) return;
      FCanvas->SetPixels(x, y, TColorFromRGB(Byte(Trunc((col & 0xFF) * F)), Byte(Trunc(((col >> 8) & 0xFF) * F)),
                                            Byte(Trunc(((col >> 16) & 0xFF) * F))));
    }
  }
  // Grey G; pixels outside a given bitmap are left alone.
  void SetGrey(Integer x, Integer y, Byte G) {
    if (InBitmap(x, y)) {
      Byte* p = static_cast<Byte*>(FBitmap->ScanLine(y)) + size_t(x) * size_t(FBytes);
      p[0] = p[1] = p[2] = G;
    } else if (!FBitmap && FCanvas) {
      FCanvas->SetPixels(x, y, TColorFromRGB(G, G, G));
    }
  }

 private:
  TCanvas* FCanvas;
  TBitmap* FBitmap;
  Integer FBytes = 0;
};

// One strip, with (Along, Across) the pixel at offset Across from the strip's first line and
// Along from the image's first line: the right strip maps them to (X1 + Across, Y1 + Along),
// the bottom strip to (X1 + Along, Y1 + Across).
template <class At>
void CropShadowStrip(TCanvas* Canvas, TBitmap* Bitmap, Integer Width, Integer Length, Integer Style, At Pixel,
                     const TRect& DropRect) {
  const Integer W = Width;
  if (W <= 0 || Length <= 0) return;
  if (Style == 1) {
    if (Canvas) Canvas->FillRect(DropRect);
    return;
  }
  TShadowTarget target(Canvas, Bitmap);
  if (Style == 2) {
    for (Integer h = 0; h < W; ++h) {
      const double l = double(W - h) / (W / 3.0), f = std::exp(-0.1 - l * l / 6);
      // From W past the image's first line to the slanted far end.
      for (Integer i = W; i <= Length - 1 - W + h + 3; ++i) {
        const TPoint p = Pixel(i, h);
        target.Darken(p.X, p.Y, f);
      }
    }
  } else if (Style == 3) {
    // Every pixel stays within the strip (offsets 0..W - 1 across, 0..Length - 1 along).
    const Integer H = Length;
    for (Integer i = 0; i < H; ++i) {
      // Brightness along the strip falls from about 255 at the image's first line to 93 after a
      // third of the length and about 12 at the far end.
      const Byte g = ClampByte(Trunc(std::exp(double(H - 3 * i) / H) / std::numbers::e * 255));
      const Integer j0 = std::max(0, i - (H - W + 1));
      for (Integer j = j0; j < W; ++j) {
        // Across the strip the grey rises from 93 beside the image towards 255 at the outer edge.
        // The lighter of the two values wins, so both the near end and the outer edge fade to
        // white.
        const Byte across = ClampByte(Trunc(std::exp(double(j) / W) / std::numbers::e * 255));
        const TPoint p = Pixel(i, j);
        target.SetGrey(p.X, p.Y, std::max(across, g));
      }
    }
  }
}

}  // namespace

void DrawCropShadowRight(TCanvas* Canvas, TBitmap* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2,
                         Integer Style) {
  // For the right strip the width is counted in columns and the length in rows. The rectangle of
  // style 1 begins W rows below Y1, which sets the shadow off downwards.
  const Integer W = X2 - X1 + 1;
  CropShadowStrip(Canvas, Bitmap, W, Y2 - Y1 + 1, Style,
                  [&](Integer Along, Integer Across) { return TPoint{X1 + Across, Y1 + Along}; },
                  TRect{X1, Y1 + W, X2, Y2 + 1});
}

void DrawCropShadowBottom(TCanvas* Canvas, TBitmap* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2,
                          Integer Style) {
  // Here the roles are swapped: the width is counted in rows and the length in columns, and the
  // rectangle of style 1 begins W columns to the right of X1.
  const Integer W = Y2 - Y1 + 1;
  CropShadowStrip(Canvas, Bitmap, W, X2 - X1 + 1, Style,
                  [&](Integer Along, Integer Across) { return TPoint{X1 + Along, Y1 + Across}; },
                  TRect{X1 + W, Y1, X2 + 1, Y2});
}

void DrawSoftShadow(TBitmap* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  if (!Bitmap || (Bitmap->PixelFormat() != pf24bit && Bitmap->PixelFormat() != pf32bit)) return;
  const Integer W = X2 - X1 + 1, H = Y2 - Y1 + 1;
  if (W <= 0 || H <= 0) return;
  // The mask has a margin of 5 pixels on each side for the blur to spread into, so mask position
  // (5, 5) stands for (X1, Y1).
  TZVBitmap mask(W + 10, H + 10, zv8g);
  if (mask.IsEmpty()) return;
  mask.Fill(0);
  // The solid part reaches three pixels past the image at the right and bottom, which moves the
  // shadow that way. With X1 0 and X2 100 the image fills mask columns 5 to 104 and the solid part
  // 5 to 107.
  mask.FillRect(5, 5, W + 6, H + 6, 255);
  GaussianBlurRectGray8(&mask, 0, 0, W + 9, H + 9, 2.5);
  const size_t bytes = Bitmap->PixelFormat() == pf24bit ? 3 : 4;
  // Limiting the loop to the bitmap lets the image lie near or over its edges. The mask row stays
  // in range as well: Y1 - 5 maps to 0 and Y2 + 5 to H + 9, its last row.
  for (Integer y = std::max(Y1 - 5, 0); y <= std::min(Y2 + 5, Bitmap->Height() - 1); ++y) {
    Byte* row = static_cast<Byte*>(Bitmap->ScanLine(y));
    const Byte* m = static_cast<const Byte*>(mask.GetScanline(y - Y1 + 5));
    for (Integer x = std::max(X1 - 5, 0); x <= std::min(X2 + 5, Bitmap->Width() - 1); ++x) {
      if (x >= X1 && x < X2 && y >= Y1 && y < Y2) continue;  // the image itself
      // A mask value of 0 leaves the pixel as it is, 51 keeps 0.8 of it and 255 makes it black.
      const double f = 1 - m[x - X1 + 5] / 255.0;
      Byte* p = row + size_t(x) * bytes;
      for (Integer c = 0; c < 3; ++c) p[c] = Byte(Trunc(p[c] * f));
    }
  }
}

void ShadeOutsideRect(TCanvas* Canvas, Integer X, Integer Y, Integer Width, Integer Height, Integer Left,
                      Integer Top, Integer Right, Integer Bottom) {
  if (!Canvas || Left >= Right || Top >= Bottom) return;
  TZVCanvas c(Canvas, false, true);
  c.Brush()->SetColor(clBlack);
  c.Brush()->SetStyle(0);
  c.Brush()->SetTransparency(150);
  // Left and right strips run over the full height, and the two after them fill above and below
  // the inner rectangle. The brush is translucent, so strips that overlap show a darker band; the
  // edge offsets of all four belong together.
  c.FillRect(TRect{X, Y, Left + 2, Y + Height + 1});
  c.FillRect(TRect{Right, Y, X + Width + 1, Y + Height + 1});
  c.FillRect(TRect{Left + 1, Y, Right + 1, Top + 2});
  c.FillRect(TRect{Left + 1, Bottom + 1, Right + 1, Y + Height + 1});
}

// ---- rotated planes and cursors ----

void RotateMonoPlane(const std::vector<Byte>& Plane, Integer Width, Integer Height, Integer RowAlignBits,
                     const TZVDPoint& Centre, double Angle, Integer FillBit, bool KeepSize,
                     std::vector<Byte>& NewPlane, Integer& NewWidth, Integer& NewHeight) {
  const Int64 srcLen = RowLengthInBytes(Width, 1, RowAlignBits);
  // Checked before any row is read, because GetRowBit below works on raw pointers into Plane.
  if (Width < 0 || Height < 0 || srcLen < 0 || Int64(Plane.size()) < srcLen * Height)
    throw EZVException("A one-bit plane of " + std::to_string(Width) + " x " + std::to_string(Height) +
                       " needs more than its " + std::to_string(Plane.size()) + " bytes");
  NewWidth = Width;
  NewHeight = Height;
  if (Angle == 0) {
    NewPlane = Plane;
    return;
  }
  if (!KeepSize) RotatedSizeAroundPoint(Width, Height, Centre.X, Centre.Y, Angle, NewWidth, NewHeight);
  const Int64 len = RowLengthInBytes(NewWidth, 1, RowAlignBits);
  NewPlane.assign(size_t(std::max<Int64>(len * NewHeight, 0)), 0);
  const double a = Angle * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  for (Integer y = 0; y < NewHeight; ++y) {
    Byte* row = NewPlane.data() + size_t(y) * size_t(len);
    for (Integer x = 0; x < NewWidth; ++x) {
      // Works backwards, from each new pixel to the old one it comes from, so the result has no
      // holes. At 90 degrees the pixel right of the centre takes the one from the row before it:
      // clockwise when rows run from top to bottom, anticlockwise when they are stored bottom up.
      const Int64 sx = Round(Centre.X + (x - Centre.X) * c + (y - Centre.Y) * s);
      const Int64 sy = Round(Centre.Y + (y - Centre.Y) * c - (x - Centre.X) * s);
      Integer bit = FillBit;
      if (sx >= 0 && sx < Width && sy >= 0 && sy < Height)
        bit = GetRowBit(Plane.data() + size_t(sy) * size_t(srcLen), Integer(sx));
      SetRowBit(row, x, bit);
    }
  }
}

bool RotateCursorMasks(const std::vector<Byte>& CursorImage, double Angle, TZVRotatedCursorMasks& Masks) {
  const Int64 size = Int64(CursorImage.size());
  if (size < 4 + 40) return false;
  TZVBinaryReader r(CursorImage.data(), CursorImage.size());
  const Word hx = r.U16LE(), hy = r.U16LE();
  Byte header[40];
  r.Take(header, 40);
  // The header's height counts the XOR and AND masks together, so 64 means a cursor 32 pixels
  // high.
  const Integer width = Integer(ZVLoadLE32(header + 4)), height = Integer(ZVLoadLE32(header + 8)) / 2;
  const Integer bits = ZVLoadLE16(header + 14);
  if (bits != 1 || width <= 0 || height <= 0) return false;
  const Int64 len = RowLengthInBytes(width, 1, 32);
  const Int64 plane = len * height;
  // Tested before the masks are allocated, so a false size in the header cannot ask for more
  // memory than the image has bytes. At 32 x 32 a plane takes 4 * 32 = 128 bytes, and the image
  // needs at least 52 + 256 = 308.
  if (len <= 0 || plane > (size - 4 - 40 - 8) / 2) return false;  // two palette entries, then both masks
  r.Skip(8);
  std::vector<Byte> xorMask(static_cast<size_t>(plane)), andMask(static_cast<size_t>(plane));
  r.Take(xorMask.data(), plane);
  r.Take(andMask.data(), plane);
  if (!r.Ok()) return false;
  // Masks is written only after every check has passed, so a rejected image leaves the caller's
  // structure untouched.
  Masks.HotX = hx;
  Masks.HotY = hy;
  Masks.Width = width;
  Masks.Height = height;
  const TZVDPoint hot{double(hx), double(hy)};
  Integer w = 0, h = 0;
  // Pixels turned in from outside get XOR 0 and AND 1, the pair that leaves the screen unchanged,
  // so the new corners are transparent. Keeping the size and turning about the hot spot leaves
  // HotX and HotY valid.
  RotateMonoPlane(xorMask, width, height, 32, hot, Angle, 0, true, Masks.XorMask, w, h);
  RotateMonoPlane(andMask, width, height, 32, hot, Angle, 1, true, Masks.AndMask, w, h);
  return true;
}

HCURSOR LoadRotatedCursor(const std::string& ResourceName, double Angle) {
  std::vector<Byte> image;
  if (!FindResourceData(RT_CURSOR, ResourceName, image) || image.empty()) return 0;
  TZVRotatedCursorMasks m;
  if (!RotateCursorMasks(image, Angle, m)) return 0;
  // The platform's cursor from two monochrome masks: XOR as the colour (1 white), AND as the
  // mask (1 transparent), rows handed over in the order the image stores them.
  TBitmap colour(m.Width, m.Height, pf1bit), mask(m.Width, m.Height, pf1bit);
  const size_t len = size_t(RowLengthInBytes(m.Width, 1, 32));
  // The image pads its rows to 32 bits, and the bitmap's rows may have another length. Copying the
  // shorter of the two neither reads nor writes past a row.
  const size_t n = std::min<size_t>(len, size_t(colour.RowBytes()));
  for (Integer y = 0; y < m.Height; ++y) {
    std::memcpy(colour.ScanLine(y), m.XorMask.data() + size_t(y) * len, n);
    std::memcpy(mask.ScanLine(y), m.AndMask.data() + size_t(y) * len, n);
  }
  return CreateCursorFromMask(&colour, &mask, m.HotX, m.HotY);
}
