// The preset library's cards: built from the factory presets, the user's
// presets and the recently applied ones, filtered by the search text and the category, and
// ordered by recency on the recent tab. Pure: no toolkit, no App.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/pat_params.hpp"
#include "params/records.hpp"
#include "store/settings.hpp"
#include "store/user_presets.hpp"

namespace ondarine {

class UiTexts;

// One entry of the presets list; kept only until the list is built again.
struct LibraryCard {
  std::string id;        // the factory preset's key, or the user preset's id
  std::string title;
  std::string category;  // "full" (pattern and image) or "pat" (pattern only)
  PatParams pat;         // what the thumbnail shows
  bool is_user = false;
};

// The title of a factory preset: the text of "factoryNames." and its key (the key itself when
// the table has no such text).
std::string factory_title(const UiTexts& texts, std::string_view key);

LibraryCard factory_card(const FactoryPreset& preset, const UiTexts& texts);
LibraryCard user_card(const UserPreset& preset);

// The cards of a library tab: "factory", "user" or "recent" (recent presets first by their
// place in `recent`); any other tab has none.
std::vector<LibraryCard> library_cards(std::string_view lib_tab, std::span<const FactoryPreset> factory,
                                       std::span<const UserPreset> users,
                                       std::span<const std::string> recent, const UiTexts& texts);

// Keeps, in order, the cards whose lower-cased title contains `search` (already lower-cased;
// empty matches all) and whose category is `scope` ("all" matches every category).
void filter_preset_list(std::vector<LibraryCard>& cards, std::string_view search, std::string_view scope);

// Orders the cards by their (first) place in `keys`, keeping the order of equal places; cards
// not in `keys` come after all. Each card's place is looked up once, in a map.
void sort_cards_by_key_order(std::vector<LibraryCard>& cards, std::span<const std::string> keys);

// What the shown cards depend on besides the preset lists: the library tab, the lower-cased
// search text and the category.
struct LibraryCardSource {
  std::string lib_tab;
  std::string search;
  std::string scope;
  std::uint64_t presets_revision = 0;  // changes whenever the user presets do

  friend bool operator==(const LibraryCardSource&, const LibraryCardSource&) = default;
};

// The filtered cards of a tab, built again only when the source, the user presets (their
// revision, place or count), the recent list or the language changed: with many presets,
// building them every frame would take longer than the frame.
class LibraryCardCache {
 public:
  const std::vector<LibraryCard>& cards(const LibraryCardSource& source, std::span<const FactoryPreset> factory,
                                        std::span<const UserPreset> users, std::span<const std::string> recent,
                                        const UiTexts& texts);

 private:
  std::vector<LibraryCard> cards_;
  bool built_ = false;
  LibraryCardSource source_;
  const UserPreset* users_data_ = nullptr;
  std::size_t users_size_ = 0;
  UiLang lang_ = UiLang::Fr;
  std::vector<std::string> recent_;
};

}  // namespace ondarine
