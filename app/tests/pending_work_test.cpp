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
      {"ffmpeg making the MP4", with([](PendingWork& w) { w.making_mp4 = true; }), 200},
      {"pattern debounce", with([](PendingWork& w) { w.pattern_start = at(120); }), 120},
      {"pattern overdue", with([](PendingWork& w) { w.pattern_start = at(-500); }), 0},
      {"render", with([](PendingWork& w) { w.render = at(30); }), 30},
      {"snapshot", with([](PendingWork& w) { w.snapshot = at(400); }), 400},
      {"settings", with([](PendingWork& w) { w.settings_write = at(250); }), 250},
      {"toast", with([](PendingWork& w) { w.toast_expiry = at(2500); }), 200},
      {"toast ending", with([](PendingWork& w) { w.toast_expiry = at(150); }), 151},
      {"toast past its end", with([](PendingWork& w) { w.toast_expiry = at(-20); }), 0},
      {"toast and nearer settings",
       with([](PendingWork& w) {
         w.toast_expiry = at(5000);
         w.settings_write = at(120);
       }),
       120},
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

// A minimised window ticks for its work only: what exists to be drawn waits for its return.
TEST(NextFrame, AMinimisedWindowTicksForItsWorkAndNotForWhatOnlyADrawnFrameNeeds) {
  struct Case {
    const char* what;
    void (*edit)(PendingWork&);
    std::optional<int> due_ms;  // unseen, from now (t0); none: sleep until the window is shown
  };
  const Case cases[] = {
      {"playback", [](PendingWork& w) { w.playback = true; }, std::nullopt},
      {"screenshot run", [](PendingWork& w) { w.screenshot_run = true; }, std::nullopt},
      {"actions", [](PendingWork& w) { w.actions_waiting = true; }, std::nullopt},
      {"render time to take", [](PendingWork& w) { w.render_time_waits = true; }, std::nullopt},
      {"export step", [](PendingWork& w) { w.export_step_ready = true; }, 0},
      {"job", [](PendingWork& w) { w.jobs_running = true; }, 50},
      {"ffmpeg making the MP4", [](PendingWork& w) { w.making_mp4 = true; }, 200},
      {"presets", [](PendingWork& w) { w.presets_unsaved = true; }, 0},
      {"render", [](PendingWork& w) { w.render = at(30); }, 30},
      {"snapshot", [](PendingWork& w) { w.snapshot = at(400); }, 400},
      {"toast", [](PendingWork& w) { w.toast_expiry = at(2500); }, 200},
      {"playback beside a job",
       [](PendingWork& w) {
         w.playback = true;
         w.jobs_running = true;
       },
       50},
  };
  for (const Case& c : cases) {
    PendingWork work;
    c.edit(work);
    const std::optional<MonotonicTime> due = next_frame_at(unseen_work(work), t0);
    if (!c.due_ms) {
      EXPECT_FALSE(due.has_value()) << c.what;
    } else {
      ASSERT_TRUE(due.has_value()) << c.what;
      EXPECT_EQ(*due, at(*c.due_ms)) << c.what;
    }
  }
}

// While a toast shows, frames come every 200 ms, whatever else is idle, so that it is drawn again
// however the last frame left it; the first frame past its end removes it. The clock is stepped
// to each moment the rule asks for.
TEST(NextFrame, AToastBringsAFrameEvery200MsUntilItsEnd) {
  struct Case {
    const char* what;
    int shown_at;
    int expiry;
    int frames;    // frames the toast brings, the one that removes it included
    int last_gap;  // the gap before that last frame
  };
  const Case cases[] = {
      {"information toast", 0, 2500, 13, 101},
      {"error toast", 0, 5000, 26, 1},
      {"shown late in its life", 4950, 5000, 1, 51},
      {"shorter than a period", 0, 120, 1, 121},
  };
  for (const Case& c : cases) {
    PendingWork work;
    work.toast_expiry = at(c.expiry);
    MonotonicTime clock = at(c.shown_at);
    int frames = 0;
    milliseconds gap{0};
    while (clock <= *work.toast_expiry) {  // the tick keeps the toast until the clock is past it
      const std::optional<MonotonicTime> due = next_frame_at(work, clock);
      ASSERT_TRUE(due.has_value()) << c.what;
      gap = std::chrono::duration_cast<milliseconds>(*due - clock);
      EXPECT_LE(gap, toast_repaint_interval) << c.what;
      EXPECT_GT(gap, milliseconds(0)) << c.what;
      clock = *due;
      ++frames;
    }
    EXPECT_EQ(frames, c.frames) << c.what;
    EXPECT_EQ(gap, milliseconds(c.last_gap)) << c.what;
    work.toast_expiry.reset();
    EXPECT_FALSE(next_frame_at(work, clock).has_value()) << c.what;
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

  // A toast is drawn again every 200 ms; the first frame past its end removes it.
  app->show_toast("x", false);
  EXPECT_EQ(next_frame_at(pending_work(*app), now), now + toast_repaint_interval);
  EXPECT_EQ(run_until_idle(), 13);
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

// Minimised, the window calls the App's tick whenever the App asks for one through the repaint
// signal, and nothing else: the export runs to its end all the same, and the window then sleeps.
TEST_F(PendingApp, AnAnimationExportRunsToItsEndOnTheTicksOfAMinimisedWindow) {
  ASSERT_GT(run_until_idle(), 0);
  BatchParams& batch = app->current_doc().state.batch;
  batch.anim_dur = 0.5f;
  batch.anim_fps = 8.0f;
  const fs::path folder = data_root / "frames";
  fs::create_directories(folder);
  start_anim_export(*app, folder);
  ASSERT_TRUE(app->export_state.running());
  app->playback_start = now;  // playing when minimised: asks for no tick of its own
  int ticks = 0;
  ShellFrame first = shell_frame();
  app->tick(first);
  for (; ticks < 3000; ++ticks) {
    const std::optional<RepaintClock::time_point> due = repaint->deadline();
    if (!due) break;
    now += std::max(std::chrono::ceil<milliseconds>(*due - RepaintClock::now()), milliseconds(1));
    repaint->take_due(*due);
    std::this_thread::sleep_for(milliseconds(2));  // the workers run on the real clock
    ShellFrame frame = shell_frame();
    app->tick(frame);
  }
  EXPECT_LT(ticks, 3000);
  EXPECT_FALSE(app->export_state.running());
  for (const char* name : {"demo_anim_0001.png", "demo_anim_0004.png"}) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

}  // namespace
}  // namespace ondarine
