// The threshold-tile builder: the one place that knows how each pattern mode becomes the
// threshold tile the screening pass reads. Blue noise is ranked by its own generator, the
// custom tile comes from the document, reaction-diffusion grows on the GPU, and every other
// mode goes through the pattern dispatcher; all but blue noise are then prepared and ranked.
// Called from job threads, the thumbnail thread and the console modes, several at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "field/tile.hpp"
#include "gpu/gpu_context.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

// Blue-noise tile sides and the least Gaussian width it is built with.
inline constexpr std::uint32_t motif_blue_noise_min_side = 8;
inline constexpr std::uint32_t motif_blue_noise_max_side = 160;
inline constexpr float motif_blue_noise_min_sigma = 0.5f;

// The document's custom tile as handed to a job: width x height levels, row after row.
struct CustomTileInput {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::shared_ptr<const std::vector<float>> values;
};

struct PatternCaches;

struct Motif {
  ThresholdTile tile;
  // The pattern the tile was prepared from; null for blue noise.
  std::shared_ptr<const PatternTile> raw;
  // "bn", "cu", "rd" or a copy of the pattern's mode.
  std::string mode;
};

// Builds the tile for `pat` at pattern cell scale `scale` (1 for thumbnails). `cancel` is read
// before every batch of the reaction-diffusion growth and `progress` receives its percentage.
// Errors: "aucun motif personnalisé" ("cu" without a custom tile), "motif personnalisé
// invalide" (a custom tile whose values do not fill its sides), "mode inconnu : <mode>" (a mode
// no generator builds, "fl" and "ed" included), "annulé", or a GPU error text. The custom
// tile's share is released before returning.
std::expected<Motif, std::string> build_motif(GpuContext& context, const PatParams& pat,
                                              std::optional<CustomTileInput> custom, float scale,
                                              const std::atomic<bool>& cancel,
                                              std::atomic<std::uint32_t>& progress);
// The same, keeping and finding grown patterns and prepared tiles in `caches` instead of the
// documents' caches (the preset thumbnails have their own).
std::expected<Motif, std::string> build_motif(GpuContext& context, const PatParams& pat,
                                              std::optional<CustomTileInput> custom, float scale,
                                              const std::atomic<bool>& cancel,
                                              std::atomic<std::uint32_t>& progress, PatternCaches& caches);

}  // namespace ondarine
