// The built-in demo picture of 1200 x 800 pixels: a shaded background, a lit sphere with its
// shadow, a step wedge, a ramp through the process inks, a gray ramp and lines of growing weight,
// so that every pattern mode has tones, edges and fine detail to show. Always the same bytes.
#pragma once

#include "codec/rgba_image.hpp"

namespace ondarine {

inline constexpr std::uint32_t demo_image_width = 1200;
inline constexpr std::uint32_t demo_image_height = 800;

RgbaImage demo_image();

}  // namespace ondarine
