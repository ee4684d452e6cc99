// Timing helpers the benchmarks that run a peer in turn with our code share.
#pragma once
#include <algorithm>
#include <chrono>
#include <functional>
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

}  // namespace benchtiming
