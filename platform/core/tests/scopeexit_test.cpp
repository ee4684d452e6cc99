/*
 * Checks the helpers that run code when a scope ends: plain guards, guards for failure only, the
 * body-and-undo calls, and the one that puts a stream's position back. The bodies raise exceptions
 * with known texts, and Raised turns whatever escapes into a string, so a test can tell which
 * exception won. Counters and logs captured by reference show how often and in what order the
 * clean-up ran.
 */
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>
#include "Classes.h"
#include "SyncObjs.h"
#include "SysUtils.h"
#include "zvscopeexit.h"

namespace zvt_scopeexit_test {
// Runs F, giving the text of what it raised ("" when it returned).
template <typename F>
std::string Raised(F&& Call) {
  try {
    Call();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Since "" means no exception, the texts thrown in these tests must not be empty.
  return "";
}

TEST(ScopeExit, RunsOnReturnAndOnExceptionInReverseOrderUnlessDismissed) {
  std::vector<int> log;
  {
    // Locals are destroyed in reverse order of declaration, so b logs 2 before a logs 1.
    const auto a = ZVOnScopeExit([&] { log.push_back(1); });
    const auto b = ZVOnScopeExit([&] { log.push_back(2); });
  }
  EXPECT_EQ(log, (std::vector<int>{2, 1}));
  log.clear();
  EXPECT_EQ(Raised([&] {
              const auto a = ZVOnScopeExit([&] { log.push_back(1); });
              throw std::runtime_error("body");
            }),
            "body");
  EXPECT_EQ(log, (std::vector<int>{1}));
  log.clear();
  {
    auto a = ZVOnScopeExit([&] { log.push_back(1); });
    a.Dismiss();
  }
  EXPECT_TRUE(log.empty());
}

TEST(ScopeExit, OnFailureRunsOnlyWhenLeftByAnException) {
  int undone = 0;
  { const auto u = ZVOnFailure([&] { ++undone; }); }
  EXPECT_EQ(undone, 0);
  EXPECT_EQ(Raised([&] {
              const auto u = ZVOnFailure([&] { ++undone; });
              throw std::runtime_error("body");
            }),
            "body");
  EXPECT_EQ(undone, 1);
  // A scope that succeeds while an outer exception unwinds (a destructor's own work) is no failure.
  struct TInner {
    int* N;
    // This destructor runs while "outer" is unwinding. A guard that only asked whether some
    // exception is in flight would count here; the count has to stay at 1.
    ~TInner() {
      const auto u = ZVOnFailure([this] { ++*N; });
    }
  };
  EXPECT_EQ(Raised([&] {
              TInner inner{&undone};
              throw std::runtime_error("outer");
            }),
            "outer");
  EXPECT_EQ(undone, 1);
}

TEST(ScopeExit, FinallyRunsUndoAfterTheBodyAndItsExceptionWins) {
  std::vector<std::string> log;
  // The comma expression logs first and then yields 7, so the body's result must survive the undo
  // that follows.
  EXPECT_EQ(ZVFinally([&] { return log.push_back("body"), 7; }, [&] { log.push_back("undo"); }), 7);
  EXPECT_EQ(log, (std::vector<std::string>{"body", "undo"}));
  const struct {
    bool BodyRaises, UndoRaises;
    const char* Expected;
  } cases[] = {{false, false, ""}, {true, false, "body"}, {false, true, "undo"}, {true, true, "undo"}};
  for (const auto& c : cases) {
    int undos = 0;
    auto body = [&] {
      if (c.BodyRaises) throw std::runtime_error("body");
    };
    auto undo = [&] {
      ++undos;
      if (c.UndoRaises) throw std::runtime_error("undo");
    };
    EXPECT_EQ(Raised([&] { ZVFinally(body, undo); }), c.Expected);
    EXPECT_EQ(undos, 1);
    undos = 0;
    const std::string failed = Raised([&] { ZVUndoOnFailure(body, undo); });
    EXPECT_EQ(undos, c.BodyRaises ? 1 : 0);
    // When the body succeeds the undo is not called, so even an undo that would raise leaves the
    // text empty.
    EXPECT_EQ(failed, c.BodyRaises ? c.Expected : "");
  }
}

// A memory stream whose going back to a position fails once asked to, as one that cannot seek.
class TStreamThatStopsSeeking : public TMemoryStream {
 public:
  bool SeekFails = false;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    // Only seeks from the beginning fail, which is how the position is put back; other origins
    // keep working.
    if (SeekFails && Origin == soBeginning) throw EStreamError("cannot seek");
    return TMemoryStream::Seek(Offset, Origin);
  }
};

TEST(ScopeExit, KeepingStreamPositionGoesBackHoweverTheBodyEndsAndPassesOnTheStreamsError) {
  const struct {
    bool BodyRaises, SeekFails;
    const char* Expected;
  } cases[] = {{false, false, ""}, {true, false, "body"}, {false, true, "cannot seek"}, {true, true, "cannot seek"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    TStreamThatStopsSeeking stream;
    stream.SetSize(16);
    stream.SetPosition(3);
    // The -1 marks a variable that was not assigned, as result stays when an exception leaves the
    // call.
    Int64 given = -1, result = -1;
    const std::string failed = Raised([&] {
      result = ZVKeepingStreamPosition(&stream, [&](Int64 At) -> Int64 {
        given = At;
        stream.SetPosition(10);
        // Set after the move to 10, so the body's own move succeeds and only the way back fails.
        stream.SeekFails = c.SeekFails;
        if (c.BodyRaises) throw std::runtime_error("body");
        return 7;
      });
    });
    EXPECT_EQ(failed, c.Expected);
    EXPECT_EQ(given, 3);
    // If going back fails, the body's 7 is lost, because the exception leaves before the
    // assignment.
    EXPECT_EQ(result, c.BodyRaises || c.SeekFails ? -1 : 7);
    stream.SeekFails = false;
    // A failed return leaves the stream where the body put it, at 10.
    EXPECT_EQ(stream.Position(), c.SeekFails ? 10 : 3);
  }
}

TEST(ScopeExit, CriticalSectionHeldByScopedLockIsReentrantAndLeftOnException) {
  TCriticalSection lock;
  EXPECT_EQ(Raised([&] {
              std::scoped_lock outer(lock);
              // The same thread enters twice; a lock that is not reentrant would block here.
              std::scoped_lock inner(lock);
              throw std::runtime_error("held");
            }),
            "held");
  // Left as often as entered: another thread can take it now.
  bool taken = false;
  // Trying from this thread would prove nothing, since the owner may enter again.
  std::thread([&] {
    taken = lock.TryEnter();
    if (taken) lock.Leave();
  }).join();
  EXPECT_TRUE(taken);
}

}  // namespace zvt_scopeexit_test
