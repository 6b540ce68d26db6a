/*
 * Writes one moment of the animation cycle into the document and marks it for rendering.
 */
#include "app/playback.hpp"

#include "app/animation.hpp"

namespace ondarine {

void apply_anim_position(Doc& doc, float x, MonotonicTime now) {
  const BatchParams batch = doc.state.batch;
  const float phase = anim_phase(batch, x);
  const float value = anim_value_at(batch, x);
  const bool was_applying = doc.applying_history;
  doc.applying_history = true;
  doc.stagger_phase() = apply_anim_to_img(doc.state.img, batch, value, phase);
  doc.mark_render_dirty(now);
  // Restores the earlier value, so a caller already applying history stays so.
  doc.applying_history = was_applying;
}

}  // namespace ondarine
