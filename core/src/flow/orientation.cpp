/*
 * Estimates which way the lines of an image run and gives that direction at any point. The
 * box-reduced grid is blurred, products of its gradients form a structure tensor, and the blurred
 * tensor yields a doubled angle and a coherence per cell. The sampler blends four neighbouring
 * cells and mixes in a default angle according to coherence. Angles stay doubled until the last
 * step, because opposite directions describe the same line and would otherwise cancel when
 * averaged.
 */
#include "flow/orientation.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"

namespace ondarine {

FlowGrid downsample_box(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                        std::uint32_t factor) {
  FlowGrid grid;
  if (values.size() < std::size_t{width} * height) return grid;
  if (factor <= 1) {
    grid.width = width;
    grid.height = height;
    grid.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::size_t{width} * height));
    return grid;
  }
  // Leftover columns and rows at the right and bottom are dropped: 10 cells at factor 4 give 2. A
  // side shorter than the factor leaves a grid without cells.
  grid.width = width / factor;
  grid.height = height / factor;
  grid.values.resize(std::size_t{grid.width} * grid.height);
  const float inverse_area = 1.0f / static_cast<float>(std::uint64_t{factor} * factor);
  for (std::uint32_t gy = 0; gy < grid.height; ++gy) {
    for (std::uint32_t gx = 0; gx < grid.width; ++gx) {
      float sum = 0.0f;
      for (std::uint32_t by = 0; by < factor; ++by) {
        const float* row = values.data() + std::size_t{gy * factor + by} * width + std::size_t{gx} * factor;
        for (std::uint32_t bx = 0; bx < factor; ++bx) sum = sum + row[bx];
      }
      grid.values[std::size_t{gy} * grid.width + gx] = sum * inverse_area;
    }
  }
  return grid;
}

namespace {

// A kernel wider than the line it runs over, folded onto the line: row x holds, for every cell j,
// the sum of the taps that the edge clamp sends from x to j. The blur then costs the line's
// length per cell however large sigma grows.
std::vector<float> folded_kernel(const std::vector<float>& kernel, std::uint32_t length) {
  const auto r = static_cast<std::int64_t>(kernel.size() / 2);
  const auto last = static_cast<std::int64_t>(length) - 1;
  std::vector<float> weights(std::size_t{length} * length, 0.0f);
  for (std::int64_t x = 0; x <= last; ++x) {
    float* row = weights.data() + static_cast<std::size_t>(x) * length;
    for (std::int64_t i = -r; i <= r; ++i) {
      // Taps past an end pile up on the end cell. With 3 cells and r = 4, the row for x = 0 puts
      // taps -4 to 0 on cell 0, tap 1 on cell 1 and taps 2 to 4 on cell 2, so no weight is lost.
      row[std::clamp<std::int64_t>(x + i, 0, last)] += kernel[static_cast<std::size_t>(i + r)];
    }
  }
  return weights;
}

}  // namespace

std::vector<float> blur_clamp(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                              float sigma) {
  if (values.size() < std::size_t{width} * height) return {};
  std::vector<float> out(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::size_t{width} * height));
  // Written as a negation so that a NaN sigma also returns the plain copy.
  if (!(sigma > 0.01f) || width == 0 || height == 0) return out;
  const int r = sat_cast<int>(std::ceil(3.0f * sigma));
  std::vector<float> kernel(static_cast<std::size_t>(2 * r + 1));
  const float denominator = (sigma + sigma) * sigma;
  float sum = 0.0f;
  for (int i = -r; i <= r; ++i) {
    const float w = std::exp(-static_cast<float>(i * i) / denominator);
    kernel[static_cast<std::size_t>(i + r)] = w;
    sum = sum + w;
  }
  // Makes the taps add up to 1, so cutting the tails at 3 sigma does not darken the result.
  for (float& w : kernel) w = w / sum;

  const auto last_column = static_cast<std::int64_t>(width) - 1;
  const auto last_row = static_cast<std::int64_t>(height) - 1;
  std::vector<float> horizontal(out.size());
  if (r >= static_cast<std::int64_t>(width)) {
    // Source column by source column, so the inner loop runs along the output row.
    const std::vector<float> weights = folded_kernel(kernel, width);
    std::vector<float> by_source(weights.size());
    for (std::size_t x = 0; x < width; ++x) {
      // Transposes the table: entry j * width + x is the share of source column j in output column
      // x.
      for (std::size_t j = 0; j < width; ++j) by_source[j * width + x] = weights[x * width + j];
    }
    for (std::uint32_t y = 0; y < height; ++y) {
      const float* row = out.data() + std::size_t{y} * width;
      float* target = horizontal.data() + std::size_t{y} * width;
      for (std::uint32_t j = 0; j < width; ++j) {
        const float source = row[j];
        const float* w = by_source.data() + std::size_t{j} * width;
        for (std::uint32_t x = 0; x < width; ++x) target[x] = target[x] + w[x] * source;
      }
    }
  } else {
    // Column indices of a row with the edge clamp, so the inner loop stays branch-free.
    std::vector<std::uint32_t> clamped(static_cast<std::size_t>(width) + 2 * static_cast<std::size_t>(r));
    // Entry i stands for column i - r, so the window starting at entry x covers x - r to x + r.
    // Width 6 and r = 2 give 0 0 0 1 2 3 4 5 5 5.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(clamped.size()); ++i) {
      clamped[static_cast<std::size_t>(i)] =
          static_cast<std::uint32_t>(std::clamp<std::int64_t>(i - r, 0, last_column));
    }
    for (std::uint32_t y = 0; y < height; ++y) {
      const float* row = out.data() + std::size_t{y} * width;
      float* target = horizontal.data() + std::size_t{y} * width;
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t* columns = clamped.data() + x;
        float acc = 0.0f;
        for (std::size_t k = 0; k < kernel.size(); ++k) acc = acc + kernel[k] * row[columns[k]];
        target[x] = acc;
      }
    }
  }
  // The vertical pass accumulates whole rows at once, in the same tap order per cell.
  std::fill(out.begin(), out.end(), 0.0f);
  // Decided apart from the width: a wide, low grid can fold its rows although its columns used the
  // tap window. The output could be cleared for reuse because this pass reads only the horizontal
  // result.
  const bool fold_rows = r >= static_cast<std::int64_t>(height);
  const std::vector<float> row_weights = fold_rows ? folded_kernel(kernel, height) : std::vector<float>{};
  for (std::uint32_t y = 0; y < height; ++y) {
    float* target = out.data() + std::size_t{y} * width;
    if (fold_rows) {
      for (std::uint32_t j = 0; j < height; ++j) {
        const float* source = horizontal.data() + std::size_t{j} * width;
        const float w = row_weights[std::size_t{y} * height + j];
        for (std::uint32_t x = 0; x < width; ++x) target[x] = target[x] + w * source[x];
      }
      continue;
    }
    for (int i = -r; i <= r; ++i) {
      const auto source_row = std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + i, 0, last_row);
      const float* source = horizontal.data() + static_cast<std::size_t>(source_row) * width;
      const float w = kernel[static_cast<std::size_t>(i + r)];
      for (std::uint32_t x = 0; x < width; ++x) target[x] = target[x] + w * source[x];
    }
  }
  return out;
}

OrientationField orientation_field(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                                   float blur_sigma, float smooth_sigma) {
  OrientationField field;
  if (values.size() < std::size_t{width} * height) return field;
  field.width = width;
  field.height = height;
  const std::size_t n = std::size_t{width} * height;
  const std::vector<float> blurred = blur_clamp(values, width, height, blur_sigma);

  std::vector<float> gxx(n), gyy(n), gxy(n);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Neighbours are clamped at the edges, so a border cell gets half its one-sided difference and
    // a side of one cell gives a zero gradient.
    const std::uint32_t up = y == 0 ? 0 : y - 1;
    const std::uint32_t down = y + 1 >= height ? height - 1 : y + 1;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t left = x == 0 ? 0 : x - 1;
      const std::uint32_t right = x + 1 >= width ? width - 1 : x + 1;
      const float gx = 0.5f * (blurred[std::size_t{y} * width + right] - blurred[std::size_t{y} * width + left]);
      const float gy = 0.5f * (blurred[std::size_t{down} * width + x] - blurred[std::size_t{up} * width + x]);
      const std::size_t i = std::size_t{y} * width + x;
      gxx[i] = gx * gx;
      gyy[i] = gy * gy;
      gxy[i] = gx * gy;
    }
  }
  // The products are blurred, not the gradients: the two flanks of a thin line have gradients of
  // opposite sign that would cancel, while their squares add up.
  const std::vector<float> jxx = blur_clamp(gxx, width, height, smooth_sigma);
  const std::vector<float> jyy = blur_clamp(gyy, width, height, smooth_sigma);
  const std::vector<float> jxy = blur_clamp(gxy, width, height, smooth_sigma);

  field.c.resize(n);
  field.s.resize(n);
  field.coherence.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float difference = jxx[i] - jyy[i];
    const float twice_xy = 2.0f * jxy[i];
    // The difference between the tensor's two eigenvalues; the trace below is their sum. Their
    // quotient is therefore near 0 when no direction stands out and near 1 when a single one does.
    const float v = std::sqrt(twice_xy * twice_xy + difference * difference);
    if (v > 1e-12f) {
      // Without the minus signs the pair would give twice the gradient's angle, across the lines.
      // Negating turns the doubled angle by 180 degrees and so the direction by 90. Vertical
      // stripes with jxx = 1 and jyy = 0 give c = -1, s = 0, and half that angle is a quarter
      // turn: vertical.
      field.c[i] = -difference / v;
      field.s[i] = -twice_xy / v;
    } else {
      // With no direction standing out, a fixed unit pair avoids dividing by a length near 0.
      field.c[i] = 1.0f;
      field.s[i] = 0.0f;
    }
    const float trace = jxx[i] + jyy[i];
    field.coherence[i] = trace > 1e-9f ? v / trace : 0.0f;
  }
  return field;
}

// The default angle is doubled here once, to match the doubled angles of the field, so that at()
// can mix the two directly.
DirectionSampler::DirectionSampler(const OrientationField& field, float factor, float alpha, float coh_pow)
    : field_(field), factor_(factor), sin_2alpha_(std::sin(2.0f * alpha)), cos_2alpha_(std::cos(2.0f * alpha)),
      coh_pow_(coh_pow) {}

FlowDirection DirectionSampler::at(float x, float y) const {
  if (field_.width == 0 || field_.height == 0) {
    const float theta = 0.5f * std::atan2(sin_2alpha_, cos_2alpha_);
    return {std::cos(theta), std::sin(theta)};
  }
  // Positions are clamped into the grid (a NaN one counts as 0); a grid of one cell across
  // repeats that cell instead of reading past it.
  const float u_max = std::max(0.0f, static_cast<float>(field_.width) - 1.001f);
  // Slightly more than 1 is taken off so that the next cell still exists: a height of 5 caps v at
  // 3.999, which floors to row 3 and leaves row 4 as its neighbour.
  const float v_max = std::max(0.0f, static_cast<float>(field_.height) - 1.001f);
  // Maps image positions to grid cells whose centres lie at whole numbers: with factor 4, x = 10
  // is the centre of cell 2 and gives u = 2.
  float u = x / factor_ - 0.5f;
  float v = y / factor_ - 0.5f;
  u = u >= 0.0f ? std::min(u, u_max) : 0.0f;
  v = v >= 0.0f ? std::min(v, v_max) : 0.0f;
  const float fi = std::floor(u);
  const float fj = std::floor(v);
  const float fx = u - fi;
  const float fy = v - fj;
  const auto i = static_cast<std::size_t>(fi);
  const auto j = static_cast<std::size_t>(fj);
  const std::size_t i1 = std::min<std::size_t>(i + 1, field_.width - 1);
  const std::size_t j1 = std::min<std::size_t>(j + 1, field_.height - 1);
  const std::size_t w = field_.width;
  const std::size_t i00 = j * w + i, i10 = j * w + i1, i01 = j1 * w + i, i11 = j1 * w + i1;
  const float w00 = (1.0f - fx) * (1.0f - fy);
  const float w10 = fx * (1.0f - fy);
  const float w01 = (1.0f - fx) * fy;
  const float w11 = fx * fy;
  const auto blend = [&](const std::vector<float>& f) {
    return f[i00] * w00 + f[i10] * w10 + f[i01] * w01 + f[i11] * w11;
  };
  const float c = blend(field_.c);
  const float s = blend(field_.s);
  // An exponent above 1 favours the default angle: a coherence of 0.5 with exponent 2 gives q =
  // 0.25, leaving it a weight of 0.75.
  const float q = std::pow(blend(field_.coherence), coh_pow_);
  // The arctangent depends only on the ratio and signs of its arguments, so the blended vector
  // needs no normalising. Halving then undoes the doubling.
  const float theta =
      0.5f * std::atan2(q * s + (1.0f - q) * sin_2alpha_, (1.0f - q) * cos_2alpha_ + q * c);
  return {std::cos(theta), std::sin(theta)};
}

FlowDirection sample_direction(const OrientationField& field, float factor, float x, float y, float alpha,
                               float coh_pow) {
  // Builds a sampler for one point, recomputing the sine and cosine of the default angle; for many
  // points, keep one sampler and call at().
  return DirectionSampler(field, factor, alpha, coh_pow).at(x, y);
}

}  // namespace ondarine
