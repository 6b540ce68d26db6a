// Flow lines: evenly spaced streamlines that follow the structure of the image, rendered as a
// field over the whole output image that is 1 on a line and falls with the distance to it.
// Optionally a second family crosses the first at 90 degrees between its lines.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "field/tile.hpp"
#include "flow/streamlines.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

inline constexpr float flow_grid_target_side = 768.0f;  // the orientation grid's long side

// The lengths of the flow settings after scaling are bounded only by the image, at this many
// times its long side (output pixels for the spacing, grid cells for the blurs): past that a
// single line crosses the image and the Gaussian is flat over the grid, so a larger value would
// look the same. The work is what stays bounded: a blur wider than the grid costs the grid's side
// per cell, and the distance raster measures row by row (points plus width per row) when that is
// cheaper than a square of pixels around every point.
inline constexpr float flow_max_image_sides = 4.0f;

struct FlowLines {
  // width * height values, row after row, 1 on a line and -1 at half the spacing or farther
  // (the crossing family can go somewhat below -1).
  std::vector<float> values;
  // Streamlines of both families.
  std::uint32_t lines = 0;
};

// Box-downsampling factor of the orientation grid: max(1, round(max(W, H) / 768)).
std::uint32_t flow_downsample_factor(std::uint32_t width, std::uint32_t height);

// Distance of every pixel centre to the nearest line point, capped at `cap`.
std::vector<float> distance_raster(const std::vector<Streamline>& lines, std::uint32_t width,
                                   std::uint32_t height, float cap);

// The flow-line field of a luminance image (width * height floats, row after row). `scale` is
// the pattern cell scale applied to every length of `params`; alpha (radians) is the direction
// of the lines where the image has no clear orientation. An image whose orientation grid would
// be narrower than 2 cells, or a luminance list shorter than width * height, gives a field
// without lines (every value -1, no line counted).
FlowLines flow_tile(std::span<const float> luminance, std::uint32_t width, std::uint32_t height,
                    const FlowParams& params, float scale, float alpha);

// The field as a pattern tile over the whole image, labelled with its line count ("{} lignes"),
// ready to be ranked without rescaling.
PatternTile flow_pattern_tile(FlowLines lines, std::uint32_t width, std::uint32_t height);

// The flow lines of an image ranked into a threshold tile of the image's size: the field of
// flow_tile (with the `fl` settings of `pat`) as a pattern tile, prepared at scale 1 without
// rescaling in mode "fl". `raw` is the pattern tile the thresholds were ranked from.
struct RankedFlowLines {
  PatternTile raw;
  ThresholdTile tile;
};
RankedFlowLines rank_flow_lines(std::span<const float> luminance, std::uint32_t width, std::uint32_t height,
                                const PatParams& pat, float scale, float alpha);

}  // namespace ondarine
