// What every section of the effects tab starts with: its item spacing for the section's scope
// and, when the body gives one, the heading row with 4 points of space after it.
#pragma once

#include <string_view>

#include <imgui.h>

#include "ui/kit/buttons.hpp"

namespace ondarine {

class FxSectionScope {
 public:
  FxSectionScope(const UiPalette& p, std::string_view title) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 4.0f));
    if (!title.empty()) {
      ui_section_heading(p, title);
      add_space(4.0f);
    }
  }
  ~FxSectionScope() { ImGui::PopStyleVar(); }
  FxSectionScope(const FxSectionScope&) = delete;
  FxSectionScope& operator=(const FxSectionScope&) = delete;
};

}  // namespace ondarine
