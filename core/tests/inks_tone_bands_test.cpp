/*
 * Checks how ink_tone_bands shares the tone range among a list of inks. Bands come back in list
 * order, but each one is set by the ink's brightness rank, from 0.02–0.55 for the lightest to
 * 0.45–0.97 for the darkest.
 */
#include "inks/tone_bands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondarine {
namespace {

void expect_band(const ToneBand& band, float lo, float hi) {
  EXPECT_FLOAT_EQ(band.lo, lo);
  EXPECT_FLOAT_EQ(band.hi, hi);
}

TEST(InkToneBands, NoneAndOne) {
  EXPECT_TRUE(ink_tone_bands(std::vector<std::string>{}).empty());
  const auto one = ink_tone_bands(std::vector<std::string>{"#123456"});
  ASSERT_EQ(one.size(), 1u);
  expect_band(one[0], 0.0f, 1.0f);
}

TEST(InkToneBands, DarkestInkTakesTheDeepBand) {
  const auto bands = ink_tone_bands(std::vector<std::string>{"#0078BF", "#FFE800"});
  ASSERT_EQ(bands.size(), 2u);
  expect_band(bands[0], 0.45f, 0.97f);
  expect_band(bands[1], 0.02f, 0.55f);
}

TEST(InkToneBands, ThreeInksSpreadEvenly) {
  // Brightness order: yellow, pink, blue.
  const auto bands = ink_tone_bands(std::vector<std::string>{"#FF48B0", "#0078BF", "#FFE800"});
  ASSERT_EQ(bands.size(), 3u);
  expect_band(bands[2], 0.02f, 0.55f);
  // Pink ranks second of three, so both edges lie halfway between the end bands: 0.02 + 0.43 / 2 =
  // 0.235 and 0.55 + 0.42 / 2 = 0.76.
  expect_band(bands[0], 0.235f, 0.76f);
  expect_band(bands[1], 0.45f, 0.97f);
}

TEST(InkToneBands, FourInksInThirdsAndLaterInksIgnored) {
  const std::vector<std::string> inks = {"#000000", "#FFFFFF", "#808080", "#404040", "#F0F0F0"};
  const auto bands = ink_tone_bands(inks);
  ASSERT_EQ(bands.size(), 4u);
  expect_band(bands[1], 0.02f, 0.55f);
  expect_band(bands[2], 0.02f + 0.43f / 3.0f, 0.55f + 0.42f / 3.0f);
  expect_band(bands[3], 0.02f + 0.43f * 2.0f / 3.0f, 0.55f + 0.42f * 2.0f / 3.0f);
  expect_band(bands[0], 0.45f, 0.97f);
}

TEST(InkToneBands, EqualColoursKeepListOrder) {
  const auto bands = ink_tone_bands(std::vector<std::string>{"#3D5588", "3d5588"});
  ASSERT_EQ(bands.size(), 2u);
  expect_band(bands[0], 0.02f, 0.55f);
  expect_band(bands[1], 0.45f, 0.97f);
  // Neither equal colour goes before the other, even without the # or in lower case, so a stable
  // order results.
  EXPECT_FALSE(ink_luminance_order("#3D5588", "3d5588"));
  EXPECT_TRUE(ink_luminance_order("#FFFFFF", "#FFFFFE"));
}

}  // namespace
}  // namespace ondarine
