// The threshold-tile builder per mode: blue noise bounds, the custom tile, the grown
// reaction-diffusion tile and the cache that keeps it, the dispatcher's modes and the errors of
// modes without a tile.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bluenoise/blue_noise.hpp"
#include "engine/pattern_cache.hpp"
#include "engine/tile_builder.hpp"
#include "field/pattern_tile.hpp"
#include "field/threshold_tile.hpp"
#include "gpu_test_support.hpp"
#include "params/record_json.hpp"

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
  // A mode read from a file may be of any length; the message quotes its start only.
  auto motif = build(with_mode(std::string(1'000'000, 'q')));
  ASSERT_FALSE(motif.has_value());
  EXPECT_EQ(motif.error(), "mode inconnu : " + std::string(200, 'q') + "\xE2\x80\xA6");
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

// A small growth with a seed no other test uses, so the process's cache starts without it.
PatParams small_growth(std::int64_t seed) {
  PatParams pat = with_mode("rd");
  pat.w = 16;
  pat.h = 16;
  pat.size = 1.0f;
  pat.time = 0.0f;
  pat.seed = seed;
  return pat;
}

TEST_F(TileBuilder, AGrownPatternIsKeptAndNeverGrownTwice) {
  const PatParams pat = small_growth(90210);
  auto first = build(pat);
  ASSERT_TRUE(first.has_value()) << first.error();
  // The same growth asked again, and asked with inputs the growth does not read: the kept
  // pattern itself comes back, no new one is grown.
  progress = 0;
  auto again = build(pat);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->raw, first->raw);
  EXPECT_EQ(progress.load(), 100u);
  EXPECT_EQ(again->tile.thresholds, first->tile.thresholds);
  EXPECT_NE(prepared_motif_cache().find(prepared_motif_key(pat, 1.0f)), nullptr);
  PatParams prepared_otherwise = pat;
  prepared_otherwise.dot_spacing = 9.0f;
  prepared_otherwise.seeds_on = false;
  auto other_preparation = build(prepared_otherwise, std::nullopt, 2.0f);
  ASSERT_TRUE(other_preparation.has_value()) << other_preparation.error();
  EXPECT_EQ(other_preparation->raw, first->raw);
  EXPECT_EQ(other_preparation->tile.thresholds,
            prepare_threshold_tile(*first->raw, prepared_otherwise, 2.0f, false, "rd").thresholds);

  // Another seed grows another pattern; a cancelled request still answers "annulé".
  auto reseeded = build(small_growth(90211));
  ASSERT_TRUE(reseeded.has_value()) << reseeded.error();
  EXPECT_NE(reseeded->raw, first->raw);
  cancel = true;
  auto cancelled = build(pat);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "annulé");
}

// A project with dotSpacing 1e39, then one with -1e39: both read as infinities that the JSON
// text writes alike, yet each shows the tile prepared for its own spacing.
TEST_F(TileBuilder, ProjectsWithOppositeInfiniteSpacingsShowTheirOwnTiles) {
  std::vector<Motif> built;
  for (const char* spacing : {"1e39", "-1e39"}) {
    auto pat = from_json_text<PatParams>(std::string(R"({"mode":"rd","w":16,"h":16,"size":1,"time":0,"seed":90212,)") +
                                         R"("seedsOn":true,"voidsOn":true,"dotStrength":1,"dotSpacing":)" + spacing +
                                         "}");
    ASSERT_TRUE(pat.has_value()) << pat.error();
    auto motif = build(*pat);
    ASSERT_TRUE(motif.has_value()) << motif.error();
    EXPECT_EQ(motif->tile.thresholds, prepare_threshold_tile(*motif->raw, *pat, 1.0f, false, "rd").thresholds)
        << spacing;
    built.push_back(std::move(*motif));
  }
  EXPECT_NE(built[0].tile.thresholds, built[1].tile.thresholds);
}

TEST(GrownPatternCache, EveryInputOfTheGrowthIsPartOfTheKey) {
  const PatParams pat = small_growth(7);
  const RdGrowthKey key = rd_growth_key(rd_plan(pat), pat);
  EXPECT_EQ(key, rd_growth_key(rd_plan(pat), pat));
  const struct {
    const char* name;
    void (*change)(PatParams&);
  } changes[] = {
      {"w", [](PatParams& p) { p.w = 32; }},
      {"h", [](PatParams& p) { p.h = 32; }},
      {"size", [](PatParams& p) { p.size = 0.5f; }},
      {"time", [](PatParams& p) { p.time = 1.0f; }},
      {"seed", [](PatParams& p) { p.seed = 8; }},
      {"seeds", [](PatParams& p) { p.seeds = 2.0f; }},
      {"noise", [](PatParams& p) { p.noise = 0.1f; }},
      {"f", [](PatParams& p) { p.f = 0.03f; }},
      {"k", [](PatParams& p) { p.k = 0.06f; }},
      {"dv", [](PatParams& p) { p.dv = 0.4f; }},
  };
  for (const auto& c : changes) {
    PatParams changed = pat;
    c.change(changed);
    EXPECT_FALSE(rd_growth_key(rd_plan(changed), changed) == key) << c.name;
  }
  // Inputs of the tile's preparation only leave the key alone.
  PatParams prepared_otherwise = pat;
  prepared_otherwise.dot_strength = 0.9f;
  prepared_otherwise.invert_pat = true;
  prepared_otherwise.interp = "linear";
  EXPECT_EQ(rd_growth_key(rd_plan(prepared_otherwise), prepared_otherwise), key);
}

TEST(GrownPatternCache, KeepsTheMostRecentlyUsedWithinItsCountAndBytes) {
  GrownPatternCache cache(3, 1000);
  auto key_of = [](std::int64_t seed) {
    const PatParams pat = small_growth(seed);
    return rd_growth_key(rd_plan(pat), pat);
  };
  std::vector<std::shared_ptr<const PatternTile>> patterns;
  for (std::int64_t seed = 1; seed <= 3; ++seed) {
    patterns.push_back(std::make_shared<PatternTile>());
    cache.keep(key_of(seed), patterns.back(), 100);
  }
  EXPECT_EQ(cache.find(key_of(1)), patterns[0]);  // now the most recently used
  cache.keep(key_of(4), std::make_shared<PatternTile>(), 100);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.find(key_of(2)), nullptr);  // the least recently used went
  EXPECT_EQ(cache.find(key_of(1)), patterns[0]);
  EXPECT_EQ(cache.find(key_of(3)), patterns[2]);
  // Keeping a key again replaces its pattern.
  auto replacement = std::make_shared<PatternTile>();
  cache.keep(key_of(3), replacement, 100);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.find(key_of(3)), replacement);
  // A large pattern pushes out the least recently used until the bytes fit; one larger than the
  // whole bound is not kept.
  cache.keep(key_of(5), std::make_shared<PatternTile>(), 850);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_NE(cache.find(key_of(3)), nullptr);
  EXPECT_EQ(cache.find(key_of(1)), nullptr);
  cache.keep(key_of(6), std::make_shared<PatternTile>(), 1001);
  EXPECT_EQ(cache.find(key_of(6)), nullptr);
  EXPECT_EQ(cached_bytes(PatternTile{std::vector<float>(10), "", 5, 2, 1.0f}), 40u);
}

// A prepared tile keeps its raw pattern alive however long the grown pattern stays, so its bytes
// count in the prepared tile's budget.
TEST(PreparedMotifCache, APreparedTileCountsItsRawPattern) {
  Motif motif;
  motif.tile.thresholds.resize(10);
  EXPECT_EQ(cached_bytes(motif), 40u);
  motif.raw = std::make_shared<PatternTile>(PatternTile{std::vector<float>(1024 * 1024), "", 1024, 1024, 1.0f});
  EXPECT_EQ(cached_bytes(motif), 40u + (std::size_t{4} << 20));
}

TEST(PreparedMotifCache, KeyHoldsTheWholeRecordAndTheScale) {
  const PatParams pat = small_growth(7);
  EXPECT_EQ(prepared_motif_key(pat, 1.5f), prepared_motif_key(pat, 1.5f));
  EXPECT_NE(prepared_motif_key(pat, 1.5f), prepared_motif_key(pat, 1.5000001f));
  PatParams prepared_otherwise = pat;
  prepared_otherwise.dot_strength = 0.9f;
  EXPECT_NE(prepared_motif_key(prepared_otherwise, 1.5f), prepared_motif_key(pat, 1.5f));
}

// Numbers that the JSON text writes alike (NaN and both infinities as null) give keys of their
// own, at the top of the record and within a sub-record.
TEST(PreparedMotifCache, NonFiniteNumbersKeyByTheirBits) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* field;
    float PatParams::*member;
    float AmParams::*am_member;
  } fields[] = {{"dotSpacing", &PatParams::dot_spacing, nullptr}, {"am.cell", nullptr, &AmParams::cell}};
  for (const auto& field : fields) {
    std::vector<std::string> keys;
    for (const float value : {inf, -inf, nan, -nan}) {
      PatParams pat = small_growth(7);
      if (field.member) pat.*field.member = value;
      if (field.am_member) pat.am.*field.am_member = value;
      keys.push_back(prepared_motif_key(pat, 1.5f));
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
      for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << field.field << i << j;
  }
}

// The growth reads its uniform block byte for byte; a change in any of its words is another
// growth.
TEST(GrownPatternCache, EveryWordOfTheSimulationBlockIsPartOfTheKey) {
  const PatParams pat = small_growth(7);
  const RdGrowthKey key = rd_growth_key(rd_plan(pat), pat);
  for (std::size_t word = 0; word < sizeof(SimBlock) / sizeof(float); ++word) {
    RdGrowthKey changed = key;
    auto words = std::bit_cast<std::array<std::uint32_t, sizeof(SimBlock) / 4>>(changed.block);
    words[word] ^= 1u;
    changed.block = std::bit_cast<SimBlock>(words);
    EXPECT_FALSE(changed == key) << word;
  }
}

}  // namespace
}  // namespace ondarine
