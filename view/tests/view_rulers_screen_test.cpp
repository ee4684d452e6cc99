// Rulers and buttons on a real display (run under xvfb-run by the view's on-screen test entry;
// skipped elsewhere): a view at 200 % with both rulers at the top and left and the view buttons,
// grabbed from the X server.
#include <gtest/gtest.h>
#include "WinApi.h"
#include "view_test_support.h"
#include "zvtestsupport.h"
#include "zvviewbuttons.h"

namespace zvt_view_rulers_screen_test {

using namespace viewtest;

namespace {

constexpr Integer kX = 40, kY = 30, kW = 240, kH = 180;

struct TRulerScreen {
  TForm Form{nullptr};
  TRadudizView* V;
  TRulerScreen() {
    Form.SetBorderStyle(bsNone);
    Form.SetBounds(kX, kY, kW, kH);
    V = new TRadudizView(&Form);
    V->SetBorderStyle(bsNone);
    V->SetParent(&Form);
    V->SetBounds(0, 0, kW, kH);
    V->SetScrollBars(ssNone);
    V->ImageBitmap()->Assign(MakePattern(100, 80).get());
    V->SetZoom(200);
    V->SetShowRulers(TRulerDirs{rdHorizontal, rdVertical});
    V->SetShowButtons(TZVVButtons{zvbtPrevious, zvbtNext, zvbtZoomIn});
    Form.Show();
    zvtest::PumpUntil([&] { return V->ComposeCount() != 0; });
  }
  std::vector<TColor> Shown() {
    std::vector<TColor> s = CaptureScreen(TRect{kX, kY, kX + kW, kY + kH});
    for (TColor& c : s) c &= 0xFFFFFF;
    return s;
  }
  // Pixels of a ruler area that differ from its strip's bitmap.
  static Integer Differ(const std::vector<TColor>& S, const TRect& R, TBitmap* B) {
    Integer n = 0;
    for (Integer y = R.Top; y < R.Bottom; ++y)
      for (Integer x = R.Left; x < R.Right; ++x)
        n += S[size_t(y * kW + x)] != (B->GetPixelColor(x - R.Left, y - R.Top) & 0xFFFFFF);
    return n;
  }
};

TColor Resolved(TColor C) {
  TBitmap b(1, 1, pf24bit);
  b.Canvas()->Brush()->SetColor(C);
  b.Canvas()->FillRect(TRect{0, 0, 1, 1});
  return b.GetPixelColor(0, 0) & 0xFFFFFF;
}

}  // namespace

TEST(ViewOnScreen, RulersCornerImageMarkerAndButtonsReachTheScreen) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TRulerScreen s;
  TRadudizView* v = s.V;
  TZVViewRulerParams* p = v->Rulers();
  const TRect hr = p->HorizontalRect(), vr = p->VerticalRect();
  ASSERT_EQ(hr, (TRect{40, 0, kW, 40}));
  ASSERT_EQ(vr, (TRect{0, 40, 40, kH}));
  std::vector<TColor> shown;
  ASSERT_TRUE(zvtest::PumpUntilShown([&] {
    shown = s.Shown();
    return TRulerScreen::Differ(shown, hr, p->Horizontal()->Bitmap()) == 0 &&
           TRulerScreen::Differ(shown, vr, p->Vertical()->Bitmap()) == 0;
  }));
  // The corner square: scale colour outside, grip band colour inside, the frame pixel.
  EXPECT_EQ(shown[size_t(1 * kW + 1)], Resolved(clBtnShadow));
  EXPECT_EQ(shown[size_t(38 * kW + 38)], Resolved(clBtnFace));
  EXPECT_EQ(shown[size_t(39 * kW + 39)], Resolved(clBtnShadow));
  // The image lies shifted by the insets: 200 x 160 at 200 % fills the 200 pixels beside the
  // vertical ruler and begins below the horizontal one.
  EXPECT_EQ(v->OffsetX(), 40);
  EXPECT_EQ(v->OffsetY(), 40);
  const TRGB first = PatternPixel(0, 0), later = PatternPixel(30, 20);
  EXPECT_EQ(shown[size_t(41 * kW + 41)], TColor(first.r | first.g << 8 | first.b << 16));
  EXPECT_EQ(shown[size_t((40 + 41) * kW + 40 + 61)], TColor(later.r | later.g << 8 | later.b << 16));
  // The buttons are drawn at the image area's left and right edges.
  Integer prev = 0, next = 0;
  for (Integer y = 40; y < kH; ++y)
    for (Integer x = 40; x < kW; ++x) {
      const Integer b = v->ButtonTool()->HitTest(x, y);
      const Integer bx = (x - 40) / 2, by = (y - 40) / 2;
      const TRGB under = PatternPixel(bx, by);
      const bool drawn = shown[size_t(y * kW + x)] != TColor(under.r | under.g << 8 | under.b << 16);
      prev += b == zvbtPrevious && drawn;
      next += b == zvbtNext && drawn;
    }
  EXPECT_GT(prev, 20);
  EXPECT_GT(next, 20);
  // The marker line follows the pointer: at x 140 the value is (140 - 40) / 2 = 50.
  InjectMouse(v, WM_MOUSEMOVE, TShiftState(), 140, 100);
  EXPECT_DOUBLE_EQ(p->Horizontal()->GripPos(0), 50);
  EXPECT_DOUBLE_EQ(p->Vertical()->GripPos(0), 30);
  ASSERT_TRUE(zvtest::PumpUntilShown([&] {
    shown = s.Shown();
    return TRulerScreen::Differ(shown, hr, p->Horizontal()->Bitmap()) == 0 &&
           TRulerScreen::Differ(shown, vr, p->Vertical()->Bitmap()) == 0;
  }));
  const Integer row = 38;  // in the grip band
  EXPECT_NE(shown[size_t(row * kW + 140)], shown[size_t(row * kW + 150)]);
  EXPECT_NE(shown[size_t(100 * kW + row)], shown[size_t(110 * kW + row)]);
}

}  // namespace zvt_view_rulers_screen_test
