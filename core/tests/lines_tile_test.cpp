/*
 * Pins down the tile of screen lines, the lattice noise that roughens it and the named parameter
 * sets. The tile cases start from parameters without randomness, where the result is a plain
 * cosine, and then switch single effects back on. Random layers share one generator stream, so the
 * number and order of draws belong to the expected result, and the noise cases check them
 * directly.
 */
#include "lines/lines_tile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace ondarine {
namespace {

// Waves and roughening are both zeroed, which leaves a cosine that depends on the row alone, so a
// test can add back just the effect it studies.
LinesParams straight() {
  LinesParams p;
  p.wav_amp = 0.0f;
  p.irregular = 0.0f;
  return p;
}

TEST(LinesTile, StraightLinesIgnoreTheSeed) {
  const LinesParams p = straight();
  const LinesTile a = lines_tile(40, 30, p, 1);
  EXPECT_EQ(lines_tile(40, 30, p, 987654321).values, a.values);
  ASSERT_EQ(a.line_count, 5u);  // round(30 / 6)
  const float two_pi = 2.0f * std::numbers::pi_v<float>;
  // Five whole cycles over 30 rows let the tile join itself vertically; row 3 gives cos(pi) = -1,
  // half-way between two peaks.
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 40; ++x)
      ASSERT_FLOAT_EQ(a.values[y * 40 + x], std::cos(two_pi * 5.0f * static_cast<float>(y) / 30.0f));
}

TEST(LinesTile, LineCountFromPeriod) {
  struct Case {
    std::uint32_t height;
    float period;
    std::uint32_t lines;
  };
  // The count is height over period, rounded, and at least 1: 256 / 6 = 42.67 gives 43, and 10 /
  // 1e9 gives 1 instead of 0. Periods below 2 and NaN count as 2, hence 8 / 2 = 4 and 10 / 2 = 5.
  const Case cases[] = {{8, 6, 1},   {8, 1, 4},   {8, -3, 4}, {100, 64, 2}, {10, 1e9f, 1},
                        {10, std::numeric_limits<float>::quiet_NaN(), 5}, {256, 6, 43}};
  for (const Case& c : cases) {
    LinesParams p = straight();
    p.period = c.period;
    EXPECT_EQ(lines_tile(16, c.height, p, 1).line_count, c.lines) << c.height << " / " << c.period;
  }
}

TEST(LinesTile, CrossFamilyDirections) {
  LinesParams p = straight();
  p.cross = 0.6f;
  const auto tile = [&](const std::string& dir) {
    LinesParams q = p;
    q.cross_dir = dir;
    return lines_tile(32, 32, q, 3).values;
  };
  LinesParams none = p;
  none.cross = 0.0f;
  const auto plain = lines_tile(32, 32, none, 3).values;
  EXPECT_EQ(tile("none"), plain);
  EXPECT_NE(tile("90"), plain);
  EXPECT_NE(tile("45"), tile("90"));
  EXPECT_NE(tile("45"), tile("135"));
  // A direction that is not recognised falls back to 135. Matching is case-sensitive, so "NONE"
  // draws crossing lines where "none" adds nothing.
  EXPECT_EQ(tile("60"), tile("135"));
  EXPECT_EQ(tile("NONE"), tile("135"));
}

TEST(LinesTile, CrossRatioFallbackAndUnclampedPeriod) {
  LinesParams p = straight();
  p.cross = 0.5f;
  const auto with_ratio = [&](float period, float ratio) {
    LinesParams q = p;
    q.period = period;
    q.cross_ratio = ratio;
    return lines_tile(48, 24, q, 1).values;
  };
  EXPECT_EQ(with_ratio(6, 0), with_ratio(6, 1));
  EXPECT_EQ(with_ratio(6, -1), with_ratio(6, 1));
  // A period of 1 draws main lines as 2, but its crossing period is 1 x 4 = 4, not 2 x 4.
  EXPECT_EQ(with_ratio(1, 4), with_ratio(2, 2));
  EXPECT_NE(with_ratio(1, 4), with_ratio(2, 4));
}

TEST(LinesTile, RougheningNoiseFollowsTheWaveLayersInTheStream) {
  const std::uint32_t w = 320;
  const std::uint32_t h = 240;
  LinesParams p = straight();
  p.irregular = 0.3f;
  const std::vector<float> rough = lines_tile(w, h, p, 17).values;
  const std::vector<float> plain = lines_tile(w, h, straight(), 17).values;
  // Without waves the roughening layer is the stream's first noise: cells twice the wave size.
  Mulberry32 rng(stream_start(17, 57, 11));
  // 320 / 4 and 240 / 3 both give cells of 80 pixels. The generator has to be fresh, because the
  // layer's values depend on its position in the stream.
  const std::vector<float> noise = value_noise(w, h, 4.0f, 3.0f, rng);
  for (std::size_t i = 0; i < rough.size(); ++i) ASSERT_NEAR(rough[i], plain[i] + 0.3f * noise[i], 1e-6f);
  // A wave too small to move the lines still draws its layers first, so the roughening changes.
  LinesParams waved = p;
  waved.wav_amp = 1e-30f;
  EXPECT_NE(lines_tile(w, h, waved, 17).values, rough);
  EXPECT_NE(lines_tile(w, h, p, 18).values, rough);
}

TEST(LinesTile, WavesDependOnTheSeed) {
  LinesParams p = straight();
  p.wav_amp = 3.0f;
  EXPECT_NE(lines_tile(40, 40, p, 1).values, lines_tile(40, 40, p, 2).values);
  EXPECT_EQ(lines_tile(40, 40, p, 5).values, lines_tile(40, 40, p, 5).values);
}

TEST(ValueNoise, DrawsOneValuePerLatticeCellAndStaysInRange) {
  Mulberry32 rng(1234);
  const std::vector<float> v = value_noise(30, 20, 3.4f, 2.0f, rng);  // 3 x 2 lattice
  Mulberry32 expected(1234);
  for (int i = 0; i < 6; ++i) expected.next_u32();
  // Equal states prove exactly 3 x 2 = 6 draws; one more or fewer would shift the layers that a
  // caller draws next from the same generator.
  EXPECT_EQ(rng.state(), expected.state());
  for (const float x : v) {
    EXPECT_GE(x, -1.0f);
    EXPECT_LE(x, 1.0f);
  }
  // The lattice wraps: the first pixel of every row sits on lattice column 0.
  Mulberry32 again(1234);
  // A draw in [0, 1) is spread over [-1, 1), so 0.75 becomes 0.5.
  const float l00 = 2.0f * static_cast<float>(again.next()) - 1.0f;
  EXPECT_FLOAT_EQ(v[0], l00);
}

TEST(ValueNoise, FewerThanHalfACellGivesOneColumn) {
  Mulberry32 rng(9);
  // 0.4 cells round to 0 and are raised to 1. With wrapping, the single column is its own
  // neighbour, so blending along a row changes nothing.
  const std::vector<float> v = value_noise(16, 12, 0.4f, 3.0f, rng);
  for (std::uint32_t y = 0; y < 12; ++y)
    for (std::uint32_t x = 1; x < 16; ++x) ASSERT_NEAR(v[y * 16 + x], v[y * 16], 1e-6f);
}

TEST(ValueNoise, HugeCellCountsAreBounded) {
  Mulberry32 rng(9);
  EXPECT_EQ(value_noise(16, 12, 1e30f, std::numeric_limits<float>::infinity(), rng).size(), 16u * 12u);
}

TEST(LinesPreset, NamesAndValues) {
  const auto fine = lines_preset("fine");
  ASSERT_TRUE(fine);
  // The struct's defaults and this preset must stay equal, so changing one means changing the
  // other.
  EXPECT_EQ(*fine, LinesParams{});
  const auto burin = lines_preset("burin");
  ASSERT_TRUE(burin);
  EXPECT_EQ(burin->preset, "burin");
  EXPECT_EQ(burin->period, 5.0f);
  EXPECT_EQ(burin->wav_amp, 2.0f);
  EXPECT_EQ(burin->wav_scale, 30.0f);
  EXPECT_EQ(burin->irregular, 0.15f);
  EXPECT_EQ(burin->cross, 0.4f);
  EXPECT_EQ(burin->cross_dir, "135");
  EXPECT_EQ(burin->cross_ratio, 1.4f);
  for (const char* name : {"wavy", "hatch", "diagonal", "woodcut"}) {
    const auto p = lines_preset(name);
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(p->preset, name);
  }
  EXPECT_EQ(lines_preset("diagonal")->cross_dir, "45");
  EXPECT_EQ(lines_preset("woodcut")->period, 14.0f);
  EXPECT_FALSE(lines_preset("Fine"));
  EXPECT_FALSE(lines_preset(""));
}

}  // namespace
}  // namespace ondarine
