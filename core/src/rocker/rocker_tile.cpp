/*
 * Renders a periodic tile by stamping small Gaussian marks on lattices laid at several angles and
 * adding up their depths. Settings are bounded first; each pass then picks an angle, rounds its
 * lattice to fit the tile, prepares sixteen subpixel kernels and visits the lattice points that
 * fall inside. The random stream supplies only the base angle and per-pass values, while variation
 * between marks comes from a hash of the lattice indices, so it does not depend on the visiting
 * order. Kernels reaching past an edge wrap round, which makes the tile seamless.
 */
#include "rocker/rocker_tile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base/mulberry32.hpp"
#include "base/numeric.hpp"
#include "field/bounds.hpp"

namespace ondarine {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// One row of a tooth kernel: the span from its first to its last non-zero entry.
struct KernelRow {
  std::int32_t dy;
  std::int32_t dx;  // offset of the first entry
  std::uint32_t begin;
  std::uint32_t count;
};

struct ToothKernel {
  std::vector<KernelRow> rows;
  std::vector<float> values;
};

// Sixteen tooth kernels at quarter-pixel offsets of the mark centre; index 4 * by + bx.
using ToothKernels = std::array<ToothKernel, 16>;

// d1 and d2 are unit vectors, with `sigma_x` measured along d1 and `sigma_y` along d2. Preparing
// the stamps once per pass avoids an exponential for every pixel of every mark.
ToothKernels tooth_kernels(std::int32_t radius, double d1x, double d1y, double d2x, double d2y, float sigma_x,
                           float sigma_y) {
  // Centres of the four quarter-pixel bins, so binning shifts a mark by about 0.125 pixel per axis
  // at most.
  constexpr double sub[4] = {0.125, 0.375, 0.625, 0.875};
  const float sx2 = sigma_x * sigma_x;
  const float sy2 = sigma_y * sigma_y;
  const std::size_t side = 2 * static_cast<std::size_t>(radius) + 1;
  std::vector<float> row(side);
  ToothKernels kernels;
  for (int iy = 0; iy < 4; ++iy) {
    for (int ix = 0; ix < 4; ++ix) {
      ToothKernel& kernel = kernels[static_cast<std::size_t>(4 * iy + ix)];
      for (std::int32_t dy = -radius; dy <= radius; ++dy) {
        std::size_t first = side;
        std::size_t last = 0;
        for (std::int32_t dx = -radius; dx <= radius; ++dx) {
          const double ox = dx - sub[ix];
          const double oy = dy - sub[iy];
          const double w1 = ox * d1x + oy * d1y;
          const double w2 = ox * d2x + oy * d2y;
          const float e = 0.5f * static_cast<float>(w1 * w1) / sx2 + 0.5f * static_cast<float>(w2 * w2) / sy2;
          const std::size_t k = static_cast<std::size_t>(dx + radius);
          // Entries beyond 3 sigma are 0 and left out of the stamp.
          row[k] = e > 4.5f ? 0.0f : std::exp(-e);
          if (row[k] != 0.0f) {
            first = std::min(first, k);
            last = k;
          }
        }
        if (first == side) continue;
        // Any zero inside the span adds nothing.
        kernel.rows.push_back({dy, static_cast<std::int32_t>(first) - radius,
                               static_cast<std::uint32_t>(kernel.values.size()),
                               static_cast<std::uint32_t>(last - first + 1)});
        kernel.values.insert(kernel.values.end(), row.begin() + static_cast<std::ptrdiff_t>(first),
                             row.begin() + static_cast<std::ptrdiff_t>(last + 1));
      }
    }
  }
  return kernels;
}

double min4(double a, double b, double c, double d) { return std::min(std::min(a, b), std::min(c, d)); }
double max4(double a, double b, double c, double d) { return std::max(std::max(a, b), std::max(c, d)); }

}  // namespace

// Rounds before clamping, so 0.4 becomes 0 and then 1; the pass angle can therefore be divided by
// the count.
std::uint32_t rocker_pass_count(float passes) {
  const std::uint32_t limit = static_cast<std::uint32_t>(bounds::max_rocker_passes);
  return std::clamp<std::uint32_t>(round_to<std::uint32_t>(passes), 1, limit);
}

RockerTile rocker_tile(std::uint32_t width, std::uint32_t height, const RockerParams& params, std::uint32_t seed) {
  RockerTile tile;
  const std::size_t n = std::size_t{width} * height;
  tile.values.assign(n, 0.0f);
  tile.pass_count = rocker_pass_count(params.passes);
  // The lattice code below divides by both sides, so an empty tile has to leave here.
  if (n == 0) return tile;

  const float pitch = bounds::at_least(params.pitch, 1.5f);
  const float tooth_step = bounds::at_least(params.bite, 0.3f) * pitch;
  const float jitter = bounds::within(params.jitter, 0.0f, 1.0f) * pitch;
  const float depth_var = bounds::within(params.depth_var, 0.0f, 1.0f);
  const float sigma_x = bounds::at_least(std::min(params.width, bounds::max_rocker_width) * pitch, 0.3f);
  const float elongation = bounds::at_least(std::min(params.elong, bounds::max_rocker_elongation), 1.0f);
  const float sigma_y = sigma_x * elongation;
  // Three sigma of the longer axis: pitch 4, width 0.32 and elongation 1.6 give sigmas 1.28 and
  // 2.048, then ceil(6.144) = 7, before any cap.
  const std::int32_t radius =
      std::min(sat_cast<std::int32_t>(std::ceil(3.0f * sigma_y)), bounds::max_rocker_kernel_radius);

  const double wd = width;
  const double hd = height;
  const double pd = pitch;
  const double bd = tooth_step;
  const std::int64_t w64 = width;
  const std::int64_t h64 = height;
  const std::uint32_t passes = tile.pass_count;

  Mulberry32 rng(stream_start(seed, streams::rocker_k, streams::rocker_c));
  const float base_angle = static_cast<float>(rng.next()) * pi;

  for (std::uint32_t j = 0; j < passes; ++j) {
    // Passes are spread evenly over half a turn from the base angle, each nudged by up to 0.02
    // radian.
    const float uj = static_cast<float>(rng.next());
    const float theta =
        (uj - 0.5f) * 0.04f + (static_cast<float>(j) * pi / static_cast<float>(passes) + base_angle);
    const double sin_t = std::sin(theta);
    const double cos_t = std::cos(theta);

    // Whole numbers of rows and teeth across the tile keep the lattice periodic.
    const std::int64_t h = round_to<std::int64_t>(-wd * sin_t / pd);
    const std::int64_t f = round_to<std::int64_t>(hd * cos_t / pd);
    const std::int64_t e = round_to<std::int64_t>(wd * cos_t / bd);
    const std::int64_t g = round_to<std::int64_t>(hd * sin_t / bd);
    const std::int64_t det = h * g - f * e;
    // Rounding left the two directions parallel, so there is no lattice and the solve below would
    // divide by zero. The pass draws nothing more but still counts in `pass_count`.
    if (det == 0) continue;

    const double offset_p = rng.next();
    const double offset_q = rng.next();
    const float pass_depth = 1.0f - 0.2f * static_cast<float>(rng.next());

    // Directions come from the rounded counts, not from theta, so the marks line up with the
    // lattice as laid.
    double d1x = static_cast<double>(h) / wd;
    double d1y = static_cast<double>(f) / hd;
    const double len1 = std::max(std::sqrt(d1x * d1x + d1y * d1y), 1e-12);
    d1x /= len1;
    d1y /= len1;
    double d2x = static_cast<double>(e) / wd;
    double d2y = static_cast<double>(g) / hd;
    const double len2 = std::max(std::sqrt(d2x * d2x + d2y * d2y), 1e-12);
    d2x /= len2;
    d2y /= len2;
    const ToothKernels kernels = tooth_kernels(radius, d1x, d1y, d2x, d2y, sigma_x, sigma_y);

    const double hf = static_cast<double>(h);
    const double ff = static_cast<double>(f);
    const double ef = static_cast<double>(e);
    const double gf = static_cast<double>(g);
    const double det_d = static_cast<double>(det);
    const std::int64_t det_abs = det < 0 ? -det : det;
    // p and q are linear in x and y, so their values at the tile's corners bound those inside; the
    // extra 1 leaves a margin for rounding.
    const std::int64_t p_lo = static_cast<std::int64_t>(std::floor(min4(0, hf, ff, hf + ff) - offset_p)) - 1;
    const std::int64_t p_hi = static_cast<std::int64_t>(std::ceil(max4(0, hf, ff, hf + ff) - offset_p)) + 1;
    const std::int64_t q_lo = static_cast<std::int64_t>(std::floor(min4(0, ef, gf, ef + gf) - offset_q)) - 1;
    const std::int64_t q_hi = static_cast<std::int64_t>(std::ceil(max4(0, ef, gf, ef + gf) - offset_q)) + 1;

    for (std::int64_t p = p_lo; p <= p_hi; ++p) {
      const double pp = static_cast<double>(p) + offset_p;
      for (std::int64_t q = q_lo; q <= q_hi; ++q) {
        const double qq = static_cast<double>(q) + offset_q;
        // Solves pp = h * x / wd + f * y / hd and qq = e * x / wd + g * y / hd for x and y.
        const double x = (pp * gf - qq * ff) * wd / det_d;
        const double y = (qq * hf - pp * ef) * hd / det_d;
        // Half-open bounds on the unjittered position keep a tooth on the seam from counting
        // twice; its jittered mark may still land outside.
        if (x < 0.0 || y < 0.0 || x >= wd || y >= hd) continue;

        // A hash of the tooth's lattice cell gives its wobble and depth without drawing.
        const std::int64_t a = wrap_index(p * g - q * f, det_abs);
        const std::int64_t c = wrap_index(q * h - p * e, det_abs);
        // Unsigned arithmetic wraps, as the hash needs. The pass number is mixed in so that equal
        // lattice cells of different passes vary.
        std::uint32_t k = static_cast<std::uint32_t>(c) * 668265263u + static_cast<std::uint32_t>(a) * 374761393u +
                          (j + 1) * 1274126177u;
        k = (k ^ (k >> 13)) * 1274126177u;
        const std::uint32_t m = k ^ (k >> 16);
        const std::uint32_t hx = m & 1023u;
        const std::uint32_t hy = (m >> 10) & 1023u;
        const std::uint32_t hdepth = (k >> 20) & 1023u;

        // Moves the mark by at most half of `jitter` either way: a jitter of 1 pixel gives -0.5 to
        // 0.5.
        const double jx = x + (hx / 1023.0 - 0.5) * static_cast<double>(jitter);
        const double jy = y + (hy / 1023.0 - 0.5) * static_cast<double>(jitter);
        const double fx = std::floor(jx);
        const double fy = std::floor(jy);
        const std::int64_t ix = static_cast<std::int64_t>(fx);
        const std::int64_t iy = static_cast<std::int64_t>(fy);
        // A position of 10.6 gives ix = 10 and bin 2, the 0.625 offset. The cap covers a tiny
        // negative position, whose fraction can round up to 1.
        const int bx = std::min(static_cast<int>(std::floor((jx - fx) * 4.0)), 3);
        const int by = std::min(static_cast<int>(std::floor((jy - fy) * 4.0)), 3);
        const float depth = (1.0f - static_cast<float>(hdepth) / 1023.0f * depth_var) * pass_depth;

        const ToothKernel& kernel = kernels[static_cast<std::size_t>(4 * by + bx)];
        float* out = tile.values.data();
        // The whole kernel lies inside the tile here, so its rows are added without wrapping each
        // index.
        if (ix - radius >= 0 && ix + radius < w64 && iy - radius >= 0 && iy + radius < h64) {
          for (const KernelRow& r : kernel.rows) {
            float* __restrict dst = out + (iy + r.dy) * w64 + (ix + r.dx);
            const float* __restrict src = kernel.values.data() + r.begin;
            for (std::uint32_t i = 0; i < r.count; ++i) dst[i] += src[i] * depth;
          }
        } else {
          // Marks near an edge continue on the opposite edge.
          for (const KernelRow& r : kernel.rows) {
            float* dst = out + wrap_index(iy + r.dy, h64) * w64;
            const float* src = kernel.values.data() + r.begin;
            for (std::uint32_t i = 0; i < r.count; ++i) dst[wrap_index(ix + r.dx + i, w64)] += src[i] * depth;
          }
        }
        ++tile.mark_count;
      }
    }
  }
  return tile;
}

std::optional<RockerParams> rocker_preset(std::string_view name) {
  struct Row {
    std::string_view name;
    float passes, pitch, bite, width, elong, jitter, depth_var;
  };
  // Filled by position in the order of the fields above, so reordering those fields alone would
  // silently change the presets.
  static constexpr Row rows[] = {
      {"classic", 24, 4, 1, 0.32f, 1.6f, 0.25f, 0.35f}, {"fine", 32, 3, 1, 0.34f, 1.4f, 0.3f, 0.4f},
      {"coarse", 16, 7, 1.1f, 0.3f, 1.8f, 0.3f, 0.4f},  {"sparse", 6, 5, 1, 0.3f, 2, 0.15f, 0.3f},
      {"velvet", 48, 3.5f, 0.8f, 0.36f, 1.3f, 0.45f, 0.5f},
  };
  for (const Row& r : rows) {
    if (r.name != name) continue;
    RockerParams p;
    p.preset = std::string(r.name);
    p.passes = r.passes;
    p.pitch = r.pitch;
    p.bite = r.bite;
    p.width = r.width;
    p.elong = r.elong;
    p.jitter = r.jitter;
    p.depth_var = r.depth_var;
    return p;
  }
  return std::nullopt;
}

}  // namespace ondarine
