// TIFF layouts that libtiff writes, each decoded and compared with the straight colours it was
// written from: gray, gray and alpha, RGB, RGBA, palette, 8 and 16 bits, premultiplied and
// straight alpha, strips, tiles, separate planes, compressions and rows stored from the bottom;
// and old-style JPEG, of its interchange stream alone or in a strip, read to libtiff's pixels, its
// stream held to the rule of every other JPEG path.
// ImageMagick, where it is installed, decodes the same files as an independent reference.
#include "input/decode.hpp"
#include "lying_pictures.hpp"
#include "outside_tools.hpp"
#include "picture_fixtures.hpp"
#include "picture_writers.hpp"
#include "tiff_entries.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ondarine {
namespace {

using namespace picture_fixtures;

enum class Alpha { None, Straight, Premultiplied, Unspecified };

struct TiffSpec {
  const char* name;
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  Alpha alpha = Alpha::None;
  std::uint16_t bits = 8;
  std::uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;
  bool separate = false;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint32_t width = 4;
  std::uint32_t height = 3;
  std::uint32_t rows_per_strip = 2;
};

// The straight colour of each pixel, top row first: colours and alphas that show a division by
// alpha, or its absence, plainly.
std::array<std::uint8_t, 4> straight_colour(std::uint32_t x, std::uint32_t y, bool gray) {
  static constexpr std::uint8_t alphas[] = {255, 128, 64, 0, 200, 1, 17, 250};
  const std::uint8_t r = static_cast<std::uint8_t>(100 + 23 * x + 41 * y);
  const std::uint8_t g = gray ? r : static_cast<std::uint8_t>(200 - 7 * x + 13 * y);
  const std::uint8_t b = gray ? r : static_cast<std::uint8_t>(30 + 59 * x * y);
  return {r, g, b, alphas[(x + 3 * y) % 8]};
}

bool is_gray(const TiffSpec& s) { return s.photometric == PHOTOMETRIC_MINISBLACK; }

// The palette picture's colours: index i is straight_colour(i % width, i / width).
std::uint8_t palette_index(const TiffSpec& s, std::uint32_t x, std::uint32_t y) {
  return static_cast<std::uint8_t>((y * s.width + x) % 256);
}

std::array<std::uint8_t, 4> expected_colour(const TiffSpec& s, std::uint32_t x, std::uint32_t y) {
  if (s.photometric == PHOTOMETRIC_PALETTE) {
    const std::uint8_t i = palette_index(s, x, y);
    auto c = straight_colour(i % s.width, i / s.width, false);
    c[3] = 255;
    return c;
  }
  auto c = straight_colour(x, y, is_gray(s));
  if (s.alpha == Alpha::None) c[3] = 255;
  return c;
}

Bytes write_tiff(const TiffSpec& s) {
  const fs::path path = temp_path(std::string("variant-") + std::to_string(::getpid()) + ".tif");
  TIFF* tiff = TIFFOpen(path.string().c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  const std::uint16_t colours = is_gray(s) || s.photometric == PHOTOMETRIC_PALETTE ? 1 : 3;
  const std::uint16_t samples = colours + (s.alpha == Alpha::None ? 0 : 1);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, s.orientation);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (s.alpha != Alpha::None) {
    const std::uint16_t kind = s.alpha == Alpha::Straight        ? EXTRASAMPLE_UNASSALPHA
                               : s.alpha == Alpha::Premultiplied ? EXTRASAMPLE_ASSOCALPHA
                                                                 : EXTRASAMPLE_UNSPECIFIED;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (s.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<std::uint16_t> map[3];
    for (auto& m : map) m.assign(std::size_t{1} << s.bits, 0);
    for (std::uint32_t i = 0; i < s.width * s.height && i < 256; ++i) {
      const auto c = straight_colour(i % s.width, i / s.width, false);
      for (int k = 0; k < 3; ++k) map[k][i] = static_cast<std::uint16_t>(c[k] * 257);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  // The stored sample of channel k at a pixel in the stored row order.
  auto sample = [&](std::uint32_t x, std::uint32_t stored_y, std::uint16_t k) -> std::uint32_t {
    const std::uint32_t y = s.orientation == ORIENTATION_BOTLEFT ? s.height - 1 - stored_y : stored_y;
    if (s.photometric == PHOTOMETRIC_PALETTE) return palette_index(s, x, y);
    const auto c = straight_colour(x, y, is_gray(s));
    std::uint32_t v = k == colours ? c[3] : c[k];
    if (k < colours && s.alpha == Alpha::Premultiplied) v = (v * c[3] + 127) / 255;
    return s.bits == 16 ? v * 257 : v;
  };
  const std::uint16_t planes = s.separate ? samples : 1;
  const std::uint16_t per_plane = s.separate ? 1 : samples;
  auto put = [&](Bytes& out, std::uint32_t v) {
    if (s.bits == 16) {
      const std::uint16_t w = static_cast<std::uint16_t>(v);
      out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&w), reinterpret_cast<const std::uint8_t*>(&w) + 2);
    } else {
      out.push_back(static_cast<std::uint8_t>(v));
    }
  };
  if (s.tiled) {
    const std::uint32_t side = 16;
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
      for (std::uint32_t ty = 0; ty < s.height; ty += side) {
        for (std::uint32_t tx = 0; tx < s.width; tx += side) {
          Bytes tile;
          for (std::uint32_t y = ty; y < ty + side; ++y) {
            for (std::uint32_t x = tx; x < tx + side; ++x) {
              for (std::uint16_t k = 0; k < per_plane; ++k) {
                put(tile, x < s.width && y < s.height ? sample(x, y, static_cast<std::uint16_t>(plane + k)) : 0);
              }
            }
          }
          TIFFWriteTile(tiff, tile.data(), tx, ty, 0, plane);
        }
      }
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, s.rows_per_strip);
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
      for (std::uint32_t y = 0; y < s.height; ++y) {
        Bytes row;
        for (std::uint32_t x = 0; x < s.width; ++x) {
          for (std::uint16_t k = 0; k < per_plane; ++k) put(row, sample(x, y, static_cast<std::uint16_t>(plane + k)));
        }
        TIFFWriteScanline(tiff, row.data(), y, plane);
      }
    }
  }
  TIFFClose(tiff);
  Bytes bytes = read_bytes(path);
  fs::remove(path);
  return bytes;
}

// How far a decoded colour may be from the straight one: none where it was stored straight; where
// it was stored premultiplied, what rounding the product lost.
int colour_tolerance(const TiffSpec& s, std::uint8_t alpha) {
  if (s.alpha != Alpha::Premultiplied || alpha == 255) return 0;
  return 255 / (2 * alpha) + 1;
}

const std::vector<TiffSpec>& variants() {
  static const std::vector<TiffSpec> all = {
      {.name = "gray 8", .photometric = PHOTOMETRIC_MINISBLACK},
      {.name = "gray 16", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 16},
      {.name = "gray and straight alpha 8", .photometric = PHOTOMETRIC_MINISBLACK, .alpha = Alpha::Straight},
      {.name = "gray and premultiplied alpha 8", .photometric = PHOTOMETRIC_MINISBLACK, .alpha = Alpha::Premultiplied},
      {.name = "gray and straight alpha 16", .photometric = PHOTOMETRIC_MINISBLACK, .alpha = Alpha::Straight, .bits = 16},
      {.name = "gray and premultiplied alpha 16", .photometric = PHOTOMETRIC_MINISBLACK, .alpha = Alpha::Premultiplied,
       .bits = 16},
      {.name = "RGB 8"},
      {.name = "RGB 16", .bits = 16},
      {.name = "RGB and straight alpha 8", .alpha = Alpha::Straight},
      {.name = "RGB and premultiplied alpha 8", .alpha = Alpha::Premultiplied},
      {.name = "RGB and straight alpha 16", .alpha = Alpha::Straight, .bits = 16},
      {.name = "RGB and premultiplied alpha 16", .alpha = Alpha::Premultiplied, .bits = 16},
      // Taken as alpha, as libtiff and ImageMagick take it, and not premultiplied.
      {.name = "RGB and an unspecified extra sample", .alpha = Alpha::Unspecified},
      {.name = "palette 8", .photometric = PHOTOMETRIC_PALETTE},
      {.name = "RGB and straight alpha, separate planes", .alpha = Alpha::Straight, .separate = true},
      {.name = "RGB and straight alpha in tiles", .alpha = Alpha::Straight, .tiled = true, .width = 20, .height = 18},
      {.name = "gray and straight alpha 16 in tiles", .photometric = PHOTOMETRIC_MINISBLACK, .alpha = Alpha::Straight,
       .bits = 16, .tiled = true, .width = 33, .height = 17},
      {.name = "RGB, LZW", .compression = COMPRESSION_LZW, .width = 9, .height = 7, .rows_per_strip = 3},
      {.name = "RGB, Deflate", .compression = COMPRESSION_ADOBE_DEFLATE, .width = 9, .height = 7, .rows_per_strip = 3},
      {.name = "RGB, PackBits", .compression = COMPRESSION_PACKBITS, .width = 9, .height = 7, .rows_per_strip = 3},
      {.name = "RGBA straight, LZW in tiles", .alpha = Alpha::Straight, .compression = COMPRESSION_LZW, .tiled = true,
       .width = 40, .height = 21},
      {.name = "RGB stored from the bottom", .orientation = ORIENTATION_BOTLEFT, .width = 5, .height = 7},
      // Wide and tall enough to be read in several bands, with strips across the bands' edges.
      {.name = "gray in many bands", .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_LZW,
       .width = 1024, .height = 2600, .rows_per_strip = 7},
      {.name = "gray in many bands stored from the bottom", .photometric = PHOTOMETRIC_MINISBLACK,
       .compression = COMPRESSION_LZW, .orientation = ORIENTATION_BOTLEFT, .width = 1024, .height = 2600,
       .rows_per_strip = 7},
      {.name = "gray in tiles over many bands stored from the bottom", .photometric = PHOTOMETRIC_MINISBLACK,
       .compression = COMPRESSION_ADOBE_DEFLATE, .tiled = true, .orientation = ORIENTATION_BOTLEFT, .width = 1000,
       .height = 2300},
  };
  return all;
}

TEST(TiffVariants, EachDecodesToTheStraightColoursItWasWrittenFrom) {
  for (const TiffSpec& s : variants()) {
    const auto image = decode_image_memory(write_tiff(s));
    ASSERT_TRUE(image.has_value()) << s.name << ": " << image.error();
    ASSERT_EQ(image->width, s.width) << s.name;
    ASSERT_EQ(image->height, s.height) << s.name;
    int wrong = 0;
    for (std::uint32_t y = 0; y < s.height && wrong < 4; ++y) {
      for (std::uint32_t x = 0; x < s.width && wrong < 4; ++x) {
        const auto want = expected_colour(s, x, y);
        const std::uint8_t* got = image->pixels.data() + image->pixel_offset(x, y);
        bool right = got[3] == want[3];
        // A colour under no coverage at all is not kept premultiplied.
        if (!(s.alpha == Alpha::Premultiplied && want[3] == 0)) {
          for (int k = 0; k < 3; ++k) right = right && std::abs(got[k] - want[k]) <= colour_tolerance(s, want[3]);
        }
        if (!right) {
          ++wrong;
          ADD_FAILURE() << s.name << " at " << x << ", " << y << ": " << int{got[0]} << " " << int{got[1]} << " "
                        << int{got[2]} << " " << int{got[3]} << " instead of " << int{want[0]} << " " << int{want[1]}
                        << " " << int{want[2]} << " " << int{want[3]};
        }
      }
    }
  }
}

// Tiles cost what the picture does, or no more than a band of rows: a picture one pixel wide in
// tiles of 256 x 256 is read, though they cover it 256 times; a small picture in one tile of
// 2048 x 2048, or tiles that together hold more pixels than the largest picture, are refused.
TEST(TiffVariants, TilesAreReadUnlessTheyCostFarMoreThanThePicture) {
  const struct {
    std::uint32_t width, height, tile_side;
    bool read;
  } cases[] = {
      {1, 5000, 256, true}, {5000, 1, 256, true}, {64, 64, 1024, true}, {300, 1500, 1024, true},
      {64, 64, 2048, false}, {1, 540000, 256, false},
  };
  for (const auto& c : cases) {
    Bytes samples(std::size_t{c.width} * c.height);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7 % 251);
    const picture_writers::TiffLayout layout{.width = c.width, .height = c.height,
                                             .compression = COMPRESSION_ADOBE_DEFLATE, .tile_side = c.tile_side};
    const auto image = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
    const std::string shape = std::to_string(c.width) + " x " + std::to_string(c.height) + " in tiles of " +
                              std::to_string(c.tile_side);
    if (!c.read) {
      ASSERT_FALSE(image.has_value()) << shape << ": read";
      EXPECT_EQ(picture_failure_french(image.error()), "TIFF illisible : variante non prise en charge") << shape;
      continue;
    }
    ASSERT_TRUE(image.has_value()) << shape << ": " << picture_failure_french(image.error());
    Bytes pixels;
    for (const std::uint8_t g : samples) pixels.insert(pixels.end(), {g, g, g, 255});
    EXPECT_TRUE(image->pixels == pixels) << shape;
  }
}

// Appends a 16-bit sample as libtiff takes it, in this machine's order.
void put_16(Bytes& out, std::uint32_t v) {
  const auto sample = static_cast<std::uint16_t>(v);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sample);
  out.insert(out.end(), bytes, bytes + 2);
}

// Premultiplied at 16 bits, colours under a low alpha keep what precision the division needs: a
// colour cut to 8 bits first, then divided by an alpha of 7, lands up to 18 levels away.
TEST(TiffVariants, SixteenBitPremultipliedColoursAreDividedBeforeTheyAreCut) {
  static constexpr std::uint32_t alphas[] = {7 * 257, 8 * 257, 9 * 257, 13 * 257, 32 * 257, 100 * 257, 65535, 1800, 2100, 5003};
  const std::uint32_t width = 256, height = std::size(alphas);
  auto straight = [](std::uint32_t x, std::uint32_t y, int k) { return (x + 59 * y + 85 * k) % 256; };
  const struct {
    const char* name;
    std::uint16_t photometric;
    std::uint16_t colours;
    bool separate;
  } layouts[] = {
      {"RGBA", PHOTOMETRIC_RGB, 3, false},
      {"RGBA, separate planes", PHOTOMETRIC_RGB, 3, true},
      {"gray and alpha", PHOTOMETRIC_MINISBLACK, 1, false},
      {"gray and alpha, separate planes", PHOTOMETRIC_MINISBLACK, 1, true},
  };
  for (const auto& l : layouts) {
    Bytes samples;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        for (int k = 0; k < l.colours; ++k) {
          const std::uint64_t colour = straight(x, y, k) * 257;
          put_16(samples, static_cast<std::uint32_t>((colour * alphas[y] + 32767) / 65535));
        }
        put_16(samples, alphas[y]);
      }
    }
    const picture_writers::TiffLayout layout{.width = width, .height = height,
                                             .samples_per_pixel = std::uint16_t(l.colours + 1), .bits = 16,
                                             .photometric = l.photometric, .extras = {EXTRASAMPLE_ASSOCALPHA},
                                             .separate_planes = l.separate};
    const auto image = decode_image_memory(picture_writers::tiff_file(layout, samples).file);
    ASSERT_TRUE(image.has_value()) << l.name << ": " << image.error();
    int worst = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* got = image->pixels.data() + image->pixel_offset(x, y);
        ASSERT_EQ(got[3], (alphas[y] * 255 + 32767) / 65535) << l.name << " at " << x << ", " << y;
        for (int k = 0; k < 3; ++k) {
          worst = std::max(worst, std::abs(int{got[k]} - static_cast<int>(straight(x, y, l.colours == 1 ? 0 : k))));
        }
      }
    }
    EXPECT_LE(worst, 1) << l.name;
  }
}

// 16-bit CMYK, which libtiff reads at 8 bits only: each colour is what its ink and black leave of
// white.
TEST(TiffVariants, SixteenBitCmykIsReadAsItsInksLeaveWhite) {
  const std::uint32_t width = 64, height = 16;
  auto ink = [](std::uint32_t x, std::uint32_t y, int k) { return (x * 1031 + y * 4099 + k * 16411) % 65536; };
  Bytes samples;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int k = 0; k < 4; ++k) put_16(samples, ink(x, y, k));
    }
  }
  const picture_writers::TiffLayout layout{.width = width, .height = height, .samples_per_pixel = 4, .bits = 16,
                                           .photometric = PHOTOMETRIC_SEPARATED};
  const auto image = decode_image_memory(picture_writers::tiff_file(layout, samples).file);
  ASSERT_TRUE(image.has_value()) << image.error();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* got = image->pixels.data() + image->pixel_offset(x, y);
      const double black = 1 - ink(x, y, 3) / 65535.0;
      for (int k = 0; k < 3; ++k) {
        const double want = 255 * (1 - ink(x, y, k) / 65535.0) * black;
        EXPECT_NEAR(got[k], want, 0.5 + 1e-9) << x << ", " << y << " channel " << k;
      }
      EXPECT_EQ(got[3], 255);
    }
  }
}

// CMYK with alpha, of 8 and 16 bits, interleaved and in planes, in strips and tiles: alpha reads as
// an RGB picture's does, inks stored multiplied by it divided back, and each colour what the inks
// leave of white as libtiff turns CMYK into RGB (cut down at 8 bits, rounded at 16), so that the
// opaque pixels read as the same inks without alpha do.
TEST(TiffVariants, CmykAlphaReadsAsRgbAlphaDoes) {
  const std::uint32_t width = 37, height = 21;
  static constexpr std::uint32_t alphas[] = {255, 0, 1, 64, 128, 200, 254};
  const struct {
    const char* name;
    std::uint16_t kind;
  } kinds[] = {{"associated", EXTRASAMPLE_ASSOCALPHA}, {"unassociated", EXTRASAMPLE_UNASSALPHA},
               {"unspecified", EXTRASAMPLE_UNSPECIFIED}};
  for (const std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16}}) {
    const std::uint32_t full = bits == 8 ? 255 : 65535;
    // Inks and alpha of pixel (x, y) at full range.
    auto ink = [&](std::uint32_t x, std::uint32_t y, int k) {
      return static_cast<std::uint32_t>((x * 7919u + y * 104729u + static_cast<std::uint32_t>(k) * 1299709u) % (full + 1));
    };
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return alphas[(x + 2 * y) % std::size(alphas)] * full / 255; };
    // What ink and black leave of white, in 8 bits.
    auto left = [&](std::uint64_t c, std::uint64_t k) {
      if (bits == 8) return static_cast<int>((255 - c) * (255 - k) / 255);
      return static_cast<int>(((65535 - c) * (65535 - k) * 255 + 65535ull * 65535 / 2) / (65535ull * 65535));
    };
    for (const auto& kind : kinds) {
      const bool premultiplied = kind.kind == EXTRASAMPLE_ASSOCALPHA;
      Bytes samples, opaque_samples;
      auto put = [bits](Bytes& out, std::uint32_t v) {
        if (bits == 16) put_16(out, v);
        else out.push_back(static_cast<std::uint8_t>(v));
      };
      for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
          for (int k = 0; k < 4; ++k) {
            put(samples, premultiplied ? (ink(x, y, k) * alpha(x, y) + full / 2) / full : ink(x, y, k));
            put(opaque_samples, ink(x, y, k));
          }
          put(samples, alpha(x, y));
        }
      }
      picture_writers::TiffLayout opaque{.width = width, .height = height, .samples_per_pixel = 4, .bits = bits,
                                         .photometric = PHOTOMETRIC_SEPARATED};
      const auto without_alpha = decode_image_memory(picture_writers::tiff_file(opaque, opaque_samples).file);
      ASSERT_TRUE(without_alpha.has_value()) << without_alpha.error();
      for (const auto& [layout_name, separate, tile_side] :
           {std::tuple{"strips", false, 0u}, std::tuple{"tiles", false, 16u}, std::tuple{"planes", true, 0u},
            std::tuple{"planes in tiles", true, 32u}}) {
        const std::string what = std::to_string(bits) + "-bit CMYK, " + kind.name + " alpha, " + layout_name;
        const picture_writers::TiffLayout layout{.width = width, .height = height, .samples_per_pixel = 5, .bits = bits,
                                                 .photometric = PHOTOMETRIC_SEPARATED, .extras = {kind.kind},
                                                 .rows_per_strip = 8, .separate_planes = separate, .tile_side = tile_side};
        const auto image = decode_image_memory(picture_writers::tiff_file(layout, samples).file);
        ASSERT_TRUE(image.has_value()) << what << ": " << image.error();
        int wrong = 0;
        for (std::uint32_t y = 0; y < height && wrong < 4; ++y) {
          for (std::uint32_t x = 0; x < width && wrong < 4; ++x) {
            const std::uint8_t* got = image->pixels.data() + image->pixel_offset(x, y);
            const std::uint8_t* opaque_got = without_alpha->pixels.data() + without_alpha->pixel_offset(x, y);
            const std::uint32_t a = alpha(x, y);
            bool right = got[3] == (a * 255 + full / 2) / full;
            for (int k = 0; k < 3 && a != 0; ++k) {
              const int want = left(ink(x, y, k), ink(x, y, 3));
              // Inks multiplied by alpha, then divided back, are off by what the product lost: the
              // colour by that of its ink and black's, and a level more rounded.
              const int tolerance = premultiplied && a != full ? static_cast<int>(2 * (full / (2 * a) + 1) * 255 / full) + 1 : 0;
              right = right && std::abs(got[k] - want) <= tolerance;
              if (a == full || !premultiplied) right = right && got[k] == opaque_got[k];
            }
            if (!right) {
              ++wrong;
              ADD_FAILURE() << what << " at " << x << ", " << y << ": " << int{got[0]} << " " << int{got[1]} << " "
                            << int{got[2]} << " " << int{got[3]} << " for alpha " << a;
            }
          }
        }
      }
    }
  }
}

// An old-style JPEG TIFF of width x height, gray or YCbCr of chroma halved both ways:
// JPEGInterchangeFormat points at `interchange`, of the length declared (its size when none is
// given; 0 and 2^32 - 1 stand for the rest of the file, as libtiff takes them); `strips` follow it,
// each followed by its bytes of `between` (a restart marker a writer stored outside the strips'
// byte counts), else there are no StripOffsets or StripByteCounts and the picture is the
// interchange stream alone, as early scanners and cameras wrote them. RowsPerStrip the height or
// left out (0); a Software text; the directory first or after the data; or the interchange stream
// stored as the directory's XMP packet, among its values.
struct OldJpeg {
  Bytes interchange;
  std::optional<std::uint64_t> declared_length = std::nullopt;
  std::vector<Bytes> strips = {};
  std::uint32_t rows_per_strip = 0;
  std::string software = {};
  bool directory_last = false;
  std::vector<Bytes> between = {};
  bool interchange_in_xmp = false;
  std::pair<std::uint16_t, std::uint16_t> subsampling = {2, 2};  // of YCbCr
};

Bytes tiff_of_old_jpeg(const OldJpeg& old, std::uint32_t width, std::uint32_t height, std::uint16_t photometric) {
  const std::uint16_t samples = photometric == PHOTOMETRIC_MINISBLACK ? 1 : 3;
  std::vector<tiff_entries::Entry> entries = {{256, 4, {width}},
                                              {257, 4, {height}},
                                              {258, 3, std::vector<std::uint64_t>(samples, 8)},
                                              {259, 3, {COMPRESSION_OJPEG}},
                                              {262, 3, {photometric}}};
  Bytes data = old.interchange_in_xmp ? Bytes{} : old.interchange;
  std::vector<std::uint64_t> offsets, counts;
  for (std::size_t i = 0; i < old.strips.size(); ++i) {
    offsets.push_back(data.size()), counts.push_back(old.strips[i].size());
    data.insert(data.end(), old.strips[i].begin(), old.strips[i].end());
    if (i < old.between.size()) data.insert(data.end(), old.between[i].begin(), old.between[i].end());
  }
  if (!old.strips.empty()) entries.push_back({273, 4, offsets});
  entries.push_back({277, 3, {samples}});
  if (old.rows_per_strip != 0) entries.push_back({278, 4, {old.rows_per_strip}});
  if (!old.strips.empty()) entries.push_back({279, 4, counts});
  if (!old.software.empty()) entries.push_back({305, 2, std::vector<std::uint64_t>(old.software.begin(), old.software.end() + 1)});
  entries.insert(entries.end(), {{513, 4, {0}}, {514, 4, {old.declared_length.value_or(old.interchange.size())}}});
  if (photometric == PHOTOMETRIC_YCBCR) entries.push_back({530, 3, {old.subsampling.first, old.subsampling.second}});
  if (old.interchange_in_xmp) entries.push_back({700, 7, std::vector<std::uint64_t>(old.interchange.begin(), old.interchange.end())});
  Bytes file = tiff_entries::tiff_of_entries(entries, data, {.directory_last = old.directory_last});
  if (old.interchange_in_xmp) {
    // JPEGInterchangeFormat pointed at the packet, the directory's 12-byte entries read in place.
    const std::size_t packet = static_cast<std::size_t>(
        std::search(file.begin() + 8, file.end(), old.interchange.begin(), old.interchange.end()) - file.begin());
    const std::size_t directory = file[4] | std::size_t{file[5]} << 8 | std::size_t{file[6]} << 16 | std::size_t{file[7]} << 24;
    for (std::size_t at = directory + 2; at + 12 <= file.size(); at += 12) {
      if ((file[at] | file[at + 1] << 8) != 513) continue;
      for (int i = 0; i < 4; ++i) file[at + 8 + i] = static_cast<std::uint8_t>(packet >> (8 * i));
      break;
    }
  }
  return file;
}

// A JPEG's header, from its start through its scan's header, and what follows: its coded data.
std::pair<Bytes, Bytes> header_and_data(const Bytes& jpeg) {
  const std::size_t scan = lying_pictures::marker_at(jpeg, 0xDA);
  const std::size_t data = scan + 2 + ((std::size_t{jpeg[scan + 2]} << 8) | jpeg[scan + 3]);
  return {Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(data)), Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(data), jpeg.end())};
}

// Old-style JPEG TIFFs of 16 x 16, gray and YCbCr, read as libtiff reads them, the picture's rows of
// their stream held to the rule of every other JPEG path (libtiff's codec stops reading once it
// has them):
// - honest ones read to libtiff's pixels: the interchange stream alone, RowsPerStrip the height
//   or left out, its length declared or 0 with the directory after it, and the header in the
//   interchange stream with the coded data in one strip, with or without its end marker (libtiff
//   puts one after the last strip);
// - a header alone whose declared length runs on to the end of the file, so that its coded data is
//   the directory that follows it, or the directory's Software text, is refused as damaged, and so
//   are 2 KB of bytes 0 to 255 after a header, as the interchange stream or as its strip (too many
//   stray bytes after the rows), and an interchange stream whose end marker lies past its declared
//   length or is left out;
// - a whole stream stored as the directory's XMP packet, which only the rule that no coded data
//   comes from the directory or its values refuses;
// - one whose frame claims 11585 x 11585 over the data of 64 x 48 is refused as cut, before it is
//   decoded.
TEST(TiffVariants, OldStyleJpegIsReadAsLibtiffReadsItAndHeldToTheJpegRule) {
  Bytes samples(std::size_t{64} * 48 * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>((i * 7 + i / 192 * 5) % 251);
  Bytes garbage;
  for (int i = 0; i < 2048; ++i) garbage.push_back(static_cast<std::uint8_t>(i));
  constexpr auto damaged = PictureFault::Damaged;
  for (const std::uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_YCBCR}) {
    const int components = photometric == PHOTOMETRIC_YCBCR ? 3 : 1;
    // As small as the files this was found with, so that the directory's bytes hold its blocks.
    const Bytes jpeg = picture_writers::jpeg_file(16, 16, components, samples, 90, false, 72);
    const auto [header, data] = header_and_data(jpeg);
    const Bytes data_without_end(data.begin(), data.end() - 2);
    Bytes header_and_garbage = header;
    header_and_garbage.insert(header_and_garbage.end(), garbage.begin(), garbage.end());
    const struct {
      const char* name;
      OldJpeg old;
      std::optional<PictureFault> refusal;  // none for a file read to libtiff's pixels
    } cases[] = {
        {"the interchange stream alone, RowsPerStrip 16", {.interchange = jpeg, .rows_per_strip = 16}, {}},
        {"the interchange stream alone, RowsPerStrip left out", {.interchange = jpeg}, {}},
        {"the interchange stream alone, of length 0, the directory after it",
         {.interchange = jpeg, .declared_length = 0, .directory_last = true}, {}},
        {"the header in the interchange stream, the coded data in one strip",
         {.interchange = header, .strips = {data}, .rows_per_strip = 16}, {}},
        {"the same, the strip without its end marker", {.interchange = header, .strips = {data_without_end}}, {}},
        {"a header alone of length 0, the directory after it", {.interchange = header, .declared_length = 0, .directory_last = true},
         damaged},
        {"a header alone of length 2^32 - 1, the directory after it",
         {.interchange = header, .declared_length = 0xFFFFFFFFu, .directory_last = true}, damaged},
        {"a header alone of length 0, the directory and its Software text after it",
         {.interchange = header, .declared_length = 0, .software = "GIMP 2.10.34", .directory_last = true}, damaged},
        {"a header and 2 KB of bytes 0 to 255", {.interchange = header_and_garbage, .declared_length = 0}, damaged},
        {"a header, and 2 KB of bytes 0 to 255 as its strip", {.interchange = header, .strips = {garbage}}, damaged},
        {"its end marker past its declared length", {.interchange = jpeg, .declared_length = jpeg.size() - 2}, damaged},
        {"the interchange stream alone, its end marker left out", {.interchange = Bytes(jpeg.begin(), jpeg.end() - 2)}, damaged},
        {"a whole stream, stored as the directory's XMP packet", {.interchange = jpeg, .interchange_in_xmp = true}, damaged},
    };
    for (const auto& c : cases) {
      const std::string what = std::string(components == 3 ? "YCbCr, " : "gray, ") + c.name;
      const Bytes file = tiff_of_old_jpeg(c.old, 16, 16, photometric);
      const auto image = read_picture_memory(file);
      if (c.refusal) {
        ASSERT_FALSE(image.has_value()) << what << ": read";
        EXPECT_EQ(image.error().fault, *c.refusal) << what << ": " << picture_failure_french(image.error());
        continue;
      }
      const std::optional<Bytes> libtiff = libtiff_rgba(file);
      ASSERT_TRUE(libtiff.has_value()) << what << ": libtiff refuses it";
      ASSERT_TRUE(image.has_value()) << what << ": " << picture_failure_french(image.error());
      EXPECT_EQ(image->width, 16u) << what;
      EXPECT_TRUE(image->pixels == *libtiff) << what;
    }
  }
  Bytes claiming = picture_writers::jpeg_file(64, 48, 1, samples, 90, false, 72);
  const std::size_t frame = lying_pictures::marker_at(claiming, 0xC0);
  for (const std::size_t at : {frame + 5, frame + 7}) claiming[at] = 11585 >> 8, claiming[at + 1] = 11585 & 0xFF;
  const auto image = decode_image_memory(tiff_of_old_jpeg({.interchange = claiming}, 11585, 11585, PHOTOMETRIC_MINISBLACK));
  ASSERT_FALSE(image.has_value()) << "11585 x 11585 over the data of 64 x 48: read";
  EXPECT_EQ(image.error(), "TIFF tronqué");
}

// A baseline JPEG of width x height, gray or YCbCr whose luma is sampled h x v and chroma 1 x 1,
// as old-style writers coded them; its samples made up from their place.
Bytes sampled_jpeg(std::uint32_t width, std::uint32_t height, int components, int h, int v) {
  return picture_writers::jpeg_of_rows(
      width, height, components,
      [&](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, 90, TRUE);
        info.comp_info[0].h_samp_factor = h, info.comp_info[0].v_samp_factor = v;
        for (int c = 1; c < components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
      },
      [](std::uint32_t y, Bytes& row) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>((i * 5 + y * 3 + (i * y) % 23) % 251);
      });
}

// Old-style JPEG frames 8 to 100 rows taller than their picture, every row of the frame stored, as
// writers that code their own height leave them, gray and YCbCr of luma sampled 1 x 1, 2 x 1 and
// 2 x 2, as one strip after a header of its exact length or as the interchange stream alone: the
// frame's own rows below the picture are its coded data, not stray bytes, and each file reads to
// libtiff's pixels.
TEST(TiffVariants, OldStyleJpegFrameTallerThanThePictureReadsAsLibtiffReadsIt) {
  const struct {
    std::uint32_t width, height, frame_rows;
    int components, h, v;
  } shapes[] = {
      {64, 48, 56, 1, 1, 1},    {1001, 40, 140, 1, 1, 1}, {64, 48, 80, 3, 1, 1},
      {96, 48, 80, 3, 2, 1},    {200, 33, 64, 3, 2, 2},   {64, 48, 148, 3, 2, 2},
  };
  for (const auto& shape : shapes) {
    const Bytes jpeg = sampled_jpeg(shape.width, shape.frame_rows, shape.components, shape.h, shape.v);
    const auto [header, data] = header_and_data(jpeg);
    const std::uint16_t photometric = shape.components == 3 ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK;
    const std::pair<std::uint16_t, std::uint16_t> subsampling = {std::uint16_t(shape.h), std::uint16_t(shape.v)};
    for (const bool stream_alone : {false, true}) {
      const std::string what = std::to_string(shape.width) + " x " + std::to_string(shape.height) + (shape.components == 3 ? " YCbCr " : " gray ") +
                               std::to_string(shape.h) + "x" + std::to_string(shape.v) + ", a frame of " + std::to_string(shape.frame_rows) +
                               " rows" + (stream_alone ? ", the interchange stream alone" : ", one strip after its header");
      const OldJpeg old = stream_alone ? OldJpeg{.interchange = jpeg, .subsampling = subsampling}
                                       : OldJpeg{.interchange = header, .strips = {data}, .rows_per_strip = shape.height, .subsampling = subsampling};
      const Bytes file = tiff_of_old_jpeg(old, shape.width, shape.height, photometric);
      const std::optional<Bytes> libtiff = libtiff_rgba(file);
      ASSERT_TRUE(libtiff.has_value()) << what << ": libtiff refuses it";
      const auto image = read_picture_memory(file);
      ASSERT_TRUE(image.has_value()) << what << ": " << picture_failure_french(image.error());
      EXPECT_EQ(image->height, shape.height) << what;
      EXPECT_TRUE(image->pixels == *libtiff) << what;
    }
  }
}

// A JPEG's coded data cut at its restart markers and its end marker, the markers left out: its
// restart intervals, as old-style writers stored them in strips.
std::vector<Bytes> intervals_of(const Bytes& data) {
  std::vector<Bytes> intervals(1);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0xFF && i + 1 < data.size() && ((data[i + 1] & 0xF8) == 0xD0 || data[i + 1] == 0xD9)) {
      intervals.emplace_back(), ++i;
      continue;
    }
    intervals.back().push_back(data[i]);
  }
  intervals.pop_back();
  return intervals;
}

// Old-style JPEG TIFFs of 16 x 32 in two strips of 16 rows or one, gray and YCbCr of chroma halved
// both ways, each strip followed by 0 to 3 bytes of fill that its byte count includes (writers
// that align their strips), the directory before or after the data: each is read to libtiff's
// pixels where libtiff reads the picture that was coded, and refused where its reading is garbage
// or its libjpeg warns of damage. libtiff takes a header's length of 0 as the rest of the file,
// reads the coded data of its interchange stream and then of its strips, putting a restart marker
// between the strips and an end marker after the last, and stops once it has the picture's rows.
TEST(TiffVariants, OldStyleJpegLayoutsReadWhereLibtiffReadsThePictureCoded) {
  Bytes samples(std::size_t{16} * 48 * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>((i * 7 + i / 48 * 5) % 251);
  for (const std::uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_YCBCR}) {
    const int components = photometric == PHOTOMETRIC_YCBCR ? 3 : 1;
    const Bytes plain = picture_writers::jpeg_file(16, 32, components, samples, 90, false, 72);
    // A restart interval every 16 rows, a strip's.
    const Bytes restarting = picture_writers::jpeg_file(16, 32, components, samples, 90, false, 72, false,
                                                        {.restart_rows = components == 3 ? 1 : 2});
    const auto [header, data] = header_and_data(plain);
    const auto [restart_header, restart_data] = header_and_data(restarting);
    const Bytes data_without_end(data.begin(), data.end() - 2);
    const std::vector<Bytes> intervals = intervals_of(restart_data);
    ASSERT_EQ(intervals.size(), 2u);
    // A frame of 48 rows, as a writer that pads its picture leaves it, of which the file holds the
    // data of the picture's 32.
    const auto [tall_header, tall_data] = header_and_data(picture_writers::jpeg_file(
        16, 48, components, samples, 90, false, 72, false, {.restart_rows = components == 3 ? 1 : 2}));
    const std::vector<Bytes> tall_intervals = intervals_of(tall_data);
    const std::vector<Bytes> restarts = {{0xFF, 0xD0}, {0xFF, 0xD9}};
    const Bytes halves[2] = {Bytes(data_without_end.begin(), data_without_end.begin() + 40), Bytes(data_without_end.begin() + 40, data_without_end.end())};
    const std::optional<Bytes> coded = libtiff_rgba(tiff_of_old_jpeg({.interchange = plain}, 16, 32, photometric));
    ASSERT_TRUE(coded.has_value());
    for (int fill = 0; fill <= 3; ++fill) {
      const auto filled = [fill](std::vector<Bytes> strips) {
        for (Bytes& strip : strips) strip.insert(strip.end(), static_cast<std::size_t>(fill), 0);
        return strips;
      };
      std::size_t all_restarts = restart_header.size() + 4;
      for (const Bytes& strip : filled(intervals)) all_restarts += strip.size();
      for (const bool directory_last : {false, true}) {
        const struct {
          const char* name;
          OldJpeg old;
          bool read;
        } cases[] = {
            {"the header of its true length, the coded data in one strip", {.interchange = header, .strips = filled({data_without_end})}, true},
            {"the header of length 0, the coded data in one strip", {.interchange = header, .declared_length = 0, .strips = filled({data_without_end})}, true},
            {"the header of its true length, a restart interval a strip",
             {.interchange = restart_header, .strips = filled(intervals), .rows_per_strip = 16}, true},
            {"the same, the writer's markers stored between the strips",
             {.interchange = restart_header, .strips = filled(intervals), .rows_per_strip = 16, .between = restarts}, true},
            {"the header of length 0, a restart interval a strip, the markers stored",
             {.interchange = restart_header, .declared_length = 0, .strips = filled(intervals), .rows_per_strip = 16, .between = restarts}, true},
            {"the header of a length covering the strips and their markers",
             {.interchange = restart_header, .declared_length = all_restarts, .strips = filled(intervals), .rows_per_strip = 16,
              .between = restarts}, true},
            {"a frame of 48 rows, the data of the picture's 32 a strip an interval",
             {.interchange = tall_header, .strips = filled({tall_intervals[0], tall_intervals[1]}), .rows_per_strip = 16}, true},
            // libtiff reads the first strip's interval from the interchange stream, then passes over
            // the second and the file's rest to the marker it puts after the stream: its libjpeg
            // warns of hundreds of stray bytes.
            {"the header of length 0, a restart interval a strip, no markers stored",
             {.interchange = restart_header, .declared_length = 0, .strips = filled(intervals), .rows_per_strip = 16}, false},
            // libtiff's restart marker between them falls among the blocks: garbage.
            {"the coded data cut in two strips without restart intervals",
             {.interchange = header, .strips = filled({halves[0], halves[1]}), .rows_per_strip = 16}, false},
        };
        for (const auto& c : cases) {
          OldJpeg old = c.old;
          old.directory_last = directory_last;
          const std::string what = std::string(components == 3 ? "YCbCr, " : "gray, ") + c.name + ", " + std::to_string(fill) +
                                   " bytes of fill, the directory " + (directory_last ? "last" : "first");
          const Bytes file = tiff_of_old_jpeg(old, 16, 32, photometric);
          const auto image = read_picture_memory(file);
          if (!c.read) {
            EXPECT_FALSE(image.has_value()) << what << ": read";
            continue;
          }
          const std::optional<Bytes> libtiff = libtiff_rgba(file);
          EXPECT_TRUE(libtiff == coded) << what << ": libtiff reads " << (libtiff ? "otherwise" : "nothing");
          if (!image) {
            ADD_FAILURE() << what << ": " << picture_failure_french(image.error());
            continue;
          }
          EXPECT_TRUE(libtiff && image->pixels == *libtiff) << what;
        }
      }
    }
  }
}

#if !defined(_WIN32)

// ImageMagick's own decode of the same files, as 8-bit RGBA; it leaves the rows in stored order.
TEST(TiffVariants, DecodeAsImageMagickDoes) {
  if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  for (const TiffSpec& s : variants()) {
    if (s.orientation != ORIENTATION_TOPLEFT || s.width * s.height > 4096) continue;
    const fs::path path = temp_path("reference-" + std::to_string(::getpid()) + ".tif");
    write_bytes(path, write_tiff(s));
    const fs::path raw = temp_path("reference-" + std::to_string(::getpid()) + ".rgba");
    const auto [status, output] = run("convert '" + path.string() + "' -depth 8 'rgba:" + raw.string() + "'");
    ASSERT_EQ(status, 0) << s.name << ": " << output;
    const Bytes reference = read_bytes(raw);
    fs::remove(path);
    fs::remove(raw);
    const auto image = decode_image_memory(write_tiff(s));
    ASSERT_TRUE(image.has_value()) << s.name << ": " << image.error();
    ASSERT_EQ(reference.size(), image->pixels.size()) << s.name;
    int wrong = 0;
    for (std::size_t i = 0; i < reference.size() && wrong < 4; i += 4) {
      const std::uint8_t alpha = reference[i + 3];
      bool right = image->pixels[i + 3] == alpha;
      if (alpha != 0) {
        for (int k = 0; k < 3; ++k) {
          right = right && std::abs(image->pixels[i + k] - reference[i + k]) <= colour_tolerance(s, alpha);
        }
      }
      if (!right) {
        ++wrong;
        ADD_FAILURE() << s.name << " pixel " << i / 4 << ": " << int{image->pixels[i]} << " " << int{image->pixels[i + 1]}
                      << " " << int{image->pixels[i + 2]} << " " << int{image->pixels[i + 3]} << ", ImageMagick "
                      << int{reference[i]} << " " << int{reference[i + 1]} << " " << int{reference[i + 2]} << " "
                      << int{alpha};
      }
    }
  }
}

#endif

}  // namespace
}  // namespace ondarine
