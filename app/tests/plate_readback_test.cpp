// Plate readback: the split of packed texels into two-level bitmaps, the plate counts of the ink
// modes, and the readback of real targets with the validation layer watching.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include "engine/plate_readback.hpp"
#include "gpu/textures.hpp"
#include "presets/plates.hpp"

namespace ondarine {
namespace {

TEST(SplitPlates, TopBitMeansInk) {
  const std::vector<std::uint8_t> texels = {255, 0, 128, 127};
  const PlateBitmaps plates = split_plates(texels, 2, 2, 1, 1);
  EXPECT_EQ(plates.width, 2u);
  EXPECT_EQ(plates.height, 2u);
  ASSERT_EQ(plates.plates.size(), 1u);
  EXPECT_EQ(plates.plates[0], (std::vector<std::uint8_t>{0, 255, 0, 255}));
}

TEST(SplitPlates, ChannelsInPlateOrderAndPlatesPastTheTexelArePaper) {
  // Two pixels of four channels: plate i reads channel i.
  const std::vector<std::uint8_t> texels = {255, 0, 200, 0, 0, 255, 0, 130};
  PlateBitmaps plates = split_plates(texels, 2, 1, 4, 3);
  ASSERT_EQ(plates.plates.size(), 3u);
  EXPECT_EQ(plates.plates[0], (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(plates.plates[1], (std::vector<std::uint8_t>{255, 0}));
  EXPECT_EQ(plates.plates[2], (std::vector<std::uint8_t>{0, 255}));
  // A one-channel texture holds no second plate.
  plates = split_plates(std::vector<std::uint8_t>{255, 255}, 2, 1, 1, 2);
  ASSERT_EQ(plates.plates.size(), 2u);
  EXPECT_EQ(plates.plates[1], (std::vector<std::uint8_t>{255, 255}));
  // A short list is never read past its end.
  plates = split_plates(std::vector<std::uint8_t>{255, 255, 255, 255, 255}, 2, 1, 4, 1);
  EXPECT_EQ(plates.plates[0], (std::vector<std::uint8_t>{0, 255}));
}

TEST(SplitPlates, LargePlatesSplitOnEveryCoreMatchPixelByPixel) {
  // More pixels than one piece of work holds, so several threads split them.
  const std::uint32_t width = 701, height = 503;
  std::vector<std::uint8_t> texels(4ull * width * height);
  std::uint32_t grain = 99;
  for (auto& t : texels) t = static_cast<std::uint8_t>((grain = grain * 1664525u + 1013904223u) >> 24);
  const PlateBitmaps plates = split_plates(texels, width, height, 4, 5);
  ASSERT_EQ(plates.plates.size(), 5u);
  for (std::size_t j = 0; j < std::size_t{width} * height; ++j) {
    for (std::size_t plate = 0; plate < 4; ++plate) {
      ASSERT_EQ(plates.plates[plate][j], texels[4 * j + plate] >= 128 ? 0 : 255) << j << " " << plate;
    }
    ASSERT_EQ(plates.plates[4][j], 255) << j;
  }
}

TEST(SplitPlates, PlateCountsOfTheInkModes) {
  struct Case {
    const char* mode;
    std::size_t inks;
    bool under;
    std::uint32_t plates;
  };
  const Case cases[] = {
      {"k", 0, false, 1},    {"k", 0, true, 2},    {"cmyk", 0, false, 4}, {"cmyk", 0, true, 4},
      {"spot", 2, true, 3},  {"spot", 2, false, 2}, {"spot", 0, false, 1}, {"spot", 0, true, 2},
      {"spot", 4, true, 4},  {"spot", 6, false, 4},
  };
  const std::vector<std::uint8_t> texels(4 * 4, 255);
  for (const Case& c : cases) {
    ImgParams img;
    img.mode = c.mode;
    img.under = c.under;
    img.inks.assign(c.inks, Ink{});
    EXPECT_EQ(split_plates(texels, 2, 2, 4, plate_count(img)).plates.size(), c.plates)
        << c.mode << " " << c.inks << " " << c.under;
  }
}

class PlateReadback : public GpuTest {};

TEST_F(PlateReadback, ReadsEveryPlateOfATarget) {
  // 65 pixels wide: the GPU rows are padded, the bitmaps are not.
  const std::uint32_t w = 65, h = 3;
  std::vector<std::uint8_t> texels(4 * w * h, 0);
  for (std::uint32_t i = 0; i < w * h; ++i) texels[4 * i + (i % 4)] = 255;
  auto target = create_target(gpu(), w, h, TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(target.has_value());
  ASSERT_TRUE(write_texture(gpu(), *target, texels).has_value());
  auto plates = read_back_plates(gpu(), &*target, 4);
  ASSERT_TRUE(plates.has_value()) << plates.error();
  ASSERT_TRUE(plates->has_value());
  const PlateBitmaps& got = **plates;
  EXPECT_EQ(got.width, w);
  EXPECT_EQ(got.height, h);
  ASSERT_EQ(got.plates.size(), 4u);
  for (std::uint32_t p = 0; p < 4; ++p) {
    ASSERT_EQ(got.plates[p].size(), w * h);
    for (std::uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(got.plates[p][i], i % 4 == p ? 0 : 255) << p << " " << i;
  }
}

TEST_F(PlateReadback, NothingWithoutPlates) {
  auto none = read_back_plates(gpu(), nullptr, 1);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  const RenderTarget empty;
  auto invalid = read_back_plates(gpu(), &empty, 1);
  ASSERT_TRUE(invalid.has_value());
  EXPECT_FALSE(invalid->has_value());
}

}  // namespace
}  // namespace ondarine
