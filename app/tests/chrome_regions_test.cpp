// The chrome inside the App's frame: where each region lands at 1360 x 860 and, with the compact
// toolbar, at 1300 x 800, and the toolbar's preset button anchoring the quick menu below it.
#include <gtest/gtest.h>

#include "app_fixture.hpp"

#include "chrome/toolbar.hpp"

namespace ondarine {
namespace {

class ChromeRegions : public testing::AppFixture {};

void expect_rect(const ImRect& actual, ImRect expected, const char* name) {
  EXPECT_FLOAT_EQ(actual.Min.x, expected.Min.x) << name;
  EXPECT_FLOAT_EQ(actual.Min.y, expected.Min.y) << name;
  EXPECT_FLOAT_EQ(actual.Max.x, expected.Max.x) << name;
  EXPECT_FLOAT_EQ(actual.Max.y, expected.Max.y) << name;
}

TEST_F(ChromeRegions, RegionsAtBothWindowSizes) {
  const struct {
    float w;
    float h;
    bool compact;
  } cases[] = {{1360.0f, 860.0f, false}, {1300.0f, 800.0f, true}};
  for (const auto& c : cases) {
    start(ImVec2(c.w, c.h));
    frame();
    frame();
    EXPECT_EQ(toolbar_compact(c.w), c.compact);
    expect_rect(window_rect("menubar"), ImRect(0, 0, c.w, 30), "menubar");
    expect_rect(window_rect("doctabs"), ImRect(0, 30, c.w, 62), "doctabs");
    expect_rect(window_rect("toolbar"), ImRect(0, 62, c.w, 106), "toolbar");
    expect_rect(window_rect("status"), ImRect(0, c.h - 28, c.w, c.h), "status");
    expect_rect(window_rect("left"), ImRect(0, 106, 326, c.h - 28), "left");
    expect_rect(window_rect("right"), ImRect(c.w - 326, 106, c.w, c.h - 28), "right");
    // The demo document has a picture: the timeline sits above the status bar between the panels,
    // its 218-point frame over a 10-point outer margin.
    expect_rect(window_rect("timeline"), ImRect(326, c.h - 28 - 228, c.w - 326, c.h - 28), "timeline");
    // Without input no menu opens.
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
    stop();
  }
}

TEST_F(ChromeRegions, ThePresetButtonAnchorsTheQuickMenuBelowIt) {
  start(ImVec2(1360, 860));
  // The user's (empty) tab: no thumbnail workers to wait for at the end.
  app->settings.lib_tab = "user";
  frame();
  frame();
  // Open, the quick menu hangs 6 points below the preset button (30 high, centred in the bar).
  app->quick_menu_open = true;
  frame();
  frame();
  const ImRect toolbar = window_rect("toolbar");
  const ImRect quick = window_rect("quickmenu");
  EXPECT_FLOAT_EQ(quick.Min.y, toolbar.GetCenter().y + 15.0f + 6.0f);
  // The button's left edge is the menu's: a click just inside it toggles the menu closed.
  ui.move_mouse(ImVec2(quick.Min.x + 4.0f, toolbar.GetCenter().y));
  frame();
  // A second click on the button closes it again.
  ui.press();
  frame();
  ui.release();
  frame();
  EXPECT_FALSE(app->quick_menu_open);
}

}  // namespace
}  // namespace ondarine
