// The toolkit's side of the bitmaps and fonts: its application object with the project's font
// substitutions, painters over a bitmap's rows, bitmaps as toolkit images, toolkit fonts.
#include <QGuiApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QString>

#include <clocale>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "GraphicsPrivate.h"
#include "PlatformHooks.h"
#include "QtEngine.h"
#include "SysUtils.h"

namespace {

// The design's font names and the free fonts that stand in for them.
struct TFontSubstitute {
  const char* Name;
  const char* Substitutes[2];
};
constexpr TFontSubstitute kFontSubstitutes[] = {
    {"Arial", {"Liberation Sans", "DejaVu Sans"}},
    {"Helvetica", {"Liberation Sans", "DejaVu Sans"}},
    {"MS Sans Serif", {"Liberation Sans", "DejaVu Sans"}},
    {"Tahoma", {"DejaVu Sans", "Liberation Sans"}},
    {"Segoe UI", {"DejaVu Sans", "Liberation Sans"}},
    {"Verdana", {"DejaVu Sans", "Liberation Sans"}},
    {"Times New Roman", {"Liberation Serif", "DejaVu Serif"}},
    {"Courier New", {"Liberation Mono", "DejaVu Sans Mono"}},
    {"Microsoft YaHei", {"WenQuanYi Micro Hei", "DejaVu Sans"}},
    {"SimSun", {"WenQuanYi Micro Hei", "DejaVu Sans"}},
    {"NSimSun", {"WenQuanYi Micro Hei", "DejaVu Sans"}},
    {"SimHei", {"WenQuanYi Micro Hei", "DejaVu Sans"}},
    {"\xE5\xAE\x8B\xE4\xBD\x93", {"WenQuanYi Micro Hei", "DejaVu Sans"}},              // SimSun
    {"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", {"WenQuanYi Micro Hei", "DejaVu Sans"}},  // YaHei
};

std::once_flag gFontsOnce;

void InstallFontSubstitutes() {
  for (auto& s : kFontSubstitutes)
    QFont::insertSubstitutions(QString::fromUtf8(s.Name),
                               QStringList{QString::fromUtf8(s.Substitutes[0]), QString::fromUtf8(s.Substitutes[1])});
}

}  // namespace

namespace zvqt {

// EnsureGraphicsApplication without the platform hooks, which it installs first.
void StartApplication() {
  if (!QCoreApplication::instance()) {
    // The toolkit binds its application object to the creating thread for good: only the main
    // thread may create it, so that a worker drawing first cannot capture it (nor two race).
    if (::syscall(SYS_gettid) != ::getpid())
      throw EInvalidOperation("The graphics toolkit must be started on the main thread first");
    PrepareFontConfiguration();
    ChooseOffscreenWithoutDisplay();
    static int argc = 1;
    static char arg0[] = "ombrix";
    static char* argv[] = {arg0, nullptr};
    // Kept for the life of the process; widget-capable when the program has windows, so that
    // they share it.
    const TZVWindowLayer* layer = WindowLayer();
    if (layer && layer->CreateApplication) layer->CreateApplication(argc, argv);
    else new QGuiApplication(argc, argv);
    ReleaseDisplayProbe();
    // The toolkit takes the user's locale for everything; numbers in the library's texts and
    // files use "." whatever the locale, so the C library's number conversions stay in "C".
    std::setlocale(LC_NUMERIC, "C");
  }
  std::call_once(gFontsOnce, InstallFontSubstitutes);
}

}  // namespace zvqt

// ---------------------------------------------------------------------------------------------
namespace zvgfx {

struct TSurfaceLock::Data {
  TBitmap* Bitmap = nullptr;
  QImage Image;
  bool Converted = false;
  std::vector<uint32_t> Before;
};

TSurfaceLock::TSurfaceLock(TBitmap* Bitmap, bool Alpha) : D(std::make_unique<Data>()) {
  // One painter at a time over the rows.
  Bitmap->EndKeptPainter();
  D->Bitmap = Bitmap;
  Integer w = Bitmap->Width(), h = Bitmap->Height();
  Byte* bits = Bitmap->Bits();
  if (!bits || w <= 0 || h <= 0) {
    D->Image = QImage(1, 1, QImage::Format_ARGB32);
    D->Image.fill(0);
    D->Converted = false;
    D->Bitmap = nullptr;
    return;
  }
  qsizetype bpl = Bitmap->RowBytes();
  switch (Bitmap->PixelFormat()) {
    case pf15bit: D->Image = QImage(bits, w, h, bpl, QImage::Format_RGB555); break;
    case pf16bit: D->Image = QImage(bits, w, h, bpl, QImage::Format_RGB16); break;
    case pf24bit: D->Image = QImage(bits, w, h, bpl, QImage::Format_BGR888); break;
    case pf1bit:
    case pf4bit:
    case pf8bit: {
      D->Converted = true;
      D->Image = BitmapToImage(*Bitmap, false);
      D->Before.resize(size_t(w) * h);
      for (Integer y = 0; y < h; ++y)
        std::memcpy(&D->Before[size_t(y) * w], D->Image.constScanLine(y), size_t(w) * 4);
      break;
    }
    default: {
      QImage::Format f = QImage::Format_RGB32;
      if (Alpha) f = Bitmap->AlphaFormat() == afPremultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
      D->Image = QImage(bits, w, h, bpl, f);
      break;
    }
  }
}

TSurfaceLock::~TSurfaceLock() {
  if (!D->Converted || !D->Bitmap) return;
  TBitmap* b = D->Bitmap;
  Integer w = b->Width(), h = b->Height();
  std::unordered_map<uint32_t, Cardinal> cache;
  for (Integer y = 0; y < h && y < D->Image.height(); ++y) {
    const uint32_t* now = reinterpret_cast<const uint32_t*>(D->Image.constScanLine(y));
    const uint32_t* before = &D->Before[size_t(y) * w];
    for (Integer x = 0; x < w; ++x) {
      if (now[x] == before[x]) continue;
      uint32_t p = now[x] & 0xFFFFFF;
      auto it = cache.find(p);
      Cardinal v;
      if (it != cache.end()) v = it->second;
      else cache[p] = v = b->ColorToPixelValue(TColorFromRGB(Byte(p >> 16), Byte(p >> 8), Byte(p)));
      b->SetPixelValue(x, y, v);
    }
  }
}

QImage& TSurfaceLock::Image() { return D->Image; }

QImage BitmapToImage(const TBitmap& B, bool UseAlpha) {
  Integer w = B.Width(), h = B.Height();
  if (w <= 0 || h <= 0) return QImage();
  bool alpha32 = UseAlpha && B.BitCount() == 32;
  QImage img(w, h, alpha32 && B.AlphaFormat() == afPremultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
  if (B.BitCount() == 32) {
    for (Integer y = 0; y < h; ++y) {
      const uint32_t* s = static_cast<const uint32_t*>(B.ScanLine(y));
      uint32_t* d = reinterpret_cast<uint32_t*>(img.scanLine(y));
      for (Integer x = 0; x < w; ++x) d[x] = alpha32 ? s[x] : (s[x] | 0xFF000000u);
    }
    return img;
  }
  if (B.BitCount() >= 16) {
    // The toolkit converts the direct formats it knows in bulk.
    QImage::Format f = B.PixelFormat() == pf24bit   ? QImage::Format_BGR888
                       : B.PixelFormat() == pf16bit ? QImage::Format_RGB16
                                                    : QImage::Format_RGB555;
    QImage wrap(B.Bits(), w, h, B.RowBytes(), f);
    return wrap.convertToFormat(QImage::Format_ARGB32);
  }
  for (Integer y = 0; y < h; ++y) {
    uint32_t* d = reinterpret_cast<uint32_t*>(img.scanLine(y));
    for (Integer x = 0; x < w; ++x) {
      TColor c = B.PixelValueToColor(B.GetPixelValue(x, y));
      d[x] = 0xFF000000u | (uint32_t(c & 0xFF) << 16) | (uint32_t(c) & 0xFF00) | ((uint32_t(c) >> 16) & 0xFF);
    }
  }
  return img;
}

QString ToQString(const std::string& Utf8) { return QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size())); }
QString ToQString(const std::u16string& Utf16) {
  return QString::fromUtf16(Utf16.data(), qsizetype(Utf16.size()));
}

QFont MakeQFont(const TFont& Font) {
  EnsureGraphicsApplication();
  QFont f(QString::fromUtf8(Font.Name().c_str()));
  f.setStyleStrategy(Font.Quality() == fqNonAntialiased ? QFont::NoAntialias : QFont::PreferDefault);
  f.setHintingPreference(QFont::PreferFullHinting);
  TFontStyles st = Font.Style();
  f.setBold(st.Contains(fsBold));
  f.setItalic(st.Contains(fsItalic));
  f.setUnderline(st.Contains(fsUnderline));
  f.setStrikeOut(st.Contains(fsStrikeOut));
  if (Font.Pitch() == fpFixed) f.setFixedPitch(true);
  // Heights come from files too (metafile fonts): any 32-bit value is kept to a size whose
  // metrics the font engine still measures correctly.
  constexpr Integer kMaxPixelSize = 8192;
  Integer h = std::clamp(Font.Height(), -kMaxPixelSize, kMaxPixelSize);
  if (h == 0) h = -13;
  if (h < 0) {
    f.setPixelSize(std::max(1, -h));
  } else {
    // A positive height is the cell height (ascent + descent): scale from a reference size.
    QFont ref(f);
    ref.setPixelSize(100);
    QFontMetricsF m(ref);
    double cell = m.ascent() + m.descent();
    int px = cell > 0 ? int(Round(h * 100.0 / cell)) : h;
    f.setPixelSize(std::max(1, px));
  }
  return f;
}

}  // namespace zvgfx

