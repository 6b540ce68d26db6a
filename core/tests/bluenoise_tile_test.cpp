/*
 * Compares the blue-noise tile generator with a slow reference that rescans the whole tile for
 * each pick. Both must agree exactly, and the sorted tile must hold each threshold (rank + 0.5) /
 * n once. Further tests pin how seeds are reduced, how sigma is bounded, what an empty side
 * returns and how the energy kernel wraps around the tile edges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "base/mulberry32.hpp"
#include "bluenoise/blue_noise.hpp"

namespace ondarine {
namespace {

// Straight transcription of the method with full scans and modulo splats, to check the
// incremental bookkeeping of the real generator against.
std::vector<float> plain_void_and_cluster(std::uint32_t w, std::uint32_t h, std::int64_t seed, float sigma) {
  const std::size_t n = std::size_t{w} * h;
  const int r = static_cast<int>(std::ceil(3.0f * sigma));
  const auto weight = [&](int dx, int dy) {
    return std::exp(-static_cast<float>(dx * dx + dy * dy) / ((sigma + sigma) * sigma));
  };
  std::vector<std::uint8_t> flag(n, 0);
  std::vector<float> energy(n, 0.0f);
  const auto splat = [&](std::vector<float>& e, std::size_t a, float sign) {
    const std::int64_t x = a % w, y = a / w;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        // The remainder of a negative number is negative in C++, hence the second wrap: on a width
        // of 8, x = 1 and dx = -2 give -1, then 7. When the kernel is wider than the tile, several
        // offsets land on the same cell and their weights add up.
        const std::int64_t yy = ((y + dy) % h + h) % h, xx = ((x + dx) % w + w) % w;
        e[yy * w + xx] += weight(dx, dy) * sign;
      }
  };
  const auto cluster = [&](const std::vector<std::uint8_t>& f, const std::vector<float>& e) {
    std::int64_t best = -1;
    // The strict comparison keeps the lowest index among equal energies. The picks decide the
    // ranks, so a different tie rule would give another tile.
    for (std::size_t i = 0; i < n; ++i)
      if (f[i] && (best < 0 || e[i] > e[best])) best = static_cast<std::int64_t>(i);
    return best;
  };
  const auto hole = [&](const std::vector<std::uint8_t>& f, const std::vector<float>& e) {
    std::int64_t best = -1;
    for (std::size_t i = 0; i < n; ++i)
      if (!f[i] && (best < 0 || e[i] < e[best])) best = static_cast<std::int64_t>(i);
    return best;
  };
  // A tenth of the cells start out set, rounded down but never below one: 8 x 8 gives 6, and 4 x 4
  // gives 1.
  const std::size_t m = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(0.1f * static_cast<float>(n))));
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  Mulberry32 random(stream_start(static_cast<std::uint64_t>(seed), 17, 5));
  // Shuffles from the top down: position u - 1 is swapped with a position below u, so a place once
  // filled is not touched again. The first m entries are the start points.
  for (std::size_t u = n; u >= 2; --u) std::swap(order[u - 1], order[static_cast<std::size_t>(std::floor(u * random.next()))]);
  for (std::size_t i = 0; i < m; ++i) {
    flag[order[i]] = 1;
    splat(energy, order[i], 1.0f);
  }
  // Moves the most crowded point into the emptiest cell until that cell is the one just vacated.
  // The point is put back before the loop ends, so flag and energy still describe m points. The
  // pass count is capped at n.
  for (std::size_t pass = 0; pass < n; ++pass) {
    const auto c = cluster(flag, energy);
    flag[c] = 0;
    splat(energy, c, -1.0f);
    const auto v = hole(flag, energy);
    flag[v] = 1;
    splat(energy, v, 1.0f);
    if (v == c) break;
  }
  // Ranking downwards empties flag and energy, so the upward ranking needs its own copy of the
  // settled pattern.
  std::vector<std::uint8_t> flag2 = flag;
  std::vector<float> energy2 = energy;
  std::vector<std::size_t> rank(n);
  // Removes the start points from the most crowded on: the first one removed gets rank m - 1, the
  // last one rank 0.
  for (std::size_t k = m; k-- > 0;) {
    const auto c = cluster(flag, energy);
    flag[c] = 0;
    splat(energy, c, -1.0f);
    rank[c] = k;
  }
  // Fills the emptiest cell each time, which hands out the remaining ranks m to n - 1.
  for (std::size_t k = m; k < n; ++k) {
    const auto v = hole(flag2, energy2);
    flag2[v] = 1;
    splat(energy2, v, 1.0f);
    rank[v] = k;
  }
  std::vector<float> out(n);
  // Thresholds sit in the middle of their steps, strictly between 0 and 1: on 64 cells rank 0
  // gives 0.0078125 and rank 63 gives 0.9921875.
  for (std::size_t i = 0; i < n; ++i) out[i] = (static_cast<float>(rank[i]) + 0.5f) / static_cast<float>(n);
  return out;
}

// Sorting must give back each rank's threshold exactly, so a repeated or skipped rank fails at the
// first place where the sequence shifts.
void expect_threshold_permutation(const std::vector<float>& values) {
  const std::size_t n = values.size();
  std::vector<float> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(sorted[i], (static_cast<float>(i) + 0.5f) / static_cast<float>(n)) << "rank " << i;
  }
}

struct TileCase {
  std::uint32_t w, h;
  std::int64_t seed;
  float sigma;
};

class BlueNoiseCases : public testing::TestWithParam<TileCase> {};

TEST_P(BlueNoiseCases, MatchesThePlainMethodAndIsAPermutation) {
  const TileCase c = GetParam();
  const std::vector<float> tile = blue_noise_tile(c.w, c.h, c.seed, c.sigma);
  ASSERT_EQ(tile.size(), std::size_t{c.w} * c.h);
  expect_threshold_permutation(tile);
  EXPECT_EQ(tile, plain_void_and_cluster(c.w, c.h, c.seed, c.sigma));
}

// For 40 x 9 with sigma 2.5 the radius is ceil(7.5) = 8, so the 17 x 17 kernel wraps over the rows
// but fits the columns.
INSTANTIATE_TEST_SUITE_P(Sizes, BlueNoiseCases,
                         testing::Values(TileCase{8, 8, 1, 0.5f},     // R = 2, six start points
                                         TileCase{8, 8, 7, 1.5f},     // kernel wider than the tile
                                         TileCase{4, 4, 3, 1.0f},     // fewer than 20 cells: one point
                                         TileCase{24, 20, 12345, 1.5f},
                                         TileCase{40, 9, -8, 2.5f},
                                         TileCase{64, 48, 99, 1.0f},
                                         TileCase{50, 30, 5, 2.0f},
                                         TileCase{1, 1, 1, 1.5f}));

TEST(BlueNoise, SameInputsGiveTheSameTileAndSeedsDiffer) {
  const auto a = blue_noise_tile(32, 32, 42, 1.5f);
  EXPECT_EQ(a, blue_noise_tile(32, 32, 42, 1.5f));
  EXPECT_NE(a, blue_noise_tile(32, 32, 43, 1.5f));
}

TEST(BlueNoise, OnlyTheLowSeedBitsCount) {
  EXPECT_EQ(blue_noise_tile(16, 16, 5, 1.5f), blue_noise_tile(16, 16, 5 + (std::int64_t{1} << 32), 1.5f));
  // 17 x + 5 wraps to 0 for this x and to 1 for the other: both streams start at 1.
  const std::int64_t mixes_to_zero = 0x4B4B4B4B;
  // 17 x 0x3C3C3C3C is 0x3FFFFFFFC; adding 5 gives 0x400000001, whose low 32 bits are 1.
  const std::int64_t mixes_to_one = 0x3C3C3C3C;
  EXPECT_EQ(blue_noise_tile(16, 16, mixes_to_zero, 1.5f), blue_noise_tile(16, 16, mixes_to_one, 1.5f));
}

TEST(BlueNoise, SigmaIsBounded) {
  // Below the minimum (and NaN) act as the minimum; a huge sigma still finishes.
  EXPECT_EQ(blue_noise_tile(12, 12, 9, 0.1f), blue_noise_tile(12, 12, 9, 0.5f));
  EXPECT_EQ(blue_noise_tile(12, 12, 9, std::nanf("")), blue_noise_tile(12, 12, 9, 0.5f));
  EXPECT_EQ(blue_noise_tile(12, 12, 9, 1e30f), blue_noise_tile(12, 12, 9, blue_noise_max_sigma));
  expect_threshold_permutation(blue_noise_tile(12, 12, 9, 1e30f));
}

TEST(BlueNoise, EmptySideGivesNothing) {
  EXPECT_TRUE(blue_noise_tile(0, 10, 1, 1.5f).empty());
  EXPECT_TRUE(blue_noise_tile(10, 0, 1, 1.5f).empty());
}

TEST(BlueNoise, KernelRadiusAndWrappingSplat) {
  // The radius is ceil(3 x 0.5) = 2, so the kernel has 5 x 5 weights and its centre, exp(0) = 1,
  // is at index 2 x 5 + 2 = 12.
  const EnergyKernel kernel = energy_kernel(0.5f);
  ASSERT_EQ(kernel.radius, 2);
  ASSERT_EQ(kernel.weights.size(), 25u);
  EXPECT_EQ(kernel.weights[12], 1.0f);
  // Centred on the corner of a 4 x 3 torus, a 5 x 5 kernel lands twice on some columns.
  std::vector<float> energy(12, 0.0f);
  splat_energy(energy, 4, 3, kernel, 0, 1.0f);
  float total = 0.0f;
  for (float e : energy) total += e;
  float kernel_total = 0.0f;
  for (float w : kernel.weights) kernel_total += w;
  EXPECT_NEAR(total, kernel_total, 1e-5f);
  // Column 2 is reached from dx = +2 and dx = -2 in row 0.
  EXPECT_NEAR(energy[2], 2.0f * std::exp(-4.0f / 0.5f), 1e-7f);
}

}  // namespace
}  // namespace ondarine
