/*
 * Ranks up to four inks from brightest to darkest and spreads overlapping density bands over the
 * ranks, returned in input order.
 */
#include "inks/tone_bands.hpp"

#include <algorithm>
#include <numeric>

#include "inks/color.hpp"

namespace ondarine {

bool ink_luminance_order(std::string_view a, std::string_view b) {
  return hex_luminance(a) > hex_luminance(b);
}

std::vector<ToneBand> ink_tone_bands(std::span<const std::string> ink_hexes) {
  const std::size_t m = std::min<std::size_t>(ink_hexes.size(), 4);
  std::vector<ToneBand> bands(m, ToneBand{0.0f, 1.0f});
  // A lone ink keeps the full band; this also keeps the divisor m - 1 from being zero.
  if (m < 2) return bands;
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return ink_luminance_order(ink_hexes[a], ink_hexes[b]);
  });
  const float last = static_cast<float>(m - 1);
  for (std::size_t j = 0; j < m; ++j) {
    const float f = static_cast<float>(j) / last;
    // Three inks get 0.02 to 0.55, 0.235 to 0.76 and 0.45 to 0.97, brightest first.
    bands[order[j]] = ToneBand{0.02f + 0.43f * f, 0.55f + 0.42f * f};
  }
  return bands;
}

}  // namespace ondarine
