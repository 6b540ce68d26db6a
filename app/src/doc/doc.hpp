// One open document: its name, parameters and undo history, its picture and custom tile, the
// canvas view, the render engine's state for it, and the dirty flags with their change times
// through which widgets, actions and loaders ask the per-frame tick for work.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "doc/doc_geometry.hpp"
#include "doc/history.hpp"
#include "engine/engine_slots.hpp"
#include "engine/render_cache.hpp"
#include "engine/source_image.hpp"
#include "params/records.hpp"
#include "store/tile_codec.hpp"

namespace ondarine {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;

// Canvas views.
inline constexpr std::uint8_t view_plates = 0;
inline constexpr std::uint8_t view_tone = 1;
inline constexpr std::uint8_t view_source = 2;

struct Doc {
  std::string name;  // tab title; the picture's name once one is loaded
  State state;
  UndoHistory history;  // snapshots with their cursor, at most 60

  // Render engine state: the driver's cache and the job slots.
  RenderCache render;
  std::optional<MotifSlot> motif;
  std::optional<PatternJob> pattern_job;
  std::optional<FlowJob> flow_job;
  std::optional<std::string> flow_tile_key;  // flow key of the flow tile installed in `motif`
  PlateSlots plate_slots;

  std::optional<SourceImage> image;
  std::optional<CustomTileValues> custom_tile;

  MonotonicTime history_changed_at;
  std::optional<MonotonicTime> pattern_changed_at;
  std::optional<MonotonicTime> image_changed_at;

  std::array<float, 2> pan{0.0f, 0.0f};
  float zoom = 1.0f;
  std::uint8_t view = view_plates;
  bool fit_pending = true;

  std::uint64_t id = 0;
  // Progress of the staggered slices and cells during an animated frame, 1 otherwise; the tone
  // pass reads it. This is the document's one stagger phase (see `stagger_phase`).
  float anim_progress = 1.0f;
  // The status bar's render time: from the latest edit to the frame whose canvas showed its
  // result, debounce, jobs and GPU work included (see engine/render_latency.hpp).
  float last_render_ms = 0.0f;
  // The latest edit whose result no finished render holds yet.
  std::optional<MonotonicTime> unshown_change_at;
  // A finished render of the edit at `change_at` whose GPU work ends with `done`.
  struct RenderOnItsWay {
    Submission done;
    MonotonicTime change_at;
  };
  std::optional<RenderOnItsWay> render_on_its_way;

  bool pattern_dirty = true;
  bool image_dirty = true;
  bool history_pending = false;
  bool applying_history = false;  // set while undo, redo or an animation value is applied
  bool tile_only = false;         // only the preparation of the cached pattern changed

  // A document on a copy of `state`, with the next process-wide id and one history entry; no
  // picture, no custom tile, empty engine state, both dirty flags set.
  Doc(const State& initial, std::string doc_name, MonotonicTime now = MonotonicClock::now());
  static Doc create(const State& initial, std::string doc_name, MonotonicTime now = MonotonicClock::now()) {
    return Doc(initial, std::move(doc_name), now);
  }

  // The animation's name for `anim_progress`; one value, so the two can never disagree.
  float& stagger_phase() { return anim_progress; }
  float stagger_phase() const { return anim_progress; }

  // Setters: every edit of a document goes through them. None schedules an undo snapshot while
  // `applying_history` is set.
  void mark_history_changed(MonotonicTime now = MonotonicClock::now());
  void mark_render_dirty(MonotonicTime now = MonotonicClock::now());
  void mark_pattern_dirty(bool tile_only_change, MonotonicTime now = MonotonicClock::now());
  // Dates the pattern change one second back, so the tick's debounce has already passed.
  void request_pattern_now(MonotonicTime now = MonotonicClock::now());

  // Undo history; push is called by the tick only.
  void push_history(const State& snapshot) { history.push(snapshot); }
  std::optional<State> undo_state() { return history.undo(); }
  std::optional<State> redo_state() { return history.redo(); }
  std::size_t cursor() const { return history.cursor(); }

  // Derived values; `max_side` is the GPU's largest texture side.
  PixelSize picture_size() const;
  PixelSize output_size(std::uint32_t max_side) const;
  ScreenScale screen_scale(std::uint32_t max_side) const;
  float rel_scale_factor(std::uint32_t max_side) const;
  std::string export_title(std::uint32_t plate_index, std::uint32_t width_px, std::uint32_t height_px) const;
  std::string doc_base_name() const;
};

}  // namespace ondarine
