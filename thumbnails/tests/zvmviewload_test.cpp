// Loading of the thumbnail view: the starter and its bounded pool, purges and cancels, loads on
// the spot, the keep-or-shrink rule of the thumbnail store, frame and device names, and the
// view's end with loads in flight. The loads go through a slow plug-in format of the tests that
// waits on a gate, honours (or, when asked, ignores) the abort flag and counts its decodes.
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include "Classes.h"
#include "Controls.h"
#include "Forms.h"
#include "Messages.h"
#include "StrUtils.h"
#include "mview_test_support.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvmultibmp.h"
#include "zvmview.h"
#include "zvmviewdevice.h"
#include "zvpixels.h"
#include "zvtestsupport.h"
#include "zvxBitmaps.h"

namespace zvt_zvmviewload_test {

namespace mviewload {

constexpr TZVFileFormat kSlowFormat = TZVFileFormat(9140);

// The gate of the slow format.
struct TSlowGate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  // Ignore the abort flag for this long (negative: for ever, until the gate opens).
  std::chrono::milliseconds IgnoreAbort{0};
  Integer Running = 0, MostRunning = 0, Started = 0, Finished = 0;
  Integer LastWantedWidth = 0, LastWantedHeight = 0;
  void Reset() {
    std::lock_guard<std::mutex> g(Lock);
    Open = false;
    IgnoreAbort = std::chrono::milliseconds(0);
    Running = MostRunning = Started = Finished = 0;
  }
  void SetOpen() {
    std::lock_guard<std::mutex> g(Lock);
    Open = true;
    Changed.notify_all();
  }
  Integer RunningNow() {
    std::lock_guard<std::mutex> g(Lock);
    return Running;
  }
};
TSlowGate& Gate() {
  static TSlowGate gate;
  return gate;
}

// "SLOW", width, height (one byte each), then the blue, green and red of the fill; "SLOG" the
// same for an 8-bit grey picture filled with the first of the three.
bool ReadSlowHeader(TStream* Stream, Byte (&H)[9]) {
  return Stream->Read(H, 9) == 9 && H[0] == 'S' && H[1] == 'L' && H[2] == 'O' && (H[3] == 'W' || H[3] == 'G');
}

void ReadSlow(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly, TZVProgressRecord& Progress) {
  Byte h[9];
  if (!ReadSlowHeader(Stream, h) || h[4] == 0 || h[5] == 0) throw EZVException("not a slow picture");
  TSlowGate& g = Gate();
  {
    std::unique_lock<std::mutex> lock(g.Lock);
    g.LastWantedWidth = Params->Width;
    g.LastWantedHeight = Params->Height;
  }
  Params->Width = h[4];
  Params->Height = h[5];
  Params->TIFF_PhotoshopImageResources = {1, 2, 3};
  Params->TIFF_PhotoshopImageSourceData = {4, 5};
  if (ParamsOnly) return;
  bool aborted = false;
  {
    std::unique_lock<std::mutex> lock(g.Lock);
    ++g.Started;
    g.MostRunning = std::max(g.MostRunning, ++g.Running);
    const auto start = std::chrono::steady_clock::now();
    while (!g.Open) {
      const bool abortAsked = Progress.Aborting && Progress.Aborting->load();
      const bool ignoring = g.IgnoreAbort.count() < 0 || std::chrono::steady_clock::now() - start < g.IgnoreAbort;
      if (abortAsked && !ignoring) {
        aborted = true;
        break;
      }
      g.Changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    --g.Running;
    ++g.Finished;
  }
  if (aborted) throw EZVException("stopped");
  if (h[3] == 'G') {
    Bitmap->Allocate(h[4], h[5], zv8g);
    Bitmap->Fill(h[6]);
    return;
  }
  Bitmap->Allocate(h[4], h[5], zv24RGB);
  for (Integer y = 0; y < h[5]; ++y)
    for (Integer x = 0; x < h[4]; ++x) Bitmap->SetPixel24(x, y, TRGB{h[6], h[7], h[8]});
}

bool TestSlow(TStream* Stream, TZVFileFormat) {
  Byte h[9];
  return ReadSlowHeader(Stream, h);
}

void RegisterSlowFormat() {
  if (FindFileFormatInfo(kSlowFormat)) return;
  auto info = std::make_unique<TZVFileFormatInfo>();
  info->FileType = kSlowFormat;
  info->Description = "Slow test picture";
  info->Extensions = "ZVSLOW";
  info->ReadProc = &ReadSlow;
  info->TestProc = &TestSlow;
  TZVFileFormatInfo::Register(std::move(info));
}

std::string TempFolder() {
  const char* t = std::getenv("TEST_TMPDIR");
  std::string dir = std::string(t ? t : "/tmp/") + "mviewload";
  std::filesystem::create_directories(dir);
  return dir;
}

// A slow picture whose colour tells it apart: (Tag, 255 - Tag, 7).
std::string WriteSlowFile(const std::string& Name, Byte Tag, Byte W = 40, Byte H = 30) {
  const std::string path = TempFolder() + "/" + Name;
  std::ofstream f(path, std::ios::binary);
  const char bytes[9] = {'S', 'L', 'O', 'W', char(W), char(H), char(Tag), char(255 - Tag), 7};
  f.write(bytes, 9);
  return path;
}

Byte SlowTagOf(TRadudizMView& V, Integer Index) {
  TZVBitmap* b = V.ObtainImageBitmap(Index);
  if (!b) return 0;
  TRGB p{};
  b->GetPixel24(0, 0, p);
  V.ReleaseImageBitmap(Index, b, false);
  return p.b;
}

bool HasImageEntry(TRadudizMView& V, Integer Index) {
  TZVCustomMultiBitmap* list = V.GetMultiBitmap();
  list->ListLock()->Acquire();
  const bool has = list->GetImageInfo(Index) && list->GetImageInfo(Index)->Image;
  list->ListLock()->Release();
  return has;
}

struct LoadFixture : ::testing::Test {
  void SetUp() override {
    RegisterSlowFormat();
    Gate().Reset();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(520, 300);
    View = new TRadudizMView(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 500, 260);
    View->HandleNeeded();
  }
  void TearDown() override {
    Gate().SetOpen();
    Form.reset();
  }
  // Count images of slow files; image i has the colour tag 10 + i.
  void AddSlowImages(Integer Count, const std::string& Prefix = "img") {
    for (Integer i = 0; i < Count; ++i) {
      const Integer idx = View->GetImageCount();
      View->InsertImage(idx, 0);
      View->SetImageFileName(idx, Utf8ToUtf16(WriteSlowFile(Prefix + std::to_string(i) + ".zvslow", Byte(10 + i))));
    }
  }
  bool WaitRunning(Integer N) {
    return zvtest::PumpUntil([&] { return Gate().RunningNow() == N && View->RunningLoads().size() == size_t(N); });
  }
  bool WaitAllLoaded(const std::vector<Integer>& Indexes) {
    return zvtest::PumpUntil([&] {
      View->LoadVisibleImages();
      return std::all_of(Indexes.begin(), Indexes.end(), [&](Integer i) { return HasImageEntry(*View, i); });
    });
  }
  bool WaitIdle() {
    return zvtest::PumpUntil([&] { return View->RunningLoaderCount() == 0 && Gate().RunningNow() == 0; });
  }
  std::unique_ptr<TForm> Form;
  TRadudizMView* View = nullptr;
};

}  // namespace mviewload

using namespace mviewload;

TEST_F(LoadFixture, EightVisibleWithAPoolOfFiveRunFiveAndQueueThreeInScreenOrder) {
  View->SetThumbWidth(100);
  View->SetThumbHeight(100);
  AddSlowImages(8);
  ASSERT_EQ(View->VisibleImageIndexes().size(), 8u);
  Integer allDisplayed = 0;
  View->OnAllDisplayed = [&](TObject*) { ++allDisplayed; };
  View->LoadVisibleImages();
  ASSERT_TRUE(WaitRunning(5));
  EXPECT_EQ(View->RunningLoads(), (std::vector<Integer>{0, 1, 2, 3, 4}));
  EXPECT_EQ(View->PendingLoads(), (std::vector<Integer>{5, 6, 7}));
  EXPECT_EQ(allDisplayed, 0);
  Gate().SetOpen();
  ASSERT_TRUE(WaitAllLoaded({0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Gate().MostRunning, 5);
  for (Integer i = 0; i < 8; ++i) EXPECT_EQ(SlowTagOf(*View, i), 10 + i) << i;
  View->LoadVisibleImages();
  View->LoadVisibleImages();
  EXPECT_EQ(allDisplayed, 1);
}

TEST_F(LoadFixture, ScrollingAwayCancelsRunningLoadsAndNeverStoresTheirResults) {
  View->SetThumbWidth(100);
  View->SetThumbHeight(100);
  AddSlowImages(40);
  View->SetThreadPoolSize(2);
  Gate().IgnoreAbort = std::chrono::milliseconds(-1);  // the decodes finish with a picture all the same
  View->LoadVisibleImages();
  ASSERT_TRUE(WaitRunning(2));
  const std::vector<Integer> first = View->VisibleImageIndexes();
  View->SetViewY(View->MaxViewY());
  const std::vector<Integer> last = View->VisibleImageIndexes();
  ASSERT_GT(last.front(), first.back());
  View->LoadVisibleImages();
  // The queue now holds only images on the screen, and the two running loads are cancelled.
  ASSERT_TRUE(zvtest::PumpUntil([&] { return View->RunningLoads().empty() || View->RunningLoads().front() >= last.front(); }));
  for (Integer i : View->PendingLoads()) EXPECT_GE(i, last.front());
  Gate().SetOpen();
  ASSERT_TRUE(WaitAllLoaded(last));
  ASSERT_TRUE(WaitIdle());
  for (Integer i : first) EXPECT_FALSE(HasImageEntry(*View, i)) << i;
}

TEST_F(LoadFixture, InsertingAndDeletingWhileLoadsRunLandsEachPictureOnItsOwnFile) {
  AddSlowImages(6);
  View->SetThreadPoolSize(6);
  View->LoadVisibleImages();
  ASSERT_TRUE(WaitRunning(6));
  View->InsertImage(0, 0);  // everything moves one place on
  View->DeleteImage(4, true);  // the file with tag 13, loading meanwhile
  View->InsertImage(2, 0);
  Gate().SetOpen();
  ASSERT_TRUE(WaitIdle());
  std::vector<Byte> tags;
  for (Integer i = 0; i < View->GetImageCount(); ++i) {
    const std::string name = Utf16ToUtf8(View->GetImageFileName(i));
    if (name.empty()) {
      EXPECT_FALSE(HasImageEntry(*View, i)) << i;
      continue;
    }
    ASSERT_TRUE(HasImageEntry(*View, i)) << name;
    const Integer fileTag = 10 + std::stoi(name.substr(name.rfind("img") + 3));
    EXPECT_EQ(SlowTagOf(*View, i), fileTag) << name;
    tags.push_back(Byte(fileTag));
  }
  EXPECT_EQ(tags, (std::vector<Byte>{10, 11, 12, 14, 15}));
}

TEST_F(LoadFixture, DestroyingTheViewWithLoadsInFlightWaitsUntilNoLoadCanReachIt) {
  AddSlowImages(5);
  Gate().IgnoreAbort = std::chrono::milliseconds(2000);
  Integer loaded = 0;
  View->OnImageLoaded = [&](TObject*, Integer) { ++loaded; };
  View->LoadVisibleImages();
  ASSERT_TRUE(WaitRunning(5));
  Form.reset();  // the view with it
  EXPECT_EQ(Gate().RunningNow(), 0);
  EXPECT_EQ(Gate().Finished, 5);
  EXPECT_EQ(loaded, 0);
}

TEST_F(LoadFixture, StopLoadingReturnsAfterAboutOneSecondWhenLoadersNeverFinish) {
  AddSlowImages(3);
  Gate().IgnoreAbort = std::chrono::milliseconds(-1);
  View->LoadVisibleImages();
  ASSERT_TRUE(WaitRunning(3));
  const auto start = std::chrono::steady_clock::now();
  View->StopLoading();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(View->PendingLoads().empty());
  EXPECT_TRUE(View->RunningLoads().empty());  // all cancelled, though still running
  Gate().SetOpen();
  ASSERT_TRUE(WaitIdle());
  for (Integer i = 0; i < 3; ++i) EXPECT_FALSE(HasImageEntry(*View, i));
}

TEST_F(LoadFixture, ThePoolOfZeroAndTheCurrentImageLoadDuringThePass) {
  Gate().SetOpen();
  AddSlowImages(4);
  View->SetThreadPoolSize(0);
  View->LoadVisibleImages();
  for (Integer i = 0; i < 4; ++i) EXPECT_TRUE(HasImageEntry(*View, i)) << i;

  AddSlowImages(3, "cur");
  View->SetThreadPoolSize(5);
  View->SelectImage(5);
  if (!HasImageEntry(*View, 5)) View->LoadVisibleImages();
  EXPECT_TRUE(HasImageEntry(*View, 5));
  EXPECT_EQ(SlowTagOf(*View, 5), 11);
  ASSERT_TRUE(WaitIdle());
}

// Before any window exists there is no user-interface thread: the thread that made the view
// stands for it, and its loads follow the view's settings. A view made on a thread of its own
// shows the same in a process that has windows.
TEST_F(LoadFixture, LoadsOnTheThreadThatMadeTheViewFollowItsSettings) {
  Gate().SetOpen();
  const std::string file = WriteSlowFile("own-thread.zvslow", 50, 240, 200);
  TSize area{0, 0}, stored{0, 0};
  bool loaded = false;
  std::thread([&] {
    auto view = std::make_unique<TRadudizMView>(nullptr);
    view->SetStoreType(zvtThumb);
    view->InsertImage(0, 0);
    view->SetImageFileName(0, Utf8ToUtf16(file));
    area = view->GetCellSize(zvmcImageArea);
    loaded = view->LoadImageContent(0, false);
    stored = TSize{view->GetImageWidth(0), view->GetImageHeight(0)};
  }).join();
  ASSERT_TRUE(loaded);
  ASSERT_LT(area.cx, 240);
  EXPECT_EQ(stored.cx, area.cx);  // shrunk into the image area, not kept at 240 x 200
  EXPECT_LE(stored.cy, area.cy);
}

TEST_F(LoadFixture, ThumbnailStoresAskForTheImageAreaAndDropTheRawTiffBlocks) {
  Gate().SetOpen();
  AddSlowImages(1);
  const TSize area = View->GetCellSize(zvmcImageArea);
  struct Case {
    TZVStoreType Type;
    Integer Factor;
    bool KeepsRawBlocks;
  } cases[] = {{zvtNormal, 0, true}, {zvtThumb, 1, false}, {zvtFastThumb, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    View->SetStoreType(c.Type);
    ASSERT_TRUE(View->LoadImageContent(0, false));
    EXPECT_EQ(Gate().LastWantedWidth, area.cx * c.Factor);
    EXPECT_EQ(Gate().LastWantedHeight, area.cy * c.Factor);
    TIOParams* p = View->GetMultiBitmap()->GetParams(0);
    EXPECT_EQ(p->TIFF_PhotoshopImageResources.empty(), !c.KeepsRawBlocks);
    EXPECT_EQ(p->TIFF_PhotoshopImageSourceData.empty(), !c.KeepsRawBlocks);
  }
}

TEST_F(LoadFixture, TheThumbStoreKeepsSmallPicturesAndShrinksLargeOnes) {
  View->SetStoreType(zvtThumb);
  TZVMThumbnailOptionsEx options = View->ThumbnailOptionsEx();
  options.Exclude(zvtxStretchSmallImages);
  View->SetThumbnailOptionsEx(options);
  const TSize area = View->GetCellSize(zvmcImageArea);
  ASSERT_EQ(area.cx, area.cy);
  View->InsertImage(0, 0);
  struct Case {
    const char* Name;
    Integer W, H;
    TZVPixelFormat Format;
    bool Alpha;
    Integer WantW, WantH;
    TZVPixelFormat WantFormat;
  } cases[] = {
      {"small kept", 20, 10, zv24RGB, false, 20, 10, zv24RGB},
      {"wide shrunk", area.cx * 4, area.cx * 2, zv24RGB, false, area.cx, area.cx / 2, zv24RGB},
      {"one bit to grey", area.cx * 2, area.cx * 2, zv1g, false, area.cx, area.cx, zv24RGB},
      {"grey kept in its format", area.cx * 2, area.cx * 2, zv8g, false, area.cx, area.cx, zv8g},
      {"alpha resampled", area.cx * 2, area.cx * 2, zv24RGB, true, area.cx, area.cx, zv24RGB},
      {"palette to colour", area.cx * 2, area.cx * 2, zv8p, false, area.cx, area.cx, zv24RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TZVBitmap src(c.W, c.H, c.Format);
    if (c.Format == zv24RGB) src.FillWithRGBA(0x00FF0000);
    if (c.Format == zv8p) {
      // Every pixel names entry 3, a colour that no blank picture shows.
      src.SetPaletteEntry(3, TRGB{40, 90, 200});
      for (Integer y = 0; y < c.H; ++y) std::memset(src.Scanline(y), 3, size_t(c.W));
    }
    if (!c.Alpha) src.RemoveAlphaChannel(false, 0);
    if (c.Alpha) {
      TZVBitmap* a = src.GetAlphaChannel();
      for (Integer y = 0; y < c.H; ++y)
        for (Integer x = 0; x < c.W; ++x) a->SetPixel8(x, y, x < c.W / 2 ? 0 : 255);
    }
    const TRGB under = src.GetPixelAsRGB(1, 1);
    View->AssignImageBitmap(0, &src);
    // The caller's picture stays as it was, also under its transparent pixels.
    EXPECT_EQ(src.GetPixelAsRGB(1, 1), under);
    TZVBitmap* b = View->ObtainImageBitmap(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), c.WantW);
    EXPECT_EQ(b->Height(), c.WantH);
    EXPECT_EQ(b->PixelFormat(), c.WantFormat);
    EXPECT_EQ(b->HasAlphaChannel(), c.Alpha);
    if (c.Format == zv8p) {
      // The stored picture shows the source's colour everywhere, not a picture it never wrote.
      bool all = true;
      for (Integer y = 0; y < b->Height(); ++y)
        for (Integer x = 0; x < b->Width(); ++x) {
          TRGB p{};
          b->GetPixel24(x, y, p);
          all = all && p == TRGB{40, 90, 200};
        }
      EXPECT_TRUE(all);
    }
    if (c.Alpha) {
      TRGB p{};
      b->GetPixel24(1, 1, p);  // under alpha 0: made grey before shrinking
      EXPECT_EQ(p.r, 128);
      EXPECT_EQ(b->GetAlphaChannel()->GetPixel8(1, 1), 0);
      EXPECT_EQ(b->GetAlphaChannel()->GetPixel8(c.WantW - 2, 1), 255);
    }
    View->ReleaseImageBitmap(0, b, false);
    EXPECT_EQ(View->GetImageOriginalWidth(0), c.W);
  }
}

// A grey picture loaded in the background and shrunk with a filter is shrunk from a colour copy
// of its own pixels: every pixel of the stored picture shows its grey.
TEST_F(LoadFixture, ABackgroundLoadOfAGreyPictureStoresItsOwnPixels) {
  Gate().SetOpen();
  View->SetStoreType(zvtThumb);
  View->SetThumbnailResampleFilter(rfFastLinear);
  const std::string path = TempFolder() + "/grey.zvslow";
  {
    std::ofstream f(path, std::ios::binary);
    const char bytes[9] = {'S', 'L', 'O', 'G', char(240), char(200), char(77), 0, 0};
    f.write(bytes, 9);
  }
  View->InsertImage(0, 0);
  View->SetImageFileName(0, Utf8ToUtf16(path));
  ASSERT_TRUE(WaitAllLoaded({0}));
  TZVBitmap* b = View->ObtainImageBitmap(0);
  ASSERT_NE(b, nullptr);
  EXPECT_LT(b->Width(), 240);
  EXPECT_EQ(b->PixelFormat(), zv24RGB);
  bool all = true;
  for (Integer y = 0; y < b->Height(); ++y)
    for (Integer x = 0; x < b->Width(); ++x) {
      TRGB p{};
      b->GetPixel24(x, y, p);
      all = all && p == TRGB{77, 77, 77};
    }
  EXPECT_TRUE(all);
  View->ReleaseImageBitmap(0, b, false);
}

TEST_F(LoadFixture, ABrokenFileGetsAPlaceholderOrLeavesWithRemoveCorrupted) {
  Gate().SetOpen();
  AddSlowImages(3);
  {
    std::ofstream f(Utf16ToUtf8(View->GetImageFileName(1)), std::ios::binary | std::ios::trunc);
    f << "broken";
  }
  View->SetThreadPoolSize(0);
  EXPECT_FALSE(View->LoadImageContent(1, false));
  EXPECT_EQ(View->GetMultiBitmap()->GetImageInfo(1)->Kind, 1);
  EXPECT_TRUE(HasImageEntry(*View, 1));  // the placeholder

  View->GetMultiBitmap()->ImageStore()->DeleteImage(View->GetMultiBitmap()->GetImageInfo(1)->Image);
  View->GetMultiBitmap()->GetImageInfo(1)->Image = nullptr;
  View->SetIOOptionsEx(zvixRemoveCorrupted);
  View->LoadVisibleImages();
  ASSERT_EQ(View->GetImageCount(), 2);
  EXPECT_TRUE(HasImageEntry(*View, 0));
  EXPECT_TRUE(HasImageEntry(*View, 1));
  EXPECT_EQ(SlowTagOf(*View, 1), 12);

  // One image at a time: the broken current one leaves too.
  View->SetDisplayMode(mdSingle);
  AddSlowImages(1, "single");
  {
    std::ofstream f(Utf16ToUtf8(View->GetImageFileName(2)), std::ios::binary | std::ios::trunc);
    f << "broken";
  }
  View->ShowFrame(2);
  View->LoadVisibleImages();
  EXPECT_EQ(View->GetImageCount(), 2);
}

TEST_F(LoadFixture, AFailedLoadKeepsItsReasonForTheCaller) {
  Gate().SetOpen();
  struct Case {
    const char* Name;
    const char* Bytes;  // nullptr: no file at all
    const char* Reason;
    bool Background;
  };
  const Case cases[] = {
      {.Name = "zerowidth.zvslow", .Bytes = "SLOW\0\1abc", .Reason = "not a slow picture", .Background = false},
      {.Name = "zerowidth_bg.zvslow", .Bytes = "SLOW\0\1abc", .Reason = "not a slow picture", .Background = true},
      {.Name = "missing.zvslow", .Bytes = nullptr, .Reason = "missing.zvslow", .Background = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    View->Clear();
    AddSlowImages(1, "good");
    ASSERT_TRUE(View->LoadImageContent(0, false));
    EXPECT_EQ(View->LastLoadError(), "");
    const std::string path = TempFolder() + "/" + c.Name;
    std::filesystem::remove(path);
    if (c.Bytes) std::ofstream(path, std::ios::binary).write(c.Bytes, 9);
    View->InsertImage(1, 0);
    View->SetImageFileName(1, Utf8ToUtf16(path));
    if (c.Background) {
      View->SetThreadPoolSize(1);
      ASSERT_TRUE(WaitAllLoaded({1}));
      ASSERT_TRUE(WaitIdle());
    } else {
      View->SetThreadPoolSize(0);
      EXPECT_FALSE(View->LoadImageContent(1, false));
    }
    const std::string why = View->LastLoadError();
    EXPECT_NE(why.find(c.Name), std::string::npos) << why;
    EXPECT_NE(why.find(c.Reason), std::string::npos) << why;
  }
}

// A folder with a named pipe between two pictures, as an application fills the view with it.
// The pipe holds no picture and nothing waits on it (its open() waits for a writer, whether on
// the starter, which holds the loader's lock, or on the user-interface thread): the view answers,
// a click on the pipe's cell works, both pictures arrive and the pipe's cell gets the placeholder
// with the reason.
TEST_F(LoadFixture, ANamedPipeAmongTheFilesHoldsUpNothingAndGetsItsReason) {
  const std::string dir = TempFolder() + "/with-pipe";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TZVBitmap picture;
  picture.Allocate(40, 30, zv24RGB);
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 40; ++x) picture.SetPixel24(x, y, TRGB{0, 200, 0});
  for (const char* name : {"a.png", "z.png"}) {
    TFileStream f(dir + "/" + name, fmCreate);
    ASSERT_TRUE(picture.SaveToStream(&f, zvfPNG, nullptr)) << name;
  }
  zvtest::TPipeWatch pipe(dir + "/fifo.jpg");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  std::mutex lock;
  std::map<std::string, std::string> reasons;
  // Runs under the loader's lock, on whichever thread stored the image.
  View->OnImageLoaded = [&](TObject*, Integer Index) {
    std::lock_guard<std::mutex> g(lock);
    reasons[Utf16ToUtf8(View->GetImageFileName(Index))] = View->LastLoadError();
  };
  for (const std::string& name : names) {
    const Integer idx = View->GetImageCount();
    View->InsertImage(idx, 0);
    View->SetImageFileName(idx, Utf8ToUtf16(name));
  }
  View->LoadVisibleImages();
  EXPECT_EQ(View->GetImageCount(), 3);
  // A click on the pipe's cell makes it the current image, which loads on the spot.
  const TSize box = View->GetCellSize(zvmcThumbnailBox);
  const Integer x = View->GetImageX(1) - View->ViewX() + box.cx / 2,
                y = View->GetImageY(1) - View->ViewY() + box.cy / 2;
  InjectMouse(View, WM_LBUTTONDOWN, ssLeft, x, y);
  InjectMouse(View, WM_LBUTTONUP, {}, x, y);
  EXPECT_EQ(View->SelectedImage(), 1);
  ASSERT_TRUE(zvtest::PumpUntil([&] {
    View->LoadVisibleImages();
    return HasImageEntry(*View, 0) && HasImageEntry(*View, 1) && HasImageEntry(*View, 2) &&
           View->RunningLoaderCount() == 0;
  }));
  TZVCustomMultiBitmap* list = View->GetMultiBitmap();
  EXPECT_EQ(list->GetImageInfo(0)->Kind, zvmsImage);
  EXPECT_EQ(list->GetImageInfo(1)->Kind, zvmsIcon);
  EXPECT_EQ(list->GetImageInfo(2)->Kind, zvmsImage);
  for (const Integer i : {0, 2}) {
    TZVBitmap* b = View->ObtainImageBitmap(i);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->Width(), 40) << i;
    TRGB p{};
    b->GetPixel24(20, 15, p);
    EXPECT_EQ(p.g, 200) << i;
    View->ReleaseImageBitmap(i, b, false);
  }
  {
    std::lock_guard<std::mutex> g(lock);
    const std::string why = reasons[names[1]];
    EXPECT_NE(why.find("fifo.jpg"), std::string::npos) << why;
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    EXPECT_EQ(reasons[names[0]], "");
    EXPECT_EQ(reasons[names[2]], "");
  }
  EXPECT_FALSE(pipe.Stuck()) << "a reader waited on the named pipe";
}

constexpr UInt64 kBigZeros = UInt64(192) << 20;  // below every whole-file reader's cap
// Far below the big files, far above the heads that tell their formats.
constexpr Int64 kMostReadOfTheBigFiles = Int64(32) << 20;

// A folder with two pictures and big files of zeros (a disk image, one named as a JPEG): a click
// on a big file's cell makes it the current image, which loads on the spot; it is refused from
// its head and its cell gets the placeholder, as the background loads of the others are.
TEST_F(LoadFixture, AClickOnABigFileOfZerosReadsOnlyItsHead) {
  const std::string dir = TempFolder() + "/with-zeros";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TZVBitmap picture;
  picture.Allocate(40, 30, zv24RGB);
  picture.Fill(0);
  for (const char* name : {"a.png", "z.png"}) {
    TFileStream f(dir + "/" + name, fmCreate);
    ASSERT_TRUE(picture.SaveToStream(&f, zvfPNG, nullptr)) << name;
  }
  mviewtest::WriteZeros(dir + "/disk.img", kBigZeros);
  mviewtest::WriteZeros(dir + "/f_sparse_zero.jpg", kBigZeros);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 4u);  // a.png, disk.img, f_sparse_zero.jpg, z.png
  const Int64 before = mviewtest::BytesReadSoFar();
  for (const std::string& name : names) {
    const Integer idx = View->GetImageCount();
    View->InsertImage(idx, 0);
    View->SetImageFileName(idx, Utf8ToUtf16(name));
  }
  View->LoadVisibleImages();
  for (const Integer clicked : {2, 1}) {
    const TSize box = View->GetCellSize(zvmcThumbnailBox);
    const Integer x = View->GetImageX(clicked) - View->ViewX() + box.cx / 2,
                  y = View->GetImageY(clicked) - View->ViewY() + box.cy / 2;
    InjectMouse(View, WM_LBUTTONDOWN, ssLeft, x, y);
    InjectMouse(View, WM_LBUTTONUP, {}, x, y);
    EXPECT_EQ(View->SelectedImage(), clicked);
    View->LoadVisibleImages();
    EXPECT_TRUE(HasImageEntry(*View, clicked)) << clicked;
  }
  ASSERT_TRUE(zvtest::PumpUntil([&] {
    View->LoadVisibleImages();
    return HasImageEntry(*View, 0) && HasImageEntry(*View, 3) && View->RunningLoaderCount() == 0;
  }));
  EXPECT_LT(mviewtest::BytesReadSoFar() - before, kMostReadOfTheBigFiles);
  TZVCustomMultiBitmap* list = View->GetMultiBitmap();
  const TZVMEntryStatus want[] = {zvmsImage, zvmsIcon, zvmsIcon, zvmsImage};
  for (Integer i = 0; i < 4; ++i) EXPECT_EQ(list->GetImageInfo(i)->Kind, want[i]) << names[size_t(i)];
}

// A plain PNM header in front of 10 GB of zeros (a cut or preallocated file) among two pictures:
// a click on it loads it on the spot, which stops at the first zero, where a sample should be, and
// its cell gets the placeholder. The kernel's count of the bytes read says so, with no clock.
TEST_F(LoadFixture, AClickOnAPlainPnmFollowedByZerosReadsOnlyItsHead) {
  const std::string dir = TempFolder() + "/plain-zeros";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TZVBitmap picture;
  picture.Allocate(40, 30, zv24RGB);
  picture.Fill(0);
  for (const char* name : {"a.png", "z.png"}) {
    TFileStream f(dir + "/" + name, fmCreate);
    ASSERT_TRUE(picture.SaveToStream(&f, zvfPNG, nullptr)) << name;
  }
  const std::string names[] = {
      dir + "/a.png", mviewtest::WriteZeros(dir + "/f.pgm", UInt64(10) << 30, "P2\n4 4\n255\n"), dir + "/z.png"};
  const Int64 before = mviewtest::BytesReadSoFar();
  for (const std::string& name : names) {
    const Integer idx = View->GetImageCount();
    View->InsertImage(idx, 0);
    View->SetImageFileName(idx, Utf8ToUtf16(name));
  }
  View->LoadVisibleImages();
  const TSize box = View->GetCellSize(zvmcThumbnailBox);
  const Integer x = View->GetImageX(1) - View->ViewX() + box.cx / 2,
                y = View->GetImageY(1) - View->ViewY() + box.cy / 2;
  InjectMouse(View, WM_LBUTTONDOWN, ssLeft, x, y);
  InjectMouse(View, WM_LBUTTONUP, {}, x, y);
  EXPECT_EQ(View->SelectedImage(), 1);
  View->LoadVisibleImages();
  EXPECT_TRUE(HasImageEntry(*View, 1));
  ASSERT_TRUE(zvtest::PumpUntil([&] {
    View->LoadVisibleImages();
    return HasImageEntry(*View, 0) && HasImageEntry(*View, 2) && View->RunningLoaderCount() == 0;
  }));
  EXPECT_LT(mviewtest::BytesReadSoFar() - before, kMostReadOfTheBigFiles);
  TZVCustomMultiBitmap* list = View->GetMultiBitmap();
  const TZVMEntryStatus want[] = {zvmsImage, zvmsIcon, zvmsImage};
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(list->GetImageInfo(i)->Kind, want[i]) << names[i];
  std::filesystem::remove_all(dir);
}

// A big file of zeros under the names of the readers that walk text or records, or read a
// whole file, loaded on the spot as painting loads the current image: each refuses it from its
// head. (Every codec's reader meets such a stream in the codecs' own tests.)
TEST_F(LoadFixture, ABigFileOfZerosUnderAPictureNameIsRefusedFromItsHead) {
  const std::string dir = TempFolder() + "/zeros-named";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string zeros = mviewtest::WriteZeros(dir + "/zeros", kBigZeros);
  View->SetThreadPoolSize(0);
  for (const char* ext : {"jpg", "ppm", "pbm", "wmf", "ruz", "tif", "img"}) {
    const std::string name = dir + "/zeros." + ext;
    std::filesystem::create_symlink(zeros, name);
    const Integer idx = View->GetImageCount();
    View->InsertImage(idx, 0);
    View->SetImageFileName(idx, Utf8ToUtf16(name));
    const Int64 before = mviewtest::BytesReadSoFar();
    EXPECT_FALSE(View->LoadImageContent(idx, false)) << name;
    EXPECT_LT(mviewtest::BytesReadSoFar() - before, kMostReadOfTheBigFiles) << name;
    EXPECT_EQ(View->GetMultiBitmap()->GetImageInfo(idx)->Kind, zvmsIcon) << name;
  }
}

TEST_F(LoadFixture, OnlyADigitTailOfANameThatIsNoFileMakesAFrame) {
  Gate().SetOpen();
  const std::string dir = TempFolder();
  const std::string real = WriteSlowFile("shot::1", 40);
  const std::string movie = WriteSlowFile("movie.zvslow", 41);
  struct Case {
    std::string Name;
    bool Frame;
    std::string File;
    Integer Index;
  } cases[] = {
      {movie + "::12", true, movie, 12},
      {dir + "/photo::1.jpg", false, "", 0},
      {dir + "/a::b", false, "", 0},
      {real, false, "", 0},  // an existing file of that name
      {movie + "::", false, "", 0},
      {movie + "::99999999999", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string file;
    Integer frame = -1;
    EXPECT_EQ(View->IsFrameName(c.Name, &file, &frame), c.Frame) << c.Name;
    if (c.Frame) {
      EXPECT_EQ(file, c.File);
      EXPECT_EQ(frame, c.Index);
    }
  }
  View->InsertImage(0, 0);
  View->SetImageFileName(0, Utf8ToUtf16(real));
  View->InsertImage(1, 0);
  View->SetImageFileName(1, Utf8ToUtf16(movie + "::0"));
  EXPECT_TRUE(View->EnqueueImageLoad(0, -1));   // a file: queued
  EXPECT_FALSE(View->EnqueueImageLoad(1, -1));  // a frame: only on the spot
  EXPECT_TRUE(View->LoadImageContent(1, false));
  EXPECT_EQ(SlowTagOf(*View, 1), 41);
  ASSERT_TRUE(WaitAllLoaded({0}));
  EXPECT_EQ(SlowTagOf(*View, 0), 40);
  ASSERT_TRUE(WaitIdle());

  // Device names are device paths only with a device object.
  EXPECT_FALSE(View->IsDeviceName("WPD:camera"));
  TZVPortableDevice device;
  View->PortableDevice = &device;
  EXPECT_TRUE(View->IsDeviceName("WPD:camera"));
  EXPECT_TRUE(View->IsDeviceName("\\\\?\\usb#camera"));
  EXPECT_FALSE(View->IsDeviceName("/home/WPD:camera"));
  View->PortableDevice = nullptr;
}

TEST_F(LoadFixture, FramesOfAFileAreNeverQueuedAndLoadOnTheSpot) {
  View->FillWithFileFrames(std::string(ZV_TEST_DATA_DIR) + "/three_frames.gif", false);
  ASSERT_EQ(View->GetImageCount(), 3);
  for (Integer i = 0; i < 3; ++i) {
    EXPECT_FALSE(View->EnqueueImageLoad(i, -1)) << i;
    EXPECT_TRUE(View->LoadImageContent(i, false)) << i;
    EXPECT_TRUE(HasImageEntry(*View, i)) << i;
    EXPECT_EQ(View->GetImageWidth(i), 4) << i;
  }
  EXPECT_TRUE(View->PendingLoads().empty());
}

// Frames of a video file come from the file's kept media reader, each with the clip's frame
// duration as its delay (40 ms at 25 frames a second).
TEST_F(LoadFixture, VideoFramesLoadOnTheSpotWithTheClipsFrameDuration) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = TempFolder() + "/clip.mpg";
  const std::string make =
      "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 10 "
      "-c:v mpeg1video -g 5 -y '" +
      clip + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const Integer frames[] = {7, 0, 3};
  for (Integer i = 0; i < 3; ++i) {
    View->InsertImage(i, 0);
    View->SetImageFileName(i, Utf8ToUtf16(clip + "::" + std::to_string(frames[i])));
  }
  for (Integer i = 0; i < 3; ++i) {
    SCOPED_TRACE(frames[i]);
    EXPECT_FALSE(View->EnqueueImageLoad(i, -1));
    ASSERT_TRUE(View->LoadImageContent(i, false));
    EXPECT_EQ(View->GetImageWidth(i), 64);
    EXPECT_EQ(View->GetImageOriginalHeight(i), 48);
    EXPECT_NEAR(View->GetMultiBitmap()->GetImageInfo(i)->DelayTime, 40.0, 1e-6);
  }
  // Frame 7 and frame 0 of the test picture differ.
  TZVBitmap* a = View->ObtainImageBitmap(0);
  TZVBitmap* b = View->ObtainImageBitmap(1);
  ASSERT_TRUE(a && b);
  Integer differing = 0;
  for (Integer y = 0; y < 48; y += 2)
    for (Integer x = 0; x < 64; x += 2) differing += a->GetPixelAsRGB(x, y).r != b->GetPixelAsRGB(x, y).r;
  View->ReleaseImageBitmap(0, a, false);
  View->ReleaseImageBitmap(1, b, false);
  EXPECT_GT(differing, 0);
  EXPECT_TRUE(View->PendingLoads().empty());
}

}  // namespace zvt_zvmviewload_test
