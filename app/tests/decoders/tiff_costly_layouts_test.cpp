// TIFF layouts that cost far more than their file and picture when read naively, each beside an
// honest file of the same layout: a JPEG frame larger than its strip or tile, a last strip's frame
// far taller than a strip or padded past the picture's foot beyond what the reader takes, or a
// frame sampled as libtiff reads none, refused before it is decoded, wide pictures whose last
// strip keeps a whole strip's height read, and a padded frame costing what its exact twin does;
// strips or tiles that all point at the same bytes, which libtiff decodes once each, refused when
// that reading is out of proportion, checked once otherwise; a table stream padded with stray
// bytes, read once; thousands of declared planes of which the reader reads one; a turned picture
// over a few bytes; a first directory of thousands of fields on one large value;
// thousands of interleaved samples a pixel, of which the reader keeps a few; a JBIG strip whose
// stream declares far more than the strip. Each is read under a bound on address space in a child,
// and the resident memory it touches is bounded too.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "costly_files.hpp"
#include "lying_pictures.hpp"
#include "picture_fixtures.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace ondarine {
namespace {

using namespace lying_pictures;

#if !defined(_WIN32)

// What decoding gives: the picture's size or the refusal's French text.
std::string decoded_text(const Bytes& file) {
  const auto image = decode_image_memory(file);
  return image ? std::to_string(image->width) + " x " + std::to_string(image->height) : image.error();
}

// The decode's text in a child under `address_mib` of address space, with the resident memory it
// touched when that passes `touched_mib`.
std::string bounded_text(const Bytes& file, std::uint64_t address_mib, double touched_mib) {
  return test_support::under_address_limit_touching(address_mib << 20, touched_mib, [&] { return decoded_text(file); });
}

Bytes gray_samples(std::uint32_t width, std::uint32_t height) { return noise(std::size_t{width} * height); }

picture_writers::TiffLayout gray_layout(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                                        std::uint32_t rows_per_strip, std::uint32_t tile_side) {
  picture_writers::TiffLayout layout;
  layout.width = width;
  layout.height = height;
  layout.compression = compression;
  layout.rows_per_strip = rows_per_strip;
  layout.tile_side = tile_side;
  return layout;
}

Bytes honest_gray(std::uint32_t width, std::uint32_t height, std::uint16_t compression, std::uint32_t rows_per_strip,
                  std::uint32_t tile_side) {
  return picture_writers::tiff_file(gray_layout(width, height, compression, rows_per_strip, tile_side),
                                    gray_samples(width, height)).file;
}

// A 16 x 16 CMYK JPEG TIFF as libtiff writes it, in one tile or one strip.
Bytes honest_cmyk_jpeg(bool tiled) {
  picture_writers::TiffLayout layout;
  layout.samples_per_pixel = 4;
  layout.photometric = PHOTOMETRIC_SEPARATED;
  layout.compression = COMPRESSION_JPEG;
  layout.tile_side = tiled ? 16 : 0;
  return picture_writers::tiff_file(layout, noise(16 * 16 * 4)).file;
}


// A 16 x 16 TIFF whose one tile or strip is a progressive frame of 20000 to 65500 pixels square
// (libjpeg would keep 2.4 to 26 GB of coefficients for it) is refused for its frame, as libtiff
// refuses it, before a coefficient is decoded, taking no memory for them; the same layout written
// by libtiff reads.
TEST(TiffCostlyLayouts, JpegFrameLargerThanItsPieceIsRefusedBeforeItIsDecoded) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  for (const bool tiled : {true, false}) {
    const char* layout = tiled ? "one tile" : "one strip";
    EXPECT_EQ(bounded_text(honest_cmyk_jpeg(tiled), 128, 32), "16 x 16") << layout;
    for (const std::uint32_t frame : {20000u, 30000u, 65500u}) {
      const std::string side = std::to_string(frame);
      EXPECT_EQ(bounded_text(tiff_of_a_larger_frame(frame, tiled), 128, 32),
                "TIFF illisible : données endommagées — JPEG strip/tile size exceeds expected dimensions, expected "
                "16x16, got " + side + "x" + side)
          << layout;
    }
  }
}

// A JPEG of `frame_height` rows of a gray picture `width` wide, its rows from `first` on, the last
// of `count` repeated below them as the encoder repeats it to fill a row of blocks: a frame taller
// than the rows it holds codes the same blocks as an exact one. Of an RGB picture with
// `components` 3, in YCbCr with chroma halved both ways; baseline, or progressive.
Bytes strip_frame(const Bytes& picture, std::uint32_t width, std::uint32_t frame_width, std::uint32_t first,
                 std::uint32_t count, std::uint32_t frame_height, int components = 1, bool progressive = false) {
  Bytes rows;
  for (std::uint32_t y = 0; y < frame_height; ++y) {
    const std::size_t row = first + std::min(y, count - 1);
    for (std::uint32_t x = 0; x < frame_width; ++x) {
      const std::size_t at = (row * width + std::min(x, width - 1)) * components;
      rows.insert(rows.end(), picture.begin() + static_cast<std::ptrdiff_t>(at),
                  picture.begin() + static_cast<std::ptrdiff_t>(at) + components);
    }
  }
  return picture_writers::jpeg_file(static_cast<int>(frame_width), static_cast<int>(frame_height), components, rows, 90,
                                    progressive, 72);
}

// A gray JPEG TIFF of the given strips, each its own stream.
Bytes tiff_of_jpeg_strips(std::uint32_t width, std::uint32_t height, std::uint32_t rows_per_strip,
                          const std::vector<Bytes>& strips) {
  return costly_files::tiff_of_jpeg_strips({.width = width, .height = height, .rows_per_strip = rows_per_strip}, strips);
}

// libtiff reads the frame of a plane's last strip when it has the strip's width, however taller
// than the rows left (some writers keep a whole strip's height there), and takes the rows it
// needs: a 37 x 29 gray picture in one strip whose frame is 37 x 32, with 29 or 32 rows a strip,
// or in two strips of 16 whose last frame is 37 x 16, reads as the same picture in exact frames;
// a 64 x 50 one in a strip declared of 64 rows whose frame is 64 x 64 or 64 x 56, or 64 x 114 in
// two such strips whose last frame is 64 x 64, reads as libtiff's own RGBA reading reads it.
// A frame taller than a strip that is not the last, or a last one of another width, is refused;
// so is a last one taller than its declared strip rounded up to the frame's rows of blocks (8
// rows in gray, 16 in YCbCr of chroma halved both ways), which no writer leaves there.
TEST(TiffCostlyLayouts, LastStripFrameMayBeTallerThanTheRowsLeft) {
  const Bytes picture = noise(37 * 29);
  const auto exact = decode_image_memory(tiff_of_jpeg_strips(37, 29, 29, {strip_frame(picture, 37, 37, 0, 29, 29)}));
  ASSERT_TRUE(exact.has_value()) << exact.error();
  const struct {
    const char* name;
    std::uint32_t rows_per_strip;
    std::vector<Bytes> strips;
  } read[] = {
      {"one strip of 29 rows, a frame of 32", 29, {strip_frame(picture, 37, 37, 0, 29, 32)}},
      {"one strip of 32 rows, a frame of 32", 32, {strip_frame(picture, 37, 37, 0, 29, 32)}},
      {"strips of 16, exact frames", 16, {strip_frame(picture, 37, 37, 0, 16, 16), strip_frame(picture, 37, 37, 16, 13, 13)}},
      {"strips of 16, the last frame 16 rows", 16,
       {strip_frame(picture, 37, 37, 0, 16, 16), strip_frame(picture, 37, 37, 16, 13, 16)}},
  };
  for (const auto& c : read) {
    const auto image = decode_image_memory(tiff_of_jpeg_strips(37, 29, c.rows_per_strip, c.strips));
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
    EXPECT_TRUE(image->pixels == exact->pixels) << c.name;
  }
  const std::string refused = "TIFF illisible : données endommagées — JPEG strip/tile size exceeds expected dimensions, ";
  EXPECT_EQ(decoded_text(tiff_of_jpeg_strips(37, 29, 16, {strip_frame(picture, 37, 37, 0, 16, 24),
                                                          strip_frame(picture, 37, 37, 16, 13, 13)})),
            refused + "expected 37x16, got 37x24");
  EXPECT_EQ(decoded_text(tiff_of_jpeg_strips(37, 29, 16, {strip_frame(picture, 37, 37, 0, 16, 16),
                                                          strip_frame(picture, 37, 45, 16, 13, 16)})),
            refused + "expected 37x13, got 45x16");
  EXPECT_EQ(decoded_text(tiff_of_jpeg_strips(37, 29, 16, {strip_frame(picture, 37, 37, 0, 16, 16),
                                                          strip_frame(picture, 37, 37, 16, 13, 24)})),
            refused + "expected 37x13, got 37x24");
  // One strip of 29 rows holds the picture's 29: its frame may have 32, no more; one declared of 64
  // rows may have 64.
  EXPECT_EQ(decoded_text(tiff_of_jpeg_strips(37, 29, 29, {strip_frame(picture, 37, 37, 0, 29, 40)})),
            refused + "expected 37x29, got 37x40");
  EXPECT_EQ(decoded_text(tiff_of_jpeg_strips(37, 29, 64, {strip_frame(picture, 37, 37, 0, 29, 72)})),
            refused + "expected 37x29, got 37x72");
  const Bytes tall = noise(64 * 114);
  const struct {
    const char* name;
    std::uint32_t width, height;
    std::vector<Bytes> strips;
  } padded[] = {
      {"37 x 29 in a strip of 64 rows, a frame of 40", 37, 29, {strip_frame(picture, 37, 37, 0, 29, 40)}},
      {"64 x 50 in a strip of 64 rows, a frame of 64", 64, 50, {strip_frame(tall, 64, 64, 0, 50, 64)}},
      {"64 x 50 in a strip of 64 rows, a frame of 56", 64, 50, {strip_frame(tall, 64, 64, 0, 50, 56)}},
      {"64 x 114 in strips of 64 rows, the last frame 64 rows", 64, 114,
       {strip_frame(tall, 64, 64, 0, 64, 64), strip_frame(tall, 64, 64, 64, 50, 64)}},
  };
  for (const auto& c : padded) {
    const Bytes file = tiff_of_jpeg_strips(c.width, c.height, 64, c.strips);
    const std::optional<Bytes> libtiff = picture_fixtures::libtiff_rgba(file);
    ASSERT_TRUE(libtiff.has_value()) << c.name << ": libtiff refuses it";
    const auto image = decode_image_memory(file);
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
    EXPECT_TRUE(image->pixels == *libtiff) << c.name;
  }
  const Bytes colour = noise(37 * 29 * 3);
  const std::vector<Bytes> strips_of_20 = {strip_frame(colour, 37, 37, 0, 20, 20, 3), strip_frame(colour, 37, 37, 20, 9, 32, 3)};
  EXPECT_EQ(decoded_text(costly_files::tiff_of_jpeg_strips(
                {.width = 37, .height = 29, .samples = 3, .photometric = PHOTOMETRIC_YCBCR, .rows_per_strip = 20}, strips_of_20)),
            "37 x 29");
  EXPECT_EQ(decoded_text(tiff_of_jpeg_strips(37, 29, 20, {strip_frame(picture, 37, 37, 0, 20, 20),
                                                          strip_frame(picture, 37, 37, 20, 9, 32)})),
            refused + "expected 37x9, got 37x32");
  const Bytes whole_strip = picture_writers::jpeg_file(16, 16, 1, noise(256), 90, false, 72);
  EXPECT_EQ(decoded_text(tiff_of_one_piece_everywhere(16, 20, 16, true, COMPRESSION_JPEG, whole_strip)), "16 x 20");
  const Bytes taller = picture_writers::jpeg_file(16, 32, 1, noise(512), 90, false, 72);
  EXPECT_EQ(decoded_text(tiff_of_one_piece_everywhere(16, 20, 16, true, COMPRESSION_JPEG, taller)),
            refused + "expected 16x16, got 16x32");
}

// A JPEG TIFF that libtiff writes of noise in one strip: gray, RGB, RGB in planes or YCbCr of
// chroma halved both ways.
Bytes libtiff_jpeg(std::uint32_t width, std::uint32_t height, std::uint16_t samples, std::uint16_t photometric,
                   bool planes = false) {
  picture_writers::TiffLayout layout = gray_layout(width, height, COMPRESSION_JPEG, 0, 0);
  layout.samples_per_pixel = samples, layout.photometric = photometric, layout.separate_planes = planes;
  return picture_writers::tiff_file(layout, noise(std::size_t{width} * height * samples)).file;
}

const std::string frame_beyond_piece =
    "TIFF illisible : données endommagées — JPEG strip/tile size exceeds expected dimensions, ";

// A small TIFF whose frames libjpeg would keep whole, beside the same layout written by libtiff,
// each read in a child under a bound on address space.
struct CostlyFrame {
  const char* name;
  Bytes lie;
  std::string refusal;
  Bytes honest;
  const char* honest_size;
};

void expect_refused_before_decoded(const CostlyFrame& shape) {
  EXPECT_EQ(bounded_text(shape.lie, 128, 32), shape.refusal) << shape.name;
  EXPECT_EQ(bounded_text(shape.honest, 128, 32), shape.honest_size) << shape.name << ", written by libtiff";
}

const std::string padded_beyond_reach = "TIFF illisible : variante non prise en charge — JPEG strip of ";

// The one strip of an 8192 x 1 gray picture holding a progressive frame of 8192 x 65496 in 1 MB, for
// which libjpeg keeps 1 GB of coefficients (the check took them, then libtiff again, which reads any
// height in a last strip), whether the strip is declared of 1 row, of as many as the frame, or not
// at all; each plane of a 4096 x 1 RGB picture such a frame 4096 wide (536 MB each), and each plane
// of a 4096 x 8 one a frame of 57352 rows, which one plane alone might pad to (448 MiB each, which
// libtiff decodes one after another). Each is refused for its frame's height before any memory is
// taken for its coefficients: as larger than its strip declared of 1 row, which libtiff refuses
// too, else as larger than the reader takes past the picture's foot, the planes a third of it each;
// the same layouts written by libtiff read.
TEST(TiffCostlyLayouts, LastStripFrameFarTallerThanAStripIsRefusedBeforeItIsDecoded) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  const auto planes_of = [](std::uint32_t frame_rows) {
    const Bytes frame = costly_files::progressive_frame(4096, frame_rows, {{1, 1}});
    return costly_files::tiff_of_jpeg_strips(
        {.width = 4096, .height = 8, .samples = 3, .photometric = PHOTOMETRIC_RGB, .separate_planes = true}, {frame, frame, frame});
  };
  const Bytes gray = libtiff_jpeg(8192, 1, 1, PHOTOMETRIC_MINISBLACK);
  const std::string tall = padded_beyond_reach + "8192x65496 is larger than this reader accepts, at most 8192x28680 for 8192x1";
  const CostlyFrame shapes[] = {
      {"8192 x 1 gray, its strip a frame of 8192 x 65496", costly_files::tiff_of_a_tall_gray_frame(), tall, gray, "8192 x 1"},
      {"the same, its strip declared of 1 row", costly_files::tiff_of_a_tall_gray_frame(1),
       frame_beyond_piece + "expected 8192x1, got 8192x65496", gray, "8192 x 1"},
      {"the same, its strip declared of 65536 rows", costly_files::tiff_of_a_tall_gray_frame(65536), tall, gray, "8192 x 1"},
      {"4096 x 1 RGB in planes, each a frame of 4096 x 65496", costly_files::tiff_of_tall_plane_frames(),
       padded_beyond_reach + "4096x65496 is larger than this reader accepts, at most 4096x19120 for 4096x1",
       libtiff_jpeg(4096, 1, 3, PHOTOMETRIC_RGB, true), "4096 x 1"},
      {"4096 x 8 RGB in planes, each a frame of 4096 x 57352", planes_of(57352),
       padded_beyond_reach + "4096x57352 is larger than this reader accepts, at most 4096x19120 for 4096x8",
       libtiff_jpeg(4096, 8, 3, PHOTOMETRIC_RGB, true), "4096 x 8"},
  };
  for (const CostlyFrame& shape : shapes) expect_refused_before_decoded(shape);
}

// A strip declared taller than its picture (one strip, RowsPerStrip left out or larger) may hold a
// frame whose rows past the picture's foot keep up to 448 MiB of coefficients, whatever the picture,
// though libtiff would read any height. An 11585 x 7840 RGB picture whose one strip is a progressive
// frame of 15680 rows, which libjpeg would keep 1 GB of coefficients for beside the 0.5 GB of its
// exact twin, is refused as larger than the reader takes, before any of them is taken, whether its
// strip is left out or declared as tall or taller; declared of the picture's rows it is refused as
// damaged, a frame taller than its declared strip. A 16384 x 8 gray one reads with a frame
// of 272 rows, which the band of 2^22 pixels before refused, to libtiff's pixels, and is refused
// with one of 14352 rows, its padding 8 rows of blocks past the bound.
TEST(TiffCostlyLayouts, RowsPastThePicturesFootKeepABoundedPadding) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  const Bytes twice = costly_files::progressive_frame(11585, 15680, {{1, 1}, {1, 1}, {1, 1}});
  for (const std::uint32_t rows_per_strip : {0u, 15680u, 65536u, 7840u}) {
    const Bytes file = costly_files::tiff_of_jpeg_strips(
        {.width = 11585, .height = 7840, .samples = 3, .photometric = PHOTOMETRIC_RGB, .rows_per_strip = rows_per_strip}, {twice});
    EXPECT_EQ(bounded_text(file, 128, 32),
              rows_per_strip == 7840u
                  ? frame_beyond_piece + "expected 11585x7840, got 11585x15680"
                  : padded_beyond_reach + "11585x15680 is larger than this reader accepts, at most 11585x14592 for 11585x7840")
        << "RowsPerStrip " << rows_per_strip;
  }
  const Bytes picture = noise(std::size_t{16384} * 8);
  const Bytes band = tiff_of_jpeg_strips(16384, 8, 0, {strip_frame(picture, 16384, 16384, 0, 8, 272)});
  const std::optional<Bytes> libtiff = picture_fixtures::libtiff_rgba(band);
  ASSERT_TRUE(libtiff.has_value()) << "libtiff refuses the frame of 272 rows";
  const auto image = decode_image_memory(band);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_TRUE(image->pixels == *libtiff);
  EXPECT_EQ(bounded_text(tiff_of_jpeg_strips(16384, 8, 0, {costly_files::progressive_frame(16384, 14352, {{1, 1}})}), 128, 32),
            padded_beyond_reach + "16384x14352 is larger than this reader accepts, at most 16384x14344 for 16384x8");
}

// Wide pictures whose last strip's frame keeps the whole strip's height, as writers leave it, and
// a picture of the widest frame JPEG allows in one strip whose frame is taller than the picture,
// RowsPerStrip as tall or left out: their padding past the picture's foot is more than a band of
// 2^22 pixels, which they were refused for, and each reads to libtiff's pixels, baseline or
// progressive, gray or YCbCr of chroma halved both ways.
TEST(TiffCostlyLayouts, WidePicturesWhoseLastStripKeepsAWholeStripReadAsLibtiffReadsThem) {
  const struct {
    std::uint32_t width, height, rows_per_strip, frame_rows;
    int components;
    bool progressive;
  } cases[] = {
      {6000, 1000, 960, 960, 1, false},  {6000, 1000, 960, 960, 1, true}, {6000, 1000, 960, 960, 3, false},
      {5000, 1100, 1024, 1024, 1, false}, {65500, 100, 176, 176, 1, false}, {65500, 100, 0, 169, 1, true},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + (c.components == 3 ? " YCbCr" : " gray") +
                             ", RowsPerStrip " + std::to_string(c.rows_per_strip) + ", the last frame " +
                             std::to_string(c.frame_rows) + " rows" + (c.progressive ? ", progressive" : "");
    // Smooth waves, which code in a few bits a block, as a photograph's sky does.
    Bytes picture(std::size_t{c.width} * c.height * static_cast<std::size_t>(c.components));
    for (std::size_t i = 0; i < picture.size(); ++i) {
      const std::size_t x = i / static_cast<std::size_t>(c.components) % c.width, y = i / c.components / c.width;
      picture[i] = static_cast<std::uint8_t>((x / 7 + y / 5 + (x * y >> 9) + i % static_cast<std::size_t>(c.components) * 60) & 0xFF);
    }
    const std::uint32_t strip = c.rows_per_strip == 0 ? c.height : c.rows_per_strip;
    std::vector<Bytes> strips;
    for (std::uint32_t top = 0; top < c.height; top += strip) {
      const std::uint32_t rows = std::min(strip, c.height - top);
      strips.push_back(strip_frame(picture, c.width, c.width, top, rows, top + strip >= c.height ? c.frame_rows : rows,
                                   c.components, c.progressive));
    }
    const Bytes file = costly_files::tiff_of_jpeg_strips(
        {.width = c.width, .height = c.height, .samples = std::uint16_t(c.components),
         .photometric = std::uint16_t(c.components == 3 ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK),
         .rows_per_strip = c.rows_per_strip},
        strips);
    const std::optional<Bytes> libtiff = picture_fixtures::libtiff_rgba(file);
    ASSERT_TRUE(libtiff.has_value()) << what << ": libtiff refuses it";
    const auto image = decode_image_memory(file);
    ASSERT_TRUE(image.has_value()) << what << ": " << image.error();
    EXPECT_TRUE(image->pixels == *libtiff) << what;
  }
}

// The resident memory that decoding the file touches, in MiB, in a child; the decode must give
// a picture of the size `read` names.
double touched_mib(const Bytes& file, const std::string& read) {
  const std::string text = test_support::under_address_limit(std::uint64_t{1} << 30, [&] {
    test_support::reset_resident_peak();
    const double before = test_support::resident_mib("VmRSS:");
    const std::string decoded = decoded_text(file);
    return decoded + "\n" + std::to_string(test_support::resident_mib("VmHWM:") - before);
  });
  const std::size_t line = text.find('\n');
  EXPECT_EQ(text.substr(0, line), read);
  return line == std::string::npos ? 0 : std::atof(text.c_str() + line + 1);
}

// libtiff holds the decoder of a last strip whose frame is taller than its rows until every row of
// the frame is read, all of a progressive frame's coefficients (100 MB for 4096 x 4096 RGB), which
// were held while the strip's pixels were packed: a 4096 x 4096 RGB picture whose one progressive
// strip is padded by 8 rows touches no more memory than its exact twin, a few MiB at most.
TEST(TiffCostlyLayouts, AFramePaddedPastThePicturesFootCostsWhatItsTwinDoes) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  auto file = [](std::uint32_t frame_rows) {
    return costly_files::tiff_of_jpeg_strips({.width = 4096, .height = 4096, .samples = 3, .photometric = PHOTOMETRIC_RGB},
                                             {costly_files::progressive_frame(4096, frame_rows, {{1, 1}, {1, 1}, {1, 1}})});
  };
  const double twin = touched_mib(file(4096), "4096 x 4096"), padded = touched_mib(file(4104), "4096 x 4096");
  EXPECT_LT(padded, twin + 8) << "the twin touches " << twin << " MiB";
}

// Frames of one strip 1 to 40 rows taller than their picture, as writers that pad a strip to their
// own height leave them, gray and YCbCr of chroma halved both ways, RowsPerStrip left out or
// declared as the frame's rows: each reads to libtiff's pixels.
TEST(TiffCostlyLayouts, FramesPaddedPastThePicturesFootReadAsLibtiffReadsThem) {
  const Bytes gray = noise(64 * 50), colour = noise(64 * 50 * 3);
  for (const std::uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_YCBCR}) {
    const int components = photometric == PHOTOMETRIC_YCBCR ? 3 : 1;
    for (std::uint32_t extra = 1; extra <= 40; ++extra) {
      const Bytes frame = strip_frame(components == 3 ? colour : gray, 64, 64, 0, 50, 50 + extra, components);
      for (const std::uint32_t rows_per_strip : {0u, 50 + extra}) {
        const std::string what = std::string(components == 3 ? "YCbCr" : "gray") + ", a frame of " + std::to_string(50 + extra) +
                                 " rows, RowsPerStrip " + (rows_per_strip == 0 ? "left out" : std::to_string(rows_per_strip));
        const Bytes file = costly_files::tiff_of_jpeg_strips({.width = 64, .height = 50, .samples = std::uint16_t(components),
                                                              .photometric = photometric, .rows_per_strip = rows_per_strip},
                                                             {frame});
        const std::optional<Bytes> libtiff = picture_fixtures::libtiff_rgba(file);
        ASSERT_TRUE(libtiff.has_value()) << what << ": libtiff refuses it";
        const auto image = decode_image_memory(file);
        ASSERT_TRUE(image.has_value()) << what << ": " << image.error();
        EXPECT_TRUE(image->pixels == *libtiff) << what;
      }
    }
  }
}

// Frames whose first component is sampled 1 x 1 and the others 4 x 4, which libtiff refuses
// ("Improper JPEG sampling factors") before it decodes them, but only after the reader's check
// had taken their coefficients' room: 1.1 GB for an RGB strip of 33 kB, a frame of 4096 x 65496
// on a 4096 x 1 picture; 570 MB for one of 16.6 kB, 11584 x 11584 on as large a picture, in RGB
// or in YCbCr declared of chroma halved both ways. Each is refused before any memory is taken for
// its coefficients, the first for its height, which libtiff checks first, the others for their
// sampling, with libtiff's text; RGB and YCbCr written by libtiff read.
TEST(TiffCostlyLayouts, FrameSampledAsLibtiffReadsNoneIsRefusedBeforeItIsDecoded) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  const std::string sampling = "TIFF illisible : données endommagées — Improper JPEG sampling factors";
  const CostlyFrame shapes[] = {
      {"4096 x 1 RGB, its strip a frame of 4096 x 65496", costly_files::tiff_of_subsampled_frame(4096, 1, 65496),
       frame_beyond_piece + "expected 4096x1, got 4096x65496", libtiff_jpeg(4096, 1, 3, PHOTOMETRIC_RGB), "4096 x 1"},
      {"11584 x 11584 RGB", costly_files::tiff_of_subsampled_frame(11584, 11584, 11584), sampling,
       libtiff_jpeg(11584, 16, 3, PHOTOMETRIC_RGB), "11584 x 16"},
      {"11584 x 11584 YCbCr", costly_files::tiff_of_subsampled_frame(11584, 11584, 11584, PHOTOMETRIC_YCBCR),
       sampling + " 1,1\nApparently should be 2,2.", libtiff_jpeg(11584, 16, 3, PHOTOMETRIC_YCBCR), "11584 x 16"},
  };
  for (const CostlyFrame& shape : shapes) expect_refused_before_decoded(shape);
}

// 256 tiles that all point at one progressive colour JPEG stream of libjpeg's standard ten scans
// read, as the same tiles each stored apart do.
TEST(TiffCostlyLayouts, TilesThatShareAStandardProgressiveStreamRead) {
  Bytes rgb = noise(16 * 16 * 3);
  const Bytes stream = picture_writers::jpeg_file(16, 16, 3, rgb, 90, true, 72);
  const auto size = static_cast<std::uint32_t>(stream.size());
  auto tiles = [&](bool apart) {
    std::vector<std::uint32_t> offsets;
    Bytes data = stream;
    for (std::uint32_t i = 0; i < 256; ++i) {
      offsets.push_back(apart ? i * size : 0);
      if (apart && i > 0) data.insert(data.end(), stream.begin(), stream.end());
    }
    return tiff_of({{256, 4, {256}}, {257, 4, {256}}, {258, 3, {8, 8, 8}}, {259, 3, {7}}, {262, 3, {6}},
                    {277, 3, {3}}, {322, 4, {16}}, {323, 4, {16}}, {324, 4, offsets},
                    {325, 4, std::vector<std::uint32_t>(256, size)}},
                   data);
  };
  const auto shared = decode_image_memory(tiles(false));
  const auto apart = decode_image_memory(tiles(true));
  ASSERT_TRUE(apart.has_value()) << apart.error();
  ASSERT_TRUE(shared.has_value()) << shared.error();
  EXPECT_TRUE(shared->pixels == apart->pixels);
}

// Strips or tiles that all point at the same bytes, which libtiff reads again for each of them:
// 20000 JPEG strips on one stream of 65 kB (its header padded with bytes libjpeg steps over),
// 4096 Deflate tiles on one stream of 52000 empty blocks, 4096 JPEG tiles on one stream of 99
// scans. Reading them would cost hundreds of times their file: they are refused, from their
// pieces' places alone. The same pictures written plainly by libtiff read.
TEST(TiffCostlyLayouts, PiecesThatShareTheirBytesOutOfProportionAreRefused) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  const Bytes strip = picture_writers::jpeg_file(16, 1, 1, noise(16), 90, false, 72);
  const Bytes padded_strip = inserted(strip, marker_at(strip, 0xDA), Bytes(65000, 0));
  struct Shape {
    const char* name;
    Bytes lie;
    Bytes honest;
    const char* honest_size;
  };
  const Shape shapes[] = {
      {"20000 JPEG strips on one 65 kB stream", tiff_of_one_piece_everywhere(16, 20000, 1, true, COMPRESSION_JPEG, padded_strip),
       honest_gray(16, 20000, COMPRESSION_JPEG, 8, 0), "16 x 20000"},
      {"4096 Deflate tiles on one stream of 52000 empty blocks",
       tiff_of_one_piece_everywhere(1024, 1024, 16, false, COMPRESSION_ADOBE_DEFLATE, zlib_of_empty_blocks(52000, 256)),
       honest_gray(1024, 1024, COMPRESSION_ADOBE_DEFLATE, 0, 16), "1024 x 1024"},
      {"4096 JPEG tiles on one stream of 99 scans",
       tiff_of_one_piece_everywhere(1024, 1024, 16, false, COMPRESSION_JPEG, jpeg_of_passes(98, 16)),
       honest_gray(1024, 1024, COMPRESSION_JPEG, 0, 16), "1024 x 1024"},
  };
  for (const Shape& shape : shapes) {
    EXPECT_EQ(bounded_text(shape.lie, 128, 32), "TIFF illisible : variante non prise en charge") << shape.name;
    EXPECT_EQ(bounded_text(shape.honest, 128, 64), shape.honest_size) << shape.name << ", written by libtiff";
  }
}

// A table stream padded with 400 kB of bytes libjpeg steps over, shared by 4096 tiles that all
// point at one small stream: read once, and the tiles decoded once each, the picture is the same
// as under the tables alone.
TEST(TiffCostlyLayouts, SharedTablesAndTilesAreRead) {
  const SplitJpeg padded = split_tables(picture_writers::jpeg_file(16, 16, 1, noise(256), 90, false, 72), 400000);
  const SplitJpeg plain = split_tables(picture_writers::jpeg_file(16, 16, 1, noise(256), 90, false, 72));
  const auto image = read_picture_memory(
      tiff_of_one_piece_everywhere(1024, 1024, 16, false, COMPRESSION_JPEG, padded.abbreviated, padded.tables));
  const auto expected = read_picture_memory(
      tiff_of_one_piece_everywhere(1024, 1024, 16, false, COMPRESSION_JPEG, plain.abbreviated, plain.tables));
  ASSERT_TRUE(expected.has_value()) << picture_failure_french(expected.error());
  ASSERT_TRUE(image.has_value()) << picture_failure_french(image.error());
  EXPECT_EQ(image->width, 1024u);
  EXPECT_TRUE(image->pixels == expected->pixels);
  // Every tile the same 16 x 16 picture.
  EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.begin() + 64, image->pixels.begin() + 16 * 4 * 5));
}

// 2048 x 2048 gray declared in 65535 separate planes, all one black stream: libtiff's reader reads
// the first four (as colours and alpha), and only the planes it reads are checked. The picture is
// the one that the same file declaring those four planes alone gives.
TEST(TiffCostlyLayouts, PlanesTheReaderDoesNotReadAreNotChecked) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  const Bytes zeros(std::size_t{2048} * 2048, 0);
  uLongf size = compressBound(zeros.size());
  Bytes black(size);
  ASSERT_EQ(compress2(black.data(), &size, zeros.data(), zeros.size(), 9), Z_OK);
  black.resize(size);
  const Bytes file = tiff_of_many_planes(2048, 65535, black);
  EXPECT_EQ(bounded_text(file, 256, 96), "2048 x 2048");
  const auto image = read_picture_memory(file);
  const auto expected = read_picture_memory(tiff_of_many_planes(2048, 4, black));
  ASSERT_TRUE(image.has_value()) << picture_failure_french(image.error());
  ASSERT_TRUE(expected.has_value()) << picture_failure_french(expected.error());
  EXPECT_TRUE(image->pixels == expected->pixels);
}

// A 150-byte TIFF of 11585 x 11585 stored turned a quarter, under a code whose bytes libtiff reads
// without a bound: refused when its data runs out, having touched no memory for the picture; a
// turned picture whose data fills it reads turned.
TEST(TiffCostlyLayouts, TurnedPictureTakesMemoryOnlyForItsData) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  if (!TIFFIsCODECConfigured(COMPRESSION_NEXT)) GTEST_SKIP() << "libtiff without NeXT's code";
  // Room is taken for the picture and for a band of rows, a whole strip here, untouched.
  const std::string text = bounded_text(tiff_turned_over_nothing(), 1300, 64);
  EXPECT_EQ(text, "TIFF illisible : données endommagées — Not enough data for scanline 0");
  picture_writers::TiffLayout turned = gray_layout(301, 203, COMPRESSION_ADOBE_DEFLATE, 0, 0);
  turned.orientation = ORIENTATION_RIGHTTOP;
  EXPECT_EQ(bounded_text(picture_writers::tiff_file(turned, gray_samples(301, 203)).file, 128, 32), "203 x 301");
}

// The pixels of a 1-bit min-is-white picture of 16 x 16 whose rows are `bits`, two bytes each.
std::vector<std::uint8_t> white_is_zero_pixels(const Bytes& bits) {
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; i < std::size_t{16} * 16; ++i) {
    const std::uint8_t value = (bits[i / 8] >> (7 - i % 8)) & 1 ? 0 : 255;
    pixels.insert(pixels.end(), {value, value, value, 255});
  }
  return pixels;
}

// The pixels a file decodes to, or none when it is refused.
std::vector<std::uint8_t> pixels_of(const Bytes& file) {
  const auto image = read_picture_memory(file);
  return image ? image->pixels : std::vector<std::uint8_t>{};
}

// Small files whose reading would cost far more than an honest picture's, each beside honest files
// of its format, which read to their pixels: a 1 x 1 picture whose first directory holds 4000
// fields on one value of 700 kB, which libtiff would copy 4000 times as it opens the file (2.8 GB),
// in classic TIFF and BigTIFF, in either byte order; 65535 interleaved samples a pixel, which
// libtiff would all decode (512 MiB) for a picture of 32 kB, whether the strips share one stream or
// not; strips of 16 samples a pixel on one stream of empty blocks, read again for each strip far
// more than the samples the reader keeps; a 16 x 16 JBIG strip whose stream declares 32768 x 65536,
// whose memory (330 MB) libjbig would take, ending the program where it cannot, then decode all of
// it. They are refused before any of that cost: as layouts not read, the JBIG strips as damaged.
// Honest CMYK and RGB pictures with alpha and three spot channels read as the same colours without
// the spots do, and a JBIG stream whose height a NEWLEN marker lowers to the strip's reads.
TEST(TiffCostlyLayouts, ManyFieldsManySamplesAndLargerJbigStreamsAreRefusedBeforeTheirCost) {
  struct Shape {
    std::string name;
    Bytes file;
    std::string text;                   // the refusal, or the size of the honest file
    std::vector<std::uint8_t> pixels;   // an honest file's
  };
  const std::string unsupported = "TIFF illisible : variante non prise en charge";
  std::vector<Shape> shapes;
  for (const bool big_tiff : {false, true}) {
    for (const bool big_endian : {false, true}) {
      const std::string form = std::string(big_tiff ? "BigTIFF" : "classic") + (big_endian ? ", big-endian" : ", little-endian");
      shapes.push_back({"4000 fields on one value of 700 kB, " + form,
                        tiff_of_unknown_fields(4000, 700000, true, big_endian, big_tiff), unsupported, {}});
      shapes.push_back({"4000 fields of 700 bytes each, " + form, tiff_of_unknown_fields(4000, 700, false, big_endian, big_tiff),
                        "1 x 1", {128, 128, 128, 255}});
    }
  }
  if (TIFFIsCODECConfigured(COMPRESSION_LZMA)) {
    const Bytes row = row_of_zeros(16, 65535, COMPRESSION_LZMA);
    shapes.push_back({"65535 samples a pixel, strips on one stream",
                      tiff_of_many_samples(16, 512, 65535, COMPRESSION_LZMA, row), unsupported, {}});
    shapes.push_back({"65535 samples a pixel, strips of their own streams",
                      tiff_of_many_samples(16, 512, 65535, COMPRESSION_LZMA, row, true), unsupported, {}});
    // libtiff reads CMYK with extra samples interleaved only.
    for (const auto& [colours, bits, planes] : {std::tuple{4, 8, false}, std::tuple{4, 16, false}, std::tuple{3, 8, true},
                                                std::tuple{3, 16, true}}) {
      const std::string layout = std::string(colours == 4 ? "CMYK" : "RGB") + ", alpha and 3 spots, " +
                                 std::to_string(bits) + " bits, " + (planes ? "planes" : "interleaved");
      const auto c = static_cast<std::uint16_t>(colours), b = static_cast<std::uint16_t>(bits);
      const std::vector<std::uint8_t> without_spots = pixels_of(tiff_of_spots(16, 512, c, 0, b, planes));
      ASSERT_FALSE(without_spots.empty()) << layout;
      shapes.push_back({layout, tiff_of_spots(16, 512, c, 3, b, planes), "16 x 512", without_spots});
    }
  }
  shapes.push_back({"16 samples a pixel, strips on one stream of 100 empty blocks",
                    tiff_of_many_samples(16, 4096, 16, COMPRESSION_ADOBE_DEFLATE, zlib_of_empty_blocks(100, 256)), unsupported, {}});
  if (TIFFIsCODECConfigured(COMPRESSION_JBIG)) {
    const std::string larger =
        "TIFF illisible : données endommagées — JBIG image size exceeds expected dimensions, expected 16x16, got 32768x65536";
    const Bytes lie = jbig_of_empty_stripes(32768, 65536, 128);
    shapes.push_back({"JBIG stream declaring 32768 x 65536", tiff_of_jbig(16, 16, lie), larger, {}});
    shapes.push_back({"JBIG stream declaring 32768 x 65536, least significant bit first", tiff_of_jbig(16, 16, lie, true), larger, {}});
    picture_writers::TiffLayout layout;
    layout.bits = 1, layout.photometric = PHOTOMETRIC_MINISWHITE, layout.compression = COMPRESSION_JBIG;
    const Bytes bits = noise(32);
    shapes.push_back({"JBIG strip written by libtiff", picture_writers::tiff_file(layout, bits).file, "16 x 16",
                      white_is_zero_pixels(bits)});
    shapes.push_back({"JBIG stream declaring 16 x 65536 that a NEWLEN marker lowers to 16 x 16",
                      tiff_of_jbig(16, 16, jbig_of_empty_stripes(16, 16, 16, 65536)), "16 x 16", {}});
    // One that declares fewer rows than its strip would leave the rest padded.
    shapes.push_back({"JBIG stream declaring 16 x 8 in a strip of 16 rows", tiff_of_jbig(16, 16, jbig_of_empty_stripes(16, 8, 8)),
                      "TIFF tronqué", {}});
  }
  for (const Shape& shape : shapes) {
    auto read = [&shape] {
      const auto image = decode_image_memory(shape.file);
      if (!image) return image.error();
      const std::string size = std::to_string(image->width) + " x " + std::to_string(image->height);
      return shape.pixels.empty() || image->pixels == shape.pixels ? size : size + ", other pixels";
    };
    // Under a sanitizer, which takes its own address space, the file is decoded here.
    const std::string text = test_support::address_limit_applies
                                 ? test_support::under_address_limit_touching(std::uint64_t{256} << 20, 32, read)
                                 : read();
    EXPECT_EQ(text, shape.text) << shape.name;
  }
}

// libtiff reads no more of a strip past 1 MiB than ten times what the strip decodes to and 4096
// bytes, which for interleaved YCbCr is what the RGBA reader has it decode, RGB. Past that, it
// reports an error ("Too large strip byte count") and goes on with the strip cut to its limit: the
// frames here hold the picture's rows within it, and libtiff gives the picture's pixels; of a
// progressive frame, whose scans all come before its first row, it would give what the scans within
// the limit make of it. The reader takes no picture that libtiff reports an error over, and its
// check decodes each strip to its end marker from the bytes libtiff hands the codec, no more: a
// frame that goes on past them is refused there, before the picture's memory is taken, for its
// strip's size (the file holds every byte; it is not cut). A 4096 x 64 picture in one strip holding
// a frame of 1300 rows, 3 to 5 MB: in YCbCr, under 7.9 MB, it reads to libtiff's pixels; in gray,
// past 2.6 MB, and in three planes of such strips, it is refused, and so is the picture's own frame
// of 64 rows in a strip padded past the limit, once libtiff reports its error.
TEST(TiffCostlyLayouts, StripsPastLibtiffsByteLimitAreCheckedAsLibtiffReadsThem) {
  constexpr std::size_t any = ~std::size_t{0};
  const struct {
    const char* name;
    costly_files::JpegStrips layout;
    int components;           // of each strip's frame
    std::size_t least, most;  // a strip's bytes: past the first limit, within the second
    bool read;
  } cases[] = {
      // Past the limit of its strip stored subsampled (393216 bytes), within that of its RGB.
      {"YCbCr", {.width = 4096, .height = 64, .samples = 3, .photometric = PHOTOMETRIC_YCBCR}, 3, 3936256, 7868416, true},
      {"gray", {.width = 4096, .height = 64}, 1, 2625536, any, false},
      {"RGB in three planes", {.width = 4096, .height = 64, .samples = 3, .photometric = PHOTOMETRIC_RGB, .separate_planes = true},
       1, 2625536, any, false},
  };
  const std::string too_large =
      "TIFF illisible : bande bien plus grande que l’image qu’elle contient, au-delà de ce que le lecteur accepte — ";
  for (const auto& c : cases) {
    const Bytes samples = noise(std::size_t{4096} * 1300 * c.components);
    const Bytes frame = picture_writers::jpeg_file(4096, 1300, c.components, samples, 90, false, 72);
    const std::size_t strips = c.layout.separate_planes ? 3 : 1;
    const Bytes file = costly_files::tiff_of_jpeg_strips(c.layout, std::vector<Bytes>(strips, frame));
    const std::string what = std::string(c.name) + ", a strip of " + std::to_string(frame.size()) + " bytes";
    ASSERT_TRUE(frame.size() > c.least && frame.size() <= c.most) << what;
    const std::optional<Bytes> libtiff = picture_fixtures::libtiff_rgba(file);
    ASSERT_TRUE(libtiff.has_value()) << what << ": libtiff refuses it";
    if (!c.read) {
      EXPECT_EQ(decoded_text(file), too_large + "JPEG strip of " + std::to_string(frame.size()) +
                                        " bytes for 4096x64: its frame goes on past the 2625536 bytes read of it")
          << what;
      const Bytes own = picture_writers::jpeg_file(4096, 64, 1, Bytes(samples.begin(), samples.begin() + 4096 * 64), 90, false, 72);
      EXPECT_TRUE(*libtiff == picture_fixtures::libtiff_rgba(costly_files::tiff_of_jpeg_strips(c.layout, std::vector<Bytes>(strips, own))))
          << what << ": libtiff's pixels are not the picture's";
      Bytes padded = own;
      padded.resize(own.size() + 3000000, 0);
      EXPECT_EQ(decoded_text(costly_files::tiff_of_jpeg_strips(c.layout, std::vector<Bytes>(strips, padded))),
                too_large + "Too large strip byte count " + std::to_string(padded.size()) + ", strip 0. Limiting to 2625536")
          << c.name << ", its own frame padded";
      continue;
    }
    const auto image = decode_image_memory(file);
    ASSERT_TRUE(image.has_value()) << what << ": " << image.error();
    EXPECT_TRUE(image->pixels == *libtiff) << what;
  }
}

// The check decodes a picture's JPEG strips on the worker threads, and glibc keeps what a thread
// frees in that thread's arena, where the next large blocks are served beside it: unless the check
// hands its decodes' memory back as they end, the threads' arenas keep 25 MiB after two reads of a
// 4096 x 4096 gray picture in progressive strips of 1024 rows (8 MiB of coefficients each), even
// once the program hands back all the free memory it can after a job. Read twice, it keeps a few.
TEST(TiffCostlyLayouts, TheChecksDecodesLeaveNoMemoryWithTheWorkerThreads) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "glibc's arenas only";
#else
  if (!test_support::address_limit_applies) GTEST_SKIP() << "the sanitizers' allocator keeps memory of its own";
  constexpr std::uint32_t side = 4096, rows_per_strip = 1024;
  const Bytes grain = noise(std::size_t{side} * rows_per_strip);
  std::vector<Bytes> strips;
  for (std::uint32_t top = 0; top < side; top += rows_per_strip) {
    Bytes samples(std::size_t{side} * rows_per_strip);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>((i % side + top + i / side) / 32 + grain[i] / 16);
    strips.push_back(picture_writers::jpeg_file(side, rows_per_strip, 1, samples, 90, true, 72));
  }
  const Bytes file = costly_files::tiff_of_jpeg_strips({.width = side, .height = side, .rows_per_strip = rows_per_strip}, strips);
  const std::string text = test_support::under_address_limit(std::uint64_t{2} << 30, [&] {
    const double before = test_support::resident_mib("VmRSS:");
    std::string decoded;
    for (int run = 0; run < 2; ++run) decoded = decoded_text(file);
    // As the program does once a job has ended.
    malloc_trim(0);
    return decoded + "\n" + std::to_string(test_support::resident_mib("VmRSS:") - before);
  });
  const std::size_t line = text.find('\n');
  ASSERT_EQ(text.substr(0, line), "4096 x 4096");
  EXPECT_LT(std::atof(text.c_str() + line + 1), 8.0) << "MiB kept after two reads";
#endif
}

#endif

}  // namespace
}  // namespace ondarine
