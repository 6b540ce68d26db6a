// Numeric rules shared by the whole pattern library: rounding takes halves away from zero,
// float-to-integer conversions truncate and saturate (NaN gives 0), and tile indices wrap
// with a non-negative remainder.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace ondarine {

// Truncating, saturating conversion: NaN gives 0, out-of-range values give the nearest bound.
template <typename Int, typename Float>
constexpr Int sat_cast(Float value) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (value != value) return Int{0};
  constexpr long double lo = static_cast<long double>(std::numeric_limits<Int>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<Int>::max());
  const long double v = static_cast<long double>(value);
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Nearest integer with halves away from zero (std::round's rule), in the argument's precision.
inline float round_half_away(float x) { return std::round(x); }
inline double round_half_away(double x) { return std::round(x); }

// Round then convert with saturation.
template <typename Int, typename Float>
constexpr Int round_to(Float value) {
  return sat_cast<Int>(std::round(value));
}

// Index wrapped into [0, n) for periodic tiles; n must be positive.
constexpr std::int64_t wrap_index(std::int64_t i, std::int64_t n) {
  const std::int64_t r = i % n;
  return r < 0 ? r + n : r;
}

inline float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

}  // namespace ondarine
