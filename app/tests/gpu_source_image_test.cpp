// The source picture: its gray test, its levels and its ids.
#include <gtest/gtest.h>

#include "engine/source_image.hpp"

namespace ondarine {
namespace {

// A gray picture whose first `colour_samples` sampled pixels (every `stride`-th) show colour.
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, std::uint64_t stride, std::uint64_t colour_samples,
                                  int difference = 40) {
  std::vector<std::uint8_t> rgba(4ull * w * h, 128);
  for (std::uint64_t k = 0; k < colour_samples; ++k) rgba[4 * (k * stride) + 2] = static_cast<std::uint8_t>(128 + difference);
  return rgba;
}

TEST(GrayTest, BoundaryOfTheSampledColourShare) {
  // 1200 x 800 samples every 9th pixel; (n - 1) / 9 = 106,666 allows 4,266 colour samples.
  EXPECT_TRUE(is_gray_image(picture(1200, 800, 9, 4266), 1200, 800));
  EXPECT_FALSE(is_gray_image(picture(1200, 800, 9, 4267), 1200, 800));
  // Colour between the sampled pixels is not seen.
  std::vector<std::uint8_t> between = picture(1200, 800, 9, 0);
  for (std::size_t i = 1; i < 1200 * 800; i += 9) between[4 * i] = 0;
  EXPECT_TRUE(is_gray_image(between, 1200, 800));
}

TEST(GrayTest, SmallPicturesSampleEveryPixel) {
  // 100 x 100: every pixel, (n - 1) / 1 = 9,999 allows 399 colour pixels.
  EXPECT_TRUE(is_gray_image(picture(100, 100, 1, 399), 100, 100));
  EXPECT_FALSE(is_gray_image(picture(100, 100, 1, 400), 100, 100));
}

TEST(GrayTest, DifferencesUpToTwelveAndDegeneratePicturesAreGray) {
  EXPECT_TRUE(is_gray_image(picture(10, 10, 1, 100, 12), 10, 10));
  EXPECT_FALSE(is_gray_image(picture(10, 10, 1, 100, 13), 10, 10));
  EXPECT_TRUE(is_gray_image({}, 0, 0));
  EXPECT_TRUE(is_gray_image(std::vector<std::uint8_t>(4 * 99, 0), 10, 10));
  // A coloured picture whose byte list is one pixel short counts as gray.
  std::vector<std::uint8_t> short_list = picture(10, 10, 1, 100, 100);
  short_list.resize(4 * 99);
  EXPECT_TRUE(is_gray_image(short_list, 10, 10));
}

TEST(SourceImage, TakesLevelsGrayFlagAndFreshIds) {
  std::vector<std::uint8_t> pixels(4 * 64 * 64);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = pixels[i + 1] = pixels[i + 2] = static_cast<std::uint8_t>((i / 4) % 200);
    pixels[i + 3] = 255;
  }
  const Levels expected = auto_levels(pixels, 64, 64);
  const SourceImage first = SourceImage::create(pixels, 64, 64, "a.png");
  const std::uint64_t between = take_next_id();
  const SourceImage second = SourceImage::create(pixels, 64, 64, "a.png");
  EXPECT_EQ(first.levels, expected);
  EXPECT_TRUE(first.gray);
  EXPECT_EQ(between, first.id + 1);
  EXPECT_EQ(second.id, between + 1);
  EXPECT_EQ(first.name, "a.png");
  ASSERT_TRUE(first.pixels);
  EXPECT_EQ(*first.pixels, pixels);

  const SourceImage short_image = SourceImage::create(std::vector<std::uint8_t>(7, 9), 3, 3, "thumb");
  EXPECT_TRUE(short_image.gray);
  EXPECT_EQ(short_image.levels, (Levels{0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(short_image.pixels->size(), 7u);
}

}  // namespace
}  // namespace ondarine
