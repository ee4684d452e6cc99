/*
 * Works out positions, mask values and shadings for a layer stack purely from the numbers and
 * bitmaps passed in, keeping no state between calls. CombineAlphaWithMask checks its sizes first,
 * has MapAxis tabulate columns and rows separately, and then joins both tables pixel by pixel.
 * RotatedCornersOrigin and MergedLayerPos yield coordinates and touch no pixels. The two shading
 * routines overwrite the destination in place, so they have to run after whatever they are meant
 * to shade.
 */
#include "radudizview_layermath.h"

#include <algorithm>
#include <vector>

#include "SysUtils.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"

TPoint RotatedCornersOrigin(Integer W, Integer H, double Angle, double CenterX, double CenterY) {
  TPoint c[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  RotatePoints(c, 4, double(Trunc(W * CenterX)), double(Trunc(H * CenterY)), Angle);
  // Starting from a corner instead of zero lets the result be positive. A 100 x 50 box turned 90
  // degrees about its middle (50, 25) spans 25 to 75 across and -25 to 75 down, which gives (25,
  // -25).
  TPoint m = c[0];
  for (const TPoint& p : c) {
    m.X = std::min(m.X, p.X);
    m.Y = std::min(m.Y, p.Y);
  }
  return m;
}

Integer MergedLayerPos(bool TargetIsBackground, bool UpperCropped, Integer LowerPos, Integer UpperPos) {
  if (TargetIsBackground && UpperCropped) return LowerPos;
  return std::min(LowerPos, UpperPos);
}

namespace {

// For every pixel of the layer's bitmap along one axis, the mask pixel it reads (-1 outside the
// mask) and its position in background pixels.
struct TAxisMap {
  std::vector<Integer> MaskIndex;
  std::vector<Integer> ViewPos;
};

TAxisMap MapAxis(Integer Count, Integer LPos, Integer LSize, Integer LBitmap, Integer MPos, Integer MSize,
                 Integer MBitmap) {
  TAxisMap m;
  m.MaskIndex.resize(size_t(Count));
  m.ViewPos.resize(size_t(Count));
  const double s = double(LSize) / LBitmap, ms = double(MSize) / MBitmap;
  for (Integer j = 0; j < Count; ++j) {
    // With s = 2, ms = 1, LPos = 10, MPos = 0 and a mask 50 pixels long, j = 19 reads mask pixel
    // 48, while j = 20 maps to 50 and is stored as -1.
    const Integer k = Integer(Round(s * j / ms - MPos / ms + LPos / ms));
    m.MaskIndex[size_t(j)] = k >= 0 && k < MBitmap ? k : -1;
    m.ViewPos[size_t(j)] = LPos + Integer(Round(s * k));
  }
  return m;
}

}  // namespace

bool CombineAlphaWithMask(const TZVBitmap* Alpha, const TZVBitmap& Mask, const TZVMaskGeometry& L,
                          const TZVMaskGeometry& M, const TZVOutsideLimit* Outside, TZVBitmap& Result) {
  // MapAxis divides by the bitmap sizes and yields indexes up to the mask geometry's size less
  // one, so the real mask must be at least that large.
  if (L.BitmapWidth < 1 || L.BitmapHeight < 1 || M.BitmapWidth < 1 || M.BitmapHeight < 1 || Mask.IsEmpty() ||
      Mask.GetWidth() < M.BitmapWidth || Mask.GetHeight() < M.BitmapHeight)
    return false;
  const Integer w = L.BitmapWidth, h = L.BitmapHeight;
  if (Alpha && (Alpha->GetWidth() != w || Alpha->GetHeight() != h)) return false;
  Result.Allocate(w, h, zv8g);
  const TAxisMap cols = MapAxis(w, L.PosX, L.Width, w, M.PosX, M.Width, M.BitmapWidth);
  const TAxisMap rows = MapAxis(h, L.PosY, L.Height, h, M.PosY, M.Height, M.BitmapHeight);
  for (Integer r = 0; r < h; ++r) {
    Byte* out = static_cast<Byte*>(Result.GetScanline(r));
    const Byte* src = Alpha ? static_cast<const Byte*>(Alpha->constScanLine(r)) : nullptr;
    const Integer mr = rows.MaskIndex[size_t(r)];
    // The row is read clamped into the mask; a row outside it reads 0 anyway.
    const Byte* mask = static_cast<const Byte*>(Mask.constScanLine(std::clamp(mr, 0, M.BitmapHeight - 1)));
    const Integer vy = rows.ViewPos[size_t(r)];
    const bool rowOutside = Outside && (vy < 0 || vy > Outside->BackgroundHeight);
    for (Integer j = 0; j < w; ++j) {
      const Integer mc = cols.MaskIndex[size_t(j)];
      Integer value = mr < 0 || mc < 0 ? 0 : mask[mc];
      if (Outside) {
        const Integer vx = cols.ViewPos[size_t(j)];
        if (rowOutside || vx < 0 || vx > Outside->BackgroundWidth) value = Outside->Amount;
      }
      // Taking the minimum means a mask can lower the alpha but not raise it: alpha 200 under mask
      // value 90 gives 90, under 230 it stays 200.
      const Integer a = src ? src[j] : 255;
      out[j] = Byte(std::clamp(std::min(a, value), 0, 255));
    }
  }
  Result.Full = false;
  return true;
}

void DrawOutsideBackgroundStyle(TZVBitmap* Dest, Integer Style, Integer X, Integer Y, Integer W, Integer H,
                                Integer Amount) {
  if ((Style != 2 && Style != 3) || !Dest || Dest->IsEmpty()) return;
  const Integer width = Dest->GetWidth(), height = Dest->GetHeight();
  for (Integer r = 0; r < height; ++r) {
    Byte* p = static_cast<Byte*>(Dest->GetScanline(r));
    for (Integer c = 0; c < width; ++c, p += 3) {
      if (Style == 2) {
        if ((c < X || c > X + W || r < Y || r > Y + H) && (r + c) % 2 == 0) p[0] = p[1] = p[2] = 128;
      } else if (c < X || c >= X + W || r < Y || r >= Y + H) {
        // The sum is clamped as an Integer before narrowing, so 250 + 20 ends at 255 instead of
        // wrapping to 14.
        for (Integer k = 0; k < 3; ++k) p[k] = Byte(std::clamp(Integer(p[k]) + Amount, 0, 255));
      }
    }
  }
}

// Steps three bytes per pixel without checking the format, so Dest has to be a 24-bit bitmap.
void ShadeOutsideRect(TZVBitmap* Dest, Integer X, Integer Y, Integer W, Integer H) {
  if (!Dest || Dest->IsEmpty()) return;
  const Integer width = Dest->GetWidth(), height = Dest->GetHeight();
  for (Integer r = 0; r < height; ++r) {
    Byte* p = static_cast<Byte*>(Dest->GetScanline(r));
    for (Integer c = 0; c < width; ++c, p += 3)
      if ((c < X || c > X + W || r < Y || r > Y + H) && (r + c) % 2 == 0) p[0] = p[1] = p[2] = 97;
  }
}
