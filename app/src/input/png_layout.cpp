#include "input/png_layout.hpp"

#include "base/parallel.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

namespace ondarine::decoders {

namespace {

// Rows longer than this are left to libpng, which holds one row at a time.
constexpr std::size_t max_plain_stride = std::size_t{4} << 20;

// The CRC after a chunk's type and data, over both.
bool crc_right(const std::uint8_t* type, std::size_t length) {
  return crc32_z(crc32_z(0, nullptr, 0), type, 4 + length) == read_be32(type + 4 + length);
}

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether the header alone lets the fast reader take the file.
bool plain_header(const PngLayout& png, const std::uint8_t* data) {
  if (png.depth != 8 || data[10] != 0 || data[11] != 0 || png.interlace != 0) return false;
  if (png.colour == 3 || png.samples == 0) return false;
  if (png.width > 0x7FFFFFFFu || png.height > 0x7FFFFFFFu || size_refusal(png.width, png.height)) return false;
  return std::size_t{png.width} * png.samples + 1 <= max_plain_stride;
}

}  // namespace

std::uint32_t png_samples(std::uint8_t colour) {
  switch (colour) {
    case 0: case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    case 6: return 4;
    default: return 0;
  }
}

PngLayout read_png_layout(Bytes b) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  PngLayout png;
  if (b.size() < 8) return png;
  png.plain = std::memcmp(b.data(), signature, 8) == 0;
  bool data_ended = false, ended = false;
  for (std::size_t at = 8; b.size() - at >= 8;) {
    const std::uint64_t length = read_be32(b.data() + at);
    const std::uint8_t* type = b.data() + at + 4;
    const std::uint8_t* data = type + 4;
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    const bool whole = length + 12 <= b.size() - at;
    if (name == "IDAT") png.image_data_bytes += std::min<std::uint64_t>(length, b.size() - at - 8);
    if (at == 8 && name == "IHDR" && b.size() >= 33) {
      png.header = true;
      png.width = read_be32(data);
      png.height = read_be32(data + 4);
      png.depth = data[8];
      png.colour = data[9];
      png.interlace = data[12];
      png.samples = png_samples(png.colour);
      png.plain = png.plain && length == 13 && plain_header(png, data);
    }
    if (!whole || length > 0x7FFFFFFFu || !std::all_of(type, type + 4, is_letter)) png.plain = false;
    // The image data's CRCs, most of the file, are checked afterwards on every core.
    if (png.plain && name != "IDAT" && !crc_right(type, length)) png.plain = false;
    if (!png.header) png.plain = false;
    if (name == "IEND" || !whole) {
      ended = name == "IEND" && length == 0;
      break;
    }
    if (name == "IDAT") {
      if (data_ended) png.plain = false;
      png.image_data.push_back(Bytes(data, length));
    } else if (at != 8) {
      // Critical chunks (a palette, a second header) and transparency change what libpng makes.
      if (type[0] < 'a' || name == "tRNS") png.plain = false;
      data_ended = !png.image_data.empty();
    }
    at += 12 + length;
  }
  if (!ended || png.image_data.empty()) png.plain = false;
  if (!png.plain) return png;
  std::atomic<bool> intact{true};
  parallel_rows(png.image_data.size(), 16, [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end && intact.load(std::memory_order_relaxed); ++i) {
      if (!crc_right(png.image_data[i].data() - 4, png.image_data[i].size())) intact = false;
    }
  });
  png.plain = intact;
  return png;
}

}  // namespace ondarine::decoders
