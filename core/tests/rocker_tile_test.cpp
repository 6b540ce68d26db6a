/*
 * Exercises the rocker tile generator through its public calls. Each test sets fields of a
 * RockerParams, asks rocker_tile for a tile of a given width, height and seed, and then checks the
 * returned values, pass count and mark count. Pass count and label are also checked through
 * pattern_tile in "bc" mode, and the presets through rocker_preset. Exact pixels are not pinned:
 * the checks use bounds, or compare two tiles made with the same size and seed.
 */
#include "rocker/rocker_tile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "field/pattern_tile.hpp"

namespace ondarine {
namespace {

TEST(RockerTile, PassCountsAndLabels) {
  struct Case {
    float passes;
    std::uint32_t count;
  };
  // A request is rounded, then held between 1 and 64: 2.5 gives 3, 0.4 would round to 0 and is
  // raised to 1, and 1e9 stops at 64. NaN also counts as 1.
  const Case cases[] = {{0.4f, 1},   {2.5f, 3}, {24, 24}, {-7, 1}, {std::numeric_limits<float>::quiet_NaN(), 1},
                        {64, 64}, {1e9f, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(rocker_pass_count(c.passes), c.count) << c.passes;
    PatParams p;
    p.mode = "bc";
    p.w = 16;
    p.h = 16;
    p.bc.passes = c.passes;
    // The label must show the limited count and not the raw request, so -7 reads "1 passages".
    EXPECT_EQ(pattern_tile(p)->info, std::to_string(c.count) + " passages") << c.passes;
  }
}

TEST(RockerTile, NonNegativeWithUntouchedGapsBetweenSparseMarks) {
  RockerParams p;
  p.passes = 1;
  p.pitch = 16;
  // Narrow marks on a wide pitch in a single pass leave paper between them, which the exact 0.0
  // check below relies on.
  p.width = 0.2f;
  p.elong = 1;
  p.jitter = 0;
  const RockerTile t = rocker_tile(128, 128, p, 3);
  EXPECT_EQ(t.pass_count, 1u);
  EXPECT_GT(t.mark_count, 0u);
  EXPECT_TRUE(std::all_of(t.values.begin(), t.values.end(), [](float v) { return v >= 0.0f; }));
  EXPECT_TRUE(std::any_of(t.values.begin(), t.values.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::any_of(t.values.begin(), t.values.end(), [](float v) { return v > 0.5f; }));
}

TEST(RockerTile, MarkCountFollowsTheLatticeDensity) {
  // Each pass stamps about W H / (pitch x tooth spacing) marks.
  const RockerParams classic;
  const RockerTile t = rocker_tile(256, 256, classic, 1);
  // With 24 passes and a spacing of 4 each way this is 98304 marks, and the test allows 15 percent
  // either side.
  const double expected = 24.0 * 256.0 * 256.0 / (4.0 * 4.0);
  EXPECT_GT(static_cast<double>(t.mark_count), 0.85 * expected);
  EXPECT_LT(static_cast<double>(t.mark_count), 1.15 * expected);
}

TEST(RockerTile, OutOfRangeValuesActAsTheirLimits) {
  // Size and seed stay fixed, so two results can differ only through the changed parameter.
  const auto values = [](RockerParams p) { return rocker_tile(48, 40, p, 11).values; };
  RockerParams base;
  base.passes = 3;
  const auto with = [&](auto change) {
    RockerParams p = base;
    change(p);
    return values(p);
  };
  EXPECT_EQ(with([](RockerParams& p) { p.jitter = -1; }), with([](RockerParams& p) { p.jitter = 0; }));
  EXPECT_EQ(with([](RockerParams& p) { p.jitter = 5; }), with([](RockerParams& p) { p.jitter = 1; }));
  EXPECT_EQ(with([](RockerParams& p) { p.depth_var = -2; }), with([](RockerParams& p) { p.depth_var = 0; }));
  EXPECT_EQ(with([](RockerParams& p) { p.depth_var = 3; }), with([](RockerParams& p) { p.depth_var = 1; }));
  EXPECT_EQ(with([](RockerParams& p) { p.pitch = 1; }), with([](RockerParams& p) { p.pitch = 1.5f; }));
  EXPECT_EQ(with([](RockerParams& p) { p.bite = 0.1f; }), with([](RockerParams& p) { p.bite = 0.3f; }));
  EXPECT_EQ(with([](RockerParams& p) { p.elong = 0.2f; }), with([](RockerParams& p) { p.elong = 1; }));
  EXPECT_EQ(with([](RockerParams& p) { p.width = std::numeric_limits<float>::quiet_NaN(); }),
            with([](RockerParams& p) { p.width = 0.0f; }));
  // This is the control for the pairs above: if jitter had no effect on the tile, their equalities
  // would prove nothing.
  EXPECT_NE(with([](RockerParams& p) { p.jitter = 0.5f; }), with([](RockerParams& p) { p.jitter = 0; }));
}

TEST(RockerTile, DegenerateLatticesStampNothing) {
  // A pitch far larger than the tile rounds every lattice count to 0.
  RockerParams p;
  p.pitch = 1000;
  const RockerTile t = rocker_tile(8, 8, p, 1);
  EXPECT_EQ(t.mark_count, 0u);
  EXPECT_TRUE(std::all_of(t.values.begin(), t.values.end(), [](float v) { return v == 0.0f; }));
}

TEST(RockerTile, MarksWrapOnSmallTiles) {
  // Kernels far wider than the tile wrap around it many times without leaving it.
  RockerParams p;
  p.pitch = 6;
  p.width = 0.6f;
  p.elong = 3;
  const RockerTile t = rocker_tile(8, 9, p, 2);
  EXPECT_GT(t.mark_count, 0u);
  // The comparison is strict, so the wrapped marks must reach each pixel of the 8 x 9 tile.
  EXPECT_TRUE(std::all_of(t.values.begin(), t.values.end(), [](float v) { return v > 0.0f; }));
}

TEST(RockerTile, HugeValuesAreBounded) {
  RockerParams p;
  p.passes = 2;
  p.width = 1e9f;
  p.elong = 1e9f;
  p.pitch = 40;
  const RockerTile t = rocker_tile(256, 256, p, 1);
  EXPECT_EQ(t.pass_count, 2u);
  EXPECT_GT(t.mark_count, 0u);
  EXPECT_EQ(t.values.size(), 256u * 256u);
}

TEST(RockerPreset, NamesAndValues) {
  // The classic preset must equal a default-constructed RockerParams, its preset name included, so
  // a changed default has to be changed in both places.
  EXPECT_EQ(*rocker_preset("classic"), RockerParams{});
  const auto velvet = rocker_preset("velvet");
  ASSERT_TRUE(velvet);
  EXPECT_EQ(velvet->preset, "velvet");
  EXPECT_EQ(velvet->passes, 48.0f);
  EXPECT_EQ(velvet->pitch, 3.5f);
  EXPECT_EQ(velvet->bite, 0.8f);
  EXPECT_EQ(velvet->width, 0.36f);
  EXPECT_EQ(velvet->elong, 1.3f);
  EXPECT_EQ(velvet->jitter, 0.45f);
  EXPECT_EQ(velvet->depth_var, 0.5f);
  for (const char* name : {"fine", "coarse", "sparse"}) {
    const auto p = rocker_preset(name);
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(p->preset, name);
  }
  EXPECT_EQ(rocker_preset("coarse")->bite, 1.1f);
  // Lookup is case-sensitive, and an unknown name gives an empty result instead of a fallback
  // preset.
  EXPECT_FALSE(rocker_preset("Classic"));
  EXPECT_FALSE(rocker_preset(""));
}

}  // namespace
}  // namespace ondarine
