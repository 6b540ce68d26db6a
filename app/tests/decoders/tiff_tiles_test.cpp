// Every sample layout that libtiff writes in tiles reads as the same picture stored in one strip:
// gray, min-is-white, palette, RGB and CMYK, at every depth each allows, with no extra sample, an
// associated, unassociated or unspecified one, or two, interleaved and in separate planes, on a
// picture whose width is no multiple of the tile's and on one narrower than a tile.
#include "input/decode.hpp"
#include "lying_pictures.hpp"
#include "picture_fixtures.hpp"
#include "picture_writers.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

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

TEST(TiffTiles, EveryTiledLayoutReadsAsItsOneStripTwin) {
  const Kind kinds[] = {
      {"gray", PHOTOMETRIC_MINISBLACK, 1, {1, 2, 4, 8, 16}},
      {"min-is-white", PHOTOMETRIC_MINISWHITE, 1, {1, 2, 4, 8, 16}},
      {"palette", PHOTOMETRIC_PALETTE, 1, {1, 2, 4, 8}},
      {"RGB", PHOTOMETRIC_RGB, 3, {8, 16}},
      {"CMYK", PHOTOMETRIC_SEPARATED, 4, {8, 16}},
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
    for (const std::uint16_t bits : kind.depths) {
      for (const Extras& extra : extras) {
        for (const bool separate : {false, true}) {
          const auto samples_per_pixel = static_cast<std::uint16_t>(kind.colours + extra.kinds.size());
          // Contiguous samples of less than a byte come one to a pixel; planes of them are no
          // different from interleaved ones.
          if (bits < 8 && samples_per_pixel > 1) continue;
          if (separate && samples_per_pixel == 1) continue;
          for (const std::uint32_t width : {37u, 13u}) {
            for (const std::uint16_t compression : {std::uint16_t{COMPRESSION_NONE}, std::uint16_t{COMPRESSION_LZW}}) {
              // LZW only where the layouts differ most: 8-bit gray and palette with extras.
              if (compression == COMPRESSION_LZW && (bits != 8 || extra.kinds.empty() || kind.colours != 1)) continue;
              picture_writers::TiffLayout layout{.width = width, .height = 29, .samples_per_pixel = samples_per_pixel,
                                                 .bits = bits, .photometric = kind.photometric,
                                                 .compression = compression, .extras = extra.kinds,
                                                 .separate_planes = separate};
              if (kind.photometric == PHOTOMETRIC_PALETTE) layout.colormap = picture_writers::spread_colormap(bits);
              const std::size_t row = (std::size_t{width} * samples_per_pixel * bits + 7) / 8;
              // Noise in every sample, so that a sample read from a neighbour's place shows.
              const Bytes samples = lying_pictures::noise(row * layout.height);
              const std::string what = describe(kind, bits, extra, separate, width, compression);
              const auto plain = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
              layout.tile_side = 16;
              const auto tiled = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
              if (!plain.has_value()) {
                // A layout that is not read at all is refused alike in tiles.
                ASSERT_EQ(plain.error().fault, PictureFault::Unsupported) << what << ": " << picture_failure_french(plain.error());
                ASSERT_FALSE(tiled.has_value()) << what << ": read in tiles only";
                EXPECT_EQ(tiled.error().fault, PictureFault::Unsupported) << what;
                ++plain_refused;
                continue;
              }
              ASSERT_TRUE(tiled.has_value()) << what << ": " << picture_failure_french(tiled.error());
              ASSERT_EQ(tiled->width, plain->width) << what;
              ASSERT_EQ(tiled->height, plain->height) << what;
              std::size_t differing = 0;
              for (std::size_t i = 0; i < plain->pixels.size(); i += 4) {
                if (!std::equal(plain->pixels.begin() + i, plain->pixels.begin() + i + 4, tiled->pixels.begin() + i)) {
                  ++differing;
                }
              }
              EXPECT_EQ(differing, 0u) << what << ": pixels of " << plain->pixels.size() / 4 << " differ";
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

}  // namespace
}  // namespace ondarine
