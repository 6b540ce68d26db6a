/*
 * Prepares a generator's tile in three steps: settle the scale, resize if needed, then either rank
 * through the dot structure or, for a custom tile without equalising, invert the levels. The
 * applied scale may be smaller than the requested one, and the result carries their ratio.
 */
#include "field/threshold_tile.hpp"

#include <cmath>
#include <string>

#include "field/bounds.hpp"
#include "field/count_text.hpp"
#include "field/dot_structure.hpp"
#include "field/resample_tile.hpp"

namespace ondarine {

ThresholdTile prepare_threshold_tile(const PatternTile& tile, const PatParams& pat, float scale, bool keep_size,
                                     std::string_view mode) {
  ThresholdTile out;
  const std::size_t cells = std::size_t{tile.width} * tile.height;
  if (cells == 0 || tile.values.size() != cells) return out;

  float requested = 1.0f;
  float applied = 1.0f;
  if (!keep_size) {
    requested = scale * tile.scale;
    const float area = static_cast<float>(cells);
    // Cells grow with the square of the scale. A 1000 x 1000 tile at scale 2 would need 4000000
    // cells, so the applied scale drops to sqrt(3), about 1.732, and the ratio becomes about
    // 1.155.
    applied = requested * area * requested > threshold_tile_cell_budget
                  ? std::sqrt(threshold_tile_cell_budget / area)
                  : requested;
  }
  // Also turns a NaN scale into the smallest one rather than an unusable size.
  applied = bounds::at_least(applied, 0.1f);

  ResampledTile sized;
  if (std::fabs(applied - 1.0f) < 0.001f) {
    sized.values = tile.values;
    sized.width = tile.width;
    sized.height = tile.height;
  } else {
    sized = resample_tile(tile.values, tile.width, tile.height, applied);
  }
  out.width = sized.width;
  out.height = sized.height;
  out.scale_ratio = requested / applied;
  out.requested_scale = requested;

  if (mode == "cu" && !pat.cu.equalize) {
    out.thresholds = std::move(sized.values);
    // Thresholds run against the values, as they do in ranking, where the largest value gets the
    // smallest threshold: a level of 0.75 becomes 0.25.
    for (float& v : out.thresholds) v = 1.0f - v;
    return out;
  }

  DotSettings dots;
  dots.seed = pat.seed;
  dots.spacing = pat.dot_spacing;
  dots.strength = pat.dot_strength;
  dots.area = pat.dot_area;
  dots.seeds_on = pat.seeds_on;
  dots.voids_on = pat.voids_on;
  dots.invert = pat.invert_pat;
  if (mode == "am") {
    // AM dots grow by their spot function alone.
    dots.area = 1;
    dots.strength = 0.0f;
  }
  DotStructure shaped = dot_structure(sized.values, sized.width, sized.height, dots);
  out.thresholds = std::move(shaped.thresholds);
  if (shaped.seed_count != 0 || shaped.void_count != 0) {
    out.label = count_text(shaped.seed_count) + " ● / " + count_text(shaped.void_count) + " ○";
  }
  return out;
}

}  // namespace ondarine
