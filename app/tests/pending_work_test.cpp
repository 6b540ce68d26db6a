#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "app/export_jobs.hpp"
#include "app/pending_work.hpp"
#include "app/tick.hpp"
#include "app/tick_steps.hpp"
#include "headless_app.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const MonotonicTime t0 = MonotonicTime{} + std::chrono::hours(1);
MonotonicTime at(int ms) { return t0 + milliseconds(ms); }

TEST(NextFrame, TheEarliestPendingMomentWinsAndNothingPendingSleeps) {
  struct Case {
    const char* what;
    PendingWork work;
    std::optional<int> due_ms;  // from now (t0); none: sleep until input
  };
  PendingWork idle;
  const auto with = [](auto edit) {
    PendingWork work;
    edit(work);
    return work;
  };
  const Case cases[] = {
      {"idle", idle, std::nullopt},
      {"playback", with([](PendingWork& w) { w.playback = true; }), 0},
      {"export step", with([](PendingWork& w) { w.export_step_ready = true; }), 0},
      {"actions", with([](PendingWork& w) { w.actions_waiting = true; }), 0},
      {"presets", with([](PendingWork& w) { w.presets_unsaved = true; }), 0},
      {"screenshot", with([](PendingWork& w) { w.screenshot_run = true; }), 0},
      {"render time to take", with([](PendingWork& w) { w.render_time_waits = true; }), 0},
      {"job", with([](PendingWork& w) { w.jobs_running = true; }), 50},
      {"pattern debounce", with([](PendingWork& w) { w.pattern_start = at(120); }), 120},
      {"pattern overdue", with([](PendingWork& w) { w.pattern_start = at(-500); }), 0},
      {"render", with([](PendingWork& w) { w.render = at(30); }), 30},
      {"snapshot", with([](PendingWork& w) { w.snapshot = at(400); }), 400},
      {"settings", with([](PendingWork& w) { w.settings_write = at(250); }), 250},
      {"toast", with([](PendingWork& w) { w.toast_expiry = at(2500); }), 2501},
      {"job and nearer render",
       with([](PendingWork& w) {
         w.jobs_running = true;
         w.render = at(20);
       }),
       20},
      {"job and later snapshot",
       with([](PendingWork& w) {
         w.jobs_running = true;
         w.snapshot = at(300);
         w.toast_expiry = at(900);
       }),
       50},
      {"playback beats all",
       with([](PendingWork& w) {
         w.playback = true;
         w.jobs_running = true;
         w.toast_expiry = at(10);
       }),
       0},
  };
  for (const Case& c : cases) {
    const std::optional<MonotonicTime> due = next_frame_at(c.work, t0);
    if (!c.due_ms) {
      EXPECT_FALSE(due.has_value()) << c.what;
    } else {
      ASSERT_TRUE(due.has_value()) << c.what;
      EXPECT_EQ(*due, at(*c.due_ms)) << c.what;
    }
  }
}

// The rule read from a real App on a headless device, with a fake clock: what a user's first
// minutes leave pending, and an idle window that asks for nothing.
class PendingApp : public HeadlessApp {
 protected:
  void SetUp() override {
    HeadlessApp::SetUp();
    app->current_doc().state.pat.mode = "am";  // builds fast on any device
  }

  void tick() {
    ShellFrame frame = shell_frame();
    tick_frame(*app, frame);
  }

  // Ticks whenever the rule asks, with the fake clock jumping to that moment, until it asks
  // for nothing; the number of frames it took.
  int run_until_idle() {
    for (int frames = 0; frames < 3000; ++frames) {
      const std::optional<MonotonicTime> due = next_frame_at(pending_work(*app), now);
      if (!due) return frames;
      now = std::max(*due, now + milliseconds(1));
      std::this_thread::sleep_for(milliseconds(2));  // the workers run on the real clock
      tick();
    }
    return -1;
  }
};

TEST_F(PendingApp, WorkOnTheDemoKeepsFramesComingUntilItIsDoneThenTheWindowSleeps) {
  // The first frames: the pattern job starts at once and the frames follow it to the render.
  EXPECT_EQ(next_frame_at(pending_work(*app), now), now);
  ASSERT_GT(run_until_idle(), 0);
  EXPECT_TRUE(fully_rendered(app->current_doc()));
  EXPECT_FALSE(next_frame_at(pending_work(*app), now).has_value());

  // A slider moved: the pattern job 160 ms later, then the render, then the undo snapshot 400 ms
  // after the change, all without input.
  Doc& doc = app->current_doc();
  const MonotonicTime changed = now;
  doc.state.pat.am.cell += 2.0f;
  doc.mark_pattern_dirty(false, changed);
  EXPECT_EQ(next_frame_at(pending_work(*app), now), changed + pattern_debounce);
  const std::size_t entries = doc.history.size();
  ASSERT_GT(run_until_idle(), 0);
  EXPECT_TRUE(fully_rendered(app->current_doc()));
  EXPECT_EQ(app->current_doc().history.size(), entries + 1);
  EXPECT_GE(now, changed + history_debounce);

  // A toast keeps one frame for its end; the frame after removes it.
  app->show_toast("x", false);
  EXPECT_EQ(next_frame_at(pending_work(*app), now), now + toast_info_duration + milliseconds(1));
  EXPECT_EQ(run_until_idle(), 1);
  EXPECT_FALSE(app->toast.has_value());

  // Playback draws every frame; a picture-less document that is dirty waits for its picture.
  app->playback_start = now;
  EXPECT_EQ(next_frame_at(pending_work(*app), now), now);
  app->playback_start.reset();
  app->current_doc().image.reset();
  app->current_doc().mark_pattern_dirty(false, now);
  app->current_doc().history_pending = false;
  EXPECT_FALSE(next_frame_at(pending_work(*app), now).has_value());
}

TEST_F(PendingApp, AnAnimationExportRunsToItsEndWithoutInput) {
  ASSERT_GT(run_until_idle(), 0);
  BatchParams& batch = app->current_doc().state.batch;
  batch.anim_dur = 0.5f;
  batch.anim_fps = 8.0f;
  app->current_doc().state.img.slices = true;
  const fs::path folder = data_root / "frames";
  fs::create_directories(folder);
  start_anim_export(*app, folder);
  ASSERT_TRUE(app->export_state.running());
  // Every frame the rule asks for, and only those: no input comes.
  ASSERT_GT(run_until_idle(), 0);
  EXPECT_FALSE(app->export_state.running());
  for (const char* name : {"demo_anim_0001.png", "demo_anim_0004.png"}) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_FALSE(fs::exists(folder / "demo_anim_0005.png"));
}

}  // namespace
}  // namespace ondarine
