/*
 * Runs events, the critical section and threads against real concurrency, so each test has to pin
 * down an order before it checks a result. TCounter can be held at an event until the test has
 * looked at it, and TThrower ends by an exception. Results cross threads through atomics or are
 * read after a join or an event wait, which makes plain reads of them valid.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include "SyncObjs.h"

namespace {
class TCounter : public TThread {
 public:
  explicit TCounter(std::atomic<int>* Counter, TEvent* Go = nullptr) : TThread(true), FCounter(Counter), FGo(Go) {}
  ~TCounter() override {
    // The wait must happen here, while the fields Execute uses still exist. A thread that frees
    // itself runs this destructor on its own thread and would wait for itself, hence the
    // FreeOnTerminate test.
    Terminate();
    if (Started() && !FreeOnTerminate()) WaitFor();
  }

 protected:
  void Execute() override {
    if (FGo) FGo->WaitFor();
    while (!Terminated() && FCounter->load() < 1000) ++*FCounter;
    SetReturnValue(42);
  }

 private:
  std::atomic<int>* FCounter;
  TEvent* FGo;
};

class TThrower : public TThread {
 public:
  TThrower() : TThread(false) {}
  ~TThrower() override { WaitFor(); }
 protected:
  void Execute() override { throw EAbort("boom"); }
};
}  // namespace

TEST(Event, AutoResetLetsOneWaiterThroughPerSignal) {
  TEvent e(false, false);
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
  e.SetEvent();
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  EXPECT_EQ(e.WaitFor(0), wrTimeout);  // reset itself

  // Two waiters, one signal: one gets through, whenever each starts to wait; the second
  // signal lets the other one through.
  std::atomic<int> through{0};
  auto waiter = [&] { if (e.WaitFor() == wrSignaled) ++through; };
  std::thread t1(waiter), t2(waiter);
  e.SetEvent();
  while (through.load() == 0) std::this_thread::yield();
  // Gives the second waiter time to slip through wrongly; without the pause a broken auto-reset
  // could go unnoticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(through.load(), 1);
  e.SetEvent();
  t1.join();
  t2.join();
  EXPECT_EQ(through.load(), 2);
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
}

TEST(Event, ManualResetStaysSignalled) {
  TEvent e(true, true);
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  e.ResetEvent();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(e.WaitFor(30), wrTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
  TSimpleEvent s;
  EXPECT_EQ(s.WaitFor(0), wrTimeout);
}

TEST(CriticalSection, IsReentrantAndExcludesOthers) {
  TCriticalSection cs;
  cs.Enter();
  cs.Enter();
  // Starts as true, so only a refused TryEnter can make the check below pass.
  bool other = true;
  std::thread t([&] { other = cs.TryEnter(); if (other) cs.Leave(); });
  t.join();
  EXPECT_FALSE(other);
  cs.Leave();
  cs.Leave();
  // A plain int, guarded by cs alone: a lost update would leave less than 4 * 1000.
  int sum = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] { for (int k = 0; k < 1000; ++k) { cs.Acquire(); ++sum; cs.Release(); } });
  for (auto& th : ts) th.join();
  EXPECT_EQ(sum, 4000);
}

TEST(Thread, StartWaitForTerminateAndReturnValue) {
  std::atomic<int> n{0};
  TEvent go(true, false);
  TCounter t(&n, &go);
  EXPECT_FALSE(t.Started());
  t.Start();
  // The thread still waits for go, so this second Start meets one that has not finished.
  EXPECT_THROW(t.Start(), EThread);
  go.SetEvent();
  EXPECT_EQ(t.WaitFor(), 42);
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(n.load(), 1000);
}

TEST(Thread, FreeOnTerminateDeletesItselfAndCallsOnTerminate) {
  // Tells when the thread object is being deleted.
  class TFreedCounter : public TCounter {
   public:
    TFreedCounter(std::atomic<int>* Counter, TEvent* Freed) : TCounter(Counter), FFreed(Freed) {}
    ~TFreedCounter() override { FFreed->SetEvent(); }

   private:
    TEvent* FFreed;
  };
  std::atomic<int> n{0};
  TEvent done(true, false), freed(true, false);
  auto* t = new TFreedCounter(&n, &freed);
  t->SetFreeOnTerminate(true);
  t->OnTerminate = [&](TObject*) { done.SetEvent(); };
  EXPECT_THROW(t->WaitFor(), EThread);
  // From here on t may be deleted at any moment, so only the two events are used.
  t->Start();
  EXPECT_EQ(done.WaitFor(), wrSignaled);
  // It deletes itself after OnTerminate (ASan reports a leak as well if it did not).
  EXPECT_EQ(freed.WaitFor(), wrSignaled);
}

TEST(Thread, ExceptionsStayInTheThreadAndCreateStarts) {
  TThrower* t = TThread::Create<TThrower>();
  t->WaitFor();
  // Asserted, because rethrowing a null exception pointer is undefined behaviour.
  ASSERT_TRUE(t->FatalException());
  EXPECT_THROW(std::rethrow_exception(t->FatalException()), EAbort);
  delete t;
}
