/*
 * Checks the solver that finds how much of each ink to print so that the modelled colour matches a
 * target, and the lookup table built from it. Hex colours are first made linear, since both the
 * model and the solver work on linear channels. The solver is tested on targets with known
 * answers, then against a plain second implementation. The table tests recompute single texels
 * with the solver and compare bytes, which pins both the texel layout and the order in which
 * texels are solved.
 */
#include "inks/separation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace ondarine {
namespace {

const std::vector<std::string> kDefaultInks = {"#FF48B0", "#0078BF"};

// Malformed hex text parses to black without an error, so a typo in an ink list shows up only as a
// black ink.
std::vector<Rgb> linear_inks(const std::vector<std::string>& hexes) {
  std::vector<Rgb> inks;
  for (const auto& h : hexes) inks.push_back(srgb_to_linear(parse_hex_color(h)));
  return inks;
}

const Rgb kWhite{1.0f, 1.0f, 1.0f};

TEST(SeparateInks, NoInksGiveNoCoverages) {
  EXPECT_TRUE(separate_inks({}, kWhite, Rgb{0.2f, 0.3f, 0.4f}).empty());
}

// The target is printed from the starting coverages themselves, so the residual is already below
// the stopping limit and no step is taken. That is why exact equality holds, both for the default
// start of 0.3 and for a caller's warm start.
TEST(SeparateInks, TargetAtTheStartingPointReturnsAtOnce) {
  const auto inks = linear_inks(kDefaultInks);
  const std::vector<float> start = {0.3f, 0.3f};
  const Rgb target = print_model(inks, kWhite, start);
  EXPECT_EQ(separate_inks(inks, kWhite, target), start);

  const std::vector<float> warm = {0.65f, 0.1f};
  EXPECT_EQ(separate_inks(inks, kWhite, print_model(inks, kWhite, warm), warm), warm);
}

TEST(SeparateInks, BlackAndWhiteTargetsWithTheDefaultInks) {
  const auto inks = linear_inks(kDefaultInks);
  EXPECT_EQ(separate_inks(inks, kWhite, Rgb{0.0f, 0.0f, 0.0f}), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(separate_inks(inks, kWhite, kWhite), (std::vector<float>{0.0f, 0.0f}));
}

TEST(SeparateInks, RecoversReachableCoverages) {
  const auto inks = linear_inks({"#FFE800", "#FF48B0", "#0078BF"});
  const Rgb paper = srgb_to_linear(parse_hex_color("#F5F0E6"));
  const std::vector<float> truth = {0.2f, 0.7f, 0.45f};
  const auto found = separate_inks(inks, paper, print_model(inks, paper, truth));
  ASSERT_EQ(found.size(), 3u);
  // The solver stops at a small residual or after a fixed number of steps, so the coverages come
  // back close but not exact.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(found[i], truth[i], 0.01f) << "ink " << i;
}

// Plain transcription of the damped Gauss-Newton solve: at most 14 steps, normal equations
// with 0.002 on the diagonal, elimination with partial pivoting, steps capped at 0.5.
std::vector<float> plain_separation(const std::vector<Rgb>& inks, Rgb paper, Rgb target) {
  const std::size_t k = inks.size();
  const auto ch = [](const Rgb& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; };
  std::vector<float> s(k, 0.3f);
  for (int step = 0; step < 14; ++step) {
    // The fixed arrays hold at most four inks; a larger k would write past their ends.
    float r[3], jac[3][4];
    for (int c = 0; c < 3; ++c) {
      float printed = ch(paper, c);
      // Each ink scales the channel by a factor running from 1 at no coverage to the ink's own
      // value at full coverage. An ink channel of 0.2 at coverage 0.5 gives 1 - 0.8 * 0.5 = 0.6.
      for (std::size_t i = 0; i < k; ++i) printed *= 1.0f - (1.0f - ch(inks[i], c)) * s[i];
      r[c] = printed - ch(target, c);
      for (std::size_t i = 0; i < k; ++i) {
        // The derivative for ink i is the product of the other factors times that ink's slope.
        // Dividing the printed value by ink i's factor would fail where that factor is 0, as with
        // a zero channel at full coverage.
        float v = ch(paper, c);
        for (std::size_t j = 0; j < k; ++j)
          if (j != i) v *= 1.0f - (1.0f - ch(inks[j], c)) * s[j];
        jac[c][i] = v * -(1.0f - ch(inks[i], c));
      }
    }
    // Tested before the update, so coverages that already fit are returned unchanged.
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] < 1e-7f) break;
    float a[4][4], b[4], x[4];
    for (std::size_t i = 0; i < k; ++i) {
      b[i] = -(jac[0][i] * r[0] + jac[1][i] * r[1] + jac[2][i] * r[2]);
      // Three channels cannot determine four inks, so the undamped matrix is singular there; the
      // diagonal term keeps it solvable.
      for (std::size_t j = 0; j < k; ++j)
        a[i][j] = jac[0][i] * jac[0][j] + jac[1][i] * jac[1][j] + jac[2][i] * jac[2][j] + (i == j ? 0.002f : 0.0f);
    }
    for (std::size_t c = 0; c < k; ++c) {
      std::size_t p = c;
      for (std::size_t row = c + 1; row < k; ++row)
        if (std::fabs(a[row][c]) > std::fabs(a[p][c])) p = row;
      std::swap(a[p], a[c]);
      std::swap(b[p], b[c]);
      if (a[c][c] == 0.0f) a[c][c] = 1e-9f;
      for (std::size_t row = c + 1; row < k; ++row) {
        const float f = a[row][c] / a[c][c];
        for (std::size_t col = c; col < k; ++col) a[row][col] -= f * a[c][col];
        b[row] -= f * b[c];
      }
    }
    // Back substitution runs from the last ink up, because each x[i] needs the later ones. The
    // decrement inside the condition lets the unsigned index stop after 0.
    for (std::size_t i = k; i-- > 0;) {
      float sum = b[i];
      for (std::size_t j = i + 1; j < k; ++j) sum -= a[i][j] * x[j];
      x[i] = sum / (a[i][i] == 0.0f ? 1e-9f : a[i][i]);
    }
    float largest = 0.0f;
    for (std::size_t i = 0; i < k; ++i) largest = std::max(largest, std::fabs(x[i]));
    // One scale for the whole step keeps its direction: {1.0, -0.25} becomes {0.5, -0.125}.
    const float scale = largest > 0.5f ? 0.5f / largest : 1.0f;
    for (std::size_t i = 0; i < k; ++i) s[i] = std::clamp(s[i] + x[i] * scale, 0.0f, 1.0f);
  }
  return s;
}

TEST(SeparateInks, MatchesThePlainSolve) {
  const Rgb paper = srgb_to_linear(parse_hex_color("#F5F0E6"));
  const std::vector<std::vector<std::string>> sets = {
      {"#FF48B0"}, kDefaultInks, {"#FFE800", "#FF48B0", "#0078BF"}, {"#FFE800", "#FF48B0", "#0078BF", "#1A1A1A"}};
  for (const auto& hexes : sets) {
    const auto inks = linear_inks(hexes);
    // The base-3 digits of t choose red, green and blue. For t = 14 they are 2, 1 and 1, giving
    // 0.9, 0.5 and 0.5 before linearising.
    for (int t = 0; t < 27; ++t) {
      const Rgb target{srgb_to_linear((t % 3) * 0.45f), srgb_to_linear((t / 3 % 3) * 0.4f + 0.1f),
                       srgb_to_linear((t / 9) * 0.5f)};
      // Floats are compared exactly, so even a reordering of the arithmetic on one side can fail
      // here through rounding.
      EXPECT_EQ(separate_inks(inks, paper, target), plain_separation(inks, paper, target))
          << hexes.size() << " inks, target " << t;
    }
  }
}

TEST(SeparationLut, SizeAndEmptyInkList) {
  const auto lut = build_separation_lut({}, "#FFFFFF", 24);
  EXPECT_EQ(lut.n, 24u);
  EXPECT_EQ(lut.width, 576u);
  EXPECT_EQ(lut.height, 24u);
  ASSERT_EQ(lut.data.size(), 24u * 24u * 24u * 4u);
  EXPECT_TRUE(std::all_of(lut.data.begin(), lut.data.end(), [](auto v) { return v == 0; }));
}

TEST(SeparationLut, OneInkFillsOnlyTheFirstChannel) {
  const std::vector<std::string> inks = {"#0078BF"};
  const auto lut = build_separation_lut(inks, "#FFFFFF", 8);
  // Guards against an all-zero table, which would pass the three channel checks below.
  bool any = false;
  for (std::size_t i = 0; i < lut.data.size(); i += 4) {
    any = any || lut.data[i] != 0;
    EXPECT_EQ(lut.data[i + 1], 0);
    EXPECT_EQ(lut.data[i + 2], 0);
    EXPECT_EQ(lut.data[i + 3], 0);
  }
  EXPECT_TRUE(any);
}

TEST(SeparationLut, BlackAndWhiteTexelsOfTheDefaultInks) {
  const std::uint32_t n = 24;
  const auto lut = build_separation_lut(kDefaultInks, "#FFFFFF", n);
  // The last texel of the table: 23 + 552 + 13248 = 13823, times 4 bytes.
  const std::size_t white = 4 * ((n - 1) + n * (n - 1) + n * n * (n - 1));
  EXPECT_EQ(lut.data[white + 0], 0);
  EXPECT_EQ(lut.data[white + 1], 0);
  EXPECT_EQ(lut.data[white + 2], 0);
  EXPECT_EQ(lut.data[white + 3], 0);
  EXPECT_EQ(lut.data[0], 255);
  EXPECT_EQ(lut.data[1], 255);
  EXPECT_EQ(lut.data[2], 0);
  EXPECT_EQ(lut.data[3], 0);
}

TEST(SeparationLut, TexelLayoutPutsBlueInBlocksAndGreenInRows) {
  const std::uint32_t n = 6;
  const std::vector<std::string> hexes = {"#FFE800", "#FF48B0", "#0078BF"};
  const auto lut = build_separation_lut(hexes, "#FFFFFF", n);
  const auto inks = linear_inks(hexes);
  // Texels at red index 0 are solved from the cold start, so they can be recomputed alone.
  for (const auto& [g, b] : {std::pair{1u, 4u}, std::pair{4u, 1u}, std::pair{5u, 2u}}) {
    const Rgb target{0.0f, srgb_to_linear(static_cast<float>(g) / (n - 1)),
                     srgb_to_linear(static_cast<float>(b) / (n - 1))};
    const auto cov = separate_inks(inks, kWhite, target);
    const std::size_t x = std::size_t{b} * n;  // column of red 0 in blue block b
    // For g = 1, b = 4 the column is 24 and the width 36, so the texel is 60 and the byte offset
    // 240.
    const std::size_t offset = 4 * (x + std::size_t{lut.width} * g);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(lut.data[offset + i], static_cast<std::uint8_t>(std::lround(cov[i] * 255.0f)))
          << "g " << g << " b " << b << " ink " << i;
    }
    EXPECT_EQ(lut.data[offset + 3], 0);
  }
}

TEST(SeparationLut, RedRunsWarmStartFromTheLeftNeighbour) {
  const std::uint32_t n = 8;
  const std::vector<std::string> hexes = {"#FFB511", "#3D5588"};
  const Rgb paper = srgb_to_linear(parse_hex_color("#F5F0E6"));
  const auto lut = build_separation_lut(hexes, "#F5F0E6", n);
  const auto inks = linear_inks(hexes);
  const std::uint32_t g = 3, b = 6;
  std::vector<float> previous;
  for (std::uint32_t r = 0; r < n; ++r) {
    const Rgb target{srgb_to_linear(static_cast<float>(r) / (n - 1)),
                     srgb_to_linear(static_cast<float>(g) / (n - 1)),
                     srgb_to_linear(static_cast<float>(b) / (n - 1))};
    // Carries the unrounded coverages to the next red step, so r must rise from 0. The solver
    // stops early, so a different start can end on slightly different coverages.
    previous = separate_inks(inks, paper, target, previous);
    const std::size_t offset = 4 * (r + n * b + n * n * g);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(lut.data[offset + i],
                static_cast<std::uint8_t>(std::lround(previous[i] * 255.0f)))
          << "r " << r << " ink " << i;
    }
  }
}

}  // namespace
}  // namespace ondarine
