// The right panel inside the App's frame: which tab's sections run for each `right_tab` text,
// the one-ink mode holding the plate view and leaving out the plate patterns, and a change in
// a section marking the document for a new render (never a new pattern).
#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace ondarine {
namespace {

class RightPanelApp : public testing::AppFixture {};

TEST_F(RightPanelApp, OnlyOutShowsTheOutputTab) {
  start();
  frame();
  const struct {
    const char* tab;
    const char* mode;
    bool image_tab;
    bool plate_patterns;
  } cases[] = {{"img", "k", true, false}, {"", "spot", true, false}, {"Out", "spot", true, false},
               {"out", "k", false, false}, {"out", "spot", false, true}};
  for (const auto& c : cases) {
    app->settings.right_tab = c.tab;
    ImgParams& img = app->current_doc().state.img;
    img.mode = c.mode;
    img.plate_view = 1;
    img.plate_pat.clear();
    frame();
    const ImgParams& after = app->current_doc().state.img;
    // The inks section holds one ink's view on its plate; the plate patterns pad their slots.
    EXPECT_EQ(after.plate_view, c.image_tab && std::string(c.mode) == "k" ? -1 : 1) << c.tab << " " << c.mode;
    EXPECT_EQ(after.plate_pat.size(), c.plate_patterns ? 4u : 0u) << c.tab << " " << c.mode;
  }
}

TEST_F(RightPanelApp, AnEditMarksTheImageAndNotThePattern) {
  start();
  frame();
  frame();
  const MonotonicTime later = app->now() + std::chrono::hours(1);
  app->clock = [later] { return later; };
  Doc& doc = app->current_doc();
  frame();
  EXPECT_NE(doc.image_changed_at, later);  // nothing edited
  // A curve of one point is made whole by the editor: a change of the image tab.
  app->settings.right_tab = "img";
  doc.state.img.curve_on = true;
  doc.state.img.curve = {{0.5f, 0.5f}};
  frame();
  EXPECT_EQ(doc.state.img.curve, (std::vector<std::array<float, 2>>{{0.0f, 0.0f}, {1.0f, 1.0f}}));
  EXPECT_EQ(doc.image_changed_at, later);
  EXPECT_NE(doc.pattern_changed_at, later);
  EXPECT_TRUE(doc.history_pending);
}

}  // namespace
}  // namespace ondarine
