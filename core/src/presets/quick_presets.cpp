/*
 * Turns a key into a full pattern by searching a small table of JSON snippets, parsing the match
 * on each call and merging it over a default `PatParams`. The exposed key list is derived from the
 * same table, so the two cannot drift apart.
 */
#include "presets/quick_presets.hpp"

#include <array>
#include <string>

#include "json/json_value.hpp"
#include "presets/record_merge.hpp"

namespace ondarine {
namespace {

struct QuickPreset {
  std::string_view key;
  std::string_view json;
};

constexpr std::array<QuickPreset, 11> kQuickPresets = {{
    {"am_round", R"({"mode":"am","am":{"shape":"round","cell":8,"aspect":1.6}})"},
    {"am_line", R"({"mode":"am","am":{"shape":"line","cell":6,"aspect":1.6}})"},
    {"am_ellipse", R"({"mode":"am","am":{"shape":"ellipse","cell":8,"aspect":1.6}})"},
    {"rd_worms", R"({"mode":"rd","preset":"worms","F":0.046,"K":0.065,"size":0.5,"time":8})"},
    {"rd_fp", R"({"mode":"rd","preset":"fingerprints","F":0.037,"K":0.06,"size":0.5,"time":8})"},
    {"rd_spots", R"({"mode":"rd","preset":"spots","F":0.0367,"K":0.0649,"size":0.5,"time":8})"},
    {"ln_fine",
     R"({"mode":"ln","ln":{"preset":"fine","period":6,"wavAmp":0,"wavScale":40,"irregular":0,"cross":0,"crossDir":"90","crossRatio":1}})"},
    {"ln_wavy",
     R"({"mode":"ln","ln":{"preset":"wavy","period":8,"wavAmp":3,"wavScale":40,"irregular":0.1,"cross":0,"crossDir":"90","crossRatio":1}})"},
    {"bc", R"({"mode":"bc"})"},
    {"bn", R"({"mode":"bn","w":128,"h":128})"},
    {"sp_pin", R"({"mode":"sp"})"},
}};

// Built at compile time with static storage, so the span from `quick_preset_keys` stays valid for
// the whole run.
constexpr std::array<std::string_view, kQuickPresets.size()> kKeys = [] {
  std::array<std::string_view, kQuickPresets.size()> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = kQuickPresets[i].key;
  return keys;
}();

}  // namespace

std::span<const std::string_view> quick_preset_keys() { return kKeys; }

std::optional<PatParams> quick_pattern_preset(std::string_view key, std::int64_t seed) {
  for (const QuickPreset& preset : kQuickPresets) {
    if (preset.key != key) continue;
    const JsonValue patch = JsonValue::parse(preset.json, nullptr, false);
    // Malformed text shows up here as a discarded value; a snippet that parses but does not
    // convert stops the program in the merge instead.
    if (patch.is_discarded()) return std::nullopt;
    PatParams pattern = merge_pat_params(PatParams{}, patch);
    // Set after the merge so that a snippet cannot override the caller's seed.
    pattern.seed = seed;
    pattern.quick_preset = std::string(key);
    return pattern;
  }
  return std::nullopt;
}

}  // namespace ondarine
