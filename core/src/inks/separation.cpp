/*
 * Finds how much of each ink to print so that the inks on a paper come closest to a target colour,
 * for one colour or for a whole RGB lookup table. A forward model predicts the printed colour from
 * the coverages, and an iterative solver adjusts the coverages until the prediction matches or the
 * step limit is reached. Inks, paper and targets must all be in linear light; the table builder
 * decodes its inputs itself. The solver reads its starting point from the same span it writes,
 * which lets neighbouring table entries build on each other.
 */
#include "inks/separation.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"

namespace ondarine {
namespace {

constexpr int kMaxSteps = 14;
constexpr float kStartCoverage = 0.3f;
// Compared with the squared length of the residual, so it means a distance of about 0.0003 in
// linear light.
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
  // Back substitution runs from the last row up, since each row needs the x values of the rows
  // below it.
  for (std::size_t i = k; i-- > 0;) {
    float sum = b[i];
    for (std::size_t j = i + 1; j < k; ++j) sum -= a[i * k + j] * x[j];
    float diag = a[i * k + i];
    if (diag == 0.0f) diag = kZeroPivot;
    x[i] = sum / diag;
  }
}

// Work space of the solver, kept across the targets of a table so no solve allocates.
struct SolverScratch {
  std::vector<float> jac;  // row c, column i
  std::vector<float> a;
  std::vector<float> b;
  std::vector<float> x;
};

// Damped Gauss-Newton on the coverages `s` (starting point in, result out).
void solve_coverages(std::span<const Rgb> inks, Rgb paper, Rgb target, std::span<float> s,
                     SolverScratch& w) {
  const std::size_t k = inks.size();
  if (k == 0) return;
  w.jac.resize(3 * k);
  w.a.resize(k * k);
  w.b.resize(k);
  w.x.resize(k);
  for (int step = 0; step < kMaxSteps; ++step) {
    const Rgb printed = print_model(inks, paper, s);
    const float r[3] = {printed.r - target.r, printed.g - target.g, printed.b - target.b};
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] < kConverged) break;

    for (int c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < k; ++i) {
        // The model is linear in each single coverage, so the derivative for ink i is the product
        // of paper and all other inks times -(1 - ink i).
        float v = channel(paper, c);
        for (std::size_t j = 0; j < k; ++j) {
          if (j != i) v *= 1.0f - (1.0f - channel(inks[j], c)) * s[j];
        }
        w.jac[c * k + i] = v * -(1.0f - channel(inks[i], c));
      }
    }
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = 0; j < k; ++j) {
        float sum = 0.0f;
        for (int c = 0; c < 3; ++c) sum += w.jac[c * k + i] * w.jac[c * k + j];
        // With three channels the undamped matrix has rank 3 at most, so four inks would leave it
        // singular. The damping on the diagonal keeps it solvable and holds back changes that
        // barely affect the colour.
        w.a[i * k + j] = i == j ? sum + kDamping : sum;
      }
      float rhs = 0.0f;
      for (int c = 0; c < 3; ++c) rhs += w.jac[c * k + i] * r[c];
      w.b[i] = -rhs;
    }
    solve_in_place(w.a, w.b, w.x, k);

    float largest = 0.0f;
    for (const float v : w.x) largest = std::max(largest, std::fabs(v));
    // Scales the whole step, keeping its direction: changes of 2 and -1 become 0.5 and -0.25. The
    // clamp that follows then acts on each coverage separately.
    const float scale = largest > kMaxStep ? kMaxStep / largest : 1.0f;
    for (std::size_t i = 0; i < k; ++i) s[i] = clamp01(s[i] + w.x[i] * scale);
  }
}

}  // namespace

// Each ink multiplies the light by 1 - (1 - ink) * coverage. On paper 1, an ink channel of 0.2 at
// coverage 0.5 leaves 0.6, and a second identical ink leaves 0.36. Inks without a matching
// coverage are left out.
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
  // A warm start of any other length is ignored and the solve begins at the default coverage.
  if (warm_start.size() == k) std::copy(warm_start.begin(), warm_start.end(), s.begin());
  SolverScratch scratch;
  solve_coverages(inks, paper, target, s, scratch);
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

  // A texel has four bytes, one per ink, so inks past the fourth are ignored and the bytes of
  // absent inks stay 0.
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

  // Each red run starts cold and then warm-starts every target from the coverages found for
  // its left neighbour, which differs little.
  std::vector<float> coverage(k);
  SolverScratch scratch;
  for (std::size_t bi = 0; bi < nn; ++bi) {
    for (std::size_t gi = 0; gi < nn; ++gi) {
      std::fill(coverage.begin(), coverage.end(), kStartCoverage);
      for (std::size_t ri = 0; ri < nn; ++ri) {
        const Rgb target{level[ri], level[gi], level[bi]};
        solve_coverages(inks, paper, target, coverage, scratch);
        // Red runs along a tile of n texels, blue picks the tile within the row, and green picks
        // the row. For n = 2, the texel at red 1, green 0, blue 1 is number 3 and starts at byte
        // 12.
        std::uint8_t* texel = &lut.data[4 * (ri + nn * bi + nn * nn * gi)];
        for (std::size_t i = 0; i < k; ++i) {
          texel[i] = static_cast<std::uint8_t>(
              std::clamp(round_to<int>(coverage[i] * 255.0f), 0, 255));
        }
      }
    }
  }
  return lut;
}

}  // namespace ondarine
