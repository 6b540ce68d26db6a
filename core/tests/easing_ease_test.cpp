/*
 * Pins down the easing curves by value: where they start and end, sampled points along them, how
 * an odd curve index is resolved, and which index each name stands for. Both functions share one
 * numbering, since parse_ease returns as a float the index that ease takes as its first argument.
 * Indices 0 to 7 are the curves, and 3 is the fallback on both sides.
 */
#include "presets/easing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ondarine {
namespace {

TEST(Ease, EveryCurveRunsFromZeroToOneAndClampsThePhase) {
  for (const float index : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, -3.0f}) {
    EXPECT_FLOAT_EQ(ease(index, 0.0f), 0.0f) << index;
    EXPECT_FLOAT_EQ(ease(index, 1.0f), 1.0f) << index;
    EXPECT_EQ(ease(index, -1.0f), ease(index, 0.0f)) << index;
    EXPECT_EQ(ease(index, 2.0f), ease(index, 1.0f)) << index;
  }
}

// One sample: the curve index, the phase t and the value ease must return there, within 1e-5.
struct EaseCase {
  float index;
  float t;
  float expected;
};

class EaseValues : public testing::TestWithParam<EaseCase> {};

TEST_P(EaseValues, MatchesTheCurve) {
  const EaseCase& c = GetParam();
  EXPECT_NEAR(ease(c.index, c.t), c.expected, 1e-5f) << "index " << c.index << " t " << c.t;
}

INSTANTIATE_TEST_SUITE_P(
    Curves, EaseValues,
    testing::Values(EaseCase{0, 0.3f, 0.3f}, EaseCase{1, 0.5f, 0.125f}, EaseCase{2, 0.5f, 0.875f},
                    EaseCase{3, 0.25f, 0.0625f}, EaseCase{3, 0.75f, 0.9375f},
                    EaseCase{4, 0.8f, 1.04645f}, EaseCase{5, 0.1f, 1.25f},
                    EaseCase{5, 0.3f, 0.875f}, EaseCase{6, 0.5f, 0.765625f},
                    EaseCase{6, 0.2f, 7.5625f * 0.04f}, EaseCase{7, 0.5f, 0.6f},
                    EaseCase{7, 0.84f, 1.0f}, EaseCase{7, 0.83f, 0.8f}, EaseCase{7, 0.1f, 0.0f}));

// Rounding comes before the range check: -0.4 becomes 0 and is a valid curve, while -0.6 becomes
// -1 and falls back to 3, as do 8 and 1e20. NaN is the exception and returns the phase unchanged.
TEST(Ease, IndexRoundsHalfAwayFromZero) {
  for (const float t : {0.2f, 0.45f, 0.8f}) {
    EXPECT_EQ(ease(3.4f, t), ease(3.0f, t));
    EXPECT_EQ(ease(3.5f, t), ease(4.0f, t));
    EXPECT_EQ(ease(-0.4f, t), ease(0.0f, t));
    EXPECT_EQ(ease(-0.6f, t), ease(3.0f, t));
    EXPECT_EQ(ease(8.0f, t), ease(3.0f, t));
    EXPECT_EQ(ease(std::numeric_limits<float>::quiet_NaN(), t), t);
    EXPECT_EQ(ease(1e20f, t), ease(3.0f, t));
  }
}

TEST(ParseEase, NamesAreExact) {
  const char* names[] = {"linear", "in", "out", "inout", "overshoot", "elastic", "bounce", "steps"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(parse_ease(names[i]), static_cast<float>(i)) << names[i];
  for (const std::string other : {"Linear", "", "steps ", "bounce2"}) {
    EXPECT_EQ(parse_ease(other), 3.0f) << other;
  }
}

}  // namespace
}  // namespace ondarine
