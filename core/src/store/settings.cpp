#include "store/settings.hpp"

#include <tuple>

#include "json/codec.hpp"
#include "json/reader.hpp"
#include "store/enum_json.hpp"

namespace ondarine {

template <>
struct JsonRecord<Settings> {
  using S = Settings;
  static constexpr std::string_view name = "Settings";
  static constexpr bool requires_every_key = false;
  static constexpr auto fields = std::make_tuple(
      json_field("lang", &S::lang), json_field("theme", &S::theme), json_field("rulers", &S::rulers),
      json_field("minimap", &S::minimap), json_field("hide_left", &S::hide_left),
      json_field("hide_right", &S::hide_right), json_field("left_tab", &S::left_tab),
      json_field("timeline", &S::timeline), json_field("right_tab", &S::right_tab),
      json_field("lib_tab", &S::lib_tab), json_field("lib_scope", &S::lib_scope),
      json_field("recent", &S::recent), json_field("recent_presets", &S::recent_presets),
      json_field("window_w", &S::window_w), json_field("window_h", &S::window_h));
};

namespace {

bool usable(const std::optional<std::string>& value) { return value && is_valid_utf8(*value); }

UiLang language_of(const std::string& value) {
  return value.starts_with("en") ? UiLang::En : UiLang::Fr;
}

}  // namespace

UiLang language_from_environment(const std::optional<std::string>& lang,
                                 const std::optional<std::string>& lc_all) {
  // LC_ALL is not consulted at all while LANG is usable, even when LANG names another language.
  if (usable(lang)) return language_of(*lang);
  if (usable(lc_all)) return language_of(*lc_all);
  return UiLang::Fr;
}

Settings default_settings(UiLang lang) {
  Settings settings;
  settings.lang = lang;
  return settings;
}

std::string_view lang_name(UiLang lang) { return lang == UiLang::En ? "En" : "Fr"; }

std::string_view theme_name(UiTheme theme) { return theme == UiTheme::Light ? "Light" : "Dark"; }

std::string settings_to_json(const Settings& settings) {
  std::string out;
  out.reserve(128);
  write_json_pretty(settings, out);
  return out;
}

namespace {

// Whether a text known to hold a valid settings record gives `lang`: a key of that name at the
// top of the object form, or any element in the array form, where it comes first. Read without
// keeping any value.
bool gives_lang(std::string_view text) {
  JsonReader reader(text);
  bool is_array = false;
  if (!reader.begin_record("struct Settings", is_array)) return false;
  bool first = true, has = false;
  if (is_array) return reader.next_element(first, has) && has;
  std::string key;
  while (reader.next_key(first, has, key) && has) {
    if (key == "lang") return true;
    if (!reader.key_colon() || !reader.read_any(nullptr)) return false;
  }
  return false;
}

}  // namespace

std::expected<Settings, std::string> parse_settings(std::string_view text, UiLang default_lang) {
  auto settings = read_json_text<Settings>(text);
  if (!settings) return settings;
  // The record reader fills a missing key from the default-constructed record, whose language
  // is fixed; the real default depends on the environment.
  if (!gives_lang(text)) settings->lang = default_lang;
  return settings;
}

}  // namespace ondarine
