/*
 * Runs the per-tick steps of a document against invented times and checks what each one decides:
 * when to write settings, take an undo snapshot, start or cancel a pattern job, and render. An
 * edit marks the Doc dirty with a time, and a step called with a later time compares the two and
 * acts or leaves the flag set. The first tests need only a Doc and set its jobs and flags by hand.
 * The TickJobs tests start jobs on an Engine; these run in real time whatever the fake clock says,
 * so their results are polled for with sleeps and applied to the Doc by apply_drained_results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/tick_steps.hpp"
#include "engine/jobs.hpp"
#include "field/pattern_tile.hpp"
#include "gpu_test_support.hpp"
#include "presets/factory_presets.hpp"

namespace ondarine {
namespace {

using std::chrono::milliseconds;

// One hour past the clock's epoch, so negative offsets such as at(-10000) still give a time after
// it.
const MonotonicTime t0 = MonotonicTime{} + std::chrono::hours(1);
MonotonicTime at(int ms) { return t0 + milliseconds(ms); }

// The limit is inclusive: 160 ms satisfies a wait of 160. A start 1 ms after now fails even a wait
// of zero, so a late timestamp can't fire a step early.
TEST(TickCadence, HasPassedCountsALaterStartAsNothingPassed) {
  EXPECT_TRUE(has_passed(at(160), at(0), milliseconds(160)));
  EXPECT_FALSE(has_passed(at(159), at(0), milliseconds(160)));
  EXPECT_TRUE(has_passed(at(0), at(0), milliseconds(0)));
  EXPECT_FALSE(has_passed(at(0), at(1), milliseconds(0)));
}

TEST(TickCadence, SettingsAreWrittenAtMostEveryHalfSecond) {
  // Ticks every 100 ms; changes at 0 and 200 ms. The first is written at once, the second by
  // the first tick at least 0.5 s after that write.
  bool dirty = false;
  // Ten seconds back, so the interval doesn't hold up the first change.
  MonotonicTime last_write = at(-10000);
  std::vector<int> writes;
  for (int ms = 0; ms <= 1500; ms += 100) {
    if (ms == 0 || ms == 200) dirty = true;
    // The call has to clear dirty and move last_write itself. The change at 200 then waits through
    // 300 and 400 until 500 - 0 reaches the half second; a flag left set would add writes at 1000
    // and 1500.
    if (take_settings_write(dirty, last_write, at(ms))) writes.push_back(ms);
  }
  EXPECT_EQ(writes, (std::vector<int>{0, 500}));
}

TEST(TickCadence, AChangeWithin400MsOfAnotherMakesOneUndoEntry) {
  Doc doc(State{}, "d", at(0));
  struct Step {
    int ms;
    bool change;
    bool snapshot;
  };
  // The wait runs from the latest change: 699 - 300 = 399 is too soon, 700 - 300 = 400 takes the
  // snapshot. At 800 nothing new is left to record, and the change at 900 gets its own entry at
  // 1300.
  const Step steps[] = {{0, true, false},    {300, true, false},   {600, false, false},
                        {699, false, false}, {700, false, true},   {800, false, false},
                        {900, true, false},  {1300, false, true}};
  float contrast = 0.0f;
  for (const Step& step : steps) {
    if (step.change) {
      // The running value grows with each change, so no change repeats an earlier state.
      doc.state.img.contrast = contrast += 1.0f;
      doc.mark_render_dirty(at(step.ms));
    }
    EXPECT_EQ(snapshot_step(doc, at(step.ms)).has_value(), step.snapshot) << step.ms;
  }
  // The entry the document starts with plus the two snapshots; the cursor is the zero-based index
  // of the newest.
  EXPECT_EQ(doc.history.size(), 3u);
  EXPECT_EQ(doc.cursor(), 2u);
}

TEST(TickCadence, NoSnapshotWhileAHistoryEntryIsApplied) {
  Doc doc(State{}, "d", at(0));
  doc.state.img.contrast = 5.0f;
  doc.mark_render_dirty(at(0));
  doc.applying_history = true;
  EXPECT_FALSE(snapshot_step(doc, at(1000)).has_value());
  doc.applying_history = false;
  // Same time, only the flag differs: the change was held back, not dropped.
  EXPECT_TRUE(snapshot_step(doc, at(1000)).has_value());
}

TEST(TickStatus, FromTheRunningJobs) {
  Doc doc(State{}, "d", at(0));
  EXPECT_FALSE(status_key(doc).has_value());
  doc.pattern_job = PatternJob{.status = "computing"};
  doc.pattern_job->progress->store(42);
  EXPECT_EQ(status_key(doc), (StatusKey{"generating", 42u}));
  // The stored progress is still 42, but in this mode no number is shown.
  doc.state.pat.mode = "am";
  EXPECT_EQ(status_key(doc), (StatusKey{"computing", std::nullopt}));
  doc.pattern_job->status = "building";
  doc.state.pat.mode = "rd";
  EXPECT_EQ(status_key(doc), (StatusKey{"building", std::nullopt}));
  doc.pattern_job.reset();
  // A plate slot waiting for its result counts as work even with no pattern job.
  doc.plate_slots[2].pending = "key";
  EXPECT_EQ(status_key(doc), (StatusKey{"computing", std::nullopt}));
}

TEST(TickPresets, TheSelectionFollowsWhatThePresetSets) {
  const FactoryPreset factory = load_factory_presets().front();
  State state = apply_factory_preset(State{}, factory, false);
  EXPECT_TRUE(preset_matches(factory.key, {}, state));
  state.img.contrast += 0.5f;  // image changes keep a factory preset
  EXPECT_TRUE(preset_matches(factory.key, {}, state));
  state.pat.dot_spacing += 1.0f;
  EXPECT_FALSE(preset_matches(factory.key, {}, state));

  UserPreset user;
  user.id = "u1";
  // Equal to the default image settings, so an untouched State matches until its contrast moves.
  user.img = State{}.img;
  State mine;
  EXPECT_TRUE(preset_matches("u1", {user}, mine));
  mine.img.contrast = 0.25f;
  EXPECT_FALSE(preset_matches("u1", {user}, mine));
  user.img.reset();  // a pattern-only preset ignores the image
  EXPECT_TRUE(preset_matches("u1", {user}, mine));
  EXPECT_FALSE(preset_matches("nothing", {user}, mine));
}

TEST(FullyRendered, NeedsARenderAndNothingPending) {
  Doc doc(State{}, "d", at(0));
  // Set by hand, so no GPU is needed. Each kind of pending work below is added alone and cleared
  // before the next, so each failure has one cause.
  doc.render.rendered = true;
  EXPECT_FALSE(fully_rendered(doc));  // both dirty at creation
  doc.pattern_dirty = doc.image_dirty = false;
  EXPECT_TRUE(fully_rendered(doc));
  doc.flow_job = FlowJob{};
  EXPECT_FALSE(fully_rendered(doc));
  doc.flow_job.reset();
  doc.plate_slots[4].pending = "zone";
  EXPECT_FALSE(fully_rendered(doc));
  doc.plate_slots[4].pending.reset();
  doc.pattern_job = PatternJob{};
  EXPECT_FALSE(fully_rendered(doc));
}

TEST(RenderSettled, NothingPendingEvenWithoutAResult) {
  Doc doc(State{}, "d", at(0));
  EXPECT_TRUE(render_settled(doc));  // no picture: nothing to wait for
  doc.pattern_job = PatternJob{};
  EXPECT_FALSE(render_settled(doc));
  doc.pattern_job.reset();
  doc.image = SourceImage{};
  EXPECT_FALSE(render_settled(doc));  // a picture with both flags dirty
  doc.pattern_dirty = doc.image_dirty = false;
  doc.render.rendered = false;  // e.g. a custom pattern without its tile
  EXPECT_TRUE(render_settled(doc));
  // Settled means no work is left; fully rendered also requires a result.
  EXPECT_FALSE(fully_rendered(doc));
}

// The jobs and renders on the GPU, with times from a fake clock.
class TickJobs : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    engine_ = Engine::create(*shared_context());
  }
  static Doc picture_doc(const std::string& mode) {
    State state;
    state.pat.mode = mode;
    Doc doc(state, "d", at(0));
    // Four bytes per pixel, 64 * 48 * 4 = 12288 in all, every one 128.
    std::vector<std::uint8_t> pixels(64 * 48 * 4, 128);
    doc.image = SourceImage::create(std::move(pixels), 64, 48, "p.png");
    return doc;
  }
  // Waits for the document's jobs and applies their results, so no thread outlives the test.
  void settle(Doc& doc) {
    // Gives up after 600 * 50 ms = 30 s without failing, so a job that never finishes shows only
    // in the checks that follow.
    for (int i = 0; i < 600 && (doc.pattern_job || doc.flow_job); ++i) {
      std::this_thread::sleep_for(milliseconds(50));
      apply_drained_results(engine_, {&doc, 1});
    }
  }
  Engine engine_;
};

TEST_F(TickJobs, ThePatternJobStarts160MsAfterTheLastChange) {
  Doc doc = picture_doc("am");
  doc.mark_pattern_dirty(false, at(0));
  struct Step {
    int ms;
    bool change;
    bool job_starts;
  };
  // The change at 150 restarts the wait begun at 0: 300 - 150 = 150 is too soon, 310 - 150 = 160
  // starts the job.
  const Step steps[] = {{100, false, false}, {150, true, false}, {300, false, false}, {310, false, true}};
  for (const Step& step : steps) {
    if (step.change) doc.mark_pattern_dirty(false, at(step.ms));
    // Zero stands for no job, so both a first start and a replacement show as a changed id.
    const std::uint64_t before = doc.pattern_job ? doc.pattern_job->job_id : 0;
    pattern_step(engine_, doc, at(step.ms));
    const std::uint64_t after = doc.pattern_job ? doc.pattern_job->job_id : 0;
    EXPECT_EQ(after != before, step.job_starts) << step.ms;
  }
  ASSERT_TRUE(doc.pattern_job.has_value());
  EXPECT_EQ(doc.pattern_job->status, "computing");
  // The next change cancels that job when its successor starts.
  const CancelFlag first = doc.pattern_job->cancel;
  // Skips the 160 ms wait: request and step share the same time.
  doc.request_pattern_now(at(400));
  pattern_step(engine_, doc, at(400));
  EXPECT_TRUE(first->load());
  // Compares the handles, not their values. Each job needs its own flag, or cancelling the old one
  // would stop its successor too.
  EXPECT_NE(doc.pattern_job->cancel, first);
  settle(doc);
  EXPECT_TRUE(doc.motif.has_value());
}

// A cell size edit then a dot strength edit: the pattern is built again whole, whether the
// second edit comes within the debounce or while the first edit's job still runs, and the
// installed pattern follows the new cell size.
TEST_F(TickJobs, ATileOnlyEditAfterAPatternEditBuildsThePatternAgain) {
  // With false, both edits are still waiting at 1360 and one job covers them. With true, the job
  // for the cell edit starts at 1160 and is still the document's job when the second edit arrives.
  for (const bool first_job_started : {false, true}) {
    Doc doc = picture_doc("am");
    pattern_step(engine_, doc, at(0));
    settle(doc);
    ASSERT_TRUE(doc.motif && doc.motif->raw);

    doc.state.pat.am.cell = 24.0f;
    doc.mark_pattern_dirty(false, at(1000));
    if (first_job_started) {
      pattern_step(engine_, doc, at(1160));
      ASSERT_TRUE(doc.pattern_job.has_value());
    }
    doc.state.pat.dot_strength = 0.9f;
    // The true argument marks an edit that only touches the tile. It must not downgrade the full
    // rebuild still owed for the cell size.
    doc.mark_pattern_dirty(true, at(1200));
    pattern_step(engine_, doc, at(1360));
    ASSERT_TRUE(doc.pattern_job.has_value()) << first_job_started;
    EXPECT_EQ(doc.pattern_job->status, "computing") << first_job_started;
    settle(doc);
    ASSERT_TRUE(doc.motif && doc.motif->raw);
    // Computed directly from the final settings, so a pattern kept from the old cell size would
    // differ in width or values.
    const std::optional<PatternTile> expected = pattern_tile(doc.state.pat);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(doc.motif->raw->width, expected->width) << first_job_started;
    EXPECT_EQ(doc.motif->raw->values, expected->values) << first_job_started;
  }
}

TEST_F(TickJobs, NothingStartsWithoutAPictureOrInCuWithoutATile) {
  Doc empty(State{}, "d", at(0));
  pattern_step(engine_, empty, at(5000));
  // Without a picture the flag stays set, keeping the work owed; the custom mode without a tile
  // clears it, as there is nothing to build.
  EXPECT_TRUE(empty.pattern_dirty);
  EXPECT_FALSE(empty.pattern_job.has_value());
  Doc custom = picture_doc("cu");
  pattern_step(engine_, custom, at(5000));
  EXPECT_FALSE(custom.pattern_dirty);
  EXPECT_FALSE(custom.pattern_job.has_value());
}

TEST_F(TickJobs, SwitchingToFlowOrDitheringDropsTheRunningJob) {
  for (const char* mode : {"fl", "ed"}) {
    Doc doc = picture_doc("rd");
    doc.request_pattern_now(at(0));
    pattern_step(engine_, doc, at(0));
    ASSERT_TRUE(doc.pattern_job.has_value());
    // Copied before the step drops the job, so the flag can still be read afterwards.
    const CancelFlag running = doc.pattern_job->cancel;
    doc.state.pat.mode = mode;
    doc.mark_pattern_dirty(false, at(10));
    // 170 - 10 = 160, the first moment the mode change takes effect.
    pattern_step(engine_, doc, at(170));
    EXPECT_TRUE(running->load()) << mode;
    EXPECT_FALSE(doc.pattern_job.has_value()) << mode;
    EXPECT_FALSE(doc.motif.has_value()) << mode;
    EXPECT_TRUE(doc.image_dirty);
    // The cancelled job's late answer matches nothing.
    for (int i = 0; i < 600 && !doc.motif; ++i) {
      std::this_thread::sleep_for(milliseconds(20));
      const auto applied = apply_drained_results(engine_, {&doc, 1});
      // Any applied result ends the wait, which is otherwise bounded at 600 * 20 ms = 12 s; the
      // check after the loop covers every way out.
      if (!applied.empty()) break;
    }
    EXPECT_FALSE(doc.motif.has_value()) << mode;
  }
}

TEST_F(TickJobs, DitheringRendersAfter120MsOtherModesAtOnce) {
  struct Case {
    const char* mode;
    int ms;
    bool renders;
  };
  // Both sides of the dithering limit, 119 and 120 ms, then a mode with no wait at all.
  for (const Case& c : {Case{"ed", 119, false}, Case{"ed", 120, true}, Case{"am", 0, true}}) {
    Doc doc = picture_doc(c.mode);
    doc.mark_render_dirty(at(0));
    // This mode draws from a finished pattern, so its job is completed first and the image marked
    // dirty again for the render under test.
    if (std::string(c.mode) == "am") {
      doc.request_pattern_now(at(0));
      pattern_step(engine_, doc, at(0));
      settle(doc);
      doc.mark_render_dirty(at(0));
    }
    render_step(engine_, doc, at(c.ms));
    EXPECT_EQ(!doc.image_dirty, c.renders) << c.mode << " " << c.ms;
    EXPECT_EQ(doc.render.rendered, c.renders) << c.mode << " " << c.ms;
  }
}

}  // namespace
}  // namespace ondarine
