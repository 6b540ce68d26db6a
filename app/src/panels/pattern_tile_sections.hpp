// The pattern tab's sections below the pattern section: the dot structure applied before the
// pattern is ranked, the tile size with its width/height link and the tile sampling, and the
// preview of the threshold tile with its save and load buttons.
#pragma once

#include <cstdint>
#include <string_view>

#include "panels/pattern_section.hpp"
#include "thumbs/thumb_cache.hpp"

namespace ondarine {

// The dot area the combo row's text stands for: an unsigned decimal number with an optional
// leading "+"; anything else gives 1.
std::uint32_t dot_area_from_text(std::string_view text);
// Largest tile side the tile size fields offer in a mode (blue noise is held to its limit).
std::uint32_t tile_side_limit(std::string_view mode);

// Kind tile: only the threshold tile is prepared again.
void dot_structure_section(PatternContext& ctx, std::string_view heading);
// Kind full; the sampling combo renders again at once.
void tile_size_section(PatternContext& ctx, std::string_view heading);
void tile_size_columns(PatternContext& ctx, std::uint32_t largest_side);
// Pushes SetTilePreviewMode, SaveTile and LoadTile.
void tile_preview_section(PatternContext& ctx, std::string_view heading, const TilePreview& preview);

}  // namespace ondarine
