#include "app/commands_pattern.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace ondarine {
namespace {

TEST(NewSeed, StepFromTheSeedTheIdLengthAndTheClock) {
  // From seed 0 with a 14-character id the seed lies in 14 x 7919 + 17 plus the clock term.
  EXPECT_EQ(next_seed(0, 14, 0), 14 * 7919 + 17);
  EXPECT_EQ(next_seed(0, 14, 99999), 14 * 7919 + 17 + 99999);
  EXPECT_EQ(next_seed(0, 14, 100000), 14 * 7919 + 17);
  EXPECT_EQ(next_seed(1000, 14, 5), (5 + 14 * 7919 + 31000 + 17) % 1000000);
  EXPECT_EQ(next_seed(999999, 14, 0), (14 * 7919 + 999999LL * 31 + 17) % 1000000);
  // The remainder follows the dividend's sign.
  EXPECT_EQ(next_seed(-100000, 0, 0), (-3100000 + 17) % 1000000);
  EXPECT_LT(next_seed(-100000, 0, 0), 0);
}

TEST(NewSeed, ProductsWrapInsteadOfOverflowing) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t wrapped = static_cast<std::uint64_t>(big) * 31u + 17u;
  EXPECT_EQ(next_seed(big, 0, 0), static_cast<std::int64_t>(wrapped) % 1000000);
  const std::int64_t low = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(next_seed(low, 0, 0), static_cast<std::int64_t>(static_cast<std::uint64_t>(low) * 31u + 17u) % 1000000);
}

}  // namespace
}  // namespace ondarine
