#include "dither/error_diffusion.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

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

// One step of the 32-bit xorshift that jitters the threshold.
constexpr std::uint32_t xorshift_step(std::uint32_t z) {
  z ^= z << 13;
  z ^= z >> 17;
  z ^= z << 5;
  return z;
}

// The xorshift step is linear over bits, so `steps` steps are one 32 x 32 bit matrix power:
// column i holds the image of bit i. This lets every plate start where the previous plate's
// draws end without drawing them.
using BitMatrix = std::array<std::uint32_t, 32>;

std::uint32_t apply(const BitMatrix& m, std::uint32_t v) {
  std::uint32_t out = 0;
  for (int i = 0; i < 32; ++i)
    if ((v >> i) & 1u) out ^= m[static_cast<std::size_t>(i)];
  return out;
}

BitMatrix compose(const BitMatrix& a, const BitMatrix& b) {  // a after b
  BitMatrix out{};
  for (std::size_t i = 0; i < 32; ++i) out[i] = apply(a, b[i]);
  return out;
}

std::uint32_t xorshift_jump(std::uint32_t state, std::uint64_t steps) {
  BitMatrix power{};
  for (std::size_t i = 0; i < 32; ++i) power[i] = xorshift_step(1u << i);
  while (steps > 0) {
    if (steps & 1u) state = apply(power, state);
    power = compose(power, power);
    steps >>= 1;
  }
  return state;
}

// Four plates side by side in one vector register (GCC and Clang vector extensions). Each lane
// does exactly the one-plate arithmetic; the plates only share the instructions.
typedef float Float4 __attribute__((vector_size(16)));
typedef std::int32_t Int4 __attribute__((vector_size(16)));
typedef std::uint32_t Uint4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// Rolling error rows of four interleaved plates: row y + dy lives in slot (y + dy) % 3, padded by
// two pixels on each side so that taps off the left or right edge land in cells that are never
// read.
class ErrorRows {
 public:
  explicit ErrorRows(std::uint32_t width)
      : stride_((static_cast<std::size_t>(width) + 2 * max_reach) * 4), cells_(stride_ * error_rows, 0.0f) {}

  // Pointer to pixel 0 of row y.
  float* row(std::uint32_t y) { return cells_.data() + (y % error_rows) * stride_ + max_reach * 4; }
  void clear_row(std::uint32_t y) {
    float* start = cells_.data() + (y % error_rows) * stride_;
    std::fill(start, start + stride_, 0.0f);
  }

 private:
  std::size_t stride_;
  std::vector<float> cells_;
};

// Passes each tap its share. Unrolled with the taps as constants, so that taps of equal weight
// share one product and division (the same value either way).
template <typename Kernel, std::size_t index>
inline void spread_tap(const std::array<float*, error_rows>& rows, std::int64_t x, bool right_to_left,
                       Float4 error) {
  constexpr DiffusionTap tap = Kernel::taps[index];
  // Taps beyond the left or right edge fall in the padding and are lost with it.
  const std::int64_t column = x + (right_to_left ? -tap.dx : tap.dx);
  float* target = rows[static_cast<std::size_t>(tap.dy)] + column * 4;
  store4(target, tap.weight * error / Kernel::divisor + load4(target));
}

template <typename Kernel, std::size_t... index>
inline void spread(const std::array<float*, error_rows>& rows, std::int64_t x, bool right_to_left, Float4 error,
                   std::index_sequence<index...>) {
  (spread_tap<Kernel, index>(rows, x, right_to_left, error), ...);
}

// Dithers channels 0 .. plates - 1 together; the lanes of the other channels are computed and
// dropped. Each plate keeps its own error buffer and its own draws in order, so the result is
// the plate-after-plate sequence.
template <typename Kernel, bool jitter>
void diffuse_plates(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> out, std::uint32_t width,
                    std::uint32_t height, std::uint32_t plates, bool serpentine, float strength,
                    const std::array<std::uint32_t, 4>& starts) {
  ErrorRows errors(width);
  // The four plates' xorshift streams as one vector; lanes of plates not dithered run unused.
  Uint4 state = {starts[0], starts[1], starts[2], starts[3]};
  const auto w = static_cast<std::int64_t>(width);
  const std::uint8_t* in = rgba.data();
  std::uint8_t* dst = out.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    std::array<float*, error_rows> rows{errors.row(y), errors.row(y + 1), errors.row(y + 2)};
    const bool right_to_left = serpentine && (y % 2 == 1);
    const std::int64_t first = right_to_left ? w - 1 : 0;
    const std::int64_t step = right_to_left ? -1 : 1;
    const std::size_t row_start = static_cast<std::size_t>(y) * width;
    for (std::int64_t i = 0, x = first; i < w; ++i, x += step) {
      const std::size_t pixel = (row_start + static_cast<std::size_t>(x)) * 4;
      const std::uint8_t* source = in + pixel;
      const Float4 density = Float4{static_cast<float>(source[0]), static_cast<float>(source[1]),
                                    static_cast<float>(source[2]), static_cast<float>(source[3])} /
                             255.0f;
      const Float4 value = density + load4(rows[0] + x * 4);
      Float4 threshold = {0.5f, 0.5f, 0.5f, 0.5f};
      if constexpr (jitter) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const Double4 u = __builtin_convertvector(state, Double4) * 0x1p-32 - 0.5;
        threshold = 0.5f + 0.02f * __builtin_convertvector(u, Float4);
      }
      const Int4 ink = value >= threshold;  // -1 where ink, 0 elsewhere
      const Float4 printed = __builtin_convertvector(-ink, Float4);
      const Float4 error = (value - printed) * strength;
      for (std::uint32_t c = 0; c < plates; ++c) dst[pixel + c] = static_cast<std::uint8_t>(ink[c] & 255);
      spread<Kernel>(rows, x, right_to_left, error, std::make_index_sequence<Kernel::taps.size()>{});
    }
    errors.clear_row(y);  // the slot becomes row y + 3
  }
}

template <typename Kernel>
void diffuse(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> out, std::uint32_t width,
             std::uint32_t height, std::uint32_t plates, const DitherParams& params,
             const std::array<std::uint32_t, 4>& random) {
  if (plates == 0) return;
  if (params.strength < 1.0f) {
    diffuse_plates<Kernel, true>(rgba, out, width, height, plates, params.serpentine, params.strength, random);
  } else {
    diffuse_plates<Kernel, false>(rgba, out, width, height, plates, params.serpentine, params.strength, random);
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

  const std::uint32_t dithered = std::min<std::uint32_t>(channels, 4);
  // One stream for all plates, in plate order: plate c starts after c * W * H draws. Only the
  // low 32 bits of the seed count, and a start of 0 would never move.
  const auto low = static_cast<std::uint32_t>(seed);
  std::array<std::uint32_t, 4> random{low <= 1 ? 1u : low, 1u, 1u, 1u};
  if (params.strength < 1.0f) {
    for (std::size_t c = 1; c < dithered; ++c) random[c] = xorshift_jump(random[c - 1], pixels);
  }

  const std::string_view algo = params.algo;
  if (algo == "jjn") {
    diffuse<JarvisJudiceNinke>(rgba, out, width, height, dithered, params, random);
  } else if (algo == "stucki") {
    diffuse<Stucki>(rgba, out, width, height, dithered, params, random);
  } else if (algo == "burkes") {
    diffuse<Burkes>(rgba, out, width, height, dithered, params, random);
  } else if (algo == "sierra") {
    diffuse<Sierra>(rgba, out, width, height, dithered, params, random);
  } else if (algo == "sierralite") {
    diffuse<SierraLite>(rgba, out, width, height, dithered, params, random);
  } else if (algo == "atkinson") {
    diffuse<Atkinson>(rgba, out, width, height, dithered, params, random);
  } else {
    diffuse<FloydSteinberg>(rgba, out, width, height, dithered, params, random);
  }
  if (dithered < 4) {
    for (std::size_t p = 0; p < pixels; ++p) out[p * 4 + 3] = 255;
  }
  return out;
}

}  // namespace ondarine
