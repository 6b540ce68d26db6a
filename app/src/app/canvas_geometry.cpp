/*
 * Computes where the canvas parts lie and how pan and zoom change, as functions that take plain
 * values and return new ones, with no state between calls. The pixel size from canvas_layout is
 * what fitted_view and minimap_layout take as canvas_px. For the rulers, ruler_centimetre gives
 * the length of a centimetre, ruler_step picks a step from that length, and ruler_ticks needs
 * both.
 */
#include "app/canvas_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "output/number_text.hpp"

namespace ondarine {

namespace {

// A zero, negative or NaN extent fails the comparison and gives 1, so the cast never meets a
// negative value and no texture side is zero.
std::uint32_t pixels_at_least_one(float points, float ppp) {
  const float pixels = std::round(points * ppp);
  return pixels >= 1.0f ? static_cast<std::uint32_t>(pixels) : 1u;
}

}  // namespace

CanvasLayout canvas_layout(CanvasRect region, bool rulers, float ppp) {
  CanvasLayout layout;
  layout.v = {region.min.x + 1.0f, region.min.y + 1.0f};
  layout.w = {region.max.x - 1.0f, region.max.y - 1.0f};
  // With the rulers on, a region side from 0 to 500 at ppp 2 gives v = 1, u = 19 and w = 499: 480
  // points, so 960 pixels.
  const float band = rulers ? canvas_ruler_band : 0.0f;
  layout.u = {layout.v.x + band, layout.v.y + band};
  layout.canvas_px = {pixels_at_least_one(layout.w.x - layout.u.x, ppp),
                      pixels_at_least_one(layout.w.y - layout.u.y, ppp)};
  return layout;
}

float clamp_canvas_zoom(float zoom) { return std::clamp(zoom, canvas_zoom_min, canvas_zoom_max); }

ViewTransform fitted_view(std::array<std::uint32_t, 2> canvas_px, float dw, float dh, float ppp) {
  // The margin is the total of both sides. At ppp 1 a 1000 x 800 picture in a 1048 x 1048 canvas
  // gets zoom 1 and pan (24, 124). A canvas smaller than the margin gives a negative quotient,
  // which the clamp raises to the minimum zoom.
  const float margin = canvas_fit_margin * ppp;
  const auto cw = static_cast<float>(canvas_px[0]);
  const auto ch = static_cast<float>(canvas_px[1]);
  // A zero side would divide by zero; it cannot be shown anyway.
  const float zoom = clamp_canvas_zoom(std::min((cw - margin) / std::max(dw, 1.0f), (ch - margin) / std::max(dh, 1.0f)));
  return {.pan = {(cw - dw * zoom) / 2.0f, (ch - dh * zoom) / 2.0f}, .zoom = zoom};
}

ViewTransform zoom_about(ViewTransform view, std::array<float, 2> center, float new_zoom) {
  ViewTransform out;
  // (center - pan) / zoom is the picture point under the centre. With pan 100, zoom 2 and centre
  // 300 that is point 100; at zoom 4 the new pan is 300 - 400 = -100.
  for (int i = 0; i < 2; ++i) out.pan[i] = center[i] - new_zoom * (center[i] - view.pan[i]) / view.zoom;
  out.zoom = new_zoom;
  return out;
}

ViewTransform wheel_view(ViewTransform view, float sx, float sy, float gesture, std::array<float, 2> pointer, float ppp) {
  float g = gesture;
  // The scroll counts only while the gesture factor is practically 1, so one frame never zooms by
  // both.
  if (sy != 0.0f && std::fabs(g - 1.0f) < 0.0001f) g = std::exp(sy / 240.0f);
  if (std::fabs(g - 1.0f) > 0.0001f) view = zoom_about(view, pointer, clamp_canvas_zoom(view.zoom * g));
  // Panning comes after the zoom, so the scrolled distance is not scaled by it.
  if (sx != 0.0f) view.pan[0] += sx * ppp;
  return view;
}

ViewTransform drag_view(ViewTransform view, float dx, float dy, float ppp) {
  view.pan[0] += dx * ppp;
  view.pan[1] += dy * ppp;
  return view;
}

// Dots per centimetre, then canvas pixels, then points: 254 dpi at zoom 0.5 and ppp 2 gives 100,
// 50 and 25.
float ruler_centimetre(float dpi, float zoom, float ppp) { return std::max(dpi, 1.0f) / 2.54f * zoom / ppp; }

std::optional<float> ruler_step(float centimetre) {
  // The negated comparison also turns NaN away. The limits below are strict, so exactly 25 points
  // gives step 5.
  if (!(centimetre >= 1.0f)) return std::nullopt;
  if (centimetre > 60.0f) return 1.0f;
  if (centimetre > 25.0f) return 2.0f;
  if (centimetre > 10.0f) return 5.0f;
  return 10.0f;
}

std::vector<RulerTick> ruler_ticks(float origin, float start, float end, float centimetre, float step) {
  std::vector<RulerTick> ticks;
  if (!(centimetre >= 1.0f) || !(step > 0.0f) || !std::isfinite(origin)) return ticks;
  // At least one centimetre per point, so a ruler holds at most as many ticks as it has points.
  for (float k = std::floor((start - origin) / centimetre / step) * step;; k += step) {
    // k starts at the multiple of step at or before `start`. For origin 100, start 18, centimetre
    // 30 and step 2 it is -4, at -20, which is skipped; the first tick kept is -2, at 40.
    const float at = origin + centimetre * k;
    if (!(at < end)) break;
    // Adding 0.0f turns a negative zero into a positive one before it becomes text.
    if (at >= start) ticks.push_back({at, shortest_float_text(k + 0.0f)});
  }
  return ticks;
}

MinimapLayout minimap_layout(CanvasPoint w, std::uint32_t source_width, std::uint32_t source_height,
                             ViewTransform view, std::array<std::uint32_t, 2> canvas_px,
                             std::array<std::uint32_t, 2> output_size) {
  MinimapLayout layout;
  layout.box = {{w.x - 136.0f, w.y - 96.0f}, {w.x - 16.0f, w.y - 16.0f}};
  const float aspect = static_cast<float>(source_width) / static_cast<float>(std::max(source_height, 1u));
  // 1.5 is the box's own 120 / 80, so wider pictures fill its width and others its height: 3000 x
  // 1000 becomes 120 x 40.
  const float pw = aspect >= 1.5f ? 120.0f : 80.0f * aspect;
  const float ph = aspect >= 1.5f ? 120.0f / aspect : 80.0f;
  const CanvasPoint centre{(layout.box.min.x + layout.box.max.x) / 2.0f, (layout.box.min.y + layout.box.max.y) / 2.0f};
  layout.picture = {{centre.x - pw / 2.0f, centre.y - ph / 2.0f}, {centre.x + pw / 2.0f, centre.y + ph / 2.0f}};

  float corner_min[2];
  float corner_max[2];
  for (int i = 0; i < 2; ++i) {
    const float extent = view.zoom * static_cast<float>(output_size[i]);
    // The canvas edges as fractions of the zoomed output: zoom 2, output 1000, pan -500 and canvas
    // 800 give 0.25 and 0.65.
    const float low = -view.pan[i] / extent;
    const float high = (static_cast<float>(canvas_px[i]) - view.pan[i]) / extent;
    // An empty output gives NaN; the viewport then covers nothing.
    corner_min[i] = std::isnan(low) ? 0.0f : std::clamp(low, 0.0f, 1.0f);
    corner_max[i] = std::isnan(high) ? 0.0f : std::clamp(high, 0.0f, 1.0f);
  }
  layout.viewport = {{layout.picture.min.x + corner_min[0] * pw, layout.picture.min.y + corner_min[1] * ph},
                     {layout.picture.min.x + corner_max[0] * pw, layout.picture.min.y + corner_max[1] * ph}};
  return layout;
}

}  // namespace ondarine
