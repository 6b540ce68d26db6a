#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/mulberry32.hpp"
#include "rd/rd_presets.hpp"
#include "rd/rd_start.hpp"

namespace ondarine {
namespace {

struct DiscCase {
  std::uint64_t cells;
  float seeds;
  std::uint64_t discs;
};

class DiscCounts : public testing::TestWithParam<DiscCase> {};

TEST_P(DiscCounts, FollowTheDensity) {
  const DiscCase c = GetParam();
  EXPECT_EQ(rd_disc_count(c.cells, c.seeds), c.discs);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscCounts,
                         testing::Values(DiscCase{16 * 16, 1.0f, 1},        // 256 / 1500 rounds to 0, raised to 1
                                         DiscCase{16 * 16, 0.0f, 1},
                                         DiscCase{16 * 16, -3.0f, 1},
                                         DiscCase{512 * 512, 6.0f, 1049},   // 6 x 174.763
                                         DiscCase{1500, 2.5f, 3},           // halves away from zero
                                         DiscCase{64 * 64, std::nanf(""), 1},
                                         DiscCase{16 * 16, 1e30f, 256}));   // never more discs than cells

// Marked cells have u = 0.5 and v in [0.25, 0.5]; the rest keep u = 1, v = 0.
std::size_t marked_cells(const std::vector<float>& state) {
  std::size_t marked = 0;
  for (std::size_t i = 0; i < state.size(); i += 2) {
    if (state[i] == 1.0f) {
      EXPECT_EQ(state[i + 1], 0.0f);
    } else {
      EXPECT_EQ(state[i], 0.5f);
      EXPECT_GE(state[i + 1], 0.25f);
      EXPECT_LE(state[i + 1], 0.5f);
      ++marked;
    }
  }
  return marked;
}

TEST(RdSeedState, OneDiscOnASmallGrid) {
  for (std::int64_t seed : {1, 2, 77, -9}) {
    const auto state = rd_seed_state(16, 16, seed, 1.0f, 0.0f);
    ASSERT_EQ(state.size(), 2u * 16 * 16);
    // A disc of radius 1, 2 or 3 covers 5, 13 or 29 cells.
    const std::size_t marked = marked_cells(state);
    EXPECT_TRUE(marked == 5 || marked == 13 || marked == 29) << marked;
  }
}

TEST(RdSeedState, DiscsWrapAtTheEdges) {
  // Somewhere among many seeds one disc crosses an edge: then both the first and the last row
  // (or column) hold marked cells while a single disc covers at most 7 rows of 16.
  bool wrapped = false;
  for (std::int64_t seed = 1; seed < 200 && !wrapped; ++seed) {
    const auto state = rd_seed_state(16, 16, seed, 0.0f, 0.0f);
    bool first_row = false, last_row = false, first_col = false, last_col = false;
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 16; ++x) {
        if (state[2 * (y * 16 + x)] != 0.5f) continue;
        first_row |= y == 0;
        last_row |= y == 15;
        first_col |= x == 0;
        last_col |= x == 15;
      }
    wrapped = (first_row && last_row) || (first_col && last_col);
  }
  EXPECT_TRUE(wrapped);
}

TEST(RdSeedState, NoiseHitsCellsOnlyWhenPositive) {
  const auto plain = rd_seed_state(64, 48, 5, 1.0f, 0.0f);
  EXPECT_EQ(rd_seed_state(64, 48, 5, 1.0f, -2.0f), plain);
  // Threshold 1: every draw lies below it, so every cell is hit.
  const auto full = rd_seed_state(64, 48, 5, 1.0f, 10.0f);
  EXPECT_EQ(marked_cells(full), 64u * 48u);
  // A little noise adds cells to the discs.
  EXPECT_GT(marked_cells(rd_seed_state(64, 48, 5, 1.0f, 1.0f)), marked_cells(plain));
}

TEST(RdSeedState, DeterministicAndSeeded) {
  const auto a = rd_seed_state(100, 60, 3, 4.0f, 0.5f);
  EXPECT_EQ(a, rd_seed_state(100, 60, 3, 4.0f, 0.5f));
  EXPECT_EQ(a, rd_seed_state(100, 60, 3 + (std::int64_t{5} << 32), 4.0f, 0.5f));
  EXPECT_NE(a, rd_seed_state(100, 60, 4, 4.0f, 0.5f));
}

TEST(RdSeedState, DrawsComeFromOneStreamInOrder) {
  // Replays the stream: centre x, centre y and radius per disc, then one draw per covered
  // offset; then per cell one noise draw, and one more for a hit cell.
  const std::uint32_t gw = 40, gh = 30;
  const std::int64_t seed = -123456789;
  const float seeds = 60.0f, noise = 2.0f;
  std::vector<float> expected(2 * gw * gh);
  for (std::size_t i = 0; i < expected.size(); i += 2) expected[i] = 1.0f;
  Mulberry32 random(static_cast<std::uint32_t>(seed) * 7919u + 13u);
  const auto mark = [&](std::size_t cell) {
    expected[2 * cell] = 0.5f;
    expected[2 * cell + 1] = 0.25f + 0.25f * static_cast<float>(random.next());
  };
  const auto discs = static_cast<int>(std::lround(seeds * (static_cast<float>(gw * gh) / 1500.0f)));
  ASSERT_EQ(discs, 48);
  for (int d = 0; d < discs; ++d) {
    const auto cx = static_cast<long>(random.next() * gw);
    const auto cy = static_cast<long>(random.next() * gh);
    const auto r = static_cast<long>(random.next() * 3) + 1;
    for (long dy = -r; dy <= r; ++dy)
      for (long dx = -r; dx <= r; ++dx)
        if (dx * dx + dy * dy <= r * r) mark(static_cast<std::size_t>(((cy + dy + gh) % gh) * gw + (cx + dx + gw) % gw));
  }
  for (std::size_t cell = 0; cell < gw * gh; ++cell)
    if (noise * 0.1f > static_cast<float>(random.next())) mark(cell);
  EXPECT_EQ(rd_seed_state(gw, gh, seed, seeds, noise), expected);
}

TEST(RdSeedState, EmptyGrid) { EXPECT_TRUE(rd_seed_state(0, 16, 1, 1.0f, 0.0f).empty()); }

TEST(RdPresets, LookupIsExact) {
  const auto worms = rd_preset("worms");
  ASSERT_TRUE(worms.has_value());
  EXPECT_EQ(worms->f, 0.046f);
  EXPECT_EQ(worms->k, 0.065f);
  EXPECT_EQ(worms->dv, 0.5f);
  const auto thin = rd_preset("thinworms");
  ASSERT_TRUE(thin.has_value());
  EXPECT_EQ(thin->dv, 0.35f);
  const auto spots = rd_preset("spots");
  ASSERT_TRUE(spots.has_value());
  EXPECT_EQ(spots->f, 0.0367f);
  EXPECT_EQ(spots->k, 0.0649f);
  for (const char* other : {"Worms", "worm", "", "worms "}) EXPECT_FALSE(rd_preset(other).has_value()) << other;
}

TEST(RdPresets, EighteenDistinctNamesInPanelOrder) {
  const auto all = rd_presets();
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(all.front().name, "worms");
  EXPECT_EQ(all.back().name, "amoebas");
  std::set<std::string> names;
  for (const RdPreset& p : all) {
    names.insert(std::string(p.name));
    EXPECT_EQ(rd_preset(p.name)->f, p.f);
  }
  EXPECT_EQ(names.size(), 18u);
}

}  // namespace
}  // namespace ondarine
