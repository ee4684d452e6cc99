/*
 * Tests the multi-image component TRadudizMIO together with the lists, acquisition objects and
 * print-preview parameters around it. The component works either on a list of its own or on that
 * of an attached browser, and TFakeBrowser stands in for the browser, counting the bitmaps it has
 * lent out. Tests on MultiIOTest replace the previews dialog by a hook that writes into the global
 * gDialog, so each one starts with a fresh record. The later tests use no fixture: they load lists
 * from files, drive acquisition objects with invented handles and events, and pass print-preview
 * parameters through their text form.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "Canvas.h"
#include "io_test_support.h"
#include "radudizio.h"
#include "radudizmio.h"
#include "zvacquire.h"
#include "zvdialogfilter.h"
#include "zvioparams.h"
#include "zvmultibmp.h"
#include "zvmultiparams.h"
#include "zvprintpreview.h"
#include "zvtestlocale.h"
#include "zvvirtlist.h"
#include "zvxBitmaps.h"

namespace {

using iotest::MakeImage;

// A thumbnail browser of the tests: its own list, and a record of what the component asked.
class TFakeBrowser : public iotest::TTestView, public IZVMultiImageView {
 public:
  explicit TFakeBrowser(TComponent* Owner) : TTestView(Owner), List(std::make_unique<TZVMultiBitmap>(false)) {}
  TZVCustomMultiBitmap* GetMultiBitmap() override { return List.get(); }
  void RefreshImages() override {}
  bool LoadImageOnDemand(Integer) override { return false; }
  void InsertImage(Integer Index, Integer) override { List->InsertImage(Index); }
  void AssignImageBitmap(Integer Index, TZVBitmap* Bitmap) override { List->SetBitmap(Index, Bitmap); }
  // Only a bitmap that was really handed out counts as lent, while the release counts down without
  // a check. A caller must therefore release exactly what it obtained, and Lent returns to 0 when
  // the two are in balance.
  TZVBitmap* ObtainImageBitmap(Integer Index) override {
    TZVBitmap* b = List->GetBitmap(Index);
    if (b) ++Lent;
    return b;
  }
  void ReleaseImageBitmap(Integer Index, TZVBitmap*, bool WriteBack) override {
    --Lent;
    List->ReleaseBitmap(Index, WriteBack);
  }
  Integer SelectedImage() override { return Selected; }
  void SetSelectedImage(Integer Index) override { Selected = Index; }
  bool SingleImageDisplay() override { return Single; }
  Integer DisplayedImage() override { return Displayed; }
  void UpdateImagesFor(Integer Reason) override { UpdateReasons.push_back(Reason); }

  std::unique_ptr<TZVMultiBitmap> List;
  Integer Selected = -1, Displayed = -1, Lent = 0;
  bool Single = false;
  std::vector<Integer> UpdateReasons;
};

// The dialog of the tests: records what it was prepared with and answers Ok.
struct TDialogRecord {
  int Shown = 0;
  TZVMIOPreviewsRequest Last;
  bool Ok = true;
};
TDialogRecord gDialog;
bool FakePreviewsDialog(TRadudizMIO*, const TZVMIOPreviewsRequest& R) {
  ++gDialog.Shown;
  gDialog.Last = R;
  // The change goes in before the answer is given, so 17 reaches the parameters even when Ok is
  // false. The value later shows which images were edited or had the setting copied to them.
  if (R.Params) R.Params->JPEG_Quality = 17;  // the user's change
  return gDialog.Ok;
}

}  // namespace

class MultiIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gDialog outlives a test, so it is reset here; the hook is set for the whole program and must
    // be taken out again in TearDown, or later tests would still reach the fake dialog.
    gDialog = TDialogRecord{};
    SetMIOPreviewsDialogHook(FakePreviewsDialog);
  }
  void TearDown() override { SetMIOPreviewsDialogHook(nullptr); }
};


TEST_F(MultiIOTest, SettingsStartAtTheirDefaults) {
  TRadudizMIO mio(nullptr);
  EXPECT_EQ(mio.PreviewsParams, 0);
  EXPECT_FALSE(mio.PreviewFontEnabled);
  EXPECT_FALSE(mio.AutoAdjustDPI);
  EXPECT_FALSE(mio.FilteredAdjustDPI);
  EXPECT_TRUE(mio.SimplifiedParamsDialogs);
  EXPECT_EQ(mio.DialogsMeasureUnit, zvduInches);
  EXPECT_EQ(mio.ColorReductionMode, 1);
  EXPECT_EQ(mio.AcquireIndex(), 0);
  EXPECT_FALSE(mio.Acquiring());
  EXPECT_FALSE(mio.Aborting());
  EXPECT_NE(mio.PreviewFont(), nullptr);
  EXPECT_NE(mio.PrintPreviewParams(), nullptr);
  const TRadudizMIO::TFurtherSettings& f = mio.FurtherSettings;
  EXPECT_EQ((std::vector<Integer>{f.Setting1, f.Setting2, f.Setting3, f.Setting4, f.Setting5}),
            (std::vector<Integer>{1, 0, 9, 1, 0}));
  EXPECT_TRUE(f.Text1.empty() && f.Text2.empty());
  // The preview font's setter copies the font.
  TFont font;
  font.SetHeight(-20);
  mio.SetPreviewFont(&font);
  font.SetHeight(-9);
  EXPECT_EQ(mio.PreviewFont()->Height(), -20);
}

TEST_F(MultiIOTest, OwnListAndAttachedBrowserExcludeEachOther) {
  TRadudizMIO mio(nullptr);
  EXPECT_EQ(mio.RadudizVersion(), "8.7.6");
  mio.SetRadudizVersion("1.0");
  EXPECT_EQ(mio.RadudizVersion(), "8.7.6");
  TZVCustomMultiBitmap* own = mio.GetMultiBitmap();
  ASSERT_NE(own, nullptr);
  mio.InsertImageAt(0);
  EXPECT_EQ(mio.GetParamsCount(), 1);
  EXPECT_NE(mio.GetParams(0), nullptr);

  auto browser = std::make_unique<TFakeBrowser>(nullptr);
  mio.SetAttachedMView(browser.get());
  EXPECT_EQ(mio.GetMultiBitmap(), browser->List.get());
  // The component is now the browser's one listener. Further down, destroying the browser turns
  // AttachedMView null without any call on the component.
  EXPECT_EQ(browser->ListenerCount(), 1);
  // Index 5 is far beyond the end of the empty list; the insertion still takes place and gives one
  // image, not five gaps and an image.
  mio.InsertImageAt(5);
  EXPECT_EQ(browser->List->GetCount(), 1);

  // Losing the browser leaves the component without a list.
  browser.reset();
  EXPECT_EQ(mio.AttachedMView(), nullptr);
  EXPECT_EQ(mio.GetMultiBitmap(), nullptr);
  EXPECT_EQ(mio.GetParamsCount(), 0);
  EXPECT_EQ(mio.GetParams(0), nullptr);
  EXPECT_EQ(mio.GetMultiParams(), nullptr);
  EXPECT_EQ(mio.GetBitmapAt(0), nullptr);
  mio.InsertImageAt(0);  // nothing to insert into
  // Detaching makes a new empty own list.
  mio.SetAttachedMView(nullptr);
  ASSERT_NE(mio.GetMultiBitmap(), nullptr);
  EXPECT_EQ(mio.GetMultiBitmap()->GetCount(), 0);
  // The second detaching finds a list already there and keeps the same object. A new list is made
  // only when the component has none, which is why the null call above must work although
  // AttachedMView is already null.
  TZVCustomMultiBitmap* kept = mio.GetMultiBitmap();
  mio.SetAttachedMView(nullptr);
  EXPECT_EQ(mio.GetMultiBitmap(), kept);
}

TEST_F(MultiIOTest, ReceivingAcquiredImages) {
  TRadudizMIO mio(nullptr);
  std::vector<Integer> after;
  mio.OnAfterAcquireBitmap = [&](TObject* Sender, Integer Index) {
    EXPECT_EQ(Sender, &mio);
    after.push_back(Index);
  };
  auto a = MakeImage(30, 20);
  TIOParams* params = nullptr;
  mio.SetAcquireIndex(-5);  // a negative index inserts at 0
  mio.ReceiveAcquiredBitmap(a.get(), params, 100, 200);
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params, mio.GetParams(0));
  EXPECT_EQ(params->DpiX, 100);
  EXPECT_EQ(params->DpiY, 200);
  TZVCustomMultiBitmap* list = mio.GetMultiBitmap();
  EXPECT_EQ(list->GetImageDelayTime(0), 100);
  // The index moves past the inserted image: -5 became 0, and 0 + 1 gives 1, so a run of images
  // lands in the order received.
  EXPECT_EQ(mio.AcquireIndex(), 1);

  // DpiX 0 keeps the parameters' resolution; an index beyond the end appends.
  mio.SetAcquireIndex(50);
  params = nullptr;
  // DpiX decides for both values: with 0 there, the 333 given for the other axis is ignored as
  // well.
  mio.ReceiveAcquiredBitmap(a.get(), params, 0, 333);
  EXPECT_EQ(params, mio.GetParams(1));
  EXPECT_NE(params->DpiY, 333);
  EXPECT_EQ(after, (std::vector<Integer>{0, 1}));

  // With AutoAdjustDPI a copy is resampled to square pixels; the caller's image stays.
  mio.AutoAdjustDPI = true;
  auto b = MakeImage(300, 200);
  mio.SetAcquireIndex(2);
  // Here the lower resolution is kept and the other axis shrinks to it: 200 rows at 144 become 200
  // * 72 / 144 = 100 rows at 72, while the 300 columns already at 72 stay.
  mio.ReceiveAcquiredBitmap(b.get(), params, 72, 144);
  EXPECT_EQ(b->Width(), 300);
  EXPECT_EQ(b->Height(), 200);
  EXPECT_EQ(list->GetImageWidth(2), 300);
  EXPECT_EQ(list->GetImageHeight(2), 100);
  EXPECT_EQ(params->DpiX, 72);
  EXPECT_EQ(params->DpiY, 72);

  // A handler that takes the image stops everything else.
  mio.OnAcquireBitmap = [](TObject*, TZVBitmap*, Integer, Integer, bool& Handled) { Handled = true; };
  mio.ReceiveAcquiredBitmap(a.get(), params, 1, 1);
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_FALSE(list->ImageStore()->GetEntry(0)->Lent);
}

TEST_F(MultiIOTest, PreviewsDialogForOneImageAllImagesAndTheCurrentOne) {
  TRadudizMIO mio(nullptr);
  bool handled = false;
  int asked = 0;
  mio.OnDoPreviews = [&](TObject*, bool& Handled) {
    ++asked;
    Handled = handled;
  };
  // An empty list: no dialog, even with Handled left false.
  EXPECT_FALSE(mio.ShowPreviewsDialog(0, 1));
  // The event is raised before the empty list ends the call, so the handler runs once even though
  // no dialog can follow.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(gDialog.Shown, 0);
  auto img = MakeImage(8, 8);
  for (int i = 0; i < 3; ++i) {
    mio.InsertImageAt(i);
    mio.SetImageAt(i, img.get());
    mio.GetParams(i);
  }
  // -9 without a browser: no dialog.
  EXPECT_FALSE(mio.ShowPreviewsDialog(-9, 1));
  EXPECT_EQ(gDialog.Shown, 0);
  handled = true;
  EXPECT_FALSE(mio.ShowPreviewsDialog(1, 1));
  EXPECT_EQ(gDialog.Shown, 0);
  handled = false;

  mio.PreviewsParams = ioppApplyButton;
  mio.SimplifiedParamsDialogs = false;
  // Here 1 is the image index and 3 the page count passed to the dialog. The 17 goes into image 1
  // and not into image 2, which the next step relies on. While PreviewFontEnabled is false, the
  // dialog gets a font other than the preview font.
  EXPECT_TRUE(mio.ShowPreviewsDialog(1, 3));
  EXPECT_EQ(gDialog.Shown, 1);
  EXPECT_EQ(gDialog.Last.Params, mio.GetParams(1));
  EXPECT_EQ(gDialog.Last.Pages, 3);
  EXPECT_TRUE(gDialog.Last.ApplyButton);
  EXPECT_FALSE(gDialog.Last.LockPreview);
  EXPECT_FALSE(gDialog.Last.Simplified);
  EXPECT_NE(gDialog.Last.Font, mio.PreviewFont());
  EXPECT_NE(gDialog.Last.Bitmap, nullptr);
  EXPECT_NE(mio.GetParams(2)->JPEG_Quality, 17);
  mio.PreviewFontEnabled = true;
  // -7: image 0 is edited, its compression copied to all.
  EXPECT_TRUE(mio.ShowPreviewsDialog(-7, 1));
  EXPECT_EQ(gDialog.Last.Params, mio.GetParams(0));
  EXPECT_EQ(gDialog.Last.Font, mio.PreviewFont());
  EXPECT_EQ(mio.GetParams(2)->JPEG_Quality, 17);
  gDialog.Ok = false;
  EXPECT_FALSE(mio.ShowPreviewsDialog(0, 1));
  for (Integer i = 0; i < 3; ++i) EXPECT_FALSE(mio.GetMultiBitmap()->ImageStore()->GetEntry(i)->Lent);

  // With a browser: -9 is its current image; none selected means no dialog.
  TFakeBrowser browser(nullptr);
  mio.SetAttachedMView(&browser);
  for (int i = 0; i < 2; ++i) browser.List->AppendBitmap(img.get());
  gDialog.Ok = true;
  // Nothing selected: image 0 is selected first, and it is the current one.
  EXPECT_TRUE(mio.ShowPreviewsDialog(-9, 1));
  EXPECT_EQ(browser.Selected, 0);
  EXPECT_EQ(gDialog.Last.Params, browser.List->GetParams(0));
  browser.Selected = 1;
  EXPECT_TRUE(mio.ShowPreviewsDialog(-9, 1));
  EXPECT_EQ(gDialog.Last.Params, browser.List->GetParams(1));
  EXPECT_EQ(gDialog.Last.View, &browser);
  // In single-image mode the displayed image counts, not the selected one: 0 is edited although 1
  // is selected.
  browser.Single = true;
  browser.Displayed = 0;
  EXPECT_TRUE(mio.ShowPreviewsDialog(-9, 1));
  EXPECT_EQ(gDialog.Last.Params, browser.List->GetParams(0));
  // -7 leaves the selection alone.
  browser.Selected = -1;
  EXPECT_TRUE(mio.ShowPreviewsDialog(-7, 1));
  EXPECT_EQ(browser.Selected, -1);
  browser.Displayed = -1;
  EXPECT_FALSE(mio.ShowPreviewsDialog(-9, 1));  // single-image mode showing none
  EXPECT_EQ(browser.Lent, 0);
  EXPECT_FALSE(browser.UpdateReasons.empty());
  EXPECT_EQ(browser.UpdateReasons.back(), 6);
  // The browser was declared after the component and is destroyed first; detaching here ends the
  // link while both still exist.
  mio.SetAttachedMView(nullptr);
}

TEST_F(MultiIOTest, ParamsAndCompressionOfTheList) {
  TRadudizMIO mio(nullptr);
  auto img = MakeImage(4, 4);
  for (int i = 0; i < 3; ++i) {
    mio.InsertImageAt(i);
    mio.SetImageAt(i, img.get());
  }
  mio.GetParams(0)->TIFF_Compression = 5;
  // Image 2 starts with a different value, so finding 5 there shows that image 0 is the source and
  // existing settings are overwritten.
  mio.GetParams(2)->TIFF_Compression = 1;
  mio.DuplicateCompression();
  EXPECT_EQ(mio.GetParams(2)->TIFF_Compression, 5);
  EXPECT_EQ(mio.GetMultiParams()->GetCount(), 3);
  // The bitmap is lent by the list, and the release names the same index and pointer; afterwards
  // the entry no longer counts as lent.
  TZVBitmap* b = mio.GetBitmapAt(1);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(iotest::SameImage(*b, *img));
  mio.ReleaseBitmapAt(1, b);
  EXPECT_FALSE(mio.GetMultiBitmap()->ImageStore()->GetEntry(1)->Lent);
}

TEST(MultiImageFileTypes, TheTypesThatHoldSeveralImages) {
  // 8222 is accepted and 8196 refused, so the high numbers are not treated as one block, and
  // neither are the low ones: 15 and 17 pass while 16 fails.
  for (Integer t : {1, 2, 6, 15, 17, 18, 19, 28, 8222}) EXPECT_TRUE(IsMultiImageFileType(TZVFileFormat(t))) << t;
  for (Integer t : {0, 3, 4, 5, 7, 16, 20, 27, 29, 8196}) EXPECT_FALSE(IsMultiImageFileType(TZVFileFormat(t))) << t;
}

// The lists load through a temporary input/output component.
TEST(MultiImageLoading, ListsLoadFilesStreamsAndRefuseTinyImages) {
  iotest::TTempFolder dir;
  auto img = MakeImage(9, 7);
  auto io = TRadudizIO::CreateForBitmap(img.get());
  io->SaveToFile(dir.WPath("a.bmp"), zvfBMP);
  auto tiny = MakeImage(1, 1);
  auto io2 = TRadudizIO::CreateForBitmap(tiny.get());
  io2->SaveToFile(dir.WPath("tiny.bmp"), zvfBMP);

  TZVMultiBitmap list(true);
  list.AppendImage();
  list.SetImageFileName(0, dir.WPath("a.bmp"));
  list.AppendImage();
  list.SetImageFileName(1, dir.WPath("tiny.bmp"));
  list.AppendImage();
  // Setting the name of the missing file raises no error; the failure shows only as a width of 0.
  // The 1 x 1 image ends the same way, though its file exists and was written without complaint.
  list.SetImageFileName(2, dir.WPath("missing.bmp"));
  EXPECT_EQ(list.GetImageWidth(0), 9);
  EXPECT_EQ(list.GetParams(0)->FileType, zvfBMP);
  EXPECT_EQ(list.GetImageWidth(1), 0);
  EXPECT_EQ(list.GetImageWidth(2), 0);
  TZVBitmap* b = list.GetBitmap(0);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(iotest::SameImage(*b, *img));
  list.ReleaseBitmap(0, false);

  EXPECT_EQ(list.AppendImageFromFile(dir.WPath("a.bmp")), 3);
  EXPECT_EQ(list.GetImageFileName(3), dir.WPath("a.bmp"));
  EXPECT_EQ(list.GetImageOriginalWidth(3), 9);
  TMemoryStream s;
  io->SaveToStream(&s, zvfPNG);
  // Writing leaves the position at the end of the stream, so it must go back to 0 before reading;
  // the same holds for the junk below.
  s.SetPosition(0);
  EXPECT_TRUE(list.SetImageFromStream(2, &s));
  EXPECT_EQ(list.GetImageWidth(2), 9);
  TMemoryStream junk;
  junk.WriteBuffer("not an image", 12);
  junk.SetPosition(0);
  EXPECT_FALSE(list.SetImageFromStream(2, &junk));
  EXPECT_EQ(list.GetImageWidth(2), 9);
}

TEST(AcquisitionObjects, DefaultsOwnersAndTheAbortFlag) {
  TRadudizMIO mio(nullptr);
  TZVTwainParams* t = mio.TwainParams();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(mio.AcquireParams()->TwainParams, t);
  EXPECT_EQ(mio.AcquireParams()->DcimParams, mio.DcimParams());
  EXPECT_EQ(mio.AcquireParams()->SourceSetting, 1);
  EXPECT_TRUE(t->OwnerIsMultiA && t->OwnerIsMultiB && t->OwnerIsMultiC);
  EXPECT_TRUE(t->Flags1[0]);
  EXPECT_FALSE(t->Flags1[1]);
  EXPECT_EQ(t->Gamma, 2.2);
  EXPECT_EQ(t->Int4, -2);
  EXPECT_EQ(t->Int6, -2);
  EXPECT_EQ(t->Reals[0], -1.0);
  EXPECT_EQ(t->Words[1], -1);
  EXPECT_EQ(t->Info[3], "n/a");
  EXPECT_EQ(t->State.SourceManagerModule, 0u);
  TRadudizIO io(nullptr);
  TZVTwainParams forIO(&io);
  EXPECT_FALSE(forIO.OwnerIsMultiA || forIO.OwnerIsMultiB || forIO.OwnerIsMultiC);
  // SetDefaults restores the settings but not the state record.
  t->Gamma = 1;
  t->Info[0] = "scanner";
  t->CapabilityItems.push_back({1, 2});
  t->State.ProxyWindow = 7;
  t->SetDefaults();
  EXPECT_EQ(t->Gamma, 2.2);
  EXPECT_EQ(t->Info[0], "n/a");
  EXPECT_TRUE(t->CapabilityItems.empty());
  EXPECT_EQ(t->State.ProxyWindow, 7u);
  // Cleared by hand because 7 is no real window: the destructor closes whatever the state still
  // holds, as the next test shows.
  t->State.ProxyWindow = 0;

  mio.SetAbortFlag(true);
  EXPECT_TRUE(mio.Aborting());
  EXPECT_TRUE(mio.AcquireParams()->Aborting);
  EXPECT_TRUE(mio.DcimParams()->Aborting);
  std::vector<Integer> progress;
  mio.OnProgress = [&](TObject*, Integer P) { progress.push_back(P); };
  TZVWia* wia = mio.GetWia();
  EXPECT_EQ(mio.GetWia(), wia);
  EXPECT_EQ(wia->DeviceManager, nullptr);
  EXPECT_EQ(wia->EventRegistrations[0], nullptr);
  EXPECT_FALSE(wia->OnProgress(40));  // aborting: stop
  mio.SetAbortFlag(false);
  EXPECT_TRUE(wia->OnProgress(60));
  // The 40 was reported although OnProgress returned false, so the handler is called whether or
  // not the work goes on.
  EXPECT_EQ(progress, (std::vector<Integer>{40, 60}));

  int finished = 0;
  mio.OnFinishWork = [&](TObject*) { ++finished; };
  mio.DoFinishWork();
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(finished, 1);
  int closed = 0;
  mio.OnAcquireClose = [&](TObject*) { ++closed; };
  mio.DoAcquireClose();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(mio.Acquiring());
}

TEST(AcquisitionObjects, ClosingTwainLogsOnlyWhatTheStateHeldAndOnlyWithALogFile) {
  iotest::TTempFolder dir;
  const std::string log = dir.Path("twain.log");
  auto readLog = [&] {
    std::ifstream f(log, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  SetTwainLogFileName(log);
  { TZVTwainParams empty(nullptr); }
  EXPECT_EQ(readLog(), "");  // an empty state: no line
  {
    // The three handles are invented numbers. Nothing is closed by hand: the lines come from the
    // destructor at the end of this block, so the log is read only after it.
    TZVTwainParams held(nullptr);
    held.State.ProxyWindow = 3;
    held.State.SourceManagerModule = 4;
    held.State.SourceManagerEntry = 5;
  }
  const std::string text = readLog();
  const char* expected[] = {" : DestroyProxyWindow\r\n", " : DestroyProxyWindow : destroyed\r\n",
                            " : ZVTW_UnloadSourceManager\r\n", " : ZVTW_UnloadSourceManager : Unload OK\r\n"};
  // Each search starts at the previous match, so the order counts as well as the text. The line
  // end in the first entry keeps it from matching the longer "destroyed" line that begins alike.
  size_t at = 0;
  for (const char* e : expected) {
    at = text.find(e, at);
    ASSERT_NE(at, std::string::npos) << e;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  SetTwainLogFileName("");
  {
    TZVTwainParams held(nullptr);
    held.State.SourceManagerModule = 4;
  }
  EXPECT_EQ(readLog(), text);
}

TEST(AcquisitionObjects, CameraDevicesAndWiaEvents) {
  TZVDcimAcquire dcim(nullptr);
  dcim.ClearDevices();  // nothing listed: nothing to do
  dcim.Devices = std::make_unique<std::vector<std::unique_ptr<std::vector<Byte>>>>();
  dcim.Devices->push_back(std::make_unique<std::vector<Byte>>(3));
  dcim.Devices->push_back(std::make_unique<std::vector<Byte>>(5));
  dcim.DevicesListed = true;
  dcim.ClearDevices();
  EXPECT_TRUE(dcim.Devices->empty());
  EXPECT_FALSE(dcim.DevicesListed);

  TZVWia wia(nullptr);
  // The main thread only waits in join and pumps no messages, so the handler has to run on the
  // calling thread; both values are written there and read here.
  std::atomic<int> fired{0};
  std::atomic<TObject*> sender{nullptr};
  wia.OnItemsTreeUpdated = [&](TObject* S) {
    sender = S;
    ++fired;
  };
  TWiaEventCallBack callback(&wia);
  // The device manager calls from a thread of its own.
  std::thread([&] {
    EXPECT_EQ(callback.ImageEventCallback(WIA_EVENT_ITEM_CREATED), 0);
  }).join();
  EXPECT_EQ(wia.LastEventKind, 2);
  EXPECT_EQ(sender.load(), &wia);
  const struct {
    const TZVGuid* Event;
    Byte Kind;
  } events[] = {{&WIA_EVENT_TREE_UPDATED, 1}, {&WIA_EVENT_ITEM_DELETED, 3}, {&WIA_EVENT_ITEM_CREATED, 2}};
  for (const auto& e : events) {
    std::thread([&] { callback.ImageEventCallback(*e.Event); }).join();
    EXPECT_EQ(wia.LastEventKind, e.Kind);
  }
  EXPECT_EQ(fired, 4);
  TZVGuid other = WIA_EVENT_ITEM_CREATED;
  // Flipping one bit makes an identifier that matches none of the three events. It is answered
  // with 0 like the others but neither raises the handler nor changes the kind.
  other.D1 ^= 1;
  EXPECT_EQ(callback.ImageEventCallback(other), 0);
  EXPECT_EQ(wia.LastEventKind, 2);
  EXPECT_EQ(fired, 4);
  TWiaEventCallBack orphan(nullptr);
  EXPECT_EQ(orphan.ImageEventCallback(WIA_EVENT_TREE_UPDATED), 0);
}

TEST(PrintPreviewParams, DefaultsAndTheirTextForm) {
  TIOPrintPreviewParams p;
  const std::string text = p.GetText();
  // The 39 characters cover the first two lines and the next key: 13 + 14 + 12, line ends
  // included. This pins the order at the start, which the searches below do not check.
  EXPECT_EQ(text.substr(0, 39), "MARGINTOP=1\r\nMARGINLEFT=1\r\nMARGINRIGHT=");
  for (const char* line : {"POSITION=4\r\n", "SIZE=1\r\n", "WIDTH=-1\r\n", "GAMMA=1\r\n", "PRINTTHUMBNAILS=false\r\n",
                           "THUMBNAILCOLUMNS=4\r\n", "THUMBNAILROWS=5\r\n", "THUMBNAILSPACING=0.1\r\n",
                           "THUMBNAILSTYLE=1\r\n", "THUMBNAILSHOWTEXT=true\r\n", "CONTACTSHEETWIDTH=1200\r\n",
                           "CONTACTSHEETHEIGHT=800\r\n", "CONTACTSHEETMARGINS=12\r\n", "CONTACTSHEETSPACING=6\r\n",
                           "HEADINGSIZE=5\r\n", "HEADINGCOLOR=0\r\n", "DLGMAXIMIZED=false\r\n",
                           "MAXIDLGMAXIMIZED=true\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 28);

  TIOPrintPreviewParams q;
  // Shows what the parser tolerates: lower-case keys, blanks around the equals sign, bare newline
  // ends, unknown keys and lines without an equals sign, the last two being skipped.
  q.SetText("gamma = 2.5\r\nTHUMBNAILROWS=9\nunknown=3\nno equals sign\n");
  EXPECT_EQ(q.Gamma, 2.5);
  EXPECT_EQ(q.ThumbnailRows, 9);
  TIOPrintPreviewParams r;
  r.SetText(q.GetText());
  EXPECT_EQ(r.GetText(), q.GetText());
  // The valid GAMMA=3 stands before the refused POSITION=300, so the 2.5 below shows that a bad
  // line also keeps the good ones before it from being stored.
  EXPECT_THROW(r.SetText("GAMMA=3\nPOSITION=300\n"), EZVException);
  EXPECT_EQ(r.Gamma, 2.5);  // nothing changed
}

// The text form is stored: a host program's decimal-comma locale changes neither way.
TEST(PrintPreviewParams, TextFormKeepsItsPointUnderADecimalCommaLocale) {
  zvtest::TProcessLocale comma(zvtest::kCommaLocale);
  ASSERT_TRUE(comma.Active()) << comma.Missing();
  TIOPrintPreviewParams p;
  p.MarginTop = 0.25;
  const std::string text = p.GetText();
  EXPECT_NE(text.find("MARGINTOP=0.25\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("THUMBNAILSPACING=0.1\r\n"), std::string::npos) << text;
  TIOPrintPreviewParams q;
  // The text already holds GAMMA=1; the later line for the same key wins and gives 1.5.
  q.SetText(text + "GAMMA=1.5\r\n");
  EXPECT_EQ(q.MarginTop, 0.25);
  EXPECT_EQ(q.Gamma, 1.5);
  // A comma must be refused outright; reading only up to it would quietly give 1.
  EXPECT_THROW(q.SetText("GAMMA=1,5\r\n"), EZVException);
  EXPECT_TRUE(comma.CommaStillInForce());
}
