/*
 * Holds the built-in presets as JSON text, parses them once on first use, and builds a new
 * document state from a chosen one. The partial pat and img objects of a preset are merged over
 * freshly constructed default records, not over the current ones, and the shared helper applied
 * then puts back the few values that outlive a preset. Applying comes in two forms that differ in
 * how a merge problem reaches the caller: one returns a plain State, the other an expected with
 * the error text.
 */
#include "presets/factory_presets.hpp"

#include <string_view>

#include "json/json_value.hpp"
#include "params/record_json.hpp"
#include "presets/record_merge.hpp"
#include "presets/stop.hpp"

namespace ondarine {
namespace {

// Every entry needs key, pat and img, as the FactoryPreset table demands, but pat and img list
// only what differs from the defaults or matters to the look. The news_am entry, for example, sets
// just mode and am in its pattern, so the remaining pattern fields come from PatParams{}. Key
// spelling must follow the field tables, as in sharpR or inkK. The list order is the order callers
// see.
constexpr std::string_view kFactoryPresetsJson = R"json(
[
{"key":"textile_worms","pat":{"mode":"rd","preset":"thinworms","F":0.046,"K":0.065,"Dv":0.35,"size":0.5,"time":8,"dotSpacing":5,"dotStrength":0.5,"dotArea":4},"img":{"mode":"k","dpi":300,"lpi":16.6,"press":"custom","angle":22.5,"clean":1,"autoTone":true,"contrast":10,"sharpen":40,"sharpR":2}},
{"key":"stipple","pat":{"mode":"rd","preset":"spots","F":0.0367,"K":0.0649,"size":0.5,"time":8,"dotSpacing":5,"dotStrength":0.8,"dotArea":4},"img":{"mode":"k","dpi":300,"lpi":15.0,"angle":0,"autoTone":true,"contrast":12,"sharpen":50,"sharpR":2,"round":1}},
{"key":"mazes","pat":{"mode":"rd","preset":"mazes","F":0.029,"K":0.057,"size":0.5,"time":12,"dotSpacing":6,"dotStrength":0.2,"dotArea":4},"img":{"mode":"k","dpi":300,"lpi":12.5,"angle":0,"autoTone":true,"contrast":15,"clean":1}},
{"key":"news_am","pat":{"mode":"am","am":{"shape":"euclid","cell":8,"aspect":1.6}},"img":{"mode":"k","dpi":300,"lpi":21.0,"press":"custom","angle":45,"autoTone":true,"contrast":8,"sharpen":60,"sharpR":1.5,"shadows":6,"highlights":3}},
{"key":"engraving_flow","pat":{"mode":"fl","fl":{"sep":6,"smooth":8,"blur":2,"cross":0.5,"crossRatio":1.2,"maxLen":600,"cohPow":1},"dotSpacing":5,"dotStrength":0.3,"dotArea":1},"img":{"mode":"k","dpi":300,"lpi":20.9,"angle":0,"autoTone":true,"contrast":10,"sharpen":40,"sharpR":3}},
{"key":"woodcut","pat":{"mode":"ln","ln":{"preset":"woodcut","period":14,"wavAmp":6,"wavScale":60,"irregular":0.3,"cross":0,"crossDir":"90","crossRatio":1},"dotStrength":0},"img":{"mode":"k","dpi":300,"lpi":16.6,"angle":-8,"autoTone":true,"contrast":20,"sharpen":40,"sharpR":3,"paper":"#F4EFE4","inkK":"#1B1816"}},
{"key":"burin","pat":{"mode":"ln","ln":{"preset":"burin","period":7,"wavAmp":1.5,"wavScale":40,"irregular":0.08,"cross":0.45,"crossDir":"135","crossRatio":1.3},"dotStrength":0.15,"dotSpacing":5},"img":{"mode":"k","dpi":300,"lpi":15.0,"angle":20,"autoTone":true,"contrast":12,"sharpen":60,"sharpR":2,"paper":"#F6F1E7","inkK":"#201C1A"}},
{"key":"mezzotint","pat":{"mode":"bc","bc":{"preset":"velvet","passes":48,"pitch":3.5,"bite":0.8,"width":0.36,"elong":1.3,"jitter":0.45,"depthVar":0.5},"dotStrength":0,"dotArea":1},"img":{"mode":"k","dpi":300,"lpi":20.9,"angle":0,"paper":"#F2EEE6","inkK":"#1A1612","autoTone":true,"contrast":8,"gamma":1.0,"sharpen":30,"sharpR":2.5}},
{"key":"riso_2","pat":{"mode":"rd","preset":"fingerprints","F":0.037,"K":0.06,"size":0.5,"time":8,"dotSpacing":5,"dotStrength":0.5,"dotArea":4},"img":{"mode":"spot","inks":[{"name":"Fluorescent Pink","hex":"#FF48B0","angle":45},{"name":"Blue","hex":"#0078BF","angle":75}],"paper":"#F5F0E6","dpi":300,"lpi":16.6,"press":"custom","platePat":[null,null,null,null],"autoTone":true,"contrast":10,"sharpen":40,"sharpR":2,"highlights":4,"sep":"tone"}},
{"key":"riso_3","pat":{"mode":"am","am":{"shape":"round","cell":8,"aspect":1.6}},"img":{"mode":"spot","inks":[{"name":"Yellow","hex":"#FFE800","angle":15},{"name":"Fluorescent Pink","hex":"#FF48B0","angle":45},{"name":"Blue","hex":"#0078BF","angle":75}],"paper":"#F5F0E6","dpi":300,"lpi":18.0,"press":"custom","platePat":[null,null,null,null],"autoTone":true,"contrast":8,"sharpen":40,"sharpR":1.5,"highlights":4}},
{"key":"cmyk_rosette","pat":{"mode":"am","am":{"shape":"euclid","cell":8,"aspect":1.6}},"img":{"mode":"cmyk","angles":[15,75,0,45],"dpi":300,"lpi":21.0,"paper":"#FFFFFF","platePat":[null,null,null,null],"autoTone":true,"sharpen":50,"sharpR":1.5,"gcr":60}},
{"key":"bluenoise_fm","pat":{"mode":"bn","w":128,"h":128,"bn":{"sigma":1.5}},"img":{"mode":"k","dpi":300,"lpi":18.0,"angle":0,"autoTone":true,"contrast":8,"sharpen":80,"sharpR":1.5}},
{"key":"atkinson","pat":{"mode":"ed","ed":{"algo":"atkinson","serpentine":true,"strength":1}},"img":{"mode":"k","dpi":72,"lpi":10,"angle":0,"autoTone":true,"contrast":6,"sharpen":60,"sharpR":1.2}},
{"key":"galaxies","pat":{"mode":"sp","sp":{"preset":"galaxies","arms":2,"armsRandom":false,"wrap":10,"wrapRandom":true,"dir":"random","align":false,"spacing":48,"radius":32},"dotStrength":0.5},"img":{"mode":"k","dpi":300,"lpi":30.0,"angle":0,"autoTone":true,"contrast":15,"sharpen":40,"sharpR":3}},
{"key":"dark_tee","pat":{"mode":"rd","preset":"worms","F":0.046,"K":0.065,"size":0.5,"time":8,"dotSpacing":5,"dotStrength":0.5,"dotArea":4},"img":{"mode":"spot","inks":[{"name":"Fluorescent Orange","hex":"#FF7477","angle":45},{"name":"Mint","hex":"#82D8D5","angle":75}],"paper":"#141414","under":true,"underChoke":2,"underAngle":22.5,"underLo":0.05,"underHi":0.8,"dpi":300,"lpi":16.6,"press":"custom","platePat":[null,null,null,null],"autoTone":true,"contrast":10,"bright":10,"sharpen":40,"sharpR":2,"sep":"tone"}},
{"key":"engraving_fine","pat":{"mode":"ln","ln":{"preset":"fine","period":5,"wavAmp":0.6,"wavScale":50,"irregular":0.04,"cross":0.35,"crossDir":"135","crossRatio":1.2},"dotStrength":0.1,"dotSpacing":5},"img":{"mode":"k","dpi":300,"lpi":27.5,"angle":25,"autoTone":true,"contrast":10,"sharpen":80,"sharpR":1.5,"paper":"#F6F1E7","inkK":"#201C1A"}},
{"key":"poster_lines","pat":{"mode":"am","am":{"shape":"line","cell":8,"aspect":1.6}},"img":{"mode":"k","dpi":300,"lpi":12.0,"angle":30,"autoTone":true,"contrast":25,"clean":1,"sharpen":40,"sharpR":3}},
{"key":"stripes","pat":{"mode":"rd","preset":"stripes","F":0.022,"K":0.051,"size":0.5,"time":12,"dotSpacing":6,"dotStrength":0.25,"dotArea":4},"img":{"mode":"k","dpi":300,"lpi":14.0,"angle":0,"autoTone":true,"contrast":15,"clean":1,"sharpen":40,"sharpR":2}},
{"key":"riso_night","pat":{"mode":"bc","bc":{"preset":"classic","passes":24,"pitch":4,"bite":1,"width":0.32,"elong":1.6,"jitter":0.25,"depthVar":0.35},"dotStrength":0,"dotArea":1},"img":{"mode":"spot","sep":"tone","inks":[{"name":"Sunflower","hex":"#FFB511","angle":75},{"name":"Federal Blue","hex":"#3D5588","angle":45}],"paper":"#F5F0E6","dpi":300,"lpi":20.9,"press":"custom","platePat":[null,null,null,null],"autoTone":true,"contrast":10,"sharpen":30,"sharpR":2.5}},
{"key":"riso_kraft","pat":{"mode":"am","am":{"shape":"round","cell":8,"aspect":1.6}},"img":{"mode":"spot","sep":"tone","inks":[{"name":"Fluorescent Pink","hex":"#FF48B0","angle":75},{"name":"Black","hex":"#000000","angle":45}],"paper":"#C8A878","dpi":300,"lpi":18.0,"press":"custom","platePat":[null,null,null,null],"autoTone":true,"contrast":12,"sharpen":40,"sharpR":1.5,"highlights":4}}
]
)json";

// Keeps what survives from the current state: seed, output scale and size limit.
State applied(const State& state, PatParams pattern, std::optional<ImgParams> image) {
  // Starting from a full copy leaves the batch settings as they were, and the caller's state is
  // not modified.
  State next = state;
  // Must come before the move below. With a current seed of 7, any preset yields a pattern with
  // seed 7, and a seed written in the preset itself would have no effect.
  pattern.seed = state.pat.seed;
  next.pat = std::move(pattern);
  // An empty optional means the caller asked for the pattern only, and the copied image settings
  // stay whole.
  if (image) {
    // Overwrites whatever the merge produced, so a scale or maxMpx given in a preset would be
    // ignored.
    image->scale = state.img.scale;
    image->max_mpx = state.img.max_mpx;
    next.img = std::move(*image);
  }
  return next;
}

}  // namespace

namespace {

// Turns the JSON text into records, in list order. One unreadable entry ends the load through stop
// instead of being skipped, so a returned list is complete.
std::vector<FactoryPreset> parse_factory_presets() {
  // The last argument turns exceptions off, so malformed text gives a value that is not an array
  // and is caught by the next check.
  const JsonValue list = JsonValue::parse(kFactoryPresetsJson, nullptr, false);
  if (!list.is_array()) presets_detail::stop("préréglages usine");
  std::vector<FactoryPreset> presets;
  presets.reserve(list.size());
  for (const JsonValue& element : list) {
    auto preset = from_json_value<FactoryPreset>(element);
    // The code relies on stop not returning, because the next line dereferences preset without
    // another test.
    if (!preset) presets_detail::stop("préréglages usine");
    presets.push_back(std::move(*preset));
  }
  return presets;
}

}  // namespace

const std::vector<FactoryPreset>& load_factory_presets() {
  // The local static is built on the first call, and the language makes that safe when several
  // threads arrive together. Later calls return the same list, so references to its presets stay
  // valid while the program runs.
  static const std::vector<FactoryPreset> presets = parse_factory_presets();
  return presets;
}

// For callers that do not handle merge errors as values; try_apply_factory_preset follows the same
// path but reports them.
State apply_factory_preset(const State& state, const FactoryPreset& preset, bool pattern_only) {
  std::optional<ImgParams> image;
  // Merging over ImgParams{} resets settings the preset does not name. The stipple preset has no
  // paper, so applying it brings back the default paper whatever the document used before. With
  // pattern_only the preset's img is not looked at.
  if (!pattern_only) image = merge_img_params(ImgParams{}, preset.img);
  return applied(state, merge_pat_params(PatParams{}, preset.pat), std::move(image));
}

// Returns either the complete new state or the text of the first failed merge. Nothing is applied
// halfway, since the state is put together only after the merges have succeeded.
std::expected<State, std::string> try_apply_factory_preset(const State& state,
                                                           const FactoryPreset& preset,
                                                           bool pattern_only) {
  // The pattern is merged first, so when both objects are bad the caller gets the pattern's error.
  auto pattern = try_merge_pat_params(PatParams{}, preset.pat);
  if (!pattern) return std::unexpected(std::move(pattern.error()));
  std::optional<ImgParams> image;
  // With pattern_only set, a bad img object goes unnoticed and the call can still succeed.
  if (!pattern_only) {
    auto merged = try_merge_img_params(ImgParams{}, preset.img);
    if (!merged) return std::unexpected(std::move(merged.error()));
    image = std::move(*merged);
  }
  // Both parts are moved, as the merged records are not needed afterwards.
  return applied(state, std::move(*pattern), std::move(image));
}

}  // namespace ondarine
