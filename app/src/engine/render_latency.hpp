// The render time the status bar shows: how long the user waited, from the latest edit to the
// frame whose canvas showed its result. The render driver only records GPU passes, which run
// after it returns, and a change of the screen ruling also waits for a tile job and a second
// render, so the figure is taken from the edit's time to the first frame after the GPU finished
// the render that completed the document.
#pragma once

#include <span>

#include "doc/doc.hpp"
#include "gpu/gpu_context.hpp"

namespace ondarine {

// Once a frame, after the render step, with the frame's time. Every document whose finished
// render's GPU work is done takes its figure (the window waits for each frame's GPU work before
// it presents, so the canvas has shown it by now); then, when `current` is fully rendered with
// an edit not yet counted, a marker submitted behind that render's passes waits for the next
// frame. Without a GPU marker the figure is taken at once.
void track_render_latency(GpuContext& context, std::span<Doc> docs, Doc& current, bool current_fully_rendered,
                          MonotonicTime now);

// A document whose canvas result is on its way: the next frame must come to take its figure.
bool render_latency_pending(const Doc& doc);

}  // namespace ondarine
