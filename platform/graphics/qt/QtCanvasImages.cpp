// The toolkit's painter for the canvas's image calls that the plain path does not rasterise:
// blending with alpha and opacity, filtered scaling and parallelogram copies.
#include <QImage>
#include <QPainter>
#include <QTransform>

#include "CanvasPrivate.h"
#include "GraphicsPrivate.h"
#include "QtEngine.h"

namespace zvqt {

// Opacity multiplies the alpha the image carries: 255 becomes 1.0 and leaves it as it is, 128
// becomes about 0.5.
void BlendBitmap(TCanvas& c, const TRect& R, const TBitmap& B, bool Alpha, Byte Opacity) {
  c.Changing();
  {
    QImage img = zvgfx::BitmapToImage(B, Alpha);
    // The painter is declared after the lock and so ends before it; the block closes both before
    // Changed is called.
    zvgfx::TSurfaceLock lock(c.Target(), false);
    QPainter p(&lock.Image());
    TRegion clip;
    // The clip goes in while the painter still has its identity transform, so the region is taken
    // as device pixels.
    if (c.GetClipRgn(clip)) p.setClipRegion(zvgfx::ToQRegion(clip));
    p.setTransform(zvgfx::CanvasDeviceTransform(c));
    p.setOpacity(Opacity / 255.0);
    p.drawImage(QRectF(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top), img);
  }
  c.Changed();
}

void StretchFiltered(TCanvas& c, Integer X, Integer Y, Integer W, Integer H, const TBitmap& Source, Integer SX,
                     Integer SY, Integer SW, Integer SH) {
  QImage img = zvgfx::BitmapToImage(Source, false);
  c.Changing();
  {
    zvgfx::TSurfaceLock lock(c.Target(), false);
    QPainter p(&lock.Image());
    TRegion clip;
    if (c.GetClipRgn(clip)) p.setClipRegion(zvgfx::ToQRegion(clip));
    p.setTransform(zvgfx::CanvasDeviceTransform(c));
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(X, Y, W, H), img, QRectF(SX, SY, SW, SH));
  }
  c.Changed();
}

void PlgBlt(TCanvas& c, const TPoint* Corners, const TBitmap& Source, Integer SX, Integer SY, Integer W, Integer H,
            bool Smooth) {
  const TPoint p0 = Corners[0], p1 = Corners[1], p2 = Corners[2];
  // Maps (0,0) to p0, (W,0) to p1 and (0,H) to p2, so W and H must not be zero. With corners
  // (10,10), (30,10), (20,50), W 10 and H 20, the far corner (10,20) lands at x = 10*2 + 20*0.5 +
  // 10 = 40, y = 20*2 + 10 = 50.
  QTransform m(double(p1.X - p0.X) / W, double(p1.Y - p0.Y) / W, double(p2.X - p0.X) / H, double(p2.Y - p0.Y) / H,
               p0.X, p0.Y);
  QImage img = zvgfx::BitmapToImage(Source, false);
  c.Changing();
  {
    zvgfx::TSurfaceLock lock(c.Target(), false);
    QPainter p(&lock.Image());
    TRegion clip;
    if (c.GetClipRgn(clip)) p.setClipRegion(zvgfx::ToQRegion(clip));
    // Qt applies the left factor first: the parallelogram mapping, then the canvas's own.
    p.setTransform(m * zvgfx::CanvasDeviceTransform(c));
    p.setRenderHint(QPainter::SmoothPixmapTransform, Smooth);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(0, 0, W, H), img, QRectF(SX, SY, W, H));
  }
  c.Changed();
}

}  // namespace zvqt
