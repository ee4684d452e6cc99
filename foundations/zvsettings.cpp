#include "zvsettings.h"

#include <mutex>

#include "Canvas.h"
#include "SysInfo.h"
#include "zvcms.h"

bool (*ZVAddOnLibraryAvailable)() = nullptr;
bool (*ZVGraphicIsEmpty)(TGraphic*) = nullptr;
void (*ZVFreeGraphic)(TGraphic*) = nullptr;

namespace {
// Read without the lock once set; created and freed under it.
std::atomic<TZVRadudizGlobalSettings*> g_settings{nullptr};
std::mutex g_settingsLock;
}  // namespace

TZVRadudizGlobalSettings::TZVRadudizGlobalSettings() {
  ConvertPixelRowHook = &ConvertPixelRow;
  // The system version: this build runs on Linux, whose desktop offers everything the library
  // keeps for "Vista or newer" (modern dialogs, video paths, wide-character file names), so it
  // reports 10 (Windows 10.0), the newest code that names a real version. Code 11 ("other")
  // would also count as Vista or newer, but callers that compare versions exactly would treat
  // it as unknown.
  WindowsVersion = 10;
  UnicodeFileAPI = WindowsVersion > 2;
  const char keys[12] = {'L', 'E', 'R', 'J', 'C', 'X', 'V', 'F', 'B', 'I', 'U', 'G'};
  for (int i = 0; i < 12; ++i) TextShortcuts[i] = static_cast<TShortCut>(scCtrl | keys[i]);
  MeasureUnitNames = {"pixels", "inches", "km", "m", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles"};
  const TSysScreenInfo screen = SysScreenInfo();
  ScreenColorDepth = screen.BitsPerPixel;
  ScreenDpiX = screen.DpiX;
  ScreenDpiY = screen.DpiY;
  RemoteSession = screen.RemoteSession;
  MMXAvailable = SysCpuHasMMX();
  EdgeWidth = SysMetric(smEdgeWidth);
  EdgeHeight = SysMetric(smEdgeHeight);
  BorderWidth = SysMetric(smBorderWidth);
  BorderHeight = SysMetric(smBorderHeight);
  HScrollHeight = SysMetric(smHScrollHeight);
  // A plain pen; the view unit's start-up sets its mode and its shut-down frees it.
  GridPen = new TPen();
  WordTransitionParams = new TZVWordTransitionParams();
  HintStyle = new TZVHintStyle();
  ParamDefaults = new TIOParamDefaults();
}

namespace {
// Overwrites a secret before its memory is given back.
void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}
}  // namespace

TZVRadudizGlobalSettings::~TZVRadudizGlobalSettings() {
  Wipe(ProxyUserName);
  Wipe(ProxyPassword);
  delete HintStyle;
  delete WordTransitionParams;
  if (DialogBackgroundGraphic && ZVFreeGraphic) ZVFreeGraphic(DialogBackgroundGraphic);
  delete ParamDefaults;
  delete DefaultUIFont;  // GetDefaultUIFont made it for these settings
  // Still here when no view unit took the pen over (it frees it and clears the field).
  delete GridPen;
  GridPen = nullptr;
}

std::string TZVRadudizGlobalSettings::GetCustomColors() const {
  if (!ColorDialogCustomColors.empty()) return ColorDialogCustomColors;
  return "ColorA=D670DA\r\nColorB=8B3D48\r\nColorC=FF901E\r\nColorD=ED9564\r\nColorE=EBCE87\r\n"
         "ColorF=908070\r\nColorG=4F4F2F\r\nColorH=2F6B55\r\nColorI=008080\r\nColorJ=7FFF00\r\n"
         "ColorK=00FC7C\r\nColorL=32CD9A\r\nColorM=B9DAFF\r\nColorN=00D7FF\r\nColorO=20A5DA\r\n"
         "ColorP=1E69D2";
}

Byte TZVRadudizGlobalSettings::GetDialogBackgroundStyle() const {
  if (DialogBackgroundStyle == 3 &&
      (DialogBackgroundGraphic == nullptr || (ZVGraphicIsEmpty && ZVGraphicIsEmpty(DialogBackgroundGraphic))))
    return 0;
  return DialogBackgroundStyle;
}

Byte TZVRadudizGlobalSettings::GetCameraRawEngine() const {
  if (CameraRawEngine != 0) return CameraRawEngine;
  return (ZVAddOnLibraryAvailable && ZVAddOnLibraryAvailable()) ? 1 : 2;
}

TZVRadudizGlobalSettings* GetGlobalSettings() {
  TZVRadudizGlobalSettings* s = g_settings.load(std::memory_order_acquire);
  if (s) return s;
  std::lock_guard<std::mutex> lock(g_settingsLock);
  s = g_settings.load(std::memory_order_relaxed);
  if (!s) {
    s = new TZVRadudizGlobalSettings();
    g_settings.store(s, std::memory_order_release);
  }
  return s;
}

void FreeGlobalSettings() {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  delete g_settings.exchange(nullptr, std::memory_order_acq_rel);
}

bool IsLanguageEnglish() {
  const TZVLanguageId lang = GetGlobalSettings()->WordsLanguage;
  if (lang == 1) return true;
  return lang == 0 && SysPrimaryLanguage() == LANG_ENGLISH;
}

TColor LookupThemeColor(Integer, TColor Default, bool) { return Default; }

bool AreThemesActive() { return SysThemesActive(); }
