// TIFF layouts that cost far more than their file and picture when read naively, each beside an
// honest file of the same layout: a JPEG frame larger than its strip or tile, refused before it
// is decoded; strips or tiles that all point at the same bytes, which libtiff decodes once each,
// refused when that reading is out of proportion, checked once otherwise; a table stream padded
// with stray bytes, read once; thousands of declared planes of which the reader reads one; a
// turned picture over a few bytes. Each is read under a bound on address space in a child, and
// the resident memory it touches is bounded too.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "lying_pictures.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// libtiff lets the frame of a picture's last strip keep the height of a whole strip when it has
// the strip's width, as some writers leave it: 16 x 20 in strips of 16 rows, both strips one
// frame of 16 x 16, reads; a frame taller than a whole strip there is refused.
TEST(TiffCostlyLayouts, LastStripFrameMayKeepAWholeStripsHeight) {
  const Bytes whole_strip = picture_writers::jpeg_file(16, 16, 1, noise(256), 90, false, 72);
  EXPECT_EQ(decoded_text(tiff_of_one_piece_everywhere(16, 20, 16, true, COMPRESSION_JPEG, whole_strip)), "16 x 20");
  const Bytes taller = picture_writers::jpeg_file(16, 32, 1, noise(512), 90, false, 72);
  EXPECT_EQ(decoded_text(tiff_of_one_piece_everywhere(16, 20, 16, true, COMPRESSION_JPEG, taller)),
            "TIFF illisible : données endommagées — JPEG strip/tile size exceeds expected dimensions, expected 16x16, "
            "got 16x32");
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

#endif

}  // namespace
}  // namespace ondarine
