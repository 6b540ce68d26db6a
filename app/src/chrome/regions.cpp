// Empty bodies: each region shows its frame at its size until the window chrome draws into it.
#include "chrome/regions.hpp"

namespace ondarine {

void draw_title_bar(App&, UiPalette) {}

void draw_doc_tabs(const std::vector<Doc>&, std::size_t, std::vector<Action>&, UiPalette) {}

std::optional<ScreenRect> draw_toolbar(App&, UiPalette) { return std::nullopt; }

void draw_quick_menu(App&, UiPalette, std::vector<Action>&) {}

void draw_status_bar(App&, UiPalette) {}

TimelineAnswer draw_timeline(const TimelineView&, UiPalette, const UiTexts&, BatchParams&) { return {}; }

void draw_dialog(std::string_view, UiPalette, App&, bool&, std::vector<Action>&) {}

void draw_toast(const Toast&, UiPalette) {}

}  // namespace ondarine
