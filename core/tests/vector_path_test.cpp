#include "vector/path_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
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

TEST(QuadraticPath, SmallStepsRoundThroughMidpointsAndLongRunsKeepTheirCorners) {
  // A one-pixel step keeps the curve through the edge midpoints.
  const std::vector<PathPoint> pixel = {{3, 2}, {4, 2}, {4, 3}, {3, 3}};
  EXPECT_EQ(quadratic_path(pixel), "M3 2.5Q3 2 3.5 2Q4 2 4 2.5Q4 3 3.5 3Q3 3 3 2.5Z");
  // Corners on the plate's border are sharp: ink over the whole plate gives the straight outline.
  const std::vector<PathPoint> plate = {{0, 0}, {5, 0}, {5, 4}, {0, 4}};
  EXPECT_EQ(quadratic_path(plate, {5, 4}), polygon_path(plate));
  // A block in the plate's corner: three sharp corners, and the inner one eased within the
  // tolerance, with straight runs up to its curve.
  const std::vector<PathPoint> block = {{0, 0}, {60, 0}, {60, 40}, {0, 40}};
  const std::string path = quadratic_path(block, {100, 100});
  EXPECT_TRUE(path.starts_with("M0 0L60 0L60 ")) << path;
  EXPECT_NE(path.find("Q60 40 "), std::string::npos) << path;
  EXPECT_TRUE(path.ends_with("L0 40Z")) << path;
  // Away from the border every corner is eased, by less than the tolerance: the curve's middle
  // (a quarter of the way from the corner to the sum of its two ends' offsets) stays near it.
  const std::string free = quadratic_path(block);
  float end_x = 0.0f, end_y = 0.0f;
  ASSERT_EQ(std::sscanf(free.c_str(), "M%f %f", &end_x, &end_y), 2) << free;
  EXPECT_EQ(end_x, 0.0f);
  const float leg = end_y;  // entry of corner (0, 0) on the edge from (0, 40)
  EXPECT_GT(leg, 0.0f);
  EXPECT_LT(leg, 20.0f);
  // Both legs are the same fraction of their edges: 40 and 60 pixels long.
  const float stray = 0.25f * std::hypot(leg, leg * 60.0f / 40.0f);
  EXPECT_NEAR(stray, path_corner_tolerance, 0.05f);
}

}  // namespace
}  // namespace ondarine
