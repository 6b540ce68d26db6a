// The uniform blocks the render driver writes for the resample, blur, clean and morph passes.
#include <gtest/gtest.h>

#include <limits>

#include "gpu/simple_passes.hpp"

namespace ondarine {
namespace {

// Checks on the CPU, without a device, how panel values become the uniform blocks of four passes.
// Each test feeds a builder values inside and outside its range and compares the rounded and
// limited fields, so these tables fix the rounding and the limits.
TEST(ResampleUniforms, SamplesFollowTheShrinkFactorUpToEight) {
  struct Case {
    std::uint32_t source_width, out_width;
    std::int32_t samples;
  };
  // The ratio of widths is rounded up: 2001 / 1000 gives 3. It is held between 1 and 8, so
  // enlarging takes one sample and a ratio of 20 takes eight.
  const Case cases[] = {{2000, 1000, 2}, {2001, 1000, 3}, {20000, 1000, 8}, {500, 1000, 1}, {1000, 1000, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(resample_uniforms(c.out_width, 10, c.source_width, 10, "spot").samples, c.samples) << c.source_width;
  const ResampleUniforms k = resample_uniforms(600, 400, 1200, 800, "k");
  EXPECT_EQ(k.gray, 1);
  EXPECT_EQ(k.size[0], 600.0f);
  EXPECT_EQ(k.src[1], 800.0f);
  EXPECT_EQ(resample_uniforms(600, 400, 1200, 800, "cmyk").gray, 0);
  EXPECT_EQ(resample_uniforms(600, 400, 1200, 800, "K").gray, 0);  // exactly "k" only
}

TEST(BlurUniforms, SharpeningAndRoundingRadii) {
  struct Case {
    float sharp_radius;
    float sigma;
    std::int32_t r;
  };
  // The radius is three sigmas rounded up, at most 30: 1.5 gives 4.5 and so 5, while 20 would give
  // 60. Sigma is at least 0.3, which NaN also falls back to.
  const Case cases[] = {{1.5f, 1.5f, 5}, {0.0f, 0.3f, 1}, {20.0f, 20.0f, 30}, {std::numeric_limits<float>::quiet_NaN(), 0.3f, 1}};
  for (const Case& c : cases) {
    const auto runs = sharpen_blur_runs(100, 50, c.sharp_radius);
    for (const BlurUniforms& run : runs) {
      EXPECT_EQ(run.sigma, c.sigma) << c.sharp_radius;
      EXPECT_EQ(run.r, c.r) << c.sharp_radius;
      EXPECT_EQ(run.thresh, 0);
    }
    // The first run blurs along x and the second along y.
    EXPECT_EQ(runs[0].dir[0], 1.0f);
    EXPECT_EQ(runs[1].dir[1], 1.0f);
  }
  const auto rounding = round_blur_runs(100, 50, 1.0f, 1.0f);
  EXPECT_EQ(rounding[0].sigma, 0.35f);
  EXPECT_EQ(rounding[0].r, 2);
  EXPECT_EQ(rounding[0].thresh, 0);
  // Only the second run thresholds, once both directions are blurred.
  EXPECT_EQ(rounding[1].thresh, 1);
  EXPECT_EQ(round_blur_runs(100, 50, 40.0f, 3.0f)[0].r, 24);  // sigma 36 would ask for 108 taps
}

TEST(CleanUniforms, RadiusIsRoundedAndHeldToThePanelRange) {
  // Halves round up, not to even: 2.5 gives 3. The result is held to 0 to 3.
  const std::pair<float, std::int32_t> cases[] = {{0.4f, 0}, {0.5f, 1}, {1.0f, 1}, {2.5f, 3}, {7.0f, 3}, {-2.0f, 0}};
  for (const auto& [clean, n] : cases) EXPECT_EQ(clean_uniforms(8, 8, clean).n, n) << clean;
}

TEST(MorphUniforms, ChokeAndUnderbaseRadii) {
  auto radii = [](const MorphUniforms& u) { return std::array{u.r[0], u.r[1], u.r[2], u.r[3]}; };
  // Halves round away from zero, so -1.5 gives -2. Without an underbase slot, the last argument is
  // ignored.
  EXPECT_EQ(radii(morph_uniforms(8, 8, -1.5f, std::nullopt, 2.0f)), (std::array{-2, -2, -2, -2}));
  EXPECT_EQ(radii(morph_uniforms(8, 8, 1.0f, std::nullopt, 2.0f)), (std::array{1, 1, 1, 1}));
  // Slot 1 takes the negated underbase value instead of the general choke.
  EXPECT_EQ(radii(morph_uniforms(8, 8, 0.0f, 1, 2.0f)), (std::array{0, -2, 0, 0}));
  EXPECT_EQ(radii(morph_uniforms(8, 8, 1.0f, 2, 0.0f)), (std::array{1, 1, 0, 1}));
  // Values from a file beyond the panels' ranges are held to them.
  EXPECT_EQ(radii(morph_uniforms(8, 8, 9.0f, 1, 15.0f)), (std::array{6, -10, 6, 6}));
  EXPECT_EQ(radii(morph_uniforms(8, 8, -9.0f, 1, -3.0f)), (std::array{-6, 0, -6, -6}));
  EXPECT_FALSE(morph_needed(morph_uniforms(8, 8, 0.0f, std::nullopt, 2.0f)));
  // 0.4 rounds to 0, leaving all four radii zero, so the pass can be skipped.
  EXPECT_FALSE(morph_needed(morph_uniforms(8, 8, 0.4f, 1, 0.0f)));
  EXPECT_TRUE(morph_needed(morph_uniforms(8, 8, 0.0f, 1, 2.0f)));
}

}  // namespace
}  // namespace ondarine
