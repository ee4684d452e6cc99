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

// One round per iteration of the peer and ours, alternating which goes first, so that a busy
// machine weighs on both alike. Each returns false when it failed. Counters: ours_ms and
// <Peer>_ms (medians of CPU time), vs_<Peer> (ours over the peer's) and wall_vs_<Peer>; the
// iteration's time is our CPU time. Returns false when the peer failed (no comparison).
inline bool InterleaveRounds(benchmark::State& State, const std::string& Peer, const std::function<bool()>& PeerFn,
                             const std::function<bool()>& OursFn) {
  std::vector<double> peerCpu, oursCpu, peerWall, oursWall;
  bool peerOk = true, oursOk = true, oursFirst = false;
  for (auto _ : State) {
    TTimes p, o;
    const auto peer = [&] { p = CpuAndWall([&] { peerOk = PeerFn() && peerOk; }); };
    const auto ours = [&] { o = CpuAndWall([&] { oursOk = OursFn() && oursOk; }); };
    if (oursFirst) ours(), peer();
    else peer(), ours();
    oursFirst = !oursFirst;
    peerCpu.push_back(p.Cpu), peerWall.push_back(p.Wall);
    oursCpu.push_back(o.Cpu), oursWall.push_back(o.Wall);
    State.SetIterationTime(o.Cpu / 1000);
  }
  State.counters["ours_ms"] = Median(oursCpu);
  if (!oursOk) State.SetLabel("our side failed");
  if (!peerOk) {
    State.SetLabel(Peer + " failed: no comparison");
    return false;
  }
  State.counters[Peer + "_ms"] = Median(peerCpu);
  State.counters["vs_" + Peer] = Median(oursCpu) / Median(peerCpu);
  State.counters["wall_vs_" + Peer] = Median(oursWall) / Median(peerWall);
  return true;
}

}  // namespace benchtiming
