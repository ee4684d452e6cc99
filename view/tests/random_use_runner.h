// The runner of a seeded random-use walk: the seed and the walk's length from the environment,
// the action list printed when a check fails (also when a sanitizer ends the process), and the
// failing list cut down to a short one that still fails the same check, so that it can be pasted
// into a plain regression test.
//
// An action type A has `std::string Code() const`, the action written as a C++ initializer.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define ZV_RANDOM_USE_DEATH_CALLBACK 1
#endif

namespace randomuse {

// The first failed check of a run. Check names the kind of check; a shortened list must fail
// the same kind.
struct TFailure {
  bool Failed = false;
  size_t Step = 0;
  std::string Check;
  std::string Message;
};

// The environment knobs: ZV_RANDOM_USE_SEED replays one seed, ZV_RANDOM_USE_ACTIONS sets the
// length of a walk, ZV_RANDOM_USE_SECONDS runs fresh seeds until that many seconds have passed.
inline long long EnvNumber(const char* Name, long long Default) {
  const char* s = std::getenv(Name);
  return s && *s ? std::strtoll(s, nullptr, 10) : Default;
}
inline bool EnvSet(const char* Name) {
  const char* s = std::getenv(Name);
  return s && *s;
}
inline uint64_t FreshSeed() {
  std::random_device rd;
  return (uint64_t(rd()) << 32 | rd()) & 0xFFFFFFFFFFFFull;
}

template <class A>
std::string ActionList(const std::vector<A>& Actions) {
  std::string s;
  for (size_t i = 0; i < Actions.size(); ++i) s += "    " + Actions[i].Code() + ",  // " + std::to_string(i) + "\n";
  return s;
}

// What a sanitizer's death prints besides its own report: the seed and the actions so far.
struct TWalkLog {
  uint64_t Seed = 0;
  std::function<std::string()> Actions;
};
inline TWalkLog*& CurrentWalk() {
  static TWalkLog* walk = nullptr;
  return walk;
}
inline void PrintCurrentWalk() {
  if (TWalkLog* w = CurrentWalk()) {
    std::fprintf(stderr, "random-use walk: seed %llu; actions up to the failing one:\n%s\n",
                 static_cast<unsigned long long>(w->Seed), w->Actions ? w->Actions().c_str() : "");
    std::fprintf(stderr, "shorten it by replaying prefixes: ZV_RANDOM_USE_SEED=%llu ZV_RANDOM_USE_ACTIONS=<n>\n",
                 static_cast<unsigned long long>(w->Seed));
  }
}
// Installs the printer for the time of one walk.
class TWalkScope {
 public:
  explicit TWalkScope(TWalkLog* Log) {
    CurrentWalk() = Log;
#ifdef ZV_RANDOM_USE_DEATH_CALLBACK
    __sanitizer_set_death_callback(&PrintCurrentWalk);
#endif
  }
  ~TWalkScope() { CurrentWalk() = nullptr; }
  TWalkScope(const TWalkScope&) = delete;
  TWalkScope& operator=(const TWalkScope&) = delete;
};

// Cuts a failing list down: first to the prefix that ends with the failing action, then by
// dropping ever smaller runs of actions while the rest still fails the same check (a greedy
// delta debugging). Replay runs a list on a fresh subject and returns its first failure.
template <class A>
std::vector<A> Shorten(std::vector<A> Actions, const TFailure& Failure,
                       const std::function<TFailure(const std::vector<A>&)>& Replay, TFailure& Last) {
  Last = Failure;
  if (Failure.Step + 1 < Actions.size()) Actions.resize(Failure.Step + 1);
  auto stillFails = [&](const std::vector<A>& Candidate) {
    const TFailure f = Replay(Candidate);
    if (!f.Failed || f.Check != Failure.Check) return false;
    Last = f;
    return true;
  };
  for (size_t chunk = std::max<size_t>(Actions.size() / 2, 1); chunk >= 1; chunk /= 2) {
    bool removed = true;
    while (removed) {
      removed = false;
      for (size_t from = 0; from < Actions.size();) {
        std::vector<A> candidate(Actions.begin(), Actions.begin() + long(from));
        candidate.insert(candidate.end(), Actions.begin() + long(std::min(from + chunk, Actions.size())),
                         Actions.end());
        if (!candidate.empty() && stillFails(candidate)) {
          Actions = candidate;
          if (Last.Step + 1 < Actions.size()) Actions.resize(Last.Step + 1);
          removed = true;
        } else {
          from += chunk;
        }
      }
    }
    if (chunk == 1) break;
  }
  return Actions;
}

// The report of a failed walk: the seed, the whole list, the shortened list.
template <class A>
std::string Report(uint64_t Seed, const std::vector<A>& Actions, const TFailure& Failure,
                   const std::vector<A>& Shortest, const TFailure& ShortFailure) {
  return "seed " + std::to_string(Seed) + ", failed after action " + std::to_string(Failure.Step) + ": " +
         Failure.Check + ": " + Failure.Message + "\nactions:\n" + ActionList(Actions) + "shortest failing list (" +
         std::to_string(Shortest.size()) + " actions; " + ShortFailure.Check + ": " + ShortFailure.Message +
         "):\n" + ActionList(Shortest);
}

}  // namespace randomuse
