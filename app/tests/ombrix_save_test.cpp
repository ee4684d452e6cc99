// Saving the result while the window goes on: the write runs on a worker, the status bar shows
// its progress, settings changed meanwhile wait until the file is written, and a failed save
// keeps the file that was there and says why.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ExtCtrls.h"
#include "FileDialog.h"
#include "KvBmpBtn.h"
#include "KvPanel.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "KvStatus.h"
#include "KvToolBtn.h"
#include "KvTrkBar.h"
#include "MessageBox.h"
#include "StrUtils.h"
#include "ombrix_test_support.h"
#include "zvtestpipe.h"
#include "radudizio.h"
#include "radudizview.h"
#include "zvioparams.h"
#include "zvopensavedlg.h"
#include "zvpsd.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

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

// A save that fails partway (the file size limit) keeps the file that was there, leaves no
// temporary file and says why in the error box; one onto what is no file (a named pipe that
// nothing reads, a device) is refused at once and says why. The window is ready again.
TEST(OmbrixSave, AFailedSaveKeepsTheOriginalAndSaysWhy) {
  const std::string folder = MakeProgramFolder("save-failed");
  auto w = MakeWindow(folder);
  LoadPicture(w.get(), 300, 200, folder + "photo.png");
  const std::string kept = folder + "kept.png";
  WriteBytes(kept, "the picture saved before\n");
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
  {
    zvtest::TPipeWatch pipe(folder + "pipe.png");
    const std::string full = folder + "full.png";
    std::error_code linked;
    std::filesystem::create_symlink("/dev/full", full, linked);
    for (const std::string& name : {pipe.Path(), linked ? std::string() : full}) {
      if (name.empty()) continue;
      SCOPED_TRACE(name);
      const size_t seen = boxes.Seen.size();
      // The refusal is raised; the tool's handler of what reaches the message loop shows it.
      try {
        w->SaveResultAs(name);
      } catch (const std::exception& e) {
        ShowApplicationError(w.get(), e);
      }
      ASSERT_EQ(boxes.Seen.size(), seen + 1);
      EXPECT_NE(boxes.Seen[seen].Text.find("\"" + name + "\". It is not a regular file"), std::string::npos)
          << boxes.Seen[seen].Text;
    }
    EXPECT_EQ(std::filesystem::status(pipe.Path()).type(), std::filesystem::file_type::fifo);
    struct stat st {};
    EXPECT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(pipe.Stuck()) << "the save waited on the named pipe";
  }
  EXPECT_FALSE(w->Saving());
  EXPECT_FALSE(w->KvStatusBar1->SimpleStatus());
  std::filesystem::remove_all(folder);
}

bool HasPeer(const std::string& Tool) { return std::system(("command -v " + Tool + " >/dev/null 2>&1").c_str()) == 0; }

// A saved file read back as 24 bits, its alpha plane kept. PostScript and PDF, which this
// library writes but does not read, are read by their peers: the image a PDF holds is extracted
// as it is stored (pdfimages), and PostScript becomes such a PDF first (Ghostscript, its images
// kept lossless). Empty when a peer is missing.
std::unique_ptr<TZVBitmap> ReadBackAnyFormat(const std::string& File) {
  std::string readable = File;
  const bool ps = File.ends_with(".ps"), pdf = File.ends_with(".pdf");
  if (ps || pdf) {
    if (!HasPeer("pdfimages") || (ps && !HasPeer("gs"))) return nullptr;
    std::string document = File;
    if (ps) {
      document = File + ".pdf";
      if (std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dAutoFilterColorImages=false "
                       "-dColorImageFilter=/FlateEncode -dDownsampleColorImages=false -dConvertImagesToIndexed=false "
                       "-sOutputFile=" + document + " " + File + " >/dev/null 2>&1")
                          .c_str()) != 0)
        return nullptr;
    }
    if (std::system(("pdfimages -png " + document + " " + File + "-image >/dev/null 2>&1").c_str()) != 0)
      return nullptr;
    readable = File + "-image-000.png";
  }
  TRadudiz back(nullptr);
  EXPECT_TRUE(back.GetIOComponent()->LoadFromFile(Utf8ToUtf16(readable), false)) << readable;
  auto picture = std::make_unique<TZVBitmap>();
  picture->Assign(back.GetImageBitmap());
  if (picture->PixelFormat() != zv24RGB) picture->SetPixelFormat(zv24RGB);
  return picture;
}

// The canvas as the view composes it at 1:1 over a solid background of Color: the screen's
// picture, with Color where the screen shows its chessboard through the picture.
std::unique_ptr<TZVBitmap> ComposedOnScreen(TRadudizView* View, TColor Color) {
  View->SetBackgroundStyle(zvbsSolid);
  View->SetBackground(Color);
  View->SetZoom(100);
  View->Update();
  TZVBitmap client(View->ClientWidth(), View->ClientHeight(), zv24RGB);
  View->ComposeLayers(&client, nullptr, true, false);
  const TRect r = View->GetLayer(0)->ClientRect();
  auto shown = std::make_unique<TZVBitmap>(r.Width(), r.Height(), zv24RGB);
  for (Integer y = 0; y < r.Height(); ++y)
    for (Integer x = 0; x < r.Width(); ++x)
      *shown->GetPixel24Address(x, y) = *client.GetPixel24Address(r.Left + x, r.Top + y);
  return shown;
}

// The largest difference of any channel between two pictures of one size.
Integer MaxDifference(TZVBitmap* A, TZVBitmap* B) {
  Integer most = 0;
  for (Integer y = 0; y < A->Height(); ++y)
    for (Integer x = 0; x < A->Width(); ++x) {
      const TRGB a = *A->GetPixel24Address(x, y), b = *B->GetPixel24Address(x, y);
      most = std::max({most, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  return most;
}

// Fails, naming the first few, for every pixel where the file read back and the screen's picture
// (one size) differ by more than Tolerance in a channel; pixels Skip marks are passed over.
void ExpectFileShowsScreen(TZVBitmap* Got, TZVBitmap* Want, Integer Tolerance, const std::vector<bool>* Skip = nullptr) {
  Integer differing = 0;
  for (Integer y = 0; y < Got->Height(); ++y)
    for (Integer x = 0; x < Got->Width(); ++x) {
      if (Skip && (*Skip)[size_t(y) * size_t(Got->Width()) + size_t(x)]) continue;
      const TRGB g = *Got->GetPixel24Address(x, y), e = *Want->GetPixel24Address(x, y);
      if (std::max({std::abs(g.r - e.r), std::abs(g.g - e.g), std::abs(g.b - e.b)}) <= Tolerance) continue;
      if (++differing <= 3)
        ADD_FAILURE() << "at " << x << ", " << y << ": file " << int(g.r) << ", " << int(g.g) << ", " << int(g.b)
                      << ", screen " << int(e.r) << ", " << int(e.g) << ", " << int(e.b);
    }
  EXPECT_EQ(differing, 0);
}

// A file of one bit per pixel against the writer's black and white of the screen's picture, with
// the alpha kept. The tool saves its merge of the layers, whose blends round otherwise than the
// view's (which shifts by 8 bits where the merge divides by 255 and keeps the alpha at 8 bits
// before flattening), so the two pictures are a level or two apart in places; each is then split
// at its own automatic level. A pixel whose grey on the screen lies within that rounding of the
// level may therefore fall on either side; every other pixel must agree.
constexpr Integer kWBMPIndex = 10;  // the save dialog's one-bit format
void ExpectOneBitFileShowsScreen(TZVBitmap* Got, TZVBitmap* Want, TZVBitmap* Screen) {
  constexpr Integer kRounding = 2;
  TZVBitmap grey;
  grey.Assign(Screen);
  grey.SetPixelFormat(zv8g);
  // The level lies above every grey the screen's reduction made black, at or below every one it made white.
  Integer darkestWhite = 256, lightestBlack = -1;
  for (Integer y = 0; y < Want->Height(); ++y)
    for (Integer x = 0; x < Want->Width(); ++x) {
      const Integer g = grey.GetPixel8(x, y);
      if (Want->GetPixel24Address(x, y)->g == 255) darkestWhite = std::min(darkestWhite, g);
      else lightestBlack = std::max(lightestBlack, g);
    }
  Integer differing = 0;
  for (Integer y = 0; y < Got->Height(); ++y)
    for (Integer x = 0; x < Got->Width(); ++x) {
      const bool white = Want->GetPixel24Address(x, y)->g == 255;
      if ((Got->GetPixel24Address(x, y)->g == 255) == white) continue;
      const Integer g = grey.GetPixel8(x, y);
      if (white ? g <= lightestBlack + kRounding : g >= darkestWhite - kRounding) continue;
      if (++differing <= 3)
        ADD_FAILURE() << "at " << x << ", " << y << ": file " << (white ? "black" : "white") << ", screen grey " << g
                      << " (black up to " << lightestBlack << ", white from " << darkestWhite << ")";
    }
  EXPECT_EQ(differing, 0);
}

// Every save format, in the save dialog's order.
constexpr const char* kEverySaveFormat[16] = {"tif", "gif", "jpg", "pcx", "bmp", "ico", "png", "tga",
                                              "ppm", "wbmp", "jp2", "j2k", "ps", "pdf", "dcx", "psd"};

// Save As writes the picture the screen shows, in every format, with the alpha channel kept or
// removed: the file read back and flattened onto the fill colour equals what the format's writer
// makes of the view's composed picture (that picture itself for the lossless formats), exactly
// with the alpha removed. The picture has a half-transparent column, the reflection
// overlaps it by a row (where a merge through the flattened reflection's alpha would show the
// picture through it) and fades from 20 % transparency. PNG and TIFF keep the transparency when
// the alpha channel is kept, GIF and ICO mark what nothing covers transparent in both states.
TEST(OmbrixSave, EveryFormatHoldsThePictureTheScreenShowsWithTheAlphaKeptOrRemoved) {
  const std::string folder = MakeProgramFolder("save-as-shown");
  auto w = MakeWindow(folder);
  const TColor fill = TColorFromRGB(40, 180, 90);
  w->PanelBkColor->SetColor(fill);
  w->OpenFile(DataFile("columns-10x4.png"), 0);
  ASSERT_TRUE(w->ImageLoaded);
  w->SpinEditSpc->SetValue(-1);
  w->TrackBarTranBegin->SetPosition(20);
  ASSERT_EQ(w->RadudizDis->GetLayer(1)->PosY(), 3);
  TIOParams* chosen = w->RadudizDis->GetIOComponent()->GetParams();
  bool peersMissing = false;
  for (const bool removeAlpha : {false, true}) {
    w->CheckBoxRemoveAlpa->SetChecked(removeAlpha);
    w->CheckBoxRemoveAlpaClick(w->CheckBoxRemoveAlpa);
    ASSERT_EQ(w->RadudizDis->EnableAlphaChannel(), !removeAlpha);
    const std::unique_ptr<TZVBitmap> screen = ComposedOnScreen(w->RadudizDis, fill);
    ASSERT_EQ(screen->Width(), 10);
    ASSERT_EQ(screen->Height(), 7);
    for (const char* ext : kEverySaveFormat) {
      const std::string state = removeAlpha ? "removed" : "kept";
      SCOPED_TRACE(std::string(ext) + ", alpha " + state);
      const std::string saved = folder + "saved-" + state + "." + ext;
      w->SaveResultAs(saved);
      const std::unique_ptr<TZVBitmap> got = ReadBackAnyFormat(saved);
      if (!got) {
        peersMissing = true;
        continue;
      }
      // The format's writer on the screen's picture, with the same options.
      const std::string reference = folder + "screen-" + state + "." + ext;
      {
        TRadudiz view(nullptr);
        view.GetImageBitmap()->Assign(screen.get());
        view.GetIOComponent()->GetParams()->AssignCompressionInfo(chosen);
        view.GetIOComponent()->SaveToFile(Utf8ToUtf16(reference));
      }
      const std::unique_ptr<TZVBitmap> want = ReadBackAnyFormat(reference);
      ASSERT_TRUE(want);
      ASSERT_EQ(got->Width(), want->Width());
      ASSERT_EQ(got->Height(), want->Height());
      const Integer index = FormatIndexFromFileName(saved);
      const bool transparency = (!removeAlpha && (index == 1 || index == 7)) || index == 2 || index == 6;
      if (!(index == 16 && !removeAlpha)) {
        // (3, 6): beyond the picture's half-transparent column, the reflection's last row
        // deepened to nothing.
        EXPECT_EQ(got->HasAlphaChannel() ? Integer(got->GetAlpha(3, 6)) : 255, transparency ? 0 : 255);
        EXPECT_EQ(got->HasAlphaChannel() ? Integer(got->GetAlpha(2, 1)) : 255, 255);
      }
      got->RemoveAlphaChannel(true, fill);
      // With the alpha kept the view blends the layers with a rounding of its own, a level apart
      // at most; a lossy writer may spread that level up to its own error.
      const Integer tolerance = removeAlpha ? 0 : 1 + MaxDifference(screen.get(), want.get());
      if (index == kWBMPIndex && !removeAlpha) ExpectOneBitFileShowsScreen(got.get(), want.get(), screen.get());
      else ExpectFileShowsScreen(got.get(), want.get(), tolerance);
    }
  }
  if (peersMissing) GTEST_LOG_(INFO) << "Ghostscript or pdfimages is not installed: PostScript or PDF not read back";
  std::filesystem::remove_all(folder);
}

// Pictures saved as PNG, 110 x 24: a red ellipse with a half-transparent rim on a clear ground
// (whose hidden colour is green), an opaque photograph-like picture and the same in grey levels
// (which the window composes step by step, not in bands).
void WriteOverlapPictures(const std::string& Ellipse, const std::string& Photo, const std::string& Grey) {
  constexpr Integer kW = 110, kH = 24;
  TRadudiz ellipse(nullptr), photo(nullptr);
  TZVBitmap* e = ellipse.GetImageBitmap();
  TZVBitmap* p = photo.GetImageBitmap();
  e->Allocate(kW, kH, zv24RGB);
  p->Allocate(kW, kH, zv24RGB);
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) {
      const double dx = (x - 54.5) / 52, dy = (y - 11.5) / 10.5, d = dx * dx + dy * dy;
      *e->GetPixel24Address(x, y) = d <= 1 ? TRGB{40, 40, 220} : TRGB{30, 200, 10};
      e->SetAlpha(x, y, d <= 0.8 ? 255 : d <= 1 ? 128 : 0);
      *p->GetPixel24Address(x, y) = TRGB{Byte(x * 7 ^ y * 13), Byte(255 - y * 9), Byte(x * 2 + y)};
    }
  ellipse.GetIOComponent()->SaveToFile(Utf8ToUtf16(Ellipse));
  photo.GetIOComponent()->SaveToFile(Utf8ToUtf16(Photo));
  p->SetPixelFormat(zv8g);
  photo.GetIOComponent()->SaveToFile(Utf8ToUtf16(Grey));
}

// Where nothing covers the canvas: neither layer 0 nor the reflection shows anything there.
std::vector<bool> UncoveredPixels(TRadudizView* View) {
  TZVLayer *canvas = View->GetLayer(0), *reflection = View->GetLayer(1);
  const TZVBitmap *c = canvas->GetBitmap(), *r = reflection->GetBitmap();
  std::vector<bool> clear(size_t(c->Width()) * size_t(c->Height()));
  for (Integer y = 0; y < c->Height(); ++y)
    for (Integer x = 0; x < c->Width(); ++x) {
      const Integer rx = x - reflection->PosX(), ry = y - reflection->PosY();
      const bool inReflection = rx >= 0 && ry >= 0 && rx < r->Width() && ry < r->Height();
      clear[size_t(y) * size_t(c->Width()) + size_t(x)] =
          c->GetAlpha(x, y) == 0 && (!inReflection || r->GetAlpha(rx, ry) == 0);
    }
  return clear;
}

// With the reflection over the picture (a negative gap) the screen and every saved file show one
// picture, with the alpha channel kept or removed: a reflection pixel that shows nothing shows
// what lies under it, the picture or the background, and a partly clear one is blended over it;
// removing the alpha gives what keeping it shows on the background colour. Each file read back
// (flattened onto the background colour) is what the format's writer makes of the screen's
// picture, exactly with the alpha removed; PNG and TIFF with the alpha kept, and GIF and ICO in
// both states, are transparent exactly where nothing covers the canvas. The settings are made
// as a user makes them: the box ticked first, the gap typed last.
TEST(OmbrixSave, TheReflectionOverThePictureLooksTheSameOnScreenAndInEveryFile) {
  const std::string folder = MakeProgramFolder("save-overlap");
  const std::string ellipse = folder + "ellipse.png", photo = folder + "photo.png";
  TBoxes boxes;
  auto w = MakeWindow(folder);
  WriteOverlapPictures(ellipse, photo, folder + "grey.png");
  TIOParams* chosen = w->RadudizDis->GetIOComponent()->GetParams();
  const TColor white = clWhite, green = TColorFromRGB(40, 180, 90);
  const struct {
    const char* Picture;
    TKvBmpButton* TFrmOmbrix::*Position;
    Integer Gap, StartTransparency, EndTransparency, Size;  // as the track bars show them, in percent
    TColor Background;
    bool EveryFormat;
  } cases[] = {
      {"ellipse.png", &TFrmOmbrix::BtnRight, -100, 0, 100, 100, white, true},
      {"photo.png", &TFrmOmbrix::BtnRight, -100, 100, 100, 100, white, false},
      {"photo.png", &TFrmOmbrix::BtnLeft, -50, 0, 100, 0, green, false},
      {"ellipse.png", &TFrmOmbrix::BtnBottom, -10, 30, 60, 50, white, false},
      {"ellipse.png", &TFrmOmbrix::BtnTop, 0, 100, 100, 100, green, false},
      {"photo.png", &TFrmOmbrix::BtnRight, 6, 40, 100, 70, green, false},
      {"grey.png", &TFrmOmbrix::BtnBottom, -24, 50, 100, 100, green, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Picture) + ", gap " + std::to_string(c.Gap) + ", transparency " +
                 std::to_string(c.StartTransparency) + " to " + std::to_string(c.EndTransparency) + ", size " +
                 std::to_string(c.Size));
    w->OpenFile(folder + c.Picture, 0);
    ASSERT_TRUE(w->ImageLoaded) << (boxes.Seen.empty() ? std::string() : boxes.Seen[0].Text);
    w->PanelBkColor->SetColor(c.Background);
    std::unique_ptr<TZVBitmap> kept;
    for (const bool removeAlpha : {false, true}) {
      const std::string state = removeAlpha ? "removed" : "kept";
      SCOPED_TRACE("alpha " + state);
      w->CheckBoxRemoveAlpa->SetChecked(removeAlpha);
      w->CheckBoxRemoveAlpaClick(w->CheckBoxRemoveAlpa);
      w->SpinEditSpc->SetValue(0);
      (w.get()->*c.Position)->SetDown(true);
      w->BtnLeftClick(w.get()->*c.Position);
      w->TrackBarTranBegin->SetPosition(c.StartTransparency);
      w->TrackBarTranEnd->SetPosition(100 - c.EndTransparency);
      w->TrackBarSize->SetPosition(100 - c.Size);
      w->SpinEditSpc->SetValue(c.Gap);
      ASSERT_EQ(w->RadudizDis->EnableAlphaChannel(), !removeAlpha);
      const std::vector<bool> clear = UncoveredPixels(w->RadudizDis);
      std::unique_ptr<TZVBitmap> screen = ComposedOnScreen(w->RadudizDis, c.Background);
      const Integer width = screen->Width(), height = screen->Height();
      ASSERT_EQ(size_t(width) * size_t(height), clear.size());
      if (!removeAlpha) {
        kept = std::move(screen);
        screen = std::make_unique<TZVBitmap>();
        screen->Assign(kept.get());
      } else {
        // The background where nothing shows, the blend of what shows over it elsewhere: the
        // picture the view shows with the alpha kept, but for the rounding of two blends.
        EXPECT_LE(MaxDifference(screen.get(), kept.get()), 2);
      }
      for (const char* ext : kEverySaveFormat) {
        // Every format saves the same merge, then flattens it or marks what nothing covers as its
        // index says (PostScript and PDF, slow to read back, as the formats beside them: the test
        // above reads them). The merge is checked in each case by PNG, which keeps it as it is,
        // and the marking by GIF.
        const Integer index = FormatIndexFromFileName(std::string("a.") + ext);
        if (index == 13 || index == 14) continue;
        if (!c.EveryFormat && index != 7 && !(index == 2 && removeAlpha)) continue;
        SCOPED_TRACE(ext);
        const std::string saved = folder + "saved-" + state + "." + ext;
        w->SaveResultAs(saved);
        const std::unique_ptr<TZVBitmap> got = ReadBackAnyFormat(saved);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->Width(), width);
        ASSERT_EQ(got->Height(), height);
        // PNG and TIFF keep the transparency with the alpha kept, GIF and ICO always mark what
        // nothing covers; a Photoshop document with the alpha kept holds the layers apart.
        const bool layers = index == 16 && !removeAlpha;
        const bool transparency = (!removeAlpha && (index == 1 || index == 7)) || index == 2 || index == 6;
        if (!layers) {
          Integer wrong = 0;
          for (Integer y = 0; y < height; ++y)
            for (Integer x = 0; x < width; ++x) {
              const bool shown = !got->HasAlphaChannel() || got->GetAlpha(x, y) != 0;
              if (shown != !(transparency && clear[size_t(y) * size_t(width) + size_t(x)]) && ++wrong <= 3)
                ADD_FAILURE() << "transparency at " << x << ", " << y;
            }
          EXPECT_EQ(wrong, 0);
        }
        // The format's writer on the screen's picture, with the same options and transparency.
        const std::string reference = folder + "screen-" + state + "." + ext;
        {
          TRadudiz view(nullptr);
          TZVBitmap* b = view.GetImageBitmap();
          b->Assign(screen.get());
          if (index == 2 || index == 6)
            for (Integer y = 0; y < height; ++y)
              for (Integer x = 0; x < width; ++x)
                if (clear[size_t(y) * size_t(width) + size_t(x)]) b->SetAlpha(x, y, 0);
          view.GetIOComponent()->GetParams()->AssignCompressionInfo(chosen);
          view.GetIOComponent()->SaveToFile(Utf8ToUtf16(reference));
        }
        const std::unique_ptr<TZVBitmap> want = ReadBackAnyFormat(reference);
        ASSERT_TRUE(want);
        got->RemoveAlphaChannel(true, c.Background);
        want->RemoveAlphaChannel(true, c.Background);
        // With the alpha kept the view blends with a rounding of its own, a level apart at most; a
        // lossy writer may spread that level up to its own error.
        const Integer tolerance = removeAlpha ? 0 : 1 + MaxDifference(screen.get(), want.get());
        // The layers read back from a Photoshop document come without their transparency: what
        // nothing covers has no colour of its own there.
        if (index == kWBMPIndex && !removeAlpha) ExpectOneBitFileShowsScreen(got.get(), want.get(), screen.get());
        else ExpectFileShowsScreen(got.get(), want.get(), tolerance, layers ? &clear : nullptr);
      }
    }
  }
  for (const TMessageBoxRecord& b : boxes.Seen) ADD_FAILURE() << b.Text;
  std::filesystem::remove_all(folder);
}

// The pixels of a PSD's merged image as a peer reads it, 8-bit RGB rows, or empty when the peer
// failed. Pillow's count of layers must be Layers.
std::string PeerMergedRGB(const std::string& Peer, const std::string& File, size_t Layers) {
  const std::string out = File + "." + Peer + ".rgb";
  std::string command;
  if (Peer == "Pillow") {
    WriteBytes(File + ".py", "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                             "assert len(im.layers) == int(sys.argv[3]), im.layers\n"
                             "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())\n");
    command = "/usr/bin/python3 '" + File + ".py' '" + File + "' '" + out + "' " + std::to_string(Layers);
  } else {
    command = "convert '" + File + "[0]' -depth 8 'rgb:" + out + "'";
  }
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return {};
  return ReadBytes(out);
}

// The Photoshop document of a picture with its reflection, for the pictures whose documents lost
// something: a black-and-white picture (its 1-bit layers gave a 1-bit document without layers,
// the fade thresholded), a 1-bit palette picture whose white is transparent (an indexed document
// with layers, which no peer opens) and a picture clear at its top left (the merged image's first
// pixel left as the rendering's bitmap had it). Each document holds the view's two layers, pixels
// and alpha, and a merged image that is the screen's picture on the view's background, every
// pixel; Pillow and ImageMagick open it and show that picture; and the save, made after saves of
// other pictures in other formats, writes the same bytes as a window that saved nothing before.
TEST(OmbrixSave, APhotoshopDocumentKeepsTheLayersAndTheScreensPictureOfEveryPicture) {
  const std::string folder = MakeProgramFolder("save-psd-pictures");
  TBoxes boxes;
  const char* pictures[] = {"black-white-40x30.png", "palette-1bit-clear-white-40x30.png",
                            "clear-left-columns-30x20.png"};
  std::vector<std::string> peers;
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0) peers.push_back("Pillow");
  else GTEST_LOG_(INFO) << "Pillow is not installed: the documents are not opened by it";
  if (HasPeer("convert")) peers.push_back("ImageMagick");
  else GTEST_LOG_(INFO) << "ImageMagick is not installed: the documents are not opened by it";
  std::vector<std::string> fresh;
  // Each picture in a window of its own; a failure ends the checks of that picture only.
  const auto check = [&](const char* picture) {
    SCOPED_TRACE(picture);
    auto w = MakeWindow(folder);
    w->OpenFile(DataFile(picture), 0);
    ASSERT_TRUE(w->ImageLoaded);
    const std::string file = folder + picture + ".psd";
    w->SaveResultAs(file);
    fresh.push_back(ReadBytes(file));
    TRadudizView* view = w->RadudizDis;
    TMemoryStream stream;
    stream.LoadFromFile(file);
    TZVBitmap unread;
    TIOParams params;
    TZVPSDLayerList layers;
    TZVProgressRecord progress;
    ReadPSDStream(&stream, &unread, &params, &layers, true, progress);
    ASSERT_EQ(layers.size(), 2u);
    for (Integer i = 0; i < 2; ++i) {
      SCOPED_TRACE("layer " + std::to_string(i));
      TZVLayer* shown = view->GetLayer(i);
      const TZVBitmap *mine = shown->GetBitmap(), *g = layers[size_t(i)]->GetBitmap();
      EXPECT_EQ(layers[size_t(i)]->PosX(), shown->PosX());
      EXPECT_EQ(layers[size_t(i)]->PosY(), shown->PosY());
      ASSERT_EQ(g->Width(), mine->Width());
      ASSERT_EQ(g->Height(), mine->Height());
      ASSERT_TRUE(g->HasAlphaChannel());
      Integer wrong = 0;
      for (Integer y = 0; y < g->Height(); ++y)
        for (Integer x = 0; x < g->Width(); ++x)
          if ((g->GetAlpha(x, y) != mine->GetAlpha(x, y) || !(g->GetPixelAsRGB(x, y) == mine->GetPixelAsRGB(x, y))) &&
              ++wrong <= 3)
            ADD_FAILURE() << "at " << x << ", " << y;
      EXPECT_EQ(wrong, 0);
    }
    const std::unique_ptr<TZVBitmap> screen = ComposedOnScreen(view, view->Background());
    TRadudizIO merged(nullptr);
    ASSERT_TRUE(merged.LoadFromFile(Utf8ToUtf16(file))) << merged.LastError();
    ASSERT_EQ(merged.WorkBitmap()->Width(), screen->Width());
    ASSERT_EQ(merged.WorkBitmap()->Height(), screen->Height());
    ExpectFileShowsScreen(merged.WorkBitmap(), screen.get(), 0);
    std::string rows;
    for (Integer y = 0; y < screen->Height(); ++y)
      for (Integer x = 0; x < screen->Width(); ++x) {
        const TRGB p = *screen->GetPixel24Address(x, y);
        rows += {char(p.r), char(p.g), char(p.b)};
      }
    for (const std::string& peer : peers) EXPECT_TRUE(PeerMergedRGB(peer, file, 2) == rows) << peer;
  };
  for (const char* picture : pictures) check(picture);
  ASSERT_EQ(fresh.size(), std::size(pictures));
  // One window: before each picture, another picture saved as DICOM, GIF and PSD.
  auto w = MakeWindow(folder);
  for (size_t i = 0; i < std::size(pictures); ++i) {
    SCOPED_TRACE(pictures[i]);
    w->OpenFile(DataFile(pictures[(i + 1) % std::size(pictures)]), 0);
    for (const char* other : {"other.dcm", "other.gif", "other.psd"}) w->SaveResultAs(folder + other);
    w->OpenFile(DataFile(pictures[i]), 0);
    const std::string file = folder + "after-others.psd";
    w->SaveResultAs(file);
    EXPECT_TRUE(ReadBytes(file) == fresh[i]);
  }
  w.reset();
  for (const TMessageBoxRecord& b : boxes.Seen) ADD_FAILURE() << b.Text;
  std::filesystem::remove_all(folder);
}

bool SameFolder(const std::string& A, const std::string& B) {
  std::error_code e;
  return std::filesystem::equivalent(A, B, e);
}

// Each Save As proposes the opened picture's folder and type, not those of the file saved last,
// and no name of that file.
TEST(OmbrixSave, SaveAsProposesTheOpenedPicturesFolderAndTypeEveryTime) {
  namespace fs = std::filesystem;
  const std::string folder = MakeProgramFolder("save-proposal");
  const std::string pictures = folder + "Pictures", out = folder + "out";
  fs::create_directories(pictures);
  fs::create_directories(out);
  TBoxes boxes;
  auto w = MakeWindow(folder);
  for (const char* name : {"photo640.jpg", "photo500.bmp"}) {
    TRadudiz picture(nullptr);
    picture.GetImageBitmap()->AllocateFilled(16, 12, TColorFromRGB(90, 120, 200), 255);
    picture.GetImageBitmap()->RemoveAlphaChannel(false, 0);
    picture.GetIOComponent()->SaveToFile(Utf8ToUtf16(pictures + "/" + name));
  }
  w->EnsureFileDialogs();
  const auto open = [&](const std::string& Name) {
    WhenDialogShows(w->OpenRadudizDialog1, [&](TFileDialog& d) {
      d.TypeName(pictures + "/" + Name);
      d.ClickOk();
    });
    w->BtnOpen->Click();
    ASSERT_EQ(w->KvStatusPane1->Caption(), pictures + "/" + Name);
  };
  struct TProposal {
    Integer Type = -1;
    std::string Folder, Name;
  };
  // Save As: what the dialog proposes, then the file saved as Name in Folder with type Type (or
  // the dialog cancelled when Name is empty).
  const auto saveAs = [&](const std::string& Folder, const std::string& Name, Integer Type) {
    TProposal seen;
    WhenDialogShows(w->SaveRadudizDialog1, [&](TFileDialog& d) {
      seen = {d.FilterIndex(), d.Folder(), d.NameText()};
      if (Name.empty()) return d.ClickCancel();
      d.SelectType(Type);
      d.TypeName(Folder + "/" + Name);
      d.ClickOk();
    });
    w->BtnSaveAs->Click();
    return seen;
  };

  open("photo640.jpg");
  TProposal first = saveAs(out, "result.png", 7);
  EXPECT_EQ(first.Type, 3);
  EXPECT_TRUE(SameFolder(first.Folder, pictures)) << first.Folder;
  ASSERT_TRUE(fs::exists(out + "/result.png"));

  open("photo500.bmp");
  TProposal second = saveAs("", "", 0);
  EXPECT_EQ(second.Type, 5);
  EXPECT_TRUE(SameFolder(second.Folder, pictures)) << second.Folder;
  EXPECT_EQ(second.Name.find("result"), std::string::npos) << second.Name;
  for (const TMessageBoxRecord& b : boxes.Seen) ADD_FAILURE() << b.Text;
  fs::remove_all(folder);
}

}  // namespace zvt_ombrix_save_test
