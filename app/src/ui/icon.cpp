#include "ui/icon.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "input/decode.hpp"
#include "ui/embedded_files.hpp"

namespace ondarine {
namespace {

constexpr double kRadius = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// The taps of one output position along one axis.
struct Taps {
  int first = 0;
  std::vector<double> weights;
};

// For each destination index, the contributing source indices (clamped at the edges) and their
// normalised weights.
std::vector<Taps> axis_taps(int source_size, int destination_size) {
  const double scale = double(source_size) / double(destination_size);
  const double stretch = std::max(scale, 1.0);
  const double support = kRadius * stretch;
  std::vector<Taps> taps(static_cast<std::size_t>(destination_size));
  for (int d = 0; d < destination_size; ++d) {
    const double centre = (d + 0.5) * scale - 0.5;
    Taps& t = taps[static_cast<std::size_t>(d)];
    t.first = static_cast<int>(std::floor(centre - support)) + 1;
    const int last = static_cast<int>(std::ceil(centre + support)) - 1;
    double sum = 0.0;
    for (int s = t.first; s <= last; ++s) {
      const double w = lanczos3((s - centre) / stretch);
      t.weights.push_back(w);
      sum += w;
    }
    if (sum != 0.0) {
      for (double& w : t.weights) w /= sum;
    }
  }
  return taps;
}

std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

double lanczos3(double x) {
  if (std::abs(x) >= kRadius) return 0.0;
  return sinc(x) * sinc(x / kRadius);
}

RgbaImage lanczos3_resize(const RgbaImage& source, int width, int height) {
  RgbaImage out;
  if (source.width == 0 || source.height == 0 || width <= 0 || height <= 0) return out;
  const int sw = static_cast<int>(source.width);
  const int sh = static_cast<int>(source.height);

  // Premultiplied floating-point copy of the source.
  std::vector<double> pre(static_cast<std::size_t>(sw) * sh * 4);
  for (std::size_t i = 0; i < pre.size(); i += 4) {
    const double a = source.pixels[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c) pre[i + c] = source.pixels[i + c] * a;
    pre[i + 3] = source.pixels[i + 3];
  }

  // Rows first: sw x sh -> width x sh.
  const auto across = axis_taps(sw, width);
  std::vector<double> rows(static_cast<std::size_t>(width) * sh * 4, 0.0);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < width; ++x) {
      const Taps& t = across[static_cast<std::size_t>(x)];
      double* dst = &rows[(static_cast<std::size_t>(y) * width + x) * 4];
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const int sx = std::clamp(t.first + static_cast<int>(k), 0, sw - 1);
        const double* src = &pre[(static_cast<std::size_t>(y) * sw + sx) * 4];
        for (int c = 0; c < 4; ++c) dst[c] += t.weights[k] * src[c];
      }
    }
  }

  // Then columns: width x sh -> width x height, and back to straight alpha.
  const auto down = axis_taps(sh, height);
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const Taps& t = down[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0.0, 0.0, 0.0, 0.0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const int sy = std::clamp(t.first + static_cast<int>(k), 0, sh - 1);
        const double* src = &rows[(static_cast<std::size_t>(sy) * width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * src[c];
      }
      std::uint8_t* dst = &out.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      const double alpha = std::clamp(acc[3], 0.0, 255.0);
      dst[3] = to_byte(alpha);
      for (int c = 0; c < 3; ++c) dst[c] = alpha > 0.0 ? to_byte(acc[c] * 255.0 / alpha) : 0;
    }
  }
  return out;
}

std::vector<std::uint8_t> window_icon_rgba(int side) {
  auto decoded = decode_image_as(embedded::window_icon_png(), ImageFormat::Png);
  // The icon is the program's own asset, checked by its tests: a failure cannot happen at run time,
  // and no icon is better than a crash.
  if (!decoded || side <= 0) return {};
  if (static_cast<int>(decoded->width) == side && static_cast<int>(decoded->height) == side) {
    return std::move(decoded->pixels);
  }
  return lanczos3_resize(*decoded, side, side).pixels;
}

}  // namespace ondarine
