#include "vector/path_data.hpp"

#include <gtest/gtest.h>

#include "base/mulberry32.hpp"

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

// A drawing step in absolute tenths of a pixel, as an SVG reader ends up with it: lines as
// ('L', end), curves as ('Q', control, end), moves and closes.
struct Drawn {
  char command;
  std::int64_t cx, cy, x, y;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};

std::int64_t read_tenths(const std::string& d, std::size_t& pos) {
  while (pos < d.size() && (d[pos] == ' ' || d[pos] == ',')) ++pos;
  std::size_t used = 0;
  const double value = std::stod(d.substr(pos, 32), &used);
  pos += used;
  return std::llround(value * 10.0);
}

// Reads path data of the commands M m L l H h V v Q q T t Z z (the SVG rules for repeated and
// relative commands), dropping lines that go nowhere.
std::vector<Drawn> read_path(const std::string& d) {
  std::vector<Drawn> drawn;
  std::int64_t x = 0, y = 0, sx = 0, sy = 0, cx = 0, cy = 0;
  char command = 0, previous = 0;
  std::size_t pos = 0;
  const auto line_to = [&](std::int64_t nx, std::int64_t ny) {
    if (nx != x || ny != y) drawn.push_back({'L', 0, 0, nx, ny});
    x = nx, y = ny;
  };
  while (pos < d.size()) {
    if (std::isalpha(static_cast<unsigned char>(d[pos]))) command = d[pos++];
    const bool relative = std::islower(static_cast<unsigned char>(command));
    const std::int64_t ox = relative ? x : 0, oy = relative ? y : 0;
    switch (std::toupper(static_cast<unsigned char>(command))) {
      case 'M': {
        x = sx = ox + read_tenths(d, pos);
        y = sy = oy + read_tenths(d, pos);
        drawn.push_back({'M', 0, 0, x, y});
        command = relative ? 'l' : 'L';  // numbers after a move are lines
        break;
      }
      case 'L': {
        const std::int64_t nx = ox + read_tenths(d, pos);
        line_to(nx, oy + read_tenths(d, pos));
        break;
      }
      case 'H': line_to(ox + read_tenths(d, pos), y); break;
      case 'V': line_to(x, oy + read_tenths(d, pos)); break;
      case 'Q':
      case 'T': {
        const bool smooth = std::toupper(static_cast<unsigned char>(command)) == 'T';
        std::int64_t qx = 2 * x - cx, qy = 2 * y - cy;
        if (smooth && previous != 'Q' && previous != 'T') qx = x, qy = y;
        if (!smooth) {
          qx = ox + read_tenths(d, pos);
          qy = oy + read_tenths(d, pos);
        }
        const std::int64_t nx = ox + read_tenths(d, pos), ny = oy + read_tenths(d, pos);
        drawn.push_back({'Q', qx, qy, nx, ny});
        cx = qx, cy = qy, x = nx, y = ny;
        break;
      }
      case 'Z': {
        drawn.push_back({'Z', 0, 0, 0, 0});
        x = sx, y = sy;
        command = 0;
        break;
      }
      default: ADD_FAILURE() << "unexpected command at " << pos << " in " << d; return drawn;
    }
    previous = static_cast<char>(std::toupper(static_cast<unsigned char>(command == 0 ? 'Z' : command)));
    while (pos < d.size() && d[pos] == ' ') ++pos;
  }
  return drawn;
}

TEST(ShortPathData, RelativeCommandsWithoutRepeatedLetters) {
  const Contours pixel = {{{3, 2}, {4, 2}, {4, 3}, {3, 3}}};
  EXPECT_EQ(short_path_data(pixel, {}, 0.0f, false), "M3 2h1v1h-1z");
  // The next outline moves from where the one before started.
  const Contours two = {{{3, 2}, {4, 2}, {4, 3}, {3, 3}}, {{5, 2}, {7, 2}, {7, 3}, {5, 3}}};
  EXPECT_EQ(short_path_data(two, {}, 0.0f, false), "M3 2h1v1h-1zm2 0h2v1h-2z");
  // Curves through the edge midpoints mirror the control point before them: "t".
  EXPECT_EQ(short_path_data(pixel, {}, 0.0f, true), "M3 2.5q0-0.5 0.5-0.5t0.5 0.5-0.5 0.5-0.5-0.5z");
  // Slanted lines after simplification: "l" once, then bare pairs.
  const Contours triangle = {{{0, 0}, {4, 0}, {0, 4}}};
  EXPECT_EQ(short_path_data({{{0, 0}, {4, 1}, {3, 5}}}, {}, 0.0f, false), "M0 0l4 1-1 4z");
  EXPECT_EQ(short_path_data(triangle, {}, 0.0f, false), "M0 0h4l-4 4z");
}

TEST(ShortPathData, DrawsExactlyWhatTheLongFormDraws) {
  Mulberry32 rng(5);
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t w = 1 + rng.next_u32() % 40, h = 1 + rng.next_u32() % 30;
    const double density = rng.next();
    std::vector<std::uint8_t> bytes(std::size_t{w} * h);
    for (auto& v : bytes) v = rng.next() < density ? 0 : 255;
    const Contours contours = trace_contours(bytes, w, h);
    for (const bool smooth : {false, true}) {
      for (const float eps : {0.0f, 0.6f, 1.7f}) {
        const PlateFrame frame = round % 2 ? PlateFrame{w, h} : PlateFrame{};
        const std::string long_form = contours_path_data(contours, frame, eps, smooth);
        const std::string short_form = short_path_data(contours, frame, eps, smooth);
        ASSERT_EQ(read_path(short_form), read_path(long_form)) << "round " << round << " smooth " << smooth
                                                                << " eps " << eps << "\n" << short_form;
        // Level and upright lines always come out shorter; curves on a large plate do too.
        if (!contours.empty() && !smooth && eps == 0.0f) {
          EXPECT_LT(short_form.size(), long_form.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace ondarine
