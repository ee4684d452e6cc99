// The tool's window on a real display, driven by injected input as a user would drive it: a
// small picture opened, the settings changed, the result saved as PNG and BMP and compared with
// pixels worked out by hand; formats without a writer and a failed save over an existing file;
// the settings file after closing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FormControls.h"
#include "KvBmpBtn.h"
#include "KvPanel.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "KvStatus.h"
#include "KvToolBtn.h"
#include "KvTrkBar.h"
#include "MessageBox.h"
#include "StrUtils.h"
#include "WinApi.h"
#include "ombrix_test_support.h"
#include "radudizio.h"
#include "radudizview.h"
#include "zvtestsupport.h"
#include "zvxBitmaps.h"
#include "ExtCtrls.h"
#include "FileDialog.h"
#include "zviopreviews.h"
#include "zvopensavedlg.h"

namespace zvt_ombrix_onscreen_test {

using namespace ombrixtest;

namespace {

// Until Done: the wait ends on the event; its limit only bounds a hang.
template <typename F>
void PumpUntilDone(F Done) {
  zvtest::PumpUntilShown(Done);
}

void Pump(Integer Ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A left click in the middle of a control (or at Offset inside it).
void ClickOn(TForm* Form, TControl* Control, TPoint Offset = TPoint{-1, -1}) {
  if (Offset.X < 0) Offset = TPoint{Control->Width() / 2, Control->Height() / 2};
  const TPoint p = Form->ScreenToClient(Control->ClientToScreen(Offset));
  InjectMouse(Form, WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
  InjectMouse(Form, WM_LBUTTONUP, {}, p.X, p.Y);
  Pump(20);
}

void Press(TWinControl* Control, Word Key, Integer Times = 1, char16_t Char = 0) {
  for (Integer i = 0; i < Times; ++i) {
    InjectKey(Control, Key, {}, true, Char);
    InjectKey(Control, Key, {}, false, Char);
  }
  Pump(10);
}

// The track bar at a position: a click on its thumb gives it the focus, Home and Right do the rest.
void SetTrackBar(TForm* Form, TKvTrackBar* Bar, Integer Position) {
  const TRect thumb = Bar->ThumbRect();
  ClickOn(Form, Bar, TPoint{(thumb.Left + thumb.Right) / 2, (thumb.Top + thumb.Bottom) / 2});
  Press(Bar, VK_HOME);
  Press(Bar, VK_RIGHT, Position);
}

struct TPixel {
  int R, G, B, A;
};

// The pixels of a saved file, read back through the library.
std::vector<TPixel> ReadBack(const std::string& File, Integer& W, Integer& H) {
  TRadudiz view(nullptr);
  EXPECT_TRUE(view.GetIOComponent()->LoadFromFile(Utf8ToUtf16(File), false)) << File;
  TZVBitmap* b = view.GetImageBitmap();
  b->SetPixelFormat(zv24RGB);
  W = b->Width();
  H = b->Height();
  std::vector<TPixel> px;
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) {
      const TRGB c = *b->GetPixel24Address(x, y);
      px.push_back(TPixel{c.r, c.g, c.b, b->HasAlphaChannel() ? b->GetAlpha(x, y) : 255});
    }
  return px;
}

void ExpectNear(const TPixel& Got, const TPixel& Want, bool CheckColour, const std::string& Where) {
  EXPECT_NEAR(Got.A, Want.A, 1) << Where;
  if (!CheckColour) return;
  EXPECT_NEAR(Got.R, Want.R, 2) << Where;
  EXPECT_NEAR(Got.G, Want.G, 2) << Where;
  EXPECT_NEAR(Got.B, Want.B, 2) << Where;
}

// Open through the toolbar's button and the open dialog.
void OpenThroughTheDialog(TFrmOmbrix* W, const std::string& Folder, const std::string& Name) {
  W->EnsureFileDialogs();
  WhenDialogShows(W->OpenRadudizDialog1, [&](TFileDialog& sys) {
    sys.SetFolder(Folder);
    sys.SelectFiles({Name});
    sys.ClickOk();
  });
  ClickOn(W, W->BtnOpen);
  PumpUntilDone([&] { return W->ImageLoaded; });
}

// Save As through the toolbar's button and the save dialog, with the type of the given index.
void SaveThroughTheDialog(TFrmOmbrix* W, const std::string& Folder, const std::string& Name, Integer Type,
                          Integer* ProposedType = nullptr) {
  bool done = false;
  W->EnsureFileDialogs();
  WhenDialogShows(W->SaveRadudizDialog1, [&](TFileDialog& sys) {
    if (ProposedType) *ProposedType = sys.FilterIndex();
    sys.SetFolder(Folder);
    sys.SelectType(Type);
    sys.TypeName(Name);
    sys.ClickOk();
    done = true;
  });
  ClickOn(W, W->BtnSaveAs);
  PumpUntilDone([&] { return done; });
  Pump(50);
}

// A key pressed and released where the keyboard focus is, as a user types.
void Key(Word K) {
  InjectKey(nullptr, K, {}, true);
  InjectKey(nullptr, K, {}, false);
  Pump(10);
}

// Tab through the window until Control holds the keyboard focus (a round of its controls at most).
bool TabTo(TWinControl* Control) {
  for (Integer i = 0; i < 40 && !Control->Focused(); ++i) Key(VK_TAB);
  return Control->Focused();
}

// The item of a list chosen by the keyboard: focused by Tab, then Down or Up from the item shown
// (each step chooses the item it reaches, as a user stepping through the list does).
void ChooseByKeys(TComboBox* List, Integer Index) {
  ASSERT_TRUE(TabTo(List));
  for (Integer i = 0; i < List->Items()->Count() && List->ItemIndex() != Index; ++i)
    Key(List->ItemIndex() < Index ? VK_DOWN : VK_UP);
  ASSERT_EQ(List->ItemIndex(), Index);
}

// Save As through the toolbar's button: in the save dialog the type and the name, then 高级...
// by the keyboard once for each of Options, each run in the save-options dialog once it is ready
// (it ends that dialog with its keys); the count of those that opened, then OK.
Integer SaveWithOptions(TFrmOmbrix* W, const std::string& Folder, const std::string& Name,
                        const std::vector<std::function<void(TfIOPreviews&)>>& Options, Integer Type = 1) {
  bool done = false;
  Integer shown = 0;
  W->EnsureFileDialogs();
  TSaveRadudizDialog* dialog = W->SaveRadudizDialog1;
  WhenDialogShows(dialog, [&](TFileDialog& sys) {
    sys.SetFolder(Folder);
    sys.SelectType(Type);
    sys.TypeName(Name);
    for (const auto& act : Options) {
      TTimer* watch = new TTimer(W);
      watch->SetInterval(1);
      watch->OnTimer = [&](TObject*) {
        for (Integer i = 0; i < Screen->FormCount(); ++i)
          if (auto* f = dynamic_cast<TfIOPreviews*>(Screen->Forms(i)); f && f->Ready() && f->Visible()) {
            watch->SetEnabled(false);
            ++shown;
            act(*f);
            return;
          }
      };
      if (TabTo(dialog->AdvancedButton())) Key(VK_SPACE);
      watch->SetEnabled(false);
      delete watch;
    }
    sys.ClickOk();
    done = true;
  });
  ClickOn(W, W->BtnSaveAs);
  PumpUntilDone([&] { return done; });
  Pump(50);
  return shown;
}


// A 40 x 30 photograph of smooth colours written as File (its type by its name).
void WritePhoto(const std::string& File) {
  TRadudiz maker(nullptr);
  TZVBitmap* photo = maker.GetImageBitmap();
  photo->Allocate(40, 30, zv24RGB);
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 40; ++x) *photo->GetPixel24Address(x, y) = TRGB{Byte(x * 6), Byte(y * 8), Byte(200 - x * 4)};
  maker.GetIOComponent()->SaveToFile(Utf8ToUtf16(File), zvfUnknown);
}
}  // namespace

TEST(OmbrixOnScreen, ReflectionFromInputToSavedFiles) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  const std::string folder = MakeProgramFolder("onscreen");
  // The background fill colour comes from the settings: red.
  WriteBytes(folder + "Options.ini", "[OPTIONS]\r\nBkColor=255\r\n");
  std::vector<TMessageBoxRecord> boxes;
  SetMessageBoxRecorder([&](const TMessageBoxRecord& b) {
    boxes.push_back(b);
    return IDOK;
  });
  auto w = MakeWindow(folder);
  w->Show();
  // Input goes where the window is once the display shows it: the status bar's colours at the
  // bottom of the client area.
  const TPoint bar = w->KvStatusBar1->ClientToScreen(TPoint{40, 10});
  PumpUntilDone([&] { return (CaptureScreen(TRect{bar.X, bar.Y, bar.X + 1, bar.Y + 1})[0] & 0xFFFFFF) != 0; });
  Pump(300);

  OpenThroughTheDialog(w.get(), ZV_TEST_DATA_DIR, "columns-10x4.png");
  ASSERT_TRUE(w->ImageLoaded);
  EXPECT_EQ(w->KvStatusPane1->Caption(), DataFile("columns-10x4.png"));
  // Right of the picture, a gap of -2, a share of 50 %, 20 % transparency at the start (alpha
  // 204) and 100 % at the end (alpha 0), grey, a wave whose length is 0 (no change).
  ClickOn(w.get(), w->BtnRight);
  ASSERT_EQ(w->GetReflectionPosition(), 3);
  ClickOn(w.get(), w->SpinEditSpc);
  Press(w->SpinEditSpc, VK_DOWN, 2);
  ASSERT_EQ(w->SpinEditSpc->AsInteger(), -2);
  SetTrackBar(w.get(), w->TrackBarSize, 50);
  SetTrackBar(w.get(), w->TrackBarTranBegin, 20);
  ASSERT_EQ(w->Label9->Caption(), "50%");
  ASSERT_EQ(w->Label1->Caption(), "20%");
  ClickOn(w.get(), w->RadioButtonH);
  ASSERT_TRUE(w->RadioButtonH->Checked());
  w->ActivateSettingsPage(1);
  Pump(50);
  ClickOn(w.get(), w->SpinEditBC);
  Press(w->SpinEditBC, VK_DOWN, 30);
  ASSERT_EQ(w->SpinEditBC->AsInteger(), 0);
  ClickOn(w.get(), w->CheckBoxWave, TPoint{6, w->CheckBoxWave->Height() / 2});
  ASSERT_TRUE(w->CheckBoxWave->Checked());

  // Kept alpha, as PNG. Grey of column x: (21 R + 71 G + 8 B) / 100 = 92, 94, 97, 100, 102, 105,
  // 107, 110, 113, 115. The reflection (columns 8..17) is the picture mirrored: its column j
  // holds the grey of column 9 - j with the fade 204, 163, 122, 82, 41, then 0 (e = 40.8, L = 5).
  const std::string png = folder + "result.png";
  Integer proposed = 0;
  SaveThroughTheDialog(w.get(), folder, "result.png", 7, &proposed);
  EXPECT_EQ(proposed, 7);  // the opened file's type
  Integer W = 0, H = 0;
  std::vector<TPixel> got = ReadBack(png, W, H);
  ASSERT_EQ(W, 18);
  ASSERT_EQ(H, 4);
  const TPixel wantPng[18] = {
      {10, 100, 240, 255}, {30, 100, 220, 255}, {50, 100, 200, 255}, {70, 100, 180, 128}, {90, 100, 160, 255},
      {110, 100, 140, 255}, {130, 100, 120, 255}, {150, 100, 100, 255},
      // Over the picture: (grey x a + picture x (255 - a)) / 255.
      {126, 112, 108, 255}, {141, 108, 94, 255},
      // Over the transparent added area: the reflection as it is.
      {110, 110, 110, 122}, {107, 107, 107, 82}, {105, 105, 105, 41},
      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      ExpectNear(got[size_t(y * W + x)], wantPng[x], wantPng[x].A > 0, "png " + std::to_string(x) + "," + std::to_string(y));

  // Removing the alpha channel on red, as BMP: the file holds what the screen shows, the layers
  // flattened once onto what lies under them: the reflection over the added area onto red (its
  // column j: red + (grey - red) x a / 255), over the picture where they overlap onto the picture,
  // as with the alpha kept.
  ClickOn(w.get(), w->CheckBoxRemoveAlpa, TPoint{6, w->CheckBoxRemoveAlpa->Height() / 2});
  ASSERT_TRUE(w->CheckBoxRemoveAlpa->Checked());
  EXPECT_FALSE(w->RadudizDis->EnableAlphaChannel());
  const std::string bmp = folder + "result.bmp";
  SaveThroughTheDialog(w.get(), folder, "result.bmp", 5);
  got = ReadBack(bmp, W, H);
  ASSERT_EQ(W, 18);
  const TPixel wantBmp[18] = {
      {10, 100, 240, 255}, {30, 100, 220, 255}, {50, 100, 200, 255}, {162, 50, 90, 255}, {90, 100, 160, 255},
      {110, 100, 140, 255}, {130, 100, 120, 255}, {150, 100, 100, 255},
      {126, 112, 108, 255}, {141, 108, 94, 255},
      {186, 53, 53, 255}, {207, 34, 34, 255}, {231, 17, 17, 255},
      {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}};
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      ExpectNear(got[size_t(y * W + x)], wantBmp[x], true, "bmp " + std::to_string(x) + "," + std::to_string(y));
  EXPECT_TRUE(boxes.empty());

  // A format without a writer: the error box, and an existing file of that name stays as it was.
  const std::string kept = folder + "kept.wmf";
  WriteBytes(kept, "old metafile contents\n");
  w->SaveResultAs(kept);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Flags, MB_OK | MB_ICONERROR);
  EXPECT_FALSE(boxes[0].Text.empty());
  EXPECT_EQ(ReadBytes(kept), "old metafile contents\n");

  // The document formats through the dialog: PostScript and PDF.
  SaveThroughTheDialog(w.get(), folder, "result.ps", 13);
  EXPECT_EQ(ReadBytes(folder + "result.ps").substr(0, 11), "%!PS-Adobe-");
  SaveThroughTheDialog(w.get(), folder, "result.pdf", 14);
  EXPECT_EQ(ReadBytes(folder + "result.pdf").substr(0, 5), "%PDF-");
  if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("qpdf --check " + folder + "result.pdf >/dev/null 2>&1").c_str()), 0);
  }
  EXPECT_EQ(boxes.size(), 1u);

  // An animated GIF opens through the dialog as its first frame (made by Pillow when present).
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string gif = folder + "anim.gif";
  WriteBytes(folder + "anim.py",
             "from PIL import Image\n"
             "f = [Image.new('RGB', (6, 3), c) for c in ((0, 200, 0), (0, 0, 200))]\n"
             "f[0].save('" + gif + "', save_all=True, append_images=f[1:], duration=50)\n");
  if (std::system((python + " " + folder + "anim.py 2>/dev/null").c_str()) == 0) {
    w->ImageLoaded = false;
    OpenThroughTheDialog(w.get(), folder, "anim.gif");
    ASSERT_TRUE(w->ImageLoaded);
    EXPECT_EQ(w->KvStatusPane1->Caption(), gif);
    // The picture stands at the left of the canvas, its reflection to the right.
    TZVBitmap* frame = w->RadudizDis->GetLayer(0)->GetBitmap();
    ASSERT_GE(frame->Width(), 6);
    EXPECT_EQ(frame->GetPixel24Address(1, 1)->g, 200);
    EXPECT_EQ(frame->GetPixel24Address(1, 1)->b, 0);
  } else {
    GTEST_LOG_(INFO) << "Pillow is not installed: no animated GIF to open";
  }

  w->Hide();
  w.reset();
  SetMessageBoxRecorder(nullptr);
  EXPECT_EQ(ReadBytes(folder + "Options.ini"),
            "[OPTIONS]\r\nBkColor=255\r\nPos=3\r\nDis=-2\r\nSize=50\r\nTranB=20\r\nTranE=100\r\nWave=1\r\n"
            "Amplitude=10\r\nWaveLength=0\r\nPhase=0\r\nColor=1\r\nRemoveAlpa=1\r\n\r\n[LANGUAGE]\r\nDefault=6\r\n");
}

// The path: a JPEG-compressed TIFF saved with the alpha channel removed; with the alpha
// kept the same options cannot hold the picture, and the box says in the tool's language what
// to change; 高级... then still opens the options dialog (Cancel leaves it as it was), where
// another compression is chosen and previewed, all by the keyboard; the TIFF is then written
// with its transparency, and so is one saved right after the picture was opened again.
TEST(OmbrixOnScreen, TiffOptionsThatCannotHoldTheAlphaCanBeChangedAgain) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  const std::string folder = MakeProgramFolder("onscreen-tiff-options");
  std::vector<TMessageBoxRecord> boxes;
  SetMessageBoxRecorder([&](const TMessageBoxRecord& b) {
    boxes.push_back(b);
    return IDOK;
  });
  auto w = MakeWindow(folder);
  WritePhoto(folder + "photo.jpg");
  ASSERT_TRUE(std::filesystem::exists(folder + "photo.jpg"));
  w->Show();
  Pump(300);
  // On the Additional page, the alpha channel removed; then the photo.
  w->ActivateSettingsPage(1);
  Pump(50);
  ClickOn(w.get(), w->CheckBoxRemoveAlpa, TPoint{6, w->CheckBoxRemoveAlpa->Height() / 2});
  ASSERT_TRUE(w->CheckBoxRemoveAlpa->Checked());
  OpenThroughTheDialog(w.get(), folder, "photo.jpg");
  ASSERT_TRUE(w->ImageLoaded);
  auto compressionList = [](TfIOPreviews& f) {
    return f.PageControl1->ActivePage() == f.TabSheetTIFF2 ? f.ComboBox16 : f.ComboBox2;
  };
  auto itemOf = [](TComboBox* List, const std::string& Text) {
    for (Integer i = 0; i < List->Items()->Count(); ++i)
      if (List->Items()->Strings(i) == Text) return i;
    return Integer(0);
  };
  auto readBack = [](const std::string& File, bool& Alpha) {
    TRadudiz view(nullptr);
    EXPECT_TRUE(view.GetIOComponent()->LoadFromFile(Utf8ToUtf16(File), false)) << File;
    TZVBitmap* b = view.GetImageBitmap();
    Alpha = false;
    for (Integer y = 0; b->HasAlphaChannel() && y < b->Height(); ++y)
      for (Integer x = 0; x < b->Width(); ++x) Alpha |= b->GetAlpha(x, y) < 255;
    return Integer(view.GetIOComponent()->GetParams()->TIFF_Compression);
  };

  // Compression JPEG, chosen by the keyboard and confirmed with Enter on OK.
  const auto chooseJpeg = [&](TfIOPreviews& f) {
    ChooseByKeys(compressionList(f), itemOf(compressionList(f), "JPEG"));
    ASSERT_TRUE(TabTo(f.btnOK));
    Key(VK_RETURN);
  };
  EXPECT_EQ(SaveWithOptions(w.get(), folder, "jpeg.tif", {chooseJpeg}), 1);
  bool alpha = true;
  EXPECT_EQ(readBack(folder + "jpeg.tif", alpha), 7);
  EXPECT_FALSE(alpha);
  EXPECT_TRUE(boxes.empty());

  // The alpha kept: the same options are refused, by a box that says what to change.
  ClickOn(w.get(), w->CheckBoxRemoveAlpa, TPoint{6, w->CheckBoxRemoveAlpa->Height() / 2});
  ASSERT_FALSE(w->CheckBoxRemoveAlpa->Checked());
  EXPECT_EQ(SaveWithOptions(w.get(), folder, "refused.tif", {}), 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "refused.tif"));
  EXPECT_EQ(boxes.size(), 1u);
  const std::string refusal = boxes.empty() ? std::string() : boxes[0].Text;
  EXPECT_NE(refusal.find("JPEG compression cannot hold the image's transparency"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(w->SaveRadudizDialog1->AdvancedButton()->Caption()), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("\xE5\x8E\xBB\xE9\x99\xA4 Alpha"), std::string::npos) << refusal;  // 去除 Alpha

  // 高级... opens the options dialog whatever its preview meets; Escape cancels it, the second
  // time another compression is chosen, previewed and confirmed.
  std::string failure, caption;
  const auto cancel = [&](TfIOPreviews& f) {
    failure = f.ResultFailure();
    caption = f.Caption();
    Key(VK_ESCAPE);
  };
  const auto choosePackBits = [&](TfIOPreviews& f) {
    EXPECT_FALSE(f.ResultFailure().empty());
    ChooseByKeys(compressionList(f), itemOf(compressionList(f), "Packbits"));
    ASSERT_TRUE(TabTo(f.btnPreview));
    Key(VK_SPACE);
    EXPECT_EQ(f.ResultFailure(), "");
    ASSERT_TRUE(TabTo(f.btnOK));
    Key(VK_RETURN);
  };
  EXPECT_EQ(SaveWithOptions(w.get(), folder, "kept.tif", {cancel, choosePackBits}), 2);
  EXPECT_NE(failure.find("JPEG compression cannot hold the image's transparency"), std::string::npos) << failure;
  EXPECT_EQ(caption, "Result cannot be shown but parameters may be entered");
  EXPECT_EQ(readBack(folder + "kept.tif", alpha), 8);
  EXPECT_TRUE(alpha);

  // Right after the picture was opened again, the options chosen last still hold it.
  OpenThroughTheDialog(w.get(), folder, "photo.jpg");
  EXPECT_EQ(SaveWithOptions(w.get(), folder, "again.tif", {}), 0);
  EXPECT_EQ(readBack(folder + "again.tif", alpha), 8);
  EXPECT_TRUE(alpha);
  EXPECT_EQ(boxes.size(), 1u);
  w->Hide();
  w.reset();
  SetMessageBoxRecorder(nullptr);
}

// A JPEG 2000 rate of 0 typed into the options dialog's Rate box (which counts thousandths): the
// preview and the tool's box give the reason in those thousandths, and the box offers no removal
// of the alpha channel, which would not help a rate.
TEST(OmbrixOnScreen, AJpeg2000RateRefusalSaysTheRateAsTheBoxCountsIt) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  const std::string folder = MakeProgramFolder("onscreen-jp2-rate");
  std::vector<TMessageBoxRecord> boxes;
  SetMessageBoxRecorder([&](const TMessageBoxRecord& b) {
    boxes.push_back(b);
    return IDOK;
  });
  auto w = MakeWindow(folder);
  WritePhoto(folder + "photo.jpg");
  w->Show();
  Pump(300);
  OpenThroughTheDialog(w.get(), folder, "photo.jpg");
  ASSERT_TRUE(w->ImageLoaded);
  const std::string reason =
      "JPEG 2000 writing: rate 0 is not above 0; choose a rate from 1 to 1000 (1000 keeps every detail)";
  std::string previewed;
  const auto rateZero = [&](TfIOPreviews& f) {
    // The box's text chosen whole (Ctrl+A) and typed over.
    ASSERT_TRUE(TabTo(f.Edit15));
    InjectKey(f.Edit15, 'A', ssCtrl, true, u'\x01');
    InjectKey(f.Edit15, 'A', ssCtrl, false, u'\x01');
    Press(f.Edit15, '0', 1, u'0');
    ASSERT_EQ(f.Edit15->Text(), "0");
    ASSERT_TRUE(TabTo(f.btnPreview));
    Key(VK_SPACE);
    previewed = f.ResultFailure();
    ASSERT_TRUE(TabTo(f.btnOK));
    Key(VK_RETURN);
  };
  EXPECT_EQ(SaveWithOptions(w.get(), folder, "x.jp2", {rateZero}, 11), 1);
  EXPECT_EQ(previewed, reason);
  EXPECT_FALSE(std::filesystem::exists(folder + "x.jp2"));
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& text = boxes[0].Text;
  EXPECT_NE(text.find(reason), std::string::npos) << text;
  EXPECT_NE(text.find(w->SaveRadudizDialog1->AdvancedButton()->Caption()), std::string::npos) << text;
  EXPECT_EQ(text.find("Alpha"), std::string::npos) << text;
  w->Hide();
  w.reset();
  SetMessageBoxRecorder(nullptr);
}

// While an option change recomposes a large picture the window goes on painting, and a change
// made meanwhile supersedes the running composition: the result is the newest settings' one.
TEST(OmbrixOnScreen, TheWindowRepaintsWhileComposingAndTheNewestChangeWins) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  auto w = MakeWindow(MakeProgramFolder("onscreen-busy"));
  w->Show();
  Pump(200);
  // The picture as opening leaves it.
  TZVBitmap* picture = w->SourceView->GetImageBitmap();
  picture->Allocate(900, 600, zv24RGB);
  for (Integer y = 0; y < 600; ++y) {
    auto* row = static_cast<TRGB*>(picture->GetScanline(y));
    for (Integer x = 0; x < 900; ++x) row[x] = TRGB{Byte(x), Byte(y), Byte(x + y)};
  }
  w->ImageLoaded = true;
  RemoveReflectionLayers(w->RadudizDis);
  w->ReflectionLayer = AddReflectionLayer(w->RadudizDis);
  w->BtnLeftClick(w->BtnBottom);

  // A timer asks for repaints; the view counts those it makes while a composition runs. The
  // first tick during a composition also moves the size bar.
  Integer paints = 0, ticks = 0;
  w->RadudizDis->OnPaint = [&](TObject*) {
    if (w->Composing()) ++paints;
  };
  TTimer* timer = new TTimer(w.get());
  timer->SetInterval(1);
  timer->OnTimer = [&](TObject*) {
    if (!w->Composing()) return;
    if (ticks++ == 0) w->TrackBarSize->SetPosition(40);
    w->RadudizDis->Invalidate();
  };
  for (Integer i = 0; i < 40 && paints == 0; ++i) {
    w->RadioButtonH->SetChecked(!w->RadioButtonH->Checked());
    w->TrackBarTranBeginChange(w->RadioButtonH);
  }
  timer->SetEnabled(false);
  EXPECT_GT(ticks, 0);
  EXPECT_GT(paints, 0);
  EXPECT_FALSE(w->Composing());

  ASSERT_EQ(w->CurrentSettings().Share, 60);
  TRadudiz expected(nullptr);
  expected.SetBackground(w->RadudizDis->Background());
  RemoveReflectionLayers(&expected);
  AddReflectionLayer(&expected);
  RunReflectionSteps(&expected, w->SourceView.get(), w->CurrentSettings(), 1,
                     ComposeSteps({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (Integer i = 0; i < 2; ++i) {
    TZVBitmap *a = expected.GetLayer(i)->GetBitmap(), *b = w->RadudizDis->GetLayer(i)->GetBitmap();
    ASSERT_EQ(a->Width(), b->Width());
    ASSERT_EQ(a->Height(), b->Height());
    for (Integer y = 0; y < a->Height(); y += 7)
      for (Integer x = 0; x < a->Width(); x += 5) {
        ASSERT_EQ(a->GetAlpha(x, y), b->GetAlpha(x, y)) << i << ": " << x << "," << y;
        ASSERT_EQ(a->GetPixel24Address(x, y)->g, b->GetPixel24Address(x, y)->g) << i << ": " << x << "," << y;
      }
  }
  w->Hide();
}

// Saving a large result through the dialog: the window goes on painting while the file is
// written, the status bar shows the write's percent, and the opened file's path comes back.
TEST(OmbrixOnScreen, TheWindowRepaintsAndShowsProgressWhileSaving) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  const std::string folder = MakeProgramFolder("onscreen-save");
  auto w = MakeWindow(folder);
  w->Show();
  Pump(200);
  TZVBitmap* picture = w->SourceView->GetImageBitmap();
  picture->Allocate(1200, 800, zv24RGB);
  for (Integer y = 0; y < 800; ++y) {
    auto* row = static_cast<TRGB*>(picture->GetScanline(y));
    for (Integer x = 0; x < 1200; ++x) row[x] = TRGB{Byte(x * 3 + y), Byte(y), Byte((x ^ y) * 7)};
  }
  w->ImageLoaded = true;
  w->BtnSaveAs->SetEnabled(true);
  w->KvStatusPane1->SetCaption(folder + "photo.png");
  RemoveReflectionLayers(w->RadudizDis);
  w->ReflectionLayer = AddReflectionLayer(w->RadudizDis);
  w->BtnLeftClick(w->BtnBottom);

  // A timer asks for repaints while the save runs; the view counts those it makes meanwhile.
  Integer paints = 0;
  bool sawPercent = false;
  w->RadudizDis->OnPaint = [&](TObject*) {
    if (w->Saving()) ++paints;
  };
  TTimer* timer = new TTimer(w.get());
  timer->SetInterval(1);
  timer->OnTimer = [&](TObject*) {
    if (!w->Saving()) return;
    const std::string caption = w->KvStatusBar1->SimpleCaption();
    sawPercent |= w->KvStatusBar1->SimpleStatus() && caption.size() > 1 && caption.back() == '%';
    w->RadudizDis->Invalidate();
  };
  for (Integer i = 0; i < 5 && (paints == 0 || !sawPercent); ++i) SaveThroughTheDialog(w.get(), folder, "big.png", 7);
  timer->SetEnabled(false);
  w->RadudizDis->OnPaint = nullptr;
  EXPECT_GT(paints, 0);
  EXPECT_TRUE(sawPercent);
  EXPECT_FALSE(w->Saving());
  EXPECT_FALSE(w->KvStatusBar1->SimpleStatus());
  EXPECT_EQ(w->KvStatusPane1->Caption(), folder + "photo.png");
  Integer W = 0, H = 0;
  ReadBack(folder + "big.png", W, H);
  EXPECT_EQ(W, 1200);
  EXPECT_EQ(H, 1600);
  w->Hide();
}

}  // namespace zvt_ombrix_onscreen_test
