/*
 * Runs the App's work for one frame in a fixed order: results of finished jobs come in, the
 * current document starts new jobs and renders, and then status, history, files, toast and export
 * follow from the state this leaves. Results reach any open document, while the pattern, plate and
 * render steps serve the current one.
 */
#include "app/tick.hpp"

#include <array>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/intake.hpp"
#include "app/tick_steps.hpp"
#include "shell/gui_renderer.hpp"
#include "engine/jobs.hpp"
#include "engine/render_latency.hpp"
#include "store/presets_file.hpp"
#include "store/settings_file.hpp"
#include "store/state_files.hpp"

namespace ondarine {

namespace {

// Null until set_export_step is called; tick_frame then skips the export step.
ExportStep export_step = nullptr;

// Step 2: every waiting result goes to the open document with its id.
void take_job_results(App& app) {
  for (JobResult& result : app.engine.drain()) {
    auto doc = std::ranges::find(app.docs, result.doc_id, &Doc::id);
    // The document was closed while its job ran, so the result is dropped.
    if (doc == app.docs.end()) continue;
    // Read now, because the result is moved away in the next statement.
    const JobKind kind = result.kind;
    const bool applied = apply_job_result(app.engine, *doc, std::move(result));
    const auto index = static_cast<std::size_t>(doc - app.docs.begin());
    if (applied && (kind == JobKind::Pattern || kind == JobKind::Tile) && index == app.current) app.status.reset();
  }
}

std::optional<std::string> status_text(const App& app, const Doc& doc) {
  const std::optional<StatusKey> key = status_key(doc);
  if (!key) return std::nullopt;
  if (key->percent) {
    const std::string args[] = {std::to_string(*key->percent)};
    return app.texts.format(key->key, args);
  }
  return std::string(app.texts.get(key->key));
}

}  // namespace

void set_export_step(ExportStep step) { export_step = step; }

void tick_frame(App& app, ShellFrame&) {
  const MonotonicTime now = app.now();

  app.thumbs.poll_thumbs();
  take_job_results(app);

  Doc& doc = app.current_doc();
  // Must come before render_step: in modes "fl" and "ed" it marks the image dirty, which the
  // render can then pick up in this same tick.
  pattern_step(app.engine, doc, now);
  spawn_plate_jobs(app.engine, doc, app.gpu->max_texture_side());
  if (auto failure = render_step(app.engine, doc, now)) show_render_failure(app, *failure);
  track_render_latency(*app.gpu, app.docs, doc, fully_rendered(doc), now);

  tile_preview(app.tile_preview, app.renderer, doc.motif ? doc.motif->tile : nullptr);

  // Computed after the steps above, so a job they have just started already shows.
  app.status = status_text(app, doc);

  if (std::optional<State> snapshot = snapshot_step(doc, now)) {
    if (!app.shot) save_last_state(*snapshot);
    // Compared just when a snapshot is taken, so the preset stays selected until the edits have
    // paused.
    if (app.active_preset && !preset_matches(*app.active_preset, app.user_presets, doc.state)) {
      app.active_preset.reset();
    }
  }

  // app.shot is tested first because take_settings_write clears the dirty mark when it answers
  // true.
  if (!app.shot && take_settings_write(app.settings_dirty, app.last_settings_save, now)) save_settings(app.settings);
  if (!app.shot && app.presets_dirty) {
    // Cleared before the write, so a failing file is not tried again on every frame.
    app.presets_dirty = false;
    // A preset change the file did not take must not pass for saved: the error replaces the
    // command's confirmation before it is ever drawn. The next change writes the whole list again.
    if (auto saved = save_presets(app.user_presets); !saved) {
      const std::array args{saved.error()};
      app.show_toast(app.texts.format("errWrite", args), true);
    }
  }

  if (app.toast && now > app.toast->expiry) app.toast.reset();

  if (app.export_state.running() && export_step != nullptr) export_step(app);
}

}  // namespace ondarine
