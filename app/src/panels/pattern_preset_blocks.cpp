// Blocks of the modes that start from a preset grid: reaction-diffusion, spirals, lines and the
// mezzotint rocker. Every slider range lies within what the generators accept.
#include <array>

#include "lines/lines_tile.hpp"
#include "panels/pattern_blocks.hpp"
#include "rd/rd_presets.hpp"
#include "rocker/rocker_tile.hpp"
#include "spirals/spirals_tile.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

// None of the codes in the lists below equals this word, so a record that carries it matches no
// button of its grid.
constexpr std::string_view kCustom = "custom";

// The order here is the order of the buttons. Each code serves three times: as the end of a text
// key, as the argument of rd_preset and as the value stored in the record, so renaming one touches
// all three.
constexpr std::array<std::string_view, 18> kRdPresets{
    "worms", "thinworms", "fingerprints", "mazes", "stripes", "zebra", "coral", "loops", "ripples",
    "spots", "solitons", "mixed", "bubbles", "honeycomb", "cells", "turing", "chaos", "amoebas"};
constexpr std::array<std::string_view, 8> kSpPresets{
    "pinwheels", "whirls", "stars", "galaxies", "rosettes", "vinyl", "shells", "turbulence"};
constexpr std::array<std::string_view, 6> kLnPresets{"fine", "wavy", "hatch", "diagonal", "burin", "woodcut"};
// "fine" is also a lines preset. The prefixes keep their labels apart: "lnPresets.fine" there and
// "bcPresets.fine" here.
constexpr std::array<std::string_view, 5> kBcPresets{"classic", "fine", "coarse", "sparse", "velvet"};

// 4 points of space, then the grid; the clicked code, if any.
std::optional<std::string> preset_grid(PatternContext& ctx, std::span<const std::string_view> codes,
                                       std::string_view prefix, std::string_view selected) {
  add_space(4.0f);
  const std::vector<CodeLabel> items = prefixed_option_labels(codes, prefix, ctx.texts);
  return ui_button_grid(ctx.palette, items, selected);
}

bool combo(PatternContext& ctx, std::string_view key, std::string& value, std::span<const CodeLabel> options) {
  return ui_row(ctx.palette, ctx.text(key), value, options);
}

}  // namespace

// The key only finds the label; the value is passed by reference, so the kit edits the pattern
// record itself. The result tells the caller that it changed, and the caller decides what that
// costs. The default is optional: feed and kill pass none, while dv passes 0.5.
bool pattern_slider(PatternContext& ctx, std::string_view key, float& value, float min, float max,
                    double step, std::string_view unit, std::optional<float> default_value) {
  return ui_slider_row(ctx.palette, ctx.text(key), value, min, max, step, unit, default_value);
}

// The grid comes first, so the sliders below it already show the values of a preset clicked in
// this frame. A code that rd_preset does not know changes nothing.
void pattern_rd_block(PatternContext& ctx) {
  PatParams& pat = ctx.pat();
  if (const auto code = preset_grid(ctx, kRdPresets, "presets", pat.preset)) {
    // A click on the selected preset applies it again, which regenerates the pattern.
    if (const auto preset = rd_preset(*code)) {
      // This preset supplies three numbers and not a whole record, so its code has to be stored
      // separately. Size, time, seeds and noise keep what the user set.
      pat.preset = *code;
      pat.f = preset->f;
      pat.k = preset->k;
      pat.dv = preset->dv;
      ctx.pattern_changed = true;
    }
  }
  // Kept apart from the second group of sliders because feed, kill and dv are what a preset
  // defines. With "worms" selected, moving feed turns the name into "custom" while k and dv stay
  // as they were.
  bool by_hand = false;
  // The range spans 0.07, which is 700 steps of 0.0001.
  by_hand |= pattern_slider(ctx, "feed", pat.f, 0.01f, 0.08f, 0.0001, "");
  by_hand |= pattern_slider(ctx, "kill", pat.k, 0.04f, 0.075f, 0.0001, "");
  by_hand |= pattern_slider(ctx, "dv", pat.dv, 0.2f, 0.7f, 0.01, "", 0.5f);
  if (by_hand) {
    pat.preset = kCustom;
    ctx.pattern_changed = true;
  }
  // No preset sets these four, so changing them regenerates the pattern but leaves the preset's
  // name in place.
  bool changed = false;
  changed |= pattern_slider(ctx, "size", pat.size, 0.25f, 2.0f, 0.05, "\xC3\x97", 0.5f);  // ×
  changed |= pattern_slider(ctx, "time", pat.time, 1.0f, 30.0f, 0.5, ctx.text("kiter"), 8.0f);
  changed |= pattern_slider(ctx, "seedsDensity", pat.seeds, 0.1f, 5.0f, 0.1, "", 1.0f);
  changed |= pattern_slider(ctx, "noise", pat.noise, 0.0f, 1.0f, 0.05, "", 0.0f);
  if (changed) ctx.pattern_changed = true;
}

// Here a preset is a complete record, so any control below the grid departs from it when changed,
// and the name becomes "custom".
void pattern_sp_block(PatternContext& ctx) {
  SpiralParams& sp = ctx.pat().sp;
  if (const auto code = preset_grid(ctx, kSpPresets, "spPresets", sp.preset)) {
    if (const auto preset = spiral_preset(*code)) {
      // Replaces every field, the preset name included, which is why no code is stored here as it
      // is in pattern_rd_block. A hand-set arms or radius value is lost with the click.
      sp = *preset;
      ctx.pattern_changed = true;
    }
  }
  // The first of each pair is stored in the record and the second finds its label; here the two
  // happen to be equal.
  const std::array<std::pair<std::string_view, std::string_view>, 3> directions{
      {{"cw", "cw"}, {"ccw", "ccw"}, {"random", "random"}}};
  const std::vector<CodeLabel> direction_options = keyed_option_labels(directions, ctx.texts);
  bool changed = false;
  changed |= pattern_slider(ctx, "arms", sp.arms, 1.0f, 12.0f, 1.0, "");
  changed |= ui_toggle_row(ctx.palette, ctx.text("armsRandom"), sp.arms_random);
  changed |= pattern_slider(ctx, "wrap", sp.wrap, 0.0f, 50.0f, 0.5, "");
  changed |= ui_toggle_row(ctx.palette, ctx.text("wrapRandom"), sp.wrap_random);
  changed |= combo(ctx, "direction", sp.dir, direction_options);
  changed |= ui_toggle_row(ctx.palette, ctx.text("align"), sp.align);
  changed |= pattern_slider(ctx, "spacing", sp.spacing, 8.0f, 300.0f, 1.0, "px");
  changed |= pattern_slider(ctx, "radius", sp.radius, 2.0f, 300.0f, 1.0, "px");
  // Runs after the grid, so if a preset and a control both changed in one frame the name would end
  // as "custom", which is true of the values then held.
  if (changed) {
    sp.preset = kCustom;
    ctx.pattern_changed = true;
  }
}

// Works as the spiral block does: a preset overwrites the whole record, and a later change by hand
// renames it to "custom".
void pattern_ln_block(PatternContext& ctx) {
  LinesParams& ln = ctx.pat().ln;
  if (const auto code = preset_grid(ctx, kLnPresets, "lnPresets", ln.preset)) {
    if (const auto preset = lines_preset(*code)) {
      ln = *preset;
      ctx.pattern_changed = true;
    }
  }
  // Only "none" needs a translated label. The angles are stored as the text "90", "45" or "135",
  // without the degree sign that is shown.
  const std::vector<CodeLabel> hatch_directions{
      {"none", tr_string(ctx.texts, "crossNone")}, {"90", "90\xC2\xB0"}, {"45", "45\xC2\xB0"}, {"135", "135\xC2\xB0"}};
  bool changed = false;
  changed |= pattern_slider(ctx, "period", ln.period, 2.0f, 64.0f, 0.5, "px");
  changed |= pattern_slider(ctx, "wavAmp", ln.wav_amp, 0.0f, 20.0f, 0.5, "px");
  changed |= pattern_slider(ctx, "wavScale", ln.wav_scale, 8.0f, 200.0f, 1.0, "px");
  changed |= pattern_slider(ctx, "irregular", ln.irregular, 0.0f, 1.0f, 0.05, "");
  changed |= pattern_slider(ctx, "cross", ln.cross, 0.0f, 1.0f, 0.05, "");
  changed |= combo(ctx, "crossDir", ln.cross_dir, hatch_directions);
  changed |= pattern_slider(ctx, "crossRatio", ln.cross_ratio, 0.5f, 3.0f, 0.1, "\xC3\x97");
  // The crossing direction counts as a hand edit too, since the preset's record covers it along
  // with the sliders.
  if (changed) {
    ln.preset = kCustom;
    ctx.pattern_changed = true;
  }
  ui_caption(ctx.palette, ctx.text("linesNote"));
}

// Again a preset is the whole record, and each of the seven sliders edits a field of it. The
// number of passes is a float like the others, moved in steps of 1.
void pattern_bc_block(PatternContext& ctx) {
  RockerParams& bc = ctx.pat().bc;
  if (const auto code = preset_grid(ctx, kBcPresets, "bcPresets", bc.preset)) {
    if (const auto preset = rocker_preset(*code)) {
      bc = *preset;
      ctx.pattern_changed = true;
    }
  }
  // Starts false after the grid has been handled, so applying a preset is not itself taken for a
  // hand edit and the preset keeps its name.
  bool changed = false;
  changed |= pattern_slider(ctx, "bcPasses", bc.passes, 2.0f, 64.0f, 1.0, "");
  changed |= pattern_slider(ctx, "bcPitch", bc.pitch, 2.0f, 16.0f, 0.5, "px");
  changed |= pattern_slider(ctx, "bcBite", bc.bite, 0.5f, 2.0f, 0.05, "\xC3\x97");
  changed |= pattern_slider(ctx, "bcWidth", bc.width, 0.2f, 0.6f, 0.01, "");
  changed |= pattern_slider(ctx, "bcElong", bc.elong, 1.0f, 3.0f, 0.1, "\xC3\x97");
  changed |= pattern_slider(ctx, "bcJitter", bc.jitter, 0.0f, 1.0f, 0.05, "");
  changed |= pattern_slider(ctx, "bcDepth", bc.depth_var, 0.0f, 1.0f, 0.05, "");
  if (changed) {
    bc.preset = kCustom;
    ctx.pattern_changed = true;
  }
  ui_caption(ctx.palette, ctx.text("rockerNote"));
}

// Draws one block at most, and nothing for a code that is not listed. Since two blocks are never
// drawn in the same frame, the flow and lines blocks can both use the keys "cross" and
// "crossRatio". A new mode needs a branch here as well as an entry in kModes.
void pattern_mode_block(PatternContext& ctx, std::string_view mode) {
  if (mode == "rd") pattern_rd_block(ctx);
  else if (mode == "sp") pattern_sp_block(ctx);
  else if (mode == "ln") pattern_ln_block(ctx);
  else if (mode == "bc") pattern_bc_block(ctx);
  else if (mode == "am") pattern_am_block(ctx);
  else if (mode == "ed") pattern_ed_block(ctx);
  else if (mode == "fl") pattern_fl_block(ctx);
  else if (mode == "bn") pattern_bn_block(ctx);
  else if (mode == "cu") pattern_cu_block(ctx);
}

}  // namespace ondarine
