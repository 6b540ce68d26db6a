#include "panels/left_tabs.hpp"

namespace ondarine {

void pattern_tab(App&, const UiPalette&) {}

}  // namespace ondarine
