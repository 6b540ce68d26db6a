// Rendering a document to its finished plates on the calling thread, without the frame loop:
// whatever the per-frame tick would hand to a worker (flow lines, a threshold tile prepared again
// for a new cell scale) is computed on the spot between renders. The console modes and the
// preset thumbnails of the flow and error-diffusion modes use it.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "doc/doc.hpp"
#include "field/tile.hpp"
#include "gpu/gpu_context.hpp"

namespace ondarine {

// A render that still asks for a flow or rescale step after this many renders has not settled.
inline constexpr int blocking_render_attempts = 3;

// Installs a prepared threshold tile as the document's tile, as an applied pattern job would:
// the thresholds are uploaded as a float texture and the document is marked for rendering.
// `mode` is the pattern mode the tile was prepared for. Fails only when the upload fails; the
// document's previous tile is then kept.
std::expected<void, std::string> set_render_result(GpuContext& context, Doc& doc,
                                                   std::shared_ptr<const PatternTile> raw, ThresholdTile tile,
                                                   bool from_flow, std::string mode);

// Runs the render driver until the document is stable, at most three times. Errors: "rendu non
// stabilisé" when every render still asked for work, "pas de rendu final" when the last render
// did not finish, or the driver's own error text when a GPU operation failed. A raised `stop`,
// read before each render and each flow or rescale step, ends it with "annulé".
std::expected<void, std::string> render_blocking(GpuContext& context, Doc& doc,
                                                 const std::atomic<bool>* stop = nullptr);

}  // namespace ondarine
