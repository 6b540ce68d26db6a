/*
 * Draws the buttons and small pieces of the panels anew on every call, keeping no state of its own
 * between frames. Text buttons, icon buttons and grid cells end in framed_button, which has sense
 * reserve the space and read the mouse, then paints over the rectangle that came back. Callers get
 * the result as a Hit, or as the index or key that was clicked. Widget ids come from labels,
 * glyphs or titles, so items that share one need an id scope of their own. The calls have to run
 * inside an open ImGui window.
 */
#include "ui/kit/buttons.hpp"

#include <algorithm>
#include <cmath>

namespace ondarine {
namespace {

// Scales only the alpha byte and cuts off the fraction: 255 at factor 0.45 gives 114. The factor
// has to stay within 0..1, since a larger alpha would not fit its eight bits.
ImU32 faded(ImU32 colour, float factor) {
  const auto alpha = static_cast<unsigned>(((colour >> IM_COL32_A_SHIFT) & 0xFF) * factor);
  return (colour & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
}

// A framed button of a given size around a text run.
Hit framed_button(std::string_view id, ImVec2 size, bool enabled, ImU32 fill, ImU32 outline,
                  const TextRun& run, bool hover_outline, ImU32 hover_colour) {
  // The disabled scope only stops the item from reacting to the mouse. The disabled look comes
  // from the colours the caller chose.
  ImGui::BeginDisabled(!enabled);
  const Hit hit = sense(id, size);
  ImGui::EndDisabled();
  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rect(list, hit.rect, fill);
  inside_border(list, hit.rect, outline);
  if (!run.text.empty()) paint_text_anchored(list, hit.rect.GetCenter(), Anchor::CenterCenter, run);
  // Painted last, so it lies over the normal border. It changes no layout: the item keeps its size
  // when the mouse enters.
  if (hover_outline && enabled && hit.hovered) {
    list->AddRect(hit.rect.Min - ImVec2(0.5f, 0.5f), hit.rect.Max + ImVec2(0.5f, 0.5f), hover_colour, 0.0f, 0, 1.0f);
  }
  return hit;
}

// Rounds the centre to a whole physical pixel: at a scale of 2, 10.3 becomes 20.6, then 21, then
// 10.5. A scale below 1 counts as 1, which also keeps a scale of zero out of the division. The
// horizontal scale serves both axes.
ImVec2 snapped_centre(const ImRect& rect) {
  const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
  const ImVec2 c = rect.GetCenter();
  return ImVec2(std::round(c.x * ppp) / ppp, std::round(c.y * ppp) / ppp);
}

// Disabled is tested first, so it wins over any hover state.
ImU32 mark_colour(const UiPalette& p, const Hit& hit, bool enabled) {
  return !enabled ? p.track : hit.hovered ? p.text : p.text_muted;
}

}  // namespace

// A positive width returns min_size untouched, height included, and the label is not measured.
// Otherwise a label 40 wide with a padding of 8 by 4 gives a width of 56, and a line height of 13
// gives 21, raised to a minimum height of 30.
ImVec2 ui_button_size(std::string_view label, bool primary, ImVec2 min_size) {
  if (min_size.x > 0.0f) return min_size;
  const TextFamily family = primary ? TextFamily::MonoBold : TextFamily::Monospace;
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  return ImVec2(std::max(text_width(label, family, 11.0f, 0.8f) + pad.x * 2.0f, pad.x * 2.0f),
                std::max(line_height(family, 11.0f) + pad.y * 2.0f, min_size.y));
}

// No padding is added: a text wider than 30 points makes the button exactly as wide as the text.
ImVec2 ui_icon_button_size(std::string_view glyph, TextFamily family) {
  return ImVec2(std::max(text_width(glyph, family, 14.0f), 30.0f), std::max(line_height(family, 14.0f), 30.0f));
}

Hit ui_button(const UiPalette& p, std::string_view label, bool primary, bool enabled, ImVec2 min_size) {
  // Face, size 11 and spacing 0.8 match what ui_button_size measures with. Change them in both
  // places, or the frame no longer fits its label.
  TextRun run{std::string(label), primary ? TextFamily::MonoBold : TextFamily::Monospace, 11.0f,
              primary ? kOnAccentText : (enabled ? p.text_muted : p.text_faint), 0.8f};
  const ImVec2 size = ui_button_size(label, primary, min_size);
  const ImU32 fill = primary ? p.accent : p.bg;
  const ImU32 outline = primary ? p.accent : p.accent_dim;
  if (primary && !enabled) {
    // The disabled look of a primary button: the same colours, faded.
    run.colour = faded(run.colour, 0.5f);
    return framed_button(label, size, enabled, faded(fill, 0.45f), faded(outline, 0.45f), run, false, 0);
  }
  // The hover outline is for secondary buttons only; a primary one is already framed in the accent
  // colour.
  return framed_button(label, size, enabled, fill, outline, run, !primary, p.accent);
}

Hit ui_icon_button(const UiPalette& p, std::string_view glyph, bool enabled, TextFamily family) {
  const TextRun run{std::string(glyph), family, 14.0f, enabled ? p.text_muted : p.text_faint};
  const ImVec2 size = ui_icon_button_size(glyph, family);
  // Without a glyph there is no text to build an id from, so a fixed one is used. Two such buttons
  // in the same id scope would collide, which is why marked_icon_button pushes its own id first.
  const std::string id = glyph.empty() ? std::string("##icon") : std::string(glyph);
  return framed_button(id, size, enabled, p.bg, p.accent_dim, run, true, p.accent);
}

Hit ui_icon_text_button(const UiPalette& p, std::string_view glyph, bool enabled) {
  return ui_icon_button(p, glyph, enabled, TextFamily::Monospace);
}

Hit ui_small_text_button(const UiPalette& p, std::string_view text, bool enabled) {
  return ui_icon_button(p, text, enabled, TextFamily::Proportional);
}

namespace {

// An empty icon button with a mark painted at its centre (snapped to the pixel grid) in the
// mark's colour for the button's state.
template <typename Paint>
Hit marked_icon_button(const UiPalette& p, const char* id, bool enabled, Paint&& paint) {
  ImGui::PushID(id);
  const Hit hit = ui_icon_button(p, "", enabled);
  ImGui::PopID();
  // The mark goes on after the button, because the button's fill would cover it.
  paint(ImGui::GetWindowDrawList(), snapped_centre(hit.rect), mark_colour(p, hit, enabled));
  return hit;
}

}  // namespace

Hit ui_fit_icon_button(const UiPalette& p, bool enabled) {
  return marked_icon_button(p, "fit", enabled, [](ImDrawList* list, ImVec2 c, ImU32 colour) {
    const float h = 7.0f;
    const float len = 4.0f;
    // Each pass draws one corner 7 points from the centre, with two arms of 4 points running back
    // inwards. For sx = sy = -1 the corner is at (-7, -7) and the arms end at (-3, -7) and (-7,
    // -3).
    for (const float sx : {-1.0f, 1.0f}) {
      for (const float sy : {-1.0f, 1.0f}) {
        const ImVec2 corner(c.x + sx * h, c.y + sy * h);
        list->AddLine(corner, ImVec2(corner.x - sx * len, corner.y), colour, 1.0f);
        list->AddLine(corner, ImVec2(corner.x, corner.y - sy * len), colour, 1.0f);
      }
    }
  });
}

Hit ui_theme_icon_button(const UiPalette& p, bool enabled) {
  return marked_icon_button(p, "theme", enabled, [](ImDrawList* list, ImVec2 c, ImU32 colour) {
    const ImRect square(c - ImVec2(7, 7), c + ImVec2(7, 7));
    inside_border(list, square, colour);
    // Fills from the centre line to the right edge, leaving the left half as outline only.
    fill_rect(list, ImRect(ImVec2(c.x, square.Min.y), square.Max), colour);
  });
}

void hover_text(const Hit& hit, std::string_view text) {
  if (hit.hovered && !text.empty()) {
    // A string_view need not end in a zero byte, so the text is copied for c_str. The "%s" format
    // keeps percent signs in the text from being read as format codes.
    const std::string owned(text);
    ImGui::SetTooltip("%s", owned.c_str());
  }
}

float button_row_cell_width(float available, std::size_t count) {
  // Zero has to be caught here: count - 1 is unsigned and would wrap round, and the division would
  // be by zero.
  if (count == 0) return 0.0f;
  // With 318 points and 3 cells, two gaps take 12 and each cell gets 102. If the gaps use up all
  // the space the result is zero or negative, and ui_button then falls back to the label's
  // measured width.
  return (available - 6.0f * static_cast<float>(count - 1)) / static_cast<float>(count);
}

std::optional<std::size_t> button_row(const UiPalette& p, std::span<const ButtonEntry> entries,
                                      float height) {
  const float width = button_row_cell_width(ImGui::GetContentRegionAvail().x, entries.size());
  std::optional<std::size_t> clicked;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) ImGui::SameLine(0.0f, 6.0f);
    // The index as id scope lets two entries carry the same label.
    ScopedId id(static_cast<int>(i));
    const ButtonEntry& entry = entries[i];
    // The loop goes on after a click, so the rest of the row is still laid out and painted in that
    // frame.
    if (ui_button(p, entry.label, entry.primary, entry.enabled, ImVec2(width, height)).clicked) clicked = i;
  }
  return clicked;
}

std::optional<std::string> ui_button_grid(const UiPalette& p, std::span<const CodeLabel> items,
                                          std::string_view selected_key) {
  // The 8 points are the two gaps of 4 between three cells: 308 available gives cells 100 wide,
  // which fill the line exactly.
  const float width = (ImGui::GetContentRegionAvail().x - 8.0f) / 3.0f;
  FlowLayout flow(ImVec2(4.0f, 4.0f));
  std::optional<std::string> clicked;
  for (const CodeLabel& item : items) {
    // Moves the layout cursor to the cell, where the sense call inside framed_button picks it up.
    // Both must be given the same size.
    flow.next(ImVec2(width, 24.0f));
    // All cells use the id "##cell", so the item's code is what tells them apart; codes must not
    // repeat within a grid.
    ScopedId id(item.code);
    const bool selected = item.code == selected_key;
    const TextRun run{item.label, TextFamily::Proportional, 10.5f, selected ? kOnAccentText : p.text_muted};
    const Hit hit = framed_button("##cell", ImVec2(width, 24.0f), true, selected ? p.accent : p.bg,
                                  selected ? p.accent : p.accent_dim, run, false, 0);
    if (hit.clicked) clicked = item.code;
  }
  flow.finish();
  return clicked;
}

void ui_caption(const UiPalette& p, std::string_view text) {
  text_label({std::string(text), TextFamily::Proportional, 10.5f, p.text_faint}, true);
}

void ui_note(ImU32 colour, std::string_view text) {
  text_label({std::string(text), TextFamily::Monospace, 10.0f, colour, 1.0f}, true);
}

void ui_menu_heading(ImU32 colour, std::string_view text) {
  add_space(4.0f);
  text_label({std::string(text), TextFamily::Monospace, 9.5f, colour, 1.0f});
}

void ui_section_heading(const UiPalette& p, std::string_view title) {
  // Only the horizontal spacing is set to zero, so that slash and title read as one line. The
  // vertical value is passed through unchanged.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
  text_label({"/ ", TextFamily::Monospace, 10.5f, p.accent});
  ImGui::SameLine(0.0f, 0.0f);
  text_label({std::string(title), TextFamily::Monospace, 10.5f, p.text_muted, 1.6f});
  ImGui::PopStyleVar();
}

// Moves the cursor directly instead of submitting an item, so no item spacing is added.
// CursorMaxPos has to follow, or space at the very end would be missing from the window's content
// size.
void add_space(float height) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorPos.y += height;
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

void ui_progress_bar(const UiPalette& p, float fraction) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, pos + ImVec2(width, 3.0f));
  // The space is reserved before the visibility test, so a bar scrolled out of view still takes up
  // its 3 points and the layout below does not jump.
  ImGui::ItemSize(rect.GetSize());
  if (!ImGui::ItemAdd(rect, 0)) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rect(list, rect, p.border_strong);
  // A fraction of 0.25 on a bar 200 wide fills 50 points; 1.7 fills the full 200.
  const float part = std::clamp(fraction, 0.0f, 1.0f) * width;
  if (part > 0.0f) fill_rect(list, ImRect(rect.Min, ImVec2(rect.Min.x + part, rect.Max.y)), p.accent);
}

bool ui_library_card(const UiPalette& p, std::optional<ImTextureID> thumbnail, std::string_view title,
                     std::string_view subtitle, bool selected) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The title is the card's id, so cards with equal titles need a further id scope around them.
  ScopedId id(title);
  const Hit hit = sense("##card", ImVec2(width, 36.0f));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImRect& r = hit.rect;
  if (selected || hit.hovered) fill_rect(list, r, p.surface_active);
  hline(list, r.Min.x, r.Max.x, r.Max.y - 0.5f, p.surface_raised);
  const float cy = r.GetCenter().y;
  // The picture box is 36 by 24 points, and the title starts 8 points after it, at 52. The whole
  // texture is stretched to the box, whatever its proportions.
  const ImRect box(ImVec2(r.Min.x + 8.0f, cy - 12.0f), ImVec2(r.Min.x + 44.0f, cy + 12.0f));
  fill_rect(list, box, kWhite);
  if (thumbnail) list->AddImage(*thumbnail, box.Min, box.Max);
  // Drawn after the picture, which would otherwise cover the border.
  inside_border(list, box, p.border_strong);
  paint_text_anchored(list, ImVec2(r.Min.x + 52.0f, cy), Anchor::LeftCenter,
                      {std::string(title), TextFamily::Proportional, 12.0f, p.text});
  paint_text_anchored(list, ImVec2(r.Max.x - 8.0f, cy), Anchor::RightCenter,
                      {std::string(subtitle), TextFamily::Monospace, 8.5f, p.text_faint, 0.8f});
  return hit.clicked;
}

float logo_corner_radius(float width) {
  // Scales a radius of 12 on a side of 64 and rounds it to whole points: a side of 30 gives 5.625,
  // so 6.
  return std::clamp(std::round(12.0f * width / 64.0f), 0.0f, 255.0f);
}

void ui_logo(ImDrawList* list, const ImRect& rect, std::optional<ImU32> outline) {
  // The mark is laid out on a grid of 64 units, and the width sets the scale for both axes, so
  // rect should be square. At a width of 32, grid point (32, 32) lands 16 points from the top left
  // corner.
  const float u = rect.GetWidth() / 64.0f;
  const float radius = logo_corner_radius(rect.GetWidth());
  list->AddRectFilled(rect.Min, rect.Max, kOnAccentText, radius);
  if (outline) {
    list->AddRect(rect.Min + ImVec2(0.5f, 0.5f), rect.Max - ImVec2(0.5f, 0.5f), *outline, radius, 0, 1.0f);
  }
  const auto at = [&](float x, float y) { return rect.Min + ImVec2(x * u, y * u); };
  // The two slanted strokes share the grid point (32, 32): this one runs down from it, the next
  // one up.
  list->AddQuadFilled(at(26.54f, 32), at(32, 32), at(26.34f, 55), at(20.55f, 55), kLogoMark);
  list->AddQuadFilled(at(37.98f, 9), at(43.45f, 9), at(37.80f, 32), at(32, 32), kLogoMark);
}

TextRun ui_rich_text(std::string_view text, float size, ImU32 colour) {
  return {std::string(text), TextFamily::Monospace, size, colour, 0.0f};
}

TextRun ui_text_run(std::string_view text, float size, ImU32 colour) {
  return {std::string(text), TextFamily::Monospace, size, colour, 1.0f};
}

TextBlock ui_layout_text(std::string_view text, TextFamily family, float size, ImU32 colour,
                         float spacing) {
  return layout_text({std::string(text), family, size, colour, spacing});
}

void ui_vsep(const UiPalette& p) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, pos + ImVec2(9.0f, 22.0f));
  // As in the progress bar, the cell is reserved even when the rule itself is clipped.
  ImGui::ItemSize(rect.GetSize());
  if (!ImGui::ItemAdd(rect, 0)) return;
  vline(ImGui::GetWindowDrawList(), rect.GetCenter().x, rect.Min.y, rect.Max.y, p.border_strong);
}

}  // namespace ondarine
