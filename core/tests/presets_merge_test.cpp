/*
 * Checks merging at two levels. json_merge combines raw JSON values in place, and the record
 * functions apply a patch to a PatParams or ImgParams and read the result back as a typed record.
 * Patches from outside go through the try_ forms, which return an error text, while the plain
 * forms end the process when a patch does not read.
 */
#include "presets/json_merge.hpp"
#include "presets/record_merge.hpp"

#include <gtest/gtest.h>

namespace ondarine {
namespace {

JsonValue parse(const char* text) { return JsonValue::parse(text); }

// Only objects merge: "sub" keeps x, changes y to 5 and gains z, whereas the list becomes [9]
// instead of being merged by position. A null is stored as a value and does not remove the key.
TEST(JsonMerge, ObjectsMergeKeyByKeyAndOtherValuesReplace) {
  JsonValue target = parse(R"({"a":1,"sub":{"x":1,"y":2},"list":[1,2,3],"s":"t","keep":true})");
  json_merge(target, parse(R"({"sub":{"y":5,"z":6},"list":[9],"s":{"n":1},"a":null,"new":2})"));
  EXPECT_EQ(target, parse(R"({"a":null,"sub":{"x":1,"y":5,"z":6},"list":[9],"s":{"n":1},)"
                          R"("keep":true,"new":2})"));
}

TEST(JsonMerge, NonObjectsReplaceTheWholeValue) {
  JsonValue number = 5;
  json_merge(number, parse(R"({"a":{"b":1}})"));
  EXPECT_EQ(number, parse(R"({"a":{"b":1}})"));

  JsonValue object = parse(R"({"a":1})");
  json_merge(object, JsonValue(3));
  EXPECT_EQ(object, JsonValue(3));

  JsonValue list = parse("[1,2]");
  json_merge(list, parse(R"({"a":1})"));
  EXPECT_EQ(list, parse(R"({"a":1})"));
}

TEST(JsonMerge, EmptyPatchObjectChangesNothing) {
  JsonValue target = parse(R"({"a":{"b":[1]}})");
  const JsonValue before = target;
  json_merge(target, JsonValue::object());
  EXPECT_EQ(target, before);
}

// The whole number 6 is accepted for the float field cell. The reverse does not hold: 256.0 is
// refused for w further down.
TEST(MergePatParams, SubRecordKeepsItsOtherValues) {
  PatParams record;
  record.am.shape = "ellipse";
  record.am.aspect = 2.0f;
  record.seed = 9;
  const PatParams merged = merge_pat_params(record, parse(R"({"am":{"cell":6}})"));
  PatParams expected = record;
  expected.am.cell = 6.0f;
  EXPECT_EQ(merged, expected);
}

// An array is not an object, so it replaces the record instead of merging. Its items fill the
// fields by position (mode, w, h) and the rest take defaults, which is why seed 9 and dot_area 12
// are gone.
TEST(MergePatParams, ArrayPatchIsReadAsAWholeRecord) {
  PatParams record;
  record.seed = 9;
  record.dot_area = 12;
  const auto merged = try_merge_pat_params(record, parse(R"(["am",64,32])"));
  ASSERT_TRUE(merged.has_value()) << merged.error();
  PatParams expected;
  expected.mode = "am";
  expected.w = 64;
  expected.h = 32;
  EXPECT_EQ(*merged, expected);
}

TEST(MergePatParams, OutsidePatchesOfTheWrongKindGiveErrors) {
  for (const char* patch : {R"({"w":"wide"})", R"({"w":256.0})", R"({"sp":3})", R"({"ln":null})",
                            "17", R"("am")", "null"}) {
    const auto merged = try_merge_pat_params(PatParams{}, parse(patch));
    EXPECT_FALSE(merged.has_value()) << patch;
    // The error may be read only when there is no value.
    if (!merged) {
      EXPECT_FALSE(merged.error().empty()) << patch;
    }
  }
  EXPECT_FALSE(try_merge_img_params(ImgParams{}, parse(R"({"angles":[1,2,3]})")).has_value());
}

// The path starts with "img" or "pat", adds a dot per field and an index in brackets for list
// items. In [1,2,null,"x"] the null gets through and the error falls on index 3. An array patch
// still reports the field by name, so a bad second item is "pat.w".
TEST(MergePatParams, ErrorsNameTheFieldBeforeTheReadersOwnText) {
  const struct {
    bool image;
    const char* patch;
    const char* error;
  } cases[] = {
      {true, R"({"sharpR":"x"})", R"(img.sharpR: invalid type: string "x", expected f32)"},
      {false, R"({"sp":{"arms":true}})", "pat.sp.arms: invalid type: boolean `true`, expected f32"},
      {true, R"({"inks":[{},{"angle":"x"}]})", R"(img.inks[1].angle: invalid type: string "x", expected f32)"},
      {true, R"({"angles":[1,2,null,"x"]})", R"(img.angles[3]: invalid type: string "x", expected f32)"},
      {false, R"(["am",-1])", "pat.w: invalid value: integer `-1`, expected u32"},
      // A value that fails as a whole names only the record.
      {false, "17", "pat: invalid type: integer `17`, expected struct PatParams"},
      {true, R"({"angles":[1,2,3]})", "img.angles: invalid length 3, expected an array of length 4"},
  };
  for (const auto& c : cases) {
    const std::string error = c.image ? try_merge_img_params(ImgParams{}, parse(c.patch)).error()
                                      : try_merge_pat_params(PatParams{}, parse(c.patch)).error();
    EXPECT_EQ(error, c.error) << c.patch;
  }
}

// The JSON key "_preset" maps to quick_preset, and a null there clears the "bn" held by the
// record.
TEST(MergePatParams, UnknownKeysAreSkippedAndNullPresetIsAbsent) {
  PatParams record;
  record.quick_preset = "bn";
  const PatParams merged = merge_pat_params(record, parse(R"({"foo":[1,2],"_preset":null})"));
  PatParams expected = record;
  expected.quick_preset.reset();
  EXPECT_EQ(merged, expected);
}

// The new ink names only "Mint"; its colour comes from a default Ink, not from an ink of the old
// list.
TEST(MergeImgParams, InkListIsReplacedWhole) {
  const ImgParams merged =
      merge_img_params(ImgParams{}, parse(R"({"mode":"spot","inks":[{"name":"Mint"}]})"));
  EXPECT_EQ(merged.mode, "spot");
  ASSERT_EQ(merged.inks.size(), 1u);
  EXPECT_EQ(merged.inks[0].name, "Mint");
  EXPECT_EQ(merged.inks[0].hex, Ink{}.hex);
  // Putting the two patched fields back must give the default record, which shows that nothing
  // else changed.
  ImgParams rest = merged;
  rest.mode = ImgParams{}.mode;
  rest.inks = ImgParams{}.inks;
  EXPECT_EQ(rest, ImgParams{});
}

// The death checks run the call in a child process and look for "json" in what it writes to
// standard error.
TEST(MergeDeathTest, BuiltInPatchThatDoesNotReadStops) {
  EXPECT_DEATH(merge_pat_params(PatParams{}, parse(R"({"w":"wide"})")), "json");
  EXPECT_DEATH(merge_img_params(ImgParams{}, parse(R"({"inks":5})")), "json");
}

}  // namespace
}  // namespace ondarine
