#include "levels/auto_levels.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/numeric.hpp"

namespace ondarine {
namespace {

// Larger images are sampled with a stride so that about this many pixels are counted.
constexpr std::uint64_t kSampleBudget = 250'000;

float quantile(const std::array<std::uint64_t, 256>& histogram, std::uint64_t count, float q) {
  const auto target = sat_cast<std::uint64_t>(q * static_cast<float>(count));
  std::uint64_t cumulative = 0;
  for (std::size_t k = 0; k < histogram.size(); ++k) {
    cumulative += histogram[k];
    if (cumulative > target) return static_cast<float>(k) / 255.0f;
  }
  return 1.0f;
}

}  // namespace

Levels auto_levels(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || rgba.size() / 4 < pixels) return Levels{};

  const std::uint64_t stride = std::max<std::uint64_t>(1, pixels / kSampleBudget);
  std::array<std::uint64_t, 256> histogram{};
  std::uint64_t count = 0;
  for (std::uint64_t p = 0; p < pixels; p += stride) {
    const std::uint8_t* px = &rgba[p * 4];
    // A fully transparent pixel prints nothing: the colour it hides must not move the levels.
    if (px[3] == 0) continue;
    const float y = 0.0722f * static_cast<float>(px[2]) +
                    (0.7152f * static_cast<float>(px[1]) + 0.2126f * static_cast<float>(px[0]));
    histogram[std::min(round_to<std::uint32_t>(y), 255u)] += 1;
    ++count;
  }
  if (count == 0) return Levels{};

  float lo = quantile(histogram, count, 0.004f);
  float hi = quantile(histogram, count, 0.996f);
  if (hi - lo < 0.25f) {
    // Too narrow a window would blow up noise: widen it to a quarter around its middle.
    hi = std::min(std::max((lo + hi) * 0.5f - 0.125f, 0.0f) + 0.25f, 1.0f);
    lo = hi - 0.25f;
  }
  const float median = quantile(histogram, count, 0.5f);
  const float u = std::clamp((median - lo) / (hi - lo), 0.02f, 0.98f);
  const float log2_inverse = std::log(u) / -0.6931472f;
  const float gamma = std::clamp((log2_inverse - 1.0f) * 0.66f + 1.0f, 0.7f, 1.7f);
  return Levels{lo, 1.0f / (hi - lo), gamma};
}

}  // namespace ondarine
