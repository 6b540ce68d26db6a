#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "app/app.hpp"
#include "headless_app.hpp"

namespace ondarine {
namespace {

class PanelScroll : public HeadlessApp {
 protected:
  // The scroll area of a tab, found by the id it was drawn with; null when it never was.
  static ImGuiWindow* scroll_area(const char* tab) {
    const std::string id = std::string("scroll_") + tab;
    for (ImGuiWindow* window : GImGui->Windows)
      if (std::strstr(window->Name, id.c_str()) != nullptr) return window;
    return nullptr;
  }
};

TEST_F(PanelScroll, EachTabOpensWhereTheUserLeftIt) {
  struct Panel {
    std::string Settings::*tab;
    const char* first;
    const char* second;
  };
  for (const Panel& panel : {Panel{&Settings::left_tab, "pat", "fx"}, Panel{&Settings::right_tab, "img", "out"}}) {
    app->settings.*panel.tab = panel.first;
    frame();
    frame();
    ImGuiWindow* first = scroll_area(panel.first);
    ASSERT_NE(first, nullptr) << panel.first;
    ASSERT_GT(first->ScrollMax.y, 100.0f) << panel.first;  // long enough to scroll
    ImGui::SetScrollY(first, 100.0f);
    frame();
    EXPECT_EQ(first->Scroll.y, 100.0f) << panel.first;

    // The other tab starts at its top, and coming back finds the first where it was.
    app->settings.*panel.tab = panel.second;
    frame();
    ImGuiWindow* second = scroll_area(panel.second);
    ASSERT_NE(second, nullptr) << panel.second;
    EXPECT_EQ(second->Scroll.y, 0.0f) << panel.second;
    app->settings.*panel.tab = panel.first;
    frame();
    EXPECT_EQ(scroll_area(panel.first)->Scroll.y, 100.0f) << panel.first;
  }
}

}  // namespace
}  // namespace ondarine
