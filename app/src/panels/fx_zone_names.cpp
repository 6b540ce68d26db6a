/*
 * Holds the table of zone styles and builds the labels that name a zone effect and its second
 * pattern. Codes are looked up in the table for their text keys, the pattern is named from its
 * most specific field, and zone_style_and_pattern joins the two.
 */
#include "panels/fx_zone_names.hpp"

#include <array>

#include "panels/pattern_section.hpp"

namespace ondarine {
namespace {

// The order here is the order of the buttons in the add-effect menu, and the codes are the values
// stored in zone_mode.
constexpr std::array<ZoneStyle, 6> kZoneStyles{{{"wave", "zsWave"},
                                                 {"tones", "zsTones"},
                                                 {"split", "zsSplit"},
                                                 {"radial", "zsRadial"},
                                                 {"bands", "zsBands"},
                                                 {"slices", "zsSlices"}}};

}  // namespace

std::span<const ZoneStyle> zone_styles() { return kZoneStyles; }

std::string_view zone_style_key(std::string_view zone_mode) {
  for (const ZoneStyle& style : kZoneStyles) {
    if (style.code == zone_mode) return style.key;
  }
  return "zoneOff";
}

std::string zone_pattern_label(const std::optional<PatParams>& pattern, const UiTexts& texts) {
  if (!pattern) return {};
  // The joined key is a temporary that lives until the end of this statement, so the text is
  // copied within it.
  if (pattern->quick_preset) return std::string(texts.get("pp." + *pattern->quick_preset));
  if (pattern->mode == "rd") {
    if (pattern->preset == "spots") return std::string(texts.get("pp.rd_spots"));
    if (pattern->preset == "fingerprints") return std::string(texts.get("pp.rd_fp"));
    // Every other preset of this mode takes the worms label.
    return std::string(texts.get("pp.rd_worms"));
  }
  return std::string(mode_display_name(pattern->mode));
}

std::string zone_style_and_pattern(std::string_view zone_mode, const std::optional<PatParams>& pattern,
                                   const UiTexts& texts) {
  std::string label(texts.get(zone_style_key(zone_mode)));
  const std::string pattern_label = zone_pattern_label(pattern, texts);
  if (!pattern_label.empty()) label += " \u00B7 " + pattern_label;
  return label;
}

}  // namespace ondarine
