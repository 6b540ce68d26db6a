// The picture reader and the PNG writer on 16-megapixel pictures: the time of one decode or
// encode, and for a decode the peak resident memory it added (Linux only) next to the size of the
// decoded RGBA. Also the same pixel count of PNG in rows of 4 MiB, and hostile files: TIFF (LZW,
// Deflate, PackBits, JPEG, G4 and G3 fax, LZMA, ZSTD), JPEG, WebP, GIF and BMP files of a few
// hundred bytes whose headers declare some 11585 x 11585 pixels, which are refused, a progressive
// JPEG that repeats one scan 500 times, progressive JPEGs whose scans pass over 11585 x 11585
// pixels thousands of times or 99 times behind bytes libjpeg steps over, an old-style JPEG TIFF
// over 10 bytes, a tile far larger than its picture, JPEG-in-TIFF strips whose data ends at once,
// an animation whose canvas dwarfs its frame. Deflate TIFFs of 4000 x 4000 RGB in strips, tiles
// and one strip are read, and their streams checked to their end alone: the read includes that
// check, which runs before libtiff decodes, so the read less the check is the read without it.
// Pictures stored turned or mirrored, TIFF and JPEG, against the same stored as seen, and 16-bit
// gray in tiles that reach past the picture against strips. A lossy WebP photograph of 6000 x 4000
// at quality 75, under a bit a pixel, decoded once.
// JPEG TIFFs of the same picture in strips, tiles and one strip likewise: the read, and the check
// that decodes every piece once before libtiff does, alone.
// The note gives the machine's load average, which the figures depend on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <ctime>

#include "bench.hpp"
#include "codec/png_encode.hpp"
#include "input/decode.hpp"
#include "input/deflate_check.hpp"
#include "input/jpeg_pieces_check.hpp"
#include "../tests/support/costly_files.hpp"
#include "../tests/support/lying_pictures.hpp"

namespace {

using namespace ondarine;

constexpr std::uint32_t side = 4000;

// A diagonal gradient with grain, as a photograph compresses: RGB or gray samples.
std::vector<std::uint8_t> grain_samples(std::size_t channels) {
  std::vector<std::uint8_t> samples(std::size_t{side} * side * channels);
  std::uint32_t grain = 2463534242u;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    grain ^= grain << 13, grain ^= grain >> 17, grain ^= grain << 5;
    const std::size_t pixel = i / channels, x = pixel % side, y = pixel / side;
    const int base = static_cast<int>((x + y + 700 * (i % channels)) * 255 / (2 * side + 1400));
    samples[i] = static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(grain % 25) - 12, 0, 255));
  }
  return samples;
}

const std::vector<std::uint8_t>& rgb_samples() {
  static const std::vector<std::uint8_t> samples = grain_samples(3);
  return samples;
}

const std::vector<std::uint8_t>& png_file(bool gray) {
  static const std::vector<std::uint8_t> rgb = encode_png(side, side, PngColor::Rgb, 8, rgb_samples(), std::nullopt);
  static const std::vector<std::uint8_t> mono = encode_png(side, side, PngColor::Gray, 8, grain_samples(1), std::nullopt);
  return gray ? mono : rgb;
}

std::string load_note() {
  double load = 0;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = 0;
    std::fclose(file);
  }
  char text[32];
  std::snprintf(text, sizeof text, "load %.1f", load);
  return text;
}


// CPU time of the whole process, every thread, in milliseconds.
double cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

std::string decode_case(const std::vector<std::uint8_t>& file) {
  bench::reset_peak();
  const double before = bench::resident_mb("VmRSS:");
  const double cpu = cpu_ms();
  const auto image = decode_image_memory(file);
  if (!image) {
    char refused[200];
    std::snprintf(refused, sizeof refused, "file %zu bytes, refused (%s), peak added %.1f MB, %s", file.size(),
                  image.error().c_str(), bench::resident_mb("VmHWM:") - before, load_note().c_str());
    return refused;
  }
  char note[200];
  std::snprintf(note, sizeof note, "file %.1f MB, RGBA %.1f MB, peak added %.1f MB, CPU %.0f ms, %s",
                static_cast<double>(file.size()) / 1e6, static_cast<double>(image->pixels.size()) / (1 << 20),
                bench::resident_mb("VmHWM:") - before, cpu_ms() - cpu, load_note().c_str());
  return note;
}

// An RGB PNG of the given size whose rows are a gradient shifted row by row.
std::vector<std::uint8_t> striped_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> samples(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i % (std::size_t{width} * 3) * 7 + i / width);
  return encode_png(width, height, PngColor::Rgb, 8, samples, std::nullopt);
}

// A little-endian TIFF of one RGB strip of `stored` bytes under the compression named, its header
// declaring 11585 x 11585 pixels.
std::vector<std::uint8_t> lying_tiff(std::uint16_t compression, std::size_t stored) {
  const std::uint32_t fields[][2] = {{256, 11585}, {257, 11585}, {258, 8},   {259, compression}, {262, 2},
                                     {273, 122},   {277, 3},     {278, 11585}, {279, static_cast<std::uint32_t>(stored)}};
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
  for (const auto& [tag, value] : fields) {
    const std::uint8_t entry[12] = {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), 4, 0, 1, 0, 0, 0,
                                    static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                    static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    file.insert(file.end(), entry, entry + 12);
  }
  file.resize(file.size() + 4, 0);  // no next directory
  file.resize(file.size() + stored, 0x55);
  return file;
}

const bench::Register decode_lossy_photo("pictures", "decode lossy WebP 6000x4000 photograph, quality 75", [] {
  static const std::vector<std::uint8_t> file = costly_files::lossy_webp_photo(6000, 4000);
  return decode_case(file);
}, 3);
const bench::Register decode_rgb("pictures", "decode PNG 4000x4000 RGB", [] { return decode_case(png_file(false)); });
const bench::Register decode_gray("pictures", "decode PNG 4000x4000 gray", [] { return decode_case(png_file(true)); });
const bench::Register decode_wide("pictures", "decode PNG 1398000x34 RGB, rows of 4 MiB", [] {
  static const std::vector<std::uint8_t> file = striped_png(1398000, 34);
  return decode_case(file);
}, 2);
const bench::Register decode_tall("pictures", "decode PNG 13980x3400 RGB", [] {
  static const std::vector<std::uint8_t> file = striped_png(13980, 3400);
  return decode_case(file);
}, 2);
const bench::Register refuse_lzw("pictures", "refuse TIFF 11585x11585 LZW from 200 bytes", [] {
  return decode_case(lying_tiff(5, 200));
});
const bench::Register refuse_deflate("pictures", "refuse TIFF 11585x11585 Deflate from 200 bytes", [] {
  return decode_case(lying_tiff(8, 200));
});
const bench::Register refuse_packbits("pictures", "refuse TIFF 11585x11585 PackBits from 500 bytes", [] {
  return decode_case(lying_tiff(32773, 500));
});
const bench::Register encode_rgb("pictures", "encode PNG 4000x4000 RGB", [] {
  const std::vector<std::uint8_t>& samples = rgb_samples();
  const double cpu = cpu_ms();
  const auto file = encode_png(side, side, PngColor::Rgb, 8, samples, std::nullopt);
  char note[120];
  std::snprintf(note, sizeof note, "file %zu kB, CPU %.0f ms, %s", file.size() / 1000, cpu_ms() - cpu,
                load_note().c_str());
  return std::string(note);
});

using namespace lying_pictures;

const bench::Register lying_jpeg("pictures", "refuse baseline JPEG claiming 11585x11585", [] {
  static const std::vector<std::uint8_t> file = jpeg_claiming(3, false);
  return decode_case(file);
});
const bench::Register lying_lossy("pictures", "refuse lossy WebP claiming 11585x11585", [] {
  static const std::vector<std::uint8_t> file = webp_claiming(false);
  return decode_case(file);
});
const bench::Register lying_lossless("pictures", "refuse lossless WebP claiming 11585x11585", [] {
  static const std::vector<std::uint8_t> file = webp_claiming(true);
  return decode_case(file);
});
const bench::Register lying_gif("pictures", "refuse GIF frame claiming 11585x11585", [] {
  static const std::vector<std::uint8_t> file = gif_claiming();
  return decode_case(file);
});
// Noise makes every scan large: the file of 500 copies of one scan holds 45 MB.
const bench::Register scans_plain("pictures", "decode progressive JPEG 1600x1200", [] {
  static const std::vector<std::uint8_t> file = jpeg_repeating_a_scan(1600, 1200, 0);
  return decode_case(file);
});
const bench::Register scans_bomb("pictures", "refuse progressive JPEG 1600x1200 repeating a scan 500 times", [] {
  static const std::vector<std::uint8_t> file = jpeg_repeating_a_scan(1600, 1200, 500);
  return decode_case(file);
});
const bench::Register lying_tiff_jpeg("pictures", "refuse TIFF 11585x11585 of one JPEG strip", [] {
  static const std::vector<std::uint8_t> file = tiff_jpeg_claiming();
  return decode_case(file);
});
const bench::Register lying_tiff_g4("pictures", "refuse TIFF 11585x11585 of one G4 fax strip", [] {
  static const std::vector<std::uint8_t> file = tiff_strip_claiming(COMPRESSION_CCITTFAX4);
  return decode_case(file);
});
const bench::Register lying_tiff_g3("pictures", "refuse TIFF 11585x11585 of one G3 fax strip", [] {
  static const std::vector<std::uint8_t> file = tiff_strip_claiming(COMPRESSION_CCITTFAX3);
  return decode_case(file);
});
const bench::Register lying_tiff_lzma("pictures", "refuse TIFF 11585x11585 of one LZMA strip", [] {
  static const std::vector<std::uint8_t> file = tiff_strip_claiming(COMPRESSION_LZMA);
  return decode_case(file);
});
const bench::Register lying_tiff_zstd("pictures", "refuse TIFF 11585x11585 of one ZSTD strip", [] {
  static const std::vector<std::uint8_t> file = tiff_strip_claiming(COMPRESSION_ZSTD);
  return decode_case(file);
});
const bench::Register lying_bmp("pictures", "refuse BMP 10830x10830 of 254 bits per pixel", [] {
  static const std::vector<std::uint8_t> file = bmp_of_254_bits();
  return decode_case(file);
});
const bench::Register passes_4000("pictures", "refuse progressive JPEG 11585x11585 of 4000 passes", [] {
  static const std::vector<std::uint8_t> file = jpeg_of_passes(4000);
  return decode_case(file);
});
const bench::Register passes_60("pictures", "refuse progressive JPEG 11585x11585 of 60 passes", [] {
  static const std::vector<std::uint8_t> file = jpeg_of_passes(60);
  return decode_case(file);
});
// libjpeg's own progression makes 14 passes over a picture's blocks in YCbCr; 30 and the first
// scan are the most that are read at this size.
const bench::Register passes_14("pictures", "decode progressive JPEG 11585x11585 of 14 passes", [] {
  static const std::vector<std::uint8_t> file = jpeg_of_passes(14);
  return decode_case(file);
}, 1);
const bench::Register passes_30("pictures", "decode progressive JPEG 11585x11585 of 30 passes", [] {
  static const std::vector<std::uint8_t> file = jpeg_of_passes(30);
  return decode_case(file);
}, 1);
const bench::Register passes_32("pictures", "decode progressive JPEG 11585x11585 of 32 scans, 31 AC bands", [] {
  static const std::vector<std::uint8_t> file = jpeg_of_passes(31, lie, true);
  return decode_case(file);
}, 1);
// 99 scans are refused for their passes; bytes that libjpeg steps over do not hide them.
const bench::Register passes_99_stray("pictures", "refuse progressive JPEG 11585x11585 of 99 scans, a stray byte after its frame", [] {
  static const std::vector<std::uint8_t> file = [] {
    const std::vector<std::uint8_t> jpeg = jpeg_of_passes(98);
    return inserted(jpeg, marker_at(jpeg, 0xC2) + 2 + 11, {0x00});
  }();
  return decode_case(file);
}, 1);
const bench::Register passes_99_empty("pictures", "refuse progressive JPEG 11585x11585 of 99 scans, an empty APP1 after its start", [] {
  static const std::vector<std::uint8_t> file = inserted(jpeg_of_passes(98), 2, {0xFF, 0xE1, 0, 0});
  return decode_case(file);
}, 1);
const bench::Register tiff_passes_99("pictures", "refuse TIFF 11585x11585 of one progressive JPEG strip of 99 scans", [] {
  static const std::vector<std::uint8_t> file = tiff_claiming(7, 1, 1, 8, jpeg_of_passes(98));
  return decode_case(file);
}, 1);
const bench::Register old_jpeg("pictures", "refuse TIFF 11585x11585 old-style JPEG, a strip of 10 bytes", [] {
  static const std::vector<std::uint8_t> file = tiff_old_jpeg_claiming();
  return decode_case(file);
}, 1);
const bench::Register big_tile("pictures", "refuse TIFF 64x64 of one 11584x11584 JPEG tile", [] {
  static const std::vector<std::uint8_t> file = tiff_tile_beyond_picture();
  return decode_case(file);
}, 1);
// An 11585 x 11585 gray JPEG-in-TIFF whose first strip's coded data is its end marker, then zeros
// up to the strip's floor: in one strip, or in strips of 16 rows.
std::vector<std::uint8_t> tiff_jpeg_ending_at_once(std::uint32_t rows_per_strip) {
  const picture_writers::TiffLayout layout{.width = lie, .height = lie, .compression = 7, .rows_per_strip = rows_per_strip};
  const picture_writers::WrittenTiff tiff = picture_writers::tiff_file(layout, std::vector<std::uint8_t>(std::size_t{lie} * lie, 77));
  std::vector<std::uint8_t> file = tiff.file;
  const std::size_t scan = marker_at(tiff.first_strip, 0xDA);
  std::size_t at = tiff.first_strip_at + scan + 2 + ((tiff.first_strip[scan + 2] << 8) | tiff.first_strip[scan + 3]);
  file[at] = 0xFF, file[at + 1] = 0xD9;
  for (at += 2; at < tiff.first_strip_at + tiff.first_strip.size(); ++at) file[at] = 0;
  return file;
}
const bench::Register jpeg_strip_ending("pictures", "refuse TIFF 11585x11585 of one JPEG strip ending at once", [] {
  static const std::vector<std::uint8_t> file = tiff_jpeg_ending_at_once(0);
  return decode_case(file);
}, 1);
const bench::Register jpeg_strips_ending("pictures", "refuse TIFF 11585x11585 of JPEG strips of 16 rows, the first ending at once", [] {
  static const std::vector<std::uint8_t> file = tiff_jpeg_ending_at_once(16);
  return decode_case(file);
}, 1);
// A Deflate TIFF of the 4000 x 4000 RGB grain written by libtiff, and the stored bytes of each of
// its strips or tiles.
struct DeflateTiff {
  std::vector<std::uint8_t> file;
  std::vector<std::span<const std::uint8_t>> streams;
};

// A TIFF that libtiff writes of the samples, its JPEGTables when it has them, and the stored bytes
// of each of its strips or tiles.
struct WrittenPieces {
  std::vector<std::uint8_t> file;
  std::vector<std::uint8_t> tables;
  std::vector<std::span<const std::uint8_t>> pieces;
};

WrittenPieces written_pieces(const picture_writers::TiffLayout& layout, const std::vector<std::uint8_t>& samples) {
  WrittenPieces tiff{picture_writers::tiff_file(layout, samples).file, {}, {}};
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "ondarine-bench-pieces.tif";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(tiff.file.data()), static_cast<std::streamsize>(tiff.file.size()));
  if (TIFF* opened = TIFFOpen(path.string().c_str(), "r")) {
    std::uint32_t size = 0;
    void* tables = nullptr;
    if (TIFFGetField(opened, TIFFTAG_JPEGTABLES, &size, &tables)) {
      tiff.tables.assign(static_cast<const std::uint8_t*>(tables), static_cast<const std::uint8_t*>(tables) + size);
    }
    const std::uint32_t pieces = TIFFIsTiled(opened) ? TIFFNumberOfTiles(opened) : TIFFNumberOfStrips(opened);
    for (std::uint32_t i = 0; i < pieces; ++i) {
      tiff.pieces.emplace_back(tiff.file.data() + TIFFGetStrileOffset(opened, i), TIFFGetStrileByteCount(opened, i));
    }
    TIFFClose(opened);
  }
  std::filesystem::remove(path);
  return tiff;
}

DeflateTiff deflate_tiff(std::uint32_t rows_per_strip, std::uint32_t tile_side, std::uint16_t predictor) {
  const picture_writers::TiffLayout layout{.width = side, .height = side, .samples_per_pixel = 3,
                                           .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_ADOBE_DEFLATE,
                                           .rows_per_strip = rows_per_strip, .tile_side = tile_side,
                                           .predictor = predictor};
  WrittenPieces written = written_pieces(layout, rgb_samples());
  // The pieces point into the file's bytes, which the move keeps where they are.
  return {std::move(written.file), std::move(written.pieces)};
}

const DeflateTiff& deflate_layout(int which) {
  static const DeflateTiff strips = deflate_tiff(16, 0, PREDICTOR_HORIZONTAL);
  static const DeflateTiff tiles = deflate_tiff(0, 256, PREDICTOR_NONE);
  static const DeflateTiff one = deflate_tiff(0, 0, PREDICTOR_NONE);
  return which == 0 ? strips : which == 1 ? tiles : one;
}

std::string deflate_check_case(int which) {
  const DeflateTiff& tiff = deflate_layout(which);
  const double cpu = cpu_ms();
  const bool whole = decoders::zlib_streams_whole(tiff.streams, std::uint64_t{side} * side * 3);
  char note[160];
  std::snprintf(note, sizeof note, "%zu streams, %s, CPU %.0f ms, %s", tiff.streams.size(), whole ? "whole" : "NOT WHOLE",
                cpu_ms() - cpu, load_note().c_str());
  return note;
}

const char* const deflate_layouts[] = {"strips of 16 rows, predictor 2", "tiles of 256 x 256", "one strip"};
const bench::Register deflate_strips("tiff-deflate", std::string("decode TIFF 4000x4000 RGB Deflate, ") + deflate_layouts[0], [] {
  return decode_case(deflate_layout(0).file);
}, 3);
const bench::Register deflate_strips_check("tiff-deflate", std::string("  its Deflate streams checked to their end alone"), [] {
  return deflate_check_case(0);
}, 3);
const bench::Register deflate_tiles("tiff-deflate", std::string("decode TIFF 4000x4000 RGB Deflate, ") + deflate_layouts[1], [] {
  return decode_case(deflate_layout(1).file);
}, 3);
const bench::Register deflate_tiles_check("tiff-deflate", std::string("  its Deflate streams checked to their end alone"), [] {
  return deflate_check_case(1);
}, 3);
const bench::Register deflate_one("tiff-deflate", std::string("decode TIFF 4000x4000 RGB Deflate, ") + deflate_layouts[2], [] {
  return decode_case(deflate_layout(2).file);
}, 3);
const bench::Register deflate_one_check("tiff-deflate", std::string("  its Deflate stream checked to its end alone"), [] {
  return deflate_check_case(2);
}, 3);
// The 4000 x 4000 RGB grain stored turned: a TIFF in LZW strips of 16 rows as stored, mirrored top
// to bottom and turned a quarter (each band put in its place as it is decoded), and a JPEG as
// stored and with an Exif orientation that turns it a quarter (turned once decoded).
std::vector<std::uint8_t> turned_tiff(std::uint16_t orientation) {
  const picture_writers::TiffLayout layout{.width = side, .height = side, .samples_per_pixel = 3,
                                           .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_LZW,
                                           .rows_per_strip = 16, .orientation = orientation};
  return picture_writers::tiff_file(layout, rgb_samples()).file;
}
std::vector<std::uint8_t> turned_jpeg(std::uint8_t orientation) {
  std::vector<std::uint8_t> file = picture_writers::jpeg_file(side, side, 3, rgb_samples(), 90, false, 72);
  // "Exif", then a little-endian block of one directory holding the orientation alone.
  const std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                          1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
  file.insert(file.begin() + 2, app1.begin(), app1.end());
  return file;
}
const bench::Register tiff_as_stored("orientation", "decode TIFF 4000x4000 RGB LZW, as stored", [] {
  static const std::vector<std::uint8_t> file = turned_tiff(1);
  return decode_case(file);
}, 3);
const bench::Register tiff_mirrored("orientation", "decode TIFF 4000x4000 RGB LZW, orientation 4 (mirrored)", [] {
  static const std::vector<std::uint8_t> file = turned_tiff(4);
  return decode_case(file);
}, 3);
const bench::Register tiff_turned("orientation", "decode TIFF 4000x4000 RGB LZW, orientation 6 (turned)", [] {
  static const std::vector<std::uint8_t> file = turned_tiff(6);
  return decode_case(file);
}, 3);
const bench::Register jpeg_as_stored("orientation", "decode JPEG 4000x4000 RGB, Exif orientation 1", [] {
  static const std::vector<std::uint8_t> file = turned_jpeg(1);
  return decode_case(file);
}, 3);
const bench::Register jpeg_turned("orientation", "decode JPEG 4000x4000 RGB, Exif orientation 6 (turned)", [] {
  static const std::vector<std::uint8_t> file = turned_jpeg(6);
  return decode_case(file);
}, 3);
// A photograph-sized 8000 x 6000 RGB Deflate TIFF in strips of 16 rows, as stored and turned a
// quarter: the turned one's bands go straight into the picture, which is taken once.
std::vector<std::uint8_t> deflate_8000x6000(std::uint16_t orientation) {
  std::vector<std::uint8_t> samples(std::size_t{8000} * 6000 * 3);
  const std::vector<std::uint8_t>& rgb = rgb_samples();
  for (std::size_t at = 0; at < samples.size(); at += rgb.size()) {
    std::copy_n(rgb.begin(), std::min(rgb.size(), samples.size() - at), samples.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const picture_writers::TiffLayout layout{.width = 8000, .height = 6000, .samples_per_pixel = 3,
                                           .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_ADOBE_DEFLATE,
                                           .rows_per_strip = 16, .orientation = orientation};
  return picture_writers::tiff_file(layout, samples).file;
}
const bench::Register deflate_as_stored("orientation", "decode TIFF 8000x6000 RGB Deflate, as stored", [] {
  static const std::vector<std::uint8_t> file = deflate_8000x6000(1);
  return decode_case(file);
}, 3);
const bench::Register deflate_turned("orientation", "decode TIFF 8000x6000 RGB Deflate, orientation 6 (turned)", [] {
  static const std::vector<std::uint8_t> file = deflate_8000x6000(6);
  return decode_case(file);
}, 3);
// 16-bit gray in tiles of 256, which reach 96 columns past the picture's 4000: decoded as wide as
// the tiles, beside the same picture in strips.
std::vector<std::uint8_t> gray_16(std::uint32_t tile_side) {
  std::vector<std::uint8_t> samples(std::size_t{side} * side * 2);
  const std::vector<std::uint8_t>& rgb = rgb_samples();
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = rgb[i % rgb.size()];
  const picture_writers::TiffLayout layout{.width = side, .height = side, .bits = 16, .compression = COMPRESSION_LZW,
                                           .rows_per_strip = 16, .tile_side = tile_side};
  return picture_writers::tiff_file(layout, samples).file;
}
const bench::Register gray_16_strips("orientation", "decode TIFF 4000x4000 16-bit gray LZW, strips of 16 rows", [] {
  static const std::vector<std::uint8_t> file = gray_16(0);
  return decode_case(file);
}, 3);
const bench::Register gray_16_tiles("orientation", "decode TIFF 4000x4000 16-bit gray LZW, tiles of 256 past the edge", [] {
  static const std::vector<std::uint8_t> file = gray_16(256);
  return decode_case(file);
}, 3);
// The RGB grain with coarse noise over it, which JPEG codes in some 4 bits a pixel, as a grainy
// photograph: the check's work is its coded data.
const std::vector<std::uint8_t>& noisy_rgb_samples() {
  static const std::vector<std::uint8_t> samples = [] {
    std::vector<std::uint8_t> noisy = rgb_samples();
    std::uint32_t noise = 88675123u;
    for (std::uint8_t& sample : noisy) {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      sample = static_cast<std::uint8_t>(std::clamp(static_cast<int>(sample) + static_cast<int>(noise % 97) - 48, 0, 255));
    }
    return noisy;
  }();
  return samples;
}

// A JPEG TIFF of the noisy 4000 x 4000 RGB grain written by libtiff (YCbCr, chroma halved both
// ways, quality 75).
WrittenPieces jpeg_tiff(std::uint32_t rows_per_strip, std::uint32_t tile_side) {
  const picture_writers::TiffLayout layout{.width = side, .height = side, .samples_per_pixel = 3,
                                           .photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG,
                                           .rows_per_strip = rows_per_strip, .tile_side = tile_side};
  return written_pieces(layout, noisy_rgb_samples());
}

const WrittenPieces& jpeg_layout(int which) {
  static const WrittenPieces strips = jpeg_tiff(16, 0);
  static const WrittenPieces tiles = jpeg_tiff(0, 256);
  static const WrittenPieces one = jpeg_tiff(side, 0);
  return which == 0 ? strips : which == 1 ? tiles : one;
}

std::string jpeg_check_case(int which) {
  const WrittenPieces& tiff = jpeg_layout(which);
  // Strips of 16 rows, tiles of 256, or the one strip, each of 3 components.
  const std::uint32_t width = which == 1 ? 256 : side, height = which == 0 ? 16 : which == 1 ? 256 : side;
  std::vector<decoders::JpegPiece> pieces;
  // No frame is taller than its piece; the chroma is halved both ways, as libtiff reads it.
  for (const auto& piece : tiff.pieces) {
    pieces.push_back({.stream = piece, .width = width, .height = height, .components = 3, .h_sampling = 2, .v_sampling = 2});
  }
  const double cpu = cpu_ms();
  const auto fault = decoders::jpeg_pieces_fault(tiff.tables, pieces, std::uint64_t{side} * side * 4);
  char note[160];
  std::snprintf(note, sizeof note, "%zu pieces, %s, CPU %.0f ms, %s", tiff.pieces.size(), fault ? "NOT WHOLE" : "whole",
                cpu_ms() - cpu, load_note().c_str());
  return note;
}

const char* const jpeg_layouts[] = {"strips of 16 rows", "tiles of 256 x 256", "one strip"};
const bench::Register jpeg_strips("tiff-jpeg", std::string("decode TIFF 4000x4000 RGB JPEG, ") + jpeg_layouts[0], [] {
  return decode_case(jpeg_layout(0).file);
}, 3);
const bench::Register jpeg_strips_check("tiff-jpeg", "  its JPEG pieces checked alone", [] { return jpeg_check_case(0); }, 3);
const bench::Register jpeg_tiles("tiff-jpeg", std::string("decode TIFF 4000x4000 RGB JPEG, ") + jpeg_layouts[1], [] {
  return decode_case(jpeg_layout(1).file);
}, 3);
const bench::Register jpeg_tiles_check("tiff-jpeg", "  its JPEG pieces checked alone", [] { return jpeg_check_case(1); }, 3);
const bench::Register jpeg_one("tiff-jpeg", std::string("decode TIFF 4000x4000 RGB JPEG, ") + jpeg_layouts[2], [] {
  return decode_case(jpeg_layout(2).file);
}, 3);
const bench::Register jpeg_one_check("tiff-jpeg", "  its JPEG piece checked alone", [] { return jpeg_check_case(2); }, 3);
const bench::Register animation("pictures", "decode animated WebP, 11585x11585 canvas, 4x4 frame", [] {
  static const std::vector<std::uint8_t> file = animated_webp(lie, lie);
  return decode_case(file);
});

}  // namespace
