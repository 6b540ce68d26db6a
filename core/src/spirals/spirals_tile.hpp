// Mode "sp": spirals scattered over a periodic tile. Centres are placed by dart throwing with a
// minimum distance on the torus; every pixel takes the value of its nearest spiral.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "params/pat_params.hpp"

namespace ondarine {

struct SpiralsTile {
  std::vector<float> values;  // width x height values, row after row
  std::uint32_t spiral_count = 0;
};

// A periodic W x H field of spirals; `seed` is the low 32 bits of the pattern seed. The spacing
// is limited to bounds::max_spiral_spacing.
SpiralsTile spirals_tile(std::uint32_t width, std::uint32_t height, const SpiralParams& params, std::uint32_t seed);

// The spiral settings of a named preset ("pinwheels", "whirls", "stars", "galaxies",
// "rosettes", "vinyl", "shells", "turbulence"; exact, case-sensitive), or nothing.
std::optional<SpiralParams> spiral_preset(std::string_view name);

// Number of placement attempts for a W x H tile at the given spacing (after its lower limit).
std::uint32_t spiral_attempts(std::uint32_t width, std::uint32_t height, float spacing);

}  // namespace ondarine
