/*
 * Runs error diffusion on small RGBA images and looks at the printed dots, where 255 is ink and 0
 * is paper. A plain version of the method gives the expected output for each named kernel, with
 * and without serpentine rows, at several strengths and channel counts. Other tests work single
 * pixels by hand or pin the rules on seeds, alpha, unknown names and short input. The kernel table
 * is checked on its own at the end, because the plain version takes its kernels from the same
 * function.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dither/error_diffusion.hpp"

namespace ondarine {
namespace {

// Fills all four bytes of each pixel, alpha included, with the same value.
std::vector<std::uint8_t> uniform_image(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  return std::vector<std::uint8_t>(std::size_t{w} * h * 4, value);
}

DitherParams params(std::string algo, bool serpentine, float strength) {
  DitherParams p;
  p.algo = std::move(algo);
  p.serpentine = serpentine;
  p.strength = strength;
  return p;
}

// Steps through one of the four interleaved channels and counts its ink, checking on the way that
// each sample is fully on or off.
std::size_t ink_in_channel(const std::vector<std::uint8_t>& out, std::uint32_t channel) {
  std::size_t ink = 0;
  for (std::size_t i = channel; i < out.size(); i += 4) {
    EXPECT_TRUE(out[i] == 0 || out[i] == 255);
    ink += out[i] == 255;
  }
  return ink;
}

// Plain transcription of the method: one plate at a time over a whole-image error buffer, one
// xorshift stream running on from plate to plate.
std::vector<std::uint8_t> plain_error_diffusion(const std::vector<std::uint8_t>& in, std::uint32_t w, std::uint32_t h,
                                                std::uint32_t channels, const DitherParams& p, std::uint64_t seed) {
  const DiffusionKernel k = diffusion_kernel(p.algo);
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 0);
  // The cast keeps the low 32 bits of the seed. An xorshift state of 0 would stay 0 for ever, so 0
  // is replaced by 1.
  std::uint32_t z = static_cast<std::uint32_t>(seed);
  if (z <= 1) z = 1;
  std::vector<float> err(std::size_t{w} * h);
  const std::uint32_t n = std::min<std::uint32_t>(channels, 4);
  for (std::uint32_t c = 0; c < n; ++c) {
    // Each plate starts without error from the one before, while z is deliberately left running.
    std::fill(err.begin(), err.end(), 0.0f);
    for (std::int64_t y = 0; y < h; ++y) {
      const bool rtl = p.serpentine && y % 2 == 1;
      for (std::int64_t i = 0; i < w; ++i) {
        // In serpentine mode the odd rows are walked from the right edge to the left.
        const std::int64_t x = rtl ? w - 1 - i : i;
        // The error buffer already holds what earlier pixels passed to this one, so the visiting
        // order is part of the result.
        const float v = in[(y * w + x) * 4 + c] / 255.0f + err[y * w + x];
        float t = 0.5f;
        // At full strength the threshold stays at 0.5 and no random number is drawn, which is why
        // the seed then has no effect.
        if (p.strength < 1.0f) {
          z ^= z << 13;
          z ^= z >> 17;
          z ^= z << 5;
          // Shifts the threshold by at most 0.01 to either side of 0.5.
          t = 0.5f + 0.02f * static_cast<float>(z / 4294967296.0 - 0.5);
        }
        const float printed = v >= t ? 1.0f : 0.0f;
        out[(y * w + x) * 4 + c] = v >= t ? 255 : 0;
        // Ink where v is 0.6 leaves -0.4, so the neighbours print less; paper where v is 0.4
        // leaves +0.4 and they print more.
        const float e = (v - printed) * p.strength;
        for (const DiffusionTap& tap : k.taps) {
          // The horizontal offset is mirrored in a right-to-left row, so that error still goes to
          // pixels not yet visited.
          const std::int64_t tx = rtl ? x - tap.dx : x + tap.dx, ty = y + tap.dy;
          // Error that would leave the image is dropped; the other taps do not get a larger share
          // for it.
          if (ty >= h || tx < 0 || tx >= w) continue;
          err[ty * w + tx] = tap.weight * e / k.divisor + err[ty * w + tx];
        }
      }
    }
  }
  // With fewer than four plates alpha is made opaque. With four it holds the fourth plate and must
  // be left as it is.
  if (n < 4)
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

std::vector<std::uint8_t> ramp(std::uint32_t w, std::uint32_t h);

TEST(ErrorDiffusion, MatchesThePlainMethod) {
  // The odd sides, 37 and 23, make rows end in both directions at the borders and finish on a
  // left-to-right row.
  const auto image = ramp(37, 23);
  for (const char* algo : {"fs", "jjn", "stucki", "burkes", "sierra", "sierralite", "atkinson"})
    for (bool serpentine : {false, true})
      for (float strength : {1.0f, 0.5f, 0.0f})
        for (std::uint32_t channels : {1u, 2u, 3u, 4u}) {
          const auto p = params(algo, serpentine, strength);
          ASSERT_EQ(error_diffuse(image, 37, 23, channels, p, 12345), plain_error_diffusion(image, 37, 23, channels, p, 12345))
              << algo << " " << serpentine << " " << strength << " " << channels;
        }
}

TEST(ErrorDiffusion, NoDiffusionAtStrengthZeroUsesTheJitteredThresholdAlone) {
  // The jittered threshold stays within 0.49 .. 0.51.
  const auto light = error_diffuse(uniform_image(64, 32, 120), 64, 32, 1, params("fs", true, 0.0f), 7);
  // 120 / 255 = 0.471 lies below the whole band, so nothing prints; 140 / 255 = 0.549 below lies
  // above it, so every pixel prints.
  EXPECT_EQ(ink_in_channel(light, 0), 0u);
  const auto dark = error_diffuse(uniform_image(64, 32, 140), 64, 32, 1, params("fs", true, 0.0f), 7);
  EXPECT_EQ(ink_in_channel(dark, 0), 64u * 32u);
}

TEST(ErrorDiffusion, MidGreyGivesAboutHalfInk) {
  // Atkinson is not in this list: it passes on 6/8 of the error, so its ink share need not match
  // the tone.
  for (const char* algo : {"fs", "jjn", "stucki", "burkes", "sierra", "sierralite"}) {
    const auto out = error_diffuse(uniform_image(64, 64, 128), 64, 64, 1, params(algo, true, 1.0f), 1);
    const double share = static_cast<double>(ink_in_channel(out, 0)) / (64.0 * 64.0);
    EXPECT_NEAR(share, 128.0 / 255.0, 0.01) << algo;
  }
}

// A tone of 0 or 1 is printed exactly and leaves no error, and the jittered threshold never
// reaches either value, so strength and kernel make no difference.
TEST(ErrorDiffusion, SolidTonesStaySolid) {
  for (float strength : {0.0f, 0.5f, 1.0f}) {
    for (const char* algo : {"fs", "atkinson", "jjn"}) {
      EXPECT_EQ(ink_in_channel(error_diffuse(uniform_image(20, 10, 0), 20, 10, 2, params(algo, true, strength), 3), 0), 0u);
      EXPECT_EQ(ink_in_channel(error_diffuse(uniform_image(20, 10, 255), 20, 10, 2, params(algo, true, strength), 3), 1),
                200u);
    }
  }
}

std::vector<std::uint8_t> ramp(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> image(std::size_t{w} * h * 4);
  // The i / 7 term keeps the bytes from simply repeating every 256, and neighbouring channels get
  // different values.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 37 + i / 7) % 256);
  return image;
}

TEST(ErrorDiffusion, SeedMattersOnlyBelowFullStrength) {
  const auto image = ramp(40, 30);
  const auto full = params("fs", true, 1.0f);
  EXPECT_EQ(error_diffuse(image, 40, 30, 3, full, 5), error_diffuse(image, 40, 30, 3, full, 99));
  const auto half = params("fs", true, 0.5f);
  EXPECT_NE(error_diffuse(image, 40, 30, 3, half, 5), error_diffuse(image, 40, 30, 3, half, 99));
  // Seeds 0 and 1 start the same stream; so does any seed whose low 32 bits are 0 or 1.
  const auto one = error_diffuse(image, 40, 30, 3, half, 1);
  EXPECT_EQ(error_diffuse(image, 40, 30, 3, half, 0), one);
  EXPECT_EQ(error_diffuse(image, 40, 30, 3, half, std::uint64_t{1} << 32), one);
  EXPECT_EQ(error_diffuse(image, 40, 30, 3, half, (std::uint64_t{7} << 32) | 1), one);
  EXPECT_EQ(error_diffuse(image, 40, 30, 3, half, (std::uint64_t{7} << 32) | 5),
            error_diffuse(image, 40, 30, 3, half, 5));
}

TEST(ErrorDiffusion, ChannelsBeyondTheCountStayEmptyAndAlphaIsOpaque) {
  const auto image = uniform_image(16, 8, 200);
  const auto one = error_diffuse(image, 16, 8, 1, params("fs", true, 1.0f), 1);
  ASSERT_EQ(one.size(), image.size());
  EXPECT_GT(ink_in_channel(one, 0), 0u);
  for (std::size_t p = 0; p < 16 * 8; ++p) {
    EXPECT_EQ(one[p * 4 + 1], 0);
    EXPECT_EQ(one[p * 4 + 2], 0);
    EXPECT_EQ(one[p * 4 + 3], 255);
  }
  // With no channel to dither the result is still a full-size image: empty plates under an opaque
  // alpha.
  const auto none = error_diffuse(image, 16, 8, 0, params("fs", true, 1.0f), 1);
  for (std::size_t p = 0; p < 16 * 8; ++p) {
    EXPECT_EQ(none[p * 4], 0);
    EXPECT_EQ(none[p * 4 + 3], 255);
  }
}

TEST(ErrorDiffusion, FourChannelsPutTheFourthPlateInAlpha) {
  std::vector<std::uint8_t> image(12 * 6 * 4, 0);
  // The fourth plate holds pure 0 and 255, which leave no error, so the output must equal the
  // input sample for sample.
  for (std::size_t p = 0; p < 12 * 6; ++p) image[p * 4 + 3] = p % 3 == 0 ? 255 : 0;
  const auto out = error_diffuse(image, 12, 6, 4, params("fs", false, 1.0f), 1);
  for (std::size_t p = 0; p < 12 * 6; ++p) EXPECT_EQ(out[p * 4 + 3], p % 3 == 0 ? 255 : 0) << p;
  // More than four channels dither four.
  EXPECT_EQ(error_diffuse(image, 12, 6, 9, params("fs", false, 1.0f), 1), out);
}

TEST(ErrorDiffusion, JitterContinuesAcrossChannels) {
  // Identical red and green planes at the middle of the jitter band: only the continuing
  // xorshift stream can tell them apart.
  const auto out = error_diffuse(uniform_image(48, 48, 128), 48, 48, 2, params("fs", true, 0.0f), 11);
  std::size_t differing = 0;
  // 128 / 255 = 0.502 is inside the band of 0.49 to 0.51, and strength 0 passes no error, so the
  // drawn threshold alone decides each pixel.
  for (std::size_t p = 0; p < 48 * 48; ++p) differing += out[p * 4] != out[p * 4 + 1];
  EXPECT_GT(differing, 0u);
}

TEST(ErrorDiffusion, UnknownNamesDiffuseLikeFloydSteinberg) {
  const auto image = ramp(33, 17);
  const auto fs = error_diffuse(image, 33, 17, 2, params("fs", true, 1.0f), 1);
  // Names are matched exactly: even "FS" in capitals counts as unknown.
  for (const char* other : {"FS", "floyd", ""}) EXPECT_EQ(error_diffuse(image, 33, 17, 2, params(other, true, 1.0f), 1), fs);
  EXPECT_NE(error_diffuse(image, 33, 17, 2, params("jjn", true, 1.0f), 1), fs);
}

// One row of three pixels, worked by hand.
std::vector<std::uint8_t> row_image(std::initializer_list<std::uint8_t> row0, std::initializer_list<std::uint8_t> row1) {
  // Values go into channel 0 and the other three bytes stay 0. Pixel x of row y is therefore read
  // at (y * 3 + x) * 4, which makes row 1, pixel 1 the sample at 4 * 4.
  std::vector<std::uint8_t> image;
  for (auto row : {row0, row1})
    for (std::uint8_t v : row) image.insert(image.end(), {v, 0, 0, 0});
  return image;
}

TEST(ErrorDiffusion, SerpentineRowsRunRightToLeftWithTheKernelMirrored) {
  // Row 0 is blank and passes no error. In row 1, pixel 2 (100 = 0.392) prints nothing; run
  // right to left, 7/16 of its error lifts pixel 1 (90 = 0.353) to 0.524: ink. Run left to right,
  // pixel 1 prints nothing and pushes pixel 2 to 0.547: ink.
  const auto image = row_image({0, 0, 0}, {0, 90, 100});
  const auto serpentine = error_diffuse(image, 3, 2, 1, params("fs", true, 1.0f), 1);
  EXPECT_EQ(serpentine[4 * 4], 255);
  EXPECT_EQ(serpentine[5 * 4], 0);
  const auto straight = error_diffuse(image, 3, 2, 1, params("fs", false, 1.0f), 1);
  EXPECT_EQ(straight[4 * 4], 0);
  EXPECT_EQ(straight[5 * 4], 255);
}

TEST(ErrorDiffusion, LowerTapsAreMirroredInARightToLeftRow) {
  // Two columns, three rows; only row 1 pixel 1 (100 = 0.392) and row 2 pixel 1 (85 = 0.333)
  // hold ink density. Right to left, row 1 pixel 0 inherits 7/16 of 0.392 (0.172) and, mirrored,
  // sends 3/16 of it down-right, so row 2 pixel 1 ends at 0.333 + 0.123 + 0.032 + 0.034 = 0.522:
  // ink. Left to right, row 1 pixel 0 has no error and row 2 pixel 1 only reaches 0.488.
  std::vector<std::uint8_t> image(2 * 3 * 4, 0);
  image[(1 * 2 + 1) * 4] = 100;
  image[(2 * 2 + 1) * 4] = 85;
  EXPECT_EQ(error_diffuse(image, 2, 3, 1, params("fs", true, 1.0f), 1)[(2 * 2 + 1) * 4], 255);
  EXPECT_EQ(error_diffuse(image, 2, 3, 1, params("fs", false, 1.0f), 1)[(2 * 2 + 1) * 4], 0);
}

TEST(ErrorDiffusion, AtkinsonPassesOnLessError) {
  // Pixel 0 (100 = 0.392) prints nothing. Floyd-Steinberg gives pixel 1 (110 = 0.431) 7/16 of
  // that error (0.603: ink); Atkinson only 1/8 (0.480: paper).
  const auto image = row_image({100, 110, 0}, {0, 0, 0});
  // Index 4 is channel 0 of pixel 1, the neighbour that receives the error.
  EXPECT_EQ(error_diffuse(image, 3, 2, 1, params("fs", false, 1.0f), 1)[4], 255);
  EXPECT_EQ(error_diffuse(image, 3, 2, 1, params("atkinson", false, 1.0f), 1)[4], 0);
}

TEST(ErrorDiffusion, EmptyAndShortInputs) {
  EXPECT_TRUE(error_diffuse({}, 0, 5, 1, DitherParams{}, 1).empty());
  EXPECT_TRUE(error_diffuse(uniform_image(4, 4, 9), 4, 0, 1, DitherParams{}, 1).empty());
  // A buffer shorter than W x H x 4 is refused instead of read past its end.
  const auto image = uniform_image(4, 4, 9);
  // A 4 x 4 image needs 64 bytes and gets 60; the answer is an empty result.
  EXPECT_TRUE(error_diffuse(std::span(image).first(60), 4, 4, 1, DitherParams{}, 1).empty());
}

TEST(ErrorDiffusion, KernelTable) {
  struct Case {
    const char* algo;
    std::size_t taps;
    float divisor;
    float weight_sum;
  };
  // Atkinson's weights add up to 6 over a divisor of 8, so a quarter of the error is lost. For the
  // other kernels the sum equals the divisor and the whole error is passed on.
  for (const Case c : {Case{"fs", 4, 16, 16}, Case{"jjn", 12, 48, 48}, Case{"stucki", 12, 42, 42},
                       Case{"burkes", 7, 32, 32}, Case{"sierra", 10, 32, 32}, Case{"sierralite", 3, 4, 4},
                       Case{"atkinson", 6, 8, 6}, Case{"other", 4, 16, 16}}) {
    const DiffusionKernel k = diffusion_kernel(c.algo);
    EXPECT_EQ(k.taps.size(), c.taps) << c.algo;
    EXPECT_EQ(k.divisor, c.divisor) << c.algo;
    float sum = 0.0f;
    for (const DiffusionTap& t : k.taps) {
      sum += t.weight;
      EXPECT_GE(t.dy, 0);
      // A tap in the current row must point ahead. One pointing at the pixel itself or behind it
      // would add error to a pixel that has already been printed.
      EXPECT_TRUE(t.dy > 0 || t.dx > 0) << c.algo;
    }
    EXPECT_EQ(sum, c.weight_sum) << c.algo;
  }
}

}  // namespace
}  // namespace ondarine
