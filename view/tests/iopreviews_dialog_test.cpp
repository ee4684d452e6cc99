// The save-options dialog and its live preview, shown modally and driven as the user would.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "ComCtrls.h"
#include "FormControls.h"
#include "Graphics.h"
#include "ImageControl.h"
#include "Lists.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "hyzvutils.h"
#include "radudizio.h"
#include "radudizmio.h"
#include "radudizview.h"
#include "view_test_support.h"
#include "zvcolorbutton.h"
#include "zvformats.h"
#include "zvlzw.h"
#include "zvmultibmp.h"
#include "zvvirtlist.h"
#include "FileDialog.h"
#include "zvioparams.h"
#include "zvopensavedlg.h"
#include "zviopreviews.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"
#include "zvtexthelpers.h"
#include "zvwordtable.h"
#include "zvwords.h"
#include "zvxBitmaps.h"

namespace zvt_iopreviews_dialog_test {

namespace {
struct TPreviewsRun {
  TIOParams Params;
  std::unique_ptr<TZVBitmap> Image;
  explicit TPreviewsRun(Integer W = 101, Integer H = 100) {
    viewtest::THostedView warm(10, 10);  // the library's start-up
    Image = viewtest::MakePattern(W, H);
  }
  // Shows the dialog; Action runs once the first activation is done; Finish "OK", "Cancel" or
  // "" (Action ends the loop itself).
  TModalResult Show(Word Pages, const std::function<void(TfIOPreviews&)>& Action, const char* Finish = "OK",
                    bool Simplified = false, bool Lock = true) {
    TfIOPreviews f(nullptr);
    f.DefaultLockPreview = Lock;
    f.Params = &Params;
    f.SetSimplifiedLayout(Simplified);
    f.LocalizeCaptions();
    f.ruzSource->Assign(Image.get());
    if (!f.SetPageSelection(Pages)) return mrNone;
    HWND w = 0;
    w = AllocateHWnd([&](TMessage& m) {
      if (m.Msg != WM_USER) return;
      if (!f.Ready()) {
        PostMessage(w, WM_USER, 0, 0);
        return;
      }
      Action(f);
      const std::string fin = Finish;
      if (fin == "OK") f.btnOK->Click();
      else if (fin == "Cancel") f.btnCancel->Click();
    });
    PostMessage(w, WM_USER, 0, 0);
    const TModalResult r = f.ShowModal();
    DeallocateHWnd(w);
    return r;
  }
};

Word Bit(TZVPreviewPage P) { return PreviewPageBit(P); }

void Choose(TComboBox* C, Integer Index) {
  C->SetItemIndex(Index);
  if (C->OnChange) C->OnChange(C);
}

bool SamePixels(TZVBitmap* A, TZVBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height()) return false;
  for (Integer y = 0; y < A->Height(); ++y)
    for (Integer x = 0; x < A->Width(); ++x)
      if (!(A->GetPixelAsRGB(x, y) == B->GetPixelAsRGB(x, y))) return false;
  return true;
}
}  // namespace

TEST(IOPreviewsDialog, PageSelectionFollowsTheFileType) {
  struct Case {
    TZVFileFormat Type;
    Integer Page;  // -1: none
  } cases[] = {{zvfTIFF, zvpgTIFF}, {zvfGIF, zvpgGIF},   {zvfJPEG, zvpgJPEG}, {zvfPCX, zvpgPCX},
               {zvfBMP, zvpgBMP},   {zvfPNG, zvpgPNG},   {zvfTGA, zvpgTGA},   {zvfJP2, zvpgJPEG2000},
               {zvfJ2K, zvpgJPEG2000}, {zvfICO, -1},     {zvfPSD, -1},        {zvfUnknown, -1}};
  Application->Initialize();
  for (const Case& c : cases) {
    TIOParams p;
    p.FileType = c.Type;
    TfIOPreviews f(nullptr);
    f.Params = &p;
    EXPECT_EQ(f.SetPageSelection(Bit(zvpgByFileType)), c.Page >= 0) << c.Type;
    EXPECT_EQ(f.Pages(), Word(Bit(zvpgByFileType) | (c.Page >= 0 ? Bit(TZVPreviewPage(c.Page)) : 0))) << c.Type;
    EXPECT_TRUE(f.SetPageSelection(Bit(zvpgAll))) << c.Type;
  }
  // Page sets as callers store them: 1 asks for every page, 2 for the file type's page alone.
  {
    TIOParams p;
    p.FileType = zvfICO;
    TfIOPreviews f(nullptr);
    f.Params = &p;
    EXPECT_FALSE(f.SetPageSelection(2));
    EXPECT_TRUE(f.SetPageSelection(1));
    EXPECT_EQ(f.Pages(), 1);
    p.FileType = zvfPNG;
    EXPECT_TRUE(f.SetPageSelection(2));
    EXPECT_EQ(f.Pages(), 2 | 128);
  }
  // Shown: the PNG file type alone shows the PNG page; zvpgAll with JPEG shows all eight pages
  // with the full JPEG page active.
  TPreviewsRun t;
  t.Params.FileType = zvfPNG;
  t.Show(Bit(zvpgByFileType), [](TfIOPreviews& f) {
    Integer visible = 0;
    for (Integer i = 0; i < f.PageControl1->PageCount(); ++i) visible += f.PageControl1->Pages(i)->TabVisible();
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(f.PageControl1->ActivePage(), f.TabSheetPNG1);
    EXPECT_EQ(f.Caption(), LookupWordUTF8(37));
    EXPECT_EQ(f.lblSource->Caption(), LookupWordUTF8(1) + ":");
    EXPECT_EQ(f.chkLockPreview->Caption(), LookupWordUTF8(5));
  }, "Cancel");
  t.Params.FileType = zvfJPEG;
  t.Show(Bit(zvpgAll), [](TfIOPreviews& f) {
    std::vector<TTabSheet*> want = {f.TabSheetJPEG1, f.TabSheetTIFF1, f.TabSheetGIF1, f.TabSheetBMP1,
                                    f.TabSheetPCX1,  f.TabSheetPNG1,  f.TabSheetTGA1, f.TabSheetJ20001};
    for (Integer i = 0; i < f.PageControl1->PageCount(); ++i) {
      TTabSheet* p = f.PageControl1->Pages(i);
      EXPECT_EQ(p->TabVisible(), std::find(want.begin(), want.end(), p) != want.end()) << p->Caption();
    }
    EXPECT_EQ(f.PageControl1->ActivePage(), f.TabSheetJPEG1);
    // 101 x 100 at 24 bits: rows of 304 bytes.
    EXPECT_EQ(f.OriginalSizeValue(f.TabSheetJPEG1)->Caption(), "30,400 bytes");
  }, "Cancel");
}

TEST(IOPreviewsDialog, LayoutsAndTheRememberedSize) {
  Application->Initialize();
  const double scale = Screen->PixelsPerInch() / 96.0;
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  s->ParamsPreviewWidth = s->ParamsPreviewHeight = 0;
  {
    TfIOPreviews f(nullptr);
    f.SetSimplifiedLayout(false);
    EXPECT_EQ(f.ClientWidth(), Integer(Trunc(540 * scale)));
    EXPECT_EQ(f.ClientHeight(), Integer(Trunc(470 * scale)));
    EXPECT_EQ(f.Constraints().MinWidth, Integer(Trunc(540 * scale)));
  }
  s->ParamsPreviewWidth = s->ParamsPreviewHeight = 0;  // the resize above remembered its size
  {
    TfIOPreviews f(nullptr);
    f.SetSimplifiedLayout(true);
    EXPECT_EQ(f.ClientHeight(), Integer(Trunc(390 * scale)));
    EXPECT_EQ(f.PageControl1->Height(), Integer(Trunc(130 * scale)));
  }
  s->ParamsPreviewWidth = 700;
  s->ParamsPreviewHeight = 100;  // smaller than the layout: not taken
  {
    TfIOPreviews f(nullptr);
    f.SetSimplifiedLayout(false);
    EXPECT_EQ(f.ClientWidth(), 700);
    EXPECT_EQ(f.ClientHeight(), Integer(Trunc(470 * scale)));
  }
  s->ParamsPreviewWidth = s->ParamsPreviewHeight = 0;
}

TEST(IOPreviewsDialog, TiffCompressionListMapsBothWays) {
  struct Case {
    Integer Value;
    Integer WithLZW, WithoutLZW;
  } shown[] = {{0, 0, 0}, {1, 1, 1}, {4, 4, 4}, {5, 5, 6}, {6, 0, 0}, {7, 6, 5}, {8, 7, 6}, {9, 8, 7}, {10, 0, 0}, {32773, 0, 0}};
  for (const Case& c : shown) {
    EXPECT_EQ(TiffCompressionToListIndex(c.Value, true), c.WithLZW) << c.Value;
    EXPECT_EQ(TiffCompressionToListIndex(c.Value, false), c.WithoutLZW) << c.Value;
  }
  const Integer with[] = {0, 1, 2, 3, 4, 5, 7, 8, 9}, without[] = {0, 1, 2, 3, 4, 7, 8, 9};
  for (Integer i = 0; i < 9; ++i) EXPECT_EQ(TiffListIndexToCompression(i, true), with[i]) << i;
  for (Integer i = 0; i < 8; ++i) EXPECT_EQ(TiffListIndexToCompression(i, false), without[i]) << i;

  // Without an encoder the list has 8 items and value 5 shows as Packbits; OK after touching
  // nothing writes the compressions back as they were (5, and old-style JPEG 6).
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  const TZVCodecHook lzw = s->TIFFLZWCompress;
  s->TIFFLZWCompress = nullptr;
  for (Integer value : {5, 6, 10}) {
    TPreviewsRun t;
    t.Params.FileType = zvfTIFF;
    t.Params.TIFF_Compression = Byte(value);
    EXPECT_EQ(t.Show(Bit(zvpgByFileType), [&](TfIOPreviews& f) {
      EXPECT_EQ(f.ComboBox2->Items()->Count(), 8);
      if (value == 5) { EXPECT_EQ(f.ComboBox2->Text(), "Packbits"); }
      f.Edit4->SetText("doc");  // another field of the page
    }), mrOk);
    EXPECT_EQ(t.Params.TIFF_Compression, value);
    EXPECT_EQ(t.Params.TIFF_DocumentName, "doc");
  }
  // Chosen by the user, the list position is what goes.
  InstallLZWHooks();
  {
    TPreviewsRun t;
    t.Params.FileType = zvfTIFF;
    t.Show(Bit(zvpgByFileType), [&](TfIOPreviews& f) {
      EXPECT_EQ(f.ComboBox2->Items()->Count(), 9);
      Choose(f.ComboBox2, 5);
    });
    EXPECT_EQ(t.Params.TIFF_Compression, 5);
  }
  s->TIFFLZWCompress = lzw;
}

// A photo's EXIF data gives a TIFF page its description: a text typed on the TIFF page is the one
// saved, and a page left alone keeps the camera's.
TEST(IOPreviewsDialog, ATypedTiffDescriptionIsTheOneSavedWithExifData) {
  TPreviewsRun t;
  t.Params.FileType = zvfTIFF;
  t.Params.EXIF_HasEXIFData = true;
  t.Params.EXIF_ImageDescription = "Camera";
  t.Show(Bit(zvpgByFileType), [](TfIOPreviews& f) { f.Edit4->SetText("doc"); });
  EXPECT_EQ(t.Params.EXIF_ImageDescription, "Camera");
  t.Show(Bit(zvpgByFileType), [](TfIOPreviews& f) { f.Edit5->SetText("Harbour"); });
  EXPECT_EQ(t.Params.TIFF_ImageDescription, "Harbour");
  EXPECT_EQ(t.Params.EXIF_ImageDescription, "Harbour");
}

TEST(IOPreviewsDialog, TiffPhotometricAndColoursFollowEachOther) {
  // Full page: (photometric, colours) before, the list changed, (photometric, colours) after.
  struct Case {
    const char* Name;
    Integer Ph, Colors;
    bool ChangeColors;
    Integer To;
    Integer WantPh, WantColors;
  } cases[] = {
      {"16 colours make a palette", 2, 4, true, 1, 3, 1},
      {"256 turns RGB into palette", 2, 4, true, 2, 3, 2},
      {"B/W lowers to BlackIsZero", 3, 2, true, 0, 1, 0},
      {"16M keeps RGB", 2, 2, true, 4, 2, 4},
      {"grey keeps B/W", 0, 0, false, 1, 1, 0},
      {"grey turns 16M into 256", 2, 4, false, 0, 0, 2},
      {"RGB sets 16M", 1, 2, false, 2, 2, 4},
      {"palette sets 256", 2, 4, false, 3, 3, 2},
      {"mask changes nothing", 2, 4, false, 4, 4, 4},
  };
  for (const Case& c : cases) {
    TPreviewsRun t;
    t.Params.FileType = zvfTIFF;
    t.Show(Bit(zvpgByFileType), [&](TfIOPreviews& f) {
      f.ComboBox3->SetItemIndex(c.Ph);
      f.ComboBox4->SetItemIndex(c.Colors);
      Choose(c.ChangeColors ? f.ComboBox4 : f.ComboBox3, c.To);
      EXPECT_EQ(f.ComboBox3->ItemIndex(), c.WantPh) << c.Name;
      EXPECT_EQ(f.ComboBox4->ItemIndex(), c.WantColors) << c.Name;
    });
  }
  // CMYK writes four samples; the simple page's fax compression sets 2 colours and BlackIsZero.
  TPreviewsRun t;
  t.Params.FileType = zvfTIFF;
  t.Show(Bit(zvpgByFileType), [&](TfIOPreviews& f) { Choose(f.ComboBox3, 5); });
  EXPECT_EQ(t.Params.SamplesPerPixel, 4);
  EXPECT_EQ(t.Params.BitsPerSample, 8);
  // CIELab sets 16M: the writer gets photometric 7 with three 8-bit samples.
  t.Show(Bit(zvpgByFileType), [&](TfIOPreviews& f) {
    Choose(f.ComboBox3, f.ComboBox3->Items()->IndexOf("CIELab"));
    EXPECT_EQ(f.ComboBox4->ItemIndex(), 4);
  });
  EXPECT_EQ(t.Params.TIFF_PhotometInterpret, 7);
  EXPECT_EQ(t.Params.SamplesPerPixel, 3);
  EXPECT_EQ(t.Params.BitsPerSample, 8);
  t.Show(Bit(zvpgByFileType), [&](TfIOPreviews& f) {
    Choose(f.ComboBox16, 3);
    EXPECT_EQ(f.ComboBox17->ItemIndex(), 0);
    Choose(f.ComboBox17, 2);  // more than one bit: a fax compression becomes Uncompressed
    EXPECT_EQ(f.ComboBox16->ItemIndex(), 0);
    Choose(f.ComboBox16, f.ComboBox16->Items()->IndexOf("JPEG"));
    EXPECT_EQ(f.ComboBox17->ItemIndex(), 3);
  }, "OK", true);
  EXPECT_EQ(t.Params.TIFF_Compression, 7);
  EXPECT_EQ(t.Params.TIFF_PhotometInterpret, 6);
  EXPECT_EQ(t.Params.SamplesPerPixel, 3);
}

TEST(IOPreviewsDialog, TypedValuesPagesAndWhatOkApplyAndCancelWrite) {
  TPreviewsRun t;
  t.Params.FileType = zvfJPEG;
  t.Params.JPEG_Quality = 80;
  t.Params.PNG_Compression = 5;
  // Cancel writes nothing.
  EXPECT_EQ(t.Show(Bit(zvpgAll), [](TfIOPreviews& f) { f.Edit22->SetText("33"); }, "Cancel"), mrCancel);
  EXPECT_EQ(t.Params.JPEG_Quality, 80);
  // 150 is held to 100; Apply writes, OK writes the active page only.
  t.Show(Bit(zvpgAll), [&](TfIOPreviews& f) {
    f.Edit22->SetText("150");
    EXPECT_EQ(f.TrackBar13->Position(), 100);
    EXPECT_EQ(f.Edit22->Text(), "100");
    EXPECT_TRUE(f.btnApply->Enabled());
    f.btnApply->Click();
    EXPECT_FALSE(f.btnApply->Enabled());
    EXPECT_EQ(t.Params.JPEG_Quality, 100);
    // A page change reads Params again: the PNG edit is dropped by going back to JPEG.
    f.PageControl1->SelectPage(f.TabSheetPNG1);
    Choose(f.ComboBox12, 9);
    f.PageControl1->SelectPage(f.TabSheetJPEG1);
    EXPECT_EQ(f.Edit22->Text(), "100");
    f.PageControl1->SelectPage(f.TabSheetPNG1);
    EXPECT_EQ(f.ComboBox12->ItemIndex(), 5);
    f.PageControl1->SelectPage(f.TabSheetJPEG1);
    f.Edit22->SetText("42");
  });
  EXPECT_EQ(t.Params.JPEG_Quality, 42);
  EXPECT_EQ(t.Params.PNG_Compression, 5);
  EXPECT_EQ(t.Params.FileType, zvfJPEG);
  // The JPEG 2000 rate in thousandths; a caller's JP2 stays JP2, else the code stream.
  for (TZVFileFormat type : {zvfJP2, zvfJ2K}) {
    t.Params.FileType = type;
    t.Show(Bit(zvpgByFileType), [](TfIOPreviews& f) {
      f.Edit15->SetText("250");
      EXPECT_EQ(f.TrackBar1->Position(), 250);
      Choose(f.ComboBox15, 0);
    });
    EXPECT_DOUBLE_EQ(t.Params.J2000_Rate, 0.25);
    EXPECT_EQ(t.Params.FileType, type);
    EXPECT_EQ(t.Params.SamplesPerPixel, 1);
  }
  // GIF and BMP pages write their bits and the file type.
  t.Params.FileType = zvfBMP;
  t.Show(Bit(zvpgByFileType), [](TfIOPreviews& f) { Choose(f.ComboBox7, 1); Choose(f.ComboBox6, 1); });
  EXPECT_EQ(t.Params.BitsPerSample, 4);
  EXPECT_EQ(t.Params.SamplesPerPixel, 1);
  EXPECT_EQ(t.Params.BMP_Compression, 1);
}

TEST(IOPreviewsDialog, ThePreviewRunsAfterTheLastEditOrOnRequest) {
  TPreviewsRun t;
  t.Params.FileType = zvfJPEG;
  t.Show(Bit(zvpgByFileType), [](TfIOPreviews& f) {
    EXPECT_FALSE(f.btnPreview->Visible());
    const Integer n = f.PreviewCount();
    f.Edit22->SetText("20");
    f.Edit22->SetText("30");
    f.Edit22->SetText("40");
    EXPECT_EQ(f.PreviewCount(), n);
    EXPECT_TRUE(f.tmrApplyAct->Enabled());
    f.tmrApplyActTimer(f.tmrApplyAct);  // the tick 750 ms after the last edit
    EXPECT_EQ(f.PreviewCount(), n + 1);
    EXPECT_FALSE(f.tmrApplyAct->Enabled());
    // Lock off: nothing is scheduled until Preview; the lock on computes at once.
    f.chkLockPreview->SetChecked(false);
    EXPECT_TRUE(f.btnPreview->Visible());
    f.Edit22->SetText("50");
    EXPECT_FALSE(f.tmrApplyAct->Enabled());
    EXPECT_EQ(f.PreviewCount(), n + 1);
    f.btnPreview->Click();
    EXPECT_EQ(f.PreviewCount(), n + 2);
    f.chkLockPreview->SetChecked(true);
    EXPECT_EQ(f.PreviewCount(), n + 3);
    EXPECT_FALSE(f.btnPreview->Visible());
  }, "Cancel");
  // Opened with the lock off, the Preview button shows.
  t.Show(Bit(zvpgByFileType), [](TfIOPreviews& f) { EXPECT_TRUE(f.btnPreview->Visible()); }, "Cancel", false, false);
}

TEST(IOPreviewsDialog, LossyPreviewsRoundTripAndLosslessSizesAreTheWritersOwn) {
  TPreviewsRun t(64, 48);
  t.Params.FileType = zvfJPEG;
  t.Params.JPEG_Quality = 10;
  std::vector<std::pair<Integer, Integer>> progress;
  t.Show(Bit(zvpgAll), [&](TfIOPreviews& f) {
    f.ProgressSeen = [&](Integer p) { progress.push_back({p, f.pbrPreview->Position()}); };
    f.btnPreviewClick(nullptr);
    f.ProgressSeen = nullptr;
    // The same encode and decode directly.
    auto copy = viewtest::MakePattern(64, 48);
    auto io = TRadudizIO::CreateForBitmap(copy.get());
    io->GetParams()->JPEG_Quality = 10;
    TMemoryStream mem;
    io->SaveJPEGStream(&mem);
    mem.SetPosition(0);
    io->LoadJPEGStream(&mem);
    EXPECT_TRUE(SamePixels(f.ruzPreview->ImageBitmap(), copy.get()));
    EXPECT_EQ(f.Label25->Caption(), FormatByteSize(mem.Size()));
    EXPECT_EQ(f.Label76->Caption(), FormatByteSize(mem.Size()));
    EXPECT_FALSE(f.pbrPreview->Visible());
    EXPECT_EQ(f.pbrPreview->Position(), 0);

    // JPEG 2000 likewise.
    f.PageControl1->SelectPage(f.TabSheetJ20001);
    auto copy2 = viewtest::MakePattern(64, 48);
    auto io2 = TRadudizIO::CreateForBitmap(copy2.get());
    io2->GetParams()->J2000_Rate = t.Params.J2000_Rate;
    io2->GetParams()->J2000_ColorSpace = t.Params.J2000_ColorSpace;
    TMemoryStream mem2;
    io2->SaveJP2Stream(&mem2);
    mem2.SetPosition(0);
    io2->LoadJP2Stream(&mem2);
    EXPECT_TRUE(SamePixels(f.ruzPreview->ImageBitmap(), copy2.get()));
    EXPECT_EQ(f.Label70->Caption(), FormatByteSize(mem2.Size()));

    // Lossless: the size label is what the writer produces into a real stream.
    struct Lossless {
      TTabSheet* Page;
      TLabel* Label;
      std::function<void(TRadudizIO*, TStream*)> Save;
    } pages[] = {
        {f.TabSheetPNG1, f.Label53, [](TRadudizIO* io, TStream* s) { io->SavePNGStream(s); }},
        {f.TabSheetBMP1, f.Label42, [](TRadudizIO* io, TStream* s) { io->SaveBMPStream(s); }},
        {f.TabSheetTGA1, f.Label61, [](TRadudizIO* io, TStream* s) { io->SaveTGAStream(s); }},
        {f.TabSheetPCX1, f.Label48, [](TRadudizIO* io, TStream* s) { io->SavePCXStream(s); }},
    };
    for (auto& p : pages) {
      f.PageControl1->SelectPage(p.Page);
      auto src = viewtest::MakePattern(64, 48);
      auto w = TRadudizIO::CreateForBitmap(src.get());
      w->GetParams()->Assign(f.ruzSource->GetIOComponent()->GetParams());
      TMemoryStream real;
      p.Save(w.get(), &real);
      EXPECT_EQ(p.Label->Caption(), FormatByteSize(real.Size())) << p.Page->Caption();
    }
  }, "Cancel");
  // Progress: the save fills the first half of the bar, the load the second.
  ASSERT_FALSE(progress.empty());
  bool low = false, high = false;
  for (auto& [p, bar] : progress) {
    low |= bar < 50;
    high |= bar >= 50;
    EXPECT_TRUE(bar == p / 2 || bar == p / 2 + 50) << p << " " << bar;
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
}

TEST(IOPreviewsDialog, ReducedResultsAndTheirPalettes) {
  TPreviewsRun t(40, 30);
  t.Params.FileType = zvfTIFF;
  t.Show(Bit(zvpgAll), [&](TfIOPreviews& f) {
    TIOParams* r = f.ruzPreview->GetIOComponent()->GetParams();
    Choose(f.ComboBox4, 0);  // B/W: BlackIsZero, one bit
    f.btnPreviewClick(nullptr);
    EXPECT_EQ(r->ColorMapCount(), 2);
    Choose(f.ComboBox4, 4);  // 16M
    f.btnPreviewClick(nullptr);
    EXPECT_EQ(r->ColorMapCount(), 0);
    EXPECT_TRUE(SamePixels(f.ruzPreview->ImageBitmap(), f.ruzSource->ImageBitmap()));
    f.PageControl1->SelectPage(f.TabSheetGIF1);
    Choose(f.ComboBox5, 1);  // 4 colours
    f.btnPreviewClick(nullptr);
    EXPECT_EQ(r->ColorMapCount(), 4);
    // The GIF colour buttons offer the four reduced colours.
    TRGB* offered = nullptr;
    Integer count = 0;
    f.btnGIFTransparentColor->OnGetPalette(f.btnGIFTransparentColor, offered, count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(offered, r->ColorMap.data());
    // The result view keeps the source view's zoom and origin.
    f.ruzSource->SetZoom(250);
    f.ruzSource->SetViewXY(7, 5);
    EXPECT_DOUBLE_EQ(f.ruzPreview->Zoom(), 250);
    EXPECT_EQ(f.ruzPreview->ViewX(), f.ruzSource->ViewX());
    EXPECT_EQ(f.ruzPreview->ViewY(), f.ruzSource->ViewY());
    // A failing copy is told in the caption and the computation goes on.
    f.CopySourceToResult = [](TRadudizView*, TRadudizView*) { throw std::runtime_error("no memory"); };
    f.btnPreviewClick(nullptr);
    EXPECT_EQ(f.Caption(), "Result cannot be shown but parameters may be entered");
    EXPECT_NE(f.Label30->Caption(), "---");
  }, "Cancel");
}

TEST(IOPreviewsDialog, TheInputOutputComponentOpensItThroughTheHook) {
  viewtest::THostedView warm(10, 10);
  auto image = viewtest::MakePattern(30, 20);
  auto io = TRadudizIO::CreateForBitmap(image.get());
  io->GetParams()->FileType = zvfJPEG;
  io->GetParams()->JPEG_Quality = 70;
  io->SimplifiedParamsDialogs = false;
  HWND w = 0;
  w = AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_USER) return;
    TfIOPreviews* f = nullptr;
    for (Integer i = Screen->FormCount() - 1; i >= 0 && !f; --i) f = dynamic_cast<TfIOPreviews*>(Screen->Forms(i));
    if (!f || !f->Ready()) {
      PostMessage(w, WM_USER, 0, 0);
      return;
    }
    EXPECT_EQ(f->PageControl1->ActivePage(), f->TabSheetJPEG1);
    f->Edit22->SetText("25");
    f->btnOK->Click();
  });
  PostMessage(w, WM_USER, 0, 0);
  EXPECT_TRUE(io->ShowPreviewsDialog(Bit(zvpgByFileType)));
  DeallocateHWnd(w);
  EXPECT_EQ(io->GetParams()->JPEG_Quality, 25);
}

TEST(IOPreviewsDialog, TheSaveDialogsAdvancedButtonOpensItAndCancelRestores) {
  viewtest::THostedView warm(10, 10);
  auto image = viewtest::MakePattern(30, 20);
  auto io = TRadudizIO::CreateForBitmap(image.get());
  io->GetParams()->JPEG_Quality = 75;
  io->GetParams()->FileType = zvfBMP;
  io->SimplifiedParamsDialogs = false;
  TSaveRadudizDialog dlg(nullptr);
  dlg.SetExOptions(sdShowAdvanced);
  dlg.SetAttachedRadudizIO(io.get());
  Integer seenQuality = -1;
  TTimer* timer = new TTimer(&dlg);
  timer->SetEnabled(false);
  timer->SetInterval(1);
  timer->OnTimer = [&](TObject*) {
    timer->SetEnabled(false);
    TFileDialog& sys = *dlg.SystemDialog();
    sys.TypeName("photo.jpg");
    dlg.UpdateAdvancedButton();
    HWND w = 0;
    w = AllocateHWnd([&](TMessage& m) {
      if (m.Msg != WM_USER) return;
      TfIOPreviews* f = nullptr;
      for (Integer i = Screen->FormCount() - 1; i >= 0 && !f; --i) f = dynamic_cast<TfIOPreviews*>(Screen->Forms(i));
      if (!f || !f->Ready()) {
        PostMessage(w, WM_USER, 0, 0);
        return;
      }
      f->Edit22->SetText("20");
      f->btnOK->Click();
    });
    PostMessage(w, WM_USER, 0, 0);
    dlg.AdvancedButton()->Click();
    DeallocateHWnd(w);
    seenQuality = io->GetParams()->JPEG_Quality;
    sys.ClickCancel();
  };
  dlg.OnShow = [timer](TObject*) { timer->SetEnabled(true); };
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(seenQuality, 20);  // written by the save-options dialog's OK
  EXPECT_EQ(io->GetParams()->JPEG_Quality, 75);  // and put back by the save dialog's Cancel
  EXPECT_EQ(io->GetParams()->FileType, zvfBMP);
}

TEST(IOPreviewsDialog, ResizingLaysOutTheViewsAndPagesAndIsRemembered) {
  TPreviewsRun t;
  t.Params.FileType = zvfPNG;
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  s->DialogBackgroundStyle = 2;  // brushed metal behind the controls
  t.Show(Bit(zvpgByFileType), [&](TfIOPreviews& f) {
    f.SetClientSize(760, 560);
    f.FormResize(&f);
    EXPECT_TRUE(f.Image1->Visible());
    EXPECT_EQ(f.Image1->Picture()->Bitmap()->Width(), 760);
    EXPECT_EQ(f.Image1->Picture()->Bitmap()->Height(), 560);
    const Integer top = f.lblSource->Top(), left = f.PageControl1->Left();
    EXPECT_EQ(f.PageControl1->Width(), f.btnOK->Left() - 2 * left);
    EXPECT_EQ(f.pbrPreview->Width(), f.PageControl1->Width());
    const Integer vw = (f.PageControl1->Width() - left) / 2;
    EXPECT_EQ(f.ruzSource->Width(), vw);
    EXPECT_EQ(f.ruzPreview->Width(), vw);
    EXPECT_EQ(f.ruzPreview->Left() + vw, left + f.PageControl1->Width());
    EXPECT_EQ(f.lblPreview->Left(), f.ruzPreview->Left());
    EXPECT_EQ(f.chkLockPreview->Top() + f.chkLockPreview->Height(), f.ClientHeight() - top);
    EXPECT_EQ(f.PageControl1->Top() + f.PageControl1->Height(), f.chkLockPreview->Top() - top);
    EXPECT_EQ(f.pbrPreview->Top() + f.pbrPreview->Height(), f.PageControl1->Top() - top / 2);
    EXPECT_EQ(f.ruzSource->Top() + f.ruzSource->Height(), f.pbrPreview->Top() - top / 2);
    EXPECT_DOUBLE_EQ(f.ruzPreview->Zoom(), f.ruzSource->Zoom());
    EXPECT_EQ(s->ParamsPreviewWidth, 760);
    EXPECT_EQ(s->ParamsPreviewHeight, 560);
  }, "Cancel");
  s->DialogBackgroundStyle = 0;
  s->ParamsPreviewWidth = s->ParamsPreviewHeight = 0;
}

namespace {
// Runs Action on the save-options dialog once a component has shown it and it is ready.
class TIOPrevWhenReady {
 public:
  explicit TIOPrevWhenReady(std::function<void(TfIOPreviews&)> Action) : FAction(std::move(Action)) {
    FWnd = AllocateHWnd([this](TMessage& m) {
      if (m.Msg != WM_USER) return;
      TfIOPreviews* f = nullptr;
      for (Integer i = Screen->FormCount() - 1; i >= 0 && !f; --i) f = dynamic_cast<TfIOPreviews*>(Screen->Forms(i));
      if (!f || !f->Ready()) {
        PostMessage(FWnd, WM_USER, 0, 0);
        return;
      }
      ++Runs;
      FAction(*f);
    });
    PostMessage(FWnd, WM_USER, 0, 0);
  }
  ~TIOPrevWhenReady() { DeallocateHWnd(FWnd); }
  int Runs = 0;

 private:
  std::function<void(TfIOPreviews&)> FAction;
  HWND FWnd = 0;
};
}  // namespace

// The library's start-up installs the dialog of both components; each prepares it from its own
// settings (the lock and Apply options, the compact layout, the font) and cancelling writes
// nothing.
TEST(IOPreviewsDialog, BothComponentsPrepareItFromTheirSettings) {
  viewtest::THostedView warm(10, 10);
  auto image = viewtest::MakePattern(30, 20);
  auto io = TRadudizIO::CreateForBitmap(image.get());
  io->GetParams()->FileType = zvfJPEG;
  io->GetParams()->JPEG_Quality = 70;
  TObject* previewed = nullptr;
  io->OnIOPreview = [&](TObject* Sender, TObject* Dialog) {
    EXPECT_EQ(Sender, io.get());
    previewed = Dialog;
  };
  {
    TIOPrevWhenReady run([&](TfIOPreviews& f) {
      EXPECT_EQ(previewed, &f);  // fired before the dialog shows
      EXPECT_TRUE(f.SimplifiedLayout());  // SimplifiedParamsDialogs is on by default
      EXPECT_FALSE(f.btnApply->Visible());
      EXPECT_FALSE(f.chkLockPreview->Checked());
      EXPECT_EQ(f.Params, io->GetParams());
      f.Edit16->SetText("15");
      f.btnCancel->Click();
    });
    EXPECT_FALSE(io->ShowPreviewsDialog(Bit(zvpgByFileType)));
    EXPECT_EQ(run.Runs, 1);
  }
  EXPECT_EQ(io->GetParams()->JPEG_Quality, 70);

  TRadudizMIO mio(nullptr);
  for (Integer i = 0; i < 2; ++i) {
    mio.InsertImageAt(i);
    mio.SetImageAt(i, image.get());
    mio.GetParams(i)->FileType = zvfJPEG;
    mio.GetParams(i)->JPEG_Quality = 70;
  }
  mio.PreviewsParams = ioppDefaultLockPreview | ioppApplyButton;
  mio.SimplifiedParamsDialogs = false;
  TFont font;
  font.SetHeight(-17);
  mio.SetPreviewFont(&font);
  mio.PreviewFontEnabled = true;
  {
    TIOPrevWhenReady run([&](TfIOPreviews& f) {
      EXPECT_FALSE(f.SimplifiedLayout());
      EXPECT_TRUE(f.btnApply->Visible());
      EXPECT_TRUE(f.chkLockPreview->Checked());
      EXPECT_EQ(f.Font()->Height(), -17);
      EXPECT_EQ(f.Params, mio.GetParams(0));
      EXPECT_EQ(f.ruzSource->GetBitmap()->Width(), 30);
      f.Edit22->SetText("25");
      f.btnOK->Click();
    });
    // All images: image 0 is edited and its compression copied to the others.
    EXPECT_TRUE(mio.ShowPreviewsDialog(-7, Bit(zvpgByFileType)));
    EXPECT_EQ(run.Runs, 1);
  }
  EXPECT_EQ(mio.GetParams(1)->JPEG_Quality, 25);
  {
    TIOPrevWhenReady run([&](TfIOPreviews& f) {
      EXPECT_EQ(f.Params, mio.GetParams(1));
      f.Edit22->SetText("5");
      f.btnCancel->Click();
    });
    EXPECT_FALSE(mio.ShowPreviewsDialog(1, Bit(zvpgByFileType)));
    EXPECT_EQ(run.Runs, 1);
  }
  EXPECT_EQ(mio.GetParams(1)->JPEG_Quality, 25);
  for (Integer i = 0; i < 2; ++i) EXPECT_FALSE(mio.GetMultiBitmap()->ImageStore()->GetEntry(i)->Lent);
}

// A save dialog attached to the multi-image component: only formats that hold several images are
// offered, Advanced edits image 0's parameters, cancelling restores them, and a component without
// images ends the dialog at once.
TEST(IOPreviewsDialog, TheSaveDialogFollowsTheMultiImageComponent) {
  viewtest::THostedView warm(10, 10);
  auto image = viewtest::MakePattern(30, 20);
  TRadudizMIO mio(nullptr);
  TSaveRadudizDialog dlg(nullptr);
  dlg.SetExOptions(sdShowAdvanced);
  dlg.SetAttachedRadudizIO(&mio);
  EXPECT_EQ(dlg.AttachedRadudizIO(), &mio);
  int shown = 0;
  dlg.OnShow = [&](TObject*) { ++shown; };
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(shown, 0);

  for (Integer i = 0; i < 2; ++i) {
    mio.InsertImageAt(i);
    mio.SetImageAt(i, image.get());
    mio.GetParams(i)->JPEG_Quality = 75;
  }
  mio.SimplifiedParamsDialogs = false;
  Integer seenQuality = -1;
  TTimer* timer = new TTimer(&dlg);
  timer->SetEnabled(false);
  timer->SetInterval(1);
  timer->OnTimer = [&](TObject*) {
    timer->SetEnabled(false);
    TFileDialog& sys = *dlg.SystemDialog();
    EXPECT_NE(dlg.Filter().find("*.tif"), std::string::npos);
    EXPECT_EQ(dlg.Filter().find("*.jpg"), std::string::npos);
    sys.TypeName("photo.jpg");
    dlg.UpdateAdvancedButton();
    TIOPrevWhenReady run([&](TfIOPreviews& f) {
      EXPECT_EQ(f.Params, mio.GetParams(0));
      f.Edit22->SetText("20");
      f.btnOK->Click();
    });
    dlg.AdvancedButton()->Click();
    EXPECT_EQ(run.Runs, 1);
    seenQuality = mio.GetParams(0)->JPEG_Quality;
    sys.ClickCancel();
  };
  dlg.OnShow = [timer](TObject*) { timer->SetEnabled(true); };
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(seenQuality, 20);
  EXPECT_EQ(mio.GetParams(0)->JPEG_Quality, 75);
  EXPECT_EQ(mio.GetParams(1)->JPEG_Quality, 75);  // one image edited, not copied to all
}

// Options that the writer refuses for the picture (JPEG compression or a bilevel page cannot hold
// its transparency, a JPEG 2000 rate of 0) never keep the dialog from opening, in either layout:
// the caption and the result view say why, and options that hold it, once previewed, show their
// result and are what OK writes.
TEST(IOPreviewsDialog, OptionsThePreviewCannotWriteLeaveTheDialogOpenToChangeThem) {
  viewtest::THostedView warm(10, 10);
  auto image = viewtest::MakePattern(30, 20);
  image->GetAlphaChannel();
  image->SetAlpha(3, 4, 90);
  struct Case {
    const char* Name;
    bool Simplified;
    std::function<void(TIOParams&)> Refused;
    const char* Reason;
    std::function<void(TfIOPreviews&)> Change;
    std::function<bool(const TIOParams&)> Written;
  };
  auto jpegTiff = [](TIOParams& p) {
    p.FileType = zvfTIFF;
    p.TIFF_Compression = 7;
  };
  auto uncompressed = [](const TIOParams& p) { return p.TIFF_Compression == 0; };
  const Case cases[] = {
      {"TIFF, JPEG", false, jpegTiff, "JPEG compression cannot hold the image's transparency",
       [](TfIOPreviews& f) { Choose(f.ComboBox2, 0); }, uncompressed},
      {"simple TIFF, JPEG", true, jpegTiff, "JPEG compression cannot hold the image's transparency",
       [](TfIOPreviews& f) { Choose(f.ComboBox16, 0); }, uncompressed},
      {"TIFF, B/W", false,
       [](TIOParams& p) {
         p.FileType = zvfTIFF;
         p.TIFF_Compression = 0;
         p.SamplesPerPixel = 1;
         p.BitsPerSample = 1;
         p.TIFF_PhotometInterpret = 1;
       },
       "bilevel cannot hold the image's transparency", [](TfIOPreviews& f) { Choose(f.ComboBox3, 2); },
       [](const TIOParams& p) { return p.SamplesPerPixel == 3 && p.BitsPerSample == 8; }},
      {"JPEG 2000, rate 0", false,
       [](TIOParams& p) {
         p.FileType = zvfJP2;
         p.J2000_Rate = 0;
       },
       // In the Rate box's thousandths, as the user typed it.
       "JPEG 2000 writing: rate 0 is not above 0; choose a rate from 1 to 1000 (1000 keeps every detail)",
       [](TfIOPreviews& f) { f.Edit15->SetText("500"); },
       [](const TIOParams& p) { return p.J2000_Rate == 0.5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto io = TRadudizIO::CreateForBitmap(image.get());
    c.Refused(*io->GetParams());
    io->SimplifiedParamsDialogs = c.Simplified;
    TIOPrevWhenReady run([&](TfIOPreviews& f) {
      TLabel* size = f.CompressedSizeValue(f.PageControl1->ActivePage());
      EXPECT_EQ(f.Caption(), "Result cannot be shown but parameters may be entered");
      EXPECT_NE(f.ResultFailure().find(c.Reason), std::string::npos) << f.ResultFailure();
      EXPECT_EQ(size->Caption(), "---");
      c.Change(f);
      f.btnPreviewClick(nullptr);
      EXPECT_EQ(f.ResultFailure(), "");
      EXPECT_EQ(f.Caption(), LookupWordUTF8(37));
      EXPECT_NE(size->Caption(), "---");
      f.btnOK->Click();
    });
    bool written = false;
    try {
      written = io->ShowPreviewsDialog(Bit(zvpgByFileType));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "raised instead of opening: " << e.what();
    }
    EXPECT_EQ(run.Runs, 1);
    EXPECT_TRUE(written);
    EXPECT_TRUE(c.Written(*io->GetParams()));
  }
}

namespace {
// Where a control's text leaves no room: the text is wider or taller than its box, the box
// reaches beyond its parent's client area (inside a group's frame), or it lies under another
// control of the same parent. Texts are measured in the control's own font; a list's text is its
// widest item; an edit's field is only placed.
void CollectCutTexts(TWinControl* Parent, std::vector<std::string>& Cut) {
  TBitmap scratch;
  scratch.SetWidth(1);
  scratch.SetHeight(1);
  for (Integer i = 0; i < Parent->ControlCount(); ++i) {
    TControl* c = Parent->Controls(i);
    if (!c->Visible() || dynamic_cast<TTabSheet*>(c)) continue;
    if (auto* w = dynamic_cast<TWinControl*>(c)) CollectCutTexts(w, Cut);
    scratch.Canvas()->Font()->Assign(*c->Font());
    auto* list = dynamic_cast<TComboBox*>(c);
    std::string text = c->Caption();
    if (list)
      for (Integer k = 0; k < list->Items()->Count(); ++k)
        if (scratch.Canvas()->TextWidth(list->Items()->Strings(k)) > scratch.Canvas()->TextWidth(text))
          text = list->Items()->Strings(k);
    const bool check = dynamic_cast<TCheckBox*>(c), group = dynamic_cast<TGroupBox*>(c);
    const bool field = dynamic_cast<TEdit*>(c);
    if (field) text = "(edit field)";
    if (text.empty() || !(dynamic_cast<TLabel*>(c) || check || group || list || field || dynamic_cast<TButton*>(c)))
      continue;
    const TSize need = field ? TSize{0, 0} : scratch.Canvas()->TextExtent(text);
    // A check box's text follows its box (13) and a gap (4); a group's caption sits at 8 from its
    // left; a list's item starts 5 inside its edge and ends before the arrow button (17), which
    // stands 2 inside the right edge, and the field's 1-pixel margin before the button.
    const Integer roomX = c->Width() - (check ? 17 : group ? 16 : list ? 5 + 1 + 17 + 2 : 0);
    const std::string where = "\"" + text + "\" at " + std::to_string(c->Left()) + "," + std::to_string(c->Top()) +
                              " size " + std::to_string(c->Width()) + "x" + std::to_string(c->Height());
    if (need.cx > roomX || need.cy > c->Height())
      Cut.push_back(where + ": needs " + std::to_string(need.cx) + "x" + std::to_string(need.cy));
    const Integer frame = dynamic_cast<TGroupBox*>(Parent) ? 2 : 0;
    if (c->Left() < 0 || c->Top() < 0 || c->Left() + c->Width() > Parent->ClientWidth() - frame ||
        c->Top() + c->Height() > Parent->ClientHeight() - frame)
      Cut.push_back(where + ": outside its parent's " + std::to_string(Parent->ClientWidth()) + "x" +
                    std::to_string(Parent->ClientHeight()));
    // The text's own box (a group's: its caption line) under a sibling.
    const TRect box{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + (group ? need.cy : c->Height())};
    for (Integer j = 0; j < Parent->ControlCount(); ++j) {
      TControl* o = Parent->Controls(j);
      if (o == c || !o->Visible() || o->Align() == alClient) continue;  // the picture behind all
      const TRect b = o->BoundsRect();
      if (box.Left < b.Right && b.Left < box.Right && box.Top < b.Bottom && b.Top < box.Bottom)
        Cut.push_back(where + ": under " + (o->Caption().empty() ? ClassNameOf(o) : "\"" + o->Caption() + "\""));
    }
  }
}
}  // namespace

// In the language of the tool's users and in English, at the default font the components give
// it, every page of both layouts shows each of its texts and list items whole, the dialog at its
// least width.
TEST(IOPreviewsDialog, EveryTextShowsWholeInChineseAndEnglish) {
  viewtest::THostedView warm(10, 10);
  auto image = viewtest::MakePattern(300, 200);
  InstallTranslations();  // as the tool's start-up does
  TZVRadudizGlobalSettings* settings = GetGlobalSettings();
  const TZVLanguageId language = settings->WordsLanguage;
  const Integer width = settings->ParamsPreviewWidth;
  for (TZVLanguageId words : {zvlChineseSimplified, zvlEnglish}) {
    settings->WordsLanguage = words;
    for (bool simplified : {true, false}) {
      settings->ParamsPreviewWidth = 800;  // the size the user left it at, wider than its least
      SCOPED_TRACE(std::string(words == zvlEnglish ? "English" : "Chinese") + (simplified ? ", simplified" : ", full"));
      auto io = TRadudizIO::CreateForBitmap(image.get());
      io->GetParams()->FileType = zvfJPEG;
      io->SimplifiedParamsDialogs = simplified;
      std::vector<std::string> cut;
      Integer pages = 0;
      TIOPrevWhenReady run([&](TfIOPreviews& f) {
        f.SetClientWidth(1);  // as narrow as the dialog lets the user make it
        EXPECT_EQ(f.Font()->Height(), GetDefaultUIFont()->Height());
        EXPECT_EQ(f.btnCancel->Caption(), LookupWordUTF8(4));
        if (words != zvlEnglish) {
          EXPECT_NE(f.btnCancel->Caption(), "Cancel");
        }
        for (Integer i = 0; i < f.PageControl1->PageCount(); ++i) {
          TTabSheet* page = f.PageControl1->Pages(i);
          if (!page->TabVisible()) continue;
          ++pages;
          f.PageControl1->SetActivePage(page);
          std::vector<std::string> onPage;
          CollectCutTexts(page, onPage);
          for (const std::string& t : onPage) cut.push_back(page->Caption() + ": " + t);
        }
        std::vector<std::string> onForm;  // the views' captions, the buttons and the lock box
        CollectCutTexts(&f, onForm);
        for (const std::string& t : onForm) cut.push_back("form: " + t);
        f.btnCancel->Click();
      });
      io->ShowPreviewsDialog(Bit(zvpgAll));
      EXPECT_EQ(run.Runs, 1);
      EXPECT_EQ(pages, 8);
      for (const std::string& t : cut) ADD_FAILURE() << t;
    }
  }
  settings->WordsLanguage = language;
  settings->ParamsPreviewWidth = width;
}

}  // namespace zvt_iopreviews_dialog_test
