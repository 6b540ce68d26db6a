#include "spirals/spirals_tile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/mulberry32.hpp"

namespace ondarine {
namespace {

TEST(SpiralsTile, Attempts) {
  EXPECT_EQ(spiral_attempts(256, 256, 48), 1188u);
  EXPECT_EQ(spiral_attempts(256, 256, 4), 163890u);
  EXPECT_EQ(spiral_attempts(256, 256, 1), 163890u);
  EXPECT_EQ(spiral_attempts(256, 256, std::numeric_limits<float>::quiet_NaN()), 163890u);
  EXPECT_EQ(spiral_attempts(256, 256, 1e30f), 51u);
}

TEST(SpiralsTile, FixedDirectionsDrawNoSign) {
  SpiralParams p;
  p.wrap = 0.0f;  // without winding the sign does not show
  p.dir = "cw";
  const auto cw = spirals_tile(96, 80, p, 5);
  p.dir = "ccw";
  EXPECT_EQ(spirals_tile(96, 80, p, 5).values, cw.values);
  // Any other text, capitals included, draws a sign per spiral and so moves the later centres.
  p.dir = "random";
  const auto random = spirals_tile(96, 80, p, 5);
  EXPECT_NE(random.values, cw.values);
  p.dir = "CW";
  EXPECT_EQ(spirals_tile(96, 80, p, 5).values, random.values);
}

TEST(SpiralsTile, SpacingControlsTheCount) {
  SpiralParams p;
  p.spacing = 40.0f;
  const auto sparse = spirals_tile(200, 200, p, 1);
  p.spacing = 12.0f;
  const auto dense = spirals_tile(200, 200, p, 1);
  EXPECT_GT(sparse.spiral_count, 0u);
  EXPECT_GT(dense.spiral_count, 4 * sparse.spiral_count);
  p.spacing = 1.0f;
  EXPECT_EQ(spirals_tile(64, 64, p, 1).values, (p.spacing = 4.0f, spirals_tile(64, 64, p, 1).values));
}

TEST(SpiralsTile, SameParametersSameTile) {
  SpiralParams p;
  p.arms_random = true;
  p.wrap_random = true;
  EXPECT_EQ(spirals_tile(100, 70, p, 77).values, spirals_tile(100, 70, p, 77).values);
  EXPECT_NE(spirals_tile(100, 70, p, 77).values, spirals_tile(100, 70, p, 78).values);
}

// One spiral only: its spacing exceeds the tile, so every later candidate is too close.
struct SingleSpiral {
  float cx;
  float cy;
};

SingleSpiral first_centre(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Mulberry32 rng(stream_start(seed, 101, 3));
  const float x = static_cast<float>(rng.next()) * static_cast<float>(w);
  const float y = static_cast<float>(rng.next()) * static_cast<float>(h);
  return {x, y};
}

float torus(float d, float size) {
  if (d > size / 2) return d - size;
  if (d < -size / 2) return d + size;
  return d;
}

TEST(SpiralsTile, StraightRaysInsideTheRadiusAndAFadeOutside) {
  const std::uint32_t w = 64;
  const std::uint32_t h = 48;
  SpiralParams p;
  p.arms = 1.0f;
  p.wrap = 0.0f;
  p.dir = "cw";
  p.align = true;
  p.spacing = 200.0f;
  p.radius = 10.0f;
  const SpiralsTile t = spirals_tile(w, h, p, 31);
  ASSERT_EQ(t.spiral_count, 1u);
  const SingleSpiral c = first_centre(w, h, 31);
  const float fade = 0.25f * 10.0f + 1.0f;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float vx = torus(static_cast<float>(x) - c.cx, w);
      const float vy = torus(static_cast<float>(y) - c.cy, h);
      const float r = std::sqrt(vx * vx + vy * vy);
      const float envelope = r < 10.0f ? 1.0f : std::exp(-(r - 10.0f) / fade);
      // With one arm, no winding and phase 0 the value is cos(angle) = vx / r.
      ASSERT_NEAR(t.values[y * w + x], vx / r * envelope, 2e-5f) << x << ',' << y;
    }
  }
}

TEST(SpiralsTile, CentreDrawnOnTheFarEdgeWrapsIntoTheGrid) {
  // These seeds make the first draw of x (then of y) round to exactly 1.0 as a float, putting
  // the first centre on the far edge while the tile side is a whole number of grid cells.
  for (const std::uint32_t seed : {1087931223u, 942223622u}) {
    Mulberry32 rng(stream_start(seed, 101, 3));
    const float u1 = static_cast<float>(rng.next());
    const float u2 = static_cast<float>(rng.next());
    ASSERT_TRUE(u1 == 1.0f || u2 == 1.0f) << seed;
    SpiralParams p;
    p.spacing = 16.0f;
    const SpiralsTile t = spirals_tile(64, 64, p, seed);
    EXPECT_GT(t.spiral_count, 0u);
    for (const float v : t.values) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(SpiralPreset, NamesAndValues) {
  EXPECT_EQ(*spiral_preset("pinwheels"), SpiralParams{});
  const auto turbulence = spiral_preset("turbulence");
  ASSERT_TRUE(turbulence);
  EXPECT_EQ(turbulence->preset, "turbulence");
  EXPECT_EQ(turbulence->arms, 12.0f);
  EXPECT_TRUE(turbulence->arms_random);
  EXPECT_EQ(turbulence->wrap, 30.0f);
  EXPECT_TRUE(turbulence->wrap_random);
  EXPECT_EQ(turbulence->dir, "random");
  EXPECT_FALSE(turbulence->align);
  EXPECT_EQ(turbulence->spacing, 40.0f);
  EXPECT_EQ(turbulence->radius, 30.0f);
  const auto rosettes = spiral_preset("rosettes");
  ASSERT_TRUE(rosettes);
  EXPECT_TRUE(rosettes->align);
  EXPECT_EQ(rosettes->dir, "cw");
  for (const char* name : {"whirls", "stars", "galaxies", "vinyl", "shells"}) {
    const auto p = spiral_preset(name);
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(p->preset, name);
  }
  EXPECT_EQ(spiral_preset("vinyl")->spacing, 300.0f);
  EXPECT_FALSE(spiral_preset("Pinwheels"));
  EXPECT_FALSE(spiral_preset(""));
}

}  // namespace
}  // namespace ondarine
