#include "app/pending_work.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/tick_steps.hpp"
#include "engine/render_latency.hpp"

namespace ondarine {

namespace {

bool has_running_job(const Doc& doc) {
  return doc.pattern_job || doc.flow_job ||
         std::ranges::any_of(doc.plate_slots, [](const PlateSlot& slot) { return slot.pending.has_value(); });
}

}  // namespace

std::optional<MonotonicTime> next_frame_at(const PendingWork& work, MonotonicTime now) {
  std::optional<MonotonicTime> next;
  const auto at = [&](MonotonicTime when) {
    when = std::max(when, now);
    if (!next || when < *next) next = when;
  };
  if (work.playback || work.export_step_ready || work.actions_waiting || work.presets_unsaved ||
      work.screenshot_run || work.render_time_waits) {
    at(now);
  }
  if (work.jobs_running) at(now + job_poll_interval);
  if (work.making_mp4) at(now + mp4_poll_interval);
  for (const std::optional<MonotonicTime>& moment :
       {work.pattern_start, work.render, work.snapshot, work.settings_write}) {
    if (moment) at(*moment);
  }
  // A toast is drawn again every 200 ms while it shows; the tick removes it once the clock is
  // past its expiry, not at it.
  if (work.toast_expiry) at(std::min(now + toast_repaint_interval, *work.toast_expiry + std::chrono::milliseconds(1)));
  return next;
}

PendingWork unseen_work(PendingWork work) {
  work.playback = false;
  work.screenshot_run = false;
  work.actions_waiting = false;
  work.render_time_waits = false;
  return work;
}

PendingWork pending_work(const App& app) {
  PendingWork work;
  work.jobs_running = std::ranges::any_of(app.docs, has_running_job);

  // Only the current document starts jobs and renders; without a picture it waits for one.
  const Doc& doc = app.current_doc();
  if (doc.image) {
    if (doc.pattern_dirty) work.pattern_start = doc.pattern_changed_at.value_or(MonotonicTime{}) + pattern_debounce;
    if (doc.image_dirty) work.render = doc.image_changed_at.value_or(MonotonicTime{}) + render_debounce(doc);
  }
  if (doc.history_pending && !doc.applying_history) work.snapshot = doc.history_changed_at + history_debounce;

  if (!app.shot) {
    if (app.settings_dirty) work.settings_write = app.last_settings_save + settings_write_interval;
    work.presets_unsaved = app.presets_dirty;
  }
  if (app.toast) work.toast_expiry = app.toast->expiry;
  work.playback = app.playback_start.has_value() && !app.export_state.running();

  // A step waits for its "lot" document to settle; one that never can (closed, or not the
  // current tab) has nothing to wait for until the user acts.
  // While ffmpeg makes the MP4 the step only asks it, now and then, whether it has ended.
  if (const auto& job = app.export_state.job) {
    const auto lot = std::ranges::find(app.docs, job->lot_doc, &Doc::id);
    work.making_mp4 = job->mp4.has_value();
    work.export_step_ready = !work.making_mp4 && (!job->waiting || lot == app.docs.end() || render_settled(*lot));
  }
  work.actions_waiting = !app.actions.empty();
  work.screenshot_run = app.shot.has_value();
  work.render_time_waits = std::ranges::any_of(app.docs, render_latency_pending);
  return work;
}

}  // namespace ondarine
