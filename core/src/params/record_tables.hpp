// Field tables of the parameter records: JSON key and member of every field, in key order.
// The tables drive every JSON form of the records (json/codec.hpp).
#pragma once

#include <string_view>
#include <tuple>

#include "json/codec.hpp"
#include "params/img_params.hpp"
#include "params/pat_params.hpp"
#include "params/records.hpp"

namespace ondarine {

// Describes a record as constant data: a name, a flag for required keys, and a tuple that pairs
// each JSON key with a member pointer. KeyWriter in record_key.cpp walks the same tuple, so a
// member missing from a table is missing from the exact key too, and two records that differ only
// there would share a key. Keys are camelCase where members are snake_case: armsRandom belongs to
// arms_random.
template <>
struct JsonRecord<SpiralParams> {
  static constexpr std::string_view name = "SpiralParams";
  // Input may leave keys out here. CustomTile and FactoryPreset set this to true instead.
  static constexpr bool requires_every_key = false;
  // The position of an entry fixes its place in the exact key, so swapping two entries changes the
  // key text of an unchanged record. This must stay a tuple, because KeyWriter unpacks it with
  // std::apply into one put call per field.
  static constexpr auto fields = std::make_tuple(
      json_field("preset", &SpiralParams::preset), json_field("arms", &SpiralParams::arms),
      json_field("armsRandom", &SpiralParams::arms_random),
      json_field("wrap", &SpiralParams::wrap),
      json_field("wrapRandom", &SpiralParams::wrap_random), json_field("dir", &SpiralParams::dir),
      json_field("align", &SpiralParams::align), json_field("spacing", &SpiralParams::spacing),
      json_field("radius", &SpiralParams::radius));
};

// The built-in woodcut, burin and engraving_fine presets fill all of these keys. In them crossDir
// is quoted text, "90" or "135", while crossRatio next to it is a plain number such as 1.3, so the
// two must not be treated alike.
template <>
struct JsonRecord<LinesParams> {
  static constexpr std::string_view name = "LinesParams";
  static constexpr bool requires_every_key = false;
  static constexpr auto fields = std::make_tuple(
      json_field("preset", &LinesParams::preset), json_field("period", &LinesParams::period),
      json_field("wavAmp", &LinesParams::wav_amp),
      json_field("wavScale", &LinesParams::wav_scale),
      json_field("irregular", &LinesParams::irregular), json_field("cross", &LinesParams::cross),
      json_field("crossDir", &LinesParams::cross_dir),
      json_field("crossRatio", &LinesParams::cross_ratio));
};

// Only depthVar is spelled differently from its member here, depth_var. The built-in mezzotint and
// riso_night presets give a value for each of these keys, so a renamed key has to be renamed in
// their JSON as well.
template <>
struct JsonRecord<RockerParams> {
  static constexpr std::string_view name = "RockerParams";
  static constexpr bool requires_every_key = false;
  static constexpr auto fields = std::make_tuple(
      json_field("preset", &RockerParams::preset), json_field("passes", &RockerParams::passes),
      json_field("pitch", &RockerParams::pitch), json_field("bite", &RockerParams::bite),
      json_field("width", &RockerParams::width), json_field("elong", &RockerParams::elong),
      json_field("jitter", &RockerParams::jitter),
      json_field("depthVar", &RockerParams::depth_var));
};

// This table feeds a key of its own as well as a nested one: FlowParams has its own
// append_exact_key overload, and the engraving_flow preset carries the same seven keys as an
// object under "fl". An entry added here therefore changes both.
template <>
struct JsonRecord<FlowParams> {
  static constexpr std::string_view name = "FlowParams";
  static constexpr bool requires_every_key = false;
  static constexpr auto fields = std::make_tuple(
      json_field("sep", &FlowParams::sep), json_field("smooth", &FlowParams::smooth),
      json_field("blur", &FlowParams::blur), json_field("cross", &FlowParams::cross),
      json_field("crossRatio", &FlowParams::cross_ratio),
      json_field("maxLen", &FlowParams::max_len), json_field("cohPow", &FlowParams::coh_pow));
};

template <>
struct JsonRecord<AmParams> {
  static constexpr std::string_view name = "AmParams";
  static constexpr bool requires_every_key = false;
  // The built-in presets use the texts euclid, round and line for shape, always with cell 8 and
  // aspect 1.6. A changed key here would no longer match those objects or records stored earlier.
  static constexpr auto fields =
      std::make_tuple(json_field("shape", &AmParams::shape), json_field("cell", &AmParams::cell),
                      json_field("aspect", &AmParams::aspect));
};

template <>
struct JsonRecord<DitherParams> {
  static constexpr std::string_view name = "DitherParams";
  static constexpr bool requires_every_key = false;
  // In the exact key the algo text "atkinson" becomes s8;atkinson and a true serpentine becomes
  // b1, in that order, with strength after them.
  static constexpr auto fields = std::make_tuple(
      json_field("algo", &DitherParams::algo),
      json_field("serpentine", &DitherParams::serpentine),
      json_field("strength", &DitherParams::strength));
};

template <>
struct JsonRecord<BlueParams> {
  static constexpr std::string_view name = "BlueParams";
  static constexpr bool requires_every_key = false;
  // A single entry still needs make_tuple, so that code walking the tables can treat this record
  // like the larger ones.
  static constexpr auto fields = std::make_tuple(json_field("sigma", &BlueParams::sigma));
};

template <>
struct JsonRecord<CustomParams> {
  static constexpr std::string_view name = "CustomParams";
  static constexpr bool requires_every_key = false;
  // None of the built-in presets names equalize.
  static constexpr auto fields = std::make_tuple(json_field("equalize", &CustomParams::equalize));
};

// Keys cannot be derived from member names by one rule: F, K and Dv belong to f, k and dv, and
// linkWH belongs to link_wh. The stored spelling is the one given here.
template <>
struct JsonRecord<PatParams> {
  static constexpr std::string_view name = "PatParams";
  static constexpr bool requires_every_key = false;
  // Nested objects are walked through their own tables, so a change to one of those also changes
  // the exact key of the pattern. The last entry, _preset, is left out of the JSON when its value
  // is absent, but KeyWriter knows no such exception and visits it like the others, so a pattern
  // with a quick preset and one without get different keys.
  static constexpr auto fields = std::make_tuple(
      json_field("mode", &PatParams::mode), json_field("w", &PatParams::w),
      json_field("h", &PatParams::h), json_field("seed", &PatParams::seed),
      json_field("preset", &PatParams::preset), json_field("F", &PatParams::f),
      json_field("K", &PatParams::k), json_field("Dv", &PatParams::dv),
      json_field("size", &PatParams::size), json_field("time", &PatParams::time),
      json_field("seeds", &PatParams::seeds), json_field("noise", &PatParams::noise),
      json_field("sp", &PatParams::sp), json_field("ln", &PatParams::ln),
      json_field("bc", &PatParams::bc), json_field("fl", &PatParams::fl),
      json_field("am", &PatParams::am), json_field("ed", &PatParams::ed),
      json_field("bn", &PatParams::bn), json_field("cu", &PatParams::cu),
      json_field("linkWH", &PatParams::link_wh), json_field("dotSpacing", &PatParams::dot_spacing),
      json_field("dotStrength", &PatParams::dot_strength),
      json_field("dotArea", &PatParams::dot_area), json_field("seedsOn", &PatParams::seeds_on),
      json_field("voidsOn", &PatParams::voids_on),
      json_field("invertPat", &PatParams::invert_pat), json_field("interp", &PatParams::interp),
      json_field_omitted_when_absent("_preset", &PatParams::quick_preset));
};

template <>
struct JsonRecord<Ink> {
  static constexpr std::string_view name = "Ink";
  static constexpr bool requires_every_key = false;
  // The hex text includes its leading #, as in "#0078BF" for the ink named Blue with angle 75 in
  // the built-in riso_2 preset.
  static constexpr auto fields =
      std::make_tuple(json_field("name", &Ink::name), json_field("hex", &Ink::hex),
                      json_field("angle", &Ink::angle));
};

// The float settings that the timeline can move are listed a second time in anim_params.cpp, under
// snake_case ids made from these keys. Renaming such a key, or adding an animatable setting, means
// changing both places.
template <>
struct JsonRecord<ImgParams> {
  using I = ImgParams;
  static constexpr std::string_view name = "ImgParams";
  static constexpr bool requires_every_key = false;
  // Two similar keys hold different things: angle is one number, while angles is a list,
  // [15,75,0,45] in the cmyk_rosette preset. The lists under platePat may hold null entries, and
  // inks holds objects described by the Ink table. The exact key covers the whole table, so a
  // change to scale or maxMpx alone also gives a new key, even though neither is replaced when a
  // factory preset is applied.
  static constexpr auto fields = std::make_tuple(
      json_field("mode", &I::mode), json_field("angle", &I::angle), json_field("lpi", &I::lpi),
      json_field("dpi", &I::dpi), json_field("scale", &I::scale),
      json_field("bright", &I::bright), json_field("contrast", &I::contrast),
      json_field("gamma", &I::gamma), json_field("sharpen", &I::sharpen),
      json_field("sharpR", &I::sharp_r), json_field("clean", &I::clean),
      json_field("round", &I::round), json_field("shadows", &I::shadows),
      json_field("highlights", &I::highlights), json_field("invert", &I::invert),
      json_field("autoTone", &I::auto_tone), json_field("sep", &I::sep),
      json_field("warpOrder", &I::warp_order), json_field("mirrorMode", &I::mirror_mode),
      json_field("kaleidoN", &I::kaleido_n), json_field("geomAngle", &I::geom_angle),
      json_field("geomCx", &I::geom_cx), json_field("geomCy", &I::geom_cy),
      json_field("polarMode", &I::polar_mode), json_field("polarTwist", &I::polar_twist),
      json_field("polarZoom", &I::polar_zoom), json_field("flowOn", &I::flow_on),
      json_field("flowAmp", &I::flow_amp), json_field("flowScale", &I::flow_scale),
      json_field("flowSeed", &I::flow_seed), json_field("flowPhase", &I::flow_phase),
      json_field("flowSwirl", &I::flow_swirl), json_field("echoOn", &I::echo_on),
      json_field("echoN", &I::echo_n), json_field("echoZoom", &I::echo_zoom),
      json_field("echoRot", &I::echo_rot), json_field("echoDx", &I::echo_dx),
      json_field("echoDy", &I::echo_dy), json_field("echoDecay", &I::echo_decay),
      json_field("echoMode", &I::echo_mode), json_field("slitOn", &I::slit_on),
      json_field("slitSpan", &I::slit_span), json_field("slitDir", &I::slit_dir),
      json_field("slitInvert", &I::slit_invert), json_field("cells", &I::cells),
      json_field("cellCols", &I::cell_cols), json_field("cellRows", &I::cell_rows),
      json_field("cellContent", &I::cell_content), json_field("cellShiftX", &I::cell_shift_x),
      json_field("cellShiftY", &I::cell_shift_y), json_field("cellShare", &I::cell_share),
      json_field("cellJitter", &I::cell_jitter), json_field("cellZoom", &I::cell_zoom),
      json_field("cellSqueeze", &I::cell_squeeze), json_field("cellSkew", &I::cell_skew),
      json_field("cellSeed", &I::cell_seed), json_field("cellEdge", &I::cell_edge),
      json_field("slices", &I::slices), json_field("sliceZoom", &I::slice_zoom),
      json_field("sliceAmp", &I::slice_amp), json_field("sliceSize", &I::slice_size),
      json_field("slicePos", &I::slice_pos), json_field("sliceWidth", &I::slice_width),
      json_field("sliceSeed", &I::slice_seed), json_field("sliceDir", &I::slice_dir),
      json_field("sliceLaw", &I::slice_law), json_field("pressOn", &I::press_on),
      json_field("misreg", &I::misreg), json_field("grain", &I::grain),
      json_field("pressSeed", &I::press_seed), json_field("zoneMode", &I::zone_mode),
      json_field("zonePat", &I::zone_pat), json_field("zoneRatio", &I::zone_ratio),
      json_field("zoneSoft", &I::zone_soft), json_field("zoneSeed", &I::zone_seed),
      json_field("zoneDir", &I::zone_dir), json_field("zoneSize", &I::zone_size),
      json_field("zoneCx", &I::zone_cx), json_field("zoneCy", &I::zone_cy),
      json_field("zoneInvert", &I::zone_invert), json_field("zoneWidth", &I::zone_width),
      json_field("zoneZoom", &I::zone_zoom), json_field("gcr", &I::gcr),
      json_field("angles", &I::angles), json_field("plateView", &I::plate_view),
      json_field("offX", &I::off_x), json_field("offY", &I::off_y),
      json_field("svgEps", &I::svg_eps), json_field("svgSmooth", &I::svg_smooth),
      json_field("svgOut", &I::svg_out), json_field("maxMpx", &I::max_mpx),
      json_field("scaleMode", &I::scale_mode), json_field("refW", &I::ref_w),
      json_field("batchOut", &I::batch_out), json_field("platePat", &I::plate_pat),
      json_field("marks", &I::marks), json_field("press", &I::press),
      json_field("paper", &I::paper), json_field("inkK", &I::ink_k),
      json_field("choke", &I::choke), json_field("under", &I::under),
      json_field("underChoke", &I::under_choke), json_field("underAngle", &I::under_angle),
      json_field("underLo", &I::under_lo), json_field("underHi", &I::under_hi),
      json_field("curve", &I::curve), json_field("curveOn", &I::curve_on),
      json_field("inks", &I::inks));
};

template <>
struct JsonRecord<AnimTrack> {
  static constexpr std::string_view name = "AnimTrack";
  static constexpr bool requires_every_key = false;
  // The text under "key" has to be an id that set_anim_param knows, in its snake_case form. The
  // camelCase spelling "zoneRatio" matches no id there and would move nothing, while "zone_ratio"
  // does.
  static constexpr auto fields = std::make_tuple(
      json_field("key", &AnimTrack::key), json_field("label", &AnimTrack::label),
      json_field("from", &AnimTrack::from), json_field("to", &AnimTrack::to));
};

template <>
struct JsonRecord<BatchParams> {
  using B = BatchParams;
  static constexpr std::string_view name = "BatchParams";
  static constexpr bool requires_every_key = false;
  // The key angles holds plain text here, unlike the list under the same key in ImgParams. The
  // curve in animEase is stored by name and not by number; parse_ease turns the default "inout"
  // into index 3. Each element of animTracks is an object described by the AnimTrack table, and
  // the list is empty by default.
  static constexpr auto fields = std::make_tuple(
      json_field("inc", &B::inc), json_field("angles", &B::angles), json_field("fps", &B::fps),
      json_field("start", &B::start), json_field("end", &B::end),
      json_field("maxFrames", &B::max_frames), json_field("animTarget", &B::anim_target),
      json_field("animDur", &B::anim_dur), json_field("animFps", &B::anim_fps),
      json_field("animPingpong", &B::anim_pingpong), json_field("animFrom", &B::anim_from),
      json_field("animTo", &B::anim_to), json_field("animEase", &B::anim_ease),
      json_field("animHold", &B::anim_hold), json_field("animStagger", &B::anim_stagger),
      json_field("animOrder", &B::anim_order), json_field("animTracks", &B::anim_tracks));
};

template <>
struct JsonRecord<State> {
  static constexpr std::string_view name = "State";
  static constexpr bool requires_every_key = false;
  // The keys pat, img and batch are the same three that Project uses, so these parts have the same
  // shape in a saved state and in a project file.
  static constexpr auto fields =
      std::make_tuple(json_field("pat", &State::pat), json_field("img", &State::img),
                      json_field("batch", &State::batch));
};

template <>
struct JsonRecord<CustomTile> {
  static constexpr std::string_view name = "CustomTile";
  // A tile has no usable fallback: the struct's own defaults, w = 0 and h = 0 with empty data,
  // describe no pixels at all.
  static constexpr bool requires_every_key = true;
  // The fields depend on each other, as data must hold w times h bytes. A 2 x 2 tile has 4 bytes,
  // which padded Base64 writes as 8 characters. The table itself does not check this.
  static constexpr auto fields = std::make_tuple(
      json_field("w", &CustomTile::w), json_field("h", &CustomTile::h),
      json_field("data", &CustomTile::data), json_field("name", &CustomTile::name));
};

template <>
struct JsonRecord<Project> {
  static constexpr std::string_view name = "Project";
  static constexpr bool requires_every_key = false;
  // An absent customTile leaves no key behind in the file, not even a null. When the key is there,
  // the stricter CustomTile table applies to its object, so all four tile keys are needed although
  // the project around it may leave keys out.
  static constexpr auto fields = std::make_tuple(
      json_field("app", &Project::app), json_field("version", &Project::version),
      json_field("pat", &Project::pat), json_field("img", &Project::img),
      json_field("batch", &Project::batch),
      json_field_omitted_when_absent("customTile", &Project::custom_tile));
};

template <>
struct JsonRecord<FactoryPreset> {
  static constexpr std::string_view name = "FactoryPreset";
  // Even a preset meant for the pattern alone must carry an img object, which may be partial.
  static constexpr bool requires_every_key = true;
  // Both pat and img point to raw JSON members, not to PatParams and ImgParams, so a preset
  // remembers exactly which keys it names. The merge functions need this to tell a value the
  // preset sets from one it leaves at the default.
  static constexpr auto fields =
      std::make_tuple(json_field("key", &FactoryPreset::key), json_field("pat", &FactoryPreset::pat),
                      json_field("img", &FactoryPreset::img));
};

}  // namespace ondarine
