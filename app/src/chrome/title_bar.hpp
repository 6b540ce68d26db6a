// The top bar's pieces: the logo box, the header text, and the menu context of a frame.
#pragma once

#include <string>

#include "app/app.hpp"
#include "chrome/menus.hpp"

namespace ondarine {

// "name · W×H · dpi dpi" of the document's picture, or the text of `noImage`.
std::string header_text(const Doc& doc, const UiTexts& texts);

// The menu context of this frame for the current document.
MenuContext menu_context(const App& app, std::vector<Action>& actions);

// A 20 x 20 box that only senses hovering, with the logo in palette colour 8.
void title_logo(const UiPalette& p);

// The row's contents, left to right: logo, wordmark, menus, and the header line at the right.
void draw_title_row(const UiPalette& p, App& app, std::vector<Action>& actions);

}  // namespace ondarine
