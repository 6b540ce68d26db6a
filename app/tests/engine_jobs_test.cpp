// Render jobs end to end on a real device: job ids, the result channel, and how results reach a
// document's pattern, flow and plate slots (stale and closed-document results dropped, failed
// plate jobs not restarted, superseded plate jobs cancelled).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "engine/thread_name.hpp"
#include "gpu_test_support.hpp"

#ifdef __linux__
#include <pthread.h>
#endif

namespace ondarine {
namespace {

class EngineJobs : public GpuTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before the shared context is dereferenced.
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    engine = Engine::create(*shared_context());
  }

  // Waits for `count` results; every job of a test is awaited, so no thread outlives it.
  std::vector<JobResult> wait_results(std::size_t count) {
    // Results come back in the order they arrive, which need not be the order of their ids. One
    // drain may bring several, so the list can also end up longer than count.
    std::vector<JobResult> results;
    // The limit turns a lost result into a failed test instead of an endless wait.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (results.size() < count && std::chrono::steady_clock::now() < give_up) {
      for (JobResult& r : engine.drain()) results.push_back(std::move(r));
      if (results.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A fatal assertion can't be used in a function that returns a value. Callers that index the
    // results therefore check the size again themselves.
    EXPECT_EQ(results.size(), count);
    return results;
  }

  static std::shared_ptr<const PatternTile> raw_tile() {
    auto raw = std::make_shared<PatternTile>();
    raw->width = 8;
    raw->height = 8;
    // 37 and 64 share no factor, so the 64 cells hold each value from 0 to 63 exactly once: 0, 37,
    // 10, 47 and so on.
    for (int i = 0; i < 64; ++i) raw->values.push_back(static_cast<float>((i * 37) % 64));
    return raw;
  }

  // The width is the part that varies, which gives plates different patterns and so different
  // jobs.
  static PatParams lines_pattern(std::uint32_t w) {
    PatParams pat;
    pat.mode = "ln";
    pat.w = w;
    pat.h = 24;
    return pat;
  }

  // Each test gets a new fixture and so a new engine, which is why the ids start again at 2 in
  // every test.
  Engine engine;
};

TEST_F(EngineJobs, FirstJobIdIsTwoAndIdsGrowByOnePerJobOfAnyKind) {
  // The buffer must hold width times height values, matching the 32 and 24 passed to the flow job.
  std::vector<float> luminance(32 * 24, 0.5f);
  EXPECT_EQ(spawn_tile_job(engine, 7, PatParams{}, raw_tile(), 1.0f, "ln"), 2u);
  EXPECT_EQ(spawn_flow_job(engine, 7, PatParams{}, luminance, 32, 24, 1.0f, 0.0f, "k"), 3u);
  PatParams unknown;
  unknown.mode = "xx";
  // An id is given out even though this job is bound to fail: the unknown mode comes back as an
  // error in its result, not as a refusal to start.
  EXPECT_EQ(spawn_pattern_job(engine, 7, unknown, std::nullopt, 1.0f, std::make_shared<std::atomic<bool>>(false),
                              std::make_shared<std::atomic<std::uint32_t>>(0)),
            4u);
  std::vector<JobResult> results = wait_results(3);
  // The jobs run side by side and may finish in any order; sorting by id makes the positions below
  // reliable.
  std::sort(results.begin(), results.end(), [](const JobResult& a, const JobResult& b) { return a.job_id < b.job_id; });
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].kind, JobKind::Tile);
  EXPECT_EQ(results[0].mode, "ln");
  EXPECT_TRUE(results[0].tile.has_value());
  EXPECT_EQ(results[1].kind, JobKind::Flow);
  EXPECT_EQ(results[1].key, "k");
  // A flow result reports "fl" whatever pattern it was given, while the tile job above returns the
  // mode it was passed.
  EXPECT_EQ(results[1].mode, "fl");
  EXPECT_EQ(results[2].kind, JobKind::Pattern);
  EXPECT_EQ(results[2].error, "mode inconnu : xx");
  EXPECT_FALSE(results[2].tile.has_value());
  for (const JobResult& r : results) EXPECT_EQ(r.doc_id, 7u);
}

TEST_F(EngineJobs, StaleAndClosedDocumentResultsAreDropped) {
  std::vector<Doc> docs;
  docs.push_back(Doc::create(State{}, "a"));
  // This reference points into the vector, so no document may be added to it from here on.
  Doc& doc = docs.front();
  // Cleared so that the check at the end shows the installed result asked for the render.
  doc.image_dirty = false;

  const std::uint64_t stale = spawn_tile_job(engine, doc.id, PatParams{}, raw_tile(), 1.0f, "ln");
  const std::uint64_t current = spawn_tile_job(engine, doc.id, PatParams{}, raw_tile(), 1.0f, "sp");
  // The document waits for the second job alone, which makes the first one stale although its
  // document is still open.
  doc.pattern_job = PatternJob{.status = "building", .job_id = current};
  // A job for a document closed meanwhile: no open document has its id.
  const std::uint64_t closed = spawn_tile_job(engine, doc.id + 1000, PatParams{}, raw_tile(), 1.0f, "am");

  // Once all three have arrived they go back on the channel, so one drain sees them all.
  std::vector<JobResult> results = wait_results(3);
  // Puts the results back on the channel as stale, current, closed. The checks on applied[0] and
  // applied[1] depend on this order.
  std::sort(results.begin(), results.end(), [](const JobResult& a, const JobResult& b) { return a.job_id < b.job_id; });
  for (JobResult& r : results) engine.sender.send(std::move(r));
  const std::vector<AppliedResult> applied = apply_drained_results(engine, docs);

  // A stale result is still reported, with installed false, because its document exists. The
  // result for the closed document leaves no entry at all.
  ASSERT_EQ(applied.size(), 2u);
  for (const AppliedResult& a : applied) {
    EXPECT_EQ(a.doc_id, doc.id);
    EXPECT_EQ(a.kind, JobKind::Tile);
  }
  EXPECT_FALSE(applied[0].installed) << "stale job " << stale;
  EXPECT_TRUE(applied[1].installed) << "current job " << current << ", closed " << closed;
  ASSERT_TRUE(doc.motif.has_value());
  // The three jobs carry different modes, so "sp" proves which tile was installed.
  EXPECT_EQ(doc.motif->mode, "sp");
  EXPECT_FALSE(doc.motif->from_flow);
  EXPECT_TRUE(doc.motif->texture.valid());
  EXPECT_FALSE(doc.pattern_job.has_value());
  EXPECT_TRUE(doc.image_dirty);
  EXPECT_TRUE(engine.drain().empty());
}

TEST_F(EngineJobs, AFailedPatternJobLogsAndKeepsTheMotif) {
  auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  Doc doc = Doc::create(State{}, "a");
  // A good tile goes in first, so that there is a motif for the failed job to leave alone.
  const std::uint64_t first = spawn_tile_job(engine, doc.id, PatParams{}, raw_tile(), 1.0f, "ln");
  doc.pattern_job = PatternJob{.status = "building", .job_id = first};
  for (JobResult& r : wait_results(1)) EXPECT_TRUE(apply_job_result(engine, doc, std::move(r)));

  PatParams unknown;
  unknown.mode = "xx";
  // The record is made before the job because the job is given its cancel flag and progress
  // counter.
  PatternJob job{.status = "computing"};
  job.job_id = spawn_pattern_job(engine, doc.id, unknown, std::nullopt, 1.0f, job.cancel, job.progress);
  doc.pattern_job = job;
  std::vector<JobResult> results = wait_results(1);
  ASSERT_EQ(results.size(), 1u);
  // The engine's logger exists once it has logged; make sure this test sees its warning.
  std::shared_ptr<spdlog::logger> logger = spdlog::get("ondarine::engine");
  // Registering a second logger under the same name throws, so one is created when the lookup
  // finds none.
  if (!logger) {
    logger = std::make_shared<spdlog::logger>("ondarine::engine");
    spdlog::register_logger(logger);
  }
  // The logger is shared by the whole process, so the ring is attached just for this one call. It
  // is the last sink added, which is why pop_back removes the right one.
  logger->sinks().push_back(ring);
  logger->set_level(spdlog::level::warn);
  EXPECT_FALSE(apply_job_result(engine, doc, std::move(results[0])));
  logger->sinks().pop_back();

  EXPECT_FALSE(doc.pattern_job.has_value());
  ASSERT_TRUE(doc.motif.has_value());
  EXPECT_EQ(doc.motif->mode, "ln");
  const std::vector<std::string> lines = ring->last_formatted(8);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("motif : mode inconnu : xx"), std::string::npos) << lines[0];
}

TEST_F(EngineJobs, AFlowResultInstallsAFlowMotifWithItsKey) {
  Doc doc = Doc::create(State{}, "a");
  std::vector<float> luminance(64 * 48);
  // A ramp from left to right, repeated on each of the 48 rows: i = 0 gives 0, i = 63 gives 1 and
  // i = 64 starts again at 0.
  for (std::size_t i = 0; i < luminance.size(); ++i) luminance[i] = static_cast<float>(i % 64) / 63.0f;
  // The same key goes into the document's record and into the job; once the result is applied it
  // is kept as flow_tile_key.
  doc.flow_job = FlowJob{.key = "flow-key", .job_id = spawn_flow_job(engine, doc.id, PatParams{}, luminance, 64, 48,
                                                                       1.0f, 0.0f, "flow-key")};
  for (JobResult& r : wait_results(1)) EXPECT_TRUE(apply_job_result(engine, doc, std::move(r)));
  ASSERT_TRUE(doc.motif.has_value());
  EXPECT_TRUE(doc.motif->from_flow);
  EXPECT_EQ(doc.motif->mode, "fl");
  // The tile takes the size of the luminance image, not the one in the pattern's parameters.
  EXPECT_EQ(doc.motif->tile->width, 64u);
  EXPECT_EQ(doc.motif->tile->height, 48u);
  EXPECT_EQ(doc.flow_tile_key, "flow-key");
  EXPECT_FALSE(doc.flow_job.has_value());
}

// A plate's own pattern with an infinite or undefined number is another tile than its opposite:
// the JSON text would write all of them as null.
TEST(PlateKey, NonFiniteNumbersAreKeysOfTheirOwn) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::string> keys;
  for (const float spacing : {inf, -inf, nan}) {
    // The patterns differ in this one field, so it alone can make the keys differ. The keys are
    // compared as text, so the rule that NaN never equals itself has no part in the result.
    PatParams pattern;
    pattern.dot_spacing = spacing;
    keys.push_back(plate_key(pattern, 1.0f));
  }
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(keys[0], keys[2]);
  EXPECT_NE(keys[1], keys[2]);
}

TEST_F(EngineJobs, PlateSlotsStartOneJobPerKeyAndFollowTheInkPlates) {
  Doc doc = Doc::create(State{}, "a");
  doc.state.img.mode = "k";
  doc.state.img.plate_pat = {lines_pattern(24), lines_pattern(32), std::nullopt, std::nullopt};
  const std::uint32_t side = gpu().max_texture_side();

  // next_job_id holds the id given out last: it reads 2 after the first job, and each further job
  // adds 1. The checks below use it to count the jobs that were started.
  spawn_plate_jobs(engine, doc, side);
  // Mode "k" has one ink plate: only slot 0 gets a job.
  EXPECT_EQ(engine.next_job_id, 2u);
  ASSERT_TRUE(doc.plate_slots[0].pending.has_value());
  EXPECT_FALSE(doc.plate_slots[1].pending.has_value());
  spawn_plate_jobs(engine, doc, side);  // its job already runs
  EXPECT_EQ(engine.next_job_id, 2u);

  for (JobResult& r : wait_results(1)) {
    EXPECT_EQ(r.plate, 0u);
    EXPECT_TRUE(apply_job_result(engine, doc, std::move(r)));
  }
  EXPECT_TRUE(doc.plate_slots[0].holds_tile());
  EXPECT_FALSE(doc.plate_slots[0].pending.has_value());
  // The expected key is rebuilt the way the slot's key is made: the plate's pattern with the
  // document's seed, at the document's screen scale.
  PatParams keyed = *doc.state.img.plate_pat[0];
  keyed.seed = doc.state.pat.seed;
  EXPECT_EQ(doc.plate_slots[0].key, plate_key(keyed, doc.screen_scale(side).scale));
  // The plate's own seed is replaced by the document's: changing it starts nothing.
  doc.state.img.plate_pat[0]->seed = 999;
  spawn_plate_jobs(engine, doc, side);
  EXPECT_EQ(engine.next_job_id, 2u);

  // A mode without plate jobs empties the slot and asks for a render.
  doc.image_dirty = false;
  doc.state.img.plate_pat[0]->mode = "cu";
  spawn_plate_jobs(engine, doc, side);
  EXPECT_EQ(engine.next_job_id, 2u);
  EXPECT_FALSE(doc.plate_slots[0].texture.has_value());
  EXPECT_TRUE(doc.plate_slots[0].key.empty());
  EXPECT_TRUE(doc.image_dirty);

  // Two spot inks: slots 0 and 1.
  doc.state.img.mode = "spot";
  // Slot 0 was emptied by the mode "cu" and slot 1 has not had a job yet, so both start one now
  // and the counter goes from 2 to 4.
  doc.state.img.plate_pat[0]->mode = "ln";
  spawn_plate_jobs(engine, doc, side);
  EXPECT_EQ(engine.next_job_id, 4u);
  EXPECT_TRUE(doc.plate_slots[1].pending.has_value());
  for (JobResult& r : wait_results(2)) EXPECT_TRUE(apply_job_result(engine, doc, std::move(r)));

  // The zones' pattern counts only while the zones effect is on.
  doc.state.img.zone_pat = lines_pattern(16);
  spawn_plate_jobs(engine, doc, side);
  EXPECT_EQ(engine.next_job_id, 4u);
  // Turning the effect on starts one job for the zones' pattern, while the two ink plates keep
  // their tiles.
  doc.state.img.zone_mode = "split";
  spawn_plate_jobs(engine, doc, side);
  EXPECT_EQ(engine.next_job_id, 5u);
  // The zones' result travels like a plate's and is told apart by its slot number. It is awaited
  // here but not applied.
  for (JobResult& r : wait_results(1)) EXPECT_EQ(r.plate, zone_slot);
}

TEST_F(EngineJobs, AFailedPlateJobWaitsForNewParameters) {
  Doc doc = Doc::create(State{}, "a");
  doc.state.img.mode = "k";
  PatParams broken;
  broken.mode = "xx";
  doc.state.img.plate_pat = {broken, std::nullopt, std::nullopt, std::nullopt};
  const std::uint32_t side = gpu().max_texture_side();

  spawn_plate_jobs(engine, doc, side);
  ASSERT_EQ(engine.next_job_id, 2u);
  for (JobResult& r : wait_results(1)) {
    EXPECT_EQ(r.error, "mode inconnu : xx");
    EXPECT_FALSE(apply_job_result(engine, doc, std::move(r)));
  }
  EXPECT_FALSE(doc.plate_slots[0].pending.has_value());
  // Stands for three frames. With no job pending and no tile in the slot, a retry on every call
  // would repeat the failure and its warning without end.
  for (int frame = 0; frame < 3; ++frame) spawn_plate_jobs(engine, doc, side);
  EXPECT_EQ(engine.next_job_id, 2u);

  // A new width is enough for another try, even though the mode is still unknown and this job
  // fails as well.
  doc.state.img.plate_pat[0]->w = 64;
  spawn_plate_jobs(engine, doc, side);
  EXPECT_EQ(engine.next_job_id, 3u);
  for (JobResult& r : wait_results(1)) EXPECT_FALSE(apply_job_result(engine, doc, std::move(r)));
}

TEST_F(EngineJobs, ASupersededPlateJobIsCancelled) {
  Doc doc = Doc::create(State{}, "a");
  doc.state.img.mode = "k";
  PatParams growth;
  growth.mode = "rd";
  growth.w = 8;
  growth.h = 8;
  growth.size = 2.0f;
  growth.time = 1.0e6f;  // a billion steps: only a cancel ends it
  doc.state.img.plate_pat = {growth, std::nullopt, std::nullopt, std::nullopt};
  const std::uint32_t side = gpu().max_texture_side();

  spawn_plate_jobs(engine, doc, side);
  const std::uint64_t first = doc.plate_slots[0].job_id;
  // Changing the time changes the plate's key, so the next call cancels the running job and starts
  // another in the same slot.
  doc.state.img.plate_pat[0]->time = 0.0f;
  spawn_plate_jobs(engine, doc, side);
  const std::uint64_t second = doc.plate_slots[0].job_id;
  ASSERT_NE(first, second);

  // Either job may report first, so the results are told apart by id. The cancelled one must not
  // be installed or disturb the slot, whether it arrives before or after its successor.
  for (JobResult& r : wait_results(2)) {
    if (r.job_id == first) {
      EXPECT_EQ(r.error, "annulé");
      EXPECT_FALSE(apply_job_result(engine, doc, std::move(r)));
    } else {
      EXPECT_TRUE(apply_job_result(engine, doc, std::move(r)));
    }
  }
  EXPECT_TRUE(doc.plate_slots[0].holds_tile());
}

TEST(ThreadName, LinuxKeepsFifteenBytes) {
  // This name has 16 bytes and loses its last letter; the 13 bytes of "ondarine-tile" fit. Linux
  // allows 16 bytes for a thread name including the closing zero.
  EXPECT_EQ(linux_thread_name("ondarine-pattern"), "ondarine-patter");
  EXPECT_EQ(linux_thread_name("ondarine-tile"), "ondarine-tile");
  EXPECT_STREQ(job_thread_name(JobKind::Plate), "ondarine-plate");
#ifdef __linux__
  // Shared with the thread, so the promise lives until both sides have finished with it.
  auto seen = std::make_shared<std::promise<std::string>>();
  std::future<std::string> name = seen->get_future();
  spawn_named_thread("ondarine-flow-and-more", [seen] {
    // pthread_getname_np needs room for at least 16 bytes and fails with a smaller buffer.
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    seen->set_value(buffer);
  });
  // get() waits until the thread has read its own name, so the check can't run too early.
  EXPECT_EQ(name.get(), "ondarine-flow-a");
#endif
}

}  // namespace
}  // namespace ondarine
