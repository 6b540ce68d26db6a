/*
 * Turns a tile of values into dither thresholds that are ordered around spaced seed and void
 * points. dot_structure normalises the values, adds a seeded jitter, picks the points from blurred
 * copies, and raises or lowers the field around them. It then gives the cells beside each point
 * values next to the point's own, and ranks the finished field. The tile counts as periodic, so
 * distances, bumps and blocks wrap at its edges.
 */
#include "field/dot_structure.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/mulberry32.hpp"
#include "base/numeric.hpp"
#include "field/blur_wrap.hpp"
#include "field/bounds.hpp"
#include "field/ranking.hpp"

namespace ondarine {

namespace {

// Offsets of the cells that rank right after a seed or void; the first is the point itself.
constexpr std::array<TilePoint, 4> area_4{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
constexpr std::array<TilePoint, 5> area_5{{{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
constexpr std::array<TilePoint, 9> area_9{
    {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}}};
// A 4 x 4 square without its corners. Its side is even, so it reaches one cell left and up but two
// cells right and down.
constexpr std::array<TilePoint, 12> area_12{{{0, 0},
                                             {1, 0},
                                             {-1, 0},
                                             {2, 0},
                                             {0, 1},
                                             {1, 1},
                                             {-1, 1},
                                             {2, 1},
                                             {0, -1},
                                             {1, -1},
                                             {0, 2},
                                             {1, 2}}};

// An area other than 4, 5, 9 or 12 gives an empty span, which dot_structure takes to mean that no
// block is written.
std::span<const TilePoint> area_offsets(std::uint32_t area) {
  switch (area) {
    case 4: return area_4;
    case 5: return area_5;
    case 9: return area_9;
    case 12: return area_12;
    default: return {};
  }
}

// Coordinates off the tile wrap round: on an 8 x 8 tile, (-1, 0) is cell 7 and (0, -1) is cell 56.
std::size_t cell_index(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height) {
  return static_cast<std::size_t>(wrap_index(y, height)) * width + static_cast<std::size_t>(wrap_index(x, width));
}

}  // namespace

// Greedy selection: cells are visited in rank order, and one is dropped when a point already kept
// in the surrounding buckets lies nearer than spacing, so the better ranked cell wins. Points come
// back in the order they were accepted. A zero side or a size mismatch gives an empty list.
std::vector<TilePoint> select_spaced_points(std::span<const float> values, std::uint32_t width,
                                            std::uint32_t height, float spacing, bool descending) {
  std::vector<TilePoint> points;
  if (width == 0 || height == 0 || values.size() != std::size_t{width} * height) return points;

  const std::uint32_t bucket = std::max<std::uint32_t>(1, sat_cast<std::uint32_t>(std::floor(spacing)));
  // Rounds up so that a partial last bucket gets its own column: a width of 10 with buckets of 4
  // needs 3 columns.
  const std::uint32_t grid_w = static_cast<std::uint32_t>((std::uint64_t{width} + bucket - 1) / bucket);
  const std::uint32_t grid_h = static_cast<std::uint32_t>((std::uint64_t{height} + bucket - 1) / bucket);
  std::vector<std::vector<std::uint32_t>> buckets(std::size_t{grid_w} * grid_h);

  const float spacing_sq = spacing * spacing;
  const float half_w = static_cast<float>(width) / 2.0f;
  const float half_h = static_cast<float>(height) / 2.0f;
  const float size_w = static_cast<float>(width);
  const float size_h = static_cast<float>(height);

  for (const std::uint32_t index : rank_order(values, descending)) {
    const std::int32_t x = static_cast<std::int32_t>(index % width);
    const std::int32_t y = static_cast<std::int32_t>(index / width);
    const std::int64_t bx = x / bucket;
    const std::int64_t by = y / bucket;
    bool rejected = false;
    for (std::int64_t ny = by - 1; ny <= by + 1 && !rejected; ++ny) {
      for (std::int64_t nx = bx - 1; nx <= bx + 1 && !rejected; ++nx) {
        // With fewer than three columns or rows, several neighbours wrap to the same bucket. It is
        // then scanned more than once, which does not change the outcome.
        const auto& list = buckets[static_cast<std::size_t>(wrap_index(ny, grid_h)) * grid_w +
                                   static_cast<std::size_t>(wrap_index(nx, grid_w))];
        for (const std::uint32_t k : list) {
          float dx = std::fabs(static_cast<float>(x - points[k].x));
          float dy = std::fabs(static_cast<float>(y - points[k].y));
          // Takes the shorter way round the tile: at width 10, columns 1 and 9 are 8 apart, more
          // than half, so the distance becomes 2.
          if (dx > half_w) dx = size_w - dx;
          if (dy > half_h) dy = size_h - dy;
          // The comparison is strict, so two points exactly spacing apart are both kept.
          if (spacing_sq > dx * dx + dy * dy) {
            rejected = true;
            break;
          }
        }
      }
    }
    if (rejected) continue;
    // Stores the index that the point is about to receive, so this has to happen before points
    // grows.
    buckets[static_cast<std::size_t>(by) * grid_w + static_cast<std::size_t>(bx)].push_back(
        static_cast<std::uint32_t>(points.size()));
    points.push_back({x, y});
  }
  return points;
}

// Adds to the field without clearing it, so repeated calls accumulate; a size mismatch or a
// negative radius leaves it untouched. Sigma must not be 0, because the centre would then divide 0
// by 0; dot_structure passes at least 0.45 x 2 = 0.9.
void splat_gaussian(std::span<float> field, std::uint32_t width, std::uint32_t height,
                    std::span<const TilePoint> points, float sigma, std::int32_t radius, float sign) {
  if (width == 0 || height == 0 || field.size() != std::size_t{width} * height || radius < 0) return;
  const std::size_t side = 2 * static_cast<std::size_t>(radius) + 1;
  // The bump is the same around every point; compute it once.
  std::vector<float> bump(side * side);
  const float two_sigma_sq = 2.0f * (sigma * sigma);
  for (std::int32_t dy = -radius; dy <= radius; ++dy) {
    for (std::int32_t dx = -radius; dx <= radius; ++dx) {
      const float d2 = static_cast<float>(dx * dx + dy * dy);
      bump[static_cast<std::size_t>(dy + radius) * side + static_cast<std::size_t>(dx + radius)] =
          std::exp(-d2 / two_sigma_sq) * sign;
    }
  }
  for (const TilePoint& p : points) {
    const float* b = bump.data();
    for (std::int32_t dy = -radius; dy <= radius; ++dy) {
      const std::size_t row = static_cast<std::size_t>(wrap_index(std::int64_t{p.y} + dy, height)) * width;
      for (std::int32_t dx = -radius; dx <= radius; ++dx) {
        // The pointer b walks the bump in the order it was filled, dy outside and dx inside, so
        // both loop pairs must keep the same order. A bump wider than the tile reaches some cells
        // more than once, and its shares add up there.
        field[row + static_cast<std::size_t>(wrap_index(std::int64_t{p.x} + dx, width))] += *b++;
      }
    }
  }
}

DotStructure dot_structure(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                           const DotSettings& settings) {
  DotStructure result;
  const std::size_t n = values.size();
  if (width == 0 || height == 0 || n != std::size_t{width} * height) {
    // Values that do not fit the given size are still ranked as they stand, without any points.
    result.thresholds = rank_to_threshold(values);
    return result;
  }

  // Normalise to 0..1 (inverted on request).
  const ValueRange r = value_range(values);
  const float lo = r.lo;
  // A flat tile has no range; dividing by 1 makes v 0 there instead of 0 / 0.
  const float range = r.lo < r.hi ? r.hi - r.lo : 1.0f;
  std::vector<float> normalised(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float v = (values[i] - lo) / range;
    normalised[i] = settings.invert ? 1.0f - v : v;
  }

  // A tiny seeded jitter orders equal values without favouring any position.
  Mulberry32 rng(stream_start(static_cast<std::uint64_t>(settings.seed), streams::ranking_jitter_k,
                              streams::ranking_jitter_c));
  std::vector<float> field(n);
  for (std::size_t i = 0; i < n; ++i) {
    // There is one draw per cell in index order, so leaving out a cell would shift the jitter of
    // all later ones.
    field[i] = normalised[i] + static_cast<float>(rng.next()) * 0.0001f;
  }

  // An unlisted area without strength leaves only the jittered ranking.
  const std::span<const TilePoint> offsets = area_offsets(settings.area);
  // A negative or NaN strength becomes 0 and adds no bumps.
  const float strength = bounds::at_least(settings.strength, 0.0f);
  if (offsets.empty() && strength <= 0.0f) {
    result.thresholds = rank_to_threshold(field);
    return result;
  }

  // Seeds at the maxima and voids at the minima of the unjittered field.
  const float spacing = bounds::within(settings.spacing, 2.0f, bounds::max_dot_spacing);
  std::vector<TilePoint> seeds;
  std::vector<TilePoint> voids;
  if (settings.seeds_on) {
    // The light blur lowers single-cell spikes, so seeds favour places whose neighbours are high
    // as well.
    seeds = select_spaced_points(blur_wrap(normalised, width, height, 0.8f), width, height, spacing, true);
  }
  if (settings.voids_on) {
    // The blur for voids widens with the spacing: 8 gives sigma 4, and the smallest spacing of 2
    // gives 1.
    const float sigma = std::max(0.5f * spacing, 1.0f);
    voids = select_spaced_points(blur_wrap(normalised, width, height, sigma), width, height, spacing, false);
  }

  // Soft bumps: up at the seeds, down at the voids.
  if (strength > 0.0f) {
    const float sigma = 0.45f * spacing;
    // Three sigmas cover nearly the whole bump: spacing 8 gives sigma 3.6 and radius ceil(10.8) =
    // 11.
    const std::int32_t radius = sat_cast<std::int32_t>(std::ceil(sigma * 3.0f));
    std::vector<float> bumps(n, 0.0f);
    splat_gaussian(bumps, width, height, seeds, sigma, radius, 1.0f);
    splat_gaussian(bumps, width, height, voids, sigma, radius, -1.0f);
    // Strength scales seed and void bumps alike, and a kind that is switched off has an empty list
    // and adds nothing.
    for (std::size_t i = 0; i < n; ++i) field[i] = bumps[i] * strength + field[i];
  }

  // The block around each point ranks right after it.
  if (!offsets.empty()) {
    for (const TilePoint& p : seeds) {
      // Read after the bumps are in, so the block starts from the raised value. If an earlier
      // block has overwritten this cell, that newer value is the one used.
      const float m = field[cell_index(p.x, p.y, width, height)];
      for (std::size_t k = 1; k < offsets.size(); ++k) {
        // Each further cell drops by one millionth: m = 0.9 gives 0.899999, then 0.899998. The
        // offsets' order is therefore their order of rank, and k starts at 1 to leave the point
        // itself alone.
        field[cell_index(std::int64_t{p.x} + offsets[k].x, std::int64_t{p.y} + offsets[k].y, width, height)] =
            m - static_cast<float>(k) * 0.000001f;
      }
    }
    for (const TilePoint& p : voids) {
      const float m = field[cell_index(p.x, p.y, width, height)];
      for (std::size_t k = 1; k < offsets.size(); ++k) {
        // Mirrors the seed block: a void is a low point, so its cells step upwards, from m = 0.1
        // to 0.100001 and 0.100002. This loop runs second, so void values stand where the two
        // kinds of block overlap.
        field[cell_index(std::int64_t{p.x} + offsets[k].x, std::int64_t{p.y} + offsets[k].y, width, height)] =
            m + static_cast<float>(k) * 0.000001f;
      }
    }
  }

  result.thresholds = rank_to_threshold(field);
  // The counts cover the points selected, whether or not strength or area let them shape the field
  // equally.
  result.seed_count = static_cast<std::uint32_t>(seeds.size());
  result.void_count = static_cast<std::uint32_t>(voids.size());
  return result;
}

}  // namespace ondarine
