// The pattern tab's column of sections, apart from the App so that it can be drawn for any
// document, and the marks its flags turn into once the column is drawn.
#pragma once

#include "panels/pattern_section.hpp"
#include "thumbs/thumb_cache.hpp"

namespace ondarine {

// Pattern section, dot structure (not in "bn", "am", "ed"), tile size (only in "rd", "ln", "bc",
// "sp", "bn") and preview, each in its own frame; the mode is read after the pattern section.
void pattern_tab_sections(PatternContext& ctx, const TilePreview& preview);

// A full regeneration wins over a tile-only preparation; neither flag marks nothing.
void mark_pattern_edits(Doc& doc, bool pattern_changed, bool tile_changed, MonotonicTime now);

}  // namespace ondarine
