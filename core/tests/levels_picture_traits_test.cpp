// What a picture's transparent pixels hide takes no part in its measures: the automatic levels
// and the gray test skip samples of alpha 0, and the transparency flag sees any alpha below 255.
#include "levels/picture_traits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "levels/auto_levels.hpp"

namespace ondarine {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

}  // namespace

void PrintTo(const Levels& levels, std::ostream* out) {
  *out << "(lo " << levels.lo << ", scale " << levels.scale << ", gamma " << levels.gamma << ")";
}

namespace {

// A w x h picture whose pixel i is pixel(i).
std::vector<std::uint8_t> picture_of(std::size_t pixels, const std::function<Rgba(std::size_t)>& pixel) {
  std::vector<std::uint8_t> rgba(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const Rgba p = pixel(i);
    for (std::size_t c = 0; c < 4; ++c) rgba[4 * i + c] = p[c];
  }
  return rgba;
}

// A dark, low-contrast opaque ramp: its levels stretch it and lift its gamma.
Rgba dim_ramp(std::size_t i) {
  const auto v = static_cast<std::uint8_t>(40 + (i * 7) % 60);
  return {v, v, v, 255};
}

TEST(TransparentLevels, WhatTransparentPixelsHideDoesNotMoveTheLevels) {
  // 50 x 20, every pixel sampled. The opaque half is the dim ramp; the other half is transparent
  // and hides, case by case, black, white or strong colours. The levels must be those of the
  // opaque half alone, whatever is hidden.
  constexpr std::uint32_t w = 50, h = 20;
  const std::vector<std::uint8_t> opaque_half = picture_of(w * h / 2, dim_ramp);
  const Levels alone = auto_levels(opaque_half, w, h / 2);
  ASSERT_NE(alone, Levels{});
  struct Case {
    const char* hidden;
    Rgba colour;
  };
  const Case cases[] = {{"black", {0, 0, 0, 0}}, {"white", {255, 255, 255, 0}}, {"red", {255, 0, 0, 0}},
                        {"mid gray", {128, 128, 128, 0}}};
  for (const Case& c : cases) {
    // Transparent rows interleaved with the opaque ones, so the hidden colour sits everywhere.
    const std::vector<std::uint8_t> mixed = picture_of(w * h, [&](std::size_t i) {
      const std::size_t row = i / w;
      return row % 2 == 0 ? dim_ramp((row / 2) * w + i % w) : c.colour;
    });
    EXPECT_EQ(auto_levels(mixed, w, h), alone) << c.hidden;
  }
}

TEST(TransparentLevels, PartlyTransparentSamplesCountAndNoVisibleSampleIsNeutral) {
  constexpr std::uint32_t w = 30, h = 10;
  const std::vector<std::uint8_t> faint = picture_of(w * h, [](std::size_t i) {
    Rgba p = dim_ramp(i);
    p[3] = 1;
    return p;
  });
  const std::vector<std::uint8_t> opaque = picture_of(w * h, dim_ramp);
  EXPECT_EQ(auto_levels(faint, w, h), auto_levels(opaque, w, h));
  const std::vector<std::uint8_t> clear = picture_of(w * h, [](std::size_t i) {
    Rgba p = dim_ramp(i);
    p[3] = 0;
    return p;
  });
  EXPECT_EQ(auto_levels(clear, w, h), Levels{});
}

TEST(TransparentLevels, LargePicturesSkipTransparentSamplesAtTheirStride) {
  // 1000 x 1000 samples every 4th pixel. Those samples are white and transparent but for a
  // black opaque tenth of them; the unsampled pixels are opaque mid gray. Only the black ones
  // may count.
  constexpr std::uint32_t side = 1000;
  const std::vector<std::uint8_t> rgba = picture_of(std::size_t{side} * side, [](std::size_t i) -> Rgba {
    if (i % 4 != 0) return {128, 128, 128, 255};
    return (i / 4) % 10 == 0 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 0};
  });
  const std::vector<std::uint8_t> black = picture_of(16, [](std::size_t) { return Rgba{0, 0, 0, 255}; });
  EXPECT_EQ(auto_levels(rgba, side, side), auto_levels(black, 4, 4));
}

TEST(TransparentGrayTest, ColourIsCountedAmongTheVisibleSamplesOnly) {
  // 100 x 100, every pixel sampled; the visible pixels (of alpha `alpha`) are `visible` of them,
  // `coloured` of which show colour; the rest are transparent and hide `hidden`. Gray when
  // 25 x coloured is at most visible - 1.
  struct Case {
    const char* name;
    std::size_t visible;
    std::size_t coloured;
    std::uint8_t alpha;
    Rgba hidden;
    bool gray;
  };
  const Case cases[] = {
      {"gray picture hiding red", 5000, 0, 255, {255, 0, 0, 0}, true},
      {"gray picture hiding another colour", 100, 0, 255, {0, 255, 40, 0}, true},
      {"one coloured pixel in ten visible", 10, 1, 255, {128, 128, 128, 0}, false},
      {"199 coloured in 5000 visible", 5000, 199, 255, {128, 128, 128, 0}, true},
      {"200 coloured in 5000 visible", 5000, 200, 255, {128, 128, 128, 0}, false},
      {"nothing visible, colour hidden", 0, 0, 255, {0, 0, 255, 0}, true},
      {"faint colour still counts", 10, 1, 1, {128, 128, 128, 0}, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> rgba = picture_of(100 * 100, [&](std::size_t i) -> Rgba {
      if (i >= c.visible) return c.hidden;
      return i < c.coloured ? Rgba{200, 60, 60, c.alpha} : Rgba{90, 90, 90, c.alpha};
    });
    EXPECT_EQ(is_gray_image(rgba, 100, 100), c.gray) << c.name;
  }
}

TEST(TransparencyFlag, AnyAlphaBelowFullAndOnlyWholePixels) {
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t at;  // the pixel whose alpha is `alpha`; the others are opaque
    std::uint8_t alpha;
    std::size_t bytes;  // bytes handed over
    bool transparent;
  };
  constexpr std::size_t big = std::size_t{1500} * 1500;
  const Case cases[] = {
      {"opaque", 40, 30, 0, 255, 40 * 30 * 4, false},
      {"one pixel at 254, last of a large picture", 1500, 1500, big - 1, 254, big * 4, true},
      {"one clear pixel, first", 40, 30, 0, 0, 40 * 30 * 4, true},
      {"a partial pixel past the list is not read", 40, 30, 40 * 30 - 1, 0, 40 * 30 * 4 - 1, false},
      {"bytes past the picture are not read", 4, 4, 16, 0, 17 * 4, false},
      {"empty", 0, 0, 0, 255, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rgba(std::max<std::size_t>(c.bytes, (c.at + 1) * 4), 255);
    rgba[4 * c.at + 3] = c.alpha;
    rgba.resize(c.bytes);
    EXPECT_EQ(any_pixel_transparent(rgba, c.width, c.height), c.transparent) << c.name;
  }
}

}  // namespace
}  // namespace ondarine
