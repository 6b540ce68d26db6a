// The central canvas: the current document as the view pass renders it, every frame, into a
// texture exactly the size of the image area in physical pixels, painted one texel per pixel;
// with drag pan, wheel zoom about the pointer, fit on double click, rulers in centimetres, the
// minimap, corner marks, the empty state and the drop overlay.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "inks/color.hpp"
#include "ui/palette.hpp"

namespace ondarine {

struct App;
struct Doc;
struct ShellFrame;

// Draws the canvas inside the current window (the central region, inside its margins).
void draw_canvas(UiPalette palette, App& app, ShellFrame& frame);

// The view pass of the document into the App's canvas texture of `size` pixels, made (or made
// again at a new size) on demand and registered with the GUI renderer when there is one; the
// renderer id stays the same for the App's life.
std::expected<void, std::string> draw_canvas_texture(App& app, const Doc& doc, std::array<std::uint32_t, 2> size,
                                                     Rgb background);

}  // namespace ondarine
