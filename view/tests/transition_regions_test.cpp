// The region effects by coverage counts on tiny frames: the rectangle collector, the band
// arithmetic, the random order, the seeded effects, the xor figures and the word regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "hyzvdefs.h"
#include "transition_test_support.h"
#include "zvsettings.h"
#include "zvxTransitionsDraw.h"

namespace zvt_transition_regions_test {

using namespace transtest;

namespace {
constexpr TColor kOld = 0x000064, kNew = 0x0000C8;

Integer Area(const TRegion& R) {
  Integer n = 0;
  for (const TRect& r : R.Rects()) n += (r.Right - r.Left) * (r.Bottom - r.Top);
  return n;
}

// The pixels of the new picture after one dispatcher step over the old one.
Integer NewPixels(TZVTransitionType Effect, Integer W, Integer H, Integer Progress, TBitmap* Frame = nullptr,
                  TBitmap* To = nullptr) {
  TBitmap from(W, H, pf24bit), ownTo(W, H, pf24bit), own(W, H, pf24bit);
  TBitmap& frame = Frame ? *Frame : own;
  TBitmap& to = To ? *To : ownTo;
  to.SetSize(W, H);
  frame.SetSize(W, H);
  Fill(&from, kOld);
  Fill(&to, kNew);
  Fill(&frame, kOld);
  DrawTransitionEffect(Effect, frame.Canvas(), &from, &to, TRect{0, 0, W, H}, Progress);
  Integer n = 0;
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) n += Px(frame, x, y) == kNew;
  return n;
}

struct TAltStyle {
  explicit TAltStyle(bool On) { GetGlobalSettings()->TransitionsAlternative = On; }
  ~TAltStyle() { GetGlobalSettings()->TransitionsAlternative = false; }
};
}  // namespace

TEST(TransitionRegions, TheCollectorJoinsRectanglesAndDropsInvertedOnes) {
  TComplexRegion c;
  EXPECT_EQ(c.CreateRegion(), nullptr);
  c.AddRect(5, 5, 3, 9);  // right < left: the shreds' jitter near the start
  auto empty = c.CreateRegion();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsEmpty());
  c.AddRect(0, 0, 4, 2);
  c.AddRect(2, 1, 6, 3);
  c.AddRect(1, 8, 2, 7);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Bounds(), (TRect{0, 0, 6, 3}));
  EXPECT_EQ(Area(*c.CreateRegion()), 8 + 8 - 2);
  c.Clear();
  EXPECT_EQ(c.CreateRegion(), nullptr);
}

TEST(TransitionRegions, BarsShredsAndBlindsCoverTheirBands) {
  // Bar width: 3 for a shorter side of 100, 9 in the alternative style.
  {
    auto r = BarsRegion(200, 0, 100, 100, 2, 0);  // 2 SW at 100 %: every band whole
    TRegion inside;
    inside.Combine(*r, TRegion::CreateRect(0, 0, 100, 100), RGN_AND);
    EXPECT_EQ(Area(inside), 100 * 100);
    auto half = BarsRegion(100, 0, 100, 100, 2, 0);  // 50 %: the even bands complete
    EXPECT_TRUE(half->Contains(99, 0) && half->Contains(99, 2) && !half->Contains(0, 3) && half->Contains(0, 6));
    TAltStyle alt(true);
    auto wide = BarsRegion(100, 0, 100, 100, 2, 0);
    EXPECT_TRUE(wide->Contains(99, 8) && !wide->Contains(0, 9) && wide->Contains(0, 18));
  }
  // Bars from both sides at 100 %: even bands from the right, odd from the left, meeting.
  EXPECT_EQ(NewPixels(zvttBarsFromBothSides, 30, 12, 1024), 30 * 12);
  // 75 %: SW 23, the second phase: even rows whole, odd rows 2 SW - W = 16 long.
  EXPECT_EQ(NewPixels(zvttBarsInFromLeft, 30, 12, 768), 30 * 6 + 16 * 6);
  // Shreds at 100 %: no jitter, the bands reach the far edge; the halving members leave the
  // middle column (row) of an odd frame to the engine's final copy.
  for (TZVTransitionType e : {zvttShreddedFromLeft, zvttShreddedToCenter, zvttShreddedOutFromHorizon})
    EXPECT_EQ(NewPixels(e, 24, 16, 1024), 24 * 16) << int(e);
  EXPECT_EQ(NewPixels(zvttShreddedToCenter, 23, 17, 1024), 23 * 17 - 1);  // both bands halve: the centre pixel
  EXPECT_EQ(NewPixels(zvttShreddedOutFromHorizon, 23, 17, 1024), 23 * 16);
  // Horizontal blinds of 40 x 40 at 50 %: blind size 2, each band 2 rows of 4.
  EXPECT_EQ(NewPixels(zvttHorizontalBlinds, 40, 40, 512), 40 * 20);
  // Uneven blinds at 1 %: SW = 1, one pixel a column... and nothing at 0 % (SW = 0, no loop).
  EXPECT_EQ(NewPixels(zvttUnevenBlindsFromTop, 40, 10, 4), 0);
  EXPECT_EQ(NewPixels(zvttUnevenBlindsFromRight, 40, 10, 1024), 400);
  // Speckles at 100 % have no zone; grids cover the frame.
  EXPECT_EQ(NewPixels(zvttSpeckledWipeFromBottom, 31, 19, 1024), 31 * 19);
  EXPECT_EQ(NewPixels(zvttExpandingRectangles, 31, 19, 1024), 31 * 19);
  EXPECT_EQ(NewPixels(zvttExpandingDiamonds, 31, 19, 0), 0);
}

TEST(TransitionRegions, RandomOrderIsAPermutationUpTo29) {
  for (Integer n : {0, 5, 11, 29}) {
    RandomOrder(n);
    std::vector<Integer> v(EffectScratch.begin(), EffectScratch.begin() + n + 1);
    std::sort(v.begin(), v.end());
    for (Integer i = 0; i <= n; ++i) EXPECT_EQ(v[size_t(i)], i);
  }
  try {
    RandomOrder(30);
    ADD_FAILURE() << "no exception";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Too large for random array");
  }
  // Wide bars: 12 bars complete at 96 %.
  EffectStateSet = false;
  EXPECT_EQ(NewPixels(zvttRectanglesFromTheLeft, 40, 36, 983), 40 * 36);  // 96 %
}

TEST(TransitionRegions, SeededBoxesRepeatStayAndPutTheGeneratorBack) {
  TBitmap from(60, 40, pf24bit), to(60, 40, pf24bit), a(60, 40, pf24bit), b(60, 40, pf24bit);
  Fill(&from, kOld);
  Fill(&to, kNew);
  RandSeed(99);
  const Integer expectedNext = Random(1000000);
  RandSeed(99);
  std::vector<Integer> counts;
  for (TBitmap* f : {&a, &b}) {
    Fill(f, kOld);
    Integer last = 0;
    for (Integer p : {200, 400, 700, 1024}) {
      TBitmap before;
      before.Assign(f);
      Fill(f, kOld);
      DrawTransitionEffect(zvttRandomBigBoxes, f->Canvas(), &from, &to, TRect{0, 0, 60, 40}, p);
      // A box once shown stays at every later step.
      for (Integer y = 0; y < 40; ++y)
        for (Integer x = 0; x < 60; ++x)
          if (Px(before, x, y) == kNew) { ASSERT_EQ(Px(*f, x, y), kNew); }
      Integer n = 0;
      for (Integer y = 0; y < 40; ++y)
        for (Integer x = 0; x < 60; ++x) n += Px(*f, x, y) == kNew;
      EXPECT_GE(n, last);
      last = n;
      counts.push_back(n);
    }
  }
  EXPECT_TRUE(SamePixels(a, b));
  EXPECT_EQ(std::vector<Integer>(counts.begin(), counts.begin() + 4),
            std::vector<Integer>(counts.begin() + 4, counts.end()));
  EXPECT_EQ(Random(1000000), expectedNext);
  // Also when an exception passes through the seeded scope.
  RandSeed(99);
  try {
    const TSeededRandom seed(12345);
    Random(10);
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Random(1000000), expectedNext);
}

TEST(TransitionRegions, XorFiguresAndRoundRectangles) {
  // Diamond to centre: empty at 0 % (the diamond encloses the frame), everything at 100 %.
  EXPECT_EQ(NewPixels(zvttDiamondWipeToCenter, 30, 20, 0), 0);
  EXPECT_EQ(NewPixels(zvttDiamondWipeToCenter, 30, 20, 1024), 600);
  // Diagonal cross to centre at 100 %: the frame rectangle xor four empty triangles.
  EXPECT_EQ(NewPixels(zvttDiagonalCrossToCenter, 30, 20, 1024), 600);
  EXPECT_LT(NewPixels(zvttDiagonalCrossToCenter, 30, 20, 512), 600);
  // The curved wipes reach the whole frame at 100 %.
  for (Integer e = zvttCurvedWipeFromLeft; e <= zvttCurvedWipeFromBottomRight; ++e)
    EXPECT_EQ(NewPixels(TZVTransitionType(e), 30, 20, 1024), 600) << e;
  // Rotational rectangle at 100 %: the full frame turned by a full turn, upright.
  EXPECT_GE(NewPixels(zvttRotationalRectangle, 30, 20, 1024), 580);
  // Puzzle pieces: none at 0 %, some at 50 %, and the same pieces twice.
  TBitmap to;
  EXPECT_EQ(NewPixels(zvttRandomPuzzlePieces, 48, 32, 0, nullptr, &to), 0);
  const Integer half = NewPixels(zvttRandomPuzzlePieces, 48, 32, 512, nullptr, &to);
  EXPECT_GT(half, 0);
  EXPECT_EQ(NewPixels(zvttRandomPuzzlePieces, 48, 32, 512, nullptr, &to), half);
  // A single sweep at 1 % has one arc point and covers nothing.
  EXPECT_EQ(NewPixels(zvttSweepClockwise, 30, 20, 10), 0);
  EXPECT_GT(NewPixels(zvttSweepClockwise, 30, 20, 512), 200);
}

TEST(TransitionRegions, WordRepairsQuotesAndLetterSequence) {
  TZVWordTransitionParams* p = GetGlobalSettings()->WordTransitionParams;
  const TZVWordTransitionParams saved = *p;
  p->Text = "";
  p->FontName = "";
  p->Size = 5;
  EXPECT_EQ(WordText(50, 0, 60, false), "A");
  EXPECT_EQ(p->Text, "A");
  EXPECT_EQ(p->FontName, "Arial");
  EXPECT_EQ(p->Size, 200);
  p->Text = "WORD";
  struct Case {
    Integer Percent;
    const char* Text;
  } seq[] = {{0, "W"}, {14, "W"}, {15, "O"}, {44, "R"}, {45, "D"}, {59, "D"}, {60, "D"}, {100, "D"}, {30, "R"}};
  for (const Case& c : seq) EXPECT_EQ(WordText(c.Percent, 0, 60, false), c.Text) << c.Percent;
  EXPECT_EQ(WordText(14, 0, 60, true), "WORD");
  p->Text = "\"OK\"";
  EXPECT_EQ(WordText(14, 0, 60, false), "OK");
  p->Text = "\"\"";
  EXPECT_EQ(WordText(14, 0, 60, false), "X");
  // The region: inside the rectangle, not empty, taller words fill more.
  p->Text = "A";
  auto r = WordRegion(TRect{10, 5, 90, 45}, 50, 0, 60, false, true);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->IsEmpty());
  const TRect b = r->Bounds();
  EXPECT_GE(b.Left, 10);
  EXPECT_GE(b.Top, 5);
  EXPECT_LE(b.Right, 90);
  EXPECT_LE(b.Bottom, 45);
  EXPECT_EQ(WordRegion(TRect{10, 5, 90, 5}, 50, 0, 60, false, true), nullptr);
  // Random boxes with the word at 60 %: the whole frame except the word.
  const Integer sixty = NewPixels(zvttRandomBoxesWithWord, 60, 40, 614);
  EXPECT_GT(sixty, 60 * 40 / 2);
  EXPECT_LT(sixty, 60 * 40);
  *p = saved;
}

TEST(TransitionRegions, PacmanFinishesRowsInTurn) {
  // Three rows at 40 %: the first row done, the second eaten from the right.
  TBitmap frame;
  NewPixels(zvttPacman3Row, 60, 30, 410, &frame);
  EXPECT_EQ(Px(frame, 5, 2), kNew);
  EXPECT_EQ(Px(frame, 55, 2), kNew);
  EXPECT_EQ(Px(frame, 58, 15), kNew);
  EXPECT_EQ(Px(frame, 2, 15), kOld);
  EXPECT_EQ(Px(frame, 30, 25), kOld);
}

}  // namespace zvt_transition_regions_test
