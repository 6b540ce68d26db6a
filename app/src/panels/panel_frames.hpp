// The two side panels' framed cards: tab strip at the top, below it the selected tab's own scroll
// area holding the panel body. The left card has the tabs pattern, effects (with the count of effects in use)
// and presets; the right card image and output.
#pragma once

#include <string>

#include "app/app.hpp"

namespace ondarine {

// Effects in use in the image settings: each flag that is on, each mode text that is not
// exactly "off", and the press when it is on with some misregistration or grain.
int active_effect_count(const ImgParams& img);
// The fx tab's text: the text of `fxTab`, then a blank and the count when it is not 0.
std::string fx_tab_label(const UiTexts& texts, const ImgParams& img);

void side_panel_left(const UiPalette& p, App& app);
void side_panel_right(const UiPalette& p, App& app);
void draw_left_tabs(App& app, const UiPalette& p);
void draw_right_tabs(App& app, const UiPalette& p);

// The bodies inside the scroll areas.
void build_left_panel(App& app, const UiPalette& p);
void right_panel(App& app, const UiPalette& p);

}  // namespace ondarine
