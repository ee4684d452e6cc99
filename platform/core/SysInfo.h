// Queries of the machine: processors, memory, processor features, the system locale, and the
// screen values that the library reads at start-up. Nothing here needs a display: screen values
// have sane defaults that the windowing layer replaces through the hooks below once it is up.
#pragma once
#include <string>
#include "SysTypes.h"

// ---- Processors and memory ----

// Logical processors online (at least 1).
Integer SysProcessorCount();
// Physical memory in bytes from /proc/meminfo ("MemTotal", "MemAvailable"); -1 when unreadable.
Int64 SysTotalPhysicalMemory();
Int64 SysAvailablePhysicalMemory();
// The value of a "Key:  1234 kB" line of a meminfo text, in bytes; -1 when absent or malformed.
Int64 ParseMemInfoValue(const std::string& MemInfoText, const std::string& Key);
// Bytes per memory page.
Integer SysPageSize();
// Whether the processor reports MMX (feature flags bit 23 of the processor's identification);
// false on processors without that query.
bool SysCpuHasMMX();

// ---- System locale ----

// The Windows locale id (primary language in the low 10 bits, sub-language above) of a POSIX
// locale name such as "de_DE.UTF-8". 0x409 (English, United States) for "", "C" and "POSIX";
// an unknown language gives primary language 0 (neutral).
Word PosixLocaleToLangId(const std::string& LocaleName);
// The process locale's name: LC_ALL, LC_MESSAGES, then LANG; or the name set for tests.
std::string SysLocaleName();
// Replaces the locale the queries see (tests, embedders); ResetSysLocaleName goes back to the
// environment.
void SetSysLocaleName(const std::string& Name);
void ResetSysLocaleName();
// Locale id and primary language id of the process locale.
Word SysLangId();
inline Word SysPrimaryLanguage() { return static_cast<Word>(SysLangId() & 0x3FF); }
constexpr Word LANG_ENGLISH = 0x09;

// ---- Screen and system metrics ----

struct TSysScreenInfo {
  Integer BitsPerPixel = 32;
  Integer DpiX = 96, DpiY = 96;
  // Running over a remote-desktop connection.
  bool RemoteSession = false;
};

// Whether a display session reaches the user over the network: an X display named by host
// (SSH forwarding, "host:10.0"), an xrdp session, or the toolkit's VNC platform.
bool IsRemoteDisplaySession(const std::string& Display, bool XrdpSession, const std::string& PlatformName);

enum TSysMetric : uint8_t {
  smEdgeWidth,      // 3-D edge
  smEdgeHeight,
  smBorderWidth,    // window border
  smBorderHeight,
  smHScrollHeight,  // horizontal scroll bar
  smVScrollWidth,   // vertical scroll bar
};

// The screen values: the hook's answer when installed, otherwise the defaults of TSysScreenInfo.
TSysScreenInfo SysScreenInfo();
// A system metric in pixels: the hook's answer when installed and willing, otherwise the
// classic defaults (edges 2, borders 1, scroll bars 17).
Integer SysMetric(TSysMetric Metric);
// Whether visual themes are on; true unless the hook says otherwise.
bool SysThemesActive();

// Set at start-up only, by the window layer's InstallPlatformHooks; each returns false to keep
// the default.
extern bool (*ZVScreenInfoHook)(TSysScreenInfo& Info);
extern bool (*ZVSysMetricHook)(TSysMetric Metric, Integer& Value);
extern bool (*ZVThemesActiveHook)(bool& Active);
