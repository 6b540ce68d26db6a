// Hostile and damaged picture files against every decoder: empty files, files cut at several
// places, headers that promise more pixels than the file holds, and a top-down BMP. Each must
// end as a clear error (naming a cut file where the format can tell) or as the right picture,
// never as a crash, a hang or a picture padded with invented pixels. Runs under the sanitizers.
#include "codec/png_encode.hpp"
#include "input/decode.hpp"
#include "picture_fixtures.hpp"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <string>
#include <vector>

namespace ondarine {
namespace {

using namespace picture_fixtures;

Bytes noise(std::size_t count) {
  Bytes bytes(count);
  std::uint32_t state = 12345;
  for (std::uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

Bytes make_webp() {
  const Bytes rgba = noise(16 * 16 * 4);
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 16, 16, 16 * 4, &encoded);
  Bytes file(encoded, encoded + size);
  WebPFree(encoded);
  return file;
}

void put_u32_at(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct Damaged {
  std::string what;
  ImageFormat format;
  Bytes bytes;
  std::string error_has;  // "" when any error will do
};

// A decoder that can tell a cut file says "tronqué"; a TIFF cut inside its directory fails with
// libtiff's own text instead.
std::vector<Damaged> damaged_files() {
  constexpr std::size_t tiff_data_at = 8 + 2 + 12 * 9 + 4;
  const struct {
    const char* name;
    ImageFormat format;
    Bytes whole;
    bool trailer_unread;  // the decoder stops after the first frame and never reads the last byte
  } valid[] = {
      {"PNG", ImageFormat::Png, encode_png(24, 24, PngColor::Rgb, 8, noise(24 * 24 * 3), std::nullopt), false},
      {"JPEG", ImageFormat::Jpeg, make_jpeg(32, 32, 3, noise(32 * 32 * 3), 72), false},
      {"WebP", ImageFormat::WebP, make_webp(), false},
      {"GIF", ImageFormat::Gif, make_gif(), true},
      {"BMP", ImageFormat::Bmp, make_bmp(), false},
      {"TIFF", ImageFormat::Tiff, make_gray_tiff(8, 8), false},
  };
  std::vector<Damaged> cases;
  for (const auto& v : valid) {
    EXPECT_TRUE(decode_image_as(v.whole, v.format).has_value()) << v.name << " fixture";
    cases.push_back({std::string(v.name) + " empty", v.format, {}, ""});
    const std::size_t n = v.whole.size();
    std::vector<std::size_t> cuts = {n / 4, n / 2, n * 3 / 4};
    if (!v.trailer_unread) cuts.push_back(n - 1);
    for (const std::size_t cut : cuts) {
      const bool knows = v.format != ImageFormat::Tiff || cut >= tiff_data_at;
      cases.push_back({std::string(v.name) + " cut at " + std::to_string(cut) + " of " + std::to_string(n),
                       v.format, Bytes(v.whole.begin(), v.whole.begin() + static_cast<std::ptrdiff_t>(cut)),
                       knows ? "tronqué" : ""});
    }
  }

  // Headers that promise far more than the few bytes that follow.
  Bytes bmp = make_bmp();
  put_u32_at(bmp, 18, 8000);
  put_u32_at(bmp, 22, 8000);
  bmp.resize(58);
  cases.push_back({"BMP of 58 bytes claiming 8000 x 8000", ImageFormat::Bmp, bmp, "BMP tronqué"});
  cases.push_back({"TIFF claiming 8000 x 8000", ImageFormat::Tiff, make_gray_tiff(8, 8, 8000, 8000), "TIFF tronqué"});
  Bytes webp = make_webp();
  put_u32_at(webp, 4, 50'000'000);
  cases.push_back({"WebP claiming 50 MB", ImageFormat::WebP, webp, "WebP tronqué"});
  return cases;
}

TEST(HostilePictures, DamagedFilesAreRefusedWithTheirReason) {
  for (const Damaged& c : damaged_files()) {
    const auto decoded = decode_image_as(c.bytes, c.format);
    ASSERT_FALSE(decoded.has_value()) << c.what << " decoded as " << decoded->width << " x " << decoded->height;
    EXPECT_FALSE(decoded.error().empty()) << c.what;
    if (!c.error_has.empty()) {
      EXPECT_NE(decoded.error().find(c.error_has), std::string::npos) << c.what << ": " << decoded.error();
    }
  }
}

TEST(HostilePictures, TopDownBmpDecodesUpright) {
  const auto bottom_up = decode_image_as(make_bmp(false), ImageFormat::Bmp);
  const auto top_down = decode_image_as(make_bmp(true), ImageFormat::Bmp);
  ASSERT_TRUE(bottom_up.has_value()) << bottom_up.error();
  ASSERT_TRUE(top_down.has_value()) << top_down.error();
  EXPECT_EQ(top_down->width, 2u);
  EXPECT_EQ(top_down->height, 2u);
  // First row (top): blue, white.
  EXPECT_EQ(Bytes(top_down->pixels.begin(), top_down->pixels.begin() + 8),
            (Bytes{0, 0, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(top_down->pixels, bottom_up->pixels);
}

}  // namespace
}  // namespace ondarine
