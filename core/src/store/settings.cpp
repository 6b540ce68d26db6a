#include "store/settings.hpp"

#include "json/reader.hpp"

namespace ondarine {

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

}  // namespace ondarine
