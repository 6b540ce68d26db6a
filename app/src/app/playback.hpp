// Writing the animation into a document: playback, the dragged playhead and the animation
// export all go through this one step, which never records an undo entry.
#pragma once

#include "doc/doc.hpp"

namespace ondarine {

// The animation at position x of the document's cycle written into its image settings and
// stagger phase; the document renders again, without an undo snapshot.
void apply_anim_position(Doc& doc, float x, MonotonicTime now);

}  // namespace ondarine
