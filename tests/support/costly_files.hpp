// Small picture files made to their formats' rules that cost far more than their size to read:
// compressed texts in a PNG, LZW runs in a GIF, a lossy WebP cut in its coefficients, JPEG strips
// of a TIFF whose frames libjpeg would keep whole; and a lossy WebP photograph, large for its size
// as photographs are. For the decoder tests and the benchmark.
#pragma once

#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lying_pictures.hpp"

namespace ondarine::costly_files {

using Bytes = std::vector<std::uint8_t>;

namespace detail {

inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_le16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_text(Bytes& out, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

// A PNG chunk: length, type, data, CRC over type and data.
inline void put_png_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  put_text(out, type, 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace detail

// ---- PNG

inline Bytes deflated(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// A 1 x 1 picture, of a palette or RGB, of the colour (16, 32, 48), after `texts` compressed text
// chunks (zTXt, or iTXt with its compression flag set) that each inflate to about 8 MB, the most
// libpng keeps of one chunk.
inline Bytes png_with_texts(int texts, bool international, bool palette) {
  Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  detail::put_be32(header, 1);
  detail::put_be32(header, 1);
  header.insert(header.end(), {8, static_cast<std::uint8_t>(palette ? 3 : 2), 0, 0, 0});
  detail::put_png_chunk(file, "IHDR", header);
  if (palette) detail::put_png_chunk(file, "PLTE", {16, 32, 48});
  const Bytes text = deflated(Bytes(7900000, 0));
  for (int i = 0; i < texts; ++i) {
    Bytes chunk;
    const std::string keyword = "note" + std::to_string(i);
    detail::put_text(chunk, keyword.c_str(), keyword.size() + 1);
    if (international) chunk.insert(chunk.end(), {1, 0, 0, 0});  // compressed, deflate, no language, no keyword
    else chunk.push_back(0);  // deflate
    chunk.insert(chunk.end(), text.begin(), text.end());
    detail::put_png_chunk(file, international ? "iTXt" : "zTXt", chunk);
  }
  detail::put_png_chunk(file, "IDAT", deflated(palette ? Bytes{0, 0} : Bytes{0, 16, 32, 48}));
  detail::put_png_chunk(file, "IEND", {});
  return file;
}

// ---- GIF

// LZW codes packed from the lowest bit, as GIF packs them.
class CodeWriter {
 public:
  void put(std::uint32_t code, int bits) {
    pending_ |= std::uint64_t{code} << count_;
    count_ += bits;
    for (; count_ >= 8; count_ -= 8, pending_ >>= 8) bytes_.push_back(static_cast<std::uint8_t>(pending_));
  }
  Bytes end() {
    if (count_ > 0) bytes_.push_back(static_cast<std::uint8_t>(pending_));
    return bytes_;
  }

 private:
  Bytes bytes_;
  std::uint64_t pending_ = 0;
  int count_ = 0;
};

// The LZW data of `pixels` pixels of colour 0 with a code size of 2: each code stands for one
// pixel more than the one before, up to the full table, whose longest code (4091 pixels) then
// comes again and again; with `clear_when_full`, the table starts again instead, which codes the
// same run in about twice the bytes.
inline Bytes lzw_run(std::uint64_t pixels, bool clear_when_full) {
  constexpr std::uint32_t clear = 4, end = 5;
  CodeWriter codes;
  int bits = 3;
  std::uint32_t next = end + 1;
  std::uint64_t longest = 1;
  codes.put(clear, bits);
  while (pixels > 0) {
    const std::uint64_t take = std::min(longest, pixels);
    codes.put(take == 1 ? 0 : static_cast<std::uint32_t>(end - 1 + take), bits);
    pixels -= take;
    if (next < 4096) {
      if (take == longest) ++longest;
      if (++next > (1u << bits) && bits < 12) ++bits;
    } else if (clear_when_full) {
      codes.put(clear, bits);
      bits = 3, next = end + 1, longest = 1;
    }
  }
  codes.put(end, bits);
  return codes.end();
}

// A GIF89a of a two-colour screen, colour 0 (16, 32, 48), with one frame at (left, top) of the
// given LZW data.
inline Bytes gif_of(std::uint32_t screen_width, std::uint32_t screen_height, std::uint32_t left, std::uint32_t top,
                    std::uint32_t width, std::uint32_t height, bool interlaced, const Bytes& data) {
  Bytes file;
  detail::put_text(file, "GIF89a", 6);
  detail::put_le16(file, screen_width);
  detail::put_le16(file, screen_height);
  file.insert(file.end(), {0x80, 0, 0, 16, 32, 48, 240, 224, 208, ','});
  for (const std::uint32_t field : {left, top, width, height}) detail::put_le16(file, field);
  file.push_back(interlaced ? 0x40 : 0);
  file.push_back(2);
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t piece = std::min<std::size_t>(255, data.size() - at);
    file.push_back(static_cast<std::uint8_t>(piece));
    file.insert(file.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + piece));
  }
  file.insert(file.end(), {0, ';'});
  return file;
}

inline Bytes gif_run(std::uint32_t screen_width, std::uint32_t screen_height, std::uint32_t width, std::uint32_t height,
                     bool interlaced = false, bool clear_when_full = false) {
  return gif_of(screen_width, screen_height, 0, 0, width, height, interlaced,
                lzw_run(std::uint64_t{width} * height, clear_when_full));
}

// ---- WebP

// RGB samples as a lossy WebP at libwebp's quality 75.
inline Bytes lossy_webp_of(const Bytes& rgb, std::uint32_t width, std::uint32_t height) {
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeRGB(rgb.data(), static_cast<int>(width), static_cast<int>(height),
                                         static_cast<int>(width * 3), 75, &encoded);
  Bytes file(encoded, encoded + size);
  WebPFree(encoded);
  return file;
}

// A lossy WebP of a flat picture with a noisy band at its foot, whose coefficients take most of
// the file.
inline Bytes lossy_webp_with_noisy_foot(std::uint32_t side) {
  Bytes rgb(std::size_t{side} * side * 3, 128);
  picture_writers::Noise grain;
  for (std::size_t i = std::size_t{side} * (side - 64) * 3; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(grain.next());
  return lossy_webp_of(rgb, side, side);
}

// A lossy WebP of a picture that codes as a photograph does: smooth waves of colour and a disc,
// under a grain of 12 levels either way. It codes under a bit a pixel, and over a bit for every 8
// pixels.
inline Bytes lossy_webp_photo(std::uint32_t width, std::uint32_t height) {
  // Each sample is a wave along its column plus one along its row, each channel of its own.
  std::vector<int> across(std::size_t{width} * 3), down(std::size_t{height} * 3);
  const double pi = 3.14159265358979;
  for (std::uint32_t x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) {
      const double at = pi * x / width;
      across[x * 3 + c] = static_cast<int>(60 * std::sin(at * (7 + c)) + 25 * std::sin(at * (41 + 5 * c)));
    }
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    for (int c = 0; c < 3; ++c) {
      const double at = pi * y / height;
      down[y * 3 + c] = static_cast<int>(110 + 50 * std::cos(at * (5 + 2 * c)) + 20 * std::sin(at * (37 + 3 * c)));
    }
  }
  Bytes rgb(std::size_t{width} * height * 3);
  picture_writers::Noise grain;
  const long long radius = height / 5, centre_x = width * 2 / 5, centre_y = height * 11 / 20;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t state = grain.next();
      const long long dx = x - centre_x, dy = y - centre_y;
      const bool disc = dx * dx + dy * dy < radius * radius;
      for (int c = 0; c < 3; ++c) {
        const int base = disc ? (c == 0 ? 200 : 60) : across[x * 3 + c] + down[y * 3 + c];
        const int grain = static_cast<int>((state >> (8 * c)) & 0xFF) % 25 - 12;
        rgb[(std::size_t{y} * width + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(base + grain, 0, 255));
      }
    }
  }
  return lossy_webp_of(rgb, width, height);
}

// The file cut after `keep` bytes, its RIFF and VP8 chunk lengths made to match, as a writer
// that lies about nothing but the data's end would leave it.
inline Bytes webp_cut(Bytes file, std::size_t keep) {
  file.resize(keep);
  const auto put_le32 = [&file](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put_le32(4, static_cast<std::uint32_t>(keep - 8));
  put_le32(16, static_cast<std::uint32_t>(keep - 20));
  return file;
}

// Where a lossy WebP's first partition (the macroblocks' modes) ends: after the chunk header, the
// frame tag and the key frame's header.
inline std::size_t first_partition_end(const Bytes& webp) {
  const std::uint32_t tag = webp[20] | (std::uint32_t{webp[21]} << 8) | (std::uint32_t{webp[22]} << 16);
  return 20 + 10 + (tag >> 5);
}

// An animation of one frame, a still WebP's coded chunk, at (2, 2) on a canvas of the given size.
inline Bytes animated_webp_of(const Bytes& still, std::uint32_t frame_width, std::uint32_t frame_height,
                              std::uint32_t canvas_width, std::uint32_t canvas_height) {
  const auto put_le = [](Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto chunk = [&put_le](Bytes& out, const char* type, const Bytes& data) {
    detail::put_text(out, type, 4);
    put_le(out, static_cast<std::uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) out.push_back(0);
  };
  Bytes vp8x = {0x02, 0, 0, 0};  // an animation
  put_le(vp8x, canvas_width - 1, 3);
  put_le(vp8x, canvas_height - 1, 3);
  Bytes frame;
  put_le(frame, 1, 3), put_le(frame, 1, 3);  // at (2, 2)
  put_le(frame, frame_width - 1, 3), put_le(frame, frame_height - 1, 3), put_le(frame, 100, 3);
  frame.push_back(0);
  frame.insert(frame.end(), still.begin() + 12, still.end());
  Bytes body;
  detail::put_text(body, "WEBP", 4);
  chunk(body, "VP8X", vp8x);
  chunk(body, "ANIM", Bytes(6, 0));
  chunk(body, "ANMF", frame);
  Bytes file;
  detail::put_text(file, "RIFF", 4);
  put_le(file, static_cast<std::uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// ---- JPEG strips of a TIFF

// How a frame's components are sampled, horizontally and vertically, the first component first.
using Sampling = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

// A progressive JPEG frame of width x height of one scan, the DC terms of the first component,
// all zero, a bit for each of its blocks: the least data a progressive frame holds, where the
// blocks of the other components, and every other coefficient, are zero. libjpeg keeps the
// coefficients of every block of every component all the same: at 8192 x 65496 in gray, 1 GB for
// a file of 1 MB. With `every_component`, the scan holds the DC terms of every component, so that
// decoding it touches all the coefficients libjpeg keeps, as a real picture's scans do.
inline Bytes progressive_frame(std::uint32_t width, std::uint32_t height, const Sampling& sampling, bool every_component = false) {
  Bytes file = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  file.insert(file.end(), 64, 1);
  const auto components = static_cast<std::uint8_t>(sampling.size());
  file.insert(file.end(), {0xFF, 0xC2, 0, static_cast<std::uint8_t>(8 + 3 * components), 8,
                           static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 0xFF),
                           static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF), components});
  std::uint32_t most_h = 1, most_v = 1, blocks_a_unit = 0;
  for (std::uint8_t c = 0; c < components; ++c) {
    const auto [h, v] = sampling[c];
    file.insert(file.end(), {static_cast<std::uint8_t>(c + 1), static_cast<std::uint8_t>(h << 4 | v), 0});
    most_h = std::max<std::uint32_t>(most_h, h), most_v = std::max<std::uint32_t>(most_v, v);
    blocks_a_unit += std::uint32_t{h} * v;
  }
  // One DC symbol, difference 0, coded in one bit.
  file.insert(file.end(), {0xFF, 0xC4, 0, 20, 0x00, 1});
  file.insert(file.end(), 15, 0);
  file.push_back(0x00);
  const std::uint8_t in_scan = every_component ? components : 1;
  file.insert(file.end(), {0xFF, 0xDA, 0, static_cast<std::uint8_t>(6 + 2 * in_scan), in_scan});
  for (std::uint8_t c = 0; c < in_scan; ++c) file.insert(file.end(), {static_cast<std::uint8_t>(c + 1), 0x00});
  file.insert(file.end(), {0, 0, 0x00});
  // The blocks of the scan, as libjpeg counts them: the first component's alone, or whole units of
  // every component's blocks.
  std::uint64_t blocks = 0;
  if (every_component) {
    blocks = (std::uint64_t{width} + 8 * most_h - 1) / (8 * most_h) * ((std::uint64_t{height} + 8 * most_v - 1) / (8 * most_v)) *
             blocks_a_unit;
  } else {
    const std::uint64_t across = (std::uint64_t{width} * sampling[0].first + 8 * most_h - 1) / (8 * most_h);
    const std::uint64_t down = (std::uint64_t{height} * sampling[0].second + 8 * most_v - 1) / (8 * most_v);
    blocks = across * down;
  }
  file.insert(file.end(), static_cast<std::size_t>((blocks + 7) / 8), 0x00);
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

// A TIFF of 8-bit samples in JPEG strips, each of its own stream: `samples` interleaved, or one
// a plane, `rows_per_strip` rows a strip (the field left out when 0, as libtiff then takes the
// whole picture), YCbCr subsampled as `ycbcr_sampling` says when the photometric is YCbCr; with
// `tables`, the JPEGTables field the strips share.
struct JpegStrips {
  std::uint32_t width = 16;
  std::uint32_t height = 16;
  std::uint16_t samples = 1;
  std::uint16_t photometric = 1;
  bool separate_planes = false;
  std::uint32_t rows_per_strip = 0;
  std::pair<std::uint16_t, std::uint16_t> ycbcr_sampling = {2, 2};
  Bytes tables = {};
};

inline Bytes tiff_of_jpeg_strips(const JpegStrips& layout, const std::vector<Bytes>& strips) {
  using lying_pictures::TiffField;
  std::vector<std::uint32_t> offsets, counts;
  Bytes data;
  for (const Bytes& strip : strips) {
    offsets.push_back(static_cast<std::uint32_t>(data.size()));
    counts.push_back(static_cast<std::uint32_t>(strip.size()));
    data.insert(data.end(), strip.begin(), strip.end());
  }
  std::vector<TiffField> fields = {{256, 4, {layout.width}},
                                   {257, 4, {layout.height}},
                                   {258, 3, std::vector<std::uint32_t>(layout.samples, 8)},
                                   {259, 3, {7}},
                                   {262, 3, {layout.photometric}},
                                   {273, 4, offsets},
                                   {277, 3, {layout.samples}}};
  if (layout.rows_per_strip != 0) fields.push_back({278, 4, {layout.rows_per_strip}});
  fields.push_back({279, 4, counts});
  if (layout.separate_planes) fields.push_back({284, 3, {2}});
  if (!layout.tables.empty()) fields.push_back({347, 7, std::vector<std::uint32_t>(layout.tables.begin(), layout.tables.end())});
  if (layout.photometric == 6) fields.push_back({530, 3, {layout.ycbcr_sampling.first, layout.ycbcr_sampling.second}});
  return lying_pictures::tiff_of(fields, data);
}

// 8192 x 1 gray whose one strip is a progressive frame of 8192 x 65496.
inline Bytes tiff_of_a_tall_gray_frame(std::uint32_t rows_per_strip = 0) {
  return tiff_of_jpeg_strips({.width = 8192, .height = 1, .rows_per_strip = rows_per_strip},
                             {progressive_frame(8192, 65496, {{1, 1}})});
}

// 4096 x 1 RGB in three planes, each one strip of a progressive frame of 4096 x 65496.
inline Bytes tiff_of_tall_plane_frames(std::uint32_t rows_per_strip = 0) {
  const Bytes frame = progressive_frame(4096, 65496, {{1, 1}});
  return tiff_of_jpeg_strips({.width = 4096, .height = 1, .samples = 3, .photometric = 2, .separate_planes = true,
                              .rows_per_strip = rows_per_strip},
                             {frame, frame, frame});
}

// RGB, or YCbCr declared of chroma halved both ways, of width x height in one strip whose frame is
// `frame_height` rows, its first component sampled 1 x 1 and the others 4 x 4: libtiff reads RGB
// frames of 1 x 1 sampling only, and YCbCr ones whose first component is sampled as declared and
// the others 1 x 1.
inline Bytes tiff_of_subsampled_frame(std::uint32_t width, std::uint32_t height, std::uint32_t frame_height,
                                      std::uint16_t photometric = 2) {
  return tiff_of_jpeg_strips({.width = width, .height = height, .samples = 3, .photometric = photometric, .rows_per_strip = height},
                             {progressive_frame(width, frame_height, {{1, 1}, {4, 4}, {4, 4}})});
}

}  // namespace ondarine::costly_files
