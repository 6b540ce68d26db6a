// The program's settings (the file "settings.json" in the data folder): interface language and
// theme, panel layout, recent lists and window size. Reading never fails: a bad text gives the
// defaults as a whole.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondarine {

// Stored as "Fr" or "En".
enum class UiLang : std::uint8_t { Fr = 0, En = 1 };
// Stored as "Dark" or "Light".
enum class UiTheme : std::uint8_t { Dark = 0, Light = 1 };

// Fifteen fields in file order. The tab and filter fields are free texts; the panels decide what
// an unknown code shows. The recent lists are limited where entries are added, not here.
struct Settings {
  UiLang lang = UiLang::Fr;  // the real default comes from the environment: default_settings
  UiTheme theme = UiTheme::Dark;
  bool rulers = true;
  bool minimap = true;
  bool hide_left = false;
  bool hide_right = false;
  std::string left_tab = "pat";
  bool timeline = true;
  std::string right_tab = "img";
  std::string lib_tab = "factory";
  std::string lib_scope = "all";
  std::vector<std::string> recent;
  std::vector<std::string> recent_presets;
  float window_w = 1360.0f;
  float window_h = 860.0f;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// LANG when it is set and valid UTF-8, else LC_ALL likewise, decides: English when the value
// begins with the lower-case bytes "en", else French. Neither: French.
UiLang language_from_environment(const std::optional<std::string>& lang,
                                 const std::optional<std::string>& lc_all);

// The default settings with the given language.
Settings default_settings(UiLang lang);

std::string_view lang_name(UiLang lang);
std::string_view theme_name(UiTheme theme);

// Pretty JSON text of the file: fifteen keys in field order, no final line break.
std::string settings_to_json(const Settings& settings);

// Reads one Settings record from a text (object in any key order, or array in field order;
// unknown keys skipped, a repeated key fails, only white space after it). Missing keys take
// default_settings(default_lang). The text must not start with byte order marks.
std::expected<Settings, std::string> parse_settings(std::string_view text, UiLang default_lang);

}  // namespace ondarine
