/*
 * Blurs a periodic tile with a Gaussian in two one-dimensional passes. A kernel is built from
 * sigma and normalised, the rows are filtered into an intermediate tile, and that tile is filtered
 * down its columns into the result.
 */
#include "field/blur_wrap.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "field/bounds.hpp"

namespace ondarine {

std::vector<float> blur_wrap(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                             float sigma) {
  std::vector<float> out(values.begin(), values.end());
  const std::size_t w = width;
  const std::size_t h = height;
  // The negated comparison also catches NaN. A size mismatch returns the copy too, since the
  // passes index values by w and h.
  if (!(sigma > 0.0f) || w == 0 || h == 0 || values.size() != w * h) return out;

  // Sigma 0.8 gives ceil(2.4) = 3 and so seven taps.
  const std::int32_t radius = std::min(sat_cast<std::int32_t>(std::ceil(3.0f * sigma)), bounds::max_blur_radius);
  const std::size_t taps = 2 * static_cast<std::size_t>(radius) + 1;
  std::vector<float> kernel(taps);
  const float two_sigma_sq = 2.0f * (sigma * sigma);
  float sum = 0.0f;
  for (std::int32_t i = -radius; i <= radius; ++i) {
    const float k = std::exp(-static_cast<float>(i * i) / two_sigma_sq);
    kernel[static_cast<std::size_t>(i + radius)] = k;
    sum += k;
  }
  // Dividing by the sum of the sampled weights makes them add up to 1 within rounding, even where
  // the radius limit cuts the tails, so a constant tile keeps its level.
  for (float& k : kernel) k /= sum;

  // Horizontal pass over a row padded with its own wrapped cells, so the inner loop is contiguous.
  std::vector<float> horizontal(w * h);
  std::vector<float> padded(w + 2 * static_cast<std::size_t>(radius));
  for (std::size_t y = 0; y < h; ++y) {
    const float* row = values.data() + y * w;
    for (std::size_t p = 0; p < padded.size(); ++p) {
      // The radius may exceed the width, and a cell then appears several times: with w = 2 and
      // radius 3, p = 0 stands for column -3, which wraps to 1.
      padded[p] = row[wrap_index(static_cast<std::int64_t>(p) - radius, static_cast<std::int64_t>(w))];
    }
    float* dst = horizontal.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const float* src = padded.data() + x;
      float acc = 0.0f;
      for (std::size_t t = 0; t < taps; ++t) acc += kernel[t] * src[t];
      dst[x] = acc;
    }
  }

  // Vertical pass: accumulate whole rows tap by tap, which keeps each cell's sum in tap order.
  for (std::size_t y = 0; y < h; ++y) {
    float* dst = out.data() + y * w;
    std::fill(dst, dst + w, 0.0f);
    for (std::int32_t i = -radius; i <= radius; ++i) {
      const float k = kernel[static_cast<std::size_t>(i + radius)];
      const float* src =
          horizontal.data() +
          static_cast<std::size_t>(wrap_index(static_cast<std::int64_t>(y) + i, static_cast<std::int64_t>(h))) * w;
      for (std::size_t x = 0; x < w; ++x) dst[x] += k * src[x];
    }
  }
  return out;
}

}  // namespace ondarine
