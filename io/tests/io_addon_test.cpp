// The add-on loader: no add-on exists on this project's machines, so the loader finds nothing,
// logs each try and tries again on each later call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include "zvsettings.h"
#include "zvzazuv.h"

namespace {

size_t CountOf(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

}  // namespace

struct AddOnFixture : ::testing::Test {
  std::string Folder;
  AddOnFixture() {
    const char* dir = std::getenv("TEST_TMPDIR");
    Folder = std::string(dir ? dir : "/tmp/") + "addon";
    std::system(("rm -rf " + Folder + " && mkdir -p " + Folder).c_str());
    ZAZuvModuleFolder = Folder;
    GetGlobalSettings()->AddOnLog.clear();
  }
  ~AddOnFixture() override {
    UnloadZAZuv();
    ZAZuvModuleFolder.clear();
    GetGlobalSettings()->AddOnLog.clear();
  }
};


TEST_F(AddOnFixture, NothingFoundAndTriedAgainEachTime) {
  EXPECT_FALSE(IsZAZuvAvailable());
  const std::string& log = GetGlobalSettings()->AddOnLog;
  EXPECT_EQ(log.rfind("ZAZuv Initialization...\r\nzoverad.dll: 0\r\nzoverad32.dll: 0\r\nzazuv.dll: 0\r\n"
                      "zazuv32.dll: 0\r\n",
                      0),
            0u)
      << log;
  EXPECT_EQ(GetZAZuv(), nullptr);
  EXPECT_EQ(CountOf(log, "ZAZuv Initialization..."), 2u);
  EXPECT_EQ(CountOf(log, "zazuv32.dll: 0"), 2u);
  EXPECT_EQ(GetGlobalSettings()->GetCameraRawEngine(), 2);
}

TEST_F(AddOnFixture, AModuleWithoutTheCreationExportIsUnloaded) {
  // Any system library stands in for a module that lacks "duz_ZAZuv_create".
  const char* some = "/usr/lib/x86_64-linux-gnu/libz.so.1";
  if (access(some, R_OK) != 0) GTEST_SKIP() << "no libz to stand in for a module";
  ASSERT_EQ(symlink(some, (Folder + "/zazuv.dll").c_str()), 0);
  EXPECT_EQ(GetZAZuv(), nullptr);
  const std::string& log = GetGlobalSettings()->AddOnLog;
  EXPECT_NE(log.find("zazuv.dll: "), std::string::npos);
  EXPECT_EQ(log.find("zazuv.dll: 0\r\n"), std::string::npos);
  EXPECT_NE(log.find("ZAZuv Create: FAILED\r\n"), std::string::npos);
  // A planted library in the working folder is not looked at.
  ASSERT_EQ(chdir(Folder.c_str()), 0);
  ZAZuvModuleFolder = "/nonexistent-folder";
  GetGlobalSettings()->AddOnLog.clear();
  EXPECT_EQ(GetZAZuv(), nullptr);
  EXPECT_NE(GetGlobalSettings()->AddOnLog.find("zazuv.dll: 0\r\n"), std::string::npos);
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(AddOnFixture, LogStopsGrowingPast2000Characters) {
  std::string& log = GetGlobalSettings()->AddOnLog;
  log.assign(1990, 'x');
  ZAZuvLog("0123456789ab");  // appended: the check comes before appending
  EXPECT_EQ(log.size(), 1990u + 14);
  ZAZuvLog("more");
  EXPECT_EQ(log.size(), 1990u + 14);
}
