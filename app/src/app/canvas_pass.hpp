// The canvas's one GPU pass per frame: the view pass of a document into the canvas texture, an
// rgba8unorm texture written through its sRGB view so that the GUI, which shows its bytes as
// they are, puts the picture's own colours on the screen.
#pragma once

#include <expected>
#include <string>

#include "doc/doc.hpp"
#include "gpu/gpu_context.hpp"
#include "inks/color.hpp"

namespace ondarine {

// With nothing to show (no picture, nothing rendered yet) a 1 x 1 opaque black texture is
// bound, and the pass paints the background.
std::expected<void, std::string> run_canvas_pass(GpuContext& context, const Doc& doc, const RenderTarget& target,
                                                 Rgb background);

}  // namespace ondarine
