// Mode "ln": engraved lines. Horizontal lines with a whole number of periods across the tile,
// optionally displaced by smooth value noise, roughened by a third noise layer, and crossed in
// the shadows by a second family of lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/mulberry32.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

struct LinesTile {
  std::vector<float> values;  // width x height values, row after row
  std::uint32_t line_count = 0;
};

// A periodic W x H field of lines; `seed` is the low 32 bits of the pattern seed.
LinesTile lines_tile(std::uint32_t width, std::uint32_t height, const LinesParams& params, std::uint32_t seed);

// The lines settings of a named preset ("fine", "wavy", "hatch", "diagonal", "burin", "woodcut";
// exact, case-sensitive), or nothing.
std::optional<LinesParams> lines_preset(std::string_view name);

// Smooth periodic noise in -1..1 over a W x H tile: a lattice of round(cells) values drawn from
// `rng` row by row, blended with cosine weights, its indices wrapping.
std::vector<float> value_noise(std::uint32_t width, std::uint32_t height, float cells_across, float cells_down,
                               Mulberry32& rng);

}  // namespace ondarine
