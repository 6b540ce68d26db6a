// Small files whose headers declare 11585 x 11585 pixels, each made from a valid picture of
// 16 x 16 with its size changed: every reader refuses them from what their data can hold, under
// a bound of 64 MiB of address space, where a reader that took memory for the declared picture
// first would fail. A JPEG that repeats one scan hundreds of times, or whose scans pass over a
// large picture too often, is refused for its scans, and an animation's first frame costs one
// canvas, not three.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "lying_pictures.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ondarine {
namespace {

using namespace lying_pictures;

// What decoding gives: the picture's size or the refusal's French text.
std::string decoded_text(const Bytes& file) {
  const auto image = decode_image_memory(file);
  return image ? std::to_string(image->width) + " x " + std::to_string(image->height) : image.error();
}

struct Lie {
  const char* name;
  Bytes file;
  std::string refusal;  // in French
  // libwebp takes address space for a whole lossless picture before it reads a pixel, and
  // touches it only as the pixels come.
  std::uint64_t address_space_mib = 64;
};

std::vector<Lie> lies() {
  std::vector<Lie> all = {
      {"baseline JPEG, gray", jpeg_claiming(1, false), "JPEG tronqué"},
      {"baseline JPEG, RGB", jpeg_claiming(3, false), "JPEG tronqué"},
      {"baseline JPEG, CMYK", jpeg_claiming(4, false), "JPEG tronqué"},
      {"progressive JPEG, RGB", jpeg_claiming(3, true), "JPEG tronqué"},
      {"lossy WebP", webp_claiming(false), "WebP tronqué"},
      {"lossless WebP", webp_claiming(true), "WebP tronqué", 700},
      {"GIF with an 11585 x 11585 frame", gif_claiming(), "GIF tronqué"},
      {"TIFF of one JPEG strip", tiff_jpeg_claiming(), "TIFF tronqué"},
      {"TIFF of one JPEG strip whose frame declares 16 x 16", tiff_jpeg_claiming(false), "TIFF tronqué"},
      {"BMP of 254 bits per pixel", bmp_of_254_bits(), "BMP tronqué"},
      {"TIFF of old-style JPEG, its one strip 10 zero bytes", tiff_old_jpeg_claiming(), "TIFF tronqué"},
  };
  // Strips of the codes that libtiff here can write.
  for (const auto& [compression, name] : {std::pair{COMPRESSION_CCITTFAX4, "TIFF of one G4 fax strip"},
                                          std::pair{COMPRESSION_CCITTFAX3, "TIFF of one G3 fax strip"},
                                          std::pair{COMPRESSION_LZMA, "TIFF of one LZMA strip"},
                                          std::pair{COMPRESSION_ZSTD, "TIFF of one ZSTD strip"}}) {
    if (TIFFIsCODECConfigured(compression)) all.push_back({name, tiff_strip_claiming(compression), "TIFF tronqué"});
  }
  return all;
}

TEST(PictureLies, HeadersDeclaringMoreThanTheDataHoldsAreRefused) {
  for (const Lie& l : lies()) {
    ASSERT_LT(l.file.size(), 2000u) << l.name;
    const auto image = read_picture_memory(l.file);
    ASSERT_FALSE(image.has_value()) << l.name << " read as " << image->width << " x " << image->height;
    EXPECT_EQ(image.error().fault, PictureFault::Truncated) << l.name;
    EXPECT_EQ(picture_failure_french(image.error()), l.refusal) << l.name;
  }
}

// A flat picture with tables made for it takes the fewest bits a JPEG can: one for each block's
// DC code and one for its end of block. It is read, gray or in colour, as progressive too.
TEST(PictureLies, TheLeanestHonestJpegsAreRead) {
  for (const int components : {1, 3}) {
    for (const bool progressive : {false, true}) {
      const Bytes flat(std::size_t{512} * 512 * components, 128);
      const Bytes file = picture_writers::jpeg_file(512, 512, components, flat, 75, progressive, 72, true);
      const auto image = read_picture_memory(file);
      ASSERT_TRUE(image.has_value()) << components << " " << progressive << ": " << picture_failure_french(image.error());
      EXPECT_EQ(image->width, 512u);
      // Flat mid-gray, as coded.
      for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        ASSERT_EQ(Bytes(image->pixels.begin() + i, image->pixels.begin() + i + 4), (Bytes{128, 128, 128, 255})) << i;
      }
    }
  }
}

#if !defined(_WIN32)

TEST(PictureLies, RefusedWithoutMemoryForTheDeclaredPicture) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  for (const Lie& l : lies()) {
    const std::string got =
        test_support::under_address_limit_touching(l.address_space_mib << 20, 64, [&] { return decoded_text(l.file); });
    EXPECT_EQ(got, l.refusal) << l.name;
  }
}

#endif

// The same TIFF layouts, over data that fills them, are read: the bounds are the codes' own.
TEST(PictureLies, TiffStripsThatFillTheirPictureAreRead) {
  const std::uint32_t width = 64, height = 48;
  for (const std::uint16_t compression :
       {COMPRESSION_JPEG, COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3, COMPRESSION_LZMA, COMPRESSION_ZSTD}) {
    if (!TIFFIsCODECConfigured(compression)) continue;
    const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    picture_writers::TiffLayout layout{.width = width, .height = height, .bits = std::uint16_t(fax ? 1 : 8),
                                       .photometric = std::uint16_t(fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK),
                                       .compression = compression, .rows_per_strip = 16};
    // White, or a flat gray that JPEG keeps exactly.
    const Bytes samples = fax ? Bytes(width * height / 8, 0) : Bytes(width * height, 77);
    const auto image = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
    ASSERT_TRUE(image.has_value()) << compression << ": " << picture_failure_french(image.error());
    const std::uint8_t gray = fax ? 255 : 77;
    Bytes expected;
    for (std::uint32_t i = 0; i < width * height; ++i) expected.insert(expected.end(), {gray, gray, gray, 255});
    EXPECT_EQ(image->pixels, expected) << compression;
  }
}

#if !defined(_WIN32)

// Each scan of end-of-band runs codes 2.1 million blocks in 132 bytes: a file of a few hundred
// kilobytes would make libjpeg pass over its coefficients thousands of times, after taking them
// whole, 268 MB. It is refused from its markers, before libjpeg takes that memory, whether it has
// more scans than any encoder writes or only passes over the picture more often than one does.
TEST(PictureLies, AJpegWhoseScansPassOverALargePictureTooOftenIsRefused) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  for (const int passes : {4000, 60}) {
    const Bytes file = jpeg_of_passes(passes);
    const std::string got = test_support::under_address_limit(std::uint64_t{64} << 20, [&] { return decoded_text(file); });
    EXPECT_EQ(got, "JPEG illisible : trop de passes") << passes << " passes";
  }
}

// Bytes that libjpeg steps over where a marker should be: a stray byte between two segments, or
// an application segment whose length is below its own two bytes, which libjpeg takes as empty.
// The scans after them are as much work as any.
struct Sidestep {
  const char* name;
  Bytes (*made)(const Bytes& jpeg);
};

const Sidestep sidesteps[] = {
    {"a zero byte after the frame header",
     [](const Bytes& jpeg) { return inserted(jpeg, marker_at(jpeg, 0xC2) + 2 + 11, {0x00}); }},
    {"an empty APP1 segment after the start marker", [](const Bytes& jpeg) { return inserted(jpeg, 2, {0xFF, 0xE1, 0, 0}); }},
};

TEST(PictureLies, AJpegOfTooManyPassesIsRefusedWhateverLibjpegStepsOver) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  const Bytes file = jpeg_of_passes(98);
  for (const Sidestep& s : sidesteps) {
    const Bytes stepped = s.made(file);
    const std::string got = test_support::under_address_limit(std::uint64_t{64} << 20, [&] { return decoded_text(stepped); });
    EXPECT_EQ(got, "JPEG illisible : trop de passes") << s.name;
  }
}

// The same scans as the one JPEG strip of a TIFF are as much work: refused alike, and read over a
// smaller picture.
TEST(PictureLies, ATiffJpegStripOfTooManyPassesIsRefused) {
  const auto small = read_picture_memory(tiff_claiming(COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 1, 8, jpeg_of_passes(90, 1024), 1024, 1024));
  ASSERT_TRUE(small.has_value()) << picture_failure_french(small.error());
  EXPECT_EQ(std::ranges::count(small->pixels, 128), std::ptrdiff_t{1024} * 1024 * 3);
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  const Bytes file = tiff_claiming(COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 1, 8, jpeg_of_passes(98));
  EXPECT_EQ(test_support::under_address_limit(std::uint64_t{64} << 20, [&] { return decoded_text(file); }),
            "TIFF illisible : trop de passes");
}

#endif

// As many passes over a smaller picture are little work: read, every sample as coded, with the
// bytes that libjpeg steps over too.
TEST(PictureLies, AJpegOfManyPassesOverASmallPictureIsRead) {
  const Bytes file = jpeg_of_passes(90, 1024);
  std::vector<std::pair<const char*, Bytes>> files = {{"as written", file}};
  for (const Sidestep& s : sidesteps) files.emplace_back(s.name, s.made(file));
  for (const auto& [name, bytes] : files) {
    const auto image = read_picture_memory(bytes);
    ASSERT_TRUE(image.has_value()) << name << ": " << picture_failure_french(image.error());
    ASSERT_EQ(image->width, 1024u) << name;
    EXPECT_EQ(std::ranges::count(image->pixels, 128), std::ptrdiff_t{1024} * 1024 * 3) << name;
  }
}

// One scan of DC coefficients and 31 of AC bands, as an encoder's script writes them, over the
// largest picture read: 32 passes over its 1449 x 1449 blocks.
TEST(PictureLies, ThirtyTwoPassesOverTheLargestPictureAreRead) {
  const auto image = read_picture_memory(jpeg_of_passes(31, lie, true));
  ASSERT_TRUE(image.has_value()) << picture_failure_french(image.error());
  ASSERT_EQ(image->width, lie);
  ASSERT_EQ(image->height, lie);
  EXPECT_EQ(std::ranges::count(image->pixels, 128), std::ptrdiff_t{lie} * lie * 3);
}

// Old-style JPEG, the JPEG's header where the interchange-format tag points and its coded data
// as the strip, reads as the same JPEG does alone.
TEST(PictureLies, AnOldStyleJpegTiffReadsAsItsJpeg) {
  Bytes samples(std::size_t{64} * 48);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const Bytes jpeg = picture_writers::jpeg_file(64, 48, 1, samples, 90, false, 72);
  const auto alone = read_picture_memory(jpeg);
  ASSERT_TRUE(alone.has_value()) << picture_failure_french(alone.error());
  const auto image = read_picture_memory(tiff_old_jpeg(jpeg, 64, 48, 1, 1));
  ASSERT_TRUE(image.has_value()) << picture_failure_french(image.error());
  EXPECT_EQ(image->pixels, alone->pixels);
}

#if !defined(_WIN32)

// A tile of 11584 x 11584 pixels for a picture of 64 x 64 would cost the tile; it is refused, and a
// small picture in one tile of the common 256 x 256 is read.
TEST(PictureLies, ATileFarLargerThanItsPictureIsRefused) {
  Bytes tile(256 * 256, 0);
  for (std::size_t y = 0; y < 10; ++y) {
    for (std::size_t x = 0; x < 10; ++x) tile[y * 256 + x] = static_cast<std::uint8_t>(20 * x + y);
  }
  const auto small = read_picture_memory(tiff_of_one_tile(10, 10, 256, 1, tile));
  ASSERT_TRUE(small.has_value()) << picture_failure_french(small.error());
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) EXPECT_EQ(small->pixels[small->pixel_offset(x, y)], 20 * x + y) << x << ", " << y;
  }
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  const Bytes file = tiff_tile_beyond_picture();
  EXPECT_EQ(test_support::under_address_limit(std::uint64_t{64} << 20, [&] { return decoded_text(file); }),
            "TIFF illisible : variante non prise en charge");
}

#endif

TEST(PictureLies, AJpegOfHundredsOfScansIsRefused) {
  const Bytes plain = jpeg_repeating_a_scan(64, 64, 0);
  const auto read = read_picture_memory(plain);
  ASSERT_TRUE(read.has_value()) << picture_failure_french(read.error());
  // A few dozen scans are still read, the same picture.
  const auto repeated = read_picture_memory(jpeg_repeating_a_scan(64, 64, 40));
  ASSERT_TRUE(repeated.has_value()) << picture_failure_french(repeated.error());
  EXPECT_EQ(repeated->pixels, read->pixels);
  const auto bomb = read_picture_memory(jpeg_repeating_a_scan(64, 64, 500));
  ASSERT_FALSE(bomb.has_value());
  EXPECT_EQ(bomb.error().fault, PictureFault::TooManyScans);
  EXPECT_EQ(picture_failure_french(bomb.error()), "JPEG illisible : trop de passes");
}

#if !defined(_WIN32)

TEST(PictureLies, AnAnimationsFirstFrameTakesOneCanvas) {
  // The frame sits at (4, 2) on a transparent canvas.
  const auto small = read_picture_memory(animated_webp(10, 8));
  ASSERT_TRUE(small.has_value()) << picture_failure_french(small.error());
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 4 && x < 8 && y >= 2 && y < 6;
      const std::uint8_t* p = small->pixels.data() + small->pixel_offset(x, y);
      EXPECT_EQ(Bytes(p, p + 4), inside ? Bytes(4, 200) : Bytes(4, 0)) << x << ", " << y;
    }
  }
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  // 11585 x 11585 RGBA is 537 MB: room for one canvas and a half, not for two.
  const std::uint64_t headroom = std::uint64_t{800} << 20;
  EXPECT_EQ(test_support::under_address_limit(headroom, [] { return decoded_text(animated_webp(lie, lie)); }),
            "11585 x 11585");
}

#endif

}  // namespace
}  // namespace ondarine
