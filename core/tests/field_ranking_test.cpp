/*
 * Checks the two functions that order a field. rank_order returns cell indices sorted by value,
 * and rank_to_threshold turns the descending order into evenly spaced thresholds, so the largest
 * value gets the smallest one. Ties and NaN get their own tests because the order must be the same
 * on each run, whatever the field holds.
 */
#include "field/ranking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ondarine {
namespace {

// Passes only if each threshold (r + 0.5) / n occurs exactly once. A failed ASSERT leaves this
// helper but not the test that called it.
void expect_ranked_permutation(const std::vector<float>& thresholds) {
  const std::size_t n = thresholds.size();
  std::vector<float> sorted = thresholds;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t r = 0; r < n; ++r) {
    ASSERT_EQ(sorted[r], (static_cast<float>(r) + 0.5f) / static_cast<float>(n)) << "rank " << r;
  }
}

// The result lists cells, not ranks: {1, 0, 3, 2} means that cell 1, with -2.0, comes first.
TEST(RankOrder, AscendingAndDescendingByValue) {
  const std::vector<float> values{0.3f, -2.0f, 7.5f, 1.0f};
  EXPECT_EQ(rank_order(values, false), (std::vector<std::uint32_t>{1, 0, 3, 2}));
  EXPECT_EQ(rank_order(values, true), (std::vector<std::uint32_t>{2, 3, 0, 1}));
}

// Descending order is therefore not the ascending list reversed, which would put the higher index
// first among equals.
TEST(RankOrder, EqualKeysKeepIndexOrderInBothDirections) {
  // A constant field has range 0: every key is 0, so index order is kept either way.
  const std::vector<float> constant(5, 4.0f);
  const std::vector<std::uint32_t> identity{0, 1, 2, 3, 4};
  EXPECT_EQ(rank_order(constant, false), identity);
  EXPECT_EQ(rank_order(constant, true), identity);
  // Values closer than one key step share a key.
  const std::vector<float> close{1.0f, 0.0f, 1.0f - 1e-8f, 0.5f};
  EXPECT_EQ(rank_order(close, true), (std::vector<std::uint32_t>{0, 2, 3, 1}));
}

// NaN cells come first in ascending order, and the others keep their order by value. Comparing raw
// floats in a sort would not do, as NaN breaks the ordering that std::sort requires.
TEST(RankOrder, NanCellsRankLowestWithoutDisturbingTheRest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values{2.0f, nan, 1.0f, 3.0f};
  EXPECT_EQ(rank_order(values, false), (std::vector<std::uint32_t>{1, 2, 0, 3}));
  const std::vector<float> all_nan(3, nan);
  EXPECT_EQ(rank_order(all_nan, true), (std::vector<std::uint32_t>{0, 1, 2}));
}

// The threshold is (rank + 0.5) / n with rank 0 for the largest value: 0.9 gets 0.125 and 0.1 gets
// 0.875. The half step keeps thresholds strictly between 0 and 1.
TEST(RankToThreshold, LargestValueGetsLowestThreshold) {
  const std::vector<float> values{0.1f, 0.9f, 0.5f, 0.2f};
  const std::vector<float> t = rank_to_threshold(values);
  EXPECT_EQ(t[1], 0.5f / 4.0f);
  EXPECT_EQ(t[2], 1.5f / 4.0f);
  EXPECT_EQ(t[3], 2.5f / 4.0f);
  EXPECT_EQ(t[0], 3.5f / 4.0f);
}

TEST(RankToThreshold, IsAPermutationOfEvenlySpacedThresholds) {
  std::vector<float> values(1000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<float>(i) * 0.37f);
  expect_ranked_permutation(rank_to_threshold(values));
  EXPECT_TRUE(rank_to_threshold(std::vector<float>{}).empty());
}

}  // namespace
}  // namespace ondarine
