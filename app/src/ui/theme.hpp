#pragma once
// The look of Dear ImGui's own widgets for the theme in force: flat, square, one-point outlines,
// green accents. Called at start-up and on every theme switch, together with ui_palette.

#include <imgui.h>

#include "store/settings.hpp"
#include "ui/palette.hpp"

namespace ondarine {

// Sizes Dear ImGui's style cannot carry; the widget kit applies them itself (points).
inline constexpr float kWidgetMinHeight = 24.0f;
inline constexpr float kSliderLength = 150.0f;
// A slider handle is a rectangle this fraction of its height wide.
inline constexpr float kSliderHandleWidthRatio = 0.6f;

// A soft shadow under a window or a pop-up, drawn by the code that draws the window.
struct UiShadow {
  ImU32 colour;
  float offset_x;
  float offset_y;
  float blur;
  float spread;
};
inline constexpr UiShadow kWindowShadow{IM_COL32(0, 0, 0, 120), 8.0f, 8.0f, 24.0f, 0.0f};
inline constexpr UiShadow kPopupShadow{IM_COL32(0, 0, 0, 90), 0.0f, 4.0f, 12.0f, 0.0f};

// Rebuilds the colours from Dear ImGui's stock dark or light set, then sets this program's
// colours, corners, borders and spacing. Holds no state: any sequence of calls ending with a
// theme gives the same style as a single call with it.
void apply_theme(ImGuiStyle& style, UiTheme theme);

}  // namespace ondarine
