/*
 * Works out the view's uniforms and source texture from the document, then paints them into the
 * target.
 */
#include "app/canvas_pass.hpp"

#include <cstdint>
#include <optional>

#include "engine/render_driver.hpp"
#include "engine/view_pass.hpp"
#include "gpu/textures.hpp"

namespace ondarine {

std::expected<void, std::string> run_canvas_pass(GpuContext& context, const Doc& doc, const RenderTarget& target,
                                                 Rgb background) {
  const ViewSetup setup =
      view_uniforms(doc.state.img, view_sources(doc), static_cast<float>(target.width()),
                    static_cast<float>(target.height()), doc.zoom, doc.pan[0], doc.pan[1],
                    static_cast<ViewKind>(doc.view), true, background);
  // Declared outside the branch because `shown` may point into it: the texture must live until
  // run_view_pass returns.
  std::optional<RenderTarget> black;
  const RenderTarget* shown = setup.texture;
  if (shown == nullptr) {
    const std::uint8_t opaque_black[4] = {0, 0, 0, 255};
    auto made = upload_rgba_texture(context, 1, 1, opaque_black);
    // A failed upload returns here, before the pass has run, so the target is not painted.
    if (!made) return std::unexpected(made.error());
    black = std::move(*made);
    shown = &*black;
  }
  return run_view_pass(context, setup.uniforms, *shown, target, TargetEncoding::Srgb);
}

}  // namespace ondarine
