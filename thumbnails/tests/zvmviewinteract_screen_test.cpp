// The thumbnail view on a real display (run under xvfb-run by its own test entry; skipped
// elsewhere): keyboard navigation and a region sweep delivered to the window move the selection
// frame, and the screen shows the back buffer pixel for pixel.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "Forms.h"
#include "Messages.h"
#include "WinApi.h"
#include "zvmview.h"
#include "zvtestsupport.h"
#include "zvxBitmaps.h"

namespace zvt_zvmviewinteract_screen_test {

namespace mviewinteractscreen {

constexpr Integer kLeft = 40, kTop = 30, kW = 360, kH = 240;

TColor BackPixel(TRadudizMView* V, Integer X, Integer Y) {
  TRGB p;
  V->BackBuffer()->GetPixel24(X, Y, p);
  return TColor(p.r | (p.g << 8) | (p.b << 16));
}

// Pixels where the screen and the back buffer differ.
Integer ScreenDiffers(TRadudizMView* V) {
  if (!V->BackBuffer() || V->BackBuffer()->Width() != kW || V->BackBuffer()->Height() != kH) return -1;
  const std::vector<TColor> shown = CaptureScreen(TRect{kLeft, kTop, kLeft + kW, kTop + kH});
  if (shown.size() != size_t(kW * kH)) return -1;
  Integer differ = 0;
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) differ += (shown[size_t(y * kW + x)] & 0xFFFFFF) != BackPixel(V, x, y);
  return differ;
}

// Whether the selection colour frames image I in the back buffer (a pixel of it just outside the
// thumbnail box's top-left corner, on the frame).
bool FramedInBackBuffer(TRadudizMView* V, Integer I) {
  const Integer x = V->GetImageX(I) - V->ViewX(), y = V->GetImageY(I) - V->ViewY();
  const TSize box = V->GetCellSize(zvmcThumbnailBox);
  for (Integer d = -3; d <= 1; ++d)
    if (BackPixel(V, x + box.cx / 2, y + d) == V->SelectionColor()) return true;
  return false;
}

}  // namespace mviewinteractscreen

using namespace mviewinteractscreen;

TEST(MViewInteractOnScreen, KeysAndARegionSweepMoveTheSelectionFrameOnTheScreen) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(kLeft, kTop, kW, kH);
  auto* v = new TRadudizMView(&form);
  v->SetBorderStyle(bsNone);
  v->SetParent(&form);
  v->SetBounds(0, 0, kW, kH);
  v->SetScrollBars(ssNone);
  v->SetThumbWidth(60);
  v->SetThumbHeight(50);
  v->SetSelectionWidth(2);
  v->SetEnableMultiSelect(true);
  v->SetMultiSelectionOptions(zvmoRegion);
  for (Integer i = 0; i < 12; ++i) {
    v->InsertImage(i, 0);
    TZVBitmap b;
    b.AllocateFilled(60, 50, TColor(0x203040 + i * 0x0A0A0A), 255);
    v->AssignImageBitmap(i, &b);
  }
  form.Show();
  const Integer c = v->ColumnsInEffect();
  ASSERT_GE(c, 3);
  auto mid = [&](Integer i) {
    const TSize box = v->GetCellSize(zvmcThumbnailBox);
    return TPoint{v->GetImageX(i) - v->ViewX() + box.cx / 2, v->GetImageY(i) - v->ViewY() + box.cy / 2};
  };
  auto settled = [&] { return ScreenDiffers(v) == 0; };
  ASSERT_TRUE(zvtest::PumpUntilShown(settled));
  // A click, then Right and Down: the frame goes to image c + 1.
  InjectMouse(v, WM_LBUTTONDOWN, ssLeft, mid(0).X, mid(0).Y);
  InjectMouse(v, WM_LBUTTONUP, {}, mid(0).X, mid(0).Y);
  InjectKey(v, VK_RIGHT, {}, true);
  InjectKey(v, VK_RIGHT, {}, false);
  InjectKey(v, VK_DOWN, {}, true);
  InjectKey(v, VK_DOWN, {}, false);
  EXPECT_EQ(v->SelectedIndex(), c + 1);
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return FramedInBackBuffer(v, c + 1) && settled(); }));
  EXPECT_FALSE(FramedInBackBuffer(v, 0));
  EXPECT_FALSE(FramedInBackBuffer(v, 1));
  // A sweep from image 0 to image c + 1 frames the four images of the rectangle, under the band.
  InjectMouse(v, WM_LBUTTONDOWN, ssLeft, mid(0).X, mid(0).Y);
  InjectMouse(v, WM_MOUSEMOVE, ssLeft, mid(1).X, mid(1).Y);
  InjectMouse(v, WM_MOUSEMOVE, ssLeft, mid(c + 1).X, mid(c + 1).Y);
  EXPECT_TRUE(v->RubberBandShown());
  EXPECT_EQ(v->SelectedCount(), 4);
  // The band lies over the cells while the button is down; the screen shows it too.
  const TPoint bandEdge{mid(0).X, (mid(0).Y + mid(c + 1).Y) / 2};
  ASSERT_TRUE(
      zvtest::PumpUntilShown([&] { return settled() && BackPixel(v, bandEdge.X, bandEdge.Y) == TColor(0x85664F); }));
  InjectMouse(v, WM_LBUTTONUP, {}, mid(c + 1).X, mid(c + 1).Y);
  EXPECT_FALSE(v->RubberBandShown());
  ASSERT_TRUE(
      zvtest::PumpUntilShown([&] { return settled() && BackPixel(v, bandEdge.X, bandEdge.Y) != TColor(0x85664F); }));
  for (Integer i : {0, 1, c, c + 1}) EXPECT_TRUE(FramedInBackBuffer(v, i)) << i;
  EXPECT_FALSE(FramedInBackBuffer(v, 2));
  EXPECT_EQ(v->SelectedCount(), 4);
}

}  // namespace zvt_zvmviewinteract_screen_test
