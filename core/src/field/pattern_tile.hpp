// The pattern tile of the modes with a tiled generator: "ln" (lines), "bc" (rocker), "sp"
// (spirals) and "am" (AM dots and Bayer matrices).
#pragma once

#include <optional>

#include "field/tile.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

// The generator's tile for the record's mode, or nothing for a mode without one here (including
// "rd", "bn", "cu", "fl" and "ed"). Tile sides come from `w` and `h`, at least 8 and at most
// bounds::max_tile_side; mode "am" makes its own square size. Pure and reentrant.
std::optional<PatternTile> pattern_tile(const PatParams& pat);

}  // namespace ondarine
