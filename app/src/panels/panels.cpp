// Empty panel bodies: each tab shows its empty scroll area until the panel sections draw into it.
#include "panels/panel_frames.hpp"

namespace ondarine {

void build_left_panel(App&, const UiPalette&) {}

void right_panel(App&, const UiPalette&) {}

}  // namespace ondarine
