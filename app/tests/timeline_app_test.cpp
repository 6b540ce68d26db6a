// The timeline inside the App's frame: its height for 0 to 7 tracks and collapsed, and a scrub
// that moves the playhead and applies the animation without an undo step.
#include <chrono>

#include <gtest/gtest.h>

#include "app_fixture.hpp"

#include "app/animation.hpp"

namespace ondarine {
namespace {

class TimelineApp : public testing::AppFixture {};

constexpr float kOuterMargin = 10.0f;

TEST_F(TimelineApp, HeightFollowsTheTracksUpToFiveAndCollapses) {
  start();
  frame();
  for (std::size_t n = 0; n <= 7; ++n) {
    app->current_doc().state.batch.anim_tracks.assign(n, AnimTrack{"echo_zoom", "Zoom", 1.0f, 1.5f});
    frame();
    const float expected = 218.0f + 44.0f * static_cast<float>(std::min<std::size_t>(n, 5));
    EXPECT_FLOAT_EQ(timeline_height(true, n), expected) << n;
    EXPECT_FLOAT_EQ(window_rect("timeline").GetHeight(), expected + kOuterMargin) << n;
  }
  // The collapse button, first in the header, folds the panel to 40 points and marks the
  // settings for saving.
  const ImRect panel = window_rect("timeline");
  ui.move_mouse(ImVec2(panel.Min.x + 8.0f + 15.0f, panel.Min.y + 19.0f));
  frame();
  ui.press();
  frame();
  ui.release();
  frame();
  EXPECT_FALSE(app->settings.timeline);
  EXPECT_TRUE(app->settings_dirty);
  frame();
  EXPECT_FLOAT_EQ(timeline_height(false, 7), 40.0f);
  EXPECT_FLOAT_EQ(window_rect("timeline").GetHeight(), 40.0f + kOuterMargin);
}

TEST_F(TimelineApp, ScrubbingMovesThePlayheadWithoutAnUndoStep) {
  start();
  MonotonicTime now = app->now();
  app->clock = [&] { return now; };
  frame();
  frame();
  Doc& doc = app->current_doc();
  const std::size_t entries = doc.history.size();
  const ImRect panel = window_rect("timeline");
  // The ruler of the lane area, halfway along the curve area (190 points in from the left,
  // ending 10 points before the right edge).
  const float left = panel.Min.x + 190.0f;
  const float width = panel.Max.x - 10.0f - left;
  ui.move_mouse(ImVec2(left + width * 0.5f, panel.Min.y + 38.0f + 32.0f + 32.0f + 4.0f + 9.0f));
  frame();
  ui.press();
  frame();
  ui.release();
  frame();
  EXPECT_NEAR(app->playhead, 0.5f, 1e-4f);
  EXPECT_FALSE(app->playback_start.has_value());
  // The wave target writes the slices' position at once.
  EXPECT_FLOAT_EQ(doc.state.img.slice_pos, anim_value_at(doc.state.batch, app->playhead));
  EXPECT_FALSE(doc.history_pending);
  for (int i = 0; i < 5; ++i) {
    now += std::chrono::milliseconds(200);
    frame();
  }
  EXPECT_EQ(doc.history.size(), entries);
}

}  // namespace
}  // namespace ondarine
