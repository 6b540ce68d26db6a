/*
 * Turns AM parameters into one square tile of values in which higher means ink sooner. am_tile
 * limits the cell size, then lets the shape name choose the path: a non-zero bayer_order leads to
 * bayer_tile, which stretches the indices of bayer_matrix over a single cell, and 0 leads to
 * spot_tile, which samples spot_value over a whole number of cells. The two paths use different
 * value ranges: spot values stay near -1 to 1, while Bayer values are negated whole indices.
 */
#include "am/am_tile.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "base/numeric.hpp"
#include "field/bounds.hpp"

namespace ondarine {

namespace {

enum class SpotShape { round, line, square, diamond, euclid, ellipse, cross, inverted_round };

// Any name not listed here, an empty one included, falls back to round.
SpotShape spot_shape(const std::string& name) {
  if (name == "line") return SpotShape::line;
  if (name == "square") return SpotShape::square;
  if (name == "diamond") return SpotShape::diamond;
  if (name == "euclid") return SpotShape::euclid;
  if (name == "ellipse") return SpotShape::ellipse;
  if (name == "cross") return SpotShape::cross;
  if (name == "invround") return SpotShape::inverted_round;
  return SpotShape::round;
}

// Spot function at (x, y) in (-1, 1)^2, the cell centre at the origin: high where ink starts.
float spot_value(SpotShape shape, float x, float y, float aspect) {
  const float ax = std::fabs(x);
  const float ay = std::fabs(y);
  switch (shape) {
    case SpotShape::round: return 1.0f - (x * x + y * y);
    case SpotShape::line: return 1.0f - ay;
    case SpotShape::square: return 1.0f - std::max(ax, ay);
    case SpotShape::diamond: return 1.0f - 0.7071f * (ax + ay);
    // Inside the diamond ax + ay <= 1 the value is at least 0, outside it is negative, so the
    // whole diamond inks before the corners: (0.5, 0.5) gives 0.5 and (0.75, 0.75) gives -0.875.
    // The last bare places are round holes at the corners.
    case SpotShape::euclid:
      if (ax + ay <= 1.0f) return 1.0f - (x * x + y * y);
      return (ax - 1.0f) * (ax - 1.0f) + (ay - 1.0f) * (ay - 1.0f) - 1.0f;
    // Points of equal value lie aspect times farther out along y than along x, so an aspect above
    // 1 gives an upright dot.
    case SpotShape::ellipse: return 1.0f - (aspect * (x * x) + (y * y) / aspect) / 1.3f;
    // Equals 1 - 1.25 * min(ax, ay), so ink starts along both axes at once.
    case SpotShape::cross: return std::max(1.0f - ay, 1.0f - ax) - 0.25f * std::min(ax, ay);
    case SpotShape::inverted_round: return (x * x + y * y) - 1.0f;
  }
  return 0.0f;
}

// The side is rounded to whole pixels and then shared equally among the cells, so the tile repeats
// without a seam. A cell of 7.3 gives 9 cells, a side of 66 and a period of 7.333 rather than 7.3.
AmTile spot_tile(const AmParams& params, float cell) {
  const std::uint32_t cells_per_side = std::max<std::uint32_t>(1, round_to<std::uint32_t>(64.0f / cell));
  AmTile tile;
  tile.side = round_to<std::uint32_t>(cell * static_cast<float>(cells_per_side));
  const float period = static_cast<float>(tile.side) / static_cast<float>(cells_per_side);
  const SpotShape shape = spot_shape(params.shape);
  // spot_value divides by the aspect, so zero, negative and NaN values are replaced here.
  const float aspect = params.aspect > 0.0f ? params.aspect : 1.6f;

  // Cell coordinate of every row (and, the tile being square, of every column).
  std::vector<float> coord(tile.side);
  for (std::uint32_t i = 0; i < tile.side; ++i) {
    // The half samples pixel centres, which keeps a cell symmetric: a period of 8 runs from -0.875
    // to 0.875.
    coord[i] = (std::fmod(static_cast<float>(i) + 0.5f, period) / period) * 2.0f - 1.0f;
  }
  tile.values.resize(std::size_t{tile.side} * tile.side);
  for (std::uint32_t r = 0; r < tile.side; ++r) {
    for (std::uint32_t i = 0; i < tile.side; ++i) {
      tile.values[std::size_t{r} * tile.side + i] = spot_value(shape, coord[i], coord[r], aspect);
    }
  }
  return tile;
}

// The order must be at least 1 and already limited to bounds::max_bayer_order: bayer_matrix limits
// its own size, but the indices here run up to order - 1.
AmTile bayer_tile(std::uint64_t order, float cell) {
  const auto matrix = bayer_matrix(order);
  const std::uint32_t d = static_cast<std::uint32_t>(order);
  AmTile tile;
  tile.side = round_to<std::uint32_t>(cell);
  const float n = static_cast<float>(tile.side);
  const float df = static_cast<float>(d);
  std::vector<std::uint32_t> index(tile.side);
  for (std::uint32_t i = 0; i < tile.side; ++i) {
    // Nearest-neighbour stretch: with 12 pixels and order 8, pixels 0, 1, 2 and 11 read entries 0,
    // 0, 1 and 7. The min keeps a rounded-up product inside the matrix.
    index[i] = std::min(sat_cast<std::uint32_t>(std::floor(static_cast<float>(i) / n * df)), d - 1);
  }
  tile.values.resize(std::size_t{tile.side} * tile.side);
  for (std::uint32_t r = 0; r < tile.side; ++r) {
    const auto& row = matrix[index[r]];
    for (std::uint32_t i = 0; i < tile.side; ++i) {
      // Negated so that index 0 is the highest value and turns to ink first.
      tile.values[std::size_t{r} * tile.side + i] = -static_cast<float>(row[index[i]]);
    }
  }
  return tile;
}

}  // namespace

std::uint64_t bayer_order(const std::string& shape) {
  constexpr std::string_view prefix = "bayer";
  if (!shape.starts_with(prefix)) return 0;
  std::string_view rest = std::string_view(shape).substr(prefix.size());
  // from_chars accepts no plus sign, so one is dropped first.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  std::uint64_t order = 8;
  if (!rest.empty()) {
    std::uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parsed);
    // The number must fill the rest of the name: "bayer16x" or a value too large for 64 bits keeps
    // the 8.
    if (ec == std::errc{} && end == rest.data() + rest.size()) order = parsed;
  }
  // Never 0 for a Bayer name, even "bayer0", because am_tile takes 0 to mean a spot shape.
  return order < 3 ? 2 : order;
}

std::vector<std::vector<std::uint32_t>> bayer_matrix(std::uint64_t n) {
  n = std::min(n, bounds::max_bayer_order);
  std::vector<std::vector<std::uint32_t>> m{{0}};
  while (m.size() < n) {
    const std::size_t s = m.size();
    std::vector<std::vector<std::uint32_t>> next(2 * s, std::vector<std::uint32_t>(2 * s));
    for (std::size_t r = 0; r < s; ++r) {
      for (std::size_t c = 0; c < s; ++c) {
        // Each entry spreads to four quadrants as 4v plus 0, 2, 3 or 1, so no index repeats: {0}
        // becomes {0, 2}, {3, 1}, whose first row then becomes 0, 8, 2, 10.
        const std::uint32_t v = 4 * m[r][c];
        next[r][c] = v;
        next[r][c + s] = v + 2;
        next[r + s][c] = v + 3;
        next[r + s][c + s] = v + 1;
      }
    }
    m = std::move(next);
  }
  return m;
}

AmTile am_tile(const AmParams& params) {
  const float cell = bounds::within(params.cell, 2.0f, bounds::max_am_cell);
  const std::uint64_t order = bayer_order(params.shape);
  if (order != 0) return bayer_tile(std::min(order, bounds::max_bayer_order), cell);
  return spot_tile(params, cell);
}

}  // namespace ondarine
