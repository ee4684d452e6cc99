// The ImageMagick bridge: library pairing, the identify answer and the stand-in identify tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include "Classes.h"
#include "StrUtils.h"
#include "zvfilebuf.h"
#include "zvmagick.h"

namespace zvt_magick_test {

namespace {

std::string MagickTemp(const std::string& Name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp/") + "magick_" + Name;
}

bool SystemMagickPresent() {
  return access("/usr/lib/x86_64-linux-gnu/libMagickWand-6.Q16.so.6", R_OK) == 0 &&
         access("/usr/lib/x86_64-linux-gnu/libMagickCore-6.Q16.so.6", R_OK) == 0;
}

}  // namespace

// Restores the bridge's settings and unloads what a test loaded.
struct MagickFixture : ::testing::Test {
  std::vector<std::string> Folders = TZVMiscPluginsImageMagick::LibraryFolders;
  std::string Identify = TZVMiscPluginsImageMagick::IdentifyProgram;
  Integer Timeout = TZVMiscPluginsImageMagick::IdentifyTimeoutMs;
  ~MagickFixture() override {
    UnloadImageMagickLibraries();
    TZVMiscPluginsImageMagick::LibraryFolders = Folders;
    TZVMiscPluginsImageMagick::IdentifyProgram = Identify;
    TZVMiscPluginsImageMagick::IdentifyTimeoutMs = Timeout;
  }
  std::string Script(const std::string& Name, const std::string& Body) {
    const std::string path = MagickTemp(Name);
    std::ofstream(path) << "#!/bin/sh\n" << Body;
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST(MagickAnswer, ParsesUpToCarriageReturnLineFeed) {
  struct TCase {
    const char* Output;
    Integer Pages;
  } cases[] = {
      {"identify: too far `a.pdf' number of pages in the file: 12\r\nmore", 12},
      {"number of pages in the file: 3\n", 0},   // no CR LF after the marker
      {"number of pages in the file: 3", 0},
      {"number of pages in the file: x3\r\n", 0},
      {"nothing of the kind\r\n", 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(TZVMiscPluginsImageMagick::ParsePageCountAnswer(c.Output), c.Pages) << c.Output;
}

TEST_F(MagickFixture, PairsLibrariesOfOneGeneration) {
  if (!SystemMagickPresent()) GTEST_SKIP() << "ImageMagick 6 libraries (imagemagick) are not installed";
  EXPECT_TRUE(TZVMiscPluginsImageMagick::IsImageMagickAvailable());
  UnloadImageMagickLibraries();
  // A folder with the wand library of position 1 and the core library of position 0 only.
  const std::string dir = MagickTemp("pair");
  std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
  ASSERT_EQ(symlink("/usr/lib/x86_64-linux-gnu/libMagickWand-6.Q16.so.6",
                    (dir + "/" + TZVMiscPluginsImageMagick::kWandNames[1]).c_str()),
            0);
  ASSERT_EQ(symlink("/usr/lib/x86_64-linux-gnu/libMagickCore-6.Q16.so.6",
                    (dir + "/" + TZVMiscPluginsImageMagick::kCoreNames[0]).c_str()),
            0);
  TZVMiscPluginsImageMagick::LibraryFolders = {dir, "relative/folder/is/ignored"};
  EXPECT_FALSE(TZVMiscPluginsImageMagick::IsImageMagickAvailable());
  EXPECT_TRUE(TZVMiscPluginsImageMagick::WandLoaded());
  EXPECT_FALSE(TZVMiscPluginsImageMagick::CoreLoaded());
}

TEST_F(MagickFixture, PageCountThroughTheIdentifyProgram) {
  if (!SystemMagickPresent()) GTEST_SKIP() << "ImageMagick 6 libraries (imagemagick) are not installed";
  TMemoryStream memory;
  EXPECT_EQ(GetImageMagickPageCount(&memory), 0);
  // The stand-in answers with the marker only when it got exactly one argument ending in the
  // frame selector; a shell would have run the planted command.
  // The tool runs in "/", where a planted command would leave its file.
  const std::string marker = "/magick_planted_by_a_shell";
  std::remove(marker.c_str());
  TZVMiscPluginsImageMagick::IdentifyProgram = Script(
      "identify.sh", "case \"$#:$1\" in 1:*\\[999999999\\]) printf 'x: number of pages in the file: 7\\r\\n' ;; esac\n");
  const std::string doc = MagickTemp("a b;touch magick_planted_by_a_shell;.pdf");
  std::ofstream(doc) << "%PDF-1.4\n";
  {
    TFileStream f(doc, fmOpenRead);
    EXPECT_EQ(GetImageMagickPageCount(&f), 7);
    // The stream opened by a wide name counts the same; a temporary file has no name to give.
    TZVWideFileStream w(Utf8ToUtf16(doc), 0);
    EXPECT_EQ(GetImageMagickPageCount(&w), 7);
    auto temporary = TZVTemporaryFileStream::CreateUnique("magick");
    EXPECT_EQ(GetImageMagickPageCount(temporary.get()), 0);
  }
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // A hanging tool is stopped at the time limit and counts as no answer.
  TZVMiscPluginsImageMagick::IdentifyProgram = Script("slow.sh", "sleep 30\n");
  TZVMiscPluginsImageMagick::IdentifyTimeoutMs = 200;
  TFileStream f(doc, fmOpenRead);
  EXPECT_EQ(GetImageMagickPageCount(&f), 0);
  // A relative program name is never looked up.
  TZVMiscPluginsImageMagick::IdentifyProgram = "identify";
  EXPECT_EQ(GetImageMagickPageCount(&f), 0);
}

}  // namespace zvt_magick_test
