// Tab geometry and layout: measured sizes of every style, the mapping of every orientation and
// sequence, display rectangles, rows (counted, aligned, brought to the card) and scrolling.
#include <gtest/gtest.h>

#include "kvtabs_fixture.h"

using namespace kvtabs;


class KvTabLayout : public ::testing::Test {
 protected:
  void SetUp() override { Form = MakeForm(700, 400); }
  TTestTabs* Tabs(Integer W, Integer H, std::initializer_list<const char*> Captions) {
    auto* t = new TTestTabs(Form.get());
    t->SetParent(Form.get());
    t->SetBounds(0, 0, W, H);
    t->SetShowShadow(false);
    for (const char* c : Captions) t->AddTab(c);
    t->SetTabIndex(0);
    return t;
  }
  std::unique_ptr<TForm> Form;
};

namespace {

// Canonical places (as if on top, standard sequence) of the second of two tabs "ABCD" and "AB":
// texts 24 x 13 and 12 x 13, content widths 26 and 14 with the 2-pixel image margin.
struct StyleCase {
  TKvTabStyle Style;
  Integer RowHeightH;  // FixedDimension with tabs on top or bottom
  TRect SecondH;
  Integer RowHeightV;  // with tabs at the left or right
  TRect SecondV;
};
const StyleCase kStyles[] = {
    // Overlap by half the row height; tabs 50 and 38 long (20 + 2 x 9 over the content).
    {.Style = tsSingleSlant, .RowHeightH = 19, .SecondH = {42, 0, 80, 19}, .RowHeightV = 32, .SecondV = {36, 0, 87, 32}},
    // Overlap by the whole row height; 62 and 50 long.
    {.Style = tsDoubleSlant, .RowHeightH = 19, .SecondH = {44, 0, 94, 19}, .RowHeightV = 32, .SecondV = {44, 0, 119, 32}},
    // TabOverlap -1: one pixel between; 46 and 34 long.
    {.Style = tsCutCorner, .RowHeightH = 20, .SecondH = {48, 0, 82, 20}, .RowHeightV = 39, .SecondV = {25, 0, 48, 39}},
    // Content w x h gives (w + 16, h + 6); "AAA" is the least content; rows 3 pixels in.
    {.Style = tsRoundCorners, .RowHeightH = 19, .SecondH = {44, 3, 78, 22}, .RowHeightV = 42, .SecondV = {21, 3, 40, 45}},
    {.Style = tsBackSlant, .RowHeightH = 19, .SecondH = {42, 0, 80, 19}, .RowHeightV = 32, .SecondV = {36, 0, 87, 32}},
};

// A canonical rectangle in a 300 x 200 control: e is the round corners' room at the row start.
TRect Expected(TKvTabOrientation O, TKvTabSequence S, const TRect& c, Integer e) {
  bool std = S == tsStandard;
  switch (O) {
    case toTop: return std ? TRect{c.Left + e, c.Top, c.Right + e, c.Bottom}
                           : TRect{299 - e - c.Right, c.Top, 299 - e - c.Left, c.Bottom};
    case toBottom: return std ? TRect{c.Left + e, 199 - c.Bottom, c.Right + e, 199 - c.Top}
                              : TRect{299 - e - c.Right, 199 - c.Bottom, 299 - e - c.Left, 199 - c.Top};
    case toLeft: return std ? TRect{c.Top, 199 - e - c.Right, c.Bottom, 199 - e - c.Left}
                            : TRect{c.Top, c.Left + e, c.Bottom, c.Right + e};
    case toRight: return std ? TRect{299 - c.Bottom, c.Left + e, 299 - c.Top, c.Right + e}
                             : TRect{299 - c.Bottom, 199 - e - c.Right, 299 - c.Top, 199 - e - c.Left};
  }
  return {};
}

}  // namespace

TEST_F(KvTabLayout, EveryOrientationSequenceAndStylePlacesTheTabs) {
  for (const StyleCase& sc : kStyles)
    for (TKvTabOrientation o : {toTop, toLeft, toBottom, toRight})
      for (TKvTabSequence s : {tsStandard, tsReverse}) {
        TTestTabs* t = Tabs(300, 200, {"ABCD", "AB"});
        t->SetTabStyle(sc.Style);
        t->SetTabOrientation(o);
        t->SetTabSequence(s);
        t->LayoutIfNeeded();
        bool horz = o == toTop || o == toBottom;
        Integer e = sc.Style == tsRoundCorners ? 2 : 0;
        SCOPED_TRACE(testing::Message() << "style " << int(sc.Style) << " orientation " << int(o) << " sequence "
                                        << int(s));
        EXPECT_EQ(t->FixedDimension(), horz ? sc.RowHeightH : sc.RowHeightV);
        EXPECT_EQ(t->RowCount(), 1);
        EXPECT_FALSE(t->ScrollingNeeded());
        EXPECT_EQ(t->GetTabBounds(1), Expected(o, s, horz ? sc.SecondH : sc.SecondV, e));
        delete t;
      }
}

TEST_F(KvTabLayout, TheCurrentRoundTabGrowsAndTheFirstSitsTwoPixelsIn) {
  TTestTabs* t = Tabs(300, 200, {"ABCD", "AB"});
  t->SetTabStyle(tsRoundCorners);
  t->LayoutIfNeeded();
  EXPECT_EQ(t->GetTabBounds(0), (TRect{0, 1, 46, 22}));  // 42 long, grown by 2 left, right and up
  t->SetTabIndex(1);
  EXPECT_EQ(t->GetTabBounds(0), (TRect{2, 3, 44, 22}));
  EXPECT_EQ(t->GetTabBounds(1), (TRect{44, 1, 82, 22}));
}

TEST_F(KvTabLayout, DisplayRectangleFollowsTheCardFrame) {
  TTestTabs* t = Tabs(300, 200, {"ABCD"});
  t->SetTabStyle(tsCutCorner);  // row height 20
  struct Case { bool Shadow, Full, Frame; TKvTabOrientation O; TRect Display; } cases[] = {
      {true, true, true, toTop, {1, 21, 297, 197}},     // room for the shadow
      {false, true, true, toTop, {1, 21, 299, 199}},
      {false, false, true, toTop, {0, 21, 300, 200}},   // open frame: only the edge under the tabs
      {false, false, true, toRight, {0, 0, 261, 200}},  // tabs 39 deep at the right
      {false, true, false, toTop, {0, 20, 300, 200}},   // no frame at all
      {false, true, true, toLeft, {40, 1, 299, 199}},
  };
  for (const Case& c : cases) {
    t->SetShowShadow(c.Shadow);
    t->SetShowFullFrame(c.Full);
    t->SetShowCardFrame(c.Frame);
    t->SetTabOrientation(c.O);
    t->LayoutIfNeeded();
    EXPECT_EQ(t->GetDisplayRect(), c.Display) << int(c.O) << c.Shadow << c.Full << c.Frame;
  }
}

TEST_F(KvTabLayout, RowsAreCountedAlignedAndTheSelectedRowComesToTheCard) {
  // Six tabs 46 long (48 apart) in a row of 130: two per row, three rows; 5 pixels of indent per
  // row and rows 15 apart (20 deep, overlapping by 5).
  TTestTabs* t = Tabs(131, 200, {"ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD"});
  t->SetTabStyle(tsCutCorner);
  t->SetMultiLine(true);
  t->LayoutIfNeeded();
  EXPECT_EQ(t->RowCount(), 3);
  EXPECT_EQ(t->GetTabAreaThickness(), 50);
  const Integer rows[] = {0, 0, 1, 1, 2, 2};
  for (Integer i = 0; i < 6; ++i) EXPECT_EQ(t->Tabs()->Items(i)->Row(), rows[i]) << i;
  EXPECT_EQ(t->Tabs()->Items(3)->TabBounds(), (TRect{48, 15, 94, 35}));
  EXPECT_EQ(t->GetTabRect(3), (TRect{53, 15, 99, 35}));  // indented by its row
  // Selecting a tab of the back row brings that row to the card; the others follow cyclically.
  t->SetTabIndex(4);
  const Integer turned[] = {1, 1, 2, 2, 0, 0};
  for (Integer i = 0; i < 6; ++i) EXPECT_EQ(t->Tabs()->Items(i)->Row(), turned[i]) << i;
  EXPECT_EQ(t->Tabs()->Items(4)->TabBounds(), (TRect{0, 30, 46, 50}));
  EXPECT_EQ(t->Tabs()->Items(0)->TabBounds(), (TRect{0, 15, 46, 35}));
  EXPECT_EQ(t->Tabs()->Items(2)->TabBounds(), (TRect{0, 0, 46, 20}));
  // A new layout keeps the selected row next to the card.
  t->TabsChanged();
  t->LayoutIfNeeded();
  EXPECT_EQ(t->Tabs()->Items(4)->Row(), 0);
  // Aligned rows share the free length (120 - 94 = 26) among their tabs.
  t->SetAlignTabs(true);
  t->LayoutIfNeeded();
  EXPECT_EQ(t->Tabs()->Items(0)->TabBounds().Left, 0);
  EXPECT_EQ(t->Tabs()->Items(0)->TabBounds().Right, 59);
  EXPECT_EQ(t->Tabs()->Items(1)->TabBounds().Left, 61);
  EXPECT_EQ(t->Tabs()->Items(1)->TabBounds().Right, 120);
}

TEST_F(KvTabLayout, RowCountingEndsForAnySizes) {
  // Nothing ever fits: a control of no size with a margin wider than the cut of the row.
  TTestTabs* t = Tabs(0, 0, {"ABCD", "ABCD", "ABCD"});
  t->SetTabStyle(tsCutCorner);
  t->SetMultiLine(true);
  t->SetMargin(10);
  t->LayoutIfNeeded();
  EXPECT_GE(t->RowCount(), 1);
  EXPECT_LE(t->RowCount(), 3);
  // Tabs longer than any row, without indent to shorten the rows.
  TTestTabs* u = Tabs(60, 100, {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", "A"});
  u->SetMultiLine(true);
  u->SetRowIndent(0);
  u->SetMargin(5);
  u->LayoutIfNeeded();
  EXPECT_LE(u->RowCount(), 3);
  // A tab longer than the row is cut to it (less 4 with round corners).
  u->SetMultiLine(false);
  u->SetTabStyle(tsRoundCorners);
  u->LayoutIfNeeded();
  TRect b = u->Tabs()->Items(0)->TabBounds();
  Integer rowLength = 59 - 10 - (2 * 17 + 2);  // area, margins, the scroller
  EXPECT_EQ(b.Right - b.Left, rowLength - 4);
}

TEST_F(KvTabLayout, ASingleRowScrollsAndStopsScrollingWhenItFits) {
  TTestTabs* t = Tabs(200, 100, {"ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD"});
  t->SetTabStyle(tsCutCorner);
  Shot(Form.get());
  // 10 tabs 48 apart in a row of 199: the buttons are 17 (13 + 4), so 165 pixels show tabs.
  ASSERT_TRUE(t->ScrollingNeeded());
  EXPECT_EQ(t->ScrollIndex(), 0);
  EXPECT_TRUE(t->IsTabInView(2));
  EXPECT_FALSE(t->IsTabInView(3));
  ASSERT_NE(t->Scroller(), nullptr);
  EXPECT_EQ(t->Scroller()->BoundsRect(), (TRect{167, 1, 200, 18}));
  t->ScrollTabs(true);
  EXPECT_EQ(t->ScrollIndex(), 1);
  EXPECT_EQ(t->GetTabBounds(1).Left, 0);
  t->SetTabIndex(5);  // scrolled on until it shows
  EXPECT_EQ(t->ScrollIndex(), 3);
  t->SetTabIndex(1);  // a tab before the first shown becomes the first
  EXPECT_EQ(t->ScrollIndex(), 1);
  t->ScrollTabs(false);
  t->ScrollTabs(false);  // nothing before the first
  EXPECT_EQ(t->ScrollIndex(), 0);
  t->SetWidth(600);
  Shot(Form.get());
  EXPECT_FALSE(t->ScrollingNeeded());
  EXPECT_EQ(t->ScrollIndex(), 0);
  EXPECT_LT(t->Scroller()->Left(), 0);  // parked outside the control
}

TEST_F(KvTabLayout, HidingTheCurrentTabMovesToTheNextAcceptableOneAsking) {
  TTestTabs* t = Tabs(300, 100, {"A", "B", "C"});
  t->SetTabIndex(1);
  std::vector<Integer> asked;
  t->OnChanging = [&](TObject*, Integer i, bool& allow) {
    asked.push_back(i);
    allow = i != 2;
  };
  t->Tabs()->Items(1)->SetVisible(false);
  t->TabsChanged();
  t->LayoutIfNeeded();
  EXPECT_EQ(asked, (std::vector<Integer>{2, 0}));  // after it first, refused; then before it
  EXPECT_EQ(t->TabIndex(), 0);
}
