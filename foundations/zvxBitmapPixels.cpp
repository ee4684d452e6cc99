// Pixels, palette, fills and the alpha plane of TZVBitmap.
#include <algorithm>
#include <cstring>
#include <vector>
#include "SysUtils.h"
#include "zvcms.h"
#include "zvcolors.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {

// Reads and writes single pixels, palettes, whole-image fills and the alpha plane for the pixel
// formats of one container. Opacity lives in a second zv8g bitmap of the same size, owned through
// FAlphaChannel and marked FIsAlphaPlane, so one class serves as image and as plane. Row loops run
// inside a TZVAccessScope, opened with 1 where rows are just read, 2 where they are overwritten
// whole and 3 where old content matters too. Full records that the content is entirely 255 or
// white, so code that rewrites a plane has to bring it up to date. Changed() comes last, once
// pixels and flags agree.
bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// The weights come from the global settings and count as hundredths: with 30, 59 and 11 pure red
// gives 255 * 30 / 100 = 76. They must add up to 100 for white to stay 255.
Byte GreyOf(const TRGB& c) {
  const auto* s = GetGlobalSettings();
  return static_cast<Byte>((c.r * s->GrayWeightR + c.g * s->GrayWeightG + c.b * s->GrayWeightB) / 100);
}

// Multiplying by 257 repeats the byte in both halves of the word, so 0x12 becomes 0x1212 and 255
// becomes 65535. Taking the high byte, as GetPixelAsRGB does, gives the original value back
// exactly.
TRGB48 Widen(const TRGB& c) { return TRGB48{Word(c.r * 257), Word(c.g * 257), Word(c.b * 257)}; }

// The TRGB returned here is a mere three-byte carrier and no colour: a and b are signed and keep
// their bit pattern, which GetPixelAsRGB turns back by casting to ShortInt.
TRGB LabBytes(const TRGB& c) {
  TZVCIELab lab;
  RGBToCIELab(lab, c);
  // The three bytes L, a, b stored in pixel order.
  return TRGB{lab.L, static_cast<Byte>(lab.a), static_cast<Byte>(lab.b)};
}

// Writes Count copies of a Size-byte pixel.
void RepeatPixel(Byte* Dest, const void* Pixel, Integer Size, Int64 Count) {
  if (Count <= 0) return;
  std::memcpy(Dest, Pixel, static_cast<size_t>(Size));
  // The part already written is the source of the next copy and doubles each time: for Count 5 the
  // filled pixels go 1, 2, 4, 5. As n never exceeds done, source and target cannot overlap, which
  // memcpy requires.
  Int64 done = 1;
  while (done < Count) {
    const Int64 n = std::min(done, Count - done);
    std::memcpy(Dest + done * Size, Dest, static_cast<size_t>(n * Size));
    done += n;
  }
}

}  // namespace

// ---- palette ----

void TZVBitmap::GetPaletteEntry(Integer Index, TRGB& Entry) const {
  // An index outside the palette leaves Entry as the caller set it, so a caller can preset a
  // fallback colour.
  if (Index >= 0 && Index < GetPaletteLength()) Entry = FPalette[static_cast<size_t>(Index)];
}

void TZVBitmap::SetPaletteEntry(Integer Index, const TRGB& Entry) {
  if (Index < 0 || Index >= GetPaletteLength()) return;
  FPalette[static_cast<size_t>(Index)] = Entry;
  SyncPaletteToTBitmap();
  Changed();
}

// A destination that is no TZVBitmap, or is this bitmap itself, is left alone; without the self
// test the clear below would destroy the source palette before it is copied.
void TZVBitmap::CopyPaletteTo(TZVBaseBitmap* Dest) {
  auto* d = dynamic_cast<TZVBitmap*>(Dest);
  if (!d || d == this) return;
  d->FPalette.clear();
  // A source without a palette leaves the destination with an empty one and the count back at 256.
  d->FPaletteUsed = 256;
  const Integer len = GetPaletteLength();
  if (len > 0) {
    const TRGB* src = GetPaletteBuffer();
    d->FPalette.assign(src, src + len);
    d->FPaletteUsed = GetPaletteUsed();
    d->SyncPaletteToTBitmap();
  }
}

// ---- alpha plane ----

TZVBitmap* TZVBitmap::GetAlphaChannel() {
  // A plane never gets a plane of its own, so callers must expect nil here. On an ordinary image a
  // missing plane is created on demand, and the bitmap keeps ownership of what is returned.
  if (FIsAlphaPlane) return nullptr;
  if (!FAlphaChannel) FAlphaChannel = CreateAlphaPlane(FWidth, FHeight, FLocation);
  return FAlphaChannel.get();
}

// Takes ownership just when the plane is accepted: the early return and both exceptions come
// before the move, so the caller still holds it then. A null Plane drops the present one.
void TZVBitmap::ReplaceAlphaChannel(std::unique_ptr<TZVBitmap>&& Plane) {
  if (Plane.get() == FAlphaChannel.get() || FIsAlphaPlane) return;
  if (Plane && (Plane->GetWidth() != FWidth || Plane->GetHeight() != FHeight))
    throw EZVException("Alpha plane of " + std::to_string(Plane->GetWidth()) + " x " +
                       std::to_string(Plane->GetHeight()) + " does not fit an image of " + std::to_string(FWidth) +
                       " x " + std::to_string(FHeight));
  if (Plane && Plane->GetPixelFormat() != zv8g) throw EZVException("An alpha plane must be zv8g");
  FAlphaChannel = std::move(Plane);
  // The mark makes the plane answer alpha calls from its own pixels and stops it from growing a
  // further plane.
  if (FAlphaChannel) FAlphaChannel->FIsAlphaPlane = true;
  Changed();
}

// Ownership passes to the caller and the image is left without a plane. The result is null when
// there was none and CreateIfMissing is false, or when this bitmap is itself a plane.
std::unique_ptr<TZVBitmap> TZVBitmap::DetachAlphaChannel(bool CreateIfMissing) {
  if (CreateIfMissing) GetAlphaChannel();
  std::unique_ptr<TZVBitmap> plane = std::move(FAlphaChannel);
  if (plane) Changed();
  return plane;
}

void TZVBitmap::RemoveAlphaChannel(bool Merge, TColor Background) {
  if (FIsAlphaPlane || !FAlphaChannel) return;
  // Merging has to precede the reset, as FlattenAlpha reads the plane. It works on zv24RGB alone,
  // so in another format the plane goes without a blend.
  if (Merge) FlattenAlpha(Background);
  FAlphaChannel.reset();
  Changed();
}

void TZVBitmap::FlattenAlpha(TColor Background) {
  if (FPixelFormat != zv24RGB || !FAlphaChannel) return;
  const TRGB bg = ColorToRGBRecord(Background);
  TZVBitmap* plane = FAlphaChannel.get();
  TZVAccessScope s1(this, 3), s2(plane, 1);
  for (Integer y = 0; y < FHeight; ++y) {
    auto* row = static_cast<TRGB*>(LockScanline(y));
    const auto* a = static_cast<const Byte*>(plane->GetScanline(y));
    if (row && a) {
      for (Integer x = 0; x < FWidth; ++x) {
        TRGB& p = row[x];
        p.b = FlattenChannel(p.b, bg.b, a[x]);
        p.g = FlattenChannel(p.g, bg.g, a[x]);
        p.r = FlattenChannel(p.r, bg.r, a[x]);
      }
    }
    // Paired with LockScanline for each row, also when the blend was skipped because a row was
    // nil.
    UnlockScanline(y);
  }
  Changed();
}

// Asking a non-const image creates the plane if it is missing; the const overload below leaves the
// image as it is and reports 255, opaque, instead.
Byte TZVBitmap::GetAlpha(Integer X, Integer Y) {
  if (FIsAlphaPlane) return GetPixel8(X, Y);
  return GetAlphaChannel()->GetPixel8(X, Y);
}

Byte TZVBitmap::GetAlpha(Integer X, Integer Y) const {
  if (FIsAlphaPlane) return GetPixel8(X, Y);
  const TZVBitmap* plane = GetAlphaChannelOrNil();
  return plane ? plane->GetPixel8(X, Y) : 255;
}

void TZVBitmap::SetAlpha(Integer X, Integer Y, Byte Value) {
  TZVBitmap* plane = FIsAlphaPlane ? this : GetAlphaChannel();
  plane->SetPixel8(X, Y, Value);
  Changed();
}

// Copies opacity between the plane and the fourth byte of zv32RGBA pixels, in the direction given
// by ToAlphaPlane. Without ChangeFormat an image in any other format is left untouched.
void TZVBitmap::SyncAlphaWithRGBA(bool ToAlphaPlane, bool ChangeFormat) {
  if (IsEmpty() || FIsAlphaPlane) return;
  if (ToAlphaPlane) {
    if (FPixelFormat != zv32RGBA) return;
    TZVBitmap* plane = GetAlphaChannel();
    bool full = true;
    {
      // This scope closes before SetPixelFormat is called below, so no row access is open while
      // the pixel storage changes.
      TZVAccessScope s1(this, 1), s2(plane, 2);
      for (Integer y = 0; y < FHeight; ++y) {
        const auto* src = static_cast<const Byte*>(LockScanline(y));
        auto* dst = static_cast<Byte*>(plane->GetScanline(y));
        for (Integer x = 0; x < FWidth; ++x) {
          dst[x] = src[Int64(x) * 4 + 3];
          full = full && dst[x] == 255;
        }
        UnlockScanline(y);
      }
    }
    plane->Full = full;
    if (ChangeFormat) SetPixelFormat(zv24RGB);  // the alpha plane stays
  } else {
    // The conversion comes first because the fourth byte exists only in zv32RGBA. The test after
    // it also covers a call without ChangeFormat on another format.
    if (ChangeFormat) SetPixelFormat(zv32RGBA);
    if (FPixelFormat != zv32RGBA) return;
    TZVBitmap* plane = GetAlphaChannel();
    TZVAccessScope s1(this, 3), s2(plane, 1);
    for (Integer y = 0; y < FHeight; ++y) {
      auto* dst = static_cast<Byte*>(LockScanline(y));
      const auto* a = static_cast<const Byte*>(plane->GetScanline(y));
      for (Integer x = 0; x < FWidth; ++x) dst[Int64(x) * 4 + 3] = a[x];
      UnlockScanline(y);
    }
  }
  Changed();
}

// Softens the plane in two stages: ramps limit how fast alpha may rise from transparent areas,
// then each visible pixel is averaged with its neighbours. The averaging also runs when Width is 0
// or less.
void TZVBitmap::FeatherAlphaEdges(Integer Width) {
  if (FIsAlphaPlane || !FAlphaChannel) return;
  TZVBitmap* plane = FAlphaChannel.get();
  const Integer w = plane->GetWidth(), h = plane->GetHeight();
  if (w <= 0 || h <= 0) return;
  // Work on a plain copy: columns are walked too, which file rows cannot serve well.
  std::vector<Byte> a(static_cast<size_t>(w) * h);
  {
    TZVAccessScope s(plane, 1);
    for (Integer y = 0; y < h; ++y) std::memcpy(&a[size_t(y) * w], plane->GetScanline(y), size_t(w));
  }
  // Kept as the upper limit for the averaging at the end, which could otherwise raise a pixel
  // above its starting opacity.
  const std::vector<Byte> original = a;
  auto at = [&](Integer x, Integer y) -> Byte& { return a[size_t(y) * w + size_t(x)]; };
  if (Width > 0) {
    // Width 4 gives a step of 64, so a row 0, 255, 255, 255, 255 becomes 0, 64, 128, 192, 255 in
    // the left-to-right pass.
    const Integer step = 256 / Width;
    // Alpha rises from a transparent area by at most step per pixel; a pixel never becomes
    // more opaque than it was.
    auto visit = [&](Byte& p, Integer& r) {
      if (p > r) {
        r = std::min(r + step, 255);
        p = static_cast<Byte>(std::min<Integer>(r, p));
      } else {
        r = p;
      }
    };
    for (Integer y = 0; y < h; ++y) {
      // Starting from 0 treats the outside of the image as transparent, so opaque content touching
      // the border is ramped as well. The second pass does the same from the other end, and the
      // column passes work on the result of the rows.
      Integer r = 0;
      for (Integer x = 0; x < w; ++x) visit(at(x, y), r);
      r = 0;
      for (Integer x = w - 1; x >= 0; --x) visit(at(x, y), r);
    }
    for (Integer x = 0; x < w; ++x) {
      Integer r = 0;
      for (Integer y = 0; y < h; ++y) visit(at(x, y), r);
      r = 0;
      for (Integer y = h - 1; y >= 0; --y) visit(at(x, y), r);
    }
  }
  // Averages are taken from this snapshot; reading a directly would mix in pixels already averaged
  // in this loop and make the result depend on the direction of the walk.
  const std::vector<Byte> copy = a;
  auto c = [&](Integer x, Integer y) -> Integer { return copy[size_t(y) * w + size_t(x)]; };
  for (Integer y = 0; y < h; ++y) {
    for (Integer x = 0; x < w; ++x) {
      // Fully transparent pixels are skipped, so the softening never spreads beyond the shape.
      if (c(x, y) == 0) continue;
      const Integer left = x > 0 ? c(x - 1, y) : 0;
      const Integer right = x < w - 1 ? c(x + 1, y) : 0;
      const Integer up = y > 0 ? c(x, y - 1) : c(x, y);
      const Integer down = y < h - 1 ? c(x, y + 1) : c(x, y);
      const Integer avg = (left + right + up + down) / 4;
      at(x, y) = static_cast<Byte>(std::min<Integer>(avg, original[size_t(y) * w + size_t(x)]));
    }
  }
  {
    TZVAccessScope s(plane, 2);
    for (Integer y = 0; y < h; ++y) std::memcpy(plane->GetScanline(y), &a[size_t(y) * w], size_t(w));
  }
  // No scan is needed: a pixel in the first column averages with a 0 on its left, giving at most
  // (0 + 3 * 255) / 4 = 191, so the plane cannot be all 255.
  plane->Full = false;
  plane->Changed();
  Changed();
}

void TZVBitmap::UpdateFullFlag() {
  bool full = !IsEmpty();
  // Rounding to 8 bits gives the bytes that hold pixels, without row padding: 5 pixels of 24 bits
  // are 15 bytes, though an aligned row may take 16. Padding must not decide the flag.
  const Int64 n = ZVRowLength64(FWidth, FBitCount, 8);
  TZVAccessScope s(this, 1);
  for (Integer y = 0; y < FHeight && full; ++y) {
    const auto* row = static_cast<const Byte*>(GetScanline(y));
    if (!row) {
      full = false;
      break;
    }
    for (Int64 i = 0; i < n; ++i)
      if (row[i] != 255) {
        full = false;
        break;
      }
  }
  Full = full;
}

// An image without rows counts as all zero, while a row that cannot be had gives false, as nothing
// is known about it.
bool TZVBitmap::IsAllZero() {
  const Int64 n = ZVRowLength64(FWidth, FBitCount, 8);
  TZVAccessScope s(this, 1);
  for (Integer y = 0; y < FHeight; ++y) {
    const auto* row = static_cast<const Byte*>(GetScanline(y));
    if (!row) return false;
    for (Int64 i = 0; i < n; ++i)
      if (row[i] != 0) return false;
  }
  return true;
}

// ---- format-independent pixels ----

TRGB TZVBitmap::GetPixelAsRGB(Integer X, Integer Y) const {
  switch (FPixelFormat) {
    case zv1g: {
      const Byte v = GetBitMsbFirst(constScanLine(Y), X) ? 255 : 0;
      return TRGB{v, v, v};
    }
    case zv8p: {
      TRGB c;
      GetPaletteEntry(GetPixel8(X, Y), c);
      return c;
    }
    case zv8g: {
      const Byte v = GetPixel8(X, Y);
      return TRGB{v, v, v};
    }
    case zv16g: {
      // The high byte is enough: 0x80FF reads as 0x80, and no rounding takes place.
      const Byte v = static_cast<Byte>(GetPixel16(X, Y) >> 8);
      return TRGB{v, v, v};
    }
    case zv24RGB: {
      TRGB c;
      GetPixel24(X, Y, c);
      return c;
    }
    case zv32f: {
      // Clamped like the conversions: a value past 1 stays white instead of wrapping.
      const double f = static_cast<double>(GetPixel32f(X, Y)) * 255;
      // Written as !(f > 0) so that NaN falls to 0 together with negatives and never reaches the
      // cast. A value of 0.5 gives 127.5 and is cut to 127.
      const Byte v = !(f > 0) ? 0 : f >= 255 ? 255 : static_cast<Byte>(Trunc(f));
      return TRGB{v, v, v};
    }
    case zvCMYK: {
      TRGB c;
      CMYKToRGB(GetPixelCMYK(X, Y), c);
      return c;
    }
    case zvRGB48: {
      TRGB48 p;
      GetPixel48(X, Y, p);
      return MakeRGB(Byte(p.r >> 8), Byte(p.g >> 8), Byte(p.b >> 8));
    }
    case zvCIELab: {
      const auto* p = static_cast<const Byte*>(constPixelAddress(Y, X, 1));
      const TZVCIELab lab{p[0], static_cast<ShortInt>(p[1]), static_cast<ShortInt>(p[2])};
      TRGB c;
      CIELabToRGB(c, lab);
      return c;
    }
    case zv32RGBA: {
      const auto* p = static_cast<const Byte*>(constPixelAddress(Y, X, 1));
      return TRGB{p[0], p[1], p[2]};
    }
    default: return TRGB{};
  }
}

void TZVBitmap::SetPixelFromRGB(Integer X, Integer Y, const TRGB& Color) {
  switch (FPixelFormat) {
    case zv1g:
      // Any colour but pure black sets the bit, so even (1, 0, 0) reads back as white.
      SetBitMsbFirst(GetScanline(Y), X, Color.r != 0 || Color.g != 0 || Color.b != 0);
      break;
    case zv8g: SetPixel8(X, Y, GreyOf(Color)); break;
    case zv16g: SetPixel16(X, Y, static_cast<Word>(GreyOf(Color) * 257)); break;
    case zv24RGB: SetPixel24(X, Y, Color); break;
    case zv32f: SetPixel32f(X, Y, static_cast<float>(GreyOf(Color) / 255.0)); break;
    case zvCMYK: SetPixelCMYK(X, Y, RGBToCMYK(PackedFromRGB(Color))); break;
    case zvRGB48: SetPixel48(X, Y, Widen(Color)); break;
    case zvCIELab: SetPixelCIELab(X, Y, LabBytes(Color)); break;
    case zv32RGBA: SetPixel32(X, Y, PackRGBA(Color.r, Color.g, Color.b, 255)); break;
    default: break;  // zv8p: an index cannot be chosen from a colour here
  }
}

// ---- fills ----

void TZVBitmap::Fill(double Value) {
  // Value means different things by format: a grey level or index, a TColor for the colour
  // formats, or the raw sample for zv32f, which uses Value itself and keeps its fraction. For zv1g
  // 0.5 truncates to 0 and clears the bits.
  const Int64 v = Trunc(Value);
  std::vector<Byte> pixel;
  bool full = false;
  bool bytes = false;  // every byte of the row is the same
  Byte byteValue = 0;
  switch (FPixelFormat) {
    case zv1g:
      bytes = true;
      byteValue = v != 0 ? 255 : 0;
      full = v != 0;
      break;
    case zv8p:
    case zv8g:
      bytes = true;
      // Just the low byte is kept, so 256 fills with 0; the zv16g case wraps in the same way at
      // 65536.
      byteValue = static_cast<Byte>(v);
      full = byteValue == 255;
      break;
    case zv16g: {
      const Word w = static_cast<Word>(v);
      pixel.resize(2);
      std::memcpy(pixel.data(), &w, 2);
      full = w == 65535;
      break;
    }
    case zv24RGB:
    case zvCMYK:
    case zvRGB48:
    case zvCIELab:
    case zv32RGBA: {
      const TRGB c = ColorToRGBRecord(static_cast<TColor>(v));
      full = IsWhite(c);
      if (FPixelFormat == zv24RGB) {
        pixel.assign(reinterpret_cast<const Byte*>(&c), reinterpret_cast<const Byte*>(&c) + 3);
      } else if (FPixelFormat == zvCMYK) {
        const DWord k = RGBToCMYK(PackedFromRGB(c));
        pixel.resize(4);
        std::memcpy(pixel.data(), &k, 4);
      } else if (FPixelFormat == zvRGB48) {
        const TRGB48 w = Widen(c);
        pixel.resize(6);
        std::memcpy(pixel.data(), &w, 6);
      } else if (FPixelFormat == zvCIELab) {
        const TRGB lab = LabBytes(c);
        pixel.assign(reinterpret_cast<const Byte*>(&lab), reinterpret_cast<const Byte*>(&lab) + 3);
      } else {
        const DWord d = ColorToBGRValue(static_cast<TColor>(v));
        pixel.resize(4);
        std::memcpy(pixel.data(), &d, 4);
      }
      break;
    }
    case zv32f: {
      const float f = static_cast<float>(Value);
      pixel.resize(4);
      std::memcpy(pixel.data(), &f, 4);
      full = Value == 1.0;
      break;
    }
    default: return;
  }
  // With no rows to write, the flag and the notification are still brought up to date.
  if (IsEmpty()) {
    Full = full;
    Changed();
    return;
  }
  {
    TZVAccessScope s(this, 2);
    if (bytes) {
      // The whole row length is set, padding included, which is harmless here as every byte is the
      // same.
      for (Integer y = 0; y < FHeight; ++y)
        if (void* row = GetScanline(y)) std::memset(row, byteValue, static_cast<size_t>(FRowLen));
    } else {
      // One template row, copied over the whole row length: the padding becomes zero.
      std::vector<Byte> tmpl(static_cast<size_t>(FRowLen), 0);
      RepeatPixel(tmpl.data(), pixel.data(), static_cast<Integer>(pixel.size()), Int64(FWidth));
      for (Integer y = 0; y < FHeight; ++y)
        if (void* row = GetScanline(y)) std::memcpy(row, tmpl.data(), tmpl.size());
    }
  }
  Full = full;
  Changed();
}

// Value holds alpha in its top byte, then red, green and blue: 0x80FF0000 is half-transparent red.
// The colour goes to the pixels and the alpha byte to the plane, which is created if missing.
void TZVBitmap::FillWithRGBA(DWord Value) {
  const Byte r = Byte(Value >> 16), g = Byte(Value >> 8), b = Byte(Value);
  if (FPixelFormat == zv32RGBA) {
    if (!IsEmpty()) {
      TZVAccessScope s(this, 2);
      std::vector<Byte> tmpl(static_cast<size_t>(FRowLen), 0);
      RepeatPixel(tmpl.data(), &Value, 4, FWidth);
      for (Integer y = 0; y < FHeight; ++y)
        if (void* row = GetScanline(y)) std::memcpy(row, tmpl.data(), tmpl.size());
    }
    Full = r == 255 && g == 255 && b == 255;
    Changed();
  } else {
    Fill(PackRGB(r, g, b));
  }
  if (TZVBitmap* plane = GetAlphaChannel()) plane->Fill(Byte(Value >> 24));
}

// Both corners are inclusive and clipped to the image: X1 = -3 and X2 = 4 fill columns 0 to 4.
// Corners in reversed order are not swapped and fill nothing.
void TZVBitmap::FillRect(Integer X1, Integer Y1, Integer X2, Integer Y2, double Value) {
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, FWidth - 1);
  Y2 = std::min(Y2, FHeight - 1);
  if (Y2 < Y1 || X2 < X1) return;
  const Int64 v = Trunc(Value);
  const Int64 count = Int64(X2) - X1 + 1;
  std::vector<Byte> pixel;
  Integer pixelBytes = 0;
  const TRGB c = ColorToRGBRecord(static_cast<TColor>(v));
  switch (FPixelFormat) {
    case zv16g: {
      const Word w = static_cast<Word>(v);
      pixel.resize(2);
      std::memcpy(pixel.data(), &w, 2);
      break;
    }
    case zv24RGB: pixel.assign(reinterpret_cast<const Byte*>(&c), reinterpret_cast<const Byte*>(&c) + 3); break;
    case zv32f: {
      const float f = static_cast<float>(v);
      pixel.resize(4);
      std::memcpy(pixel.data(), &f, 4);
      break;
    }
    case zvCMYK: {
      const DWord k = RGBToCMYK(PackedFromRGB(c));
      pixel.resize(4);
      std::memcpy(pixel.data(), &k, 4);
      break;
    }
    case zvRGB48: {
      const TRGB48 w = Widen(c);
      pixel.resize(6);
      std::memcpy(pixel.data(), &w, 6);
      break;
    }
    case zvCIELab: {
      const TRGB lab = LabBytes(c);
      pixel.assign(reinterpret_cast<const Byte*>(&lab), reinterpret_cast<const Byte*>(&lab) + 3);
      break;
    }
    default: break;
  }
  pixelBytes = static_cast<Integer>(pixel.size());
  {
    TZVAccessScope s(this, 3);
    for (Integer y = Y1; y <= Y2; ++y) {
      auto* row = static_cast<Byte*>(GetScanline(y));
      if (!row) continue;
      switch (FPixelFormat) {
        case zv1g:
          for (Integer x = X1; x <= X2; ++x) SetBitMsbFirst(row, x, v != 0);
          break;
        case zv8p:
        case zv8g: std::memset(row + X1, static_cast<Byte>(v), static_cast<size_t>(count)); break;
        case zv32RGBA:
          // Here the fourth byte keeps its old value, so a rectangle changes colour but not
          // opacity.
          for (Integer x = X1; x <= X2; ++x) {
            Byte* p = row + Int64(x) * 4;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
          }
          break;
        default:
          // The offset counts whole pixels: column 10 in zvRGB48 starts at byte 60. A format that
          // built no pixel above has a size of 0 and is passed over.
          if (pixelBytes > 0) RepeatPixel(row + Int64(X1) * pixelBytes, pixel.data(), pixelBytes, count);
          break;
      }
    }
  }
  // A rectangle can make a plane opaque or end that state, so its flag has to be found by
  // scanning, after the write scope has closed.
  if (FIsAlphaPlane && (FPixelFormat == zv8g || FPixelFormat == zv8p)) UpdateFullFlag();
  Changed();
}
