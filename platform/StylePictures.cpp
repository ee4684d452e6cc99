/*
 * Renders the style's check box, or decodes an embedded image, into a QImage, which PictureOf
 * turns into plain pixels; failures give an empty picture.
 */
#include "StylePictures.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

TArgbPicture PictureOf(const QImage& Source) {
  // This format has straight alpha, as TArgbPicture requires; the check box is painted in
  // premultiplied form.
  const QImage img = Source.convertToFormat(QImage::Format_ARGB32);
  TArgbPicture p;
  p.Width = img.width(), p.Height = img.height();
  p.Pixels.resize(size_t(p.Width) * size_t(p.Height));
  for (int y = 0; y < img.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    // Each row goes to offset y * Width, so the result has no padding between rows.
    std::copy(row, row + img.width(), p.Pixels.begin() + ptrdiff_t(size_t(y) * size_t(p.Width)));
  }
  return p;
}

}  // namespace

TArgbPicture StyleCheckBoxPicture(bool Checked) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  QStyle* style = app ? QApplication::style() : nullptr;
  if (!style) return {};
  QStyleOptionButton opt;
  const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt);
  const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &opt);
  if (w < 1 || h < 1) return {};
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  opt.rect = QRect(0, 0, w, h);
  opt.state = QStyle::State_Enabled | (Checked ? QStyle::State_On : QStyle::State_Off);
  {
    // The block ends the painter before the image is read.
    QPainter p(&img);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p);
  }
  return PictureOf(img);
}

TArgbPicture ResourcePicture(const std::string& Path) {
  QFile f(QString::fromStdString(Path));
  QImage img;
  if (!f.open(QIODevice::ReadOnly) || !img.loadFromData(f.readAll()) || img.isNull()) return {};
  return PictureOf(img);
}
