/*
 * Checks pat_params_with_override, which lays a JSON patch over a base PatParams and returns a new
 * record, leaving both inputs as they were. A patch that cannot be read ends the process.
 */
#include "presets/record_merge.hpp"

#include <gtest/gtest.h>

namespace ondarine {
namespace {

JsonValue parse(const char* text) { return JsonValue::parse(text); }

// Naming only the shape must leave the other am values at their defaults. The copy taken
// beforehand shows that the patch is not altered.
TEST(PatParamsWithOverride, SubRecordPatchKeepsTheOtherDefaults) {
  const JsonValue patch = parse(R"({"mode":"am","am":{"shape":"line"}})");
  const JsonValue before = patch;
  const PatParams base;
  const PatParams card = pat_params_with_override(base, patch);
  PatParams expected;
  expected.mode = "am";
  expected.am.shape = "line";
  EXPECT_EQ(card, expected);
  EXPECT_EQ(card.seed, 1);
  EXPECT_EQ(patch, before);
  EXPECT_EQ(base, PatParams{});
}

// Null clears a key that the base holds, and a text sets one.
TEST(PatParamsWithOverride, PresetKeyNullOrText) {
  PatParams base;
  base.quick_preset = "am_line";
  EXPECT_FALSE(pat_params_with_override(base, parse(R"({"_preset":null})")).quick_preset);
  EXPECT_EQ(pat_params_with_override(PatParams{}, parse(R"({"_preset":"bc"})")).quick_preset,
            "bc");
}

TEST(PatParamsWithOverride, UnknownKeysAndEmptyPatchGiveTheBase) {
  EXPECT_EQ(pat_params_with_override(PatParams{}, parse(R"({"nope":{"a":1}})")), PatParams{});
  PatParams base;
  base.mode = "ln";
  base.ln.period = 9.0f;
  EXPECT_EQ(pat_params_with_override(base, JsonValue::object()), base);
}

// The 3 replaces the whole sub-record, which then cannot be read as one.
TEST(PatParamsWithOverrideDeathTest, SubRecordGivenAsNumberStops) {
  EXPECT_DEATH(pat_params_with_override(PatParams{}, parse(R"({"sp":3})")), "json");
}

}  // namespace
}  // namespace ondarine
