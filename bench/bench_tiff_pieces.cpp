// TIFF layouts whose reading could cost far more than their file or picture: the time and the peak
// of resident memory that one decode adds (Linux only). A gray Deflate picture in one tile as wide
// as the picture, against the same in one tile up to four times wider, which costs as much; a
// 16-bit RGBA picture in one strip, against the same in one tile as large, twice as tall (decoded
// only down to the picture's foot), twice as wide and four times as large; and the
// small files that are refused or read in proportion: a JPEG frame of 20000 to 65500 pixels square
// in a 16 x 16 tile; a JPEG strip of one row holding a progressive frame of 65496 rows, in gray or
// in each of three planes, beside a strip declared of 64 rows over a picture of 50 whose frame
// keeps the strip's 64, as some writers leave it, which reads; an 11585 x 7840 RGB picture whose one
// progressive strip's frame is 7840 rows, 14592 rows (the tallest read, its padding 470 MB of
// coefficients) or twice as tall (refused, where it took 0.6 GB more); RGB frames sampled 1 x 1 and 4 x 4,
// which libtiff refuses, one as tall, one of 11584 x 11584; a progressive picture in strips, whose frames the reader's check and
// libtiff each decode, beside the same in baseline; strips or tiles that all point at the same
// bytes, a JPEGTables stream padded with 400 kB that 65536 tiles share, 65535 declared planes of
// one stream, and a picture of 11585 x 11585 stored turned over 20 bytes. Beside an honest 4096 x 4096 gray Deflate picture, three
// small files whose reading could cost far more than an honest picture's: 4000 fields of a first
// directory on one 700 kB value, which libtiff copies once for each; 65535 samples a pixel, of which
// the reader keeps a few but decodes all; a 16 x 16 JBIG strip whose stream declares 32768 x 65536,
// and one whose stream declares 16 x 4294967280 behind a NEWLEN marker that libjbig never looks
// at. Each beside its honest twin; and an honest A4 JBIG page. And pictures of many small strips:
// 8 x 100,000 and 8 x 1,000,000 gray in JPEG strips of one row, each a stream of its own of 28
// bytes, beside the same stored plainly, whose decodes the notes give in wall and processor time.
// And padded frames (group tiff-padded): gray progressive pictures of 6000 x 1000 and 5000 x 1100
// whose last strip's frame keeps a whole strip's height, the check's decodes on the worker threads
// (run first in a fresh process, the first gives the peak a reading alone takes); 4096 x 8 RGB in
// three planes whose frames keep the picture's bound on their padding between them (19120 rows
// each), and the height one plane alone might take (57352, refused), beside their exact twin; the
// same heights coded from real rows, the 8th repeated (strips of 2 and 6 MB, past the bytes libtiff
// reads of a strip, which are all the check decodes), beside their twins of 8 rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <expected>
#include <string>
#include <vector>

#include <zlib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench.hpp"
#include "input/decode.hpp"
#include "../tests/support/costly_files.hpp"
#include "../tests/support/lying_pictures.hpp"
#include "../tests/support/picture_writers.hpp"

namespace {

using namespace ondarine;
using namespace ondarine::lying_pictures;


std::string decode_note(const Bytes& file) {
#if defined(__GLIBC__)
  // What earlier runs left free in the threads' arenas is handed back first, so that each run's
  // peak is its own and not lowered by memory an earlier run kept.
  malloc_trim(0);
#endif
  bench::reset_peak();
  const double before = bench::resident_mb("VmRSS:");
  std::expected<RgbaImage, std::string> image;
  // The file is made on the first run, which the table's time includes: the note gives the decode's
  // own, and the processor time of all its threads.
  const std::clock_t cpu_before = std::clock();
  const double ms = bench::time_ms([&] { image = decode_image_memory(file); });
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC;
  const double added = bench::resident_mb("VmHWM:") - before;
  char note[300];
  if (!image) {
    std::snprintf(note, sizeof note, "file %zu bytes, refused (%s), decode %.1f ms, CPU %.0f ms, peak added %.0f MB", file.size(),
                  image.error().c_str(), ms, cpu_ms, added);
  } else {
    std::snprintf(note, sizeof note, "file %zu bytes, %u x %u, RGBA %.0f MB, decode %.0f ms, CPU %.0f ms, peak added %.0f MB",
                  file.size(), image->width, image->height, static_cast<double>(image->pixels.size()) / 1e6, ms, cpu_ms, added);
  }
  return note;
}

// The file its maker gives, made once.
const Bytes& made(Bytes (*make)()) {
  static std::vector<std::pair<Bytes (*)(), Bytes>> files;
  for (const auto& [maker, file] : files) {
    if (maker == make) return file;
  }
  files.emplace_back(make, make());
  return files.back().second;
}

void add(const char* group, const char* name, Bytes (*make)(), int repeats = 3) {
  bench::Register(group, name, [make] { return decode_note(made(make)); }, repeats);
}

// A JPEG TIFF that libtiff writes of a smooth picture, gray or RGB, interleaved or in planes.
Bytes libtiff_jpeg(std::uint32_t width, std::uint32_t height, std::uint16_t samples, bool planes, std::uint32_t rows_per_strip = 0) {
  picture_writers::TiffLayout layout;
  layout.width = width, layout.height = height, layout.samples_per_pixel = samples, layout.separate_planes = planes;
  layout.photometric = samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  layout.compression = COMPRESSION_JPEG, layout.rows_per_strip = rows_per_strip;
  Bytes pixels(std::size_t{width} * height * samples);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i / samples % width * 255 / width);
  return picture_writers::tiff_file(layout, pixels).file;
}

// A 6000 x 6000 gray picture of grain over a gradient in JPEG strips of 2048 rows, baseline or
// progressive: the progressive one's frames keep their coefficients (24 MB a strip) both in the
// reader's check, several strips at once, and in libtiff's decode, one strip at a time.
Bytes gray_jpeg_strips(bool progressive) {
  constexpr std::uint32_t side = 6000, rows_per_strip = 2048;
  const Bytes grain = noise(std::size_t{side} * side);
  std::vector<Bytes> strips;
  for (std::uint32_t top = 0; top < side; top += rows_per_strip) {
    const std::uint32_t rows = std::min(rows_per_strip, side - top);
    Bytes samples(std::size_t{side} * rows);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::uint8_t>((i % side + top + i / side) / 48 + grain[std::size_t{top} * side + i] / 16);
    }
    strips.push_back(picture_writers::jpeg_file(side, static_cast<int>(rows), 1, samples, 90, progressive, 72));
  }
  return costly_files::tiff_of_jpeg_strips({.width = side, .height = side, .rows_per_strip = rows_per_strip}, strips);
}

// A gray picture of width x height in one JPEG strip declared of `rows_per_strip` rows, whose frame
// is `frame_rows` tall, the picture's last row repeated below it, as writers that keep a whole
// strip's height leave it.
Bytes padded_gray_jpeg_strip(std::uint32_t width, std::uint32_t height, std::uint32_t rows_per_strip,
                             std::uint32_t frame_rows, bool progressive) {
  const Bytes grain = noise(std::size_t{width} * height);
  Bytes samples(std::size_t{width} * frame_rows);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t x = i % width, y = std::min<std::size_t>(i / width, height - 1);
    samples[i] = static_cast<std::uint8_t>((x + y) / 48 + grain[y * width + x] / 16);
  }
  const Bytes frame = picture_writers::jpeg_file(static_cast<int>(width), static_cast<int>(frame_rows), 1, samples, 90, progressive, 72);
  return costly_files::tiff_of_jpeg_strips({.width = width, .height = height, .rows_per_strip = rows_per_strip}, {frame});
}

// A gray picture of smooth waves of width x height in progressive JPEG strips of `rows_per_strip`,
// the last one's frame keeping the whole strip's height, as some writers leave it: the reader's
// check and libtiff each decode its frames, the check's on the worker threads.
Bytes padded_last_strip(std::uint32_t width, std::uint32_t height, std::uint32_t rows_per_strip) {
  std::vector<Bytes> strips;
  for (std::uint32_t top = 0; top < height; top += rows_per_strip) {
    // Every frame a whole strip's height, the last one's rows past the foot the picture's last row.
    const std::uint32_t rows = rows_per_strip;
    Bytes samples(std::size_t{width} * rows);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::size_t x = i % width, y = std::min<std::size_t>(top + i / width, height - 1);
      samples[i] = static_cast<std::uint8_t>((x / 7 + y / 5 + (x * y >> 9)) & 0xFF);
    }
    strips.push_back(picture_writers::jpeg_file(static_cast<int>(width), static_cast<int>(rows), 1, samples, 90, true, 72));
  }
  return costly_files::tiff_of_jpeg_strips({.width = width, .height = height, .rows_per_strip = rows_per_strip}, strips);
}

// 4096 x 8 RGB in three planes, each one strip (RowsPerStrip left out) of a progressive frame of
// `frame_rows`: the padding past the picture's foot is bounded for the three together.
Bytes padded_planes(std::uint32_t frame_rows) {
  const Bytes frame = costly_files::progressive_frame(4096, frame_rows, {{1, 1}});
  return costly_files::tiff_of_jpeg_strips({.width = 4096, .height = 8, .samples = 3, .photometric = PHOTOMETRIC_RGB, .separate_planes = true},
                                           {frame, frame, frame});
}

// A progressive gray frame of 4096 x `frame_rows` at quality 90, its rows past the 8th the 8th
// again, as a writer that pads a short picture to its own height leaves it: 2 MB for 19120 rows.
// Its rows are made as libjpeg takes them, so that only the coder holds the frame.
Bytes repeated_rows_frame(std::uint32_t frame_rows, std::uint32_t seed) {
  constexpr std::uint32_t width = 4096;
  const Bytes grain = noise(std::size_t{width} * 8 + seed);
  return picture_writers::jpeg_of_rows(
      width, frame_rows, 1,
      [](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_simple_progression(&info);
      },
      [&](std::uint32_t y, Bytes& row) {
        const std::uint32_t kept = std::min<std::uint32_t>(y, 7);
        for (std::uint32_t x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(x / 17 + kept * 9 + grain[kept * width + x + seed] % 2);
      });
}

// 4096 x 8, gray in one strip or RGB in three planes of one strip each (RowsPerStrip left out),
// each strip a frame of `frame_rows` made by repeated_rows_frame: a tall frame's strip, past 1 MB,
// is more than libtiff reads of it (ten times the strip's 32 kB, and 4 kB), which is all the check
// may decode.
Bytes repeated_rows_strips(std::uint32_t frame_rows, std::uint16_t planes) {
  std::vector<Bytes> frames;
  for (std::uint16_t plane = 0; plane < planes; ++plane) frames.push_back(repeated_rows_frame(frame_rows, plane));
  return costly_files::tiff_of_jpeg_strips({.width = 4096, .height = 8, .samples = planes,
                                            .photometric = std::uint16_t(planes == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB),
                                            .separate_planes = planes > 1},
                                           frames);
}

// An 11585 x 7840 RGB picture whose one strip, RowsPerStrip left out, is a progressive frame of
// `frame_rows` rows, each component sampled 1 x 1, of one scan of every component's DC terms:
// libjpeg keeps and fills the coefficients of every block of the frame, the rows past the picture's
// foot too.
Bytes rgb_frame_in_one_strip(std::uint32_t frame_rows) {
  return costly_files::tiff_of_jpeg_strips({.width = 11585, .height = 7840, .samples = 3, .photometric = PHOTOMETRIC_RGB},
                                           {costly_files::progressive_frame(11585, frame_rows, {{1, 1}, {1, 1}, {1, 1}}, true)});
}

// An 8 x `height` gray picture in JPEG strips of one row, each a stream of its own of 28 bytes (its
// frame, its scan and its end, the tables shared through JPEGTables), as a writer of many small
// strips leaves it; or its twin stored plainly, in as many strips of one row.
Bytes tiny_jpeg_strips(std::uint32_t height) {
  const SplitJpeg split = split_tables(picture_writers::jpeg_file(8, 1, 1, Bytes(8, 128), 90, false, 72));
  Bytes strip = {0xFF, 0xD8};
  strip.insert(strip.end(), split.abbreviated.begin() + static_cast<std::ptrdiff_t>(marker_at(split.abbreviated, 0xC0)),
               split.abbreviated.end());
  return costly_files::tiff_of_jpeg_strips({.width = 8, .height = height, .rows_per_strip = 1, .tables = split.tables},
                                           std::vector<Bytes>(height, strip));
}

Bytes plain_strips(std::uint32_t height) {
  picture_writers::TiffLayout layout;
  layout.width = 8, layout.height = height, layout.rows_per_strip = 1;
  return picture_writers::tiff_file(layout, noise(std::size_t{8} * height)).file;
}

Bytes black_plane() {
  const Bytes zeros(std::size_t{2048} * 2048, 0);
  uLongf size = compressBound(zeros.size());
  Bytes black(size);
  compress2(black.data(), &size, zeros.data(), zeros.size(), 9);
  black.resize(size);
  return black;
}

const bool registered = [] {
  add("tiff-tiles", "8000x16000 gray Deflate, one tile 8000 wide", [] { return picture_writers::tiff_in_one_tile(8000, 16000, 8000, 16000); }, 1);
  add("tiff-tiles", "  the same in one tile 31984 wide", [] { return picture_writers::tiff_in_one_tile(8000, 16000, 31984, 16000); }, 1);
  add("tiff-tiles", "5000x26842 gray Deflate, one tile 5008 wide", [] { return picture_writers::tiff_in_one_tile(5000, 26842, 5008, 26848); }, 1);
  add("tiff-tiles", "  the same in one tile 19984 wide", [] { return picture_writers::tiff_in_one_tile(5000, 26842, 19984, 26848); }, 1);
  add("tiff-tiles", "4096x4096 RGBA 16 bits Deflate, one strip", [] { return picture_writers::tiff_in_one_tile(4096, 4096, 0, 0, true); }, 1);
  add("tiff-tiles", "  the same in one tile 4096 square", [] { return picture_writers::tiff_in_one_tile(4096, 4096, 4096, 4096, true); }, 1);
  add("tiff-tiles", "  the same in one tile 8192 tall", [] { return picture_writers::tiff_in_one_tile(4096, 4096, 4096, 8192, true); }, 1);
  add("tiff-tiles", "  the same in one tile 8192 wide", [] { return picture_writers::tiff_in_one_tile(4096, 4096, 8192, 4096, true); }, 1);
  add("tiff-tiles", "  the same in one tile 8192 square", [] { return picture_writers::tiff_in_one_tile(4096, 4096, 8192, 8192, true); }, 1);
  add("tiff-pieces", "16x16 CMYK JPEG, its tile libtiff's", [] {
    picture_writers::TiffLayout layout;
    layout.samples_per_pixel = 4;
    layout.photometric = PHOTOMETRIC_SEPARATED;
    layout.compression = COMPRESSION_JPEG;
    layout.tile_side = 16;
    return picture_writers::tiff_file(layout, noise(16 * 16 * 4)).file;
  });
  add("tiff-pieces", "  its tile a frame of 20000 square", [] { return tiff_of_a_larger_frame(20000, true); });
  add("tiff-pieces", "  its tile a frame of 30000 square", [] { return tiff_of_a_larger_frame(30000, true); });
  add("tiff-pieces", "  its tile a frame of 65500 square", [] { return tiff_of_a_larger_frame(65500, true); });
  add("tiff-pieces", "  its strip a frame of 20000 square", [] { return tiff_of_a_larger_frame(20000, false); });
  add("tiff-pieces", "8192x1 gray JPEG (libtiff)", [] { return libtiff_jpeg(8192, 1, 1, false); });
  add("tiff-pieces", "  its strip a progressive frame 8192x65496", [] { return costly_files::tiff_of_a_tall_gray_frame(); }, 1);
  add("tiff-pieces", "  the same, its strip declared of 65536 rows", [] { return costly_files::tiff_of_a_tall_gray_frame(65536); }, 1);
  add("tiff-pieces", "8192x50 gray JPEG, its strip of 64 rows a frame of 64", [] { return padded_gray_jpeg_strip(8192, 50, 64, 64, false); });
  add("tiff-pieces", "  the same progressive", [] { return padded_gray_jpeg_strip(8192, 50, 64, 64, true); });
  add("tiff-pieces", "  its frame exactly 50 rows, progressive", [] { return padded_gray_jpeg_strip(8192, 50, 64, 50, true); });
  add("tiff-padded", "6000x1000 gray progressive JPEG, strips of 960", [] { return padded_last_strip(6000, 1000, 960); }, 1);
  add("tiff-padded", "5000x1100 gray progressive JPEG, strips of 1024", [] { return padded_last_strip(5000, 1100, 1024); }, 1);
  add("tiff-padded", "4096x8 RGB JPEG in planes, progressive frames of 8", [] { return padded_planes(8); });
  add("tiff-padded", "  each frame 19120 rows (the three a third each)", [] { return padded_planes(19120); }, 1);
  add("tiff-padded", "  each frame 57352 rows (the bound for one)", [] { return padded_planes(57352); }, 1);
  add("tiff-padded", "4096x8 RGB JPEG in planes, frames of 8 rows repeated", [] { return repeated_rows_strips(8, 3); });
  add("tiff-padded", "  each frame 19120 rows, 2 MB a strip", [] { return repeated_rows_strips(19120, 3); }, 1);
  add("tiff-padded", "4096x8 gray JPEG, a frame of 8 rows repeated", [] { return repeated_rows_strips(8, 1); });
  add("tiff-padded", "  its frame 57352 rows, a strip of 6 MB", [] { return repeated_rows_strips(57352, 1); }, 1);
  add("tiff-pieces", "11585x7840 RGB JPEG, one progressive frame", [] { return rgb_frame_in_one_strip(7840); }, 1);
  add("tiff-pieces", "  its frame 14592 rows, RowsPerStrip left out", [] { return rgb_frame_in_one_strip(14592); }, 1);
  add("tiff-pieces", "  its frame 15680 rows, RowsPerStrip left out", [] { return rgb_frame_in_one_strip(15680); }, 1);
  add("tiff-pieces", "4096x1 RGB JPEG in planes (libtiff)", [] { return libtiff_jpeg(4096, 1, 3, true); });
  add("tiff-pieces", "  each plane a progressive frame 4096x65496", [] { return costly_files::tiff_of_tall_plane_frames(); }, 1);
  add("tiff-pieces", "4096x1 RGB JPEG (libtiff)", [] { return libtiff_jpeg(4096, 1, 3, false); });
  add("tiff-pieces", "  its strip 4096x65496 sampled 1x1, 4x4, 4x4", [] {
    return costly_files::tiff_of_subsampled_frame(4096, 1, 65496);
  }, 1);
  add("tiff-pieces", "11584x11584 RGB JPEG, strips of 8 (libtiff)", [] { return libtiff_jpeg(11584, 11584, 3, false, 8); }, 1);
  add("tiff-pieces", "  one strip sampled 1x1, 4x4, 4x4", [] { return costly_files::tiff_of_subsampled_frame(11584, 11584, 11584); }, 1);
  add("tiff-pieces", "6000x6000 gray JPEG, strips of 2048", [] { return gray_jpeg_strips(false); });
  add("tiff-pieces", "  the same progressive", [] { return gray_jpeg_strips(true); });
  add("tiff-pieces", "16x230000 gray JPEG, strips of 8 (libtiff)", [] {
    picture_writers::TiffLayout layout;
    layout.width = 16, layout.height = 230000, layout.compression = COMPRESSION_JPEG, layout.rows_per_strip = 8;
    return picture_writers::tiff_file(layout, noise(std::size_t{16} * 230000)).file;
  });
  add("tiff-pieces", "  230000 strips on one 65 kB stream", [] {
    const Bytes strip = picture_writers::jpeg_file(16, 1, 1, noise(16), 90, false, 72);
    return tiff_of_one_piece_everywhere(16, 230000, 1, true, COMPRESSION_JPEG, inserted(strip, marker_at(strip, 0xDA), Bytes(65000, 0)));
  });
  add("tiff-pieces", "4096x4096 gray Deflate, tiles of 16 (libtiff)", [] {
    picture_writers::TiffLayout layout;
    layout.width = 4096, layout.height = 4096, layout.compression = COMPRESSION_ADOBE_DEFLATE, layout.tile_side = 16;
    return picture_writers::tiff_file(layout, noise(std::size_t{4096} * 4096)).file;
  });
  add("tiff-pieces", "  65536 tiles on one stream of 52000 empty blocks", [] {
    return tiff_of_one_piece_everywhere(4096, 4096, 16, false, COMPRESSION_ADOBE_DEFLATE, zlib_of_empty_blocks(52000, 256));
  });
  add("tiff-pieces", "6400x6400 gray JPEG, tiles of 16 (libtiff)", [] {
    picture_writers::TiffLayout layout;
    layout.width = 6400, layout.height = 6400, layout.compression = COMPRESSION_JPEG, layout.tile_side = 16;
    return picture_writers::tiff_file(layout, noise(std::size_t{6400} * 6400)).file;
  });
  add("tiff-pieces", "  160000 tiles on one stream of 99 scans", [] {
    return tiff_of_one_piece_everywhere(6400, 6400, 16, false, COMPRESSION_JPEG, jpeg_of_passes(98, 16));
  });
  add("tiff-pieces", "4096x4096 gray JPEG, 65536 tiles on one stream", [] {
    const SplitJpeg split = split_tables(picture_writers::jpeg_file(16, 16, 1, noise(256), 90, false, 72));
    return tiff_of_one_piece_everywhere(4096, 4096, 16, false, COMPRESSION_JPEG, split.abbreviated, split.tables);
  });
  add("tiff-pieces", "  their JPEGTables padded with 400 kB", [] {
    const SplitJpeg split = split_tables(picture_writers::jpeg_file(16, 16, 1, noise(256), 90, false, 72), 400000);
    return tiff_of_one_piece_everywhere(4096, 4096, 16, false, COMPRESSION_JPEG, split.abbreviated, split.tables);
  });
  add("tiff-pieces", "2048x2048 gray Deflate, 4 planes of one stream", [] { return tiff_of_many_planes(2048, 4, black_plane()); });
  add("tiff-pieces", "  65535 planes of one stream", [] { return tiff_of_many_planes(2048, 65535, black_plane()); });
  add("tiff-pieces", "11585x11585 turned, NeXT, over 20 bytes", [] { return tiff_turned_over_nothing(); });
  add("tiff-strips", "8x100000 gray, plain strips of one row", [] { return plain_strips(100000); }, 1);
  add("tiff-strips", "  the same in JPEG strips of 28 bytes", [] { return tiny_jpeg_strips(100000); }, 1);
  add("tiff-strips", "8x1000000 gray, plain strips of one row", [] { return plain_strips(1000000); }, 1);
  add("tiff-strips", "  the same in JPEG strips of 28 bytes", [] { return tiny_jpeg_strips(1000000); }, 1);
  add("tiff-costly", "4096x4096 gray Deflate, strips of 8 (libtiff)", [] {
    picture_writers::TiffLayout layout;
    layout.width = 4096, layout.height = 4096, layout.compression = COMPRESSION_ADOBE_DEFLATE, layout.rows_per_strip = 8;
    return picture_writers::tiff_file(layout, noise(std::size_t{4096} * 4096)).file;
  });
  add("tiff-costly", "1x1 gray, 4000 fields of 700 bytes each", [] { return tiff_of_unknown_fields(4000, 700, false, false, false); });
  add("tiff-costly", "  4000 fields on one value of 700 kB", [] { return tiff_of_unknown_fields(4000, 700000, true, false, false); }, 1);
  add("tiff-costly", "16x16384 CMYK, alpha, 3 spots, 16 bits, LZMA", [] { return tiff_of_spots(16, 16384, 4, 3, 16, false); });
  add("tiff-costly", "  gray of 65535 samples, strips on one stream", [] {
    return tiff_of_many_samples(16, 16384, 65535, COMPRESSION_LZMA, row_of_zeros(16, 65535, COMPRESSION_LZMA));
  }, 1);
  add("tiff-costly", "16x16 1-bit JBIG (libtiff)", [] {
    picture_writers::TiffLayout layout;
    layout.bits = 1, layout.photometric = PHOTOMETRIC_MINISWHITE, layout.compression = COMPRESSION_JBIG;
    return picture_writers::tiff_file(layout, noise(16 * 2)).file;
  });
  add("tiff-costly", "  its stream declaring 32768x65536", [] { return tiff_of_jbig(16, 16, jbig_of_empty_stripes(32768, 65536, 128)); }, 1);
  add("tiff-costly", "  16x4294967280 behind a NEWLEN libjbig skips", [] {
    // The NEWLEN straight after the header, which libjbig's search steps over.
    Bytes stream = jbig_of_empty_stripes(16, 16, 16, 0xFFFFFFF0u);
    stream.resize(20);
    stream.insert(stream.end(), {0xFF, 0x05, 0, 0, 0, 16, 0xFF, 0x02});
    return tiff_of_jbig(16, 16, stream);
  });
  add("tiff-costly", "2480x3508 1-bit JBIG page (libtiff)", [] {
    // An A4 page at 300 dpi: lines of black runs on white.
    picture_writers::TiffLayout layout;
    layout.width = 2480, layout.height = 3508, layout.bits = 1, layout.photometric = PHOTOMETRIC_MINISWHITE;
    layout.compression = COMPRESSION_JBIG;
    Bytes bits(std::size_t{310} * 3508, 0);
    for (std::size_t y = 100; y < 3400; ++y) {
      for (std::size_t x = 120; y % 40 < 24 && x < 2360; ++x) {
        if ((x * 7 + y / 40 * 13) % 29 < 17) bits[y * 310 + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    return picture_writers::tiff_file(layout, bits).file;
  });
  return true;
}();

}  // namespace
