// The file side of picture input: the decoder follows the file name's extension, not the content.
#include "codec/png_encode.hpp"
#include "input/decode.hpp"
#include "picture_fixtures.hpp"

#include <gtest/gtest.h>

namespace ondarine {
namespace {

using namespace picture_fixtures;
namespace fs = std::filesystem;

// Writes the same PNG bytes under three names, so that a difference in outcome can come from the
// extension alone, then tries an absent file and undecodable bytes in memory.
TEST(DecodeImage, FileDecoderFollowsTheExtension) {
  const Bytes png = encode_png(3, 2, PngColor::Rgb, 8, six_rgb, std::nullopt);
  const fs::path upper = temp_path("photo.PNG");
  const fs::path named_jpeg = temp_path("photo.jpg");
  const fs::path unknown = temp_path("photo.xyz");
  write_bytes(upper, png);
  write_bytes(named_jpeg, png);
  write_bytes(unknown, png);

  // The upper-case extension must still select the PNG decoder.
  const auto decoded = decode_image(upper);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->pixels, rgba_of_rgb(six_rgb));

  const auto as_jpeg = decode_image(named_jpeg);
  ASSERT_FALSE(as_jpeg.has_value());
  EXPECT_NE(as_jpeg.error().find("JPEG"), std::string::npos) << as_jpeg.error();

  const auto other = decode_image(unknown);
  ASSERT_FALSE(other.has_value());
  // These errors are plain strings in French, unlike the PictureFailure values that are worded
  // later.
  EXPECT_NE(other.error().find("non pris en charge"), std::string::npos) << other.error();

  const fs::path missing = temp_path("absent.png");
  const auto none = decode_image(missing);
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().find(missing.string()), std::string::npos) << none.error();

  EXPECT_FALSE(decode_image_memory(Bytes{1, 2, 3, 4, 5, 6, 7, 8}).has_value());
  // The signature and header chunk take 8 + 25 = 33 bytes, so 40 bytes stop 7 into the next chunk:
  // recognisable as PNG, but without pixels.
  EXPECT_FALSE(decode_image_memory(Bytes(png.begin(), png.begin() + 40)).has_value());

  for (const auto& p : {upper, named_jpeg, unknown}) fs::remove(p);
}

}  // namespace
}  // namespace ondarine
