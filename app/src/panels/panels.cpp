// The left panel body picks the tab's column of sections; sections touch each other.
#include <imgui.h>

#include "panels/left_tabs.hpp"
#include "panels/panel_frames.hpp"

namespace ondarine {

void build_left_panel(App& app, const UiPalette& p) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  const std::string& tab = app.settings.left_tab;
  if (tab == "fx") {
    effects_tab(app, p);
  } else if (tab == "presets") {
    presets_tab(app, p);
  } else {
    pattern_tab(app, p);
  }
  ImGui::PopStyleVar();
}

}  // namespace ondarine
