#pragma once
// Every visible text of the interface, looked up by a short key in one French/English table.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/settings.hpp"

namespace ondarine {

// One row of the text table. A text whose view has no data (a default-constructed view) is
// absent from that language; an empty literal is a present, empty text.
struct TextRow {
  std::string_view key;
  std::string_view french;
  std::string_view english;
};

// The program's table, in its fixed order. A key may occur twice: the later row counts.
std::span<const TextRow> text_table();

class UiTexts {
 public:
  // The program's table in the given language.
  static UiTexts create(UiLang language);
  // Any table (tests, or a caller with its own rows), with the same rules as the program's.
  static UiTexts from_rows(std::span<const TextRow> rows, UiLang language);

  // The text of the key in the current language, else in English, else the key itself.
  std::string_view get(std::string_view key) const;
  // The text of the key with "{0}", "{1}"... replaced by the arguments (see format_text).
  std::string format(std::string_view key, std::span<const std::string> args) const;

  UiLang lang() const { return language_; }
  // Switching only changes which map is read first; the maps stay as they are.
  void set_lang(UiLang language) { language_ = language; }

 private:
  struct Maps {
    std::unordered_map<std::string_view, std::string_view> french;
    std::unordered_map<std::string_view, std::string_view> english;
  };
  UiTexts(std::shared_ptr<const Maps> maps, UiLang language)
      : maps_(std::move(maps)), language_(language) {}

  std::shared_ptr<const Maps> maps_;
  UiLang language_;
};

// For i = 0, 1, ... every "{i}" of the whole current text is replaced by argument i, one index
// after the other, so a placeholder brought in by an earlier argument is filled by a later one.
// Placeholders without an argument stay; arguments without a placeholder are ignored.
std::string format_text(std::string_view text, std::span<const std::string> args);

// True when the text starts with the two lower-case bytes "en" (a LANG or LC_ALL value).
bool is_english_tag(std::string_view tag);

}  // namespace ondarine
