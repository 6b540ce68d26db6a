#include "chrome/regions.hpp"

namespace ondarine {

void draw_quick_menu(App&, UiPalette, std::vector<Action>&) {}

}  // namespace ondarine
