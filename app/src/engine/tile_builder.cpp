/*
 * Turns pattern parameters into a threshold tile, choosing the generator by mode. Blue noise fills
 * its tile directly, while the other modes first produce a raw pattern that one shared step
 * prepares at the requested scale. Reaction-diffusion looks in two caches on the way, first for
 * the finished tile and then for the grown pattern, so that the GPU growth runs only when both
 * miss. Failures come back as error texts.
 */
#include "engine/tile_builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "bluenoise/blue_noise.hpp"
#include "engine/pattern_cache.hpp"
#include "engine/rd_growth.hpp"
#include "field/pattern_tile.hpp"
#include "field/threshold_tile.hpp"
#include "gpu/textures.hpp"
#include "json/message_excerpt.hpp"
#include "rd/rd_start.hpp"

namespace ondarine {

namespace {

Motif blue_noise_motif(const PatParams& pat, float scale) {
  // Sides outside the limits are pulled in, not refused: a width of 200 is built as 160, and a
  // width of 4 as 8.
  const std::uint32_t width = std::clamp(pat.w, motif_blue_noise_min_side, motif_blue_noise_max_side);
  const std::uint32_t height = std::clamp(pat.h, motif_blue_noise_min_side, motif_blue_noise_max_side);
  // max() would keep a NaN width; it becomes the least width too.
  const float sigma = pat.bn.sigma >= motif_blue_noise_min_sigma ? pat.bn.sigma : motif_blue_noise_min_sigma;
  Motif motif;
  motif.tile.thresholds = blue_noise_tile(width, height, pat.seed, sigma);
  motif.tile.label = "void-and-cluster";
  motif.tile.width = width;
  motif.tile.height = height;
  // This tile skips the preparation step, so its scale fields are filled here, both with the
  // requested scale.
  motif.tile.scale_ratio = scale;
  motif.tile.requested_scale = scale;
  motif.mode = "bn";
  return motif;
}

// Needs a non-null pattern. The tile is computed before `raw` and `mode` are moved into the motif,
// as the preparation reads both.
Motif prepared(std::shared_ptr<const PatternTile> raw, const PatParams& pat, float scale, std::string mode) {
  Motif motif;
  motif.tile = prepare_threshold_tile(*raw, pat, scale, false, mode);
  motif.raw = std::move(raw);
  motif.mode = std::move(mode);
  return motif;
}

std::expected<Motif, std::string> custom_motif(const PatParams& pat, const std::optional<CustomTileInput>& custom,
                                               float scale) {
  if (!custom || !custom->values) return std::unexpected(std::string("aucun motif personnalisé"));
  // The sides come from a document; a tile whose values do not fill them would be read past
  // its end downstream.
  constexpr std::uint64_t side_limit = std::numeric_limits<std::uint32_t>::max();
  // The zero tests come first because they guard the divisions. Dividing the count avoids a width
  // x height product that could overflow. For sides 3 x 4, 12 values pass (12 / 3 = 4, remainder
  // 0), while 13 also give 4 but leave a remainder of 1 and are refused.
  if (custom->width == 0 || custom->height == 0 || custom->width > side_limit || custom->height > side_limit ||
      custom->values->size() / custom->width != custom->height || custom->values->size() % custom->width != 0)
    return std::unexpected(std::string("motif personnalisé invalide"));
  auto raw = std::make_shared<PatternTile>();
  // Copied, not moved: the input is shared and const, so other holders may still read it.
  raw->values = *custom->values;
  raw->width = static_cast<std::uint32_t>(custom->width);
  raw->height = static_cast<std::uint32_t>(custom->height);
  raw->scale = 1.0f;
  return prepared(std::move(raw), pat, scale, "cu");
}

std::expected<Motif, std::string> grown_motif(GpuContext& context, const PatParams& pat, float scale,
                                              const std::atomic<bool>& cancel, std::atomic<std::uint32_t>& progress,
                                              PatternCaches& caches) {
  const RdPlan plan = rd_plan(pat);
  // A cancelled job ends as before, whether or not its pattern is kept.
  if (cancel.load()) return std::unexpected(std::string("annulé"));
  const std::string prepared_key = prepared_motif_key(pat, scale);
  // A hit skips both growth and preparation. Progress is set to 100 here because no growth runs to
  // report it.
  if (std::shared_ptr<const Motif> kept = caches.prepared.find(prepared_key)) {
    progress = 100;
    return *kept;
  }
  // The scale is not part of this key, unlike the prepared one. When only the scale changes, the
  // kept pattern is found again and just the preparation is repeated.
  const RdGrowthKey key = rd_growth_key(plan, pat);
  std::shared_ptr<const PatternTile> grown = caches.grown.find(key);
  if (grown) {
    progress = 100;
  } else {
    const std::vector<float> start = rd_seed_state(plan.grid_width, plan.grid_height, pat.seed, pat.seeds, pat.noise);
    auto state = grow_gray_scott(context, plan.grid_width, plan.grid_height, start, key.block, plan.steps, cancel,
                                 progress);
    // Leaving here on an error or a cancellation keeps unfinished growth out of both caches.
    if (!state) return std::unexpected(state.error());
    const std::size_t cells = static_cast<std::size_t>(plan.grid_width) * plan.grid_height;
    auto raw = std::make_shared<PatternTile>();
    raw->values = second_components(*state, 0, cells);
    raw->width = plan.grid_width;
    raw->height = plan.grid_height;
    raw->scale = plan.tile_scale;
    grown = std::move(raw);
    // Kept before `grown` is moved into the preparation below, which would leave the pointer null.
    caches.grown.keep(key, grown, cached_bytes(*grown));
  }
  Motif motif = prepared(std::move(grown), pat, scale, "rd");
  // The cache receives its own copy of the motif, since this one is returned to the caller.
  caches.prepared.keep(prepared_key, std::make_shared<const Motif>(motif), cached_bytes(motif));
  return motif;
}

}  // namespace

std::expected<Motif, std::string> build_motif(GpuContext& context, const PatParams& pat,
                                              std::optional<CustomTileInput> custom, float scale,
                                              const std::atomic<bool>& cancel,
                                              std::atomic<std::uint32_t>& progress) {
  return build_motif(context, pat, std::move(custom), scale, cancel, progress, document_pattern_caches());
}

// Only the "rd" branch is handed `cancel`, `progress` and the caches; the other modes run to their
// end without looking at a cancellation or reporting progress.
std::expected<Motif, std::string> build_motif(GpuContext& context, const PatParams& pat,
                                              std::optional<CustomTileInput> custom, float scale,
                                              const std::atomic<bool>& cancel,
                                              std::atomic<std::uint32_t>& progress, PatternCaches& caches) {
  // Only the custom mode reads the tile; every other mode lets its share go at once.
  if (pat.mode != "cu") custom.reset();
  if (pat.mode == "bn") return blue_noise_motif(pat, scale);
  if (pat.mode == "cu") return custom_motif(pat, custom, scale);
  if (pat.mode == "rd") return grown_motif(context, pat, scale, cancel, progress, caches);
  // The dispatcher is asked last, after the three modes handled above; an empty result means that
  // it does not build this mode.
  std::optional<PatternTile> tile = pattern_tile(pat);
  if (!tile) return std::unexpected("mode inconnu : " + message_excerpt(pat.mode));
  return prepared(std::make_shared<PatternTile>(std::move(*tile)), pat, scale, pat.mode);
}

}  // namespace ondarine
