// The animation layout's list operations, hit test and scroll-bar arithmetic.
#include "zvmviewanim.h"
#include <algorithm>
#include "SysUtils.h"
#include "zvgeometry.h"

// Keeps an owned list of image items with one current index and leaves placing and painting them
// to a derived layout. Edits to the list, the current item or the view size end in Update, which
// arranges and then reports a change; SetCount reports without arranging. Scroll-bar moves go
// through SetCurrent.
TZVAnimationLayout::~TZVAnimationLayout() { FreeItems(); }

void TZVAnimationLayout::FreeItems() {
  for (TZVAnimationImageInfo* i : FItems) delete i;
  FItems.clear();
}

void TZVAnimationLayout::SetCount(Integer N) {
  FreeItems();
  N = std::max(N, 0);
  FItems.reserve(static_cast<size_t>(N));
  for (Integer i = 0; i < N; ++i) FItems.push_back(NewItem());
  FCurrent = 0;
  // For N = 0 the range is 0 to -1, which is empty.
  ItemsChanged(0, N - 1);
  Changed();
}

void TZVAnimationLayout::InsertItem(Integer I) {
  I = std::clamp(I, 0, Count());
  FItems.insert(FItems.begin() + I, NewItem());
  FCurrent = I;
  ItemsChanged(I, I);
  Update();
}

void TZVAnimationLayout::DeleteItem(Integer I) {
  if (I < 0 || I >= Count()) return;
  delete FItems[I];
  FItems.erase(FItems.begin() + I);
  // The outer max matters once the last item is gone: Count() - 1 is then -1, and the index stays
  // 0.
  FCurrent = std::max(0, std::min(FCurrent, Count() - 1));
  Update();
}

void TZVAnimationLayout::DeleteItems(Integer First, Integer Last) {
  // Runs from the back, since each erase shifts the later items down.
  for (Integer i = std::min(Last, Count() - 1); i >= std::max(First, 0); --i) DeleteItem(i);
}

void TZVAnimationLayout::SetCurrent(Integer I) {
  I = std::max(0, std::min(I, Count() - 1));
  if (I == FCurrent) return;
  FCurrent = I;
  Update();
}

void TZVAnimationLayout::SetViewWidth(Integer W) {
  if (W <= 0 || W == FViewWidth) return;
  FViewWidth = W;
  Update();
}

void TZVAnimationLayout::SetViewHeight(Integer H) {
  if (H <= 0 || H == FViewHeight) return;
  FViewHeight = H;
  Update();
}

Integer TZVAnimationLayout::HitTest(Integer X, Integer Y) const {
  // Also catches the empty list, where FCurrent is still 0.
  if (FCurrent < 0 || FCurrent >= Count()) return -1;
  auto hit = [&](Integer i) { return PointInPolygon(X, Y, FItems[i]->Corners, 3); };
  if (hit(FCurrent)) return FCurrent;
  for (Integer i = FCurrent - 1; i >= 0; --i)
    if (hit(i)) return i;
  for (Integer i = FCurrent + 1; i < Count(); ++i)
    if (hit(i)) return i;
  return -1;
}

namespace {

// Edges included.
bool AnimLayoutInBox(const TZVAnimationRect& R, Integer X, Integer Y) {
  return X >= R.Left && X <= R.Left + R.Width && Y >= R.Top && Y <= R.Top + R.Height;
}

}  // namespace

bool TZVAnimationLayout::InThumb(Integer X, Integer Y) const { return AnimLayoutInBox(ThumbRect, X, Y); }
bool TZVAnimationLayout::InTrack(Integer X, Integer Y) const { return AnimLayoutInBox(TrackRect, X, Y); }

void TZVAnimationLayout::MoveThumbTo(Integer X) {
  // Without items or a track of width there is no place to move to.
  if (Count() == 0 || TrackRect.Width <= 0) return;
  const double perItem = double(TrackRect.Width) / Count();
  // Centres the thumb on X: with track left 0, width 100, five items and thumb width 20, X = 50
  // gives (50 - 10) / 20 = item 2. SetCurrent clamps results beyond either end.
  SetCurrent(static_cast<Integer>(Round((X - TrackRect.Left - ThumbRect.Width / 2.0) / perItem)));
}
