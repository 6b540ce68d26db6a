// Empty bodies: each side panel shows its frame at its size until the panels draw into it.
#include "panels/panels.hpp"

namespace ondarine {

void draw_left_panel(App&, UiPalette) {}

void draw_right_panel(App&, UiPalette) {}

}  // namespace ondarine
