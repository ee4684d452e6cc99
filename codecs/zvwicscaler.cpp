// A TZVBitmap as a platform bitmap source, and the platform scaler behind the rfWIC* filters.
#include <algorithm>
#include <cstring>
#include "zverrortext.h"
#include "zvsettings.h"
#include "zvwic.h"
#include "zvxBitmaps.h"

// Resamples a bitmap with the platform scaler and copies the result back. WICResampleBitmap turns
// the filter into a mode and calls Run, which puts the source behind a TZVWICBitmapWrapper, sets
// the scaler on it and lets CopyWICSourceToBitmap pull the result row by row into the destination.
// The wrapper only borrows its bitmaps, so they have to stay alive while rows are pulled. CMYK
// samples are inverted in CopyPixels and again when they are copied back, so both places must
// change together.
TZVWICBitmapWrapper::TZVWICBitmapWrapper(TZVBitmap* Bitmap, TZVBitmap* AlphaPlane)
    : FBitmap(Bitmap), FAlpha(AlphaPlane) {}

HRESULT TZVWICBitmapWrapper::GetSize(uint32_t* Width, uint32_t* Height) {
  if (!Width || !Height) return E_INVALIDARG;
  *Width = uint32_t(FBitmap->Width()), *Height = uint32_t(FBitmap->Height());
  return S_OK;
}

HRESULT TZVWICBitmapWrapper::GetPixelFormat(TWICPixelFormat* Format) {
  if (!Format) return E_INVALIDARG;
  switch (FBitmap->PixelFormat()) {
    case zv1g: *Format = GUID_WICPixelFormatBlackWhite; break;
    case zv8p: *Format = GUID_WICPixelFormat8bppIndexed; break;
    case zv8g: *Format = GUID_WICPixelFormat8bppGray; break;
    case zv16g: *Format = GUID_WICPixelFormat16bppGray; break;
    // With an alpha plane a pixel takes 4 bytes instead of 3, and CopyPixels tests the same
    // condition to write them.
    case zv24RGB: *Format = FAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR; break;
    case zvCMYK: *Format = GUID_WICPixelFormat32bppCMYK; break;
    case zvRGB48: *Format = GUID_WICPixelFormat48bppRGB; break;
    default: return E_NOTIMPL;
  }
  return S_OK;
}

HRESULT TZVWICBitmapWrapper::GetResolution(double* DpiX, double* DpiY) {
  if (!DpiX || !DpiY) return E_INVALIDARG;
  *DpiX = GetGlobalSettings()->DefaultDpiX;
  *DpiY = GetGlobalSettings()->DefaultDpiY;
  return S_OK;
}

HRESULT TZVWICBitmapWrapper::CopyPalette(IWICPalette* Palette) {
  if (!Palette) return E_INVALIDARG;
  if (FBitmap->PixelFormat() != zv8p) return WINCODEC_ERR_PALETTEUNAVAILABLE;
  // The count is held between 0 and the palette's length, at most 256: 300 used entries in a
  // 256-entry palette give 256.
  const Integer used = std::clamp<Integer>(FBitmap->GetPaletteUsed(), 0, std::min(256, FBitmap->GetPaletteLength()));
  std::vector<uint32_t> colors(static_cast<size_t>(used));
  for (Integer i = 0; i < used; ++i) {
    TRGB c;
    FBitmap->GetPaletteEntry(i, c);
    // Packed as 0x00RRGGBB. The top byte stays 0, so a caller that needs alpha has to fill it in,
    // as WicOwnFrameOf does.
    colors[size_t(i)] = (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
  }
  return Palette->InitializeCustom(colors.data(), uint32_t(colors.size()));
}

HRESULT TZVWICBitmapWrapper::CopyPixels(const WICRect* Rect, uint32_t Stride, uint32_t, Byte* Buffer) {
  if (!Buffer) return E_INVALIDARG;
  TWICPixelFormat f;
  if (HRESULT hr = GetPixelFormat(&f); Failed(hr)) return hr;
  const WICRect r = Rect ? *Rect : WICRect{0, 0, FBitmap->Width(), FBitmap->Height()};
  const TZVPixelFormat pf = FBitmap->PixelFormat();
  const Int64 bits = FBitmap->BitCount();
  for (int32_t d = 0; d < r.Height; ++d) {
    const Byte* row = static_cast<const Byte*>(FBitmap->constScanLine(r.Y + d));
    Byte* out = Buffer + uint64_t(Stride) * d;
    if (pf == zv1g) {
      // The rectangle may start within a byte, so bits are moved one by one onto cleared bytes.
      // With X = 5, pixel i = 3 is bit 0x80 of source byte 1 and lands on 0x10 of output byte 0.
      std::memset(out, 0, (size_t(r.Width) + 7) / 8);
      for (int32_t i = 0; i < r.Width; ++i)
        if (row[(r.X + i) / 8] & (0x80 >> ((r.X + i) % 8))) out[i / 8] |= Byte(0x80 >> (i % 8));
    } else if (pf == zv24RGB && FAlpha) {
      const Byte* a = static_cast<const Byte*>(FAlpha->constScanLine(r.Y + d));
      for (int32_t i = 0; i < r.Width; ++i) {
        const Byte* p = row + 3 * Int64(r.X + i);
        out[4 * i] = p[0], out[4 * i + 1] = p[1], out[4 * i + 2] = p[2], out[4 * i + 3] = a[r.X + i];
      }
    } else {
      // The formats left here take whole bytes per pixel, so the division is exact: 10 pixels at
      // 48 bits are 60 bytes.
      const Int64 n = Int64(r.Width) * bits / 8;
      std::memcpy(out, row + Int64(r.X) * bits / 8, size_t(n));
      // The platform counts ink the other way round, 0 for none, so a 255 in the bitmap leaves as
      // 0.
      if (pf == zvCMYK)
        for (Int64 i = 0; i < n; ++i) out[i] = Byte(255 - out[i]);
    }
  }
  return S_OK;
}

TZVWICBaseFunctionality::TZVWICBaseFunctionality() {
  try {
    FFactory = WICCreateImagingFactory();
  } catch (const std::exception&) {
    // Without a factory Run answers false; the reason goes to the debug log.
    FFactory.reset();
    ZVKeepBoundaryFailure("TZVWICBaseFunctionality: the imaging component cannot start");
  }
}

TZVWICBaseFunctionality::~TZVWICBaseFunctionality() = default;

bool TZVWICBaseFunctionality::Run(TZVBitmap* Source, TZVBitmap* SourceAlpha, TObject* Proc,
                                  const TZVProgressEvent& OnProgress, Integer Mode, Integer Height, Integer Width,
                                  TZVBitmap* AlphaTarget, TZVBitmap* Dest) {
  // Each check that makes Run answer false comes before the copy, so Dest still has its old size
  // and pixels then.
  if (!FFactory || !Source || !Dest || Width <= 0 || Height <= 0) return false;
  std::shared_ptr<IWICBitmapScaler> scaler;
  if (Failed(FFactory->CreateBitmapScaler(&scaler))) return false;
  auto wrapper = std::make_shared<TZVWICBitmapWrapper>(Source, SourceAlpha);
  if (Failed(scaler->Initialize(wrapper, uint32_t(Width), uint32_t(Height), WICBitmapInterpolationMode(Mode))))
    return false;
  CopyWICSourceToBitmap(FFactory.get(), scaler, Dest, Proc, OnProgress, AlphaTarget);
  return true;
}

void CopyWICSourceToBitmap(IWICImagingFactory* Factory, const TWICSource& Source, TZVBitmap* Bitmap, TObject* Proc,
                           const TZVProgressEvent& OnProgress, TZVBitmap* AlphaTarget) {
  if (!Factory || !Source || !Bitmap) return;
  TWICPixelFormat sf = GUID_WICPixelFormatDontCare;
  uint32_t w = 0, h = 0;
  if (Failed(Source->GetPixelFormat(&sf)) || Failed(Source->GetSize(&w, &h)) || w > INT32_MAX || h > INT32_MAX) return;
  bool alpha = false;
  const TZVPixelFormat pf = MapWICPixelFormat(sf, alpha);
  if (pf == zvNone) return;
  // The comparison has to come before Allocate. When the target is the bitmap's own plane, it is
  // fetched again afterwards, so that alpha goes to the plane the bitmap has at its new size.
  const bool ownPlane = AlphaTarget && AlphaTarget == Bitmap->GetAlphaChannelOrNil();
  if (!Bitmap->Allocate(Integer(w), Integer(h), pf) || Bitmap->IsEmpty()) return;
  if (ownPlane) AlphaTarget = Bitmap->GetAlphaChannel();
  const Int64 rowLen = Bitmap->RowLen();
  // BGRA rows do not fit the bitmap's three-byte pixels, so each row goes through a buffer and is
  // split into colour and alpha. Without a target the alpha is dropped.
  const bool split = alpha && pf == zv24RGB;
  std::vector<Byte> buffer(split ? size_t(w) * 4 : 0);
  Integer last = -1;
  for (uint32_t y = 0; y < h; ++y) {
    Byte* row = static_cast<Byte*>(Bitmap->Scanline(Integer(y)));
    const WICRect line{0, int32_t(y), int32_t(w), 1};
    if (split) {
      Source->CopyPixels(&line, w * 4, w * 4, buffer.data());
      Byte* a = AlphaTarget ? static_cast<Byte*>(AlphaTarget->Scanline(Integer(y))) : nullptr;
      for (uint32_t x = 0; x < w; ++x) {
        row[3 * x] = buffer[4 * x], row[3 * x + 1] = buffer[4 * x + 1], row[3 * x + 2] = buffer[4 * x + 2];
        if (a) a[x] = buffer[4 * x + 3];
      }
    } else {
      Source->CopyPixels(&line, uint32_t(rowLen), uint32_t(rowLen), row);
      // Back to the bitmap's ink sense (255 no ink); the wrapper handed the platform's.
      if (pf == zvCMYK)
        for (Int64 i = 0; i < Int64(w) * 4; ++i) row[i] = Byte(255 - row[i]);
    }
    if (OnProgress) {
      // With 200 rows, rows 0 and 1 both give 0 and report once, row 2 gives 1, and the last row
      // gives 99, so 100 is not reported. Starting last at -1 lets row 0 report its 0.
      const Integer percent = Integer(double(y) / h * 100);
      if (percent != last) {
        OnProgress(Proc, percent);
        last = percent;
      }
    }
  }
  if (pf == zv8p) {
    IWICPalette p;
    if (Succeeded(Source->CopyPalette(&p))) {
      const auto& colors = p.Colors();
      Bitmap->SetPaletteUsed(Integer(colors.size()));
      // The low byte of a platform colour is blue and goes first into TRGB; the alpha in the top
      // byte is not kept.
      for (size_t i = 0; i < colors.size(); ++i)
        Bitmap->SetPaletteEntry(Integer(i), TRGB{Byte(colors[i]), Byte(colors[i] >> 8), Byte(colors[i] >> 16)});
    }
  }
}

void WICResampleBitmap(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TObject* Proc,
                       const TZVProgressEvent& OnProgress, TResampleFilter Filter) {
  if (!Source || !Dest) return;
  // The numbers are the platform's interpolation modes: 0 nearest neighbour, 1 linear, 2 cubic, 3
  // Fant. Any other filter falls to 0.
  const Integer mode = Filter == rfWICLinear ? 1 : Filter == rfWICCubic ? 2 : Filter == rfWICFant ? 3 : 0;
  TZVWICBitmapScaler scaler;
  // Run takes the height before the width, and both are plain integers, so a swap would still
  // compile. The size is read from Dest here, before the copy allocates Dest anew.
  scaler.Run(Source, SourceAlpha, Proc, OnProgress, mode, Dest->Height(), Dest->Width(), nullptr, Dest);
}
