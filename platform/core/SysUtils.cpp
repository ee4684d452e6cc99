/*
 * Scales integers through a 64-bit product and keeps one Mersenne Twister for the whole process
 * behind a mutex. Drawing, seeding, saving and restoring take that lock, so all threads share a
 * single sequence.
 */
#include "SysUtils.h"

Integer MulDiv(Integer a, Integer b, Integer c) {
  if (c == 0) return -1;
  Int64 p = static_cast<Int64>(a) * b;
  Int64 half = (c < 0 ? -static_cast<Int64>(c) : c) / 2;
  // Round half away from zero, as the platform's MulDiv does.
  bool neg = (p < 0) != (c < 0);
  Int64 ap = p < 0 ? -p : p;
  Int64 ac = c < 0 ? -static_cast<Int64>(c) : c;
  // Magnitudes are divided because integer division truncates: for 10 * 3 / 4 this is (30 + 2) / 4
  // = 8, and the sign returns afterwards.
  Int64 q = (ap + half) / ac;
  Int64 r = neg ? -q : q;
  if (r > INT32_MAX || r < INT32_MIN) return -1;
  return static_cast<Integer>(r);
}

#include <chrono>
#include <mutex>
#include <random>
#include <sstream>

namespace {
std::mt19937& Rng() {
  // The fixed seed repeats the same sequence in each run until the generator is reseeded or
  // restored.
  static std::mt19937 rng(0x5EED);
  return rng;
}
std::mutex g_rngLock;
}  // namespace

Integer Random(Integer Range) {
  if (Range <= 0) return 0;
  std::lock_guard<std::mutex> g(g_rngLock);
  return static_cast<Integer>(Rng()() % static_cast<uint32_t>(Range));
}

double RandomFloat() {
  std::lock_guard<std::mutex> g(g_rngLock);
  return std::uniform_real_distribution<double>(0.0, 1.0)(Rng());
}

void RandSeed(uint32_t Seed) {
  std::lock_guard<std::mutex> g(g_rngLock);
  Rng().seed(Seed);
}

void Randomize() {
  // Takes no lock here: RandSeed does, and std::mutex is not recursive.
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  RandSeed(uint32_t(uint64_t(now) ^ (uint64_t(now) >> 32)));
}

TRandomState SaveRandomState() {
  std::lock_guard<std::mutex> g(g_rngLock);
  std::ostringstream out;
  out << Rng();
  return TRandomState{out.str()};
}

void RestoreRandomState(const TRandomState& State) {
  std::lock_guard<std::mutex> g(g_rngLock);
  std::istringstream in(State.Data);
  std::mt19937 rng;
  // A state that does not parse (not one saved here) leaves the generator as it is.
  if (in >> rng) Rng() = rng;
}
