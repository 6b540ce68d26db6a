// The fast path for the common PNG: 8-bit gray, gray with alpha, RGB or RGBA, not interlaced,
// without a transparency chunk, every chunk whole with a right CRC. Its image data is inflated in
// one call by libdeflate (about twice zlib's speed) while another thread takes the picture's
// memory, the row filters are undone, and the rows are widened to RGBA on every core. Any other
// file, and any fault found on the way, is left to libpng, whose refusals and texts stay the
// decoder's.
#include "input/decoder_common.hpp"

#include "base/parallel.hpp"
#include "codec/png_paeth.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace ondarine::decoders {

namespace {

struct PlainPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA
  std::vector<Bytes> image_data;  // the IDAT chunks' data, in order
};

// The CRC after a chunk's type and data, over both.
bool crc_right(const std::uint8_t* type, std::size_t length) {
  return crc32_z(crc32_z(0, nullptr, 0), type, 4 + length) == read_be32(type + 4 + length);
}

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunks of a file the fast path can take, or nothing.
std::optional<PlainPng> plain_layout(Bytes b) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 8 || std::memcmp(b.data(), signature, 8) != 0) return std::nullopt;
  PlainPng png;
  bool header = false, data_ended = false, ended = false;
  std::size_t at = 8;
  while (!ended) {
    if (b.size() - at < 12) return std::nullopt;
    const std::uint32_t length = read_be32(b.data() + at);
    if (length > 0x7FFFFFFFu || b.size() - at - 12 < length) return std::nullopt;
    const std::uint8_t* type = b.data() + at + 4;
    const std::uint8_t* data = type + 4;
    if (!std::all_of(type, type + 4, is_letter)) return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    // The image data's CRCs, most of the file, are checked afterwards on every core.
    if (name != "IDAT" && !crc_right(type, length)) return std::nullopt;
    if (!header) {
      if (name != "IHDR" || length != 13) return std::nullopt;
      png.width = read_be32(data);
      png.height = read_be32(data + 4);
      const std::uint8_t depth = data[8], colour = data[9];
      if (depth != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0) return std::nullopt;
      switch (colour) {
        case 0: png.channels = 1; break;
        case 4: png.channels = 2; break;
        case 2: png.channels = 3; break;
        case 6: png.channels = 4; break;
        default: return std::nullopt;
      }
      if (png.width > 0x7FFFFFFFu || png.height > 0x7FFFFFFFu || size_refusal(png.width, png.height)) {
        return std::nullopt;
      }
      header = true;
    } else if (name == "IDAT") {
      if (data_ended) return std::nullopt;
      png.image_data.push_back(Bytes(data, length));
    } else if (name == "IEND") {
      if (length != 0) return std::nullopt;
      ended = true;
    } else {
      // Critical chunks (a palette, a second header) and transparency change what libpng makes.
      if (type[0] < 'a' || name == "tRNS") return std::nullopt;
      data_ended = !png.image_data.empty();
    }
    at += 12 + std::size_t{length};
  }
  if (png.image_data.empty()) return std::nullopt;
  std::atomic<bool> intact{true};
  parallel_rows(png.image_data.size(), 16, [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end && intact.load(std::memory_order_relaxed); ++i) {
      if (!crc_right(png.image_data[i].data() - 4, png.image_data[i].size())) intact = false;
    }
  });
  if (!intact) return std::nullopt;
  return png;
}

// Undoes one row's filter in place; `above` is the row above, already unfiltered, or null.
bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp) {
  const std::size_t lead = std::min(bpp, n);
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      if (above != nullptr) {
        for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
      }
      return true;
    case 3:
      if (above == nullptr) {
        for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (row[i - bpp] >> 1));
        return true;
      }
      for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
      }
      return true;
    case 4:
      if (above == nullptr) {
        for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        return true;
      }
      for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
      for (std::size_t i = bpp; i < n; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + png_paeth(row[i - bpp], above[i], above[i - bpp]));
      }
      return true;
    default:
      return false;
  }
}

// Inflates the image data into `filtered`. True when the zlib stream is whole (its Adler-32
// right), fills exactly `total` bytes and nothing follows it.
bool inflate_rows(const std::vector<Bytes>& chunks, std::uint8_t* filtered, std::size_t total) {
  std::vector<std::uint8_t> joined;
  Bytes stream = chunks.front();
  if (chunks.size() > 1) {
    std::size_t size = 0;
    for (const Bytes& chunk : chunks) size += chunk.size();
    joined.reserve(size);
    for (const Bytes& chunk : chunks) joined.insert(joined.end(), chunk.begin(), chunk.end());
    stream = joined;
  }
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) return false;
  std::size_t read = 0, written = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(inflater, stream.data(), stream.size(), filtered, total, &read, &written);
  libdeflate_free_decompressor(inflater);
  return result == LIBDEFLATE_SUCCESS && read == stream.size() && written == total;
}

}  // namespace

std::optional<RgbaImage> decode_plain_png(Bytes bytes) {
  const std::optional<PlainPng> png = plain_layout(bytes);
  if (!png) return std::nullopt;
  const std::size_t width = png->width, height = png->height, channels = png->channels;
  const std::size_t row_bytes = width * channels;
  const std::size_t stride = row_bytes + 1;
  const std::size_t total = stride * height;
  std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[total]);

  // The picture's memory is taken while the data inflates.
  RgbaImage image;
  std::jthread allocate([&] { image = blank_image(width, height); });
  bool decoded = inflate_rows(png->image_data, filtered.get(), total);
  for (std::size_t y = 0; decoded && y < height; ++y) {
    std::uint8_t* row = filtered.get() + y * stride;
    decoded = unfilter_row(row[0], row + 1, y > 0 ? row + 1 - stride : nullptr, row_bytes, channels);
  }
  allocate.join();
  if (!decoded) return std::nullopt;

  const std::size_t rows_per_piece = std::max<std::size_t>(1, (std::size_t{1} << 20) / stride);
  parallel_rows(height, rows_per_piece, [&](std::size_t first, std::size_t end) {
    for (std::size_t y = first; y < end; ++y) {
      const std::uint8_t* src = filtered.get() + y * stride + 1;
      std::uint8_t* dst = image.pixels.data() + y * width * 4;
      switch (channels) {
        case 1:
          for (std::size_t x = 0; x < width; ++x, dst += 4) dst[0] = dst[1] = dst[2] = src[x], dst[3] = 255;
          break;
        case 2:
          for (std::size_t x = 0; x < width; ++x, dst += 4) dst[0] = dst[1] = dst[2] = src[2 * x], dst[3] = src[2 * x + 1];
          break;
        case 3:
          for (std::size_t x = 0; x < width; ++x, dst += 4, src += 3) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
          break;
        default:
          std::memcpy(dst, src, width * 4);
          break;
      }
    }
  });
  return image;
}

}  // namespace ondarine::decoders
