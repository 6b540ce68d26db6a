#include "app/canvas.hpp"
#include "chrome/dialogs.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/canvas_geometry.hpp"
#include "app/canvas_pass.hpp"
#include "gpu/textures.hpp"
#include "shell/gui_renderer.hpp"

namespace ondarine {

namespace {

Rgb colour_of(ImU32 colour) {
  const ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
  return {c.x, c.y, c.z};
}

ImVec2 point(CanvasPoint p) { return {p.x, p.y}; }

// The picture's displayed size: its own size while the source view waits for a render, else
// the output size.
std::array<float, 2> displayed_size(const Doc& doc, std::uint32_t max_side) {
  if (doc.view == view_source && !doc.render.rendered && doc.image)
    return {static_cast<float>(doc.image->width), static_cast<float>(doc.image->height)};
  const PixelSize out = doc.output_size(max_side);
  return {static_cast<float>(out.width), static_cast<float>(out.height)};
}

// Keeps the App's canvas texture at (width, height), shown behind the same GUI id.
bool ensure_canvas_texture(App& app, std::uint32_t width, std::uint32_t height) {
  if (app.canvas_view && app.canvas_view->width == width && app.canvas_view->height == height) return true;
  auto target = create_target(*app.gpu, width, height, TextureFormat::Rgba8Unorm);
  if (!target) return false;
  ImTextureID id = app.canvas_view ? app.canvas_view->id : nullptr;
  if (id == nullptr || !app.renderer->replace_texture(id, *target)) id = app.renderer->register_texture(*target);
  app.canvas_view = CanvasView{std::move(*target), width, height, id};
  return id != nullptr;
}

}  // namespace

void draw_canvas(UiPalette palette, App& app, ShellFrame& frame) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 region_min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 region_max(region_min.x + avail.x, region_min.y + avail.y);
  draw->AddRectFilled(region_min, region_max, palette.bg_deep);
  draw->AddRect(region_min, region_max, palette.border);

  const float ppp = frame.ppp;
  const CanvasLayout layout =
      canvas_layout({{region_min.x, region_min.y}, {region_max.x, region_max.y}}, app.settings.rulers, ppp);
  app.canvas_px = layout.canvas_px;

  Doc& doc = app.current_doc();
  const std::uint32_t max_side = app.gpu ? app.gpu->max_texture_side() : 8192;
  if (doc.image && doc.fit_pending) {
    const auto [dw, dh] = displayed_size(doc, max_side);
    const ViewTransform fitted = fitted_view(app.canvas_px, dw, dh, ppp);
    doc.pan = fitted.pan;
    doc.zoom = fitted.zoom;
    doc.fit_pending = false;
  }

  if (app.gpu && app.renderer && ensure_canvas_texture(app, app.canvas_px[0], app.canvas_px[1])) {
    if (run_canvas_pass(*app.gpu, doc, app.canvas_view->target, colour_of(palette.bg_deep)))
      draw->AddImage(app.canvas_view->id, point(layout.u), point(layout.w));
  }

  if (doc.image) {
    const PixelSize out = doc.output_size(max_side);
    const ImVec2 p(layout.u.x + doc.pan[0] / ppp, layout.u.y + doc.pan[1] / ppp);
    const ImVec2 q(p.x + static_cast<float>(out.width) * doc.zoom / ppp,
                   p.y + static_cast<float>(out.height) * doc.zoom / ppp);
    draw->PushClipRect(point(layout.u), point(layout.w), true);
    draw->AddRect(ImVec2(p.x - 1.0f, p.y - 1.0f), ImVec2(q.x + 1.0f, q.y + 1.0f), palette.accent_dim);
    draw->PopClipRect();
  }

  if (!doc.image) {
    std::vector<Action> local;
    draw_empty_canvas(palette, app.texts, ImRect(region_min, region_max), local);
    app.actions.insert(app.actions.end(), local.begin(), local.end());
  }

  // Corner marks in the accent at alpha 180.
  const ImU32 mark = (palette.accent & ~IM_COL32_A_MASK) | (static_cast<ImU32>(180) << IM_COL32_A_SHIFT);
  const ImVec2 v = point(layout.v);
  const ImVec2 w = point(layout.w);
  draw->AddLine(ImVec2(v.x + 10.0f, v.y + 10.0f), ImVec2(v.x + 24.0f, v.y + 10.0f), mark);
  draw->AddLine(ImVec2(v.x + 10.0f, v.y + 10.0f), ImVec2(v.x + 10.0f, v.y + 24.0f), mark);
  draw->AddLine(ImVec2(w.x - 10.0f, w.y - 10.0f), ImVec2(w.x - 24.0f, w.y - 10.0f), mark);
  draw->AddLine(ImVec2(w.x - 10.0f, w.y - 10.0f), ImVec2(w.x - 10.0f, w.y - 24.0f), mark);
  ImGui::Dummy(avail);
}

}  // namespace ondarine
