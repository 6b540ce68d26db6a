#include "input/source_dpi.hpp"

#include "input/decoder_common.hpp"

#include <algorithm>
#include <cstring>

namespace ondarine {

namespace {

using Bytes = std::span<const std::uint8_t>;


std::uint32_t read_be32(Bytes b, std::size_t at) { return decoders::read_be32(b.data() + at); }

std::optional<float> png_density(Bytes b) {
  if (b.size() < 16) return std::nullopt;
  std::uint64_t offset = 8;
  while (offset + 8 <= b.size()) {
    const std::uint32_t length = read_be32(b, offset);
    const auto* type = b.data() + offset + 4;
    if (std::memcmp(type, "pHYs", 4) == 0) {
      if (b.size() - offset < 17) return std::nullopt;
      const std::uint32_t per_unit_x = read_be32(b, offset + 8);
      const std::uint8_t unit = b[offset + 16];
      if (per_unit_x != 0 && unit == 1) return static_cast<float>(per_unit_x) * 0.0254f;
      return std::nullopt;
    }
    if (std::memcmp(type, "IDAT", 4) == 0) return std::nullopt;
    offset += std::uint64_t{length} + 12;
  }
  return std::nullopt;
}

// The resolution of an Exif block's first IFD; nothing when it has none or when any read would
// leave the segment.
std::optional<float> exif_density(Bytes tiff) {
  const bool little = tiff.size() >= 2 && tiff[0] == 'I' && tiff[1] == 'I';
  bool inside = true;
  auto u16 = [&](std::uint64_t at) -> std::uint32_t {
    if (at + 2 > tiff.size()) {
      inside = false;
      return 0;
    }
    return little ? (std::uint32_t{tiff[at + 1]} << 8) | tiff[at]
                  : (std::uint32_t{tiff[at]} << 8) | tiff[at + 1];
  };
  auto u32 = [&](std::uint64_t at) -> std::uint32_t {
    if (at + 4 > tiff.size()) {
      inside = false;
      return 0;
    }
    return little ? (std::uint32_t{tiff[at + 3]} << 24) | (std::uint32_t{tiff[at + 2]} << 16) |
                        (std::uint32_t{tiff[at + 1]} << 8) | tiff[at]
                  : read_be32(tiff, static_cast<std::size_t>(at));
  };

  const std::uint64_t ifd = u32(4);
  const std::uint32_t count = u16(ifd);
  if (!inside || count == 0) return std::nullopt;
  std::uint32_t unit = 2;
  std::optional<float> x_resolution;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ifd + 2 + std::uint64_t{i} * 12;
    if (entry + 12 > tiff.size()) return std::nullopt;
    const std::uint32_t tag = u16(entry);
    const std::uint32_t type = u16(entry + 2);
    if (tag == 0x128) {
      unit = u16(entry + 8);
    } else if (tag == 0x11A && type == 5) {
      const std::uint64_t at = u32(entry + 8);
      if (!inside) return std::nullopt;
      const std::uint32_t numerator = u32(at);
      const std::uint32_t denominator = u32(at + 4);
      if (inside && denominator != 0) {
        x_resolution = static_cast<float>(numerator) / static_cast<float>(denominator);
      }
    }
    if (!inside) return std::nullopt;
  }
  if (!x_resolution) return std::nullopt;
  return unit == 3 ? *x_resolution * 2.54f : *x_resolution;
}

std::optional<float> jpeg_density(Bytes b) {
  if (b.size() < 6) return std::nullopt;
  std::optional<float> result;
  std::uint64_t offset = 2;
  while (offset + 4 <= b.size()) {
    if (b[offset] != 0xFF) return result;
    const std::uint8_t marker = b[offset + 1];
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      offset += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return result;
    const std::uint32_t length = (std::uint32_t{b[offset + 2]} << 8) | b[offset + 3];
    if (length < 2) return result;
    const std::uint64_t begin = offset + 4;
    const std::uint64_t end = std::min<std::uint64_t>(offset + 2 + length, b.size());
    const Bytes payload = begin <= end ? b.subspan(begin, end - begin) : Bytes{};
    if (marker == 0xE0 && payload.size() >= 5 && std::memcmp(payload.data(), "JFIF\0", 5) == 0 &&
        payload.size() >= 12) {
      const std::uint8_t units = payload[7];
      const std::uint32_t density = (std::uint32_t{payload[8]} << 8) | payload[9];
      if (units == 1 && density != 0) {
        result = static_cast<float>(density);
      } else if (units == 2 && density != 0) {
        result = static_cast<float>(density) * 2.54f;
      } else {
        result = std::nullopt;
      }
    } else if (marker == 0xE1 && payload.size() >= 14 &&
               std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
      if (auto exif = exif_density(payload.subspan(6))) return exif;
    }
    offset += 2 + std::uint64_t{length};
  }
  return result;
}
}  // namespace

std::optional<float> source_dpi_of_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E &&
      bytes[3] == 0x47) {
    return png_density(bytes);
  }
  if (bytes.size() >= 6 && bytes[0] == 0xFF && bytes[1] == 0xD8) return jpeg_density(bytes);
  return std::nullopt;
}
}  // namespace ondarine
