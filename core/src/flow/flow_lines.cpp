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

namespace {

// The clamped square of pixels around a point that the point-by-point raster visits.
struct PointSquare {
  std::int64_t x0, x1, y0, y1;
};

PointSquare point_square(FlowPoint p, float reach, std::uint32_t width, std::uint32_t height) {
  return {std::max<std::int64_t>(0, sat_cast<std::int64_t>(std::floor(p.x - reach))),
          std::min(static_cast<std::int64_t>(width) - 1, sat_cast<std::int64_t>(std::ceil(p.x + reach))),
          std::max<std::int64_t>(0, sat_cast<std::int64_t>(std::floor(p.y - reach))),
          std::min(static_cast<std::int64_t>(height) - 1, sat_cast<std::int64_t>(std::ceil(p.y + reach)))};
}

// Point by point: each point lowers the squared distances of its square. Cheap while lines lie
// close together and the reach is short.
void raster_by_points(const std::vector<Streamline>& lines, std::uint32_t width, std::uint32_t height,
                      float reach, std::vector<float>& values) {
  std::vector<float> column_terms;
  for (const Streamline& line : lines) {
    for (const FlowPoint& p : line) {
      const PointSquare square = point_square(p, reach, width, height);
      if (square.x0 > square.x1 || square.y0 > square.y1) continue;
      column_terms.resize(static_cast<std::size_t>(square.x1 - square.x0 + 1));
      for (std::int64_t x = square.x0; x <= square.x1; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - p.x;
        column_terms[static_cast<std::size_t>(x - square.x0)] = dx * dx;
      }
      for (std::int64_t y = square.y0; y <= square.y1; ++y) {
        const float dy = static_cast<float>(y) + 0.5f - p.y;
        const float row_term = dy * dy;
        float* row = values.data() + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(square.x0);
        for (std::size_t i = 0; i < column_terms.size(); ++i) {
          const float d2 = column_terms[i] + row_term;
          if (d2 < row[i]) row[i] = d2;
        }
      }
    }
  }
}

// Row by row: the squared distance along a row to a point is a parabola over the column, so the
// nearest point of every pixel of the row follows from the lower envelope of the parabolas of
// the points within reach. Costs the points and the width per row, however long the reach, which
// keeps widely spaced lines (few lines, each point's square the whole image) affordable.
void raster_by_rows(const std::vector<Streamline>& lines, std::uint32_t width, std::uint32_t height,
                    float reach, std::vector<float>& values) {
  std::vector<FlowPoint> points;
  for (const Streamline& line : lines) points.insert(points.end(), line.begin(), line.end());
  std::sort(points.begin(), points.end(), [](FlowPoint a, FlowPoint b) { return a.x < b.x; });
  struct Parabola {
    float x;         // the point's column position
    float row_term;  // its squared distance to the row
  };
  std::vector<Parabola> row_points;
  std::vector<std::size_t> hull;
  std::vector<double> starts;  // where each hull parabola starts to be the lowest
  for (std::uint32_t y = 0; y < height; ++y) {
    row_points.clear();
    for (const FlowPoint& p : points) {
      const float dy = static_cast<float>(y) + 0.5f - p.y;
      if (!(std::fabs(dy) <= reach)) continue;
      const float row_term = dy * dy;
      // Of points in one column position only the nearest to the row counts.
      if (!row_points.empty() && row_points.back().x == p.x) {
        row_points.back().row_term = std::min(row_points.back().row_term, row_term);
      } else {
        row_points.push_back({p.x, row_term});
      }
    }
    if (row_points.empty()) continue;
    hull.clear();
    starts.clear();
    const auto meeting = [&](std::size_t a, std::size_t b) {
      const double xa = row_points[a].x, xb = row_points[b].x;
      return ((row_points[b].row_term + xb * xb) - (row_points[a].row_term + xa * xa)) / (2.0 * (xb - xa));
    };
    for (std::size_t q = 0; q < row_points.size(); ++q) {
      double start = -std::numeric_limits<double>::infinity();
      while (!hull.empty()) {
        start = meeting(hull.back(), q);
        if (start > starts.back()) break;
        hull.pop_back();
        starts.pop_back();
      }
      if (hull.empty()) start = -std::numeric_limits<double>::infinity();
      hull.push_back(q);
      starts.push_back(start);
    }
    float* row = values.data() + std::size_t{y} * width;
    std::size_t k = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double centre = static_cast<double>(x) + 0.5;
      while (k + 1 < hull.size() && starts[k + 1] <= centre) ++k;
      const Parabola& p = row_points[hull[k]];
      const float dx = static_cast<float>(x) + 0.5f - p.x;
      row[x] = dx * dx + p.row_term;
    }
  }
}

}  // namespace

std::vector<float> distance_raster(const std::vector<Streamline>& lines, std::uint32_t width,
                                   std::uint32_t height, float cap) {
  const std::size_t cells = std::size_t{width} * height;
  // Squared distances first: the square root is monotonic, so taking it once per pixel at the
  // end gives the same minimum as taking it for every point.
  std::vector<float> values(cells, std::numeric_limits<float>::infinity());
  if (cells == 0) return values;
  const auto reach = static_cast<float>(sat_cast<std::int64_t>(std::ceil(cap)));
  // Both ways give the same distances; take the one with less work.
  double by_points = 0.0;
  std::size_t point_count = 0;
  for (const Streamline& line : lines) {
    point_count += line.size();
    for (const FlowPoint& p : line) {
      const PointSquare square = point_square(p, reach, width, height);
      if (square.x0 > square.x1 || square.y0 > square.y1) continue;
      by_points += static_cast<double>(square.x1 - square.x0 + 1) * static_cast<double>(square.y1 - square.y0 + 1);
    }
  }
  const double by_rows = static_cast<double>(height) * (static_cast<double>(point_count) + width) +
                         static_cast<double>(point_count) * std::log2(static_cast<double>(point_count) + 2.0);
  if (by_points <= 2.0 * by_rows) {
    raster_by_points(lines, width, height, reach, values);
  } else {
    raster_by_rows(lines, width, height, reach, values);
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
  const float max_grid_sigma = flow_max_image_sides * static_cast<float>(std::max(grid.width, grid.height));
  const float blur_sigma = bounded(params.blur * scale / f, 0.0f, max_grid_sigma);
  const float smooth_sigma = bounded(params.smooth * scale / f, 0.0f, max_grid_sigma);
  const OrientationField field = orientation_field(grid.values, grid.width, grid.height, blur_sigma, smooth_sigma);

  const float max_spacing = flow_max_image_sides * static_cast<float>(std::max(width, height));
  const float spacing = bounded(params.sep * scale, 2.0f, max_spacing);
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
    cross_spacing = std::min(cross_spacing, max_spacing);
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
