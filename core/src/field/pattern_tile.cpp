/*
 * Turns a pattern record into a single periodic tile: the mode string picks one generator, and its
 * values and a short label go into the common record. The line, rocker and spiral generators
 * receive the clamped sides and the seed; the AM generator receives only its own settings and
 * decides the side itself. A mode that matches none gives no tile.
 */
#include "field/pattern_tile.hpp"

#include <algorithm>

#include "am/am_tile.hpp"
#include "field/bounds.hpp"
#include "field/count_text.hpp"
#include "lines/lines_tile.hpp"
#include "rocker/rocker_tile.hpp"
#include "spirals/spirals_tile.hpp"

namespace ondarine {

namespace {

std::uint32_t tile_side(std::uint32_t requested) { return std::clamp<std::uint32_t>(requested, 8, bounds::max_tile_side); }

}  // namespace

std::optional<PatternTile> pattern_tile(const PatParams& pat) {
  if (pat.mode.size() != 2) return std::nullopt;
  const std::uint32_t width = tile_side(pat.w);
  const std::uint32_t height = tile_side(pat.h);
  const std::uint32_t seed = static_cast<std::uint32_t>(pat.seed);

  PatternTile tile;
  tile.width = width;
  tile.height = height;
  if (pat.mode == "ln") {
    LinesTile lines = lines_tile(width, height, pat.ln, seed);
    tile.values = std::move(lines.values);
    tile.info = count_text(lines.line_count) + " lignes";
  } else if (pat.mode == "bc") {
    RockerTile rocker = rocker_tile(width, height, pat.bc, seed);
    tile.values = std::move(rocker.values);
    tile.info = count_text(rocker.pass_count) + " passages";
  } else if (pat.mode == "sp") {
    SpiralsTile spirals = spirals_tile(width, height, pat.sp, seed);
    tile.values = std::move(spirals.values);
    tile.info = count_text(spirals.spiral_count) + " spirales";
  } else if (pat.mode == "am") {
    AmTile am = am_tile(pat.am);
    tile.values = std::move(am.values);
    // Replaces the requested sides set above, so that width * height still matches the number of
    // values this generator returned.
    tile.width = am.side;
    tile.height = am.side;
    tile.info = pat.am.shape;
  } else {
    return std::nullopt;
  }
  return tile;
}

}  // namespace ondarine
