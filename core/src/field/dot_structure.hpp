// Shaping a field before it is ranked, so that ink grows as compact dots: normalisation, a tiny
// seeded jitter that breaks ties, well-spaced seeds at the maxima and voids at the minima, soft
// bumps around them, and a small block of cells that ranks right after each of them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

// A tile cell: x is the column, y the row.
struct TilePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const TilePoint&, const TilePoint&) = default;
};

struct DotSettings {
  std::int64_t seed = 1;    // jitter stream (low 32 bits)
  float spacing = 5.0f;     // minimum distance between seeds and between voids; below 2 acts as 2
  float strength = 0.5f;    // weight of the bumps; negative acts as 0
  std::uint32_t area = 4;   // 4, 5, 9 or 12 cells grow as one block at each seed and void
  bool seeds_on = true;
  bool voids_on = true;
  bool invert = false;
};

struct DotStructure {
  std::vector<float> thresholds;
  std::uint32_t seed_count = 0;
  std::uint32_t void_count = 0;
};

// Thresholds of a W x H periodic field (values.size() must be W * H) with the dot structure
// applied. The spacing is limited to bounds::max_dot_spacing.
DotStructure dot_structure(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                           const DotSettings& settings);

// Greedy spaced selection on the torus: cells in rank order (highest first when descending),
// each accepted when no accepted point lies closer than the spacing.
std::vector<TilePoint> select_spaced_points(std::span<const float> values, std::uint32_t width,
                                            std::uint32_t height, float spacing, bool descending);

// Adds exp(-(dx^2 + dy^2) / (2 sigma^2)) * sign over the (2R + 1)^2 square around every point,
// wrapping at the tile edges.
void splat_gaussian(std::span<float> field, std::uint32_t width, std::uint32_t height,
                    std::span<const TilePoint> points, float sigma, std::int32_t radius, float sign);

}  // namespace ondarine
