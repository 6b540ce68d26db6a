// The quick preset menu inside the App's frame: it closes on a press outside it but leaves its
// toggle button to toggle, and a card applies its preset with one click and closes the menu.
#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace ondarine {
namespace {

class QuickMenu : public testing::AppFixture {
 protected:
  void open() {
    app->quick_menu_open = true;
    frame();
    frame();
  }
  void click(ImVec2 at) {
    ui.move_mouse(at);
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
  }
};

TEST_F(QuickMenu, ClosesOnAnOutsideClickButNotOnItsToggleButton) {
  start();
  // The user's tab without presets shows a note and starts no thumbnail.
  app->settings.lib_tab = "user";
  frame();
  open();
  const ImRect menu = window_rect("quickmenu");
  ASSERT_GT(menu.GetHeight(), 0.0f);
  EXPECT_FLOAT_EQ(menu.GetWidth(), 340.0f);

  // Inside the menu (its search field) it stays open.
  click(ImVec2(menu.Min.x + 40.0f, menu.Min.y + 22.0f));
  EXPECT_TRUE(app->quick_menu_open);

  // On the canvas it closes.
  const ImRect canvas = window_rect("canvas");
  click(canvas.GetCenter());
  EXPECT_FALSE(app->quick_menu_open);

  // On the toggle button, just above the menu's left edge, the button alone acts: one toggle,
  // closed, not closed by the press and opened again by the release.
  open();
  const ImRect toolbar = window_rect("toolbar");
  click(ImVec2(menu.Min.x + 4.0f, toolbar.GetCenter().y));
  EXPECT_FALSE(app->quick_menu_open);
  click(ImVec2(menu.Min.x + 4.0f, toolbar.GetCenter().y));
  EXPECT_TRUE(app->quick_menu_open);
}

TEST_F(QuickMenu, ACardAppliesItsPresetAndClosesTheMenu) {
  start();
  // Custom-tile patterns have no thumbnail, so no thumbnail worker outlives the test.
  for (const char* id : {"a", "b"}) {
    UserPreset preset;
    preset.id = id;
    preset.name = std::string("Preset ") + id;
    preset.scope = "pat";
    preset.pat.mode = "cu";
    app->user_presets.push_back(preset);
  }
  app->settings.lib_tab = "user";
  frame();
  open();
  const ImRect menu = window_rect("quickmenu");
  // The cards start under the 44-point search frame and its rule, 36 points each.
  click(ImVec2(menu.GetCenter().x, menu.Min.y + 45.0f + 36.0f + 18.0f));
  EXPECT_FALSE(app->quick_menu_open);
  EXPECT_EQ(app->active_preset, "b");
  ASSERT_FALSE(app->settings.recent_presets.empty());
  EXPECT_EQ(app->settings.recent_presets.front(), "b");
  EXPECT_EQ(app->current_doc().state.pat.mode, "cu");
}

}  // namespace
}  // namespace ondarine
