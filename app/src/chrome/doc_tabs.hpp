// The document tab strip's geometry. Tabs keep their natural width while they fit; when they
// do not, they shrink evenly down to a minimum, and past that the strip scrolls, so every
// document can always be selected and closed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ondarine {

inline constexpr float kPlusTabWidth = 36.0f;

struct TabLayout {
  std::vector<float> widths;  // per tab
  float content = 0.0f;       // all tabs side by side
  float max_scroll = 0.0f;    // how far the strip can scroll
};

// Natural width: the name's width plus 24, plus 18 for the close button with several tabs.
float natural_tab_width(float name_width, std::size_t tab_count);
// The widths for a strip of `strip_width` points (the plus tab included in that width).
TabLayout layout_tabs(const std::vector<float>& name_widths, float strip_width);
// The scroll offset that keeps tab `index` fully visible, starting from `scroll`.
float scroll_to_show(const TabLayout& layout, std::size_t index, float scroll, float visible_width);

}  // namespace ondarine
