// The thumbnail view on a real display (run under xvfb-run by its own test entry; skipped
// elsewhere): a folder of twelve generated pictures loaded in the background, with texts and check
// boxes; what the X server shows is the back buffer, pixel for pixel.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "Classes.h"
#include "Forms.h"
#include "StrUtils.h"
#include "WinApi.h"
#include "mview_test_support.h"
#include "zvformats.h"
#include "zvmview.h"
#include "zvtestsupport.h"
#include "zvxBitmaps.h"

namespace zvt_zvmviewscreen_test {

namespace {

std::string MViewScreen_Folder() {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp/") + "mviewscreen";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/album");
  return dir;
}

void MViewScreen_Save(TZVBitmap& B, const std::string& Name, TZVFileFormat Format) {
  TFileStream f(Name, fmCreate);
  ASSERT_TRUE(B.SaveToStream(&f, Format, nullptr)) << Name;
}

// A photo-like gradient, a disc with soft alpha, a 1-bit checker.
void MViewScreen_Gradient(TZVBitmap& B, Integer W, Integer H, Integer Seed) {
  B.Allocate(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      B.SetPixel24(x, y, TRGB{Byte(x * 255 / W), Byte((y * 255 / H + Seed * 60) & 255), Byte((Seed * 90 + x + y) & 255)});
}

void MViewScreen_Disc(TZVBitmap& B, Integer S, TRGB Color) {
  B.Allocate(S, S, zv24RGB);
  TZVBitmap* a = B.GetAlphaChannel();
  for (Integer y = 0; y < S; ++y)
    for (Integer x = 0; x < S; ++x) {
      B.SetPixel24(x, y, Color);
      Integer dx = 2 * x - S, dy = 2 * y - S, r2 = dx * dx + dy * dy;
      a->SetPixel8(x, y, r2 < S * S ? Byte(255 - r2 * 200 / (S * S)) : 0);
    }
}

void MViewScreen_Checker(TZVBitmap& B, Integer W, Integer H) {
  B.Allocate(W, H, zv1g);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) B.SetPixelFromRGB(x, y, ((x / 8 + y / 8) & 1) ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
}


// The pixels where the screen and the view's back buffer differ (-1: nothing to compare).
Integer MViewScreen_Differing(TRadudizMView* View, const TRect& Shown) {
  const Integer w = Shown.Right - Shown.Left, h = Shown.Bottom - Shown.Top;
  const std::vector<TColor> shown = CaptureScreen(Shown);
  const TZVBitmap* bb = View->BackBuffer();
  if (!bb || bb->Width() != w || bb->Height() != h || shown.size() != size_t(w * h)) return -1;
  Integer differ = 0;
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) {
      TRGB p;
      bb->GetPixel24(x, y, p);
      differ += (shown[size_t(y * w + x)] & 0xFFFFFF) != TColor(p.r | (p.g << 8) | (p.b << 16));
    }
  return differ;
}

}  // namespace

// Two pictures and three big files of zeros (a disk image, one named as a JPEG, one a plain PGM
// header followed by 10 GB of zeros, as a cut or preallocated file holds): a click of the real
// pointer on the PGM's cell, then on the JPEG's, selects it at once and the cell shows the
// placeholder on the screen; nothing read more than the heads of the big files.
TEST(MViewOnScreen, ARealClickOnABigFileOfZerosAnswersWithThePlaceholder) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool to move the real pointer";
  const std::string dir = MViewScreen_Folder();
  TZVBitmap b;
  MViewScreen_Gradient(b, 160, 120, 1);
  MViewScreen_Save(b, dir + "/a.png", zvfPNG);
  MViewScreen_Save(b, dir + "/z.png", zvfPNG);
  for (const char* big : {"/disk.img", "/f_sparse_zero.jpg"}) mviewtest::WriteZeros(dir + big, UInt64(1) << 30);
  mviewtest::WriteZeros(dir + "/f.pgm", UInt64(10) << 30, "P2\n4 4\n255\n");
  const std::string names[] = {dir + "/a.png", dir + "/disk.img", dir + "/f.pgm", dir + "/f_sparse_zero.jpg",
                               dir + "/z.png"};
  const Int64 before = mviewtest::BytesReadSoFar();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 600, 200);
  auto* view = new TRadudizMView(&form);
  view->SetBorderStyle(bsNone);
  view->SetParent(&form);
  view->SetBounds(0, 0, 600, 200);
  view->SetDefaultBottomText(zvdtFilename);
  Integer displayed = 0;
  view->OnAllDisplayed = [&](TObject*) { ++displayed; };
  for (Integer i = 0; i < 5; ++i) {
    view->InsertImage(i, 0);
    view->SetImageFileName(i, Utf8ToUtf16(names[i]));
  }
  form.Show();
  const TRect shown{40, 30, 40 + 600, 30 + 200};
  ASSERT_TRUE(zvtest::PumpUntil(
      [&] { return displayed > 0 && view->PendingLoads().empty() && view->RunningLoaderCount() == 0; }));
  for (const Integer clicked : {2, 3}) {
    const TSize box = view->GetCellSize(zvmcThumbnailBox);
    const TPoint at = view->ClientToScreen(TPoint{view->GetImageX(clicked) - view->ViewX() + box.cx / 2,
                                                  view->GetImageY(clicked) - view->ViewY() + box.cy / 2});
    ASSERT_EQ(
        std::system(("xdotool mousemove " + std::to_string(at.X) + " " + std::to_string(at.Y) + " click 1").c_str()), 0);
    ASSERT_TRUE(zvtest::PumpUntilShown(
        [&] { return view->SelectedIndex() == clicked && MViewScreen_Differing(view, shown) == 0; }))
        << names[clicked];
  }
  EXPECT_LT(mviewtest::BytesReadSoFar() - before, Int64(32) << 20);
  TZVCustomMultiBitmap* list = view->GetMultiBitmap();
  const Integer want[] = {zvmsImage, zvmsIcon, zvmsIcon, zvmsIcon, zvmsImage};
  for (Integer i = 0; i < 5; ++i) EXPECT_EQ(list->GetImageInfo(i)->Kind, want[i]) << names[i];
  form.Hide();
  std::filesystem::remove_all(dir);
}

TEST(MViewOnScreen, AFolderOfPicturesReachesTheScreenAsTheBackBuffer) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  const std::string dir = MViewScreen_Folder();
  std::vector<std::string> names;
  auto add = [&](const std::string& n) { names.push_back(dir + "/" + n); };
  TZVBitmap b;
  for (Integer i = 0; i < 4; ++i) {
    MViewScreen_Gradient(b, 160 + 20 * i, 120, i);
    add("photo" + std::to_string(i) + ".jpg");
    MViewScreen_Save(b, names.back(), zvfJPEG);
  }
  const TRGB discs[] = {{0, 0, 255}, {0, 160, 0}, {200, 80, 0}};
  for (Integer i = 0; i < 3; ++i) {
    MViewScreen_Disc(b, 90, discs[i]);
    add("disc" + std::to_string(i) + ".png");
    MViewScreen_Save(b, names.back(), zvfPNG);
  }
  for (Integer i = 0; i < 2; ++i) {
    MViewScreen_Checker(b, 64 + 32 * i, 48);
    add("fax" + std::to_string(i) + ".tif");
    MViewScreen_Save(b, names.back(), zvfTIFF);
  }
  MViewScreen_Gradient(b, 60, 200, 5);
  add("tall.png");
  MViewScreen_Save(b, names.back(), zvfPNG);
  add("broken.jpg");
  std::ofstream(names.back()) << "this is not a JPEG file";
  add("album");

  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 460, 330);
  auto* view = new TRadudizMView(&form);
  view->SetBorderStyle(bsNone);
  view->SetParent(&form);
  view->SetBounds(0, 0, 460, 330);
  view->SetBackground(TColor(0x303030));
  view->SetThumbnailsBackground(TColor(0xE0E0E0));
  view->SetDefaultTopText(zvdtImageDimensions);
  view->SetDefaultBottomText(zvdtFilename);
  view->SetCheckboxes(zvcbAlways);
  Integer displayed = 0;
  view->OnAllDisplayed = [&](TObject*) { ++displayed; };
  view->BeginImagesUpdate();
  for (size_t i = 0; i < names.size(); ++i) {
    view->InsertImage(Integer(i), 0);
    view->SetImageFileName(Integer(i), Utf8ToUtf16(names[i]));
  }
  view->GetMultiBitmap()->GetImageInfo(11)->Kind = 2;  // the sub-folder
  view->EndImagesUpdate();
  view->SetChecked(1, true);
  view->SetChecked(5, true);
  form.Show();

  ASSERT_TRUE(zvtest::PumpUntil([&] {
    return displayed > 0 && view->PendingLoads().empty() && view->RunningLoaderCount() == 0;
  }));
  // Every picture arrived; the broken file and the folder have their placeholders.
  TZVCustomMultiBitmap* list = view->GetMultiBitmap();
  for (Integer i = 0; i < 12; ++i) {
    TZVImageInfo* info = list->GetImageInfo(i);
    EXPECT_TRUE(info->Image || info->Thumbnail) << i;
  }
  EXPECT_EQ(list->GetImageInfo(10)->Kind, 1);
  EXPECT_EQ(list->GetImageInfo(11)->Kind, 2);
  // Once the last paint reached the screen, the screen is the back buffer.
  view->Invalidate();
  const TRect shownRect{40, 30, 40 + 460, 30 + 330};
  auto differing = [&]() {
    const std::vector<TColor> shown = CaptureScreen(shownRect);
    const TZVBitmap* bb = view->BackBuffer();
    if (!bb || bb->Width() != 460 || bb->Height() != 330 || shown.size() != size_t(460 * 330)) return -1;
    Integer differ = 0;
    for (Integer y = 0; y < 330; ++y)
      for (Integer x = 0; x < 460; ++x) {
        TRGB p;
        bb->GetPixel24(x, y, p);
        differ += (shown[size_t(y * 460 + x)] & 0xFFFFFF) != TColor(p.r | (p.g << 8) | (p.b << 16));
      }
    return differ;
  };
  zvtest::PumpUntilShown([&] { return differing() == 0; });
  EXPECT_EQ(differing(), 0);
  // The pictures, texts and boxes are there: the first cell is not just its background.
  const TZVBitmap* bb = view->BackBuffer();
  Integer other = 0;
  for (Integer y = 4; y < 104; ++y)
    for (Integer x = 4; x < 104; ++x) {
      TRGB p;
      bb->GetPixel24(x, y, p);
      other += TColor(p.r | (p.g << 8) | (p.b << 16)) != TColor(0xE0E0E0);
    }
  EXPECT_GT(other, 2000);
  EXPECT_EQ(view->CheckboxAt(view->CheckboxRect(1).Left + 1, view->CheckboxRect(1).Top + 1), 1);
  form.Hide();
  std::filesystem::remove_all(dir);
}

}  // namespace zvt_zvmviewscreen_test
