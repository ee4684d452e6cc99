// Helpers shared by the tests of every library that draws or runs a message loop: waiting on
// the user-interface thread, and where the ink of a drawing landed. Header-only; link the
// `zv_testsupport` target to reach it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include "ExtCtrls.h"
#include "FileDialog.h"
#include "Forms.h"
#include "Graphics.h"
#include "SysUtils.h"
#include "zvtestpipe.h"

namespace zvtest {

// The longest a test waits for an event before it calls the code hung. Every wait ends on its
// event, never on the time, so this only bounds a hang; it is far beyond what any load on the
// machine can delay an event by.
constexpr DWord kHangMs = 120000;

// Whether the test runs on a real (virtual) X display, made ready for the application's windows;
// the on-screen tests skip themselves elsewhere.
inline bool OnXDisplay() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") return false;
  // A virtual X server comes without a session bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  Application->Initialize();
  return true;
}

// Whether xdotool, which drives the real pointer and keys through the X server, is installed.
inline bool HaveXdotool() {
  static const bool have = std::system("command -v xdotool >/dev/null 2>&1") == 0;
  return have;
}

// The real clock in milliseconds: the waits below bound a hang by it, never by the tick count,
// which a test may drive with a clock of its own.
inline uint64_t RealMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Runs the message loop until Done, or for at most TimeoutMs (a hang); false on the timeout.
template <typename F>
bool PumpUntil(F Done, DWord TimeoutMs = kHangMs) {
  const uint64_t start = RealMs();
  while (!Done()) {
    Application->ProcessMessages();
    if (RealMs() - start > TimeoutMs) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs the message loop, pausing a little between rounds, until Done or a hang: for what the
// display server shows, which reaches the screen in its own time, not through our messages.
template <typename F>
bool PumpUntilShown(F Done, DWord TimeoutMs = kHangMs) {
  const uint64_t start = RealMs();
  while (!Done()) {
    Application->ProcessMessages();
    if (RealMs() - start > TimeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs Script on the system file dialog of Dlg once the dialog's message loop runs: a timer that
// Dlg owns starts from Dlg's OnShow. For the open and save dialogs of the libraries above the
// platform (anything with OnShow and SystemDialog()).
template <typename D>
void WhenShown(D& Dlg, std::function<void(TFileDialog&)> Script) {
  TTimer* timer = new TTimer(&Dlg);
  timer->SetEnabled(false);
  timer->SetInterval(1);
  timer->OnTimer = [timer, &Dlg, Script](TObject*) {
    timer->SetEnabled(false);
    Script(*Dlg.SystemDialog());
  };
  Dlg.OnShow = [timer](TObject*) { timer->SetEnabled(true); };
}

// The smallest rectangle (right and bottom exclusive) holding every pixel for which Take
// holds; Left > Right when there is none.
template <typename P>
TRect PixelBounds(const TBitmap& B, P Take) {
  TRect r{1 << 30, 1 << 30, -1, -1};
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x)
      if (Take(B.GetPixelColor(x, y))) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

// Where the pixels of one colour are.
inline TRect BoundsOfColor(const TBitmap& B, TColor Color) {
  return PixelBounds(B, [Color](TColor c) { return c == Color; });
}

// Where anything but the background was drawn.
inline TRect BoundsOfInk(const TBitmap& B, TColor Background = clWhite) {
  return PixelBounds(B, [Background](TColor c) { return c != Background; });
}

// Two colours whose red, green and blue differ by at most Tolerance each.
inline bool ColorsNear(TColor A, TColor B, int Tolerance) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((A >> s) & 0xFF) - int((B >> s) & 0xFF)) > Tolerance) return false;
  return true;
}

// The desktop's opener (xdg-open) as a script that ends with Status, alone on PATH for the
// test's time; with Status -1 there is no opener at all. $BROWSER is unset meanwhile, so that
// nothing else opens a page either.
class TFakeOpener {
 public:
  explicit TFakeOpener(int Status) {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TEST_TMPDIR");
    FFolder = (fs::path(tmp ? tmp : "/tmp") / ("opener-" + std::to_string(::getpid()))).string();
    fs::remove_all(FFolder);
    fs::create_directories(FFolder);
    if (Status >= 0) {
      const std::string script = FFolder + "/xdg-open";
      std::ofstream(script) << "#!/bin/sh\nexit " << Status << "\n";
      fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    Keep("PATH", FPath, FHadPath);
    Keep("BROWSER", FBrowser, FHadBrowser);
    ::setenv("PATH", FFolder.c_str(), 1);
    ::unsetenv("BROWSER");
  }
  ~TFakeOpener() {
    Restore("PATH", FPath, FHadPath);
    Restore("BROWSER", FBrowser, FHadBrowser);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TFakeOpener(const TFakeOpener&) = delete;
  TFakeOpener& operator=(const TFakeOpener&) = delete;

 private:
  static void Keep(const char* Name, std::string& Value, bool& Had) {
    const char* v = std::getenv(Name);
    Had = v != nullptr;
    Value = v ? v : "";
  }
  static void Restore(const char* Name, const std::string& Value, bool Had) {
    if (Had) ::setenv(Name, Value.c_str(), 1);
    else ::unsetenv(Name);
  }
  std::string FFolder, FPath, FBrowser;
  bool FHadPath = false, FHadBrowser = false;
};

}  // namespace zvtest
