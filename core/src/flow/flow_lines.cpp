#include "flow/flow_lines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/numeric.hpp"
#include "field/threshold_tile.hpp"
#include "flow/orientation.hpp"

namespace ondarine {

namespace {

// A length from the record after scaling, kept within [low, high]; NaN gives low.
float bounded(float value, float low, float high) {
  if (!(value >= low)) return low;
  return value > high ? high : value;
}

FlowLines without_lines(std::size_t cells) {
  FlowLines result;
  result.values.assign(cells, -1.0f);
  return result;
}

}  // namespace

std::uint32_t flow_downsample_factor(std::uint32_t width, std::uint32_t height) {
  const float long_side = static_cast<float>(std::max(width, height));
  return std::max<std::uint32_t>(1, round_to<std::uint32_t>(long_side / flow_grid_target_side));
}

std::vector<float> distance_raster(const std::vector<Streamline>& lines, std::uint32_t width,
                                   std::uint32_t height, float cap) {
  const std::size_t cells = std::size_t{width} * height;
  // Squared distances first: the square root is monotonic, so taking it once per pixel at the
  // end gives the same minimum as taking it for every point.
  std::vector<float> values(cells, std::numeric_limits<float>::infinity());
  if (cells == 0) return values;
  const auto reach = static_cast<float>(sat_cast<std::int64_t>(std::ceil(cap)));
  const auto last_column = static_cast<std::int64_t>(width) - 1;
  const auto last_row = static_cast<std::int64_t>(height) - 1;
  std::vector<float> column_terms;
  for (const Streamline& line : lines) {
    for (const FlowPoint& p : line) {
      const std::int64_t x0 = std::max<std::int64_t>(0, sat_cast<std::int64_t>(std::floor(p.x - reach)));
      const std::int64_t x1 = std::min(last_column, sat_cast<std::int64_t>(std::ceil(p.x + reach)));
      const std::int64_t y0 = std::max<std::int64_t>(0, sat_cast<std::int64_t>(std::floor(p.y - reach)));
      const std::int64_t y1 = std::min(last_row, sat_cast<std::int64_t>(std::ceil(p.y + reach)));
      if (x0 > x1 || y0 > y1) continue;
      column_terms.resize(static_cast<std::size_t>(x1 - x0 + 1));
      for (std::int64_t x = x0; x <= x1; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - p.x;
        column_terms[static_cast<std::size_t>(x - x0)] = dx * dx;
      }
      for (std::int64_t y = y0; y <= y1; ++y) {
        const float dy = static_cast<float>(y) + 0.5f - p.y;
        const float row_term = dy * dy;
        float* row = values.data() + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x0);
        for (std::size_t i = 0; i < column_terms.size(); ++i) {
          const float d2 = column_terms[i] + row_term;
          if (d2 < row[i]) row[i] = d2;
        }
      }
    }
  }
  for (float& v : values) v = std::min(cap, std::sqrt(v));
  return values;
}

FlowLines flow_tile(std::span<const float> luminance, std::uint32_t width, std::uint32_t height,
                    const FlowParams& params, float scale, float alpha) {
  const std::size_t cells = std::size_t{width} * height;
  if (cells == 0) return {};
  if (luminance.size() < cells) return without_lines(cells);
  const std::uint32_t factor = flow_downsample_factor(width, height);
  // The direction sampler interpolates between two cells in each direction.
  if (width / factor < 2 || height / factor < 2) return without_lines(cells);

  const FlowGrid grid = downsample_box(luminance, width, height, factor);
  const auto f = static_cast<float>(factor);
  const float blur_sigma = bounded(params.blur * scale / f, 0.0f, flow_max_grid_sigma);
  const float smooth_sigma = bounded(params.smooth * scale / f, 0.0f, flow_max_grid_sigma);
  const OrientationField field = orientation_field(grid.values, grid.width, grid.height, blur_sigma, smooth_sigma);

  const float spacing = bounded(params.sep * scale, 2.0f, flow_max_spacing);
  const float max_length = params.max_len * scale;
  constexpr float step = 1.0f;

  const std::vector<Streamline> first =
      streamline_set(field, width, height, f, spacing, step, max_length, alpha, params.coh_pow);
  const float reach = 0.5f * spacing;
  FlowLines result;
  result.values = distance_raster(first, width, height, reach);
  for (float& v : result.values) v = 1.0f - 2.0f * v / reach;
  result.lines = static_cast<std::uint32_t>(first.size());

  if (params.cross > 0.0f) {
    // Each direction turned by 90 degrees; the coherence stays.
    OrientationField crossing = field;
    for (float& c : crossing.c) c = -c;
    for (float& s : crossing.s) s = -s;
    float cross_spacing = params.cross_ratio > 0.0f ? spacing * params.cross_ratio : spacing;
    cross_spacing = std::min(cross_spacing, flow_max_spacing);
    const std::vector<Streamline> second = streamline_set(crossing, width, height, f, cross_spacing, step,
                                                          max_length, alpha + 1.5707964f, params.coh_pow);
    const float cross_reach = 0.5f * cross_spacing;
    const std::vector<float> d2 = distance_raster(second, width, height, cross_reach);
    const float cross = params.cross;
    for (std::size_t i = 0; i < cells; ++i) {
      const float f1 = result.values[i];
      // The crossing lines only enter between the lines of the first family.
      const float w = std::clamp((0.3f - f1) / 0.6f, 0.0f, 1.0f);
      result.values[i] = cross * w * (1.0f - 2.0f * d2[i] / cross_reach) + f1 - 0.5f * cross * w;
    }
    result.lines += static_cast<std::uint32_t>(second.size());
  }
  return result;
}

PatternTile flow_pattern_tile(FlowLines lines, std::uint32_t width, std::uint32_t height) {
  PatternTile tile;
  tile.values = std::move(lines.values);
  tile.info = std::to_string(lines.lines) + " lignes";
  tile.width = width;
  tile.height = height;
  tile.scale = 1.0f;
  return tile;
}

RankedFlowLines rank_flow_lines(std::span<const float> luminance, std::uint32_t width, std::uint32_t height,
                                const PatParams& pat, float scale, float alpha) {
  RankedFlowLines ranked;
  ranked.raw = flow_pattern_tile(flow_tile(luminance, width, height, pat.fl, scale, alpha), width, height);
  ranked.tile = prepare_threshold_tile(ranked.raw, pat, 1.0f, true, "fl");
  return ranked;
}

}  // namespace ondarine
