// Resampling of decoded pictures: an opened picture larger than the GPU allows, thumbnails.
#pragma once

#include "codec/rgba_image.hpp"

#include <cstdint>

namespace ondarine {

enum class ResizeFilter : std::uint8_t {
  Triangle,  // linear weights, one output pixel's span on each side
  Lanczos3,
};

// Separable resampling, first vertically then horizontally; when shrinking, the filter's support
// widens with the reduction ratio. Each channel is rounded to the nearest integer and clamped.
// A zero target side gives an empty picture. In a picture with transparency colours are weighed
// by their alpha, so a fully transparent pixel's colour reaches no output pixel.
RgbaImage resize_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height,
                      ResizeFilter filter);

}  // namespace ondarine
