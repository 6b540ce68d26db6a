/*
 * Checks how a field of values becomes ranked dot thresholds, and then the steps that serve this:
 * picking spaced points, adding Gaussian bumps and blurring. The tests of dot_structure compare
 * whole threshold vectors exactly, either with a second run under other settings or with ranks
 * worked out by hand. Switching seeds, voids and strength off leaves jitter and ranking alone,
 * which gives the baseline for several tests. Points, blocks, bumps and blur all treat the tile as
 * a torus, so many cases sit on an edge or corner.
 */
#include "field/dot_structure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/mulberry32.hpp"
#include "field/blur_wrap.hpp"
#include "field/ranking.hpp"

namespace ondarine {
namespace {

// The sides differ so that swapping x with y, or W with H, changes the result. The tile has 480
// cells, the n in the expected thresholds.
constexpr std::uint32_t W = 24;
constexpr std::uint32_t H = 20;

std::vector<float> bumpy_field() {
  std::vector<float> v(W * H);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x)
      v[y * W + x] = std::sin(0.9f * static_cast<float>(x)) * std::cos(0.6f * static_cast<float>(y));
  return v;
}

// Strength 0 alone is not enough to get rid of the points: with a block area such as 4, seeds are
// still searched and ranked first. Both switches have to be off as well.
DotSettings without_points() {
  DotSettings s;
  s.seeds_on = false;
  s.voids_on = false;
  s.strength = 0.0f;
  return s;
}

TEST(DotStructure, ConstantFieldIsOrderedByTheJitterAlone) {
  const std::vector<float> flat(W * H, 3.0f);
  DotSettings s = without_points();
  s.seed = 42;
  const DotStructure d = dot_structure(flat, W, H, s);
  // The expected field: 0 everywhere plus the jitter stream of the ranking.
  Mulberry32 rng(stream_start(42, 31, 7));
  std::vector<float> jitter(W * H);
  // One draw per cell in row order. The comparison below is exact, so the number of draws, their
  // order and the float arithmetic all have to match.
  for (float& j : jitter) j = 0.0f + static_cast<float>(rng.next()) * 0.0001f;
  EXPECT_EQ(d.thresholds, rank_to_threshold(jitter));
  EXPECT_EQ(d.seed_count, 0u);
  EXPECT_EQ(d.void_count, 0u);
}

TEST(DotStructure, SeedBitsAbove31DoNotMatter) {
  DotSettings a;
  a.seed = 5;
  DotSettings b = a;
  // Adds 3 * 2^40, which leaves the low 32 bits at 5, so both seeds must start the same random
  // stream.
  b.seed = 5 + (std::int64_t{3} << 40);
  EXPECT_EQ(dot_structure(bumpy_field(), W, H, a).thresholds, dot_structure(bumpy_field(), W, H, b).thresholds);
}

// A spacing under 2 acts as 2 and a negative strength acts as 0. The settings are compared through
// their thresholds, because the limits are applied inside dot_structure.
TEST(DotStructure, OutOfRangeSettingsActAsTheirLimits) {
  DotSettings base;
  DotSettings spacing_low = base;
  spacing_low.spacing = 0.5f;
  DotSettings spacing_two = base;
  spacing_two.spacing = 2.0f;
  EXPECT_EQ(dot_structure(bumpy_field(), W, H, spacing_low).thresholds,
            dot_structure(bumpy_field(), W, H, spacing_two).thresholds);
  DotSettings negative = base;
  negative.strength = -1.0f;
  DotSettings zero = base;
  zero.strength = 0.0f;
  EXPECT_EQ(dot_structure(bumpy_field(), W, H, negative).thresholds,
            dot_structure(bumpy_field(), W, H, zero).thresholds);
  // A spacing far beyond anything useful is bounded rather than fatal.
  DotSettings huge = base;
  huge.spacing = 1e30f;
  const DotStructure d = dot_structure(bumpy_field(), W, H, huge);
  EXPECT_EQ(d.thresholds.size(), std::size_t{W} * H);
  // Two cells of this torus are at most sqrt(12^2 + 10^2), about 15.6, apart, so after the first
  // seed no cell is far enough away for a second.
  EXPECT_EQ(d.seed_count, 1u);
}

// Areas 1 and 6 have no block of cells to rank, so with strength 0 a point could not change
// anything and the search is skipped, leaving both counts at 0. With strength 0.5 the same area 6
// does get points, and their bumps change the order.
TEST(DotStructure, UnlistedAreaWithoutStrengthSearchesNoPoints) {
  for (const std::uint32_t area : {1u, 6u}) {
    DotSettings s;
    s.area = area;
    s.strength = 0.0f;
    const DotStructure d = dot_structure(bumpy_field(), W, H, s);
    EXPECT_EQ(d.seed_count, 0u);
    EXPECT_EQ(d.void_count, 0u);
    EXPECT_EQ(d.thresholds, dot_structure(bumpy_field(), W, H, without_points()).thresholds);
  }
  DotSettings bumps;
  bumps.area = 6;
  bumps.strength = 0.5f;
  const DotStructure d = dot_structure(bumpy_field(), W, H, bumps);
  EXPECT_GT(d.seed_count, 0u);
  EXPECT_GT(d.void_count, 0u);
  EXPECT_NE(d.thresholds, dot_structure(bumpy_field(), W, H, without_points()).thresholds);
}

// The largest value gets the lowest threshold: in the plain run cell 479 has 0.5 / 480 and cell 0
// has 479.5 / 480, and inverting swaps them. The ramp values lie far enough apart that the jitter
// cannot exchange neighbours.
TEST(DotStructure, InvertReversesTheOrderOfDistinctValues) {
  std::vector<float> ramp(W * H);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  DotSettings s = without_points();
  const std::vector<float> plain = dot_structure(ramp, W, H, s).thresholds;
  s.invert = true;
  const std::vector<float> inverted = dot_structure(ramp, W, H, s).thresholds;
  const std::size_t n = ramp.size();
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(plain[i], (static_cast<float>(n - 1 - i) + 0.5f) / static_cast<float>(n));
    EXPECT_EQ(inverted[i], (static_cast<float>(i) + 0.5f) / static_cast<float>(n));
  }
}

// Offsets are steps from the seed in the order in which the cells are ranked, so offsets[k] must
// receive rank k. The first one is the seed itself.
struct AreaCase {
  std::uint32_t area;
  std::vector<TilePoint> offsets;
};

TEST(DotStructure, BlockCellsRankRightAfterTheSeedAcrossTheEdges) {
  // One clear peak in the bottom-right corner: its block wraps to column 0 and row 0.
  const AreaCase cases[] = {
      {4, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {5, {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}},
      {9, {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}}},
      {12, {{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {0, 1}, {1, 1}, {-1, 1}, {2, 1}, {0, -1}, {1, -1}, {0, 2}, {1, 2}}},
  };
  std::vector<float> field(W * H, 0.0f);
  const TilePoint peak{static_cast<std::int32_t>(W - 1), static_cast<std::int32_t>(H - 1)};
  field[peak.y * W + peak.x] = 1.0f;
  const float n = static_cast<float>(W * H);
  for (const AreaCase& c : cases) {
    DotSettings s;
    s.area = c.area;
    s.strength = 0.0f;
    // With voids off and strength 0, only the seed blocks reorder the field. The peak is the first
    // seed, so its block takes the ranks from 0 upwards.
    s.voids_on = false;
    const DotStructure d = dot_structure(field, W, H, s);
    EXPECT_GT(d.seed_count, 0u);
    for (std::size_t k = 0; k < c.offsets.size(); ++k) {
      // Adding the side before the modulo keeps a negative offset from going below zero. For
      // offset {1, 0} the column is (23 + 1 + 24) % 24 = 0, and that cell must hold 1.5 / 480.
      const std::uint32_t x = (peak.x + c.offsets[k].x + W) % W;
      const std::uint32_t y = (peak.y + c.offsets[k].y + H) % H;
      EXPECT_EQ(d.thresholds[y * W + x], (static_cast<float>(k) + 0.5f) / n) << "area " << c.area << " offset " << k;
    }
  }
}

// Squared distance by the shorter way round on each axis: columns 23 and 1 differ by 22 directly
// but by 24 - 22 = 2 across the edge. Both points must lie inside the tile.
float torus_distance_sq(TilePoint a, TilePoint b) {
  float dx = std::fabs(static_cast<float>(a.x - b.x));
  float dy = std::fabs(static_cast<float>(a.y - b.y));
  dx = std::min(dx, static_cast<float>(W) - dx);
  dy = std::min(dy, static_cast<float>(H) - dy);
  return dx * dx + dy * dy;
}

// The first point must be the head of rank_order, which turns its cell index into column index % W
// and row index / W. Squared distances are compared, and a pair exactly at the spacing is allowed.
TEST(SelectSpacedPoints, FirstIsTheExtremeAndAllAreSpacedOnTheTorus) {
  const std::vector<float> field = bumpy_field();
  for (const bool descending : {true, false}) {
    const std::vector<TilePoint> points = select_spaced_points(field, W, H, 4.5f, descending);
    ASSERT_FALSE(points.empty());
    const std::uint32_t first = rank_order(field, descending).front();
    EXPECT_EQ(points.front(), (TilePoint{static_cast<std::int32_t>(first % W), static_cast<std::int32_t>(first / W)}));
    for (std::size_t i = 0; i < points.size(); ++i)
      for (std::size_t j = i + 1; j < points.size(); ++j)
        EXPECT_GE(torus_distance_sq(points[i], points[j]), 4.5f * 4.5f);
  }
}

// The second highest cell is only 2 columns from the first through the edge, under the spacing of
// 3, so the third highest takes its place. More points may follow from the zero background, hence
// the check for at least two.
TEST(SelectSpacedPoints, NeighboursAcrossTheEdgeAreRejected) {
  std::vector<float> field(W * H, 0.0f);
  field[3 * W + (W - 1)] = 1.0f;  // right edge
  field[3 * W + 1] = 0.9f;        // two cells away across the left edge
  field[10 * W + 12] = 0.8f;      // far away
  const std::vector<TilePoint> points = select_spaced_points(field, W, H, 3.0f, true);
  ASSERT_GE(points.size(), 2u);
  EXPECT_EQ(points[0], (TilePoint{static_cast<std::int32_t>(W - 1), 3}));
  EXPECT_EQ(points[1], (TilePoint{12, 10}));
}

// A point adds sign * exp(-d^2 / (2 sigma^2)) to the cells within the radius, which bounds a
// square and not a circle: (-2, -2) has d^2 = 8 and still gets -exp(-4), while (3, 3) stays
// exactly 0.
TEST(SplatGaussian, BumpsWrapAndCarryTheirSign) {
  std::vector<float> field(W * H, 0.0f);
  const std::vector<TilePoint> points{{0, 0}};
  splat_gaussian(field, W, H, points, 1.0f, 2, -1.0f);
  EXPECT_EQ(field[0], -1.0f);
  EXPECT_FLOAT_EQ(field[W - 1], -std::exp(-0.5f));                // left neighbour, wrapped
  EXPECT_FLOAT_EQ(field[(H - 2) * W + (W - 2)], -std::exp(-4.0f));  // (-2, -2), wrapped, square corner
  EXPECT_EQ(field[3 * W + 3], 0.0f);
}

// The sum stays 1 only if the kernel weights add up to 1 and nothing is lost at the borders. Equal
// values at columns W - 1 and 1 show that the spread is symmetric through the wrap.
TEST(BlurWrap, KeepsTheSumAndSpreadsAcrossTheEdges) {
  std::vector<float> impulse(W * H, 0.0f);
  impulse[0] = 1.0f;
  const std::vector<float> b = blur_wrap(impulse, W, H, 1.5f);
  double sum = 0.0;
  for (const float v : b) sum += v;
  EXPECT_NEAR(sum, 1.0, 1e-5);
  EXPECT_FLOAT_EQ(b[W - 1], b[1]);
  EXPECT_FLOAT_EQ(b[(H - 1) * W], b[W]);
  EXPECT_GT(b[W - 1], 0.0f);
}

TEST(BlurWrap, NonPositiveOrNanSigmaReturnsACopy) {
  const std::vector<float> field = bumpy_field();
  // NaN compares false with everything, so a plain sigma <= 0 test would let it through.
  for (const float sigma : {0.0f, -2.0f, std::nanf("")}) EXPECT_EQ(blur_wrap(field, W, H, sigma), field);
}

}  // namespace
}  // namespace ondarine
