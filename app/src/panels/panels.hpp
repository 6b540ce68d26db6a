// The two side panels' bodies (326 points wide each): they edit the current document's
// parameters and the settings' tabs in place and push actions.
#pragma once

#include "ui/palette.hpp"

namespace ondarine {

struct App;

void draw_left_panel(App& app, UiPalette palette);
void draw_right_panel(App& app, UiPalette palette);

}  // namespace ondarine
