// The desktop services of the thumbnail view: the freedesktop thumbnail cache (read only), the
// icon theme of the tests' own (tests/data/icons/zvtest), stock ids, the computer and names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <atomic>
#include "Classes.h"
#include "ShellItems.h"
#include "radudizio.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvico.h"
#include "zvioparams.h"
#include "Forms.h"
#include "zvmview.h"
#include "zvlastreason.h"
#include "zvmviewshell.h"
#include "zvxBitmaps.h"

namespace zvt_zvmviewshell_test {

namespace mviewshell {

// Whatever an earlier run left under Name is deleted first, so the caller gets an empty folder; a
// second call with the same name would wipe what the first caller put there.
std::string ShellTestFolder(const std::string& Name) {
  const char* t = std::getenv("TEST_TMPDIR");
  const std::string dir = std::string(t ? t : "/tmp/") + Name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A cache entry as other programs write it: a PNG with the two keys.
void WriteCacheEntry(const std::string& Path, Integer Side, const std::string& Uri, const std::string& MTime) {
  // The size folder, such as "/normal/", does not exist yet when a test has just emptied the
  // cache, so it is made before the PNG is saved into it.
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  TZVBitmap b(Side, Side, zv24RGB);
  b.FillWithRGBA(0xFF0000FF);
  std::unique_ptr<TRadudizIO> io = TRadudizIO::CreateForBitmap(&b);
  // Keys and values are two parallel lists matched by position, so each key must be added together
  // with its value and in the same order.
  io->GetParams()->PNG_TextKeys.Add("Thumb::URI");
  io->GetParams()->PNG_TextValues.Add(Uri);
  io->GetParams()->PNG_TextKeys.Add("Thumb::MTime");
  io->GetParams()->PNG_TextValues.Add(MTime);
  io->SaveToFile(Utf8ToUtf16(Path), zvfPNG);
}

struct ShellFixture : ::testing::Test {
  void SetUp() override {
    Cache = ShellTestFolder("mviewshell-cache");
    // The variable is set before any cache path is asked for, which keeps the tests away from the
    // real cache of the user running them.
    setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    Picture = ShellTestFolder("mviewshell-files") + "/holiday photo.jpg";
    // Plain text under a .jpg name: no codec can decode it, so a picture obtained for this file
    // can only come from the cache.
    std::ofstream(Picture) << "not decoded here";
    struct stat st {};
    // The temporary stream above is closed at the end of its statement, so this is the time of the
    // finished file. MTime keeps it as text in whole seconds, the form written under Thumb::MTime.
    ASSERT_EQ(::stat(Picture.c_str(), &st), 0);
    MTime = std::to_string(Int64(st.st_mtime));
    Uri = ShellThumbnailUri(Picture);
    SetIconThemeSearch({std::string(ZV_TEST_DATA_DIR) + "/icons"}, "zvtest");
  }
  // The environment belongs to the whole process; without this, tests that run later would keep
  // looking in this fixture's folder.
  void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
  std::string Cache, Picture, MTime, Uri;
};

}  // namespace mviewshell

using namespace mviewshell;

TEST_F(ShellFixture, TheCacheFolderFollowsTheRequestedSizeAndTheUriIsPercentEncoded) {
  EXPECT_EQ(Uri.rfind("file:///", 0), 0u);
  EXPECT_NE(Uri.find("holiday%20photo.jpg"), std::string::npos);
  struct Case {
    Integer Size;
    const char* Folder;
  } cases[] = {{100, "/normal/"}, {128, "/normal/"}, {200, "/large/"}, {512, "/x-large/"}, {600, "/xx-large/"}};
  // A request goes to the first folder large enough for it: 100 and exactly 128 both give normal,
  // while 200 already needs large.
  for (const Case& c : cases) {
    const std::string f = ShellThumbnailCacheFile(Uri, c.Size);
    // rfind with start 0 can match only at the beginning, so this is a "starts with" test on the
    // folder part of the path.
    EXPECT_EQ(f.rfind(Cache + "/thumbnails" + c.Folder, 0), 0u) << f;
    EXPECT_EQ(f.size() - f.rfind('/') - 1, 32u + 4u);  // an MD5 in hex and ".png"
  }
}

TEST_F(ShellFixture, ACachedThumbnailCountsOnlyWhenItsUriAndTimeMatchTheFile) {
  TZVBitmap b;
  EXPECT_FALSE(GetShellThumbnail(Picture, &b, 100, 100));  // nothing cached
  struct Case {
    const char* Name;
    Integer Side;
    std::string Uri, MTime;
    Integer AskedSize;
    bool Found;
  } cases[] = {
      {"matching", 96, Uri, MTime, 100, true},
      {"another file's", 96, Uri + "x", MTime, 100, false},
      {"older", 96, Uri, std::to_string(std::stoll(MTime) - 1), 100, false},
      {"time not a number", 96, Uri, MTime + ".5", 100, false},
      {"ten pixels", 10, Uri, MTime, 100, false},
      {"larger than its folder", 200, Uri, MTime, 100, false},
      {"large folder", 256, Uri, MTime, 256, true},
  };
  // Each row that must fail differs from the matching one in a single point: the stored URI, the
  // stored time or the picture's side.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Cache + "/thumbnails");
    // The entry is stored under the name belonging to the real Uri, even when c.Uri differs. The
    // lookup therefore finds the file and has to refuse it by the keys inside.
    WriteCacheEntry(ShellThumbnailCacheFile(Uri, c.AskedSize), c.Side, c.Uri, c.MTime);
    TZVBitmap t;
    EXPECT_EQ(GetShellThumbnail(Picture, &t, c.AskedSize, c.AskedSize), c.Found);
    // The cached picture comes back in its own size: asked for 100, the 96 pixel entry stays 96
    // wide.
    if (c.Found) { EXPECT_EQ(t.Width(), c.Side); }
  }
  EXPECT_FALSE(GetShellThumbnail(Picture + ".gone", &b, 100, 100));
}

TEST_F(ShellFixture, IconsComeFromTheThemeOnAnyThread) {
  struct Case {
    const char* File;
    Integer SizeKind, Side;
    Byte Red;
  } cases[] = {{"a.png", 4, 256, 200}, {"a.png", 2, 48, 200}, {"notes.txt", 0, 32, 30}};
  // The red value in the middle tells which icon was delivered: 200 for the PNG type, 30 for the
  // text type. The side shows that the size kind was respected, such as kind 2 giving 48.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TZVBitmap b;
    ASSERT_TRUE(GetShellIconOfSize(c.File, &b, c.SizeKind));
    EXPECT_EQ(b.Width(), c.Side);
    EXPECT_EQ(b.GetPixelAsRGB(c.Side / 2, c.Side / 2).r, c.Red);
  }
  TZVBitmap none;
  EXPECT_FALSE(GetShellIconOfSize("a.unknown-extension-zv", &none, 1));  // 16 pixels: not above 10 wide
  // Loader threads ask at the same time as the user-interface thread.
  std::vector<std::thread> threads;
  // Several threads increment this, so it is atomic. A thread counts only when both of its lookups
  // succeed, hence 4 at the end.
  std::atomic<Integer> found{0};
  for (Integer t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      TZVBitmap b;
      if (GetShellIconOfSize("x.png", &b, 4) && LoadShellIconBitmap("y.png", &b)) ++found;
    });
  // All threads are joined before the count is read; destroying a std::thread that is still
  // joinable would also terminate the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 4);
}

TEST_F(ShellFixture, StockIdsTheComputerAndNames) {
  struct Case {
    Integer Id;
    bool Found;
    Byte Red;
  } cases[] = {{99, true, 90}, {3, true, 220}, {0, true, 30}, {5, false, 0}};
  for (const Case& c : cases) {
    TZVBitmap b;
    EXPECT_EQ(GetStockIcon(c.Id, &b), c.Found) << c.Id;
    if (c.Found) { EXPECT_EQ(b.GetPixelAsRGB(100, 100).r, c.Red) << c.Id; }
  }
  // The buffer starts zeroed and gethostname gets one byte less than its size, so the text is
  // terminated even if the name was cut.
  char host[HOST_NAME_MAX + 1] = {};
  ::gethostname(host, sizeof host - 1);
  std::string name;
  TZVBitmap computer;
  GetComputerIcon(&computer, name);
  EXPECT_EQ(name, *host ? std::string(host) : std::string("This PC"));
  EXPECT_EQ(computer.Width(), 256);
  GetComputerDisplayName(name);
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(GetShellDisplayName("/photos/2024/beach.jpg"), "beach.jpg");
  EXPECT_FALSE(GetShellTypeName("beach.png").empty());
  EXPECT_TRUE(GetShellTypeName("").empty());
  EXPECT_TRUE(IsShellVideoFile("/v/clip.MP4"));
  EXPECT_FALSE(IsShellVideoFile("/v/clip.png"));
}

TEST_F(ShellFixture, AViewPreferringShellThumbnailsTakesTheCachedOneInsteadOfDecoding) {
  TForm form(nullptr);
  auto* view = new TRadudizMView(&form);
  view->SetStoreType(zvtThumb);
  view->PreferShellThumbnails = true;
  // The view asks for a thumbnail as large as its image area, so the entry must lie in the folder
  // chosen by the longer side of that area.
  const TSize area = view->GetCellSize(zvmcImageArea);
  WriteCacheEntry(ShellThumbnailCacheFile(Uri, std::max(area.cx, area.cy)), 64, Uri, MTime);
  view->InsertImage(0, 0);
  view->SetImageFileName(0, Utf8ToUtf16(Picture));  // not a picture the codecs could read
  EXPECT_TRUE(view->LoadImageContent(0, false));
  EXPECT_EQ(view->GetImageWidth(0), area.cx);  // the small picture stretched to the image area
  EXPECT_EQ(view->GetImageOriginalWidth(0), 64);
  view->PreferShellThumbnails = false;
  // The same call on the same file now fails, which proves that the success above came from the
  // cache and not from decoding.
  EXPECT_FALSE(view->LoadImageContent(0, false));
}

// A cache file on a device that fails every read or seek.
class TFailingStream : public TStream {
 public:
  Int64 Read(void*, Int64) override { throw EZVException("cache device read error"); }
  Int64 Write(const void*, Int64) override { return 0; }
  Int64 Seek(Int64, TSeekOrigin) override { throw EZVException("cache device seek error"); }
};

TEST(ShellErrors, AFailingCacheFileAnswersFalseAndKeepsTheReason) {
  TFailingStream s;
  TZVBitmap b;
  // The exception thrown by the stream must not reach the caller: it becomes a false result, and
  // its text is kept behind a note about the cached thumbnail.
  EXPECT_FALSE(ReadShellThumbnailFile(&s, "file:///x.png", 1, 256, &b));
  const std::string why = ZVLastReason();
  EXPECT_NE(why.find("cached thumbnail"), std::string::npos) << why;
  EXPECT_NE(why.find("cache device seek error"), std::string::npos) << why;
}

}  // namespace zvt_zvmviewshell_test
