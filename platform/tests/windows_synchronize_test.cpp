#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Forms.h"
#include "Messages.h"
#include "SyncObjs.h"
#include "zvtestsupport.h"

namespace {

// Hands its steps to the user-interface thread one by one and records where they ran.
class TSyncWorker : public TThread {
 public:
  TSyncWorker() : TThread(true) {}
  ~TSyncWorker() override {
    Terminate();
    if (Started()) WaitFor();
  }
  std::vector<std::string> Log;  // written only on the user-interface thread
  std::string Caught;
  std::atomic<bool> ReturnedAfterRun{false};

 protected:
  void Execute() override {
    int shared = 0;
    Synchronize([&] {
      shared = 7;
      Log.push_back(IsUIThread() ? "first on ui" : "first on worker");
    });
    // Synchronize returns only after the method ran: its result is visible here.
    ReturnedAfterRun = shared == 7;
    TThread::Synchronize(this, [&] { Log.push_back(IsUIThread() ? "second on ui" : "second on worker"); });
    try {
      Synchronize([] { throw EAbort("refused on the ui thread"); });
    } catch (const EAbort& e) {
      Caught = e.what();
    }
  }
};

}  // namespace

TEST(WindowsSynchronize, WorkerRunsMethodsOnTheUserInterfaceThreadAndGetsTheirExceptions) {
  Application->Initialize();
  TSyncWorker w;
  w.Start();
  // Waiting on the user-interface thread keeps serving the worker's requests, so no deadlock.
  w.WaitFor();
  EXPECT_EQ(w.Log, (std::vector<std::string>{"first on ui", "second on ui"}));
  EXPECT_TRUE(w.ReturnedAfterRun.load());
  EXPECT_EQ(w.Caught, "refused on the ui thread");
  EXPECT_FALSE(w.FatalException());
}

TEST(WindowsSynchronize, RequestsAreServedByTheMessageLoopAndDirectOnTheUserInterfaceThread) {
  Application->Initialize();
  std::atomic<bool> ran{false}, onUi{false};
  std::thread worker([&] {
    TThread::Synchronize(nullptr, [&] {
      onUi = IsUIThread();
      ran = true;
    });
  });
  EXPECT_TRUE(zvtest::PumpUntil([&] { return ran.load(); }));
  worker.join();
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(onUi.load());
  // On the user-interface thread itself the method runs at once.
  bool direct = false;
  TThread::Synchronize(nullptr, [&] { direct = true; });
  EXPECT_TRUE(direct);
}

namespace {
class TBusySync : public TThread {
 public:
  TBusySync() : TThread(false) {}

 protected:
  void Execute() override {
    while (!Terminated()) Synchronize([] {});
  }
};
}  // namespace

TEST(WindowsSynchronize, FreeingAThreadOnTheUserInterfaceThreadServesItsLastRequests) {
  Application->Initialize();
  auto* t = TThread::Create<TBusySync>();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  delete t;  // would hang if the thread stayed blocked in Synchronize
  SUCCEED();
}

// Long work on a worker while the user-interface thread goes on handling the window's messages:
// the work ends only once a message it posted was handled meanwhile, on the user-interface
// thread; the serving callback runs there too, and the work's exception comes back to the caller.
TEST(WindowsSynchronize, WorkRunsOnAWorkerWhileTheMessagesAreServed) {
  Application->Initialize();
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> handled{false};
  std::thread::id handledOn, workedOn;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_USER + 11) return;
    handledOn = std::this_thread::get_id();
    handled = true;
  });
  Integer served = 0;
  bool servedElsewhere = false;
  RunServingMessages(
      [&] {
        workedOn = std::this_thread::get_id();
        PostMessage(wnd, WM_USER + 11, 0, 0);
        // Bounded only against a hang: the message is handled within a round of messages.
        for (int i = 0; i < 60000 && !handled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] {
        ++served;
        servedElsewhere |= std::this_thread::get_id() != ui;
      });
  EXPECT_TRUE(handled.load());
  EXPECT_EQ(handledOn, ui);
  EXPECT_NE(workedOn, ui);
  EXPECT_GT(served, 0);
  EXPECT_FALSE(servedElsewhere);
  try {
    RunServingMessages([] { throw EWriteError("disk gone"); });
    ADD_FAILURE() << "the work's exception did not come back";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "disk gone");
  }
  DeallocateHWnd(wnd);
}
