/*
 * Decides, for one document, when jobs and renders start and what state they leave behind. An edit
 * sets a dirty flag and a time; pattern_step and render_step wait out the delay, clear the flag
 * and start the work, whose pending jobs are kept in the document until their results come in. The
 * status, settled and snapshot functions read those same flags and jobs, so a step that starts
 * work must record it there.
 */
#include "app/tick_steps.hpp"

#include <algorithm>
#include <numbers>
#include <set>
#include <thread>
#include <utility>

#include <spdlog/spdlog.h>

#include "engine/jobs.hpp"
#include "engine/render_driver.hpp"
#include "presets/factory_presets.hpp"

namespace ondarine {

bool has_passed(MonotonicTime now, MonotonicTime since, milliseconds delay) { return now >= since + delay; }

namespace {

bool work_pending(const Doc& doc) {
  const bool plate_waits =
      std::ranges::any_of(doc.plate_slots, [](const PlateSlot& slot) { return slot.pending.has_value(); });
  return doc.pattern_job || doc.flow_job || plate_waits;
}

}  // namespace

bool render_settled(const Doc& doc) {
  // Checked before the picture, so a job still running counts even in a document without one.
  if (work_pending(doc)) return false;
  // Without a picture nothing renders until one arrives.
  return !doc.image || (!doc.pattern_dirty && !doc.image_dirty);
}

bool fully_rendered(const Doc& doc) {
  return doc.render.rendered && !work_pending(doc) && !doc.pattern_dirty && !doc.image_dirty;
}

void drop_pattern_job(Doc& doc) {
  if (!doc.pattern_job) return;
  // The flag goes up first, since resetting the job gives up the document's hold on it.
  doc.pattern_job->cancel->store(true);
  doc.pattern_job.reset();
}

void stop_jobs(Engine& engine, std::vector<Doc>& docs, milliseconds timeout) {
  std::set<std::uint64_t> waiting;
  for (Doc& doc : docs) {
    if (doc.pattern_job) {
      // The id is noted before drop_pattern_job forgets it.
      waiting.insert(doc.pattern_job->job_id);
      drop_pattern_job(doc);
    }
    if (doc.flow_job) waiting.insert(doc.flow_job->job_id);
    for (const PlateSlot& slot : doc.plate_slots) {
      if (slot.pending) waiting.insert(slot.job_id);
    }
    engine.forget_document(doc.id);
  }
  // Uses the real clock and not a passed-in time, since the loop below really sleeps.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!waiting.empty() && std::chrono::steady_clock::now() < deadline) {
    // Erasing an id that is not in the set does nothing, so results of jobs dropped earlier do no
    // harm here.
    for (const JobResult& result : engine.drain()) waiting.erase(result.job_id);
    if (!waiting.empty()) std::this_thread::sleep_for(milliseconds(5));
  }
}

namespace {

void clear_dither_cache(Doc& doc) {
  doc.render.dither_key.reset();
  doc.render.dither_plates.clear();
}

// A tile job that prepares the cached raw pattern again for the document's cell scale.
void start_tile_job(Engine& engine, Doc& doc, float scale) {
  PatternJob job;
  // pattern_step tells the two kinds of job apart by this text: "building" is a tile job,
  // "computing" a whole pattern. status_key also returns it as the text key.
  job.status = "building";
  job.job_id = spawn_tile_job(engine, doc.id, doc.state.pat, doc.motif->raw, scale, doc.motif->mode);
  doc.pattern_job = std::move(job);
}

}  // namespace

void pattern_step(Engine& engine, Doc& doc, MonotonicTime now) {
  if (!doc.pattern_dirty) return;
  // With a change at 1000 ms the job starts on the first tick at 1160 ms or later; without a
  // recorded time it starts at once.
  if (doc.pattern_changed_at && !has_passed(now, *doc.pattern_changed_at, pattern_debounce)) return;
  // Returns with pattern_dirty still set, so the pattern starts once a picture arrives.
  if (!doc.image) return;
  doc.pattern_dirty = false;

  const std::string& mode = doc.state.pat.mode;
  if (mode == "fl" || mode == "ed") {
    // A job started in the previous mode must not install its tile over what these modes
    // compute from the tone image.
    drop_pattern_job(doc);
    doc.motif.reset();
    if (mode == "fl") {
      doc.flow_tile_key.reset();
    } else {
      clear_dither_cache(doc);
    }
    // The result now depends on the render alone, so it is asked for here.
    doc.image_dirty = true;
    return;
  }

  // A running pattern job builds a pattern the cached one does not hold yet: preparing the
  // cached one again would drop that job's answer and lose its edit, so it is built again whole.
  const bool pattern_job_runs = doc.pattern_job && doc.pattern_job->status == "computing";
  if (doc.pattern_job) doc.pattern_job->cancel->store(true);
  const float scale = doc.screen_scale(engine.gpu ? engine.gpu->max_texture_side() : 1).scale;
  // The short way needs a cached raw pattern that did not come from a flow job; failing any of
  // these conditions, the whole pattern is built.
  if (doc.tile_only && !pattern_job_runs && doc.motif && doc.motif->raw && !doc.motif->from_flow) {
    doc.tile_only = false;
    start_tile_job(engine, doc, scale);
    return;
  }
  doc.tile_only = false;
  std::optional<CustomTileInput> custom = custom_tile_input(doc);
  // pattern_dirty is already cleared, so this is not tried again on each frame but waits for the
  // next change.
  if (mode == "cu" && !custom) return;
  PatternJob job;
  job.status = "computing";
  // The worker gets the same cancel flag and progress counter that the document keeps, which is
  // how drop_pattern_job reaches it and status_key reads its percentage.
  job.job_id = spawn_pattern_job(engine, doc.id, doc.state.pat, std::move(custom), scale, job.cancel, job.progress);
  doc.pattern_job = std::move(job);
}

std::optional<RenderFailure> render_step(Engine& engine, Doc& doc, MonotonicTime now) {
  // The dirty flag stays set here, so the render happens once a picture and a GPU are there.
  if (!doc.image_dirty || !doc.image || !engine.gpu) return std::nullopt;
  if (doc.image_changed_at && !has_passed(now, *doc.image_changed_at, render_debounce(doc))) return std::nullopt;
  // Cleared before rendering, so a failed render is not repeated every frame; the next change sets
  // it again.
  doc.image_dirty = false;
  GpuContext& gpu = *engine.gpu;
  const std::uint32_t max_side = gpu.max_texture_side();
  RenderOutcome outcome = render_frame(gpu, doc, dither_with_ed(doc.state.pat.ed, doc.state.pat.seed));
  if (outcome.error) {
    spdlog::warn("rendu : {}", *outcome.error);
    return RenderFailure{std::move(outcome.error), outcome.over_pixel_limit};
  }
  if (outcome.flow_handoff) {
    FlowHandoff& handoff = *outcome.flow_handoff;
    // Degrees to radians with the sign turned: an image angle of 90 gives about -1.571.
    const float angle = -doc.state.img.angle * std::numbers::pi_v<float> / 180.0f;
    FlowJob job;
    job.key = handoff.key;
    job.job_id = spawn_flow_job(engine, doc.id, doc.state.pat, std::move(handoff.luminance), handoff.width,
                                handoff.height, doc.rel_scale_factor(max_side), angle, handoff.key);
    doc.flow_job = std::move(job);
  }
  // While a pattern job is pending its own result will bring a new tile, and a tile job started
  // here would take its place in the document.
  if (outcome.retile && !doc.pattern_job && doc.motif && doc.motif->raw) {
    start_tile_job(engine, doc, doc.screen_scale(max_side).scale);
  }
  if (outcome.over_pixel_limit) return RenderFailure{std::nullopt, true};
  return std::nullopt;
}

std::optional<StatusKey> status_key(const Doc& doc) {
  // The pattern job goes first, so its text hides that of flow and plate jobs running alongside.
  if (doc.pattern_job) {
    if (doc.pattern_job->status == "computing" && doc.state.pat.mode == "rd") {
      return StatusKey{"generating", doc.pattern_job->progress->load()};
    }
    return StatusKey{doc.pattern_job->status, std::nullopt};
  }
  const bool plate_waits =
      std::ranges::any_of(doc.plate_slots, [](const PlateSlot& slot) { return slot.pending.has_value(); });
  if (doc.flow_job || plate_waits) return StatusKey{"computing", std::nullopt};
  return std::nullopt;
}

std::optional<State> snapshot_step(Doc& doc, MonotonicTime now) {
  // history_pending is left set in the waiting cases, so a later tick takes the snapshot.
  if (!doc.history_pending || doc.applying_history) return std::nullopt;
  if (!has_passed(now, doc.history_changed_at, history_debounce)) return std::nullopt;
  doc.history_pending = false;
  // The history gets this copy and the caller the same one, so what is saved equals the history
  // entry.
  State snapshot = doc.state;
  doc.push_history(snapshot);
  return snapshot;
}

bool preset_matches(const std::string& id, const std::vector<UserPreset>& user_presets, const State& state) {
  auto user = std::ranges::find(user_presets, id, &UserPreset::id);
  // A user preset found by id decides alone; the factory presets are not searched after it. Image
  // settings count just when the preset stores some.
  if (user != user_presets.end()) return user->pat == state.pat && (!user->img || *user->img == state.img);
  for (const FactoryPreset& preset : load_factory_presets()) {
    // The preset is applied to the current state and the patterns compared, so the test is whether
    // applying it now would change the pattern.
    if (preset.key == id) return apply_factory_preset(state, preset, false).pat == state.pat;
  }
  return false;
}

bool take_settings_write(bool& settings_dirty, MonotonicTime& last_write, MonotonicTime now) {
  // With a write at 1000 ms and a change at 1200 ms, the next write comes at 1500 ms. Until then
  // the dirty mark stays set, so the change is not lost.
  if (!settings_dirty || !has_passed(now, last_write, settings_write_interval)) return false;
  settings_dirty = false;
  last_write = now;
  return true;
}

}  // namespace ondarine
