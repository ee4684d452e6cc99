// Cursors, the zone cursor and frame playback.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <set>
#include "view_test_support.h"
#include "StrUtils.h"
#include "zvioparams.h"

namespace zvt_view_cursor_test {

using namespace viewtest;

TEST(ViewCursors, TheLibrarysOwnCursorsFillTheirIdsSharingRepeatedNames) {
  TForm form(nullptr);
  auto* view = new TRadudizView(&form);  // a view with an owner loads them
  EXPECT_TRUE(view->AutoCursors());
  std::set<HCURSOR> distinct;
  for (TCursor id = 1778; id <= 1814; ++id) {
    const HCURSOR h = Screen->Cursors(id);
    EXPECT_NE(h, 0) << id;
    distinct.insert(h);
  }
  // "CROCE2-" names 1795 and 1796, "1803" names 1805 and 1806.
  EXPECT_EQ(Screen->Cursors(1795), Screen->Cursors(1796));
  EXPECT_EQ(Screen->Cursors(1805), Screen->Cursors(1806));
  EXPECT_EQ(distinct.size(), 35u);
}

TEST(ViewCursors, CursorPropertyTemporaryAndScreenCursors) {
  TForm form(nullptr);
  auto* view = new TRadudizView(&form);
  view->OnSetCursor = [](TObject*, TCursor& c) {
    if (c == 1790) c = 1791;
  };
  view->SetCursor(1790);
  EXPECT_EQ(view->GetCursor(), 1791);
  EXPECT_EQ(view->CursorToRestore(), 1791);
  EXPECT_EQ(view->TControl::Cursor(), 1791);
  // A temporary cursor, also on the screen, and back.
  Screen->SetCursor(crDefault);
  view->ApplyCursor(1782, true);
  EXPECT_EQ(view->TControl::Cursor(), 1782);
  EXPECT_EQ(Screen->Cursor(), 1782);
  EXPECT_EQ(view->CursorToRestore(), 1791);
  view->RestoreCursor();
  EXPECT_EQ(view->TControl::Cursor(), 1791);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  // Without AutoCursors only the event hears of it.
  view->SetAutoCursors(false);
  view->ApplyCursor(1782, false);
  EXPECT_EQ(view->TControl::Cursor(), 1791);
}

TEST(ViewCursors, ZoneCursorSizePackingAndToolZones) {
  TForm form(nullptr);
  auto* view = new TRadudizView(&form);
  struct {
    Integer Value, W, H, Read;
  } sizes[] = {{30, 30, 30, 30}, {40 * 10000 + 30, 40, 30, 400030}, {9999, 9999, 9999, 9999}};
  for (auto s : sizes) {
    view->SetZoneCursorSize(s.Value);
    EXPECT_EQ(view->ZoneWidth(), s.W);
    EXPECT_EQ(view->ZoneHeight(), s.H);
    EXPECT_EQ(view->GetZoneCursorSize(), s.Read);
  }
  // A tool's circle of 20 (height 0 takes the width) hides the pointer.
  view->SetToolZoneCursor(zvcsCircle, 20, 0);
  EXPECT_EQ(view->ShowingZoneShape(), zvcsCircle);
  EXPECT_EQ(view->ShowingZoneWidth(), 20);
  EXPECT_EQ(view->ShowingZoneHeight(), 20);
  EXPECT_EQ(view->TControl::Cursor(), crNone);
  // A width below 1 shows the view's own zone again.
  view->SetZoneCursor(zvcsRectangle);
  view->SetZoneCursorSize(12);
  view->SetToolZoneCursor(zvcsRoundRect, 0, 5);
  EXPECT_EQ(view->ShowingZoneShape(), zvcsRectangle);
  EXPECT_EQ(view->ShowingZoneWidth(), 12);
  view->SetZoneCursor(zvcsDefault);
  EXPECT_EQ(view->ShowingZoneShape(), zvcsDefault);
  EXPECT_EQ(view->TControl::Cursor(), view->CursorToRestore());
}

TEST(ViewCursors, DrawingTheZoneAndItsCross) {
  THostedView h(100, 100);
  TBitmap b(100, 100, pf24bit);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect{0, 0, 100, 100});
  struct {
    Integer W, H;
    TRect R;
    bool ShapeDrawn;
  } cases[] = {
      // Below 6 pixels only the cross (arms of 13) is drawn.
      {4, 4, TRect{37, 37, 64, 64}, false},
      // From 24 pixels the arms shrink to min(w div 2, h div 2) - 4 = 11.
      {30, 30, TRect{36, 36, 65, 65}, true},
      // 24 x 60: arms min(12, 30) - 4 = 8; the rectangle alone is larger.
      {24, 60, TRect{39, 21, 62, 80}, true},
  };
  for (auto c : cases) {
    b.Canvas()->FillRect(TRect{0, 0, 100, 100});
    TRect r;
    h.View->DrawZoneCursor(b.Canvas(), zvcsRectangle, r, true, c.H, c.W, TPoint{50, 50});
    EXPECT_EQ(r, c.R) << c.W << "x" << c.H;
    // The inverting pen turns white into black on the shape's left edge and the cross.
    EXPECT_EQ((b.GetPixelColor(r.Left, 50) & 0xFFFFFF) == 0, true) << c.W;
    EXPECT_EQ((b.GetPixelColor(50 - c.W / 2 + 1, 50 - c.H / 2 + 1) & 0xFFFFFF) == 0, c.ShapeDrawn) << c.W;
  }
  TRect none;
  h.View->DrawZoneCursor(b.Canvas(), zvcsDefault, none, true, 30, 30, TPoint{50, 50});
  EXPECT_EQ(none, (TRect{0, 0, 0, 0}));
}

TEST(ViewPlayback, TheIntervalFollowsTheFrameDelayAndSpeed) {
  THostedView h(40, 40, true);
  TRadudizView* v = h.View;
  TIOParams* p = v->GetIOComponent()->GetParams();
  p->FileType = zvfGIF;
  p->GIF_DelayTime = 10;  // 100 ms
  p->ImageCount = 1;
  v->SetPlaying(true);
  EXPECT_EQ(v->FrameInterval(), 0);  // a single frame arms no timer
  EXPECT_EQ(v->FrameTimerId(), 0u);
  p->ImageCount = 3;
  v->SetPlaySpeed(2);
  v->StartFrameTimer();
  EXPECT_EQ(v->FrameInterval(), 50);
  EXPECT_EQ(v->FrameTimerId(), 1u);
  v->SetPlaySpeed(0);
  v->StartFrameTimer();
  EXPECT_EQ(v->FrameInterval(), 100);
  EXPECT_DOUBLE_EQ(v->PlaySpeed(), 1.0);
  p->GIF_DelayTime = 0;
  v->StartFrameTimer();
  EXPECT_EQ(v->FrameInterval(), 100);
  v->SetPlaying(false);
  EXPECT_EQ(v->FrameTimerId(), 0u);
}

namespace {

// A little-endian TIFF of Pages uncompressed 2 x 2 RGB pages, page p filled with (p x 60, 10, 200).
std::vector<Byte> ThreePageTIFF(Integer Pages) {
  std::vector<Byte> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put16 = [&](size_t At, Word V) { f[At] = Byte(V), f[At + 1] = Byte(V >> 8); };
  auto put32 = [&](size_t At, Cardinal V) {
    for (int i = 0; i < 4; ++i) f[At + i] = Byte(V >> (8 * i));
  };
  size_t link = 4;  // where the offset of the next directory goes
  for (Integer p = 0; p < Pages; ++p) {
    const size_t bps = f.size();
    for (int i = 0; i < 3; ++i) f.push_back(8), f.push_back(0);
    const size_t pixels = f.size();
    for (int i = 0; i < 4; ++i) f.push_back(Byte(p * 60)), f.push_back(10), f.push_back(200);
    if (f.size() % 2) f.push_back(0);
    const size_t ifd = f.size();
    put32(link, Cardinal(ifd));
    const struct {
      Word Tag, Type;
      Cardinal Count, Value;
    } entries[] = {{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 3, Cardinal(bps)}, {259, 3, 1, 1}, {262, 3, 1, 2},
                   {273, 4, 1, Cardinal(pixels)}, {277, 3, 1, 3}, {278, 3, 1, 2}, {279, 4, 1, 12}};
    f.resize(ifd + 2 + 9 * 12 + 4, 0);
    put16(ifd, 9);
    for (int e = 0; e < 9; ++e) {
      const size_t at = ifd + 2 + size_t(e) * 12;
      put16(at, entries[e].Tag);
      put16(at + 2, entries[e].Type);
      put32(at + 4, entries[e].Count);
      if (entries[e].Type == 3 && entries[e].Count == 1) put16(at + 8, Word(entries[e].Value));
      else put32(at + 8, entries[e].Value);
    }
    link = ifd + 2 + 9 * 12;
  }
  return f;
}

}  // namespace

TEST(ViewPlayback, AThreePageFilePlaysOnTimerOneAndLoops) {
  const std::string name = std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/") +
                           "view_three_pages.tif";
  {
    const std::vector<Byte> bytes = ThreePageTIFF(3);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  THostedView h(40, 40, true);
  TRadudizView* v = h.View;
  TRadudizIO* io = v->GetIOComponent();
  ASSERT_TRUE(io->LoadFromFile(Utf8ToUtf16(name))) << io->LastError();
  ASSERT_EQ(io->GetParams()->ImageCount, 3);
  auto red = [&] { return v->ImageBitmap()->GetPixelAsRGB(1, 1).r; };
  EXPECT_EQ(red(), 0);
  v->SetPlaying(true);
  EXPECT_EQ(v->FrameInterval(), 100);  // TIFF pages have no delay: 100 ms
  EXPECT_EQ(v->FrameTimerId(), 1u);
  v->Perform(WM_TIMER, 1, 0);
  EXPECT_EQ(io->GetParams()->ImageIndex, 1);
  EXPECT_EQ(red(), 60);
  EXPECT_EQ(v->FrameTimerId(), 1u);
  v->Perform(WM_TIMER, 1, 0);
  EXPECT_EQ(red(), 120);
  // From the last page back to the first; with PlayLoop the timer runs on.
  v->Perform(WM_TIMER, 1, 0);
  EXPECT_EQ(io->GetParams()->ImageIndex, 0);
  EXPECT_EQ(red(), 0);
  EXPECT_TRUE(v->Playing());
  EXPECT_EQ(v->FrameTimerId(), 1u);
  // Without PlayLoop the last page goes to the first and playback ends.
  v->SetPlayLoop(false);
  v->Perform(WM_TIMER, 1, 0);
  v->Perform(WM_TIMER, 1, 0);
  v->Perform(WM_TIMER, 1, 0);
  EXPECT_EQ(io->GetParams()->ImageIndex, 0);
  EXPECT_FALSE(v->Playing());
  EXPECT_EQ(v->FrameTimerId(), 0u);
  // A page that fails to load stops the timer but keeps Playing.
  v->SetPlayLoop(true);
  v->SetPlaying(true);
  std::filesystem::remove(name);
  v->Perform(WM_TIMER, 1, 0);
  EXPECT_TRUE(v->Playing());
  EXPECT_EQ(v->FrameTimerId(), 0u);
  // Clearing the image stops playback.
  v->SetPlaying(true);
  v->ClearImage();
  EXPECT_FALSE(v->Playing());
}

}  // namespace zvt_view_cursor_test
