// The central canvas's arithmetic, apart from any drawing: where the drawing and image areas
// lie, how large the canvas texture is, and how fit, wheel zoom, drag pan, the rulers and the
// minimap follow from a document's `pan` and `zoom`. Points are GUI units; `pan`, `zoom` and
// the canvas size are physical pixels (zoom = canvas pixels per output pixel, pan = the output
// picture's top-left corner relative to the image area's top-left corner).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondarine {

inline constexpr float canvas_zoom_min = 0.02f;
inline constexpr float canvas_zoom_max = 64.0f;
// Margin of a fit, in points (48 x ppp pixels).
inline constexpr float canvas_fit_margin = 48.0f;
// Width of the ruler bands, in points.
inline constexpr float canvas_ruler_band = 18.0f;

struct CanvasPoint {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

struct CanvasRect {
  CanvasPoint min;
  CanvasPoint max;
  friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

// The canvas's pan and zoom, as the document keeps them.
struct ViewTransform {
  std::array<float, 2> pan{0.0f, 0.0f};
  float zoom = 1.0f;
};

struct CanvasLayout {
  CanvasPoint v;  // drawing area's top-left: the region shrunk by one point
  CanvasPoint w;  // drawing area's bottom-right
  CanvasPoint u;  // image area's top-left: 18 points further in with the rulers on
  std::array<std::uint32_t, 2> canvas_px{1, 1};  // the image area in physical pixels, each side at least 1
};

CanvasLayout canvas_layout(CanvasRect region, bool rulers, float ppp);

float clamp_canvas_zoom(float zoom);

// The picture (dw x dh) centred in the canvas at the largest zoom that leaves the 48-point
// margin, within the zoom bounds.
ViewTransform fitted_view(std::array<std::uint32_t, 2> canvas_px, float dw, float dh, float ppp);

// Zoom to `new_zoom` keeping the canvas pixel `center` over the same picture point:
// pan = center - new_zoom x (center - pan) / zoom, in 32-bit floats.
ViewTransform zoom_about(ViewTransform view, std::array<float, 2> center, float new_zoom);

// One frame's wheel and pinch: a vertical scroll of sy points zooms by e^(sy / 240) unless a
// zoom gesture of factor `gesture` (1: none) is under way; the zoom keeps the pointer's picture
// point in place (`pointer` in canvas pixels from the image area's corner); a horizontal scroll
// of sx points pans by sx x ppp.
ViewTransform wheel_view(ViewTransform view, float sx, float sy, float gesture, std::array<float, 2> pointer, float ppp);

// A drag of (dx, dy) points moves the pan by that many points in pixels.
ViewTransform drag_view(ViewTransform view, float dx, float dy, float ppp);

// One centimetre of print in points at the document's dpi.
float ruler_centimetre(float dpi, float zoom, float ppp);
// The tick step in centimetres (1, 2, 5 or 10); nothing below one point per centimetre.
std::optional<float> ruler_step(float centimetre);

struct RulerTick {
  float at = 0.0f;  // position along the ruler, in points
  std::string label;
};

// The ticks of one ruler: the picture's edge `origin` is 0 cm; ticks lie from `start` (the
// image area's edge, inclusive) up to `end` (exclusive), every `step` centimetres.
std::vector<RulerTick> ruler_ticks(float origin, float start, float end, float centimetre, float step);

struct MinimapLayout {
  CanvasRect box;      // 120 x 80 points, 16 in from the drawing area's bottom-right corner
  CanvasRect picture;  // the source picture's rectangle in the box
  CanvasRect viewport; // the visible part of the output, clamped to the picture
};

MinimapLayout minimap_layout(CanvasPoint w, std::uint32_t source_width, std::uint32_t source_height,
                             ViewTransform view, std::array<std::uint32_t, 2> canvas_px,
                             std::array<std::uint32_t, 2> output_size);

}  // namespace ondarine
