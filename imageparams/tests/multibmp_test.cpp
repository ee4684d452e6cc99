#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "Graphics.h"
#include "ImgList.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "radudizproc_hooks.h"
#include "zvbinary.h"
#include "zvdict.h"
#include "zvioparams.h"
#include "zvmultibmp.h"
#include "zvmultiparams.h"
#include "zvstreamrec.h"
#include "zvvirtlist.h"
#include "zvxBitmaps.h"

namespace zvt_multibmp_test {

namespace {

// A stand-in for the input/output component: a "file" named "WxH.img" (or a stream holding the
// text "WxH") loads as a 24-bit image of that size; "fail" fails.
bool FakeMultiLoad(TZVMultiBitmapLoadRequest& R, TZVBitmap* Bitmap, TIOParams* Params) {
  std::string sizeText;
  if (R.Stream) {
    char buf[32] = {};
    R.Stream->Read(buf, 31);
    sizeText = buf;
  } else {
    sizeText = Utf16ToUtf8(R.FileName);
  }
  Integer w = 0, h = 0;
  if (std::sscanf(sizeText.c_str(), "%dx%d", &w, &h) != 2) return false;
  Bitmap->Allocate(w, h, zv24RGB);
  Bitmap->Fill(0);
  Params->FileWidth = w * 10;
  Params->FileHeight = h * 10;
  Params->JPEG_Quality = 42;
  Params->FileName = R.FileName;
  R.Background = 0x123456;
  return true;
}

}  // namespace

class MultiBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallImageParamsHooks();
    InstallProcessingHooks();
    GetMultiBitmapIOServices().Load = FakeMultiLoad;
  }
  void TearDown() override { GetMultiBitmapIOServices().Load = nullptr; }
};

namespace {

std::unique_ptr<TZVBitmap> Solid(Integer W, Integer H, Byte V) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  b->Fill(V);
  return b;
}

class FakeBrowser : public TObject, public IZVMultiImageView {
 public:
  TZVCustomMultiBitmap* List = nullptr;
  int Refreshes = 0;
  TZVCustomMultiBitmap* GetMultiBitmap() override { return List; }
  void RefreshImages() override { ++Refreshes; }
  bool LoadImageOnDemand(Integer) override { return false; }
  void InsertImage(Integer, Integer) override {}
  void AssignImageBitmap(Integer, TZVBitmap*) override {}
  TZVBitmap* ObtainImageBitmap(Integer) override { return nullptr; }
  void ReleaseImageBitmap(Integer, TZVBitmap*, bool) override {}
  Integer SelectedImage() override { return -1; }
  void SetSelectedImage(Integer) override {}
  bool SingleImageDisplay() override { return false; }
  Integer DisplayedImage() override { return -1; }
  void UpdateImagesFor(Integer) override {}
};

// Answers image-ID requests with an image as wide as the ID (none for ID 0).
class IDList : public TZVMultiBitmap {
 public:
  std::unique_ptr<TZVBitmap> Supplied;
  bool HasImageIDRequest() override { return true; }
  void DoImageIDRequest(TObject*, Integer, TIOParams* Params, TZVBitmap*& Bitmap, Integer ID) override {
    if (ID == 0) return;
    Supplied = Solid(ID, 3, 7);
    if (Params) Params->JPEG_Quality = 55;
    Bitmap = Supplied.get();
  }
};

}  // namespace

TEST_F(MultiBitmapTest, InsertAppendAndPositionFields) {
  TZVMultiBitmap list(false);
  std::vector<Integer> changes;
  list.OnChange = [&](TObject* Sender, Integer i) {
    EXPECT_EQ(Sender, &list);
    changes.push_back(i);
  };
  auto a = Solid(4, 4, 1);
  EXPECT_EQ(list.AppendBitmap(a.get()), 0);
  list.InsertImage(100);  // past the end: appended
  EXPECT_EQ(list.GetCount(), 2);
  list.InsertBlankImage(0, 3, 2, zv8g);
  EXPECT_EQ(list.GetImageWidth(0), 3);
  EXPECT_EQ(list.GetImageWidth(1), 4);
  EXPECT_EQ(list.GetImageWidth(2), 0);  // an empty position
  EXPECT_EQ(list.GetImageInfo(-1), nullptr);
  EXPECT_EQ(list.GetImageInfo(3), nullptr);
  EXPECT_EQ(list.GetMultiParams()->GetCount(), 3);
  EXPECT_EQ(list.GetImageInfo(0)->Background, static_cast<TColor>(0xFF000005));
  EXPECT_TRUE(list.Modified);
  EXPECT_FALSE(changes.empty());

  TZVImageInfo* info = list.GetImageInfo(2);
  info->ID = 12;
  info->CachedText = "cached";
  list.SetImageFileName(2, u"https://user:secret@example.com/a.png");
  EXPECT_EQ(info->ID, -1);
  EXPECT_EQ(Utf16ToUtf8(list.GetImageFileName(2)).find("secret"), std::string::npos);
  list.SetImageDelayTime(2, 250);
  EXPECT_EQ(info->CachedText, "");
  EXPECT_EQ(changes.back(), 2);
  EXPECT_EQ(list.GetImageDelayTime(2), 250);

  list.DeleteImage(0);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetMultiParams()->GetCount(), 2);
  EXPECT_EQ(changes.back(), -1);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(MultiBitmapTest, LoadingOnDemandByFileAndByImageID) {
  TZVMultiBitmap list(true);
  list.AppendImage();
  list.SetImageFileName(0, u"5x4.img");
  list.AppendImage();
  list.SetImageFileName(1, u"1x1.img");  // too small: refused
  list.AppendImage();
  list.SetImageFileName(2, u"fail");
  EXPECT_EQ(list.GetImageWidth(0), 5);
  EXPECT_EQ(list.GetImageHeight(0), 4);
  EXPECT_EQ(list.GetParams(0)->JPEG_Quality, 42);
  EXPECT_EQ(list.GetImageInfo(0)->Background, static_cast<TColor>(0x123456));
  EXPECT_EQ(list.GetImageWidth(1), 0);
  EXPECT_EQ(list.GetImageWidth(2), 0);
  EXPECT_EQ(list.GetBitmap(2), nullptr);

  IDList ids;
  ids.AppendImage();
  ids.GetImageInfo(0)->ID = 9;
  ids.AppendImage();
  ids.GetImageInfo(1)->ID = 0;  // no bitmap supplied: Load Error, swallowed
  EXPECT_EQ(ids.GetImageWidth(0), 9);
  EXPECT_EQ(ids.GetParams(0)->JPEG_Quality, 55);
  EXPECT_EQ(ids.GetImageWidth(1), 0);
}

TEST_F(MultiBitmapTest, LoadImageKeepsTheKindAndAFailureKeepsTheImage) {
  TZVMultiBitmap list(false);
  auto a = Solid(6, 6, 3);
  list.AppendBitmap(a.get());
  list.GetImageInfo(0)->Kind = 4;
  TMemoryStream s;
  s.WriteBuffer("7x2", 3);
  s.SetPosition(0);
  ASSERT_TRUE(list.SetImageFromStream(0, &s));
  EXPECT_EQ(list.GetImageInfo(0)->Kind, 4);
  EXPECT_EQ(list.GetImageWidth(0), 7);
  EXPECT_EQ(list.GetImageOriginalWidth(0), 70);  // the file's size
  EXPECT_FALSE(list.SetImageFromFile(0, u"fail"));
  EXPECT_EQ(list.GetImageWidth(0), 7);
  EXPECT_FALSE(list.SetImageFromFile(5, u"3x3.img"));
  EXPECT_TRUE(list.InsertImageFromFile(0, u"3x3.img"));
  EXPECT_EQ(list.GetImageFileName(0), u"3x3.img");
  EXPECT_EQ(list.GetImageWidth(0), 3);
}

TEST_F(MultiBitmapTest, LendingWriteBackAndImageOperations) {
  TZVMultiBitmap list(true);
  auto a = Solid(8, 4, 9);
  a->SetPixel24(0, 0, TRGB{1, 2, 3});
  list.AppendBitmap(a.get());
  TZVBitmap* b = list.GetBitmap(0);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->HasParams());
  b->SetPixel24(1, 1, TRGB{7, 7, 7});
  list.ReleaseBitmap(0, true);
  b = list.GetBitmap(0);
  TRGB p;
  b->GetPixel24(1, 1, p);
  EXPECT_EQ(p, (TRGB{7, 7, 7}));
  list.ReleaseBitmap(0, false);
  EXPECT_FALSE(list.ImageStore()->GetEntry(0)->Lent);

  list.FlipImage(0, 0);  // left-right
  b = list.GetBitmap(0);
  b->GetPixel24(7, 0, p);
  EXPECT_EQ(p, (TRGB{1, 2, 3}));
  list.ReleaseBitmap(0, false);
  list.ResampleImage(0, 4, 2, rfNone, 0, false);
  EXPECT_EQ(list.GetImageWidth(0), 4);
  list.ResampleImageByFactor(0, 2.0, rfNone);
  EXPECT_EQ(list.GetImageWidth(0), 8);
  list.RotateImage(0, 90, 0, 0);
  EXPECT_EQ(list.GetImageWidth(0), 4);
  EXPECT_FALSE(list.ImageStore()->GetEntry(0)->Lent);

  list.AppendImage();
  try {
    list.FlipImage(1, 0);
    FAIL() << "no exception";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Cannot access image");
  }
}

TEST_F(MultiBitmapTest, UpdatesRefreshTheBrowserOnce) {
  TZVMultiBitmap list(false);
  FakeBrowser browser;
  list.SetOwnerBrowser(&browser);
  list.BeginUpdate();
  list.Update();
  list.Update();
  list.Update();
  EXPECT_EQ(browser.Refreshes, 0);
  list.EndUpdate();
  EXPECT_EQ(browser.Refreshes, 1);
  list.Update();
  EXPECT_EQ(browser.Refreshes, 2);
  list.SetOwnerBrowser(nullptr);
}

TEST_F(MultiBitmapTest, AssignFromEverySource) {
  TZVMultiBitmap list(false);
  auto zb = Solid(5, 5, 1);
  zb->EnableParams(true);
  zb->GetParams()->JPEG_Quality = 11;
  list.AssignFrom(zb.get(), true);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetParams(0)->JPEG_Quality, 11);
  EXPECT_TRUE(list.KeepParams);

  TBitmap vb;
  vb.SetPixelFormat(pf24bit);
  vb.SetSize(6, 3);
  list.AssignFrom(&vb, false);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetImageWidth(0), 6);
  EXPECT_TRUE(list.KeepParams);  // restored

  TZVMultiBitmap other(false);
  other.AppendBitmap(zb.get());
  other.AppendBitmap(zb.get());
  other.GetImageDictionary(1)->SetIntegerValue(u"n", 5);
  list.AssignFrom(&other, true);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetImageDictionary(1)->ValueAsText(u"n"), u"5");
  EXPECT_FALSE(other.ImageStore()->GetEntry(0)->Lent);

  FakeBrowser browser;
  browser.List = &other;
  list.AssignFrom(&browser, true);
  EXPECT_EQ(list.GetCount(), 2);

  TImageList icons(nullptr);
  icons.SetSize(4, 4);
  TBitmap strip;
  strip.SetPixelFormat(pf24bit);
  strip.SetSize(12, 4);
  strip.Canvas()->Brush()->SetColor(clRed);
  strip.Canvas()->FillRect(TRect{0, 0, 12, 4});
  strip.Canvas()->SetPixels(0, 0, clWhite);
  icons.AddMasked(&strip, clWhite);
  list.AssignFrom(&icons, true);
  ASSERT_EQ(list.GetCount(), 3);
  for (Integer i = 0; i < 3; ++i) {
    TZVBitmap* b = list.GetBitmap(i);
    ASSERT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(b->GetAlpha(1, 1), 255);
    list.ReleaseBitmap(i, false);
  }
  TZVBitmap* first = list.GetBitmap(0);
  EXPECT_EQ(first->GetAlpha(0, 0), 0);
  list.ReleaseBitmap(0, false);

  list.AssignFrom(nullptr, true);
  EXPECT_EQ(list.GetCount(), 3);
  TStringList notAnImage;
  try {
    list.AssignFrom(&notAnImage, true);
    FAIL() << "no exception";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Unrecognized source");
  }
}

TEST_F(MultiBitmapTest, ImageInfoRecordNewestLayoutRoundTrip) {
  TZVVirtualImageList images("ILIST", false), cache("ICACHE", false);
  auto a = Solid(3, 3, 1);
  images.AddImage(a.get());
  TZVVirtualImageEntry* e = images.AddImage(a.get());
  TZVVirtualImageEntry* t = cache.AddImage(a.get());
  TZVImageInfo info(nullptr);
  info.Image = e;
  info.Thumbnail = t;
  info.Background = 0x010203;
  info.SetFileName(u"photos/\u00e9t\u00e9.jpg");
  info.ID = 77;
  info.DelayTime = 12.5;
  info.UserValue = -9;
  info.TopText = u"top";
  info.InfoText = u"info";
  info.BottomText = u"bottom";
  info.Checked = 1;
  info.GetDictionary()->SetStringValue(u"k", u"v");
  for (bool withCache : {true, false}) {
    TMemoryStream s;
    WriteImageInfoToStream(&info, &s, withCache, &cache, &images);
    s.SetPosition(0);
    auto back = ReadImageInfoFromStream(nullptr, &s, &cache, &images, withCache, 9);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(back->Image, e);
    EXPECT_EQ(back->Thumbnail, withCache ? t : nullptr);
    EXPECT_EQ(back->Background, info.Background);
    EXPECT_EQ(back->FileName(), info.FileName());
    EXPECT_EQ(back->ID, 77);
    EXPECT_EQ(back->DelayTime, 12.5);
    EXPECT_EQ(back->UserValue, -9);
    EXPECT_EQ(back->TopText, u"top");
    EXPECT_EQ(back->InfoText, u"info");
    EXPECT_EQ(back->BottomText, u"bottom");
    EXPECT_EQ(back->Checked, 1);
    ASSERT_NE(back->DictionaryOrNull(), nullptr);
    EXPECT_EQ(back->DictionaryOrNull()->ValueAsText(u"k"), u"v");
  }
}

namespace {
// Hand-built records of the older layouts (no cache store).
void PutI32(TMemoryStream& S, Integer V) {
  Byte b[4];
  ZVStoreLE32(b, static_cast<uint32_t>(V));
  S.WriteBuffer(b, 4);
}
void PutLegacyText(TMemoryStream& S, const std::u16string& Text) {
  const Byte z = 0;
  S.WriteBuffer(&z, 1);
  StreamWriteWideString(&S, Text);
  S.WriteBuffer(&z, 1);
  PutI32(S, 0);
  PutI32(S, 0);
  StreamWriteAnsiString(&S, "Arial");
  for (int i = 0; i < 2; ++i) S.WriteBuffer(&z, 1);
  PutI32(S, 0);
  for (int i = 0; i < 3; ++i) S.WriteBuffer(&z, 1);
}
}  // namespace

TEST_F(MultiBitmapTest, ImageInfoRecordOlderVersions) {
  struct Case {
    Integer Version;
    double Delay;
    Byte Checked;
  } cases[] = {{1, 40, 0}, {4, 40, 0}, {5, 40.5, 0}, {7, 40.5, 1}, {8, 40.5, 1}};
  for (const Case& c : cases) {
    TMemoryStream s;
    PutI32(s, 5);  // an index outside the store: no entry
    PutI32(s, 0xABCDEF);
    if (c.Version == 1)
      StreamWriteAnsiString(&s, "old.bmp");
    else
      StreamWriteWideString(&s, u"old.bmp");
    PutI32(s, 3);
    if (c.Version <= 4) {
      PutI32(s, 40);
    } else {
      uint64_t u;
      std::memcpy(&u, &c.Delay, 8);
      Byte b[8];
      ZVStoreLE64(b, u);
      s.WriteBuffer(b, 8);
    }
    if (c.Version >= 6) PutI32(s, 1234);
    if (c.Version >= 8) {
      StreamWriteWideString(&s, u"t");
      StreamWriteWideString(&s, u"i");
      StreamWriteWideString(&s, u"b");
    } else {
      PutLegacyText(s, u"t");
      PutLegacyText(s, u"i");
      PutLegacyText(s, u"b");
    }
    if (c.Version >= 7) s.WriteBuffer(&c.Checked, 1);
    s.WriteBuffer("tail", 4);  // what follows the record stays unread
    s.SetPosition(0);
    TZVVirtualImageList images("ILIST", false);
    auto info = ReadImageInfoFromStream(nullptr, &s, nullptr, &images, false, c.Version);
    EXPECT_EQ(s.Size() - s.Position(), 4) << "version " << c.Version;
    EXPECT_EQ(info->Image, nullptr);
    EXPECT_EQ(info->FileName(), u"old.bmp");
    EXPECT_EQ(info->ID, 3);
    EXPECT_EQ(info->DelayTime, c.Delay);
    EXPECT_EQ(info->UserValue, c.Version >= 6 ? 1234 : 0);
    EXPECT_EQ(info->TopText, u"t");
    EXPECT_EQ(info->InfoText, u"i");
    EXPECT_EQ(info->BottomText, u"b");
    EXPECT_EQ(info->Checked, c.Checked);
    EXPECT_EQ(info->DictionaryOrNull(), nullptr);
  }
  TMemoryStream truncated;
  PutI32(truncated, -1);
  truncated.SetPosition(0);
  EXPECT_THROW(ReadImageInfoFromStream(nullptr, &truncated, nullptr, nullptr, false, 9), EZVException);
  truncated.SetPosition(0);
  EXPECT_THROW(ReadImageInfoFromStream(nullptr, &truncated, nullptr, nullptr, false, 10), EZVException);
}

// A bitmap lent by GetBitmap stays readable when a store replaces or a delete removes its
// position before it is given back, and giving it back by position frees it.
TEST_F(MultiBitmapTest, ALentBitmapOutlivesTheEntryItWasLentFrom) {
  TZVMultiBitmap list(true);
  for (int i = 0; i < 3; ++i) list.AppendImage();
  auto small = Solid(6, 5, 2);
  auto large = Solid(9, 7, 3);
  list.SetBitmap(1, small.get());
  TZVBitmap* lent = list.GetBitmap(1);
  ASSERT_NE(lent, nullptr);
  list.SetBitmap(1, large.get());
  EXPECT_EQ(lent->Width(), 6);
  EXPECT_EQ(list.GetImageWidth(1), 9);
  list.ReleaseBitmap(1, true);  // the write-back has no entry left to go to
  EXPECT_EQ(list.GetImageWidth(1), 9);
  TZVBitmap* again = list.GetBitmap(1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Width(), 9);
  list.DeleteImage(1);
  EXPECT_EQ(again->Height(), 7);
  list.ReleaseBitmap(0, false);  // nothing lent there
}

// A loader thread stores into positions while the user-interface thread inserts, deletes and
// lends them: the list's own lock keeps either from touching a freed position.
TEST_F(MultiBitmapTest, LoaderStoresWhileTheUserInterfaceDeletes) {
  TZVMultiBitmap list(true);
  for (int i = 0; i < 20; ++i) list.AppendImage();
  std::atomic<bool> done{false};
  std::jthread loader([&] {
    auto b = Solid(6, 5, 2);
    for (int round = 0; round < 400; ++round) {
      const Integer n = list.GetCount();
      if (n > 0) list.SetBitmap(round % n, b.get());
    }
    done = true;
  });
  int rounds = 0;
  while (!done && rounds < 100000) {
    ++rounds;
    if (list.GetCount() > 5) list.DeleteImage(rounds % 5);
    list.InsertImage(0);
    if (TZVBitmap* b = list.GetBitmap(1)) {
      EXPECT_EQ(b->Width(), 6);
      list.ReleaseBitmap(1, false);
    }
  }
  loader.join();
  for (Integer i = 0; i < list.GetCount(); ++i) {
    const Integer w = list.GetImageWidth(i);
    EXPECT_TRUE(w == 0 || w == 6);
  }
}

}  // namespace zvt_multibmp_test
