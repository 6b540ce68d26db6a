// The timeline inside the App's frame: its height for 0 to 7 tracks and collapsed, and a scrub
// that moves the playhead and applies the animation without an undo step.
#include <chrono>

#include <gtest/gtest.h>

#include "app_fixture.hpp"

#include "app/animation.hpp"
#include "ui/kit/buttons.hpp"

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
    // The 860-point window's centre column is 726 points: the panel and its margin take at most
    // half of it, and further tracks scroll.
    EXPECT_FLOAT_EQ(window_rect("timeline").GetHeight(), std::min(expected, 353.0f) + kOuterMargin) << n;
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

// At the smallest window (1240 x 700) with three tracks, the timeline takes half of the centre
// column and the canvas the other half; the track lanes that do not fit scroll, and the last
// track is still there to edit and remove.
TEST_F(TimelineApp, AtTheSmallestWindowTheCanvasKeepsHalfAndTheTracksScroll) {
  start({1240.0f, 700.0f});
  app->current_doc().state.batch.anim_tracks = {AnimTrack{"echo_zoom", "One", 1.0f, 1.5f},
                                                AnimTrack{"echo_rot", "Two", 0.0f, 1.0f},
                                                AnimTrack{"flow_phase", "Three", 0.0f, 1.0f}};
  frame();
  frame();
  const float column = 700.0f - 30.0f - 32.0f - 44.0f - 28.0f;
  const ImRect panel = window_rect("timeline");
  EXPECT_FLOAT_EQ(panel.GetHeight(), std::floor(column * 0.5f));
  EXPECT_GE(window_rect("canvas").GetHeight(), column * 0.5f);

  ImGuiWindow* tracks = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(window->Name).find("##tracks") != std::string_view::npos) tracks = window;
  }
  ASSERT_NE(tracks, nullptr);
  EXPECT_GE(tracks->Pos.y, panel.Min.y + 38.0f + 32.0f + 32.0f + 4.0f + 18.0f + 2.0f * 34.0f - 0.5f);
  EXPECT_LE(tracks->Pos.y + tracks->Size.y, panel.Max.y - kOuterMargin);
  // The three lanes scroll, with no more than the last row's item spacing below them.
  EXPECT_GE(tracks->ScrollMax.y, 3.0f * 44.0f - tracks->Size.y);
  EXPECT_LE(tracks->ScrollMax.y, 3.0f * 44.0f - tracks->Size.y + ImGui::GetStyle().ItemSpacing.y);

  // The wheel over the lanes brings the third track in; its remove button removes it.
  ui.move_mouse(ImVec2(panel.Min.x + 300.0f, tracks->Pos.y + 20.0f));
  ui.wheel(-5.0f);
  frame();
  frame();
  EXPECT_FLOAT_EQ(tracks->Scroll.y, tracks->ScrollMax.y);
  const float third_top = tracks->Pos.y - tracks->Scroll.y + 2.0f * 44.0f;
  const ImVec2 remove = ui_icon_button_size("\xC3\x97");
  click(ImVec2(panel.Min.x + 8.0f + 64.0f + 4.0f + 64.0f + 4.0f + remove.x * 0.5f, third_top + 19.0f + 12.0f));
  ASSERT_EQ(app->current_doc().state.batch.anim_tracks.size(), 2u);
  EXPECT_EQ(app->current_doc().state.batch.anim_tracks[1].label, "Two");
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
