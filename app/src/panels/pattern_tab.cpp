/*
 * Draws the pattern tab for one frame and then settles what its edits cost. The sections share one
 * context, edit the document's record through it and raise its flags; the marks are made only
 * after the last section, so several edits in a frame lead to one mark.
 */
#include "panels/pattern_tab.hpp"

#include "app/app.hpp"
#include "panels/left_tabs.hpp"
#include "panels/pattern_tile_sections.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

// An unknown mode gets this section but no tile size, as the test below lists the modes that have
// one. "fl" and "cu" are treated the same way.
bool shows_dot_structure(std::string_view mode) { return mode != "bn" && mode != "am" && mode != "ed"; }

bool shows_tile_size(std::string_view mode) {
  return mode == "rd" || mode == "ln" || mode == "bc" || mode == "sp" || mode == "bn";
}

}  // namespace

void pattern_tab_sections(PatternContext& ctx, const TilePreview& preview) {
  const UiPalette& p = ctx.palette;
  ui_section_frame(p, "", [&](std::string_view) { pattern_section_frame(ctx, ""); });
  // A copy, so both tests below see one mode whatever the sections do to the record.
  const std::string mode = ctx.pat().mode;
  if (shows_dot_structure(mode)) {
    ui_section_frame(p, ctx.text("dotStructure"),
                     [&](std::string_view heading) { dot_structure_section(ctx, heading); });
  }
  if (shows_tile_size(mode)) {
    ui_section_frame(p, ctx.text("tile"), [&](std::string_view heading) { tile_size_section(ctx, heading); });
  }
  ui_section_frame(p, ctx.text("preview"),
                   [&](std::string_view heading) { tile_preview_section(ctx, heading, preview); });
}

void mark_pattern_edits(Doc& doc, bool pattern_changed, bool tile_changed, MonotonicTime now) {
  if (pattern_changed) {
    // The first argument says whether the tile alone is prepared again.
    doc.mark_pattern_dirty(false, now);
  } else if (tile_changed) {
    doc.mark_pattern_dirty(true, now);
  }
}

void pattern_tab(App& app, const UiPalette& p) {
  Doc& doc = app.current_doc();
  // The time is read once, so everything marked in this frame carries the same moment.
  PatternContext ctx{p, app.texts, doc, app.actions, app.now()};
  pattern_tab_sections(ctx, app.tile_preview);
  mark_pattern_edits(doc, ctx.pattern_changed, ctx.tile_changed, ctx.now);
}

}  // namespace ondarine
