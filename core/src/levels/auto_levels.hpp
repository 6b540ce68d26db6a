// Automatic tone levels, measured once per source image: black point, stretch and gamma.
#pragma once

#include <cstdint>
#include <span>

namespace ondarine {

struct Levels {
  float lo = 0.0f;     // black point in 0..1
  float scale = 1.0f;  // 1 / (hi - lo): stretches [lo, hi] to [0, 1]
  float gamma = 1.0f;  // 0.7..1.7; above 1 for dark medians
  bool operator==(const Levels&) const = default;
};

// Levels from the luminance histogram of an RGBA8 image (row after row, 4 bytes per pixel);
// sampled pixels whose alpha is 0 are left out. An empty image, fewer than 4 x width x height
// bytes, or samples that are all transparent give the neutral levels (0, 1, 1).
Levels auto_levels(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace ondarine
