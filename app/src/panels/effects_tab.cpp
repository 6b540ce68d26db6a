#include "panels/left_tabs.hpp"

namespace ondarine {

void effects_tab(App&, const UiPalette&) {}

}  // namespace ondarine
