/*
 * Draws the two side cards through one nesting: panel_frame makes the card, its content callback
 * draws the tab strip, and scroll_area then wraps the body of the selected tab. The selection
 * lives in the app's settings, and a change marks them dirty. Both templates keep ImGui's style
 * stack level whether or not BeginChild returns true.
 */
#include "panels/panel_frames.hpp"

#include <string>
#include <vector>

#include "chrome/chrome_common.hpp"
#include "panels/panels.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

constexpr float kOuterMargin = 10.0f;

template <typename Content>
void panel_frame(const UiPalette& p, bool left, Content&& content) {
  const ImRect area = region_rect();
  // The left card has no margin on its right, the right card none on its left. A region 326 points
  // wide gives a frame of 316 and 314 points of content.
  const ImRect frame(ImVec2(area.Min.x + (left ? kOuterMargin : 0.0f), area.Min.y + kOuterMargin),
                     ImVec2(area.Max.x - (left ? 0.0f : kOuterMargin), area.Max.y - kOuterMargin));
  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rect(list, frame, p.surface);
  // The content sits inside the 1-point outline, which stays visible around it.
  const ImRect inner(frame.Min + ImVec2(1.0f, 1.0f), frame.Max - ImVec2(1.0f, 1.0f));
  ImGui::SetCursorScreenPos(inner.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  if (ImGui::BeginChild("frame", inner.GetSize(), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                            ImGuiWindowFlags_NoBackground)) {
    // The content runs with the outer item spacing but still without window padding. A spacing is
    // pushed again afterwards so that PopStyleVar(2) finds two values on both paths.
    ImGui::PopStyleVar();
    content();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  inside_border(list, frame, p.border);
}

// The scroll area under the tabs, filling the rest of the card. Each tab has its own, so each
// keeps its scroll position: a tab opens where the user left it, not where another tab was.
template <typename Body>
void scroll_area(const std::string& tab, Body&& body) {
  const ImVec2 size = ImGui::GetContentRegionAvail();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  // Built from the tab's code, not its label, so a changed count in the fx label does not cost the
  // scroll position.
  const std::string id = "scroll_" + tab;
  // BeginChild reads a size of 0 or less as relative to the remaining room, so both sides are held
  // at 1 or more.
  if (ImGui::BeginChild(id.c_str(), ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)), false,
                        ImGuiWindowFlags_NoBackground)) {
    ImGui::PopStyleVar();
    body();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace

// The result is at most 9: five flags, three modes and the press, which counts once even with both
// misregistration and grain.
int active_effect_count(const ImgParams& img) {
  int count = 0;
  for (bool on : {img.flow_on, img.echo_on, img.slit_on, img.cells, img.slices}) count += on ? 1 : 0;
  for (const std::string* mode : {&img.mirror_mode, &img.polar_mode, &img.zone_mode}) count += *mode != "off" ? 1 : 0;
  if (img.press_on && (img.misreg > 0.0f || img.grain > 0.0f)) ++count;
  return count;
}

std::string fx_tab_label(const UiTexts& texts, const ImgParams& img) {
  std::string label(texts.get("fxTab"));
  const int count = active_effect_count(img);
  if (count != 0) label += " " + std::to_string(count);
  return label;
}

void draw_left_tabs(App& app, const UiPalette& p) {
  const std::vector<CodeLabel> tabs{{"pat", std::string(app.texts.get("pattern"))},
                                    {"fx", fx_tab_label(app.texts, app.current_doc().state.img)},
                                    {"presets", std::string(app.texts.get("presetsSec"))}};
  // The strip may change left_tab, so it comes before scroll_area: a clicked tab shows its body in
  // the same frame.
  if (ui_tab_strip(p, tabs, app.settings.left_tab)) app.settings_dirty = true;
  scroll_area(app.settings.left_tab, [&] { build_left_panel(app, p); });
}

void draw_right_tabs(App& app, const UiPalette& p) {
  const std::vector<CodeLabel> tabs{{"img", std::string(app.texts.get("image"))},
                                    {"out", std::string(app.texts.get("outTab"))}};
  if (ui_tab_strip(p, tabs, app.settings.right_tab)) app.settings_dirty = true;
  scroll_area(app.settings.right_tab, [&] { right_panel(app, p); });
}

void side_panel_left(const UiPalette& p, App& app) {
  panel_frame(p, true, [&] { draw_left_tabs(app, p); });
}

void side_panel_right(const UiPalette& p, App& app) {
  panel_frame(p, false, [&] { draw_right_tabs(app, p); });
}

// The palette copy lives for the whole call, so the references passed down and captured by the
// content callback stay valid.
void draw_left_panel(App& app, UiPalette palette) { side_panel_left(palette, app); }

void draw_right_panel(App& app, UiPalette palette) { side_panel_right(palette, app); }

}  // namespace ondarine
