/*
 * Scatters spiral centres over a torus by trial and rejection, then shades pixels from the nearest
 * centre found. Both phases share one bucket grid of centre indices: placement looks one cell
 * around a candidate, shading two cells around a pixel. Random numbers come from a single stream
 * in a fixed order, so adding, dropping or moving a draw changes the centres that follow. Presets
 * are a static table copied into a parameter record.
 */
#include "spirals/spirals_tile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "base/mulberry32.hpp"
#include "base/numeric.hpp"
#include "field/bounds.hpp"

namespace ondarine {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

struct Centre {
  float x;
  float y;
  float sign;
  float phase;
  float arms;
  float wrap;
};

float clamped_spacing(float spacing) { return bounds::within(spacing, 4.0f, bounds::max_spiral_spacing); }

// Offset along one axis of a torus of the given size, folded into -size/2 .. size/2.
float torus_offset(float d, float size, float half) {
  // One fold is enough because both points lie within the tile, so they differ by at most one
  // size. On a width of 100, an offset of 70 becomes -30.
  if (d > half) return d - size;
  if (d < -half) return d + size;
  return d;
}

// Bucket grid of side s over the tile; neighbour cells wrap.
class Buckets {
 public:
  // Rounding up lets the last column or row be narrower than the side: width 100 with side 48
  // gives 3 columns, the last covering 96 to 100.
  Buckets(std::uint32_t width, std::uint32_t height, float side)
      : side_(side),
        columns_(std::max<std::uint32_t>(1, sat_cast<std::uint32_t>(std::ceil(static_cast<float>(width) / side)))),
        rows_(std::max<std::uint32_t>(1, sat_cast<std::uint32_t>(std::ceil(static_cast<float>(height) / side)))),
        cells_(std::size_t{columns_} * rows_) {}

  // Cell coordinates of a point; a point on the far edge of the tile wraps to the first cell.
  std::int64_t column_of(float x) const { return wrap_index(sat_cast<std::int64_t>(std::floor(x / side_)), columns_); }
  std::int64_t row_of(float y) const { return wrap_index(sat_cast<std::int64_t>(std::floor(y / side_)), rows_); }

  // Wraps both coordinates itself, so callers may pass cells such as cx - 2 or cy + 1 directly.
  std::vector<std::uint32_t>& at(std::int64_t column, std::int64_t row) {
    return cells_[static_cast<std::size_t>(wrap_index(row, rows_)) * columns_ +
                  static_cast<std::size_t>(wrap_index(column, columns_))];
  }

 private:
  float side_;
  std::uint32_t columns_;
  std::uint32_t rows_;
  // Holds indices, not pointers, because the vector of centres may move its elements while it
  // grows.
  std::vector<std::vector<std::uint32_t>> cells_;
};

}  // namespace

// Forty throws per square of side s, plus 50 so that small tiles also get a fair number. For 512 x
// 512 with s = 48: 262144 / 2304 * 40 rounds up to 4552, giving 4602.
std::uint32_t spiral_attempts(std::uint32_t width, std::uint32_t height, float spacing) {
  const float s = clamped_spacing(spacing);
  const float area = static_cast<float>(std::uint64_t{width} * height);
  const std::uint32_t thrown = sat_cast<std::uint32_t>(std::ceil(area / (s * s) * 40.0f));
  // Limiting before the addition keeps the sum from wrapping round to a small count.
  return std::min<std::uint32_t>(thrown, UINT32_MAX - 50) + 50;
}

SpiralsTile spirals_tile(std::uint32_t width, std::uint32_t height, const SpiralParams& params, std::uint32_t seed) {
  SpiralsTile tile;
  tile.values.assign(std::size_t{width} * height, 0.0f);
  if (tile.values.empty()) return tile;

  const float s = clamped_spacing(params.spacing);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float half_w = w / 2.0f;
  const float half_h = h / 2.0f;
  Buckets buckets(width, height, s);
  const std::uint32_t attempts = spiral_attempts(width, height, params.spacing);
  Mulberry32 rng(stream_start(seed, streams::spirals_k, streams::spirals_c));

  const bool clockwise = params.dir == "cw";
  const bool anticlockwise = params.dir == "ccw";
  // Compared with squared distances, which spares a root per test. With s = 48 the limit is
  // 1382.4, a distance of about 37.2 pixels.
  const float min_distance_sq = 0.6f * (s * s);
  std::vector<Centre> centres;

  for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
    const float x = static_cast<float>(rng.next()) * w;
    const float y = static_cast<float>(rng.next()) * h;
    const std::int64_t cx = buckets.column_of(x);
    const std::int64_t cy = buckets.row_of(y);
    bool rejected = false;
    // On a grid with fewer than three columns or rows, wrapping visits some cells more than once;
    // this costs time but cannot change the outcome.
    for (std::int64_t r = cy - 1; r <= cy + 1 && !rejected; ++r) {
      for (std::int64_t c = cx - 1; c <= cx + 1 && !rejected; ++c) {
        for (const std::uint32_t k : buckets.at(c, r)) {
          const float dx = torus_offset(x - centres[k].x, w, half_w);
          const float dy = torus_offset(y - centres[k].y, h, half_h);
          if (dx * dx + dy * dy < min_distance_sq) {
            rejected = true;
            break;
          }
        }
      }
    }
    // A rejected candidate has used exactly two draws; the optional draws below happen after
    // acceptance.
    if (rejected) continue;

    Centre c{x, y, 1.0f, 0.0f, params.arms, params.wrap};
    if (clockwise) {
      c.sign = 1.0f;
    } else if (anticlockwise) {
      c.sign = -1.0f;
    } else {
      // Reached for any direction other than "cw" and "ccw", at the cost of one extra draw.
      c.sign = rng.next() < 0.5 ? 1.0f : -1.0f;
    }
    if (!params.align) c.phase = static_cast<float>(rng.next()) * two_pi;
    // A draw of 0.5 with arms = 12 gives 7. A whole number of arms keeps the cosine continuous
    // where atan2 jumps from pi to -pi.
    if (params.arms_random) c.arms = std::floor(static_cast<float>(rng.next()) * params.arms) + 1.0f;
    if (params.wrap_random) c.wrap = static_cast<float>(rng.next()) * params.wrap;
    // The current size is the index the centre takes in the next line, so this must come first.
    buckets.at(cx, cy).push_back(static_cast<std::uint32_t>(centres.size()));
    centres.push_back(c);
  }
  tile.spiral_count = static_cast<std::uint32_t>(centres.size());

  const float radius = bounds::at_least(params.radius, 1.0f);
  // Length of the falloff beyond the radius: for radius 30 it is 8.5, so the envelope drops to
  // about 0.37 at distance 38.5. The lower limit on radius also keeps both divisions below away
  // from zero.
  const float fade = 0.25f * radius + 1.0f;
  for (std::uint32_t py = 0; py < height; ++py) {
    const float y = static_cast<float>(py);
    const std::int64_t cy = buckets.row_of(y);
    for (std::uint32_t px = 0; px < width; ++px) {
      const float x = static_cast<float>(px);
      const std::int64_t cx = buckets.column_of(x);
      const Centre* nearest = nullptr;
      float best_sq = 0.0f;
      float best_dx = 0.0f;
      float best_dy = 0.0f;
      for (std::int64_t r = cy - 2; r <= cy + 2; ++r) {
        for (std::int64_t c = cx - 2; c <= cx + 2; ++c) {
          for (const std::uint32_t k : buckets.at(c, r)) {
            const float dx = torus_offset(x - centres[k].x, w, half_w);
            const float dy = torus_offset(y - centres[k].y, h, half_h);
            const float d_sq = dx * dx + dy * dy;
            if (nearest == nullptr || d_sq < best_sq) {
              // The pointer stays valid because no centre is added during shading.
              nearest = &centres[k];
              best_sq = d_sq;
              best_dx = dx;
              best_dy = dy;
            }
          }
        }
      }
      // With no centre in the searched cells, the pixel keeps its initial 0.
      if (nearest == nullptr) continue;
      const float dist = std::sqrt(best_sq);
      const float theta = std::atan2(best_dy, best_dx);
      const float envelope = dist < radius ? 1.0f : std::exp(-(dist - radius) / fade);
      // The first term repeats the crest once per arm around the centre; the second twists it by
      // wrap radians between the centre and the radius, in the direction of sign.
      const float angle = ((theta + nearest->phase) * nearest->arms) + (dist / radius) * (nearest->sign * nearest->wrap);
      tile.values[std::size_t{py} * width + px] = std::cos(angle) * envelope;
    }
  }
  return tile;
}

std::optional<SpiralParams> spiral_preset(std::string_view name) {
  struct Row {
    std::string_view name;
    float arms;
    bool arms_random;
    float wrap;
    bool wrap_random;
    std::string_view dir;
    bool align;
    float spacing, radius;
  };
  // A wrap of 0, as in "stars", removes the twist and leaves straight rays.
  static constexpr Row rows[] = {
      {"pinwheels", 3, false, 8, false, "random", false, 48, 30},
      {"whirls", 1, false, 30, false, "random", false, 60, 40},
      {"stars", 8, false, 0, false, "cw", false, 40, 24},
      {"galaxies", 2, false, 14, false, "random", false, 90, 60},
      {"rosettes", 6, false, 4, false, "cw", true, 56, 32},
      {"vinyl", 1, false, 50, false, "cw", true, 300, 300},
      {"shells", 2, false, 25, true, "random", false, 70, 60},
      {"turbulence", 12, true, 30, true, "random", false, 40, 30},
  };
  for (const Row& r : rows) {
    if (r.name != name) continue;
    SpiralParams p;
    p.preset = std::string(r.name);
    p.arms = r.arms;
    p.arms_random = r.arms_random;
    p.wrap = r.wrap;
    p.wrap_random = r.wrap_random;
    p.dir = std::string(r.dir);
    p.align = r.align;
    p.spacing = r.spacing;
    p.radius = r.radius;
    return p;
  }
  return std::nullopt;
}

}  // namespace ondarine
