// Tab shapes, the region cache, hit testing through the regions, and outline command lists.
#include <gtest/gtest.h>

#include "kvtabs_fixture.h"

using namespace kvtabs;


class KvTabShapes : public ::testing::Test {
 protected:
  void SetUp() override { Form = MakeForm(); }
  TTestTabs* Tabs(std::initializer_list<const char*> Captions) {
    auto* t = new TTestTabs(Form.get());
    t->SetParent(Form.get());
    t->SetBounds(0, 0, 300, 200);
    t->SetShowShadow(false);
    t->SetTabStyle(tsRoundCorners);
    for (const char* c : Captions) t->AddTab(c);
    t->SetTabIndex(0);
    return t;
  }
  std::unique_ptr<TForm> Form;
};

namespace {

// A tab whose shape has a wrong number of points.
class TBadShapeTabs : public TTestTabs {
 public:
  using TTestTabs::TTestTabs;
  std::vector<TPoint> GetTabShape(Integer) const override { return {{0, 10}, {5, 0}, {10, 10}}; }
};

}  // namespace

TEST(KvTabShapePoints, EveryStyleWithAndWithoutSoftCorners) {
  const TRect r{10, 0, 60, 20};  // H = 20
  struct Case { TKvTabStyle Style; bool Soft; std::vector<TPoint> Points; } cases[] = {
      {tsSingleSlant, false, {{10, 20}, {10, 2}, {12, 0}, {40, 0}, {60, 20}}},
      {tsSingleSlant, true, {{10, 20}, {10, 2}, {12, 0}, {36, 0}, {42, 2}, {60, 20}}},
      {tsDoubleSlant, false, {{10, 20}, {30, 0}, {40, 0}, {60, 20}}},
      {tsDoubleSlant, true, {{10, 20}, {28, 2}, {34, 0}, {36, 0}, {42, 2}, {60, 20}}},
      {tsCutCorner, false, {{10, 20}, {10, 0}, {54, 0}, {60, 6}, {60, 20}}},
      {tsCutCorner, true, {{10, 20}, {10, 0}, {54, 0}, {60, 6}, {60, 20}}},
      {tsRoundCorners, false, {{10, 20}, {10, 2}, {12, 0}, {58, 0}, {60, 2}, {60, 20}}},
      {tsRoundCorners, true, {{10, 20}, {10, 2}, {12, 0}, {58, 0}, {60, 2}, {60, 20}}},
      {tsBackSlant, false, {{10, 20}, {30, 0}, {58, 0}, {60, 2}, {60, 20}}},
      {tsBackSlant, true, {{10, 20}, {28, 2}, {34, 0}, {58, 0}, {60, 2}, {60, 20}}},
  };
  for (const Case& c : cases) EXPECT_EQ(KvTabShapePoints(c.Style, c.Soft, 6, r), c.Points) << int(c.Style) << c.Soft;
}

TEST(KvTabRegionCache, CapacityRulesAndMostRecentlyUsedOrder) {
  TKvTabRegionCache cache;
  EXPECT_EQ(cache.Capacity(), 1);
  const TRect tab2{40, 0, 80, 20}, tab3{80, 0, 120, 20};
  cache.Add(tab2, std::make_unique<TRegion>(TRegion::CreateRect(40, 0, 80, 20)));
  EXPECT_EQ(cache.Lookup(tab3), nullptr);
  cache.Add(tab3, std::make_unique<TRegion>(TRegion::CreateRect(80, 0, 120, 20)));
  EXPECT_EQ(cache.Count(), 1);  // tab 2's region went
  EXPECT_EQ(cache.Lookup(tab2), nullptr);
  ASSERT_NE(cache.Lookup(tab3), nullptr);
  EXPECT_TRUE(cache.Lookup(tab3)->Contains(100, 10));
  for (Integer bad : {0, -2}) {
    try {
      cache.SetCapacity(bad);
      FAIL() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Capacity must be -1 (to cache all regions) or > 0");
    }
    EXPECT_EQ(cache.Capacity(), 1);
  }
  cache.SetCapacity(-1);
  for (Integer i = 0; i < 20; ++i)
    cache.Add(TRect{i, 0, i + 1, 1}, std::make_unique<TRegion>(TRegion::CreateRect(i, 0, i + 1, 1)));
  EXPECT_EQ(cache.Count(), 21);
  // A cached rectangle added again moves to the front and keeps its region; shrinking frees the
  // least recently used.
  const TRegion* kept = cache.Lookup(tab3);
  EXPECT_EQ(cache.Add(tab3, std::make_unique<TRegion>()), kept);
  cache.SetCapacity(2);
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.Lookup(tab3), kept);
  EXPECT_NE(cache.Lookup(TRect{19, 0, 20, 1}), nullptr);
}

TEST_F(KvTabShapes, HitTestsGoThroughTheRegionsAndTheGrownCurrentTabWins) {
  // Tabs 42 and 34 long overlapping by 2; the current one grows by 2 at each side.
  TTestTabs* t = Tabs({"ABCD", "AB"});
  t->SetTabOverlap(2);
  t->LayoutIfNeeded();
  EXPECT_EQ(t->TabAtPoint(43, 10), 0);  // inside both shapes: the current tab
  EXPECT_EQ(t->TabAtPoint(60, 10), 1);
  EXPECT_EQ(t->TabAtPoint(76, 3), -1);   // outside the second tab's rounded corner
  EXPECT_EQ(t->TabAtPoint(150, 10), -1);
  t->SetTabIndex(1);
  EXPECT_EQ(t->TabAtPoint(43, 10), 1);
  EXPECT_EQ(t->TabAtPoint(20, 10), 0);
  // Hit tests reuse the region of the tab last asked for.
  EXPECT_EQ(t->RegionCache()->Count(), 1);
  EXPECT_NE(t->RegionCache()->Lookup(t->GetTabBounds(0)), nullptr);
}

TEST_F(KvTabShapes, RoundOutlineAndTheCardFrameWithItsGap) {
  TTestTabs* t = Tabs({"ABCD", "AB"});
  t->LayoutIfNeeded();
  // The current tab: (-2, 1, 44, 22) canonical, 2 pixels in: (0, 1, 46, 22).
  t->BuildTabOutline(0);
  EXPECT_EQ(t->Commands(), (std::vector<Integer>{2, 0, 0, 0, 3, 46, 3, 4, 46, 22, 3, 46, 3, 4, 44, 1, 3, 44, 1,
                                                  4, 2, 1, 4, 0, 3, 4, 0, 22}));
  // Card (0, 22, 299, 199), open from A (1, 22) to B (46, 22) under the current tab.
  t->BuildCardFrame(0);
  EXPECT_EQ(t->Commands(), (std::vector<Integer>{2, 1, 0, 0, 3, 0, 199, 4, 0, 22, 4, 1, 22, 3, 46, 22, 4, 299, 22,
                                                  4, 299, 199, 4, -1, 199, 3, 46, 22, 4, 46, 22, 4, 47, 22}));
  // No tab current: a plain frame; with the shadow on, two shadow lines along two edges.
  t->SetShowShadow(true);
  t->LayoutIfNeeded();
  t->SetTabIndex(-1);
  t->BuildCardFrame(0);
  EXPECT_EQ(t->Commands(), (std::vector<Integer>{2, 1, 0, 0, 3, 0, 22, 4, 297, 22, 4, 297, 197, 4, 0, 197, 4, 0, 22,
                                                  3, 298, 23, 5, 298, 198, 5, 0, 198, 3, 298, 22, 6, 299, 22, 6,
                                                  299, 199, 6, 0, 199, 6, 0, 198}));
  // Without the shadow no parent background is needed and the frame is the full rectangle.
  t->SetShowShadow(false);
  t->LayoutIfNeeded();
  t->BuildCardFrame(0);
  EXPECT_EQ(t->Commands(), (std::vector<Integer>{2, 1, 0, 0, 3, 0, 22, 4, 299, 22, 4, 299, 199, 4, 0, 199, 4, 0, 22}));
}

TEST_F(KvTabShapes, AShapeWithTheWrongNumberOfPointsIsRefused) {
  auto* t = new TBadShapeTabs(Form.get());
  t->SetParent(Form.get());
  t->AddTab("A");
  t->LayoutIfNeeded();
  try {
    t->BuildTabOutline(0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Incorrect number of points in tab shape");
  }
}
