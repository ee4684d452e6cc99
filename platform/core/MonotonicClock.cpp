/*
 * Reads milliseconds from the steady clock, or from a replacement function kept in an atomic
 * pointer that any thread may swap.
 */
#include "MonotonicClock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<TTickCount64Source> gSource{nullptr};
}

void SetTickCount64Source(TTickCount64Source Source) { gSource.store(Source); }

uint64_t GetTickCount64() {
  if (TTickCount64Source source = gSource.load()) return source();
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
