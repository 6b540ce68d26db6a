/*
 * Pins down the rules applied to incoming files: how large pictures are reduced, which densities
 * are accepted, how recent lists are ordered and which paths count as projects. Each test calls
 * the rule functions directly with plain values, mostly at the boundaries.
 */
#include <gtest/gtest.h>

#include "app/intake_rules.hpp"

namespace ondarine {
namespace {

TEST(IntakeRules, PicturesAreFittedToTheLargestTextureSide) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(size_within_texture_side(10000, 5000, 8192), (Size{8192, 4096}));
  EXPECT_EQ(size_within_texture_side(8192, 8192, 8192), (Size{8192, 8192}));
  EXPECT_EQ(size_within_texture_side(5000, 10000, 4096), (Size{2048, 4096}));
  // In proportion the height would be 0.01, but a side never drops below one pixel.
  EXPECT_EQ(size_within_texture_side(100000, 1, 1000), (Size{1000, 1}));
}

TEST(IntakeRules, ShrinkingKeepsAFlatColour) {
  RgbaImage picture{30, 10, {}};
  for (int i = 0; i < 300; ++i) picture.pixels.insert(picture.pixels.end(), {200, 10, 50, 255});
  // A picture that already fits yields no value, so the caller keeps the one it has.
  EXPECT_FALSE(shrink_to_texture_side(picture, 30).has_value());
  auto shrunk = shrink_to_texture_side(picture, 15);
  ASSERT_TRUE(shrunk.has_value());
  EXPECT_EQ(shrunk->width, 15u);
  EXPECT_EQ(shrunk->height, 5u);
  // Pixel 17 in rows of 15 is column 2 of row 1, away from the corners.
  EXPECT_EQ(shrunk->pixels[4 * 17], 200);
  EXPECT_EQ(shrunk->pixels[4 * 17 + 1], 10);
}

TEST(IntakeRules, TheFileDensityCountsOnlyWithinItsRange) {
  EXPECT_EQ(output_dpi_from_file(72.0f), 72.0f);
  EXPECT_EQ(output_dpi_from_file(36.0f), 36.0f);
  EXPECT_EQ(output_dpi_from_file(2400.0f), 2400.0f);
  // Values outside 36 to 2400 become 300 instead of the nearest bound.
  EXPECT_EQ(output_dpi_from_file(20.0f), 300.0f);
  EXPECT_EQ(output_dpi_from_file(3000.0f), 300.0f);
  EXPECT_EQ(output_dpi_from_file(std::nullopt), 300.0f);
}

TEST(IntakeRules, RecentListsMoveAnEntryToTheFrontAndKeepTheirLimit) {
  std::vector<std::string> list;
  // Eleven entries against a limit of ten push out the oldest, p0.
  for (int i = 0; i < 11; ++i) push_recent(list, "p" + std::to_string(i), recent_files_limit);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), "p10");
  EXPECT_EQ(list.back(), "p1");
  push_recent(list, "p5", recent_files_limit);
  EXPECT_EQ(list.front(), "p5");
  EXPECT_EQ(std::count(list.begin(), list.end(), "p5"), 1);
  EXPECT_EQ(list.size(), 10u);
}

TEST(IntakeRules, ProjectFilesByTheirExtension) {
  EXPECT_TRUE(is_project_path("p.JSON"));
  EXPECT_TRUE(is_project_path("/x/y.tar.json"));
  // A leading dot alone starts a file name, not an extension.
  EXPECT_FALSE(is_project_path(".json"));
  EXPECT_FALSE(is_project_path(".."));
  EXPECT_FALSE(is_project_path("a.png"));
  EXPECT_FALSE(is_project_path("json"));
  EXPECT_FALSE(is_project_path("a.json.png"));
}

}  // namespace
}  // namespace ondarine
