#include "Icons.h"
#include "WinPrivate.h"
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPixmap>
#include <QString>
#include <cstdlib>
#include <mutex>
#include <QDir>
#include <QStringList>

void TPlatformIcon::Allocate(Integer AWidth, Integer AHeight) {
  Width = AWidth, Height = AHeight;
  Colour.assign(size_t(Width) * size_t(Height), 0);
  AndMask.assign(size_t(AndRowLength()) * size_t(Height), 0xFF);
}

std::unique_ptr<TPlatformIcon> GetShellFileIconHandle(const std::string& FileName, Integer Size) {
  if (FileName.empty() || Size <= 0) return nullptr;
  const QString name = QString::fromUtf8(FileName.c_str(), Integer(FileName.size()));
  zvwin::EnsureGuiApplication();
  // Without a desktop session (no platform theme) the freedesktop folders and default theme
  // stand in.
  static std::once_flag themeChosen;
  std::call_once(themeChosen, [] {
    QStringList paths = QIcon::themeSearchPaths();
    const char* xdg = std::getenv("XDG_DATA_DIRS");
    const QString dirs = xdg && *xdg ? QString::fromLocal8Bit(xdg) : QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
      const QString icons = QDir(dir).filePath(QStringLiteral("icons"));
      if (!paths.contains(icons)) paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
      QIcon::setThemeName(QStringLiteral("Adwaita"));
  });
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(name));
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) return nullptr;
  const QImage image = icon.pixmap(Size, Size).toImage().convertToFormat(QImage::Format_ARGB32);
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return nullptr;
  auto result = std::make_unique<TPlatformIcon>();
  result->Allocate(image.width(), image.height());
  const Integer andRow = result->AndRowLength();
  for (Integer y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (Integer x = 0; x < image.width(); ++x) {
      result->Colour[size_t(y) * size_t(image.width()) + size_t(x)] = DWord(line[x]);
      if (qAlpha(line[x]) != 0) result->AndMask[size_t(y * andRow + x / 8)] &= Byte(~(0x80 >> (x % 8)));
    }
  }
  return result;
}
