// The process-wide generator: a routine that reseeds it can put the whole state back.
#include <gtest/gtest.h>

#include <vector>

#include "SysUtils.h"

namespace {
std::vector<Integer> Draw(Integer Count) {
  std::vector<Integer> v;
  for (Integer i = 0; i < Count; ++i) v.push_back(Random(1000000));
  return v;
}
}  // namespace

TEST(RandomState, RestoringTheSavedStateContinuesTheSequenceAfterAReseed) {
  RandSeed(77);
  Draw(5);
  const TRandomState saved = SaveRandomState();
  const std::vector<Integer> expected = Draw(20);
  RestoreRandomState(saved);
  RandSeed(1234);  // a routine's private, repeatable draws
  const std::vector<Integer> seeded = Draw(7);
  RandSeed(1234);
  EXPECT_EQ(Draw(7), seeded);
  RestoreRandomState(saved);
  EXPECT_EQ(Draw(20), expected);
}

TEST(RandomState, AStateThatDoesNotParseLeavesTheGeneratorAlone) {
  RandSeed(5);
  const TRandomState saved = SaveRandomState();
  const std::vector<Integer> expected = Draw(4);
  RestoreRandomState(saved);
  RestoreRandomState(TRandomState{"not a state"});
  EXPECT_EQ(Draw(4), expected);
}

TEST(RandomState, RandomizeSeedsFromTheClock) {
  RandSeed(9);
  const std::vector<Integer> fixed = Draw(8);
  Randomize();
  // Two clock seeds in a row differ, and neither gives back the fixed seed's sequence.
  const std::vector<Integer> a = Draw(8);
  Randomize();
  const std::vector<Integer> b = Draw(8);
  EXPECT_NE(a, fixed);
  EXPECT_NE(a, b);
}
