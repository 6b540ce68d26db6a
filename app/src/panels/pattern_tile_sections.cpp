#include "panels/pattern_tile_sections.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/tile_builder.hpp"
#include "panels/pattern_blocks.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

constexpr std::uint32_t kTileMinSide = 16;
constexpr std::uint32_t kTileMaxSide = 1024;

// Dots of 9 or 12 pixels need this much spacing to stay apart.
constexpr std::uint32_t kWideDotArea = 8;
constexpr float kWideDotSpacing = 4.0f;

// A tile side field; true when the rounded side differs from the stored one. The kit keys a
// field's drag on the address of the value it edits, so the float copy of the side needs a home
// that stays put from frame to frame.
bool side_field(PatternContext& ctx, std::string_view key, std::uint32_t& side, std::uint32_t largest,
                float& value) {
  // A side beyond the mode's limit (a blue-noise project saved with a larger tile) shows the
  // limit, which is the side the tile is built with.
  value = static_cast<float>(std::min(side, largest));
  if (!ui_labelled_field_row(ctx.palette, ctx.text(key), value, static_cast<float>(kTileMinSide),
                             static_cast<float>(largest), 4.0, "px")) {
    return false;
  }
  const std::uint32_t next = rounded_side(value);
  if (next == side) return false;
  side = next;
  return true;
}

}  // namespace

std::uint32_t dot_area_from_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return 1;
  return value;
}

std::uint32_t tile_side_limit(std::string_view mode) {
  return mode == "bn" ? motif_blue_noise_max_side : kTileMaxSide;
}

void dot_structure_section(PatternContext& ctx, std::string_view heading) {
  SectionStart start(ctx.palette, heading);
  const UiPalette& p = ctx.palette;
  PatParams& pat = ctx.pat();
  bool changed = false;
  changed |= pattern_slider(ctx, "dotSpacing", pat.dot_spacing, 2.0f, 40.0f, 1.0, "px", 5.0f);
  changed |= pattern_slider(ctx, "dotStrength", pat.dot_strength, 0.0f, 1.5f, 0.05, "", 0.5f);
  const CodeLabel areas[] = {
      {"1", "1 px"}, {"4", "4 px (2\xC3\x97" "2)"}, {"5", "5 px (+)"}, {"9", "9 px (3\xC3\x97" "3)"}, {"12", "12 px"}};
  std::string area = std::to_string(pat.dot_area);
  if (ui_row(p, ctx.text("dotArea"), area, areas)) {
    pat.dot_area = dot_area_from_text(area);
    if (pat.dot_area > kWideDotArea) pat.dot_spacing = std::max(pat.dot_spacing, kWideDotSpacing);
    changed = true;
  }
  changed |= ui_toggle_row(p, ctx.text("seedsOn"), pat.seeds_on);
  changed |= ui_toggle_row(p, ctx.text("voidsOn"), pat.voids_on);
  changed |= ui_toggle_row(p, ctx.text("invertPat"), pat.invert_pat);
  if (changed) ctx.tile_changed = true;
  ui_caption(p, ctx.text("dotNote"));
}

void tile_size_columns(PatternContext& ctx, std::uint32_t largest_side) {
  PatParams& pat = ctx.pat();
  static float width_copy = 0.0f;
  static float height_copy = 0.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(3.0f, 0.0f));
  if (ImGui::BeginTable("##tilesize", 2, ImGuiTableFlags_SizingStretchSame)) {
    ImGui::TableNextColumn();
    if (side_field(ctx, "tileW", pat.w, largest_side, width_copy)) {
      if (pat.link_wh) pat.h = pat.w;
      ctx.pattern_changed = true;
    }
    ImGui::TableNextColumn();
    if (side_field(ctx, "tileH", pat.h, largest_side, height_copy)) {
      if (pat.link_wh) pat.w = pat.h;
      ctx.pattern_changed = true;
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void tile_size_section(PatternContext& ctx, std::string_view heading) {
  SectionStart start(ctx.palette, heading);
  PatParams& pat = ctx.pat();
  tile_size_columns(ctx, tile_side_limit(pat.mode));
  if (ui_toggle_row(ctx.palette, ctx.text("linkWH"), pat.link_wh) && pat.link_wh) {
    pat.h = pat.w;
    ctx.pattern_changed = true;
  }
  const CodeLabel samplings[] = {{"nearest", tr_string(ctx.texts, "nearest")},
                                 {"linear", tr_string(ctx.texts, "smooth")}};
  // The screening pass samples the tile: no new pattern or tile is needed.
  if (ui_row(ctx.palette, ctx.text("interp"), pat.interp, samplings)) ctx.render_now();
}

void tile_preview_section(PatternContext& ctx, std::string_view heading, const TilePreview& preview) {
  SectionStart start(ctx.palette, heading);
  const UiPalette& p = ctx.palette;
  const float width = ImGui::GetContentRegionAvail().x;
  if (preview.texture) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect rect(pos, pos + ImVec2(width, width * 120.0f / 288.0f));
    ImGui::ItemSize(rect.GetSize());
    if (ImGui::ItemAdd(rect, 0)) {
      ImDrawList* list = ImGui::GetWindowDrawList();
      list->AddImage(*preview.texture, rect.Min, rect.Max);
      inside_border(list, rect, p.border_strong);
    }
    add_space(6.0f);
    const std::string labels[] = {tr_string(ctx.texts, "previewMosaic"), tr_string(ctx.texts, "previewRamp")};
    const std::size_t selected = preview.mode == "mosaic" ? 0 : 1;
    if (const auto clicked = ui_segmented(p, labels, selected, 24.0f, (width - 2.0f) / 2.0f)) {
      ctx.actions.push_back(Action::with_text(ActionKind::SetTilePreviewMode, *clicked == 0 ? "mosaic" : "ramp"));
    }
  }
  if (ctx.doc.motif && ctx.doc.motif->tile) {
    const ThresholdTile& tile = *ctx.doc.motif->tile;
    std::string note = tile_size_text(tile.width, tile.height);
    if (!tile.label.empty()) note += " \xC2\xB7 " + tile.label;
    add_space(4.0f);
    ui_note(p.text_faint, note);
  }
  add_space(4.0f);
  const ButtonEntry buttons[] = {{tr_string(ctx.texts, "saveTile"), false, true},
                                 {tr_string(ctx.texts, "loadTile"), false, true}};
  const ActionKind kinds[] = {ActionKind::SaveTile, ActionKind::LoadTile};
  // Side by side when both labels fit their half of the row; else (the French labels) one
  // button a row, so no label runs past its frame.
  const float cell = button_row_cell_width(width, 2);
  const bool side_by_side = std::ranges::all_of(
      buttons, [&](const ButtonEntry& b) { return ui_button_size(b.label, false).x <= cell; });
  if (side_by_side) {
    if (const auto clicked = button_row(p, buttons, 24.0f)) ctx.actions.push_back(Action::plain(kinds[*clicked]));
  } else {
    for (std::size_t i = 0; i < 2; ++i) {
      ScopedId id(static_cast<int>(i));
      if (button_row(p, std::span(buttons).subspan(i, 1), 24.0f)) ctx.actions.push_back(Action::plain(kinds[i]));
    }
  }
}

}  // namespace ondarine
