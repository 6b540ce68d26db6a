// The toolbar's pieces that are decided apart from drawing: the compact layout, the zoom
// label and the preset button.
#pragma once

#include <string>
#include <string_view>

#include "ui/kit/draw.hpp"
#include "ui/palette.hpp"

namespace ondarine {

// Compact below 1320 points of window width.
bool toolbar_compact(float window_width);

// "{:.0} %" of the zoom divided by the pixels-per-point factor, times 100.
std::string zoom_label(float zoom, float pixels_per_point);

// The preset button: label in monospace 11 with spacing 0.8, 56 points wider, 30 high.
ImVec2 dropdown_button_size(std::string_view label);
Hit dropdown_button(const UiPalette& p, std::string_view label, bool selected, bool open);

}  // namespace ondarine
