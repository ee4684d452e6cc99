// The toolkit's side of the bitmaps and fonts: its application object with the project's font
// substitutions, painters over a bitmap's rows, bitmaps as toolkit images, toolkit fonts.
#include <QGuiApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLibraryInfo>
#include <QString>
#include <xcb/xcb.h>

#include <clocale>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "GraphicsPrivate.h"
#include "PlatformHooks.h"
#include "QtEngine.h"
#include "SysUtils.h"
#include "zvlazylib.h"
#include "zvsonames.h"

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

// The toolkit took the offscreen platform because no display was named.
std::atomic<bool> gNoDisplay{false};

bool Named(const char* Variable) {
  const char* v = std::getenv(Variable);
  return v && *v;
}

bool NoDisplayNamed() { return !Named("QT_QPA_PLATFORM") && !Named("DISPLAY") && !Named("WAYLAND_DISPLAY"); }

// The X client library, opened only to ask whether the named X display answers: the toolkit's
// own X platform opens it anyway.
#define ZV_XCB_FUNCTIONS(X) X(xcb_connect) X(xcb_connection_has_error) X(xcb_disconnect)
struct TXcbApi {
  ZV_XCB_FUNCTIONS(ZV_LAZY_SLOT)
};
const TXcbApi* Xcb() {
  static TZVLazyApi<TXcbApi> api(ZV_SONAME_XCB, "X display", [](TZVSymbols& S, TXcbApi& A) {
    ZV_XCB_FUNCTIONS(ZV_LAZY_BIND)
  });
  return api.Get();
}

// The connection that found the X display there, kept until the toolkit has its own: an X
// server resets itself when its last client leaves (a virtual one with nothing else on it takes
// a tenth of a second to answer again), and one started with -terminate ends.
xcb_connection_t* gProbeConnection = nullptr;

// Empty when the X display DISPLAY names accepts a connection; otherwise why not.
std::string XDisplayFailure() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return {};  // not named: nothing to report about it
  const TXcbApi* xcb = Xcb();
  if (!xcb) return {};  // cannot ask: the toolkit finds out itself
  xcb_connection_t* c = xcb->xcb_connect(nullptr, nullptr);
  const int error = xcb->xcb_connection_has_error(c);
  if (error == 0) {
    gProbeConnection = c;
    return {};
  }
  xcb->xcb_disconnect(c);
  const std::string shown = std::string("the X display \"") + name + "\" (DISPLAY)";
  switch (error) {
    case XCB_CONN_CLOSED_PARSE_ERR: return shown + " is not a display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return shown + " has no such screen";
    default: return shown + " cannot be reached: no X server answers there, or it refused the connection";
  }
}

// Whether a Wayland platform of the toolkit is installed where the toolkit looks for platforms.
bool WaylandPlatformInstalled() {
  std::vector<std::string> folders;
  auto addPaths = [&](const char* Variable, const char* Below) {
    const char* v = std::getenv(Variable);
    if (!v) return;
    std::string_view rest(v);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view one = rest.substr(0, colon);
      if (!one.empty()) folders.push_back(std::string(one) + Below);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  };
  addPaths("QT_QPA_PLATFORM_PLUGIN_PATH", "");
  addPaths("QT_PLUGIN_PATH", "/platforms");
  folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
  std::error_code ec;
  for (const std::string& folder : folders)
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with("libqwayland")) return true;
  return false;
}

// Empty when a Wayland compositor listens where WAYLAND_DISPLAY (or the session type) points
// and the toolkit can speak to it; otherwise why not.
std::string WaylandDisplayFailure() {
  if (Named("WAYLAND_SOCKET")) return {};  // handed a connected socket: nothing to find
  const char* named = std::getenv("WAYLAND_DISPLAY");
  const std::string name = named && *named ? named : "wayland-0";
  const std::string shown = "the Wayland display \"" + name + "\" (WAYLAND_DISPLAY)";
  std::string path = name;
  if (name.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return shown + " cannot be found: XDG_RUNTIME_DIR is not set";
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return shown + " cannot be reached: its path is too long";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};  // cannot ask: the toolkit finds out itself
  const bool listening = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  if (!listening) return shown + " cannot be reached: no compositor listens at " + path;
  if (!WaylandPlatformInstalled())
    return shown + " is there, but the toolkit's Wayland platform is not installed (Debian package qt6-wayland)";
  return {};
}

// Why the toolkit could show no window on the display the environment names: empty when a
// platform it would try is there, when none is named, or when a platform other than X and
// Wayland is asked for. The toolkit itself ends the process (abort) when none of its platforms
// starts, so this is asked before it is started. The platforms are tried in the toolkit's
// order: QT_QPA_PLATFORM's list when given, otherwise Wayland (when a Wayland display or
// session is named), then X.
std::string ProbeDisplays() {
  if (NoDisplayNamed()) return {};
  std::vector<std::string> platforms;
  if (Named("QT_QPA_PLATFORM")) {
    std::string_view rest(std::getenv("QT_QPA_PLATFORM"));
    while (!rest.empty()) {
      const size_t semicolon = rest.find(';');
      const std::string_view one = rest.substr(0, semicolon);
      platforms.emplace_back(one.substr(0, one.find(':')));  // "xcb:option" names "xcb"
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    }
  } else {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (std::getenv("WAYLAND_DISPLAY") || (session && std::string_view(session) == "wayland"))
      platforms.emplace_back("wayland");
    platforms.emplace_back("xcb");
  }
  std::string failures;
  for (const std::string& platform : platforms) {
    std::string failure;
    if (platform == "xcb") {
      if (!Named("DISPLAY")) {
        if (platforms.size() == 1) failure = "DISPLAY is not set for the X platform asked for";
      } else {
        failure = XDisplayFailure();
        if (failure.empty()) return {};
      }
    } else if (platform.starts_with("wayland")) {
      failure = WaylandDisplayFailure();
      if (failure.empty()) return {};
    } else if (!platform.empty()) {
      return {};  // another platform asked for by name: the toolkit's own affair
    }
    if (!failure.empty() && failures.find(failure) == std::string::npos)
      failures += (failures.empty() ? "" : "; ") + failure;
  }
  return failures.empty() ? std::string("no display the toolkit can use is named") : failures;
}

// Asked once: the toolkit reads the environment once too.
const std::string& UnreachableDisplay() {
  static const std::string failure = ProbeDisplays();
  return failure;
}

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
    // Without a display, programs that draw nothing on screen still draw off it; a program
    // that shows windows asks NoDisplay and stops.
    // A display that is named but cannot be reached counts as none: the toolkit would end the
    // process on it.
    if (NoDisplayNamed() || !UnreachableDisplay().empty()) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      gNoDisplay = true;
    }
    static int argc = 1;
    static char arg0[] = "ombrix";
    static char* argv[] = {arg0, nullptr};
    // Kept for the life of the process; widget-capable when the program has windows, so that
    // they share it.
    const TZVWindowLayer* layer = WindowLayer();
    if (layer && layer->CreateApplication) layer->CreateApplication(argc, argv);
    else new QGuiApplication(argc, argv);
    if (gProbeConnection) {
      Xcb()->xcb_disconnect(gProbeConnection);
      gProbeConnection = nullptr;
    }
    // The toolkit takes the user's locale for everything; numbers in the library's texts and
    // files use "." whatever the locale, so the C library's number conversions stay in "C".
    std::setlocale(LC_NUMERIC, "C");
  }
  std::call_once(gFontsOnce, InstallFontSubstitutes);
}

bool NoDisplay() {
  return gNoDisplay.load() ||
         (!QCoreApplication::instance() && (NoDisplayNamed() || !UnreachableDisplay().empty()));
}

std::string NoDisplayReason() { return NoDisplayNamed() ? std::string() : UnreachableDisplay(); }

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

