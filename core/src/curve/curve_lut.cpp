/*
 * Turns control points into a byte table by cubic Hermite interpolation. A copy of the points is
 * sorted by x, each interval gets a secant slope, and each point gets a tangent taken from the
 * secants beside it and then limited. Every table entry evaluates the cubic of the interval that
 * holds its input, or takes an end point's value outside them.
 */
#include "curve/curve_lut.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"

namespace ondarine {
namespace {

// Keeps coincident x from dividing by zero.
constexpr float kMinWidth = 0.000001f;

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(round_to<int>(clamp01(v) * 255.0f));
}

}  // namespace

std::vector<std::uint8_t> curve_lut(std::span<const CurvePoint> points, std::uint32_t n) {
  std::vector<std::uint8_t> table(n, 0);
  // A one-entry table has no defined input position; its single entry stays 0.
  if (n < 2) return table;
  const float last_index = static_cast<float>(n - 1);

  std::vector<CurvePoint> p(points.begin(), points.end());
  // NaN positions sort last so the order stays strict and weak.
  std::stable_sort(p.begin(), p.end(), [](const CurvePoint& a, const CurvePoint& b) {
    return a[0] < b[0] || (!std::isnan(a[0]) && std::isnan(b[0]));
  });

  if (p.size() < 2) {
    for (std::uint32_t i = 0; i < n; ++i) {
      table[i] = to_byte(static_cast<float>(i) / last_index);
    }
    return table;
  }

  const std::size_t count = p.size();
  const std::size_t intervals = count - 1;
  std::vector<float> secant(intervals);
  for (std::size_t j = 0; j < intervals; ++j) {
    secant[j] = (p[j + 1][1] - p[j][1]) / std::max(p[j + 1][0] - p[j][0], kMinWidth);
  }
  std::vector<float> tangent(count);
  tangent[0] = secant[0];
  tangent[count - 1] = secant[intervals - 1];
  for (std::size_t j = 1; j + 1 < count; ++j) {
    // Secants of opposite sign, or a flat one, mark a peak, a dip or a plateau; a zero tangent
    // keeps the curve from running past the point.
    tangent[j] = secant[j - 1] * secant[j] <= 0.0f ? 0.0f : (secant[j - 1] + secant[j]) * 0.5f;
  }
  // Fritsch-Carlson limiter: keeps every monotone stretch free of overshoot.
  for (std::size_t j = 0; j < intervals; ++j) {
    const float d = secant[j];
    if (d == 0.0f) {
      tangent[j] = 0.0f;
      tangent[j + 1] = 0.0f;
      continue;
    }
    const float a = tangent[j] / d;
    const float b = tangent[j + 1] / d;
    const float norm = a * a + b * b;
    if (norm > 9.0f) {
      // Shortens the pair (a, b) to length 3: a = b = 3 gives norm 18 and tau of about 0.707, so
      // both ratios become about 2.12.
      const float tau = 3.0f / std::sqrt(norm);
      tangent[j] = d * a * tau;
      tangent[j + 1] = b * tau * d;
    }
  }

  for (std::uint32_t i = 0; i < n; ++i) {
    const float u = static_cast<float>(i) / last_index;
    float y;
    if (p[0][0] >= u) {
      y = p[0][1];
    } else if (p[count - 1][0] <= u) {
      y = p[count - 1][1];
    } else {
      // Looks for the first point at or right of u. The scan stops at the last point, even if its
      // x is NaN and no comparison with it holds.
      std::size_t j = 1;
      while (j < count - 1 && !(u <= p[j][0])) ++j;
      const float h = std::max(p[j][0] - p[j - 1][0], kMinWidth);
      const float s = (u - p[j - 1][0]) / h;
      const float s2 = s * s;
      const float s3 = s2 * s;
      // At s = 0 this yields the left y and at s = 1 the right y. Tangents are slopes per unit of
      // x, hence the factor h.
      y = (2.0f * s3 - 3.0f * s2 + 1.0f) * p[j - 1][1] + (s3 - 2.0f * s2 + s) * h * tangent[j - 1] +
          (-2.0f * s3 + 3.0f * s2) * p[j][1] + (s3 - s2) * h * tangent[j];
    }
    table[i] = to_byte(y);
  }
  return table;
}

}  // namespace ondarine
