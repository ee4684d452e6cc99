// Saving the result while the window goes on: the write runs on a worker, the status bar shows
// its progress, settings changed meanwhile wait until the file is written, and a failed save
// keeps the file that was there and says why.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ExtCtrls.h"
#include "KvBmpBtn.h"
#include "KvStatus.h"
#include "KvTrkBar.h"
#include "MessageBox.h"
#include "StrUtils.h"
#include "ombrix_test_support.h"
#include "radudizio.h"
#include "radudizview.h"
#include "zvxBitmaps.h"

namespace zvt_ombrix_save_test {

using namespace ombrixtest;

// The window with a W x H picture as opening leaves it, composed with the default settings
// (reflection below, the whole height, opaque at the picture fading to clear).
void LoadPicture(TFrmOmbrix* W, Integer Width, Integer Height, const std::string& Name) {
  TZVBitmap* picture = W->SourceView->GetImageBitmap();
  picture->Allocate(Width, Height, zv24RGB);
  for (Integer y = 0; y < Height; ++y) {
    auto* row = static_cast<TRGB*>(picture->GetScanline(y));
    for (Integer x = 0; x < Width; ++x) row[x] = TRGB{Byte(x * 7 + y), Byte(y * 3), Byte((x ^ y) * 5)};
  }
  W->ImageLoaded = true;
  W->KvStatusPane1->SetCaption(Name);
  RemoveReflectionLayers(W->RadudizDis);
  W->ReflectionLayer = AddReflectionLayer(W->RadudizDis);
  W->BtnLeftClick(W->BtnBottom);
}

// The alpha of a saved file at a point.
Integer SavedAlpha(const std::string& File, Integer X, Integer Y) {
  TRadudiz back(nullptr);
  EXPECT_TRUE(back.GetIOComponent()->LoadFromFile(Utf8ToUtf16(File), false)) << File;
  TZVBitmap* b = back.GetImageBitmap();
  return b->HasAlphaChannel() ? b->GetAlpha(X, Y) : 255;
}

struct TBoxes {
  std::vector<TMessageBoxRecord> Seen;
  TBoxes() {
    SetMessageBoxRecorder([this](const TMessageBoxRecord& b) {
      Seen.push_back(b);
      return IDOK;
    });
  }
  ~TBoxes() { SetMessageBoxRecorder(nullptr); }
};

// A share changed while the file is written does not reach that file: the file holds the result
// as it was when the save began, and the window composes the change once the save has ended.
// Meanwhile the busy cursor shows and the status bar the file and the write's percent; afterwards
// the cursor and the opened file's path are back.
TEST(OmbrixSave, SettingsChangedWhileSavingWaitForTheFileAndTheStatusBarShowsProgress) {
  const std::string folder = MakeProgramFolder("save-held");
  auto w = MakeWindow(folder);
  constexpr Integer kW = 900, kH = 600;
  LoadPicture(w.get(), kW, kH, folder + "photo.png");
  const std::string file = folder + "result.png";
  // Row 70 % down the reflection: faded but visible with the whole share, clear with a share of 60.
  const Integer row = kH + kH * 7 / 10;
  bool changed = false, sawPercent = false, sawFile = false, sawBusy = false;
  const TCursor before = Screen->Cursor();
  TTimer* timer = new TTimer(w.get());
  timer->SetInterval(1);
  timer->OnTimer = [&](TObject*) {
    if (!w->Saving()) return;
    const std::string caption = w->KvStatusBar1->SimpleCaption();
    sawFile |= w->KvStatusBar1->SimpleStatus() && caption.rfind(TFrmOmbrix::SavingText(file, -1), 0) == 0;
    sawPercent |= caption.size() > 1 && caption.back() == '%';
    sawBusy |= Screen->Cursor() == crHourGlass;
    if (!changed) {
      changed = true;
      w->TrackBarSize->SetPosition(40);  // the share 60 %: held until the save has ended
      EXPECT_GT(w->RadudizDis->GetLayer(1)->GetBitmap()->GetAlpha(kW / 2, kH * 7 / 10), 40) << "recomposed meanwhile";
    }
  };
  // A small picture may be written before the timer comes: then again, each time from the whole share.
  for (Integer i = 0; i < 40 && !(changed && sawPercent); ++i) {
    if (changed) {
      w->TrackBarSize->SetPosition(0);
      changed = false;
    }
    w->SaveResultAs(file);
  }
  timer->SetEnabled(false);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(sawFile);
  EXPECT_TRUE(sawPercent);
  EXPECT_TRUE(sawBusy);
  EXPECT_EQ(Screen->Cursor(), before);
  EXPECT_FALSE(w->Saving());
  EXPECT_FALSE(w->KvStatusBar1->SimpleStatus());
  EXPECT_EQ(w->KvStatusPane1->Caption(), folder + "photo.png");
  // The file: the whole share; the window: the share of 60 %.
  EXPECT_GT(SavedAlpha(file, kW / 2, row), 40);
  EXPECT_EQ(w->CurrentSettings().Share, 60);
  EXPECT_EQ(w->RadudizDis->GetLayer(1)->GetBitmap()->GetAlpha(kW / 2, kH * 7 / 10), 0);
  std::filesystem::remove_all(folder);
}

// A Photoshop document with the alpha kept holds the visible layers unmerged: the file written
// from the copy the save takes is the one the visible view itself writes.
TEST(OmbrixSave, APhotoshopDocumentHoldsTheVisibleLayers) {
  const std::string folder = MakeProgramFolder("save-psd");
  auto w = MakeWindow(folder);
  LoadPicture(w.get(), 60, 40, folder + "photo.png");
  w->SaveResultAs(folder + "result.psd");
  w->RadudizDis->GetIOComponent()->SaveToFile(Utf8ToUtf16(folder + "direct.psd"));
  const std::string saved = ReadBytes(folder + "result.psd");
  EXPECT_GT(saved.size(), 60u * 80u);
  EXPECT_TRUE(saved == ReadBytes(folder + "direct.psd"));
  EXPECT_EQ(w->RadudizDis->GetLayerCount(), 2);
  std::filesystem::remove_all(folder);
}

// A save that fails partway (the file size limit, a full disk) keeps the file that was there,
// leaves no temporary file and says why in the error box; the window is ready again.
TEST(OmbrixSave, AFailedSaveKeepsTheOriginalAndSaysWhy) {
  const std::string folder = MakeProgramFolder("save-failed");
  auto w = MakeWindow(folder);
  LoadPicture(w.get(), 300, 200, folder + "photo.png");
  const std::string kept = folder + "kept.png";
  WriteBytes(kept, "the picture saved before\n");
  const std::string full = folder + "full.png";
  std::error_code linked;
  std::filesystem::create_symlink("/dev/full", full, linked);
  TBoxes boxes;
  {
    // Writes past 64 bytes fail with EFBIG (the signal that would end the process is ignored).
    struct rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    struct rlimit small = before;
    small.rlim_cur = 64;
    auto* oldSignal = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    w->SaveResultAs(kept);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldSignal);
  }
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Flags, MB_OK | MB_ICONERROR);
  EXPECT_NE(boxes.Seen[0].Text.find(kept), std::string::npos) << boxes.Seen[0].Text;
  EXPECT_NE(boxes.Seen[0].Text.find("File too large"), std::string::npos) << boxes.Seen[0].Text;
  EXPECT_EQ(ReadBytes(kept), "the picture saved before\n");
  Integer files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1) << "no temporary file left beside the kept one";
  if (!linked) {
    w->SaveResultAs(full);
    ASSERT_EQ(boxes.Seen.size(), 2u);
    EXPECT_NE(boxes.Seen[1].Text.find("No space left on device"), std::string::npos) << boxes.Seen[1].Text;
    struct stat st {};
    EXPECT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_FALSE(w->Saving());
  EXPECT_FALSE(w->KvStatusBar1->SimpleStatus());
  std::filesystem::remove_all(folder);
}

}  // namespace zvt_ombrix_save_test
