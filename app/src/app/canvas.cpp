#include "app/canvas.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/app.hpp"
#include "engine/render_driver.hpp"
#include "engine/view_pass.hpp"
#include "gpu/textures.hpp"
#include "shell/gui_renderer.hpp"

namespace ondarine {

namespace {

constexpr float min_zoom = 0.02f;
constexpr float max_zoom = 64.0f;

Rgb colour_of(ImU32 colour) {
  const ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
  return {c.x, c.y, c.z};
}

// The picture's displayed size: its own size while the source view waits for a render, else
// the output size.
std::array<float, 2> displayed_size(const Doc& doc, std::uint32_t max_side) {
  if (doc.view == view_source && !doc.render.rendered && doc.image)
    return {static_cast<float>(doc.image->width), static_cast<float>(doc.image->height)};
  const PixelSize out = doc.output_size(max_side);
  return {static_cast<float>(out.width), static_cast<float>(out.height)};
}

// Keeps the App's canvas texture at (width, height) and its GUI id current.
bool ensure_canvas_texture(App& app, std::uint32_t width, std::uint32_t height) {
  if (app.canvas_view && app.canvas_view->width == width && app.canvas_view->height == height) return true;
  auto target = create_target(*app.gpu, width, height, TextureFormat::Rgba8Unorm);
  if (!target) return false;
  ImTextureID id = app.canvas_view ? app.canvas_view->id : nullptr;
  if (id != nullptr && app.renderer->replace_texture(id, *target)) {
    // The id now shows the new texture; the old one may go.
  } else {
    id = app.renderer->register_texture(*target);
  }
  app.canvas_view = CanvasView{std::move(*target), width, height, id};
  return id != nullptr;
}

}  // namespace

std::array<std::uint32_t, 2> canvas_pixels(float width_points, float height_points, float ppp) {
  auto side = [&](float points) {
    return static_cast<std::uint32_t>(std::max(std::lround(points * ppp), 1L));
  };
  return {side(width_points), side(height_points)};
}

void fit_view(Doc& doc, std::array<std::uint32_t, 2> canvas_px, float dw, float dh, float ppp) {
  if (dw <= 0.0f || dh <= 0.0f) return;
  const float margin = 48.0f * ppp;
  const float zoom = std::clamp(std::min((static_cast<float>(canvas_px[0]) - margin) / dw,
                                         (static_cast<float>(canvas_px[1]) - margin) / dh),
                                min_zoom, max_zoom);
  doc.zoom = zoom;
  doc.pan = {(static_cast<float>(canvas_px[0]) - dw * zoom) / 2.0f, (static_cast<float>(canvas_px[1]) - dh * zoom) / 2.0f};
  doc.fit_pending = false;
}

void draw_canvas(UiPalette palette, App& app, ShellFrame& frame) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 region_min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 region_max(region_min.x + avail.x, region_min.y + avail.y);
  draw->AddRectFilled(region_min, region_max, palette.bg_deep);
  draw->AddRect(region_min, region_max, palette.border);

  const ImVec2 v(region_min.x + 1.0f, region_min.y + 1.0f);
  const ImVec2 w(region_max.x - 1.0f, region_max.y - 1.0f);
  const ImVec2 u = app.settings.rulers ? ImVec2(v.x + 18.0f, v.y + 18.0f) : v;
  const float ppp = frame.ppp;
  app.canvas_px = canvas_pixels(w.x - u.x, w.y - u.y, ppp);

  Doc& doc = app.current_doc();
  const std::uint32_t max_side = app.gpu ? app.gpu->max_texture_side() : 8192;
  const auto [dw, dh] = displayed_size(doc, max_side);
  if (doc.image && doc.fit_pending) fit_view(doc, app.canvas_px, dw, dh, ppp);

  if (app.gpu && app.renderer && ensure_canvas_texture(app, app.canvas_px[0], app.canvas_px[1])) {
    const ViewSetup setup =
        view_uniforms(doc.state.img, view_sources(doc), static_cast<float>(app.canvas_px[0]),
                      static_cast<float>(app.canvas_px[1]), doc.zoom, doc.pan[0], doc.pan[1],
                      static_cast<ViewKind>(doc.view), true, colour_of(palette.bg_deep));
    std::optional<RenderTarget> black;
    const RenderTarget* shown = setup.texture;
    if (shown == nullptr) {
      const std::uint8_t opaque_black[4] = {0, 0, 0, 255};
      auto made = upload_rgba_texture(*app.gpu, 1, 1, opaque_black);
      if (made) black = std::move(*made);
      shown = black ? &*black : nullptr;
    }
    if (shown != nullptr) {
      auto drawn = run_view_pass(*app.gpu, setup.uniforms, *shown, app.canvas_view->target, TargetEncoding::Srgb);
      if (drawn) draw->AddImage(app.canvas_view->id, u, w);
    }
  }

  if (doc.image) {
    const PixelSize out = doc.output_size(max_side);
    const ImVec2 p(u.x + doc.pan[0] / ppp, u.y + doc.pan[1] / ppp);
    const ImVec2 q(p.x + static_cast<float>(out.width) * doc.zoom / ppp,
                   p.y + static_cast<float>(out.height) * doc.zoom / ppp);
    draw->PushClipRect(u, w, true);
    draw->AddRect(ImVec2(p.x - 1.0f, p.y - 1.0f), ImVec2(q.x + 1.0f, q.y + 1.0f), palette.accent_dim);
    draw->PopClipRect();
  }

  // Corner marks in the accent at alpha 180.
  const ImU32 mark = (palette.accent & ~IM_COL32_A_MASK) | (static_cast<ImU32>(180) << IM_COL32_A_SHIFT);
  draw->AddLine(ImVec2(v.x + 10.0f, v.y + 10.0f), ImVec2(v.x + 24.0f, v.y + 10.0f), mark);
  draw->AddLine(ImVec2(v.x + 10.0f, v.y + 10.0f), ImVec2(v.x + 10.0f, v.y + 24.0f), mark);
  draw->AddLine(ImVec2(w.x - 10.0f, w.y - 10.0f), ImVec2(w.x - 24.0f, w.y - 10.0f), mark);
  draw->AddLine(ImVec2(w.x - 10.0f, w.y - 10.0f), ImVec2(w.x - 10.0f, w.y - 24.0f), mark);
  ImGui::Dummy(avail);
}

}  // namespace ondarine
