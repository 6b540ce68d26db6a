#include "inks/separation.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"

namespace ondarine {
namespace {

constexpr int kMaxSteps = 14;
constexpr float kStartCoverage = 0.3f;
constexpr float kConverged = 1e-7f;
constexpr float kDamping = 0.002f;
constexpr float kZeroPivot = 1e-9f;
constexpr float kMaxStep = 0.5f;

float channel(const Rgb& c, int i) { return i == 0 ? c.r : (i == 1 ? c.g : c.b); }

// Solves A x = b in place (A is k x k, row-major) by elimination with partial pivoting.
void solve_in_place(std::vector<float>& a, std::vector<float>& b, std::vector<float>& x,
                    std::size_t k) {
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t pivot_row = c;
    float best = std::fabs(a[c * k + c]);
    for (std::size_t row = c + 1; row < k; ++row) {
      const float v = std::fabs(a[row * k + c]);
      if (v > best) {
        best = v;
        pivot_row = row;
      }
    }
    if (pivot_row != c) {
      for (std::size_t col = 0; col < k; ++col) std::swap(a[c * k + col], a[pivot_row * k + col]);
      std::swap(b[c], b[pivot_row]);
    }
    float pivot = a[c * k + c];
    if (pivot == 0.0f) pivot = kZeroPivot;
    for (std::size_t row = c + 1; row < k; ++row) {
      const float factor = a[row * k + c] / pivot;
      for (std::size_t col = c; col < k; ++col) a[row * k + col] -= factor * a[c * k + col];
      b[row] -= factor * b[c];
    }
  }
  for (std::size_t i = k; i-- > 0;) {
    float sum = b[i];
    for (std::size_t j = i + 1; j < k; ++j) sum -= a[i * k + j] * x[j];
    float diag = a[i * k + i];
    if (diag == 0.0f) diag = kZeroPivot;
    x[i] = sum / diag;
  }
}

}  // namespace

Rgb print_model(std::span<const Rgb> inks, Rgb paper, std::span<const float> coverages) {
  float out[3];
  for (int c = 0; c < 3; ++c) {
    float v = channel(paper, c);
    for (std::size_t i = 0; i < inks.size() && i < coverages.size(); ++i) {
      v *= 1.0f - (1.0f - channel(inks[i], c)) * coverages[i];
    }
    out[c] = v;
  }
  return Rgb{out[0], out[1], out[2]};
}

std::vector<float> separate_inks(std::span<const Rgb> inks, Rgb paper, Rgb target,
                                 std::span<const float> warm_start) {
  const std::size_t k = inks.size();
  std::vector<float> s(k, kStartCoverage);
  if (warm_start.size() == k) std::copy(warm_start.begin(), warm_start.end(), s.begin());
  if (k == 0) return s;

  std::vector<float> jac(3 * k);  // row c, column i
  std::vector<float> a(k * k);
  std::vector<float> b(k);
  std::vector<float> x(k);
  for (int step = 0; step < kMaxSteps; ++step) {
    const Rgb printed = print_model(inks, paper, s);
    const float r[3] = {printed.r - target.r, printed.g - target.g, printed.b - target.b};
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] < kConverged) break;

    for (int c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < k; ++i) {
        float v = channel(paper, c);
        for (std::size_t j = 0; j < k; ++j) {
          if (j != i) v *= 1.0f - (1.0f - channel(inks[j], c)) * s[j];
        }
        jac[c * k + i] = v * -(1.0f - channel(inks[i], c));
      }
    }
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = 0; j < k; ++j) {
        float sum = 0.0f;
        for (int c = 0; c < 3; ++c) sum += jac[c * k + i] * jac[c * k + j];
        a[i * k + j] = i == j ? sum + kDamping : sum;
      }
      float rhs = 0.0f;
      for (int c = 0; c < 3; ++c) rhs += jac[c * k + i] * r[c];
      b[i] = -rhs;
    }
    solve_in_place(a, b, x, k);

    float largest = 0.0f;
    for (const float v : x) largest = std::max(largest, std::fabs(v));
    const float scale = largest > kMaxStep ? kMaxStep / largest : 1.0f;
    for (std::size_t i = 0; i < k; ++i) s[i] = clamp01(s[i] + x[i] * scale);
  }
  return s;
}

SeparationLut build_separation_lut(std::span<const std::string> ink_hexes,
                                   std::string_view paper_hex, std::uint32_t n) {
  SeparationLut lut;
  lut.n = n;
  lut.width = n * n;
  lut.height = n;
  const std::size_t nn = n;
  lut.data.assign(nn * nn * nn * 4, 0);

  const std::size_t k = std::min<std::size_t>(ink_hexes.size(), 4);
  if (k == 0 || n == 0) return lut;
  std::vector<Rgb> inks(k);
  for (std::size_t i = 0; i < k; ++i) inks[i] = srgb_to_linear(parse_hex_color(ink_hexes[i]));
  const Rgb paper = srgb_to_linear(parse_hex_color(paper_hex));

  // Grid coordinates in sRGB-encoded steps, decoded once; a one-point grid sits at 0.
  std::vector<float> level(n, 0.0f);
  for (std::uint32_t i = 0; n > 1 && i < n; ++i) {
    level[i] = srgb_to_linear(static_cast<float>(i) / static_cast<float>(n - 1));
  }

  std::vector<float> previous;
  for (std::size_t bi = 0; bi < nn; ++bi) {
    for (std::size_t gi = 0; gi < nn; ++gi) {
      for (std::size_t ri = 0; ri < nn; ++ri) {
        const Rgb target{level[ri], level[gi], level[bi]};
        // Each red run warm-starts from its left neighbour; neighbouring targets differ little.
        std::vector<float> coverage =
            separate_inks(inks, paper, target,
                          ri == 0 ? std::span<const float>{} : std::span<const float>(previous));
        std::uint8_t* texel = &lut.data[4 * (ri + nn * bi + nn * nn * gi)];
        for (std::size_t i = 0; i < k; ++i) {
          texel[i] = static_cast<std::uint8_t>(
              std::clamp(round_to<int>(coverage[i] * 255.0f), 0, 255));
        }
        previous = std::move(coverage);
      }
    }
  }
  return lut;
}

}  // namespace ondarine
