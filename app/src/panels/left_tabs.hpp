// The left panel's three tab bodies. Each draws its column of sections for the current document
// and, after the tab, marks the document as the edits of that frame require.
#pragma once

#include "ui/palette.hpp"

namespace ondarine {

struct App;

void pattern_tab(App& app, const UiPalette& p);   // "pat" and any unknown tab text
void effects_tab(App& app, const UiPalette& p);   // "fx"
void presets_tab(App& app, const UiPalette& p);   // "presets"

}  // namespace ondarine
