// Valid pictures turned hostile for the decoder tests and the benchmarks: small files whose
// headers declare 11585 x 11585 pixels, progressive JPEGs whose scans each make a pass over the
// picture, an animation whose canvas is far larger than its one frame. Made by the formats' own
// libraries, then edited, or built byte by byte where no library writes such a file.
#pragma once

#include <webp/encode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "picture_writers.hpp"

namespace ondarine::lying_pictures {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t lie = 11585;
inline constexpr std::uint32_t side = 16;

inline void put_text(Bytes& out, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

inline void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes noise(std::size_t count) {
  Bytes bytes(count);
  picture_writers::Noise grain;
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(grain.next());
  return bytes;
}

inline Bytes encode_jpeg(int width, int height, int components, bool progressive) {
  return picture_writers::jpeg_file(width, height, components,
                                    noise(static_cast<std::size_t>(width) * height * components), 90, progressive, 72);
}

// Where the marker `code` starts (its 0xFF byte), from the start of the file.
inline std::size_t marker_at(const Bytes& file, std::uint8_t code, std::size_t from = 2) {
  for (std::size_t at = from; at + 1 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] == code) return at;
  }
  return 0;
}

inline Bytes jpeg_claiming(int components, bool progressive) {
  Bytes file = encode_jpeg(side, side, components, progressive);
  const std::size_t frame = marker_at(file, progressive ? 0xC2 : 0xC0);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    file[at] = static_cast<std::uint8_t>(lie >> 8);
    file[at + 1] = static_cast<std::uint8_t>(lie & 0xFF);
  }
  return file;
}

inline Bytes webp_claiming(bool lossless) {
  const Bytes rgba = noise(side * side * 4);
  std::uint8_t* encoded = nullptr;
  // Without alpha, a lossy file is its VP8 chunk alone.
  const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), side, side, side * 4, &encoded)
                                    : WebPEncodeRGB(rgba.data(), side, side, side * 3, 90, &encoded);
  Bytes file(encoded, encoded + size);
  WebPFree(encoded);
  if (lossless) {
    // After "VP8L", its size and the signature byte: 14 bits of width - 1, 14 of height - 1.
    std::uint32_t bits = file[21] | (file[22] << 8) | (file[23] << 16) | (std::uint32_t{file[24]} << 24);
    bits = (bits & 0xF0000000u) | (lie - 1) | ((lie - 1) << 14);
    for (int i = 0; i < 4; ++i) file[21 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  } else {
    // After "VP8 ", its size, the frame tag and the start code: 14 bits of width, then height.
    for (const std::size_t at : {26, 28}) {
      file[at] = static_cast<std::uint8_t>(lie & 0xFF);
      file[at + 1] = static_cast<std::uint8_t>(lie >> 8);
    }
  }
  return file;
}

// A GIF of two colours whose screen and one frame declare width x height, its image data the
// three LZW codes of a single pixel.
inline Bytes gif_claiming(std::uint32_t width = lie, std::uint32_t height = lie) {
  Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&file](std::uint32_t v) {
    file.push_back(static_cast<std::uint8_t>(v & 0xFF));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(width), put16(height);
  file.insert(file.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a global table of 2 colours
  file.push_back(0x2C);
  put16(0), put16(0), put16(width), put16(height);
  // No local table; codes of 3 bits: clear (4), pixel 0, end (5).
  file.insert(file.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
  return file;
}

// A progressive JPEG whose second scan, the first one of luma AC coefficients, is repeated
// `repeats` more times in place: each copy sets the same coefficients again, so the file stays
// valid, and libjpeg only warns of the odd progression.
inline Bytes jpeg_repeating_a_scan(int width, int height, int repeats) {
  Bytes file = encode_jpeg(width, height, 3, true);
  const std::size_t second = marker_at(file, 0xDA, marker_at(file, 0xDA) + 2);
  // The scan runs to the next marker that is neither a stuffed 0xFF nor a restart.
  std::size_t end = second + 2;
  while (end + 1 < file.size() && !(file[end] == 0xFF && file[end + 1] != 0 && (file[end + 1] & 0xF8) != 0xD0)) ++end;
  const Bytes scan(file.begin() + static_cast<std::ptrdiff_t>(second), file.begin() + static_cast<std::ptrdiff_t>(end));
  for (int i = 0; i < repeats; ++i) file.insert(file.begin() + static_cast<std::ptrdiff_t>(end), scan.begin(), scan.end());
  return file;
}

// Where the data of a hand-built TIFF of `fields` fields starts: after the header and directory.
inline constexpr std::uint32_t tiff_data_at(std::uint32_t fields) { return 8 + 2 + 12 * fields + 4; }

// A little-endian TIFF built by hand, so that its header may declare anything: one directory whose
// fields (tag and value, in the order of their tags) each hold one LONG, then `data`.
inline Bytes tiff_of_fields(std::initializer_list<std::array<std::uint32_t, 2>> fields, const Bytes& data) {
  Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<std::uint8_t>(fields.size()), 0};
  for (const auto& [tag, value] : fields) {
    file.insert(file.end(), {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), 4, 0, 1, 0, 0, 0});
    put_u32(file, value);
  }
  put_u32(file, 0);  // no next directory
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// A TIFF of one strip.
inline Bytes tiff_claiming(std::uint16_t compression, std::uint16_t photometric, std::uint16_t samples,
                           std::uint16_t bits, const Bytes& strip, std::uint32_t width = lie,
                           std::uint32_t height = lie) {
  return tiff_of_fields({{256, width}, {257, height}, {258, bits}, {259, compression}, {262, photometric},
                         {273, tiff_data_at(9)}, {277, samples}, {278, height},
                         {279, static_cast<std::uint32_t>(strip.size())}},
                        strip);
}

// A 16 x 16 JPEG as the one strip of a TIFF of 11585 x 11585, its frame declaring that size too,
// or left as it was (libtiff then only warns).
inline Bytes tiff_jpeg_claiming(bool frame_claiming = true) {
  return tiff_claiming(COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 8,
                       frame_claiming ? jpeg_claiming(3, false) : encode_jpeg(side, side, 3, false));
}

// The first strip of a 16 x 16 picture that libtiff compresses, under a header of 11585 x 11585:
// white for fax codes (one bit per pixel), else gray noise.
inline Bytes tiff_strip_claiming(std::uint16_t compression) {
  const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
  picture_writers::TiffLayout layout;
  layout.compression = compression;
  if (fax) {
    layout.bits = 1;
    layout.photometric = PHOTOMETRIC_MINISWHITE;
  }
  const Bytes samples = fax ? Bytes(side * side / 8, 0) : noise(side * side);
  const Bytes strip = picture_writers::tiff_file(layout, samples).first_strip;
  return tiff_claiming(compression, layout.photometric, 1, layout.bits, strip);
}

// A progressive gray JPEG of width x width pixels (1024 or more) that codes every block in its
// first scan, a bit each, then makes `passes` more scans of the AC coefficients, each of them runs
// of 16384 to 32767 empty blocks: at 11585 x 11585, 132 bytes a scan, each a pass over 2.1 million
// blocks. Every sample is 128. Each AC scan codes all 63 coefficients again, or with `bands` (up
// to 63 passes) a band of its own, as an encoder's script of spectral bands does.
inline Bytes jpeg_of_passes(int passes, std::uint32_t width = lie, bool bands = false) {
  Bytes file = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  file.insert(file.end(), 64, 1);
  const auto high = static_cast<std::uint8_t>(width >> 8), low = static_cast<std::uint8_t>(width & 0xFF);
  file.insert(file.end(), {0xFF, 0xC2, 0, 11, 8, high, low, high, low, 1, 1, 0x11, 0});
  // One symbol a table, coded in one bit: DC difference 0, and a run of 2^14 or more empty blocks.
  for (const std::uint8_t table : {0x00, 0x10}) {
    file.insert(file.end(), {0xFF, 0xC4, 0, 20, table, 1});
    file.insert(file.end(), 15, 0);
    file.push_back(table == 0 ? 0x00 : 0xE0);
  }
  const std::uint32_t blocks_across = (width + 7) / 8, blocks = blocks_across * blocks_across;
  auto scan_header = [&file](std::uint8_t first, std::uint8_t last) {
    file.insert(file.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, first, last, 0x00});
  };
  scan_header(0, 0);
  file.insert(file.end(), (blocks + 7) / 8, 0x00);
  // The runs, each the code 0 and 14 bits over 2^14, padded with ones, 0xFF stuffed with 0x00.
  Bytes runs;
  std::uint32_t pending = 0;
  int count = 0;
  auto put_bits = [&](std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      pending = (pending << 1) | ((value >> i) & 1u);
      if (++count == 8) {
        runs.push_back(static_cast<std::uint8_t>(pending));
        if (runs.back() == 0xFF) runs.push_back(0);
        pending = 0, count = 0;
      }
    }
  };
  const std::uint32_t run_count = (blocks + 32766) / 32767;
  for (std::uint32_t i = 0; i < run_count; ++i) {
    const std::uint32_t run = blocks / run_count + (i < blocks % run_count ? 1 : 0);
    put_bits(0, 1);
    put_bits(run - (1u << 14), 14);
  }
  if (count > 0) put_bits(0x7F, 8 - count);
  for (int i = 0; i < passes; ++i) {
    if (bands) scan_header(static_cast<std::uint8_t>(1 + 63 * i / passes), static_cast<std::uint8_t>(63 * (i + 1) / passes));
    else scan_header(1, 63);
    file.insert(file.end(), runs.begin(), runs.end());
  }
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

// The file with `bytes` put in at `at`.
inline Bytes inserted(Bytes file, std::size_t at, const Bytes& bytes) {
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
  return file;
}

// A little-endian TIFF of old-style JPEG (compression 6) as early writers made it: the JPEG
// stream's header through its scan header is where the interchange-format tag points, its coded
// data the one strip, or `strip` in its place.
inline Bytes tiff_old_jpeg(const Bytes& jpeg, std::uint32_t width, std::uint32_t height, std::uint16_t photometric,
                           std::uint16_t samples, const Bytes& strip = {}) {
  const std::size_t scan = marker_at(jpeg, 0xDA);
  const std::size_t data = scan + 2 + ((std::size_t{jpeg[scan + 2]} << 8) | jpeg[scan + 3]);
  Bytes stored(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(data));
  if (strip.empty()) stored = jpeg;
  else stored.insert(stored.end(), strip.begin(), strip.end());
  const std::uint32_t header_at = tiff_data_at(11);
  return tiff_of_fields({{256, width}, {257, height}, {258, 8}, {259, 6}, {262, photometric},
                         {273, static_cast<std::uint32_t>(header_at + data)}, {277, samples}, {278, height},
                         {279, static_cast<std::uint32_t>(stored.size() - data)}, {513, header_at},
                         {514, static_cast<std::uint32_t>(data)}},
                        stored);
}

// An old-style JPEG TIFF of 11585 x 11585 gray, its JPEG header declaring that size too, over a
// strip of 10 zero bytes.
inline Bytes tiff_old_jpeg_claiming() {
  Bytes jpeg = encode_jpeg(side, side, 1, false);
  const std::size_t frame = marker_at(jpeg, 0xC0);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    jpeg[at] = static_cast<std::uint8_t>(lie >> 8);
    jpeg[at + 1] = static_cast<std::uint8_t>(lie & 0xFF);
  }
  return tiff_old_jpeg(jpeg, lie, lie, 1, 1, Bytes(10, 0));
}

// A little-endian TIFF of 8-bit gray, width x height, in one square tile of `tile_side` pixels.
inline Bytes tiff_of_one_tile(std::uint32_t width, std::uint32_t height, std::uint32_t tile_side,
                              std::uint16_t compression, const Bytes& tile) {
  return tiff_of_fields({{256, width}, {257, height}, {258, 8}, {259, compression}, {262, 1}, {277, 1},
                         {322, tile_side}, {323, tile_side}, {324, tiff_data_at(10)},
                         {325, static_cast<std::uint32_t>(tile.size())}},
                        tile);
}

// A 64 x 64 gray TIFF whose one JPEG tile is 11584 pixels square, its frame declaring that size,
// and as much coded data as its blocks take at the least: 524 kB of zeros.
inline Bytes tiff_tile_beyond_picture() {
  constexpr std::uint32_t tile_side = lie - 1;
  Bytes jpeg = encode_jpeg(side, side, 1, false);
  const std::size_t frame = marker_at(jpeg, 0xC0);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    jpeg[at] = static_cast<std::uint8_t>(tile_side >> 8);
    jpeg[at + 1] = static_cast<std::uint8_t>(tile_side & 0xFF);
  }
  const std::size_t scan = marker_at(jpeg, 0xDA);
  jpeg.resize(scan + 2 + ((std::size_t{jpeg[scan + 2]} << 8) | jpeg[scan + 3]));
  const std::size_t blocks = std::size_t{tile_side / 8} * (tile_side / 8);
  jpeg.resize(jpeg.size() + blocks / 4, 0);
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return tiff_of_one_tile(64, 64, tile_side, 7, jpeg);
}

// A BMP of 254 bits per pixel, which no reader takes, whose header declares 10830 x 10830 pixels
// over 48 bytes of rows.
inline Bytes bmp_of_254_bits() {
  constexpr std::uint32_t width = 10830;
  Bytes file = {'B', 'M'};
  put_u32(file, 102), put_u32(file, 0), put_u32(file, 54);
  put_u32(file, 40), put_u32(file, width), put_u32(file, width);
  file.insert(file.end(), {1, 0, 254, 0});  // one plane, 254 bits
  for (int i = 0; i < 6; ++i) put_u32(file, 0);  // plain rows, no palette
  file.resize(102, 0x5A);
  return file;
}

// One 4 x 4 frame on a canvas of the given size.
inline Bytes animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height) {
  const Bytes rgba(4 * 4 * 4, 200);
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 4, 4, 16, &encoded);
  const Bytes frame(encoded + 12, encoded + size);
  WebPFree(encoded);
  auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
    put_text(out, type, 4);
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) out.push_back(0);
  };
  auto put24 = [](Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)});
  };
  Bytes vp8x = {0x12, 0, 0, 0};  // animation and alpha
  put24(vp8x, canvas_width - 1);
  put24(vp8x, canvas_height - 1);
  Bytes anmf;
  put24(anmf, 2), put24(anmf, 1), put24(anmf, 3), put24(anmf, 3), put24(anmf, 100);
  anmf.push_back(0);
  anmf.insert(anmf.end(), frame.begin(), frame.end());
  Bytes body;
  put_text(body, "WEBP", 4);
  chunk(body, "VP8X", vp8x);
  chunk(body, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
  chunk(body, "ANMF", anmf);
  Bytes file;
  put_text(file, "RIFF", 4);
  put_u32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A field of a hand-built TIFF: its tag, its type (3 SHORT, 4 LONG, 7 UNDEFINED, one byte a value)
// and its values.
struct TiffField {
  std::uint16_t tag = 0;
  std::uint16_t type = 4;
  std::vector<std::uint32_t> values;
};

// A little-endian TIFF of one directory whose fields (in the order of their tags) hold any number
// of values, those that do not fit in their entry stored after it, then `data`. The values of
// StripOffsets (273) and TileOffsets (324) are offsets within `data`.
inline Bytes tiff_of(const std::vector<TiffField>& fields, const Bytes& data) {
  auto value_size = [](std::uint16_t type) -> std::size_t { return type == 3 ? 2 : type == 4 ? 4 : 1; };
  auto put_value = [](Bytes& out, std::uint16_t type, std::uint32_t v) {
    for (std::size_t i = 0; i < (type == 3 ? 2u : type == 4 ? 4u : 1u); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::size_t directory_end = 8 + 2 + 12 * fields.size() + 4;
  std::size_t outside = 0;
  for (const TiffField& f : fields) {
    const std::size_t size = value_size(f.type) * f.values.size();
    if (size > 4) outside += (size + 1) / 2 * 2;
  }
  const std::uint32_t data_at = static_cast<std::uint32_t>(directory_end + outside);
  Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<std::uint8_t>(fields.size()), static_cast<std::uint8_t>(fields.size() >> 8)};
  Bytes after;
  for (const TiffField& f : fields) {
    Bytes values;
    for (const std::uint32_t v : f.values) put_value(values, f.type, f.tag == 273 || f.tag == 324 ? v + data_at : v);
    file.insert(file.end(), {static_cast<std::uint8_t>(f.tag), static_cast<std::uint8_t>(f.tag >> 8),
                             static_cast<std::uint8_t>(f.type), 0});
    put_u32(file, static_cast<std::uint32_t>(f.values.size()));
    if (values.size() <= 4) {
      values.resize(4, 0);
      file.insert(file.end(), values.begin(), values.end());
    } else {
      put_u32(file, static_cast<std::uint32_t>(directory_end + after.size()));
      after.insert(after.end(), values.begin(), values.end());
      if (after.size() % 2 != 0) after.push_back(0);
    }
  }
  put_u32(file, 0);  // no next directory
  file.insert(file.end(), after.begin(), after.end());
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// A progressive JPEG frame of `frame_side` pixels square in 4 components, the first sampled 1 x 1
// and the others 4 x 4, so that the first has a sixteenth of the others' blocks, with one scan: the
// DC terms of the first component, a bit each. Its data is what that scan takes, some 49 kB at
// 20000 pixels, while libjpeg keeps the coefficients of every component's blocks: 2.4 GB.
inline Bytes jpeg_frame_of_four_components(std::uint32_t frame_side) {
  Bytes file = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  file.insert(file.end(), 64, 1);
  const auto high = static_cast<std::uint8_t>(frame_side >> 8), low = static_cast<std::uint8_t>(frame_side & 0xFF);
  file.insert(file.end(), {0xFF, 0xC2, 0, 20, 8, high, low, high, low, 4, 1, 0x11, 0, 2, 0x44, 0, 3, 0x44, 0, 4, 0x44, 0});
  // One DC symbol, difference 0, coded in one bit.
  file.insert(file.end(), {0xFF, 0xC4, 0, 20, 0x00, 1});
  file.insert(file.end(), 15, 0);
  file.push_back(0x00);
  file.insert(file.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 0, 0x00});
  const std::uint64_t across = (frame_side + 31) / 32;
  file.insert(file.end(), static_cast<std::size_t>((across * across + 7) / 8), 0x00);
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

// A 16 x 16 CMYK TIFF whose one JPEG tile (or strip) of 16 x 16 is that frame.
inline Bytes tiff_of_a_larger_frame(std::uint32_t frame_side, bool tiled) {
  const Bytes jpeg = jpeg_frame_of_four_components(frame_side);
  const std::uint32_t size = static_cast<std::uint32_t>(jpeg.size());
  std::vector<TiffField> fields = {{256, 4, {16}}, {257, 4, {16}}, {258, 3, {8, 8, 8, 8}}, {259, 3, {7}}, {262, 3, {5}}};
  if (!tiled) fields.insert(fields.end(), {{273, 4, {0}}, {277, 3, {4}}, {278, 4, {16}}, {279, 4, {size}}});
  else fields.insert(fields.end(), {{277, 3, {4}}, {322, 4, {16}}, {323, 4, {16}}, {324, 4, {0}}, {325, 4, {size}}});
  return tiff_of(fields, jpeg);
}

// The segments of a JPEG file before its first scan that hold tables (DQT, DHT), as a stream of
// tables alone with `stray` zero bytes before its end marker; and the file without them, as a
// strip or tile that shares those tables holds it.
struct SplitJpeg {
  Bytes tables;
  Bytes abbreviated;
};

inline SplitJpeg split_tables(const Bytes& jpeg, std::size_t stray = 0) {
  SplitJpeg split{{0xFF, 0xD8}, {0xFF, 0xD8}};
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    Bytes& to = jpeg[at + 1] == 0xDB || jpeg[at + 1] == 0xC4 ? split.tables : split.abbreviated;
    to.insert(to.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  split.abbreviated.insert(split.abbreviated.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  split.tables.insert(split.tables.end(), stray, 0x00);
  split.tables.insert(split.tables.end(), {0xFF, 0xD9});
  return split;
}

// A gray TIFF of width x height in square tiles of `tile_side` (or in strips of `tile_side` rows
// when `strips`) under `compression`, every piece pointing at the same bytes, `piece`; with
// `tables`, the JPEGTables field.
inline Bytes tiff_of_one_piece_everywhere(std::uint32_t width, std::uint32_t height, std::uint32_t tile_side, bool strips,
                                          std::uint16_t compression, const Bytes& piece, const Bytes& tables = {}) {
  const std::uint32_t across = strips ? 1 : (width + tile_side - 1) / tile_side, down = (height + tile_side - 1) / tile_side;
  const std::vector<std::uint32_t> offsets(std::size_t{across} * down, 0);
  const std::vector<std::uint32_t> counts(offsets.size(), static_cast<std::uint32_t>(piece.size()));
  std::vector<TiffField> fields = {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8}}, {259, 3, {compression}}, {262, 3, {1}}};
  if (strips) fields.insert(fields.end(), {{273, 4, offsets}, {277, 3, {1}}, {278, 4, {tile_side}}, {279, 4, counts}});
  else fields.insert(fields.end(), {{277, 3, {1}}, {322, 4, {tile_side}}, {323, 4, {tile_side}}, {324, 4, offsets}, {325, 4, counts}});
  if (!tables.empty()) fields.push_back({347, 7, std::vector<std::uint32_t>(tables.begin(), tables.end())});
  return tiff_of(fields, piece);
}

// A zlib stream of `empty` empty stored blocks, then one final stored block of `zeros` zero bytes.
inline Bytes zlib_of_empty_blocks(std::size_t empty, std::uint16_t zeros) {
  Bytes stream = {0x78, 0x01};
  for (std::size_t i = 0; i < empty; ++i) stream.insert(stream.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
  stream.insert(stream.end(), {0x01, static_cast<std::uint8_t>(zeros & 0xFF), static_cast<std::uint8_t>(zeros >> 8),
                               static_cast<std::uint8_t>(~zeros & 0xFF), static_cast<std::uint8_t>((~zeros >> 8) & 0xFF)});
  stream.insert(stream.end(), zeros, 0x00);
  // Adler-32 of zeros: 1, and `zeros` times 1.
  const std::uint32_t adler = (std::uint32_t{zeros} << 16) | 1u;
  stream.insert(stream.end(), {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                               static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)});
  return stream;
}

// A side x side gray Deflate TIFF in separate planes, `planes` of them declared, each one strip,
// all of them the same stream of a black plane.
inline Bytes tiff_of_many_planes(std::uint32_t side_pixels, std::uint16_t planes, const Bytes& black_plane) {
  const std::vector<std::uint32_t> offsets(planes, 0), counts(planes, static_cast<std::uint32_t>(black_plane.size()));
  return tiff_of({{256, 4, {side_pixels}}, {257, 4, {side_pixels}}, {258, 3, std::vector<std::uint32_t>(planes, 8)},
                  {259, 3, {8}}, {262, 3, {1}}, {273, 4, offsets}, {277, 3, {planes}}, {278, 4, {side_pixels}},
                  {279, 4, counts}, {284, 3, {2}}},
                 black_plane);
}

// A TIFF of 11585 x 11585 2-bit gray in NeXT's code, stored turned a quarter (orientation 6), its
// one strip 20 bytes: a code that libtiff reads without a bound on what a byte gives.
inline Bytes tiff_turned_over_nothing() {
  return tiff_of({{256, 4, {lie}}, {257, 4, {lie}}, {258, 3, {2}}, {259, 3, {32766}}, {262, 3, {1}}, {273, 4, {0}},
                  {274, 3, {6}}, {277, 3, {1}}, {278, 4, {lie}}, {279, 4, {20}}},
                 Bytes(20, 0x00));
}

// A 1 x 1 gray TIFF built by hand, classic or BigTIFF, in either byte order, its one pixel 128,
// whose directory holds `fields` fields of tags libtiff does not know (1000 on), each a value of
// `value_size` bytes stored after the directory: all of them the same bytes when `shared`, as
// libtiff reads them once for each field, else each its own.
inline Bytes tiff_of_unknown_fields(std::uint32_t fields, std::uint32_t value_size, bool shared, bool big_endian,
                                    bool big_tiff) {
  Bytes file;
  auto put = [&file, big_endian](std::uint64_t v, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
      file.push_back(static_cast<std::uint8_t>(v >> (8 * (big_endian ? size - 1 - i : i))));
    }
  };
  const unsigned offset_size = big_tiff ? 8 : 4, entries_size = big_tiff ? 8 : 2;
  const std::uint64_t directory_at = big_tiff ? 16 : 8;
  const std::uint64_t entries = 9 + std::uint64_t{fields};
  const std::uint64_t values_at = directory_at + entries_size + entries * (4 + 2 * offset_size) + offset_size;
  const std::uint64_t values_size = std::uint64_t{value_size} * (shared ? 1 : fields);
  const std::uint64_t pixel_at = values_at + values_size;
  file.push_back(big_endian ? 'M' : 'I'), file.push_back(big_endian ? 'M' : 'I');
  put(big_tiff ? 43 : 42, 2);
  if (big_tiff) put(8, 2), put(0, 2);
  put(directory_at, offset_size);
  put(entries, entries_size);
  // A field of one SHORT or LONG, its value at the start of the offset's place.
  auto field = [&](std::uint16_t tag, std::uint16_t type, std::uint64_t value) {
    put(tag, 2), put(type, 2), put(1, offset_size);
    const unsigned size = type == 3 ? 2 : 4;
    put(value, size);
    put(0, offset_size - size);
  };
  field(256, 3, 1), field(257, 3, 1), field(258, 3, 8), field(259, 3, 1), field(262, 3, 1);
  field(273, 4, static_cast<std::uint32_t>(pixel_at)), field(277, 3, 1), field(278, 3, 1), field(279, 4, 1);
  for (std::uint32_t i = 0; i < fields; ++i) {
    put(1000 + i, 2), put(7, 2), put(value_size, offset_size);  // UNDEFINED, one byte a value
    put(values_at + (shared ? 0 : std::uint64_t{i} * value_size), offset_size);
  }
  put(0, offset_size);  // no next directory
  const Bytes values = noise(static_cast<std::size_t>(values_size));
  file.insert(file.end(), values.begin(), values.end());
  file.push_back(128);
  return file;
}

// A row of width pixels of `samples` 8-bit zeros, as libtiff codes it under `compression`.
inline Bytes row_of_zeros(std::uint32_t width, std::uint16_t samples, std::uint16_t compression) {
  picture_writers::TiffLayout row;
  row.width = width, row.height = 1, row.samples_per_pixel = samples, row.compression = compression;
  return picture_writers::tiff_file(row, Bytes(std::size_t{width} * samples, 0)).first_strip;
}

// A gray TIFF of width x height whose pixels interleave `samples` 8-bit samples, the gray and
// extra samples that no field declares, one row a strip under `compression`, every strip the
// stream `row`: all of them the same bytes, or with `own`, each a copy of its own.
inline Bytes tiff_of_many_samples(std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                                  std::uint16_t compression, const Bytes& row, bool own = false) {
  const auto size = static_cast<std::uint32_t>(row.size());
  std::vector<std::uint32_t> offsets(height, 0);
  const std::vector<std::uint32_t> counts(height, size);
  Bytes data = row;
  if (own) {
    for (std::uint32_t i = 1; i < height; ++i) offsets[i] = i * size, data.insert(data.end(), row.begin(), row.end());
  }
  return tiff_of({{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8}}, {259, 3, {compression}}, {262, 3, {1}},
                  {273, 4, offsets}, {277, 3, {samples}}, {278, 4, {1}}, {279, 4, counts}},
                 data);
}

// A CMYK (`colours` 4) or RGB (3) picture of width x height with alpha and `spots` spot channels
// after it, as libtiff writes it under LZMA, in strips of 16 rows: 8 or 16 bits, samples
// interleaved or in planes. The colours and alpha are the same noise whatever the spots, which
// are a pattern of their own.
inline Bytes tiff_of_spots(std::uint32_t width, std::uint32_t height, std::uint16_t colours, std::uint16_t spots,
                           std::uint16_t bits, bool planes) {
  picture_writers::TiffLayout layout;
  layout.width = width, layout.height = height, layout.bits = bits, layout.separate_planes = planes;
  const std::size_t kept = colours + 1u;
  layout.samples_per_pixel = static_cast<std::uint16_t>(kept + spots);
  layout.photometric = colours == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB;
  layout.compression = COMPRESSION_LZMA;
  layout.extras.assign(1 + spots, EXTRASAMPLE_UNSPECIFIED);
  layout.extras[0] = EXTRASAMPLE_UNASSALPHA;
  layout.rows_per_strip = 16;
  const std::size_t pixels = std::size_t{width} * height, sample = bits / 8u;
  const Bytes inks = noise(pixels * kept * sample);
  Bytes samples;
  samples.reserve(pixels * layout.samples_per_pixel * sample);
  for (std::size_t p = 0; p < pixels; ++p) {
    samples.insert(samples.end(), inks.begin() + static_cast<std::ptrdiff_t>(p * kept * sample),
                   inks.begin() + static_cast<std::ptrdiff_t>((p + 1) * kept * sample));
    for (std::size_t i = 0; i < spots * sample; ++i) samples.push_back(static_cast<std::uint8_t>(p * 37 + i * 11));
  }
  return picture_writers::tiff_file(layout, samples).file;
}

// The bits of each byte in the other order, as a strip stored least significant bit first.
inline Bytes bits_reversed(Bytes bytes) {
  TIFFReverseBits(bytes.data(), static_cast<tmsize_t>(bytes.size()));
  return bytes;
}

// A JBIG stream of one plane declaring width x height, in stripes of `stripe_rows` rows, without
// typical prediction, so that libjbig decodes every pixel; every stripe's coded data left out, as
// an encoder leaves out trailing zeros, and read as zeros. With a `provisional_height`, that
// height is declared, and a NEWLEN marker segment after the stripes gives the true one.
inline Bytes jbig_of_empty_stripes(std::uint32_t width, std::uint32_t height, std::uint32_t stripe_rows,
                                   std::uint32_t provisional_height = 0) {
  Bytes stream = {0, 0, 1, 0};  // the lowest and highest layers 0, one plane
  auto put_be32 = [&stream](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) stream.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put_be32(width), put_be32(provisional_height != 0 ? provisional_height : height), put_be32(stripe_rows);
  // No template moves, the order byte 0; the options: a height given later, or none.
  stream.insert(stream.end(), {0, 0, 0, static_cast<std::uint8_t>(provisional_height != 0 ? 0x20 : 0)});
  for (std::uint32_t row = 0; row < height; row += stripe_rows) stream.insert(stream.end(), {0xFF, 0x02});
  if (provisional_height != 0) stream.insert(stream.end(), {0xFF, 0x05}), put_be32(height);
  return stream;
}

// A 1-bit min-is-white TIFF of width x height built by hand, whose one strip is the JBIG stream
// `stream` stored as libtiff's codec reads it: most significant bit first, as libtiff writes it,
// each byte's bits reversed; or with `least_first` as it stands, under a FillOrder of 2.
inline Bytes tiff_of_jbig(std::uint32_t width, std::uint32_t height, const Bytes& stream, bool least_first = false) {
  std::vector<TiffField> fields = {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {1}}, {259, 3, {COMPRESSION_JBIG}},
                                   {262, 3, {0}}};
  if (least_first) fields.push_back({266, 3, {FILLORDER_LSB2MSB}});
  fields.insert(fields.end(), {{273, 4, {0}}, {277, 3, {1}}, {278, 4, {height}},
                               {279, 4, {static_cast<std::uint32_t>(stream.size())}}});
  return tiff_of(fields, least_first ? stream : bits_reversed(stream));
}

}  // namespace ondarine::lying_pictures
