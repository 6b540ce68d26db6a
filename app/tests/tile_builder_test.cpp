// The threshold-tile builder per mode: blue noise bounds, the custom tile, the grown
// reaction-diffusion tile, the dispatcher's modes and the errors of modes without a tile.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "bluenoise/blue_noise.hpp"
#include "engine/tile_builder.hpp"
#include "field/pattern_tile.hpp"
#include "field/threshold_tile.hpp"
#include "gpu_test_support.hpp"

namespace ondarine {
namespace {

class TileBuilder : public GpuTest {
 protected:
  std::expected<Motif, std::string> build(const PatParams& pat, std::optional<CustomTileInput> custom = std::nullopt,
                                          float scale = 1.0f) {
    return build_motif(gpu(), pat, std::move(custom), scale, cancel, progress);
  }
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
};

PatParams with_mode(std::string mode) {
  PatParams pat;
  pat.mode = std::move(mode);
  return pat;
}

TEST_F(TileBuilder, BlueNoiseKeepsItsBoundedSizeAndTheGivenScale) {
  PatParams pat = with_mode("bn");
  pat.w = 4;
  pat.h = 500;
  pat.seed = 12;
  for (float sigma : {0.1f, std::nanf("")}) {
    pat.bn.sigma = sigma;
    auto motif = build(pat, std::nullopt, 2.5f);
    ASSERT_TRUE(motif.has_value()) << motif.error();
    EXPECT_EQ(motif->mode, "bn");
    EXPECT_EQ(motif->raw, nullptr);
    EXPECT_EQ(motif->tile.width, 8u);
    EXPECT_EQ(motif->tile.height, 160u);
    EXPECT_EQ(motif->tile.label, "void-and-cluster");
    EXPECT_EQ(motif->tile.scale_ratio, 2.5f);
    EXPECT_EQ(motif->tile.requested_scale, 2.5f);
    // A width below the least one is built with the least one.
    EXPECT_EQ(motif->tile.thresholds, blue_noise_tile(8, 160, 12, 0.5f));
  }
}

TEST_F(TileBuilder, CustomTileNeedsATileThatFillsItsSides) {
  auto missing = build(with_mode("cu"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "aucun motif personnalisé");

  PatParams pat = with_mode("cu");
  pat.cu.equalize = false;
  auto values = std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.1f});
  auto short_tile = build(pat, CustomTileInput{4, 2, values});
  ASSERT_FALSE(short_tile.has_value());
  EXPECT_EQ(short_tile.error(), "motif personnalisé invalide");
  EXPECT_FALSE(build(pat, CustomTileInput{0, 6, values}).has_value());

  auto motif = build(pat, CustomTileInput{3, 2, values});
  ASSERT_TRUE(motif.has_value()) << motif.error();
  EXPECT_EQ(motif->mode, "cu");
  ASSERT_NE(motif->raw, nullptr);
  EXPECT_EQ(motif->raw->values, *values);
  EXPECT_EQ(motif->raw->width, 3u);
  EXPECT_EQ(motif->raw->height, 2u);
  EXPECT_EQ(motif->raw->scale, 1.0f);
  // The builder let its share of the values go.
  EXPECT_EQ(values.use_count(), 1);
  // Kept as drawn: thresholds are 1 - value.
  ASSERT_EQ(motif->tile.thresholds.size(), 6u);
  EXPECT_EQ(motif->tile.thresholds[1], 0.75f);
}

TEST_F(TileBuilder, ModesWithoutAGeneratorAnswerModeInconnu) {
  for (const char* mode : {"xx", "fl", "ed", "", "r", "rdx"}) {
    auto motif = build(with_mode(mode));
    ASSERT_FALSE(motif.has_value()) << mode;
    EXPECT_EQ(motif.error(), std::string("mode inconnu : ") + mode);
  }
}

TEST_F(TileBuilder, DispatchedModesArePreparedFromTheGeneratorsTile) {
  for (const char* mode : {"ln", "bc", "sp", "am"}) {
    SCOPED_TRACE(mode);
    PatParams pat = with_mode(mode);
    pat.w = 48;
    pat.h = 40;
    auto motif = build(pat, std::nullopt, 1.5f);
    ASSERT_TRUE(motif.has_value()) << motif.error();
    EXPECT_EQ(motif->mode, mode);
    const std::optional<PatternTile> expected_raw = pattern_tile(pat);
    ASSERT_TRUE(expected_raw.has_value());
    ASSERT_NE(motif->raw, nullptr);
    EXPECT_EQ(motif->raw->values, expected_raw->values);
    EXPECT_EQ(motif->tile.thresholds, prepare_threshold_tile(*expected_raw, pat, 1.5f, false, mode).thresholds);
  }
}

TEST_F(TileBuilder, ReactionDiffusionGrowsOnTheGpuAndIsPrepared) {
  PatParams pat = with_mode("rd");
  pat.w = 8;
  pat.h = 40;
  pat.size = 2.0f;
  pat.time = 0.0f;
  auto motif = build(pat, std::nullopt, 1.0f);
  ASSERT_TRUE(motif.has_value()) << motif.error();
  EXPECT_EQ(motif->mode, "rd");
  ASSERT_NE(motif->raw, nullptr);
  EXPECT_EQ(motif->raw->width, 16u);  // the least grid side
  EXPECT_EQ(motif->raw->height, 20u);
  EXPECT_EQ(motif->raw->scale, 0.5f);
  ASSERT_EQ(motif->raw->values.size(), 16u * 20u);
  for (float v : motif->raw->values) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
  EXPECT_EQ(progress.load(), 100u);
  EXPECT_EQ(motif->tile.thresholds, prepare_threshold_tile(*motif->raw, pat, 1.0f, false, "rd").thresholds);
}

TEST_F(TileBuilder, ACancelledGrowthAnswersAnnule) {
  cancel = true;
  progress = 3;
  auto motif = build(with_mode("rd"));
  ASSERT_FALSE(motif.has_value());
  EXPECT_EQ(motif.error(), "annulé");
  EXPECT_EQ(progress.load(), 3u);
}

}  // namespace
}  // namespace ondarine
