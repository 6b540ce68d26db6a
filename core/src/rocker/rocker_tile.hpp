// Mode "bc": the grain of a mezzotint ground. Each blade pass lays a lattice of elongated
// Gaussian tooth marks over the tile at its own angle, snapped to whole periods so that the tile
// repeats; the marks of all passes add up.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "params/pat_params.hpp"

namespace ondarine {

struct RockerTile {
  std::vector<float> values;  // width x height non-negative values, row after row
  std::uint32_t pass_count = 0;
  std::uint64_t mark_count = 0;
};

// A periodic W x H rocker field; `seed` is the low 32 bits of the pattern seed. Passes, pit width
// and elongation are limited to the panel's largest values and the tooth kernel radius to
// bounds::max_rocker_kernel_radius.
RockerTile rocker_tile(std::uint32_t width, std::uint32_t height, const RockerParams& params, std::uint32_t seed);

// Number of blade passes a record asks for: round(passes), at least 1, at most
// bounds::max_rocker_passes.
std::uint32_t rocker_pass_count(float passes);

// The rocker settings of a named preset ("classic", "fine", "coarse", "sparse", "velvet";
// exact, case-sensitive), or nothing.
std::optional<RockerParams> rocker_preset(std::string_view name);

}  // namespace ondarine
