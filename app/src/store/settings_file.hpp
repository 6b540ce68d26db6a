// "settings.json" in the data folder. Reading never fails and writing reports nothing.
#pragma once

#include "store/settings.hpp"

namespace ondarine {

// The defaults, with the language from LANG, else LC_ALL (read at each call).
Settings default_settings();

// The settings of "settings.json"; the defaults when it is missing or cannot be read. A file
// that exists but cannot be read is renamed to "settings.json.bad" first.
Settings load_settings();

// Writes "settings.json" atomically; failures are ignored.
void save_settings(const Settings& settings);

}  // namespace ondarine
