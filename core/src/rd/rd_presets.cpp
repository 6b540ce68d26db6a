/*
 * Keeps the presets in one constant table that serves both as the display list and for lookup by
 * name, so reordering rows reorders what callers show.
 */
#include "rd/rd_presets.hpp"

#include <array>

namespace ondarine {

namespace {
constexpr std::array<RdPreset, 18> presets{{
    {"worms", 0.046f, 0.065f, 0.5f},
    {"thinworms", 0.046f, 0.065f, 0.35f},
    {"fingerprints", 0.037f, 0.06f, 0.5f},
    {"mazes", 0.029f, 0.057f, 0.5f},
    {"stripes", 0.022f, 0.051f, 0.5f},
    {"zebra", 0.03f, 0.057f, 0.5f},
    {"coral", 0.0545f, 0.062f, 0.5f},
    {"loops", 0.05f, 0.063f, 0.5f},
    {"ripples", 0.062f, 0.061f, 0.5f},
    {"spots", 0.0367f, 0.0649f, 0.5f},
    {"solitons", 0.03f, 0.062f, 0.5f},
    {"mixed", 0.034f, 0.063f, 0.5f},
    {"bubbles", 0.039f, 0.058f, 0.5f},
    {"honeycomb", 0.046f, 0.0594f, 0.5f},
    {"cells", 0.03f, 0.055f, 0.5f},
    {"turing", 0.042f, 0.059f, 0.5f},
    {"chaos", 0.018f, 0.051f, 0.5f},
    {"amoebas", 0.014f, 0.054f, 0.5f},
}};
}  // namespace

std::span<const RdPreset> rd_presets() { return presets; }

std::optional<RdPreset> rd_preset(std::string_view name) {
  for (const RdPreset& preset : presets) {
    // Returns a copy, whose name still points at a static literal.
    if (preset.name == name) return preset;
  }
  return std::nullopt;
}

}  // namespace ondarine
