/*
 * Exercises posting, sending and timers through windows made by AllocateHWnd, whose callback
 * receives their messages, and through the handlers of Application. Posted messages and timer
 * ticks arrive only while the test's own thread pumps, by PumpUntil or ProcessMessages, so a test
 * acts, pumps, then checks what its callback recorded. The callbacks mostly capture locals by
 * reference, so each test frees its window or clears its Application handler before those locals
 * go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Forms.h"
#include "Messages.h"
#include "zvtestsupport.h"

using zvtest::PumpUntil;

TEST(WindowsMessages, PostedFromWorkerThreadsArriveOnTheUserInterfaceThreadInOrder) {
  Application->Initialize();
  std::vector<WPARAM> got;
  std::vector<bool> onUiThread;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == ZVM_IOPROGRESS) {
      got.push_back(m.WParam);
      onUiThread.push_back(IsUIThread());
    }
  });
  std::thread worker([wnd] {
    for (WPARAM i = 0; i < 50; ++i) EXPECT_TRUE(PostMessage(wnd, ZVM_IOPROGRESS, i, 0));
  });
  // Joining before any pumping works because PostMessage only queues; a worker that used
  // SendMessage here would wait for this thread forever.
  worker.join();
  // Must stop the test on failure, as the loop below indexes 50 entries.
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 50; }));
  for (WPARAM i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
  for (bool b : onUiThread) EXPECT_TRUE(b);
  DeallocateHWnd(wnd);
}

TEST(WindowsMessages, StaleAndUnknownHandlesAreRefusedAndQueuedMessagesDropped) {
  Application->Initialize();
  int calls = 0;
  HWND wnd = AllocateHWnd([&](TMessage&) { ++calls; });
  EXPECT_TRUE(IsWindow(wnd));
  EXPECT_TRUE(PostMessage(wnd, WM_USER, 0, 0));
  DeallocateHWnd(wnd);  // the queued message must not reach a freed target
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_FALSE(PostMessage(wnd, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 0), 0);
  // Gives the message queued before the window was freed its chance to arrive; without this pass
  // the count would be 0 whatever became of it.
  Application->ProcessMessages();
  EXPECT_EQ(calls, 0);
}

TEST(WindowsMessages, SendFromAWorkerWaitsForTheResult) {
  Application->Initialize();
  HWND wnd = AllocateHWnd([](TMessage& m) {
    // The result tells which thread ran the handler: 20 gives 20 * 2 + 1 = 41 on the
    // user-interface thread and would give 40 on the worker.
    if (m.Msg == WM_USER + 1) m.Result = LRESULT(m.WParam * 2 + (IsUIThread() ? 1 : 0));
  });
  std::atomic<LRESULT> result{-1};
  std::thread worker([&] { result = SendMessage(wnd, WM_USER + 1, 20, 0); });
  // Pump before joining: the worker is held in SendMessage until this thread handles the message.
  ASSERT_TRUE(PumpUntil([&] { return result.load() != -1; }));
  worker.join();
  EXPECT_EQ(result.load(), 41);
  // On the user-interface thread the call is direct.
  EXPECT_EQ(SendMessage(wnd, WM_USER + 1, 5, 0), 11);
  DeallocateHWnd(wnd);
}

TEST(WindowsMessages, RunOnUIThreadWaitsAndExceptionsGoToTheApplication) {
  Application->Initialize();
  std::string caught;
  Application->OnException = [&](TObject*, const std::exception& e) { caught = e.what(); };
  std::atomic<bool> ran{false}, finished{false};
  std::thread worker([&] {
    RunOnUIThread([&] { ran = IsUIThread(); }, true);
    // The exception goes to OnException and not back into the worker, where leaving the thread
    // function uncaught would end the program.
    RunOnUIThread([] { throw EInvalidOperation("handler failed"); }, true);
    finished = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(caught, "handler failed");
  Application->OnException = nullptr;
}

TEST(WindowsMessages, WindowTimersTickUntilKilledAndDieWithTheirWindow) {
  Application->Initialize();
  int ticks = 0;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_TIMER && m.WParam == 7) ++ticks;
  });
  EXPECT_EQ(SetTimer(wnd, 7, 5), 7u);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  EXPECT_TRUE(KillTimer(wnd, 7));
  EXPECT_FALSE(KillTimer(wnd, 7));
  int after = ticks;
  // Waits eight periods of the 5 ms timer, so one that survived KillTimer would show. The unsigned
  // difference stays right when the tick count wraps.
  DWord start = GetTickCount();
  while (GetTickCount() - start < 40) Application->ProcessMessages();
  EXPECT_EQ(ticks, after);
  EXPECT_EQ(SetTimer(wnd, 8, 5), 8u);
  DeallocateHWnd(wnd);
  EXPECT_FALSE(KillTimer(wnd, 8));
  // A timer without a window calls its procedure.
  int procTicks = 0;
  // With no window the call picks the id itself, so its return value is what KillTimer needs.
  uintptr_t id = SetTimer(0, 0, 5, [&](HWND, UINT, uintptr_t, DWord) { ++procTicks; });
  EXPECT_NE(id, 0u);
  ASSERT_TRUE(PumpUntil([&] { return procTicks >= 2; }));
  EXPECT_TRUE(KillTimer(0, id));
}

TEST(WindowsMessages, TimerComponentFollowsEnabledAndInterval) {
  Application->Initialize();
  TTimer timer(nullptr);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  int ticks = 0;
  timer.OnTimer = [&](TObject* s) {
    EXPECT_EQ(s, &timer);
    ++ticks;
  };
  // Takes effect on a timer already enabled; at the default 1000 ms two ticks would need two
  // seconds.
  timer.SetInterval(5);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
  timer.SetEnabled(false);
  int after = ticks;
  DWord start = GetTickCount();
  while (GetTickCount() - start < 30) Application->ProcessMessages();
  EXPECT_EQ(ticks, after);
}

TEST(WindowsMessages, ThreadMessagesReachApplicationOnMessage) {
  Application->Initialize();
  UINT seen = 0;
  Application->OnMessage = [&](TMessage& m, bool& handled) {
    seen = m.Msg;
    handled = true;
  };
  std::thread worker([] { PostMessage(0, WM_APP + 3, 0, 0); });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return seen != 0; }));
  EXPECT_EQ(seen, WM_APP + 3);
  Application->OnMessage = nullptr;
}

TEST(WindowsMessages, CrackedRecordsReadSignedCoordinatesAndWheelDelta) {
  TMessage m;
  // The wheel delta travels in the high word as 16 bits: -240 is stored as 65296 and must be read
  // back as signed. The same holds for the x of -5, stored as 65531.
  m.WParam = MakeWParam(MK_SHIFT, Word(SmallInt(-240)));
  m.LParam = PointToLParam(-5, 300);
  TWMMouseWheel w(m);
  EXPECT_EQ(w.WheelDelta, -240);
  EXPECT_EQ(w.XPos, -5);
  EXPECT_EQ(w.YPos, 300);
  TWMScroll s(TMessage{WM_VSCROLL, MakeWParam(SB_THUMBTRACK, 1234), 0, 0});
  EXPECT_EQ(s.ScrollCode, SB_THUMBTRACK);
  EXPECT_EQ(s.Pos, 1234);
}
