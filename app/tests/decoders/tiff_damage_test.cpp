// Damaged coded data inside TIFF strips and tiles. libtiff only warns of JPEG data that ends early
// or is corrupt, of a JPEG frame smaller than its strip and of fax rows that end early, and hands
// the rows over padded with gray or white: such a picture is refused, under a bound on address
// space, beside the same layout over honest data, which is read exactly. Warnings of harmless
// things (a tag libtiff does not know, an old-style JPEG file) still let a picture be read.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "lying_pictures.hpp"
#include "picture_fixtures.hpp"
#include "picture_writers.hpp"
#include "tiff_entries.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

namespace ondarine {
namespace {

using lying_pictures::Bytes;
using lying_pictures::marker_at;

constexpr std::uint32_t side = 1024;

picture_writers::WrittenTiff written(std::uint16_t compression, std::uint32_t rows_per_strip = 0, std::uint32_t tile_side = 0) {
  const bool fax = compression != COMPRESSION_JPEG;
  const picture_writers::TiffLayout layout{
      .width = side, .height = side, .bits = std::uint16_t(fax ? 1 : 8),
      .photometric = std::uint16_t(fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK), .compression = compression,
      .rows_per_strip = rows_per_strip, .tile_side = tile_side};
  // White, or a flat gray that JPEG keeps exactly.
  return picture_writers::tiff_file(layout, fax ? Bytes(side * side / 8, 0) : Bytes(side * side, 77));
}

// The file with its first strip or tile's bytes replaced, as many as it had: `bytes`, then zeros.
Bytes with_first_piece(const picture_writers::WrittenTiff& tiff, const Bytes& bytes) {
  Bytes file = tiff.file;
  for (std::size_t i = 0; i < tiff.first_strip.size(); ++i) file[tiff.first_strip_at + i] = i < bytes.size() ? bytes[i] : 0;
  return file;
}

// A JPEG strip's header through its scan header, then `coded` in place of its coded data.
Bytes jpeg_with_coded_data(const Bytes& strip, const Bytes& coded) {
  const std::size_t scan = marker_at(strip, 0xDA);
  Bytes out(strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(scan + 2 + ((strip[scan + 2] << 8) | strip[scan + 3])));
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// Noise with no 0xFF, so that no marker comes of it.
Bytes entropy_noise(std::size_t count) {
  Bytes bytes = lying_pictures::noise(count);
  std::ranges::replace(bytes, 0xFF, 0xFE);
  return bytes;
}

struct Damage {
  std::string name;
  picture_writers::WrittenTiff honest;
  Bytes damaged;
  PictureFault fault;
};

std::vector<Damage> damages() {
  std::vector<Damage> all;
  auto add = [&all](const std::string& name, picture_writers::WrittenTiff honest, const Bytes& piece, PictureFault fault) {
    Bytes damaged = with_first_piece(honest, piece);
    all.push_back({name, std::move(honest), std::move(damaged), fault});
  };
  // Random coded data runs out before the blocks of a small piece do: the piece is cut short.
  for (const auto& [rows, tile, layout, random_fault] :
       {std::tuple{0u, 0u, "one JPEG strip", PictureFault::Damaged},
        std::tuple{16u, 0u, "JPEG strips of 16 rows", PictureFault::Truncated},
        std::tuple{0u, 256u, "JPEG tiles of 256 x 256", PictureFault::Truncated}}) {
    const picture_writers::WrittenTiff honest = written(COMPRESSION_JPEG, rows, tile);
    const Bytes& strip = honest.first_strip;
    add(std::string(layout) + ", its end marker at once", honest,
        jpeg_with_coded_data(strip, {0xFF, 0xD9}), PictureFault::Damaged);
    add(std::string(layout) + ", random coded data", honest,
        jpeg_with_coded_data(strip, entropy_noise(strip.size() - marker_at(strip, 0xDA) - 16)), random_fault);
  }
  {
    // An 8 x 8 frame, its data padded after its end marker to the strip's size.
    const picture_writers::WrittenTiff honest = written(COMPRESSION_JPEG);
    add("one JPEG strip of an 8 x 8 frame", honest, picture_writers::jpeg_file(8, 8, 1, Bytes(64, 77), 90, false, 72),
        PictureFault::Damaged);
  }
  // Random bits where the fax codes should be.
  for (const auto& [compression, name] : {std::pair{COMPRESSION_CCITTFAX4, "one G4 fax strip, random bits"},
                                          std::pair{COMPRESSION_CCITTRLE, "one CCITT RLE fax strip, random bits"}}) {
    const picture_writers::WrittenTiff honest = written(compression);
    add(name, honest, lying_pictures::noise(honest.first_strip.size()), PictureFault::Damaged);
  }
  {
    const picture_writers::WrittenTiff honest = written(COMPRESSION_CCITTFAX3, 0, 256);
    add("G3 fax tiles of 256 x 256, 0xFF", honest, Bytes(honest.first_strip.size(), 0xFF), PictureFault::Damaged);
  }
  return all;
}

// Every pixel of the honest layouts: the flat gray of the JPEG ones, the white of the fax ones.
Bytes rgba_of_gray(const Bytes& gray) {
  Bytes pixels;
  pixels.reserve(gray.size() * 4);
  for (const std::uint8_t g : gray) pixels.insert(pixels.end(), {g, g, g, 255});
  return pixels;
}

Bytes expected_pixels(const Damage& d) {
  const std::uint8_t gray = d.name.find("fax") == std::string::npos ? 77 : 255;
  Bytes pixels;
  pixels.reserve(std::size_t{side} * side * 4);
  for (std::uint32_t i = 0; i < side * side; ++i) pixels.insert(pixels.end(), {gray, gray, gray, 255});
  return pixels;
}

TEST(TiffDamage, DamagedCodedDataIsRefusedAndTheHonestLayoutRead) {
  for (const Damage& d : damages()) {
    const auto honest = read_picture_memory(d.honest.file);
    ASSERT_TRUE(honest.has_value()) << d.name << ": " << picture_failure_french(honest.error());
    EXPECT_EQ(honest->pixels, expected_pixels(d)) << d.name;
    const auto damaged = read_picture_memory(d.damaged);
    ASSERT_FALSE(damaged.has_value()) << d.name << " read";
    EXPECT_EQ(damaged.error().fault, d.fault) << d.name << ": " << picture_failure_french(damaged.error());
    EXPECT_EQ(damaged.error().subject, "TIFF") << d.name;
  }
}

#if !defined(_WIN32)

// Each damaged file is refused with room for its picture and little more, and the honest one read.
TEST(TiffDamage, RefusedUnderABoundOnAddressSpace) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  auto outcome = [](const Bytes& file) {
    return test_support::under_address_limit(std::uint64_t{48} << 20, [&] {
      const auto image = read_picture_memory(file);
      return image ? std::string("read") : picture_failure_french(image.error());
    });
  };
  for (const Damage& d : damages()) {
    EXPECT_EQ(outcome(d.honest.file), "read") << d.name;
    const std::string refused = outcome(d.damaged);
    EXPECT_TRUE(refused == "TIFF tronqué" || refused.starts_with("TIFF illisible : données endommagées")) << d.name << ": " << refused;
  }
}

#endif

// Deflate pieces of gray grain, which fills its stream to the end: libtiff stops inflating once a
// piece's rows are full, so damage in the last bytes of a stream, and a wrong Adler-32 at its end,
// lie past what it reads. Each damaged piece is refused beside its honest layout, read exactly.
Bytes grain(std::uint32_t width, std::uint32_t height) {
  Bytes samples = lying_pictures::noise(std::size_t{width} * height);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::uint8_t>((i % width + i / width) / 9 + samples[i] % 13);
  }
  return samples;
}

TEST(TiffDamage, DeflateStreamsAreCheckedToTheirEnd) {
  const struct {
    const char* name;
    std::uint16_t compression;
    std::uint32_t rows_per_strip, tile_side;
    std::uint16_t predictor;
  } layouts[] = {
      {"one Deflate strip", COMPRESSION_ADOBE_DEFLATE, 0, 0, 0},
      {"Deflate strips of 16 rows, horizontal predictor", COMPRESSION_ADOBE_DEFLATE, 16, 0, PREDICTOR_HORIZONTAL},
      {"Deflate tiles of 256 x 256", COMPRESSION_ADOBE_DEFLATE, 0, 256, 0},
      {"old-style Deflate tiles of 128 x 128, horizontal predictor", COMPRESSION_DEFLATE, 0, 128, PREDICTOR_HORIZONTAL},
  };
  const struct {
    const char* name;
    double at;  // where the changed bytes start, as a share of the stream before its check value
    std::size_t count;
  } damages[] = {
      {"a wrong Adler-32", 1.0, 4},
      {"64 random bytes at 97 %", 0.97, 64},
      {"its last 6 bytes of data random", -6, 6},
  };
  const Bytes samples = grain(side, side);
  for (const auto& l : layouts) {
    const picture_writers::TiffLayout layout{.width = side, .height = side, .compression = l.compression,
                                             .rows_per_strip = l.rows_per_strip, .tile_side = l.tile_side,
                                             .predictor = l.predictor};
    const picture_writers::WrittenTiff honest = picture_writers::tiff_file(layout, samples);
    const auto read = read_picture_memory(honest.file);
    ASSERT_TRUE(read.has_value()) << l.name << ": " << picture_failure_french(read.error());
    ASSERT_EQ(read->pixels, rgba_of_gray(samples)) << l.name;
    const std::size_t data = honest.first_strip.size() - 4;
    for (const auto& d : damages) {
      const std::size_t from = d.at < 0 ? data - d.count : static_cast<std::size_t>(d.at * static_cast<double>(data));
      Bytes file = honest.file;
      const Bytes changed = lying_pictures::noise(d.count);
      for (std::size_t i = 0; i < d.count; ++i) file[honest.first_strip_at + from + i] ^= changed[i] | 1;
      const auto damaged = read_picture_memory(file);
      if (damaged.has_value()) {
        ADD_FAILURE() << l.name << ", " << d.name << ": read";
        continue;
      }
      EXPECT_EQ(damaged.error().fault, PictureFault::Damaged) << l.name << ", " << d.name << ": "
                                                              << picture_failure_french(damaged.error());
    }
  }
}

// A stream that goes on far past its strip's rows would cost the time of all it holds, which
// libtiff never reads: it is refused once it gives more than two whole strips, and one that gives
// a little more than its rows is read.
TEST(TiffDamage, ADeflateStreamFarLongerThanItsStripIsRefused) {
  constexpr std::uint32_t width = 64, height = 48;
  const Bytes rows = grain(width, height);
  const struct {
    const char* name;
    std::size_t extra;  // zero bytes after the rows, in the stream
    bool read;
  } cases[] = {{"its rows", 0, true}, {"its rows and as many again", std::size_t{width} * height, true},
               {"its rows and 16 MiB", std::size_t{16} << 20, false}};
  for (const auto& c : cases) {
    Bytes inflated = rows;
    inflated.resize(rows.size() + c.extra, 0);
    uLongf size = compressBound(static_cast<uLong>(inflated.size()));
    Bytes stream(size);
    ASSERT_EQ(compress2(stream.data(), &size, inflated.data(), static_cast<uLong>(inflated.size()), 9), Z_OK);
    stream.resize(size);
    const auto image = read_picture_memory(picture_fixtures::make_one_strip_tiff(width, height, COMPRESSION_ADOBE_DEFLATE, 1, stream));
    if (c.read) {
      ASSERT_TRUE(image.has_value()) << c.name << ": " << picture_failure_french(image.error());
      EXPECT_EQ(image->pixels, rgba_of_gray(rows)) << c.name;
    } else {
      ASSERT_FALSE(image.has_value()) << c.name << ": read";
      EXPECT_EQ(image.error().fault, PictureFault::Damaged) << c.name;
    }
  }
}

// A tag libtiff does not know, appended to the first directory of a file libtiff wrote: libtiff
// warns of it when it opens the file.
Bytes with_unknown_tag(const Bytes& file) {
  auto u32 = [&file](std::size_t at) {
    return std::uint32_t{file[at]} | (std::uint32_t{file[at + 1]} << 8) | (std::uint32_t{file[at + 2]} << 16) |
           (std::uint32_t{file[at + 3]} << 24);
  };
  const std::size_t directory = u32(4);
  const std::size_t entries = file[directory] | (file[directory + 1] << 8);
  Bytes out = file;
  while (out.size() % 2 != 0) out.push_back(0);
  const auto moved = static_cast<std::uint32_t>(out.size());
  out.push_back(static_cast<std::uint8_t>(entries + 1));
  out.push_back(static_cast<std::uint8_t>((entries + 1) >> 8));
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(directory + 2),
             file.begin() + static_cast<std::ptrdiff_t>(directory + 2 + entries * 12));
  out.insert(out.end(), {0xE8, 0xFD, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0});  // tag 65000, one short
  out.insert(out.end(), {0, 0, 0, 0});                                  // no next directory
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(moved >> (8 * i));
  return out;
}

// A PackBits strip read from one byte past its start, as when its offset is one off: a run then
// reaches past the strip's end, and libtiff drops its bytes with a warning and reads on, the rows
// after it shifted. Refused, beside the honest file of the same layout, read to its pixels.
TEST(TiffDamage, APackBitsStripReadFromOneBytePastItsStartIsRefused) {
  const std::uint32_t width = 97, height = 89;
  Bytes samples(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t x = i / 3 % width, y = i / 3 / width;
    // Runs of equal pixels and stretches of changing ones: both kinds of PackBits code.
    samples[i] = static_cast<std::uint8_t>(x < 40 ? x / 8 * 37 + y / 4 * 11 + i % 3 * 80 : (x * y + i % 3 * 53) % 251);
  }
  picture_writers::TiffLayout layout{.width = width, .height = height, .samples_per_pixel = 3,
                                     .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_PACKBITS,
                                     .rows_per_strip = 16};
  const picture_writers::WrittenTiff honest = picture_writers::tiff_file(layout, samples);
  layout.compression = COMPRESSION_NONE;
  const auto plain = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
  ASSERT_TRUE(plain.has_value()) << picture_failure_french(plain.error());
  const auto image = read_picture_memory(honest.file);
  ASSERT_TRUE(image.has_value()) << picture_failure_french(image.error());
  EXPECT_TRUE(image->pixels == plain->pixels);

  Bytes moved = honest.file;
  const std::size_t at = honest.first_strip_at;
  std::copy(honest.file.begin() + static_cast<std::ptrdiff_t>(at + 1),
            honest.file.begin() + static_cast<std::ptrdiff_t>(at + honest.first_strip.size() + 1),
            moved.begin() + static_cast<std::ptrdiff_t>(at));
  const auto refused = read_picture_memory(moved);
  ASSERT_FALSE(refused.has_value()) << "read with its first strip one byte off";
  EXPECT_EQ(refused.error().fault, PictureFault::Damaged) << picture_failure_french(refused.error());
  EXPECT_TRUE(refused.error().detail.starts_with("Discarding")) << picture_failure_french(refused.error());
}

TEST(TiffDamage, HarmlessWarningsLetThePictureBeRead) {
  for (const std::uint16_t compression : {COMPRESSION_JPEG, COMPRESSION_CCITTFAX4}) {
    const picture_writers::WrittenTiff honest = written(compression, 64);
    const auto image = read_picture_memory(with_unknown_tag(honest.file));
    ASSERT_TRUE(image.has_value()) << compression << ": " << picture_failure_french(image.error());
    const Damage d{compression == COMPRESSION_JPEG ? "JPEG" : "fax", honest, {}, PictureFault::Damaged};
    EXPECT_EQ(image->pixels, expected_pixels(d)) << compression;
  }
  // RGB of five samples, one of them declared extra: libtiff warns that the count does not add up
  // and takes the other as extra too. The first extra is alpha, as stored.
  const picture_writers::TiffLayout layout{.width = 8, .height = 8, .samples_per_pixel = 5,
                                           .photometric = PHOTOMETRIC_RGB, .extras = {EXTRASAMPLE_UNSPECIFIED}};
  const auto extra = read_picture_memory(picture_writers::tiff_file(layout, Bytes(8 * 8 * 5, 77)).file);
  ASSERT_TRUE(extra.has_value()) << picture_failure_french(extra.error());
  EXPECT_EQ(extra->pixels, Bytes(8 * 8 * 4, 77));
}

// Layouts that libtiff opens but does not read are refused as such, whatever words it gives: an
// unknown compression, a predictor it does not know, JBIG in more than one strip. A file cut in
// its header, or before its first directory's entries (where writers put the directory after the
// pixels), is refused as cut. Damage keeps its words.
TEST(TiffDamage, WhatLibtiffDoesNotReadIsUnsupportedAndACutHeaderTruncated) {
  using lying_pictures::TiffField;
  const Bytes data = lying_pictures::noise(256);
  auto gray = [&data](std::uint16_t compression, std::vector<TiffField> more) {
    std::vector<TiffField> fields = {{256, 4, {16}}, {257, 4, {16}}, {258, 3, {8}}, {259, 3, {compression}}, {262, 3, {1}},
                                     {273, 4, {0}}, {277, 3, {1}}, {278, 4, {16}}, {279, 4, {256}}};
    fields.insert(fields.end(), more.begin(), more.end());
    return lying_pictures::tiff_of(fields, data);
  };
  // Two JBIG strips of 16 x 8, each a whole stream, bits reversed as libtiff stores them.
  const Bytes stream = lying_pictures::jbig_of_empty_stripes(16, 8, 8);
  const Bytes reversed = lying_pictures::bits_reversed(stream);
  Bytes streams = reversed;
  streams.insert(streams.end(), reversed.begin(), reversed.end());
  const auto length = static_cast<std::uint32_t>(stream.size());
  const Bytes jbig = lying_pictures::tiff_of({{256, 4, {16}}, {257, 4, {16}}, {258, 3, {1}}, {259, 3, {COMPRESSION_JBIG}},
                                              {262, 3, {0}}, {273, 4, {0, length}}, {277, 3, {1}}, {278, 4, {8}},
                                              {279, 4, {length, length}}},
                                             streams);
  const struct {
    const char* name;
    Bytes file;
  } unread[] = {
      {"compression 12345", gray(12345, {})},
      {"LZW of predictor 7", gray(COMPRESSION_LZW, {{317, 3, {7}}})},
      {"JBIG in two strips", jbig},
  };
  for (const auto& [name, file] : unread) {
    const auto image = read_picture_memory(file);
    ASSERT_FALSE(image.has_value()) << name;
    EXPECT_TRUE(picture_failure_french(image.error()).starts_with("TIFF illisible : variante non prise en charge"))
        << name << ": " << picture_failure_french(image.error());
  }

  // libtiff writes the directory after the pixels.
  const Bytes honest = picture_writers::tiff_file({.compression = COMPRESSION_LZW}, data).file;
  ASSERT_TRUE(read_picture_memory(honest).has_value());
  const std::uint32_t directory = honest[4] | (honest[5] << 8) | (honest[6] << 16) | (honest[7] << 24);
  for (const std::size_t size : {std::size_t{4}, std::size_t{7}, std::size_t{8}, std::size_t{directory},
                                 std::size_t{directory} + 1, std::size_t{directory} + 2, honest.size() - 5}) {
    const auto image = read_picture_memory(Bytes(honest.begin(), honest.begin() + static_cast<std::ptrdiff_t>(size)));
    ASSERT_FALSE(image.has_value()) << size;
    EXPECT_EQ(picture_failure_french(image.error()), "TIFF tronqué") << "cut at " << size << " bytes";
  }

  // A directory of no entry, or at an offset within the header: damaged.
  Bytes empty = honest;
  empty[directory] = 0, empty[directory + 1] = 0;
  Bytes within = honest;
  within[4] = 2, within[5] = within[6] = within[7] = 0;
  for (const Bytes& file : {empty, within}) {
    const auto image = read_picture_memory(file);
    ASSERT_FALSE(image.has_value());
    EXPECT_TRUE(picture_failure_french(image.error()).starts_with("TIFF illisible : données endommagées"))
        << picture_failure_french(image.error());
  }
}

// The pieces' stored bytes and places of the file libtiff writes of `layout`, rebuilt by hand with
// `offsets` offsets and `counts` byte counts (the first of the pieces', or as many again past the
// last pointing at it; a count array of none left out).
Bytes with_piece_arrays(const picture_writers::TiffLayout& layout, const Bytes& samples, std::size_t offsets,
                        std::size_t counts) {
  std::random_device random;
  const std::filesystem::path path = picture_fixtures::temp_path("piece-arrays-" + std::to_string(random()) + ".tif");
  picture_fixtures::write_bytes(path, picture_writers::tiff_file(layout, samples).file);
  TIFF* tiff = TIFFOpen(path.string().c_str(), "r");
  const std::uint32_t pieces = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  std::vector<std::uint32_t> at, sizes;
  Bytes data;
  for (std::uint32_t i = 0; i < pieces; ++i) {
    Bytes piece(static_cast<std::size_t>(TIFFGetStrileByteCount(tiff, i)));
    if (TIFFIsTiled(tiff)) TIFFReadRawTile(tiff, i, piece.data(), static_cast<tmsize_t>(piece.size()));
    else TIFFReadRawStrip(tiff, i, piece.data(), static_cast<tmsize_t>(piece.size()));
    at.push_back(static_cast<std::uint32_t>(data.size()));
    sizes.push_back(static_cast<std::uint32_t>(piece.size()));
    data.insert(data.end(), piece.begin(), piece.end());
  }
  TIFFClose(tiff);
  std::filesystem::remove(path);
  auto first = [](std::vector<std::uint32_t> values, std::size_t count) {
    values.resize(count, values.back());
    return values;
  };
  const bool tiled = layout.tile_side != 0;
  std::vector<lying_pictures::TiffField> fields = {
      {256, 4, {layout.width}}, {257, 4, {layout.height}}, {258, 3, std::vector<std::uint32_t>(layout.samples_per_pixel, 8)},
      {259, 3, {layout.compression}}, {262, 3, {layout.photometric}}};
  if (!tiled) fields.push_back({273, 4, first(at, offsets)});
  fields.push_back({277, 3, {layout.samples_per_pixel}});
  if (!tiled) fields.push_back({278, 4, {layout.rows_per_strip}});
  if (!tiled && counts > 0) fields.push_back({279, 4, first(sizes, counts)});
  if (layout.separate_planes) fields.push_back({284, 3, {2}});
  if (tiled) {
    fields.insert(fields.end(), {{322, 4, {layout.tile_side}}, {323, 4, {layout.tile_side}}, {324, 4, first(at, offsets)}});
    if (counts > 0) fields.push_back({325, 4, first(sizes, counts)});
  }
  return lying_pictures::tiff_of(fields, data);
}

// Offsets or byte counts fewer than the pieces, which libtiff fills with zeros and estimates of its
// own ("Incorrect count for TileOffsets; tag ignored"), so that the pieces it lacks read the file's
// header and whatever follows as pixels: refused as damaged, whatever the compression, in tiles, in
// strips and in separate planes of strips, short by one as by all but two. As many as the pieces,
// or more, read as the file libtiff wrote; so does one strip, which libtiff counts as several when
// it cuts it, and one whose byte count is left out, which libtiff estimates as old writers need. A 4096 x 4096 picture in 16 x 16 tiles over two offsets
// and two byte counts, 650 bytes, is refused, and so is its twin in strips.
TEST(TiffDamage, OffsetsOrByteCountsFewerThanThePiecesAreRefused) {
  struct Layout {
    const char* name;
    picture_writers::TiffLayout layout;
    std::size_t pieces;
  };
  std::vector<Layout> layouts;
  for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
    const picture_writers::TiffLayout tiles{.width = 64, .height = 60, .compression = compression, .tile_side = 16};
    const picture_writers::TiffLayout strips{.width = 64, .height = 60, .compression = compression, .rows_per_strip = 16};
    picture_writers::TiffLayout planes = strips;
    planes.samples_per_pixel = 3, planes.photometric = PHOTOMETRIC_RGB, planes.separate_planes = true;
    layouts.push_back({"tiles", tiles, 16});
    layouts.push_back({"strips", strips, 4});
    layouts.push_back({"strips in 3 planes", planes, 12});
  }
  for (const Layout& l : layouts) {
    const std::string what = std::string(l.name) + ", compression " + std::to_string(l.layout.compression);
    const Bytes samples = grain(64, 60 * l.layout.samples_per_pixel);
    const auto honest = read_picture_memory(picture_writers::tiff_file(l.layout, samples).file);
    ASSERT_TRUE(honest.has_value()) << what << ": " << picture_failure_french(honest.error());
    const char* offsets = l.layout.tile_side != 0 ? "TileOffsets" : "StripOffsets";
    const char* counts = l.layout.tile_side != 0 ? "TileByteCounts" : "StripByteCounts";
    const struct {
      std::size_t offsets, counts;
      const char* refused_for;  // the array named, or nothing when the file reads
    } arrays[] = {
        {l.pieces - 1, l.pieces, offsets}, {l.pieces, l.pieces - 1, counts}, {2, 2, offsets},
        {l.pieces, 1, counts},             {l.pieces, l.pieces, nullptr},    {l.pieces + 3, l.pieces + 3, nullptr},
    };
    for (const auto& a : arrays) {
      const std::string with = what + ", " + std::to_string(a.offsets) + " offsets and " + std::to_string(a.counts) +
                               " byte counts for " + std::to_string(l.pieces) + " pieces";
      const auto image = read_picture_memory(with_piece_arrays(l.layout, samples, a.offsets, a.counts));
      if (a.refused_for == nullptr) {
        ASSERT_TRUE(image.has_value()) << with << ": " << picture_failure_french(image.error());
        EXPECT_TRUE(image->pixels == honest->pixels) << with;
        continue;
      }
      if (image.has_value()) {
        ADD_FAILURE() << with << ": read";
        continue;
      }
      EXPECT_EQ(image.error().fault, PictureFault::Damaged) << with << ": " << picture_failure_french(image.error());
      EXPECT_TRUE(image.error().detail.starts_with(a.refused_for)) << with << ": " << picture_failure_french(image.error());
    }
  }
  // One strip of each compression, its byte count given or left out: uncompressed, libtiff cuts it
  // into two strips of 128 rows.
  const Bytes samples = grain(64, 200);
  for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
    const picture_writers::TiffLayout one_strip{.width = 64, .height = 200, .compression = compression, .rows_per_strip = 200};
    for (const std::size_t counts : {1, 0}) {
      const std::string what = "one strip of compression " + std::to_string(compression) + (counts ? "" : ", no byte count");
      const auto image = read_picture_memory(with_piece_arrays(one_strip, samples, 1, counts));
      ASSERT_TRUE(image.has_value()) << what << ": " << picture_failure_french(image.error());
      EXPECT_EQ(image->pixels, rgba_of_gray(samples)) << what;
    }
  }
  // The 4096 x 4096 picture in tiles, and in strips of 16 rows, over two of each.
  using lying_pictures::TiffField;
  const std::vector<TiffField> picture = {{256, 4, {4096}}, {257, 4, {4096}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}};
  std::vector<TiffField> tiles = picture, strips = picture;
  tiles.insert(tiles.end(), {{277, 3, {1}}, {322, 4, {16}}, {323, 4, {16}}, {324, 4, {0, 256}}, {325, 4, {256, 256}}});
  strips.insert(strips.end(), {{273, 4, {0, 256}}, {277, 3, {1}}, {278, 4, {16}}, {279, 4, {256, 256}}});
  for (const auto& [fields, refusal] :
       {std::pair{tiles, "TIFF illisible : données endommagées — TileOffsets holds 2 values for 65536 tiles"},
        std::pair{strips, "TIFF illisible : données endommagées — StripOffsets holds 2 values for 256 strips"}}) {
    const auto image = read_picture_memory(lying_pictures::tiff_of(fields, lying_pictures::noise(512)));
    ASSERT_FALSE(image.has_value()) << refusal << ": read";
    EXPECT_EQ(picture_failure_french(image.error()), refusal);
  }
}

// A 64 x 64 gray picture in strips of one row, RowsPerStrip stored in each integer type, in either
// byte order, classic and BigTIFF, uncompressed and in PackBits, over 2 StripOffsets and 64
// StripByteCounts: wherever libtiff opens it (counting 64 strips, as TIFFGetField says: a long8 of
// a classic file lies at its offset, and libtiff reads it there), it is refused as damaged for its
// 2 offsets, where libtiff reads the file's header as the rows from the third down; its twin of
// 64 offsets reads to libtiff's pixels. Where libtiff refuses the type, so does the reader.
TEST(TiffDamage, RowsPerStripOfEveryTypeCountsTheStripsTheArraysMustHold) {
  using tiff_entries::Entry;
  const Bytes samples = grain(64, 64);
  int refused_for_the_offsets = 0;
  for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS}) {
    // Each row a strip, as stored: PackBits takes a row as one literal run.
    std::vector<std::uint64_t> offsets, counts;
    Bytes data;
    for (std::size_t y = 0; y < 64; ++y) {
      offsets.push_back(data.size());
      if (compression == COMPRESSION_PACKBITS) data.push_back(63);
      data.insert(data.end(), samples.begin() + static_cast<std::ptrdiff_t>(y * 64),
                  samples.begin() + static_cast<std::ptrdiff_t>(y * 64 + 64));
      counts.push_back(data.size() - offsets.back());
    }
    for (const std::uint16_t type : {1, 3, 4, 6, 8, 9, 13, 16, 17, 18}) {
      for (const bool big_endian : {false, true}) {
        for (const bool big_tiff : {false, true}) {
          const std::string what = "RowsPerStrip of type " + std::to_string(type) + ", compression " +
                                   std::to_string(compression) + (big_endian ? ", big-endian" : ", little-endian") +
                                   (big_tiff ? " BigTIFF" : "");
          auto file = [&](std::size_t held) {
            const std::vector<std::uint64_t> some_offsets(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(held));
            return tiff_entries::tiff_of_entries({{256, 3, {64}}, {257, 3, {64}}, {258, 3, {8}}, {259, 3, {compression}},
                                                  {262, 3, {1}}, {273, 4, some_offsets}, {277, 3, {1}}, {278, type, {1}},
                                                  {279, 4, counts}},
                                                 data, {big_endian, big_tiff});
          };
          const Bytes twin = file(64), short_arrays = file(2);
          const auto image = read_picture_memory(short_arrays);
          if (tiff_entries::libtiff_field(short_arrays, TIFFTAG_ROWSPERSTRIP) != 1u) {
            EXPECT_FALSE(image.has_value()) << what << ": read, where libtiff refuses the file";
            EXPECT_FALSE(read_picture_memory(twin).has_value()) << what << ", 64 offsets: read, where libtiff refuses the file";
            continue;
          }
          ++refused_for_the_offsets;
          if (image.has_value()) {
            ADD_FAILURE() << what << ": read as " << image->width << " x " << image->height;
          } else {
            EXPECT_EQ(picture_failure_french(image.error()),
                      "TIFF illisible : données endommagées — StripOffsets holds 2 values for 64 strips")
                << what;
          }
          const std::optional<Bytes> libtiff = picture_fixtures::libtiff_rgba(twin);
          ASSERT_TRUE(libtiff.has_value()) << what << ", 64 offsets: libtiff refuses it";
          const auto read = read_picture_memory(twin);
          ASSERT_TRUE(read.has_value()) << what << ", 64 offsets: " << picture_failure_french(read.error());
          EXPECT_TRUE(read->pixels == *libtiff && read->pixels == rgba_of_gray(samples)) << what << ", 64 offsets";
        }
      }
    }
  }
  // Byte, short, long, long8, signed or not, in every form.
  EXPECT_EQ(refused_for_the_offsets, 64);
}

// A first directory's entries of types that no TIFF has hold values of no size, as libtiff reads
// them: thousands of them on one large value cost nothing and the picture is read, where the same
// entries of bytes are refused for what libtiff would copy.
TEST(TiffDamage, EntriesOfTypesNoTiffHasHoldNoValue) {
  const Bytes fields = lying_pictures::tiff_of_unknown_fields(4000, 700000, true, false, false);
  const auto refused = read_picture_memory(fields);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fault, PictureFault::Unsupported);
  for (const std::uint16_t type : {std::uint16_t{14}, std::uint16_t{19}, std::uint16_t{273}, std::uint16_t{0xFFFF}}) {
    Bytes file = fields;
    // The directory at 8: its count, the picture's 9 entries, then the 4000 others, 12 bytes each.
    for (std::size_t entry = 9; entry < 9 + 4000; ++entry) {
      file[10 + 12 * entry + 2] = static_cast<std::uint8_t>(type);
      file[10 + 12 * entry + 3] = static_cast<std::uint8_t>(type >> 8);
    }
    const auto image = read_picture_memory(file);
    ASSERT_TRUE(image.has_value()) << type << ": " << picture_failure_french(image.error());
    EXPECT_EQ(image->pixels, Bytes({128, 128, 128, 255})) << type;
  }
}

}  // namespace
}  // namespace ondarine
