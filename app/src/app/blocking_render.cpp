/*
 * Alternates renders with the work they ask for, all on the caller's thread. render_blocking reads
 * each outcome, has one of two helpers build a new threshold tile, and renders again with it. Both
 * helpers install through set_render_result, so the document is the only state passed from one
 * round to the next. The first error ends the run and is returned unchanged.
 */
#include "app/blocking_render.hpp"

#include <cstdint>
#include <numbers>
#include <utility>

#include "engine/jobs.hpp"
#include "engine/render_driver.hpp"
#include "field/threshold_tile.hpp"
#include "flow/flow_lines.hpp"
#include "gpu/textures.hpp"

namespace ondarine {

std::expected<void, std::string> set_render_result(GpuContext& context, Doc& doc,
                                                   std::shared_ptr<const PatternTile> raw, ThresholdTile tile,
                                                   bool from_flow, std::string mode) {
  return install_motif(context, doc, std::move(tile), std::move(raw), std::move(mode), from_flow);
}

namespace {

// Traces the flow lines the driver asked for, ranks them at output size and installs them with
// their flow key, as a flow job's result would be.
std::expected<void, std::string> install_flow_lines(GpuContext& context, Doc& doc, const FlowHandoff& handoff) {
  const std::uint32_t max_side = context.max_texture_side();
  const auto width = static_cast<std::uint32_t>(handoff.width);
  const auto height = static_cast<std::uint32_t>(handoff.height);
  // The image angle is in degrees and changes sign on its way to radians: 90 becomes about -1.57.
  const float alpha = doc.state.img.angle * -std::numbers::pi_v<float> / 180.0f;
  FlowLines lines = flow_tile(handoff.luminance, width, height, doc.state.pat.fl, doc.rel_scale_factor(max_side), alpha);
  auto raw = std::make_shared<const PatternTile>(flow_pattern_tile(std::move(lines), width, height));
  // The tile is prepared from *raw, so this must come before raw is moved into the install.
  ThresholdTile tile = prepare_threshold_tile(*raw, doc.state.pat, 1.0f, true, "fl");
  auto installed = set_render_result(context, doc, std::move(raw), std::move(tile), true, "fl");
  if (!installed) return installed;
  // Stored only after a successful install, so a failure leaves the former key in place.
  doc.flow_tile_key = handoff.key;
  return {};
}

// Prepares the installed raw pattern again for the document's current cell scale.
std::expected<void, std::string> prepare_again(GpuContext& context, Doc& doc) {
  // The caller has checked that motif and raw exist. Copying the pointer and the mode keeps both
  // valid while the install replaces the document's motif.
  std::shared_ptr<const PatternTile> raw = doc.motif->raw;
  std::string mode = doc.motif->mode;
  const float scale = doc.screen_scale(context.max_texture_side()).scale;
  ThresholdTile tile = prepare_threshold_tile(*raw, doc.state.pat, scale, false, mode);
  return set_render_result(context, doc, std::move(raw), std::move(tile), false, std::move(mode));
}

}  // namespace

std::expected<void, std::string> render_blocking(GpuContext& context, Doc& doc, const std::atomic<bool>* stop) {
  const DitherOperation dither = dither_with_ed(doc.state.pat.ed, doc.state.pat.seed);
  // A null stop means the run cannot be cancelled.
  const auto stopped = [stop] { return stop && stop->load(); };
  bool settled = false;
  // A flow step, then a rescale, then a quiet render just fits in three attempts. If the third
  // render still asks for work, that work is done but not rendered, and the run ends as not
  // settled.
  for (int attempt = 0; attempt < blocking_render_attempts && !settled; ++attempt) {
    if (stopped()) return std::unexpected(std::string("annulé"));
    doc.image_dirty = false;
    RenderOutcome outcome = render_frame(context, doc, dither);
    // A failed GPU operation will fail again; say what it was rather than "no final render".
    if (outcome.error) return std::unexpected(std::move(*outcome.error));
    // Read again because the flag may have been raised during the render, before a flow or rescale
    // step starts.
    if (stopped()) return std::unexpected(std::string("annulé"));
    if (outcome.flow_handoff) {
      if (auto installed = install_flow_lines(context, doc, *outcome.flow_handoff); !installed) return installed;
    } else if (outcome.retile && doc.motif && doc.motif->raw) {
      // Without a raw pattern there is nothing to prepare again, so a retile request then counts
      // as settled.
      if (auto prepared = prepare_again(context, doc); !prepared) return prepared;
    } else {
      settled = true;
    }
  }
  if (!settled) return std::unexpected(std::string("rendu non stabilisé"));
  // Settled only means that no further step was possible or asked for; the finished render is
  // checked separately.
  if (!doc.render.rendered) return std::unexpected(std::string("pas de rendu final"));
  return {};
}

}  // namespace ondarine
