// Empty bodies of the regions drawn elsewhere later: the quick preset menu and the timeline.
#include "chrome/regions.hpp"

namespace ondarine {

void draw_quick_menu(App&, UiPalette, std::vector<Action>&) {}

TimelineAnswer draw_timeline(const TimelineView&, UiPalette, const UiTexts&, BatchParams&) { return {}; }

}  // namespace ondarine
