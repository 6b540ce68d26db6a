/*
 * Maps a curve name to an index and a phase to an eased value. The order of kCurveNames must match
 * the case numbers in ease.
 */
#include "presets/easing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "base/numeric.hpp"

namespace ondarine {
namespace {

float ease_in_out(float t) {
  // Both halves meet at 0.5; t = 0.25 gives 0.0625 and 0.75 gives 0.9375.
  if (t < 0.5f) return 4.0f * t * t * t;
  const float s = 2.0f - 2.0f * t;
  return 1.0f - 0.5f * (s * s * s);
}

// Four parabolas that join at 1, with low points at 0.75, 0.9375 and 0.984375.
float ease_bounce(float t) {
  constexpr float n = 7.5625f;
  if (t < 0.36363637f) return n * (t * t);
  if (t < 0.72727275f) {
    const float d = t - 0.54545456f;
    return n * (d * d) + 0.75f;
  }
  if (t < 0.90909094f) {
    const float d = t - 0.8181818f;
    return n * (d * d) + 0.9375f;
  }
  const float d = t - 0.95454544f;
  return n * (d * d) + 0.984375f;
}

constexpr std::array<std::string_view, 8> kCurveNames = {
    "linear", "in", "out", "inout", "overshoot", "elastic", "bounce", "steps"};

}  // namespace

float ease(float curve_index, float t) {
  t = std::fmin(std::fmax(t, 0.0f), 1.0f);  // a NaN phase counts as 0
  switch (round_to<std::int32_t>(curve_index)) {
    case 0:
      return t;
    case 1:
      return t * t * t;
    case 2: {
      const float s = 1.0f - t;
      return 1.0f - s * s * s;
    }
    case 4: {
      const float u = t - 1.0f;
      // Passes 1 before settling: t = 0.5 gives about 1.088.
      return 1.0f + 2.70158f * (u * u * u) + 1.70158f * (u * u);
    }
    case 5:
      // Pins the ends; the formula gives about 1.0005 at t = 1.
      if (t <= 0.0f || t >= 1.0f) return t;
      return std::exp2(-10.0f * t) * std::sin((10.0f * t - 0.75f) * 2.0943952f) + 1.0f;
    case 6:
      return ease_bounce(t);
    case 7:
      // Six levels; min keeps t = 1 from giving 6/5.
      return std::min(std::floor(6.0f * t), 5.0f) / 5.0f;
    default:
      return ease_in_out(t);
  }
}

float parse_ease(std::string_view name) {
  for (std::size_t i = 0; i < kCurveNames.size(); ++i) {
    if (kCurveNames[i] == name) return static_cast<float>(i);
  }
  return 3.0f;
}

}  // namespace ondarine
