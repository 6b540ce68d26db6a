/*
 * Computes a tile of engraved lines as a sum of cosines that joins up with itself at opposite
 * edges. lines_tile rounds the line counts to whole numbers, draws the optional noise layers from
 * one random generator, then combines everything pixel by pixel. value_noise supplies those layers
 * from a coarse random lattice, with blend finding the neighbouring cells and weight along each
 * axis. Because the layers share the generator, the order and number of draws are part of the
 * result: the same seed gives the same tile only while they stay unchanged.
 */
#include "lines/lines_tile.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/numeric.hpp"
#include "field/bounds.hpp"

namespace ondarine {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float two_pi = 2.0f * pi;

// A count taken to the nearest whole number; 0, negative or NaN gives 1.
std::uint32_t count_of(float v) { return std::max<std::uint32_t>(1, round_to<std::uint32_t>(v)); }

// Cosine-blended position along one axis: lattice cells on either side and the weight of the second.
struct Blend {
  std::uint32_t c0;
  std::uint32_t c1;
  float weight;
};

// Example with size 8 and 4 cells: i = 3 lies at 1.5, between cells 1 and 2 with weight 0.5. i = 7
// lies at 3.5, between cell 3 and, wrapped, cell 0, which is what makes the noise meet at the
// edges. `size` must not be 0.
Blend blend(std::uint32_t i, std::uint32_t size, std::uint32_t cells) {
  const float f = static_cast<float>(i) / static_cast<float>(size) * static_cast<float>(cells);
  const float t = std::floor(f);
  const std::int64_t ti = static_cast<std::int64_t>(t);
  return {static_cast<std::uint32_t>(wrap_index(ti, cells)), static_cast<std::uint32_t>(wrap_index(ti + 1, cells)),
          (1.0f - std::cos((f - t) * pi)) / 2.0f};
}

}  // namespace

std::vector<float> value_noise(std::uint32_t width, std::uint32_t height, float cells_across, float cells_down,
                               Mulberry32& rng) {
  // A lattice finer than the pixels would only alias; limiting it to the tile side keeps a
  // huge cell count from exhausting memory (the lines tile never asks for more than W / 4).
  const std::uint32_t cx = std::min(count_of(cells_across), std::max<std::uint32_t>(width, 1));
  const std::uint32_t cy = std::min(count_of(cells_down), std::max<std::uint32_t>(height, 1));
  std::vector<float> lattice(std::size_t{cx} * cy);
  // Takes cx * cy draws from the caller's generator, so a change in cell count also shifts the
  // layers drawn after this one.
  for (float& v : lattice) v = 2.0f * static_cast<float>(rng.next()) - 1.0f;

  // Column blends are the same for every row, so the cosines are computed once per column.
  std::vector<Blend> columns(width);
  for (std::uint32_t x = 0; x < width; ++x) columns[x] = blend(x, width, cx);

  std::vector<float> out(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Blend row = blend(y, height, cy);
    const float* l0 = lattice.data() + std::size_t{row.c0} * cx;
    const float* l1 = lattice.data() + std::size_t{row.c1} * cx;
    const float wy = row.weight;
    float* dst = out.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Blend& col = columns[x];
      const float wx = col.weight;
      dst[x] = (1.0f - wy) * ((1.0f - wx) * l0[col.c0] + wx * l0[col.c1]) +
               wy * ((1.0f - wx) * l1[col.c0] + wx * l1[col.c1]);
    }
  }
  return out;
}

LinesTile lines_tile(std::uint32_t width, std::uint32_t height, const LinesParams& params, std::uint32_t seed) {
  LinesTile tile;
  const std::size_t n = std::size_t{width} * height;
  tile.values.resize(n);
  // Returns before the divisions by w and h below.
  if (n == 0) return tile;
  Mulberry32 rng(stream_start(seed, streams::lines_k, streams::lines_c));
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);

  // The period is a wish: height 256 with period 6 gives 42.67, so 43 lines about 5.95 pixels
  // apart.
  const std::uint32_t lines = count_of(h / bounds::at_least(params.period, 2.0f));
  tile.line_count = lines;
  const float noise_cell = bounds::at_least(params.wav_scale, 4.0f);

  std::vector<float> displacement;
  if (params.wav_amp > 0.0f) {
    const std::vector<float> a = value_noise(width, height, w / noise_cell, h / noise_cell, rng);
    // The second layer is 2.3 times finer. The weights 0.75 and 0.25 add up to 1, which keeps the
    // displacement within wav_amp pixels either way.
    const std::vector<float> b = value_noise(width, height, 2.3f * w / noise_cell, 2.3f * h / noise_cell, rng);
    displacement.resize(n);
    for (std::size_t i = 0; i < n; ++i) displacement[i] = (0.75f * a[i] + 0.25f * b[i]) * params.wav_amp;
  }
  std::vector<float> roughness;
  // With wav_amp at 0 the two layers above draw nothing, so this one starts at the head of the
  // random stream and looks different from the same seed with waves.
  if (params.irregular > 0.0f) {
    roughness = value_noise(width, height, std::max(w / (2.0f * noise_cell), 1.0f),
                            std::max(h / (2.0f * noise_cell), 1.0f), rng);
  }

  const float ratio = params.cross_ratio > 0.0f ? params.cross_ratio : 1.0f;
  const std::uint32_t cross_count = count_of(w / bounds::at_least(params.period * ratio, 2.0f));
  const bool crossing = params.cross > 0.0f && params.cross_dir != "none";
  enum class Direction { vertical, diagonal_45, diagonal_135 };
  // Any text other than "90", "45" or "none" ends up as the 135 direction.
  const Direction direction = params.cross_dir == "90"   ? Direction::vertical
                              : params.cross_dir == "45" ? Direction::diagonal_45
                                                         : Direction::diagonal_135;
  const float main_freq = two_pi * static_cast<float>(lines);
  const float cross_freq = static_cast<float>(cross_count);
  const float half_cross = 0.5f * params.cross;

  for (std::uint32_t y = 0; y < height; ++y) {
    const float fy = static_cast<float>(y);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = std::size_t{y} * width + x;
      const float fx = static_cast<float>(x);
      const float d = displacement.empty() ? 0.0f : displacement[i];
      // At y = h the angle has grown by a whole number of turns, so the bottom edge continues into
      // the top.
      const float main = std::cos(main_freq * (fy + d) / h);
      float value = main;
      if (crossing) {
        float phase;
        switch (direction) {
          case Direction::vertical: phase = cross_freq * (fx - d) / w; break;
          // Both axes carry the same whole count, so the pattern repeats across and down. On a
          // tile that is not square the slope follows the side ratio instead of exactly 45
          // degrees.
          case Direction::diagonal_45: phase = cross_freq * ((fx - d) / w + (fy + d) / h); break;
          default: phase = cross_freq * ((fx - d) / w - (fy + d) / h); break;
        }
        const float cr = std::cos(two_pi * phase);
        // Crossing lines show only where the main lines are dark.
        const float q = std::clamp((0.3f - main) / 0.6f, 0.0f, 1.0f);
        // Equals main + cross * q * (cr - 0.5), so crossing lines darken more than they lighten:
        // with cross 0.6 and q 1 the change runs from -0.9 to +0.3.
        value = (params.cross * q * cr - half_cross * q) + main;
      }
      // Added without clamping, so values may leave -1..1.
      if (!roughness.empty()) value += params.irregular * roughness[i];
      tile.values[i] = value;
    }
  }
  return tile;
}

std::optional<LinesParams> lines_preset(std::string_view name) {
  struct Row {
    std::string_view name;
    float period, wav_amp, wav_scale, irregular, cross;
    std::string_view cross_dir;
    float cross_ratio;
  };
  // Values follow the field order of Row. Where cross is 0, the direction and ratio have no
  // effect.
  static constexpr Row rows[] = {
      {"fine", 6, 0, 40, 0, 0, "90", 1},         {"wavy", 8, 3, 40, 0.1f, 0, "90", 1},
      {"hatch", 8, 1, 40, 0, 0.6f, "90", 1},     {"diagonal", 8, 1, 40, 0, 0.7f, "45", 1},
      {"burin", 5, 2, 30, 0.15f, 0.4f, "135", 1.4f}, {"woodcut", 14, 6, 60, 0.3f, 0, "90", 1},
  };
  for (const Row& r : rows) {
    if (r.name != name) continue;
    LinesParams p;
    p.preset = std::string(r.name);
    p.period = r.period;
    p.wav_amp = r.wav_amp;
    p.wav_scale = r.wav_scale;
    p.irregular = r.irregular;
    p.cross = r.cross;
    p.cross_dir = std::string(r.cross_dir);
    p.cross_ratio = r.cross_ratio;
    return p;
  }
  return std::nullopt;
}

}  // namespace ondarine
