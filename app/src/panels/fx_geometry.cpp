// The cells, echoes, mirror and polar, slit-scan and slices sections.
#include <array>

#include <imgui.h>

#include "ui/kit/buttons.hpp"
#include "panels/fx_sections.hpp"
#include "panels/fx_slider_table.hpp"

namespace ondarine {
namespace {

constexpr std::string_view kTimes = "\xC3\x97";   // "×"
constexpr std::string_view kDegree = "\xC2\xB0";  // "°"

using I = ImgParams;

// The column and row counts are missing here because fx_cells_section draws them side by side,
// above this table. Shifts and skew run to both sides of 0, while squeeze and zoom are factors
// whose ranges stay above zero.
constexpr std::array<FxSlider, 8> kCellRows{{
    {"cellShiftX", &I::cell_shift_x, "cell_shift_x", -100.0f, 100.0f, 1.0, "%", 0.0f},
    {"cellShiftY", &I::cell_shift_y, "cell_shift_y", -100.0f, 100.0f, 1.0, "%", 0.0f},
    {"cellSkew", &I::cell_skew, "cell_skew", -100.0f, 100.0f, 1.0, "%", 0.0f},
    {"cellSqueeze", &I::cell_squeeze, "cell_squeeze", 0.2f, 3.0f, 0.05, kTimes, 1.0f},
    {"cellShare", &I::cell_share, "cell_share", 0.0f, 1.0f, 0.01, "", 0.5f},
    {"cellJitter", &I::cell_jitter, "cell_jitter", 0.0f, 100.0f, 1.0, "%", 0.0f},
    {"cellZoom", &I::cell_zoom, "cell_zoom", 1.0f, 6.0f, 0.1, kTimes, 1.0f},
    {"cellSeed", &I::cell_seed, "cell_seed", 1.0f, 999.0f, 1.0, "", 1.0f},
}};

// The zoom range lies on both sides of 1, and those of the rotation and the two shifts on both
// sides of 0, so each of these can go either way.
constexpr std::array<FxSlider, 6> kEchoRows{{
    {"echoN", &I::echo_n, "echo_n", 1.0f, 32.0f, 1.0, "", 8.0f},
    {"echoZoom", &I::echo_zoom, "echo_zoom", 0.5f, 1.5f, 0.005, kTimes, 0.9f},
    {"echoRot", &I::echo_rot, "echo_rot", -45.0f, 45.0f, 0.5, kDegree, 4.0f},
    {"echoDx", &I::echo_dx, "echo_dx", -20.0f, 20.0f, 0.1, "%", 0.0f},
    {"echoDy", &I::echo_dy, "echo_dy", -20.0f, 20.0f, 0.1, "%", 0.0f},
    {"echoDecay", &I::echo_decay, "echo_decay", 0.0f, 1.0f, 0.01, "", 0.85f},
}};

// Kept out of a table because it is drawn for one mirror mode only, "kaleido".
constexpr FxSlider kKaleidoN{"kaleidoN", &I::kaleido_n, "kaleido_n", 2.0f, 24.0f, 1.0, "", 6.0f};
constexpr FxSlider kGeomAngle{"geomAngle", &I::geom_angle, "geom_angle", -180.0f, 180.0f, 1.0, kDegree, 0.0f};
constexpr std::array<FxSlider, 2> kPolarRows{{
    {"polarTwist", &I::polar_twist, "polar_twist", -2.0f, 2.0f, 0.01, "", 0.0f},
    {"polarZoom", &I::polar_zoom, "polar_zoom", 0.2f, 4.0f, 0.01, kTimes, 1.0f},
}};
// Drawn for mirror and polar alike and bound to the same two fields, so moving the centre under
// one effect moves it for the other.
constexpr std::array<FxSlider, 2> kCentreRows{{
    {"geomCx", &I::geom_cx, "geom_cx", 0.0f, 1.0f, 0.01, "", 0.5f},
    {"geomCy", &I::geom_cy, "geom_cy", 0.0f, 1.0f, 0.01, "", 0.5f},
}};

// The empty third entry goes with the null track list in fx_slit_section. The sliders in this file
// that are given tracks all carry a name there.
constexpr FxSlider kSlitSpan{"slitSpan", &I::slit_span, "", 2.0f, 120.0f, 1.0, "", 24.0f};

constexpr std::array<FxSlider, 6> kSliceRows{{
    {"sliceAmp", &I::slice_amp, "slice_amp", 0.0f, 50.0f, 0.5, "%", 12.0f},
    {"sliceSize", &I::slice_size, "slice_size", 2.0f, 400.0f, 1.0, "px", 24.0f},
    {"slicePos", &I::slice_pos, "slice_pos", 0.0f, 1.0f, 0.01, "", 0.5f},
    {"sliceWidth", &I::slice_width, "slice_width", 0.02f, 1.0f, 0.01, "", 0.4f},
    {"sliceSeed", &I::slice_seed, "slice_seed", 1.0f, 999.0f, 1.0, "", 1.0f},
    {"sliceZoom", &I::slice_zoom, "slice_zoom", 1.0f, 8.0f, 0.1, kTimes, 1.0f},
}};

}  // namespace

void fx_cells_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                      std::vector<AnimTrack>& tracks, bool& image_changed) {
  SectionStart scope(p, title);
  bool changed = false;
  // Two columns without a border put the two counts on one line; the second one needs the
  // NextColumn call to move across.
  ImGui::Columns(2, "cellCount", false);
  changed |= ui_labelled_field_row(p, texts.get("cellCols"), img.cell_cols, 1.0f, 64.0f, 1.0, "");
  ImGui::NextColumn();
  changed |= ui_labelled_field_row(p, texts.get("cellRows"), img.cell_rows, 1.0f, 64.0f, 1.0, "");
  // Ends the two columns before the combos. Without it, they and the sliders would be laid out
  // inside half the width.
  ImGui::Columns(1);
  // The codes on the left are the values kept in the image record and the keys on the right only
  // find labels, so renaming a code would orphan records that already hold it.
  changed |= ui_row(p, texts.get("cellContent"), img.cell_content,
                    fx_options(texts, {{"tile", "cellTile"}, {"piece", "cellPiece"}}));
  changed |= ui_row(p, texts.get("cellEdge"), img.cell_edge,
                    fx_options(texts, {{"stretch", "cellEdgeStretch"}, {"wrap", "cellEdgeWrap"},
                                       {"paper", "cellEdgePaper"}}));
  changed |= fx_sliders(p, texts, img, &tracks, kCellRows);
  // Raised but never cleared. The tab passes one set of flags through the stack, the open section
  // and the add menu, so `image_changed = changed` would wipe out a change the stack had reported
  // earlier in the same frame.
  if (changed) image_changed = true;
  ui_caption(p, texts.get("cellNote"));
}

void fx_echo_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                     std::vector<AnimTrack>& tracks, bool& image_changed) {
  SectionStart scope(p, title);
  // Starting from the sliders' result is enough here, as nothing is drawn before them; the combo
  // then adds its own change with `|=`.
  bool changed = fx_sliders(p, texts, img, &tracks, kEchoRows);
  changed |= ui_row(p, texts.get("echoMode"), img.echo_mode,
                    fx_options(texts, {{"nest", "echoNest"}, {"max", "echoMax"}, {"add", "echoAdd"}}));
  if (changed) image_changed = true;
  ui_caption(p, texts.get("echoNote"));
}

// Serves two effects that share the centre rows and the caption. Any code but "mirror" takes the
// polar branch, so the caller must pass only those two, as fx_open_section does.
void fx_geom_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                     std::vector<AnimTrack>& tracks, std::string_view effect, bool& image_changed) {
  SectionStart scope(p, title);
  bool changed = false;
  if (effect == "mirror") {
    changed |= ui_row(p, texts.get("mirrorMode"), img.mirror_mode,
                      fx_options(texts, {{"off", "fxOff"}, {"x", "mirrorX"}, {"y", "mirrorY"},
                                         {"xy", "mirrorXY"}, {"kaleido", "mirrorK"}}));
    // Read after the combo, so a choice shows or hides the segments in the same frame.
    if (img.mirror_mode == "kaleido") changed |= fx_slider(p, texts, img, &tracks, kKaleidoN);
    // Shown in every mirror mode, "off" included: unlike the zones section, this one does not stop
    // at "off", so its values can be set before the effect is switched on.
    changed |= fx_slider(p, texts, img, &tracks, kGeomAngle);
  } else {
    changed |= ui_row(p, texts.get("polarMode"), img.polar_mode,
                      fx_options(texts, {{"off", "fxOff"}, {"wrap", "polarWrap"}, {"unwrap", "polarUnwrap"}}));
    changed |= fx_sliders(p, texts, img, &tracks, kPolarRows);
  }
  changed |= fx_sliders(p, texts, img, &tracks, kCentreRows);
  if (changed) image_changed = true;
  ui_caption(p, texts.get("geomNote"));
}

// Takes no tracks and raises the history flag, where the other sections of this file raise the
// image flag. Passing it the image flag would change what the tab marks on the document.
void fx_slit_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                     bool& history_changed) {
  SectionStart scope(p, title);
  // Null because this slider has no animation track to edit.
  bool changed = fx_slider(p, texts, img, nullptr, kSlitSpan);
  changed |= ui_row(p, texts.get("slitDir"), img.slit_dir,
                    fx_options(texts, {{"v", "slitV"}, {"h", "slitH"}, {"radial", "slitRadial"},
                                       {"luma", "slitLuma"}}));
  changed |= ui_toggle_row(p, texts.get("slitInvert"), img.slit_invert);
  if (changed) history_changed = true;
  ui_caption(p, texts.get("slitNote"));
}

void fx_slices_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                       std::vector<AnimTrack>& tracks, bool& image_changed) {
  SectionStart scope(p, title);
  // Offers "g" besides the "h" and "v" of the zones' direction combo. The two choices are kept in
  // separate fields, slice_dir and zone_dir, so neither affects the other.
  bool changed = ui_row(p, texts.get("sliceDir"), img.slice_dir,
                        fx_options(texts, {{"h", "sliceDirH"}, {"v", "sliceDirV"}, {"g", "sliceDirG"}}));
  changed |= ui_row(p, texts.get("sliceLaw"), img.slice_law,
                    fx_options(texts, {{"random", "sliceLawRandom"}, {"ramp", "sliceLawRamp"},
                                       {"zigzag", "sliceLawZigzag"}}));
  changed |= fx_sliders(p, texts, img, &tracks, kSliceRows);
  if (changed) image_changed = true;
  ui_caption(p, texts.get("sliceNote"));
}

// Must name the same effects as the chain in fx_open_section, since the tab takes the heading from
// here and the body from there. An empty or unknown code ends at the slices in both, so the two
// still agree. The keys returned are literals, so the view stays valid after the call.
std::string_view fx_section_heading_key(std::string_view open_effect) {
  if (open_effect == "slit") return "slitSec";
  if (open_effect == "echo") return "echoSec";
  if (open_effect == "flow") return "flowSec";
  if (open_effect == "zone") return "zones";
  if (open_effect == "mirror") return "fxMirrorSec";
  if (open_effect == "polar") return "polarSec";
  if (open_effect == "cells") return "cells";
  if (open_effect == "press") return "pressSim";
  return "slices";
}

void fx_open_section(std::string_view title, const UiPalette& p, const UiTexts& texts,
                     std::string_view open_effect, Doc& doc, FxFlags& flags) {
  // References into the document: the sections edit its state in place, and the flags only report
  // that something changed.
  ImgParams& img = doc.state.img;
  std::vector<AnimTrack>& tracks = doc.state.batch.anim_tracks;
  if (open_effect == "slit") {
    fx_slit_section(title, p, texts, img, flags.history_changed);
  } else if (open_effect == "echo") {
    fx_echo_section(title, p, texts, img, tracks, flags.image_changed);
  } else if (open_effect == "flow") {
    fx_flow_section(title, p, texts, img, tracks, flags.image_changed);
  } else if (open_effect == "zone") {
    // The one section that is also given the main pattern, which it reads for its seed and for the
    // "copy" choice but cannot change through this parameter.
    fx_zones_section(title, p, texts, doc.state.pat, img, tracks, flags.image_changed);
  } else if (open_effect == "mirror" || open_effect == "polar") {
    // The code is passed on because one function draws both effects.
    fx_geom_section(title, p, texts, img, tracks, open_effect, flags.image_changed);
  } else if (open_effect == "cells") {
    fx_cells_section(title, p, texts, img, tracks, flags.image_changed);
  } else if (open_effect == "press") {
    // Gets the whole document and no flag, as it records its own undo step. A change made here
    // therefore leaves `flags` untouched.
    fx_press_section(title, p, texts, doc);
  } else {
    // Also the fallback for an empty or unknown code, so the tab always has a section to show.
    fx_slices_section(title, p, texts, img, tracks, flags.image_changed);
  }
}

}  // namespace ondarine
