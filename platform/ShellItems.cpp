/*
 * Finds theme icons, type descriptions and thumbnail cache paths for files, and the host name. A
 * file's icon is found by way of its MIME type, whose icon name is looked up in the configured
 * theme and then in hicolor; the image chosen there is scaled and turned into a TPlatformIcon.
 * Search paths and theme name are shared state, copied under a lock so that the lock is not held
 * while the disk is searched. Lookups that fail return null or an empty string.
 */
#include "ShellItems.h"
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace {

QString ShellQString(const std::string& S) { return QString::fromUtf8(S.c_str(), Integer(S.size())); }

// An unset, empty or relative variable is ignored and Fallback is appended to HOME; if HOME is
// unset too, the result is Fallback alone.
std::string ShellEnvFolder(const char* Name, const char* Fallback) {
  const char* v = std::getenv(Name);
  if (v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + Fallback;
}

struct TShellThemeSearch {
  std::mutex Lock;
  std::vector<std::string> Paths;
  std::string Theme;
};

TShellThemeSearch& ShellThemeSearch() {
  static TShellThemeSearch search;
  static std::once_flag once;
  // The environment is read on first use only. SetIconThemeSearch also comes through here, so
  // these defaults cannot later overwrite what it has set.
  std::call_once(once, [] {
    search.Paths.push_back(ShellEnvFolder("XDG_DATA_HOME", "/.local/share") + "/icons");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const QString list = dirs && *dirs ? QString::fromLocal8Bit(dirs) : QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : list.split(QLatin1Char(':'), Qt::SkipEmptyParts))
      search.Paths.push_back(QDir(d).filePath(QStringLiteral("icons")).toStdString());
    const char* theme = std::getenv("ZV_ICON_THEME");
    search.Theme = theme && *theme ? theme : "Adwaita";
  });
  return search;
}

// The "N" of a theme's "NxN" size folder, 0 for another folder.
Integer ShellSizeOfFolder(const QString& Name) {
  // "32x32" gives 32; "32x16", "32x32@2" and "scalable" give 0, so the search passes over them.
  const qsizetype x = Name.indexOf(QLatin1Char('x'));
  if (x <= 0) return 0;
  bool ok1 = false, ok2 = false;
  const Integer a = Name.left(x).toInt(&ok1), b = Name.mid(x + 1).toInt(&ok2);
  return ok1 && ok2 && a == b && a > 0 ? a : 0;
}

// The theme's file for Name nearest Size: the smallest size folder at least Size, else the
// largest; within one, any context folder.
QString ShellFindIconFile(const QString& ThemeDir, const QString& Name, Integer Size) {
  QString best;
  Integer bestSize = 0;
  const QDir theme(ThemeDir);
  for (const QString& sizeDir : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const Integer n = ShellSizeOfFolder(sizeDir);
    if (n == 0) continue;
    // For Size 32 and folders 16, 24, 48 and 64 met in that order, 24 replaces 16 as the larger of
    // two too small, 48 replaces 24 because it is big enough, and 64 loses to 48. A folder counts
    // only once the icon was found in it, since bestSize is set there.
    const bool better = best.isEmpty() || (n >= Size ? (bestSize < Size || n < bestSize) : (bestSize < Size && n > bestSize));
    if (!better) continue;
    const QDir sd(theme.filePath(sizeDir));
    for (const QString& ctx : sd.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      for (const QString& file : {Name + QStringLiteral(".png"), Name + QStringLiteral(".symbolic.png")}) {
        const QString p = QDir(sd.filePath(ctx)).filePath(file);
        if (QFileInfo::exists(p)) {
          best = p;
          bestSize = n;
          break;
        }
      }
      // The inner break leaves only the loop over file names; this one stops the remaining context
      // folders.
      if (bestSize == n) break;
    }
  }
  return best;
}

std::unique_ptr<TPlatformIcon> ShellIconFromImage(const QImage& Source, Integer Size) {
  if (Source.isNull()) return nullptr;
  QImage image = Source;
  // The aspect ratio is kept, so a 64 by 32 image asked for at 32 becomes 32 by 16. A Size of 0 or
  // less leaves the image unscaled.
  if (Size > 0 && (image.width() != Size || image.height() != Size))
    image = image.scaled(Size, Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // The loop below reads each scan line as QRgb values, which needs this 32-bit layout.
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.width() <= 0 || image.height() <= 0) return nullptr;
  auto icon = std::make_unique<TPlatformIcon>();
  icon->Allocate(image.width(), image.height());
  const Integer andRow = icon->AndRowLength();
  for (Integer y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (Integer x = 0; x < image.width(); ++x) {
      icon->Colour[size_t(y) * size_t(image.width()) + size_t(x)] = DWord(line[x]);
      // Clears the mask bit of each pixel that is not fully transparent, leftmost pixel in the
      // highest bit: x = 10 clears 0x20 in byte 1 of the row. Other bits stay as Allocate left
      // them.
      if (qAlpha(line[x]) != 0) icon->AndMask[size_t(y * andRow + x / 8)] &= Byte(~(0x80 >> (x % 8)));
    }
  }
  return icon;
}

}  // namespace

std::string ShellThumbnailUri(const std::string& FileName) {
  const QString abs = QFileInfo(ShellQString(FileName)).absoluteFilePath();
  return QUrl::fromLocalFile(abs).toEncoded().toStdString();
}

Integer ShellThumbnailFolderSize(Integer Size) {
  if (Size <= 128) return 128;
  if (Size <= 256) return 256;
  if (Size <= 512) return 512;
  return 1024;
}

// The file name is the MD5 of the exact URI bytes, so another spelling of the same address gives
// another file. Size 200 leads to "large". The path is only built; whether the file exists is left
// to the caller.
std::string ShellThumbnailCacheFile(const std::string& Uri, Integer Size) {
  const Integer folder = ShellThumbnailFolderSize(Size);
  const char* name = folder == 128 ? "normal" : folder == 256 ? "large" : folder == 512 ? "x-large" : "xx-large";
  const QByteArray md5 =
      QCryptographicHash::hash(QByteArray(Uri.data(), qsizetype(Uri.size())), QCryptographicHash::Md5).toHex();
  return ShellEnvFolder("XDG_CACHE_HOME", "/.cache") + "/thumbnails/" + name + "/" + md5.toStdString() + ".png";
}

void SetIconThemeSearch(const std::vector<std::string>& Paths, const std::string& Theme) {
  TShellThemeSearch& s = ShellThemeSearch();
  std::lock_guard<std::mutex> g(s.Lock);
  s.Paths = Paths;
  s.Theme = Theme;
}

std::unique_ptr<TPlatformIcon> GetThemeIcon(const std::string& IconName, Integer Size) {
  if (IconName.empty() || Size <= 0) return nullptr;
  std::vector<std::string> paths;
  std::string theme;
  {
    TShellThemeSearch& s = ShellThemeSearch();
    std::lock_guard<std::mutex> g(s.Lock);
    paths = s.Paths;
    theme = s.Theme;
  }
  const QString name = ShellQString(IconName);
  // All paths are tried with the chosen theme before hicolor, so a themed icon in a late path
  // beats a hicolor one in an early path. A file that cannot be read just moves the search on.
  for (const std::string& t : {theme, std::string("hicolor")})
    for (const std::string& p : paths) {
      const QString dir = QDir(ShellQString(p)).filePath(ShellQString(t));
      if (!QFileInfo(dir).isDir()) continue;
      const QString file = ShellFindIconFile(dir, name, Size);
      if (file.isEmpty()) continue;
      // QImage, unlike QPixmap, may be read on any thread.
      QImageReader reader(file);
      if (auto icon = ShellIconFromImage(reader.read(), Size)) return icon;
    }
  return nullptr;
}

std::unique_ptr<TPlatformIcon> GetThemeFileIcon(const std::string& FileName, Integer Size) {
  if (FileName.empty()) return nullptr;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(ShellQString(FileName)));
  // The type's own icon is sought in both themes before its generic one is tried.
  if (auto icon = GetThemeIcon(type.iconName().toStdString(), Size)) return icon;
  return GetThemeIcon(type.genericIconName().toStdString(), Size);
}

std::string GetShellTypeDescription(const std::string& FileName) {
  if (FileName.empty()) return std::string();
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(ShellQString(FileName)));
  return type.isValid() ? type.comment().toStdString() : std::string();
}

std::string GetComputerHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The zeroed buffer and the length one short keep a terminator in place even if a long name is
  // cut off.
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}
