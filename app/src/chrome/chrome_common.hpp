// What several chrome regions read the same way: whether a document has a rendered result,
// the name of the selected preset, and the rectangle of the region being drawn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/draw.hpp"  // first: it enables the toolkit's vector arithmetic

#include "app/app.hpp"

namespace ondarine {

// The one definition of a rendered result, shared by the menus and the toolbar: the last
// render of the document finished with screened plates.
bool has_rendered_result(const Doc& doc);

// The applied preset's display name: a user preset's name (first id match), else the text of
// "factoryNames." and the factory key. Nothing when no preset is applied, and nothing as well
// when the id names no preset any more (a deleted user preset): such an id is shown as no
// preset, never as a raw text key.
std::optional<std::string> applied_preset_name(const App& app);

// applied_preset_name, or `none`.
std::string preset_display_name(const App& app, std::string_view none);

// The content rectangle of the window being drawn (the region's body inside its margins).
ImRect region_rect();

// Appends the region's own actions to the App's list, in push order.
void append_actions(App& app, std::vector<Action>& local);

}  // namespace ondarine
