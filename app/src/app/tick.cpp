// A first tick, enough for the window to show its document: it applies worker results, starts
// the pattern job after the change debounce, renders a dirty image, drops an expired toast and
// asks for the repaints that keep this going. Plate jobs, flow jobs, undo snapshots and the
// background writes join it with the live pipeline.
#include "app/tick.hpp"

#include <chrono>

#include "app/app.hpp"
#include "engine/jobs.hpp"
#include "engine/render_driver.hpp"

namespace ondarine {

namespace {

using namespace std::chrono_literals;

constexpr auto pattern_debounce = 160ms;

bool pattern_from_job(const Doc& doc) {
  const std::string& mode = doc.state.pat.mode;
  if (mode == "fl" || mode == "ed") return false;
  return mode != "cu" || doc.custom_tile.has_value();
}

}  // namespace

void tick_frame(App& app, ShellFrame& frame) {
  const MonotonicTime now = app.now();
  app.thumbs.poll_thumbs();
  apply_drained_results(app.engine, app.docs);

  Doc& doc = app.current_doc();
  if (doc.image && doc.pattern_dirty && pattern_from_job(doc) &&
      (!doc.pattern_changed_at || now - *doc.pattern_changed_at >= pattern_debounce)) {
    if (doc.pattern_job) doc.pattern_job->cancel->store(true);
    PatternJob job;
    job.status = "computing";
    const float scale = doc.screen_scale(app.gpu->max_texture_side()).scale;
    job.job_id = spawn_pattern_job(app.engine, doc.id, doc.state.pat, custom_tile_input(doc), scale, job.cancel,
                                   job.progress);
    doc.pattern_job = job;
    doc.pattern_dirty = false;
  }
  if (doc.image && doc.image_dirty) {
    doc.image_dirty = false;
    RenderOutcome outcome = render_frame(*app.gpu, doc, dither_with_ed(doc.state.pat.ed, doc.state.pat.seed));
    if (outcome.error) app.show_toast(*outcome.error, true);
  }
  app.status.reset();
  if (doc.pattern_job) app.status = std::string(app.texts.get(doc.pattern_job->status));

  if (app.toast && now >= app.toast->expiry) app.toast.reset();
  if (doc.pattern_job || doc.pattern_dirty || doc.image_dirty) frame.request_repaint_after(50ms);
  if (app.toast) frame.request_repaint_after(200ms);
}

}  // namespace ondarine
