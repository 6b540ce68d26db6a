/*
 * Draws the top of the pattern tab in a fixed order, the action row, the mode selector and then
 * the block of the chosen mode, and holds the label helpers the blocks share. Widgets write
 * straight into the document's pattern record. Generate, a new seed and a new mode ask for the
 * pattern at once, the die and the reset button queue actions, and the blocks raise flags or ask
 * for a render. The selector must run before the block, which is chosen by the mode it may just
 * have changed.
 */
#include "panels/pattern_section.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/tile_builder.hpp"
#include "panels/pattern_blocks.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

// The first of each pair is the code stored in the record and tested by pattern_mode_block; the
// second is the key of its label. A mode added here alone would draw no block and be named "RD" by
// mode_display_name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kModes{{
    {"rd", "modeRD"},
    {"am", "modeAM"},
    {"ln", "modeLines"},
    {"bc", "modeRocker"},
    {"fl", "modeFlow"},
    {"sp", "modeSpiral"},
    {"bn", "modeBlue"},
    {"ed", "modeED"},
    {"cu", "modeCustom"},
}};

constexpr float kSeedMin = 1.0f;
// A float holds every whole number up to 16777216 exactly, so each seed in this range survives the
// trip through the float field.
constexpr float kSeedMax = 999999.0f;

// A die: a square outline with five pips.
void paint_die(ImDrawList* list, ImVec2 c, ImU32 colour) {
  // With the centre at 100, the corners passed are 93.5 and 106.5 on both axes.
  list->AddRect(c - ImVec2(7.0f, 7.0f) + ImVec2(0.5f, 0.5f), c + ImVec2(7.0f, 7.0f) - ImVec2(0.5f, 0.5f),
                colour, 0.0f, 0, 1.0f);
  const ImVec2 pips[] = {{-3, -3}, {3, -3}, {0, 0}, {-3, 3}, {3, 3}};
  for (const ImVec2& pip : pips) {
    list->AddRectFilled(c + pip - ImVec2(1.0f, 1.0f), c + pip + ImVec2(1.0f, 1.0f), colour);
  }
}

// Rounds in framebuffer pixels and converts back. At a scale of 2, a centre of 10.3 becomes 20.6,
// then 21, then 10.5. Holding the scale at 1 or more also keeps a zero scale out of the division.
ImVec2 pixel_centre(const ImRect& rect) {
  const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
  const ImVec2 c = rect.GetCenter();
  return ImVec2(std::round(c.x * ppp) / ppp, std::round(c.y * ppp) / ppp);
}

}  // namespace

std::string tr_string(const UiTexts& texts, std::string_view key) { return std::string(texts.get(key)); }

// The prefix "presets" and the code "worms" look up "presets.worms". The order of the codes is
// kept.
std::vector<CodeLabel> prefixed_option_labels(std::span<const std::string_view> codes,
                                              std::string_view prefix, const UiTexts& texts) {
  std::vector<CodeLabel> out;
  out.reserve(codes.size());
  for (std::string_view code : codes) {
    std::string key(prefix);
    key += '.';
    key += code;
    out.push_back({std::string(code), tr_string(texts, key)});
  }
  return out;
}

std::vector<CodeLabel> keyed_option_labels(
    std::span<const std::pair<std::string_view, std::string_view>> codes_and_keys, const UiTexts& texts) {
  std::vector<CodeLabel> out;
  out.reserve(codes_and_keys.size());
  for (const auto& [code, key] : codes_and_keys) out.push_back({std::string(code), tr_string(texts, key)});
  return out;
}

std::string_view mode_display_name(std::string_view mode) {
  constexpr std::pair<std::string_view, std::string_view> names[] = {
      {"am", "AM"}, {"ln", "Lines"}, {"bc", "Rocker"}, {"fl", "Flow"},
      {"sp", "Spiral"}, {"bn", "Blue"}, {"ed", "ED"}, {"cu", "Custom"},
  };
  for (const auto& [code, name] : names) {
    // The view points at a string literal, so it stays valid after the local array is gone.
    if (code == mode) return name;
  }
  return "RD";
}

std::span<const std::pair<std::string_view, std::string_view>> pattern_mode_keys() { return kModes; }

std::uint32_t rounded_side(float value) {
  if (!(value > 0.0f)) return 0;  // negative, zero and NaN
  // Done in double because a float cannot hold 4294967295 exactly. 2.5 gives 3, and 0.4 gives 0.
  const double rounded = std::round(static_cast<double>(value));
  // Tested before the cast, since converting a value out of range to an integer is undefined.
  // Infinity ends here too.
  if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rounded);
}

void pattern_section_frame(PatternContext& ctx, std::string_view heading) {
  SectionStart start(ctx.palette, heading);
  pattern_section(ctx);
}

void pattern_section(PatternContext& ctx) {
  pattern_action_row(ctx);
  add_space(6.0f);
  pattern_mode_selector(ctx);
  // Read after the selector, so a mode picked in this frame shows its block at once.
  pattern_mode_block(ctx, ctx.pat().mode);
}

void pattern_action_row(PatternContext& ctx) {
  const UiPalette& p = ctx.palette;
  PatParams& pat = ctx.pat();
  const float width = ImGui::GetContentRegionAvail().x;
  CenteredRow row(30.0f, 6.0f);

  // The 148 points set aside are the seed field of 70, two icon buttons of 30 and three gaps of 6.
  // The button takes the rest, so a change to any of these widths must change this number too.
  row.next(ImVec2(width - 148.0f, 30.0f));
  if (ui_button(p, ctx.text("generate"), true, true, ImVec2(width - 148.0f, 30.0f)).clicked) {
    ctx.pattern_now();
  }

  row.next(ImVec2(70.0f, 28.0f));
  // The kit keys a field's drag on the address of the value it edits: the float copy of the
  // seed needs a home that stays put from frame to frame.
  static float seed = 0.0f;
  // Refilled before the field is drawn, so a seed set elsewhere, or another document's, shows at
  // once.
  seed = static_cast<float>(pat.seed);
  if (ui_drag_field(p, 70.0f, seed, kSeedMin, kSeedMax, 1.0, "")) {
    // The field's range holds the seed within 1..999999 whatever is typed.
    const auto next = static_cast<std::int64_t>(std::round(std::clamp(seed, kSeedMin, kSeedMax)));
    // Compared after rounding: with a seed of 42, a drag to 42.3 starts nothing, and one to 42.6
    // stores 43.
    if (next != pat.seed) {
      pat.seed = next;
      ctx.pattern_now();
    }
  }

  row.next(ImVec2(30.0f, 30.0f));
  {
    ScopedId id("newSeed");
    const Hit die = ui_icon_button(p, "", true);
    // Painted after the button, so the die lies on top of it and takes its colour from this
    // frame's hover state.
    paint_die(ImGui::GetWindowDrawList(), pixel_centre(die.rect), die.hovered ? p.text : p.text_muted);
    hover_text(die, ctx.text("newSeed"));
    if (die.clicked) ctx.actions.push_back(Action::plain(ActionKind::NewSeed));
  }

  row.next(ImVec2(30.0f, 30.0f));
  const Hit reset = ui_icon_button(p, "\xE2\x86\xBA", true);  // ↺
  hover_text(reset, ctx.text("resetPat"));
  if (reset.clicked) ctx.actions.push_back(Action::plain(ActionKind::ResetPattern));
  row.finish();
}

void pattern_mode_selector(PatternContext& ctx) {
  PatParams& pat = ctx.pat();
  const std::vector<CodeLabel> options = keyed_option_labels(kModes, ctx.texts);
  // The row has already written the new code into the record when it returns true.
  if (!ui_row(ctx.palette, ctx.text("mode"), pat.mode, options)) return;
  // Smaller sides are left as they are. The cut is stored in the record, so leaving the mode does
  // not bring the larger size back.
  if (pat.mode == "bn") {
    pat.w = std::min(pat.w, motif_blue_noise_max_side);
    pat.h = std::min(pat.h, motif_blue_noise_max_side);
  }
  ctx.pattern_now();
}

}  // namespace ondarine
