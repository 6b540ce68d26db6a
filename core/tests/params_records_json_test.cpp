/*
 * Pins how parameter records turn into JSON text or a JSON value tree and back: key order, exact
 * bytes, defaults, error messages and equality. Expected keys, bytes and messages are written out
 * by hand, so a changed default, a reordered field or a reworded error shows up as a failure here.
 * Two sources supply non-default records: a hand-made state with edge values, and a generic walk
 * over the JsonRecord field tables that changes one field after another. Those records go through
 * the pretty, compact and value-tree forms and must read back equal. The last tests tie record
 * equality to text equality, with signed zero as the exception.
 */
#include "params/record_json.hpp"
#include "params/record_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>
#include <type_traits>
#include <string>
#include <vector>

#include "params/img_params.hpp"
#include "params/pat_params.hpp"
#include "params/records.hpp"

namespace ondarine {
namespace {

// NaN compares unequal even to itself, so a record holding this value cannot be checked with
// EXPECT_EQ against its own copy.
const float nan_f = std::numeric_limits<float>::quiet_NaN();

// Returns the keys in the object's iteration order without sorting them, which is what lets the
// callers compare order as well as presence.
std::vector<std::string> keys_of(const JsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Keys of a pretty text as written (the text parsed back keeps the order).
std::vector<std::string> written_keys(const std::string& text) {
  return keys_of(JsonValue::parse(text));
}

// Order matters beyond looks: a record can also be read from a plain array, where position alone
// selects the field, so moving a key changes what such an array means.
TEST(RecordDefaults, PatternRecordKeysInOrder) {
  const std::vector<std::string> expected = {
      "mode",   "w",       "h",       "seed",       "preset",      "F",       "K",
      "Dv",     "size",    "time",    "seeds",      "noise",       "sp",      "ln",
      "bc",     "fl",      "am",      "ed",         "bn",          "cu",      "linkWH",
      "dotSpacing", "dotStrength", "dotArea", "seedsOn", "voidsOn", "invertPat", "interp"};
  PatParams pattern;
  EXPECT_EQ(written_keys(serialize_pretty(pattern)), expected);
  EXPECT_EQ(keys_of(to_json_value(pattern)), expected);

  // An unset quick preset writes no key at all, unlike zonePat, which is written as null. Once
  // set, it comes after the 28 fixed keys as the 29th.
  pattern.quick_preset = "bn";
  auto with_preset = expected;
  with_preset.push_back("_preset");
  EXPECT_EQ(written_keys(serialize_compact(pattern)), with_preset);
  EXPECT_EQ(keys_of(to_json_value(pattern)), with_preset);
}

// Every field of the image record in key order with its default as compact JSON text.
struct KeyDefault {
  // The json text is compared both parsed and byte for byte, so it must be spelled as the writer
  // spells it: 10.0 for a float, -1 for an integer, no spaces inside lists.
  const char* key;
  const char* json;
};
// The row order is the expected key order. A new image field needs a row at its place here, and
// the count of 108 in the test below has to follow.
constexpr KeyDefault kImageDefaults[] = {
      {"mode", R"("k")"}, {"angle", R"(0.0)"}, {"lpi", R"(10.0)"}, {"dpi", R"(300.0)"}, {"scale", R"(100.0)"},
      {"bright", R"(0.0)"}, {"contrast", R"(0.0)"}, {"gamma", R"(1.0)"}, {"sharpen", R"(0.0)"},
      {"sharpR", R"(1.5)"}, {"clean", R"(0.0)"}, {"round", R"(0.0)"}, {"shadows", R"(0.0)"},
      {"highlights", R"(0.0)"}, {"invert", R"(false)"}, {"autoTone", R"(false)"}, {"sep", R"("auto")"},
      {"warpOrder", R"(["mirror","polar","cells","slices","flow"])"}, {"mirrorMode", R"("off")"},
      {"kaleidoN", R"(6.0)"}, {"geomAngle", R"(0.0)"}, {"geomCx", R"(0.5)"}, {"geomCy", R"(0.5)"},
      {"polarMode", R"("off")"}, {"polarTwist", R"(0.0)"}, {"polarZoom", R"(1.0)"}, {"flowOn", R"(false)"},
      {"flowAmp", R"(4.0)"}, {"flowScale", R"(120.0)"}, {"flowSeed", R"(1.0)"}, {"flowPhase", R"(0.0)"},
      {"flowSwirl", R"(0.0)"}, {"echoOn", R"(false)"}, {"echoN", R"(8.0)"}, {"echoZoom", R"(0.9)"},
      {"echoRot", R"(4.0)"}, {"echoDx", R"(0.0)"}, {"echoDy", R"(0.0)"}, {"echoDecay", R"(0.85)"},
      {"echoMode", R"("nest")"}, {"slitOn", R"(false)"}, {"slitSpan", R"(24.0)"}, {"slitDir", R"("v")"},
      {"slitInvert", R"(false)"}, {"cells", R"(false)"}, {"cellCols", R"(1.0)"}, {"cellRows", R"(12.0)"},
      {"cellContent", R"("tile")"}, {"cellShiftX", R"(0.0)"}, {"cellShiftY", R"(0.0)"}, {"cellShare", R"(0.5)"},
      {"cellJitter", R"(0.0)"}, {"cellZoom", R"(1.0)"}, {"cellSqueeze", R"(1.0)"}, {"cellSkew", R"(0.0)"},
      {"cellSeed", R"(1.0)"}, {"cellEdge", R"("stretch")"}, {"slices", R"(false)"}, {"sliceZoom", R"(1.0)"},
      {"sliceAmp", R"(12.0)"}, {"sliceSize", R"(24.0)"}, {"slicePos", R"(0.5)"}, {"sliceWidth", R"(0.4)"},
      {"sliceSeed", R"(1.0)"}, {"sliceDir", R"("h")"}, {"sliceLaw", R"("random")"}, {"pressOn", R"(true)"},
      {"misreg", R"(0.0)"}, {"grain", R"(0.0)"}, {"pressSeed", R"(1.0)"}, {"zoneMode", R"("off")"},
      {"zonePat", R"(null)"}, {"zoneRatio", R"(0.5)"}, {"zoneSoft", R"(0.08)"}, {"zoneSeed", R"(1.0)"},
      {"zoneDir", R"("h")"}, {"zoneSize", R"(40.0)"}, {"zoneCx", R"(0.5)"}, {"zoneCy", R"(0.5)"},
      {"zoneInvert", R"(false)"}, {"zoneWidth", R"(0.3)"}, {"zoneZoom", R"(1.0)"}, {"gcr", R"(100.0)"},
      {"angles", R"([15.0,75.0,0.0,45.0])"}, {"plateView", R"(-1)"}, {"offX", R"(0.0)"}, {"offY", R"(0.0)"},
      {"svgEps", R"(0.6)"}, {"svgSmooth", R"(true)"}, {"svgOut", R"("files")"}, {"maxMpx", R"(48.0)"},
      {"scaleMode", R"("abs")"}, {"refW", R"(1200.0)"}, {"batchOut", R"("plates")"},
      {"platePat", R"([null,null,null,null])"}, {"marks", R"(false)"}, {"press", R"("custom")"},
      {"paper", R"("#FFFFFF")"}, {"inkK", R"("#000000")"}, {"choke", R"(0.0)"}, {"under", R"(false)"},
      {"underChoke", R"(2.0)"}, {"underAngle", R"(22.5)"}, {"underLo", R"(0.1)"}, {"underHi", R"(0.95)"},
      {"curve", R"([[0.0,0.0],[1.0,1.0]])"}, {"curveOn", R"(false)"},
      {"inks", R"([{"name":"Fluorescent Pink","hex":"#FF48B0","angle":45.0},{"name":"Blue","hex":"#0078BF","angle":75.0}])"},
};

// Rebuilds the whole compact text from the table, then checks it in three ways: key order, each
// value on its own so that a mismatch names its key, and the complete bytes.
TEST(RecordDefaults, ImageRecordWritesEveryKeyInOrderWithItsDefault) {
  ASSERT_EQ(std::size(kImageDefaults), 108u);
  const ImgParams defaults;
  const JsonValue img = JsonValue::parse(serialize_pretty(defaults));
  std::vector<std::string> expected_keys;
  std::string expected_compact = "{";
  for (const KeyDefault& row : kImageDefaults) {
    expected_keys.push_back(row.key);
    // The text starts as a lone brace, so a length above 1 means a pair is already there and a
    // comma is due. The first pair gets none.
    if (expected_compact.size() > 1) expected_compact += ",";
    expected_compact += std::string("\"") + row.key + "\":" + row.json;
    // Presence is asserted before the lookup, so a missing key ends the test with its name.
    ASSERT_TRUE(img.contains(row.key)) << row.key;
    EXPECT_EQ(img[row.key], JsonValue::parse(row.json)) << row.key;
  }
  expected_compact += "}";
  EXPECT_EQ(keys_of(img), expected_keys);
  // The exact bytes also pin each value's kind (1.0, not 1) and the float texts.
  EXPECT_EQ(serialize_compact(defaults), expected_compact);
  // The hand-built text must also read back as the default record, which ties the table to the
  // reader as well as to the writer.
  EXPECT_EQ(from_json_text<ImgParams>(expected_compact).value(), defaults);
}

// Checks the remaining records by key count or key list. The three State keys reappear in Project
// after app and version.
TEST(RecordDefaults, OtherRecordsKeyCounts) {
  EXPECT_EQ(JsonValue::parse(serialize_pretty(BatchParams{})).size(), 17u);
  EXPECT_EQ(written_keys(serialize_pretty(State{})),
            (std::vector<std::string>{"pat", "img", "batch"}));
  Project project;
  EXPECT_EQ(written_keys(serialize_pretty(project)),
            (std::vector<std::string>{"app", "version", "pat", "img", "batch"}));
  // The custom tile is optional: without one the key is left out, and with one it comes last,
  // after batch.
  project.custom_tile = CustomTile{2, 1, "AAA=", "t"};
  EXPECT_EQ(written_keys(serialize_pretty(project)).back(), "customTile");
  EXPECT_EQ(written_keys(serialize_compact(Ink{})),
            (std::vector<std::string>{"name", "hex", "angle"}));
}

// Fixes the layout: two spaces for each level, one space after the colon in pretty text and none
// in compact text, no blanks before a line break, and no newline after the final brace.
TEST(RecordText, ExactPrettyAndCompactBytes) {
  EXPECT_EQ(serialize_pretty(BlueParams{}), "{\n  \"sigma\": 1.5\n}");
  EXPECT_EQ(serialize_compact(BlueParams{}), "{\"sigma\":1.5}");
  const std::string state = serialize_pretty(State{});
  EXPECT_TRUE(state.starts_with("{\n  \"pat\": {\n    \"mode\": \"rd\",\n"));
  EXPECT_NE(state.find("\n  \"pat\": {\n    \"mode\""), std::string::npos);
  EXPECT_NE(state.find("\n    \"sp\": {\n      \"preset\": \"pinwheels\""), std::string::npos);
  EXPECT_NE(state.find("\n    },\n    \"ln\": {"), std::string::npos);
  EXPECT_EQ(state.back(), '}');
  EXPECT_EQ(state.find(" \n"), std::string::npos);

  ImgParams img;
  img.inks.clear();
  // A default pattern in a slot is not the same as an empty slot: it is written out as a full
  // object, while its neighbour stays null.
  img.plate_pat[1] = PatParams{};
  const std::string text = serialize_pretty(img);
  // An empty list stays on one line as []. The closing brace in the searched text also shows that
  // inks is the last key of the record.
  EXPECT_NE(text.find("\n  \"inks\": []\n}"), std::string::npos);
  EXPECT_NE(text.find("\n  \"platePat\": [\n    null,\n    {\n      \"mode\": \"rd\""),
            std::string::npos);
  EXPECT_NE(text.find("\n  \"zonePat\": null,"), std::string::npos);
}

// One rejected input with the complete message expected for it, position included.
struct Failure {
  const char* text;
  const char* error;
};

// For a scalar inside an object or array the column is the one just after the value: in
// {"w":256.0} the number fills columns 6 to 10 and the error says 11. A list or map of the wrong
// type is reported at its opening bracket, and a duplicate key at the colon behind it, before its
// value is read.
TEST(RecordReading, FailuresHaveExactMessages) {
  // Integer fields judge the spelling of a number and not just its value: 2e2 is whole but counts
  // as floating point and is refused. Range errors start one past the limit, as with 4294967296
  // for u32. A byte order mark is refused here too; read_json_document is the entry that accepts
  // it.
  const Failure pattern_cases[] = {
      {R"({"w":256.0})", "invalid type: floating point `256.0`, expected u32 at line 1 column 11"},
      {R"({"w":2e2})", "invalid type: floating point `200.0`, expected u32 at line 1 column 9"},
      {R"({"w":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
      {R"({"w":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
      {R"({"seed":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      {R"({"seed":1.0})", "invalid type: floating point `1.0`, expected i64 at line 1 column 12"},
      {R"({"mode":"rd","mode":"rd"})", "duplicate field `mode` at line 1 column 20"},
      {R"({"_preset":null,"_preset":"a"})", "duplicate field `_preset` at line 1 column 26"},
      {R"({"sp":null})", "invalid type: null, expected struct SpiralParams at line 1 column 11"},
      {R"({"linkWH":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
      {R"({"F":"0.05"})", "invalid type: string \"0.05\", expected f32 at line 1 column 12"},
      {R"({"_preset":3})", "invalid type: integer `3`, expected a string at line 1 column 13"},
      {R"({"cu":{"equalize":1}})", "invalid type: integer `1`, expected a boolean at line 1 column 20"},
      {"5", "invalid type: integer `5`, expected struct PatParams at line 1 column 1"},
      {"{\n  \"w\": 1.5\n}", "invalid type: floating point `1.5`, expected u32 at line 2 column 11"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : pattern_cases) {
    const auto result = from_json_text<PatParams>(c.text);
    // Acceptance is checked first because error() has a meaning only for a failed read. The
    // assertion leaves the test, so the cases after an accepted text do not run.
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }

  // Fixed-length arrays fail differently on each side: three angles give a length error once the
  // list has ended, while a fifth angle is reported as trailing characters at column 23, where
  // that element starts.
  const Failure image_cases[] = {
      {R"({"angles":[15,75,0]})",
       "invalid length 3, expected an array of length 4 at line 1 column 20"},
      {R"({"angles":[15,75,0,45,90]})", "trailing characters at line 1 column 23"},
      {R"({"angles":"15"})", "invalid type: string \"15\", expected an array of length 4 at line 1 column 15"},
      {R"({"inks":[["Blue","#0078BF",75,1]]})", "trailing characters at line 1 column 31"},
      {R"({"inks":[null]})", "invalid type: null, expected struct Ink at line 1 column 14"},
      {R"({"inks":[{"name":"A","name":"B"}]})", "duplicate field `name` at line 1 column 28"},
      {R"({"plateView":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 24"},
      {R"({"plateView":2.0})", "invalid type: floating point `2.0`, expected i32 at line 1 column 17"},
      {R"({"curve":[[0]]})", "invalid length 1, expected an array of length 2 at line 1 column 14"},
      {R"({"curve":[{"x":0,"y":0}]})", "invalid type: map, expected an array of length 2 at line 1 column 11"},
      {R"({"platePat":null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"zonePat":5})", "invalid type: integer `5`, expected struct PatParams at line 1 column 13"},
      {R"({"zonePat":nul,"mode":"k"})", "expected ident at line 1 column 15"},
      {R"({"warpOrder":"flow"})", "invalid type: string \"flow\", expected a sequence at line 1 column 20"},
  };
  for (const auto& c : image_cases) {
    const auto result = from_json_text<ImgParams>(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }

  const auto frames = from_json_text<BatchParams>(R"({"maxFrames":3e2})");
  ASSERT_FALSE(frames.has_value());
  EXPECT_EQ(frames.error(), "invalid type: floating point `300.0`, expected u32 at line 1 column 17");
  // The batch angles are one string such as "0, 15, 30", not a list like the image record's field
  // of the same key.
  const auto batch_angles = from_json_text<BatchParams>(R"({"angles":[0,15]})");
  ASSERT_FALSE(batch_angles.has_value());
  EXPECT_EQ(batch_angles.error(), "invalid type: sequence, expected a string at line 1 column 11");
  // Both arrays hold one element too many: five for the four AnimTrack fields, and nine for the
  // eight LinesParams fields.
  EXPECT_FALSE(from_json_text<AnimTrack>(R"(["a","b",1,2,3])").has_value());
  EXPECT_FALSE(from_json_text<LinesParams>(R"(["a",1,2,3,4,5,"90",1,9])").has_value());

  // CustomTile and FactoryPreset do not fill gaps with defaults as the parameter records do. The
  // missing field is reported at the closing brace, column 27, since only then is it certain that
  // the key will not come.
  const auto tile = from_json_text<CustomTile>(R"({"w":1,"h":1,"data":"AA=="})");
  ASSERT_FALSE(tile.has_value());
  EXPECT_EQ(tile.error(), "missing field `name` at line 1 column 27");
  const auto preset = from_json_text<FactoryPreset>(R"(["k",{}])");
  ASSERT_FALSE(preset.has_value());
  EXPECT_EQ(preset.error(),
            "invalid length 2, expected struct FactoryPreset with 3 elements at line 1 column 8");
  EXPECT_FALSE(from_json_text<FactoryPreset>(R"({"key":"k","pat":{}})").has_value());
}

// An absent key or a short array leaves the remaining fields at their defaults, and an unknown key
// such as foo is skipped together with its nested content.
TEST(RecordReading, PartialObjectsAndArraysTakeDefaults) {
  for (const char* text : {"{}", "[]", " { } "}) {
    EXPECT_EQ(from_json_text<PatParams>(text).value(), PatParams{}) << text;
    EXPECT_EQ(from_json_text<ImgParams>(text).value(), ImgParams{}) << text;
    EXPECT_EQ(from_json_text<BatchParams>(text).value(), BatchParams{}) << text;
    EXPECT_EQ(from_json_text<Project>(text).value(), Project{}) << text;
  }

  const PatParams lines = from_json_text<PatParams>(R"({"ln":{"period":8},"foo":[1,{"a":[]}]})").value();
  PatParams expected;
  expected.ln.period = 8.0f;
  EXPECT_EQ(lines, expected);

  // Positions follow the key order, so the three elements land in mode, w and h, and seed keeps
  // its default of 1.
  const PatParams short_array = from_json_text<PatParams>(R"(["am",64,32])").value();
  EXPECT_EQ(short_array.mode, "am");
  EXPECT_EQ(short_array.w, 64u);
  EXPECT_EQ(short_array.h, 32u);
  EXPECT_EQ(short_array.seed, 1);

  // Twelve scalars fill mode to noise, which puts the inner array at the thirteenth position, sp.
  // That array is itself positional and short, so only the spiral preset changes.
  const PatParams nested =
      from_json_text<PatParams>(R"(["rd",1,1,1,"w",1,1,1,1,1,1,1,["whirls"]])").value();
  EXPECT_EQ(nested.sp.preset, "whirls");
  EXPECT_EQ(nested.sp.arms, SpiralParams{}.arms);

  // List elements fall back to the defaults of Ink itself, not to the inks of a default image
  // record: ["Blue"] gets #000000 and 45, although the default list has a Blue with #0078BF and
  // 75.
  const ImgParams inks = from_json_text<ImgParams>(R"({"inks":[{},["Blue"]],"platePat":[null,{}]})").value();
  ASSERT_EQ(inks.inks.size(), 2u);
  EXPECT_EQ(inks.inks[0], Ink{});
  EXPECT_EQ(inks.inks[1], (Ink{"Blue", "#000000", 45.0f}));
  // The list that was read replaces the default of four nulls and is not padded back to four. In
  // contrast, angles must have exactly four entries.
  ASSERT_EQ(inks.plate_pat.size(), 2u);
  EXPECT_FALSE(inks.plate_pat[0].has_value());
  EXPECT_EQ(inks.plate_pat[1], PatParams{});

  const BatchParams batch = from_json_text<BatchParams>(R"({"animTracks":[{"key":"grain"}]})").value();
  ASSERT_EQ(batch.anim_tracks.size(), 1u);
  EXPECT_EQ(batch.anim_tracks[0], (AnimTrack{"grain", "", 0.0f, 0.0f}));

  // A number too large for a float becomes infinity and is not an error, unlike an integer out of
  // range. A float field also takes a number without a decimal point.
  const PatParams big = from_json_text<PatParams>(R"({"F":1e40,"seed":-5,"K":1})").value();
  EXPECT_TRUE(std::isinf(big.f));
  EXPECT_EQ(big.seed, -5);
  EXPECT_EQ(big.k, 1.0f);

  // The extreme integers are accepted exactly. A written -0 is plain 0 for an unsigned field, but
  // keeps its sign in a float field.
  const PatParams limits =
      from_json_text<PatParams>(R"({"w":4294967295,"h":-0,"seed":-9223372036854775808,"F":-0})")
          .value();
  EXPECT_EQ(limits.w, 4294967295u);
  EXPECT_EQ(limits.h, 0u);
  EXPECT_EQ(limits.seed, std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(std::signbit(limits.f));
}

// A non-finite float is written as null; reading null takes the field's default so the file
// the program wrote still reads back.
TEST(RecordReading, NullInAFloatFieldTakesTheFieldDefault) {
  // Places non-finite values directly in a field, inside the fixed array and inside a list
  // element, so that null is met at each of these depths.
  ImgParams img;
  img.flow_amp = std::numeric_limits<float>::infinity();
  img.angles[2] = nan_f;
  img.inks[0].angle = nan_f;
  const std::string text = serialize_pretty(img);
  EXPECT_NE(text.find("\"flowAmp\": null"), std::string::npos);
  const ImgParams back = from_json_text<ImgParams>(text).value();
  // Full equality works for the ink as well because Ink's own default angle, 45, is also the angle
  // of the first default ink.
  EXPECT_EQ(back, ImgParams{});

  const PatParams pattern = from_json_text<PatParams>(R"({"F":null,"bc":{"width":null}})").value();
  EXPECT_EQ(pattern, PatParams{});
  const PatParams from_value = from_json_value<PatParams>(JsonValue::parse(R"({"K":null})")).value();
  EXPECT_EQ(from_value, PatParams{});
  EXPECT_EQ(from_json_text<AnimTrack>(R"({"from":null,"to":2})").value().from, 0.0f);
}

// Sets each pattern field but only some of the image and batch fields, chosen for awkward values:
// integer limits, negative zero, very small and very large floats, text that needs escaping, and
// lists of unusual length. The generic walk in vary() covers the other fields.
State all_changed_state() {
  State s;
  PatParams& p = s.pat;
  p.mode = "bn";
  p.w = 4294967295u;
  p.h = 0;
  // The lowest 64-bit integer is written as a subtraction because 9223372036854775808 does not fit
  // a signed literal that could then be negated.
  p.seed = -9223372036854775807 - 1;
  // Holds a control byte, a quote, a backslash, a slash and a two-byte UTF-8 letter, so both
  // escaping and plain passage of bytes are exercised.
  p.preset = "t\x01\"\\/\xC3\xA9";
  p.f = 0.1f;
  p.k = -0.0f;
  p.dv = 1e-7f;
  p.size = 3.4028235e38f;
  p.time = 1e13f;
  p.seeds = 1.5e-7f;
  p.noise = 0.3f;
  p.sp = {"whirls", 4.0f, true, 9.0f, true, "cw", true, 50.0f, 31.0f};
  p.ln = {"wavy", 7.0f, 0.5f, 41.0f, 0.25f, 0.75f, "45", 2.0f};
  p.bc = {"fine", 12.0f, 3.0f, 1.25f, 0.5f, 2.0f, 0.125f, 0.5f};
  p.fl = {5.0f, 7.0f, 3.0f, 0.5f, 2.0f, 300.0f, 2.0f};
  p.am = {"bayer8", 9.0f, 2.0f};
  p.ed = {"jjn", false, 0.75f};
  p.bn = {2.5f};
  p.cu = {false};
  p.link_wh = false;
  p.dot_spacing = 6.0f;
  p.dot_strength = 0.25f;
  p.dot_area = 12;
  p.seeds_on = false;
  p.voids_on = false;
  p.invert_pat = true;
  p.interp = "linear";
  // Set but empty, which differs from unset: the _preset key is still written and has to come back
  // as an empty string.
  p.quick_preset = "";

  ImgParams& i = s.img;
  i.mode = "cmyk";
  i.angle = 12.5f;
  i.lpi = 66.7f;
  i.warp_order = {"flow", "flow", "zz"};
  i.mirror_mode = "X";
  i.kaleido_n = 6.5f;
  i.echo_on = true;
  i.cell_rows = -3.0f;
  // The zone pattern is a copy of the finished pattern, so this must come after the last change to
  // p. Its quick preset is then removed, which gives one nested pattern without the _preset key
  // beside others that have it.
  i.zone_pat = p;
  i.zone_pat->quick_preset.reset();
  i.angles = {1.0f, 2.0f, 3.0f, 4.0f};
  i.plate_view = -2147483647 - 1;
  // Five slots instead of the default four, mixing null, a changed pattern and a default one, so
  // neither the length nor an empty slot may be lost.
  i.plate_pat = {std::nullopt, p, std::nullopt, std::nullopt, PatParams{}};
  i.paper = "white";
  i.curve = {{0.0f, 0.1f}, {0.5f, 0.8f}, {1.0f, 0.9f}};
  i.curve_on = true;
  i.inks = {{"A", "#111111", 1.0f}, {"B", "", -0.0f}, {"C", "#ff48b0", 90.0f},
            {"D", "x", 5.0f}, {"E", "y", 6.0f}};
  i.under_angle = 33.3f;

  BatchParams& b = s.batch;
  b.inc = 15.0f;
  b.angles = "0, 15, 30";
  b.max_frames = 0;
  b.anim_pingpong = false;
  b.anim_ease = "bounce";
  b.anim_tracks = {{"flow_amp", "Flow", 1.0f, 2.0f}, {"zone_size", "", -1.0f, 40.0f}};
  return s;
}

// Sends the hand-made state through pretty text, compact text and the value tree. Each way must
// return an equal record, so no field may hold NaN.
TEST(RecordRoundTrip, WrittenRecordsReadBackEqual) {
  const State state = all_changed_state();
  EXPECT_NE(state.pat, PatParams{});
  EXPECT_EQ(from_json_text<State>(serialize_pretty(state)).value(), state);
  EXPECT_EQ(from_json_text<State>(serialize_compact(state)).value(), state);
  EXPECT_EQ(from_json_value<State>(to_json_value(state)).value(), state);
  // The same text with a byte order mark in front is accepted by this entry point, whereas
  // from_json_text refuses the mark.
  EXPECT_EQ(read_json_document<State>("\xEF\xBB\xBF" + serialize_pretty(state)).value(), state);

  Project project{"gisbelt", 7, state.pat, state.img, state.batch, CustomTile{3, 2, "AAECAwQF", "n"}};
  EXPECT_EQ(from_json_text<Project>(serialize_pretty(project)).value(), project);
  EXPECT_EQ(from_json_value<Project>(to_json_value(project)).value(), project);

  // The two parts of a factory preset are kept as JSON trees, so they stay partial: nothing fills
  // in the pattern or image keys they leave out.
  const FactoryPreset preset{"am_round", JsonValue::parse(R"({"mode":"am","am":{"cell":6.5}})"),
                             JsonValue::parse(R"({"lpi":60,"inks":[]})")};
  EXPECT_EQ(from_json_text<FactoryPreset>(serialize_pretty(preset)).value(), preset);
}

// Gives every field, through the field tables and down into nested records and lists, a value
// other than its default.
template <typename T>
void vary(T& value, int& counter) {
  // Counts each call, containers included, so neighbouring fields get different values and a swap
  // between them is noticed. For a pattern the record itself takes 1, mode becomes a string
  // starting with v2, w becomes 1003 and h 1004.
  ++counter;
  if constexpr (std::is_same_v<T, float>) {
    // Steps of 1.25 from 0.5 are multiples of a quarter, which a float holds exactly at these
    // sizes.
    value = 0.5f + 1.25f * static_cast<float>(counter);
  } else if constexpr (std::is_same_v<T, bool>) {
    // This branch has to precede the integer ones, because bool also counts as an integral type.
    value = !value;
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Strings are handled before the list branch, whose push_back test a std::string would satisfy
    // too.
    value = "v" + std::to_string(counter) + "\t\xC3\xA9";
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    value = JsonValue{{"k", counter}};
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    // The result is -4 or lower, which keeps clear of small defaults such as the -1 of plateView.
    value = static_cast<T>(-3 - counter);
  } else if constexpr (std::is_integral_v<T>) {
    value = static_cast<T>(1000 + counter);
  } else if constexpr (requires { value.has_value(); }) {
    // An unset optional is filled first and its content is then varied, so optional fields and
    // empty list slots take part in the round trip.
    if (!value) value.emplace();
    vary(*value, counter);
  } else if constexpr (requires { value.push_back(value[0]); }) {
    // One element is added before the walk, so the length changes and even an empty list gets
    // content to vary.
    value.emplace_back();
    for (auto& element : value) vary(element, counter);
  } else if constexpr (requires { std::tuple_size<T>::value; }) {
    for (auto& element : value) vary(element, counter);
  } else {
    // Any other type is taken as a record with a field table. The comma fold runs left to right,
    // so a given type receives the same values on each run, which the equal-text test depends on.
    std::apply([&](const auto&... field) { (vary(value.*field.member, counter), ...); },
               JsonRecord<T>::fields);
  }
}

// Varies a whole record and requires an equal one back from all three forms.
template <typename R>
void expect_every_field_round_trips() {
  R record;
  int counter = 0;
  vary(record, counter);
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              // Confirms that the walk really moved each field. One left at its default would come
              // back equal even if the writer or the reader ignored it.
              const R defaults;
              EXPECT_NE(record.*field.member, defaults.*field.member) << field.key;
            }(),
            ...);
      },
      JsonRecord<R>::fields);
  EXPECT_EQ(from_json_text<R>(serialize_pretty(record)).value(), record);
  EXPECT_EQ(from_json_text<R>(serialize_compact(record)).value(), record);
  EXPECT_EQ(from_json_value<R>(to_json_value(record)).value(), record);
}

TEST(RecordRoundTrip, EveryFieldChangedReadsBackEqual) {
  expect_every_field_round_trips<PatParams>();
  expect_every_field_round_trips<ImgParams>();
  expect_every_field_round_trips<BatchParams>();
  expect_every_field_round_trips<State>();
  expect_every_field_round_trips<Project>();
  expect_every_field_round_trips<CustomTile>();
  expect_every_field_round_trips<FactoryPreset>();
}

// Strips the keys from a written record and feeds the bare values back, which works only while
// writing order and positional reading order agree.
TEST(RecordRoundTrip, ArrayFormEqualsObjectForm) {
  const PatParams pattern = all_changed_state().pat;
  const JsonValue as_object = to_json_value(pattern);
  JsonValue as_array = JsonValue::array();
  for (const auto& [key, value] : as_object.items()) as_array.push_back(value);
  // The 28 fixed keys plus _preset, which is present because the state sets it, even though to an
  // empty string.
  ASSERT_EQ(as_array.size(), 29u);
  EXPECT_EQ(from_json_text<PatParams>(as_array.dump()).value(), pattern);
  EXPECT_EQ(from_json_value<PatParams>(as_array).value(), pattern);

  as_array.push_back(1);
  const auto text_error = from_json_text<PatParams>(as_array.dump());
  ASSERT_FALSE(text_error.has_value());
  // Only the start of the message is compared, since the column depends on the length of the
  // dumped text.
  EXPECT_EQ(text_error.error().rfind("trailing characters at line 1 column ", 0), 0u);
  const auto value_error = from_json_value<PatParams>(as_array);
  ASSERT_FALSE(value_error.has_value());
  // The value tree knows its size beforehand, so this message can state 30, while the text reader
  // stops at the first surplus element.
  EXPECT_EQ(value_error.error(), "invalid length 30, expected fewer elements in array");

  const JsonValue img_object = to_json_value(all_changed_state().img);
  JsonValue img_array = JsonValue::array();
  for (const auto& [key, value] : img_object.items()) img_array.push_back(value);
  EXPECT_EQ(from_json_text<ImgParams>(img_array.dump()).value(), all_changed_state().img);
  // Even a null counts as a surplus element and is refused after the last image field.
  img_array.push_back(nullptr);
  EXPECT_FALSE(from_json_text<ImgParams>(img_array.dump()).has_value());
}

// Errors from a value tree carry no line or column. Repeated keys also differ: the text reader
// rejects them, but parsing into a tree has already reduced them to the last one, so mode ends up
// as am.
TEST(RecordValueForm, NumbersKeepTheirKindAndRepeatedKeysKeepTheLast) {
  const auto whole_float = from_json_value<PatParams>(JsonValue::parse(R"({"w":256.0})"));
  ASSERT_FALSE(whole_float.has_value());
  EXPECT_EQ(whole_float.error(), "invalid type: floating point `256.0`, expected u32");
  EXPECT_EQ(from_json_value<PatParams>(JsonValue::parse(R"({"mode":"rd","mode":"am"})")).value().mode,
            "am");
  EXPECT_EQ(from_json_value<PatParams>(JsonValue::parse(R"({"sp":null})")).error(),
            "invalid type: null, expected struct SpiralParams");
  EXPECT_EQ(from_json_value<ImgParams>(JsonValue::parse(R"({"angles":[1,2,3]})")).error(),
            "invalid length 3, expected an array of length 4");
  EXPECT_EQ(from_json_value<CustomTile>(JsonValue::parse(R"({"w":1,"h":1,"name":""})")).error(),
            "missing field `data`");
  EXPECT_EQ(from_json_value<PatParams>(JsonValue::parse(R"({"w":-1})")).error(),
            "invalid value: integer `-1`, expected u32");
}

// Zeros of either sign are equal, an unset preset differs from an empty one, and a change inside a
// nested record counts.
TEST(RecordEquality, FieldByFieldWithFloatRules) {
  PatParams a, b;
  b.k = -0.0f;
  a.k = 0.0f;
  EXPECT_EQ(a, b);
  b.quick_preset = "";
  EXPECT_NE(a, b);
  b = a;
  b.am.cell = 9.0f;
  EXPECT_NE(a, b);
  b = a;
  b.seed = 2;
  EXPECT_NE(a, b);

  State s;
  s.img.flow_amp = nan_f;
  const State copy = s;
  // The copy differs from its source because of the NaN deep inside, so comparing states reports a
  // change as long as one is present.
  EXPECT_NE(copy, s);

  ImgParams x, y;
  y.plate_pat[1] = PatParams{};
  EXPECT_NE(x, y);
  y = x;
  // Colours compare as text: the same hex digits in lower case make a different record.
  y.inks[0].hex = "#ff48b0";
  EXPECT_NE(x, y);
  y = x;
  // The order of the inks is part of the record, even when the set of inks is the same.
  std::swap(y.inks[0], y.inks[1]);
  EXPECT_NE(x, y);
}

// Records built apart with the same values, every field away from its default, and one read
// back from the other's text, write the same compact text.
template <typename R>
void expect_equal_records_give_equal_texts() {
  R a, b;
  // Each record has its own counter starting at 0, so both walks assign identical values without
  // one record being copied from the other.
  int counter_a = 0, counter_b = 0;
  vary(a, counter_a);
  vary(b, counter_b);
  ASSERT_EQ(a, b);
  // Guards the comparison with the default record's text at the end, which would prove nothing if
  // the walk had changed nothing.
  ASSERT_NE(a, R{});
  EXPECT_EQ(serialize_compact(a), serialize_compact(b));
  const R read_back = from_json_text<R>(serialize_pretty(a)).value();
  ASSERT_EQ(read_back, a);
  EXPECT_EQ(serialize_compact(read_back), serialize_compact(a));
  // Unequal records never share a text.
  EXPECT_NE(serialize_compact(a), serialize_compact(R{}));
}

TEST(RecordText, EqualRecordsGiveEqualCompactTexts) {
  expect_equal_records_give_equal_texts<PatParams>();
  expect_equal_records_give_equal_texts<ImgParams>();
  expect_equal_records_give_equal_texts<BatchParams>();
  expect_equal_records_give_equal_texts<State>();
  expect_equal_records_give_equal_texts<FlowParams>();
  expect_equal_records_give_equal_texts<Ink>();
  PatParams pattern;
  pattern.quick_preset = "am_round";
  const std::string text = serialize_compact(pattern);
  EXPECT_TRUE(text.ends_with(",\"interp\":\"nearest\",\"_preset\":\"am_round\"}")) << text;
  EXPECT_NE(dither_debug_text(DitherParams{}), dither_debug_text(DitherParams{"fs", false, 1.0f}));
  // The complete text fixes both the key order and the decimal point on whole floats.
  EXPECT_EQ(serialize_compact(FlowParams{}),
            "{\"sep\":6.0,\"smooth\":8.0,\"blur\":2.0,\"cross\":0.0,\"crossRatio\":1.0,"
            "\"maxLen\":600.0,\"cohPow\":1.0}");
}

// 0 and -0 make equal records (no history entry), but the float text keeps the sign, so their
// compact texts differ by that one minus sign: a change key then sees a change that renders the
// same picture, never the other way round.
template <typename R>
void expect_signed_zeros_equal_with_their_sign_written() {
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              // Only direct float fields are tried; nested records and arrays are passed over.
              // That is why FlowParams, a part of the pattern record, is also tested by itself.
              if constexpr (std::is_same_v<std::remove_cvref_t<decltype(R{}.*field.member)>, float>) {
                R positive, negative;
                positive.*field.member = 0.0f;
                negative.*field.member = -0.0f;
                EXPECT_EQ(positive, negative) << field.key;
                const std::string plus = serialize_compact(positive);
                const std::string minus = serialize_compact(negative);
                // Finds the first differing character. For sep in FlowParams the texts begin
                // {"sep":0.0 and {"sep":-0.0, so the index is 7, the minus sign. The search is
                // bounded by the end of the positive text, which relies on the negative one being
                // at least as long.
                const auto at = static_cast<std::size_t>(
                    std::mismatch(plus.begin(), plus.end(), minus.begin()).first - plus.begin());
                // Must hold before the substr calls below. A failure leaves only the lambda for
                // this field, so the fold goes on to the next one.
                ASSERT_LT(at, minus.size()) << field.key;
                // Cutting out that single character must give the other text exactly, so nothing
                // else may differ.
                EXPECT_EQ(minus.substr(0, at) + minus.substr(at + 1), plus) << field.key;
                EXPECT_TRUE(minus.substr(at).starts_with("-0.0")) << field.key;
              }
            }(),
            ...);
      },
      JsonRecord<R>::fields);
}

TEST(RecordText, SignedZerosAreEqualRecordsWithTheSignWritten) {
  expect_signed_zeros_equal_with_their_sign_written<PatParams>();
  expect_signed_zeros_equal_with_their_sign_written<ImgParams>();
  expect_signed_zeros_equal_with_their_sign_written<BatchParams>();
  expect_signed_zeros_equal_with_their_sign_written<FlowParams>();
}

}  // namespace
}  // namespace ondarine
