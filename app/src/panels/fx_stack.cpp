/*
 * Turns the image record into the rows of the effects stack, draws them, and writes clicks on
 * rows, arrows and menu buttons back into the same record. String keys such as "mirror" or "zone"
 * tie the parts together: state, title, summary and toggle are each chosen by comparing the key,
 * and a key that matches none of the comparisons there is handled as the press effect. Clicks
 * yield an FxChange, which raise() collects in the tab's flags. Once the sections have run,
 * apply_fx_flags turns those flags into a single mark on the document.
 */
#include "panels/fx_stack.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "output/number_text.hpp"
#include "panels/fx_zone_names.hpp"
#include "presets/plates.hpp"
#include "presets/quick_presets.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/text_case.hpp"

namespace ondarine {
namespace {

constexpr std::string_view kDot = " \xC2\xB7 ";          // " · "
constexpr std::string_view kDiamond = "\xE2\x97\x86";    // "◆"
constexpr std::string_view kTimes = " \xC3\x97 ";        // " × "
constexpr std::string_view kDegree = "\xC2\xB0";         // "°"

std::string fixed(float value, int decimals) { return fixed_float_text(value, decimals); }

std::string text(const UiTexts& texts, std::string_view key) { return std::string(texts.get(key)); }

// Decides which rows get arrows. The set has to agree with the names fx_stack_entries takes from
// the warp order, since move_warp_effect can only move a key it finds there.
bool is_warp(std::string_view key) {
  return key == "mirror" || key == "polar" || key == "cells" || key == "slices" || key == "flow";
}

// Mirror, polar and zone hold a mode text in which "off" means disabled; the others have a switch
// of their own. Press also needs an amount above 0: with press_on true but misreg and grain both
// 0, it counts as off.
bool enabled(const ImgParams& img, std::string_view key) {
  if (key == "mirror") return img.mirror_mode != "off";
  if (key == "polar") return img.polar_mode != "off";
  if (key == "cells") return img.cells;
  if (key == "slices") return img.slices;
  if (key == "flow") return img.flow_on;
  if (key == "echo") return img.echo_on;
  if (key == "slit") return img.slit_on;
  if (key == "zone") return img.zone_mode != "off";
  return img.press_on && (img.misreg > 0.0f || img.grain > 0.0f);
}

// Slices and zones go by the hints because several animation settings can move them, while mirror,
// flow and echo each answer to one target name. Keys not listed here are never shown as animated.
bool animated(std::string_view key, std::string_view anim_target, FxHints hints) {
  if (key == "mirror") return anim_target == "rotate";
  if (key == "slices") return hints.slices_animated;
  if (key == "flow") return anim_target == "flow";
  if (key == "echo") return anim_target == "echo";
  if (key == "zone") return hints.zones_animated;
  return false;
}

std::string_view title_key(std::string_view key) {
  if (key == "mirror") return "fxMirrorSec";
  if (key == "polar") return "polarSec";
  if (key == "cells") return "cells";
  if (key == "slices") return "slices";
  if (key == "flow") return "flowSec";
  if (key == "echo") return "echoSec";
  if (key == "slit") return "slitSec";
  if (key == "zone") return "fxSecond";
  return "pressSim";
}

// Fills in a second pattern only when there is none, so a pattern chosen earlier survives a change
// of style or a switch off and on again.
void switch_zones_on(ImgParams& img, std::string_view style) {
  img.zone_mode = std::string(style);
  if (!img.zone_pat) img.zone_pat = quick_pattern_preset("am_line", 1);
}

// The row's arrows: a filled triangle centred in its rectangle.
void paint_arrow(ImDrawList* list, const ImRect& rect, bool up, ImU32 colour) {
  // Screen y grows downwards, so the up arrow has its base 2.5 below the centre and its tip 3
  // above it. Both triangles are 8 wide and 5.5 high.
  const ImVec2 c = rect.GetCenter();
  const float base = up ? c.y + 2.5f : c.y - 2.5f;
  const float apex = up ? c.y - 3.0f : c.y + 3.0f;
  list->AddTriangleFilled(ImVec2(c.x - 4.0f, base), ImVec2(c.x + 4.0f, base), ImVec2(c.x, apex), colour);
}

// An arrow click noted while the rows are drawn and carried out after the last one; step is -1 for
// up and +1 for down.
struct MoveRequest {
  std::string key;
  int step = 0;
};

}  // namespace

// The target "wave" sets both hints. A stagger above 0 marks the slices whatever the target is, so
// "zone" with a stagger of 0.5 also sets both.
FxHints fx_hints(const BatchParams& batch) {
  const std::string& target = batch.anim_target;
  return FxHints{target == "wave" || target == "slices" || target == "stagger" || batch.anim_stagger > 0.0f,
                 target == "wave" || target == "zone"};
}

// Mirror, polar and zone answer the "off" text while disabled; the other effects keep showing
// their amounts, so a disabled row still tells what switching it on would bring back.
std::string fx_summary(const ImgParams& img, std::string_view key, std::string_view anim_target,
                       FxHints hints, const UiTexts& texts) {
  const std::string dot(kDot);
  if (key == "mirror") {
    if (img.mirror_mode == "off") return text(texts, "fxOff");
    // Only "kaleido" has a translated name and shows kaleido_n; any other mode appears as its own
    // code in capitals, followed by the angle alone.
    if (img.mirror_mode == "kaleido") {
      return to_upper(texts.get("mirrorK")) + dot + fixed(img.kaleido_n, 0) + dot + fixed(img.geom_angle, 0) +
             std::string(kDegree);
    }
    return to_upper(img.mirror_mode) + dot + fixed(img.geom_angle, 0) + std::string(kDegree);
  }
  if (key == "polar") {
    if (img.polar_mode == "off") return text(texts, "fxOff");
    // Fixed French words in both languages.
    const std::string_view word = img.polar_mode == "wrap" ? "ENROUL\xC3\x89" : "D\xC3\x89ROUL\xC3\x89";
    return std::string(word) + dot + fixed(img.polar_twist, 2);
  }
  if (key == "cells") {
    // The counts are floats, so they are rounded to whole numbers before formatting. std::round
    // takes halves away from zero: 2.5 columns read as 3.
    return fixed(std::round(img.cell_cols), 0) + std::string(kTimes) + fixed(std::round(img.cell_rows), 0) + dot +
           text(texts, img.cell_content == "tile" ? "cellTileShort" : "cellPieceShort");
  }
  if (key == "slices") {
    std::string tail;
    // The slices add a word after the diamond, whereas flow and zone show the diamond alone.
    if (hints.slices_animated) tail = dot + std::string(kDiamond) + " " + text(texts, "fxAnimated");
    return fixed(img.slice_amp, 0) + " %" + dot + fixed(img.slice_size, 0) + " PX" + tail;
  }
  if (key == "flow") {
    const std::string tail = anim_target == "flow" ? dot + std::string(kDiamond) : std::string();
    return fixed(img.flow_amp, 0) + " %" + dot + fixed(img.flow_scale, 0) + " PX" + tail;
  }
  if (key == "echo") {
    return fixed(img.echo_n, 0) + " \xC3\x97" + dot + fixed(img.echo_zoom, 2) + dot + fixed(img.echo_rot, 0) +
           std::string(kDegree);
  }
  if (key == "slit") return fixed(img.slit_span, 0) + " I" + dot + to_upper(img.slit_dir);
  if (key == "zone") {
    if (img.zone_mode == "off") return text(texts, "fxOff");
    const std::string tail = hints.zones_animated ? dot + std::string(kDiamond) : std::string();
    return zone_style_and_pattern(img.zone_mode, img.zone_pat, texts) + tail;
  }
  return fixed(img.misreg, 1) + " PX" + dot + fixed(img.grain, 0) + " %";
}

// Computes each row from the record as it is now and keeps no link to it, so the rows must be
// built again after an edit to show it.
std::vector<StackEntry> fx_stack_entries(const ImgParams& img, std::string_view anim_target,
                                         FxHints hints, const UiTexts& texts) {
  std::vector<std::string> keys;
  for (const std::string& name : normalize_warp_order(img)) {
    // Any name other than the four listed becomes "flow", so every key taken from the order is one
    // that is_warp accepts.
    keys.push_back(name == "mirror" || name == "polar" || name == "cells" || name == "slices" ? name : "flow");
  }
  for (const std::string_view fixed_key : {"echo", "slit", "zone", "press"}) keys.emplace_back(fixed_key);
  std::vector<StackEntry> entries;
  for (const std::string& key : keys) {
    entries.push_back(StackEntry{text(texts, title_key(key)), fx_summary(img, key, anim_target, hints, texts),
                                 key, enabled(img, key), animated(key, anim_target, hints)});
  }
  return entries;
}

// Reads the state through enabled(), so the click reverses what the row shows rather than a raw
// field. Slit and press report History; the others report Image.
FxChange toggle_effect(ImgParams& img, std::string_view key) {
  const bool on = enabled(img, key);
  if (key == "mirror") {
    img.mirror_mode = on ? "off" : "kaleido";
  } else if (key == "polar") {
    img.polar_mode = on ? "off" : "wrap";
  } else if (key == "cells") {
    img.cells = !on;
  } else if (key == "slices") {
    img.slices = !on;
  } else if (key == "flow") {
    img.flow_on = !on;
  } else if (key == "echo") {
    img.echo_on = !on;
  } else if (key == "slit") {
    img.slit_on = !on;
    return FxChange::History;
  } else if (key == "zone") {
    if (on) {
      img.zone_mode = "off";  // the second pattern stays for the next time
    } else {
      switch_zones_on(img, "wave");
    }
  } else {
    // A press row that shows off because both amounts are 0 comes on with usable amounts.
    if (img.misreg <= 0.0f && img.grain <= 0.0f) {
      // Flipping press_on alone could not make the row show on here, because enabled() also wants
      // an amount above 0. With press_on already true and both amounts 0, the click therefore sets
      // 2 and 30 and leaves the switch on.
      img.misreg = 2.0f;
      img.grain = 30.0f;
      img.press_on = true;
    } else {
      // One amount above 0 is enough to get here, so misreg 0 with grain 30 keeps both values and
      // only the switch flips.
      img.press_on = !img.press_on;
    }
    return FxChange::History;
  }
  return FxChange::Image;
}

// Works on a normalised copy and stores it only when the move succeeds. In an order of five names,
// moving the second up swaps places 1 and 0, while moving the last down gives j = 5 and returns
// false.
bool move_warp_effect(ImgParams& img, std::string_view key, int step) {
  std::vector<std::string> order = normalize_warp_order(img);
  const auto found = std::find(order.begin(), order.end(), key);
  if (found == order.end()) return false;
  // Signed on purpose: a step of -1 from place 0 must give -1 for the range test below, where an
  // unsigned index would wrap to a huge number.
  const auto i = static_cast<std::ptrdiff_t>(found - order.begin());
  const std::ptrdiff_t j = i + step;
  if (j < 0 || j >= static_cast<std::ptrdiff_t>(order.size())) return false;
  std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
  img.warp_order = std::move(order);
  return true;
}

// Only switches on, unlike toggle_effect: picking an effect that already runs keeps it running and
// opens its section.
FxChange add_effect(ImgParams& img, std::string_view code, std::string& open_effect) {
  if (code == "cells") {
    img.cells = true;
    open_effect = "cells";
  } else if (code == "slices") {
    img.slices = true;
    open_effect = "slices";
  } else if (code == "mirror") {
    // A mode already chosen is kept; "kaleido" is just the start value for a mirror that was off.
    if (img.mirror_mode == "off") img.mirror_mode = "kaleido";
    open_effect = "mirror";
  } else if (code == "polar") {
    if (img.polar_mode == "off") img.polar_mode = "wrap";
    open_effect = "polar";
  } else if (code == "flow") {
    img.flow_on = true;
    open_effect = "flow";
  } else if (code.starts_with("zone:")) {
    // The prefix "zone:" is five characters long, so "zone:tones" leaves "tones". Unlike mirror
    // and polar, a running zone effect does change to the style picked.
    switch_zones_on(img, code.substr(5));
    open_effect = "zone";
  } else if (code == "echo") {
    img.echo_on = true;
    open_effect = "echo";
  } else if (code == "slit") {
    img.slit_on = true;
    open_effect = "slit";
    return FxChange::History;
  } else {
    // "misreg" and "grain" share the press effect. Only the named amount is raised, and only from
    // 0 or below, so a value set earlier stays; the other amount is left alone.
    img.press_on = true;
    if (code == "misreg" && img.misreg <= 0.0f) img.misreg = 2.0f;
    if (code == "grain" && img.grain <= 0.0f) img.grain = 30.0f;
    open_effect = "press";
    return FxChange::History;
  }
  return FxChange::Image;
}

void apply_fx_flags(Doc& doc, FxFlags flags, MonotonicTime now) {
  // Tested first because a render mark already includes the undo step, which makes a second mark
  // needless when both flags are up.
  if (flags.image_changed) {
    doc.mark_render_dirty(now);
  } else if (flags.history_changed) {
    doc.mark_history_changed(now);
  }
}

// Takes one snapshot of the rows and draws from it, so a box clicked in this frame shows its new
// state when the rows are next built. Clicks on a row edit the record at once; a click on an arrow
// waits until the loop is over.
void fx_stack_panel(const UiPalette& p, const UiTexts& texts, ImgParams& img,
                    std::string_view anim_target, FxHints hints, std::string& open_effect,
                    FxFlags& flags) {
  const std::vector<StackEntry> entries = fx_stack_entries(img, anim_target, hints, texts);
  std::optional<MoveRequest> move;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (const StackEntry& entry : entries) {
    // Echo is the first row with a fixed place, so the heading in front of it separates the
    // movable rows from those that always come after them.
    if (entry.key == "echo") {
      add_space(4.0f);
      text_label({to_upper(texts.get("fxFixedAfter")), TextFamily::Monospace, 9.0f, p.text_faint, 1.0f});
    }
    // Each row uses the same "##row" label, so the effect's key has to make the ids differ.
    ScopedId id(entry.key);
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImRect row_rect(top_left, top_left + ImVec2(width, 40.0f));

    // The arrows come before the row, so a click on an arrow never reaches the row beneath.
    std::array<Hit, 2> arrows{};
    const bool warp = is_warp(entry.key);
    if (warp) {
      for (int k = 0; k < 2; ++k) {
        // Distances from the right edge to each arrow's left side. In a row 200 wide, the up arrow
        // spans 148 to 170 and the down arrow 172 to 194, leaving a gap of 2 between them and 6 at
        // the edge.
        const float right_in = k == 0 ? 52.0f : 28.0f;
        ImRect rect(ImVec2(row_rect.Max.x - right_in, top_left.y + 8.0f),
                    ImVec2(row_rect.Max.x - right_in + 22.0f, top_left.y + 32.0f));
        // Cuts the arrow down to the visible part of the window, so a piece scrolled out of view
        // is not part of the clickable area.
        rect.ClipWith(window->ClipRect);
        const std::string arrow_id = std::string(k == 0 ? "fxup" : "fxdn") + entry.key;
        arrows[static_cast<std::size_t>(k)] = sense_at(window->GetID(arrow_id.c_str()), rect);
      }
    }
    const Hit row = sense("##row", row_rect.GetSize());
    const bool open = open_effect == entry.key;
    // Tests the rectangle rather than the row's Hit, so the border stays lit while the mouse is
    // over an arrow inside the row. The flag keeps it lit while a mouse button is held on an item.
    const bool row_hovered = ImGui::IsMouseHoveringRect(row_rect.Min, row_rect.Max) &&
                             ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);

    fill_rect(list, row_rect, p.surface_alt);
    inside_border(list, row_rect, open ? p.accent : row_hovered ? p.accent_dim : p.border_strong);
    const ImRect box(ImVec2(row_rect.Min.x + 10.0f, row_rect.Min.y + 13.0f),
                     ImVec2(row_rect.Min.x + 24.0f, row_rect.Min.y + 27.0f));
    if (entry.enabled) {
      fill_rect(list, box, p.accent);
    } else {
      inside_border(list, box, p.accent_dim);
    }
    paint_text_anchored(list, ImVec2(row_rect.Min.x + 34.0f, row_rect.Min.y + 13.0f), Anchor::LeftCenter,
                        {entry.title, TextFamily::Proportional, 12.0f, entry.enabled ? p.text : p.text_muted});
    paint_text_anchored(list, ImVec2(row_rect.Min.x + 34.0f, row_rect.Min.y + 28.0f), Anchor::LeftCenter,
                        {entry.summary, TextFamily::Monospace, 9.5f,
                         entry.enabled && entry.animated ? p.accent : p.text_muted});
    if (warp) {
      // Painted after the row's background, which would otherwise cover the arrows sensed earlier.
      for (int k = 0; k < 2; ++k) {
        const Hit& arrow = arrows[static_cast<std::size_t>(k)];
        paint_arrow(list, arrow.rect, k == 0, arrow.hovered ? p.accent : p.text_muted);
      }
      if (arrows[0].clicked) move = MoveRequest{entry.key, -1};
      if (arrows[1].clicked) move = MoveRequest{entry.key, +1};
    }

    if (row.clicked) {
      // The whole left strip of 30 pixels toggles, a little more than the box, which ends at 24. A
      // click anywhere on the row also opens the effect, even when it has just switched it off.
      if (ImGui::GetIO().MousePos.x < row_rect.Min.x + 30.0f) raise(flags, toggle_effect(img, entry.key));
      open_effect = entry.key;
    }
  }
  // A move past either end changes nothing and so raises no flag.
  if (move && move_warp_effect(img, move->key, move->step)) flags.image_changed = true;
  ui_caption(p, texts.get("fxOrderNote"));
}

void fx_stack_section(std::string_view title, const UiPalette& p, const UiTexts& texts,
                      ImgParams& img, std::string_view anim_target, FxHints hints,
                      std::string& open_effect, FxFlags& flags) {
  SectionStart scope(p, title);
  fx_stack_panel(p, texts, img, anim_target, hints, open_effect, flags);
}

// Rebuilds the families on each call, with the zone buttons coming from zone_styles(), so a style
// added to that table gets its button here.
void fx_add_menu(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                 std::string& open_effect, FxFlags& flags) {
  SectionStart scope(p, title);
  struct Button {
    std::string code;  // empty: an inactive button
    std::string label;
    bool primary = false;
  };
  struct Family {
    std::string_view key;
    std::vector<Button> buttons;
  };
  std::vector<Button> zone_buttons;
  for (const ZoneStyle& style : zone_styles()) {
    // The button of the current style is highlighted; with the mode "off" none is, because no
    // style has that code.
    zone_buttons.push_back({"zone:" + std::string(style.code), text(texts, style.key), img.zone_mode == style.code});
  }
  const std::vector<Family> families = {
      {"fxCut",
       {{"cells", text(texts, "cells")},
        {"slices", text(texts, "slices")},
        {"mirror", text(texts, "fxMirror")},
        {"polar", text(texts, "fxPolar")}}},
      {"fxDeform",
       {{"flow", text(texts, "fxFlow")},
        {"", text(texts, "fxRelief") + " \xC2\xB7 2.1"},
        {"", text(texts, "fxPaint") + " \xC2\xB7 2.2"}}},
      {"fxZone", zone_buttons},
      {"fxTime", {{"echo", text(texts, "fxEcho")}, {"slit", text(texts, "fxSlit")}}},
      {"fxPressFam", {{"misreg", text(texts, "misreg")}, {"grain", text(texts, "grain")}}},
  };
  for (const Family& family : families) {
    ui_menu_heading(p.text_muted, texts.get(family.key));
    ScopedId family_id(family.key);
    FlowLayout flow(ImGui::GetStyle().ItemSpacing);
    for (std::size_t i = 0; i < family.buttons.size(); ++i) {
      const Button& button = family.buttons[i];
      // The position serves as the id because the two inactive buttons share an empty code.
      ScopedId button_id(static_cast<int>(i));
      flow.next(ui_button_size(button.label, button.primary));
      const Hit hit = ui_button(p, button.label, button.primary, !button.code.empty());
      // The empty code must be held back here: add_effect treats a code it does not know as press
      // and would switch that effect on.
      if (hit.clicked && !button.code.empty()) raise(flags, add_effect(img, button.code, open_effect));
    }
    flow.finish();
  }
}

}  // namespace ondarine
