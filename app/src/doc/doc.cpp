/*
 * Records edits as dirty flags with change times, and derives sizes, scales and titles from the
 * current settings and picture. A render or pattern mark also dates the unshown change and goes on
 * through mark_history_changed, so one call asks for both the work and the undo snapshot. Derived
 * values are computed afresh on each call, both scales from the output width.
 */
#include "doc/doc.hpp"

#include <utility>

namespace ondarine {

Doc::Doc(const State& initial, std::string doc_name, MonotonicTime now)
    : name(std::move(doc_name)),
      state(initial),
      history(initial),
      history_changed_at(now),
      // Shared with SourceImage::create, so no document and no picture ever share an id.
      id(take_next_id()) {}

void Doc::mark_history_changed(MonotonicTime now) {
  if (applying_history) return;
  history_pending = true;
  history_changed_at = now;
}

void Doc::mark_render_dirty(MonotonicTime now) {
  image_dirty = true;
  image_changed_at = now;
  unshown_change_at = now;
  mark_history_changed(now);
}

void Doc::mark_pattern_dirty(bool tile_only_change, MonotonicTime now) {
  // A full change still waiting stays full: a later tile-only edit must not turn it into a
  // preparation of the old pattern.
  const bool full_change_waits = pattern_dirty && !tile_only;
  // The flag above must be worked out before pattern_dirty is set, or a tile-only edit after a
  // finished full change would count as full.
  tile_only = tile_only_change && !full_change_waits;
  pattern_dirty = true;
  pattern_changed_at = now;
  unshown_change_at = now;
  mark_history_changed(now);
}

void Doc::request_pattern_now(MonotonicTime now) {
  pattern_dirty = true;
  tile_only = false;
  // Only the pattern's time is moved back; render latency and history still count from now.
  pattern_changed_at = now - std::chrono::seconds(1);
  unshown_change_at = now;
  mark_history_changed(now);
}

PixelSize Doc::picture_size() const {
  // The zero size passes through output_size, so rel_scale_factor then gives 1.
  if (!image) return {};
  return {image->width, image->height};
}

PixelSize Doc::output_size(std::uint32_t max_side) const {
  return ondarine::output_size(state.img, picture_size(), max_side);
}

ScreenScale Doc::screen_scale(std::uint32_t max_side) const {
  return ondarine::screen_scale(state.img, output_size(max_side).width);
}

float Doc::rel_scale_factor(std::uint32_t max_side) const {
  return ondarine::rel_scale_factor(state.img, output_size(max_side).width);
}

std::string Doc::export_title(std::uint32_t plate_index, std::uint32_t width_px, std::uint32_t height_px) const {
  return ondarine::export_title(state.img, doc_base_name(), plate_index, width_px, height_px);
}

std::string Doc::doc_base_name() const { return base_name_of(image ? image->name : name); }

}  // namespace ondarine
