/*
 * Checks how a pool runs executors, waits for them, passes on their errors and frees them, and how
 * the number of bands is chosen. An executor goes from Add, which runs it at once or on a thread
 * of its own, to WaitAll or the pool's destructor, which waits for it and frees it. The executors
 * report through vectors and counters owned by the test, which must outlive the pool. The fixture
 * saves and restores the global settings, since some tests change them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Forms.h"
#include "Messages.h"
#include "SyncObjs.h"
#include "zvsettings.h"
#include "zvthreads.h"

namespace zvt_utils_threads_test {

namespace {

// Records its band in a shared log when it ends and when it is freed.
class TBandExecutor : public TZVExecutor {
 public:
  TBandExecutor(bool UseThread, int Band, std::vector<int>* Rows, std::vector<int>* Freed, int DelayMs = 0,
                bool Fail = false)
      : TZVExecutor(UseThread), FBand(Band), FRows(Rows), FFreed(Freed), FDelayMs(DelayMs), FFail(Fail) {}
  // push_back takes no lock, so this relies on the pool freeing its executors one after another.
  ~TBandExecutor() override { FFreed->push_back(FBand); }
  // The delay comes first, so a failing band can be made to fail late. A band that fails never
  // reaches its row, which keeps its starting value.
  void Execute() override {
    if (FDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(FDelayMs));
    if (FFail) throw std::runtime_error("band " + std::to_string(FBand) + " failed");
    (*FRows)[FBand] = FBand + 100;  // disjoint writes
  }

 private:
  int FBand;
  std::vector<int>* FRows;
  std::vector<int>* FFreed;
  int FDelayMs;
  bool FFail;
};

}  // namespace

// Restores the settings this suite changes.
class UtilsThreadPool : public testing::Test {
 protected:
  void SetUp() override {
    auto* s = GetGlobalSettings();
    FCores = s->ProcessorCoreCount;
    FMax = s->MaxThreads;
    FMin = s->ThreadingMinPixels;
  }
  // Runs after a failed assertion too, so changed settings do not leak into later tests.
  void TearDown() override {
    auto* s = GetGlobalSettings();
    s->ProcessorCoreCount = FCores;
    s->MaxThreads = FMax;
    s->ThreadingMinPixels = FMin;
  }
  Integer FCores = -1, FMax = 4;
  Int64 FMin = 65536;
};

TEST_F(UtilsThreadPool, ThreadCountForSize) {
  auto* s = GetGlobalSettings();
  // The limits are used as found, and the counts expect a minimum of 65536 pixels and at most 4
  // threads. 255 * 256 = 65280 stays at one band, 256 * 256 reaches the minimum, and the smaller
  // of cores and limit then decides: 2 for 2 cores, 4 for 8.
  struct Case {
    Integer cores, width, height, bands;
  } cases[] = {
      {.cores = 8, .width = 255, .height = 256, .bands = 1},  // 65280 pixels
      {.cores = 8, .width = 256, .height = 256, .bands = 4},
      {.cores = 2, .width = 4000, .height = 3000, .bands = 2},
      {.cores = 8, .width = 4000, .height = 3000, .bands = 4},
      {.cores = 8, .width = 65536, .height = 65536, .bands = 4},  // wraps to 0 in 32 bits
      {.cores = 8, .width = 50000, .height = 50000, .bands = 4},  // wraps negative in 32 bits
  };
  for (const auto& c : cases) {
    s->ProcessorCoreCount = c.cores;
    EXPECT_EQ(GetThreadCountForSize(c.width, c.height), c.bands) << c.cores << " " << c.width << "x" << c.height;
  }
  // A limit of zero still gives one band, so callers have something to run.
  s->MaxThreads = 0;
  EXPECT_EQ(GetThreadCountForSize(1000, 1000), 1);
}

TEST_F(UtilsThreadPool, CoreCountIsComputedOnceAndCached) {
  auto* s = GetGlobalSettings();
  // -1 stands for not computed yet; the call replaces it with the real count.
  s->ProcessorCoreCount = -1;
  Integer n = GetProcessorCoreCount();
  EXPECT_GE(n, 1);
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  EXPECT_LE(n, static_cast<Integer>(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_EQ(s->ProcessorCoreCount, n);
  s->ProcessorCoreCount = 3;
  EXPECT_EQ(GetProcessorCoreCount(), 3);
}

TEST_F(UtilsThreadPool, SingleBandRunsInsideAdd) {
  std::vector<int> rows(1, 0), freed;
  TZVThreadPool pool;
  pool.Add(new TBandExecutor(false, 0, &rows, &freed));
  // Checked before WaitAll, so the work must have been done inside Add. Freeing still waits for
  // WaitAll.
  EXPECT_EQ(rows[0], 100);
  EXPECT_TRUE(freed.empty());
  pool.WaitAll();
  EXPECT_EQ(freed, std::vector<int>{0});
  EXPECT_EQ(pool.Count(), 0);
}

TEST_F(UtilsThreadPool, BandsRunOnThreadsAndAreFreedInAddOrder) {
  std::vector<int> rows(4, 0), freed;
  {
    TZVThreadPool pool;
    // Band 0 ends last.
    for (int b = 0; b < 4; ++b) pool.Add(new TBandExecutor(true, b, &rows, &freed, b == 0 ? 50 : 0));
    pool.WaitAll();
  }
  EXPECT_EQ(rows, (std::vector<int>{100, 101, 102, 103}));
  // Band 0 sleeps for 50 ms and is still freed first, so the order follows Add and not completion.
  EXPECT_EQ(freed, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(UtilsThreadPool, WaitAllRethrowsFirstWorkerFailureAfterAllEnded) {
  std::vector<int> rows(4, 0), freed;
  TZVThreadPool pool;
  pool.Add(new TBandExecutor(true, 0, &rows, &freed));
  pool.Add(new TBandExecutor(true, 1, &rows, &freed, 30, true));
  // Fails at once, about 30 ms before band 1. The error expected below is still that of band 1, so
  // "first" means first added, not first in time.
  pool.Add(new TBandExecutor(true, 2, &rows, &freed, 0, true));
  pool.Add(new TBandExecutor(true, 3, &rows, &freed, 60));
  try {
    pool.WaitAll();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "band 1 failed");
  }
  EXPECT_EQ(rows[3], 103);  // the slow band finished before the failure left WaitAll
  EXPECT_EQ(freed.size(), 4u);
  EXPECT_EQ(pool.Count(), 0);
}

TEST_F(UtilsThreadPool, SynchronousFailureLeavesAddAndPoolStillFrees) {
  std::vector<int> rows(1, 0), freed;
  {
    TZVThreadPool pool;
    EXPECT_THROW(pool.Add(new TBandExecutor(false, 0, &rows, &freed, 0, true)), std::runtime_error);
    // The pool took ownership before the executor ran, so the caller must not delete it after the
    // exception.
    EXPECT_EQ(pool.Count(), 1);
  }
  EXPECT_EQ(freed, std::vector<int>{0});
}

TEST_F(UtilsThreadPool, DestroyingPoolWaitsForRunningWorkers) {
  std::atomic<int> done{0};
  class TSlow : public TZVExecutor {
   public:
    explicit TSlow(std::atomic<int>* D) : TZVExecutor(true), FDone(D) {}
    void Execute() override {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++*FDone;
    }
    std::atomic<int>* FDone;
  };
  {
    TZVThreadPool pool;
    pool.Add(new TSlow(&done));
    // There is no WaitAll here: leaving the block has to wait for both workers, or done could be
    // read below before it reaches 2.
    pool.Add(new TSlow(&done));
  }
  EXPECT_EQ(done.load(), 2);
}

TEST_F(UtilsThreadPool, BandMaySynchronizeWhileTheUserInterfaceThreadWaits) {
  Application->Initialize();
  // The rest makes sense only if this thread is the user-interface thread, as it has to serve the
  // calls made by the bands.
  ASSERT_TRUE(IsUIThread());
  class TReportingBand : public TZVExecutor {
   public:
    explicit TReportingBand(std::vector<bool>* OnUi) : TZVExecutor(true), FOnUi(OnUi) {}
    // Progress of a band reaches the user-interface thread, which is blocked in WaitAll.
    void Execute() override {
      // Synchronize holds the worker until the closure has run, so WaitAll must keep serving such
      // calls or both sides would wait for ever. As the closures run on one thread, push_back
      // needs no lock.
      for (int i = 0; i < 3; ++i) TThread::Synchronize(GetThread(), [this] { FOnUi->push_back(IsUIThread()); });
    }
    std::vector<bool>* FOnUi;
  };
  std::vector<bool> onUi;
  TZVThreadPool pool;
  pool.Add(new TReportingBand(&onUi));
  pool.Add(new TReportingBand(&onUi));
  pool.WaitAll();
  // Two bands with three calls each give six entries, all made on the user-interface thread.
  EXPECT_EQ(onUi, std::vector<bool>(6, true));
}

}  // namespace zvt_utils_threads_test
