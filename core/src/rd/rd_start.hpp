// The start state of a Gray-Scott reaction-diffusion growth: substrate u = 1 everywhere, with
// seeded discs (and optional noise) where the pattern substance v starts.
#pragma once

#include <cstdint>
#include <vector>

namespace ondarine {

// 2 * grid_width * grid_height floats, cell after cell, row after row, each cell u then v.
// `seed` (low 32 bits) starts the stream; `seeds` sets the disc density (about one disc per
// 1500 cells at 1, at least one disc, at most one per cell); `noise` > 0 also marks random cells.
// The caller bounds the grid (each side 16..1024); a zero side gives an empty state.
std::vector<float> rd_seed_state(std::uint32_t grid_width, std::uint32_t grid_height, std::int64_t seed,
                                 float seeds, float noise);

// The number of start discs for a grid of `cells` cells: round(seeds * cells / 1500), at least 1
// and at most `cells` (0 for an empty grid).
std::uint64_t rd_disc_count(std::uint64_t cells, float seeds);

}  // namespace ondarine
