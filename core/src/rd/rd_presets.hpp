// The named reaction-diffusion presets: feed rate F, kill rate K and diffusion rate Dv of the
// second substance, in the order the pattern panel shows them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace ondarine {

struct RdPreset {
  std::string_view name;
  float f;
  float k;
  float dv;
};

// All 18 presets, in display order.
std::span<const RdPreset> rd_presets();

// The preset whose name equals `name` exactly (case-sensitive); nothing for any other text.
std::optional<RdPreset> rd_preset(std::string_view name);

}  // namespace ondarine
