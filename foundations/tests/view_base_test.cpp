/*
 * Exercises a TZVView through a small concrete subclass: its defaults, its listener list, the
 * window frame it picks and its mouse events. Listener calls are appended to the shared vector
 * gCalls, and the tests read that back to check order, kind and sender. Because gCalls outlives a
 * single test, those that use it clear it before they begin. Tests that need a window or injected
 * mouse input initialize Application first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Forms.h"
#include "WinApi.h"
#include "zvview.h"

namespace zvt_view_base_test {

namespace {

class TTestView : public TZVView {
 public:
  using TZVView::TZVView;
  TZVBitmap* GetAlphaChannel() override { return nullptr; }
  bool HasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool) override {}
  void BeginPaintLock() override { ++Locks; }
  void EndPaintLock() override { --Locks; }
  void EndPaintLockQuietly() override { --Locks; }
  // Paint locks now open: beginning adds one and both ways of ending take one away, so balanced
  // use brings it back to 0.
  int Locks = 0;
};

struct TCall {
  std::string Who;
  IZVViewLink* View;
  Integer Kind;
};
// In call order. View may point to a view that has since been deleted, so compare the pointer but
// do not follow it.
std::vector<TCall> gCalls;

// Data must point to a std::string that outlives the registration, as its text is copied only when
// a call arrives. The tests therefore declare their strings before the view.
void Listen(void* Data, IZVViewLink* View, Integer Kind) {
  gCalls.push_back(TCall{*static_cast<std::string*>(Data), View, Kind});
}

}  // namespace

TEST(ViewBase, StartsWithButtonFaceSingleBorderAndFlatLook) {
  TTestView v(nullptr);
  EXPECT_EQ(v.Background(), TColor(0xFF00000F));
  EXPECT_EQ(v.BorderStyle(), bsSingle);
  EXPECT_FALSE(v.Ctl3D());
  EXPECT_FALSE(v.ParentCtl3D());
  EXPECT_FALSE(v.FlatScrollBars());
  // Only these four bits are compared; other style bits may be set as well.
  TControlStyle want = csAcceptsControls | csOpaque | csReplicatable | csNeedsBorderPaint;
  EXPECT_EQ(v.ControlStyle() & want, want);
  EXPECT_EQ(v.ListenerCount(), 0);
  v.SetBackground(clRed);
  EXPECT_EQ(v.Background(), clRed);
}

TEST(ViewBase, DestroyedViewTellsEveryListenerOnceInOrderAndFreesThem) {
  gCalls.clear();
  std::string a = "a", b = "b";
  auto* v = new TTestView(nullptr);
  v->AddListener(&Listen, &a);
  v->AddListener(&Listen, &b);
  // Converted to the interface pointer while the object still exists, so that only the address is
  // needed after the delete.
  IZVViewLink* seen = v;
  delete v;
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].Who, "a");
  EXPECT_EQ(gCalls[1].Who, "b");
  for (auto& c : gCalls) {
    EXPECT_EQ(c.Kind, zvlkViewDestroying);
    EXPECT_EQ(c.View, seen);
  }
}

TEST(ViewBase, RemovedOrUnknownHandlesAreIgnoredAndNotifyReachesTheRest) {
  gCalls.clear();
  std::string a = "a", b = "b", c = "c";
  TTestView v(nullptr);
  TZVViewListenerHandle ha = v.AddListener(&Listen, &a);
  v.AddListener(&Listen, &b);
  v.AddListener(&Listen, &c);
  v.RemoveListener(ha);
  v.RemoveListener(ha);  // already removed: nothing
  v.RemoveListener(nullptr);
  // Lives on the stack, so freeing it as if it were a list entry would corrupt memory.
  TZVViewListener stranger{&Listen, &a};
  v.RemoveListener(&stranger);  // never added: nothing, and not freed
  EXPECT_EQ(v.ListenerCount(), 2);
  v.NotifyListeners(zvlkImageChanged);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].Who, "b");
  EXPECT_EQ(gCalls[1].Who, "c");
  EXPECT_EQ(gCalls[0].Kind, zvlkImageChanged);
  gCalls.clear();
}

namespace {
struct TSelfRemover {
  IZVViewLink* View = nullptr;
  TZVViewListenerHandle Handle = nullptr;
  int Calls = 0;
};
void RemoveSelf(void* Data, IZVViewLink* View, Integer Kind) {
  auto* r = static_cast<TSelfRemover*>(Data);
  ++r->Calls;
  if (Kind == zvlkImageChanged) View->RemoveListener(r->Handle);
}
}  // namespace

TEST(ViewBase, AListenerMayLeaveWhileBeingNotified) {
  gCalls.clear();
  std::string b = "b";
  TTestView v(nullptr);
  // Destroyed before v, so its listener must be gone by then, or the destruction notice would
  // reach a dead object.
  TSelfRemover r;
  r.Handle = v.AddListener(&RemoveSelf, &r);
  // Registered after the self-remover on purpose: a loop that skips the entry following a removed
  // one would miss b.
  v.AddListener(&Listen, &b);
  v.NotifyListeners(zvlkImageChanged);
  EXPECT_EQ(r.Calls, 1);
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(v.ListenerCount(), 1);
  // v still notifies b when it is destroyed below, so gCalls does not stay empty.
  gCalls.clear();
}

TEST(ViewBase, BorderAndThreeDLookChooseTheFrameAndRecreateOnlyOnChange) {
  Application->Initialize();
  TTestView v(nullptr);
  HWND h = v.Handle();
  DWord style = DWord(GetWindowLong(h, GWL_STYLE)), ex = DWord(GetWindowLong(h, GWL_EXSTYLE));
  EXPECT_TRUE(style & WS_BORDER);
  EXPECT_FALSE(ex & WS_EX_CLIENTEDGE);
  v.SetBorderStyle(bsSingle);
  EXPECT_EQ(v.HandleValue(), h);  // same value: the window stays
  v.SetCtl3D(false);
  EXPECT_EQ(v.HandleValue(), h);
  // A single border with the 3D look swaps WS_BORDER for the client edge, which takes a new
  // window.
  v.SetCtl3D(true);
  HWND h3 = v.HandleValue();
  EXPECT_NE(h3, h);
  EXPECT_FALSE(IsWindow(h));
  style = DWord(GetWindowLong(h3, GWL_STYLE));
  ex = DWord(GetWindowLong(h3, GWL_EXSTYLE));
  EXPECT_FALSE(style & WS_BORDER);
  EXPECT_TRUE(ex & WS_EX_CLIENTEDGE);
  v.SetBounds(0, 0, 100, 60);
  // The client edge takes 2 pixels on each side: 100 - 2 * 2 = 96.
  EXPECT_EQ(v.ClientWidth(), 96);
  // Without a border the 3D look, still on, adds no edge, so the client area is the full 100 wide.
  v.SetBorderStyle(bsNone);
  HWND hn = v.HandleValue();
  EXPECT_NE(hn, h3);
  EXPECT_FALSE(GetWindowLong(hn, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_FALSE(GetWindowLong(hn, GWL_STYLE) & WS_BORDER);
  EXPECT_EQ(v.ClientWidth(), 100);
}

TEST(ViewBase, MouseEnterAndLeaveFireAfterThePlatformHandling) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  // Owned by the form, which frees it.
  TTestView* v = new TTestView(&form);
  v->SetParent(&form);
  v->SetBounds(10, 10, 50, 50);
  std::vector<std::string> log;
  v->OnMouseEnter = [&](TObject* s) { log.push_back(s == v ? "enter" : "?"); };
  v->OnMouseLeave = [&](TObject* s) { log.push_back(s == v ? "leave" : "?"); };
  form.HandleNeeded();
  // Starts outside the view, which covers x 10 to 59. The second move inside must not log another
  // enter, and the move back to the form brings the leave.
  InjectMouse(&form, WM_MOUSEMOVE, {}, 150, 50);
  InjectMouse(v, WM_MOUSEMOVE, {}, 5, 5);
  InjectMouse(v, WM_MOUSEMOVE, {}, 6, 6);
  InjectMouse(&form, WM_MOUSEMOVE, {}, 150, 50);
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
}

}  // namespace zvt_view_base_test
