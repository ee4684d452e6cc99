// Timing helpers the benchmarks that run a peer in turn with our code share.
#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace benchtiming {

// Wall time of one call, in milliseconds.
inline double Ms(const std::function<void()>& Fn) {
  const auto t0 = std::chrono::steady_clock::now();
  Fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The median of a set of timings (0 for none).
inline double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// CPU time of the whole process (every thread of it) and wall time of one call, in milliseconds.
struct TTimes {
  double Cpu = 0, Wall = 0;
};

inline double ClockMs(clockid_t Clock) {
  timespec t{};
  clock_gettime(Clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline TTimes CpuAndWall(const std::function<void()>& Fn) {
  const double c0 = ClockMs(CLOCK_PROCESS_CPUTIME_ID), w0 = ClockMs(CLOCK_MONOTONIC);
  Fn();
  return {ClockMs(CLOCK_PROCESS_CPUTIME_ID) - c0, ClockMs(CLOCK_MONOTONIC) - w0};
}

// One side of a round: its name in the counters and its work (false when it failed).
struct TSide {
  std::string Name;
  std::function<bool()> Fn;
};

// One round per iteration of each peer and ours, the order turning by one each round (with one
// peer: alternating which goes first), so that a busy machine weighs on all alike. Counters: ours_ms
// and <Peer>_ms (medians of CPU time), vs_<Peer> (ours over the peer's) and wall_vs_<Peer> for each
// peer; the iteration's time is our CPU time. Returns false when a peer failed (no comparison with
// it; its name in the label).
inline bool InterleavePeers(benchmark::State& State, const std::vector<TSide>& Peers,
                            const std::function<bool()>& OursFn) {
  const size_t n = Peers.size() + 1;  // the sides of a round; the last is ours
  std::vector<std::vector<double>> cpu(n), wall(n);
  std::vector<bool> ok(n, true);
  size_t first = 0;
  for (auto _ : State) {
    for (size_t k = 0; k < n; ++k) {
      const size_t side = (first + k) % n;
      const std::function<bool()>& fn = side + 1 == n ? OursFn : Peers[side].Fn;
      const TTimes t = CpuAndWall([&] { ok[side] = fn() && ok[side]; });
      cpu[side].push_back(t.Cpu), wall[side].push_back(t.Wall);
    }
    first = (first + n - 1) % n;
    State.SetIterationTime(cpu[n - 1].back() / 1000);
  }
  const double oursCpu = Median(cpu[n - 1]), oursWall = Median(wall[n - 1]);
  State.counters["ours_ms"] = oursCpu;
  std::string failed;
  for (size_t side = 0; side + 1 < n; ++side) {
    const std::string& peer = Peers[side].Name;
    if (!ok[side]) {
      failed += (failed.empty() ? "" : ", ") + peer;
      continue;
    }
    State.counters[peer + "_ms"] = Median(cpu[side]);
    State.counters["vs_" + peer] = oursCpu / Median(cpu[side]);
    State.counters["wall_vs_" + peer] = oursWall / Median(wall[side]);
  }
  if (!failed.empty()) State.SetLabel(failed + " failed: no comparison");
  else if (!ok[n - 1]) State.SetLabel("our side failed");
  return failed.empty();
}

// InterleavePeers with one peer.
inline bool InterleaveRounds(benchmark::State& State, const std::string& Peer, const std::function<bool()>& PeerFn,
                             const std::function<bool()>& OursFn) {
  return InterleavePeers(State, {TSide{Peer, PeerFn}}, OursFn);
}

}  // namespace benchtiming
