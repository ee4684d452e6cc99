// Tab control painting on the off-screen bitmap: the round-cornered row over its card and the
// gap, faces, the highlight bar, turned captions, caption extents, paint events and the shadow.
#include <gtest/gtest.h>

#include <algorithm>

#include "kvtabs_fixture.h"
#include "kvtest.h"

using namespace kvtabs;


class KvTabPaint : public ::testing::Test {
 protected:
  void SetUp() override { Form = MakeForm(); }
  // Two tabs without captions (round: 34 long, 19 deep; cut corners: 26 long, 20 deep), outlines
  // red, the current tab and the card yellow, other faces aqua, a white background.
  TTestTabs* Row(TKvTabStyle Style = tsRoundCorners) {
    auto* t = new TTestTabs(Form.get());
    t->SetParent(Form.get());
    t->SetBounds(0, 0, 300, 200);
    t->SetShowShadow(false);
    t->SetTabStyle(Style);
    t->SetFlatColor(clRed);
    t->SetColor(clYellow);
    t->SetBackgroundColor(clWhite);
    t->TabColors()->SetUnselected(clAqua);
    t->TabColors()->SetHighlightBar(clBlue);
    t->SetUseGradients(false);
    t->AddTab("");
    t->AddTab("");
    t->SetTabIndex(0);
    return t;
  }
  const TBitmap& Painted(TTestTabs* t) {
    t->Repaint();
    return *t->Buffer();
  }
  std::unique_ptr<TForm> Form;
};

namespace {

// The box of the pixels in R that differ from Face.
TRect InkBox(const TBitmap& b, const TRect& R, TColor Face) {
  TRect box{R.Right, R.Bottom, R.Left, R.Top};
  for (Integer y = R.Top; y < R.Bottom; ++y)
    for (Integer x = R.Left; x < R.Right; ++x)
      if (b.GetPixelColor(x, y) != Face) {
        box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box;
}

}  // namespace

TEST_F(KvTabPaint, RoundCorneredRowOverTheCardWithItsGap) {
  // Current tab (0, 1, 38, 22) grown; the other (38, 3, 72, 22); the card from y 22.
  const TBitmap& b = Painted(Row());
  struct Px { Integer X, Y; TColor C; const char* What; } px[] = {
      {0, 0, clWhite, "background"},
      {0, 1, clWhite, "cut round corner"},
      {20, 1, clRed, "top outline of the current tab"},
      {0, 10, clRed, "left outline"},
      {38, 10, clRed, "right outline of the current tab"},
      {20, 4, clBlue, "highlight bar"},
      {20, 10, clYellow, "current face"},
      {55, 10, clAqua, "other face"},
      {55, 3, clRed, "top outline of the other tab, 2 lower"},
      {55, 2, clWhite, "above it"},
      {20, 22, clYellow, "the gap under the current tab"},
      {0, 22, clRed, "card corner"},
      {55, 22, clRed, "card edge under the other tab"},
      {0, 100, clRed, "card left"},
      {299, 100, clRed, "card right"},
      {150, 199, clRed, "card bottom"},
      {150, 100, clYellow, "card"},
      {150, 10, clWhite, "beside the tabs"},
  };
  for (const Px& p : px) EXPECT_EQ(kvtest::Px(b, p.X, p.Y), ColorToRGBValue(p.C)) << p.What;
  // On the control too: the bitmap is copied in one step.
  auto shot = Shot(Form.get());
  EXPECT_EQ(kvtest::Px(*shot, 20, 22), clYellow);
  EXPECT_EQ(kvtest::Px(*shot, 55, 22), clRed);
}

TEST_F(KvTabPaint, FacesPlainColouredAndGradient) {
  TTestTabs* t = Row(tsCutCorner);  // tabs (0, 0, 26, 20) and (28, 0, 54, 20)
  t->TabColors()->SetShadow(clBlack);
  t->TabColors()->SetUnselected(clWhite);
  t->SetUseGradients(true);
  const TBitmap& g = Painted(t);
  TColor top = kvtest::Px(g, 40, 2), bottom = kvtest::Px(g, 40, 18);
  EXPECT_LT(top & 0xFF, 40u);      // near the outer colour at the outer edge
  EXPECT_GT(bottom & 0xFF, 200u);  // near the unselected colour at the card side
  // On a display of few colours the faces stay flat.
  bool trueColor = TrueColorDisplay;
  TrueColorDisplay = false;
  EXPECT_EQ(kvtest::Px(Painted(t), 40, 2), clWhite);
  TrueColorDisplay = trueColor;
  // Coloured tabs: a tab's own colour, the gradient from 30 darker (or from the button face for
  // a white tab); the current tab and the card in the current tab's colour.
  t->SetUseColoredTabs(true);
  t->Tabs()->Items(0)->SetColor(clLime);
  t->Tabs()->Items(1)->SetColor(0x4080C0);
  const TBitmap& c = Painted(t);
  EXPECT_EQ(kvtest::Px(c, 17, 10), clLime);
  EXPECT_EQ(kvtest::Px(c, 150, 100), clLime);
  TColor dark = ColorToRGBValue(DarkenColor(0x4080C0, 30));
  EXPECT_LE(std::abs(Integer(kvtest::Px(c, 40, 19) & 0xFF) - 0xC0), 16);
  EXPECT_LE(std::abs(Integer(kvtest::Px(c, 40, 1) & 0xFF) - Integer(dark & 0xFF)), 16);
}

TEST_F(KvTabPaint, PaintEventsReplaceTheirPartOnly) {
  TTestTabs* t = Row();
  t->OnPaintBackground = [](TObject*, TCanvas* c, const TRect& r, bool& handled) {
    c->Brush()->SetColor(clGreen);
    c->FillRect(r);
    handled = true;
  };
  t->OnPaintTabBackground = [](TObject*, TCanvas* c, Integer i, const TRect& r, bool& handled) {
    if (i != 1) return;
    c->Brush()->SetColor(clPurple);
    c->FillRect(TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1});
    handled = true;
  };
  t->OnPaintCardBackground = [](TObject*, TCanvas* c, Integer, const TRect& r, bool& handled) {
    c->Brush()->SetColor(clNavy);
    c->FillRect(r);
    handled = true;
  };
  const TBitmap& b = Painted(t);
  EXPECT_EQ(kvtest::Px(b, 150, 10), clGreen);
  EXPECT_EQ(kvtest::Px(b, 55, 10), clPurple);
  EXPECT_EQ(kvtest::Px(b, 55, 3), clRed);  // the outline is still drawn
  EXPECT_EQ(kvtest::Px(b, 20, 10), clYellow);
  EXPECT_EQ(kvtest::Px(b, 150, 100), clNavy);
  EXPECT_EQ(kvtest::Px(b, 0, 100), clRed);
}

TEST_F(KvTabPaint, CaptionsTurnWithVerticalTextAndTakeTheirColours) {
  for (TKvTabOrientation o : {toLeft, toRight, toTop}) {
    TTestTabs* t = Row(tsCutCorner);
    t->Tabs()->Items(0)->SetCaption("MMMMMM");
    t->Tabs()->Items(1)->SetCaption("MMMMMM");
    t->SetTabOrientation(o);
    t->SetTextOrientation(o == toTop ? orHorizontal : orVertical);
    t->TextColors()->SetUnselected(clBlack);
    t->OnGetTextColor = [](TObject*, Integer i, TKvTextStyle s, TColor& c, bool& handled) {
      if (i == 0 && s == tsSelected) c = clMaroon, handled = true;
    };
    t->LayoutIfNeeded();
    TRect face = t->GetTabBounds(1);
    face = TRect{face.Left + 2, face.Top + 2, face.Right - 1, face.Bottom - 1};
    const TBitmap& b = Painted(t);
    TRect ink = InkBox(b, face, clAqua);
    SCOPED_TRACE(int(o));
    ASSERT_LT(ink.Left, ink.Right);
    bool tall = ink.Height() > ink.Width();
    EXPECT_EQ(tall, o != toTop);  // turned by 900 or 2700 tenths of a degree
    TRect current = t->GetTabBounds(0);
    TRect ink0 = InkBox(b, TRect{current.Left + 2, current.Top + 2, current.Right - 1, current.Bottom - 1}, clYellow);
    bool maroon = false;
    for (Integer y = ink0.Top; y < ink0.Bottom; ++y)
      for (Integer x = ink0.Left; x < ink0.Right; ++x) maroon |= kvtest::Px(b, x, y) == clMaroon;
    EXPECT_TRUE(maroon);
    delete t;
  }
}

TEST(KvTabCaptions, AcceleratorsAndExtents) {
  struct Split { const char* Line; const char* Before; const char* Key; const char* After; } splits[] = {
      {"&File", "", "F", "ile"}, {"a&&b", "a&", "", "b"}, {"x&", "x&", "", ""}, {"Plain", "Plain", "", ""},
      {"S&ave &As", "S", "a", "ve &As"},
  };
  for (const Split& s : splits) {
    TKvAccelParts p = KvSplitAccelerator(s.Line);
    EXPECT_EQ(p.Before, s.Before) << s.Line;
    EXPECT_EQ(p.Key, s.Key) << s.Line;
    EXPECT_EQ(p.After, s.After) << s.Line;
  }
  auto form = MakeForm();
  auto* t = new TTestTabs(form.get());
  t->SetParent(form.get());
  TFont f;
  EXPECT_EQ(t->GetTextExtent("a&&b", f), (TSize{18, 13}));
  EXPECT_EQ(t->GetTextExtent("&File", f), (TSize{24, 13}));
  EXPECT_EQ(t->GetTextExtent("AB\r\nCDEF", f), (TSize{24, 26}));
  t->SetTextOrientation(orVertical);
  EXPECT_EQ(t->GetTextExtent("AB\r\nCDEF", f), (TSize{26, 24}));
}

TEST_F(KvTabPaint, TheCardShadowStaysInsideATinyControl) {
  TTestTabs* t = Row();
  t->SetShowShadow(true);
  t->SetBounds(0, 0, 3, 2);
  EXPECT_NO_THROW(t->Paint());
  // A normal one: two shades of the parent's background along the right and bottom edges.
  t->SetBounds(0, 0, 300, 200);
  const TBitmap& b = Painted(t);
  TColor bg = Form->Color();
  EXPECT_EQ(kvtest::Px(b, 298, 100), ColorToRGBValue(MixColors(clBlack, bg, 30)));
  EXPECT_EQ(kvtest::Px(b, 299, 100), ColorToRGBValue(MixColors(clBlack, bg, 15)));
  EXPECT_EQ(kvtest::Px(b, 150, 198), ColorToRGBValue(MixColors(clBlack, bg, 30)));
}
