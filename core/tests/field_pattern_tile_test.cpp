/*
 * Checks the generators that turn a pattern record into a tile of raw values, chosen by the mode
 * string. The first tests fix tile sizes, labels and the modes that yield no tile. The later ones
 * run each generator in every_mode on a small record from mode_record, and some pass the tile on
 * to prepare_threshold_tile, which uses the seed again for ranking. Results must depend on the
 * record alone, whichever thread makes the call.
 */
#include "field/pattern_tile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "field/threshold_tile.hpp"

namespace ondarine {
namespace {

PatParams pattern(const std::string& mode, std::uint32_t w = 64, std::uint32_t h = 64, std::int64_t seed = 1) {
  PatParams p;
  p.mode = mode;
  p.w = w;
  p.h = h;
  p.seed = seed;
  return p;
}

// Each side is raised on its own, so 0 x 3 becomes 8 x 8. A side of 9 stays 9: it is not rounded
// to a multiple of 8.
TEST(PatternTile, SidesBelowEightBecomeEight) {
  const auto small = pattern_tile(pattern("ln", 0, 3));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 8u);
  EXPECT_EQ(small->height, 8u);
  const auto nine = pattern_tile(pattern("ln", 9, 9));
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->width, 9u);
  EXPECT_EQ(nine->values.size(), 81u);
  EXPECT_EQ(nine->scale, 1.0f);
}

// Unbounded, 4000000000 x 3000 would ask for 1.2e13 values. Both sides are cut to 1024 before
// anything is allocated at that size.
TEST(PatternTile, HugeSidesFromARecordAreBounded) {
  for (const std::string mode : {"ln", "sp", "bc"}) {
    const auto tile = pattern_tile(pattern(mode, 4000000000u, 3000));
    ASSERT_TRUE(tile) << mode;
    EXPECT_EQ(tile->width, 1024u);
    EXPECT_EQ(tile->height, 1024u);
    EXPECT_EQ(tile->values.size(), 1024u * 1024u);
  }
}

// With its default settings "am" gives 64 x 64 whatever w and h say. The label repeats the shape
// string as written, even one that names no known shape.
TEST(PatternTile, AmIgnoresTileSizeAndLabelsWithTheShape) {
  PatParams p = pattern("am", 256, 256);
  const auto tile = pattern_tile(p);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->width, 64u);
  EXPECT_EQ(tile->height, 64u);
  EXPECT_EQ(tile->info, "round");
  p.am.shape = "Bayer?";
  EXPECT_EQ(pattern_tile(p)->info, "Bayer?");
}

TEST(PatternTile, LabelsCountWithTheirNoun) {
  EXPECT_EQ(pattern_tile(pattern("ln", 256, 256))->info, "43 lignes");  // 256 / 6 lines
  EXPECT_EQ(pattern_tile(pattern("bc", 32, 32))->info, "24 passages");
  const std::string spirals = pattern_tile(pattern("sp", 256, 256))->info;
  EXPECT_TRUE(spirals.ends_with(" spirales")) << spirals;
  // std::stoi reads the leading digits and stops at the space before the noun.
  EXPECT_GT(std::stoi(spirals), 0);
}

// Mode strings are matched whole and by case, so a prefix, a longer word or a trailing space
// selects nothing. The caller gets an empty optional and has to test it before use.
TEST(PatternTile, ModesWithoutAGeneratorGiveNothing) {
  for (const std::string mode : {"rd", "bn", "cu", "fl", "ed", "l", "", "lnx", "LN", "am "}) {
    EXPECT_FALSE(pattern_tile(pattern(mode))) << '"' << mode << '"';
  }
}

// A generator to run; the shape matters for "am" only, and mode_record fills in "round" where none
// is given.
struct ModeCase {
  std::string mode;
  std::string am_shape;
};

std::vector<ModeCase> every_mode() {
  return {{"ln", ""}, {"bc", ""}, {"sp", ""}, {"am", "round"}, {"am", "line"}, {"am", "bayer4"}};
}

PatParams mode_record(const ModeCase& c, std::int64_t seed) {
  PatParams p = pattern(c.mode, 48, 40, seed);
  p.am.shape = c.am_shape.empty() ? "round" : c.am_shape;
  p.ln.wav_amp = 2.0f;  // draw from the lines stream too
  p.ln.irregular = 0.2f;
  p.sp.spacing = 12.0f;
  return p;
}

// Sorted, the thresholds must be exactly (r + 0.5) / n, so a duplicate or a skipped rank fails. n
// comes from the tile and not from the record, because "am" chooses its own size.
TEST(PatternTile, RankedThresholdsArePermutationsForEveryModeAndSeed) {
  for (const ModeCase& c : every_mode()) {
    for (const std::int64_t seed : {std::int64_t{1}, std::int64_t{7}, std::int64_t{-3}}) {
      const PatParams p = mode_record(c, seed);
      const auto tile = pattern_tile(p);
      ASSERT_TRUE(tile);
      const ThresholdTile t = prepare_threshold_tile(*tile, p, 1.0f, false, p.mode);
      const std::size_t n = t.thresholds.size();
      ASSERT_EQ(n, std::size_t{t.width} * t.height);
      std::vector<float> sorted = t.thresholds;
      std::sort(sorted.begin(), sorted.end());
      for (std::size_t r = 0; r < n; ++r) {
        ASSERT_EQ(sorted[r], (static_cast<float>(r) + 0.5f) / static_cast<float>(n))
            << c.mode << ' ' << c.am_shape << " seed " << seed << " rank " << r;
      }
    }
  }
}

TEST(PatternTile, SeedsDifferingAboveBit31GiveTheSameTiles) {
  // These bits all lie above bit 31, so the low half of the seed stays 12345. The seed is used
  // both in generating and in ranking, and both results are compared.
  const std::int64_t high = std::int64_t{0x5A} << 32;
  for (const ModeCase& c : every_mode()) {
    const PatParams a = mode_record(c, 12345);
    const PatParams b = mode_record(c, 12345 + high);
    const auto ta = pattern_tile(a);
    const auto tb = pattern_tile(b);
    ASSERT_TRUE(ta && tb);
    EXPECT_EQ(ta->values, tb->values) << c.mode;
    EXPECT_EQ(prepare_threshold_tile(*ta, a, 1.0f, false, a.mode).thresholds,
              prepare_threshold_tile(*tb, b, 1.0f, false, b.mode).thresholds)
        << c.mode;
  }
}

TEST(PatternTile, ConcurrentCallsMatchASerialCall) {
  for (const ModeCase& c : every_mode()) {
    const PatParams p = mode_record(c, 99);
    const std::vector<float> serial = pattern_tile(p)->values;
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    // The vector has its final size before the first thread starts, so the captured references
    // stay valid, and each thread writes its own element. All threads only read p, and they are
    // joined before the results are compared.
    for (auto& r : results) {
      threads.emplace_back([&r, &p] { r = pattern_tile(p)->values; });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, serial) << c.mode;
  }
}

}  // namespace
}  // namespace ondarine
