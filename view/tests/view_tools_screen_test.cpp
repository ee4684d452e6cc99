// The pixel tools on a real display (run under xvfb-run with the other ViewOnScreen cases): the
// crop frame inverts what it covers, and a brush stroke shows before the release as it does
// after the merge.
#include <gtest/gtest.h>
#include <vector>
#include "Messages.h"
#include "WinApi.h"
#include "view_test_support.h"
#include "zvtestsupport.h"
#include "zvpixeltools.h"

namespace zvt_view_tools_screen_test {

using namespace viewtest;

namespace {

struct TScreenView {
  TForm Form{nullptr};
  TRadudizView* V;
  explicit TScreenView(TZVMouseInteractItem Mode) {
    Form.SetBorderStyle(bsNone);
    Form.SetBounds(40, 30, 160, 120);
    V = new TRadudizView(&Form);
    V->SetBorderStyle(bsNone);
    V->SetParent(&Form);
    V->SetBounds(0, 0, 160, 120);
    V->ImageBitmap()->Assign(MakePattern(100, 80).get());
    V->SetZoom(100);
    Form.Show();
    V->SetMouseInteractGeneral(TZVMouseInteract{Mode});
    zvtest::PumpUntil([&] { return V->ComposeCount() != 0; });
  }
  std::vector<TColor> Shown() {
    std::vector<TColor> s = CaptureScreen(TRect{40, 30, 200, 150});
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

}  // namespace zvt_view_tools_screen_test
