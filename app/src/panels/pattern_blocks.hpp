// The parameter blocks of the pattern modes, drawn right below the mode selector. The four
// preset-driven modes ("rd", "sp", "ln", "bc") start with a grid of presets; editing any of
// their values by hand stores "custom" as the mode's preset name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "panels/pattern_section.hpp"

namespace ondarine {

// The preset grid: a click looks the code up and applies it (nothing when the lookup fails).
void pattern_rd_block(PatternContext& ctx);
void pattern_sp_block(PatternContext& ctx);
void pattern_ln_block(PatternContext& ctx);
void pattern_bc_block(PatternContext& ctx);

void pattern_am_block(PatternContext& ctx);
void pattern_ed_block(PatternContext& ctx);
void pattern_fl_block(PatternContext& ctx);
void pattern_bn_block(PatternContext& ctx);
void pattern_cu_block(PatternContext& ctx);

// A slider labelled with the text of its key.
bool pattern_slider(PatternContext& ctx, std::string_view key, float& value, float min, float max,
                    double step, std::string_view unit, std::optional<float> default_value = {});

// "{width}×{height} px", as the custom tile's label and the preview's note show a tile.
std::string tile_size_text(std::uint32_t width, std::uint32_t height);

// Picks the block of a mode; any other text has none.
void pattern_mode_block(PatternContext& ctx, std::string_view mode);

}  // namespace ondarine
