// Periodic resampling of a tile: bicubic when enlarging, blur then bilinear when shrinking.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

struct ResampledTile {
  std::vector<float> values;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Brings a W x H periodic tile to round(W s) x round(H s) cells (any side below 9 becomes 8),
// every source index wrapping. values.size() must be W * H; an empty tile stays empty.
ResampledTile resample_tile(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                            float scale);

// The side that resample_tile gives a side of `side` cells at `scale`.
std::uint32_t resampled_side(std::uint32_t side, float scale);

}  // namespace ondarine
