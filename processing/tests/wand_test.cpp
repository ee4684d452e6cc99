/*
 * Checks the magic wand and the fills built on similar colours. Small painted pictures are given a
 * click position, and the resulting mask or outline is compared with hand-worked values. For
 * random pictures the outline is compared with GridOutline, a slow reference tracer fed from the
 * mask that MagicWandRegion produces for the same click. The last test runs FloodFill and
 * AlphaFill through TRadudizProc attached to a view with a selection, where positions count from
 * the selection's box.
 */
#include <gtest/gtest.h>
#include <climits>
#include <random>
#include <vector>
#include "proc_test_view.h"
#include "radudizproc.h"
#include "radudizproc_wand.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

namespace zvt_wand_test {

namespace {
// The two colours differ by at least 20 in each channel, so a tolerance of 0 or 3 never joins
// them.
const TRGB kBack = MakeRGB(10, 20, 30), kFore = MakeRGB(200, 100, 50);

std::unique_ptr<TZVBitmap> Filled(Integer W, Integer H, const TRGB& C) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, C);
  return b;
}

// Samples a single pixel with tolerance 0, so the outlined region consists of pixels exactly equal
// to the clicked one.
std::vector<TPoint> Outline(TZVBitmap* B, Integer X, Integer Y, bool Dilate = false) {
  std::vector<TPoint> p;
  MagicWandOutline(B, X, Y, p, 1, 0, Dilate);
  return p;
}

std::vector<TPoint> Pts(std::initializer_list<std::pair<Integer, Integer>> L) {
  std::vector<TPoint> v;
  for (auto [x, y] : L) v.push_back({x, y});
  return v;
}

// The outline computed on the whole enlarged cell grid, step by step, as a reference.
std::vector<TPoint> GridOutline(const std::vector<std::vector<bool>>& R, Integer Left, Integer Top) {
  // R is indexed as [row][column] and needs at least one row and one column, since R[0] is read at
  // once.
  const Integer bh = Integer(R.size()), bw = Integer(R[0].size());
  // Each pixel becomes 4 x 4 cells, with a margin of 2 cells around the whole. Pixel (0, 0) covers
  // cells 2 to 5, so its contour at 1 and 6 still fits in the grid.
  const Integer gw = 4 * bw + 4, gh = 4 * bh + 4;
  std::vector<Byte> g(size_t(gw) * gh, 0);
  auto at = [&](Integer x, Integer y) -> Byte& { return g[size_t(y) * gw + x]; };
  for (Integer y = 0; y < bh; ++y)
    for (Integer x = 0; x < bw; ++x)
      if (R[y][x])
        for (Integer j = 0; j < 4; ++j)
          for (Integer i = 0; i < 4; ++i) at(4 * x + 2 + i, 4 * y + 2 + j) = 1;
  // Marks as 3 the cells outside the region that share a side with it, first along rows, then
  // along columns. Region cells stay 1, so the second pass is not disturbed by the first. Outer
  // corner cells remain unmarked, which makes the contour turn there with a diagonal step.
  for (Integer y = 0; y < gh; ++y)
    for (Integer x = 1; x < gw; ++x) {
      if (at(x, y) == 1 && at(x - 1, y) != 1) at(x - 1, y) = 3;
      if (at(x - 1, y) == 1 && at(x, y) != 1) at(x, y) = 3;
    }
  for (Integer x = 0; x < gw; ++x)
    for (Integer y = 1; y < gh; ++y) {
      if (at(x, y) == 1 && at(x, y - 1) != 1) at(x, y - 1) = 3;
      if (at(x, y - 1) == 1 && at(x, y) != 1) at(x, y) = 3;
    }
  Integer l = INT_MAX, t = INT_MAX;
  for (Integer y = 0; y < gh; ++y)
    for (Integer x = 0; x < gw; ++x)
      if (at(x, y) == 3) l = std::min(l, x), t = std::min(t, y);
  // Starts at the contour cell nearest to the top-left of the contour's box; on a tie the first in
  // row order wins. For one pixel (2, 1) and (1, 2) are equally near, and (2, 1) is taken.
  Int64 best = INT64_MAX;
  Integer sx = 0, sy = 0;
  for (Integer y = 0; y < gh; ++y)
    for (Integer x = 0; x < gw; ++x)
      if (at(x, y) == 3 && Int64(x - l) * (x - l) + Int64(y - t) * (y - t) < best)
        best = Int64(x - l) * (x - l) + Int64(y - t) * (y - t), sx = x, sy = y;
  // Straight neighbours come before diagonal ones in the search. The codes number the directions
  // counter-clockwise from 0 for right, so up is 2 and down is 6.
  const Integer dx[8] = {1, 0, -1, 0, 1, -1, -1, 1}, dy[8] = {0, -1, 0, 1, -1, -1, 1, 1};
  const Integer code[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  auto is3 = [&](Integer x, Integer y) { return x >= 0 && y >= 0 && x < gw && y < gh && at(x, y) == 3; };
  std::vector<Integer> codes;
  Integer cx = sx, cy = sy, last = 4;
  at(cx, cy) = 2;
  for (;;) {
    // Tries to continue in the last direction before searching again. Visited cells become 2, so
    // the walk cannot turn back and ends when no neighbour is still 3.
    if (is3(cx + dx[last], cy + dy[last])) {
      cx += dx[last], cy += dy[last];
      at(cx, cy) = 2;
      codes.push_back(code[last]);
    }
    Integer k = 0;
    while (k < 8 && !is3(cx + dx[k], cy + dy[k])) ++k;
    if (k == 8) break;
    cx += dx[k], cy += dy[k];
    at(cx, cy) = 2;
    codes.push_back(code[k]);
    last = k;
  }
  // Adds the step that closes the loop, if the last cell touches the start.
  for (Integer k = 0; k < 8; ++k)
    if (cx + dx[k] == sx && cy + dy[k] == sy) codes.push_back(code[k]);
  const Integer mx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, my[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  // Converts cells to picture coordinates in quarter pixels. For a pixel at (10, 20) the start (2,
  // 1) becomes (41, 80), and shifting right by 2 gives (10, 20).
  Integer px = sx + 4 * Left - 1, py = sy + 4 * Top - 1;
  std::vector<TPoint> out{{px >> 2, py >> 2}};
  Integer prev = codes.empty() ? -1 : codes[0];
  for (Integer c : codes) {
    // A point is written only where the direction changes. A corner has two changes, into the
    // diagonal step and out of it, so its point usually appears twice.
    if (c != prev) out.push_back({px >> 2, py >> 2});
    prev = c;
    px += mx[c], py += my[c];
  }
  return out;
}
}  // namespace

TEST(MagicWand, OutlinesOfKnownRegions) {
  auto one = Filled(30, 30, kBack);
  one->SetPixel24(10, 20, kFore);
  EXPECT_EQ(Outline(one.get(), 10, 20), Pts({{10, 20}, {11, 20}, {11, 20}, {11, 21}, {11, 21}, {10, 21}, {10, 21}, {10, 20}}));
  auto sq = Filled(6, 6, kBack);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 2; ++x) sq->SetPixel24(x, y, kFore);
  EXPECT_EQ(Outline(sq.get(), 1, 1), Pts({{0, 0}, {2, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 2}, {0, 0}}));
  auto uni = Filled(5, 4, kBack);
  EXPECT_EQ(Outline(uni.get(), 2, 2), Pts({{0, 0}, {5, 0}, {5, 0}, {5, 4}, {5, 4}, {0, 4}, {0, 4}, {0, 0}}));
  EXPECT_TRUE(Outline(uni.get(), 5, 0).empty());
  EXPECT_TRUE(Outline(uni.get(), -1, 2).empty());
}

TEST(MagicWand, OutlineWithoutTheCellGridMatchesTheGridTrace) {
  // A fixed seed gives the same pictures in each run, so a reported round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    const Integer w = 3 + Integer(rng() % 14), h = 3 + Integer(rng() % 14);
    auto b = Filled(w, h, kBack);
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x)
        if (rng() % 100 < 55) b->SetPixel24(x, y, kFore);
    const Integer sx = Integer(rng() % w), sy = Integer(rng() % h);
    for (bool dilate : {false, true}) {
      TZVMask m;
      m.Allocate(w, h, 8);
      MagicWandRegion(b.get(), sx, sy, 1, 255, &m, 0, dilate);
      // With tolerance 0 the clicked pixel matches itself, so the mask cannot be empty and its box
      // is usable below.
      ASSERT_FALSE(m.IsEmpty());
      // The mask's bounds are inclusive, hence the + 1 in both sizes.
      std::vector<std::vector<bool>> r(size_t(m.Bottom - m.Top + 1), std::vector<bool>(size_t(m.Right - m.Left + 1)));
      for (Integer y = m.Top; y <= m.Bottom; ++y)
        for (Integer x = m.Left; x <= m.Right; ++x) r[y - m.Top][x - m.Left] = m.GetPixel(x, y) != 0;
      EXPECT_EQ(Outline(b.get(), sx, sy, dilate), GridOutline(r, m.Left, m.Top)) << "round " << round;
    }
  }
}

TEST(MagicWand, RegionIsFourConnectedGlobalTakesEverySimilarPixel) {
  auto b = Filled(6, 6, kBack);
  b->SetPixel24(1, 1, kFore);
  b->SetPixel24(2, 2, kFore);  // touches (1, 1) at a corner only
  b->SetPixel24(2, 1, MakeRGB(203, 97, 50));  // within 3 of kFore: joins with tolerance 3
  TZVMask m;
  m.Allocate(6, 6, 8);
  MagicWandRegion(b.get(), 1, 1, 1, 7, &m, 0, false);
  EXPECT_EQ(m.GetPixel(1, 1), 7);
  EXPECT_EQ(m.GetPixel(2, 2), 0);
  EXPECT_EQ(m.GetPixel(2, 1), 0);
  TZVMask t;
  t.Allocate(6, 6, 8);
  MagicWandRegion(b.get(), 1, 1, 1, 9, &t, 3, false);
  EXPECT_EQ(t.GetPixel(2, 1), 9);
  EXPECT_EQ(t.GetPixel(2, 2), 9);  // now joined through (2, 1)
  TZVMask g;
  g.Allocate(6, 6, 8);
  // Breaks the bridge between the two kFore pixels again, so (2, 2) can only be found by colour
  // and not by connection.
  b->SetPixel24(2, 1, kBack);
  MagicWandGlobal(b.get(), 1, 1, 1, 5, &g, 0);
  EXPECT_EQ(g.GetPixel(1, 1), 5);
  EXPECT_EQ(g.GetPixel(2, 2), 5);
  EXPECT_EQ(g.GetPixel(0, 0), 0);
  // Dilation: one pixel at the corner grows to 2 x 2 (clipped).
  auto c = Filled(4, 4, kBack);
  c->SetPixel24(0, 0, kFore);
  TZVMask d;
  d.Allocate(4, 4, 8);
  // Growing by one pixel on each side would span -1 to 1; clipping leaves 0 to 1.
  MagicWandRegion(c.get(), 0, 0, 1, 1, &d, 0, true);
  EXPECT_EQ((TRect{d.Left, d.Top, d.Right, d.Bottom}), (TRect{0, 0, 1, 1}));
  // Outside the image: nothing.
  TZVMask e;
  e.Allocate(4, 4, 8);
  MagicWandRegion(c.get(), 4, 0, 1, 1, &e, 0, false);
  EXPECT_TRUE(e.IsEmpty());
}

TEST(MagicWand, SampledColourMayLeaveTheClickedPixelOut) {
  auto b = Filled(9, 9, kBack);
  b->SetPixel24(4, 4, MakeRGB(255, 255, 255));  // a noisy pixel
  TZVMask m;
  m.Allocate(9, 9, 8);
  // The 5 widens the colour sample around the click. A mean over 5 x 5 pixels would be about (20,
  // 29, 39), within 20 of kBack but far from white, so the background is selected and the clicked
  // pixel is not.
  MagicWandRegion(b.get(), 4, 4, 5, 1, &m, 20, false);
  EXPECT_EQ(m.GetPixel(4, 4), 0);
  EXPECT_EQ(m.GetPixel(0, 0), 1);
}

TEST(FloodFill, FillsTheRegionOnlyInsideTheSelection) {
  // Declared before the component that gets attached to it, so the view is destroyed after it.
  TProcTestView view(8, 6);
  TZVBitmap* img = view.GetImageBitmap();
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 8; ++x) img->SetPixel24(x, y, x < 6 ? kBack : kFore);
  view.SelectRect(2, 1, 7, 4);
  TRadudizProc proc(nullptr);
  proc.SetAttachedRadudiz(&view);
  proc.FloodFill(0, 0, MakeRGB(1, 2, 3), 0);  // (0, 0) of the selection's box: image (2, 1)
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 8; ++x) {
      TRGB c;
      img->GetPixel24(x, y, c);
      // The selection limits the fill on the left, top and bottom; on the right it stops at column
      // 5, where kBack ends, although the selection reaches column 7.
      const bool filled = x >= 2 && x <= 5 && y >= 1 && y <= 4;
      EXPECT_EQ(c, filled ? MakeRGB(1, 2, 3) : (x < 6 ? kBack : kFore)) << x << "," << y;
    }
  proc.AlphaFill(0, 0, 40, 0);  // the filled area is now one colour
  ASSERT_TRUE(img->HasAlphaChannel());
  EXPECT_EQ(img->GetAlphaChannel()->GetPixel8(3, 2), 40);
  // Outside the filled area the new alpha plane is opaque.
  EXPECT_EQ(img->GetAlphaChannel()->GetPixel8(0, 0), 255);
  EXPECT_FALSE(img->GetAlphaChannel()->Full);
}

}  // namespace zvt_wand_test
