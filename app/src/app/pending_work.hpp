// What still has to happen without the user, and so when the next frame must come. Every frame
// ends by asking this one rule; the window sleeps only when it answers nothing, and input wakes
// it as before. Work that finishes on another thread and is not polled here (a preset
// thumbnail) wakes the window itself.
#pragma once

#include <chrono>
#include <optional>

#include "doc/doc.hpp"

namespace ondarine {

struct App;

// How often frames come while a worker runs: its answer is collected and a growing pattern's
// percentage shown.
inline constexpr std::chrono::milliseconds job_poll_interval{50};
// How often frames come while a toast shows: each one draws it again, whole, until its end.
inline constexpr std::chrono::milliseconds toast_repaint_interval{200};
// How often the tick asks whether ffmpeg has finished the MP4: its end is told within this.
inline constexpr std::chrono::milliseconds mp4_poll_interval{200};

// The App's unfinished business as moments. A moment at or before now means "at once".
struct PendingWork {
  bool jobs_running = false;                  // a pattern, tile, flow or plate job of any document
  std::optional<MonotonicTime> pattern_start; // the current document's pattern job (debounced)
  std::optional<MonotonicTime> render;        // the current document's render (debounced in "ed")
  std::optional<MonotonicTime> snapshot;      // the undo snapshot and last-state write
  std::optional<MonotonicTime> settings_write;
  bool presets_unsaved = false;
  std::optional<MonotonicTime> toast_expiry;  // drawn every 200 ms; goes on the first frame after it
  bool playback = false;                      // drawn at the display's rate
  bool export_step_ready = false;             // the export job can take its next step
  bool making_mp4 = false;                    // ffmpeg makes the MP4: asked every mp4_poll_interval
  bool actions_waiting = false;               // pushed while the dispatcher ran: the next frame runs them
  bool screenshot_run = false;                // repaints every frame
  bool render_time_waits = false;             // a finished render's GPU work: the next frame takes its time
};

// The moment the next frame is due, or nothing when the window may sleep until input.
std::optional<MonotonicTime> next_frame_at(const PendingWork& work, MonotonicTime now);

// Reads the App's state into the record above.
PendingWork pending_work(const App& app);

// What still calls for a tick while the window is minimised and nothing is drawn. Playback and
// a screenshot run go at the display's rate, waiting actions are dispatched by a drawn frame and
// a render's time is taken when the canvas shows it: these wait for the window to be shown.
PendingWork unseen_work(PendingWork work);

}  // namespace ondarine
