// A decoded picture as the program keeps it: 8-bit RGBA, rows top to bottom, no padding.
#pragma once

#include <cstdint>
#include <vector>

namespace ondarine {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4 bytes: R, G, B, A

  std::size_t pixel_offset(std::uint32_t x, std::uint32_t y) const {
    return (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

}  // namespace ondarine
