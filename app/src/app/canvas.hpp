// The central canvas: the current document as the view pass renders it, into a texture exactly
// the size of the image area in physical pixels, painted with one texel per pixel.
#pragma once

#include "ui/palette.hpp"

namespace ondarine {

struct App;
struct ShellFrame;

// Draws the canvas inside the current window (the central region, inside its margins).
void draw_canvas(UiPalette palette, App& app, ShellFrame& frame);

}  // namespace ondarine
