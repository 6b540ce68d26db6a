#include "chrome/regions.hpp"

namespace ondarine {

TimelineAnswer draw_timeline(const TimelineView&, UiPalette, const UiTexts&, BatchParams&) { return {}; }

}  // namespace ondarine
