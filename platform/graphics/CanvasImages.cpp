#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <limits>

#include "CanvasPrivate.h"
#include "GraphicsEngine.h"

// --- Images ----------------------------------------------------------------------------------

namespace {

// Walks the destination pixels of a (possibly stretched or mirrored) copy: F(x, y, sx, sy)
// gets each device pixel of the destination rectangle inside the surface and clip, with the
// source pixel (nearest) that lands on it; sx, sy are -1 without a source. Coordinates are
// logical for the destination canvas; the source is read through its own canvas's mapping.
template <class F>
bool MapCopy(TCanvas& dst, Integer X, Integer Y, Integer W, Integer H, const TBitmap* src, Integer SX, Integer SY,
             Integer SW, Integer SH, TCanvas* srcCanvas, F&& f) {
  TBitmap* db = dst.Target();
  if (!db || W == 0 || H == 0) return false;
  TWindowGuard window(TCanvas::Impl::Window(dst, 2));
  bool flipX = false, flipY = false;
  X = Lim(X); Y = Lim(Y); W = Lim(W); H = Lim(H);
  SX = Lim(SX); SY = Lim(SY); SW = Lim(SW); SH = Lim(SH);
  // A negative extent mirrors and, as on the platform, keeps the pixel at the origin: the
  // rectangle runs from X + W + 1 to X inclusive.
  if (W < 0) { X += W + 1; W = -W; flipX = !flipX; }
  if (H < 0) { Y += H + 1; H = -H; flipY = !flipY; }
  if (SW < 0) { SX += SW + 1; SW = -SW; flipX = !flipX; }
  if (SH < 0) { SY += SH + 1; SH = -SH; flipY = !flipY; }
  auto sum = [](Integer a, Integer b) { return Integer(std::clamp<Int64>(Int64(a) + b, -kCoordLimit, kCoordLimit)); };
  TSpans dev = TCanvas::Impl::Clip(dst, TCanvas::Impl::ToDevice(dst, RectSpans(X, Y, sum(X, W), sum(Y, H))));
  if (dev.Empty()) return false;
  // Device position of the logical origin of the rectangle and the direction of each axis.
  TPoint o = dst.LogicalToDevice(TPoint{X, Y});
  TPoint o1 = dst.LogicalToDevice(TPoint{X + 1, Y + 1});
  Integer ax = o1.X - o.X, ay = o1.Y - o.Y;
  dst.Changing();
  TCanvas::Impl::ForEachPixel(dev, [&](Integer x, Integer y) {
    Integer lx = (x - o.X) * ax, ly = (y - o.Y) * ay;  // 0..W-1, 0..H-1
    Integer sx = -1, sy = -1;
    if (src) {
      sx = Integer(Int64(lx) * SW / W);
      sy = Integer(Int64(ly) * SH / H);
      if (flipX) sx = SW - 1 - sx;
      if (flipY) sy = SH - 1 - sy;
      sx += SX;
      sy += SY;
      if (srcCanvas) {
        TPoint sp = srcCanvas->LogicalToDevice(TPoint{sx, sy});
        sx = sp.X;
        sy = sp.Y;
      }
      if (sx < 0 || sy < 0 || sx >= src->Width() || sy >= src->Height()) return;
    }
    f(x, y, sx, sy);
  });
  dst.Changed();
  return true;
}

// Copies with a raster operation; Source may be nil for operations without a source.
// Transparent: source pixels of that colour (0x00BBGGRR) are left out; -1 for none.
void Blit(TCanvas& dst, Integer X, Integer Y, Integer W, Integer H, const TBitmap* src, Integer SX, Integer SY,
          Integer SW, Integer SH, TCopyMode rop, TCanvas* srcCanvas, Int64 Transparent = -1) {
  TBitmap* db = dst.Target();
  if (!db) return;
  X = Lim(X); Y = Lim(Y); W = Lim(W); H = Lim(H);
  SX = Lim(SX); SY = Lim(SY); SW = Lim(SW); SH = Lim(SH);
  // A 24-bit source onto a 32-bit target (a back buffer onto a window) is copied the same way,
  // three bytes per pixel, the target's fourth byte kept as the per-pixel copy keeps it.
  const bool widen = src && src->BitCount() == 24 && db->BitCount() == 32;
  if (rop == SRCCOPY && Transparent < 0 && src && src != db && W > 0 && H > 0 && W == SW && H == SH &&
      ((src->PixelFormat() == db->PixelFormat() && src->BitCount() >= 8 && src->ColorTable() == db->ColorTable()) ||
       widen)) {
    // Unscaled copies between equal formats move whole runs of bytes when neither side mirrors.
    TPoint o = dst.LogicalToDevice(TPoint{X, Y}), o1 = dst.LogicalToDevice(TPoint{X + 1, Y + 1});
    TPoint so = srcCanvas ? srcCanvas->LogicalToDevice(TPoint{SX, SY}) : TPoint{SX, SY};
    TPoint so1 = srcCanvas ? srcCanvas->LogicalToDevice(TPoint{SX + 1, SY + 1}) : TPoint{SX + 1, SY + 1};
    if (o1.X - o.X == 1 && o1.Y - o.Y == 1 && so1.X - so.X == 1 && so1.Y - so.Y == 1) {
      TWindowGuard window(TCanvas::Impl::Window(dst, 2));
      // Only the part whose source lies inside the source bitmap.
      Integer x0 = std::max(0, -so.X), x1 = std::min(W, src->Width() - so.X);
      Integer y0 = std::max(0, -so.Y), y1 = std::min(H, src->Height() - so.Y);
      if (x1 <= x0 || y1 <= y0) return;
      TSpans dev = TCanvas::Impl::Clip(dst, TCanvas::Impl::ToDevice(dst, RectSpans(X + x0, Y + y0, X + x1, Y + y1)));
      if (dev.Empty()) return;
      Integer bytes = db->BitCount() / 8;
      dst.Changing();
      for (size_t i = 0; i < dev.Rows.size(); ++i) {
        Integer y = dev.Y0 + Integer(i);
        Byte* drow = static_cast<Byte*>(db->ScanLine(y));
        const Byte* srow = static_cast<const Byte*>(src->ScanLine(y - o.Y + so.Y));
        for (auto& sp : dev.Rows[i]) {
          if (!widen) {
            std::memcpy(drow + size_t(sp.X0) * bytes, srow + size_t(sp.X0 - o.X + so.X) * bytes,
                        size_t(sp.X1 - sp.X0) * bytes);
            continue;
          }
          Byte* d = drow + size_t(sp.X0) * 4;
          const Byte* s3 = srow + size_t(sp.X0 - o.X + so.X) * 3;
          // Four source bytes at a time where the fourth still lies in the row.
          Integer x = sp.X0;
          for (; x + 1 < sp.X1; ++x, d += 4, s3 += 3) {
            uint32_t v, t;
            std::memcpy(&v, s3, 4);
            std::memcpy(&t, d, 4);
            t = (t & 0xFF000000u) | (v & 0x00FFFFFFu);
            std::memcpy(d, &t, 4);
          }
          for (; x < sp.X1; ++x, d += 4, s3 += 3) d[0] = s3[0], d[1] = s3[1], d[2] = s3[2];
        }
      }
      dst.Changed();
      return;
    }
  }
  Cardinal P = ColorToRGBValue(dst.Brush()->Color());
  Cardinal dmask = ValueMask(*db);
  bool d32 = db->BitCount() == 32;
  bool s32 = src && src->BitCount() == 32;
  bool palette = db->BitCount() <= 8;
  // Monochrome bitmaps on either side of a colour blit follow the text and background colours.
  bool srcMono = src && src->BitCount() == 1 && src->HandleType() == bmDDB;
  bool dstMono = db->BitCount() == 1 && db->HandleType() == bmDDB;
  Cardinal monoText = ColorToRGBValue(dst.TextColor()), monoBk = ColorToRGBValue(dst.BkColor());
  Int64 srcBk = srcCanvas && dstMono && !srcMono ? Int64(ColorToRGBValue(srcCanvas->BkColor())) : -1;
  if (srcMono && dstMono) monoText = 0, monoBk = 0xFFFFFF;
  std::unordered_map<Cardinal, Cardinal> toValue;  // colour to palette index, for palette targets
  MapCopy(dst, X, Y, W, H, src, SX, SY, SW, SH, srcCanvas, [&](Integer x, Integer y, Integer sx, Integer sy) {
    Cardinal S = 0, sraw = 0;
    if (src) {
      sraw = src->GetPixelValue(sx, sy);
      S = Cardinal(src->PixelValueToColor(sraw)) & 0xFFFFFF;
      if (Transparent >= 0 && S == Cardinal(Transparent)) return;
      if (srcMono) S = sraw ? monoBk : monoText;
      else if (srcBk >= 0) S = S == Cardinal(srcBk) ? 0xFFFFFF : 0;
    }
    Cardinal dv = db->GetPixelValue(x, y);
    Cardinal v;
    if (rop == SRCCOPY && s32 && d32) {
      v = sraw;  // a 32-bit copy keeps the fourth byte
    } else {
      Cardinal Dc = Cardinal(db->PixelValueToColor(dv)) & 0xFFFFFF;
      Cardinal rc = (rop == SRCCOPY ? S : Rop3(rop, P, S, Dc)) & 0xFFFFFF;
      if (palette) {
        auto it = toValue.find(rc);
        if (it != toValue.end()) {
          v = it->second;
        } else {
          if (toValue.size() > 65536) toValue.clear();
          toValue[rc] = v = db->ColorToPixelValue(TColor(rc)) & dmask;
        }
      } else {
        v = db->ColorToPixelValue(TColor(rc)) & dmask;
      }
      if (d32) v |= dv & 0xFF000000u;
    }
    db->SetPixelValue(x, y, v);
  });
}

}  // namespace

namespace zvgfx {

void DrawBitmapTo(TCanvas* c, const TRect& R, const TBitmap& B, Byte Opacity) {
  if (!c || !c->Target() || B.Empty()) return;
  bool alpha = B.BitCount() == 32 && B.AlphaFormat() != afIgnored;
  if (!alpha && Opacity == 255) {
    // A transparent bitmap leaves out the pixels of its transparent colour.
    Int64 skip = B.Transparent() ? Int64(ColorToRGBValue(B.TransparentColor())) : -1;
    auto span = [](Integer a, Integer b) { return Integer(std::clamp<Int64>(Int64(b) - a, -kCoordLimit, kCoordLimit)); };
    Blit(*c, R.Left, R.Top, span(R.Left, R.Right), span(R.Top, R.Bottom), &B, 0, 0, B.Width(), B.Height(), c->CopyMode(),
         nullptr, skip);
    return;
  }
  // Blend with the engine's painter: straight or premultiplied alpha, and the constant opacity.
  GraphicsEngine("Drawing a bitmap with alpha or opacity").BlendBitmap(*c, R, B, alpha, Opacity);
}

}  // namespace zvgfx

void TCanvas::Draw(Integer X, Integer Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Graphic->Draw(this, TRect{X, Y, X + Graphic->Width(), Y + Graphic->Height()});
}

void TCanvas::Draw(Integer X, Integer Y, TGraphic* Graphic, Byte Opacity) {
  if (!Graphic || Graphic->Empty()) return;
  if (auto* b = dynamic_cast<TBitmap*>(Graphic)) {
    zvgfx::DrawBitmapTo(this, TRect{X, Y, X + b->Width(), Y + b->Height()}, *b, Opacity);
    return;
  }
  Draw(X, Y, Graphic);
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Graphic->Draw(this, Rect);
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect) {
  if (!Source || !Source->Target()) return;
  auto span = [](Integer a, Integer b) { return Integer(std::clamp<Int64>(Int64(b) - a, -kCoordLimit, kCoordLimit)); };
  StretchBlt(Dest.Left, Dest.Top, span(Dest.Left, Dest.Right), span(Dest.Top, Dest.Bottom), Source, SourceRect.Left,
             SourceRect.Top, span(SourceRect.Left, SourceRect.Right), span(SourceRect.Top, SourceRect.Bottom), FCopyMode);
}

void TCanvas::BitBlt(Integer X, Integer Y, Integer W, Integer H, TCanvas* Source, Integer SX, Integer SY,
                     TCopyMode Rop) {
  StretchBlt(X, Y, W, H, Source, SX, SY, W, H, Rop);
}

void TCanvas::StretchBlt(Integer X, Integer Y, Integer W, Integer H, TCanvas* Source, Integer SX, Integer SY,
                         Integer SW, Integer SH, TCopyMode Rop) {
  const TBitmap* src = Source ? Source->Target() : nullptr;
  if (FStretchMode == HALFTONE && Rop == SRCCOPY && src && FTarget && !src->Empty() && !FTarget->Empty() &&
      (W != SW || H != SH) && W != 0 && H != 0) {
    // Filtered scaling of the source's device pixels into the logical rectangle.
    TPoint sp = Source->LogicalToDevice(TPoint{SX, SY});
    GraphicsEngine("Scaling a picture with filtering (HALFTONE)")
        .StretchFiltered(*this, Lim(X), Lim(Y), Lim(W), Lim(H), *src, sp.X, sp.Y, Lim(SW), Lim(SH));
    return;
  }
  if (src == FTarget && src) {
    // Copying within one bitmap: read from a snapshot so overlapping areas stay correct.
    TBitmap snap;
    snap.Assign(src);
    Blit(*this, X, Y, W, H, &snap, SX, SY, SW, SH, Rop, Source);
    return;
  }
  Blit(*this, X, Y, W, H, src, SX, SY, SW, SH, Rop, Source);
}

void TCanvas::AlphaBlend(Integer X, Integer Y, Integer W, Integer H, TCanvas* Source, Integer SX, Integer SY,
                         Integer SW, Integer SH, Byte ConstantAlpha, bool SourceAlpha) {
  const TBitmap* src = Source ? Source->Target() : nullptr;
  if (!src || !FTarget || src->Empty()) return;
  TBitmap snap;
  if (src == FTarget) {
    snap.Assign(src);
    src = &snap;
  }
  TBitmap& db = *FTarget;
  bool perPixel = SourceAlpha && src->BitCount() == 32;
  bool d32 = db.BitCount() == 32;
  Cardinal k = ConstantAlpha;
  MapCopy(*this, X, Y, W, H, src, SX, SY, SW, SH, Source, [&](Integer x, Integer y, Integer sx, Integer sy) {
    Cardinal sraw = src->GetPixelValue(sx, sy);
    Cardinal sc = Cardinal(src->PixelValueToColor(sraw)) & 0xFFFFFF;
    Cardinal sa = perPixel ? (sraw >> 24) : 255;
    Cardinal dv = db.GetPixelValue(x, y);
    Cardinal dc = Cardinal(db.PixelValueToColor(dv)) & 0xFFFFFF;
    // Source colours scaled by the constant alpha; with per-pixel alpha they are premultiplied.
    Cardinal a = (sa * k + 127) / 255;
    Cardinal out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
      Cardinal s8 = (sc >> sh) & 0xFF, d8 = (dc >> sh) & 0xFF;
      Cardinal v = perPixel ? (s8 * k + 127) / 255 + (d8 * (255 - a) + 127) / 255
                            : (s8 * k + d8 * (255 - k) + 127) / 255;
      out |= std::min<Cardinal>(v, 255) << sh;
    }
    Cardinal nv = db.ColorToPixelValue(TColor(out));
    if (d32) {
      Cardinal da = dv >> 24;
      nv |= std::min<Cardinal>(a + (da * (255 - a) + 127) / 255, 255) << 24;
    }
    db.SetPixelValue(x, y, nv);
  });
}

bool TCanvas::GradientFill(const TRect& Rect, TColor Color1, TColor Color2, bool Vertical) {
  if (!FTarget) return false;
  TRect r = Rect;
  r.Left = Lim(r.Left); r.Top = Lim(r.Top); r.Right = Lim(r.Right); r.Bottom = Lim(r.Bottom);
  if (r.Right < r.Left) std::swap(r.Left, r.Right);
  if (r.Bottom < r.Top) std::swap(r.Top, r.Bottom);
  Integer n = Vertical ? r.Bottom - r.Top : r.Right - r.Left;
  if (n <= 0 || (Vertical ? r.Right <= r.Left : r.Bottom <= r.Top)) return true;
  TWindowGuard window(Impl::Window(*this, 2));
  TColor c1 = ColorToRGBValue(Color1), c2 = ColorToRGBValue(Color2);
  // Only the lines that can reach the surface are painted.
  Integer from = 0, to = n;
  if (Vertical) {
    from = std::max(0, gWindow.Y0 - r.Top);
    to = std::min(n, gWindow.Y1 - r.Top);
  } else {
    from = std::max(0, gWindow.X0 - r.Left);
    to = std::min(n, gWindow.X1 - r.Left);
  }
  Changing();
  for (Integer i = from; i < to; ++i) {
    TColor c = 0;
    for (int sh = 0; sh < 24; sh += 8) {
      Int64 a = (c1 >> sh) & 0xFF, b = (c2 >> sh) & 0xFF;
      c |= TColor((a + (b - a) * i / n) & 0xFF) << sh;
    }
    TSpans line = Vertical ? RectSpans(r.Left, r.Top + i, r.Right, r.Top + i + 1)
                           : RectSpans(r.Left + i, r.Top, r.Left + i + 1, r.Bottom);
    Impl::PaintColor(*this, line, c, pmCopy);
  }
  Changed();
  return true;
}

void TCanvas::PlgBlt(const TPoint* Points, TCanvas* Source, Integer SX, Integer SY, Integer W, Integer H) {
  const TBitmap* src = Source ? Source->Target() : nullptr;
  if (!Points || !src || src->Empty() || !FTarget || FTarget->Empty() || W <= 0 || H <= 0) return;
  W = Lim(W);
  H = Lim(H);
  TPoint sp = Source->LogicalToDevice(TPoint{Lim(SX), Lim(SY)});
  TPoint p0 = Lim(Points[0]), p1 = Lim(Points[1]), p2 = Lim(Points[2]);
  const TPoint corners[3] = {p0, p1, p2};
  GraphicsEngine("Drawing a picture onto a parallelogram (PlgBlt)")
      .PlgBlt(*this, corners, *src, sp.X, sp.Y, W, H, FStretchMode == HALFTONE);
}
