/*
 * Checks the tables that curve_lut builds from control points. Most tests state properties or
 * single entries: identity, flat stretches, rising output, held ends and clipping. One compares
 * whole tables with plain_curve, a direct version of the same spline that expects its points
 * already sorted.
 */
#include "curve/curve_lut.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ondarine {
namespace {

std::vector<std::uint8_t> identity(std::uint32_t n) {
  std::vector<std::uint8_t> t(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Needs n of at least 2, as n - 1 divides. For n = 128, entry 64 is 64 x 255 / 127 = 128.5039
    // and rounds to 129.
    t[i] = static_cast<std::uint8_t>(std::lround(static_cast<double>(i) * 255.0 / (n - 1)));
  }
  return t;
}

TEST(CurveLut, DefaultCurveIsTheIdentity) {
  const std::vector<CurvePoint> points = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  for (const std::uint32_t n : {2u, 128u, 256u}) EXPECT_EQ(curve_lut(points, n), identity(n));
}

TEST(CurveLut, TooFewPointsGiveTheIdentity) {
  const std::vector<CurvePoint> one = {{0.5f, 0.9f}};
  EXPECT_EQ(curve_lut(one, 256), identity(256));
  EXPECT_EQ(curve_lut({}, 128), identity(128));
}

TEST(CurveLut, DegenerateSizes) {
  const std::vector<CurvePoint> points = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  EXPECT_TRUE(curve_lut(points, 0).empty());
  // A single entry is 0 although this curve is 1 everywhere, so size 1 does not follow the points.
  EXPECT_EQ(curve_lut(points, 1), std::vector<std::uint8_t>{0});
}

TEST(CurveLut, FlatStretchStaysFlatAndMonotonePointsDoNotOvershoot) {
  const std::vector<CurvePoint> points = {{0.0f, 0.0f}, {0.3f, 0.5f}, {0.7f, 0.5f}, {1.0f, 1.0f}};
  const auto t = curve_lut(points, 256);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const float u = static_cast<float>(i) / 255.0f;
    if (u >= 0.3f && u <= 0.7f) {
      // 0.5 x 255 = 127.5 rounds up to 128.
      EXPECT_EQ(t[i], 128) << i;
    }
    if (i > 0) {
      EXPECT_GE(t[i], t[i - 1]) << i;
    }
  }
  const std::vector<CurvePoint> steep = {{0.0f, 0.0f}, {0.1f, 0.9f}, {0.2f, 0.95f}, {1.0f, 1.0f}};
  const auto s = curve_lut(steep, 256);
  for (std::size_t i = 1; i < s.size(); ++i) EXPECT_GE(s[i], s[i - 1]) << i;
}

// Plain transcription for sorted points: secants, averaged inner tangents (0 at a change of
// direction), the limiter interval by interval, then the Hermite value per entry.
std::vector<std::uint8_t> plain_curve(const std::vector<CurvePoint>& p, std::uint32_t n) {
  const std::size_t last = p.size() - 1;
  std::vector<float> d(last), t(p.size());
  for (std::size_t j = 0; j < last; ++j) d[j] = (p[j + 1][1] - p[j][1]) / std::max(p[j + 1][0] - p[j][0], 0.000001f);
  t[0] = d[0];
  t[last] = d[last - 1];
  for (std::size_t j = 1; j < last; ++j) t[j] = d[j - 1] * d[j] <= 0.0f ? 0.0f : (d[j - 1] + d[j]) * 0.5f;
  for (std::size_t j = 0; j < last; ++j) {
    // A flat interval gets level tangents at both ends, which also avoids dividing by a zero
    // secant below.
    if (d[j] == 0.0f) {
      t[j] = t[j + 1] = 0.0f;
      continue;
    }
    const float a = t[j] / d[j], b = t[j + 1] / d[j];
    // Scales both tangents back onto the circle of radius 3. For the points (0, 0), (0.05, 0.8),
    // (0.1, 0.85), (0.9, 0.9), (1, 1), interval 1 has secant 1 and tangents 8.5 and 0.53, which
    // become 2.99 and 0.19. Interval 2 then starts from that 0.19 and lowers it again, so the
    // intervals must run from left to right.
    if (a * a + b * b > 9.0f) {
      const float tau = 3.0f / std::sqrt(a * a + b * b);
      t[j] = d[j] * a * tau;
      t[j + 1] = b * tau * d[j];
    }
  }
  std::vector<std::uint8_t> table(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(n - 1);
    float y;
    if (p[0][0] >= u) {
      y = p[0][1];
    } else if (p[last][0] <= u) {
      y = p[last][1];
    } else {
      // Finds the first point at or right of u. The branches above guarantee that one exists.
      // Since the point before it lies strictly left of u, two points with equal x never form the
      // chosen interval.
      std::size_t j = 1;
      while (!(u <= p[j][0])) ++j;
      const float h = std::max(p[j][0] - p[j - 1][0], 0.000001f), s = (u - p[j - 1][0]) / h;
      const float s2 = s * s, s3 = s2 * s;
      y = (2 * s3 - 3 * s2 + 1) * p[j - 1][1] + (s3 - 2 * s2 + s) * h * t[j - 1] + (-2 * s3 + 3 * s2) * p[j][1] +
          (s3 - s2) * h * t[j];
    }
    table[i] = static_cast<std::uint8_t>(std::lround(std::clamp(y, 0.0f, 1.0f) * 255.0f));
  }
  return table;
}

TEST(CurveLut, MatchesThePlainSpline) {
  // In the last curve the first interval has secant 0.25 and tangents 0.25 and 0.6875, so a = 1, b
  // = 2.75 and the sum of squares is 8.5625: the limiter must leave it alone.
  const std::vector<std::vector<CurvePoint>> curves = {
      {{0.0f, 0.0f}, {0.25f, 0.1f}, {0.5f, 0.6f}, {0.75f, 0.9f}, {1.0f, 1.0f}},
      {{0.0f, 0.0f}, {0.05f, 0.8f}, {0.1f, 0.85f}, {0.9f, 0.9f}, {1.0f, 1.0f}},  // the limiter acts
      {{0.1f, 0.9f}, {0.4f, 0.2f}, {0.6f, 0.7f}, {0.9f, 0.1f}},                  // up and down
      {{0.0f, 1.0f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {1.0f, 0.0f}},
      {{0.0f, 0.0f}, {0.4f, 0.1f}, {0.6f, 0.325f}, {1.0f, 1.0f}}};  // a^2 + b^2 just under 9
  for (const auto& points : curves)
    for (const std::uint32_t n : {2u, 128u, 256u}) EXPECT_EQ(curve_lut(points, n), plain_curve(points, n)) << n;
}

TEST(CurveLut, PointsAreSortedFirst) {
  const std::vector<CurvePoint> sorted = {{0.0f, 0.1f}, {0.4f, 0.7f}, {1.0f, 0.9f}};
  const std::vector<CurvePoint> shuffled = {{1.0f, 0.9f}, {0.0f, 0.1f}, {0.4f, 0.7f}};
  EXPECT_EQ(curve_lut(shuffled, 256), curve_lut(sorted, 256));
}

TEST(CurveLut, EndsHoldAndOutputsAreClipped) {
  const std::vector<CurvePoint> inner = {{0.2f, 0.3f}, {0.8f, 0.6f}};
  const auto t = curve_lut(inner, 256);
  // Left of the first point its value holds: 0.3 x 255 = 76.5 rounds to 77. Entry 51 is u = 0.2,
  // the point itself.
  EXPECT_EQ(t[0], 77);
  EXPECT_EQ(t[51], 77);
  EXPECT_EQ(t[255], 153);
  const std::vector<CurvePoint> wide = {{0.0f, -0.5f}, {1.0f, 1.5f}};
  const auto w = curve_lut(wide, 256);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[40], 0);
  EXPECT_EQ(w[255], 255);
  EXPECT_EQ(w[128], 128);
}

TEST(CurveLut, EqualXDoesNotDivideByZero) {
  const std::vector<CurvePoint> points = {{0.0f, 0.0f}, {0.5f, 0.2f}, {0.5f, 0.8f}, {1.0f, 1.0f}};
  const auto t = curve_lut(points, 256);
  // Entry 127 is u = 0.498 and entry 128 is u = 0.502, so the jump falls between them.
  ASSERT_EQ(t.size(), 256u);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  // Stable order: below 0.5 the curve reaches 0.2, above it starts from 0.8.
  EXPECT_LE(t[127], 52);
  EXPECT_GE(t[128], 204);
}

}  // namespace
}  // namespace ondarine
