#include "zvsquarepixels.h"

#include <cmath>
#include "radudizproc_resample.h"
#include "radudizproc_resamplepaths.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

bool SquarePixelsSize(const TZVBitmap* Bitmap, const TIOParams* Params, Integer& NewWidth, Integer& NewHeight) {
  const Integer dpiX = Params->DpiX, dpiY = Params->DpiY;
  const Integer w = Params->Width, h = Params->Height;
  if (dpiX == dpiY || dpiX < 1 || dpiY < 1) return false;
  if (!Bitmap || Bitmap->Width() < 1 || Bitmap->Height() < 1 || w < 1 || h < 1) return false;
  long double nw = w, nh = h;
  if (h < w)
    nh = std::trunc(static_cast<long double>(h) / dpiY * dpiX);
  else
    nw = std::trunc(static_cast<long double>(w) / dpiX * dpiY);
  // The stored size times a resolution ratio can leave the integer range; such an image is
  // left as it is rather than wrapped to a wrong size.
  if (nw < 1 || nh < 1 || nw > 0x7FFFFFFF || nh > 0x7FFFFFFF) return false;
  NewWidth = Integer(nw);
  NewHeight = Integer(nh);
  return true;
}

std::unique_ptr<TZVBitmap> AdjustDpiAspect(TZVBitmap* Bitmap, TIOParams* Params, bool Filtered) {
  Integer newW = 0, newH = 0;
  if (!SquarePixelsSize(Bitmap, Params, newW, newH)) return nullptr;
  const Integer dpiX = Params->DpiX, dpiY = Params->DpiY;
  auto result = std::make_unique<TZVBitmap>();
  result->SetLocation(zvMemory);
  if (Filtered) {
    result->Allocate(newW, newH, zv24RGB);
    Bitmap->ConvertPixelFormat(zv24RGB);
    _ResampleEx(Bitmap, result.get(), nullptr, GetGlobalSettings()->DefaultResampleFilter, nullptr, nullptr,
                nullptr);
  } else {
    result->Allocate(newW, newH, Bitmap->PixelFormat());
    StretchNearest(Bitmap, result.get(), nullptr, nullptr);
  }
  // The parameters change only once the new image exists, so a failed allocation leaves them
  // describing the image the caller still has.
  if (Params->Height < Params->Width) {
    Params->SetVerticalDpi(dpiX);
    Params->Height = newH;
  } else {
    Params->SetHorizontalDpi(dpiY);
    Params->Width = newW;
  }
  return result;
}
