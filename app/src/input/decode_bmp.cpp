#include "input/decoder_common.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

// BMP comes from the stb single-header decoder, built here with only its BMP reader.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace ondarine::decoders {

namespace {

std::uint32_t read_le32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

std::uint32_t read_le16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8); }

// Where an uncompressed BMP's pixel rows end by its header: the data offset (at least the end of
// the headers) plus one padded row per line. Nothing when the header is too short to tell or the
// rows are compressed; the decoder then judges the file itself.
std::optional<std::uint64_t> bmp_rows_end(Bytes b) {
  if (b.size() < 26) return std::nullopt;
  const std::uint64_t offset = read_le32(b, 10);
  const std::uint64_t header = read_le32(b, 14);
  std::uint64_t width = 0, height = 0, bits = 0, compression = 0;
  if (header == 12) {
    width = read_le16(b, 18);
    height = read_le16(b, 20);
    bits = read_le16(b, 24);
  } else {
    if (header < 40 || b.size() < 34) return std::nullopt;
    // A negative height marks rows stored from the top.
    width = read_le32(b, 18);
    const auto signed_height = static_cast<std::int32_t>(read_le32(b, 22));
    height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(signed_height)));
    bits = read_le16(b, 28);
    compression = read_le32(b, 30);
  }
  // 0: plain rows, 3 and 6: plain rows with channel masks.
  if (compression != 0 && compression != 3 && compression != 6) return std::nullopt;
  // Any depth counts, even one that no reader takes: the decoder learns that only once it has
  // taken memory for the picture.
  if (bits == 0) return std::nullopt;
  const std::uint64_t row = (width * bits + 31) / 32 * 4;
  return std::max(offset, 14 + header) + row * height;
}

// The pixels of a run-length-encoded BMP (8 bits per pixel, or 4, two to a byte), by palette index.
// `put` receives each index with its column and stored row (0 the first stored); pixels the
// stream skips are not given. Runs and jumps past a row's end or the last row are cut there;
// data that ends before the last row, without the end-of-picture mark, is "BMP tronqué".
template <typename Put>
std::optional<std::string> walk_rle(Bytes data, std::uint32_t width, std::uint32_t rows, bool four_bits, Put put) {
  std::size_t at = 0;
  std::uint64_t x = 0, y = 0;
  // Gives the pixels of a run that fall inside the row, then moves past the whole run: a hostile
  // run costs no more than the pixels it shows.
  auto emit = [&](std::uint32_t count, auto index_of) {
    const std::uint64_t shown = x < width ? std::min<std::uint64_t>(count, width - x) : 0;
    for (std::uint32_t i = 0; i < shown; ++i) {
      put(static_cast<std::uint32_t>(x + i), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(index_of(i)));
    }
    x += count;
  };
  while (y < rows) {
    if (data.size() - at < 2) {
      if (y + 1 == rows && x >= width) return std::nullopt;
      return std::string("BMP tronqué");
    }
    const std::uint32_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      // A repeat: one index, or two alternating (high half first) at 4 bits.
      emit(count, [&](std::uint32_t i) { return four_bits ? (i % 2 == 0 ? value >> 4 : value & 15) : value; });
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      return std::nullopt;
    } else if (value == 2) {  // jump right and up
      if (data.size() - at < 2) return std::string("BMP tronqué");
      x += data[at];
      y += data[at + 1];
      at += 2;
    } else {  // `value` indexes as stored, padded to an even number of bytes
      const std::size_t stored = four_bits ? (value + 1) / 2 : value;
      if (data.size() - at < stored) return std::string("BMP tronqué");
      const std::uint8_t* indexes = data.data() + at;
      emit(value, [&](std::uint32_t i) -> std::uint32_t {
        return four_bits ? (i % 2 == 0 ? indexes[i / 2] >> 4 : indexes[i / 2] & 15) : indexes[i];
      });
      at += std::min(stored + stored % 2, data.size() - at);
    }
  }
  return std::nullopt;
}

// An 8-bit RLE8 or 4-bit RLE4 BMP under a Windows or OS/2 2.x header, or nothing for another kind.
std::optional<Decoded> decode_rle_bmp(Bytes b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  const std::uint64_t header = read_le32(b, 14);
  if (header < 40 || header > 124) return std::nullopt;
  const std::uint32_t bits = read_le16(b, 28), compression = read_le32(b, 30);
  if (!((compression == 1 && bits == 8) || (compression == 2 && bits == 4))) return std::nullopt;
  const auto signed_width = static_cast<std::int32_t>(read_le32(b, 18));
  const auto signed_height = static_cast<std::int32_t>(read_le32(b, 22));
  const std::uint64_t width = static_cast<std::uint64_t>(std::max(signed_width, 0));
  // A negative height marks rows stored from the top.
  const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(signed_height)));
  if (auto refusal = size_refusal(width, rows)) return std::unexpected(*refusal);
  const std::uint64_t offset = read_le32(b, 10);
  const std::uint64_t palette_at = 14 + header;
  const std::uint64_t used = read_le32(b, 46);
  const std::uint64_t entries = used != 0 && used < (1u << bits) ? used : (1u << bits);
  const std::uint64_t palette_end = std::min<std::uint64_t>(palette_at + 4 * entries, std::max(offset, palette_at));
  if (offset > b.size() || palette_end > b.size()) return refusal(PictureFault::Truncated, ImageFormat::Bmp);
  const std::size_t colours = static_cast<std::size_t>((palette_end - palette_at) / 4);
  if (colours == 0) return refusal(PictureFault::Damaged, ImageFormat::Bmp);
  const Bytes data = b.subspan(static_cast<std::size_t>(offset));
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(rows);
  const bool four_bits = bits == 4;
  // The stream is checked whole before the picture's memory is taken.
  if (auto fault = walk_rle(data, w, h, four_bits, [](std::uint32_t, std::uint32_t, std::uint32_t) {})) {
    return refusal(PictureFault::Truncated, ImageFormat::Bmp);
  }
  std::vector<std::array<std::uint8_t, 4>> palette(colours);
  for (std::size_t i = 0; i < colours; ++i) {
    const std::uint8_t* entry = b.data() + palette_at + 4 * i;
    palette[i] = {entry[2], entry[1], entry[0], 255};
  }
  // Pixels the stream skips take the palette's first colour, as do indexes past the palette.
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::memcpy(image.pixels.data() + i, palette[0].data(), 4);
  const bool bottom_up = signed_height > 0;
  walk_rle(data, w, h, four_bits, [&](std::uint32_t x, std::uint32_t stored_row, std::uint32_t index) {
    const std::uint32_t y = bottom_up ? h - 1 - stored_row : stored_row;
    std::memcpy(image.pixels.data() + image.pixel_offset(x, y), palette[index < colours ? index : 0].data(), 4);
  });
  return image;
}

// An OS/2 file as the Windows kind it matches, for the decoder, which reads neither a 2.x header
// (64 bytes, that begins as the Windows one and adds fields the pixels do not need) nor the last
// entry of a 1.x palette (three bytes an entry): the Windows header of 40 bytes, the palette in
// entries of four bytes, the same pixels. Nothing for another file.
std::optional<std::vector<std::uint8_t>> as_windows_bmp(Bytes b) {
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  const std::uint32_t header = read_le32(b, 14), offset = read_le32(b, 10);
  std::vector<std::uint8_t> out(b.begin(), b.begin() + 14);
  auto put32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto set32 = [&out](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::size_t pixels_at = offset;
  if (header == 64 && b.size() >= 14 + 64) {
    out.insert(out.end(), b.begin() + 14, b.begin() + 54);
    set32(14, 40);
    out.insert(out.end(), b.begin() + 14 + 64, b.begin() + std::max<std::size_t>(14 + 64, std::min<std::size_t>(offset, b.size())));
  } else if (header == 12) {
    const std::uint32_t bits = read_le16(b, 24);
    const std::size_t entries = bits <= 8 && offset > 26 ? std::min<std::size_t>(std::size_t{1} << bits, (offset - 26) / 3) : 0;
    if (26 + 3 * entries > b.size()) return std::nullopt;
    put32(40);
    put32(read_le16(b, 18));
    put32(read_le16(b, 20));
    out.insert(out.end(), b.begin() + 22, b.begin() + 26);  // planes, bits
    for (std::uint32_t field : {0u, 0u, 0u, 0u, static_cast<std::uint32_t>(entries), 0u}) put32(field);
    for (std::size_t i = 0; i < entries; ++i) {
      out.insert(out.end(), b.begin() + 26 + 3 * i, b.begin() + 26 + 3 * i + 3);
      out.push_back(0);
    }
  } else {
    return std::nullopt;
  }
  set32(10, static_cast<std::uint32_t>(out.size()));
  if (pixels_at < b.size()) out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(pixels_at), b.end());
  return out;
}

}  // namespace

Decoded decode_bmp(Bytes bytes) {
  // A file cut inside its own headers: the file header is 14 bytes, the info header's size
  // (at most 124 bytes in every known kind) comes next.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M' &&
      (bytes.size() < 18 || (read_le32(bytes, 14) <= 124 && bytes.size() < 14 + read_le32(bytes, 14)))) {
    return refusal(PictureFault::Truncated, ImageFormat::Bmp);
  }
  if (std::optional<Decoded> rle = decode_rle_bmp(bytes)) return std::move(*rle);
  // OS/2 2.x numbers its own compressions past RLE4: 3 is Huffman, 4 is RLE24.
  if (bytes.size() >= 34 && bytes[0] == 'B' && bytes[1] == 'M' && read_le32(bytes, 14) == 64 &&
      read_le32(bytes, 30) > 2) {
    return refusal(PictureFault::Unsupported, ImageFormat::Bmp);
  }
  if (const auto windows = as_windows_bmp(bytes)) return decode_bmp(*windows);
  const auto length = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    return library_refusal(ImageFormat::Bmp, bytes, stbi_failure_reason(), {"BMP JPEG/PNG", "BMP RLE", "monochrome", "bad bpp"});
  }
  // Rows stored from the top have a negative height; the decoder turns them upright.
  const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(height)));
  if (auto refusal = size_refusal(static_cast<std::uint64_t>(std::max(width, 0)), rows)) {
    return std::unexpected(*refusal);
  }
  // The decoder would fill missing rows with black: a short file is refused before any pixel
  // memory is taken.
  if (const auto end = bmp_rows_end(bytes); end && *end > bytes.size()) {
    return refusal(PictureFault::Truncated, ImageFormat::Bmp);
  }
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
  if (pixels == nullptr) {
    return library_refusal(ImageFormat::Bmp, bytes, stbi_failure_reason(), {"BMP JPEG/PNG", "BMP RLE", "monochrome", "bad bpp"});
  }
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  try {
    image.pixels.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
  } catch (...) {
    stbi_image_free(pixels);
    throw;
  }
  stbi_image_free(pixels);
  return image;
}

}  // namespace ondarine::decoders
