#include "input/resize.hpp"

#include "levels/picture_traits.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ondarine {

namespace {

struct Contribution {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

float kernel_value(ResizeFilter filter, float x) {
  const float ax = std::fabs(x);
  if (filter == ResizeFilter::Triangle) return ax < 1.0f ? 1.0f - ax : 0.0f;
  if (ax >= 3.0f) return 0.0f;
  if (ax < 1e-7f) return 1.0f;
  constexpr float pi = 3.14159265358979f;
  const float px = pi * x;
  return 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

// Which source samples make each output sample along one axis, with normalised weights.
std::vector<Contribution> contributions(std::uint32_t source_size, std::uint32_t target_size,
                                        ResizeFilter filter) {
  const float ratio = static_cast<float>(source_size) / static_cast<float>(target_size);
  const float scale = std::max(ratio, 1.0f);
  const float support = (filter == ResizeFilter::Triangle ? 1.0f : 3.0f) * scale;
  std::vector<Contribution> result(target_size);
  for (std::uint32_t i = 0; i < target_size; ++i) {
    const float center = (static_cast<float>(i) + 0.5f) * ratio;
    const auto first = static_cast<std::int64_t>(
        std::max(0.0f, std::floor(center - support)));
    const auto last = std::min<std::int64_t>(
        static_cast<std::int64_t>(std::ceil(center + support)), source_size);
    Contribution& c = result[i];
    c.first = static_cast<std::uint32_t>(std::min<std::int64_t>(first, source_size - 1));
    float sum = 0.0f;
    for (std::int64_t j = c.first; j < std::max<std::int64_t>(last, c.first + 1); ++j) {
      const float w = kernel_value(filter, (static_cast<float>(j) + 0.5f - center) / scale);
      c.weights.push_back(w);
      sum += w;
    }
    if (sum != 0.0f) {
      for (float& w : c.weights) w /= sum;
    } else {
      // A sample too far from every source centre takes the nearest one.
      std::fill(c.weights.begin(), c.weights.end(), 0.0f);
      c.weights[0] = 1.0f;
    }
  }
  return result;
}

}  // namespace

RgbaImage resize_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height,
                      ResizeFilter filter) {
  RgbaImage out;
  if (width == 0 || height == 0 || source.width == 0 || source.height == 0) return out;
  const std::size_t src_w = source.width;

  // Colours are weighed by their alpha where the picture has any, so that the colour a transparent
  // pixel hides never reaches its visible neighbours; an opaque picture is filtered as it is.
  const bool weighed = any_pixel_transparent(source.pixels, source.width, source.height);

  // Vertical pass into floats, source width by target height.
  const auto rows = contributions(source.height, height, filter);
  std::vector<float> middle(src_w * height * 4, 0.0f);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Contribution& c = rows[y];
    float* dst = middle.data() + static_cast<std::size_t>(y) * src_w * 4;
    for (std::size_t k = 0; k < c.weights.size(); ++k) {
      const float w = c.weights[k];
      const std::uint8_t* src = source.pixels.data() + (c.first + k) * src_w * 4;
      if (!weighed) {
        for (std::size_t i = 0; i < src_w * 4; ++i) dst[i] += w * static_cast<float>(src[i]);
        continue;
      }
      for (std::size_t i = 0; i < src_w * 4; i += 4) {
        const float coverage = w * (static_cast<float>(src[i + 3]) / 255.0f);
        for (int ch = 0; ch < 3; ++ch) dst[i + ch] += coverage * static_cast<float>(src[i + ch]);
        dst[i + 3] += w * static_cast<float>(src[i + 3]);
      }
    }
  }

  // Horizontal pass to bytes.
  const auto columns = contributions(source.width, width, filter);
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* src = middle.data() + static_cast<std::size_t>(y) * src_w * 4;
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Contribution& c = columns[x];
      float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (std::size_t k = 0; k < c.weights.size(); ++k) {
        const float* p = src + (c.first + k) * 4;
        for (int ch = 0; ch < 4; ++ch) sum[ch] += c.weights[k] * p[ch];
      }
      if (weighed) {
        // Back from colour times alpha; where nothing is left to see the colour is of no account.
        const float alpha = sum[3] / 255.0f;
        for (int ch = 0; ch < 3; ++ch) sum[ch] = alpha > 0.5f / 255.0f ? sum[ch] / alpha : 0.0f;
      }
      for (int ch = 0; ch < 4; ++ch) {
        dst[x * 4 + ch] = static_cast<std::uint8_t>(std::clamp(std::round(sum[ch]), 0.0f, 255.0f));
      }
    }
  }
  return out;
}

}  // namespace ondarine
