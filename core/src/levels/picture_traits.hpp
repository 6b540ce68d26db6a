// Facts about a picture measured once when it arrives: whether it is (almost) without colour,
// and whether any of it is see-through. Pixels that are fully transparent print nothing, so the
// colour they hide takes no part in either.
#pragma once

#include <cstdint>
#include <span>

namespace ondarine {

// True when at most about one sampled pixel in 25 shows colour (a channel difference above 12).
// At most 200,000 pixels are sampled, at a fixed stride; samples whose alpha is 0 are skipped.
// An empty picture, a short byte list, or one whose samples are all transparent counts as gray.
bool is_gray_image(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// True when some pixel's alpha is below 255. Every pixel is looked at (a single see-through pixel
// changes how the picture is screened); only the whole pixels the byte list holds count.
bool any_pixel_transparent(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace ondarine
