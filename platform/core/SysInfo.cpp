/*
 * Answers questions about the machine, the user's language and the display, with a fallback when
 * the system gives no answer. Memory figures come from the text of /proc/meminfo, which is read
 * afresh for each query and then parsed separately. The language id is derived from a locale name
 * taken from an override or, failing that, the environment; one mutex guards that override.
 * Screen, metric and theme queries first ask an installable hook and use built-in defaults when it
 * is absent or declines.
 */
#include "SysInfo.h"

#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

// The three hooks start null, and each returns true only when it filled its reference argument.
// They are plain pointers read without a lock, so install them before other threads make queries.
bool (*ZVScreenInfoHook)(TSysScreenInfo&) = nullptr;
bool (*ZVSysMetricHook)(TSysMetric, Integer&) = nullptr;
bool (*ZVThemesActiveHook)(bool&) = nullptr;

// sysconf gives -1 on failure and hardware_concurrency may give 0, so the last step guarantees
// callers at least 1.
Integer SysProcessorCount() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) n = static_cast<long>(std::thread::hardware_concurrency());
  return n < 1 ? 1 : static_cast<Integer>(n);
}

// Returns the value of the first line that starts with Key and a colon, in bytes, or -1 when it is
// absent, has no digits or does not fit. With Key "MemTotal", the line "MemTotal:  16 kB" gives 16
// * 1024 = 16384.
Int64 ParseMemInfoValue(const std::string& Text, const std::string& Key) {
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t eol = Text.find('\n', pos);
    if (eol == std::string::npos) eol = Text.size();
    std::string line = Text.substr(pos, eol - pos);
    pos = eol + 1;
    // The length test comes first so that indexing at Key.size() stays inside the line; the colon
    // test keeps a key from matching a longer name that begins with it.
    if (line.size() <= Key.size() || line.compare(0, Key.size(), Key) != 0 || line[Key.size()] != ':') continue;
    size_t i = Key.size() + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    UInt64 v = 0;
    size_t digits = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
      // Checked before multiplying: up to this bound, v * 10 + 9 still fits in 64 bits.
      if (v > (UINT64_MAX - 9) / 10) return -1;
      v = v * 10 + static_cast<UInt64>(line[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) return -1;
    while (i < line.size() && line[i] == ' ') ++i;
    UInt64 unit = 1;
    if (line.compare(i, 2, "kB") == 0) unit = 1024;
    // Dividing the limit by the unit tests the product without computing it, so the multiplication
    // below cannot overflow.
    if (v > static_cast<UInt64>(INT64_MAX) / unit) return -1;
    return static_cast<Int64>(v * unit);
  }
  return -1;
}

namespace {
std::string ReadMemInfo() {
  std::string text;
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return text;
  char buf[4096];
  size_t n;
  // The file is a few kilobytes; stop at a sane limit whatever it claims.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
  std::fclose(f);
  return text;
}
}  // namespace

Int64 SysTotalPhysicalMemory() { return ParseMemInfoValue(ReadMemInfo(), "MemTotal"); }

Int64 SysAvailablePhysicalMemory() {
  // Read once, so both lookups work on the same snapshot.
  std::string text = ReadMemInfo();
  Int64 v = ParseMemInfoValue(text, "MemAvailable");
  // Kernels before 3.14 lack MemAvailable.
  return v >= 0 ? v : ParseMemInfoValue(text, "MemFree");
}

Integer SysPageSize() {
  long n = ::sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<Integer>(n) : 4096;
}

bool SysCpuHasMMX() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Fails when the processor does not offer CPUID leaf 1; bit 23 of its EDX reports MMX.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & (1u << 23)) != 0;
#else
  return false;
#endif
}

// ---- Locale ----

namespace {
struct TLangCode {
  const char* Code;
  Word Primary;
};
// ISO 639-1 codes and the Windows primary language ids.
constexpr TLangCode kLangCodes[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A},
    {"sr", 0x1A}, {"bs", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26},
    {"lt", 0x27}, {"tg", 0x28}, {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D},
    {"mk", 0x2F}, {"af", 0x36}, {"ka", 0x37}, {"fo", 0x38}, {"hi", 0x39}, {"mt", 0x3A}, {"ga", 0x3C},
    {"ms", 0x3E}, {"kk", 0x3F}, {"sw", 0x41}, {"bn", 0x45}, {"ta", 0x49}, {"te", 0x4A}, {"mr", 0x4E},
    {"mn", 0x50}, {"cy", 0x52}, {"gl", 0x56},
};

std::mutex g_localeLock;
// Empty optional means no override; an override holding an empty string still counts and hides the
// environment.
std::optional<std::string> g_localeOverride;
}  // namespace

// Builds a Windows language id: "en_GB.UTF-8" loses its codeset, splits into "en" and "GB", and
// gives (2 << 10) | 0x09 = 0x809. An unlisted language gives 0.
Word PosixLocaleToLangId(const std::string& LocaleName) {
  // "ll[_RR][.codeset][@modifier]"
  std::string name = LocaleName.substr(0, LocaleName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return 0x409;
  size_t sep = name.find_first_of("_-");
  std::string lang = name.substr(0, sep);
  std::string region = sep == std::string::npos ? std::string() : name.substr(sep + 1);
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Word primary = 0;
  for (const TLangCode& lc : kLangCodes)
    if (lang == lc.Code) primary = lc.Primary;
  if (primary == 0) return 0;
  Word sub = 1;  // the language's main country
  if (primary == 0x04) {
    // Chinese: Taiwan 1 (traditional), PRC 2 (simplified), Hong Kong 3, Singapore 4, Macau 5.
    sub = region == "TW" ? 1 : region == "CN" ? 2 : region == "HK" ? 3 : region == "SG" ? 4 : region == "MO" ? 5 : 0;
  } else if (primary == 0x09) {
    sub = region == "GB" ? 2 : region == "AU" ? 3 : region == "CA" ? 4 : region == "NZ" ? 5 : region == "IE" ? 6 : 1;
  } else if (primary == 0x1A) {
    // Croatian 1; Serbian Latin 2 (Cyrillic 3); Bosnian 5.
    sub = lang == "sr" ? (name.find("cyrillic") != std::string::npos ? 3 : 2) : lang == "bs" ? 5 : 1;
  }
  return static_cast<Word>((sub << 10) | primary);
}

std::string SysLocaleName() {
  {
    std::lock_guard<std::mutex> g(g_localeLock);
    if (g_localeOverride) return *g_localeOverride;
  }
  // The first variable that is set and not empty wins, in the POSIX order of precedence.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return std::string();
}

void SetSysLocaleName(const std::string& Name) {
  std::lock_guard<std::mutex> g(g_localeLock);
  g_localeOverride = Name;
}

void ResetSysLocaleName() {
  std::lock_guard<std::mutex> g(g_localeLock);
  g_localeOverride.reset();
}

Word SysLangId() { return PosixLocaleToLangId(SysLocaleName()); }

// ---- Screen ----

bool IsRemoteDisplaySession(const std::string& Display, bool XrdpSession, const std::string& PlatformName) {
  if (XrdpSession || PlatformName == "vnc") return true;
  // The last colon separates host from display number: "host:10.0" is remote, while ":0" has no
  // host and is local.
  const size_t colon = Display.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string host = Display.substr(0, colon);
  // A local socket path ("/tmp/.X11-unix/X0:0" style names of launchd-like setups) or "unix".
  return host != "unix" && host.find('/') == std::string::npos;
}

TSysScreenInfo SysScreenInfo() {
  TSysScreenInfo info;
  if (ZVScreenInfoHook) {
    // The hook fills a separate object, so one that returns false after a partial write leaves the
    // defaults intact.
    TSysScreenInfo hooked;
    if (ZVScreenInfoHook(hooked)) info = hooked;
  }
  return info;
}

Integer SysMetric(TSysMetric Metric) {
  Integer v = 0;
  // Whatever the hook wrote to v is ignored when it returns false; metrics without a default below
  // give 0.
  if (ZVSysMetricHook && ZVSysMetricHook(Metric, v)) return v;
  switch (Metric) {
    case smEdgeWidth:
    case smEdgeHeight: return 2;
    case smBorderWidth:
    case smBorderHeight: return 1;
    case smHScrollHeight:
    case smVScrollWidth: return 17;
  }
  return 0;
}

bool SysThemesActive() {
  bool active = true;
  if (ZVThemesActiveHook && ZVThemesActiveHook(active)) return active;
  return true;
}
