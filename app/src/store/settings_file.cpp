/*
 * Loads and saves the settings, with defaults taken from the environment's language. Neither
 * direction reports a failure: a load falls back to the defaults, a save drops the error.
 */
#include "store/settings_file.hpp"

#include "platform/platform.hpp"
#include "store/data_dir.hpp"
#include "store/stored_file.hpp"

namespace ondarine {

Settings default_settings() {
  return default_settings(language_from_environment(platform::env("LANG"), platform::env("LC_ALL")));
}

Settings load_settings() {
  const auto path = data_dir() / "settings.json";
  const Settings defaults = default_settings();
  const auto text = store_detail::read_text_file(path);
  if (text) {
    auto settings = parse_settings(*text, defaults.lang);
    if (settings) return std::move(*settings);
  }
  // Must come before the return: a later save_settings writes to this same path.
  store_detail::set_aside(path);
  return defaults;
}

void save_settings(const Settings& settings) {
  (void)platform::write_file_atomic(data_dir() / "settings.json", settings_to_json(settings));
}

}  // namespace ondarine
