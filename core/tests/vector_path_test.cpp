#include "vector/path_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ondarine {
namespace {

TEST(FormatCoord, WholeValuesAndOneDecimal) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {12.0f, "12"},   {12.5f, "12.5"}, {12.25f, "12.2"}, {12.75f, "12.8"}, {-3.0f, "-3"},
      {0.5f, "0.5"},   {-0.5f, "-0.5"}, {12.96f, "13"},   {0.0f, "0"},      {-0.0f, "0"},
      {16777216.0f, "16777216"},      {std::numeric_limits<float>::quiet_NaN(), "0"},
      {std::numeric_limits<float>::infinity(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_coord(c.value), c.text) << c.value;
  EXPECT_EQ(format_point(3.0f, 2.5f), "3 2.5");
}

TEST(PolygonPath, BlockAtOrigin) {
  EXPECT_EQ(polygon_path({{0, 0}, {2, 0}, {2, 1}, {0, 1}}), "M0 0L2 0L2 1L0 1Z");
  EXPECT_EQ(polygon_path({}), "");
}

TEST(SimplifyRdp, KeepsEndsAndPointsBeyondTolerance) {
  const std::vector<PathPoint> line = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(simplify_rdp(line, 0.5f), (std::vector<PathPoint>{{0, 0}, {3, 0}}));
  const std::vector<PathPoint> bump = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}};
  EXPECT_EQ(simplify_rdp(bump, 0.5f), (std::vector<PathPoint>{{0, 0}, {2, 1}, {4, 0}}));
  // A distance equal to eps is not kept (strictly greater is needed).
  EXPECT_EQ(simplify_rdp(bump, 1.0f), (std::vector<PathPoint>{{0, 0}, {4, 0}}));
  // On equal distances the first point wins.
  const std::vector<PathPoint> twin = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
  EXPECT_EQ(simplify_rdp(twin, 0.5f), (std::vector<PathPoint>{{0, 0}, {1, 2}, {3, 2}, {4, 0}}));
  EXPECT_EQ(simplify_rdp({{0, 0}, {5, 5}}, 1.0f).size(), 2u);
}

TEST(SimplifyClosed, StaircaseCollapsesAndSmallShapesStay) {
  // A 3-step staircase: with a tolerance above the step size only its corners remain.
  const Polygon stairs = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {0, 3}};
  const std::vector<PathPoint> simple = simplify_closed(stairs, 1.0f);
  EXPECT_EQ(simple, (std::vector<PathPoint>{{0, 0}, {3, 3}, {0, 3}}));
  EXPECT_EQ(simplify_closed(stairs, 0.0f).size(), stairs.size());
  EXPECT_EQ(simplify_closed(stairs, -1.0f).size(), stairs.size());
  const Polygon triangle = {{0, 0}, {4, 0}, {0, 4}};
  EXPECT_EQ(simplify_closed(triangle, 10.0f).size(), 3u);
}

}  // namespace
}  // namespace ondarine
