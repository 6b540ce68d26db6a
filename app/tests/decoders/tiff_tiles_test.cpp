// Every sample layout that libtiff writes in tiles, and in strips of a few rows, reads as the same
// picture stored in one strip: gray, min-is-white, palette, RGB, CMYK and YCbCr in blocks of every
// size, at every depth each allows, with no extra sample, an associated, unassociated or
// unspecified one, or two, interleaved and in separate planes, on a picture whose width is no
// multiple of the tile's (an odd number of YCbCr's 4-pixel blocks too) and on one narrower than a
// tile; the alpha of RGB and CMYK reads as stored.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "lying_pictures.hpp"
#include "picture_fixtures.hpp"
#include "picture_writers.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ondarine {
namespace {

using namespace picture_fixtures;

struct Kind {
  const char* name;
  std::uint16_t photometric;
  std::uint16_t colours;
  std::vector<std::uint16_t> depths;
  std::array<std::uint16_t, 2> subsampling = {1, 1};
};

struct Extras {
  const char* name;
  std::vector<std::uint16_t> kinds;
};

std::string describe(const Kind& kind, std::uint16_t bits, const Extras& extras, bool separate, std::uint32_t width,
                     std::uint16_t compression) {
  return std::string(kind.name) + " " + std::to_string(bits) + " bits, " + extras.name + (separate ? ", planes" : "") +
         ", " + std::to_string(width) + " x 29" + (compression == COMPRESSION_NONE ? "" : ", LZW");
}

// Pixels that differ between two pictures of one size.
std::size_t differing_pixels(const RgbaImage& a, const RgbaImage& b) {
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    if (!std::equal(a.pixels.begin() + i, a.pixels.begin() + i + 4, b.pixels.begin() + i)) ++differing;
  }
  return differing;
}

// Pixels whose alpha is not the stored sample `at` of `samples` interleaved samples a pixel.
std::size_t alpha_not_as_stored(const RgbaImage& image, const Bytes& stored, std::size_t samples, std::size_t at,
                                std::uint16_t bits) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < image.pixels.size() / 4; ++i) {
    std::uint32_t alpha = stored[(i * samples + at) * bits / 8];
    if (bits == 16) {
      std::uint16_t sample = 0;
      std::memcpy(&sample, &stored[(i * samples + at) * 2], 2);
      alpha = (sample * 255u + 32767) / 65535;
    }
    if (image.pixels[4 * i + 3] != alpha) ++wrong;
  }
  return wrong;
}

TEST(TiffTiles, EveryTiledLayoutReadsAsItsOneStripTwin) {
  const Kind kinds[] = {
      {"gray", PHOTOMETRIC_MINISBLACK, 1, {1, 2, 4, 8, 16}},
      {"min-is-white", PHOTOMETRIC_MINISWHITE, 1, {1, 2, 4, 8, 16}},
      {"palette", PHOTOMETRIC_PALETTE, 1, {1, 2, 4, 8}},
      {"RGB", PHOTOMETRIC_RGB, 3, {8, 16}},
      {"CMYK", PHOTOMETRIC_SEPARATED, 4, {8, 16}},
      {"YCbCr", PHOTOMETRIC_YCBCR, 3, {8}},
      {"YCbCr 2 x 1", PHOTOMETRIC_YCBCR, 3, {8}, {2, 1}},
      {"YCbCr 2 x 2", PHOTOMETRIC_YCBCR, 3, {8}, {2, 2}},
      {"YCbCr 4 x 1", PHOTOMETRIC_YCBCR, 3, {8}, {4, 1}},
      {"YCbCr 4 x 2", PHOTOMETRIC_YCBCR, 3, {8}, {4, 2}},
      {"YCbCr 4 x 4", PHOTOMETRIC_YCBCR, 3, {8}, {4, 4}},
      {"YCbCr 1 x 2", PHOTOMETRIC_YCBCR, 3, {8}, {1, 2}},
      {"YCbCr 1 x 4", PHOTOMETRIC_YCBCR, 3, {8}, {1, 4}},
      {"YCbCr 2 x 4", PHOTOMETRIC_YCBCR, 3, {8}, {2, 4}},
  };
  const Extras extras[] = {
      {"no extra sample", {}},
      {"associated alpha", {EXTRASAMPLE_ASSOCALPHA}},
      {"unassociated alpha", {EXTRASAMPLE_UNASSALPHA}},
      {"an unspecified extra", {EXTRASAMPLE_UNSPECIFIED}},
      {"alpha and an unspecified extra", {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}},
      {"two unspecified extras", {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED}},
  };
  int compared = 0, plain_refused = 0;
  for (const Kind& kind : kinds) {
    const bool ycbcr = kind.photometric == PHOTOMETRIC_YCBCR;
    const auto [block_width, block_height] = kind.subsampling;
    for (const std::uint16_t bits : kind.depths) {
      for (const Extras& extra : extras) {
        // YCbCr has no extra samples.
        if (ycbcr && !extra.kinds.empty()) continue;
        for (const bool separate : {false, true}) {
          const auto samples_per_pixel = static_cast<std::uint16_t>(kind.colours + extra.kinds.size());
          // Contiguous samples of less than a byte come one to a pixel; planes of them are no
          // different from interleaved ones. YCbCr in blocks is interleaved.
          if (bits < 8 && samples_per_pixel > 1) continue;
          if (separate && (samples_per_pixel == 1 || block_width * block_height > 1)) continue;
          // 19 pixels are an odd number of 4-pixel blocks.
          for (const std::uint32_t width : {37u, 19u, 13u}) {
            for (const std::uint16_t compression : {std::uint16_t{COMPRESSION_NONE}, std::uint16_t{COMPRESSION_LZW}}) {
              // LZW only where the layouts differ most: 8-bit gray and palette with extras, YCbCr.
              if (compression == COMPRESSION_LZW && !ycbcr && (bits != 8 || extra.kinds.empty() || kind.colours != 1)) continue;
              picture_writers::TiffLayout layout{.width = width, .height = 29, .samples_per_pixel = samples_per_pixel,
                                                 .bits = bits, .photometric = kind.photometric,
                                                 .compression = compression, .extras = extra.kinds,
                                                 .separate_planes = separate, .subsampling = kind.subsampling};
              if (kind.photometric == PHOTOMETRIC_PALETTE) layout.colormap = picture_writers::spread_colormap(bits);
              const std::size_t row = (std::size_t{width} * samples_per_pixel * bits + 7) / 8;
              const std::size_t blocks = std::size_t{(width + block_width - 1) / block_width} *
                                         ((layout.height + block_height - 1) / block_height);
              // Noise in every sample, so that a sample read from a neighbour's place shows.
              const Bytes samples = lying_pictures::noise(block_width * block_height > 1
                                                              ? blocks * (block_width * block_height + 2)
                                                              : row * layout.height);
              const std::string what = describe(kind, bits, extra, separate, width, compression);
              const auto plain = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
              layout.tile_side = 16;
              const auto tiled = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
              layout.tile_side = 0, layout.rows_per_strip = 8;
              const auto strips = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
              if (!plain.has_value()) {
                // A layout that is not read at all is refused alike in tiles and strips.
                ASSERT_EQ(plain.error().fault, PictureFault::Unsupported) << what << ": " << picture_failure_french(plain.error());
                for (const auto* twin : {&tiled, &strips}) {
                  ASSERT_FALSE(twin->has_value()) << what << ": read in tiles or strips only";
                  EXPECT_EQ(twin->error().fault, PictureFault::Unsupported) << what;
                }
                ++plain_refused;
                continue;
              }
              for (const auto& [twin, name] : {std::pair{&tiled, "tiles"}, std::pair{&strips, "strips of 8"}}) {
                ASSERT_TRUE(twin->has_value()) << what << " in " << name << ": " << picture_failure_french(twin->error());
                ASSERT_EQ((*twin)->width, plain->width) << what;
                ASSERT_EQ((*twin)->height, plain->height) << what;
                EXPECT_EQ(differing_pixels(*plain, **twin), 0u) << what << " in " << name << ": pixels of "
                                                                << plain->pixels.size() / 4 << " differ";
              }
              // The first extra sample is alpha, but where of no declared kind beside one colour.
              const bool alpha = !extra.kinds.empty() && (kind.photometric == PHOTOMETRIC_RGB || kind.photometric == PHOTOMETRIC_SEPARATED);
              if (alpha) {
                EXPECT_EQ(alpha_not_as_stored(*plain, samples, samples_per_pixel, kind.colours, bits), 0u) << what;
              }
              ++compared;
            }
          }
        }
      }
    }
  }
  // Most layouts are read; the count keeps the table from passing by refusing them all.
  EXPECT_GT(compared, 5 * plain_refused) << compared << " compared, " << plain_refused << " refused";
}

// Subsampled YCbCr in PackBits tiles that pass the picture's right edge, its foot or both, as
// libtiff writes them: its runs follow the tile's rows of samples, not its rows of blocks, so a run
// may cross the picture's foot, and the tile is read whole as libtiff reads it. libtiff reads each
// without a word, and each reads to the pixels of libtiff's own RGBA reading of the same samples in
// one plain strip (libtiff's reading of the tiles themselves misplaces the second row of 4 x 4
// blocks in a tile that passes the right edge).
TEST(TiffTiles, SubsampledYcbcrPackBitsTilesPastTheEdgesReadAsLibtiffReadsThem) {
  const std::array<std::uint16_t, 2> subsamplings[] = {{2, 1}, {4, 1}, {4, 2}, {4, 4}};
  const struct {
    const char* name;
    std::uint32_t width, height;
  } shapes[] = {{"past the right edge", 37, 32}, {"past the foot", 32, 29}, {"past both", 37, 29}};
  for (const auto& [block_width, block_height] : subsamplings) {
    for (const auto& shape : shapes) {
      const std::string what = "YCbCr " + std::to_string(block_width) + " x " + std::to_string(block_height) + ", " +
                               std::to_string(shape.width) + " x " + std::to_string(shape.height) + " " + shape.name;
      const std::size_t blocks = std::size_t{(shape.width + block_width - 1) / block_width} *
                                 ((shape.height + block_height - 1) / block_height);
      const Bytes samples = lying_pictures::noise(blocks * (block_width * block_height + 2));
      picture_writers::TiffLayout layout{.width = shape.width, .height = shape.height, .samples_per_pixel = 3,
                                         .photometric = PHOTOMETRIC_YCBCR, .subsampling = {block_width, block_height}};
      const std::optional<Bytes> plain = libtiff_rgba(picture_writers::tiff_file(layout, samples).file);
      ASSERT_TRUE(plain.has_value()) << what << ": libtiff refuses it in one plain strip";
      layout.compression = COMPRESSION_PACKBITS, layout.tile_side = 16;
      const Bytes file = picture_writers::tiff_file(layout, samples).file;
      EXPECT_TRUE(libtiff_rgba(file).has_value()) << what << ": libtiff refuses it";
      const auto image = read_picture_memory(file);
      if (!image.has_value()) {
        ADD_FAILURE() << what << ": " << picture_failure_french(image.error());
        continue;
      }
      EXPECT_TRUE(image->pixels == *plain) << what;
    }
  }
}

#if !defined(_WIN32)

// A tile that reaches far past the picture's foot is decoded only down to it: a 16-bit RGBA
// picture in one tile four times its height reads under a bound on address space that holds the
// picture in one strip, and not its tile, to the same pixels.
TEST(TiffTiles, ATileTallerThanThePictureCostsWhatThePictureDoes) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  const Bytes strip = picture_writers::tiff_in_one_tile(2048, 2048, 0, 0, true);
  const Bytes tall = picture_writers::tiff_in_one_tile(2048, 2048, 2048, 8192, true);
  auto read = [](const Bytes& file) {
    // The one strip's 32 MB, its band of 16 MB and the picture's; the tall tile would take 128 MB.
    return test_support::under_address_limit(std::uint64_t{96} << 20, [&] {
      const auto image = read_picture_memory(file);
      if (!image) return picture_failure_french(image.error());
      std::uint64_t hash = 14695981039346656037ull;
      for (const std::uint8_t byte : image->pixels) hash = (hash ^ byte) * 1099511628211ull;
      return std::to_string(image->width) + " x " + std::to_string(image->height) + ", " + std::to_string(hash);
    });
  };
  const std::string plain = read(strip);
  ASSERT_TRUE(plain.starts_with("2048 x 2048")) << plain;
  EXPECT_EQ(read(tall), plain);
}

#endif

}  // namespace
}  // namespace ondarine
