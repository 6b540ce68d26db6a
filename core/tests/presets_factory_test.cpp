/*
 * Checks the list of built-in presets and what applying one does to a State. A preset carries a
 * key and two JSON patches, one for the pattern and one for the image. Applying it merges these
 * over default records rather than the current ones, then carries over the few settings that
 * belong to the user, such as the seed and the image scale. The last argument limits the change to
 * the pattern, and the try_ form reports a bad patch as an error.
 */
#include "presets/factory_presets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "presets/record_merge.hpp"

namespace ondarine {
namespace {

// Returns a reference into the caller's vector, so the vector must outlive it. That is why the
// tests keep the loaded list in a local instead of passing a temporary.
const FactoryPreset& find(const std::vector<FactoryPreset>& presets, const std::string& key) {
  for (const auto& p : presets) {
    if (p.key == key) return p;
  }
  throw std::runtime_error("no preset " + key);
}

// Mixes values that must survive a preset (seed, scale, max_mpx, batch) with ones that must be
// reset (quick_preset, pat.w, gamma, bright). All of them need to differ from the defaults, or a
// lost or leaked value would go unnoticed.
State custom_state() {
  State state;
  state.pat.seed = 777;
  state.pat.quick_preset = "am_round";
  state.pat.w = 64;
  state.img.scale = 55.0f;
  state.img.max_mpx = 12.0f;
  state.img.gamma = 1.8f;
  state.img.bright = 7.0f;
  state.batch.anim_fps = 30.0f;
  return state;
}

TEST(FactoryPresets, TwentyInOrder) {
  const auto presets = load_factory_presets();
  const char* keys[] = {"textile_worms", "stipple",     "mazes",        "news_am",
                        "engraving_flow", "woodcut",    "burin",        "mezzotint",
                        "riso_2",        "riso_3",      "cmyk_rosette", "bluenoise_fm",
                        "atkinson",      "galaxies",    "dark_tee",     "engraving_fine",
                        "poster_lines",  "stripes",     "riso_night",   "riso_kraft"};
  // Stops the test on a size mismatch, since the loop below indexes keys by the preset count.
  ASSERT_EQ(presets.size(), std::size(keys));
  for (std::size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(presets[i].key, keys[i]);
    EXPECT_TRUE(presets[i].pat.is_object()) << keys[i];
    EXPECT_TRUE(presets[i].img.is_object()) << keys[i];
    // A missing autoTone key reads as the fallback false, so a preset has to name it and set it to
    // true.
    EXPECT_EQ(presets[i].img.value("autoTone", false), true) << keys[i];
  }
}

TEST(FactoryPresets, ApplyKeepsSeedScaleSizeLimitAndBatch) {
  const State state = custom_state();
  for (const FactoryPreset& preset : load_factory_presets()) {
    const State next = apply_factory_preset(state, preset, false);
    EXPECT_EQ(next.pat.seed, 777) << preset.key;
    EXPECT_FALSE(next.pat.quick_preset) << preset.key;
    EXPECT_EQ(next.img.scale, 55.0f) << preset.key;
    EXPECT_EQ(next.img.max_mpx, 12.0f) << preset.key;
    EXPECT_EQ(next.batch, state.batch) << preset.key;
    // Both forms must agree. The error text is evaluated only when the assertion fails, which is
    // the one case where an error exists.
    const auto checked = try_apply_factory_preset(state, preset, false);
    ASSERT_TRUE(checked.has_value()) << preset.key << ": " << checked.error();
    EXPECT_EQ(*checked, next) << preset.key;
  }
}

// The whole image record is compared, so even gamma and bright, which a full apply resets, must
// stay at 1.8 and 7.
TEST(FactoryPresets, PatternOnlyLeavesTheImage) {
  const State state = custom_state();
  const auto presets = load_factory_presets();
  const State next = apply_factory_preset(state, find(presets, "riso_2"), true);
  EXPECT_EQ(next.img, state.img);
  EXPECT_EQ(next.pat.preset, "fingerprints");
  EXPECT_EQ(next.pat.f, 0.037f);
  EXPECT_EQ(next.pat.w, 256u);  // from the defaults, not from the current pattern
  EXPECT_EQ(next.pat.seed, 777);
}

// Gamma goes from 1.8 back to 1 and bright from 7 to 0 because the merge starts from a default
// image.
TEST(FactoryPresets, FullApplyResetsUnnamedImageSettings) {
  const State state = custom_state();
  const auto presets = load_factory_presets();
  const State next = apply_factory_preset(state, find(presets, "riso_2"), false);
  EXPECT_EQ(next.img.mode, "spot");
  ASSERT_EQ(next.img.inks.size(), 2u);
  EXPECT_EQ(next.img.inks[0], (Ink{"Fluorescent Pink", "#FF48B0", 45.0f}));
  EXPECT_EQ(next.img.inks[1], (Ink{"Blue", "#0078BF", 75.0f}));
  EXPECT_EQ(next.img.sep, "tone");
  EXPECT_EQ(next.img.lpi, 16.6f);
  EXPECT_EQ(next.img.gamma, 1.0f);
  EXPECT_EQ(next.img.bright, 0.0f);
  // Four empty slots: no plate has a pattern of its own.
  EXPECT_EQ(next.img.plate_pat, std::vector<std::optional<PatParams>>(4));
}

// The second preset is applied to the result of the first. Its size returns to 256 only because
// the pattern restarts from the defaults; merging over the current one would keep 128.
TEST(FactoryPresets, BlueNoiseTileSizeDoesNotLeakIntoTheNextPreset) {
  const auto presets = load_factory_presets();
  const State blue = apply_factory_preset(State{}, find(presets, "bluenoise_fm"), false);
  EXPECT_EQ(blue.pat.w, 128u);
  EXPECT_EQ(blue.pat.h, 128u);
  EXPECT_EQ(blue.pat.bn.sigma, 1.5f);
  const State next = apply_factory_preset(blue, find(presets, "galaxies"), false);
  EXPECT_EQ(next.pat.w, 256u);
  EXPECT_EQ(next.pat.h, 256u);
  EXPECT_EQ(next.pat.sp.arms, 2.0f);
  EXPECT_EQ(next.pat.sp.radius, 32.0f);
}

TEST(FactoryPresets, ProcessAndUnderbasePresets) {
  const auto presets = load_factory_presets();
  const State cmyk = apply_factory_preset(State{}, find(presets, "cmyk_rosette"), false);
  EXPECT_EQ(cmyk.img.mode, "cmyk");
  EXPECT_EQ(cmyk.img.angles, (std::array<float, 4>{15.0f, 75.0f, 0.0f, 45.0f}));
  EXPECT_EQ(cmyk.img.gcr, 60.0f);
  const State tee = apply_factory_preset(State{}, find(presets, "dark_tee"), false);
  EXPECT_TRUE(tee.img.under);
  EXPECT_EQ(tee.img.under_lo, 0.05f);
  EXPECT_EQ(tee.img.paper, "#141414");
}

// The pattern part is read in both modes, so a text width fails either way, while a bad ink list
// matters only to a full apply.
TEST(FactoryPresets, OutsidePresetThatDoesNotReadGivesAnError) {
  FactoryPreset bad{"mine", JsonValue::parse(R"({"w":"wide"})"), JsonValue::object()};
  EXPECT_FALSE(try_apply_factory_preset(State{}, bad, false).has_value());
  EXPECT_FALSE(try_apply_factory_preset(State{}, bad, true).has_value());
  FactoryPreset bad_image{"mine", JsonValue::object(), JsonValue::parse(R"({"inks":5})")};
  EXPECT_FALSE(try_apply_factory_preset(State{}, bad_image, false).has_value());
  // Pattern-only never reads the image part.
  EXPECT_TRUE(try_apply_factory_preset(State{}, bad_image, true).has_value());
}

TEST(FactoryPresets, CardPatternUsesTheDefaultSeed) {
  const auto presets = load_factory_presets();
  State state;
  state.pat.seed = 99;
  const FactoryPreset& news = find(presets, "news_am");
  const PatParams card = pat_params_with_override(PatParams{}, news.pat);
  EXPECT_EQ(card.seed, 1);
  PatParams applied = apply_factory_preset(state, news, true).pat;
  // Applying keeps the state's seed of 99 while the card has 1. Once the seeds are levelled the
  // two must be equal, so a card shows the same settings that the preset applies.
  applied.seed = 1;
  EXPECT_EQ(card, applied);
}

}  // namespace
}  // namespace ondarine
