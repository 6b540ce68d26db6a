#include "levels/auto_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ondarine {
namespace {

std::vector<std::uint8_t> gray_image(std::size_t pixels, std::uint8_t value) {
  std::vector<std::uint8_t> rgba(pixels * 4, value);
  for (std::size_t p = 0; p < pixels; ++p) rgba[p * 4 + 3] = 255;
  return rgba;
}

void set_gray(std::vector<std::uint8_t>& rgba, std::size_t p, std::uint8_t v) {
  rgba[p * 4] = rgba[p * 4 + 1] = rgba[p * 4 + 2] = v;
}

TEST(AutoLevels, EmptyOrShortInputIsNeutral) {
  const Levels neutral{0.0f, 1.0f, 1.0f};
  EXPECT_EQ(auto_levels({}, 0, 0), neutral);
  EXPECT_EQ(auto_levels({}, 10, 0), neutral);
  const auto rgba = gray_image(12, 10);
  EXPECT_EQ(auto_levels(std::span(rgba).first(47), 4, 3), neutral);
}

TEST(AutoLevels, NearWhiteImageGetsTheTopQuarter) {
  const auto rgba = gray_image(40 * 30, 250);
  const Levels l = auto_levels(rgba, 40, 30);
  EXPECT_FLOAT_EQ(l.lo, 0.75f);
  EXPECT_FLOAT_EQ(l.scale, 4.0f);
  // The median sits high in the window: the gamma takes its lower limit.
  EXPECT_FLOAT_EQ(l.gamma, 0.7f);
}

TEST(AutoLevels, MidGreyWindowIsCentredOnTheMedian) {
  const auto rgba = gray_image(64, 128);
  const Levels l = auto_levels(rgba, 8, 8);
  const float m = 128.0f / 255.0f;
  EXPECT_NEAR(l.lo, m - 0.125f, 1e-6f);
  EXPECT_NEAR(l.scale, 4.0f, 1e-4f);
  EXPECT_NEAR(l.gamma, 1.0f, 1e-4f);
}

TEST(AutoLevels, QuantilesAndGammaOfADarkMedian) {
  // 100 pixels: one black, 79 at 77, twenty white.
  auto rgba = gray_image(100, 77);
  set_gray(rgba, 0, 0);
  for (std::size_t p = 80; p < 100; ++p) set_gray(rgba, p, 255);
  const Levels l = auto_levels(rgba, 10, 10);
  EXPECT_EQ(l.lo, 0.0f);
  EXPECT_EQ(l.scale, 1.0f);
  const float u = 77.0f / 255.0f;
  EXPECT_NEAR(l.gamma, (std::log2(1.0f / u) - 1.0f) * 0.66f + 1.0f, 1e-4f);
  EXPECT_GT(l.gamma, 1.0f);
}

TEST(AutoLevels, AQuantileIsTheFirstBinWhoseCountExceedsTheTarget) {
  // 250 pixels: the targets are 1 (0.4 %), 125 (median) and 249 (99.6 %). Bins 0 and 250 bring
  // the running count exactly to a target, so the quantile moves on to the next filled bin.
  auto rgba = gray_image(250, 128);
  set_gray(rgba, 0, 0);
  set_gray(rgba, 1, 10);
  set_gray(rgba, 2, 250);
  set_gray(rgba, 3, 255);
  const Levels l = auto_levels(rgba, 25, 10);
  const float lo = 10.0f / 255.0f;
  EXPECT_EQ(l.lo, lo);
  EXPECT_EQ(l.scale, 1.0f / (1.0f - lo));
  const float u = (128.0f / 255.0f - lo) / (1.0f - lo);
  EXPECT_NEAR(l.gamma, (std::log2(1.0f / u) - 1.0f) * 0.66f + 1.0f, 1e-5f);
}

TEST(AutoLevels, LargeImagesAreSampledWithAStride) {
  // 1000 x 1000 pixels are sampled every 4th pixel: only the black ones are seen.
  auto rgba = gray_image(1'000'000, 255);
  for (std::size_t p = 0; p < 1'000'000; p += 4) set_gray(rgba, p, 0);
  const Levels l = auto_levels(rgba, 1000, 1000);
  EXPECT_EQ(l.lo, 0.0f);
  EXPECT_FLOAT_EQ(l.scale, 4.0f);
}

TEST(AutoLevels, LuminanceUsesTheChannelWeights) {
  // Pure green has luminance 0.7152 x 255 = 182.4, counted in bin 182.
  std::vector<std::uint8_t> rgba = {0, 255, 0, 255};
  const Levels l = auto_levels(rgba, 1, 1);
  const float m = 182.0f / 255.0f;
  EXPECT_NEAR(l.lo, m - 0.125f, 1e-6f);
}

}  // namespace
}  // namespace ondarine
