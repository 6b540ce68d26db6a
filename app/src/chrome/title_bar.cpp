/*
 * Draws the title row and gathers what its menus ask for. The row is laid out from both ends: the
 * header line and an optional status with its spinner are placed from the right edge first, then
 * the logo and wordmark from the left, and the menu bar gets the width that remains. Menu choices
 * collect in a local list, which goes to the app only after the row and its bottom line are drawn.
 */
#include "chrome/title_bar.hpp"

#include <algorithm>

#include "chrome/chrome_common.hpp"
#include "chrome/regions.hpp"
#include "output/number_text.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {

std::string header_text(const Doc& doc, const UiTexts& texts) {
  if (!doc.image) return std::string(texts.get("noImage"));
  return doc.image->name + " \xC2\xB7 " + std::to_string(doc.image->width) + "\xC3\x97" +
         std::to_string(doc.image->height) + " \xC2\xB7 " + dpi_display_text(doc.state.img.dpi) + " dpi";
}

MenuContext menu_context(const App& app, std::vector<Action>& actions) {
  const Doc& doc = app.current_doc();
  MenuContext context{app.texts, actions};
  context.recent_paths = app.settings.recent;
  context.rendered = has_rendered_result(doc);
  // The cursor is an index into the history: with three entries and the cursor at 2, undo is
  // possible and redo is not.
  context.can_undo = doc.cursor() > 0;
  context.can_redo = doc.cursor() + 1 < doc.history.size();
  context.rulers = app.settings.rulers;
  context.minimap = app.settings.minimap;
  context.hide_left = app.settings.hide_left;
  context.hide_right = app.settings.hide_right;
  return context;
}

void title_logo(const UiPalette& p) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect box(pos, pos + ImVec2(20.0f, 20.0f));
  ImGui::ItemSize(box.GetSize());
  // ItemAdd returns false when the box is clipped away, which skips the painting; the id 0 makes
  // it an item that cannot be activated.
  if (ImGui::ItemAdd(box, 0)) ui_logo(ImGui::GetWindowDrawList(), box, p.accent_dim);
}

void draw_title_row(const UiPalette& p, App& app, std::vector<Action>& actions) {
  const ImRect area = region_rect();
  const float height = area.GetHeight();
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImGui::SetCursorScreenPos(area.Min);

  // The header line first, from the right edge leftwards, so the menus know where to stop.
  CenteredRow right = CenteredRow::from_right(area.Max.x, area.Min.y, height, 8.0f);
  const TextRun header = ui_text_run(header_text(app.current_doc(), app.texts), 10.0f, p.text_faint);
  const ImRect header_rect = right.next(ImVec2(text_width(header), line_height(header.family, header.size)));
  paint_text(list, header_rect.Min, header);
  if (app.status) {
    const TextRun status = ui_text_run(*app.status, 9.0f, p.text_muted);
    const ImRect status_rect = right.next(ImVec2(text_width(status), line_height(status.family, status.size)));
    paint_text(list, status_rect.Min, status);
    const float size = ImGui::GetFrameHeight();
    // The spinner is given a size but no position, so its slot is claimed first.
    right.next(ImVec2(size, size));
    spinner(ImGui::GetColorU32(ImGuiCol_Text), size);
  }
  // Read only after the optional status has taken its slots, so a running status narrows the menus
  // instead of being overlapped.
  const float menus_end = right.cursor_x() - 8.0f;

  ImGui::SetCursorScreenPos(area.Min);
  CenteredRow row(height, 10.0f);
  row.next(ImVec2(20.0f, 20.0f));
  title_logo(p);
  const TextRun wordmark{"ONDARINE", TextFamily::MonoBold, 12.0f, p.text, 3.0f};
  const ImRect mark = row.next(ImVec2(text_width(wordmark), line_height(wordmark.family, wordmark.size)));
  paint_text(list, mark.Min, wordmark);
  row.skip(4.0f);

  const float bar_height = 24.0f;
  // The width stays at least 1 because BeginChild reads 0 as "fill the rest" and a negative size
  // as a distance from the right edge.
  const ImRect bar = row.next(ImVec2(std::max(menus_end - row.cursor_x() - 10.0f, 1.0f), bar_height));
  {
    ScopedFont font(TextFamily::Proportional, 12.0f);
    // The padding makes the menu bar exactly as tall as its child: with a 12 point font, 6 above
    // and 6 below give 24.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2.0f, (bar_height - ImGui::GetFontSize()) * 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    const bool shown = ImGui::BeginChild("menus", bar.GetSize(), false,
                                         ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleColor(2);
    // Pops the window padding alone, the last one pushed, so that the menus opened below don't
    // inherit the zero. Frame padding and item spacing stay until the child has ended.
    ImGui::PopStyleVar(1);
    if (shown && ImGui::BeginMenuBar()) {
      MenuContext context = menu_context(app, actions);
      draw_menu_bar(context, p);
      ImGui::EndMenuBar();
    }
    // EndChild must follow BeginChild even when that returned false, while EndMenuBar belongs only
    // to a BeginMenuBar that returned true.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
  }
  row.finish();
}

void draw_title_bar(App& app, UiPalette palette) {
  std::vector<Action> local;
  draw_title_row(palette, app, local);
  const ImRect area = region_rect();
  // The line runs 12 points past the region on both sides, where the window's own clip rectangle
  // could cut it.
  ImGui::GetWindowDrawList()->PushClipRectFullScreen();
  hline(ImGui::GetWindowDrawList(), area.Min.x - 12.0f, area.Max.x + 12.0f, area.Max.y - 0.5f, palette.surface_raised);
  ImGui::GetWindowDrawList()->PopClipRect();
  append_actions(app, local);
}

}  // namespace ondarine
