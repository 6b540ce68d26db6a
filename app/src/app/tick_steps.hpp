// The per-frame tick's work on one document and its cadences, apart from the App: when enough
// time has passed, starting the pattern job, rendering, the status text, the undo snapshot,
// whether the selected preset still matches, and "fully rendered". Times come in as
// arguments, so tests drive them with a fake clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doc/doc.hpp"
#include "engine/engine.hpp"
#include "store/user_presets.hpp"

namespace ondarine {

using std::chrono::milliseconds;

inline constexpr milliseconds pattern_debounce{160};
inline constexpr milliseconds dither_render_debounce{120};
inline constexpr milliseconds history_debounce{400};
inline constexpr milliseconds settings_write_interval{500};

// How long a render waits after the last change: only error diffusion, whose dithering runs on
// the CPU, waits for the edits to pause.
inline milliseconds render_debounce(const Doc& doc) {
  return doc.state.pat.mode == "ed" ? dither_render_debounce : milliseconds{0};
}

// At least `delay` has passed since `since`: now reads since + delay or later (a `since` later
// than now counts as nothing passed).
bool has_passed(MonotonicTime now, MonotonicTime since, milliseconds delay);

// Nothing more happens to the document until the next edit: no pattern, flow or plate job is
// pending and, once it has a picture, neither the pattern nor the image is dirty. Its render may
// still be missing (a custom-tile mode without a tile, a failed render), so export steps and the
// screenshot wait for this, not for a result that would never come.
bool render_settled(const Doc& doc);

// The last render went through and is current: nothing pending, nothing dirty.
bool fully_rendered(const Doc& doc);

// Sets the running pattern job's cancel flag and forgets the job, so a late result matches
// nothing.
void drop_pattern_job(Doc& doc);

// At the App's end: every document's running pattern and plate jobs are cancelled, and their
// answers awaited for at most `timeout`, so that no job still drives the GPU while the process
// ends (the answers themselves are dropped).
void stop_jobs(Engine& engine, std::vector<Doc>& docs, milliseconds timeout);

// Step 3: once the pattern is dirty and 160 ms have passed since its change, and the document
// has a picture: a tile job when only the preparation changed and no pattern job still runs,
// else a pattern job (none in "cu" without a custom tile). Modes "fl" and "ed" start no job,
// they render from the tone image; switching to them drops a running job.
void pattern_step(Engine& engine, Doc& doc, MonotonicTime now);

// A render the user must hear about: it failed with an error text, or its output lies above the
// size that the CPU stages of modes "fl" and "ed" take.
struct RenderFailure {
  std::optional<std::string> error;
  bool over_pixel_limit = false;
};

// Step 5: renders a dirty document with a picture, at once or 120 ms after the change in mode
// "ed" (the pending-work rule asks for the frame at that moment), then starts the flow job the
// driver asks for or a tile job for a changed cell scale. A failed render is logged and leaves the document
// not rendered; the failure is returned, once per render, for the caller to show.
std::optional<RenderFailure> render_step(Engine& engine, Doc& doc, MonotonicTime now);

// Step 7: the busy text's key and, while a reaction-diffusion pattern grows, its percentage.
struct StatusKey {
  std::string key;
  std::optional<std::uint32_t> percent;
  friend bool operator==(const StatusKey&, const StatusKey&) = default;
};
std::optional<StatusKey> status_key(const Doc& doc);

// Step 8: 400 ms after the last change, the snapshot pushed onto the history; returned so the
// caller can write the last state.
std::optional<State> snapshot_step(Doc& doc, MonotonicTime now);

// The selected preset still equals the state: a user preset by its pattern and, when it has
// one, its image settings; a factory preset by the pattern applying it gives.
bool preset_matches(const std::string& id, const std::vector<UserPreset>& user_presets, const State& state);

// Step 9: changed settings are written at most every 0.5 s. True when they are to be written
// now; the changed mark is then cleared and the time of the write noted.
bool take_settings_write(bool& settings_dirty, MonotonicTime& last_write, MonotonicTime now);

}  // namespace ondarine
