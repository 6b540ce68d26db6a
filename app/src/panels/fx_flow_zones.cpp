// The flowing-noise, zones and press sections.
#include <array>

#include "ui/kit/buttons.hpp"
#include "panels/fx_sections.hpp"
#include "panels/fx_slider_table.hpp"
#include "panels/fx_zone_names.hpp"
#include "presets/quick_presets.hpp"

namespace ondarine {
namespace {

// Spelt as its two UTF-8 bytes, so the label does not depend on the encoding the source is read
// in.
constexpr std::string_view kTimes = "\xC3\x97";  // "×"

using I = ImgParams;

constexpr std::array<FxSlider, 5> kFlowRows{{
    {"flowAmp", &I::flow_amp, "flow_amp", 0.0f, 30.0f, 0.1, "%", 4.0f},
    {"flowScale", &I::flow_scale, "flow_scale", 4.0f, 1000.0f, 1.0, "px", 120.0f},
    {"flowSwirl", &I::flow_swirl, "flow_swirl", 0.0f, 1.0f, 0.01, "", 0.0f},
    {"flowPhase", &I::flow_phase, "flow_phase", 0.0f, 1.0f, 0.01, "", 0.0f},
    {"flowSeed", &I::flow_seed, "flow_seed", 1.0f, 999.0f, 1.0, "", 1.0f},
}};

// Single constants and not a table, because fx_zones_section picks these rows by the current mode;
// of them, only the zoom is drawn for every mode but "off".
constexpr FxSlider kZoneSize{"zoneSize", &I::zone_size, "zone_size", 4.0f, 400.0f, 1.0, "px", 40.0f};
constexpr FxSlider kZoneWidth{"zoneWidth", &I::zone_width, "zone_width", 0.02f, 1.0f, 0.01, "", 0.3f};
constexpr FxSlider kZoneSoft{"zoneSoft", &I::zone_soft, "zone_soft", 0.0f, 0.5f, 0.01, "", 0.08f};
constexpr FxSlider kZoneCx{"zoneCx", &I::zone_cx, "zone_cx", 0.0f, 1.0f, 0.01, "", 0.5f};
constexpr FxSlider kZoneCy{"zoneCy", &I::zone_cy, "zone_cy", 0.0f, 1.0f, 0.01, "", 0.5f};
constexpr FxSlider kZoneSeed{"zoneSeed", &I::zone_seed, "zone_seed", 1.0f, 999.0f, 1.0, "", 1.0f};
constexpr FxSlider kZoneZoom{"zoneZoom", &I::zone_zoom, "zone_zoom", 1.0f, 8.0f, 0.1, kTimes, 1.0f};

// Misregistration and grain both go down to zero, and fx_press_section hides the seed row while
// neither that applies is above it.
constexpr FxSlider kMisreg{"misreg", &I::misreg, "misreg", 0.0f, 12.0f, 0.5, "px", 0.0f};
constexpr FxSlider kGrain{"grain", &I::grain, "grain", 0.0f, 100.0f, 1.0, "%", 0.0f};
constexpr FxSlider kPressSeed{"pressSeed", &I::press_seed, "press_seed", 1.0f, 999.0f, 1.0, "", 1.0f};

// Which rows a zone mode shows, besides the ratio slider, the zoom and the swap toggle.
struct ZoneRows {
  bool direction = false;
  bool size = false;
  std::string_view ratio_key = "zoneRatio";
  bool width = false;
  bool soft = false;
  bool centre = false;
  bool seed = false;
};

// The values are positional, in the order direction, size, ratio key, width, soft, centre, seed.
// Reordering the fields of ZoneRows would still compile, as most are bools, and would show the
// wrong rows. For example, "slices" turns on direction, size and seed, and leaves width, soft and
// centre off.
ZoneRows zone_rows(std::string_view mode) {
  if (mode == "wave") return {true, false, "zoneWavePos", true, true, false, false};
  if (mode == "slices") return {true, true, "zoneRatio", false, false, false, true};
  if (mode == "bands") return {true, true, "zoneRatio", false, false, false, false};
  if (mode == "split") return {true, false, "zonePos", false, true, false, false};
  if (mode == "tones") return {false, false, "zoneThreshold", false, true, false, false};
  if (mode == "radial") return {false, false, "zoneRadius", false, true, true, false};
  // A mode without a line above still gets the ratio slider under its default label, since
  // fx_zones_section draws that one, the zoom and the toggle regardless.
  return {};
}

// The pattern B combo's value: empty without a second pattern, "custom" without a quick
// preset key, else the key.
std::string zone_pattern_code(const std::optional<PatParams>& pattern) {
  if (!pattern) return {};
  return pattern->quick_preset.value_or("custom");
}

}  // namespace

void fx_flow_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                     std::vector<AnimTrack>& tracks, bool& image_changed) {
  SectionStart scope(p, title);
  if (fx_sliders(p, texts, img, &tracks, kFlowRows)) image_changed = true;
  ui_caption(p, texts.get("flowNote"));
}

void fx_zones_section(std::string_view title, const UiPalette& p, const UiTexts& texts,
                      const PatParams& pattern, ImgParams& img, std::vector<AnimTrack>& tracks,
                      bool& image_changed) {
  SectionStart scope(p, title);
  const PatParams main_pattern = pattern;
  const std::int64_t seed = main_pattern.seed;

  std::vector<CodeLabel> modes{{"off", std::string(texts.get("zoneOff"))}};
  // The first of each pair is the code kept in zone_mode and compared in zone_rows, the second
  // only finds its label. A new mode needs an entry in both places, or it shows no rows of its
  // own.
  for (const auto& [code, key] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"wave", "zoneWave"}, {"slices", "zoneSlices"}, {"bands", "zoneBands"}, {"tones", "zoneTones"},
           {"split", "zoneSplit"}, {"radial", "zoneRadial"}}) {
    modes.push_back({std::string(code), std::string(texts.get(key))});
  }
  if (ui_row(p, texts.get("zoneMode"), img.zone_mode, modes)) {
    // The main pattern's seed here, where the stack and the menu use seed 1.
    if (img.zone_mode != "off" && !img.zone_pat) img.zone_pat = quick_pattern_preset("am_line", seed);
    image_changed = true;
  }
  // Comes after the flag is raised, so that choosing "off" still counts as a change of the image.
  if (img.zone_mode == "off") return;

  // The combo edits this local code, not the pattern; the branches below turn a new choice back
  // into zone_pat.
  std::string current = zone_pattern_code(img.zone_pat);
  std::vector<CodeLabel> patterns{{"copy", std::string(texts.get("plateCopy"))}};
  for (const std::string_view key : quick_preset_keys()) {
    patterns.push_back({std::string(key), std::string(texts.get("pp." + std::string(key)))});
  }
  // Listed only while the pattern already is a custom one: there is nothing to build from this
  // code, so it can be kept but not picked from another entry.
  if (current == "custom") patterns.push_back({"custom", std::string(texts.get("plateCustom"))});
  if (ui_row(p, texts.get("zonePat"), current, patterns)) {
    if (current == "copy") {
      const std::string& mode = main_pattern.mode;
      // For these three modes "copy" takes no copy: it empties the second pattern, and the next
      // frame's code is then empty too.
      if (mode == "fl" || mode == "ed" || mode == "cu") {
        img.zone_pat.reset();
      } else {
        PatParams copy = main_pattern;
        // Without its preset key the copy reads as "custom" in zone_pattern_code. Left in, a copy
        // of an "am_line" pattern would be listed as that preset.
        copy.quick_preset.reset();
        img.zone_pat = std::move(copy);
      }
    } else if (current != "custom") {
      img.zone_pat = quick_pattern_preset(current, seed);
    }
    image_changed = true;
  }

  // Looked up after the mode combo, so a new mode brings its own rows in the same frame.
  const ZoneRows rows = zone_rows(img.zone_mode);
  bool changed = false;
  if (rows.direction) {
    const std::vector<CodeLabel> directions = fx_options(texts, {{"h", "sliceDirH"}, {"v", "sliceDirV"}});
    // The `|=` form always makes the call on its right. With `||`, the rows after the first
    // changed one would not be drawn in that frame.
    changed |= ui_row(p, texts.get("sliceDir"), img.zone_dir, directions);
  }
  if (rows.size) changed |= fx_slider(p, texts, img, &tracks, kZoneSize);
  // Built on each frame because its label follows the mode, while the field stays the same: 0.7
  // set under "wave" is still 0.7 under "radial". It has no track name and gets no track list,
  // unlike the other zone sliders.
  const FxSlider ratio{rows.ratio_key, &I::zone_ratio, "", 0.0f, 1.0f, 0.01, "", 0.5f};
  changed |= fx_slider(p, texts, img, nullptr, ratio);
  if (rows.width) changed |= fx_slider(p, texts, img, &tracks, kZoneWidth);
  if (rows.soft) changed |= fx_slider(p, texts, img, &tracks, kZoneSoft);
  if (rows.centre) {
    changed |= fx_slider(p, texts, img, &tracks, kZoneCx);
    changed |= fx_slider(p, texts, img, &tracks, kZoneCy);
  }
  if (rows.seed) changed |= fx_slider(p, texts, img, &tracks, kZoneSeed);
  changed |= fx_slider(p, texts, img, &tracks, kZoneZoom);
  changed |= ui_toggle_row(p, texts.get("zoneInvert"), img.zone_invert);
  if (changed) image_changed = true;
  ui_caption(p, texts.get("zoneNote"));
}

// True for "cmyk" whatever the inks, false for "k" even with several, and otherwise true from two
// inks up.
bool press_shows_misregistration(const ImgParams& img) {
  return img.mode == "cmyk" || (img.mode != "k" && img.inks.size() > 1);
}

void fx_press_section(std::string_view title, const UiPalette& p, const UiTexts& texts, Doc& doc) {
  SectionStart scope(p, title);
  ImgParams& img = doc.state.img;
  std::vector<AnimTrack>& tracks = doc.state.batch.anim_tracks;
  const bool misregistration = press_shows_misregistration(img);
  bool changed = false;
  if (misregistration) changed |= fx_slider(p, texts, img, &tracks, kMisreg);
  changed |= fx_slider(p, texts, img, &tracks, kGrain);
  // Tested after the sliders, so the seed appears in the frame in which one leaves zero. A
  // leftover misreg of 3 does not count in mode "k": with grain at 0 the seed stays hidden.
  if ((misregistration && img.misreg > 0.0f) || img.grain > 0.0f) {
    changed |= fx_slider(p, texts, img, &tracks, kPressSeed);
    ui_caption(p, texts.get("pressNote"));
  }
  // The press simulation is drawn by the canvas's view pass: an undo step, no new render.
  if (changed) doc.mark_history_changed();
}

}  // namespace ondarine
