#include "zvlibrary.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include "Canvas.h"
#include "PlatformHooks.h"
#include "zvblend.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"
#include "zvwordtable.h"

std::function<void(const std::string& Step)> ZVLibraryStepTrace;

namespace {

// The marker, count and lock of the start-up. The lock is made by the first start-up and freed
// by the last shut-down, like the counted state it guards; the order is the one the first
// start-up ran, whose shut-down steps the last shut-down runs.
std::string gMarker;
int gCount = 0;
std::unique_ptr<std::mutex> gLock;
TZVStartUpOrder gOrder;

void RunSteps(std::span<const TZVStartUpStep> Steps) {
  for (const TZVStartUpStep& s : Steps) {
    if (!s.Run) continue;
    if (ZVLibraryStepTrace && s.Name) ZVLibraryStepTrace(s.Name);
    s.Run();
  }
}

}  // namespace

void RunLibraryStartUp(const TZVStartUpOrder& Order) {
  if (gMarker != "STATICINIT") {
    gMarker = "STATICINIT";
    gCount = 0;
    gLock = std::make_unique<std::mutex>();
  }
  std::lock_guard<std::mutex> guard(*gLock);
  if (gCount == 0) {
    gOrder = Order;
    RunSteps(Order.StartUp);
  }
  ++gCount;
}

void RunLibraryShutDown() {
  if (gMarker != "STATICINIT") return;
  bool ran = false;
  {
    std::lock_guard<std::mutex> guard(*gLock);
    // A start-up whose step raised counted nothing: a shut-down after it has nothing to match.
    if (gCount <= 0) return;
    if (--gCount == 0) {
      RunSteps(gOrder.ShutDown);
      gOrder = TZVStartUpOrder{};
      gMarker.clear();
      ran = true;
    }
  }
  if (ran) gLock.reset();
}

int LibraryStartUpCount() { return gMarker == "STATICINIT" ? gCount : 0; }

void InitUtilitiesStatic() {
  // Before the settings, which take the screen values through these hooks.
  InstallPlatformHooks();
  GetGlobalSettings();
  BuildCosineTable();
}

void FinalizeUtilitiesStatic() {
  FreeDefaultUIFont();
  ReleaseWordTable();
}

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
