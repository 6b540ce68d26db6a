// PNG files made in memory: 8-bit gray, RGB and RGBA (window captures), and one-bit gray for the plates, optionally
// carrying the output resolution so that a layout program places them at print size.
//
// Only IHDR, pHYs (when a dpi is given), IDAT and IEND are written, so the same pixels and dpi
// always give the same bytes. Input that no caller can legitimately build (an empty picture, a
// sample buffer of the wrong length) stops the program with "en-tête PNG" or "données PNG".
// Running out of memory throws std::bad_alloc on the caller's thread, never on the workers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ondarine {

enum class PngColor : std::uint8_t {
  Gray = 0,
  Rgb = 2,
  Rgba = 6,
};

// Pixels per metre stored for a density in dots per inch: the division in 32-bit floats,
// rounded half away from zero, saturated to the unsigned 32-bit range (NaN and negatives give 0).
// The pHYs chunk holds at most 2^31 - 1, which encode_png writes for anything above.
std::uint32_t png_pixels_per_metre(float dpi);

// Bytes of one sample row: ceil(width x samples per pixel x depth / 8).
std::size_t png_row_bytes(std::uint32_t width, PngColor color, std::uint8_t bit_depth);

// Encodes height rows of packed samples. Gray takes depth 8 or 1, RGB and RGBA depth 8.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, PngColor color,
                                     std::uint8_t bit_depth, std::span<const std::uint8_t> samples,
                                     std::optional<float> dpi);

// Packs one byte per pixel into a one-bit gray PNG: bytes of 128 and above become 1 (white,
// paper), the others 0 (black, ink); the leftmost pixel of eight is the most significant bit.
std::vector<std::uint8_t> encode_png_1bit(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::optional<float> dpi);

// The packing of encode_png_1bit, for writers that embed one-bit rows elsewhere.
std::vector<std::uint8_t> pack_1bit_rows(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace ondarine
