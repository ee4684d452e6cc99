// The runner of the seeded random-use tests: the seeds (fixed ones for every test run, fresh
// ones until a time limit for a long run), a run of one seed in a child process of its own (a
// sanitizer report ends only the child), and the shortest failing list of actions, found by
// replaying shortened lists in such children and printed so that it becomes a plain test.
//
// Environment of a long run:
//   ZV_RANDOM_MINUTES  run fresh seeds for this many minutes (the FreshSeeds cases run only then)
//   ZV_RANDOM_SEED     the first seed (default: from the clock); the seeds that follow count up
//   ZV_RANDOM_ACTIONS  actions of each seed (default 400)
//   ZV_RANDOM_COUNT    at most this many seeds (a failing seed again: ZV_RANDOM_SEED=s ZV_RANDOM_COUNT=1)
#pragma once
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define ZV_RANDOM_DEATH_CALLBACK 1
#endif
#endif

namespace randomrun {

// A small, fast generator whose sequence is the same on every platform.
struct TRandom {
  uint64_t S;
  explicit TRandom(uint64_t Seed) : S(Seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint64_t Next() {
    S ^= S >> 12, S ^= S << 25, S ^= S >> 27;
    return S * 0x2545F4914F6CDD1Dull;
  }
  // 0 .. N-1 (0 for N <= 0).
  int Below(int N) { return N <= 0 ? 0 : int(Next() % uint64_t(N)); }
  int Range(int Lo, int Hi) { return Lo + Below(Hi - Lo + 1); }
  bool Chance(int Percent) { return Below(100) < Percent; }
};

inline long EnvNumber(const char* Name, long Default) {
  const char* v = std::getenv(Name);
  return v && *v ? std::strtol(v, nullptr, 10) : Default;
}

// The outcome of running a list: the index of the action after which a check failed (or the
// run died), -1 when every check held.
struct TOutcome {
  int FailedAt = -1;
  std::string Message;
  // The action in which a handler grew the record list (-1: none did).
  int GrewAt = -1;
};

// Printed by a sanitizer's report before the process ends: what was being run.
inline std::function<void()>& DeathNote() {
  static std::function<void()> note;
  return note;
}
inline void InstallDeathNote() {
#ifdef ZV_RANDOM_DEATH_CALLBACK
  __sanitizer_set_death_callback([] {
    if (DeathNote()) DeathNote()();
  });
#endif
}

// What ResultInChild gives besides the body's own results (0 to 9; an exception counts 9).
// A sanitizer's report ends a process with the sanitizer's exit status, 1 unless set otherwise,
// which is also what a failed check returns: in a child the report's end is taken over and ends
// it with a status of its own, so that a sanitizer stop is never read as a check that failed.
constexpr int kChildDied = 10;      // a signal, or an exit status the body does not give
constexpr int kSanitizerStop = 11;  // a sanitizer's report
constexpr int kSanitizerExit = 87;  // the exit status of a child that a sanitizer's report ends

// Runs Body in a child process: its result, kSanitizerStop or kChildDied.
inline int ResultInChild(const std::function<int()>& Body) {
  std::fflush(stdout), std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
#ifdef ZV_RANDOM_DEATH_CALLBACK
    __sanitizer_set_death_callback([] {
      if (DeathNote()) DeathNote()();
      std::fflush(stdout), std::fflush(stderr);
      _exit(kSanitizerExit);
    });
#endif
    int result = 9;
    try {
      result = Body();
    } catch (...) {
    }
    std::fflush(stdout), std::fflush(stderr);
    _exit(result);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return kChildDied;
  if (WEXITSTATUS(status) == kSanitizerExit) return kSanitizerStop;
  return WEXITSTATUS(status) < kChildDied ? WEXITSTATUS(status) : kChildDied;
}

// The shortest list found that still fails, from the prefix up to the failing action: chunks of
// shrinking size are left out while the rest fails, for at most ZV_RANDOM_SHRINK_SECONDS (120).
template <class TAction>
std::vector<TAction> ShortestFailing(std::vector<TAction> Actions,
                                     const std::function<bool(const std::vector<TAction>&)>& Fails) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(EnvNumber("ZV_RANDOM_SHRINK_SECONDS", 120));
  for (size_t chunk = Actions.size() / 2; chunk >= 1; chunk /= 2) {
    for (size_t at = 0; at + chunk <= Actions.size() && std::chrono::steady_clock::now() < end;) {
      std::vector<TAction> shorter(Actions.begin(), Actions.begin() + long(at));
      shorter.insert(shorter.end(), Actions.begin() + long(at + chunk), Actions.end());
      if (!shorter.empty() && Fails(shorter))
        Actions = std::move(shorter);
      else
        at += chunk;
    }
  }
  return Actions;
}

// The seeds of a long run: from ZV_RANDOM_SEED (or the clock) upwards until the time is up.
class TFreshSeeds {
 public:
  TFreshSeeds()
      : FNext(uint64_t(EnvNumber("ZV_RANDOM_SEED",
                                 long(std::chrono::system_clock::now().time_since_epoch().count() % 1000000000)))),
        FEnd(std::chrono::steady_clock::now() +
             std::chrono::seconds(EnvNumber("ZV_RANDOM_MINUTES", EnvNumber("ZV_RANDOM_COUNT", 0) > 0 ? 600 : 0) * 60)),
        FLeft(EnvNumber("ZV_RANDOM_COUNT", -1)) {}
  // Whether a run was asked for.
  static bool Wanted() { return EnvNumber("ZV_RANDOM_MINUTES", 0) > 0 || EnvNumber("ZV_RANDOM_COUNT", 0) > 0; }
  bool Next(uint64_t& Seed) {
    if (FLeft-- == 0 || std::chrono::steady_clock::now() >= FEnd) return false;
    Seed = FNext++;
    return true;
  }

 private:
  uint64_t FNext;
  std::chrono::steady_clock::time_point FEnd;
  long FLeft;
};

}  // namespace randomrun
