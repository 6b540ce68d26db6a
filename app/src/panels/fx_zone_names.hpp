// Names of the zones effect shared by the stack's summary, the add-effect menu and the zones
// section: the six zone styles with their short labels, and the label of the second pattern.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "params/pat_params.hpp"
#include "ui/texts.hpp"

namespace ondarine {

struct ZoneStyle {
  std::string_view code;
  std::string_view key;  // UI text key of the short label
};
// "wave", "tones", "split", "radial", "bands", "slices", in this order.
std::span<const ZoneStyle> zone_styles();
// The short label's key of a zone mode; "zoneOff" for a mode outside the styles.
std::string_view zone_style_key(std::string_view zone_mode);

// What the second pattern is called: empty when there is none; its quick preset's text when it
// has one; for a reaction-diffusion pattern the serpentine label of its preset; else the short
// name of its mode.
std::string zone_pattern_label(const std::optional<PatParams>& pattern, const UiTexts& texts);

// The zone's style label and its second pattern's label joined by " · ", or the style label
// alone while there is no second pattern (no separator left hanging).
std::string zone_style_and_pattern(std::string_view zone_mode, const std::optional<PatParams>& pattern,
                                   const UiTexts& texts);

}  // namespace ondarine
