// The thumbnail view's pictures from the platform: the widget style's check-box indicator and the
// placeholder pages of the resource system.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <mutex>
#include "FrameControls.h"
#include "Graphics.h"
#include "private/zvmviewres.h"
#include "zvxBitmaps.h"

namespace {

// A 32-bit image with straight alpha as a 24-bit bitmap with its alpha plane.
std::unique_ptr<TZVBitmap> MViewFromQImage(const QImage& Source) {
  QImage img = Source.convertToFormat(QImage::Format_ARGB32);
  auto out = std::make_unique<TZVBitmap>();
  out->Allocate(img.width(), img.height(), zv24RGB);
  TZVBitmap* alpha = out->GetAlphaChannel();
  for (int y = 0; y < img.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      QRgb c = row[x];
      out->SetPixel24(x, y, TRGB{Byte(qBlue(c)), Byte(qGreen(c)), Byte(qRed(c))});
      alpha->SetPixel8(x, y, Byte(qAlpha(c)));
    }
  }
  out->UpdateFullFlag();
  return out;
}

// Without a widget application (no style to ask) the platform's classic 13 x 13 box serves.
std::unique_ptr<TZVBitmap> MViewClassicCheckGlyph(bool Checked) {
  TBitmap b(13, 13, pf24bit);
  DrawFrameControl(b.Canvas(), TRect{0, 0, 13, 13}, DFC_BUTTON, DFCS_BUTTONCHECK | (Checked ? DFCS_CHECKED : 0));
  auto out = std::make_unique<TZVBitmap>();
  out->CopyFromTBitmap(&b);
  out->ConvertPixelFormat(zv24RGB);
  return out;
}

}  // namespace

std::unique_ptr<TZVBitmap> MakeMViewCheckGlyph(bool Checked) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  QStyle* style = app ? QApplication::style() : nullptr;
  if (!style) return MViewClassicCheckGlyph(Checked);
  QStyleOptionButton opt;
  const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt);
  const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &opt);
  if (w < 1 || h < 1) return MViewClassicCheckGlyph(Checked);
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  opt.rect = QRect(0, 0, w, h);
  opt.state = QStyle::State_Enabled | (Checked ? QStyle::State_On : QStyle::State_Off);
  {
    QPainter p(&img);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p);
  }
  return MViewFromQImage(img);
}

const TZVBitmap* MViewInternalPicture(Integer Id) {
  if (Id != 1000 && Id != 1001) return nullptr;
  static std::once_flag once;
  static std::unique_ptr<TZVBitmap> pictures[2];
  std::call_once(once, [] {
    for (Integer i = 0; i < 2; ++i) {
      QFile f(QString(":/zvmview/%1.png").arg(1000 + i));
      QImage img;
      if (f.open(QIODevice::ReadOnly) && img.loadFromData(f.readAll(), "PNG") && !img.isNull())
        pictures[i] = MViewFromQImage(img);
    }
  });
  return pictures[Id - 1000].get();
}
