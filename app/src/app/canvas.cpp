#include "app/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>

#include "app/app.hpp"
#include "app/canvas_geometry.hpp"
#include "app/canvas_pass.hpp"
#include "engine/render_driver.hpp"
#include "gpu/textures.hpp"
#include "inks/color.hpp"
#include "shell/gui_renderer.hpp"
#include "chrome/dialogs.hpp"
#include "ui/kit/text.hpp"

namespace ondarine {

namespace {

Rgb colour_of(ImU32 colour) {
  return {static_cast<float>((colour >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f,
          static_cast<float>((colour >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f,
          static_cast<float>((colour >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f};
}

// The GUI shows colours as stored, so a colour text's sRGB-encoded values go through as bytes.
ImU32 opaque_colour(Rgb colour) {
  auto byte = [](float v) { return static_cast<ImU32>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return IM_COL32(byte(colour.r), byte(colour.g), byte(colour.b), 255);
}

ImU32 with_alpha(ImU32 colour, std::uint8_t alpha) {
  return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

ImVec2 im(CanvasPoint p) { return {p.x, p.y}; }

// The picture's displayed size: its own size while the source view waits for a render, else
// the output size.
std::array<float, 2> displayed_size(const Doc& doc, std::uint32_t max_side) {
  if (doc.view == view_source && !doc.render.rendered && doc.image) {
    return {static_cast<float>(doc.image->width), static_cast<float>(doc.image->height)};
  }
  const PixelSize out = doc.output_size(max_side);
  return {static_cast<float>(out.width), static_cast<float>(out.height)};
}

// Keeps the App's canvas texture at the size, under one renderer id for the App's life.
std::expected<void, std::string> ensure_canvas_texture(App& app, std::array<std::uint32_t, 2> size) {
  if (app.canvas_view && app.canvas_view->width == size[0] && app.canvas_view->height == size[1]) return {};
  auto target = create_target(*app.gpu, size[0], size[1], TextureFormat::Rgba8Unorm);
  if (!target) return std::unexpected(target.error());
  ImTextureID id = app.canvas_view ? app.canvas_view->id : nullptr;
  if (app.renderer) {
    if (id == nullptr || !app.renderer->replace_texture(id, *target)) id = app.renderer->register_texture(*target);
  }
  app.canvas_view = CanvasView{std::move(*target), size[0], size[1], id};
  return {};
}

struct PointerState {
  bool hovered = false;
  bool active = false;
};

// The image area responds to clicks and drags.
PointerState sense_image_area(const CanvasLayout& layout) {
  ImGui::SetCursorScreenPos(im(layout.u));
  ImGui::InvisibleButton("canvas", ImVec2(std::max(layout.w.x - layout.u.x, 1.0f), std::max(layout.w.y - layout.u.y, 1.0f)));
  return {ImGui::IsItemHovered(), ImGui::IsItemActive()};
}

// Drag pan, wheel and gesture zoom about the pointer, and the double click that asks for a fit.
void follow_pointer(Doc& doc, const CanvasLayout& layout, const ShellFrame& frame, PointerState pointer) {
  const ImGuiIO& io = ImGui::GetIO();
  const float ppp = frame.ppp;
  ViewTransform view{doc.pan, doc.zoom};
  if (pointer.active && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
    view = drag_view(view, io.MouseDelta.x, io.MouseDelta.y, ppp);
  }
  float sx = frame.input.wheel_x;
  float sy = frame.input.wheel_y;
  if (pointer.hovered && (sx != 0.0f || sy != 0.0f)) {
    // Ctrl with the wheel is the zoom gesture, in the toolkit's own measure.
    float gesture = 1.0f;
    if (io.KeyCtrl && sy != 0.0f) {
      gesture = std::exp(sy / 200.0f);
      sy = 0.0f;
    }
    const ImVec2 at = ImGui::IsMousePosValid() ? io.MousePos
                                               : ImVec2((layout.u.x + layout.w.x) / 2.0f, (layout.u.y + layout.w.y) / 2.0f);
    view = wheel_view(view, sx, sy, gesture, {(at.x - layout.u.x) * ppp, (at.y - layout.u.y) * ppp}, ppp);
  }
  doc.pan = view.pan;
  doc.zoom = view.zoom;
  if (pointer.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) doc.fit_pending = true;
}

void draw_rulers(const UiPalette& palette, ImDrawList* draw, const CanvasLayout& layout, const Doc& doc, float ppp) {
  const CanvasPoint v = layout.v;
  const CanvasPoint w = layout.w;
  const CanvasPoint u = layout.u;
  draw->AddRectFilled(im(v), ImVec2(w.x, u.y), palette.surface);
  draw->AddRectFilled(im(v), ImVec2(u.x, w.y), palette.surface);
  draw->AddLine(ImVec2(v.x, u.y), ImVec2(w.x, u.y), palette.border);
  draw->AddLine(ImVec2(u.x, v.y), ImVec2(u.x, w.y), palette.border);
  const float centimetre = ruler_centimetre(doc.state.img.dpi, doc.zoom, ppp);
  const std::optional<float> step = ruler_step(centimetre);
  if (!step) return;
  const auto label = [&](ImVec2 at, const std::string& text) {
    paint_text(draw, at, TextRun{text, TextFamily::Monospace, 8.5f, palette.text_faint});
  };
  for (const RulerTick& tick : ruler_ticks(u.x + doc.pan[0] / ppp, u.x, w.x, centimetre, *step)) {
    draw->AddLine(ImVec2(tick.at, u.y - 6.0f), ImVec2(tick.at, u.y), palette.text_faint);
    label(ImVec2(tick.at + 2.0f, v.y + 1.0f), tick.label);
  }
  for (const RulerTick& tick : ruler_ticks(u.y + doc.pan[1] / ppp, u.y, w.y, centimetre, *step)) {
    draw->AddLine(ImVec2(u.x - 6.0f, tick.at), ImVec2(u.x, tick.at), palette.text_faint);
    label(ImVec2(v.x + 1.0f, tick.at + 1.0f), tick.label);
  }
}

// The current picture's source texture, registered once per picture for the minimap.
void sync_minimap_texture(App& app, Doc& doc) {
  if (!app.gpu || !app.renderer || !doc.image) return;
  // A failed upload is not tried again here; the render reports it.
  const bool synced = sync_source_texture(*app.gpu, doc).has_value();
  // Another tab may hold the same picture in a texture of its own (an export's tab holds a copy
  // of it): the registration follows this document's texture, not only the picture.
  if (synced && app.minimap_texture && app.minimap_texture->source_id == doc.image->id &&
      doc.render.source_texture && app.renderer->shows(app.minimap_texture->id, *doc.render.source_texture))
    return;
  // The registration of the old picture's texture goes with it.
  if (app.minimap_texture) app.renderer->free_texture(app.minimap_texture->id);
  app.minimap_texture.reset();
  if (!synced || !doc.render.source_texture) return;
  // Registered through its unorm view: the GUI shows the picture's bytes as they are.
  app.minimap_texture = MinimapTexture{app.renderer->register_texture(*doc.render.source_texture), doc.image->id};
}

void draw_minimap(const UiPalette& palette, ImDrawList* draw, App& app, Doc& doc, const CanvasLayout& layout,
                  std::uint32_t max_side) {
  sync_minimap_texture(app, doc);
  const PixelSize out = doc.output_size(max_side);
  const MinimapLayout map = minimap_layout(layout.w, doc.image->width, doc.image->height, {doc.pan, doc.zoom},
                                           app.canvas_px, {out.width, out.height});
  draw->AddRectFilled(im(map.box.min), im(map.box.max), palette.surface);
  draw->AddRect(im(map.box.min), im(map.box.max), palette.accent_dim);
  if (app.minimap_texture && app.minimap_texture->source_id == doc.image->id) {
    // A picture with alpha is blended over what lies under it: the paper, as on the canvas.
    if (doc.image->has_transparency) {
      draw->AddRectFilled(im(map.picture.min), im(map.picture.max), opaque_colour(parse_hex_color(doc.state.img.paper)));
    }
    draw->AddImage(app.minimap_texture->id, im(map.picture.min), im(map.picture.max));
  } else {
    draw->AddRect(im(map.picture.min), im(map.picture.max), palette.border_strong);
  }
  draw->AddRectFilled(im(map.viewport.min), im(map.viewport.max), palette.accent_wash);
  draw->AddRect(im(map.viewport.min), im(map.viewport.max), palette.accent);
}

}  // namespace

std::expected<void, std::string> draw_canvas_texture(App& app, const Doc& doc, std::array<std::uint32_t, 2> size,
                                                     Rgb background) {
  if (!app.gpu) return std::unexpected(std::string("pas de GPU"));
  if (auto made = ensure_canvas_texture(app, size); !made) return made;
  return run_canvas_pass(*app.gpu, doc, app.canvas_view->target, background);
}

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
  // Without a picture there is nothing to move, and the empty canvas's own buttons must get the pointer.
  const PointerState pointer = doc.image ? sense_image_area(layout) : PointerState{};
  const std::uint32_t max_side = app.gpu ? app.gpu->max_texture_side() : 8192;
  if (doc.image && doc.fit_pending) {
    const auto [dw, dh] = displayed_size(doc, max_side);
    const ViewTransform fitted = fitted_view(app.canvas_px, dw, dh, ppp);
    doc.pan = fitted.pan;
    doc.zoom = fitted.zoom;
    doc.fit_pending = false;
  }
  follow_pointer(doc, layout, frame, pointer);

  if (frame.render.gpu && draw_canvas_texture(app, doc, app.canvas_px, colour_of(palette.bg_deep)) &&
      app.canvas_view->id != nullptr) {
    draw->AddImage(app.canvas_view->id, im(layout.u), im(layout.w));
  }

  if (doc.image) {
    const PixelSize out = doc.output_size(max_side);
    const ImVec2 p(layout.u.x + doc.pan[0] / ppp, layout.u.y + doc.pan[1] / ppp);
    const ImVec2 q(p.x + static_cast<float>(out.width) * doc.zoom / ppp, p.y + static_cast<float>(out.height) * doc.zoom / ppp);
    draw->AddRect(ImVec2(p.x - 1.0f, p.y - 1.0f), ImVec2(q.x + 1.0f, q.y + 1.0f), palette.accent_dim);
  }

  const ImU32 mark = with_alpha(palette.accent, 180);
  const CanvasPoint v = layout.v;
  const CanvasPoint w = layout.w;
  draw->AddLine(ImVec2(v.x + 10.0f, v.y + 10.0f), ImVec2(v.x + 24.0f, v.y + 10.0f), mark);
  draw->AddLine(ImVec2(v.x + 10.0f, v.y + 10.0f), ImVec2(v.x + 10.0f, v.y + 24.0f), mark);
  draw->AddLine(ImVec2(w.x - 10.0f, w.y - 10.0f), ImVec2(w.x - 24.0f, w.y - 10.0f), mark);
  draw->AddLine(ImVec2(w.x - 10.0f, w.y - 10.0f), ImVec2(w.x - 10.0f, w.y - 24.0f), mark);

  if (app.settings.rulers && doc.image) draw_rulers(palette, draw, layout, doc, ppp);
  if (app.settings.minimap && doc.image) draw_minimap(palette, draw, app, doc, layout, max_side);
  if (!doc.image) {
    std::vector<Action> pushed;
    draw_empty_canvas(palette, app.texts, ImRect(im(layout.u), im(layout.w)), pushed);
    app.actions.insert(app.actions.end(), pushed.begin(), pushed.end());
  }
  if (app.files_hovering) {
    draw->AddRectFilled(im(layout.u), im(layout.w), palette.accent_wash);
    draw->AddRect(im(layout.u), im(layout.w), palette.accent);
    paint_text_anchored(draw, ImVec2((layout.u.x + layout.w.x) / 2.0f, (layout.u.y + layout.w.y) / 2.0f),
                        Anchor::CenterCenter,
                        TextRun{std::string(app.texts.get("dropHere")), TextFamily::Monospace, 14.0f, palette.accent});
  }
  ImGui::SetCursorScreenPos(region_min);
  ImGui::Dummy(avail);
}

}  // namespace ondarine
