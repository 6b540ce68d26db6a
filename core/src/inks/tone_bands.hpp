// Default density bands of spot inks for the separation by tones: brighter inks print the
// lighter densities, darker inks the deeper ones.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondarine {

// Ink density (1 - luminance) at which an ink starts and at which it reaches full coverage.
struct ToneBand {
  float lo = 0.0f;
  float hi = 1.0f;
  bool operator==(const ToneBand&) const = default;
};

// True when ink colour `a` goes before `b`: `a` is strictly brighter.
bool ink_luminance_order(std::string_view a, std::string_view b);

// One band per ink for the first four colour texts, in the order of the input list.
std::vector<ToneBand> ink_tone_bands(std::span<const std::string> ink_hexes);

}  // namespace ondarine
