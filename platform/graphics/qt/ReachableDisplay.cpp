// Whether the toolkit has a display to show windows on, asked before it starts: the X server
// DISPLAY names or the Wayland compositor WAYLAND_DISPLAY names, in the toolkit's own order of
// platforms. The toolkit ends the process (abort) when none of its platforms starts, so a
// program asks here first and can say which display it could not reach. scripts/check-display.sh
// follows the same rule for `make run`; one test runs both on the same cases.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "QtEngine.h"
#include "zvlazylib.h"
#include "zvsonames.h"

namespace {

// The toolkit took the offscreen platform because no display was named.
std::atomic<bool> gNoDisplay{false};

bool Named(const char* Variable) {
  const char* v = std::getenv(Variable);
  return v && *v;
}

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
    if (gProbeConnection) xcb->xcb_disconnect(gProbeConnection);  // asked again: one is kept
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

// Asked once: the toolkit reads the environment once too.
const std::string& UnreachableDisplay() {
  static const std::string failure = zvqt::ProbeDisplays();
  return failure;
}

}  // namespace

namespace zvqt {

bool NoDisplayNamed() { return !Named("QT_QPA_PLATFORM") && !Named("DISPLAY") && !Named("WAYLAND_DISPLAY"); }

// The platforms are tried in the toolkit's order: QT_QPA_PLATFORM's list when given, otherwise
// Wayland (when a Wayland display or session is named), then X.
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

void ChooseOffscreenWithoutDisplay() {
  // Without a display, programs that draw nothing on screen still draw off it; a program
  // that shows windows asks NoDisplay and stops.
  // A display that is named but cannot be reached counts as none: the toolkit would end the
  // process on it.
  if (NoDisplayNamed() || !UnreachableDisplay().empty()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    gNoDisplay = true;
  }
}

void ReleaseDisplayProbe() {
  if (gProbeConnection) {
    Xcb()->xcb_disconnect(gProbeConnection);
    gProbeConnection = nullptr;
  }
}

bool NoDisplay() {
  return gNoDisplay.load() ||
         (!QCoreApplication::instance() && (NoDisplayNamed() || !UnreachableDisplay().empty()));
}

std::string NoDisplayReason() { return NoDisplayNamed() ? std::string() : UnreachableDisplay(); }

}  // namespace zvqt
