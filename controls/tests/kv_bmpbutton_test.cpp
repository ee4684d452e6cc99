// The bitmap button: size fitting, toggle groups, the image of each state, the embossed
// disabled image, layout of bitmap and caption, and its keys.
#include <gtest/gtest.h>

#include "Forms.h"
#include "KvBmpBtn.h"
#include "kvtest.h"
#include "zvtestsupport.h"


// Tests a bitmap button on a real, visible form that is made anew for each test. Buttons are
// placed on the form, given small drawn pictures and then driven by injected mouse messages or by
// key messages sent straight to the control. The results are read back as sizes, click counts,
// Down and DrawState values, layout rectangles or single pixels of a painted copy.
class KvBmpButton : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    // Without a border the client area starts at the form's own corner, so the mouse coordinates
    // used below match the button bounds.
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 300, 200);
    Form->HandleNeeded();
    Form->Show();
  }
  // A 33 x 23 picture: olive (transparent) around a block of Colour.
  static std::unique_ptr<TBitmap> Picture(TColor Colour) {
    auto b = kvtest::Filled(33, 23, clOlive);
    b->Canvas()->Brush()->SetColor(Colour);
    // FillRect leaves out the right and bottom edges, so the block covers x 10 to 22 and y 5 to
    // 17.
    b->Canvas()->FillRect(TRect{10, 5, 23, 18});
    return b;
  }
  // The form is both parent and owner, so it frees the button; a test may also delete one earlier,
  // which removes it from its owner.
  TKvBmpButton* Button(Integer X, Integer Y) {
    auto* b = new TKvBmpButton(Form.get());
    b->SetParent(Form.get());
    b->SetBounds(X, Y, 80, 30);
    return b;
  }
  static std::unique_ptr<TBitmap> Shot(TWinControl* W) {
    W->Repaint();
    auto b = std::make_unique<TBitmap>(W->Width(), W->Height(), pf24bit);
    W->PaintTo(b->Canvas(), 0, 0);
    return b;
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvBmpButton, TheButtonFitsItsUpBitmapAndBorder) {
  // Each border adds its thickness on both sides of the 33 x 23 picture: with 3 for bsWin31 that
  // gives 33 + 6 = 39 and 23 + 6 = 29.
  struct { TButtonBorder Border; TButtonStyle Style; Integer W, H; } cases[] = {
      {bbNone, bsAutoDetect, 33, 23}, {bbSingle, bsAutoDetect, 35, 25}, {bbButton, bsNew, 37, 27}, {bbButton, bsWin31, 39, 29}};
  for (auto& c : cases) {
    TKvBmpButton* b = Button(0, 0);
    b->BeginLoading();
    // The temporary picture is freed at the end of this statement, so the test relies on the
    // button keeping its own copy.
    b->Bitmaps()->SetUp(Picture(clRed).get());
    b->SetButtonBorder(c.Border);
    b->SetButtonStyle(c.Style);
    b->SetBounds(0, 0, 90, 40);  // the stored size
    EXPECT_EQ(b->Width(), 90);   // nothing fits while loading
    // The fit put off during loading happens here and replaces the stored 90 x 40.
    b->EndLoading();
    EXPECT_EQ(b->Width(), c.W) << int(c.Border) << "/" << int(c.Style);
    EXPECT_EQ(b->Height(), c.H);
    delete b;
  }
}

TEST_F(KvBmpButton, AGroupReleasesTheOtherButtonAndTheDownOneStillClicks) {
  TKvBmpButton* b[4];
  int clicks[4] = {};
  for (int i = 0; i < 4; ++i) {
    b[i] = Button(10 + 40 * i, 10);
    // Buttons 80 wide would overlap at a step of 40; setting the picture shrinks each one to the
    // picture plus its border.
    b[i]->Bitmaps()->SetUp(Picture(clRed).get());
    b[i]->SetGroupIndex(2);
    // The index is captured by value because the loop variable is gone by the time a handler runs.
    b[i]->OnClick = [&clicks, i](TObject*) { ++clicks[i]; };
  }
  b[0]->SetDown(true);
  b[1]->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return b[1]->Focused(); }));
  auto click = [&](int i) {
    InjectMouse(Form.get(), WM_LBUTTONDOWN, ssLeft, 10 + 40 * i + 5, 15);
    InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 10 + 40 * i + 5, 15);
  };
  click(1);
  EXPECT_TRUE(b[1]->Down());
  EXPECT_FALSE(b[0]->Down());
  EXPECT_EQ(clicks[1], 1);
  click(1);  // the down one again: stays down (no AllowAllUp) but clicks
  EXPECT_TRUE(b[1]->Down());
  EXPECT_EQ(clicks[1], 2);
  EXPECT_EQ(b[1]->DrawState(), TKvBmpButton::dsStayDown);
  // Double clicks count only while Down.
  int dbl = 0;
  b[1]->OnDblClick = b[2]->OnDblClick = [&](TObject*) { ++dbl; };
  InjectMouse(Form.get(), WM_LBUTTONDBLCLK, ssLeft, 10 + 40 + 5, 15);
  InjectMouse(Form.get(), WM_LBUTTONUP, TShiftState{}, 10 + 40 + 5, 15);
  EXPECT_EQ(dbl, 1);
}

TEST_F(KvBmpButton, StateImagesFallBackAndTheDisabledImageIsEmbossed) {
  TKvBmpButton* b = Button(10, 10);
  auto up = kvtest::Filled(33, 23, clOlive);
  up->Canvas()->Brush()->SetColor(clBlack);
  up->Canvas()->FillRect(TRect{10, 5, 23, 18});
  b->Bitmaps()->SetUp(up.get());
  b->SetGroupIndex(1);
  b->SetDown(true);
  // The point (15, 10) read below stays inside the block even if a border moves the picture by a
  // few pixels.
  auto s = Shot(b);
  EXPECT_EQ(kvtest::Px(*s, 15, 10), clBlack);  // stay-down without StayDown or Down: Up
  // StayDown is still unset, so the Down image now stands in for it ahead of Up.
  b->Bitmaps()->SetDown(Picture(clBlue).get());
  s = Shot(b);
  EXPECT_EQ(kvtest::Px(*s, 15, 10), clBlue);

  // The light copy covers x 11 to 23 and y 6 to 18, so (23, 18) belongs to it alone, while at (15,
  // 10) the shadow-coloured shape lies on top.
  auto e = b->CreateEmbossedImage();
  EXPECT_EQ(kvtest::Px(*e, 15, 10), ColorToRGB(clBtnShadow));  // the shape
  EXPECT_EQ(kvtest::Px(*e, 23, 18), clWhite);                  // its copy one pixel down and right
  EXPECT_EQ(kvtest::Px(*e, 2, 2), ColorToRGB(clBtnFace));
}

TEST_F(KvBmpButton, MarginAndSpacingSplitTheFreeWidth) {
  TKvBmpButton* b = Button(10, 10);
  // Keeps the width at 120; otherwise setting the bitmap would fit the button to it and leave
  // nothing to split.
  b->SetButtonSize(bszNeither);
  b->SetBounds(10, 10, 120, 30);
  auto img = kvtest::Filled(30, 10, clRed);
  b->SetCaption("Mm");
  b->SetMargin(-1);
  b->SetSpacing(-1);
  b->SetMargin(-2);  // refused
  EXPECT_EQ(b->Margin(), -1);
  b->Bitmaps()->SetUp(img.get());
  TRect g, t;
  b->CalcLayout(TRect{0, 0, 120, 30}, img.get(), g, t);
  // The free width is shared in three. If 67 pixels were free, margin and spacing would get 22
  // each and the right side 23, hence the tolerance of 2 below.
  Integer m = g.Left, sp = t.Left - g.Right, rest = 120 - t.Right;
  EXPECT_EQ(m, sp);
  EXPECT_LE(std::abs(rest - m), 2);
}

TEST_F(KvBmpButton, AnyKeyReleaseFinishesASpacePress) {
  TKvBmpButton* b = Button(10, 10);
  b->Bitmaps()->SetUp(Picture(clRed).get());
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  b->Perform(CN_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(b->DrawState(), TKvBmpButton::dsDown);
  // The release of the space key itself is never sent, yet the press must end in exactly one
  // click.
  b->Perform(CN_KEYUP, 'A', 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b->DrawState(), TKvBmpButton::dsUp);
}
