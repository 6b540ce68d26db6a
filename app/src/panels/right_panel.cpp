#include "panels/panel_frames.hpp"

namespace ondarine {

void right_panel(App&, const UiPalette&) {}

}  // namespace ondarine
