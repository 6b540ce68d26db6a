/*
 * Looks up interface texts by key in per-language maps and fills numbered placeholders. The maps
 * hold views, so the characters behind the rows must outlive every UiTexts built from them. Copies
 * share one immutable pair of maps, and each carries its own language.
 */
#include "ui/texts.hpp"

#include <utility>

namespace ondarine {

UiTexts UiTexts::from_rows(std::span<const TextRow> rows, UiLang language) {
  auto maps = std::make_shared<Maps>();
  for (const TextRow& row : rows) {
    // Assignment, not emplace: of a repeated key the later row counts.
    if (row.french.data() != nullptr) maps->french[row.key] = row.french;
    if (row.english.data() != nullptr) maps->english[row.key] = row.english;
  }
  return UiTexts(std::move(maps), language);
}

UiTexts UiTexts::create(UiLang language) {
  // Built once: the maps only borrow the table's static texts, so every copy can share them.
  static const UiTexts program_texts = from_rows(text_table(), UiLang::Fr);
  // Copies the shared pointer, not the maps; set_lang then affects this copy alone.
  UiTexts texts = program_texts;
  texts.set_lang(language);
  return texts;
}

std::string_view UiTexts::get(std::string_view key) const {
  const auto& first = language_ == UiLang::Fr ? maps_->french : maps_->english;
  if (auto it = first.find(key); it != first.end()) return it->second;
  if (auto it = maps_->english.find(key); it != maps_->english.end()) return it->second;
  // The returned view is the caller's own key here, so it lives only as long as the key's
  // characters.
  return key;
}

std::string UiTexts::format(std::string_view key, std::span<const std::string> args) const {
  return format_text(get(key), args);
}

std::string format_text(std::string_view text, std::span<const std::string> args) {
  std::string result(text);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string placeholder = "{" + std::to_string(i) + "}";
    std::string next;
    std::size_t from = 0;
    for (std::size_t at = result.find(placeholder); at != std::string::npos;
         at = result.find(placeholder, from)) {
      next.append(result, from, at - from);
      next += args[i];
      // Continues after the inserted text, so an argument containing its own placeholder cannot
      // loop. With "{0}-{1}" and arguments "{1}" and "x", the first pass gives "{1}-{1}" and the
      // second "x-x".
      from = at + placeholder.size();
    }
    next.append(result, from, std::string::npos);
    result = std::move(next);
  }
  return result;
}

bool is_english_tag(std::string_view tag) { return tag.starts_with("en"); }

}  // namespace ondarine
