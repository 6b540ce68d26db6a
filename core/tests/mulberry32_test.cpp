/*
 * Fixes the generator's exact outputs, the starting states of its streams and the rounding rules
 * of the numeric helpers, since a change in one of them would alter results that must repeat for a
 * given seed.
 */
#include "base/mulberry32.hpp"
#include "base/numeric.hpp"

#include <gtest/gtest.h>

namespace ondarine {

TEST(Mulberry32, ReferenceOutputsFromStateZero) {
  Mulberry32 rng(0);
  EXPECT_EQ(rng.next_u32(), 1144304738u);
  // Consecutive draws advance the state by the fixed increment.
  EXPECT_EQ(rng.state(), 0x6D2B79F5u);
  // The state is the whole generator, so starting from a saved state continues the same sequence.
  Mulberry32 direct(0x6D2B79F5u);
  Mulberry32 stepped(0);
  stepped.next_u32();
  EXPECT_EQ(direct.next_u32(), stepped.next_u32());
}

TEST(Mulberry32, DrawIsInUnitInterval) {
  Mulberry32 rng(12345);
  for (int i = 0; i < 1000; ++i) {
    const double d = rng.next();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
}

TEST(Mulberry32, StreamStartUsesLowBitsAndAvoidsZero) {
  EXPECT_EQ(stream_start(5, 57, 11), 5u * 57u + 11u);
  EXPECT_EQ(stream_start(5 + (std::uint64_t{1} << 32), 57, 11), stream_start(5, 57, 11));
  // x*K + C == 0 (mod 2^32) with K=1, C=0 and x=0 starts at 1.
  EXPECT_EQ(stream_start(0, 1, 0), 1u);
  // Negative seeds use their two's-complement low bits.
  EXPECT_EQ(stream_start(static_cast<std::uint64_t>(-1), 1, 1), 1u);
}

TEST(Numeric, SaturatingCastsAndRounding) {
  EXPECT_EQ(sat_cast<std::uint32_t>(-3.5f), 0u);
  EXPECT_EQ(sat_cast<std::uint32_t>(std::nanf("")), 0u);
  EXPECT_EQ(sat_cast<std::uint32_t>(1e20f), 4294967295u);
  EXPECT_EQ(sat_cast<std::int32_t>(-1e20), -2147483648);
  // The cast truncates towards zero, while round_to takes halves away from zero.
  EXPECT_EQ(sat_cast<std::int32_t>(2.9f), 2);
  EXPECT_EQ(round_to<std::int32_t>(2.5f), 3);
  EXPECT_EQ(round_to<std::int32_t>(-2.5f), -3);
  EXPECT_EQ(wrap_index(-1, 8), 7);
  // -17 % 8 is -1 in C++, so 8 has to be added to land in 0..7.
  EXPECT_EQ(wrap_index(-17, 8), 7);
  EXPECT_EQ(wrap_index(9, 8), 1);
}

}  // namespace ondarine
