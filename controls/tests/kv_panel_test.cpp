// Panels and group boxes: borders, client areas, faces, captions, enabling.
#include <gtest/gtest.h>

#include "Forms.h"
#include "KvPanel.h"
#include "kvtest.h"


// Checks panels and group boxes by painting them into a 24-bit bitmap and comparing pixels, and by
// reading child bounds, enabled states and message results. SetUp builds a fresh borderless navy
// form for each test, Make puts controls on it or inside one another, and Shot returns the picture
// to probe. The form owns the controls that Make creates, so their raw pointers must not outlive
// Form. A bitmap doesn't follow later changes, so a test takes a new Shot after setting
// properties.
class KvPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    InstallKvControls();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 300, 200);
    Form->SetColor(clNavy);
    Form->HandleNeeded();
  }
  // What the window shows after a repaint.
  static std::unique_ptr<TBitmap> Shot(TWinControl* W) {
    W->Repaint();
    auto b = std::make_unique<TBitmap>(W->Width(), W->Height(), pf24bit);
    W->PaintTo(b->Canvas(), 0, 0);
    return b;
  }
  template <typename T>
  T* Make(TWinControl* Parent, TRect R) {
    T* c = new T(Form.get());
    c->SetParent(Parent);
    c->SetBounds(R.Left, R.Top, R.Width(), R.Height());
    return c;
  }
  std::unique_ptr<TForm> Form;
};

namespace {

class TChild : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
};

}  // namespace

TEST_F(KvPanels, ChildrenAlignInsideBorderWidthAndChosenBorders) {
  auto* p = Make<TKvPanel>(Form.get(), TRect{0, 0, 100, 60});
  p->SetBorderOuter(fsNone);
  p->SetBorderWidth(5);
  auto* c = Make<TChild>(p, TRect{0, 0, 10, 10});
  c->SetAlign(alClient);
  // The test never asks for a realign, so the setters have to do it themselves. A width of 5
  // leaves 100 - 5 = 95 and 60 - 5 = 55 as the far edges.
  EXPECT_EQ(c->BoundsRect(), (TRect{5, 5, 95, 55}));
  // A border of 6 on the left side only still insets all four sides by the width, the left
  // side by the frame as well.
  p->SetBorderWidth(6);
  p->SetBorderOuter(fsRaised);
  p->SetBorderSides(TSides{sdLeft});
  // The raised frame adds 2 to the left inset, 6 + 2 = 8, while the right edge is 100 - 6 = 94 and
  // the bottom 60 - 6 = 54.
  EXPECT_EQ(c->BoundsRect(), (TRect{8, 6, 94, 54}));
  p->SetBorderOuter(fsFlat);
  p->SetBorderSides(TSides{});
  p->SetBorderWidth(0);
  EXPECT_EQ(c->BoundsRect(), (TRect{0, 0, 100, 60}));
}

TEST_F(KvPanels, FacesBordersAndGradients) {
  auto* p = Make<TKvPanel>(Form.get(), TRect{0, 0, 40, 30});
  p->SetColor(clYellow);
  p->SetBorderOuter(fsFlat);
  p->SetBorderSides(TSides{});
  auto b = Shot(p);  // vsWinXP: a flat fill, no border
  EXPECT_EQ(kvtest::Px(*b, 0, 0), clYellow);
  EXPECT_EQ(kvtest::Px(*b, 39, 29), clYellow);
  p->SetBorderSides(AllSides);
  p->SetFlatColor(clRed);
  // With an adjustment of 0 the border shows the flat colour as given, which the exact comparisons
  // with clRed rely on.
  p->SetFlatColorAdjustment(0);
  b = Shot(p);
  EXPECT_EQ(kvtest::Px(*b, 0, 0), clRed);
  EXPECT_EQ(kvtest::Px(*b, 39, 15), clRed);
  EXPECT_EQ(kvtest::Px(*b, 1, 1), clYellow);
  p->SetVisualStyle(vsGradient);
  p->SetGradientColorStyle(gcsCustom);
  p->SetGradientColorStart(clBlack);
  p->SetGradientColorStop(clWhite);
  b = Shot(p);
  // 28 inner rows from black to white: the top row is 27 steps of (0 - 255) * 65536 / 28 from white.
  EXPECT_EQ(kvtest::Px(*b, 5, 1), TColorFromRGB(9, 9, 9));
  EXPECT_EQ(kvtest::Px(*b, 5, 28), clWhite);  // the stop colour at the inner bottom
  EXPECT_EQ(kvtest::Px(*b, 5, 29), clRed);
  p->SetShowGrid(true);
  p->SetGridColor(clLime);
  b = Shot(p);
  EXPECT_EQ(kvtest::Px(*b, 1 + 7, 1 + 7), clLime);  // dots at pitch 8 inside the border
  EXPECT_NE(kvtest::Px(*b, 1 + 6, 1 + 7), clLime);
}

TEST_F(KvPanels, DisablingAndEnablingKeepsChildrenThatWereDisabled) {
  auto* p = Make<TKvPanel>(Form.get(), TRect{0, 0, 100, 60});
  auto* a = Make<TChild>(p, TRect{0, 0, 10, 10});
  auto* b = Make<TChild>(p, TRect{20, 0, 10, 10});
  // This child is disabled on its own before the panel is, so enabling the panel may bring back
  // only the other one. Simply enabling each child would fail the last check.
  b->SetEnabled(false);
  p->SetEnabled(false);
  EXPECT_FALSE(a->Enabled());
  p->SetEnabled(true);
  EXPECT_TRUE(a->Enabled());
  EXPECT_FALSE(b->Enabled());
}

TEST_F(KvPanels, CaptionsAlignVerticallyAndDisabledOnesAreEmbossed) {
  auto* p = Make<TKvPanel>(Form.get(), TRect{0, 0, 80, 40});
  p->SetBorderOuter(fsNone);
  p->SetColor(clWhite);
  p->Font()->SetColor(clBlack);
  p->SetCaption("Wg");
  p->SetAlignmentVertical(avTop);
  // Returns the box around the pixels of exactly colour c, with Right and Bottom exclusive. If no
  // pixel matches, the start values remain, so a Right of -1 means the colour is absent.
  auto ink = [](TBitmap& b, TColor c) {
    TRect r{1000, 1000, -1, -1};
    for (Integer y = 0; y < b.Height(); ++y)
      for (Integer x = 0; x < b.Width(); ++x)
        if (b.GetPixelColor(x, y) == c) {
          r.Left = std::min(r.Left, x);
          r.Top = std::min(r.Top, y);
          r.Right = std::max(r.Right, x + 1);
          r.Bottom = std::max(r.Bottom, y + 1);
        }
    return r;
  };
  auto b = Shot(p);
  TRect top = ink(*b, clBlack);
  p->SetAlignmentVertical(avBottom);
  b = Shot(p);
  TRect bottom = ink(*b, clBlack);
  EXPECT_LT(top.Top, 10);
  // The limits are loose because the exact rows depend on the font; only a clear move down within
  // the 40 rows is required.
  EXPECT_GT(bottom.Top, top.Top + 10);
  p->SetEnabled(false);
  b = Shot(p);
  EXPECT_EQ(ink(*b, clBlack).Right, -1);
  EXPECT_GT(ink(*b, ColorToRGB(clBtnShadow)).Right, 0);
}

TEST_F(KvPanels, UnderlineGroupBoxDrawsOneLineBelowItsCaption) {
  auto* g = Make<TKvGroupBox>(Form.get(), TRect{0, 0, 60, 50});
  g->SetGroupStyle(gsUnderline);
  // A blank caption has a text height but leaves no ink, so every pixel outside the line can be
  // compared with the face colour.
  g->SetCaption(" ");
  g->SetColor(clYellow);
  g->SetFlatColor(clRed);
  g->SetFlatColorAdjustment(0);
  TBitmap probe(1, 1);
  probe.Canvas()->SetFont(*g->Font());
  Integer th = probe.Canvas()->TextHeight(std::string(" "));
  // Compares the whole picture, not samples. A failed ASSERT leaves only this lambda, so the test
  // itself goes on; the label tells which of the two calls failed.
  auto expectLook = [&](const char* what) {
    auto b = Shot(g);
    for (Integer y = 0; y < 50; ++y)
      for (Integer x = 0; x < 60; ++x)
        ASSERT_EQ(kvtest::Px(*b, x, y), y == th + 2 ? clRed : clYellow) << what << " " << x << "," << y;
  };
  expectLook("plain");
  g->SetGradientColorStyle(gcsCustom);
  g->SetGradientColorStart(clBlack);
  g->SetGradientDirection(gdVerticalBox);
  g->SetVisualStyle(vsGradient);
  // The underline style must look the same with the gradient settings on: a plain yellow face and
  // the line in row th + 2.
  expectLook("gradient settings");
  // The client area starts below the line.
  auto* c = Make<TChild>(g, TRect{0, 0, 5, 5});
  c->SetAlign(alClient);
  TBitmap yy(1, 1);
  yy.Canvas()->SetFont(*g->Font());
  // With a text height of 13 the line lies in row 15 and the client area starts at 17, one row
  // below it.
  EXPECT_EQ(c->Top(), yy.Canvas()->TextHeight(std::string("Yy")) + 4);
}

TEST_F(KvPanels, StandardGroupBoxGrooveStartsHalfwayDownTheCaptionAndBreaksForIt) {
  auto* g = Make<TKvGroupBox>(Form.get(), TRect{0, 0, 100, 60});
  g->SetGroupStyle(gsStandard);
  g->SetColor(clYellow);
  g->SetCaption("Group");
  auto b = Shot(g);
  TBitmap probe(1, 1);
  probe.Canvas()->SetFont(*g->Font());
  // The groove's top row follows from the font with integer division: a text height of 13 gives 13
  // / 2 - 1 = 5.
  Integer hh = probe.Canvas()->TextHeight(std::string("Pp")) / 2 - 1;
  Integer cx = probe.Canvas()->TextWidth(std::string("Group"));
  TColor shadow = ColorToRGB(clBtnShadow);
  EXPECT_EQ(kvtest::Px(*b, 0, hh + 5), shadow);         // the groove's left side
  EXPECT_EQ(kvtest::Px(*b, 4, hh), shadow);             // its top before the caption
  // Only "not shadow" is asked for here, since the pixel may be caption ink or the face between
  // letters.
  EXPECT_NE(kvtest::Px(*b, 8 + cx / 2, hh), shadow);     // interrupted by the caption
  EXPECT_EQ(kvtest::Px(*b, 8 + cx + 3, hh), shadow);    // and after it
  EXPECT_EQ(kvtest::Px(*b, 50, hh - 1), clYellow);
}

TEST_F(KvPanels, GroupBoxAnswersItsCaptionsAccelerator) {
  auto* g = Make<TKvGroupBox>(Form.get(), TRect{0, 0, 100, 60});
  g->SetCaption("&Options");
  Make<TChild>(g, TRect{5, 20, 20, 20});
  Form->Show();
  // The lower-case character matches the capital after the ampersand. A result of 1 reports the
  // key as handled, 0 as not taken.
  EXPECT_EQ(g->Perform(CM_DIALOGCHAR, 'o', 0), 1);
  EXPECT_EQ(g->Perform(CM_DIALOGCHAR, 'p', 0), 0);
  Form->Hide();
}

TEST_F(KvPanels, TransparentPanelsShowTheirParentAndItsLowerSiblings) {
  auto* under = Make<TKvPanel>(Form.get(), TRect{0, 0, 30, 30});
  under->SetBorderOuter(fsNone);
  under->SetColor(clYellow);
  auto* p = Make<TKvPanel>(Form.get(), TRect{10, 10, 60, 40});
  p->SetBorderOuter(fsNone);
  p->SetColor(clRed);
  p->SetTransparent(true);
  auto b = Shot(p);
  EXPECT_EQ(kvtest::Px(*b, 30, 20), clNavy);  // the form's face
  // The panel's (0, 0) is (10, 10) on the form, inside the yellow sibling, yet the form's navy
  // shows there.
  EXPECT_EQ(kvtest::Px(*b, 0, 0), clNavy);    // a windowed sibling is not the parent's painting
  p->SetTransparent(false);
  b = Shot(p);
  EXPECT_EQ(kvtest::Px(*b, 30, 20), clRed);
}
