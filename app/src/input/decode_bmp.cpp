#include "input/decoder_common.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
  if (bits == 0 || bits > 32) return std::nullopt;
  const std::uint64_t row = (width * bits + 31) / 32 * 4;
  return std::max(offset, 14 + header) + row * height;
}

}  // namespace

Decoded decode_bmp(Bytes bytes) {
  // A file cut inside its own headers: the file header is 14 bytes, the info header's size
  // (at most 124 bytes in every known kind) comes next.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M' &&
      (bytes.size() < 18 || (read_le32(bytes, 14) <= 124 && bytes.size() < 14 + read_le32(bytes, 14)))) {
    return refusal(PictureFault::Truncated, ImageFormat::Bmp);
  }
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
  RgbaImage image = blank_image(width, height);
  std::memcpy(image.pixels.data(), pixels, image.pixels.size());
  stbi_image_free(pixels);
  return image;
}

}  // namespace ondarine::decoders
