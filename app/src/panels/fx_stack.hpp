// The effects stack and the add-effect menu of the effects tab: the nine image effects as rows
// with their one-line summaries, on/off boxes and, for the five image-moving ones, arrows that
// change their order; below the open effect's section, the menu that switches effects on by
// family. Both edit the current image record in place and report through the tab's two flags.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doc/doc.hpp"
#include "params/records.hpp"
#include "ui/palette.hpp"
#include "ui/texts.hpp"

namespace ondarine {

// What the effects tab must do to the document after this frame: render again (and record an
// undo step), or only record an undo step. Sections set them, never clear them.
struct FxFlags {
  bool image_changed = false;
  bool history_changed = false;
};

// Which effects the timeline's animation target moves, from the document's batch record.
struct FxHints {
  bool slices_animated = false;
  bool zones_animated = false;
};
FxHints fx_hints(const BatchParams& batch);

// One row of the stack.
struct StackEntry {
  std::string title;
  std::string summary;
  std::string key;
  bool enabled = false;
  bool animated = false;
};

// The rows: the five image-moving effects in their effective order, then echo, slit, zone and
// press.
std::vector<StackEntry> fx_stack_entries(const ImgParams& img, std::string_view anim_target,
                                         FxHints hints, const UiTexts& texts);
std::string fx_summary(const ImgParams& img, std::string_view key, std::string_view anim_target,
                       FxHints hints, const UiTexts& texts);

// The on/off box of a row. Returns the flag the change raises.
enum class FxChange { Image, History };
FxChange toggle_effect(ImgParams& img, std::string_view key);

// Moves an image-moving effect one place up (-1) or down (+1) in the effective order and
// stores the whole order. Returns false, leaving the record untouched, beyond either end.
bool move_warp_effect(ImgParams& img, std::string_view key, int step);

// One button of the add-effect menu, by its code: "cells", "slices", "mirror", "polar", "flow",
// "zone:" and a zone style, "echo", "slit", "misreg", "grain". Opens the effect; returns the
// flag the click raises.
FxChange add_effect(ImgParams& img, std::string_view code, std::string& open_effect);

void fx_stack_panel(const UiPalette& p, const UiTexts& texts, ImgParams& img,
                    std::string_view anim_target, FxHints hints, std::string& open_effect,
                    FxFlags& flags);
void fx_stack_section(std::string_view title, const UiPalette& p, const UiTexts& texts,
                      ImgParams& img, std::string_view anim_target, FxHints hints,
                      std::string& open_effect, FxFlags& flags);
void fx_add_menu(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                 std::string& open_effect, FxFlags& flags);

// The document's marks after the tab: a new render (which also records an undo step), else an
// undo step alone, else nothing.
void apply_fx_flags(Doc& doc, FxFlags flags, MonotonicTime now);

// Raises the flag of a change.
inline void raise(FxFlags& flags, FxChange change) {
  (change == FxChange::Image ? flags.image_changed : flags.history_changed) = true;
}

}  // namespace ondarine
