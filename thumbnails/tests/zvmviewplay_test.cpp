// Playing the thumbnail view's images as frames, ShowFrame with and without a transition, and
// the animation layout's slot, through a small layout of the test's own.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "Forms.h"
#include "Graphics.h"
#include "Messages.h"
#include "zvmview.h"
#include "zvmviewanim.h"
#include "zvtestsupport.h"
#include "zvxBitmaps.h"
#include "zvxTransitions.h"

namespace zvt_zvmviewplay_test {

namespace mviewplay {

struct PlayHost {
  std::unique_ptr<TForm> Form;
  TRadudizMView* V = nullptr;
  PlayHost(Integer Images, Integer W = 400, Integer H = 300) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(W + 50, H + 50);
    V = new TRadudizMView(Form.get());
    V->SetBorderStyle(bsNone);
    V->SetParent(Form.get());
    V->SetBounds(0, 0, W, H);
    V->HandleNeeded();
    for (Integer i = 0; i < Images; ++i) V->InsertImage(i, 0);
  }
  // Pictures of plain colours that fill the thumbnail box.
  void Colour(const std::vector<TColor>& Colours) {
    V->SetThumbnailOptionsEx(zvtxStretchSmallImages);
    for (Integer i = 0; i < static_cast<Integer>(Colours.size()); ++i) {
      TZVBitmap b;
      b.AllocateFilled(40, 30, Colours[static_cast<size_t>(i)], 255);
      V->AssignImageBitmap(i, &b);
    }
  }
  // The colour in the middle of the thumbnail box: painted now onto a client-sized canvas, or
  // what the window's last paint left in the back buffer.
  TColor Shown() {
    TBitmap target(V->ClientWidth(), V->ClientHeight(), pf24bit);
    V->PaintToCanvas(target.Canvas());
    return Middle(target);
  }
  TColor LastPainted() {
    TBitmap* bb = V->BackBuffer() ? V->BackBuffer()->GetTBitmap() : nullptr;
    return bb ? Middle(*bb) : TColor(clNone);
  }
  TColor Middle(TBitmap& B) {
    const TSize box = V->GetCellSize(zvmcThumbnailBox);
    return TColor(B.GetPixelColor(box.cx / 2, box.cy / 2) & 0xFFFFFF);
  }
  void Frame(Integer I, const char16_t* Name, double Delay) {
    V->SetImageFileName(I, Name);
    V->GetMultiBitmap()->GetImageInfo(I)->DelayTime = Delay;
  }
};

// Every item a square of Size at its own place; counts what the view asks of it.
class TSquaresLayout : public TZVAnimationLayout {
 public:
  Integer Arranged = 0, ChangedCount = 0;
  std::vector<std::pair<Integer, Integer>> ItemsTold;
  std::vector<TPoint> Places;  // top-left of item i
  Integer Size = 50;
  void ItemsChanged(Integer First, Integer Last) override { ItemsTold.emplace_back(First, Last); }
  void Arrange() override {
    ++Arranged;
    for (Integer i = 0; i < Count(); ++i) {
      const TPoint p = i < static_cast<Integer>(Places.size()) ? Places[i] : TPoint{i * Size, 0};
      TZVAnimationImageInfo* it = Item(i);
      it->Corners[0] = p;
      it->Corners[1] = TPoint{p.X + Size, p.Y};
      it->Corners[2] = TPoint{p.X + Size, p.Y + Size};
      it->Corners[3] = TPoint{p.X, p.Y + Size};
    }
  }
  Integer Changed() override { return ++ChangedCount; }
  Integer Painted = 0;
  void Paint(TZVBitmap*) override { ++Painted; }
};

}  // namespace mviewplay

using mviewplay::PlayHost;
using mviewplay::TSquaresLayout;

// ---- playback ----

TEST(MViewPlay, SetPlayingSavesAndRestoresTheModeAndSelection) {
  PlayHost h(4);
  for (Integer i = 0; i < 4; ++i) h.Frame(i, u"/a/frame.png", 40);
  h.V->SelectImage(2);
  h.V->SetPlaying(true);
  EXPECT_TRUE(h.V->Playing());
  EXPECT_EQ(h.V->DisplayMode(), mdSingle);
  EXPECT_EQ(h.V->SelectedIndex(), -1);
  EXPECT_EQ(h.V->PlayTimer(), 1u);
  EXPECT_EQ(h.V->PlayInterval(), 40u);
  EXPECT_EQ(h.V->CurrentFrame(), 1);
  // While playing, selections are ignored and a display mode waits for the end.
  h.V->SelectImage(0);
  EXPECT_EQ(h.V->SelectedIndex(), -1);
  h.V->SetDisplayMode(mdGrid);
  EXPECT_EQ(h.V->DisplayMode(), mdSingle);
  h.V->PlayFrame();
  EXPECT_EQ(h.V->CurrentFrame(), 2);
  h.V->SetPlaying(false);
  EXPECT_FALSE(h.V->Playing());
  EXPECT_EQ(h.V->PlayTimer(), 0u);
  EXPECT_EQ(h.V->DisplayMode(), mdGrid);
  EXPECT_EQ(h.V->SelectedIndex(), 2);
  // A mode set while playing is the one restored.
  h.V->SetPlaying(true);
  h.V->SetDisplayMode(mdSingle);
  h.V->SetPlaying(false);
  EXPECT_EQ(h.V->DisplayMode(), mdSingle);
}

TEST(MViewPlay, FrameTimerFollowsDelaySpeedAndGifFrames) {
  struct Row {
    const char16_t* Name;
    double Delay, Speed;
    UINT Want;
  } rows[] = {
      {u"/a/f.png", 40, 1.0, 40}, {u"/a/f.png", 100, 2.0, 50}, {u"/a/f.png", 25, 2.0, 12},
      {u"/a/f.png", 35, 2.0, 18}, {u"/a/f.png", 0, 1.0, 10},   {u"/a/f.png", 5, 1.0, 10},
      {u"/a/f.gif", 0, 1.0, 100}, {u"/a/f.GIF", -3, 1.0, 100}, {u"/a/f.gif::4", 0, 1.0, 100},
      {u"/a/f.gif", 4, 1.0, 10},  {u"/a/f.png", 60, 0.0, 60},
  };
  for (const Row& r : rows) {
    PlayHost h(1);
    h.Frame(0, r.Name, r.Delay);
    h.V->PlaybackSpeed = r.Speed;
    h.V->SetPlaying(true);
    EXPECT_EQ(h.V->PlayInterval(), r.Want) << r.Delay << " " << r.Speed;
    h.V->SetPlaying(false);
  }
}

TEST(MViewPlay, HiddenFramesFollowAtOnceAndWithoutLoopPlaybackStops) {
  PlayHost h(3);
  h.V->SelectImage(1);
  h.V->PlayLoop = false;
  std::vector<Integer> shown;
  h.V->OnPlayFrame = [&shown](TObject*, Integer Frame, bool& Show) {
    shown.push_back(Frame);
    Show = false;
  };
  h.V->SetPlaying(true);
  EXPECT_EQ(h.V->PlayTimer(), 0u);  // a posted WM_TIMER instead
  ASSERT_TRUE(zvtest::PumpUntil([&] { return !h.V->Playing(); }));
  EXPECT_EQ(shown, (std::vector<Integer>{0, 1, 2}));
  EXPECT_EQ(h.V->DisplayMode(), mdSingle);
  EXPECT_EQ(h.V->CurrentFrame(), 0);
  EXPECT_EQ(h.V->SelectedIndex(), -1);
}

TEST(MViewPlay, ListChangesStopPlaybackFirst) {
  PlayHost h(0);
  h.V->SetPlaying(true);
  EXPECT_TRUE(h.V->Playing());
  EXPECT_EQ(h.V->PlayTimer(), 0u);
  h.V->InsertImage(0, 0);
  EXPECT_FALSE(h.V->Playing());
  h.V->InsertImage(1, 0);
  h.V->SetPlaying(true);
  EXPECT_EQ(h.V->PlayTimer(), 1u);
  h.V->DeleteImage(1, false);
  EXPECT_FALSE(h.V->Playing());
  h.V->SetPlaying(true);
  h.V->DeleteAllImages();
  EXPECT_FALSE(h.V->Playing());
  EXPECT_EQ(h.V->PlayTimer(), 0u);
}

TEST(MViewPlay, ShowFrameSwitchesAtOnceOrThroughTheTransition) {
  PlayHost h(4);
  h.V->SetDisplayMode(mdSingle);
  const Integer layouts = h.V->RelayoutCount();
  h.V->ShowFrame(2);
  EXPECT_EQ(h.V->CurrentFrame(), 2);
  EXPECT_EQ(h.V->RelayoutCount(), layouts + 1);
  h.V->ShowFrame(2);
  h.V->ShowFrame(4);
  h.V->ShowFrame(-1);
  EXPECT_EQ(h.V->CurrentFrame(), 2);
  EXPECT_EQ(h.V->RelayoutCount(), layouts + 1);
  EXPECT_EQ(h.V->Transition(), nullptr);
  // With an effect the engine gets both pictures at the thumbnail box's size.
  h.V->SetTransitionEffect(zvttCrossDissolve);
  h.V->SetTransitionDuration(400);
  h.V->ShowFrame(0);
  EXPECT_EQ(h.V->CurrentFrame(), 0);
  ASSERT_NE(h.V->Transition(), nullptr);
  const TSize box = h.V->GetCellSize(zvmcThumbnailBox);
  EXPECT_EQ(h.V->Transition()->Effect, zvttCrossDissolve);
  EXPECT_EQ(h.V->Transition()->DurationMs, 400);
  EXPECT_EQ(h.V->Transition()->FrameWidth(), box.cx);
  EXPECT_EQ(h.V->Transition()->FrameHeight(), box.cy);
  EXPECT_TRUE(h.V->Transition()->Running());
  h.V->Transition()->Stop();
}

// Single display shows the current frame, which playback and ShowFrame move; a played frame is
// painted before the next one becomes current.
TEST(MViewPlay, SingleDisplayShowsTheCurrentFrame) {
  PlayHost h(3);
  h.Colour({clRed, clLime, clBlue});
  h.V->SetDisplayMode(mdSingle);
  EXPECT_EQ(h.Shown(), TColor(clRed));
  h.V->ShowFrame(2);
  EXPECT_EQ(h.Shown(), TColor(clBlue));
  h.V->ShowFrame(0);
  h.V->SelectImage(1);
  h.V->SetPlaying(true);
  EXPECT_EQ(h.V->CurrentFrame(), 1);
  EXPECT_EQ(h.LastPainted(), TColor(clRed));
  h.V->PlayFrame();
  EXPECT_EQ(h.LastPainted(), TColor(clLime));
  h.V->PlayFrame();
  EXPECT_EQ(h.LastPainted(), TColor(clBlue));
  h.V->PlayFrame();
  EXPECT_EQ(h.LastPainted(), TColor(clRed));
  h.V->SetPlaying(false);
  EXPECT_EQ(h.V->SelectedIndex(), 1);
}

// While the engine runs, every step's frame reaches the window at once; at the end the view
// paints the new image itself.
TEST(MViewPlay, ATransitionShowsTheEnginesFramesThenTheNewImage) {
  PlayHost h(2);
  h.Colour({clRed, clBlue});
  h.V->SetDisplayMode(mdSingle);
  EXPECT_EQ(h.Shown(), TColor(clRed));
  Integer paints = 0;
  h.V->OnAfterEvent = [&paints](TObject*, TZVAfterEvent E) { paints += E == zvaePaint; };
  h.V->SetTransitionEffect(zvttCrossDissolve);
  h.V->SetTransitionDuration(60000);
  h.V->ShowFrame(1);
  TZVTransitionEffects* t = h.V->Transition();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->Running());
  EXPECT_GT(h.V->PaintLockCount(), 0);
  // The first step shows the old image: the engine's frame, not a paint of the view's own.
  const Integer before = paints;
  t->TimerTick();
  EXPECT_EQ(paints, before + 1);
  EXPECT_EQ(h.Shown(), TColor(clRed));
  EXPECT_EQ(h.Middle(*t->FrameBitmap()), TColor(clRed));
  EXPECT_EQ(h.Middle(*t->ToBitmap()), TColor(clBlue));
  // Its time is up: the new picture, then the view's own paint of the new frame.
  t->DurationMs = 0;
  t->TimerTick();
  EXPECT_FALSE(t->Running());
  EXPECT_EQ(h.V->PaintLockCount(), 0);
  EXPECT_EQ(h.Shown(), TColor(clBlue));
}

// ---- the animation layout ----

TEST(MViewAnim, ListOperations) {
  TSquaresLayout l;
  l.SetCount(3);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Current(), 0);
  EXPECT_EQ(l.ItemsTold, (std::vector<std::pair<Integer, Integer>>{{0, 2}}));
  EXPECT_EQ(l.ChangedCount, 1);
  EXPECT_EQ(l.Arranged, 0);
  l.InsertItem(1);
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Current(), 1);
  EXPECT_EQ(l.ItemsTold.back(), std::make_pair(1, 1));
  EXPECT_EQ(l.Arranged, 1);
  l.SetCurrent(99);
  EXPECT_EQ(l.Current(), 3);
  const Integer arranged = l.Arranged;
  l.SetCurrent(3);
  EXPECT_EQ(l.Arranged, arranged);
  l.DeleteItem(3);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Current(), 2);
  l.SetCurrent(-5);
  EXPECT_EQ(l.Current(), 0);
  l.SetViewWidth(0);
  l.SetViewHeight(-4);
  EXPECT_EQ(l.ViewWidth(), 0);
  l.SetViewWidth(320);
  EXPECT_EQ(l.ViewWidth(), 320);
  l.DeleteItems(0, 1);
  EXPECT_EQ(l.Count(), 1);
  l.SetCount(0);
  EXPECT_EQ(l.ItemsTold.back(), std::make_pair(0, -1));
}

TEST(MViewAnim, HitTestOrderThumbAndTrack) {
  TSquaresLayout l;
  l.Places = {TPoint{0, 0}, TPoint{20, 0}, TPoint{40, 0}};
  l.SetCount(3);
  l.SetCurrent(1);
  EXPECT_EQ(l.HitTest(45, 10), 1);  // all three: the current one
  EXPECT_EQ(l.HitTest(25, 10), 1);  // 0 and 1
  EXPECT_EQ(l.HitTest(5, 10), 0);
  EXPECT_EQ(l.HitTest(85, 10), 2);
  EXPECT_EQ(l.HitTest(200, 10), -1);
  l.SetCurrent(2);
  EXPECT_EQ(l.HitTest(45, 10), 2);  // the current first
  EXPECT_EQ(l.HitTest(25, 10), 1);  // 0 and 1: the nearest before the current
  l.ThumbRect = TZVAnimationRect{10, 10, 20, 5};
  EXPECT_TRUE(l.InThumb(10, 10));
  EXPECT_TRUE(l.InThumb(30, 15));
  EXPECT_FALSE(l.InThumb(31, 15));
  EXPECT_FALSE(l.InThumb(20, 9));
  l.TrackRect = TZVAnimationRect{0, 100, 90, 10};
  EXPECT_TRUE(l.InTrack(90, 110));
  EXPECT_FALSE(l.InTrack(90, 111));
}

TEST(MViewAnim, MoveThumbToAndItsEmptyTrack) {
  TSquaresLayout l;
  l.SetCount(5);
  l.TrackRect = TZVAnimationRect{0, 0, 100, 10};
  l.ThumbRect = TZVAnimationRect{0, 0, 20, 10};
  l.MoveThumbTo(50);  // (50 - 10) / 20 = 2
  EXPECT_EQ(l.Current(), 2);
  l.MoveThumbTo(80);  // 3.5 rounds to 4
  EXPECT_EQ(l.Current(), 4);
  l.MoveThumbTo(60);  // 2.5 rounds to 2
  EXPECT_EQ(l.Current(), 2);
  l.MoveThumbTo(1000);
  EXPECT_EQ(l.Current(), 4);
  // A track of no width, or no items, would divide by zero: nothing happens.
  l.TrackRect.Width = 0;
  l.MoveThumbTo(10);
  EXPECT_EQ(l.Current(), 4);
  TSquaresLayout empty;
  empty.TrackRect = TZVAnimationRect{0, 0, 100, 10};
  empty.MoveThumbTo(40);
  EXPECT_EQ(empty.Current(), 0);
}

TEST(MViewAnim, AnAttachedLayoutTakesOverHitsAndKeys) {
  PlayHost h(3);
  TSquaresLayout l;
  h.V->SetAnimationLayout(&l);
  EXPECT_TRUE(h.V->IsAnimating());
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.ViewWidth(), h.V->ClientWidth());
  EXPECT_EQ(l.ViewHeight(), h.V->ClientHeight());
  EXPECT_EQ(h.V->ImageAtPos(75, 10, true, true), 1);
  InjectMouse(h.V, WM_LBUTTONDOWN, ssLeft, 125, 10);
  InjectMouse(h.V, WM_LBUTTONUP, {}, 125, 10);
  EXPECT_EQ(h.V->SelectedIndex(), 2);
  EXPECT_EQ(l.Current(), 2);
  InjectKey(h.V, VK_LEFT, {}, true);
  EXPECT_EQ(h.V->SelectedIndex(), 1);
  InjectKey(h.V, VK_DOWN, {}, true);
  EXPECT_EQ(h.V->SelectedIndex(), 2);
  // A press on the scroll bar's track moves there and selects.
  l.ShowScrollBar = true;
  l.TrackRect = TZVAnimationRect{0, 200, 300, 10};
  l.ThumbRect = TZVAnimationRect{200, 200, 30, 10};
  InjectMouse(h.V, WM_LBUTTONDOWN, ssLeft, 15, 205);
  InjectMouse(h.V, WM_LBUTTONUP, {}, 15, 205);
  EXPECT_EQ(h.V->SelectedIndex(), 0);
  // Images inserted and deleted are told to the layout, except under an update lock, whose end
  // gives the count.
  h.V->InsertImage(3, 0);
  EXPECT_EQ(l.Count(), 4);
  h.V->DeleteImage(0, true);
  EXPECT_EQ(l.Count(), 3);
  h.V->BeginImagesUpdate();
  h.V->InsertImage(3, 0);
  h.V->InsertImage(4, 0);
  EXPECT_EQ(l.Count(), 3);
  h.V->EndImagesUpdate();
  EXPECT_EQ(l.Count(), 5);
  // It paints instead of the thumbnails when it asks to.
  TBitmap target(h.V->ClientWidth(), h.V->ClientHeight(), pf24bit);
  h.V->PaintToCanvas(target.Canvas());
  EXPECT_EQ(l.Painted, 0);
  l.NeedsPainting = true;
  h.V->PaintToCanvas(target.Canvas());
  EXPECT_EQ(l.Painted, 1);
  h.V->SetAnimationLayout(nullptr);
  EXPECT_FALSE(h.V->IsAnimating());
}

}  // namespace zvt_zvmviewplay_test
