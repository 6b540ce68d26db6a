/*
 * Checks the path from a raw pattern tile to thresholds: the requested scale is limited, the tile
 * is resampled to its new size, and the values are ranked and labelled. The first group calls
 * prepare_threshold_tile as a whole and uses plain_ranking where only sizes and scales matter. The
 * second calls resampled_side and resample_tile directly, where wrapping, rounding and the mean
 * can be measured without ranking in the way.
 */
#include "field/threshold_tile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "field/count_text.hpp"
#include "field/dot_structure.hpp"
#include "field/resample_tile.hpp"

namespace ondarine {
namespace {

// The side is widened to std::size_t before multiplying, so the cell count is not computed in 32
// bits.
PatternTile wavy_tile(std::uint32_t w, std::uint32_t h) {
  PatternTile t;
  t.width = w;
  t.height = h;
  t.values.resize(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      t.values[std::size_t{y} * w + x] = std::sin(0.7f * static_cast<float>(x)) + std::cos(0.3f * static_cast<float>(y));
    }
  }
  return t;
}

// Seeds, voids and bumps off: only the jitter and the ranking remain.
PatParams plain_ranking() {
  PatParams p;
  p.seeds_on = false;
  p.voids_on = false;
  p.dot_strength = 0.0f;
  return p;
}

// The ratio is the requested scale divided by the scale really applied. It shows how much of the
// request the tile size could not take up.
struct SizeCase {
  std::uint32_t side;
  float scale;
  bool keep_size;
  std::uint32_t expected_side;
  float expected_ratio;
  float expected_requested;
};

TEST(PrepareThresholdTile, SizesScaleRatioAndRequestedScale) {
  // The budget is 3000000 cells and a 256 x 256 tile has 65536, so the largest scale is about
  // 6.766. That gives a side of 1732 and, for a request of 8, a ratio of about 1.18.
  const float capped = std::sqrt(3000000.0f / 65536.0f);
  const SizeCase cases[] = {
      {256, 8.0f, false, 1732, 8.0f / capped, 8.0f},  // limited by the cell budget
      {256, 0.01f, false, 26, 0.1f, 0.01f},           // raised to 0.1
      {40, 0.1f, false, 8, 1.0f, 0.1f},               // 4 cells become 8
      {64, 1.0005f, false, 64, 1.0f, 1.0005f},         // close enough to 1: untouched
      {64, 2.0f, false, 128, 1.0f, 2.0f},
      {64, 5.0f, true, 64, 1.0f, 1.0f},
  };
  // The ratio follows the applied scale and not the rounded side: 256 at 0.01 is raised to 0.1 and
  // becomes 26 cells, yet the ratio is 0.01 / 0.1 = 0.1. With keep_size the request of 5 is
  // dropped and reported as 1.
  for (const SizeCase& c : cases) {
    const ThresholdTile t = prepare_threshold_tile(wavy_tile(c.side, c.side), plain_ranking(), c.scale, c.keep_size, "ln");
    EXPECT_EQ(t.width, c.expected_side) << c.side << " at " << c.scale;
    EXPECT_EQ(t.height, c.expected_side) << c.side << " at " << c.scale;
    EXPECT_EQ(t.thresholds.size(), std::size_t{t.width} * t.height);
    EXPECT_FLOAT_EQ(t.scale_ratio, c.expected_ratio) << c.side << " at " << c.scale;
    EXPECT_EQ(t.requested_scale, c.expected_requested);
  }
}

// The tile's own scale counts as part of the request: 2 * 1.5 = 3, so 32 cells become 96.
TEST(PrepareThresholdTile, TileScaleMultipliesTheRequestedScale) {
  PatternTile tile = wavy_tile(32, 32);
  tile.scale = 2.0f;
  const ThresholdTile t = prepare_threshold_tile(tile, plain_ranking(), 1.5f, false, "rd");
  EXPECT_EQ(t.width, 96u);
  EXPECT_EQ(t.requested_scale, 3.0f);
}

TEST(PrepareThresholdTile, UnusableScalesAndTilesAreHandled) {
  const ThresholdTile nan_scale =
      prepare_threshold_tile(wavy_tile(100, 100), plain_ranking(), std::numeric_limits<float>::quiet_NaN(), false, "ln");
  EXPECT_EQ(nan_scale.width, 10u);  // the smallest applied scale
  PatternTile mismatched = wavy_tile(10, 10);
  // Leaves 99 values for 10 x 10 cells. A tile whose value count does not match its sides gives an
  // empty result, as does one with no cells.
  mismatched.values.pop_back();
  EXPECT_TRUE(prepare_threshold_tile(mismatched, plain_ranking(), 1.0f, false, "ln").thresholds.empty());
  EXPECT_TRUE(prepare_threshold_tile(PatternTile{}, plain_ranking(), 1.0f, false, "ln").thresholds.empty());
}

TEST(PrepareThresholdTile, CustomTileWithoutEqualizeIsOneMinusValue) {
  PatternTile tile = wavy_tile(16, 12);
  // The wave lies in -2..2, so this maps it into 0.1..0.9 and 1 - value stays between 0 and 1. At
  // scale 1 nothing is resampled, which allows the exact comparison.
  for (float& v : tile.values) v = v * 0.2f + 0.5f;
  PatParams p;  // seeds and voids on by default
  p.cu.equalize = false;
  const ThresholdTile t = prepare_threshold_tile(tile, p, 1.0f, false, "cu");
  ASSERT_EQ(t.thresholds.size(), tile.values.size());
  for (std::size_t i = 0; i < tile.values.size(); ++i) EXPECT_EQ(t.thresholds[i], 1.0f - tile.values[i]);
  EXPECT_TRUE(t.label.empty());
  // Equalised, the same tile is ranked and labelled.
  p.cu.equalize = true;
  EXPECT_FALSE(prepare_threshold_tile(tile, p, 1.0f, false, "cu").label.empty());
}

// Only the seed is copied into the settings, so the defaults of PatParams and DotSettings have to
// agree for the thresholds to match. The counts are asserted above 0 so that the label is compared
// with real numbers.
TEST(PrepareThresholdTile, LabelCountsSeedsAndVoidsExceptInAm) {
  const PatternTile tile = wavy_tile(48, 48);
  const PatParams p;
  const ThresholdTile t = prepare_threshold_tile(tile, p, 1.0f, false, "ln");
  DotSettings s;
  s.seed = p.seed;
  const DotStructure d = dot_structure(tile.values, 48, 48, s);
  ASSERT_GT(d.seed_count, 0u);
  ASSERT_GT(d.void_count, 0u);
  EXPECT_EQ(t.label, count_text(d.seed_count) + " ● / " + count_text(d.void_count) + " ○");
  EXPECT_EQ(t.thresholds, d.thresholds);
  EXPECT_TRUE(prepare_threshold_tile(tile, p, 1.0f, false, "am").label.empty());
}

struct SideCase {
  std::uint32_t side;
  float scale;
  std::uint32_t expected;
};

// Halves round up: 5 * 2.5 = 12.5 gives 13. The case 100 * 1.005 depends on float arithmetic,
// where the product rounds to 100.5 and gives 101; taken in double it stays just below and would
// give 100. Negative and NaN scales end at the minimum of 8.
TEST(ResampleTile, NewSideRoundsAndNeverDropsBelowEight) {
  const SideCase cases[] = {{40, 0.1f, 8},  {256, 0.1f, 26}, {3, 1.0f, 8},   {9, 1.0f, 9},
                            {10, -1.0f, 8}, {5, 2.5f, 13},   {7, 0.5f, 8},   {100, 1.005f, 101},
                            {10, std::numeric_limits<float>::quiet_NaN(), 8}};
  for (const SideCase& c : cases) EXPECT_EQ(resampled_side(c.side, c.scale), c.expected) << c.side << " at " << c.scale;
}

// Holds only if the weights for each output cell add up to 1, including where they wrap round an
// edge.
TEST(ResampleTile, ConstantFieldStaysConstant) {
  const std::vector<float> flat(20 * 12, 0.25f);
  for (const float s : {2.0f, 0.5f, 1.0f}) {
    const ResampledTile r = resample_tile(flat, 20, 12, s);
    for (const float v : r.values) EXPECT_NEAR(v, 0.25f, 1e-6f) << "scale " << s;
  }
}

TEST(ResampleTile, EnlargingFollowsAPeriodicWaveAcrossTheEdges) {
  // One period across the tile; the enlarged tile must still hold exactly one period, with
  // samples near the left and right edges interpolated across the wrap.
  const std::uint32_t w = 16;
  const std::uint32_t h = 8;
  const float two_pi = 2.0f * std::numbers::pi_v<float>;
  std::vector<float> values(w * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) values[y * w + x] = std::cos(two_pi * static_cast<float>(x) / w);
  const ResampledTile r = resample_tile(values, w, h, 2.0f);
  ASSERT_EQ(r.width, 32u);
  ASSERT_EQ(r.height, 16u);
  for (std::uint32_t x = 0; x < r.width; ++x) {
    // Maps the centre of output cell x back to source cells: x = 0 lands at -0.25, between columns
    // 15 and 0 across the edge. The tolerance of 0.01 is too tight for linear interpolation, which
    // would be about 0.014 off there.
    const float source_x = (static_cast<float>(x) + 0.5f) * 0.5f - 0.5f;
    EXPECT_NEAR(r.values[5 * r.width + x], std::cos(two_pi * source_x / w), 0.01f) << x;
  }
}

// Sums are kept in double so that rounding over thousands of cells does not blur the comparison. A
// shift of the mean would make the whole pattern lighter or darker when it shrinks.
TEST(ResampleTile, ShrinkingKeepsTheMean) {
  const PatternTile tile = wavy_tile(64, 48);
  double mean_in = 0.0;
  for (const float v : tile.values) mean_in += v;
  mean_in /= static_cast<double>(tile.values.size());
  const ResampledTile r = resample_tile(tile.values, 64, 48, 0.5f);
  ASSERT_EQ(r.width, 32u);
  ASSERT_EQ(r.height, 24u);
  double mean_out = 0.0;
  for (const float v : r.values) mean_out += v;
  mean_out /= static_cast<double>(r.values.size());
  EXPECT_NEAR(mean_out, mean_in, 0.02);
}

}  // namespace
}  // namespace ondarine
