/*
 * Builds the demo picture afresh in each test and checks its size, its alpha, the exact colours at
 * a few points, and that two builds agree.
 */
#include "input/demo_image.hpp"

#include <gtest/gtest.h>

namespace ondarine {
namespace {

struct Rgb {
  // Wider than the stored bytes, so a failed comparison prints numbers, not characters.
  int r, g, b;
};

// Drops alpha and checks no bounds: x and y must lie inside the picture.
Rgb pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.data() + image.pixel_offset(x, y);
  return {p[0], p[1], p[2]};
}

TEST(DemoImage, SizeAndOpaqueEverywhere) {
  const RgbaImage image = demo_image();
  ASSERT_EQ(image.width, 1200u);
  ASSERT_EQ(image.height, 800u);
  ASSERT_EQ(image.pixels.size(), 1200u * 800u * 4u);
  // Byte 3 of each four is alpha; ASSERT stops at the first bad one instead of reporting up to
  // 960,000.
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 255) << i;
}

TEST(DemoImage, ValuesAtKnownPlaces) {
  const RgbaImage image = demo_image();
  // Wedge patches step 36 columns from x = 790, so 790 + 36 x 5 + 10 = 980 falls in patch 5,
  // counted from 0.
  const struct {
    std::uint32_t x, y;
    Rgb expected;
    const char* what;
  } cases[] = {
      {0, 0, {255, 255, 255}, "background top left: 255 x min(1, 1.105)"},
      {1199, 799, {21, 21, 21}, "background bottom right: 255 x 0.11 x 0.75"},
      {790 + 36 * 5 + 10, 100, {127, 127, 127}, "sixth wedge patch"},
      {790 + 36 * 10 + 35, 179, {255, 255, 255}, "last wedge patch corner"},
      {290, 250, {0, 160, 233}, "colour ramp start: cyan"},
      {780, 560, {0, 0, 0}, "first line centre"},
      {653, 320, {255, 255, 255}, "gray ramp top"},
  };
  for (const auto& c : cases) {
    const Rgb p = pixel(image, c.x, c.y);
    EXPECT_EQ(p.r, c.expected.r) << c.what;
    EXPECT_EQ(p.g, c.expected.g) << c.what;
    EXPECT_EQ(p.b, c.expected.b) << c.what;
  }
}

TEST(DemoImage, AlwaysTheSameBytes) { EXPECT_EQ(demo_image().pixels, demo_image().pixels); }

}  // namespace
}  // namespace ondarine
