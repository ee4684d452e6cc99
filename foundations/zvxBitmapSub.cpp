// Containers made from parts of others: the copying constructors and sub-bitmaps, which
// write themselves back into their parent when they are freed.
#include <algorithm>
#include <optional>
#include "Graphics.h"
#include "SysUtils.h"
#include "zvgdiplus.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"

namespace {

// The size of an inclusive rectangle; false when it is empty or too large for a container.
bool RectSize(const TRect& R, Integer& Width, Integer& Height) {
  const Int64 w = Int64(R.Right) - R.Left + 1, h = Int64(R.Bottom) - R.Top + 1;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  Width = Integer(w);
  Height = Integer(h);
  return true;
}

}  // namespace

// ---- copying constructors ----

std::unique_ptr<TZVBitmap> TZVBitmap::CreateFrom(TObject* Source) {
  auto b = std::make_unique<TZVBitmap>();
  b->Assign(Source);
  b->Modified = false;
  return b;
}

std::unique_ptr<TZVBitmap> TZVBitmap::CreateFromRect(TZVBitmap* Source, const TRect& Rect) {
  auto b = std::make_unique<TZVBitmap>();
  if (!Source) return b;
  Integer w = 0, h = 0;
  if (RectSize(Rect, w, h) && b->Allocate(w, h, Source->PixelFormat())) {
    Source->CopyRectTo(b.get(), Rect.Left, Rect.Top, 0, 0, w, h, true);
    // Palette indexes mean nothing without their palette.
    if (b->GetPixelFormat() == zv8p) Source->CopyPaletteTo(b.get());
  }
  b->Modified = false;
  return b;
}

std::unique_ptr<TZVBitmap> TZVBitmap::CreateFromTBitmapRect(TBitmap* Source, const TRect& Rect) {
  auto b = std::make_unique<TZVBitmap>();
  if (!Source) return b;
  Integer w = 0, h = 0;
  if (RectSize(Rect, w, h) && b->Allocate(w, h, PixelFormatFromVcl(Source->PixelFormat()))) {
    // A bitmap whose rows a container can use is attached; any other is read through the
    // converting copy.
    const TPixelFormat pf = Source->PixelFormat();
    TZVBitmap temp;
    if (pf == pf1bit || pf == pf8bit || pf == pf24bit || pf == pf32bit) temp.AttachTBitmap(Source, false);
    else temp.CopyFromTBitmap(Source);
    if (temp.GetPixelFormat() == b->GetPixelFormat()) {
      temp.CopyRectTo(b.get(), Rect.Left, Rect.Top, 0, 0, w, h, false);
      if (b->GetPixelFormat() == zv8p) temp.CopyPaletteTo(b.get());
    } else {
      // 32-bit rows become the 24-bit image the format rule asks for.
      TZVBitmap part(w, h, temp.GetPixelFormat());
      if (!part.IsEmpty()) {
        temp.CopyRectTo(&part, Rect.Left, Rect.Top, 0, 0, w, h, false);
        temp.CopyPaletteTo(&part);
        b->CopyConvertFrom(&part);
      }
    }
  }
  b->Modified = false;
  return b;
}

// ---- sub-bitmaps ----

std::unique_ptr<TZVBitmap> TZVBitmap::CreateSubBitmap(TZVBitmap* Parent, const TRect& Rect,
                                                      TZVPixelFormat PixelFormat, bool Transparent) {
  TRect r = Rect;
  OrderCorners(r.Left, r.Top, r.Right, r.Bottom);
  std::unique_ptr<TZVBitmap> sub;
  if (Transparent) {
    sub = std::make_unique<TZVBitmap>();
    Integer w = 0, h = 0;
    if (RectSize(r, w, h) && sub->Allocate(w, h, zv32RGBA)) sub->Fill(0);
  } else {
    sub = CreateFromRect(Parent, r);
    if (PixelFormat != zvNone && !sub->IsEmpty()) sub->SetPixelFormat(PixelFormat);
  }
  sub->FSubParent = Parent;
  sub->FSubRect = r;
  sub->Modified = false;
  return sub;
}

// Holds the sub-bitmap of a sub-bitmap canvas. As the first base it is built before the canvas
// and freed after it, so the canvas has let go of the platform bitmap's drawing surface when
// the sub-bitmap writes itself back and frees that bitmap.
class TZVSubBitmapHolder {
 protected:
  explicit TZVSubBitmapHolder(std::unique_ptr<TZVBitmap> Sub) : FSub(std::move(Sub)) {
    FSurface = FSub->GetCanvas();
    if (!FSurface) throw EZVException("Cannot create a canvas on an empty sub-bitmap");
  }
  std::unique_ptr<TZVBitmap> FSub;
  TCanvas* FSurface = nullptr;
};

class TZVSubBitmapCanvas : private TZVSubBitmapHolder, public TZVCanvas {
 public:
  TZVSubBitmapCanvas(std::unique_ptr<TZVBitmap> Sub, bool AntiAlias, bool UseGdiPlus)
      : TZVSubBitmapHolder(std::move(Sub)), TZVCanvas(FSurface, AntiAlias, UseGdiPlus) {
    TZVBitmap* sub = FSub.get();
    SetBitmap(sub);
    sub->FSubCanvas = this;
    // The release action; the holder frees the sub-bitmap once the canvas is gone.
    OnDestroy = [sub](TZVCanvas* Canvas) {
      Canvas->ResetTransform();
      sub->FSubCanvas = nullptr;
    };
  }
};

std::unique_ptr<TZVCanvas> TZVBitmap::CreateSubBitmapCanvas(TZVBitmap* Parent, const TRect& Rect, bool AntiAlias,
                                                            bool UseGdiPlus, bool Transparent) {
  TRect r = Rect;
  OrderCorners(r.Left, r.Top, r.Right, r.Bottom);
  auto canvas = std::make_unique<TZVSubBitmapCanvas>(CreateSubBitmap(Parent, r, zv24RGB, Transparent), AntiAlias,
                                                     UseGdiPlus);
  canvas->TranslateTransform(-r.Left, -r.Top);  // draw in the parent's coordinates
  if (Transparent) canvas->SetCompositing(1, 2);  // source copy keeps the drawn alpha
  return canvas;
}

namespace {

// Lays a zv32RGBA image over Dest at (X, Y) by its fourth byte, as a full-opacity normal blend:
// with as and ad the source and destination alpha (0..1), A = as + (1 - as) ad, each channel
// becomes (S as + D (1 - as) ad) / A and the destination alpha A. Pixels with source alpha 0
// are left alone (the blend would keep them, up to the colour of fully transparent ones), and
// a destination without alpha plane counts as opaque and stays so without gaining one.
void BlendRGBAOnto(TZVBitmap* Source, TZVBitmap* Dest, Integer X, Integer Y) {
  const Integer sx = std::max(0, -X), sy = std::max(0, -Y);
  const Integer x0 = std::max(0, X), y0 = std::max(0, Y);
  const Integer w = std::min<Int64>(Int64(Source->Width()) - sx, Int64(Dest->Width()) - x0);
  const Integer h = std::min<Int64>(Int64(Source->Height()) - sy, Int64(Dest->Height()) - y0);
  if (w <= 0 || h <= 0 || Source->PixelFormat() != zv32RGBA) return;
  TZVBitmap* plane = Dest->GetAlphaChannelOrNil();
  const bool direct = Dest->PixelFormat() == zv24RGB;
  TZVAccessScope readSource(Source, 1), writeDest(Dest, 3);
  std::optional<TZVAccessScope> writePlane;
  if (plane) writePlane.emplace(plane, 3);
  std::vector<Byte> src(size_t(w) * 4);
  for (Integer i = 0; i < h; ++i) {
    const auto* s = static_cast<const Byte*>(Source->GetScanline(sy + i));
    if (!s) continue;
    std::copy_n(s + Int64(sx) * 4, src.size(), src.begin());
    Byte* a = plane ? static_cast<Byte*>(plane->LockScanline(y0 + i)) : nullptr;
    Byte* d = direct ? static_cast<Byte*>(Dest->LockScanline(y0 + i)) : nullptr;
    for (Integer j = 0; j < w; ++j) {
      const Byte* p = &src[size_t(j) * 4];  // blue, green, red, alpha
      if (p[3] == 0) continue;
      const double as = p[3] / 255.0;
      const double ad = a ? a[x0 + j] / 255.0 : 1.0;
      const double A = as + (1 - as) * ad;
      TRGB old{};
      if (direct) old = TRGB{d[Int64(x0 + j) * 3], d[Int64(x0 + j) * 3 + 1], d[Int64(x0 + j) * 3 + 2]};
      else old = Dest->GetPixelAsRGB(x0 + j, y0 + i);
      const Byte oldCh[3] = {old.b, old.g, old.r};
      Byte out[3];
      for (int c = 0; c < 3; ++c)
        out[c] = Byte(std::clamp<Int64>(Round((p[c] * as + oldCh[c] * (1 - as) * ad) / A), 0, 255));
      const TRGB res{out[0], out[1], out[2]};
      if (direct) std::copy_n(reinterpret_cast<const Byte*>(&res), 3, d + Int64(x0 + j) * 3);
      else Dest->SetPixelFromRGB(x0 + j, y0 + i, res);
      if (a) a[x0 + j] = Byte(std::clamp<Int64>(Round(A * 255), 0, 255));
    }
    if (direct) Dest->UnlockScanline(y0 + i);
    if (plane) plane->UnlockScanline(y0 + i);
  }
  if (plane) plane->Full = false;
  Dest->Changed();
}

}  // namespace

void TZVBitmap::WriteBackToParent() {
  if (!FSubParent || IsEmpty()) return;
  // A canvas made by CreateSubBitmapCanvas owns this container and frees it; here its
  // transform is only reset.
  if (FSubCanvas) FSubCanvas->ResetTransform();
  TZVBitmap* parent = FSubParent;
  const Integer w = GetWidth(), h = GetHeight();
  if (GetPixelFormat() == zv32RGBA) {
    BlendRGBAOnto(this, parent, FSubRect.Left, FSubRect.Top);
  } else if (GetPixelFormat() == parent->GetPixelFormat()) {
    CopyRectTo(parent, 0, 0, FSubRect.Left, FSubRect.Top, w, h, true);
  } else {
    // Converted aside: this container stays as it is.
    TZVBitmap converted(w, h, parent->GetPixelFormat());
    if (converted.IsEmpty()) return;
    converted.OneBitConversion = OneBitConversion;
    ZVCopyConvert(this, &converted);
    converted.CopyRectTo(parent, 0, 0, FSubRect.Left, FSubRect.Top, w, h, true);
  }
}
