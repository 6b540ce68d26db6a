// Loading a project file into the current document.
#pragma once

#include <filesystem>

namespace ondarine {

struct App;

// Applies the project's parameters (and its custom tile, when it carries a usable one) to the
// current document with the pattern rebuilt, then shows "loaded"; an unreadable or invalid file
// changes nothing and shows "errProject".
void load_project_file(App& app, const std::filesystem::path& path);

}  // namespace ondarine
