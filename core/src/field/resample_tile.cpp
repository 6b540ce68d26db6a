/*
 * Rescales a tile that repeats in both directions. Sampling positions and their wrapped neighbours
 * are worked out once per axis, then each output cell combines a column tap with a row tap:
 * sixteen source cells when enlarging, four otherwise. Only a scale below 1 goes through the blur.
 */
#include "field/resample_tile.hpp"

#include <cmath>

#include "base/numeric.hpp"
#include "field/blur_wrap.hpp"

namespace ondarine {

std::uint32_t resampled_side(std::uint32_t side, float scale) {
  const std::uint32_t s = round_to<std::uint32_t>(static_cast<float>(side) * scale);
  return s < 9 ? 8 : s;
}

namespace {

// Keys cubic convolution weights (a = -0.5) for the cells -1, 0, +1, +2 at fraction t.
struct CubicWeights {
  float w[4];
};

CubicWeights cubic_weights(float t) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  // The weights sum to 1, so flat areas keep their level; at t = 0 they are 0, 1, 0, 0. The outer
  // two go negative in between, so an enlarged tile can overshoot the source range.
  return {{-0.5f * t3 + t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1.0f, -1.5f * t3 + 2.0f * t2 + 0.5f * t,
           0.5f * t3 - 0.5f * t2}};
}

// Source cell, fraction and the four wrapped indices around a destination coordinate.
struct Tap {
  float fraction;
  std::uint32_t index[4];  // cells i - 1, i, i + 1, i + 2
};

std::vector<Tap> taps(std::uint32_t out_side, std::uint32_t in_side) {
  // Taken from the actual sides rather than from the scale, so that the output spans exactly one
  // period even after rounding or the minimum side.
  const float step = static_cast<float>(in_side) / static_cast<float>(out_side);
  std::vector<Tap> result(out_side);
  for (std::uint32_t o = 0; o < out_side; ++o) {
    // Cell centres lie half a cell in, hence both shifts. Enlarging 8 cells to 16 puts output cell
    // 0 at u = -0.25, so i = -1, the fraction is 0.75 and the indices wrap to 6, 7, 0, 1.
    const float u = (static_cast<float>(o) + 0.5f) * step - 0.5f;
    const float i = std::floor(u);
    Tap& t = result[o];
    t.fraction = u - i;
    const std::int64_t base = static_cast<std::int64_t>(i);
    for (int k = 0; k < 4; ++k) {
      t.index[k] = static_cast<std::uint32_t>(wrap_index(base - 1 + k, in_side));
    }
  }
  return result;
}

}  // namespace

ResampledTile resample_tile(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                            float scale) {
  ResampledTile out;
  if (width == 0 || height == 0 || values.size() != std::size_t{width} * height) return out;
  out.width = resampled_side(width, scale);
  out.height = resampled_side(height, scale);
  out.values.resize(std::size_t{out.width} * out.height);

  const std::vector<Tap> cols = taps(out.width, width);
  const std::vector<Tap> rows = taps(out.height, height);

  if (scale > 1.0f) {
    for (std::uint32_t y = 0; y < out.height; ++y) {
      const Tap& ty = rows[y];
      const CubicWeights wy = cubic_weights(ty.fraction);
      for (std::uint32_t x = 0; x < out.width; ++x) {
        const Tap& tx = cols[x];
        const CubicWeights wx = cubic_weights(tx.fraction);
        float acc = 0.0f;
        for (int j = 0; j < 4; ++j) {
          const float* row = values.data() + std::size_t{ty.index[j]} * width;
          float row_sum = 0.0f;
          for (int i = 0; i < 4; ++i) row_sum += wx.w[i] * row[tx.index[i]];
          acc += wy.w[j] * row_sum;
        }
        out.values[std::size_t{y} * out.width + x] = acc;
      }
    }
    return out;
  }

  // Shrinking: low-pass first so that the bilinear samples do not alias.
  std::vector<float> source;
  std::span<const float> src = values;
  if (scale < 1.0f) {
    source = blur_wrap(values, width, height, 0.5f / scale);
    src = source;
  }
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const Tap& ty = rows[y];
    const float fy = ty.fraction;
    // Tap entries 1 and 2 are cells i and i + 1, the pair a bilinear blend needs; the outer two
    // serve only the bicubic branch.
    const float* r0 = src.data() + std::size_t{ty.index[1]} * width;
    const float* r1 = src.data() + std::size_t{ty.index[2]} * width;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const Tap& tx = cols[x];
      const float fx = tx.fraction;
      const std::uint32_t i0 = tx.index[1];
      const std::uint32_t i1 = tx.index[2];
      out.values[std::size_t{y} * out.width + x] =
          (fx * r1[i1] + (1.0f - fx) * r1[i0]) * fy + (fx * r0[i1] + (1.0f - fx) * r0[i0]) * (1.0f - fy);
    }
  }
  return out;
}

}  // namespace ondarine
