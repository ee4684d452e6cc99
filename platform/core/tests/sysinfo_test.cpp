/*
 * Checks system queries in two ways: live values are only held to relations that fit every
 * machine, while parsing and mapping functions get fixed text with exact answers. The locale name
 * and the two hooks are state shared by the whole process. A test that sets them restores them at
 * its end, or later tests would see the fake values.
 */
#include <gtest/gtest.h>
#include "SysInfo.h"

TEST(SysInfo, ProcessorsMemoryAndPages) {
  EXPECT_GE(SysProcessorCount(), 1);
  EXPECT_GT(SysPageSize(), 0);
  // A power of two shares no bit with its predecessor: 4096 & 4095 is 0.
  EXPECT_EQ(SysPageSize() & (SysPageSize() - 1), 0);
  Int64 total = SysTotalPhysicalMemory();
  Int64 avail = SysAvailablePhysicalMemory();
  ASSERT_GT(total, 0);  // /proc is there on every Linux we run on
  EXPECT_GT(avail, 0);
  EXPECT_LE(avail, total);
#if defined(__x86_64__)
  EXPECT_TRUE(SysCpuHasMMX());  // every x86-64 processor has it
#endif
}

TEST(SysInfo, MemInfoLinesParse) {
  // MemAvailableX stands before MemAvailable, so a match by prefix would give 5 * 1024 instead of
  // 2048 * 1024.
  const std::string text =
      "MemTotal:        8388608 kB\nMemFree:  100 kB\nMemAvailableX: 5 kB\nMemAvailable: 2048 kB\n"
      "HugePages_Total:       0\nBroken: kB\nHuge: 99999999999999999999 kB\n";
  // 8388608 * 1024 needs more than 32 bits.
  EXPECT_EQ(ParseMemInfoValue(text, "MemTotal"), 8589934592LL);
  EXPECT_EQ(ParseMemInfoValue(text, "MemAvailable"), 2048 * 1024);
  EXPECT_EQ(ParseMemInfoValue(text, "HugePages_Total"), 0);
  EXPECT_EQ(ParseMemInfoValue(text, "Missing"), -1);
  EXPECT_EQ(ParseMemInfoValue(text, "Broken"), -1);
  // Twenty nines exceed the Int64 range, and the answer is -1 rather than a wrapped number.
  EXPECT_EQ(ParseMemInfoValue(text, "Huge"), -1);
  EXPECT_EQ(ParseMemInfoValue("", "MemTotal"), -1);
}

TEST(SysInfo, LocaleNamesMapToWindowsLanguageIds) {
  // The low ten bits hold the language and the bits above them the region: 0x404, 0x804 and 0xC04
  // are all language 0x04 with regions 1, 2 and 3. A bare "zh" has region 0, and an unknown name
  // gives 0.
  struct { const char* name; Word id; } cases[] = {
      {"", 0x409}, {"C", 0x409}, {"POSIX", 0x409}, {"C.UTF-8", 0x409}, {"en_US.UTF-8", 0x409},
      {"en_GB", 0x809}, {"de_DE.UTF-8", 0x407}, {"de_AT@euro", 0x407}, {"fr_FR", 0x40C},
      {"zh_TW.Big5", 0x404}, {"zh_CN.GB2312", 0x804}, {"zh_HK", 0xC04}, {"zh", 0x004},
      {"sr_RS@latin", 0x81A}, {"ja_JP.eucJP", 0x411}, {"xx_YY", 0x000}};
  for (const auto& c : cases) EXPECT_EQ(PosixLocaleToLangId(c.name), c.id) << c.name;

  SetSysLocaleName("de_DE.UTF-8");
  EXPECT_EQ(SysLocaleName(), "de_DE.UTF-8");
  EXPECT_EQ(SysPrimaryLanguage(), 0x07);
  SetSysLocaleName("en_AU.UTF-8");
  EXPECT_EQ(SysPrimaryLanguage(), LANG_ENGLISH);
  ResetSysLocaleName();
}

namespace {
bool FakeScreen(TSysScreenInfo& i) {
  i.BitsPerPixel = 16;
  i.DpiX = 120;
  i.DpiY = 144;
  i.RemoteSession = true;
  return true;
}
// Returning false leaves v alone and lets SysMetric use its built-in value.
bool FakeMetric(TSysMetric m, Integer& v) {
  if (m != smHScrollHeight) return false;
  v = 21;
  return true;
}
}  // namespace

TEST(SysInfo, ScreenDefaultsAndHooks) {
  // The defaults must be read before the hooks are set, as they hold only without them.
  TSysScreenInfo d = SysScreenInfo();
  EXPECT_EQ(d.BitsPerPixel, 32);
  EXPECT_EQ(d.DpiX, 96);
  EXPECT_EQ(d.DpiY, 96);
  EXPECT_FALSE(d.RemoteSession);
  EXPECT_EQ(SysMetric(smEdgeWidth), 2);
  EXPECT_EQ(SysMetric(smBorderHeight), 1);
  EXPECT_EQ(SysMetric(smHScrollHeight), 17);
  EXPECT_TRUE(SysThemesActive());

  ZVScreenInfoHook = FakeScreen;
  ZVSysMetricHook = FakeMetric;
  TSysScreenInfo h = SysScreenInfo();
  EXPECT_EQ(h.BitsPerPixel, 16);
  EXPECT_EQ(h.DpiY, 144);
  EXPECT_TRUE(h.RemoteSession);
  EXPECT_EQ(SysMetric(smHScrollHeight), 21);
  EXPECT_EQ(SysMetric(smEdgeHeight), 2);  // the hook declined
  ZVScreenInfoHook = nullptr;
  ZVSysMetricHook = nullptr;
}

TEST(SysInfo, RemoteDisplaySessions) {
  // A host name before the colon makes a display remote; an empty one, "unix" or a socket path is
  // local. The Xrdp flag turns even ":10" remote, and the "vnc" platform is remote without a
  // display.
  struct {
    const char* Display;
    bool Xrdp;
    const char* Platform;
    bool Remote;
  } cases[] = {
      {":0", false, "xcb", false},          {":1.0", false, "xcb", false},
      {"unix:0", false, "xcb", false},      {"/tmp/launch-x/org.x:0", false, "xcb", false},
      {"", false, "wayland", false},        {"", false, "offscreen", false},
      {"localhost:10.0", false, "xcb", true}, {"build-host:0", false, "xcb", true},
      {":10", true, "xcb", true},           {"", false, "vnc", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsRemoteDisplaySession(c.Display, c.Xrdp, c.Platform), c.Remote) << c.Display << " " << c.Platform;
}
