#include "panels/left_tabs.hpp"

namespace ondarine {

void presets_tab(App&, const UiPalette&) {}

}  // namespace ondarine
