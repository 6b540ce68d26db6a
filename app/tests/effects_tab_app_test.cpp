// The effects tab inside a whole App: a click on a row opens its effect in the App (the tab's
// copy is written back) without marking the document; a click on its box switches the effect on
// and marks the document for a new render and an undo step.
#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace ondarine {
namespace {

class EffectsTabApp : public testing::AppFixture {};

TEST_F(EffectsTabApp, RowOpensItsEffectAndBoxMarksTheDocument) {
  start();
  app->settings.left_tab = "fx";
  frame();
  frame();
  const ImRect left = window_rect("left");
  ASSERT_GT(left.GetWidth(), 0.0f);
  Doc& doc = app->current_doc();
  const std::optional<MonotonicTime> rendered_for = doc.image_changed_at;
  const MonotonicTime recorded_for = doc.history_changed_at;

  // Down the middle of the panel, the first row reached is the mirror's.
  float row_y = -1.0f;
  for (float y = left.Min.y + 32.0f; y < left.Min.y + 200.0f && row_y < 0.0f; y += 4.0f) {
    click(ImVec2(left.GetCenter().x, y));
    if (app->fx_section != "slices") row_y = y;
  }
  ASSERT_GT(row_y, 0.0f);
  EXPECT_EQ(app->fx_section, "mirror");
  EXPECT_EQ(doc.image_changed_at, rendered_for);
  EXPECT_EQ(doc.history_changed_at, recorded_for);

  // The box sits 10 to 24 points into the row; the row starts at the section's inner margin.
  click(ImVec2(left.Min.x + 14.0f + 17.0f + 8.0f, row_y));
  EXPECT_EQ(doc.state.img.mirror_mode, "kaleido");
  EXPECT_NE(doc.image_changed_at, rendered_for);
  EXPECT_NE(doc.history_changed_at, recorded_for);
  EXPECT_EQ(app->fx_section, "mirror");
}

}  // namespace
}  // namespace ondarine
