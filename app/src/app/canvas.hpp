// The central canvas: the current document as the view pass renders it, into a texture exactly
// the size of the drawing area in physical pixels, painted with one texel per pixel.
#pragma once

#include <array>
#include <cstdint>

#include "ui/palette.hpp"

namespace ondarine {

struct App;
struct Doc;
struct ShellFrame;

// Canvas size in physical pixels of an image area of the given size in points (each at least 1).
std::array<std::uint32_t, 2> canvas_pixels(float width_points, float height_points, float ppp);

// Zoom and pan that centre the displayed picture (dw x dh) in the canvas with a margin of
// 48 points; zoom held to 0.02..64.
void fit_view(Doc& doc, std::array<std::uint32_t, 2> canvas_px, float dw, float dh, float ppp);

// Draws the canvas inside the current window (the central region, inside its margins).
void draw_canvas(UiPalette palette, App& app, ShellFrame& frame);

}  // namespace ondarine
