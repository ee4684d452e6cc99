#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "KvBmpBtn.h"
#include "KvPanel.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "KvStatus.h"
#include "KvToolBtn.h"
#include "KvTrkBar.h"
#include "MessageBox.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "zvpng.h"
#include "zvioparams.h"
#include "ombrix_test_support.h"
#include "radudizview.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_ombrix_compose_test {

using namespace ombrixtest;

namespace {

// The fixture: 10 x 4, column x is (10 + 20x, 100, 240 - 20x), column 3 half transparent.
TRGB FixturePixel(Integer x) { return TRGB{Byte(240 - 20 * x), 100, Byte(10 + 20 * x)}; }

TRGB Pixel(TZVBitmap* b, Integer x, Integer y) { return *b->GetPixel24Address(x, y); }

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

}  // namespace

// Opening composes from the source: the canvas enlarged below the picture with a transparent
// area, the reflection layer flipped, placed and faded; opening again keeps two layers.
TEST(OmbrixCompose, OpeningBuildsTheReflectionBelowThePicture) {
  auto w = MakeWindow(MakeProgramFolder("compose-open"));
  const std::string file = DataFile("columns-10x4.png");
  w->OpenFile(file, 0);
  ASSERT_TRUE(w->ImageLoaded);
  EXPECT_TRUE(w->BtnSaveAs->Enabled());
  EXPECT_EQ(w->KvStatusPane1->Caption(), file);
  EXPECT_EQ(w->ReflectionLayer, 1);
  ASSERT_EQ(w->RadudizDis->GetLayerCount(), 2);
  TZVBitmap* base = w->RadudizDis->GetLayer(0)->GetBitmap();
  ASSERT_EQ(base->Width(), 10);
  ASSERT_EQ(base->Height(), 8);
  EXPECT_EQ(base->GetAlpha(2, 2), 255);
  EXPECT_EQ(base->GetAlpha(3, 2), 128);
  EXPECT_EQ(base->GetAlpha(5, 6), 0);
  TZVLayer* refl = w->RadudizDis->GetLayer(1);
  EXPECT_EQ(refl->PosX(), 0);
  EXPECT_EQ(refl->PosY(), 4);
  EXPECT_TRUE(refl->Locked());
  TZVBitmap* r = refl->GetBitmap();
  ASSERT_EQ(r->Width(), 10);
  ASSERT_EQ(r->Height(), 4);
  // A = 255, B = 0 over 4 rows: e = 63.75, rows 255, 191.25, 127.5, 63.75 -> 255, 191, 128, 64.
  const int rows[] = {255, 191, 128, 64};
  const int halfRows[] = {128, 64, 1, 0};  // the half-transparent column, deepened
  for (Integer y = 0; y < 4; ++y) {
    EXPECT_EQ(r->GetAlpha(0, y), rows[y]) << y;
    EXPECT_EQ(r->GetAlpha(3, y), halfRows[y]) << y;
    EXPECT_EQ(Pixel(r, 7, y).r, FixturePixel(7).r);
  }
  w->OpenFile(file, 0);
  EXPECT_EQ(w->RadudizDis->GetLayerCount(), 2);
  EXPECT_EQ(w->ReflectionLayer, 1);
}

namespace {

constexpr TRGB kJoinRed{30, 30, 200};

// The window of a program that has opened File.
std::unique_ptr<TFrmOmbrix> WindowWithPicture(const std::string& Folder, const std::string& File) {
  TBoxes boxes;
  auto w = MakeWindow(Folder);
  w->OpenFile(File, 0);
  for (const TMessageBoxRecord& b : boxes.Seen) ADD_FAILURE() << b.Text;
  return w;
}

// The window of a program that has opened an opaque red picture of 613 x 457 pixels.
std::unique_ptr<TFrmOmbrix> WindowWithRedPicture(const std::string& Name) {
  const std::string folder = MakeProgramFolder(Name);
  const std::string file = folder + "large.png";
  {
    TZVBitmap picture(613, 457, zv24RGB);
    for (Integer y = 0; y < picture.Height(); ++y)
      for (Integer x = 0; x < picture.Width(); ++x) *picture.GetPixel24Address(x, y) = kJoinRed;
    TFileStream out(file, fmCreate);
    TIOParams params;
    TZVAbortFlag aborted{false};
    TZVProgressRecord progress;
    progress.Aborting = &aborted;
    WritePNGStream(&out, picture, &params, progress);
  }
  return WindowWithPicture(folder, file);
}

// Composes the view as it is and expects the join of the picture and its reflection (layer 1)
// to show the picture's Colour on PictureRows client rows (columns) beside it and on the
// reflection's nearest one: no chessboard there, nor a colour faded towards it.
void ExpectColourAcrossTheJoin(TRadudizView* V, TKvBmpButton* Position, TFrmOmbrix* W, Integer PictureRows,
                               const TRGB& Colour) {
  TZVBitmap d(V->ClientWidth(), V->ClientHeight(), zv24RGB);
  V->ComposeLayers(&d, nullptr, true, false);
  const bool vertical = Position == W->BtnBottom || Position == W->BtnTop;
  const bool after = Position == W->BtnBottom || Position == W->BtnRight;
  const TRect& r1 = V->GetLayer(1)->ClientRect();
  // The client row (column) of the join.
  const Integer join = after ? (vertical ? r1.Top : r1.Left) : (vertical ? r1.Bottom : r1.Right);
  const Integer across = vertical ? d.Height() : d.Width();
  ASSERT_GT(join, PictureRows);
  ASSERT_LT(join, across - PictureRows);
  const Integer along0 = std::max(vertical ? r1.Left : r1.Top, 0);
  const Integer along1 = std::min(vertical ? r1.Right : r1.Bottom, vertical ? d.Width() : d.Height());
  const Integer first = after ? join - PictureRows : join - 1, last = after ? join : join + PictureRows;
  for (Integer k = along0; k < along1; k += 7)
    for (Integer j = first; j <= last; ++j) {
      const TRGB p = vertical ? Pixel(&d, k, j) : Pixel(&d, j, k);
      // The reflection's row next to the picture is nearly opaque: blended, it differs by a
      // step or two.
      const auto near = [](Byte A, Byte B) { return std::abs(int(A) - int(B)) <= 3; };
      EXPECT_TRUE(near(p.r, Colour.r) && near(p.g, Colour.g) && near(p.b, Colour.b))
          << Position->Name() << ", zoom " << V->Zoom() << " at " << k << ", " << j << " (join " << join
          << "): " << int(p.r) << ", " << int(p.g) << ", " << int(p.b);
    }
}

}  // namespace

// Zoomed out, as the fitted view of a large picture is, the reflection meets the picture in every
// position (below and right of it, above and left of it): no row or column of the chessboard
// shows between them, fitted or at any zoom from 25 to 100 percent.
TEST(OmbrixCompose, TheZoomedOutViewShowsNoChessboardBetweenPictureAndReflection) {
  auto w = WindowWithRedPicture("compose-zoomed-out");
  ASSERT_TRUE(w->ImageLoaded);
  TRadudizView* v = w->RadudizDis;
  ASSERT_LT(v->Zoom(), 100);  // fitted
  // Every position: the reflection above or left of the picture ends where the picture begins,
  // as below or right of it it begins where the picture ends.
  for (TKvBmpButton* position : {w->BtnBottom, w->BtnTop, w->BtnLeft, w->BtnRight}) {
    position->SetDown(true);
    w->BtnLeftClick(position);
    ASSERT_EQ(w->GetReflectionPosition(), position->Tag());
    w->BtnFitClick(w->BtnFit);
    std::vector<double> zooms{v->Zoom(), 23.0, 33.3, 47.0, 61.0, 77.0, 89.0};
    for (Integer z = 25; z <= 100; z += 5) zooms.push_back(z);
    for (double zoom : zooms) {
      v->SetZoom(zoom);
      ExpectColourAcrossTheJoin(v, position, w.get(), 2, kJoinRed);
    }
  }
}

// Zoomed in with the tool's zoom button from real size, up to 16 steps (1,849 %), the smoothed
// view draws each picture pixel over several screen pixels: the picture's last row (column) is
// drawn whole up to the reflection, in every position and wherever the join lies in the window,
// with no chessboard between them nor a colour faded towards it; with the alpha channel removed
// (the canvas's added area white), no white strip. The picture: a 1-bit palette PNG as
// ImageMagick writes a one-colour picture (convert -size 320x240 xc:yellow).
TEST(OmbrixCompose, TheZoomedInViewShowsNoChessboardBetweenPictureAndReflection) {
  const TRGB yellow{0, 255, 255};
  auto w = WindowWithPicture(MakeProgramFolder("compose-zoomed-in"), DataFile("yellow-palette-320x240.png"));
  ASSERT_TRUE(w->ImageLoaded);
  TRadudizView* v = w->RadudizDis;
  const std::pair<TKvBmpButton*, bool> cases[] = {
      {w->BtnBottom, false}, {w->BtnTop, false}, {w->BtnLeft, false}, {w->BtnRight, false}, {w->BtnBottom, true}};
  for (const auto& [position, removeAlpha] : cases) {
    if (removeAlpha) {
      w->CheckBoxRemoveAlpa->SetChecked(true);
      w->CheckBoxRemoveAlpaClick(w->CheckBoxRemoveAlpa);
      ASSERT_FALSE(v->EnableAlphaChannel());
    }
    position->SetDown(true);
    w->BtnLeftClick(position);
    ASSERT_EQ(w->GetReflectionPosition(), position->Tag());
    const bool vertical = position == w->BtnBottom || position == w->BtnTop;
    // The join in bitmap pixels: where the reflection begins or ends.
    TZVLayer* reflection = v->GetLayer(1);
    const Integer joinAt = position == w->BtnBottom  ? reflection->PosY()
                           : position == w->BtnRight ? reflection->PosX()
                           : vertical                ? reflection->PosY() + reflection->Height()
                                                     : reflection->PosX() + reflection->Width();
    w->BtnRealClick(w->BtnReal);
    for (Integer step = 1; step <= 16; ++step) {
      w->BtnZoomOutClick(w->BtnZoomOut);                                 // the zoom-in button
      if (step != 1 && step != 4 && step != 10 && step != 16) continue;  // 120, 207, 619, 1,849 %
      const double zoom = v->Zoom();
      // The join near the window's middle, a few screen pixels further on at each step.
      const Integer middle = Integer(joinAt * zoom / 100) - (vertical ? v->ClientHeight() : v->ClientWidth()) / 2;
      if (vertical) v->SetViewY(middle + step % 4);
      else v->SetViewX(middle + step % 4);
      ExpectColourAcrossTheJoin(v, position, w.get(), Integer(std::ceil(zoom / 100)) + 1, yellow);
      if (HasFailure()) return;
    }
  }
}

// A failed open shows the open-error box, the file and why after its text, and leaves the
// previous picture, its result and Save As usable.
TEST(OmbrixCompose, AFailedOpenKeepsThePreviousResult) {
  const std::string folder = MakeProgramFolder("compose-fail");
  auto w = MakeWindow(folder);
  w->OpenFile(DataFile("columns-10x4.png"), 0);
  ASSERT_TRUE(w->ImageLoaded);
  const std::string png = ReadBytes(DataFile("columns-10x4.png"));
  const std::string truncated = folder + "truncated.png";
  WriteBytes(truncated, png.substr(0, png.size() / 2));
  const struct {
    std::string File;
    const char* Reason;  // a piece of the reason the box must show
  } cases[] = {
      {truncated, "PNG"},
      {folder + "missing.png", "No such file"},
      {DataFile("not-a-picture.png"), "PNG"},  // last: the folder kept is the data folder
  };
  TBoxes boxes;
  for (const auto& c : cases) w->OpenFile(c.File, 0);
  ASSERT_EQ(boxes.Seen.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& text = boxes.Seen[i].Text;
    EXPECT_EQ(text.rfind(Ms_OpenError, 0), 0u) << text;
    EXPECT_NE(text.find(cases[i].File), std::string::npos) << text;
    EXPECT_NE(text.find(cases[i].Reason), std::string::npos) << text;
    EXPECT_NE(text.find("failed"), std::string::npos) << text;
  }
  EXPECT_EQ(boxes.Seen[0].Caption, Ms_Error);
  EXPECT_EQ(boxes.Seen[0].Flags, MB_OK | MB_ICONERROR);
  EXPECT_TRUE(w->ImageLoaded);
  EXPECT_TRUE(w->BtnSaveAs->Enabled());
  EXPECT_EQ(w->KvStatusPane1->Caption(), DataFile("columns-10x4.png"));
  EXPECT_EQ(w->LastOpenFolder, std::string(ZV_TEST_DATA_DIR) + "/");
  // The source still recomposes: the right side with a gap of -500 keeps the canvas (its new
  // width is not positive) and places the reflection far left.
  w->BtnRight->SetDown(true);
  w->BtnRight->Click();
  EXPECT_EQ(w->RadudizDis->GetLayer(1)->PosX(), 10);
  w->SpinEditSpc->SetValue(-500);
  EXPECT_EQ(w->RadudizDis->GetLayer(0)->GetBitmap()->Width(), 10);
  EXPECT_EQ(w->RadudizDis->GetLayer(1)->PosX(), -490);
  EXPECT_EQ(w->RadudizDis->GetLayer(1)->GetBitmap()->Width(), 10);
}

// Removing the alpha channel flattens the canvas's added area onto the background colour and
// stops the view using the planes; the reflection's wave with a wave length of 0 changes
// nothing.
TEST(OmbrixCompose, RemovingTheAlphaFlattensOntoTheBackground) {
  auto w = MakeWindow(MakeProgramFolder("compose-flatten"));
  w->OpenFile(DataFile("columns-10x4.png"), 0);
  ASSERT_TRUE(w->ImageLoaded);
  w->PanelBkColor->SetColor(clRed);
  w->CheckBoxRemoveAlpa->SetChecked(true);
  w->CheckBoxRemoveAlpaClick(w->CheckBoxRemoveAlpa);
  EXPECT_FALSE(w->RadudizDis->EnableAlphaChannel());
  TZVBitmap* base = w->RadudizDis->GetLayer(0)->GetBitmap();
  const TRGB added = Pixel(base, 4, 6);
  EXPECT_EQ((std::vector<int>{added.b, added.g, added.r}), (std::vector<int>{0, 0, 255}));
  const TRGB opaque = Pixel(base, 4, 1);
  EXPECT_EQ(opaque.r, FixturePixel(4).r);
  TZVBitmap before;
  before.Assign(w->RadudizDis->GetLayer(1)->GetBitmap());
  w->SpinEditBC->SetValue(0);
  w->CheckBoxWave->SetChecked(true);
  w->TrackBarTranBeginChange(w->CheckBoxWave);
  TZVBitmap* after = w->RadudizDis->GetLayer(1)->GetBitmap();
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 10; ++x) {
      EXPECT_EQ(Pixel(after, x, y).r, Pixel(&before, x, y).r);
      EXPECT_EQ(after->GetAlpha(x, y), before.GetAlpha(x, y));
    }
}

// With the alpha removed, the gaps a user types one after another (growing, shrinking, over the
// picture, past its far edge and back), with a transparency change and back and another
// background colour between them, leave the view as a composition from the start with the same
// settings leaves it, byte for byte: for a picture with clear parts below and left of it, and for
// a grey one, which the window composes step by step.
TEST(OmbrixCompose, GapChangesWithTheAlphaRemovedShowWhatAFreshCompositionShows) {
  auto w = MakeWindow(MakeProgramFolder("compose-gaps"));
  TZVBitmap picture(30, 18, zv24RGB);
  for (Integer y = 0; y < picture.Height(); ++y)
    for (Integer x = 0; x < picture.Width(); ++x) {
      *picture.GetPixel24Address(x, y) = TRGB{Byte(x * 31 + y), Byte(y * 13), Byte(200 - x * 3)};
      picture.SetAlpha(x, y, Byte(x % 6 == 0 ? 0 : x % 4 == 0 ? 90 : 255));
    }
  const auto expectFresh = [&w] {
    TRadudiz fresh(nullptr);
    fresh.SetBackground(w->RadudizDis->Background());
    fresh.GetProcComponent()->SetAutoUndo(false);
    fresh.ClearImage();
    RemoveReflectionLayers(&fresh);
    AddReflectionLayer(&fresh);
    RunReflectionSteps(&fresh, w->SourceView.get(), w->CurrentSettings(), 1, ComposeSteps({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_EQ(w->RadudizDis->GetLayerCount(), 2);
    for (Integer i = 0; i < 2; ++i) {
      TZVLayer *got = w->RadudizDis->GetLayer(i), *want = fresh.GetLayer(i);
      EXPECT_EQ(got->PosX(), want->PosX()) << "layer " << i;
      EXPECT_EQ(got->PosY(), want->PosY()) << "layer " << i;
      TZVBitmap *a = got->GetBitmap(), *b = want->GetBitmap();
      ASSERT_EQ(a->Width(), b->Width());
      ASSERT_EQ(a->Height(), b->Height());
      ASSERT_EQ(a->PixelFormat(), b->PixelFormat());
      Integer wrong = 0;
      for (Integer y = 0; y < a->Height(); ++y)
        for (Integer x = 0; x < a->Width(); ++x)
          if (a->GetPixelAsRGB(x, y) != b->GetPixelAsRGB(x, y) || a->GetAlpha(x, y) != b->GetAlpha(x, y)) ++wrong;
      EXPECT_EQ(wrong, 0) << "layer " << i;
    }
    EXPECT_FALSE(w->RadudizDis->EnableAlphaChannel());
  };
  const struct {
    TKvBmpButton* TFrmOmbrix::*Position;
    bool Grey;
  } cases[] = {{&TFrmOmbrix::BtnBottom, false}, {&TFrmOmbrix::BtnLeft, false}, {&TFrmOmbrix::BtnTop, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE((w.get()->*c.Position)->Name() + (c.Grey ? ", grey" : ""));
    TZVBitmap* source = w->SourceView->GetImageBitmap();
    source->Assign(&picture);
    if (c.Grey) source->SetPixelFormat(zv8g);
    w->ImageLoaded = true;
    RemoveReflectionLayers(w->RadudizDis);
    w->ReflectionLayer = AddReflectionLayer(w->RadudizDis);
    w->SpinEditSpc->SetValue(0);
    w->PanelBkColor->SetColor(clWhite);
    w->CheckBoxRemoveAlpa->SetChecked(true);
    (w.get()->*c.Position)->SetDown(true);
    w->BtnLeftClick(w.get()->*c.Position);
    for (const Integer gap : {7, -4, -11, -2, 0, -25, -36, -70, -9, 12, -5}) {
      SCOPED_TRACE("gap " + std::to_string(gap));
      if (gap == -25) {
        w->TrackBarTranBegin->SetPosition(40);
        w->TrackBarTranBegin->SetPosition(0);
      }
      if (gap == -9) {
        w->PanelBkColor->SetColor(clRed);
        w->CheckBoxRemoveAlpaClick(w->PanelBkColor);
      }
      w->SpinEditSpc->SetValue(gap);
      expectFresh();
    }
  }
}

// Save As: the format options set on the visible view's component (which the save dialog
// edits) reach the writer; a GIF makes transparent only what the merge left fully transparent,
// not the picture's pixels that happen to have the background colour.
TEST(OmbrixCompose, SaveAsTakesTheDialogsOptionsAndKeepsBackgroundColouredPixelsOpaque) {
  const std::string folder = MakeProgramFolder("compose-save");
  auto w = MakeWindow(folder);
  w->OpenFile(DataFile("columns-10x4.png"), 0);
  ASSERT_TRUE(w->ImageLoaded);
  TIOParams* params = w->RadudizDis->GetIOComponent()->GetParams();
  params->JPEG_Quality = 100;
  w->SaveResultAs(folder + "best.jpg");
  params->JPEG_Quality = 5;
  w->SaveResultAs(folder + "worst.jpg");
  EXPECT_LT(ReadBytes(folder + "worst.jpg").size(), ReadBytes(folder + "best.jpg").size());

  // Share 50: the reflection's last row (row 7 of the canvas) is fully transparent. The
  // background is the colour of the picture's first column.
  w->TrackBarSize->SetPosition(50);
  w->PanelBkColor->SetColor(TColorFromRGB(10, 100, 240));
  w->SaveResultAs(folder + "result.gif");
  TRadudiz back(nullptr);
  ASSERT_TRUE(back.GetIOComponent()->LoadFromFile(Utf8ToUtf16(folder + "result.gif"), false));
  TZVBitmap* b = back.GetImageBitmap();
  ASSERT_EQ(b->Width(), 10);
  ASSERT_EQ(b->Height(), 8);
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->GetAlpha(0, 0), 255);  // the background's colour inside the picture
  EXPECT_EQ(b->GetAlpha(5, 7), 0);    // what the fade left fully transparent
  EXPECT_EQ(b->GetAlpha(5, 4), 255);
}

// Save As PNG or TIFF with the alpha kept holds exactly the merge of the canvas and the
// reflection, and the window's layers stay as they were (the merged rows are made as the writer
// takes them).
TEST(OmbrixCompose, SavedPngAndTiffHoldTheMergedLayersAndTheWindowKeepsItsLayers) {
  const std::string folder = MakeProgramFolder("compose-save-png");
  auto w = MakeWindow(folder);
  w->OpenFile(DataFile("columns-10x4.png"), 0);
  ASSERT_TRUE(w->ImageLoaded);
  ASSERT_EQ(w->RadudizDis->GetLayerCount(), 2);
  TZVLayer* canvas = w->RadudizDis->GetLayer(0);
  TZVLayer* reflection = w->RadudizDis->GetLayer(1);
  TZVBitmap merged, canvasBefore, reflectionBefore;
  MergeLayersToBitmap(canvas, reflection, nullptr, &merged, TResampleFilter(0), 0, false, false);
  ASSERT_TRUE(merged.HasAlphaChannel());
  canvasBefore.Assign(canvas->GetBitmap());
  reflectionBefore.Assign(reflection->GetBitmap());

  for (const char* name : {"result.png", "result.tif"}) {
    SCOPED_TRACE(name);
    w->SaveResultAs(folder + name);
    TRadudiz back(nullptr);
    ASSERT_TRUE(back.GetIOComponent()->LoadFromFile(Utf8ToUtf16(folder + name), false));
    TZVBitmap* b = back.GetImageBitmap();
    ASSERT_EQ(b->Width(), merged.Width());
    ASSERT_EQ(b->Height(), merged.Height());
    for (Integer y = 0; y < b->Height(); ++y)
      for (Integer x = 0; x < b->Width(); ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(Pixel(b, x, y), Pixel(&merged, x, y));
        EXPECT_EQ(b->GetAlpha(x, y), merged.GetAlpha(x, y));
      }
  }

  ASSERT_EQ(w->RadudizDis->GetLayerCount(), 2);
  for (auto [layer, before] : {std::pair{canvas, &canvasBefore}, std::pair{reflection, &reflectionBefore}}) {
    TZVBitmap* now = layer->GetBitmap();
    EXPECT_FALSE(now->IsVirtual());
    ASSERT_EQ(now->Width(), before->Width());
    ASSERT_EQ(now->Height(), before->Height());
    for (Integer y = 0; y < now->Height(); ++y)
      for (Integer x = 0; x < now->Width(); ++x) {
        EXPECT_EQ(Pixel(now, x, y), Pixel(before, x, y));
        EXPECT_EQ(now->GetAlpha(x, y), before->GetAlpha(x, y));
      }
  }
}

}  // namespace zvt_ombrix_compose_test
