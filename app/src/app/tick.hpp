// The per-frame tick, first thing of every frame: finished thumbnails, worker results, the
// current document's pattern, plate and flow jobs and its render, the tile preview and status
// text, undo snapshots with the last state, the settings and user preset writes, the toast's
// expiry and the export job's step. When the next frame must come is the pending-work rule's
// business (pending_work.hpp).
#pragma once

namespace ondarine {

struct App;
struct ShellFrame;

void tick_frame(App& app, ShellFrame& frame);

// Step 12's work: one step of the running export job, which the export jobs install; the tick
// calls it every frame while a job runs (the step itself waits for a fully rendered document).
using ExportStep = void (*)(App& app);
void set_export_step(ExportStep step);

}  // namespace ondarine
