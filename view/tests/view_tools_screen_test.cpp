// The pixel tools on a real display (run under xvfb-run with the other ViewOnScreen cases): the
// crop frame inverts what it covers, a brush stroke shows before the release as it does after
// the merge, and a crop frame that keeps nothing, dragged and applied with the X server's own
// pointer and keys, crops nothing.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "Messages.h"
#include "WinApi.h"
#include "view_tool_support.h"
#include "zvtestsupport.h"
#include "zvpixeltools.h"

namespace zvt_view_tools_screen_test {

using namespace viewtest;

namespace {

// A borderless form at 40,30 filled by a view of Width x Height showing a PictureW x PictureH
// pattern at 100 %.
struct TScreenView {
  TForm Form{nullptr};
  TRadudizView* V;
  explicit TScreenView(TZVMouseInteractItem Mode, Integer Width = 160, Integer Height = 120, Integer PictureW = 100,
                       Integer PictureH = 80) {
    Form.SetBorderStyle(bsNone);
    Form.SetBounds(40, 30, Width, Height);
    V = new TRadudizView(&Form);
    V->SetBorderStyle(bsNone);
    V->SetParent(&Form);
    V->SetBounds(0, 0, Width, Height);
    V->ImageBitmap()->Assign(MakePattern(PictureW, PictureH).get());
    V->SetZoom(100);
    Form.Show();
    V->SetMouseInteractGeneral(TZVMouseInteract{Mode});
    zvtest::PumpUntil([&] { return V->ComposeCount() != 0; });
  }
  std::vector<TColor> Shown() {
    std::vector<TColor> s = CaptureScreen(TRect{40, 30, 40 + V->Width(), 30 + V->Height()});
    for (TColor& c : s) c &= 0xFFFFFF;
    return s;
  }
  TColor Back(Integer X, Integer Y) {
    TRGB p;
    V->BackBuffer()->GetPixel24(X, Y, p);
    return TColor(p.r | (p.g << 8) | (p.b << 16));
  }
};

}  // namespace

TEST(ViewOnScreen, TheCropFrameIsTheComplementOfTheImageUnderIt) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TScreenView s(miCropTool);
  TRadudizView* v = s.V;
  const Integer x1 = v->BitmapToClientX(10), y1 = v->BitmapToClientY(10);
  const Integer x2 = v->BitmapToClientX(70), y2 = v->BitmapToClientY(55);
  InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), x1, y1);
  InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, (x1 + x2) / 2, (y1 + y2) / 2);
  InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, x2, y2);
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), x2, y2);
  ASSERT_EQ(v->CropTool()->CropState, 2);
  v->Invalidate();
  // The corner handle's outline sits on (x1 - 4, y1 - 4): wait until the screen shows it.
  std::vector<TColor> shown;
  ASSERT_TRUE(zvtest::PumpUntilShown([&] {
    shown = s.Shown();
    return shown[size_t((y1 - 4) * 160 + x1 - 4)] == (~s.Back(x1 - 4, y1 - 4) & 0xFFFFFF);
  }));
  Integer inverted = 0, other = 0;
  for (Integer y = 0; y < 120; ++y)
    for (Integer x = 0; x < 160; ++x) {
      const TColor b = s.Back(x, y), c = shown[size_t(y * 160 + x)];
      if (c == (~b & 0xFFFFFF) && c != b) ++inverted;
      else if (c != b) ++other;
    }
  // Every pixel is the image's or its complement; the handles alone invert a few hundred.
  EXPECT_EQ(other, 0);
  EXPECT_GT(inverted, 300);
  // Along the top edge between the handles the dashed line inverts some pixels and leaves gaps.
  Integer dashes = 0, gaps = 0;
  for (Integer x = x1 + 8; x < x2 - 8; ++x) {
    const bool inv = shown[size_t(y1 * 160 + x)] == (~s.Back(x, y1) & 0xFFFFFF);
    dashes += inv;
    gaps += !inv;
  }
  EXPECT_GT(dashes, 10);
  EXPECT_GT(gaps, 6);
  // Inside the frame, away from its lines and thirds, the image is untouched.
  const Integer mx = x1 + (x2 - x1) / 6, my = y1 + (y2 - y1) / 6;
  EXPECT_EQ(shown[size_t(my * 160 + mx)], s.Back(mx, my));
}

// Cropping the picture to its selection: the selection's outline and grips, which would hang
// partly outside the smaller picture, are gone from the screen.
TEST(ViewOnScreen, ACropLeavesNoSelectionOutlineOrGrips) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TScreenView s(miSelect);
  TRadudizView* v = s.V;
  v->SetSelectionBase(zvsbBitmap);
  v->SelectRectangle(30, 20, 90, 70, zvselReplace);
  ASSERT_TRUE(v->SelectionPresent);
  const Integer before = v->ComposeCount();
  v->ProcComponent()->CropImage(30, 20, 89, 69);
  EXPECT_FALSE(v->SelectionPresent);
  EXPECT_EQ(v->GetSelectionPointCount(), 0);
  ASSERT_TRUE(zvtest::PumpUntil([&] { return v->ComposeCount() != before; }));
  // Every pixel on the screen is the composed picture's: no outline, no grip.
  std::vector<TColor> shown;
  auto stray = [&] {
    Integer n = 0;
    shown = s.Shown();
    for (Integer y = 0; y < 120; ++y)
      for (Integer x = 0; x < 160; ++x) n += shown[size_t(y * 160 + x)] != s.Back(x, y);
    return n;
  };
  EXPECT_TRUE(zvtest::PumpUntilShown([&] { return stray() == 0; }));
}

TEST(ViewOnScreen, ABrushStrokeShowsBeforeTheReleaseAsItDoesAfterTheMerge) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TScreenView s(miBrushTool);
  TRadudizView* v = s.V;
  TZVBrushToolInteraction* b = v->BrushTool();
  b->BrushColor = clRed;
  b->TipShape = zvcsRectangle;
  const Integer x1 = v->BitmapToClientX(20), y = v->BitmapToClientY(30), x2 = v->BitmapToClientX(60);
  InjectMouse(v, WM_LBUTTONDOWN, TShiftState(), x1, y);
  InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, (x1 + x2) / 2, y);
  InjectMouse(v, WM_MOUSEMOVE, TShiftState{ssLeft}, x2, y);
  const Integer mid = (x1 + x2) / 2;
  std::vector<TColor> before, after;
  ASSERT_TRUE(zvtest::PumpUntilShown([&] {
    before = s.Shown();
    return before[size_t(y * 160 + x2)] == TColor(clRed) && before[size_t(y * 160 + mid)] == TColor(clRed);
  }));
  EXPECT_EQ(v->ImageBitmap()->GetPixelAsRGB(40, 30), PatternPixel(40, 30));
  InjectMouse(v, WM_LBUTTONUP, TShiftState(), x2, y);
  EXPECT_EQ(v->ImageBitmap()->GetPixelAsRGB(40, 30), MakeRGB(255, 0, 0));
  EXPECT_EQ(b->StrokeBitmap(), nullptr);
  v->Invalidate();
  // The merged image is painted without the preview: the window must look the same.
  zvtest::PumpUntilShown([&] {
    after = s.Shown();
    return after == before;
  });
  EXPECT_EQ(after, before);
}

// With the X server's pointer and keys (xdotool): a picture with an image layer at 380,60 of
// 120 x 80, the layer clicked in the layer mode, a perspective frame with no height dragged over
// it from 400,80 to 600,80, Enter. The frame keeps nothing: the layer keeps its place and pixels,
// no step is stored, nothing is announced, and the frame stays to be mended. Escape drops it; a
// frame with height then crops the layer and moves it by its top left.
TEST(ViewOnScreen, APerspectiveFrameWithNoHeightCropsNothingOnALayer) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real pointer";
  constexpr DWord kWait = 5000;  // each wait ends on its event; this only bounds a fault
  TScreenView s(miCropTool, 680, 280, 640, 240);
  TRadudizView* v = s.V;
  const Integer l = v->AddNewLayer(zvlkImage, 380, 60, 120, 80);
  v->SetCurrentLayer(l);
  v->ImageBitmap()->Assign(MakePattern(120, 80).get());
  v->SetCurrentLayer(0);
  TRadudizProc* proc = v->ProcComponent();
  proc->SetUndoLimit(10);
  Integer enacted = 0, keysUp = 0;
  v->OnUserInteraction = [&](TObject*, TZVUserInteractionEvent E, Integer) { enacted += E == zviCropEnacted; };
  v->OnKeyUp = [&](TObject*, Word&, TShiftState) { ++keysUp; };
  v->SetMouseInteractGeneral(TZVMouseInteract{});
  v->SetMouseInteractLayers(TZVMouseInteractLayers{mlMoveLayers});
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return s.Form.Active(); }, kWait));
  v->SetFocus();
  auto xdo = [](const std::string& Args) { EXPECT_EQ(std::system(("xdotool " + Args).c_str()), 0) << Args; };
  // The screen point of a picture pixel.
  auto at = [&](Integer X, Integer Y) {
    const TPoint p = v->ClientToScreen(TPoint{v->BitmapToClientX(X), v->BitmapToClientY(Y)});
    return std::to_string(p.X) + " " + std::to_string(p.Y);
  };
  auto key = [&](const char* Name) {
    const Integer before = keysUp;
    xdo(std::string("key ") + Name);
    return zvtest::PumpUntil([&] { return keysUp > before; }, kWait);
  };
  xdo("mousemove " + at(440, 100) + " click 1");
  ASSERT_TRUE(zvtest::PumpUntil([&] { return v->GetCurrentLayerIndex() == l; }, kWait));
  v->SetMouseInteractLayers(TZVMouseInteractLayers{});
  v->SetMouseInteractGeneral(TZVMouseInteract{miCropTool});
  TZVCropToolInteraction* crop = v->CropTool();
  crop->CropMode = zvcmPerspective;
  const Integer undo = proc->GetUndoCount();
  xdo("mousemove " + at(400, 80) + " mousedown 1 mousemove " + at(500, 80) + " mousemove " + at(600, 80) +
      " mouseup 1");
  ASSERT_TRUE(zvtest::PumpUntil([&] { return crop->CropState == 2; }, kWait));
  ASSERT_EQ(crop->BitmapCorners[0].Y, crop->BitmapCorners[3].Y);
  ASSERT_TRUE(key("Return"));
  TZVLayer* layer = v->GetLayer(l);
  EXPECT_EQ(layer->PosXD(), 380);
  EXPECT_EQ(layer->PosYD(), 60);
  EXPECT_EQ(layer->WidthD(), 120);
  EXPECT_EQ(layer->HeightD(), 80);
  EXPECT_TRUE(SamePixels(v->ImageBitmap(), MakePattern(120, 80).get()));
  EXPECT_EQ(proc->GetUndoCount(), undo);
  EXPECT_EQ(enacted, 0);
  EXPECT_EQ(crop->CropState, 2);
  ASSERT_TRUE(key("Escape"));
  EXPECT_EQ(crop->CropState, 0);
  xdo("mousemove " + at(400, 80) + " mousedown 1 mousemove " + at(430, 100) + " mousemove " + at(460, 120) +
      " mouseup 1");
  ASSERT_TRUE(zvtest::PumpUntil([&] { return crop->CropState == 2; }, kWait));
  ASSERT_TRUE(key("Return"));
  EXPECT_EQ(enacted, 1);
  EXPECT_EQ(proc->GetUndoCount(), undo + 1);
  EXPECT_EQ(layer->PosXD(), 400);
  EXPECT_EQ(layer->PosYD(), 80);
  EXPECT_EQ(v->ImageBitmap()->GetWidth(), 60);
  EXPECT_EQ(v->ImageBitmap()->GetHeight(), 40);
}

}  // namespace zvt_view_tools_screen_test
