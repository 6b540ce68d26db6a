// The preset library's cards: built anew each frame from the factory presets, the user's
// presets and the recently applied ones, filtered by the search text and the category, and
// ordered by recency on the recent tab. Pure: no toolkit, no App.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/pat_params.hpp"
#include "params/records.hpp"
#include "store/user_presets.hpp"

namespace ondarine {

class UiTexts;

// One entry of the presets list; never stored beyond the frame.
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

// One insertion step of the recent ordering: card i moves towards the front while its place in
// `keys` comes before that of the card ahead of it. A card not in `keys` comes after all.
void insert_card_by_key_order(std::vector<LibraryCard>& cards, std::size_t i,
                              std::span<const std::string> keys);

// Orders the cards by their place in `keys`, keeping the order of equal places.
void sort_cards_by_key_order(std::vector<LibraryCard>& cards, std::span<const std::string> keys);

}  // namespace ondarine
