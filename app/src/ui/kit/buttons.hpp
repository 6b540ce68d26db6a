// Buttons, labels and frames shared by the panels and the window chrome: text and icon
// buttons with square corners and a frame painted in every state, rows and grids of buttons,
// captions, notes and headings, the section frame, the thin progress bar, the preset card,
// the vector logo and the text-run builders for custom painting.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic
#endif
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/kit/draw.hpp"
#include "ui/kit/text.hpp"
#include "ui/kit/value_widgets.hpp"
#include "ui/palette.hpp"

namespace ondarine {

// Callers that give no size use (0, 30): the text's width, at least 30 high. With a width the
// button fills a cell of exactly that size.
Hit ui_button(const UiPalette& p, std::string_view label, bool primary, bool enabled,
              ImVec2 min_size = {0.0f, 30.0f});
// The size ui_button takes for these arguments (rows that centre or right-align buttons
// measure them first).
ImVec2 ui_button_size(std::string_view label, bool primary, ImVec2 min_size = {0.0f, 30.0f});
// The size of an icon button around a glyph.
ImVec2 ui_icon_button_size(std::string_view glyph, TextFamily family = TextFamily::Proportional);

// A 30 x 30 (at least) button around a glyph of 14 points.
Hit ui_icon_button(const UiPalette& p, std::string_view glyph, bool enabled,
                   TextFamily family = TextFamily::Proportional);
Hit ui_icon_text_button(const UiPalette& p, std::string_view glyph, bool enabled);
Hit ui_small_text_button(const UiPalette& p, std::string_view text, bool enabled);
// Icon buttons with a painted mark: four corner brackets (fit), a half-filled square (theme).
Hit ui_fit_icon_button(const UiPalette& p, bool enabled);
Hit ui_theme_icon_button(const UiPalette& p, bool enabled);

// Shows a hover text for a hit that is hovered.
void hover_text(const Hit& hit, std::string_view text);

struct ButtonEntry {
  std::string label;
  bool primary = false;
  bool enabled = true;
};
// Width of each of `count` cells sharing `available` points with 6 points between them.
float button_row_cell_width(float available, std::size_t count);
std::optional<std::size_t> button_row(const UiPalette& p, std::span<const ButtonEntry> entries,
                                      float height);
// Three cells a line; a click on any item, the selected one included, gives its key.
std::optional<std::string> ui_button_grid(const UiPalette& p, std::span<const CodeLabel> items,
                                          std::string_view selected_key);

void ui_caption(const UiPalette& p, std::string_view text);
void ui_note(ImU32 colour, std::string_view text);
void ui_menu_heading(ImU32 colour, std::string_view text);
void ui_section_heading(const UiPalette& p, std::string_view title);

// Moves the layout cursor down by `height` points (on top of the usual item spacing).
void add_space(float height);

// What a side-panel section's body starts with: item spacing 6 by 4 for the section's scope and,
// when a title is given, the heading row with 4 points of space after it.
class SectionStart {
 public:
  SectionStart(const UiPalette& p, std::string_view title) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 4.0f));
    if (!title.empty()) {
      ui_section_heading(p, title);
      add_space(4.0f);
    }
  }
  ~SectionStart() { ImGui::PopStyleVar(); }
  SectionStart(const SectionStart&) = delete;
  SectionStart& operator=(const SectionStart&) = delete;
};

// The frame around a section of the side panels: inner margins 14, 14, 8, 12, then a rule.
template <typename Body>
void ui_section_frame(const UiPalette& p, std::string_view title, Body&& body) {
  add_space(8.0f);
  {
    ScopedInset inset(14.0f, 14.0f);
    body(title);
  }
  add_space(12.0f);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float y = ImGui::GetCursorScreenPos().y;
  hline(window->DrawList, window->WorkRect.Min.x, window->WorkRect.Max.x, y + 0.5f, p.surface_raised);
  add_space(1.0f);
}

// Clamps the fraction to 0..1.
void ui_progress_bar(const UiPalette& p, float fraction);

bool ui_library_card(const UiPalette& p, std::optional<ImTextureID> thumbnail, std::string_view title,
                     std::string_view subtitle, bool selected);

// Corner radius of the logo's square for a side of `width` points.
float logo_corner_radius(float width);
void ui_logo(ImDrawList* list, const ImRect& rect, std::optional<ImU32> outline);

// Text runs: monospace without (rich text) or with (text run) letter spacing 1.
TextRun ui_rich_text(std::string_view text, float size, ImU32 colour);
TextRun ui_text_run(std::string_view text, float size, ImU32 colour);
TextBlock ui_layout_text(std::string_view text, TextFamily family, float size, ImU32 colour,
                         float spacing);

// A 9 x 22 cell with a vertical rule at its centre.
void ui_vsep(const UiPalette& p);

}  // namespace ondarine
