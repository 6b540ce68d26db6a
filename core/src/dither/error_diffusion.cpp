#include "dither/error_diffusion.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace ondarine {

namespace {

struct FloydSteinberg {
  static constexpr float divisor = 16.0f;
  static constexpr std::array<DiffusionTap, 4> taps{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
};
struct JarvisJudiceNinke {
  static constexpr float divisor = 48.0f;
  static constexpr std::array<DiffusionTap, 12> taps{{{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5},
                                                      {0, 1, 7}, {1, 1, 5}, {2, 1, 3}, {-2, 2, 1},
                                                      {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}};
};
struct Stucki {
  static constexpr float divisor = 42.0f;
  static constexpr std::array<DiffusionTap, 12> taps{{{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4},
                                                      {0, 1, 8}, {1, 1, 4}, {2, 1, 2}, {-2, 2, 1},
                                                      {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}};
};
struct Burkes {
  static constexpr float divisor = 32.0f;
  static constexpr std::array<DiffusionTap, 7> taps{
      {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}};
};
struct Sierra {
  static constexpr float divisor = 32.0f;
  static constexpr std::array<DiffusionTap, 10> taps{{{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4},
                                                      {0, 1, 5}, {1, 1, 4}, {2, 1, 2}, {-1, 2, 2},
                                                      {0, 2, 3}, {1, 2, 2}}};
};
struct SierraLite {
  static constexpr float divisor = 4.0f;
  static constexpr std::array<DiffusionTap, 3> taps{{{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}};
};
struct Atkinson {
  // The weights add up to 6 of 8: a quarter of every error is dropped on purpose.
  static constexpr float divisor = 8.0f;
  static constexpr std::array<DiffusionTap, 6> taps{
      {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}};
};

// Every kernel reaches at most two columns sideways and two rows down.
constexpr int max_reach = 2;
constexpr int error_rows = max_reach + 1;

class Xorshift32 {
 public:
  explicit Xorshift32(std::uint32_t state) : state_(state) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// Rolling error rows: row y + dy lives in slot (y + dy) % 3, padded by two columns on each side
// so that taps off the left or right edge land in cells that are never read.
class ErrorRows {
 public:
  explicit ErrorRows(std::uint32_t width)
      : stride_(static_cast<std::size_t>(width) + 2 * max_reach), cells_(stride_ * error_rows, 0.0f) {}

  void reset() { std::fill(cells_.begin(), cells_.end(), 0.0f); }
  // Pointer to column 0 of row y.
  float* row(std::uint32_t y) { return cells_.data() + (y % error_rows) * stride_ + max_reach; }
  void clear_row(std::uint32_t y) {
    float* start = cells_.data() + (y % error_rows) * stride_;
    std::fill(start, start + stride_, 0.0f);
  }

 private:
  std::size_t stride_;
  std::vector<float> cells_;
};

template <typename Kernel, bool jitter>
void diffuse_channel(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> out, std::uint32_t width,
                     std::uint32_t height, std::uint32_t channel, bool serpentine, float strength,
                     Xorshift32& random, ErrorRows& errors) {
  errors.reset();
  const auto w = static_cast<std::int64_t>(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::array<float*, error_rows> rows{errors.row(y), errors.row(y + 1), errors.row(y + 2)};
    const bool right_to_left = serpentine && (y % 2 == 1);
    const std::int64_t first = right_to_left ? w - 1 : 0;
    const std::int64_t step = right_to_left ? -1 : 1;
    const std::size_t row_start = static_cast<std::size_t>(y) * width;
    for (std::int64_t i = 0, x = first; i < w; ++i, x += step) {
      const std::size_t pixel = (row_start + static_cast<std::size_t>(x)) * 4 + channel;
      const float value = static_cast<float>(rgba[pixel]) / 255.0f + rows[0][x];
      float threshold = 0.5f;
      if constexpr (jitter) {
        const double u = static_cast<double>(random.next()) * 0x1p-32 - 0.5;
        threshold = 0.5f + 0.02f * static_cast<float>(u);
      }
      const bool ink = value >= threshold;
      out[pixel] = ink ? 255 : 0;
      const float error = (value - (ink ? 1.0f : 0.0f)) * strength;
      for (const DiffusionTap& tap : Kernel::taps) {
        // Taps beyond the left or right edge fall in the padding and are lost with it.
        float& target = rows[static_cast<std::size_t>(tap.dy)][x + (right_to_left ? -tap.dx : tap.dx)];
        target = tap.weight * error / Kernel::divisor + target;
      }
    }
    errors.clear_row(y);  // the slot becomes row y + 3
  }
}

template <typename Kernel>
void diffuse_channel_with(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> out, std::uint32_t width,
                          std::uint32_t height, std::uint32_t channel, const DitherParams& params,
                          Xorshift32& random, ErrorRows& errors) {
  if (params.strength < 1.0f) {
    diffuse_channel<Kernel, true>(rgba, out, width, height, channel, params.serpentine, params.strength,
                                  random, errors);
  } else {
    diffuse_channel<Kernel, false>(rgba, out, width, height, channel, params.serpentine, params.strength,
                                   random, errors);
  }
}

}  // namespace

DiffusionKernel diffusion_kernel(std::string_view algo) {
  if (algo == "jjn") return {JarvisJudiceNinke::taps, JarvisJudiceNinke::divisor};
  if (algo == "stucki") return {Stucki::taps, Stucki::divisor};
  if (algo == "burkes") return {Burkes::taps, Burkes::divisor};
  if (algo == "sierra") return {Sierra::taps, Sierra::divisor};
  if (algo == "sierralite") return {SierraLite::taps, SierraLite::divisor};
  if (algo == "atkinson") return {Atkinson::taps, Atkinson::divisor};
  return {FloydSteinberg::taps, FloydSteinberg::divisor};
}

std::vector<std::uint8_t> error_diffuse(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t channels,
                                        const DitherParams& params, std::uint64_t seed) {
  if (width == 0 || height == 0) return {};
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  // A short buffer would be read past its end; refuse it rather than guess the missing pixels.
  if (pixels > rgba.size() / 4) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(pixels) * 4, 0);

  // Only the low 32 bits start the stream, and a start of 0 would never move.
  const auto low = static_cast<std::uint32_t>(seed);
  Xorshift32 random(low <= 1 ? 1u : low);
  ErrorRows errors(width);

  const std::uint32_t dithered = std::min<std::uint32_t>(channels, 4);
  const std::string_view algo = params.algo;
  for (std::uint32_t c = 0; c < dithered; ++c) {
    if (algo == "jjn") {
      diffuse_channel_with<JarvisJudiceNinke>(rgba, out, width, height, c, params, random, errors);
    } else if (algo == "stucki") {
      diffuse_channel_with<Stucki>(rgba, out, width, height, c, params, random, errors);
    } else if (algo == "burkes") {
      diffuse_channel_with<Burkes>(rgba, out, width, height, c, params, random, errors);
    } else if (algo == "sierra") {
      diffuse_channel_with<Sierra>(rgba, out, width, height, c, params, random, errors);
    } else if (algo == "sierralite") {
      diffuse_channel_with<SierraLite>(rgba, out, width, height, c, params, random, errors);
    } else if (algo == "atkinson") {
      diffuse_channel_with<Atkinson>(rgba, out, width, height, c, params, random, errors);
    } else {
      diffuse_channel_with<FloydSteinberg>(rgba, out, width, height, c, params, random, errors);
    }
  }
  if (dithered < 4) {
    for (std::size_t p = 0; p < pixels; ++p) out[p * 4 + 3] = 255;
  }
  return out;
}

}  // namespace ondarine
