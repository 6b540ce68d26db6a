/*
 * Checks the quick patterns, which are looked up by key and built from default PatParams plus a
 * small patch, the caller's seed and the key itself. An unknown key gives an empty optional.
 */
#include "presets/quick_presets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ondarine {
namespace {

// Comparing the whole record shows that "bc" changes nothing beyond these three fields.
TEST(QuickPatternPreset, RockerSetsModeSeedAndKey) {
  const auto pattern = quick_pattern_preset("bc", 42);
  ASSERT_TRUE(pattern.has_value());
  PatParams expected;
  expected.mode = "bc";
  expected.seed = 42;
  expected.quick_preset = "bc";
  EXPECT_EQ(*pattern, expected);
}

// Sub-records are compared whole, so a stray change in a value the patch does not name would show
// up. A negative seed passes through as given.
TEST(QuickPatternPreset, SnippetValuesAreMergedOverTheDefaults) {
  const auto fp = quick_pattern_preset("rd_fp", -3);
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->mode, "rd");
  EXPECT_EQ(fp->preset, "fingerprints");
  EXPECT_EQ(fp->f, 0.037f);
  EXPECT_EQ(fp->k, 0.06f);
  EXPECT_EQ(fp->seed, -3);

  const auto line = quick_pattern_preset("am_line", 1);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->am, (AmParams{"line", 6.0f, 1.6f}));

  const auto wavy = quick_pattern_preset("ln_wavy", 1);
  ASSERT_TRUE(wavy);
  EXPECT_EQ(wavy->ln, (LinesParams{"wavy", 8.0f, 3.0f, 40.0f, 0.1f, 0.0f, "90", 1.0f}));

  // This key sets a 128 by 128 tile and leaves the bn values at their defaults.
  const auto bn = quick_pattern_preset("bn", 1);
  ASSERT_TRUE(bn);
  EXPECT_EQ(bn->w, 128u);
  EXPECT_EQ(bn->h, 128u);
  EXPECT_EQ(bn->bn, BlueParams{});
}

TEST(QuickPatternPreset, EveryKeyBuildsAndUnknownKeysGiveNone) {
  const char* expected_keys[] = {"am_round", "am_line", "am_ellipse", "rd_worms",
                                 "rd_fp",    "rd_spots", "ln_fine",   "ln_wavy",
                                 "bc",       "bn",       "sp_pin"};
  // Equal sizes are required first, because the loop indexes both lists.
  ASSERT_EQ(quick_preset_keys().size(), std::size(expected_keys));
  for (std::size_t i = 0; i < std::size(expected_keys); ++i) {
    EXPECT_EQ(quick_preset_keys()[i], expected_keys[i]);
    const auto pattern = quick_pattern_preset(expected_keys[i], 5);
    ASSERT_TRUE(pattern) << expected_keys[i];
    EXPECT_EQ(pattern->quick_preset, expected_keys[i]);
    EXPECT_EQ(pattern->seed, 5);
  }
  EXPECT_EQ(quick_pattern_preset("sp_pin", 1)->mode, "sp");
  // Lookup is exact: case counts, and a trailing space is not trimmed.
  for (const std::string key : {"xyz", "", "BC", "bc "}) {
    EXPECT_FALSE(quick_pattern_preset(key, 1)) << key;
  }
}

}  // namespace
}  // namespace ondarine
