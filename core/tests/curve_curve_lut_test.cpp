#include "curve/curve_lut.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ondarine {
namespace {

std::vector<std::uint8_t> identity(std::uint32_t n) {
  std::vector<std::uint8_t> t(n);
  for (std::uint32_t i = 0; i < n; ++i) {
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
  EXPECT_EQ(curve_lut(points, 1), std::vector<std::uint8_t>{0});
}

TEST(CurveLut, FlatStretchStaysFlatAndMonotonePointsDoNotOvershoot) {
  const std::vector<CurvePoint> points = {{0.0f, 0.0f}, {0.3f, 0.5f}, {0.7f, 0.5f}, {1.0f, 1.0f}};
  const auto t = curve_lut(points, 256);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const float u = static_cast<float>(i) / 255.0f;
    if (u >= 0.3f && u <= 0.7f) {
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

TEST(CurveLut, PointsAreSortedFirst) {
  const std::vector<CurvePoint> sorted = {{0.0f, 0.1f}, {0.4f, 0.7f}, {1.0f, 0.9f}};
  const std::vector<CurvePoint> shuffled = {{1.0f, 0.9f}, {0.0f, 0.1f}, {0.4f, 0.7f}};
  EXPECT_EQ(curve_lut(shuffled, 256), curve_lut(sorted, 256));
}

TEST(CurveLut, EndsHoldAndOutputsAreClipped) {
  const std::vector<CurvePoint> inner = {{0.2f, 0.3f}, {0.8f, 0.6f}};
  const auto t = curve_lut(inner, 256);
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
  ASSERT_EQ(t.size(), 256u);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  // Stable order: below 0.5 the curve reaches 0.2, above it starts from 0.8.
  EXPECT_LE(t[127], 52);
  EXPECT_GE(t[128], 204);
}

}  // namespace
}  // namespace ondarine
