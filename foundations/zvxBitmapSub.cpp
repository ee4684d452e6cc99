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


void TZVBitmap::WriteBackToParent() {
  if (!FSubParent || IsEmpty()) return;
  // A canvas made by CreateSubBitmapCanvas owns this container and frees it; here its
  // transform is only reset.
  if (FSubCanvas) FSubCanvas->ResetTransform();
  TZVBitmap* parent = FSubParent;
  const Integer w = GetWidth(), h = GetHeight();
  if (GetPixelFormat() == zv32RGBA) {
    // Laid over the parent by its fourth byte. A parent without alpha plane counts as opaque
    // and stays so: the plane the blend made is all 255 there, and is dropped again.
    const bool hadAlpha = parent->HasAlphaChannel();
    parent->BlendFrom(this, FSubRect.Left, FSubRect.Top, -1, -1, 255, rfNone, zvboNormal, false, 0, 0, 1.0);
    if (!hadAlpha) parent->RemoveAlphaChannel(false, 0);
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
