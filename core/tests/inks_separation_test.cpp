#include "inks/separation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ondarine {
namespace {

const std::vector<std::string> kDefaultInks = {"#FF48B0", "#0078BF"};

std::vector<Rgb> linear_inks(const std::vector<std::string>& hexes) {
  std::vector<Rgb> inks;
  for (const auto& h : hexes) inks.push_back(srgb_to_linear(parse_hex_color(h)));
  return inks;
}

const Rgb kWhite{1.0f, 1.0f, 1.0f};

TEST(SeparateInks, NoInksGiveNoCoverages) {
  EXPECT_TRUE(separate_inks({}, kWhite, Rgb{0.2f, 0.3f, 0.4f}).empty());
}

TEST(SeparateInks, TargetAtTheStartingPointReturnsAtOnce) {
  const auto inks = linear_inks(kDefaultInks);
  const std::vector<float> start = {0.3f, 0.3f};
  const Rgb target = print_model(inks, kWhite, start);
  EXPECT_EQ(separate_inks(inks, kWhite, target), start);

  const std::vector<float> warm = {0.65f, 0.1f};
  EXPECT_EQ(separate_inks(inks, kWhite, print_model(inks, kWhite, warm), warm), warm);
}

TEST(SeparateInks, BlackAndWhiteTargetsWithTheDefaultInks) {
  const auto inks = linear_inks(kDefaultInks);
  EXPECT_EQ(separate_inks(inks, kWhite, Rgb{0.0f, 0.0f, 0.0f}), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(separate_inks(inks, kWhite, kWhite), (std::vector<float>{0.0f, 0.0f}));
}

TEST(SeparateInks, RecoversReachableCoverages) {
  const auto inks = linear_inks({"#FFE800", "#FF48B0", "#0078BF"});
  const Rgb paper = srgb_to_linear(parse_hex_color("#F5F0E6"));
  const std::vector<float> truth = {0.2f, 0.7f, 0.45f};
  const auto found = separate_inks(inks, paper, print_model(inks, paper, truth));
  ASSERT_EQ(found.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(found[i], truth[i], 0.01f) << "ink " << i;
}

TEST(SeparationLut, SizeAndEmptyInkList) {
  const auto lut = build_separation_lut({}, "#FFFFFF", 24);
  EXPECT_EQ(lut.n, 24u);
  EXPECT_EQ(lut.width, 576u);
  EXPECT_EQ(lut.height, 24u);
  ASSERT_EQ(lut.data.size(), 24u * 24u * 24u * 4u);
  EXPECT_TRUE(std::all_of(lut.data.begin(), lut.data.end(), [](auto v) { return v == 0; }));
}

TEST(SeparationLut, OneInkFillsOnlyTheFirstChannel) {
  const std::vector<std::string> inks = {"#0078BF"};
  const auto lut = build_separation_lut(inks, "#FFFFFF", 8);
  bool any = false;
  for (std::size_t i = 0; i < lut.data.size(); i += 4) {
    any = any || lut.data[i] != 0;
    EXPECT_EQ(lut.data[i + 1], 0);
    EXPECT_EQ(lut.data[i + 2], 0);
    EXPECT_EQ(lut.data[i + 3], 0);
  }
  EXPECT_TRUE(any);
}

TEST(SeparationLut, BlackAndWhiteTexelsOfTheDefaultInks) {
  const std::uint32_t n = 24;
  const auto lut = build_separation_lut(kDefaultInks, "#FFFFFF", n);
  const std::size_t white = 4 * ((n - 1) + n * (n - 1) + n * n * (n - 1));
  EXPECT_EQ(lut.data[white + 0], 0);
  EXPECT_EQ(lut.data[white + 1], 0);
  EXPECT_EQ(lut.data[white + 2], 0);
  EXPECT_EQ(lut.data[white + 3], 0);
  EXPECT_EQ(lut.data[0], 255);
  EXPECT_EQ(lut.data[1], 255);
  EXPECT_EQ(lut.data[2], 0);
  EXPECT_EQ(lut.data[3], 0);
}

TEST(SeparationLut, TexelLayoutPutsBlueInBlocksAndGreenInRows) {
  const std::uint32_t n = 6;
  const std::vector<std::string> hexes = {"#FFE800", "#FF48B0", "#0078BF"};
  const auto lut = build_separation_lut(hexes, "#FFFFFF", n);
  const auto inks = linear_inks(hexes);
  // Texels at red index 0 are solved from the cold start, so they can be recomputed alone.
  for (const auto& [g, b] : {std::pair{1u, 4u}, std::pair{4u, 1u}, std::pair{5u, 2u}}) {
    const Rgb target{0.0f, srgb_to_linear(static_cast<float>(g) / (n - 1)),
                     srgb_to_linear(static_cast<float>(b) / (n - 1))};
    const auto cov = separate_inks(inks, kWhite, target);
    const std::size_t x = std::size_t{b} * n;  // column of red 0 in blue block b
    const std::size_t offset = 4 * (x + std::size_t{lut.width} * g);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(lut.data[offset + i], static_cast<std::uint8_t>(std::lround(cov[i] * 255.0f)))
          << "g " << g << " b " << b << " ink " << i;
    }
    EXPECT_EQ(lut.data[offset + 3], 0);
  }
}

TEST(SeparationLut, RedRunsWarmStartFromTheLeftNeighbour) {
  const std::uint32_t n = 8;
  const std::vector<std::string> hexes = {"#FFB511", "#3D5588"};
  const Rgb paper = srgb_to_linear(parse_hex_color("#F5F0E6"));
  const auto lut = build_separation_lut(hexes, "#F5F0E6", n);
  const auto inks = linear_inks(hexes);
  const std::uint32_t g = 3, b = 6;
  std::vector<float> previous;
  for (std::uint32_t r = 0; r < n; ++r) {
    const Rgb target{srgb_to_linear(static_cast<float>(r) / (n - 1)),
                     srgb_to_linear(static_cast<float>(g) / (n - 1)),
                     srgb_to_linear(static_cast<float>(b) / (n - 1))};
    previous = separate_inks(inks, paper, target, previous);
    const std::size_t offset = 4 * (r + n * b + n * n * g);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(lut.data[offset + i],
                static_cast<std::uint8_t>(std::lround(previous[i] * 255.0f)))
          << "r " << r << " ink " << i;
    }
  }
}

}  // namespace
}  // namespace ondarine
