#include "zvlibrary.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include "Canvas.h"
#include "zvsettings.h"

namespace {

bool gGestureModule = false;

// The log file stays open between writes.
std::FILE* gLogFile = nullptr;

std::string LogTimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  // Short date, a blank, then the time.
  if (std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &tm) == 0) return std::string();
  return text;
}

}  // namespace

// The platform's gesture layer turns the toolkit's touch input into gesture records, so the
// gesture functions are there once the library has started.
void LoadGestureFunctions() { gGestureModule = true; }

void UnloadGestureFunctions() { gGestureModule = false; }

bool GestureFunctionsAvailable() { return gGestureModule; }

bool LoadGradientFillFunction() { return true; }

bool GradientFillRect(const TRect& Rect, TCanvas* Canvas, TColor Color1, TColor Color2, bool Vertical) {
  const TRect r = Rect;
  if (!Canvas || !LoadGradientFillFunction()) return false;
  try {
    return Canvas->GradientFill(r, Color1, Color2, Vertical);
  } catch (const std::exception&) {
    return false;
  }
}

void WriteDebugLog(const std::string& Message) {
  try {
    const std::string& name = GetGlobalSettings()->DebugLog;
    if (name.empty()) return;
    if (gLogFile) std::fclose(gLogFile);
    gLogFile = nullptr;
    // "a" creates a missing file; a file that cannot be opened leaves the line unwritten.
    gLogFile = std::fopen(name.c_str(), "a");
    if (!gLogFile) return;
    const std::string line = LogTimeStamp() + " : " + Message + "\n";
    std::fwrite(line.data(), 1, line.size(), gLogFile);
    std::fflush(gLogFile);
  } catch (...) {
    // The log must never make its caller fail.
  }
}

void CloseDebugLog() {
  if (gLogFile) std::fclose(gLogFile);
  gLogFile = nullptr;
}
