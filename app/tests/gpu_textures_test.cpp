// Half-precision conversion, uploads and readback: tight rows in every format.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "gpu/gpu_context.hpp"
#include "gpu/half_float.hpp"
#include "gpu/textures.hpp"

namespace ondarine {
namespace {


class GpuTextures : public GpuTest {};

TEST(HalfFloat, ConvertsWithRoundToNearestEven) {
  struct Case {
    float value;
    std::uint16_t bits;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.0f, 0x0000},           {-0.0f, 0x8000},          {0.5f, 0x3800},
      {1.0f, 0x3C00},           {1.0f / 3.0f, 0x3555},    {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},       {65519.0f, 0x7BFF},       {65520.0f, 0x7C00},  // ties to even: infinity
      {1e10f, 0x7C00},          {-inf, 0xFC00},           {inf, 0x7C00},
      {std::ldexp(1.0f, -14), 0x0400},                     // smallest normal
      {std::ldexp(1.0f, -24), 0x0001},                     // smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},                     // a tie rounds to the even zero
      {std::ldexp(1.5f, -25), 0x0001},  {std::ldexp(3.0f, -25), 0x0002},  // 1.5 ulp ties up to 2
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},              // tie between 1 and 1+2^-10: even
      {1.0f + std::ldexp(3.0f, -11), 0x3C02},              // tie between odd and even: even above
      {-std::ldexp(1.0f, -30), 0x8000},
  };
  for (const Case& c : cases) EXPECT_EQ(f32_to_f16(c.value), c.bits) << c.value;
  const std::uint16_t nan = f32_to_f16(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan & 0x7C00, 0x7C00);
  EXPECT_NE(nan & 0x0200, 0);  // quiet
}

TEST(HalfFloat, EveryHalfValueSurvivesTheRoundTrip) {
  for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
    const std::uint16_t h = static_cast<std::uint16_t>(bits);
    if ((h & 0x7C00) == 0x7C00 && (h & 0x03FF) != 0) continue;  // NaN payloads are not kept
    ASSERT_EQ(f32_to_f16(f16_to_f32(h)), h) << std::hex << bits;
  }
}

TEST(SecondComponents, TakesTheOddElementsOfTheRange) {
  const std::vector<float> list{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(second_components(list, 0, 3), (std::vector<float>{2, 4, 6}));
  EXPECT_EQ(second_components(list, 1, 3), (std::vector<float>{4, 6}));
  EXPECT_TRUE(second_components(list, 2, 2).empty());
  EXPECT_TRUE(second_components(list, 3, 1).empty());
  EXPECT_EQ(second_components(list, 0, 10), (std::vector<float>{2, 4, 6}));  // cut to the list
}

TEST_F(GpuTextures, NewTargetsStartCleared) {
  auto target = create_target(gpu(), 5, 3, TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(target.has_value()) << target.error();
  auto bytes = read_back_texture(gpu(), *target);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, std::vector<std::uint8_t>(60, 0));
}

TEST_F(GpuTextures, ReadbackReturnsTightRowsEqualToWhatWasWritten) {
  struct Case {
    TextureFormat format;
    std::uint32_t width, height;
  };
  // Odd widths, rows of exactly 256 bytes, a single texel and the two-channel float state.
  const Case cases[] = {
      {TextureFormat::Rgba8Unorm, 65, 3}, {TextureFormat::Rgba8Unorm, 64, 2}, {TextureFormat::Rgba8Unorm, 1, 1},
      {TextureFormat::R8Unorm, 7, 5},     {TextureFormat::R16Float, 3, 3},    {TextureFormat::Rg32Float, 3, 2},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(format_name(c.format)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    auto target = create_target(gpu(), c.width, c.height, c.format);
    ASSERT_TRUE(target.has_value()) << target.error();
    std::vector<std::uint8_t> bytes(bytes_per_texel(c.format) * c.width * c.height);
    if (c.format == TextureFormat::R16Float || c.format == TextureFormat::Rg32Float) {
      // Float formats get plain finite values, so no NaN payload can be canonicalised away.
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = static_cast<std::uint8_t>(random());
        bytes[i + 1] = static_cast<std::uint8_t>(random() % 0x40);
      }
    } else {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    }
    ASSERT_TRUE(write_texture(gpu(), *target, bytes).has_value());
    auto back = read_back_texture(gpu(), *target);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, bytes);
  }
}

TEST_F(GpuTextures, TileValuesUploadAsExactHalves) {
  const std::vector<float> values{0.0f, 0.5f, 1.0f, 1.0f / 3.0f, 0.25f};
  auto tile = upload_tile_texture(gpu(), 5, 1, values);
  ASSERT_TRUE(tile.has_value()) << tile.error();
  EXPECT_EQ(tile->format(), TextureFormat::R16Float);
  auto back = read_back_texture(gpu(), *tile);
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->size(), 10u);
  const std::uint16_t expected[] = {0x0000, 0x3800, 0x3C00, 0x3555, 0x3400};
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ((*back)[2 * i] | ((*back)[2 * i + 1] << 8), expected[i]) << i;

  ThresholdTile record;
  record.width = 2;
  record.height = 1;
  record.thresholds = {0.25f, 0.75f};
  auto from_record = upload_tile_texture(gpu(), record);
  ASSERT_TRUE(from_record.has_value()) << from_record.error();
  EXPECT_EQ(read_back_texture(gpu(), *from_record).value(), (std::vector<std::uint8_t>{0x00, 0x34, 0x00, 0x3A}));
}

TEST_F(GpuTextures, RgbaUploadReadsBackAndTooShortPixelsAreRefused) {
  // The larger picture is copied to the GPU in several pieces, on several cores.
  for (const auto& [w, h] : {std::pair{3u, 2u}, std::pair{701u, 503u}}) {
    std::vector<std::uint8_t> large(4ull * w * h);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 11 + i / 4099);
    auto texture = upload_rgba_texture(gpu(), w, h, large);
    ASSERT_TRUE(texture.has_value()) << texture.error();
    EXPECT_TRUE(read_back_texture(gpu(), *texture).value() == large) << w << " x " << h;
  }
  std::vector<std::uint8_t> pixels(4 * 3 * 2);
  pixels.pop_back();
  EXPECT_FALSE(upload_rgba_texture(gpu(), 3, 2, pixels).has_value());
  EXPECT_FALSE(upload_rgba_texture(gpu(), 0, 0, {}).has_value());
  EXPECT_FALSE(upload_tile_texture(gpu(), ThresholdTile{}).has_value());
}

}  // namespace
}  // namespace ondarine
