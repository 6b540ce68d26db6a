// The first section of the pattern tab: the row of pattern actions (generate, seed, new seed,
// reset), the mode selector and the block of parameters of the current mode. Sections edit the
// document's pattern record in place and say what each edit costs through the context: a full
// regeneration or a new threshold tile (flags the tab turns into marks after drawing), or, at
// once, a pattern started without the debounce or a render without a new pattern.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions.hpp"
#include "doc/doc.hpp"
#include "ui/kit/value_widgets.hpp"
#include "ui/palette.hpp"
#include "ui/texts.hpp"

namespace ondarine {

// What the pattern tab's sections share for one frame. The two flags start false and are read
// by the tab once all its sections are drawn.
struct PatternContext {
  const UiPalette& palette;
  const UiTexts& texts;
  Doc& doc;
  std::vector<Action>& actions;
  MonotonicTime now;
  bool pattern_changed = false;  // a full regeneration, 160 ms after the last change
  bool tile_changed = false;     // only the threshold tile, prepared again from the cached pattern

  PatParams& pat() { return doc.state.pat; }
  std::string_view text(std::string_view key) const { return texts.get(key); }
  // Generate, the seed, the mode and a loaded tile: the next tick starts the pattern job.
  void pattern_now() { doc.request_pattern_now(now); }
  // The sampling of the tile and error diffusion: render again without a new pattern.
  void render_now() { doc.mark_render_dirty(now); }
};

// An owned copy of the key's text.
std::string tr_string(const UiTexts& texts, std::string_view key);
// Each code labelled with the text of "{prefix}.{code}".
std::vector<CodeLabel> prefixed_option_labels(std::span<const std::string_view> codes,
                                              std::string_view prefix, const UiTexts& texts);
// Each code labelled with the text of its key.
std::vector<CodeLabel> keyed_option_labels(
    std::span<const std::pair<std::string_view, std::string_view>> codes_and_keys, const UiTexts& texts);
// The short English name of a pattern mode ("RD" for "rd" and any unknown text).
std::string_view mode_display_name(std::string_view mode);

// The nine pattern modes with the keys of their labels, in the selector's order.
std::span<const std::pair<std::string_view, std::string_view>> pattern_mode_keys();

// The section in its own spacing, under a heading when one is given.
void pattern_section_frame(PatternContext& ctx, std::string_view heading);
void pattern_section(PatternContext& ctx);
void pattern_action_row(PatternContext& ctx);
// The mode selector; picking "bn" holds the tile within the blue-noise limit.
void pattern_mode_selector(PatternContext& ctx);

// A value rounded to the nearest integer, halves away from zero: negative gives 0 and beyond
// the 32-bit range the largest 32-bit value (tile sides).
std::uint32_t rounded_side(float value);

}  // namespace ondarine
