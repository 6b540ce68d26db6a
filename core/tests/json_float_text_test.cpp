/*
 * Pins the text forms of numbers and the narrowing from double to float. A table fixes the exact
 * spelling, then random bit patterns go to text and back to show that no digits are lost. The
 * remaining tests cover the separate notation of f64_found_text and the limits of narrow_to_f32.
 */
#include "json/float_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/mulberry32.hpp"

namespace ondarine {
namespace {

struct FloatCase {
  float value;
  const char* text;
};

TEST(FloatText, WritesShortestDigitsInPlainOrExponentForm) {
  const float inf = std::numeric_limits<float>::infinity();
  const FloatCase cases[] = {
      {0.046f, "0.046"},
      {1360.0f, "1360.0"},
      {24.0f, "24.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {-2.5f, "-2.5"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {1.5e13f, "1.5e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f32_text(c.value), c.text) << "for " << static_cast<double>(c.value);
  }
}

// Every finite float must read back bit for bit from its text.
TEST(FloatText, TextReadsBackToTheSameFloat) {
  // The fixed seed repeats the same patterns on each run; drawing raw bits rather than values
  // reaches subnormals, both signs and the whole exponent range.
  Mulberry32 rng(77);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t bits = rng.next_u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaN are written as null, which from_chars cannot parse.
    if (!std::isfinite(value)) continue;
    const std::string text = f32_text(value);
    double parsed = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    ASSERT_EQ(result.ec, std::errc{}) << text;
    const float back = static_cast<float>(parsed);
    std::uint32_t back_bits;
    std::memcpy(&back_bits, &back, sizeof back);
    // Comparing bits tells -0.0 from 0.0, which == on floats would not.
    ASSERT_EQ(back_bits, bits) << text;
  }
}

// Unlike f32_text, positive exponents carry no plus sign: 1e40, not 1e+40.
TEST(FloatText, FoundNumbersUseTheReaderNotation) {
  EXPECT_EQ(f64_found_text(256.0), "256.0");
  EXPECT_EQ(f64_found_text(2.5), "2.5");
  EXPECT_EQ(f64_found_text(1e40), "1e40");
  EXPECT_EQ(f64_found_text(-1.5e-7), "-1.5e-7");
  EXPECT_EQ(f64_found_text(0.0001), "0.0001");
}

TEST(FloatText, NarrowingRoundsToNearestAndOverflowsToInfinity) {
  const float largest = std::numeric_limits<float>::max();
  EXPECT_EQ(narrow_to_f32(0.1), 0.1f);
  // The excess, about 3.4e29, is far below half a float step at this size (about 1e31), so it
  // rounds back down.
  EXPECT_EQ(narrow_to_f32(static_cast<double>(largest) * (1.0 + 1e-9)), largest);
  EXPECT_TRUE(std::isinf(narrow_to_f32(1e39)));
  EXPECT_LT(narrow_to_f32(-1e39), 0.0f);
  EXPECT_TRUE(std::isinf(narrow_to_f32(-1e39)));
}

}  // namespace
}  // namespace ondarine
