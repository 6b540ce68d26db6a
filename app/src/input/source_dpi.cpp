/*
 * Finds the horizontal resolution, in dots per inch, that a PNG or JPEG declares in its metadata,
 * without decoding the picture. The leading bytes choose the walk: over PNG chunks up to pHYs or
 * the first IDAT, or over JPEG segments, where a resolution from Exif replaces one from JFIF.
 * Densities per metre or centimetre are converted to inches.
 */
#include "input/source_dpi.hpp"

#include "input/decoder_common.hpp"
#include "input/jpeg_header.hpp"

#include <algorithm>
#include <cstring>

namespace ondarine {

namespace {

using Bytes = std::span<const std::uint8_t>;


// Unchecked: the caller makes sure that four bytes remain at `at`.
std::uint32_t read_be32(Bytes b, std::size_t at) { return decoders::read_be32(b.data() + at); }

std::optional<float> png_density(Bytes b) {
  if (b.size() < 16) return std::nullopt;
  std::uint64_t offset = 8;
  while (offset + 8 <= b.size()) {
    const std::uint32_t length = read_be32(b, offset);
    const auto* type = b.data() + offset + 4;
    if (std::memcmp(type, "pHYs", 4) == 0) {
      // Length and type take 8 bytes and the data 9, so the unit is the byte at offset + 16.
      if (b.size() - offset < 17) return std::nullopt;
      const std::uint32_t per_unit_x = read_be32(b, offset + 8);
      const std::uint8_t unit = b[offset + 16];
      // Unit 1 is the metre: 11811 per metre gives about 300 dpi.
      if (per_unit_x != 0 && unit == 1) return static_cast<float>(per_unit_x) * 0.0254f;
      return std::nullopt;
    }
    if (std::memcmp(type, "IDAT", 4) == 0) return std::nullopt;
    // Summed in 64 bits, so a length near 2^32 cannot wrap the offset back and repeat the walk.
    offset += std::uint64_t{length} + 12;
  }
  return std::nullopt;
}

// The resolution of an Exif block's first directory; nothing when it has none or when any read
// would leave the segment.
std::optional<float> exif_density(const decoders::ExifBlock& exif) {
  const auto entries = exif.first_directory();
  if (!entries) return std::nullopt;
  // Inches unless tag 0x128 says otherwise; applied after the loop, so the order of the entries
  // does not matter.
  std::uint32_t unit = 2;
  std::optional<float> x_resolution;
  for (const decoders::TiffEntry& entry : *entries) {
    if (entry.tag == 0x128) {
      unit = exif.u16(entry.value_at).value_or(unit);
    } else if (entry.tag == 0x11A && entry.type == 5) {
      // A RATIONAL's 8 bytes do not fit in the entry, which holds their offset in the block
      // instead.
      const auto at = exif.u32(entry.value_at);
      const auto numerator = at ? exif.u32(*at) : std::nullopt;
      const auto denominator = at ? exif.u32(std::uint64_t{*at} + 4) : std::nullopt;
      if (!numerator || !denominator) return std::nullopt;
      if (*denominator != 0) x_resolution = static_cast<float>(*numerator) / static_cast<float>(*denominator);
    }
  }
  if (!x_resolution) return std::nullopt;
  return unit == 3 ? *x_resolution * 2.54f : *x_resolution;
}

std::optional<float> jpeg_density(Bytes b) {
  if (b.size() < 6) return std::nullopt;
  std::optional<float> result;
  decoders::for_each_jpeg_segment(b, [&result](std::uint8_t marker, Bytes payload) {
    if (marker == 0xE0 && payload.size() >= 12 && std::memcmp(payload.data(), "JFIF\0", 5) == 0) {
      const std::uint8_t units = payload[7];
      const std::uint32_t density = (std::uint32_t{payload[8]} << 8) | payload[9];
      if (units == 1 && density != 0) {
        result = static_cast<float>(density);
      } else if (units == 2 && density != 0) {
        result = static_cast<float>(density) * 2.54f;
      } else {
        // A later JFIF segment without a usable density clears an earlier one's.
        result = std::nullopt;
      }
    } else if (marker == 0xE1) {
      // An Exif resolution ends the walk.
      const auto block = decoders::exif_block_of(payload);
      // An Exif block that gives nothing leaves the JFIF result standing and the walk going.
      if (const auto exif = block ? exif_density(decoders::ExifBlock(*block)) : std::nullopt) {
        result = exif;
        return false;
      }
    }
    return true;
  });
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
