// Periodic separable Gaussian blur of a tile.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

// Blurs a W x H periodic tile with a normalised Gaussian of radius ceil(3 sigma), horizontally
// then vertically, every index wrapping. A sigma that is not positive (or NaN) returns a copy.
// The radius is limited to bounds::max_blur_radius.
std::vector<float> blur_wrap(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                             float sigma);

}  // namespace ondarine
